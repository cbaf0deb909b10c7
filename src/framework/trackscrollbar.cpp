#include "framework/trackscrollbar.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <QTimer>

#include <algorithm>

namespace melvora {

TrackKeepingScrollBar::TrackKeepingScrollBar(Qt::Orientation o, QWidget* parent, std::shared_ptr<KeptGrooves> shared)
    : QScrollBar(o, parent), kept_(shared ? std::move(shared) : std::make_shared<KeptGrooves>())
{
}

void TrackKeepingScrollBar::paintEvent(QPaintEvent* e)
{
    if (underMouse() || isSliderDown() || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
        QScrollBar::paintEvent(e);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.activeSubControls = QStyle::SC_None;
    if (kept_->wholeBars) {
        const QPixmap& bar = keptBar(opt);
        QPainter p(this);
        p.drawPixmap(0, 0, bar);
        ++keptPaints_;
        return;
    }
    const size_t drawnBefore = kept_->drawn;
    const QPixmap& groove = keptGroove(opt);
    QPainter p(this);
    p.drawPixmap(0, 0, groove);
    // The groove alone is kept: the style draws the rest over it, in its own
    // order (the arrows may lie over the thumb's edge).
    opt.subControls = QStyle::SubControls(QStyle::SC_All) & ~QStyle::SC_ScrollBarGroove;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
    ++keptPaints_;
    // A groove drawn anew at an end of the range (play disables the bar at
    // the song's start): the one for a value between the ends is drawn too,
    // once this paint is out, so that the first move off the end (a page
    // turned during play) finds it kept.
    if (kept_->drawn != drawnBefore && (opt.sliderValue <= opt.minimum || opt.sliderValue >= opt.maximum) &&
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

TrackKeepingScrollBar::TrackKey TrackKeepingScrollBar::keyOf(const QStyleOptionSlider& opt) const
{
    return TrackKey{size(), devicePixelRatioF(), style(), opt.palette, opt.state,
                    opt.sliderValue <= opt.minimum, opt.sliderValue >= opt.maximum};
}

TrackKeepingScrollBar::Track TrackKeepingScrollBar::drawParts(const TrackKey& key, const QStyleOptionSlider& opt,
                                                              QStyle::SubControls parts)
{
    Track t{key, QPixmap(size() * key.ratio)};
    t.picture.setDevicePixelRatio(key.ratio);
    t.picture.fill(Qt::transparent);
    QStyleOptionSlider still = opt;
    still.subControls = parts;
    still.activeSubControls = QStyle::SC_None;
    QPainter tp(&t.picture);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &still, &tp, this);
    return t;
}

const QPixmap& TrackKeepingScrollBar::keptGroove(const QStyleOptionSlider& opt)
{
    const TrackKey key = keyOf(opt);
    // A few grooves are kept: play disables the bar and Stop enables it
    // again; a style may draw the groove differently at an end of the range.
    std::vector<Track>& tracks = kept_->tracks;
    auto kept = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.key == key; });
    if (kept != tracks.end()) return kept->picture;
    if (tracks.size() >= KeptTracks) tracks.erase(tracks.begin());
    tracks.push_back(drawParts(key, opt, QStyle::SC_ScrollBarGroove));
    ++kept_->drawn;
    return tracks.back().picture;
}

const QPixmap& TrackKeepingScrollBar::keptBar(const QStyleOptionSlider& opt)
{
    TrackKey key = keyOf(opt);
    key.minimum = opt.minimum;
    key.maximum = opt.maximum;
    key.position = opt.sliderPosition;
    key.pageStep = opt.pageStep;
    key.upsideDown = opt.upsideDown;
    std::vector<Track>& bars = kept_->bars;
    auto kept = std::find_if(bars.begin(), bars.end(), [&](const Track& t) { return t.key == key; });
    if (kept != bars.end()) {
        // The one used last goes to the back, out of the way of the next drop.
        std::rotate(kept, kept + 1, bars.end());
        return bars.back().picture;
    }
    if (bars.size() >= KeptTracks) bars.erase(bars.begin());
    bars.push_back(drawParts(key, opt, QStyle::SC_All));
    ++kept_->barsDrawn;
    return bars.back().picture;
}

} // namespace melvora
