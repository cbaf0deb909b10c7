// The staff plan of a system (which channel each staff holds) and the
// percussion painter: notes on the single line of a percussion staff.
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/songstate.h"

#include <algorithm>

namespace melvora {

namespace {

// Thrown by r16 when a value does not fit 16 bits and caught at the end of DrawNoteColumn, so a
// failed conversion ends that painter early without reaching its caller.
struct PainterStopped {};

int16_t r16(double v) { return to16OrStop<PainterStopped>(v); }

} // namespace

// ------------------------------------------------------------ the staff plan

int ScoreEngine::StaffPlan::staffOf(int channel) const
{
    // A staff without a channel holds -1, so looking up -1 would otherwise match a free staff.
    // Staves count from 1, which leaves 0 to mean that no staff holds the channel.
    if (channel < 0) return 0;
    for (size_t i = 0; i < staves.size(); ++i)
        if (staves[i].channel == channel) return static_cast<int>(i) + 1;
    return 0;
}

ScoreEngine::StaffPlan ScoreEngine::planStaves(int treble, int bass, int drums, const std::array<bool, 12>& chosen,
                                               const std::array<bool, 8>& bassBox,
                                               const std::array<int16_t, 16>& playing)
{
    StaffPlan plan;
    auto add = [&](int n, StaffKind kind) {
        // The cap of five runs across the three calls below, in their order: 3 treble, 2 bass and
        // 1 percussion leave the percussion staff out.
        for (int i = 0; i < n && plan.staves.size() < 5; ++i) plan.staves.push_back(PlannedStaff{kind, -1});
    };
    add(std::max(0, treble), StaffKind::Treble);
    add(std::max(0, bass), StaffKind::Bass);
    add(std::max(0, drums), StaffKind::Percussion);

    auto take = [&](int channel, auto fits) {
        for (PlannedStaff& st : plan.staves)
            if (st.channel < 0 && fits(st.kind)) {
                st.channel = channel;
                return true;
            }
        return false;
    };
    std::vector<int> waiting;
    for (int c = 0; c < 12; ++c) {
        if (!chosen[static_cast<size_t>(c)] || playing[static_cast<size_t>(c)] != vbTrue) continue;
        StaffKind want = StaffKind::Percussion;
        if (c < FirstPercussionChannel) want = bassBox[static_cast<size_t>(c)] ? StaffKind::Bass : StaffKind::Treble;
        // A melody channel that finds no free staff of its kind waits until all twelve channels
        // have been tried, so it cannot take a staff that a later channel asks for by kind. A
        // percussion channel that finds none stays without a staff.
        if (!take(c, [&](StaffKind k) { return k == want; }) && c < FirstPercussionChannel) waiting.push_back(c);
    }
    // Melody channels whose kind of staff is taken: any free five-line staff.
    for (int c : waiting) take(c, [](StaffKind k) { return k != StaffKind::Percussion; });
    for (size_t i = 0; i < plan.staves.size(); ++i)
        if (plan.staves[i].channel >= 0) {
            plan.leadStaff = static_cast<int>(i) + 1;
            break;
        }
    return plan;
}

int ScoreEngine::staffOffsetInSystem(int k) const
{
    int y = 0;
    for (int j = 1; j < k; ++j) {
        const PlannedStaff* st = Plan.staff(j);
        const bool line = st && st->kind == StaffKind::Percussion;
        // Each staff above k adds StaffRef3, and a five-line staff 32 more; a staff the plan does
        // not return counts as five-line. With treble above percussion, staff 3 starts at 32 + 2 *
        // StaffRef3.
        y += (line ? 0 : 32) + StaffRef3;
    }
    return y;
}

int ScoreEngine::percussionLineY(int k) const
{
    return StaffRef2 + 40 + StaffRef1 + staffOffsetInSystem(k);
}

ScoreEngine::StaffKind ScoreEngine::writtenKind() const
{
    if (!planInForce_) return StaffKind::Treble;
    const PlannedStaff* st = Plan.staff(writtenStaff());
    return st ? st->kind : StaffKind::Treble;
}

int16_t ScoreEngine::percussionRestY(int line) const
{
    // The rest hangs from just above the line, as on the column of a measure.
    int16_t y = 0;
    // A result outside the 16-bit range leaves y at 0.
    store16(y, double(line) - 44 - StaffRef2);
    return y;
}

void ScoreEngine::placePercussionNote(int32_t& EndTime, int32_t StartTime, int lineY, bool remainder)
{
    const int npm = NotesPerMeasure;
    // Read before DrawNoteColumn, which moves MeasureStep itself; the totals after the call are
    // worked out from this value.
    const int16_t before = MeasureStep;
    int16_t length = remainder ? NoteStepsLeft : int16_t(0);
    // Twelve time units make one step, so a span of 96 gives 8. A carried remainder above zero is
    // taken as it stands, because the full span would count the steps already drawn again.
    if (length <= 0) store16(length, roundHalfEven(double(EndTime - StartTime) / 12));
    int16_t y = 0;
    if (store16(y, lineY)) {
        NoteStepsLeft = length;
        placingRemainder_ = remainder;
        DrawNoteColumn(EndTime, StartTime, y);
        placingRemainder_ = false;
    }
    // However the painter split the note, the measure holds it up to the
    // bar and the rest goes on in the next one.
    const int fit = std::clamp<int>(npm - before, 0, std::max<int>(length, 0));
    // With 16 steps to the measure, a start at 12 and a length of 8, fit is 4: MeasureStep ends at
    // 16 and 4 steps are carried over. The clamp keeps fit at 0 when the start is already at or
    // past the bar.
    MeasureStep = static_cast<int16_t>(before + fit);
    NoteStepsLeft = static_cast<int16_t>(std::max(0, length - fit));
}

// ------------------------------------------------------------ percussion painter

void ScoreEngine::DrawNoteColumn(int32_t& EndTime, int32_t StartTime, int16_t NoteY)
{
    NotationPage* page = sheet();
    const int M = NotesPerMeasure;
    // Leaves before the proportional step width below divides by M.
    if (M < 1) return;
    const int W = page ? page->width() : 0;
    try {
        // A count set by placePercussionNote is kept; only zero is measured from the times. A span
        // too long for 16 bits stops the painter here, before the position in the measure has
        // changed.
        if (NoteStepsLeft == 0) NoteStepsLeft = r16(roundHalfEven(double(EndTime - StartTime) / 12));
        ReadChosenStaffOffset();
        NoteStaffOffset = ChosenStaffOffset;
        if (MeasureStep >= M) {
            // EndTime is the caller's variable, so the shift back by the finished measure outlasts
            // this call: 16 steps take off 192.
            EndTime -= int32_t(MeasureStep) * 12;
            MeasureStep = 0;
        }
        if (NoteName.endsWith(QLatin1Char('#'))) SharpFlag = vbTrue;
        else if (NoteName.endsWith(QLatin1Char('b'))) FlatFlag = vbTrue;
        if (page) page->DrawWidth = 1;
        const int here = std::min<int>(NoteStepsLeft, M - MeasureStep);
        if (here <= 0) return;
        // The hit on the line: plain and dotted pieces where their steps fall,
        // tied; the head centred on (x, NoteY) with the stem up, on
        // (x + 2, NoteY + 6) with the stem down.
        const bool up = NoteY > 57;
        const std::vector<NotePiece> pieces = splitIntoValues(here, wholeSteps());
        const double MW = MeasureWidth;
        // Proportional spacing shares the measure width among its M steps; otherwise a step is an
        // eighth of that width. A width of 160 with M at 16 gives 10 or 20.
        const double stepWidth = port_.settings().proportionalSpacing ? MW / M : MW / 8;
        const int headY = up ? NoteY : NoteY + 6;
        const int tieY = up ? headY + 5 : headY - 5;
        const int32_t x0 = ColumnX;
        int32_t x = x0, lastNatural = x0, prevX = x0;
        int prevHeadX = 0, prevRoom = 0;
        double at = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const NotePiece& pc = pieces[i];
            lastNatural = static_cast<int32_t>(roundHalfEven(x0 + at * stepWidth));
            // A piece sits at its natural place unless the one before needs more room. At 5 per
            // step, a piece starting 2 steps in belongs at x0 + 10, but a plain first piece
            // needing 18 pushes it to x0 + 18.
            x = i == 0 ? lastNatural : std::max<int32_t>(lastNatural, prevX + prevRoom);
            const int headX = up ? x : x + 2;
            auto paint = [&](GlyphId u, GlyphId d) {
                if (up) glyph(u, x - 14, NoteY - 24);
                else glyph(d, x - 14, NoteY);
            };
            switch (pc.value) {
            case 1: paintWholeHead(x, NoteY); break;
            case 2: paint(GlyphId::Note2Up, GlyphId::Note2Dn); break;
            case 4: paint(GlyphId::Note4Up, GlyphId::Note4Dn); break;
            case 8: paint(GlyphId::Note8Up, GlyphId::Note8Dn); break;
            default: paint(GlyphId::Note16Up, GlyphId::Note16Dn); break;
            }
            if (pc.dotted && page) {
                page->FillColor = 0;
                page->Circle(x + 11, NoteY - 2, 1);
                page->Circle(x + 11, NoteY - 1, 1);
                page->FillStyle = Fill::Solid;
                page->FillColor = 0;
                page->DrawWidth = 1;
            }
            if (i == 0) {
                if (placingRemainder_) tieFromBar(headX - 6, tieY, up);
            } else if (page) {
                page->Tie(prevHeadX + 6, headX - 6, tieY, up);
            }
            prevHeadX = headX;
            prevX = x;
            // A dot and an upward flag each reach to the right of the head, so a dotted eighth
            // with its stem up keeps 30 clear.
            prevRoom = 18 + (pc.dotted ? 6 : 0) + (up && pc.value >= 8 ? 6 : 0);
            at += pc.steps;
        }
        lastHeadX_ = x;
        // The column stays where it was: the renderer keeps what follows
        // clear of the pieces.
        MeasureStep = static_cast<int16_t>(MeasureStep + here);
        NoteStepsLeft = static_cast<int16_t>(NoteStepsLeft - here);
        // Steps left over cross the bar, so the tie's start is kept for the piece that continues
        // the note. A note that ends here clears its channel's start, or a later note could be
        // tied to it.
        if (NoteStepsLeft > 0) keepTieStart(prevHeadX + 6, tieY, up);
        else if (ActiveChannel >= 0 && ActiveChannel < static_cast<int>(tieStart_.size()))
            tieStart_[static_cast<size_t>(ActiveChannel)].set = false;
        if (page) page->DrawWidth = 1;
        if (ColumnX + 40 > W && BeatCount < SongLength && MeasureStep == 0) NewLineFlag = vbTrue;
    } catch (const PainterStopped&) {
        // What was painted stays; the renderer goes on with its next statement.
    }
}

} // namespace melvora
