// The staff plan of a system (which channel each staff holds) and the
// percussion painter: notes on the single line of a percussion staff.
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/songstate.h"

#include <algorithm>

namespace melvora {

namespace {

struct PainterStopped {};

int16_t r16(double v) { return to16OrStop<PainterStopped>(v); }

} // namespace

// ------------------------------------------------------------ the staff plan

int ScoreEngine::StaffPlan::staffOf(int channel) const
{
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
    store16(y, double(line) - 44 - StaffRef2);
    return y;
}

void ScoreEngine::placePercussionNote(int32_t& EndTime, int32_t StartTime, int lineY)
{
    const int npm = NotesPerMeasure;
    const int16_t before = MeasureStep;
    int16_t length = NoteStepsLeft;
    if (length <= 0) store16(length, roundHalfEven(double(EndTime - StartTime) / 12));
    int16_t y = 0;
    if (store16(y, lineY)) {
        NoteStepsLeft = 0;
        DrawNoteColumn(EndTime, StartTime, y);
    }
    // However the painter split the note, the measure holds it up to the
    // bar and the rest goes on in the next one.
    const int fit = std::clamp<int>(npm - before, 0, std::max<int>(length, 0));
    MeasureStep = static_cast<int16_t>(before + fit);
    NoteStepsLeft = static_cast<int16_t>(std::max(0, length - fit));
}

void ScoreEngine::countHeldPercussion()
{
    const int fit = std::clamp<int>(NotesPerMeasure - MeasureStep, 0, std::max<int>(NoteStepsLeft, 0));
    MeasureStep = static_cast<int16_t>(MeasureStep + fit);
    NoteStepsLeft = static_cast<int16_t>(std::max(0, NoteStepsLeft - fit));
}

// ------------------------------------------------------------ percussion painter

void ScoreEngine::DrawNoteColumn(int32_t& EndTime, int32_t StartTime, int16_t NoteY)
{
    NotationPage* page = sheet();
    const int M = NotesPerMeasure;
    if (M < 1) return;
    const int W = page ? page->width() : 0;
    try {
        if (NoteStepsLeft == 0) NoteStepsLeft = r16(roundHalfEven(double(EndTime - StartTime) / 12));
        const bool up = NoteY > 57;
        // The head sits on the line: centred on (ColumnX, NoteY) with the
        // stem up, on (ColumnX + 2, NoteY + 6) with the stem down.
        auto paint = [&](GlyphId u, GlyphId d) {
            if (up) glyph(u, ColumnX - 14, NoteY - 24);
            else glyph(d, ColumnX - 14, NoteY);
        };
        auto dot = [&](int n) {
            if (!page) return;
            page->FillColor = 0;
            for (int i = 0; i < n; ++i) page->Circle(ColumnX + 11, NoteY - 2 + i, 1);
            page->FillStyle = 0;
            page->FillColor = 0;
            page->DrawWidth = 1;
        };
        auto step = [&](double f) {
            MeasureStep = r16(roundHalfEven(MeasureStep + M * f));
            NoteStepsLeft = r16(roundHalfEven(NoteStepsLeft - M * f));
        };

        enum class St { Start, Half, Quarter, Eighth, Sixteenth, Check, CheckLate, Bar, Finish };
        // The longest piece that still fits the measure, or `otherwise`.
        auto longestThatFits = [&](St otherwise) {
            if (NoteStepsLeft >= M * 0.5 && MeasureStep < M) return St::Half;
            if (NoteStepsLeft >= M * 0.25 && MeasureStep < M) return St::Quarter;
            if (NoteStepsLeft >= M * 0.125 && MeasureStep < M) return St::Eighth;
            return otherwise;
        };
        // A quarter or eighth piece: painted and counted; where the painter
        // goes next when the measure is full or the note is done.
        auto paintPiece = [&](GlyphId u, GlyphId d, double f) -> std::optional<St> {
            paint(u, d);
            step(f);
            if (MeasureStep >= M) return St::Check;
            if (NoteStepsLeft < 1) return St::Finish;
            return std::nullopt;
        };
        St st = St::Start;
        // A restart from the bar with nothing painted since ends the painter
        // (with 32 or more steps a measure, the sixteenth may fit nowhere).
        int16_t startLeft = -1, startStep = -1;
        for (int guard = 0; guard < 64 + 16 * M; ++guard) {
            switch (st) {
            case St::Start:
                if (NoteStepsLeft == startLeft && MeasureStep == startStep) {
                    st = St::Finish;
                    break;
                }
                startLeft = NoteStepsLeft;
                startStep = MeasureStep;
                ReadChosenStaffOffset();
                NoteStaffOffset = ChosenStaffOffset;
                if (MeasureStep >= M) {
                    EndTime -= int32_t(MeasureStep) * 12;
                    MeasureStep = 0;
                }
                if (NoteName.endsWith(QLatin1Char('#'))) SharpFlag = vbTrue;
                else if (NoteName.endsWith(QLatin1Char('b'))) FlatFlag = vbTrue;
                if (page) page->DrawWidth = 1;
                if (NoteStepsLeft >= M) {
                    if (MeasureStep > 0) {
                        st = St::Half;
                        break;
                    }
                    HeldNoteCount = 0;
                    if (page) {
                        page->Circle(ColumnX, NoteY, 5, 0.63, true);
                        page->Circle(ColumnX, NoteY, 4, 0.8, true);
                        page->Circle(ColumnX + 1, NoteY, 4, 0.8, true);
                        page->Circle(ColumnX - 1, NoteY, 4, 0.8, true);
                    }
                    NoteStepsLeft = r16(double(NoteStepsLeft) - M);
                    st = St::Finish;
                } else if (NoteStepsLeft >= M * 0.5) st = St::Half;
                else if (NoteStepsLeft >= M * 0.25) st = St::Quarter;
                else if (NoteStepsLeft >= M * 0.125) st = St::Eighth;
                else if (double(NoteStepsLeft) == M / 16.0) st = St::Sixteenth;
                else st = St::Finish;
                break;

            case St::Half:
                if (M * 0.5 + MeasureStep > M) {
                    st = St::Quarter;
                    break;
                }
                HeldNoteCount = 0;
                paint(GlyphId::Note2Up, GlyphId::Note2Dn);
                step(0.5);
                return;

            case St::Quarter:
                if (M * 0.25 + MeasureStep > M) {
                    st = St::Eighth;
                    break;
                }
                if (auto next = paintPiece(GlyphId::Note4Up, GlyphId::Note4Dn, 0.25)) {
                    st = *next;
                    break;
                }
                if (NoteStepsLeft >= M * 0.125) {
                    dot(2);
                    step(0.125);
                }
                st = longestThatFits(NoteStepsLeft < 1 ? St::Finish : St::Sixteenth);
                break;

            case St::Eighth:
                if (M * 0.125 + MeasureStep > M) {
                    st = St::Sixteenth;
                    break;
                }
                if (auto next = paintPiece(GlyphId::Note8Up, GlyphId::Note8Dn, 0.125)) {
                    st = *next;
                    break;
                }
                dot(1);
                MeasureStep = r16(roundHalfEven(M / 16.0 + MeasureStep));
                NoteStepsLeft = 0;
                st = St::Finish;
                break;

            case St::Sixteenth:
                if (!((NoteStepsLeft >= M * 0.125 && MeasureStep < M) || MeasureStep + NoteStepsLeft <= M)) {
                    st = MeasureStep < M ? St::CheckLate : St::Check;
                    break;
                }
                paint(GlyphId::Note16Up, GlyphId::Note16Dn);
                step(0.0625);
                if (MeasureStep >= M) st = St::Check;
                else if (NoteStepsLeft < 1) st = St::Finish;
                else st = NoteStepsLeft > M * 0.125 ? St::Eighth : St::Sixteenth;
                break;

            case St::Check:
                if (BeatCount < SongLength - M) {
                    // The line's last recorded bar lies beyond the page.
                    if (auto last = layoutCol(10, LayoutLine); last && *last > W) NewLineFlag = vbTrue;
                }
                st = St::CheckLate;
                break;

            case St::CheckLate:
                st = NewLineFlag == vbTrue ? St::Finish : longestThatFits(St::Bar);
                break;

            case St::Bar:
                if (NoteStepsLeft < 1) {
                    st = St::Finish;
                    break;
                }
                // The note goes on over the bar: a dot marks it.
                dot(2);
                st = St::Start;
                break;

            case St::Finish:
                if (page) page->DrawWidth = 1;
                if (ColumnX + 40 > W && BeatCount < SongLength && MeasureStep == 0) NewLineFlag = vbTrue;
                return;
            }
        }
    } catch (const PainterStopped&) {
        // What was painted stays; the renderer goes on with its next statement.
    }
}

} // namespace melvora
