// Hover effects of the composer window and how they are taken back.
//
// A control learns that the mouse moves over it, never that the mouse has
// left. So the panels and backgrounds around the hover targets clear the tip
// state themselves and enable one of the two one-shot timers: Timer1 puts the
// function buttons (all but the one whose tip was shown last, except on every
// fifteenth tick) and the title buttons back to rest and forgets the last tip;
// Timer2 puts every function button, the title buttons and the menu-bar
// backgrounds back to rest. Both run 10 ms after they were enabled, measured
// on the program clock, and tick once.
//
// The hover handlers are named after the panels they watch: PB4 is the
// column Pt1 that holds the toolbar switches 18..20, PB5 the Melody Maker
// toolbar TB1, PB7 the score-editing toolbar TB4, Ibac2 the backgrounds of the
// bottom panel Pic2 and of the effects toolbar TB2.
#include "composer/composerwindow.h"

#include "composer/menuholder.h"
#include "composer/toolbars.h"
#include "framework/controls.h"
#include "framework/tooltip.h"
#include "song/songstate.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

namespace melvora {

namespace {

void clearTipShowing()
{
    if (TipShowing) TipShowing = false;
}

// Hands the mouse moves, presses and focus of the panels to their handlers.
class HoverEvents : public QObject {
public:
    explicit HoverEvents(ComposerWindow& w) : QObject(&w), w_(w) { setObjectName(QStringLiteral("hoverEvents")); }

    void watch(QWidget* c)
    {
        if (!c) return;
        c->setMouseTracking(true);
        c->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const auto type = e->type();
        if (type == QEvent::FocusIn) {
            if (o == w_.toolbMenu) w_.toolbMenu_GotFocus();
            return false;
        }
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        const bool press = type == QEvent::MouseButtonPress;
        const int b = press ? vbButton(me->button()) : vbButton(me->buttons());
        const int s = vbShift(me->modifiers());
        const double X = me->position().x(), Y = me->position().y();
        if (press) {
            // The toolbar strip and its two bars: the right button brings the File menu.
            if ((o == w_.toolbMenu || o == w_.PB1 || o == w_.PB2 || o == w_.Image1) && b == MouseButton::Right) {
                w_.toolbMenu_MouseDown(b, s, X, Y);
                return true;
            }
            if (o == w_.PicX) w_.PicX_MouseDown(b, s, X, Y);
            else if (o == w_.Pt1) w_.Pt1_MouseDown(b, s, X, Y);
            else if (w_.toolbars) {
                for (int i = 1; i <= 4; ++i)
                    if (o == w_.toolbars->Pback1[static_cast<size_t>(i)]) w_.Pback1_Click(i);
            }
            return false;
        }
        // A panel's handler is for its bare area: a move over a control on
        // it that the control leaves unhandled (a check box, a push button)
        // comes up to the panel too, and must not reset that control's tip.
        if (static_cast<QWidget*>(o)->childAt(me->position().toPoint())) return false;
        if (o == w_.toolbMenu) w_.toolbMenu_MouseMove(b, s, X, Y);
        else if (o == w_.PB1) w_.PB1_MouseMove(b, s, X, Y);
        else if (o == w_.PB2) w_.PB2_MouseMove(b, s, X, Y);
        else if (o == w_.Picmain) w_.Picmain_MouseMove(b, s, X, Y);
        else if (o == w_.Pictop) w_.Pictop_MouseMove(b, s, X, Y);
        else if (o == w_.Picture1) w_.Picture1_MouseMove(b, s, X, Y);
        else if (o == w_.Pt1) {
            w_.PB4_MouseMove(b, s, X, Y);
            w_.Pt1_MouseMove(b, s, X, Y);
        } else if (o == w_.TB1) w_.PB5_MouseMove(b, s, X, Y);
        else if (o == w_.TB4) w_.PB7_MouseMove(b, s, X, Y);
        else if (o == w_.Pic2) w_.Ibac2_MouseMove(0, b, s, X, Y);
        else if (o == w_.TB2) w_.Ibac2_MouseMove(1, b, s, X, Y);
        return false;
    }

private:
    ComposerWindow& w_;
};

} // namespace

void ComposerWindow::buildHover()
{
    if (findChild<QObject*>(QStringLiteral("hoverEvents"), Qt::FindDirectChildrenOnly)) return;
    auto* events = new HoverEvents(*this);
    for (QWidget* c : {toolbMenu, PB1, PB2, static_cast<QWidget*>(Image1), Picmain, static_cast<QWidget*>(Pictop),
                       static_cast<QWidget*>(Picture1), static_cast<QWidget*>(PicX), Pt1, TB1, TB2, TB4, Pic2})
        events->watch(c);
    if (toolbars)
        for (int i = 1; i <= 4; ++i) events->watch(toolbars->Pback1[static_cast<size_t>(i)]);
    // A press on the bottom panel, the strip, the legend or the note column is
    // theirs alone: it never reaches the window behind (which would drag the
    // window or pop up the File menu).
    for (QWidget* c : {Pic2, toolbMenu, static_cast<QWidget*>(PicX), Pt1}) c->setAttribute(Qt::WA_NoMousePropagation);
    // The framework asks for a hover reset by starting the skinned window's
    // own timer: it hands the request on to the composer's Timer1.
    if (QTimer* framework = SkinnedWindow::Timer1) {
        framework->setSingleShot(true);
        framework->setInterval(0);
        connect(framework, &QTimer::timeout, this, [this] {
            if (Timer1) Timer1->setEnabled(true);
        });
    }
    toolbMenu->setToolTip(QStringLiteral("Right click for menu"));
    Pictop->setToolTip(QStringLiteral("Metre|Bar #"));
    PicX->setToolTip(QStringLiteral("Octave; Note"));
}


// ------------------------------------------------------------ the two ticks

void ComposerWindow::Timer1_Timer()
{
    clearTipShowing();
    ++Timer1Ticks;
    // The button whose tip was shown last keeps its face, but not on every fifteenth tick.
    int spare = LastTip > 0 ? LastTip : -1;
    if (Timer1Ticks > 14) {
        Timer1Ticks = 0;
        spare = -1;
    }
    if (toolbars) toolbars->restFaces(spare);
    TipText.clear();
    RestoreTitleButtons();
    MenuHotIndex = 0;
    LastTip = 0;
    if (Timer1) Timer1->setEnabled(false);
}

void ComposerWindow::Timer2_Timer()
{
    if (toolbars) toolbars->restFaces(-1);
    TipText.clear();
    RestoreTitleButtons();
    for (int i = 1; i <= 4; ++i)
        if (mnuBtn[i]) mnuBtn[i]->setButtonState(MouseLabel::ButtonState::Normal);
    MenuHotIndex = 0;
    if (Timer2) Timer2->setEnabled(false);
}

// ------------------------------------------------------- panels and backgrounds

void ComposerWindow::Ibac2_MouseMove(int, int, int, double, double)
{
    TipText.clear();
    if (Timer1) Timer1->setEnabled(true);
    LastTip = 0;
    clearTipShowing();
}

void ComposerWindow::PB2_MouseMove(int, int, double, double)
{
    TipText.clear();
    if (Timer1) Timer1->setEnabled(true);
    clearTipShowing();
}

void ComposerWindow::PB7_MouseMove(int, int, double, double)
{
    LastTip = 0;
    TipText.clear();
    clearTipShowing();
    if (Timer1) Timer1->setEnabled(true);
}

void ComposerWindow::Picture1_MouseMove(int, int, double, double) { clearTipShowing(); }

void ComposerWindow::Pback1_Click(int)
{
    clearTipShowing();
    TipText.clear();
}

void ComposerWindow::PB4_MouseMove(int, int, double X, double Y)
{
    TipText.clear();
    LastTip = 0;
    // Resting on the column arms the tip once; a move to the same place changes nothing.
    if (X != PB4LastMouse.x() || Y != PB4LastMouse.y()) {
        TipShowing = true;
        PB4LastMouse = QPointF(X, Y);
    }
}

void ComposerWindow::PB5_MouseMove(int, int, double X, double Y)
{
    if (X != PB5LastMouse.x() || Y != PB5LastMouse.y()) {
        clearTipShowing();
        PB5LastMouse = QPointF(X, Y);
    }
}

void ComposerWindow::PB1_MouseMove(int, int, double, double)
{
    unloadFrmmenu();
    if (Timer1) Timer1->setEnabled(true);
}

void ComposerWindow::Picmain_MouseMove(int, int, double, double)
{
    if (Timer2) Timer2->setEnabled(true);
}

void ComposerWindow::Pictop_MouseMove(int, int, double, double)
{
    if (Timer1) Timer1->setEnabled(true);
}

void ComposerWindow::Pt1_MouseMove(int, int, double, double)
{
    if (Timer1) Timer1->setEnabled(true);
}

void ComposerWindow::toolbMenu_MouseMove(int, int, double, double)
{
    if (Timer1) Timer1->setEnabled(true);
}

void ComposerWindow::toolbMenu_GotFocus()
{
    if (Timer1) Timer1->setEnabled(true);
}

// ------------------------------------------------------------ right clicks

void ComposerWindow::toolbMenu_MouseDown(int Button, int, double, double)
{
    if (Button == MouseButton::Right) popupComposerMenu(1);
}

void ComposerWindow::PB10_MouseDown(int Button, int, double, double)
{
    if (RightClickMode == RightClick::ContextHelp && Button == MouseButton::Right) dotips(7);
}

void ComposerWindow::PicX_MouseDown(int Button, int, double, double)
{
    if (RightClickMode == RightClick::ContextHelp && Button == MouseButton::Right) dotips(3);
}

void ComposerWindow::Pt1_MouseDown(int Button, int, double, double)
{
    if (RightClickMode == RightClick::ContextHelp && Button == MouseButton::Right) dotips(9);
}

} // namespace melvora
