// A bar of one colour over a widget, shown in a small child window of the
// widget's window. The bar moves by moving that window: where it was, the
// widget is only uncovered (the window system shows again what the window
// already holds there), not painted again. A bar painted into the widget
// would repaint two columns on every move, and the window system's copy of
// a column it has just been handed is waited for before it is painted over.
// The bar takes no input: clicks and hovering reach the widget under it.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QWidget;
class QWindow;

namespace melvora {

class StripWindow;

class MarkerStrip : public QObject {
public:
    explicit MarkerStrip(QWidget& over);
    ~MarkerStrip() override;
    MarkerStrip(const MarkerStrip&) = delete;
    MarkerStrip& operator=(const MarkerStrip&) = delete;

    // Shows the bar over `rect` of the widget (its coordinates, clipped to
    // it); nothing shows while the widget's window has no window of its own.
    void show(const QRect& rect, const QColor& colour);
    // Takes the bar down when this thread next handles its events, unless it
    // is shown again before then: taken down and put up again at once (a
    // page turned) it only moves.
    void hide();
    // Whether the bar is up, and where (the widget's coordinates).
    bool isShown() const;
    QRect rect() const { return rect_; }
    QColor colour() const { return colour_; }
    // The bar's own window (none before it was first shown).
    QWindow* window() const;

private:
    void move(const QRect& at);

    QWidget& over_;
    QPointer<StripWindow> window_;
    QRect rect_;
    QRect placed_;   // where the bar's window was last put (the window's coordinates)
    QColor colour_;
    QTimer hideTimer_;
};

} // namespace melvora
