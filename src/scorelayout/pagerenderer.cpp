#include "scorelayout/pagerenderer.h"

#include "scorelayout/scorenumbers.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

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

} // namespace

void renderNotationPage(const NotationPage& page, QPainter& p, const RenderOptions& options)
{
    p.save();
    if (options.paintBackground) p.fillRect(QRect(QPoint(0, 0), page.size()), Qt::white);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const auto& op : page.ops()) {
        if (const auto* l = std::get_if<LineOp>(&op)) {
            // A thin upright or level line fills its pixels as the glyphs'
            // stems do, so that a stem drawn on from a note glyph goes on
            // in the glyph's own column at any size.
            if (l->width <= 1 && (l->x1 == l->x2 || l->y1 == l->y2)) {
                p.fillRect(QRectF(std::min(l->x1, l->x2), std::min(l->y1, l->y2), std::abs(l->x2 - l->x1) + 1,
                                  std::abs(l->y2 - l->y1) + 1),
                           Qt::black);
                continue;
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
    p.restore();
}

} // namespace melvora
