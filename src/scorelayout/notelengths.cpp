// The painters by length: half, quarter and whole notes, a note cut into
// the longest values that fit its measure, and a note whose length is no
// single value written as tied pieces (with the tie over a bar line).
#include "scorelayout/paintersteps.h"
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/songstate.h"

#include <algorithm>
#include <climits>

namespace melvora {

using namespace painting;

// ------------------------------------------------------------ painters by length

void ScoreEngine::DrawHalfNote(int16_t NoteY)
{
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    // The held notes are painted with their flags, once, and the group ends;
    // the half note stands clear of them.
    flushHeldNotesBefore();
    HeldNoteCount = 0;
    paintNoteGlyph(GlyphId::Note2Up, GlyphId::Note2Dn, NoteY, NoteStaffOffset);
    addFraction(0.5);
    DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
    if (auto* s = sheet()) s->DrawWidth = 1;
    DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
    if (NoteStepsLeft >= V * 0.25 && M - MeasureStep >= V * 0.25) {
        DrawAugmentationDot(ColumnX, NoteY);
        addFraction(0.25);
    }
    ColumnX = r32(double(MeasureWidth) * 0.125 + ColumnX);
}

void ScoreEngine::DrawQuarterNote(int16_t NoteY)
{
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    if (HeldNoteCount > 0 && !(HoldSlots[0] && (*HoldSlots[0] == GlyphId::Note4Up || *HoldSlots[0] == GlyphId::Note4Dn))) {
        FlushHeldNotes();
        HeldNoteCount = 0;
    }
    if (NotesPerMeasure - MeasureStep >= NoteStepsLeft) {
        paintNoteGlyph(GlyphId::Note4Up, GlyphId::Note4Dn, NoteY, NoteStaffOffset);
        DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
        addFraction(0.25);
        DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
        if (MeasureStep < M && NoteStepsLeft >= V * 0.125) {
            DrawAugmentationDot(ColumnX, NoteY);
            addFraction(0.125);
        }
    } else {
        paintNoteGlyph(GlyphId::Note8Up, GlyphId::Note8Dn, NoteY, ChosenStaffOffset);
        DrawAccidental(NoteY, ChosenStaffOffset, SharpFlag, FlatFlag);
        addFraction(0.125);
        DrawLedgerLines(ColumnX, NoteY, ChosenStaffOffset);
    }
}

void ScoreEngine::DrawNoteByLength(int16_t NoteY)
{
    if (NotesPerMeasure < 1) return;
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    for (int guard = 0; guard < 10000; ++guard) {
        if (auto* s = sheet()) s->DrawWidth = 1;
        if (HeldNoteCount < 0) break;
        const double R = M - MeasureStep;
        if (R >= M) {
            DrawWholeNote(NoteY);
            break;
        }
        if (R >= V * 0.5) {
            paintNoteGlyph(GlyphId::Note2Up, GlyphId::Note2Dn, NoteY, NoteStaffOffset);
            DrawAccidental(static_cast<int16_t>(NoteY - 2), NoteStaffOffset, SharpFlag, FlatFlag);
            DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
            addFraction(0.5);
        } else if (R >= V * 0.25) {
            paintNoteGlyph(GlyphId::Note4Up, GlyphId::Note4Dn, NoteY, NoteStaffOffset);
            DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
            DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
            addFraction(0.25);
        } else if (R >= V * 0.125) {
            if (StemFlag == Stem::Down) ColumnX = r32(double(ColumnX) + 10);
            paintNoteGlyph(GlyphId::Note8Up, GlyphId::Note8Dn, NoteY, NoteStaffOffset);
            DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
            DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
            addFraction(0.125);
        } else if (R >= V * 0.0625) {
            paintNoteGlyph(GlyphId::Note16Up, GlyphId::Note16Dn, NoteY, NoteStaffOffset);
            DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
            DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
            const float step = MeasureWidth / static_cast<float>(NotesPerMeasure);
            ColumnX = r32(static_cast<double>(step + step + static_cast<float>(ColumnX)));
            addFraction(0.0625);
        } else {
            break;
        }
        if (NoteStepsLeft <= 0) break;
    }
    if (HeldNoteCount == 1) ColumnX = r32(double(ColumnX) + 7);
}

void ScoreEngine::DrawWholeNote(int16_t NoteY)
{
    NotationPage* page = sheet();
    const int cx = static_cast<int>(roundHalfEven(ColumnX + double(MeasureWidth) * 0.5 + 5));
    if (page) {
        page->DrawWidth = 1;
        const int cy = NoteY + 5 + NoteStaffOffset;
        page->Circle(cx, cy, 5, 0.63, true);
        page->Circle(cx, cy, 4, 0.8, true);
        page->Circle(cx + 1, cy, 4, 0.8, true);
        page->Circle(cx - 1, cy, 4, 0.8, true);
    }
    NoteStepsLeft = r16(double(NoteStepsLeft) - NotesPerMeasure);
    MeasureStep = r16(double(MeasureStep) + NotesPerMeasure);
    // The head stands in the middle of the measure: its sign and ledger lines
    // go where they go for any head, relative to the head's own column.
    const int32_t column = ColumnX;
    ColumnX = cx - 2;
    try {
        DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
        DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
    } catch (...) {
        ColumnX = column;
        throw;
    }
    ColumnX = column;
}
void ScoreEngine::paintWholeHead(int cx, int cy)
{
    NotationPage* page = sheet();
    if (!page) return;
    page->DrawWidth = 1;
    page->Circle(cx, cy, 5, 0.63, true);
    page->Circle(cx, cy, 4, 0.8, true);
    page->Circle(cx + 1, cy, 4, 0.8, true);
    page->Circle(cx - 1, cy, 4, 0.8, true);
}

void ScoreEngine::keepTieStart(int x, int y, bool below)
{
    if (ActiveChannel < 0 || ActiveChannel >= static_cast<int>(tieStart_.size())) return;
    tieStart_[static_cast<size_t>(ActiveChannel)] = TieStart{true, x, y, below, 0, sheet()};
}

void ScoreEngine::tieFromBar(int x, int y, bool below)
{
    if (ActiveChannel < 0 || ActiveChannel >= static_cast<int>(tieStart_.size())) return;
    TieStart& t = tieStart_[static_cast<size_t>(ActiveChannel)];
    if (!t.set) return;
    t.set = false;
    NotationPage* page = sheet();
    if (!page) return;
    if (t.page == page && t.y == y && t.x < x) {
        page->Tie(t.x, x, y, below);
        return;
    }
    // The note goes on in the next system: a tie leaves its last head there
    // and one comes to its first head here.
    if (t.page == page) page->Tie(t.x, t.x + 14, t.y, t.below);
    page->Tie(std::max(0, x - 14), x, y, below);
}

void ScoreEngine::flushHeldNotesBefore()
{
    if (HeldNoteCount <= 0) return;
    NotationPage* page = sheet();
    const size_t mark = page ? page->ops().size() : 0;
    const int32_t column = ColumnX;
    FlushHeldNotes();
    ColumnX = column;
    constexpr int None = INT_MIN / 2;
    const int right = inkRightSince(page, mark, None);
    if (right > None) ColumnX = std::max<int32_t>(ColumnX, right + (noteNeedsSign() ? 14 : 6));
}

void ScoreEngine::DrawTiedNote(int16_t NoteY)
{
    const int M = NotesPerMeasure;
    if (M < 1) return;
    const int here = std::min<int>(NoteStepsLeft, M - MeasureStep);
    if (here <= 0) return;
    const double V = wholeSteps();
    const std::vector<NotePiece> pieces = splitIntoValues(here, V);
    if (pieces.empty()) return;
    // A held group ends before the note, which stands clear of it.
    flushHeldNotesBefore();
    NotationPage* page = sheet();
    if (page) page->DrawWidth = 1;
    // The pieces stand where their steps fall in the note's span, a head
    // and its dot or flag clear of the next one.
    const double MW = MeasureWidth;
    const double stepWidth = port_.settings().proportionalSpacing ? MW / M : MW / 8;
    const int16_t off = NoteStaffOffset;
    const bool up = StemFlag != Stem::Down;
    const int headY = NoteY + 5 + off;
    const int tieY = up ? headY + 5 : headY - 5;
    const int32_t x0 = ColumnX;
    double at = 0;
    int32_t x = x0, lastNatural = x0;
    int prevHeadX = 0, prevRoom = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const NotePiece& pc = pieces[i];
        lastNatural = r32(x0 + at * stepWidth);
        x = lastNatural;
        if (i > 0) x = std::max<int32_t>(x, ColumnX + prevRoom);
        ColumnX = x;
        const int headX = up ? x : x + 2;
        switch (pc.value) {
        case 1: paintWholeHead(headX, headY); break;
        case 2: paintNoteGlyph(GlyphId::Note2Up, GlyphId::Note2Dn, NoteY, off); break;
        case 4: paintNoteGlyph(GlyphId::Note4Up, GlyphId::Note4Dn, NoteY, off); break;
        case 8: paintNoteGlyph(GlyphId::Note8Up, GlyphId::Note8Dn, NoteY, off); break;
        default: paintNoteGlyph(GlyphId::Note16Up, GlyphId::Note16Dn, NoteY, off, -2); break;
        }
        // A whole note's wider head takes its sign and ledger lines a little
        // further left, as the whole-note painter does.
        const int32_t signColumn = pc.value == 1 ? headX - 2 : x;
        ColumnX = signColumn;
        if (i == 0) absorb([&] { DrawAccidental(NoteY, off, SharpFlag, FlatFlag); });
        absorb([&] { DrawLedgerLines(signColumn, NoteY, off); });
        ColumnX = x;
        if (pc.dotted) DrawAugmentationDot(x, NoteY);
        if (i == 0) {
            if (placingRemainder_) tieFromBar(headX - 6, tieY, up);
        } else if (page) {
            page->Tie(prevHeadX + 6, headX - 6, tieY, up);
        }
        prevHeadX = headX;
        prevRoom = 18 + (pc.dotted ? 6 : 0) + (up && pc.value >= 8 ? 6 : 0);
        at += pc.steps;
    }
    lastHeadX_ = x;
    MeasureStep = static_cast<int16_t>(MeasureStep + here);
    NoteStepsLeft = static_cast<int16_t>(NoteStepsLeft - here);
    // What follows the note keeps clear of its last piece: the renderers
    // move on by 4 px a step and, unless a proportional note goes on over
    // the bar, by the note's spacing.
    const bool proportional = port_.settings().proportionalSpacing;
    // (A note that fills a further staff's measure meets the bar with no
    // spacing; on the lead staff the walk adds at least the note's spacing,
    // counted from where the note begins.)
    const double spacingAfter = MeasureStep >= M && writingColumn_ ? 0.0
                                : proportional ? (NoteStepsLeft > 0 ? 0.0 : stepWidth * here)
                                               : 0.1 * MW + stepWidth * here;
    ColumnX = std::max<int32_t>(x0 + (x - lastNatural), static_cast<int32_t>(std::ceil(x + 16 - 4.0 * here - spacingAfter)));
    if (NoteStepsLeft > 0) keepTieStart(prevHeadX + 6, tieY, up);
    else if (ActiveChannel >= 0 && ActiveChannel < static_cast<int>(tieStart_.size()))
        tieStart_[static_cast<size_t>(ActiveChannel)].set = false;
}

} // namespace melvora
