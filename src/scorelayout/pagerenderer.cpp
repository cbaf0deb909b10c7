#include "scorelayout/pagerenderer.h"

#include "scorelayout/glyphs.h"
#include "scorelayout/scorenumbers.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <variant>

namespace melvora {

int fontPixelSize(const NotationFont& f)
{
    const int px = static_cast<int>(roundHalfEven(f.size * 96.0 / 72.0));
    return px < 1 ? 1 : px;
}

namespace {

QColor rgb(unsigned c) { return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (c & 0xFFFFFFu))); }

QPen linePen(int width)
{
    QPen pen(Qt::black, width < 1 ? 1 : width);
    // One-pixel lines include both end points exactly; wider ones end round.
    pen.setCapStyle(width <= 1 ? Qt::SquareCap : Qt::RoundCap);
    return pen;
}

// The part of the page a mark can touch, with room to spare for pens, round
// caps and smoothed edges; an empty rectangle for a mark that is always drawn
// (text, whose extent only the font knows).
QRect reachOf(const NotationOp& op)
{
    constexpr int Spare = 4;
    if (const auto* l = std::get_if<LineOp>(&op)) {
        const int w = std::max(1, l->width) + Spare;
        return QRect(QPoint(std::min(l->x1, l->x2), std::min(l->y1, l->y2)), QPoint(std::max(l->x1, l->x2), std::max(l->y1, l->y2)))
            .adjusted(-w, -w, w, w);
    }
    if (const auto* e = std::get_if<EllipseOp>(&op)) {
        const int w = std::max(1, e->width) + Spare;
        const int rx = static_cast<int>(std::ceil(e->rx)) + w, ry = static_cast<int>(std::ceil(e->ry)) + w;
        return QRect(QPoint(e->cx - rx, e->cy - ry), QPoint(e->cx + rx + 1, e->cy + ry + 1));
    }
    if (const auto* g = std::get_if<GlyphOp>(&op))
        return QRect(QPoint(g->x, g->y), glyphSize(g->glyph)).adjusted(-Spare, -Spare, Spare, Spare);
    if (const auto* t = std::get_if<TieOp>(&op)) {
        // A tie bows at most 6.5 pixels away from its ends' height.
        return QRect(QPoint(std::min(t->x1, t->x2), t->y - 8), QPoint(std::max(t->x1, t->x2) + 1, t->y + 9))
            .adjusted(-Spare, -Spare, Spare, Spare);
    }
    return QRect();
}

} // namespace

namespace {

void drawMark(const NotationPage& page, const NotationOp& op, QPainter& p, const RenderOptions& options)
{
    if (const auto* l = std::get_if<LineOp>(&op)) {
        // A thin upright or level line fills its pixels as the glyphs'
        // stems do, so that a stem drawn on from a note glyph goes on
        // in the glyph's own column at any size.
        if (l->width <= 1 && (l->x1 == l->x2 || l->y1 == l->y2)) {
            p.fillRect(QRectF(std::min(l->x1, l->x2), std::min(l->y1, l->y2), std::abs(l->x2 - l->x1) + 1,
                              std::abs(l->y2 - l->y1) + 1),
                       Qt::black);
            return;
        }
        p.setPen(linePen(l->width));
        // A slanted beam is drawn smooth; lines along the grid stay crisp.
        const bool slanted = l->width > 1 && l->x1 != l->x2 && l->y1 != l->y2;
        if (slanted) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.drawLine(QPointF(l->x1 + 0.5, l->y1 + 0.5), QPointF(l->x2 + 0.5, l->y2 + 0.5));
            p.setRenderHint(QPainter::Antialiasing, false);
        } else {
            p.drawLine(l->x1, l->y1, l->x2, l->y2);
        }
    } else if (const auto* e = std::get_if<EllipseOp>(&op)) {
        p.setPen(linePen(e->width));
        p.setBrush(e->filled ? QBrush(rgb(e->fillColor)) : QBrush(Qt::NoBrush));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawEllipse(QPointF(e->cx + 0.5, e->cy + 0.5), e->rx, e->ry);
        p.setRenderHint(QPainter::Antialiasing, false);
    } else if (const auto* g = std::get_if<GlyphOp>(&op)) {
        if (options.vectorGlyphs) drawGlyph(p, g->glyph, QPointF(g->x, g->y));
        else if (options.glyphDpi > 0)
            p.drawImage(QRectF(QPointF(g->x, g->y), QSizeF(glyphSize(g->glyph))), glyphImageAt(g->glyph, options.glyphDpi));
        else p.drawImage(QPoint(g->x, g->y), glyphImage(g->glyph));
    } else if (const auto* tie = std::get_if<TieOp>(&op)) {
        drawTie(p, tie->x1 + 0.5, tie->x2 + 0.5, tie->y + 0.5, tie->below);
    } else if (const auto* t = std::get_if<TextOp>(&op)) {
        QFont font(t->font.name);
        font.setPixelSize(fontPixelSize(t->font));
        font.setBold(t->font.bold);
        p.setFont(font);
        p.setPen(Qt::black);
        // The text cell's top-left corner is the print position.
        p.drawText(QRect(t->x, t->y, 4 * page.width() + 1000, 4 * fontPixelSize(t->font)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t->text);
    }
}

void beginMarks(QPainter& p)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

} // namespace

void renderNotationPage(const NotationPage& page, QPainter& p, const RenderOptions& options)
{
    p.save();
    if (options.paintBackground) p.fillRect(QRect(QPoint(0, 0), page.size()), Qt::white);
    beginMarks(p);
    const bool culled = options.area.isValid();
    for (const auto& op : page.ops()) {
        if (culled) {
            const QRect reach = reachOf(op);
            if (reach.isValid() && !reach.intersects(options.area)) continue;
        }
        drawMark(page, op, p, options);
    }
    p.restore();
    p.restore();
}

void renderNotationMarks(const NotationPage& page, QPainter& p, size_t first, size_t last)
{
    const auto& ops = page.ops();
    last = std::min(last, ops.size());
    beginMarks(p);
    for (size_t i = first; i < last; ++i) drawMark(page, ops[i], p, RenderOptions{});
    p.restore();
}

} // namespace melvora
