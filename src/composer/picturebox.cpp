/*
 * Drawing code paints into a persistent image, and paintEvent only copies that image to the
 * widget, so a repaint never runs the drawing again. Clearing and sizing fit the image to the box,
 * while a resize carries the old pixels over. Mouse and focus events are passed on to callbacks,
 * each of which may be left unset.
 */
#include "composer/picturebox.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>

namespace melvora {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent)
{
    // Qt no longer erases the background before a paint, so paintEvent has to cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::Cls()
{
    sizeImage();
    image_.fill(BackColor);
}

void PictureBox::sizeImage()
{
    const QSize s = size().expandedTo(QSize(1, 1));
    // A new image starts with undefined pixels; callers that do not fill it must set them all.
    if (image_.size() != s) image_ = QImage(s, QImage::Format_RGB32);
    update();
}

void PictureBox::clsPart(QSize size, int part, int parts)
{
    const QSize s = size.expandedTo(QSize(1, 1));
    // Only the first band may replace the image, since a new one later would lose the bands
    // already cleared.
    if (part == 0 && image_.size() != s) image_ = QImage(s, QImage::Format_RGB32);
    if (parts < 1 || part < 0 || part >= parts || image_.isNull()) return;
    const int h = image_.height();
    const QRgb back = BackColor.rgb();
    // Multiplying before dividing leaves no gap or overlap: 100 rows in 3 parts give 0..32, 33..65
    // and 66..99.
    for (int y = h * part / parts; y < h * (part + 1) / parts; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
        std::fill(row, row + image_.width(), back);
    }
}

void PictureBox::fillRowsByKind(const std::function<int(int)>& kindOf, const std::function<void(QRgb*, int)>& make)
{
    std::array<int, 8> firstOfKind;
    firstOfKind.fill(-1);
    const size_t rowBytes = static_cast<size_t>(image_.width()) * sizeof(QRgb);
    for (int y = 0; y < image_.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
        const int kind = kindOf(y);
        // A kind outside 0..7 makes at() throw.
        int& first = firstOfKind.at(static_cast<size_t>(kind));
        if (first >= 0) {
            std::memcpy(row, image_.constScanLine(first), rowBytes);
        } else {
            // The row must be filled completely here, because later rows of this kind copy it
            // whole.
            make(row, kind);
            first = y;
        }
    }
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (image_.isNull()) {
        p.fillRect(rect(), BackColor);
        return;
    }
    p.drawImage(0, 0, image_);
    // Room the picture does not cover yet (a box just grown) shows the back colour.
    if (image_.width() < width()) p.fillRect(image_.width(), 0, width() - image_.width(), height(), BackColor);
    if (image_.height() < height()) p.fillRect(0, image_.height(), width(), height() - image_.height(), BackColor);
}

void PictureBox::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Without a picture there is nothing to carry over; paintEvent shows the back colour until
    // something is drawn.
    if (image_.isNull() || image_.size() == size() || width() <= 0 || height() <= 0) return;
    QImage next(size(), QImage::Format_RGB32);
    next.fill(BackColor);
    QPainter p(&next);
    p.drawImage(0, 0, image_);
    // The painter must let go of the image before it is moved from.
    p.end();
    image_ = std::move(next);
}

void PictureBox::mousePressEvent(QMouseEvent* e)
{
    if (onDown) onDown(vbButton(e->button()), vbShift(e->modifiers()), e->position().x(), e->position().y());
}

void PictureBox::mouseMoveEvent(QMouseEvent* e)
{
    // A move event has no button of its own, so the buttons held down are passed instead.
    if (onMove) onMove(vbButton(e->buttons()), vbShift(e->modifiers()), e->position().x(), e->position().y());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (onUp) onUp(vbButton(e->button()), vbShift(e->modifiers()), e->position().x(), e->position().y());
}

namespace {
bool movedWithinWindow(const QFocusEvent* e)
{
    return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}
} // namespace

void PictureBox::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    if (onGotFocus && movedWithinWindow(e)) onGotFocus();
}

void PictureBox::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    if (onLostFocus && movedWithinWindow(e)) onLostFocus();
}

} // namespace melvora
