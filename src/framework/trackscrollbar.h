// A scroll bar that keeps its groove drawn. The groove looks the same
// whatever the value; it is drawn once for the bar's size, state, palette
// and style and kept, and each paint draws only the pages, the thumb and the
// arrows over it. A bar as long as the composer's grid, moved on every page
// turn during play, then costs the thumb's drawing, not the whole groove's
// gradient (which the raster engine splits over its worker threads and waits
// for). While the pointer is over the bar or its thumb is held, the hovered
// and pressed parts are drawn the usual way.
//
// Bars of one size and look (the score editor's page windows) may share what
// they keep: a new window's bars then find theirs drawn. Bars that mostly
// stand still, as those do, keep their whole drawing too (groove, thumb and
// arrows at a value), which a bar moved at every page turn would not use.
#pragma once

#include <QPalette>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <memory>
#include <vector>

namespace melvora {

class TrackKeepingScrollBar : public QScrollBar {
    struct Track;
public:
    // The drawings kept by one bar, or shared by several.
    struct KeptGrooves {
        std::vector<Track> tracks;
        size_t drawn = 0;
        // Whole bars kept too, and how many were drawn.
        bool wholeBars = false;
        std::vector<Track> bars;
        size_t barsDrawn = 0;
    };
    explicit TrackKeepingScrollBar(Qt::Orientation o, QWidget* parent = nullptr,
                                   std::shared_ptr<KeptGrooves> shared = nullptr);
    // Paints made over a kept groove, and grooves drawn (for tests: the kept
    // drawing is used, and drawn only where none was kept). Bars sharing
    // their grooves count the grooves drawn together.
    int keptPaints() const { return keptPaints_; }
    size_t groovesDrawn() const { return kept_->drawn; }
    size_t barsDrawn() const { return kept_->barsDrawn; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct TrackKey {
        QSize size;
        qreal ratio = 0;
        const QStyle* style = nullptr;
        // The colours themselves: bars of different windows hold equal
        // palettes under different cache keys.
        QPalette palette;
        QStyle::State state;
        bool atMinimum = false, atMaximum = false;
        // For a whole bar: where its thumb stands (all 0 for a groove).
        int minimum = 0, maximum = 0, position = 0, pageStep = 0;
        bool upsideDown = false;
        bool operator==(const TrackKey&) const = default;
    };
    struct Track {
        TrackKey key;
        QPixmap picture;
    };
    // The groove for the bar as `opt` has it, drawn when none is kept.
    const QPixmap& keptGroove(const QStyleOptionSlider& opt);
    // The whole bar as `opt` has it, drawn when none is kept.
    const QPixmap& keptBar(const QStyleOptionSlider& opt);
    TrackKey keyOf(const QStyleOptionSlider& opt) const;
    // Draws `parts` of the bar as `opt` has it into a new kept picture.
    Track drawParts(const TrackKey& key, const QStyleOptionSlider& opt, QStyle::SubControls parts);

    static constexpr size_t KeptTracks = 4;
    std::shared_ptr<KeptGrooves> kept_;
    int keptPaints_ = 0;
};

} // namespace melvora
