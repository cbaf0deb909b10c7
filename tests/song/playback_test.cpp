// The playback engine on the virtual clock: tempo bounds, what each step
// sends, pause and resume, loops, selection runs, the view, the recording
// studio's side and the exact messages of a short song.
#include "songplay_fixture.h"

#include "song/composer.h"
#include "song/neighbours.h"
#include "song/playback.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <QString>
#include <algorithm>
#include <QStringList>
#include <cstdint>

namespace melvora {
namespace {

using test::hex;

// A step at the default Tempo 100: a sixteenth note, 15 / Tempo seconds.
constexpr double StepAt100 = 0.15;

QStringList noteOnsOf(const QStringList& msgs)
{
    QStringList out;
    for (const QString& m : msgs)
        if (m.startsWith('9')) out << m;
    return out;
}

// A composer window that leaves a trace: the first shown step and the run's
// nesting at every grid redraw, the columns saved, and work that takes time.
class TraceView : public test::FakeComposerView {
public:
    void DrawNoteArray() override
    {
        drawFirstSteps.push_back(form1().FirstStep);
        drawDepths.push_back(form1().RunDepth);
    }
    void GetColumn(int Col) override
    {
        gotColumns.push_back(Col);
        if (workPerStep > 0) workClock->advance(workPerStep);
        if (Col == stallAtColumn) workClock->advance(stallSeconds);
    }

    std::vector<int> drawFirstSteps, gotColumns, drawDepths;
    double workPerStep = 0;
    int stallAtColumn = -1;
    double stallSeconds = 0;
    VirtualClock* workClock = nullptr;
};

// The recording studio's side of a run.
struct Studio : RecordWindow {
    int P2Width() override { return 200; }
    void setL2Width(int w) override { widths.push_back(w); }
    void setStatus(const QString& s) override { status << s; }
    void CmdStopRecording_Click() override { ++stops; }
    std::vector<int> widths;
    QStringList status;
    int stops = 0;
};

class PlaybackTest : public test::SongPlayFixture {
protected:
    test::FakeComposerView& playView() override { return tv; }
    void SetUp() override
    {
        SongPlayFixture::SetUp();
        tv.workClock = &vclock();
    }
    QStringList sent()
    {
        QStringList out;
        for (uint32_t m : midi().messages()) out << hex(m);
        return out;
    }
    // Note-on / note-off messages with the step they fell on (time / step time - 1).
    QStringList notesByStep(double stepTime, double start = 0)
    {
        QStringList out;
        for (const auto& e : midi().events()) {
            if (e.kind != MidiEvent::Message) continue;
            const uint32_t kind = e.msg & 0xF0;
            if (kind != 0x90 && kind != 0x80) continue;
            const long step = std::lround((e.time - start) / stepTime) - 1;
            out << QStringLiteral("%1:%2").arg(step).arg(hex(e.msg));
        }
        return out;
    }
    int count(MidiEvent::Kind kind)
    {
        int n = 0;
        for (const auto& e : midi().events()) n += e.kind == kind;
        return n;
    }
    TraceView tv;
};

TEST_F(PlaybackTest, PlaysOnlyForTempo2To1380)
{
    const struct { int tempo; bool plays; } cases[] = {
        {-5, false}, {0, false}, {1, false}, {2, true}, {100, true}, {1380, true}, {1381, false},
    };
    note(0, 0, 67);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        midi().clear();
        Tempo = c.tempo;
        form1().PlayAndStop_Click(0);
        EXPECT_EQ(sent().contains("90 3C 7F"), c.plays);
        EXPECT_FALSE(IsPlaying);
        EXPECT_TRUE(tv.gridsEnabled);
    }
    Tempo = 100;
    form1().PlayAndStop_Click(0);
    EXPECT_FLOAT_EQ(WaitTime, 0.15f);
    EXPECT_DOUBLE_EQ(stepSeconds(Tempo), StepAt100);
}

// What is heard keeps the speed of the exported file: every note on and off
// of a song run and of a selection run falls where the export's delta times
// put it, at the slowest and the fastest tempo that play and between them.
TEST_F(PlaybackTest, StepTimesEqualTheExportsDeltaTimesAtEveryTempo)
{
    // Notes of different lengths, a rest, the same key struck twice running.
    note(0, 0, 67, 1);
    note(0, 3, 65);
    note(0, 4, 65, 2);
    note(0, 9, 60, 3);
    const int tempos[] = {2, 100, 120, 1380};
    for (int tempo : tempos) {
        SCOPED_TRACE(tempo);
        Tempo = tempo;
        // Below 4 beats per minute the file's tempo (three bytes) cannot say
        // the tempo: the ticks are then timed at the song's tempo.
        const std::vector<test::TimedNote> exported = test::exportedNotes(0, tempo >= 4);
        ASSERT_EQ(exported.size(), 8u);
        EXPECT_NEAR(exported.back().seconds, 13 * 15.0 / tempo, 1e-6);   // step 0 to the end at step 13
        for (const bool selection : {false, true}) {
            SCOPED_TRACE(selection ? "selection" : "song");
            midi().clear();
            if (selection) {
                form1().PlayPosition = 0;
                form1().SelStartView = 0;
                form1().SelEndCopy = 12;
                IsPlaying = true;
                form1().PlaySelection();
                IsPlaying = false;
            } else {
                form1().PlayAndStop_Click(0);
            }
            const std::vector<test::TimedNote> played = test::playedNotes(midi(), 0);
            ASSERT_EQ(played.size(), exported.size());
            for (size_t i = 0; i < played.size(); ++i) {
                EXPECT_EQ(test::hex(played[i].msg), test::hex(exported[i].msg)) << i;
                EXPECT_NEAR(played[i].seconds, exported[i].seconds, 2e-6) << i;
            }
        }
    }
}

TEST_F(PlaybackTest, EmptySongPlaysStepZeroRunsTheEndAndStopsTheRecording)
{
    Studio studio;
    Record().install(&studio);
    const int& stops = studio.stops;
    RecordingActive = true;
    SelStart = 3;
    SelEnd = 9;
    form1().PlayPosition = 5;
    form1().PlayAndStop_Click(0);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(count(MidiEvent::Reset), 1);
    EXPECT_NEAR(vclock().now(), 2 * StepAt100, 1e-6);   // step 0, then one more step time
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(RecordingActive);
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(SelEnd, -1);
    EXPECT_EQ(form1().PlayPosition, 0);
}

TEST_F(PlaybackTest, HeldNotesSoundOnceAndTheSameRowIsStruckAgain)
{
    note(0, 3, 67, 2);            // struck at 3, held over 4 and 5
    note(1, 2, 60);               // struck at 2 and again at 3
    note(1, 3, 60);
    form1().PlayAndStop_Click(0);
    EXPECT_EQ(notesByStep(StepAt100), QStringList({
        "2:91 43 7F",
        "3:90 3C 7F", "3:81 43 00", "3:91 43 7F",
        "4:81 43 00",
        "6:80 3C 00"}));
}

TEST_F(PlaybackTest, HiddenChannelsAreNotPlayedAndChannelsAboveTheHighestAre)
{
    note(0, 0, 67);
    note(1, 0, 66);
    note(2, 0, 65);
    note(3, 0, 64);
    TrackHidden[1] = -1;
    form1().HighestChannel = 2;   // the export's chord row: playback does not depend on it
    form1().PlayAndStop_Click(0);
    EXPECT_EQ(notesByStep(StepAt100), QStringList({"0:90 3C 7F", "0:92 3E 7F", "0:93 3F 7F",
                                               "1:80 3C 00", "1:82 3E 00", "1:83 3F 00"}));
}

TEST_F(PlaybackTest, InstrumentSentOncePerRunAndAgainAfterPauseAndResumeAtTheStep)
{
    // Channel 0 strikes a note on every step 0..59: instrument 24 to step 19,
    // 40 from step 20 on.
    for (int s = 0; s < 60; ++s) note(0, s, 60 + s % 2, 0, s < 20 ? 24 : 40);
    const double step = StepAt100;
    vclock().at(40.5 * step, [] { IsPaused = true; });   // after step 39 sounded
    form1().PlayAndStop_Click(0);
    EXPECT_FALSE(IsPlaying);
    EXPECT_TRUE(IsPaused);
    EXPECT_EQ(form1().PlayPosition, 40);
    EXPECT_EQ(sent().count("C0 18 00"), 1);
    EXPECT_EQ(sent().count("C0 28 00"), 1);
    EXPECT_EQ(count(MidiEvent::Reset), 1);

    // Stop while paused keeps the pause and its step.
    form1().PlayAndStop_Click(1);
    EXPECT_TRUE(IsPaused);
    EXPECT_EQ(form1().PlayPosition, 40);

    midi().clear();
    tv.drawFirstSteps.clear();
    const double resumeAt = vclock().now();
    form1().PlayAndStop_Click(0);
    ASSERT_FALSE(tv.drawFirstSteps.empty());
    EXPECT_EQ(tv.drawFirstSteps.front(), 40);   // the view is on the step
    const QStringList msgs = sent();
    ASSERT_GE(msgs.size(), 8);
    EXPECT_EQ(msgs.mid(0, 3), QStringList({"B0 00 00", "B0 20 00", "C0 28 00"}));
    EXPECT_EQ(notesByStep(step, resumeAt).front(), "0:90 43 7F");   // row 60 = step 40's note
    EXPECT_EQ(msgs.count("C0 28 00"), 1);
    EXPECT_FALSE(IsPaused);
}

// Every instrument a run selects is made ready on the device before the
// run's first message: the program changes of the run, and the drum kit when
// percussion plays; not the instruments of hidden channels or of held steps.
TEST_F(PlaybackTest, TheRunsInstrumentsAreReadyBeforeItsFirstMessage)
{
    struct Case {
        const char* name;
        bool selection;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"song", false, {instrumentId(0, 24), instrumentId(0, 40), instrumentId(0, 73), instrumentId(DrumKitBank, 0)}},
        {"selection", true, {instrumentId(0, 24), instrumentId(0, 40), instrumentId(0, 73), instrumentId(DrumKitBank, 0)}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const HMIDIOUT device = hMidiOut;
        resetSongState();
        hMidiOut = device;
        form1().PlayWatch = StopWatchNew();
        note(0, 0, 60, 0, 24);
        note(0, 4, 62, 0, 40);
        note(1, 2, 50, 3, 73);
        NoteInstArray(1, 4) = 90;          // a held step: its instrument is never sent
        note(2, 1, 55, 0, 33);
        TrackHidden[2] = -1;               // a hidden channel is not played
        note(9, 3, 30, 0, 130);            // a drum on a percussion channel
        midi().clear();
        IsPlaying = true;
        if (tc.selection) {
            form1().PlayPosition = 0;
            form1().SelStartView = 0;
            form1().SelEndCopy = 8;
            form1().PlaySelection();
        } else {
            form1().PlaySong2();
        }
        IsPlaying = false;
        ASSERT_EQ(midi().preparations().size(), 1u);
        EXPECT_EQ(midi().preparations().front().instruments, tc.want);
        EXPECT_EQ(midi().preparations().front().eventsBefore, 0u) << "prepared before the first message";
        // Every program change of the run selects a prepared instrument.
        int changes = 0;
        for (uint32_t m : midi().messages()) {
            if ((m & 0xF0) != 0xC0) continue;
            ++changes;
            const int id = instrumentId(0, static_cast<int>((m >> 8) & 0x7F));
            EXPECT_NE(std::find(tc.want.begin(), tc.want.end(), id), tc.want.end()) << hex(m).toStdString();
        }
        EXPECT_EQ(changes, 3);
    }
}

TEST_F(PlaybackTest, ReturnToStartMakesAPausedSongStartAtStepZero)
{
    for (int s = 0; s < 10; ++s) note(0, s, 60 + s);
    vclock().at(5.5 * StepAt100, [] { IsPaused = true; });
    form1().PlayAndStop_Click(0);
    ASSERT_EQ(form1().PlayPosition, 5);
    form1().RewindBut_Click();
    EXPECT_EQ(form1().PlayPosition, 0);
    EXPECT_EQ(form1().FirstStep, 0);
    midi().clear();
    const double t0 = vclock().now();
    form1().PlayAndStop_Click(0);
    EXPECT_EQ(notesByStep(StepAt100, t0).front(), "0:90 43 7F");   // row 60 = key 67
}

TEST_F(PlaybackTest, StepsStayOnScheduleWhateverTheWorkInAStep)
{
    for (int s = 0; s < 30; ++s) note(0, s, 60 + s % 2);
    tv.workPerStep = 0.05;   // each step's drawing takes 50 ms
    form1().PlayAndStop_Click(0);
    std::vector<double> onsets;
    for (const auto& e : midi().events())
        if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) onsets.push_back(e.time);
    ASSERT_EQ(onsets.size(), 30u);
    for (size_t k = 0; k < onsets.size(); ++k)
        EXPECT_NEAR(onsets[k], (k + 1) * StepAt100, 1e-9) << "step " << k;
}

TEST_F(PlaybackTest, AfterALongStallStepsGoOnFromNowInsteadOfInABurst)
{
    for (int s = 0; s < 10; ++s) note(0, s, 60 + s % 2);
    const double st = StepAt100;
    tv.stallAtColumn = 4;     // step 4 takes a whole second
    tv.stallSeconds = 1.0;
    form1().PlayAndStop_Click(0);
    std::vector<double> onsets;
    for (const auto& e : midi().events())
        if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) onsets.push_back(e.time);
    ASSERT_EQ(onsets.size(), 10u);
    EXPECT_NEAR(onsets[4], 5 * st, 1e-9);
    EXPECT_NEAR(onsets[5], 5 * st + 1.0, 1e-9);         // at once after the stall
    for (size_t k = 6; k < 10; ++k)
        EXPECT_NEAR(onsets[k] - onsets[k - 1], st, 1e-9);   // then one step apart again
}

TEST_F(PlaybackTest, LoopingKeepsTheCallDepthAndReturnsTheViewToStepZero)
{
    for (int s = 0; s < 6; ++s) note(0, s, 60 + s);
    form1().StepSpan = 2;
    form1().HalfStepSpan = 1;
    LoopPlay = true;
    ShowPlayPosition = true;
    // Ten passes of 7 steps (0..6); Stop during the wait for the last one.
    vclock().at(69.5 * StepAt100, [this] { form1().PlayAndStop_Click(1); });
    form1().PlayAndStop_Click(0);
    // Draws: the run's start, page turns at steps 3 and 6, each restart back
    // at step 0, the run's end. A restart happens inside the one running loop,
    // never in a loop nested in it.
    std::vector<int> restartDepths;
    for (size_t i = 1; i + 1 < tv.drawFirstSteps.size(); ++i)
        if (tv.drawFirstSteps[i] == 0) restartDepths.push_back(tv.drawDepths[i]);
    ASSERT_EQ(restartDepths.size(), 10u);
    for (int d : restartDepths) EXPECT_EQ(d, 1);
    EXPECT_EQ(sent().count("90 43 7F"), 10);   // step 0's note, once per pass
}

TEST_F(PlaybackTest, SelectionRunsPlayTheSelectedStepsAndLoopOverThem)
{
    for (int s = 0; s < 12; ++s) note(0, s, 60 + s);   // key 67 - s at step s
    form1().PlayPosition = 5;
    form1().SelEndCopy = 8;
    form1().SelStartView = 0;
    const double step = StepAt100;

    IsPlaying = true;
    form1().PlaySelection();
    IsPlaying = false;
    EXPECT_EQ(SongLength, 8);
    EXPECT_FALSE(form1().PlayingSelection);
    EXPECT_EQ(count(MidiEvent::Reset), 0);
    EXPECT_EQ(form1().PlayPosition, 5);
    EXPECT_EQ(noteOnsOf(sent()), QStringList({"90 3E 7F", "90 3D 7F", "90 3C 7F", "90 3B 7F"}));

    // Looping without following the position: every pass starts at step 5.
    midi().clear();
    tv.markers.clear();
    LoopPlay = true;
    ShowPlayPosition = false;
    const double t0 = vclock().now();
    vclock().at(t0 + 4 * 3 * step + step / 2, [] { IsPlaying = false; });
    IsPlaying = true;
    form1().PlaySelection();
    IsPlaying = false;
    const QStringList ons = noteOnsOf(sent());
    ASSERT_GE(ons.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ons[i], QStringList({"90 3E 7F", "90 3D 7F", "90 3C 7F", "90 3B 7F"})[i % 4]);
    EXPECT_TRUE(tv.markers.empty());
}

TEST_F(PlaybackTest, LoopedSelectionFollowingThePositionLeavesNoNoteHanging)
{
    for (int s = 0; s < 12; ++s) note(0, s, 60 + s);
    form1().PlayPosition = 5;
    form1().SelEndCopy = 8;        // the selection's last step holds a note
    LoopPlay = true;
    ShowPlayPosition = true;
    vclock().at(10.5 * StepAt100, [] { IsPlaying = false; });
    IsPlaying = true;
    form1().PlaySelection();
    IsPlaying = false;
    int sounding = 0;
    for (uint32_t m : midi().messages()) {
        if ((m & 0xF0) == 0x90) ++sounding;
        if ((m & 0xF0) == 0x80) --sounding;
        EXPECT_LE(sounding, 1);
    }
    EXPECT_EQ(sounding, 0);
}

TEST_F(PlaybackTest, MarkerFollowsThePositionAndThePageTurns)
{
    for (int s = 0; s < 6; ++s) note(0, s, 60);
    form1().StepSpan = 3;
    form1().HalfStepSpan = 2;
    const struct { bool show; std::vector<int> markers; std::vector<int> scroll; } cases[] = {
        {true, {0, 1, 2, 3, 0, 1, 2}, {2, 6}},
        {false, {}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.show);
        form1().FirstStep = 0;
        tv.markers.clear();
        tv.scrollValues.clear();
        ShowPlayPosition = c.show;
        form1().PlayAndStop_Click(0);
        EXPECT_EQ(tv.markers, c.markers);
        EXPECT_EQ(tv.scrollValues, c.scroll);
    }
}

TEST_F(PlaybackTest, RecordingStudioShowsProgress)
{
    RecordOpen = true;
    Studio studio;
    Record().install(&studio);
    const std::vector<int>& widths = studio.widths;
    const QStringList& status = studio.status;
    note(0, 0, 60, 2);   // SongLength 3: steps 0..3
    form1().PlayAndStop_Click(0);
    EXPECT_EQ(widths, (std::vector<int>{67, 133, 200, 267, 1}));
    EXPECT_EQ(status, QStringList({"33 %", "67 %", "100 %", ""}));
    EXPECT_EQ(form1().PlayCount, 0);
}

TEST_F(PlaybackTest, ExactMessagesOfAShortSongWithChordStrumAndPercussion)
{
    note(0, 0, 67);                 // key 60, major chord, velocity 100
    PolyArray(1, 0) = 1;
    NoteVolArray(0, 1) = 100;
    note(1, 1, 55);                 // key 72, major chord strummed
    PolyArray(2, 1) = 1;
    frmsetupValues().setChkstrumValue(1, 1);
    note(10, 2, 0, 0, 131);         // snare on the percussion channel
    NoteVolArray(10, 3) = 90;
    form1().HighestChannel = 10;
    form1().PlayAndStop_Click(0);

    const double st = StepAt100;
    struct Expect { double at; const char* msg; };
    const Expect expected[] = {
        {1 * st, "B0 00 00"}, {1 * st, "B0 20 00"}, {1 * st, "C0 00 00"},
        {1 * st, "B0 01 00"}, {1 * st, "B0 0A 40"}, {1 * st, "B0 5B 00"}, {1 * st, "B0 5D 00"},
        {1 * st, "90 3C 50"}, {1 * st, "90 40 40"}, {1 * st, "90 43 40"}, {1 * st, "90 48 40"},
        {2 * st, "80 3C 00"}, {2 * st, "80 40 00"}, {2 * st, "80 43 00"}, {2 * st, "80 48 00"},
        {2 * st, "B1 00 00"}, {2 * st, "B1 20 00"}, {2 * st, "C1 00 00"},
        {2 * st, "B1 01 00"}, {2 * st, "B1 0A 40"}, {2 * st, "B1 5B 00"}, {2 * st, "B1 5D 00"},
        {2 * st, "91 48 66"},
        {2 * st + 0.045, "91 4C 52"}, {2 * st + 0.080, "91 4F 52"}, {2 * st + 0.115, "91 54 52"},
        {3 * st, "81 48 00"}, {3 * st, "81 4C 00"}, {3 * st, "81 4F 00"}, {3 * st, "81 54 00"},
        {3 * st, "B9 01 00"}, {3 * st, "B9 0A 40"}, {3 * st, "B9 5B 00"}, {3 * st, "B9 5D 00"},
        {3 * st, "99 26 5A"},
        {4 * st, "89 26 00"},
    };
    std::vector<MidiEvent> got;
    for (const auto& e : midi().events())
        if (e.kind == MidiEvent::Message || e.kind == MidiEvent::Reset) got.push_back(e);
    ASSERT_EQ(got.size(), std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hex(got[i].msg), expected[i].msg);
        EXPECT_NEAR(got[i].time, expected[i].at, 1e-9);
    }
    EXPECT_EQ(got.back().kind, MidiEvent::Reset);
    EXPECT_NEAR(got.back().time, 5 * st, 1e-9);
}

TEST_F(PlaybackTest, ChordHeldOverSeveralStepsIsReleasedExactly)
{
    note(0, 3, 67, 2);
    PolyArray(1, 3) = 1;
    vclock().at(4.5 * StepAt100, [] { ChordInterval1 = 3; ChordInterval2 = 6; ChordInterval3 = 10; });
    form1().PlayAndStop_Click(0);
    EXPECT_EQ(notesByStep(StepAt100), QStringList({
        "3:90 3C 66", "3:90 40 52", "3:90 43 52", "3:90 48 52",
        "6:80 3C 00", "6:80 40 00", "6:80 43 00", "6:80 48 00"}));
}

// A held cell names the row it continues; one that names another row (a song
// file may hold anything there) still ends the key its note-on sounded, with
// the chord tones it sounded, whether a rest or a new note comes after it.
TEST_F(PlaybackTest, AHeldCellNamingAnotherRowEndsTheKeyThatSounded)
{
    const struct {
        const char* what;
        std::vector<int> cells;   // channel 0 from step 3 on
        int chord;                // the polynote at step 3
        QStringList notes;
    } cases[] = {
        {"another row, then a rest", {67, 1060, -1, -1}, 0, {"3:90 3C 7F", "5:80 3C 00"}},
        {"another row, then a new note", {67, 1060, 50}, 0,
         {"3:90 3C 7F", "5:80 3C 00", "5:90 4D 7F", "6:80 4D 00"}},
        {"a row beyond the keys", {67, 1200, 1200, -1}, 0, {"3:90 3C 7F", "6:80 3C 00"}},
        {"a chord's root", {67, 1060, -1}, 1,
         {"3:90 3C 66", "3:90 40 52", "3:90 43 52", "3:90 48 52",
          "5:80 3C 00", "5:80 40 00", "5:80 43 00", "5:80 48 00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        midi().clear();
        vclock().advance(1.0);
        for (long s = 0; s < 10; ++s) NoteArray(0, s) = -1;
        for (size_t i = 0; i < c.cells.size(); ++i) NoteArray(0, 3 + static_cast<long>(i)) = c.cells[i];
        PolyArray(1, 3) = c.chord;
        ChannelInUse[0] = -1;
        const double start = vclock().now();
        form1().PlayAndStop_Click(0);
        EXPECT_EQ(notesByStep(StepAt100, start).join(", "), c.notes.join(", "));
    }
}

TEST_F(PlaybackTest, ShorterSongArraysDuringPlaybackKeepPlaybackInside)
{
    for (int s = 0; s < 60; ++s) note(0, s, 60 + s % 2);
    vclock().at(10.5 * StepAt100, [] { resizeSongArrays(20); });
    form1().PlayAndStop_Click(0);
    EXPECT_EQ(NumNotes, 20);
    EXPECT_FALSE(IsPlaying);
    EXPECT_LE(form1().PlayStep, 22);
    // Nothing is struck after step 20; every note struck is stopped again.
    int sounding = 0;
    for (const QString& m : notesByStep(StepAt100)) {
        if (m.contains(":90")) {
            EXPECT_LE(m.section(':', 0, 0).toInt(), 20) << m.toStdString();
        }
        sounding += m.contains(":90") ? 1 : -1;
    }
    EXPECT_EQ(sounding, 0);
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

using WindowlessPlaybackTest = test::MelvoraTest;

// Before the composer window exists, form1() still has its own stopwatch, so
// a song plays through it.
TEST_F(WindowlessPlaybackTest, TheWindowlessComposerPlaysASong)
{
    NoteArray(0, 0) = 67;   // key 60
    ChannelInUse[0] = -1;
    midiOutOpen(&hMidiOut, 0);
    midi().clear();
    form1().PlayAndStop_Click(0);
    bool noteOn = false;
    for (uint32_t m : midi().messages()) noteOn = noteOn || m == packShortMsg(0x90, 60, 127);
    EXPECT_TRUE(noteOn);
    EXPECT_FALSE(IsPlaying);
}

} // namespace
} // namespace melvora
