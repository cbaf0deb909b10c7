#include "framework/trackscrollbar.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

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
    // A few grooves are kept: play disables the bar and Stop enables it
    // again; a style may draw the groove differently at an end of the range.
    auto kept = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.key == key; });
    if (kept == tracks_.end()) {
        if (tracks_.size() >= KeptTracks) tracks_.erase(tracks_.begin());
        Track t{key, QPixmap(size() * key.ratio)};
        t.picture.setDevicePixelRatio(key.ratio);
        t.picture.fill(Qt::transparent);
        QStyleOptionSlider still = opt;
        still.subControls = QStyle::SC_ScrollBarGroove;
        QPainter tp(&t.picture);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &still, &tp, this);
        tp.end();
        tracks_.push_back(std::move(t));
        kept = tracks_.end() - 1;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, kept->picture);
    opt.subControls = moving;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
    ++keptPaints_;
}

} // namespace melvora
