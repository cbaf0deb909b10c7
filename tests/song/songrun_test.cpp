// A song run on the real clock: its steps go out from the timing thread while
// the UI thread follows them. The messages are those of the composer's own
// loop on virtual time; a UI thread held up does not hold the steps back;
// mutes, edits, Pause and Stop made on the UI thread during the run reach it.
#include "songplay_fixture.h"

#include "platform/clock.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/playback.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace melvora {
namespace {

using test::hex;

// A composer window that runs a hook when the UI thread follows a step.
class FollowingView : public test::FakeComposerView {
public:
    void GetColumn(int) override
    {
        followed.push_back(form1().PlayStep);
        if (auto it = atFollow.find(followed.size()); it != atFollow.end()) it->second();
        // A hook of a step the UI thread jumped over (it followed a batch of
        // steps at once) runs at the step it followed.
        if (auto it = atStep.begin(); it != atStep.end() && it->first <= form1().PlayStep) {
            auto hook = std::move(it->second);
            atStep.erase(it);
            hook();
        }
    }
    std::vector<int> followed;
    std::map<int, std::function<void()>> atStep;
    std::map<size_t, std::function<void()>> atFollow;   // at the n-th step followed
};

class SongRunTest : public test::SongPlayFixture {
protected:
    test::FakeComposerView& playView() override { return view; }
    static void realClock() { setClock(std::make_unique<MonotonicClock>()); }
    QStringList sent()
    {
        QStringList out;
        for (const auto& e : midi().events())
            if (e.kind == MidiEvent::Message) out << hex(e.msg);
            else if (e.kind == MidiEvent::Reset) out << QStringLiteral("reset");
        return out;
    }
    // Times of the note-ons of MIDI channel `channel`.
    std::vector<double> noteOnTimes(int channel)
    {
        std::vector<double> out;
        for (const auto& e : midi().events())
            if (e.kind == MidiEvent::Message && (e.msg & 0xFF) == 0x90u + static_cast<uint32_t>(channel))
                out.push_back(e.time);
        return out;
    }
    int playThroughAReopen(int closedMs, int heldMs);
    FollowingView view;
};

// A short song with a strummed chord, a held chord, percussion, volumes and
// an instrument change: the same messages in the same order on both sides.
TEST_F(SongRunTest, TheTimingThreadSendsWhatTheComposersOwnLoopSends)
{
    Tempo = 1000;   // 15 ms a step
    note(0, 0, 67, 3, 24);
    PolyArray(1, 0) = 1;
    NoteVolArray(0, 1) = 100;
    note(0, 6, 60, 0, 40);
    note(1, 1, 55);
    PolyArray(2, 1) = 2;
    frmsetupValues().setChkstrumValue(1, 1);
    note(10, 2, 0, 0, 131);
    note(10, 5, 0, 0, 131);
    NoteVolArray(10, 3) = 90;
    note(2, 4, 50, 2);
    form1().PlayAndStop_Click(0);
    const QStringList onVirtualTime = sent();
    ASSERT_GT(onVirtualTime.size(), 30);

    midi().clear();
    view.followed.clear();
    realClock();
    form1().PlayAndStop_Click(0);
    EXPECT_FALSE(IsPlaying);
    EXPECT_EQ(sent(), onVirtualTime);
    // Followed by the UI thread, up to the last step (a step or two may be
    // jumped over when the machine holds the UI thread up).
    ASSERT_FALSE(view.followed.empty());
    EXPECT_TRUE(std::is_sorted(view.followed.begin(), view.followed.end()));
    EXPECT_EQ(view.followed.back(), 7);
}

// The UI thread held for a third of a second: the steps due meanwhile still go out.
TEST_F(SongRunTest, AUiThreadHeldUpDoesNotHoldTheStepsBack)
{
    Tempo = 400;   // 37.5 ms a step
    for (int s = 0; s < 30; ++s) note(0, s, 60 + s % 2);
    double heldFrom = 0, heldTo = 0;
    view.atStep[4] = [&] {
        heldFrom = programClock().now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        heldTo = programClock().now();
    };
    realClock();
    form1().PlayAndStop_Click(0);
    const std::vector<double> onsets = noteOnTimes(0);
    ASSERT_EQ(onsets.size(), 30u);
    int sentWhileHeld = 0;
    for (double t : onsets) sentWhileHeld += t > heldFrom && t < heldTo;
    EXPECT_GE(sentWhileHeld, 5);   // eight steps are due while the UI thread is held
    // Afterwards the marker jumps to the step the song is at instead of
    // replaying the steps it missed, and follows on to the end (step 30).
    ASSERT_FALSE(view.followed.empty());
    EXPECT_LE(view.followed.size(), 31u - 4u);
    EXPECT_EQ(view.followed.back(), 30);
}

// A mute and a note drawn while the song plays reach the next steps; the
// tempo changed reaches the next pass of a looping run.
TEST_F(SongRunTest, MutesEditsAndTempoMadeDuringTheRunReachIt)
{
    Tempo = 400;
    for (int s = 0; s < 24; ++s) {
        note(0, s, 60);
        note(1, s, 62);
    }
    view.atStep[6] = [] {
        TrackHidden[1] = -1;
        NoteArray(2, 16) = 70;
    };
    realClock();
    form1().PlayAndStop_Click(0);
    const size_t channel1 = noteOnTimes(1).size();
    EXPECT_GE(channel1, 7u);
    EXPECT_LE(channel1, 10u);   // silent within a few steps of the mute
    EXPECT_EQ(noteOnTimes(0).size(), 24u);
    EXPECT_EQ(noteOnTimes(2).size(), 1u);
}

// A window that closes the device and opens it again (the keyboard does as
// it opens, the studio closes it and the composer opens it when activated)
// while the UI thread follows step 5: `closedMs` from the close to the reopen,
// then the UI thread held `heldMs` (a first paint). Every step goes out, on
// the same device: the run holds it, so the steps due while it is closed do
// not wait for the reopen. Returns the note-ons sent while it was closed.
int SongRunTest::playThroughAReopen(int closedMs, int heldMs)
{
    Tempo = 400;
    for (int s = 0; s < 16; ++s) note(0, s, 60 + s % 2);
    double closedAt = 0, openedAt = 0;
    view.atStep[5] = [closedMs, heldMs, &closedAt, &openedAt] {
        closedAt = programClock().now();
        midiOutClose(hMidiOut);
        hMidiOut = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(closedMs));
        openedAt = programClock().now();
        midiOutOpen(&hMidiOut, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
    };
    realClock();
    form1().PlayAndStop_Click(0);
    EXPECT_EQ(noteOnTimes(0).size(), 16u);
    int reopens = 0, whileClosed = 0;
    for (const auto& e : midi().events()) reopens += e.kind == MidiEvent::Open || e.kind == MidiEvent::Close;
    EXPECT_EQ(reopens, 0);   // the device the song started on, never closed
    for (double t : noteOnTimes(0)) whileClosed += t > closedAt && t < openedAt;
    EXPECT_EQ(midiOutShortMsg(hMidiOut, packShortMsg(0x80, 60, 0)), MMSYSERR_NOERROR);
    return whileClosed;
}

TEST_F(SongRunTest, StepsFollowTheDeviceReopenedAtOnceWhileTheUiThreadIsHeld)
{
    playThroughAReopen(0, 60);
}

TEST_F(SongRunTest, StepsDueWhileAWindowHasTheDeviceClosedGoOutOnTime)
{
    // Steps every 37.5 ms: two or three of them are due in the 100 ms closed.
    EXPECT_GE(playThroughAReopen(100, 0), 2);
}

// A window closes the song's device and nobody opens it again: the song
// plays on to its end, and the device closes when the run is over.
TEST_F(SongRunTest, ADeviceClosedDuringTheRunClosesWhenTheRunEnds)
{
    Tempo = 400;
    for (int s = 0; s < 12; ++s) note(0, s, 60);
    view.atStep[3] = [] { midiOutClose(hMidiOut); };
    realClock();
    form1().PlayAndStop_Click(0);
    EXPECT_EQ(noteOnTimes(0).size(), 12u);
    ASSERT_FALSE(midi().events().empty());
    EXPECT_EQ(midi().events().back().kind, MidiEvent::Close);
}

// A looping run with the position shown: each pass starts again at step 0
// with the view back there, a note drawn during a pass and a tempo changed
// reach the next pass, and Stop ends the loop.
TEST_F(SongRunTest, ALoopingRunStartsEachPassAtStepZeroWithWhatChangedMeanwhile)
{
    Tempo = 1000;
    LoopPlay = true;
    ShowPlayPosition = true;
    note(0, 0, 60);
    note(0, 2, 61);
    view.atFollow[2] = [] {
        NoteArray(1, 1) = 62;
        Tempo = 800;
    };
    view.atFollow[10] = [] { form1().PlayAndStop_Click(1); };
    realClock();
    form1().PlayAndStop_Click(0);
    LoopPlay = false;
    ASSERT_GE(view.followed.size(), 10u);
    EXPECT_EQ(std::vector<int>(view.followed.begin(), view.followed.begin() + 10),
              std::vector<int>({0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
    EXPECT_EQ(noteOnTimes(1).size(), 2u);   // channel 1's note from the second pass on
    EXPECT_NEAR(form1().passStepTime_, stepSeconds(800), 1e-12);
}

// Pause stops at the next step and remembers it; Play resumes there; Stop
// lets one more step go and stops every note.
TEST_F(SongRunTest, PauseResumeAndStopFromTheUiThread)
{
    Tempo = 400;
    for (int s = 0; s < 40; ++s) note(0, s, 60 + s % 2);
    view.atStep[9] = [] { IsPaused = true; };
    realClock();
    form1().PlayAndStop_Click(0);
    EXPECT_FALSE(IsPlaying);
    EXPECT_TRUE(IsPaused);
    const int resumeAt = form1().PlayPosition;
    EXPECT_GE(resumeAt, 10);
    EXPECT_LE(resumeAt, 12);
    const size_t firstPart = noteOnTimes(0).size();
    EXPECT_EQ(firstPart, static_cast<size_t>(resumeAt));
    EXPECT_EQ(sent().last(), QStringLiteral("reset"));

    midi().clear();
    view.followed.clear();
    view.atStep[resumeAt + 5] = [] { form1().PlayAndStop_Click(1); };
    form1().PlayAndStop_Click(0);
    EXPECT_FALSE(IsPlaying);
    ASSERT_FALSE(view.followed.empty());
    EXPECT_EQ(view.followed.front(), resumeAt);
    const int played = static_cast<int>(noteOnTimes(0).size());
    EXPECT_GE(played, 6);
    EXPECT_LE(played, 9);
    // Every note struck was stopped before the device reset.
    int sounding = 0;
    for (const QString& m : sent()) sounding += m.startsWith(QStringLiteral("90")) ? 1 : m.startsWith(QStringLiteral("80")) ? -1 : 0;
    EXPECT_EQ(sounding, 0);
    EXPECT_EQ(form1().PlayPosition, 0);
}

} // namespace
} // namespace melvora
