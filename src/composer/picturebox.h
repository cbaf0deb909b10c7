// A picture box that keeps what is drawn on it: a persistent image that the
// drawing code paints into and paintEvent copies to the screen. Resizing keeps
// the image's content where it still fits; saving and restoring part of the
// picture is an image copy. Mouse actions are reported as the window's
// handlers take them (Button a MouseButton, Shift a ShiftKey; X, Y in pixels).
#pragma once

#include "framework/controls.h"

#include <QImage>
#include <QWidget>
#include <functional>

namespace melvora {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    QImage& image() { return image_; }
    const QImage& image() const { return image_; }
    QColor BackColor = QColor(255, 255, 255);
    // Clears the picture to BackColor (at the box's current size).
    void Cls();
    // Sizes the picture to the box, leaving its pixels as they are (for a
    // drawing that sets every one of them); the box is repainted.
    void sizeImage();
    // Sets every row of the picture: `kindOf(y)` (0 .. 7) sorts the rows
    // into kinds whose rows are alike; the first row of each kind is made by
    // `make(row, kind)`, the others are copies of it. Lines across a whole
    // picture then cost a copy per row, not a span per row per line.
    void fillRowsByKind(const std::function<int(int)>& kindOf, const std::function<void(QRgb*, int)>& make);
    // Clears one of `parts` bands of rows of the picture, sizing it first to
    // `size` when `part` is 0: a picture made ready in pieces.
    void clsPart(QSize size, int part, int parts);

    MouseHandler onDown, onMove, onUp;
    // The focus has come to the box or left it for another control of its
    // window. The window losing or regaining the activation, and a popup
    // menu opening or closing over it, are no such move and report nothing.
    std::function<void()> onGotFocus, onLostFocus;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QImage image_;
};

} // namespace melvora
