// The note heads and chord rings of the melody grid, stamped. A page holds
// hundreds of them, each the painter's ellipse in one of a few colours; an
// ellipse is rasterised once per colour into a small picture and copied from
// there (aliased shapes about whole-pixel centres come out the same wherever
// they are drawn), which costs a page a fraction of drawing each anew.
#pragma once

#include <QImage>
#include <QPainter>
#include <map>

namespace melvora {

class NoteStamps {
public:
    // A head about (cx, cy): a disc of radius 5 in `fill` outlined in black,
    // with a radius-1 highlight outlined in white about (cx - 2, cy - 2).
    void head(QPainter& p, int cx, int cy, const QColor& fill);
    // A chord's ring about (cx, cy): a disc of radius 7 in `colour`.
    void ring(QPainter& p, int cx, int cy, const QColor& colour);

    // The same shapes as the painter draws them, for comparison.
    static void drawHead(QPainter& p, int cx, int cy, const QColor& fill);
    static void drawRing(QPainter& p, int cx, int cy, const QColor& colour);

private:
    static constexpr int Half = 9;   // a stamp's centre; stamps are 2 * Half + 1 square
    using Stamps = std::map<QRgb, QImage>;
    using Shape = void (*)(QPainter&, int, int, const QColor&);
    // Copies `shape` in `colour` about (cx, cy), drawing it into `kept` first.
    static void put(Stamps& kept, Shape shape, QPainter& p, int cx, int cy, const QColor& colour);
    Stamps heads_, rings_;
};

} // namespace melvora
