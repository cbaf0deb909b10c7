// One staff of a system, drawn on a sheet of its own with its top line at
// y 0: clef, key and time signature, the marks at their columns, beams, ties,
// octave signs and, over the first staff, the numbers of the line and its
// bars. The page stacks the sheets as far apart as their marks reach.
#include "scorelayout/engraving.h"
#include "scorelayout/scorenumbers.h"

#include <algorithm>
#include <cmath>

namespace melvora::engraving {

namespace {


// Where a staff's drawing of a system stands: each mark's column.
struct PlacedMark {
    const Mark* mark;
    int x;
    int measureSlot;            // index of its measure in the system
};

// Clef, key and (at the score's start: the meter never changes) the time signature.
void drawStaffStart(NotationPage& sh, const LayoutContext& lc, StaffKind kind, bool scoreStart)
{
    const bool perc = kind == StaffKind::Percussion;
    if (kind == StaffKind::Treble) sh.PaintGlyph(GlyphId::TrebleClef, 10, -5);
    else if (kind == StaffKind::Bass) sh.PaintGlyph(GlyphId::BassClef, 10, 0);
    if (!perc)
        for (const KeyAccidental& a : keyLayout(lc.settings.key).accidentals)
            sh.PaintGlyph(a.glyph, a.x, a.dy + (kind == StaffKind::Bass ? StaffSpace : 0));
    if (scoreStart) paintTimeSignature(sh, lc.timeSigX, perc ? 0 : StaffHeight / 2, lc.settings.meterBeats, lc.settings.meterNote);
}

// The marks of staff k at their columns, in order.
std::vector<PlacedMark> placeMarks(const SystemLine& sys, size_t k)
{
    std::vector<PlacedMark> placed;
    for (size_t slot = 0; slot < sys.measures.size(); ++slot) {
        const MeasureContent& mc = *sys.measures[slot];
        const StaffMeasure& sm = mc.staves[k];
        for (const Mark& mk : sm.marks) {
            int x;
            if (mk.measureRest) {
                x = static_cast<int>(std::lround((sys.barX[slot] + sys.barX[slot + 1]) / 2));
            } else {
                const auto ci = std::find(mc.columns.begin(), mc.columns.end(), mk.piece.at) - mc.columns.begin();
                x = static_cast<int>(std::lround(sys.barX[slot] + sys.spacing[slot].x[static_cast<size_t>(ci)] * sys.stretch));
            }
            placed.push_back(PlacedMark{&mk, x, static_cast<int>(slot)});
        }
    }
    return placed;
}

void drawRest(NotationPage& sh, const Mark& mk, int x, bool perc)
{
    const int restTop = perc ? -14 : 0;
    sh.DrawWidth = 4;
    if (mk.measureRest || mk.piece.value == 1) sh.Line(x - 5, restTop + 11, x + 5, restTop + 11);
    else if (mk.piece.value == 2) sh.Line(x - 5, restTop + (perc ? 12 : 14), x + 5, restTop + (perc ? 12 : 14));
    sh.DrawWidth = 1;
    if (!mk.measureRest && mk.piece.value > 2) {
        const GlyphId g = restGlyph(mk.piece.value);
        sh.PaintGlyph(g, x + restGlyphDx(g), restTop + (g == GlyphId::Pause16 ? -2 : -1));
    }
}

// A note's head (a beamed note's without its flag), dot, sign and ledger lines.
void drawNote(NotationPage& sh, const Mark& mk, int x, bool perc)
{
    const int hy = mk.headY;
    if (mk.piece.value == 1) {
        sh.DrawWidth = 1;
        sh.Circle(x, hy, 5, 0.63, true);
        sh.Circle(x, hy, 4, 0.8, true);
        sh.Circle(x + 1, hy, 4, 0.8, true);
        sh.Circle(x - 1, hy, 4, 0.8, true);
    } else {
        // A note far outside the staff: its stem drawn on to the middle line
        // (a beamed one's by its beam), the flags at the stem's end.
        const int grow = mk.beam >= 0 || perc ? 0 : stemGrowth(hy, mk.stemUp);
        const GlyphPlace gp = noteGlyph(mk.beam >= 0 || (grow > 0 && mk.piece.value >= 8) ? 4 : mk.piece.value, mk.stemUp);
        sh.PaintGlyph(gp.g, x + gp.dx, hy + gp.dy);
        if (grow > 0) {
            const int sx = x + (mk.stemUp ? StemColumnUp - NoteHeadUp.x() : StemColumnDn - NoteHeadDn.x());
            sh.DrawWidth = 1;
            if (mk.stemUp) sh.Line(sx, MiddleLine, sx, hy - 24);
            else sh.Line(sx, hy + 25, sx, MiddleLine);
            if (mk.piece.value >= 8)
                sh.PaintGlyph(flagGlyph(mk.piece.value, mk.stemUp), x + gp.dx, hy + gp.dy + (mk.stemUp ? -grow : grow));
        }
    }
    if (mk.piece.dotted) {
        sh.FillStyle = Fill::Solid;
        sh.FillColor = 0;
        sh.Circle(x + DotDx, dotY(hy), 1);
    }
    if (mk.sign) {
        const GlyphPlace sp = signGlyph(*mk.sign);
        sh.PaintGlyph(sp.g, x + sp.dx, hy + sp.dy);
    }
    if (!perc) {
        for (int ly = -StaffSpace; ly >= hy; ly -= StaffSpace) sh.Line(x + LedgerLeft, ly, x + LedgerRight, ly);
        for (int ly = StaffHeight + StaffSpace; ly <= hy; ly += StaffSpace) sh.Line(x + LedgerLeft, ly, x + LedgerRight, ly);
    }
}

// Beams over (or, kneed, between) the stems of their group, slanted with its notes.
void drawBeams(NotationPage& sh, const SystemLine& sys, size_t k, const std::vector<PlacedMark>& placed)
{
    for (size_t slot = 0; slot < sys.measures.size(); ++slot) {
        const StaffMeasure& sm = sys.measures[slot]->staves[k];
        for (const BeamGroup& bg : sm.beams) {
            std::vector<const PlacedMark*> notes;
            for (int idx : bg.marks)
                for (const PlacedMark& pm : placed)
                    if (pm.mark == &sm.marks[static_cast<size_t>(idx)]) notes.push_back(&pm);
            if (notes.size() < 2) continue;
            std::vector<BeamNote> bn;
            for (const PlacedMark* pm : notes) {
                const bool up = pm->mark->stemUp;
                const int hy = pm->mark->headY;
                BeamNote b{pm->x + (up ? StemColumnUp - NoteHeadUp.x() : StemColumnDn - NoteHeadDn.x()), hy, pm->mark->piece.value,
                           pm->mark->piece.dotted, stemGrowth(hy, up) > 0 || (up ? hy >= 48 : hy <= -16)};
                b.up = up;
                if (pm->mark->sign) {
                    const GlyphPlace sp = signGlyph(*pm->mark->sign);
                    const QRect ink = glyphInk(sp.g).translated(pm->x + sp.dx, hy + sp.dy);
                    b.signLeft = ink.left();
                    b.signRight = ink.right();
                    b.signTop = ink.top();
                    b.signBottom = ink.bottom();
                }
                bn.push_back(b);
            }
            const BeamShape shape = shapeBeam(bn);
            sh.DrawWidth = 1;
            for (size_t n = 0; n < notes.size(); ++n) {
                const int stemEnd = bn[n].up ? bn[n].headY - 24 : bn[n].headY + 25;
                if (stemEnd != shape.stemEnd[n]) sh.Line(bn[n].stemX, shape.stemEnd[n], bn[n].stemX, stemEnd);
            }
            for (const BeamLine& bl : shape.lines) {
                sh.DrawWidth = bl.width;
                sh.Line(bl.x1, bl.y1, bl.x2, bl.y2);
            }
            sh.DrawWidth = 1;
        }
    }
}

// Ties between the pieces of a note, and out of and into the system.
void drawTies(NotationPage& sh, ScoreKey key, StaffKind kind, const SystemLine& sys, const std::vector<PlacedMark>& placed)
{
    for (size_t i = 0; i < placed.size(); ++i) {
        const Mark& a = *placed[i].mark;
        if (a.rest) continue;
        const int ty = a.stemUp ? a.headY + TieBelowHead : a.headY - TieBelowHead;
        // Taken up on a new line: from after the clef and key signature.
        if (i == 0 && a.tieIn) sh.Tie(halfTieStart(key, kind, ty, a.stemUp), placed[i].x - TieToHead - 2, ty, a.stemUp);
        if (!a.tieOut) continue;
        const int from = placed[i].x + tieStart(a);
        if (i + 1 < placed.size() && !placed[i + 1].mark->rest) {
            sh.Tie(from, placed[i + 1].x - TieToHead, ty, a.stemUp);
        } else if (i + 1 == placed.size()) {
            sh.Tie(from, std::max(from + HalfTieLength, std::min(sys.right - 2, from + 18)), ty, a.stemUp);
        }
    }
}

// Octave signs over the notes written away from their sound.
void drawOctaveSigns(NotationPage& sh, const LayoutContext& lc, const std::vector<PlacedMark>& placed)
{
    size_t i = 0;
    while (i < placed.size()) {
        const Mark& a = *placed[i].mark;
        if (a.rest || a.octaves == 0) {
            ++i;
            continue;
        }
        size_t last = i, j = i + 1;
        for (; j < placed.size(); ++j) {
            const Mark& n = *placed[j].mark;
            if (n.rest) continue;
            if (n.octaves != a.octaves) break;
            last = j;
        }
        const QString text = octaveSignText(a.octaves);
        const NotationFont small = octaveSignFont(lc.numberFont);
        const int th = NotationPage::textLineHeight(small);
        const int tw = textWidth(small, text);
        const bool above = a.octaves > 0;
        const int x0 = placed[i].x - OctaveSignLead;
        int x1 = placed[last].x + 8;
        // A sign on the same side right after it: the hook stands before its
        // text (the columns leave room for both).
        if (j < placed.size() && (placed[j].mark->octaves > 0) == above && placed[j].mark->octaves != 0)
            x1 = std::min(x1, placed[j].x - OctaveSignLead - OctaveHookGap);
        // Over more than one note the hook shows how far it reaches.
        if (last > i) x1 = std::max(x1, x0 + tw + OctaveHookGap);
        const int reach = std::max(x1, x0 + tw) + 2;
        const int lineY = above ? std::min(-10, topOfInk(sh, x0 - ClearPixels - 1, reach, 0) - 8)
                                : std::max(42, bottomOfInk(sh, x0 - ClearPixels - 1, reach, 32) + 8);
        sh.Font = small;
        sh.CurrentX = x0;
        sh.CurrentY = lineY - th / 2;
        sh.Print(text);
        // Dashes and the end hook after the text; over a span shorter than
        // the text (one note, say) the text alone.
        sh.DrawWidth = 1;
        if (x1 >= x0 + tw + OctaveHookGap) {
            for (int dx = x0 + tw + 2; dx < x1; dx += 9) sh.Line(dx, lineY, std::min(x1, dx + 5), lineY);
            sh.Line(x1, lineY, x1, lineY + (above ? 5 : -5));
        }
        i = j;
    }
}

// Numbers over the first staff: the line's at its start, each bar's above
// it, clear of what the staff holds there.
void drawNumbers(NotationPage& sh, const LayoutContext& lc, const SystemLine& sys, bool perc, int systemOnPage)
{
    const NotationFont& numberFont = lc.numberFont;
    sh.Font = numberFont;
    const int th = NotationPage::textLineHeight(numberFont);
    auto number = [&](int centreX, double n) {
        const QString text = printedNumber(n).trimmed();
        const int tw = textWidth(numberFont, text);
        // Over its bar (moved into its own measure only at the page's edge),
        // raised clear of the marks there.
        const int x = std::clamp(centreX - tw / 2, 0, std::max(0, lc.pageWidth - tw - 1));
        const int edge = perc ? -8 : 0;
        const int top = topOfInk(sh, x - 1, x + tw + 1, edge);
        sh.CurrentX = x;
        // Over marks above the staff (a ledger line, say) half a staff space
        // further, so that the number does not read as one of them.
        sh.CurrentY = std::min(top, edge) - (top < edge ? 2 + StaffSpace / 2 : 2) - th;
        sh.Print(text);
    };
    number(14, systemOnPage + 1);
    for (size_t slot = 0; slot < sys.measures.size(); ++slot) {
        if (!sys.measures[slot]->endsMeasure) continue;
        const bool songEnd = sys.measures[slot]->index + 1 >= lc.measureCount;
        number(static_cast<int>(std::lround(sys.barX[slot + 1])) - (songEnd ? 2 : 0), sys.measures[slot]->index + 1);
    }
}

} // namespace

NotationPage drawStaff(const LayoutContext& lc, const SystemLine& sys, size_t k, int systemOnPage)
{
    NotationPage sh(QSize(lc.pageWidth, lc.pageHeight));
    const StaffKind kind = lc.engrave.staves[k].kind;
    const bool perc = kind == StaffKind::Percussion;
    drawStaffStart(sh, lc, kind, lc.scoreStart && systemOnPage == 0);
    const std::vector<PlacedMark> placed = placeMarks(sys, k);
    for (const PlacedMark& pm : placed) {
        if (pm.mark->rest) drawRest(sh, *pm.mark, pm.x, perc);
        else drawNote(sh, *pm.mark, pm.x, perc);
    }
    drawBeams(sh, sys, k, placed);
    drawTies(sh, lc.settings.key, kind, sys, placed);
    if (!perc) drawOctaveSigns(sh, lc, placed);
    if (k == 0 && lc.settings.numberBars) drawNumbers(sh, lc, sys, perc, systemOnPage);
    return sh;
}

} // namespace melvora::engraving
