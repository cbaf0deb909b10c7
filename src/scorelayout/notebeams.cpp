// Held notes and beams: the eighth and sixteenth painters of joined notes,
// the held group they fill, the beam across its stems and the flush that
// paints a group note by note with flags.
#include "scorelayout/paintersteps.h"
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/songstate.h"

#include <algorithm>

namespace melvora {

using namespace painting;

namespace {

bool isEighth(const std::optional<GlyphId>& g) { return g && (*g == GlyphId::Note8Up || *g == GlyphId::Note8Dn); }
bool isSixteenth(const std::optional<GlyphId>& g) { return g && (*g == GlyphId::Note16Up || *g == GlyphId::Note16Dn); }

} // namespace

// ------------------------------------------------------------ held notes and beams
//
// The eighth and sixteenth painters do not paint their note at once: they keep
// it in the held group (up to four notes; the first three keep their flagged
// glyph in a slot), and when the group is complete DrawBeam paints every note
// as a stemmed head with one flat beam across the stem tips (two for
// sixteenths). A group that cannot be beamed (one note, or no stem end that
// gives the beam a height) is painted note by note with flags by
// FlushHeldNotes.

void ScoreEngine::flushHeldNotesAbsorbed()
{
    absorb([&] { FlushHeldNotes(); });
}

void ScoreEngine::closeHeldGroup(int16_t NoteY)
{
    if (HeldNoteCount >= 2) absorb([&] { DrawBeam(BeamStemFlag, NoteY); });
}

int ScoreEngine::joinSize() const
{
    const int j = port_.settings().joinSize;
    return (j >= 2 && j <= 4) ? j : 0;
}

void ScoreEngine::HoldBeamNote(int16_t StemUp)
{
    size_t slot = 0;
    while (slot < HoldSlots.size() && HoldSlots[slot]) ++slot;
    if (slot >= HoldSlots.size()) return;
    const double eighth = wholeSteps() * 0.125;
    if (NoteStepsLeft < eighth) HoldSlots[slot] = StemUp == Stem::Up ? GlyphId::Note16Up : GlyphId::Note16Dn;
    else if (NoteStepsLeft == eighth) HoldSlots[slot] = StemUp == Stem::Up ? GlyphId::Note8Up : GlyphId::Note8Dn;
}

void ScoreEngine::openHeldGroup()
{
    // A new group starts from nothing: no stem end, beam end or position of
    // an earlier group can reach its beam.
    StemEnd1 = StemEnd2 = StemEnd3 = StemEnd4 = 0;
    BeamEnd1 = BeamEnd2 = BeamEnd3 = BeamEnd4 = 0;
    HeldPos1 = HeldPos2 = HeldPos3 = 0;
    HeldX1 = HeldX2 = HeldX3 = HeldX4 = 0;
    BeamState = EighthInGroup::First;
}

void ScoreEngine::FlushHeldNotes()
{
    const int join = joinSize();
    const int paintedSlots = join == 0 ? 0 : join - 1;
    const int16_t xs[3] = {HeldX1, HeldX2, HeldX3};
    const int16_t ys[3] = {HeldPos1, HeldPos2, HeldPos3};
    for (int i = 0; i < paintedSlots; ++i)
        if (HoldSlots[static_cast<size_t>(i)] && xs[i] > 0) glyph(*HoldSlots[static_cast<size_t>(i)], xs[i], ys[i]);
    HeldX1 = HeldX2 = HeldX3 = HeldX4 = 0;
    int32_t x = ColumnX;
    if (!store32(x, ColumnX + double(MeasureWidth) * 0.2)) throw StepFailed{};
    ColumnX = x;
    HeldNoteCount = 0;
    BeamState = EighthInGroup::First;
    ClearHeldNotes();
}

// ------------------------------------------------------------ the beam

void ScoreEngine::DrawBeam(int16_t GroupStem, int16_t NoteY)
{
    // Fewer than two notes make no beam: the note keeps its flag.
    if (HeldNoteCount < 2 || (GroupStem != Stem::Up && GroupStem != Stem::Down)) {
        FlushHeldNotes();
        return;
    }
    const int16_t off = NoteStaffOffset;
    const int16_t lastY = GroupStem == Stem::Up ? r16(double(NoteY) - 19 + off) : r16(double(NoteY) - 2 + off);
    // The stem ends of the group's notes in order; the fourth (which has no
    // slot) from the closing note.
    int16_t ends[4] = {StemEnd1, StemEnd2, StemEnd3, 0};
    if (HeldNoteCount > 3) ends[3] = lastY;
    const int n = std::min<int>(HeldNoteCount, 4);
    int16_t lo = 0, hi = 0;
    bool any = false;
    for (int i = 0; i < n; ++i)
        if (ends[i] > 0) {
            lo = any ? std::min(lo, ends[i]) : ends[i];
            hi = any ? std::max(hi, ends[i]) : ends[i];
            any = true;
        }
    if (!any) {
        // No stem end gives the beam a height: flags, not a stray beam.
        FlushHeldNotes();
        return;
    }
    for (int i = 0; i < n; ++i)
        if (ends[i] <= 0) ends[i] = GroupStem == Stem::Up ? lo : hi;

    // The notes as stemmed heads in the group's direction.
    const GlyphId head = GroupStem == Stem::Up ? GlyphId::Note4Up : GlyphId::Note4Dn;
    const int16_t xs[4] = {HeldX1, HeldX2, HeldX3, HeldX4};
    for (int i = 0; i < n; ++i) {
        const int y = i < 3 ? ends[i] : (GroupStem == Stem::Up ? lastY : r16(double(NoteY) - 1 + off));
        glyph(head, xs[i], y);
    }
    BeamEnd1 = ends[0];
    BeamEnd2 = ends[1];
    BeamEnd3 = n > 2 ? ends[2] : 0;
    BeamEnd4 = n > 3 ? ends[3] : 0;

    const bool up = GroupStem == Stem::Up;
    const int y = up ? lo : hi + 32;
    const int x1 = xs[0] + (up ? 19 : 13);
    const int x2 = xs[n - 1] + (up ? 17 : 11);
    NotationPage* page = sheet();
    // Sixteenths get a second beam. The group's own kind decides, also when
    // the walk closes it after its last note has been placed.
    const bool sixteenths = HoldSlots[0] ? isSixteenth(HoldSlots[0]) : NoteStepsLeft < wholeSteps() * 0.125;
    if (page) {
        page->DrawWidth = sixteenths ? 2 : 3;
        page->Line(x1, y, x2, y);
        page->Line(x1, y - 1, x2, y - 1);
        if (sixteenths) {
            const int d = up ? 3 : -4;
            page->Line(x1, y + d, x2, y + d);
            page->Line(x1, y + d + (up ? 1 : -1), x2, y + d + (up ? 1 : -1));
        }
        page->DrawWidth = 1;
        // Every stem reaches the beam.
        const int stemDx = up ? 18 : 12;
        const int tip = up ? 0 : 30;
        for (int i = 0; i < n; ++i) {
            const int x = i == 0 ? x1 - 1 : i == n - 1 ? x2 + 1 : xs[i] + stemDx;
            page->Line(x, y, x, ends[i] + tip);
        }
    }
    HeldNoteCount = 0;
    BeamState = EighthInGroup::First;
    HeldX1 = HeldX2 = HeldX3 = HeldX4 = 0;
    ClearHeldNotes();
}

// ------------------------------------------------------------ the painters

int ScoreEngine::joinHeldGroup(int16_t P, double secondGap, double laterGap, bool countBeams)
{
    int16_t* const xs[4] = {&HeldX1, &HeldX2, &HeldX3, &HeldX4};
    int16_t* const heads[3] = {&HeldPos1, &HeldPos2, &HeldPos3};
    int16_t* const stems[3] = {&StemEnd1, &StemEnd2, &StemEnd3};
    const int n = HeldNoteCount;
    if (n < 0 || n > 3) return 0;
    if (n == 0 && countBeams) {
        BeamState = EighthInGroup::First;
        StemEnd2 = StemEnd3 = 0;
    }
    // Each later note a share of the bar right of the one before, and never
    // so close that its head or sign touches the head before it.
    const double minGap = noteNeedsSign() ? 20 : 12;
    // A note the walk has already moved further right stands at its column.
    *xs[n] = n == 0 ? r16(double(ColumnX) - 14)
                    : r16(std::max(*xs[n - 1] + std::max(minGap, double(MeasureWidth) * (n == 1 ? secondGap : laterGap)),
                                   double(ColumnX) - 14));
    HeldNoteCount = static_cast<int16_t>(n + 1);
    if (n > 0) {
        if (countBeams) BeamState = n == 1 ? EighthInGroup::Second : static_cast<int16_t>(BeamState + 1);
        ColumnX = *xs[n] + 14;
    }
    if (n < 3) {
        *heads[n] = P;
        *stems[n] = r16(double(P) + StemShift);
    }
    return n + 1;
}

void ScoreEngine::DrawEighthNote(int32_t& /*StartTime*/, int16_t NoteY)
{
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    const int join = joinSize();
    if (HeldNoteCount > 0 && HoldSlots[0] && !isEighth(HoldSlots[0])) {
        FlushHeldNotes();
        HeldNoteCount = 0;
    }
    if (HeldNoteCount == 0) {
        openHeldGroup();
        BeamStemFlag = StemFlag;
    }
    HoldBeamNote(StemFlag);
    if (HeldNoteCount > 0) StemShift = StemFlag == BeamStemFlag ? 0 : (BeamStemFlag == Stem::Up ? -17 : 18);
    const int16_t P = StemFlag == Stem::Up ? r16(double(NoteY) - 19 + NoteStaffOffset) : r16(double(NoteY) - 2 + NoteStaffOffset);
    const bool endsMeasure = MeasureStep >= M - NoteStepsLeft;
    bool close = false;
    switch (joinHeldGroup(P, 0.25, 0.2, true)) {
    case 1: break;
    case 2: close = join == 2 || endsMeasure; break;
    case 3: close = join == 3 || endsMeasure; break;
    case 4: close = join != 0 || endsMeasure; break;
    default: close = true; break;
    }
    // The note's own column: its sign and ledger lines stand there, also
    // when the flush at the bar moves the column on.
    const int32_t headColumn = ColumnX;
    if (close && MeasureStep <= M - NoteStepsLeft && NoteStepsLeft == V * 0.125) DrawBeam(BeamStemFlag, NoteY);
    MeasureStep = r16(MeasureStep + V * 0.125);
    DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
    if (NoteStepsLeft >= V * 0.125) {
        NoteStepsLeft = r16(NoteStepsLeft - V * 0.125);
        if (MeasureStep >= M) FlushHeldNotes();
    }
    DrawLedgerLines(headColumn, NoteY, NoteStaffOffset);
}

void ScoreEngine::DrawSixteenthNote(int32_t& StartTime, int16_t NoteY)
{
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    const int join = joinSize();
    NotationPage* page = sheet();
    if (page) page->DrawWidth = 1;
    if (HeldNoteCount > 0 && HoldSlots[0] && !isSixteenth(HoldSlots[0])) FlushHeldNotes();
    if (HeldNoteCount == 0) {
        openHeldGroup();
        BeamStemFlag = StemFlag;
    }
    HoldBeamNote(StemFlag);
    if (page) page->DrawWidth = 1;
    if (join == 2 && HeldNoteCount > 1) HeldNoteCount = 1;
    else if (join == 3 && HeldNoteCount > 2) HeldNoteCount = 2;
    if (HeldNoteCount > 0) StemShift = StemFlag == BeamStemFlag ? 0 : (BeamStemFlag == Stem::Up ? -17 : 18);
    const int16_t P = StemFlag == Stem::Up ? r16(double(NoteY) - 19 + NoteStaffOffset) : r16(double(NoteY) - 2 + NoteStaffOffset);
    const int held = joinHeldGroup(P, 0.15, 0.15, false);
    const int32_t headColumn = ColumnX;
    const bool close = held == 1 ? false : held >= 2 && held <= 4 ? join == held : true;
    if (close && MeasureStep <= M - NoteStepsLeft && NoteStepsLeft == V * 0.0625 && HeldNoteCount > 0) {
        if (MeasureStep == 0 || MeasureStep == NotesPerMeasure) {
            int32_t end = PlaceArg;
            DrawNoteSymbol(end, StartTime, NoteY);
        } else {
            DrawBeam(BeamStemFlag, NoteY);
        }
    }
    if (HeldNoteCount > 0 && MeasureStep + V * 0.125 / 2 > M) {
        FlushHeldNotes();
        HeldNoteCount = 0;
        ClearHeldNotes();
    }
    {
        // Sign and ledger lines at the note's own column.
        const int32_t column = ColumnX;
        ColumnX = headColumn;
        try {
            DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
        } catch (...) {
            ColumnX = column;
            throw;
        }
        ColumnX = column;
    }
    NoteStepsLeft = r16(NoteStepsLeft - V * 0.0625);
    MeasureStep = r16(MeasureStep + V * 0.0625);
    DrawLedgerLines(headColumn, NoteY, NoteStaffOffset);
    if (page) page->DrawWidth = 1;
    if (HeldNoteCount == 0) {
        ClearHeldNotes();
        HeldPos1 = HeldPos2 = HeldPos3 = 0;
        HeldX1 = HeldX2 = HeldX3 = 0;
        StemShift = 0;
    }
}

} // namespace melvora
