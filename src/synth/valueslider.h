// The keyboard window's drag slider: a track with a thumb on it. The track's
// Tag is "1" from a press on it until the release; a press runs a move at
// once, so a plain click sets the value. With the left button the thumb
// follows the mouse, clamped to the track, and the slider reports p (0..1),
// the thumb's offset over the track's free length; with the right button it
// reports a reset, and the owner places the thumb itself. The release reports
// the end of the drag. Horizontal sliders work on x, vertical ones on y.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace melvora {

class ValueSlider : public QWidget {
    Q_OBJECT
public:
    ValueSlider(Qt::Orientation o, QWidget* parent = nullptr);

    QString Tag = QStringLiteral("0");
    std::function<void(double p)> onMoved;       // left-button drag: the fraction
    std::function<void()> onReset;               // right button
    std::function<void(int Button)> onPressedMove;   // after any move while pressed
    std::function<void()> onReleased;            // button up
    std::function<void(double pos)> onHover;     // move without a press: mouse position along the track

    Qt::Orientation orientation() const { return o_; }
    int trackLength() const;                     // W (or H)
    int thumbLength() const { return thumb_; }   // w (or h)
    int freeLength() const { return trackLength() - thumb_; }
    // Thumb offset from the track's start, pixels (clamped).
    int thumbOffset() const { return offset_; }
    void setThumbOffset(double d);
    void setThumbFraction(double p) { setThumbOffset(p * freeLength()); }
    double fraction() const { return freeLength() > 0 ? double(offset_) / freeLength() : 0.0; }

    // The handlers, as the mouse events call them (X or Y in pixels on the track).
    void MouseDown(int Button, double pos);
    void MouseMove(int Button, double pos);
    void MouseUp();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Qt::Orientation o_;
    int thumb_ = 10;
    int offset_ = 0;
};

} // namespace melvora
