// The skin and button-style choice: stores the choice and re-skins the
// windows that are open.
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "platform/settings.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <vector>

namespace melvora {

namespace {

// The program's skinned top-level windows, in the platform's order.
std::vector<QPointer<SkinnedWindow>> skinnedWindows()
{
    std::vector<QPointer<SkinnedWindow>> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<SkinnedWindow*>(w)) out.emplace_back(s);
    return out;
}

} // namespace

void ComposerWindow::Btnstyle_Click()
{
    SaveSetting(SkinButtonsKey, QString::number(ButtonStyle));
    for (const QPointer<SkinnedWindow>& w : skinnedWindows()) {
        if (!w || !w->isVisible()) continue;
        try {
            LoadSkinButtons(*w);
        } catch (...) {
        }
    }
    if (Timer1) Timer1->setEnabled(true);
}

void ComposerWindow::Skintype_Click()
{
    SaveSetting(SkinTypeKey, QString::number(SkinType));
    try {
        ApplySkin(*this, true);
    } catch (...) {
    }
    Form_Resize();
    for (const QPointer<SkinnedWindow>& w : skinnedWindows()) {
        if (!w || w == this || !w->isVisible()) continue;
        try {
            // Each window keeps its own resizable flag.
            ApplySkin(*w, w->sizable());
            ArrangeTitleBar(*w, SkinType);
        } catch (...) {
        }
    }
}

} // namespace melvora
