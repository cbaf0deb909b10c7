/*
 * Each shape is rasterised once per colour in the middle of a small transparent picture, which is
 * kept in a map under that colour; later requests only copy it so that its middle lands on (cx,
 * cy).
 */
#include "composer/notestamps.h"

namespace melvora {

namespace {

template <typename Draw>
QImage stamp(int half, Draw draw)
{
    // The odd side gives a true middle pixel: with half 9 the picture is 19 wide and pixel 9 has
    // nine on each side, enough for the radius-7 ring and its outline.
    QImage s(2 * half + 1, 2 * half + 1, QImage::Format_ARGB32_Premultiplied);
    s.fill(Qt::transparent);
    QPainter p(&s);
    p.setRenderHint(QPainter::Antialiasing, false);
    draw(p, half, half);
    return s;
}

} // namespace

void NoteStamps::drawHead(QPainter& p, int cx, int cy, const QColor& fill)
{
    p.setBrush(fill);
    p.setPen(Qt::black);
    p.drawEllipse(QPoint(cx, cy), 5, 5);
    p.setPen(Qt::white);
    p.drawEllipse(QPoint(cx - 2, cy - 2), 1, 1);
}

void NoteStamps::drawRing(QPainter& p, int cx, int cy, const QColor& colour)
{
    p.setBrush(colour);
    p.setPen(colour);
    p.drawEllipse(QPoint(cx, cy), 7, 7);
}

void NoteStamps::put(Stamps& kept, Shape shape, QPainter& p, int cx, int cy, const QColor& colour)
{
    auto it = kept.find(colour.rgba());
    if (it == kept.end())
        it = kept.emplace(colour.rgba(), stamp(Half, [&](QPainter& s, int x, int y) { shape(s, x, y, colour); })).first;
    p.drawImage(cx - Half, cy - Half, it->second);
}

void NoteStamps::head(QPainter& p, int cx, int cy, const QColor& fill) { put(heads_, drawHead, p, cx, cy, fill); }

void NoteStamps::ring(QPainter& p, int cx, int cy, const QColor& colour) { put(rings_, drawRing, p, cx, cy, colour); }

} // namespace melvora
