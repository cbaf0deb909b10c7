// One measure of a further staff of a system: the column renderer the walk
// calls at every bar of the lead staff when a system has several staves.
//
// A compact twin of the walk's step loop with the same painters. Like the
// walk it runs on a step budget and lets go of a tied rest that cannot be
// placed, so every call ends.
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/songstate.h"

#include <algorithm>
#include <climits>

namespace melvora {


void ScoreEngine::RenderColumn(int Channel, int32_t FromStep, int32_t ToStep, int16_t Y)
{
    const ScoreSettings s = port_.settings();
    NotationPage* page = sheet();
    const int W = page ? page->width() : 0;
    const int H = page ? page->height() : 0;
    const int npm = NotesPerMeasure;
    if (npm < 1) return;
    const double MW = MeasureWidth;
    auto nearest = [](double v) { return static_cast<int32_t>(roundHalfEven(v)); };

    HeldNoteCount = 0;
    struct ColumnFlag {
        bool& f;
        explicit ColumnFlag(bool& flag) : f(flag) { f = true; }
        ~ColumnFlag() { f = false; }
    } columnFlag{writingColumn_};
    const bool knownChannel = Channel >= 0 && Channel < 16;
    // The tied rest of this channel's own last note (never another channel's).
    NoteStepsLeft = knownChannel ? carriedStepsLeft_[static_cast<size_t>(Channel)] : int16_t(0);
    if (knownChannel) carriedStepsLeft_[static_cast<size_t>(Channel)] = 0;
    NewLineFlag = vbFalse;
    ActiveChannel = Channel;
    const bool melody = Channel >= 0 && Channel <= 7;
    const bool boxTicked = Channel >= 0 && Channel < 12 && s.channelChecked[static_cast<size_t>(Channel)];
    if ((melody && !boxTicked) || Channel < 0 || Channel >= SongChannels
        || ChannelInUse[static_cast<size_t>(Channel)] != vbTrue) {
        NoteStepsLeft = 0;
        return;
    }
    BeatCount = FromStep - 1;   // a tied rest is read from the last step before the measure
    ReadChosenStaffOffset();
    BarLineY1 = StaffTopY;
    const int16_t savedStaffTopY = StaffTopY;
    if (Y > H - StaffRef4 && BeatCount < ToStep) {
        NoteStepsLeft = 0;
        return;
    }
    // A column that takes up a measure broken over two lines counts the
    // steps of the measure before it.
    MeasureStep = columnMeasureStep_;
    NewLineFlag = vbFalse;
    if (BeatCount == -1 || ColumnX < 50) ColumnX = nearest(LineIndentX + 0.2 * MW);
    const int32_t measureX = ColumnX;

    float RestLength = 0;
    int32_t StartTime = 12 * std::max(FromStep, 0);
    int16_t StepY = 0, NoteY = 0;
    int P = columnMeasureStep_;
    // Room after a note: 4 px for every step it filled since the last note.
    auto roomBySteps = [&] {
        if (P < 1) P = 1;
        if (P == npm) P = 0;
        if (P > MeasureStep) P = MeasureStep - 1;
        ColumnX += 4 * (MeasureStep - P);
        P = MeasureStep;
    };
    int c = -1;
    // Where the notes stand comes from the staff written on: twelve staff
    // steps higher on a bass staff; on a percussion staff, on its line.
    const StaffKind kind = writtenKind();
    const bool bassStaffForChannel = kind == StaffKind::Bass;
    const bool percussionStaff = kind == StaffKind::Percussion && Channel >= FirstPercussionChannel;
    const int staffWritten = writtenStaff();
    // On a percussion staff: how far right the marks drawn so far reach, so
    // that a hit or rest placed at its step's column stays clear of them.
    int inkRight = INT_MIN / 2;
    auto opCount = [&] { return page ? page->ops().size() : size_t(0); };
    size_t noteMark = 0;     // where the marks of the last note begin

    long budget = 64L * (std::max<long>(0, long(ToStep) - FromStep) + npm) + 1024;
    int32_t lastRead = INT_MIN;
    int lastLeft = INT_MAX;

    enum class St { Step, Rest, Note, AfterNote, Line, Tail };
    St st = St::Step;
    while (--budget >= 0) {
        switch (st) {
        case St::Step:
            if (NoteStepsLeft < 0) {
                NoteStepsLeft = 0;
                return;
            }
            if (NoteStepsLeft != 0 && BeatCount == lastRead && NoteStepsLeft >= lastLeft) NoteStepsLeft = 0;
            if (NoteStepsLeft == 0) ++BeatCount;
            if (NoteStepsLeft == 0 && BeatCount >= ToStep) {
                // The measure's steps are done (a held note's last steps are
                // not counted): the next measure's first step is not this call's.
                StaffTopY = savedStaffTopY;
                return;
            }
            lastLeft = (BeatCount == lastRead) ? std::min<int>(lastLeft, NoteStepsLeft > 0 ? NoteStepsLeft : INT_MAX)
                                               : (NoteStepsLeft > 0 ? NoteStepsLeft : INT_MAX);
            lastRead = BeatCount;
            if (BeatCount > 0 && BeatCount < ToStep && MeasureStep == npm) MeasureStep = 0;
            PlaceArg = 12 * BeatCount;
            c = cell(Channel, BeatCount);
            if (c < 0) NoteStepsLeft = 0;
            if (MeasureStep % npm == 0 && MeasureStep >= npm && BeatCount > 0) {
                MeasureStep = 0;
                if (ColumnX > 0.9 * W) NewLineFlag = vbTrue;
            }
            st = c == -1 ? St::Rest : c >= 0 ? St::Note : St::Tail;
            break;

        case St::Rest: {
            const int32_t restStep = BeatCount;
            if (BeatCount <= ToStep) {
                do {
                    ++BeatCount;
                    RestLength += 1;
                    PlaceArg = 12 * BeatCount;
                    c = cell(Channel, BeatCount);
                } while (RestLength < npm - MeasureStep && c < 0 && BeatCount < SongLength && BeatCount < ToStep);
            }
            if (BeatCount % npm == 0) BarBase = BeatCount;
            if (BeatCount > ToStep || RestLength == 0) {
                RestLength = 0;
                st = St::Tail;
                break;
            }
            if (MeasureStep >= npm && ColumnX + MW > 0.9 * W) NewLineFlag = vbTrue;
            if (percussionStaff) {
                // At the lead's column for the step, clear of the hit before.
                if (const auto x = leadStepX(restStep)) ColumnX = *x;
                ColumnX = std::max<int32_t>(ColumnX, inkRight - 5);
            } else {
                alignToLead(restStep);
                if (ColumnX < inkRight - 7) ColumnX = inkRight - 7;
            }
            if (percussionStaff) {
                if (BeatCount <= ToStep) {
                    const size_t mark = opCount();
                    drawRestsAbsorbed(static_cast<int16_t>(nearest(RestLength)), ColumnX,
                                      percussionRestY(percussionLineY(staffWritten)));
                    inkRight = std::max(inkRight, inkRightSince(page, mark, inkRight));
                    ColumnX += 4;
                }
            } else if (BeatCount <= ToStep) {
                closeHeldGroup(NoteY);
                const size_t mark = opCount();
                drawRestsAbsorbed(static_cast<int16_t>(nearest(RestLength)), ColumnX,
                                  static_cast<int16_t>(ChosenStaffOffset + StaffRef2));
                inkRight = inkRightSince(page, mark, inkRight);
                flushHeldNotesAbsorbed();
            }
            // Rests take the room they take on the lead staff, so that the
            // staff's next note can stand under the lead's note of its step.
            if (s.proportionalSpacing) store32(ColumnX, ColumnX + MW / npm * RestLength);
            else store32(ColumnX, ColumnX + double(PlaceArg - StartTime) / 12);
            store16(MeasureStep, MeasureStep + double(RestLength));
            RestLength = 0;
            --BeatCount;
            if (MeasureStep >= npm) {
                // The bar stands clear of the measure's last mark.
                ColumnX = std::max<int32_t>(ColumnX, inkRight - 4);
                MeasureStep = 0;
                BeatCount = BarBase - 1;
                return;
            }
            st = St::Tail;
            break;
        }

        case St::Note: {
            noteMark = opCount();
            const int NoteRow = c % 1000;
            BarBase = BeatCount;
            do ++BarBase;
            while (cell(Channel, BarBase) >= 1000 && BarBase <= SongLength);
            StartTime = 12 * BeatCount;
            GetNoteName(c);
            PitchToStaffStep(static_cast<int16_t>(NoteRow), StepY);
            StepY = static_cast<int16_t>(StepY + StaffRef2);
            PlaceArg = StartTime + 12 * (BarBase - BeatCount);
            if (ChannelActive[static_cast<size_t>(Channel)] != vbTrue || (c >= 1000 && NoteStepsLeft <= 0)
                || ColumnX + MW / npm >= W) {
                st = St::Line;
                break;
            }
            NoteY = bassStaffForChannel ? static_cast<int16_t>(StepY - 48) : StepY;
            if (NoteName.endsWith(QLatin1Char('b'))) NoteY = static_cast<int16_t>(NoteY - 4);
            if (percussionStaff) {
                // Drawn whether it ends in the measure or far beyond it: the
                // painter marks the bar and the step count keeps the rest.
                // At the lead's column for the step (the melody's x for the
                // same step), clear of what was drawn before it.
                if (const auto x = leadStepX(BeatCount)) ColumnX = *x;
                else ColumnX += 4;
                // Held left of the bar that closes the measure.
                if (LayoutFound - 10 > measureX && ColumnX > LayoutFound - 10) ColumnX = LayoutFound - 10;
                ColumnX = std::max<int32_t>(ColumnX, inkRight + 7);
                const size_t mark = opCount();
                placePercussionNote(PlaceArg, StartTime, percussionLineY(staffWritten), NoteStepsLeft > 0);
                inkRight = std::max(inkRight, inkRightSince(page, mark, inkRight));
                if (MeasureStep < npm) roomBySteps();
                st = St::AfterNote;
                break;
            }
            if (BarBase <= ToStep + 100) {
                if (ColumnX < 50) ColumnX = nearest(LineIndentX + MW / npm);
                keepClearOf(inkRight);
                ColumnX += 5;
                alignToLead(BeatCount);
                const size_t mark = opCount();
                const int16_t stepBefore = MeasureStep;
                const int16_t leftBefore = NoteStepsLeft;
                if (s.joinNotes) PlaceNote(PlaceArg, StartTime, NoteY);
                else PlaceNoteTraced(PlaceArg, StartTime, NoteY);
                if (MeasureStep == stepBefore && NoteStepsLeft == leftBefore && NoteStepsLeft > 0) {
                    // Nothing of the note fitted: it fills the measure.
                    const int fill = std::max(1, npm - MeasureStep);
                    NoteStepsLeft = static_cast<int16_t>(std::max(0, NoteStepsLeft - fill));
                    MeasureStep = static_cast<int16_t>(npm);
                }
                inkRight = inkRightSince(page, mark, inkRight);
                roomBySteps();
            }
            st = St::AfterNote;
            break;
        }

        case St::AfterNote:
            if (knownChannel) carriedStepsLeft_[static_cast<size_t>(Channel)] = std::max<int16_t>(NoteStepsLeft, 0);
            if (MeasureStep >= npm) {
                closeHeldGroup(NoteY);
                if (HeldNoteCount > 0) flushHeldNotesAbsorbed();
                inkRight = inkRightSince(page, noteMark, inkRight);
                ColumnX = std::max<int32_t>(ColumnX, inkRight - 4);
                MeasureStep = 0;
                BeatCount = BarBase - 1 - NoteStepsLeft;
                NoteStepsLeft = 0;
                return;
            }
            if (s.proportionalSpacing) {
                if (MeasureStep > 0 && NoteStepsLeft == 0) store32(ColumnX, ColumnX + MW / npm * double(PlaceArg - StartTime) / 12);
            } else {
                store32(ColumnX, ColumnX + 0.1 * MW + 0.5 * MW * double(PlaceArg - StartTime) / 48);
            }
            if (NoteStepsLeft < 0) NoteStepsLeft = 0;
            st = St::Line;
            break;

        case St::Line:
            if (ColumnX + MW > 0.9 * W) NewLineFlag = vbTrue;
            st = St::Tail;
            break;

        case St::Tail:
            if (MeasureStep == 0 && ColumnX + MW > 0.9 * W) NewLineFlag = vbTrue;
            if (BeatCount >= ToStep) {
                StaffTopY = savedStaffTopY;
                NoteStepsLeft = 0;
                return;
            }
            if (BeatCount <= SongLength) {
                st = St::Step;
                break;
            }
            NoteStepsLeft = 0;
            return;
        }
    }
    trace(QStringLiteral("Column of channel %1 stopped at step %2: step budget spent").arg(Channel + 1).arg(BeatCount));
    NoteStepsLeft = 0;
}

} // namespace melvora
