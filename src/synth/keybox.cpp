// The key box `Picture1`: its 44 keys and letter boxes drawn from the lowest
// key up, the mouse on the keys and on the letter boxes while editing, and
// the keys' tooltips.
#include "synth/keybox.h"

#include "framework/controls.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <utility>

namespace melvora {

KeyBox::KeyBox(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KeyBox::setHeld(int key, bool h)
{
    if (key < 0 || key >= KeyCount || held_[size_t(key)] == h) return;
    held_[size_t(key)] = h;
    update();
}

void KeyBox::setLabel(int key, const QString& text)
{
    if (key < 0 || key >= KeyCount) return;
    labels_[size_t(key)] = text;
    update();
}

int KeyBox::keyAtPixel(QPointF p) const { return keyAt(layout_, p.x() * 15.0, p.y() * 15.0); }

int KeyBox::labelAtPixel(QPointF p) const
{
    // Drawn from the lowest key up: the last box containing the point is on top.
    const QPointF t(p.x() * 15.0, p.y() * 15.0);
    for (int i = KeyCount - 1; i >= 0; --i)
        if (layout_[size_t(i)].label.contains(t)) return i;
    return -1;
}

void KeyBox::setEditing(bool on)
{
    editing_ = on;
    if (!on) {
        editKey_ = -1;
        selectAll_ = false;
    }
    update();
}

void KeyBox::selectForEditing(int key)
{
    if (!editing_ || key < 0 || key >= KeyCount) return;
    editKey_ = key;
    selectAll_ = true;
    update();
}

void KeyBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x30, 0x30, 0x38));
    auto px = [](const QRectF& t) { return QRectF(t.left() / 15.0, t.top() / 15.0, t.width() / 15.0, t.height() / 15.0); };
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    for (int i = 0; i < KeyCount; ++i) {
        const KeyPlace& k = layout_[size_t(i)];
        const QRectF r = px(k.key);
        const bool black = isBlackKey(i);
        const bool down = held_[size_t(i)];
        QColor face = down ? QColor(0xFF, 0, 0) : (black ? QColor(0, 0, 0) : QColor(0xFF, 0xFF, 0xFF));
        p.fillRect(r, face);
        // Raised edge: light top-left, dark bottom-right (sunken while held).
        const QColor light = black ? QColor(0x70, 0x70, 0x70) : QColor(0xFF, 0xFF, 0xFF);
        const QColor dark = black ? QColor(0x20, 0x20, 0x20) : QColor(0x80, 0x80, 0x80);
        p.setPen(down ? dark : light);
        p.drawLine(r.topLeft(), QPointF(r.left(), r.bottom() - 1));
        p.drawLine(r.topLeft(), QPointF(r.right() - 1, r.top()));
        p.setPen(down ? light : dark);
        p.drawLine(QPointF(r.right() - 1, r.top()), QPointF(r.right() - 1, r.bottom() - 1));
        p.drawLine(QPointF(r.left(), r.bottom() - 1), QPointF(r.right() - 1, r.bottom() - 1));
        p.setPen(QColor(0, 0, 0));
        p.drawLine(QPointF(r.left(), r.bottom() - 1), QPointF(r.right() - 1, r.bottom() - 1));
        // The key-letter box lies above its key; on a black key it reaches
        // under the next white key, which is drawn after it.
        const QRectF lr = px(k.label);
        p.fillRect(lr, face);
        if (editing_) {
            // Editable letter boxes get a frame; the one being edited is
            // shown selected.
            const QRectF box(lr.left(), lr.top(), black ? r.width() : lr.width(), lr.height());
            if (i == editKey_ && selectAll_) p.fillRect(box.adjusted(1, 1, -1, -1), QColor(0x33, 0x66, 0xCC));
            p.setPen(i == editKey_ ? QColor(0xFF, 0x80, 0) : QColor(0x80, 0x80, 0xA0));
            p.drawRect(box.adjusted(0, 0, -1, -1));
        }
        p.setPen(down || (editing_ && i == editKey_ && selectAll_) ? QColor(0xFF, 0xFF, 0xFF)
                                                                     : (black ? QColor(0xFF, 0xFF, 0xFF) : QColor(0, 0, 0x80)));
        p.drawText(QRectF(lr.left(), lr.top(), black ? r.width() : lr.width(), lr.height()), Qt::AlignCenter,
                   labels_[size_t(i)]);
    }
}

void KeyBox::mousePressEvent(QMouseEvent* e)
{
    if (std::exchange(pressPlayed_, false)) return;   // played as the window took it
    const int k = keyAtPixel(e->position());
    if (k < 0) return;
    pressedKey_ = k;
    if (onKeyDown) onKeyDown(k, vbButton(e->button()), vbShift(e->modifiers()), e->position().x() * 15, e->position().y() * 15);
}

void KeyBox::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    QWindow* w = window()->windowHandle();
    if (!w || w == pressWindow_) return;
    if (pressWindow_) pressWindow_->removeEventFilter(this);
    pressWindow_ = w;
    w->installEventFilter(this);
}

// The window's press, before the application hands it to the widget under
// the pointer: over a key of this box (nothing laid over it), the key is
// played here and now.
bool KeyBox::eventFilter(QObject* o, QEvent* e)
{
    if (o != pressWindow_ || e->type() != QEvent::MouseButtonPress) return false;
    pressPlayed_ = false;
    auto* me = static_cast<QMouseEvent*>(e);
    QWidget* top = window();
    if (!isVisible() || !isEnabled() || !top->isEnabled() || QWidget::mouseGrabber()) return false;
    const QPoint inWindow = me->position().toPoint();
    if (top->childAt(inWindow) != this) return false;
    const QPointF at = mapFrom(top, me->position());
    const int k = keyAtPixel(at);
    if (k < 0) return false;
    pressedKey_ = k;
    pressPlayed_ = true;
    if (onKeyDown) onKeyDown(k, vbButton(me->button()), vbShift(me->modifiers()), at.x() * 15, at.y() * 15);
    return false;
}

void KeyBox::mouseMoveEvent(QMouseEvent* e)
{
    if (editing_) {
        const int k = labelAtPixel(e->position());
        if (k >= 0 && onLabelMove) onLabelMove(k);
    }
    if (e->buttons() == Qt::NoButton && keyAtPixel(e->position()) < 0 && onBareMove) onBareMove();
}

void KeyBox::mouseReleaseEvent(QMouseEvent* e)
{
    const int k = pressedKey_;
    pressedKey_ = -1;
    if (k < 0) return;
    if (onKeyUp) onKeyUp(k, vbButton(e->button()), vbShift(e->modifiers()), e->position().x() * 15, e->position().y() * 15);
}

bool KeyBox::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int k = keyAtPixel(he->pos());
        const QString tip = k >= 0 && toolTipOf ? toolTipOf(k) : QString();
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(he->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(e);
}

} // namespace melvora
