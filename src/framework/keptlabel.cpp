#include "framework/keptlabel.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace melvora {

KeptLabel::Key KeptLabel::key() const
{
    return Key{text(), size(), devicePixelRatioF(), alignment(), indent(), margin(), wordWrap(), textFormat()};
}

void KeptLabel::paintEvent(QPaintEvent* e)
{
    if (drawing_ || kept_.isNull() || !(key() == keptKey_)) {
        // Drawn the stock way; the drawing is kept once this paint is out
        // (a widget cannot draw itself into a picture while it paints).
        QLabel::paintEvent(e);
        if (!drawing_ && !keepPending_) {
            keepPending_ = true;
            QTimer::singleShot(0, this, [this] { keepDrawing(); });
        }
        return;
    }
    QPainter p(this);
    p.drawImage(0, 0, kept_);
}

void KeptLabel::keepDrawing()
{
    keepPending_ = false;
    const Key now = key();
    if (!kept_.isNull() && now == keptKey_) return;
    QImage drawn(size() * now.ratio, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(now.ratio);
    drawn.fill(Qt::transparent);
    // The label alone, its style-sheet background included; its children
    // paint themselves.
    drawing_ = true;
    render(&drawn, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    drawing_ = false;
    kept_ = std::move(drawn);
    keptKey_ = now;
    ++drawings_;
}

void KeptLabel::changeEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
        kept_ = QImage();
        break;
    default:
        break;
    }
    QLabel::changeEvent(e);
}

} // namespace melvora
