/*
 * Turns mouse events into a thumb offset in whole pixels and reports them through the owner's
 * callbacks. Press and move share one path, in which Tag decides between a drag and a hover, and
 * painting reads the stored offset.
 */
#include "synth/valueslider.h"

#include "framework/controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace melvora {

ValueSlider::ValueSlider(Qt::Orientation o, QWidget* parent) : QWidget(parent), o_(o)
{
    // Without tracking, Qt sends moves only while a button is down, and onHover would never run.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

int ValueSlider::trackLength() const { return o_ == Qt::Horizontal ? width() : height(); }

// Calls no callback, so an owner can place the thumb from within onMoved or onReset without
// starting a loop.
void ValueSlider::setThumbOffset(double d)
{
    // A track shorter than the thumb would give a negative upper bound, which std::clamp does not
    // allow.
    const int free = std::max(0, freeLength());
    offset_ = std::clamp(int(d), 0, free);
    update();
}

void ValueSlider::MouseDown(int Button, double pos)
{
    // Set before the move, which would otherwise be taken for a hover.
    Tag = QStringLiteral("1");
    MouseMove(Button, pos);
}

void ValueSlider::MouseMove(int Button, double pos)
{
    if (Tag != QLatin1String("1")) {
        if (Button == MouseButton::None && onHover) onHover(pos);
        return;
    }
    if (Button == MouseButton::Left) {
        // Centres the thumb on the mouse. On a 110 pixel track with the 10 pixel thumb, a press at
        // 42.5 gives d = 37.5: the offset is cut to 37 while onMoved gets 0.375, so fraction()
        // reads slightly lower at 0.37.
        double d = pos - thumb_ / 2.0;
        d = std::clamp(d, 0.0, double(std::max(0, freeLength())));
        offset_ = int(d);
        update();
        const double p = freeLength() > 0 ? d / freeLength() : 0.0;
        if (onMoved) onMoved(p);
    } else if (Button == MouseButton::Right) {
        if (onReset) onReset();
    }
    if (onPressedMove) onPressedMove(Button);
}

void ValueSlider::MouseUp()
{
    Tag = QStringLiteral("0");
    if (onReleased) onReleased();
}

void ValueSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool h = o_ == Qt::Horizontal;
    const QRect r = rect();
    // Track: a sunken groove along the middle.
    const QRect groove = h ? QRect(0, r.height() / 2 - 2, r.width(), 4) : QRect(r.width() / 2 - 2, 0, 4, r.height());
    p.fillRect(groove, QColor(0x60, 0x68, 0x78));
    p.setPen(QColor(0xF0, 0xF0, 0xF0));
    p.drawLine(groove.bottomLeft(), groove.bottomRight());
    // Thumb.
    const QRect t = h ? QRect(offset_, 1, thumb_, r.height() - 2) : QRect(1, offset_, r.width() - 2, thumb_);
    p.fillRect(t, QColor(0xD8, 0xDC, 0xE4));
    p.setPen(Qt::white);
    p.drawLine(t.topLeft(), t.topRight());
    p.drawLine(t.topLeft(), t.bottomLeft());
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawLine(t.bottomLeft(), t.bottomRight());
    p.drawLine(t.topRight(), t.bottomRight());
}

void ValueSlider::mousePressEvent(QMouseEvent* e)
{
    const double pos = o_ == Qt::Horizontal ? e->position().x() : e->position().y();
    MouseDown(vbButton(e->button()), pos);
}

void ValueSlider::mouseMoveEvent(QMouseEvent* e)
{
    const double pos = o_ == Qt::Horizontal ? e->position().x() : e->position().y();
    // Qt's button() is NoButton for move events, so the held buttons are read instead.
    MouseMove(vbButton(e->buttons()), pos);
}

void ValueSlider::mouseReleaseEvent(QMouseEvent*) { MouseUp(); }

} // namespace melvora
