/*
 * Plays a mouse for window tests without moving the real cursor. Moves, presses and releases
 * change the kept position and button state first, then go through deliver(), which picks the
 * window, tells the old one that the pointer left and hands the event to Qt's window-system entry.
 * The shared tooltip is made to read the same position, and its hover timer is ticked by hand, so
 * a tip can be checked without waiting. Clicks, drags and tip checks are built from these steps.
 */
#include "window_pointer.h"

#include "framework/tooltip.h"

#include <QApplication>
#include <QCursor>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QTest>
#include <QTimerEvent>
#include <QWindow>

// The window-system entry that QTest's own mouse functions use.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace melvora::test {

namespace {
// One clock for every pointer in the process; it only moves forward, so events of a later pointer
// never seem older than those before.
int timestamp = 1000;

// Tooltips are left out so that a tip standing over the pointer does not take the mouse from the
// control below it. Null is accepted and is not a window.
bool isOrdinaryWindow(const QWidget* w)
{
    if (!w || !w->isVisible() || !w->isWindow()) return false;
    const Qt::WindowType t = w->windowType();
    return t != Qt::ToolTip && t != Qt::Desktop;
}
// Whether `w` is owned by `owner`, directly or through windows owning it.
bool ownedBy(const QWidget* w, const QWidget* owner)
{
    // Ownership is read from the native windows' transient parents, so an owner without a native
    // window owns nothing here.
    const QWindow* own = owner->windowHandle();
    if (!own) return false;
    for (const QWindow* h = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr; h; h = h->transientParent())
        if (h == own) return true;
    return false;
}
} // namespace

WindowPointer::WindowPointer() { installTipCursor(); }

WindowPointer::~WindowPointer()
{
    // Buttons go up before the pointer leaves, because leaveWindow() does nothing while one is
    // held.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        if (buttons_ & b) release(b);
    if (window_) leaveWindow();
    if (SharedToolTip) {
        // Back to the real cursor.
        ExToolTip::Environment env;
        env.cursorPos = [] { return QCursor::pos(); };
        env.windowAt = [](QPoint p) { return QApplication::widgetAt(p); };
        env.screenSize = [] { return QSize(1920, 1080); };
        SharedToolTip->setEnvironment(env);
    }
}

void WindowPointer::installTipCursor()
{
    // The tooltip may not exist yet when the pointer is made, so moves, presses and releases call
    // this again.
    if (!SharedToolTip) return;
    ExToolTip::Environment env;
    // This captures the pointer object, which is why the destructor has to install another
    // environment before the object goes.
    env.cursorPos = [this] { return pos_; };
    env.windowAt = [](QPoint p) { return widgetAt(p); };
    env.screenSize = [] { return QSize(1920, 1080); };
    SharedToolTip->setEnvironment(env);
}

// Picks the window at a place in the order modal, `prefer`, active, then topmost by ownership.
// `prefer` is the window the pointer is already in, so an overlapping window does not take it
// over. Those first two count with their frames, the others without.
QWidget* WindowPointer::windowAt(QPoint global, QWidget* prefer)
{
    // A modal window stands above the windows it blocks.
    QWidget* modal = QApplication::activeModalWidget();
    if (isOrdinaryWindow(modal) && modal->frameGeometry().contains(global)) return modal;
    if (isOrdinaryWindow(prefer) && prefer->frameGeometry().contains(global)) return prefer;
    QWidget* found = nullptr;
    // Example: dialog B is owned by A and both cover the place. If B is listed first, A does not
    // replace it; if A is first, B does. An active window ends the search at once.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!isOrdinaryWindow(w) || !w->geometry().contains(global)) continue;
        if (w->isActiveWindow()) return w;
        // The window system keeps an owned window above its owner; other
        // windows, later ones above earlier ones.
        if (!found || !ownedBy(found, w)) found = w;
    }
    return found;
}

QWidget* WindowPointer::widgetAt(QPoint global)
{
    QWidget* top = windowAt(global, nullptr);
    if (!top) return nullptr;
    QWidget* child = top->childAt(top->mapFromGlobal(global));
    // childAt() gives null where no child lies, and then the window itself is the widget hit.
    return child ? child : top;
}

// Unlike widgetAt(), this stays with the window the pointer is in where windows overlap, as
// deliver() does.
QWidget* WindowPointer::widgetUnder() const
{
    QWidget* top = windowAt(pos_, window_);
    if (!top) return nullptr;
    QWidget* child = top->childAt(top->mapFromGlobal(pos_));
    return child ? child : top;
}

// Sends one event at the current position. `buttons_` must already hold the state after the event:
// with the button for a press, without it for a release. With no window there, nothing is sent and
// `pace_` is not run.
void WindowPointer::deliver(int type, Qt::MouseButton button)
{
    // While a button is held the window that took the press keeps the
    // pointer (the platform's implicit grab), wherever it goes.
    QWidget* top = grabWindow_ ? grabWindow_.data() : windowAt(pos_, window_);
    if (top != window_ && !grabWindow_) {
        if (window_ && window_->windowHandle()) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(window_->windowHandle(), &leave);
        }
        window_ = top;
    }
    if (!top) return;
    QWindow* handle = top->windowHandle();
    if (!handle) return;
    // Presses lie a second apart (never a double click) unless a double
    // click is asked for.
    timestamp += type == QEvent::MouseButtonPress ? (quickPress_ ? 50 : 1000) : 10;
    // With the pointer at (150, 90) and the window at (100, 50), the local position is (50, 40).
    const QPointF local = QPointF(pos_ - handle->position());
    qt_handleMouseEvent(handle, local, QPointF(pos_), buttons_, button, static_cast<QEvent::Type>(type),
                        Qt::NoModifier, timestamp);
    if (pace_) pace_();
}

void WindowPointer::moveTo(QPoint global)
{
    installTipCursor();
    // The position is set before the event goes out, so handlers and the tooltip see the new
    // place.
    pos_ = global;
    deliver(QEvent::MouseMove, Qt::NoButton);
}

void WindowPointer::moveTo(QWidget* w, QPoint local)
{
    if (!w) return;
    // (-1, -1) stands for the centre of the widget.
    if (local == QPoint(-1, -1)) local = w->rect().center();
    moveTo(w->mapToGlobal(local));
}

void WindowPointer::glideTo(QWidget* w, QPoint local, int steps)
{
    if (!w) return;
    if (local == QPoint(-1, -1)) local = w->rect().center();
    const QPoint from = pos_, to = w->mapToGlobal(local);
    // A pointer parked outside by leaveWindow() has no sensible path to the target, so it jumps
    // there.
    if (from.x() < -9000 || steps < 1) {
        moveTo(to);
        return;
    }
    // Multiplying before dividing makes the last step land exactly on `to`: 100 pixels in 4 steps
    // gives 25, 50, 75, 100. The target is worked out once, so a widget that moves meanwhile is
    // not followed.
    for (int i = 1; i <= steps; ++i) moveTo(from + (to - from) * i / steps);
}

void WindowPointer::press(Qt::MouseButton b)
{
    installTipCursor();
    buttons_ |= b;
    deliver(QEvent::MouseButtonPress, b);
    // A press whose handler ran a loop of its own (a window dragged until the
    // release) may have been released in it: no grab is left then.
    if (!grabWindow_ && (buttons_ & b)) grabWindow_ = window_;
}

void WindowPointer::release(Qt::MouseButton b)
{
    installTipCursor();
    buttons_ &= ~b;
    // Sent while the grab still stands, so the window that took the press also gets the release.
    // The grab ends only when the last button is up.
    deliver(QEvent::MouseButtonRelease, b);
    if (!buttons_) {
        grabWindow_ = nullptr;
        // After the release the window under the pointer may be another one.
        QWidget* top = windowAt(pos_, window_);
        // This move makes deliver() send the leave that the grab held back and enter the new
        // window.
        if (top != window_) deliver(QEvent::MouseMove, Qt::NoButton);
    }
}

void WindowPointer::click(QWidget* w, QPoint local, Qt::MouseButton b)
{
    moveTo(w, local);
    press(b);
    release(b);
}

void WindowPointer::doubleClick(QWidget* w, QPoint local, Qt::MouseButton b)
{
    click(w, local, b);
    // The second press comes 50 ms after the release instead of 1000, which itself came 10 ms
    // after the first press, so Qt takes the pair as a double click.
    quickPress_ = true;
    press(b);
    quickPress_ = false;
    release(b);
}

void WindowPointer::drag(QWidget* from, QPoint fromLocal, QWidget* to, QPoint toLocal, int steps)
{
    moveTo(from, fromLocal);
    press(Qt::LeftButton);
    glideTo(to, toLocal, steps);
    release(Qt::LeftButton);
}

void WindowPointer::leaveWindow()
{
    if (buttons_) return;   // a held button keeps the window's grab
    pos_ = QPoint(-10000, -10000);   // out on the desktop
    // The window is forgotten before it hears of the leave, so a handler that asks for the pointer
    // finds it outside already.
    QPointer<QWidget> was = window_;
    window_ = nullptr;
    if (was && was->windowHandle()) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(was->windowHandle(), &leave);
    }
}

bool WindowPointer::restOn(QWidget* w, int ticks)
{
    if (!w) return false;
    const QPoint c = w->rect().center();
    // Two moves, two pixels apart, so the position changes even when the pointer was at the centre
    // before.
    moveTo(w, c - QPoint(2, 0));
    moveTo(w, c);
    hoverTicks(ticks);
    return tipShown();
}

QString WindowPointer::plainTip() const
{
    // A tip still fading out from before would read as shown: put it away.
    QToolTip::hideText();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() != QLatin1String("qtooltip_label")) continue;
        top->hide();
        if (auto* l = qobject_cast<QLabel*>(top)) l->clear();
    }
    QWidget* under = widgetUnder();
    if (!under) return {};
    // The help event is what Qt sends after a rest. It is handled before sendEvent() returns, so
    // the tip can be read straight after.
    QHelpEvent help(QEvent::ToolTip, under->mapFromGlobal(pos_), pos_);
    QCoreApplication::sendEvent(under, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

void WindowPointer::hoverTicks(int n)
{
    for (int i = 0; i < n && SharedToolTip; ++i) {
        // The timer and owner are read anew each round, since a tick may stop the timer, change
        // the owner or show the tip. Without a running timer there is nothing to tick.
        const int id = SharedToolTip->hoverTimerId();
        QWidget* owner = SharedToolTip->owner();
        if (!id || !owner) return;
        QTimerEvent tick(id);
        QCoreApplication::sendEvent(owner, &tick);
    }
}

bool WindowPointer::tipShown() { return SharedToolTip && SharedToolTip->tipWindow() && SharedToolTip->tipWindow()->isVisible(); }

::testing::AssertionResult WindowPointer::showsTip(QWidget* control, const char* title, const char* text)
{
    moveTo(control);
    // Fails early when another window or a child widget covers the control's centre, since the tip
    // found would then not be the control's.
    if (widgetUnder() != control)
        return ::testing::AssertionFailure() << "the pointer cannot reach " << control->objectName().toStdString();
    const bool tip = restOn(control);
    // In this style the tip window must stay away and Qt's own tip must show the text; `title` is
    // not compared.
    if (ToolTextType == 2) {
        if (tip) return ::testing::AssertionFailure() << "the tip window showed in the plain style";
        if (plainTip() != QLatin1String(text))
            return ::testing::AssertionFailure() << "plain tip \"" << plainTip().toStdString() << "\"";
        return ::testing::AssertionSuccess();
    }
    if (!tip || !SharedToolTip) return ::testing::AssertionFailure() << "no tip window";
    if (SharedToolTip->title() != QLatin1String(title) || SharedToolTip->text() != QLatin1String(text))
        return ::testing::AssertionFailure() << "tip \"" << SharedToolTip->title().toStdString() << "\" / \""
                                             << SharedToolTip->text().toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

// Selects all and deletes it before typing, so `text` replaces what the focused field held; an
// empty `text` just clears it.
void retype(QWindow* window, const char* text)
{
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    for (const char* k = text; *k; ++k) QTest::keyClick(window, *k);
}

} // namespace melvora::test
