/*
 * Builds the label pieces a skinned window asks for by name and forwards skinning calls to
 * routines installed elsewhere. The window's pointers give those routines access to the pieces, so
 * create the pieces before asking for a skin. The forwarders share one table of callbacks.
 */
#include "song/skinnedwindow.h"

namespace melvora {

SkinnedWindow::SkinnedWindow(QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f) {}
SkinnedWindow::~SkinnedWindow() = default;

// Unknown names are ignored. List each name once per window: a repeat makes further labels, and
// Ibak5 would grow from 8 to 16 elements.
void SkinnedWindow::createContractPieces(const QStringList& pieces)
{
    auto make = [this](const QString& name) {
        // The window is the parent, so Qt deletes the label with it.
        auto* l = new QLabel(this);
        l->setObjectName(name);
        return l;
    };
    // Array pieces get numbered object names: "Winedge" yields "Winedge0" to "Winedge7".
    for (const QString& p : pieces) {
        if (p == QLatin1String("Ibak1")) Ibak1 = make(p);
        else if (p == QLatin1String("Ibak2")) Ibak2 = make(p);
        else if (p == QLatin1String("Ibak5")) { for (int i = 0; i < 8; ++i) Ibak5.push_back(make(p + QString::number(i))); }
        else if (p == QLatin1String("lblTitle")) lblTitle = make(p);
        else if (p == QLatin1String("fpic")) fpic = make(p);
        else if (p == QLatin1String("imgTitleClose")) imgTitleClose = make(p);
        else if (p == QLatin1String("imgTitleMaxRestore")) imgTitleMaxRestore = make(p);
        else if (p == QLatin1String("imgTitleMinimize")) imgTitleMinimize = make(p);
        else if (p == QLatin1String("imgTitleHelp")) imgTitleHelp = make(p);
        else if (p == QLatin1String("imgTitleRestore")) imgTitleRestore = make(p);
        else if (p == QLatin1String("Winedge")) { for (int i = 0; i < 8; ++i) Winedge[i] = make(p + QString::number(i)); }
        else if (p == QLatin1String("Resizer")) { for (int i = 0; i < 8; ++i) Resizer[i] = make(p + QString::number(i)); }
        else if (p == QLatin1String("I1")) I1 = make(p);
        else if (p == QLatin1String("I2")) I2 = make(p);
        else if (p == QLatin1String("I3")) I3 = make(p);
    }
}

SkinLink& skinLink()
{
    // Built on the first call, so it exists whenever an installer or caller reaches it.
    static SkinLink link;
    return link;
}

// Calling an empty std::function throws, hence the test in each forwarder.
void ApplySkin(SkinnedWindow& w, bool sizable) { if (skinLink().ApplySkin) skinLink().ApplySkin(w, sizable); }
void ArrangeTitleBar(SkinnedWindow& w, int skinType) { if (skinLink().ArrangeTitleBar) skinLink().ArrangeTitleBar(w, skinType); }
void ArrangeFixedTitleBar(SkinnedWindow& w) { if (skinLink().ArrangeFixedTitleBar) skinLink().ArrangeFixedTitleBar(w); }
void LoadSkinButtons(SkinnedWindow& w) { if (skinLink().LoadSkinButtons) skinLink().LoadSkinButtons(w); }
void DragForm(QWidget& w) { if (skinLink().DragForm) skinLink().DragForm(w); }

} // namespace melvora
