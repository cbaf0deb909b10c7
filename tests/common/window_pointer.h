// Mouse input delivered the way the window system delivers it: to the
// top-level window under a screen position, through Qt's window-system
// interface. The window then routes each move, press and release to the
// widget under the pointer (overlays and transparent labels included), sends
// enter and leave as the pointer crosses widgets, and keeps the implicit grab
// of a held button, exactly as under a real pointer. Nothing here calls a
// widget's handler directly.
//
// The pointer also stands in for the screen cursor of the shared tooltip
// (where the cursor is, which widget lies under it), so a resting pointer
// brings up a tip as the real one does; the tooltip's hover ticks are then
// run with hoverTicks() instead of waiting on the real clock.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

class QWindow;

namespace melvora::test {

class WindowPointer {
public:
    WindowPointer();
    ~WindowPointer();   // releases held buttons; the pointer leaves its window
    WindowPointer(const WindowPointer&) = delete;
    WindowPointer& operator=(const WindowPointer&) = delete;

    // Moves to `local` in `w` (its middle by default) in one jump, as a fast
    // pointer does: every widget between is skipped.
    void moveTo(QWidget* w, QPoint local = QPoint(-1, -1));
    void moveTo(QPoint global);
    // Moves there in `steps` equal moves from where the pointer is.
    void glideTo(QWidget* w, QPoint local = QPoint(-1, -1), int steps = 8);
    void press(Qt::MouseButton b = Qt::LeftButton);
    void release(Qt::MouseButton b = Qt::LeftButton);
    // Move there, press and release.
    void click(QWidget* w, QPoint local = QPoint(-1, -1), Qt::MouseButton b = Qt::LeftButton);
    // Two clicks there in quick succession: the window sees a double-click.
    void doubleClick(QWidget* w, QPoint local = QPoint(-1, -1), Qt::MouseButton b = Qt::LeftButton);
    // Press at `from`, glide to `to` with the button held, release there.
    void drag(QWidget* from, QPoint fromLocal, QWidget* to, QPoint toLocal, int steps = 8);
    // The pointer leaves its window for the bare desktop.
    void leaveWindow();

    // Runs after every pointer event this pointer delivers: a test lets its
    // program clock move on here, as time passes between a real pointer's
    // events (timers the windows start on a move then fire before the next).
    void setPace(std::function<void()> pace) { pace_ = std::move(pace); }

    QPoint pos() const { return pos_; }
    // The widget the window system would find under the pointer.
    QWidget* widgetUnder() const;
    Qt::MouseButtons buttons() const { return buttons_; }

    // Arrives on `w` (two small moves, as a pointer coming to rest) and lets
    // the shared tooltip's hover timer run `ticks` ticks; whether a tip shows.
    bool restOn(QWidget* w, int ticks = 20);
    // The plain tooltip the window shows where the pointer rests ("Win 98"
    // style): the help event goes to the widget under the pointer and on to
    // its parents as the application sends it; "" when none shows.
    QString plainTip() const;
    // Moves onto `control`, rests there and checks the tip a user sees in
    // the current tip style: the plain tooltip `text` in the "Win 98" style
    // (ToolTextType 2), else the shared tip window with `title` and `text`.
    ::testing::AssertionResult showsTip(QWidget* control, const char* title, const char* text);

    // Runs the shared tooltip's hover timer for `n` ticks (only while it runs).
    static void hoverTicks(int n);
    // Whether the shared tooltip's window is up, and its text.
    static bool tipShown();

    // Widget at a screen position in the topmost visible window there.
    static QWidget* widgetAt(QPoint global);

private:
    void deliver(int type, Qt::MouseButton button);
    void installTipCursor();
    static QWidget* windowAt(QPoint global, QWidget* prefer);

    QPoint pos_{-10000, -10000};
    Qt::MouseButtons buttons_;
    QPointer<QWidget> window_;    // the top-level window the pointer is in
    QPointer<QWidget> grabWindow_;   // the window that got the press while a button is held
    std::function<void()> pace_;
    bool quickPress_ = false;     // the next press follows the last one at once
};

// Types `text` into the box that has the focus in `window` in place of what
// it holds (select all, erase, then key by key), as a user retypes a value.
void retype(QWindow* window, const char* text);

} // namespace melvora::test
