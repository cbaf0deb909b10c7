// The skin and button-style choice: stores the choice and re-skins the
// windows that are open.
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "platform/settings.h"

#include <QApplication>
#include <QPointer>
#include <QSet>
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

// A window the new skin could not be applied to keeps its old look; the
// failure is written once (the same one is not repeated on every click).
void skinNotApplied(const QWidget& w)
{
    QString what;
    try {
        throw;
    } catch (const std::exception& e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
        what = QStringLiteral("an unknown error");
    }
    static QSet<QString> told;
    const QString line = QStringLiteral("Skin: the skin could not be applied to %1: %2")
                             .arg(w.objectName().isEmpty() ? QString::fromLatin1(w.metaObject()->className())
                                                           : w.objectName(),
                                  what);
    if (told.contains(line)) return;
    told.insert(line);
    qWarning("%s", qPrintable(line));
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
            skinNotApplied(*w);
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
        skinNotApplied(*this);
    }
    Form_Resize();
    for (const QPointer<SkinnedWindow>& w : skinnedWindows()) {
        if (!w || w == this || !w->isVisible()) continue;
        try {
            // Each window keeps its own resizable flag.
            ApplySkin(*w, w->sizable());
            ArrangeTitleBar(*w, SkinType);
        } catch (...) {
            skinNotApplied(*w);
        }
    }
}

} // namespace melvora
