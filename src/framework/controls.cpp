#include "framework/controls.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>
#include <cmath>

namespace melvora {

int vbButton(Qt::MouseButtons b)
{
    int v = MouseButton::None;
    if (b & Qt::LeftButton) v |= MouseButton::Left;
    if (b & Qt::RightButton) v |= MouseButton::Right;
    if (b & Qt::MiddleButton) v |= MouseButton::Middle;
    return v;
}

QWidget* colouredPanel(QWidget* parent, const char* name, const QColor& colour)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

QColor readableTextOn(const QColor& back)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double L = 0.2126 * channel(back.redF()) + 0.7152 * channel(back.greenF()) + 0.0722 * channel(back.blueF());
    const double onWhite = 1.05 / (L + 0.05), onBlack = (L + 0.05) / 0.05;
    return onWhite > onBlack ? QColor(Qt::white) : QColor(Qt::black);
}

int vbShift(Qt::KeyboardModifiers m)
{
    int v = ShiftKey::None;
    if (m & Qt::ShiftModifier) v |= ShiftKey::Shift;
    if (m & Qt::ControlModifier) v |= ShiftKey::Ctrl;
    if (m & Qt::AltModifier) v |= ShiftKey::Alt;
    return v;
}

// ------------------------------------------------------------- ElidingLabel

QString ElidingLabel::shownText() const
{
    // The width a text advances is not always where its ink ends: a last
    // glyph such as "f" reaches past its advance. Leave it that room and one
    // clear pixel, so the ink never meets the label's edge and is never cut.
    const QFontMetrics fm = fontMetrics();
    const QString whole = text();
    const int overhang = whole.isEmpty() ? 0 : std::max(0, -fm.rightBearing(whole.back()));
    return fm.elidedText(whole, Qt::ElideMiddle, std::max(0, contentsRect().width() - overhang - 1));
}

QSize ElidingLabel::sizeHint() const
{
    // As tall as one line; a long text asks for no more width than a short one.
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    return {fm.averageCharWidth() * 24 + m.left() + m.right(),
            fm.height() + m.top() + m.bottom()};
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {fontMetrics().averageCharWidth() * 4 + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
}

namespace {

// A tip asked of `w`, which draws `whole` as `shown`: the whole text where it
// is drawn shortened, no tip where it is drawn whole. False (not handled) when
// `e` is no tip request or `w` has a tip of its own.
bool tipWithWholeText(QWidget* w, QEvent* e, const QString& shown, const QString& whole)
{
    if (e->type() != QEvent::ToolTip || !w->toolTip().isEmpty()) return false;
    const auto* help = static_cast<QHelpEvent*>(e);
    if (shown != whole) QToolTip::showText(help->globalPos(), whole, w, w->rect());
    else QToolTip::hideText();
    return true;
}

} // namespace

bool ElidingLabel::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && tipWithWholeText(this, e, shownText(), text())) return true;
    return QLabel::event(e);
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
}

// ---------------------------------------------------------- ElidingComboBox

QString ElidingComboBox::shownText() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    int room = field.width();
    if (!opt.currentIcon.isNull()) room -= opt.iconSize.width() + 4;
    room = std::max(0, room);
    const QString& text = opt.currentText;
    const QFontMetrics fm = fontMetrics();
    if (fm.horizontalAdvance(text) <= room) return text;
    // A path keeps its file's name whole where that leaves room for "…" before it.
    if (const qsizetype slash = text.lastIndexOf(QLatin1Char('/')); slash > 0) {
        const QString name = text.mid(slash);
        const int left = room - fm.horizontalAdvance(name);
        if (left >= fm.horizontalAdvance(QStringLiteral("/\u2026")))
            return fm.elidedText(text.left(slash), Qt::ElideMiddle, left) + name;
    }
    return fm.elidedText(text, Qt::ElideMiddle, room);
}

bool ElidingComboBox::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && tipWithWholeText(this, e, shownText(), currentText())) return true;
    return QComboBox::event(e);
}

void ElidingComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    p.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    if (!isEditable()) {
        opt.currentText = shownText();
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }
}

// -------------------------------------------------------------- ChangeLabel

void ChangeLabel::setCaption(const QString& caption)
{
    if (caption == text()) return;
    setText(caption);
    emit Change();
}

void ChangeLabel::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    QPointer<ChangeLabel> self(this);
    emit MouseDown();
    if (!self) return;
    e->accept();
}

void ChangeLabel::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    QPointer<ChangeLabel> self(this);
    emit MouseUp();
    if (self && wasPressed && rect().contains(e->position().toPoint())) emit Click();
}

void ChangeLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    pressed_ = false;
    emit DblClick();
}

// ------------------------------------------------------------------ MouseLabel

MouseLabel::MouseLabel(QWidget* parent) : QLabel(parent) {}

void MouseLabel::mousePressEvent(QMouseEvent* e)
{
    // A click is the left button's: pressed and released over the label.
    if (e->button() == Qt::LeftButton) pressed_ = true;
    if (onDown) onDown(vbButton(e->button()), vbShift(e->modifiers()), e->position().x(), e->position().y());
    // A label that takes the mouse keeps its press, even without a press
    // handler of its own: the drag that follows is its, and the press never
    // reaches the panel behind (which might move the window).
    else if (onMove || onUp || onClick) e->accept();
    else QLabel::mousePressEvent(e);
}

void MouseLabel::mouseMoveEvent(QMouseEvent* e)
{
    if (onMove) onMove(vbButton(e->buttons()), vbShift(e->modifiers()), e->position().x(), e->position().y());
    else QLabel::mouseMoveEvent(e);
}

void MouseLabel::mouseReleaseEvent(QMouseEvent* e)
{
    // Only the left button's release ends a click; another button's press
    // and release (a right click to learn the control) runs no command.
    const bool left = e->button() == Qt::LeftButton;
    const bool wasPressed = left && pressed_;
    if (left) pressed_ = false;
    // A handler may close the window this label is in: nothing of the label
    // is read once it has gone.
    QPointer<MouseLabel> self(this);
    const bool handled = onUp || onClick;
    if (onUp) onUp(vbButton(e->button()), vbShift(e->modifiers()), e->position().x(), e->position().y());
    if (!self) return;
    if (wasPressed && onClick && rect().contains(e->position().toPoint())) onClick();
    if (self && !handled) QLabel::mouseReleaseEvent(e);
}

void MouseLabel::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    if (onLeave) onLeave();
}

void MouseLabel::paintEvent(QPaintEvent* e)
{
    if (look_ == Look::Plain || (pixmap().isNull() == false && look_ != Look::MenuButton)) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    switch (look_) {
    case Look::HTrack: {
        const double cy = r.center().y();
        QLinearGradient g(0, cy - 3, 0, cy + 3);
        g.setColorAt(0, QColor(0x55, 0x5B, 0x66));
        g.setColorAt(1, QColor(0xD8, 0xDC, 0xE4));
        p.setPen(QColor(0x40, 0x44, 0x4C));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(r.left() + 2, cy - 3, r.width() - 4, 6), 3, 3);
        p.setPen(QColor(0x70, 0x76, 0x80));
        for (int i = 0; i <= 10; ++i) {
            const double x = r.left() + 6 + (r.width() - 12) * i / 10.0;
            p.drawLine(QPointF(x, r.bottom() - 4), QPointF(x, r.bottom() - 1));
        }
        break;
    }
    case Look::VTrack: {
        const double cx = r.center().x();
        QLinearGradient g(cx - 3, 0, cx + 3, 0);
        g.setColorAt(0, QColor(0x55, 0x5B, 0x66));
        g.setColorAt(1, QColor(0xD8, 0xDC, 0xE4));
        p.setPen(QColor(0x40, 0x44, 0x4C));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(cx - 3, r.top() + 2, 6, r.height() - 4), 3, 3);
        p.setPen(QColor(0x70, 0x76, 0x80));
        for (int i = 0; i <= 10; ++i) {
            const double y = r.top() + 6 + (r.height() - 12) * i / 10.0;
            p.drawLine(QPointF(r.left() + 1, y), QPointF(r.left() + 4, y));
            p.drawLine(QPointF(r.right() - 4, y), QPointF(r.right() - 1, y));
        }
        break;
    }
    case Look::HPointer:
    case Look::VPointer:
    case Look::VolumePointer: {
        QLinearGradient g(r.topLeft(), look_ == Look::VPointer ? r.bottomLeft() : r.topRight());
        const QColor base = look_ == Look::VolumePointer ? QColor(0x2E, 0x8B, 0x3E) : QColor(0x3A, 0x6E, 0xC8);
        g.setColorAt(0, base.lighter(160));
        g.setColorAt(1, base.darker(130));
        p.setPen(base.darker(200));
        p.setBrush(g);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
        p.setPen(QColor(255, 255, 255, 170));
        if (look_ == Look::VPointer) p.drawLine(QPointF(r.left() + 4, r.center().y()), QPointF(r.right() - 4, r.center().y()));
        else p.drawLine(QPointF(r.center().x(), r.top() + 4), QPointF(r.center().x(), r.bottom() - 4));
        break;
    }
    case Look::Spinner:
    case Look::HSpinner: {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(0xF4, 0xF4, 0xF4));
        g.setColorAt(1, QColor(0xA8, 0xAE, 0xB8));
        p.setPen(QColor(0x50, 0x54, 0x5C));
        p.setBrush(g);
        p.drawRoundedRect(r, 3, 3);
        const QPointF c = r.center();
        if (look_ == Look::Spinner) {
            // A ribbed grip to drag up and down: it sits beside a scroll bar
            // whose arrows already step, so it shows no arrows of its own.
            const qreal half = std::min<qreal>(5, r.width() / 2 - 3);
            for (int k = -2; k <= 2; ++k) {
                const qreal y = c.y() + k * 3;
                p.setPen(QColor(0x40, 0x44, 0x4C));
                p.drawLine(QPointF(c.x() - half, y), QPointF(c.x() + half, y));
                p.setPen(QColor(255, 255, 255, 200));
                p.drawLine(QPointF(c.x() - half, y + 1), QPointF(c.x() + half, y + 1));
            }
            break;
        }
        p.setBrush(QColor(0x30, 0x34, 0x3C));
        p.setPen(Qt::NoPen);
        QPainterPath a, b;
        a.moveTo(c.x() - 4, c.y() - 4); a.lineTo(c.x() - 4, c.y() + 4); a.lineTo(c.x() - 10, c.y());
        b.moveTo(c.x() + 4, c.y() - 4); b.lineTo(c.x() + 4, c.y() + 4); b.lineTo(c.x() + 10, c.y());
        p.drawPath(a);
        p.drawPath(b);
        break;
    }
    case Look::MenuButton: {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        QColor top(0xF2, 0xF4, 0xF8), bottom(0xB8, 0xC0, 0xCE);
        if (state_ == ButtonState::Up) { top = QColor(0xFF, 0xF6, 0xD8); bottom = QColor(0xF0, 0xC8, 0x60); }
        if (state_ == ButtonState::Down) { top = QColor(0xA0, 0xA8, 0xB8); bottom = QColor(0xE0, 0xE4, 0xEC); }
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(QColor(0x60, 0x68, 0x78));
        p.setBrush(g);
        p.drawRoundedRect(r, 4, 4);
        if (!pixmap().isNull()) p.drawPixmap(rect(), pixmap());
        break;
    }
    case Look::Plain: break;
    }
}

} // namespace melvora
