// The glyphs of a mark and the ink it reaches: where a note's head, sign and
// rest glyphs stand around its column, the ink of each as bands and boxes,
// how far apart two marks must stand, and how high and low a sheet's marks
// reach over a span of columns.
#include "scorelayout/engraving.h"
#include "scorelayout/glyphs.h"

#include <algorithm>
#include <cmath>
#include <span>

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

GlyphId flagGlyph(int value, bool up)
{
    if (value == 8) return up ? GlyphId::Flag8Up : GlyphId::Flag8Dn;
    return up ? GlyphId::Flag16Up : GlyphId::Flag16Dn;
}

// A sign's ink ends 9 px left of the head's centre (a flat's 8 px of its bowl too): clear of the head and of
// its ledger lines by a quarter of a staff space.
GlyphPlace signGlyph(GlyphId g) { return g == GlyphId::Flat ? GlyphPlace{g, -28, -17} : GlyphPlace{g, -27, -16}; }

GlyphId restGlyph(int value) { return value <= 4 ? GlyphId::Pause4 : value == 8 ? GlyphId::Pause8 : GlyphId::Pause16; }

int restGlyphDx(GlyphId g)
{
    const QRect ink = glyphInk(g);
    return -(ink.left() + ink.width() / 2);
}

namespace {

// A glyph's ink as bands of a few rows, each with its leftmost and rightmost
// inked column (faint edges included), relative to the glyph's top-left;
// with `touched`, every pixel the glyph touches at all.
const std::vector<QRect>& glyphBands(GlyphId g, bool touched = false)
{
    static std::vector<QRect> bands[2][GlyphCount];
    static bool known[2][GlyphCount] = {};
    const int i = static_cast<int>(g);
    const int least = touched ? 1 : 48;
    if (!known[touched][i]) {
        const QImage& img = glyphImage(g);
        constexpr int Rows = 1;
        for (int y0 = 0; y0 < img.height(); y0 += Rows) {
            QRect band;
            for (int y = y0; y < std::min(img.height(), y0 + Rows); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) >= least) band |= QRect(x, y, 1, 1);
            if (band.isValid()) bands[touched][i].push_back(band);
        }
        known[touched][i] = true;
    }
    return bands[touched][i];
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
    mk.leadEdges.clear();
    mk.followEdges.clear();
    mk.tieInEnd = mk.tieOutEnd = QRect();
    auto solid = [&](const QRect& r) {
        mk.ink.push_back(r);
        mk.boxes.push_back(r);
    };
    // Heads, signs and rests are kept apart as whole boxes; only stems and
    // flags may reach over a neighbour's ink at another height.
    auto glyph = [&](GlyphId g, int dx, int dy) {
        if (g <= GlyphId::Note16Dn || g >= GlyphId::Flag8Up)
            for (const QRect& b : glyphBands(g)) mk.ink.push_back(b.translated(dx, dy));
        else
            solid(glyphInk(g).translated(dx, dy));
    };
    // Flags, dots and signs keep clear of the rests and signs after them
    // by every pixel they touch, faint edges included.
    auto edges = [&](std::vector<QRect>& to, GlyphId g, int dx, int dy) {
        for (const QRect& b : glyphBands(g, true)) to.push_back(b.translated(dx, dy));
    };
    const int restTop = percussion ? -14 : 0;
    if (mk.rest) {
        if (mk.measureRest || mk.piece.value <= 2) {
            const int y = restTop + (mk.measureRest || mk.piece.value == 1 ? 11 : percussion ? 12 : 14);
            solid(QRect(QPoint(-6, y - 2), QPoint(6, y + 2)));
        } else {
            const GlyphId g = restGlyph(mk.piece.value);
            glyph(g, restGlyphDx(g), restTop + (g == GlyphId::Pause16 ? -2 : -1));
            edges(mk.followEdges, g, restGlyphDx(g), restTop + (g == GlyphId::Pause16 ? -2 : -1));
        }
    } else {
        const int hy = mk.headY;
        if (mk.piece.value == 1) {
            solid(QRect(QPoint(-6, hy - 4), QPoint(6, hy + 4)));
        } else {
            const int grow = mk.beam >= 0 || percussion ? 0 : stemGrowth(hy, mk.stemUp);
            const GlyphPlace gp = noteGlyph(mk.beam >= 0 || (grow > 0 && mk.piece.value >= 8) ? 4 : mk.piece.value, mk.stemUp);
            glyph(gp.g, gp.dx, hy + gp.dy);
            if (gp.g >= GlyphId::Note8Up) edges(mk.leadEdges, gp.g, gp.dx, hy + gp.dy);
            mk.boxes.push_back(QRect(QPoint(-4, hy - 3), QPoint(4, hy + 3)));
            if (grow > 0) {
                // The stem drawn on to the middle line, its flags at its end.
                const int sx = mk.stemUp ? StemColumnUp - NoteHeadUp.x() : StemColumnDn - NoteHeadDn.x();
                mk.ink.push_back(mk.stemUp ? QRect(QPoint(sx, MiddleLine), QPoint(sx, hy - 24)) : QRect(QPoint(sx, hy + 25), QPoint(sx, MiddleLine)));
                if (mk.piece.value >= 8) {
                    glyph(flagGlyph(mk.piece.value, mk.stemUp), gp.dx, hy + gp.dy + (mk.stemUp ? -grow : grow));
                    edges(mk.leadEdges, flagGlyph(mk.piece.value, mk.stemUp), gp.dx, hy + gp.dy + (mk.stemUp ? -grow : grow));
                }
            }
            // A beamed stem may run on to its beam, whose ends reach a pixel past it.
            if (mk.beam >= 0) {
                const int sx = mk.stemUp ? StemColumnUp - NoteHeadUp.x() : StemColumnDn - NoteHeadDn.x();
                const int reach = mk.stemReach;
                mk.ink.push_back(mk.stemUp ? QRect(QPoint(sx - 1, hy - reach), QPoint(sx + 1, hy)) : QRect(QPoint(sx - 1, hy), QPoint(sx + 1, hy + reach)));
            }
        }
        if (mk.piece.dotted) {
            mk.ink.push_back(QRect(QPoint(DotDx - 1, dotY(hy) - 1), QPoint(DotDx + 1, dotY(hy) + 1)));
            mk.leadEdges.push_back(mk.ink.back());
        }
        if (mk.sign) {
            const GlyphPlace sp = signGlyph(*mk.sign);
            glyph(sp.g, sp.dx, hy + sp.dy);
            edges(mk.leadEdges, sp.g, sp.dx, hy + sp.dy);
            edges(mk.followEdges, sp.g, sp.dx, hy + sp.dy);
        }
        // The ends of its ties, next to the head.
        const int ty = mk.stemUp ? hy + TieBelowHead : hy - TieBelowHead;
        const int tieTop = mk.stemUp ? ty - 1 : ty - 6, tieBottom = mk.stemUp ? ty + 6 : ty + 1;
        if (mk.tieIn) mk.tieInEnd = QRect(QPoint(-TieToHead - 8, tieTop), QPoint(-TieToHead, tieBottom));
        if (mk.tieOut) mk.tieOutEnd = QRect(QPoint(tieStart(mk), tieTop), QPoint(tieStart(mk) + 8, tieBottom));
        if (!percussion) {
            for (int ly = -StaffSpace; ly >= hy; ly -= StaffSpace) solid(QRect(QPoint(LedgerLeft, ly), QPoint(LedgerRight, ly)));
            for (int ly = StaffHeight + StaffSpace; ly <= hy; ly += StaffSpace) solid(QRect(QPoint(LedgerLeft, ly), QPoint(LedgerRight, ly)));
        }
    }
    int left = 0, right = 0, inkLeft = 0, inkRight = 0;
    const std::vector<QRect> tieEnds{mk.tieInEnd, mk.tieOutEnd};
    for (const std::vector<QRect>* list : {static_cast<const std::vector<QRect>*>(&mk.ink), static_cast<const std::vector<QRect>*>(&mk.boxes), &tieEnds})
        for (const QRect& r : *list) {
            if (!r.isValid()) continue;
            left = std::max(left, -r.left());
            right = std::max(right, r.right() + 1);
            if (list == &tieEnds) continue;
            inkLeft = std::max(inkLeft, -r.left());
            inkRight = std::max(inkRight, r.right() + 1);
        }
    mk.left = mk.measureRest ? 6 : left;
    mk.inkLeft = mk.measureRest ? 6 : inkLeft;
    mk.right = mk.measureRest ? 6 : right;
    mk.inkRight = mk.measureRest ? 6 : inkRight;
}

int keySignatureRight(ScoreKey key, StaffKind kind)
{
    if (kind == StaffKind::Percussion) return 0;
    int r = 10 + glyphInk(kind == StaffKind::Bass ? GlyphId::BassClef : GlyphId::TrebleClef).right();
    for (const KeyAccidental& a : keyLayout(key).accidentals) r = std::max(r, a.x + glyphInk(a.glyph).right());
    return r;
}

int halfTieStart(ScoreKey key, StaffKind kind, int tieY, bool below)
{
    int start = keySignatureRight(key, kind) + 3;
    if (kind == StaffKind::Percussion) return start;
    const int top = below ? tieY - 1 : tieY - 6, bottom = below ? tieY + 6 : tieY + 1;
    for (const KeyAccidental& a : keyLayout(key).accidentals) {
        const QRect ink = glyphInk(a.glyph).translated(a.x, a.dy + (kind == StaffKind::Bass ? StaffSpace : 0));
        if (ink.top() <= bottom && ink.bottom() >= top) start = std::max(start, ink.right() + 6);
    }
    return start;
}

int stubSide(const std::vector<bool>& sixteenth, const std::vector<bool>& dotted, size_t i)
{
    const size_t n = sixteenth.size();
    if (n < 2 || i >= n || !sixteenth[i]) return 0;
    if ((i > 0 && sixteenth[i - 1]) || (i + 1 < n && sixteenth[i + 1])) return 0;
    // Towards the dotted note it completes or the end it stands away from.
    return i + 1 == n || (i > 0 && dotted[i - 1]) ? -1 : 1;
}

int distanceBetween(const Mark& a, const Mark& b)
{
    // Ink keeps two blank pixels (a fifth of a staff space and more) from
    // other ink across, unless two blank rows already part them.
    constexpr int Clear = ClearPixels + 1;
    int need = 0;
    // (A box of a that reaches no further than `need` past the leftmost of
    // b's, or above or below all of them, cannot raise it.)
    auto apart = [&](std::span<const QRect> as, std::span<const QRect> bs) {
        if (bs.empty()) return;
        int bLeft = bs.front().left(), bTop = bs.front().top(), bBottom = bs.front().bottom();
        for (const QRect& rb : bs) {
            bLeft = std::min(bLeft, rb.left());
            bTop = std::min(bTop, rb.top());
            bBottom = std::max(bBottom, rb.bottom());
        }
        for (const QRect& ra : as) {
            if (ra.right() - bLeft + Clear <= need || ra.top() > bBottom + ClearPixels || bTop > ra.bottom() + ClearPixels) continue;
            for (const QRect& rb : bs)
                if (ra.top() <= rb.bottom() + ClearPixels && rb.top() <= ra.bottom() + ClearPixels)
                    need = std::max(need, ra.right() - rb.left() + Clear);
        }
    };
    apart(a.ink, b.ink);
    apart(a.boxes, b.boxes);
    apart(a.leadEdges, b.followEdges);
    // A dot never stands over the next note's sign or head, whatever their heights.
    if (a.piece.dotted && !a.rest && !b.rest) {
        int left = b.piece.value == 1 ? -6 : -5;
        if (b.sign) left = std::min(left, glyphInk(signGlyph(*b.sign).g).left() + signGlyph(*b.sign).dx);
        need = std::max(need, DotDx + 1 - left + Clear);
    }
    // Nor does it share a column with a rest after it.
    if (a.piece.dotted && !a.rest && b.rest && !b.measureRest) {
        int restLeft = 0;
        for (const QRect& r : b.ink) restLeft = std::min(restLeft, r.left());
        need = std::max(need, DotDx + 1 - restLeft + Clear);
    }
    // The ends of their ties, unless one tie joins them.
    const bool joined = a.tieOut && b.tieIn && a.note == b.note;
    if (!joined) {
        const std::span<const QRect> aOut(&a.tieOutEnd, 1), aIn(&a.tieInEnd, 1), bIn(&b.tieInEnd, 1);
        if (a.tieOutEnd.isValid()) apart(aOut, b.ink);
        if (a.tieInEnd.isValid()) apart(aIn, b.ink);
        if (b.tieInEnd.isValid()) apart(a.ink, bIn);
        if (a.tieOutEnd.isValid() && b.tieInEnd.isValid()) apart(aOut, bIn);
    }
    return need;
}

InkReach inkReach(const Mark& m)
{
    // Every box distanceBetween weighs, on the side it weighs it.
    InkReach r;
    r.left = -6;                // a dot before it keeps clear of a head of any value
    for (const std::vector<QRect>* list : {&m.ink, &m.boxes, &m.leadEdges})
        for (const QRect& q : *list) r.right = std::max(r.right, q.right());
    for (const std::vector<QRect>* list : {&m.ink, &m.boxes, &m.followEdges})
        for (const QRect& q : *list) r.left = std::min(r.left, q.left());
    if (m.tieOutEnd.isValid()) r.right = std::max(r.right, m.tieOutEnd.right());
    if (m.tieInEnd.isValid()) {
        r.right = std::max(r.right, m.tieInEnd.right());
        r.left = std::min(r.left, m.tieInEnd.left());
    }
    if (m.piece.dotted && !m.rest) r.right = std::max(r.right, DotDx + 1);
    if (m.sign) r.left = std::min(r.left, glyphInk(signGlyph(*m.sign).g).left() + signGlyph(*m.sign).dx);
    return r;
}

std::optional<QRect> stemOf(const Mark& m, bool percussion)
{
    if (m.rest || m.piece.value <= 1) return std::nullopt;
    const int hy = m.headY;
    const int sx = m.stemUp ? StemColumnUp - NoteHeadUp.x() : StemColumnDn - NoteHeadDn.x();
    const int grow = m.beam >= 0 || percussion ? 0 : stemGrowth(hy, m.stemUp);
    const int reach = m.beam >= 0 ? std::max(m.stemReach, 3 * StaffSpace) : (m.stemUp ? 24 : 25) + grow;
    return m.stemUp ? QRect(QPoint(sx, hy - reach), QPoint(sx, hy)) : QRect(QPoint(sx, hy), QPoint(sx, hy + reach));
}

int clusterDistance(const Mark& a, const Mark& b, bool percussion)
{
    constexpr int HalfSpace = StaffSpace / 2;
    int need = 0;
    // Stems side by side (those of one beam stand as their beam spaces them).
    if (!(a.beam >= 0 && a.beam == b.beam)) {
        const std::optional<QRect> sa = stemOf(a, percussion), sb = stemOf(b, percussion);
        if (sa && sb && sa->top() <= sb->bottom() && sb->top() <= sa->bottom()) need = std::max(need, sa->x() - sb->x() + StaffSpace);
    }
    // A sign under or over the head before it stands beside it instead
    // (as clear of it as of any ink), unless half a staff space more parts
    // them.
    if (b.sign && !a.rest) {
        const GlyphPlace sp = signGlyph(*b.sign);
        const QRect sign = glyphInk(sp.g).translated(sp.dx, b.headY + sp.dy);
        const int half = a.piece.value == 1 ? 6 : 4;
        const QRect head(QPoint(-half, a.headY - (a.piece.value == 1 ? 4 : 3)), QPoint(half, a.headY + (a.piece.value == 1 ? 4 : 3)));
        const int down = std::max(sign.top() - head.bottom(), head.top() - sign.bottom()) - 1;
        if (down < ClearPixels + HalfSpace) need = std::max(need, head.right() - sign.left() + ClearPixels + 1);
    }
    return need;
}

namespace {

// The lines of a beam at a stem, as offsets from its primary beam's outer
// line: the primary beam's two lines reach `in` (the side towards the heads
// whose sixteenths' beams it carries), a sixteenths' beam six pixels on.
struct BeamStack {
    int top, bottom;
};
BeamStack stackAt(const BeamNote& n, int in)
{
    const int far = n.value >= 16 ? 6 * in : in;
    return {std::min(0, far), std::max(0, far)};
}

// The heights the primary beam's outer line of a kneed group may take at its
// first stem (`along`: its slant from there). A low note (stem up) lies
// under it and a high note (stem down) over it by its glyph's stem of three
// staff spaces, its nearest beam line two staff spaces and more away and the
// primary beam two and a half. (The beam lies between the heads, so a note
// far outside the staff has its stem reach towards it as far as the beam.)
struct BeamBounds {
    double lo = -1e9, hi = 1e9;
    bool fits() const { return std::ceil(lo - 1e-9) <= std::floor(hi + 1e-9); }
};
template <typename Along>
BeamBounds kneeBounds(const std::vector<BeamNote>& notes, int in, const Along& along)
{
    BeamBounds b;
    bool sixteenths = false;
    for (const BeamNote& n : notes) {
        sixteenths = sixteenths || n.value >= 16;
        const BeamStack s = stackAt(n, in);
        const double a = along(n.stemX);
        if (n.up) {
            b.hi = std::min({b.hi, n.headY - 24.0 - s.top - a, n.headY - 18.0 - s.bottom - a, n.headY - 20.0 - a});
        } else {
            b.lo = std::max({b.lo, n.headY + 25.0 - s.bottom - a, n.headY + 19.0 - s.top - a, n.headY + 20.0 - a});
        }
    }
    // Clear of the signs beside its heads by two blank rows (its lines
    // reach a pixel either side; its sixteenths' beams six pixels further).
    if (notes.empty()) return b;
    const int far = sixteenths ? 6 * in : in;
    const int below = std::max(0, far) + 1, above = std::max(0, -far) + 1;
    for (const BeamNote& n : notes) {
        if (n.signLeft >= n.signRight) continue;
        const int from = std::max(n.signLeft - ClearPixels - 1, notes.front().stemX);
        const int to = std::min(n.signRight + ClearPixels + 1, notes.back().stemX);
        for (int x = from; x <= to; ++x) {
            if (n.up) b.hi = std::min(b.hi, n.signTop - ClearPixels - 1.0 - below - along(x));
            else b.lo = std::max(b.lo, n.signBottom + ClearPixels + 1.0 + above - along(x));
        }
    }
    return b;
}

// The side a kneed group's sixteenths' beams lie on: towards the heads of
// most of its sixteenths (+1: below the primary beam, towards the low notes).
int kneeSide(const std::vector<BeamNote>& notes)
{
    int up = 0, down = 0;
    for (const BeamNote& n : notes)
        if (n.value >= 16) ++(n.up ? up : down);
    return down > up ? -1 : 1;
}

} // namespace

bool kneeFits(const std::vector<BeamNote>& notes)
{
    auto flat = [](int) { return 0.0; };
    return kneeBounds(notes, 1, flat).fits() || kneeBounds(notes, -1, flat).fits();
}

BeamShape shapeBeam(const std::vector<BeamNote>& notes)
{
    BeamShape shape;
    if (notes.size() < 2) return shape;
    const BeamNote& first = notes.front();
    const BeamNote& last = notes.back();
    const bool up = first.up;
    const bool kneed = std::any_of(notes.begin(), notes.end(), [&](const BeamNote& n) { return n.up != up; });
    const int span = std::max(1, last.stemX - first.stemX);
    // The slant: half the ends' distance, a staff space at most, less over a
    // short span; none when an inner head reaches out beyond both ends (on
    // either side of a kneed beam).
    const int rise = last.headY - first.headY;
    bool inwardOnly = true;
    for (size_t i = 1; i + 1 < notes.size(); ++i) {
        const int y = notes[i].headY;
        const bool above = y < std::min(first.headY, last.headY), below = y > std::max(first.headY, last.headY);
        if (kneed ? above || below : up ? above : below) inwardOnly = false;
    }
    int slant = 0;
    if (rise != 0 && inwardOnly) {
        const int most = std::clamp(span / 4, 2, 8);
        slant = std::min(most, std::max(1, static_cast<int>(std::lround(std::abs(rise) / 2.0))));
        if (rise < 0) slant = -slant;
    }
    auto along = [&](int x) { return double(slant) * (x - first.stemX) / span; };
    // Eighths get one beam of two thick lines; a group with sixteenths two
    // beams of two thin lines each, two pixels apart.
    const bool sixteenths = std::any_of(notes.begin(), notes.end(), [](const BeamNote& n) { return n.value >= 16; });
    const int width = sixteenths ? 2 : 3;
    int in = up ? 1 : -1;     // from the primary beam's outer line towards the heads (of a kneed beam: of its sixteenths)
    int y0 = 0;
    if (!kneed) {
        // The glyph's stem reaches 24 px above (25 below) its head's centre.
        double c = up ? 1e9 : -1e9;
        for (const BeamNote& n : notes) {
            c = up ? std::min(c, n.headY - 24 - along(n.stemX)) : std::max(c, n.headY + 25 - along(n.stemX));
            // A note far outside the staff has its stem reach the middle line.
            if (n.toMiddle) c = up ? std::min(c, MiddleLine - along(n.stemX)) : std::max(c, MiddleLine - along(n.stemX));
        }
        // Clear of the signs under it by two blank rows, also where it ends
        // beside one.
        const int inner = sixteenths ? 8 : 3;
        for (const BeamNote& n : notes) {
            if (n.signLeft >= n.signRight) continue;
            for (int x = std::max(n.signLeft - ClearPixels - 1, first.stemX); x <= std::min(n.signRight + ClearPixels + 1, last.stemX); ++x)
                c = up ? std::min(c, n.signTop - ClearPixels - inner - along(x)) : std::max(c, n.signBottom + ClearPixels + inner - along(x));
        }
        y0 = static_cast<int>(up ? std::floor(c + 1e-9) : std::ceil(c - 1e-9));
    } else {
        // Slanted if the stems keep their length so, else flat; the
        // sixteenths' beams on their side if they fit there.
        in = kneeSide(notes);
        BeamBounds b = kneeBounds(notes, in, along);
        for (int attempt = 0; attempt < 3 && !b.fits(); ++attempt) {
            if (attempt == 1) slant = 0;
            in = attempt == 1 ? kneeSide(notes) : -in;
            b = kneeBounds(notes, in, along);
        }
        // As near the middle line as the stems let it: the primary beam's middle on it.
        const double target = MiddleLine - slant / 2.0;
        if (b.fits())
            y0 = static_cast<int>(std::clamp(std::lround(target), std::lround(std::ceil(b.lo - 1e-9)), std::lround(std::floor(b.hi + 1e-9))));
        else
            y0 = static_cast<int>(std::lround((b.lo + b.hi) / 2));
    }
    auto yAt = [&](int x) { return static_cast<int>(std::lround(y0 + along(x))); };
    for (const BeamNote& n : notes) {
        // A stem of a kneed beam goes on through the beam's lines at it.
        const BeamStack s = kneed ? stackAt(n, in) : BeamStack{0, 0};
        shape.stemEnd.push_back(yAt(n.stemX) + (n.up ? s.top : s.bottom));
    }
    shape.lines.push_back({first.stemX, y0, last.stemX, y0 + slant, width});
    shape.lines.push_back({first.stemX, y0 + in, last.stemX, y0 + slant + in, width});
    auto second = [&](int xa, int xb) {
        for (int d : {5, 6}) shape.lines.push_back({xa, yAt(xa) + d * in, xb, yAt(xb) + d * in, 2});
    };
    auto isSixteenth = [](const BeamNote& n) { return n.value >= 16; };
    std::vector<bool> sixteenth, dotted;
    for (const BeamNote& n : notes) {
        sixteenth.push_back(isSixteenth(n));
        dotted.push_back(n.dotted);
    }
    size_t i = 0;
    while (i < notes.size()) {
        if (!isSixteenth(notes[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < notes.size() && isSixteenth(notes[j + 1])) ++j;
        if (j > i) {
            second(notes[i].stemX, notes[j].stemX);
        } else {
            // A lone sixteenth: a stub a head wide into the group (the
            // columns stand far enough apart for it).
            if (stubSide(sixteenth, dotted, i) < 0) second(notes[i].stemX - StubLength, notes[i].stemX);
            else second(notes[i].stemX, notes[i].stemX + StubLength);
        }
        i = j + 1;
    }
    return shape;
}

namespace {

QString timeNumber(double v) { return QString::number(static_cast<long long>(std::llround(std::abs(v)))); }

// The ink width of a number in time signature digits, one blank pixel between digits.
int numberWidth(const QString& digits)
{
    int w = 0;
    for (const QChar ch : digits) w += glyphInk(timeDigit(ch.digitValue())).width() + 1;
    return std::max(0, w - 1);
}

} // namespace

int timeSignatureWidth(double beats, double value)
{
    return std::max(numberWidth(timeNumber(beats)), numberWidth(timeNumber(value)));
}

void paintTimeSignature(NotationPage& sheet, int left, int mid, double beats, double value)
{
    const int width = timeSignatureWidth(beats, value);
    auto number = [&](const QString& digits, int top) {
        int x = left + (width - numberWidth(digits)) / 2;
        for (const QChar ch : digits) {
            const GlyphId g = timeDigit(ch.digitValue());
            const QRect ink = glyphInk(g);
            sheet.PaintGlyph(g, x - ink.left(), top);
            x += ink.width() + 1;
        }
    };
    number(timeNumber(beats), mid - 16);
    number(timeNumber(value), mid);
}

QString octaveSignText(int octaves)
{
    const int k = std::abs(octaves);
    static const char* const names[] = {"", "8", "15", "22", "29"};
    return QString::fromLatin1(names[std::min(k, 4)])
        + (octaves > 0 ? (k == 1 ? QStringLiteral("va") : QStringLiteral("ma")) : (k == 1 ? QStringLiteral("vb") : QStringLiteral("mb")));
}

NotationFont octaveSignFont(const NotationFont& numberFont) { return NotationFont{false, 7, numberFont.name}; }

int octaveSignWidth(int octaves) { return textWidth(octaveSignFont(NotationFont{}), octaveSignText(octaves)); }

int textWidth(const NotationFont& f, const QString& text)
{
    return static_cast<int>(std::ceil(f.size * 96.0 / 72.0 * 0.6 * text.size()));
}

int topOfInk(const NotationPage& sheet, int x0, int x1, int none) { return inkSpan(sheet, x0, x1, none, none).top; }
int bottomOfInk(const NotationPage& sheet, int x0, int x1, int none) { return inkSpan(sheet, x0, x1, none, none).bottom; }

} // namespace melvora::engraving
