// The glyphs of a mark and the ink it reaches: where a note's head, sign and
// rest glyphs stand around its column, the ink of each as bands and boxes,
// how far apart two marks must stand, and how high and low a sheet's marks
// reach over a span of columns.
#include "scorelayout/engraving.h"
#include "scorelayout/glyphs.h"

#include <cmath>

namespace melvora::engraving {

GlyphPlace noteGlyph(int value, bool up)
{
    GlyphId g;
    switch (value) {
    case 2: g = up ? GlyphId::Note2Up : GlyphId::Note2Dn; break;
    case 4: g = up ? GlyphId::Note4Up : GlyphId::Note4Dn; break;
    case 8: g = up ? GlyphId::Note8Up : GlyphId::Note8Dn; break;
    default: g = up ? GlyphId::Note16Up : GlyphId::Note16Dn; break;
    }
    return up ? GlyphPlace{g, -NoteHeadUp.x(), -NoteHeadUp.y()} : GlyphPlace{g, -NoteHeadDn.x(), -NoteHeadDn.y()};
}

GlyphPlace signGlyph(GlyphId g) { return GlyphPlace{g, -25, g == GlyphId::Flat ? -17 : -16}; }

GlyphId restGlyph(int value) { return value <= 4 ? GlyphId::Pause4 : value == 8 ? GlyphId::Pause8 : GlyphId::Pause16; }

int restGlyphDx(GlyphId g)
{
    const QRect ink = glyphInk(g);
    return -(ink.left() + ink.width() / 2);
}

namespace {

// A glyph's ink as bands of a few rows, each with its leftmost and rightmost
// inked column (faint edges included), relative to the glyph's top-left.
const std::vector<QRect>& glyphBands(GlyphId g)
{
    static std::vector<QRect> bands[GlyphCount];
    static bool known[GlyphCount] = {};
    const int i = static_cast<int>(g);
    if (!known[i]) {
        const QImage& img = glyphImage(g);
        constexpr int Rows = 1;
        for (int y0 = 0; y0 < img.height(); y0 += Rows) {
            QRect band;
            for (int y = y0; y < std::min(img.height(), y0 + Rows); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) >= 48) band |= QRect(x, y, 1, 1);
            if (band.isValid()) bands[i].push_back(band);
        }
        known[i] = true;
    }
    return bands[i];
}

// A conservative box of a mark's ink on a sheet.
QRect inkRect(const NotationOp& op)
{
    if (const auto* g = std::get_if<GlyphOp>(&op)) return glyphInk(g->glyph).translated(g->x, g->y);
    if (const auto* l = std::get_if<LineOp>(&op)) {
        const int w = l->width / 2;
        return QRect(QPoint(std::min(l->x1, l->x2) - w, std::min(l->y1, l->y2) - w),
                     QPoint(std::max(l->x1, l->x2) + w, std::max(l->y1, l->y2) + w));
    }
    if (const auto* e = std::get_if<EllipseOp>(&op))
        return QRect(QPoint(e->cx - int(std::ceil(e->rx)), e->cy - int(std::ceil(e->ry))),
                     QPoint(e->cx + int(std::ceil(e->rx)), e->cy + int(std::ceil(e->ry))));
    if (const auto* t = std::get_if<TieOp>(&op)) return QRect(QPoint(t->x1, t->y - 6), QPoint(t->x2, t->y + 6));
    if (const auto* t = std::get_if<TextOp>(&op)) {
        const int w = static_cast<int>(std::ceil(t->font.size * 96.0 / 72.0 * 0.6 * t->text.size()));
        return QRect(t->x, t->y, std::max(1, w), NotationPage::textLineHeight(t->font));
    }
    return {};
}

// How high and how low the marks on a sheet reach over the columns x0..x1
// (`top` and `bottom` when they reach no further).
struct InkSpan {
    int top, bottom;
};
InkSpan inkSpan(const NotationPage& sheet, int x0, int x1, int top, int bottom)
{
    InkSpan span{top, bottom};
    for (const NotationOp& op : sheet.ops()) {
        const QRect r = inkRect(op);
        if (!r.isValid() || r.right() < x0 || r.left() > x1) continue;
        span.top = std::min(span.top, r.top());
        span.bottom = std::max(span.bottom, r.bottom());
    }
    return span;
}

} // namespace

void measureMark(Mark& mk, bool percussion)
{
    mk.ink.clear();
    mk.boxes.clear();
    auto solid = [&](const QRect& r) {
        mk.ink.push_back(r);
        mk.boxes.push_back(r);
    };
    // Heads, signs and rests are kept apart as whole boxes; only stems and
    // flags may reach over a neighbour's ink at another height.
    auto glyph = [&](GlyphId g, int dx, int dy) {
        if (g <= GlyphId::Note16Dn)
            for (const QRect& b : glyphBands(g)) mk.ink.push_back(b.translated(dx, dy));
        else
            solid(glyphInk(g).translated(dx, dy));
    };
    const int restTop = percussion ? -14 : 0;
    if (mk.rest) {
        if (mk.measureRest || mk.piece.value <= 2) {
            const int y = restTop + (mk.measureRest || mk.piece.value == 1 ? 11 : percussion ? 12 : 14);
            solid(QRect(QPoint(-6, y - 2), QPoint(6, y + 2)));
        } else {
            const GlyphId g = restGlyph(mk.piece.value);
            glyph(g, restGlyphDx(g), restTop + (g == GlyphId::Pause16 ? -2 : -1));
        }
    } else {
        const int hy = mk.headY;
        if (mk.piece.value == 1) {
            solid(QRect(QPoint(-6, hy - 4), QPoint(6, hy + 4)));
        } else {
            const GlyphPlace gp = noteGlyph(mk.beam >= 0 ? 4 : mk.piece.value, mk.stemUp);
            glyph(gp.g, gp.dx, hy + gp.dy);
            mk.boxes.push_back(QRect(QPoint(-4, hy - 3), QPoint(4, hy + 3)));
            // A beamed stem may run on to its beam.
            if (mk.beam >= 0)
                mk.ink.push_back(mk.stemUp ? QRect(QPoint(StemColumnUp - NoteHeadUp.x(), hy - 48), QPoint(StemColumnUp - NoteHeadUp.x(), hy))
                                           : QRect(QPoint(StemColumnDn - NoteHeadDn.x(), hy), QPoint(StemColumnDn - NoteHeadDn.x(), hy + 48)));
        }
        if (mk.piece.dotted) {
            const int dotY = ((hy % 8) + 8) % 8 == 0 ? hy - 3 : hy;
            mk.ink.push_back(QRect(QPoint(8, dotY - 1), QPoint(10, dotY + 1)));
        }
        if (mk.sign) {
            const GlyphPlace sp = signGlyph(*mk.sign);
            glyph(sp.g, sp.dx, hy + sp.dy);
        }
        if (!percussion) {
            for (int ly = -8; ly >= hy; ly -= 8) solid(QRect(QPoint(-7, ly), QPoint(8, ly)));
            for (int ly = 40; ly <= hy; ly += 8) solid(QRect(QPoint(-7, ly), QPoint(8, ly)));
        }
    }
    int left = 0, right = 0;
    for (const auto* list : {&mk.ink, &mk.boxes})
        for (const QRect& r : *list) {
            left = std::max(left, -r.left());
            right = std::max(right, r.right() + 1);
        }
    mk.left = mk.measureRest ? 6 : left;
    mk.right = mk.measureRest ? 6 : right;
}

int distanceBetween(const Mark& a, const Mark& b)
{
    constexpr int Clear = 2;
    int need = 0;
    auto apart = [&](const std::vector<QRect>& as, const std::vector<QRect>& bs) {
        for (const QRect& ra : as)
            for (const QRect& rb : bs)
                if (ra.top() <= rb.bottom() + 1 && rb.top() <= ra.bottom() + 1) need = std::max(need, ra.right() - rb.left() + Clear);
    };
    apart(a.ink, b.ink);
    apart(a.boxes, b.boxes);
    return need;
}

int textWidth(const NotationFont& f, const QString& text)
{
    return static_cast<int>(std::ceil(f.size * 96.0 / 72.0 * 0.6 * text.size()));
}

int topOfInk(const NotationPage& sheet, int x0, int x1, int none) { return inkSpan(sheet, x0, x1, none, none).top; }
int bottomOfInk(const NotationPage& sheet, int x0, int x1, int none) { return inkSpan(sheet, x0, x1, none, none).bottom; }

} // namespace melvora::engraving
