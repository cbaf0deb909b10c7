#include "composer/notestamps.h"

namespace melvora {

namespace {

template <typename Draw>
QImage stamp(int half, Draw draw)
{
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

void NoteStamps::head(QPainter& p, int cx, int cy, const QColor& fill)
{
    auto it = heads_.find(fill.rgba());
    if (it == heads_.end())
        it = heads_.emplace(fill.rgba(), stamp(Half, [&](QPainter& s, int x, int y) { drawHead(s, x, y, fill); })).first;
    p.drawImage(cx - Half, cy - Half, it->second);
}

void NoteStamps::ring(QPainter& p, int cx, int cy, const QColor& colour)
{
    auto it = rings_.find(colour.rgba());
    if (it == rings_.end())
        it = rings_.emplace(colour.rgba(), stamp(Half, [&](QPainter& s, int x, int y) { drawRing(s, x, y, colour); })).first;
    p.drawImage(cx - Half, cy - Half, it->second);
}

} // namespace melvora
