// A scroll bar that keeps its groove drawn. The groove looks the same
// whatever the value; it is drawn once for the bar's size, state, palette
// and style and kept, and each paint draws only the pages, the thumb and the
// arrows over it. A bar as long as the composer's grid, moved on every page
// turn during play, then costs the thumb's drawing, not the whole groove's
// gradient (which the raster engine splits over its worker threads and waits
// for). While the pointer is over the bar or its thumb is held, the hovered
// and pressed parts are drawn the usual way.
#pragma once

#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <vector>

namespace melvora {

class TrackKeepingScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    // Paints made over a kept groove, and grooves drawn (for tests: the kept
    // drawing is used, and drawn only where none was kept).
    int keptPaints() const { return keptPaints_; }
    size_t groovesDrawn() const { return groovesDrawn_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct TrackKey {
        QSize size;
        qreal ratio = 0;
        const QStyle* style = nullptr;
        qint64 palette = 0;
        QStyle::State state;
        bool atMinimum = false, atMaximum = false;
        bool operator==(const TrackKey&) const = default;
    };
    struct Track {
        TrackKey key;
        QPixmap picture;
    };
    // The groove for the bar as `opt` has it, drawn when none is kept.
    const QPixmap& keptGroove(const QStyleOptionSlider& opt);

    static constexpr size_t KeptTracks = 4;
    std::vector<Track> tracks_;
    int keptPaints_ = 0;
    size_t groovesDrawn_ = 0;
};

} // namespace melvora
