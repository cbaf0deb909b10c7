#include "framework/trackscrollbar.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace melvora {

void TrackKeepingScrollBar::paintEvent(QPaintEvent* e)
{
    if (underMouse() || isSliderDown() || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
        QScrollBar::paintEvent(e);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    // The groove alone is kept: the style draws the rest over it, in its own
    // order (the arrows may lie over the thumb's edge).
    const QStyle::SubControls moving = QStyle::SubControls(QStyle::SC_All) & ~QStyle::SC_ScrollBarGroove;
    const TrackKey key{size(), devicePixelRatioF(), style(), opt.palette.cacheKey(), opt.state,
                       opt.sliderValue <= opt.minimum, opt.sliderValue >= opt.maximum};
    if (track_.isNull() || !(key == trackKey_)) {
        track_ = QPixmap(size() * key.ratio);
        track_.setDevicePixelRatio(key.ratio);
        track_.fill(Qt::transparent);
        QStyleOptionSlider still = opt;
        still.subControls = QStyle::SC_ScrollBarGroove;
        QPainter tp(&track_);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &still, &tp, this);
        trackKey_ = key;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, track_);
    opt.subControls = moving;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
    ++keptPaints_;
}

} // namespace melvora
