#include "framework/trackscrollbar.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <QTimer>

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
    const size_t drawn = groovesDrawn_;
    const QPixmap& groove = keptGroove(opt);
    QPainter p(this);
    p.drawPixmap(0, 0, groove);
    // The groove alone is kept: the style draws the rest over it, in its own
    // order (the arrows may lie over the thumb's edge).
    opt.subControls = QStyle::SubControls(QStyle::SC_All) & ~QStyle::SC_ScrollBarGroove;
    opt.activeSubControls = QStyle::SC_None;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
    ++keptPaints_;
    // A groove drawn anew at an end of the range (play disables the bar at
    // the song's start): the one for a value between the ends is drawn too,
    // once this paint is out, so that the first move off the end (a page
    // turned during play) finds it kept.
    if (groovesDrawn_ != drawn && (opt.sliderValue <= opt.minimum || opt.sliderValue >= opt.maximum) &&
        opt.maximum - opt.minimum >= 2)
        QTimer::singleShot(0, this, [this] {
            if (underMouse() || isSliderDown() || !isVisible()) return;
            QStyleOptionSlider between;
            initStyleOption(&between);
            if (between.maximum - between.minimum < 2) return;
            between.sliderValue = between.sliderPosition = between.minimum + (between.maximum - between.minimum) / 2;
            keptGroove(between);
        });
}

const QPixmap& TrackKeepingScrollBar::keptGroove(const QStyleOptionSlider& opt)
{
    const TrackKey key{size(), devicePixelRatioF(), style(), opt.palette.cacheKey(), opt.state,
                       opt.sliderValue <= opt.minimum, opt.sliderValue >= opt.maximum};
    // A few grooves are kept: play disables the bar and Stop enables it
    // again; a style may draw the groove differently at an end of the range.
    auto kept = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.key == key; });
    if (kept != tracks_.end()) return kept->picture;
    if (tracks_.size() >= KeptTracks) tracks_.erase(tracks_.begin());
    Track t{key, QPixmap(size() * key.ratio)};
    t.picture.setDevicePixelRatio(key.ratio);
    t.picture.fill(Qt::transparent);
    QStyleOptionSlider still = opt;
    still.subControls = QStyle::SC_ScrollBarGroove;
    still.activeSubControls = QStyle::SC_None;
    QPainter tp(&t.picture);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &still, &tp, this);
    tp.end();
    ++groovesDrawn_;
    tracks_.push_back(std::move(t));
    return tracks_.back().picture;
}

} // namespace melvora
