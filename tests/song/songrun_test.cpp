// A song run on the real clock: its steps go out from the timing thread while
// the UI thread follows them. The messages are those the same run sends on
// virtual time; a UI thread held up does not hold the steps back; mutes,
// edits, Pause and Stop made on the UI thread during the run reach it. On
// both clocks: a Play while a run ends, a failing run, selections, edits.
#include "songplay_fixture.h"

#include "platform/clock.h"
#include "platform/wakeslice.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/playback.h"
#include "song/setupvalues.h"
#include "song/songrun.h"
#include "song/songstate.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <cstdlib>

// Allocations counted while `counting` is set: on every thread but the one
// that set it (the UI thread), and on that one too outside the UI side's
// turns when `here` is set (a run on virtual time plays on the UI thread).
namespace allocations {
std::atomic<bool> counting{false};
std::atomic<bool> here{false};
std::atomic<long> count{0};
std::thread::id uiThread;
void start(bool onThisThreadToo)
{
    uiThread = std::this_thread::get_id();
    count = 0;
    here = onThisThreadToo;
    counting = true;
}
long stop()
{
    counting = false;
    return count.load();
}
} // namespace allocations

// Every form but the aligned ones, which stay the library's (in pairs).
namespace allocations {
void* take(std::size_t size) noexcept
{
    if (counting.load(std::memory_order_relaxed)
        && (std::this_thread::get_id() != uiThread || (here.load() && !melvora::SongRun::onUiSide())))
        ++count;
    return std::malloc(size ? size : 1);
}
} // namespace allocations

void* operator new(std::size_t size)
{
    if (void* p = allocations::take(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocations::take(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocations::take(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocations::take(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace melvora {
namespace {

using test::hex;

// A composer window that runs a hook at a step the UI thread follows. A hook
// of a step the UI thread jumped over (it followed a batch of steps at once)
// runs at the step it followed.
class HookedView : public test::FakeComposerView {
public:
    std::map<int, std::function<void()>> atStep;
protected:
    void runStepHook()
    {
        if (auto it = atStep.begin(); it != atStep.end() && it->first <= form1().PlayStep) {
            auto hook = std::move(it->second);
            atStep.erase(it);
            hook();
        }
    }
};

// ... that also notes every step it follows and runs hooks by their count.
class FollowingView : public HookedView {
public:
    void GetColumn(int) override
    {
        followed.push_back(form1().PlayStep);
        if (auto it = atFollow.find(followed.size()); it != atFollow.end()) it->second();
        runStepHook();
    }
    std::vector<int> followed;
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

// Note-ons of `onsets` sent while the UI side was held from `from` to `to`,
// in the first and in the second half of the hold: the steps went on while
// it was held, to its end, when some went out in its second half.
std::pair<int, int> sentInHalves(const std::vector<double>& onsets, double from, double to)
{
    std::pair<int, int> n;
    for (double t : onsets) {
        if (t > from && t <= (from + to) / 2) ++n.first;
        if (t > (from + to) / 2 && t < to) ++n.second;
    }
    return n;
}

// The UI thread held for a second: the steps due meanwhile still go out.
TEST_F(SongRunTest, AUiThreadHeldUpDoesNotHoldTheStepsBack)
{
    Tempo = 400;   // 37.5 ms a step: the song lasts a second and a half
    constexpr int Steps = 40;
    for (int s = 0; s < Steps; ++s) note(0, s, 60 + s % 2);
    double heldFrom = 0, heldTo = 0;
    view.atStep[4] = [&] {
        heldFrom = programClock().now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        heldTo = programClock().now();
    };
    realClock();
    form1().PlayAndStop_Click(0);
    const std::vector<double> onsets = noteOnTimes(0);
    ASSERT_EQ(onsets.size(), static_cast<size_t>(Steps));
    const auto [firstHalf, secondHalf] = sentInHalves(onsets, heldFrom, heldTo);
    EXPECT_GT(firstHalf, 0);
    EXPECT_GT(secondHalf, 0);
    // Afterwards the marker jumps to the step the song is at instead of
    // replaying the steps it missed, and follows on to the end.
    const auto held = std::find_if(view.followed.begin(), view.followed.end(), [](int s) { return s >= 4; });
    ASSERT_NE(held, view.followed.end());
    ASSERT_NE(held + 1, view.followed.end());
    const auto playedBeforeTheEnd = std::count_if(onsets.begin(), onsets.end(), [&](double t) { return t < heldTo; });
    EXPECT_GE(*(held + 1), playedBeforeTheEnd - 1) << "the marker replayed the steps it missed";
    EXPECT_EQ(view.followed.back(), Steps);
}

// The UI side held up while it has the lists it shares with the run (the
// steps played, the copies of the song): the steps due meanwhile still go
// out, and the marker follows on to the end afterwards.
TEST_F(SongRunTest, AUiSideHeldWhileTakingTheStepsPlayedDoesNotHoldTheStepsBack)
{
    Tempo = 400;   // 37.5 ms a step
    constexpr int Steps = 40;
    for (int s = 0; s < Steps; ++s) note(0, s, 60 + s % 2);
    double heldFrom = 0, heldTo = 0;
    view.atStep[4] = [&] {
        SongRun::setWhileTakingPlayed([&heldFrom, &heldTo] {
            if (heldTo > 0) return;   // once
            heldFrom = programClock().now();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            heldTo = programClock().now();
        });
    };
    realClock();
    form1().PlayAndStop_Click(0);
    SongRun::setWhileTakingPlayed({});
    ASSERT_GT(heldTo, heldFrom);
    const std::vector<double> onsets = noteOnTimes(0);
    ASSERT_EQ(onsets.size(), static_cast<size_t>(Steps));
    const auto [firstHalf, secondHalf] = sentInHalves(onsets, heldFrom, heldTo);
    EXPECT_GT(firstHalf, 0);
    EXPECT_GT(secondHalf, 0);
    ASSERT_FALSE(view.followed.empty());
    EXPECT_EQ(view.followed.back(), Steps);
}

// A mute and a note drawn while the song plays reach the steps that follow:
// the muted channel falls silent within a second, and the note drawn a
// second ahead of the run sounds once.
TEST_F(SongRunTest, MutesAndEditsMadeDuringTheRunReachIt)
{
    Tempo = 400;   // 37.5 ms a step: the song lasts over two seconds
    constexpr int Steps = 60;
    for (int s = 0; s < Steps; ++s) {
        note(0, s, 60);
        note(1, s, 62);
    }
    double mutedAt = 0;
    view.atStep[6] = [&mutedAt] {
        mutedAt = programClock().now();
        TrackHidden[1] = -1;
        NoteArray(2, std::min(form1().PlayStep + 28, Steps - 1)) = 70;   // over a second ahead
    };
    realClock();
    form1().PlayAndStop_Click(0);
    const std::vector<double> channel1 = noteOnTimes(1);
    ASSERT_GE(channel1.size(), 7u);   // steps 0..6 played before the mute
    EXPECT_LT(channel1.back() - mutedAt, 1.0) << channel1.size() << " notes on the muted channel";
    EXPECT_EQ(noteOnTimes(0).size(), static_cast<size_t>(Steps));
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
    Tempo = 400;   // 37.5 ms a step: the song lasts a second and a half
    constexpr int Steps = 40;
    for (int s = 0; s < Steps; ++s) note(0, s, 60 + s % 2);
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
    EXPECT_EQ(noteOnTimes(0).size(), static_cast<size_t>(Steps));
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
    // Steps every 37.5 ms: over twenty of them are due in the second closed.
    EXPECT_GT(playThroughAReopen(1000, 0), 0);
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
// reach the next pass, and Stop ends the loop. A busy machine may hold the
// UI thread past a step, which it then jumps over (the marker goes to the
// latest step): the passes are read from what it followed and what sounded.
TEST_F(SongRunTest, ALoopingRunStartsEachPassAtStepZeroWithWhatChangedMeanwhile)
{
    Tempo = 400;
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
    // Within a pass the marker only moves on, over the song's four steps;
    // each fall back is a new pass from the start.
    std::vector<std::vector<int>> passes(1);
    for (size_t i = 0; i < view.followed.size(); ++i) {
        const int s = view.followed[i];
        EXPECT_TRUE(s >= 0 && s <= 3) << s;
        if (i > 0 && s <= view.followed[i - 1]) passes.emplace_back();
        passes.back().push_back(s);
    }
    ASSERT_GE(passes.size(), 3u);
    // Each pass struck channel 0's first note at its step 0; channel 1's
    // note, drawn during the first pass, sounded once in every pass after it
    // (the last may have been stopped before its step 1).
    std::vector<int> channelOneStrikes;
    uint32_t firstKey = 0;   // the key of step 0, the first struck
    for (const auto& e : midi().events()) {
        if (e.kind != MidiEvent::Message || (e.msg >> 16 & 0xFF) == 0) continue;
        if ((e.msg & 0xFF) == 0x90 && firstKey == 0) firstKey = e.msg & 0xFF00;
        if ((e.msg & 0xFFFF) == (0x90 | firstKey)) channelOneStrikes.push_back(0);
        else if ((e.msg & 0xFF) == 0x91 && !channelOneStrikes.empty()) ++channelOneStrikes.back();
    }
    ASSERT_GE(channelOneStrikes.size(), passes.size());
    EXPECT_EQ(channelOneStrikes.front(), 0);
    for (size_t p = 1; p + 1 < channelOneStrikes.size(); ++p) EXPECT_EQ(channelOneStrikes[p], 1) << "pass " << p;
    EXPECT_LE(channelOneStrikes.back(), 1);
    EXPECT_NEAR(form1().PassStepTime, stepSeconds(800), 1e-12);
}

// Pause stops at the next step and remembers it; Play resumes there; Stop
// lets one more step go and stops every note. Each step strikes a key of its
// own, so what sounded tells which steps played. A busy machine may give the
// UI thread its turn late (the pause and the stop then come some steps on):
// time is bounded only where no machine can miss, a second for a request to
// take hold, in a song three seconds long.
TEST_F(SongRunTest, PauseResumeAndStopFromTheUiThread)
{
    Tempo = 400;   // 37.5 ms a step
    constexpr int Steps = 80;
    const auto keyOf = [](int step) { return 127 - (24 + step); };   // row 24 + step
    for (int s = 0; s < Steps; ++s) note(0, s, 24 + s);
    // The steps struck, in order, with their times.
    const auto struck = [&] {
        std::vector<std::pair<int, double>> out;
        for (const auto& e : midi().events())
            if (e.kind == MidiEvent::Message && (e.msg & 0xFF) == 0x90 && (e.msg >> 16 & 0x7F) > 0)
                out.emplace_back(keyOf(0) - static_cast<int>(e.msg >> 8 & 0x7F), e.time);
        return out;
    };
    const auto expectFrom = [](const std::vector<std::pair<int, double>>& played, int first) {
        for (size_t i = 0; i < played.size(); ++i)
            EXPECT_EQ(played[i].first, first + static_cast<int>(i)) << "the " << i << "th step struck";
    };
    double pausedAt = 0;
    view.atStep[9] = [&pausedAt] {
        pausedAt = programClock().now();
        IsPaused = true;
    };
    realClock();
    form1().PlayAndStop_Click(0);
    EXPECT_FALSE(IsPlaying);
    EXPECT_TRUE(IsPaused);
    // Paused where the run stopped, past the step that asked (the UI thread
    // followed step 9, so 0..9 have played): every step up to there played
    // once, in order, and nothing after it.
    const int resumeAt = form1().PlayPosition;
    EXPECT_GE(resumeAt, 10);
    EXPECT_LT(resumeAt, Steps);
    const auto before = struck();
    ASSERT_EQ(before.size(), static_cast<size_t>(resumeAt));
    ASSERT_FALSE(before.empty());
    expectFrom(before, 0);
    EXPECT_LT(before.back().second - pausedAt, 1.0) << "the pause took hold a second after it was asked";
    EXPECT_EQ(sent().last(), QStringLiteral("reset"));   // what still sounded, silenced

    midi().clear();
    view.followed.clear();
    double stoppedAt = 0;
    view.atStep[resumeAt + 5] = [&stoppedAt] {
        stoppedAt = programClock().now();
        form1().PlayAndStop_Click(1);
    };
    const double resumedAt = programClock().now();
    form1().PlayAndStop_Click(0);
    EXPECT_FALSE(IsPlaying);
    // The run resumed at the paused step and played on from there until the
    // Stop, which took hold within a second.
    const auto after = struck();
    ASSERT_GE(after.size(), 6u);
    expectFrom(after, resumeAt);
    EXPECT_LT(after.back().first, Steps - 1) << "the song played to its end";
    EXPECT_LT(after.back().second - stoppedAt, 1.0) << "the stop took hold a second after it was asked";
    // The marker followed the resumed run: from the paused step on, forward
    // only, from a step that sounded within a second of the Play, up to the
    // last step struck.
    ASSERT_FALSE(view.followed.empty());
    EXPECT_GE(view.followed.front(), resumeAt);
    EXPECT_TRUE(std::is_sorted(view.followed.begin(), view.followed.end()));
    const int firstFollowed = view.followed.front() - resumeAt;
    ASSERT_LT(firstFollowed, static_cast<int>(after.size()));
    EXPECT_LT(after[static_cast<size_t>(firstFollowed)].second - resumedAt, 1.0);
    EXPECT_GE(view.followed.back(), after.back().first);
    // Every note struck was stopped before the device reset.
    int sounding = 0;
    for (const QString& m : sent()) sounding += m.startsWith(QStringLiteral("90")) ? 1 : m.startsWith(QStringLiteral("80")) ? -1 : 0;
    EXPECT_EQ(sounding, 0);
    EXPECT_EQ(form1().PlayPosition, 0);
}

// A device that only counts what it is sent (the test log would allocate
// as it grows).
class CountingPort : public MidiOutPort {
public:
    explicit CountingPort(std::atomic<long>& sent) : sent_(sent) {}
    void send(uint8_t, uint8_t, uint8_t) override { ++sent_; }
    void reset() override {}
private:
    std::atomic<long>& sent_;
};

class CountingSystem : public MidiSystem {
public:
    int deviceCount() override { return 1; }
    QString deviceName(int) override { return QStringLiteral("counting"); }
    std::unique_ptr<MidiOutPort> open(int, MMRESULT& err) override
    {
        err = MMSYSERR_NOERROR;
        return std::make_unique<CountingPort>(sent);
    }
    std::atomic<long> sent{0};
};

// The run allocates nothing per step (nor does its wake of the UI thread): a
// run of 16 steps makes as many allocations on its side as one of 4, with a
// strummed chord on every note, drums and instruments, on both clocks (after
// a first run, which sets up what lasts).
TEST_F(SongRunTest, TheTimingThreadAllocatesNothingBetweenTwoSteps)
{
    auto counting = std::make_unique<CountingSystem>();
    CountingSystem& system = *counting;
    midiOutClose(hMidiOut);
    auto previous = setMidiSystem(std::move(counting));
    ASSERT_EQ(midiOutOpen(&hMidiOut, 0), MMSYSERR_NOERROR);
    Tempo = 1380;   // 10.9 ms a step; each strum takes 115 ms of it
    frmsetupValues().setChkstrumValue(0, 1);
    for (const bool real : {false, true}) {
        SCOPED_TRACE(real ? "real clock" : "virtual time");
        if (real) realClock();
        for (int s = 0; s < 16; ++s) {   // the song of the clock before goes
            NoteArray(0, s) = NoteArray(10, s) = -1;
            PolyArray(1, s) = 0;
        }
        std::map<int, long> made;
        for (const int steps : {4, 4, 16}) {   // the longer song holds the shorter one
            for (int s = 0; s < steps; ++s) {
                note(0, s, 60 + s % 3, 0, s % 2 ? 0 : 40);
                PolyArray(1, s) = static_cast<int16_t>(1 + s % 3);   // a chord on every note
                if (s % 4 == 0) note(10, s, 0, 0, 131 + s % 3);
            }
            const long sentBefore = system.sent.load();
            allocations::start(!real);
            form1().PlayAndStop_Click(0);
            made[steps] = allocations::stop();
            // Root, three tones and a release of each, at least.
            EXPECT_GT(system.sent.load() - sentBefore, 5 * steps) << steps << " steps";
        }
        EXPECT_EQ(made[16], made[4]) << made[4] << " allocations in a run of 4 steps, " << made[16] << " in one of 16";
    }
    frmsetupValues().setChkstrumValue(0, 0);
    midiOutClose(hMidiOut);
    setMidiSystem(std::move(previous));
    midiOutOpen(&hMidiOut, 0);
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

using test::hex;

// What runs on both clocks: the same run plays on the timing thread (real
// clock) and on the calling thread (virtual time).
enum class ClockKind { Virtual, Real };

// A composer window that records the depth of runs at every step it follows
// and runs a hook at a step, and one at every step it follows.
class DepthView : public HookedView {
public:
    void GetColumn(int) override
    {
        depths.push_back(form1().RunDepth);
        runStepHook();
        if (eachStep) eachStep();
    }
    std::vector<int> depths;
    std::function<void()> eachStep;
};

class SongRunControlTest : public test::SongPlayFixture, public ::testing::WithParamInterface<ClockKind> {
protected:
    test::FakeComposerView& playView() override { return view; }
    void SetUp() override
    {
        SongPlayFixture::SetUp();
        if (GetParam() == ClockKind::Real) setClock(std::make_unique<MonotonicClock>());
    }
    // Runs `f` `seconds` from now: on virtual time at that time, on the real
    // clock from the event loop.
    static void later(double seconds, std::function<void()> f)
    {
        if (auto* v = dynamic_cast<VirtualClock*>(&programClock())) {
            v->at(v->now() + seconds, std::move(f));
            return;
        }
        QTimer::singleShot(static_cast<int>(seconds * 1000), QCoreApplication::instance(), std::move(f));
    }
    void TearDown() override
    {
        view.eachStep = nullptr;
        SongPlayFixture::TearDown();
    }
    // Runs `stop` on the UI thread, as it follows the steps, once the run has
    // sent `count` note-ons: a run that started late on a busy machine still
    // plays them all.
    void stopAfterNoteOns(int count, std::function<void()> stop)
    {
        view.eachStep = [this, count, stop = std::move(stop), done = false]() mutable {
            if (done) return;
            int ons = 0;
            for (const QString& m : notesAndResets()) ons += m.startsWith(QStringLiteral("90"));
            if (ons < count) return;
            done = true;
            stop();
        };
    }
    // Note-on and note-off messages, and "reset", in the order sent.
    QStringList notesAndResets() const
    {
        QStringList out;
        for (const auto& e : const_cast<SongRunControlTest*>(this)->midi().events()) {
            if (e.kind == MidiEvent::Reset) out << QStringLiteral("reset");
            if (e.kind == MidiEvent::Message && ((e.msg & 0xF0) == 0x90 || (e.msg & 0xF0) == 0x80)) out << hex(e.msg);
        }
        return out;
    }
    DepthView view;
};

// Play pressed while a stopped run (of the song or of a selection) plays its
// last step: the song's new run starts once the old one has ended (the old
// run's notes are stopped and a song run's reset sent before the new run's
// first note), never inside it, and every key is struck once per run.
TEST_P(SongRunControlTest, PlayDuringAStopsLastStepStartsWhenThatRunHasEnded)
{
    Tempo = 400;   // 37.5 ms a step
    for (int s = 0; s < 6; ++s) note(0, s, 60 + s);   // keys 67 down to 62
    const double step = stepSeconds(Tempo);
    for (const bool selection : {false, true}) {
        SCOPED_TRACE(selection ? "a selection stopped" : "the song stopped");
        midi().clear();
        view.depths.clear();
        int plays = 0;
        view.atStep[2] = [&] {
            form1().PlayAndStop_Click(1);
            // During the wait for the stop's last step.
            later(step / 2, [&] {
                ++plays;
                form1().PlayAndStop_Click(0);
            });
        };
        if (selection) {
            form1().PlayPosition = 0;
            form1().SelStartView = 0;
            form1().SelEndCopy = 5;
            IsPlaying = true;
            form1().PlaySelection();
            IsPlaying = false;
        } else {
            form1().PlayAndStop_Click(0);
        }
        EXPECT_EQ(plays, 1);
        EXPECT_FALSE(IsPlaying);
        EXPECT_EQ(form1().RunDepth, 0);
        for (int d : view.depths) EXPECT_EQ(d, 1);
        // The new run begins with step 0's key struck a second time.
        const QStringList sent = notesAndResets();
        const qsizetype newRun = sent.indexOf(QStringLiteral("90 43 7F"), 1);
        ASSERT_GT(newRun, 0);
        const QStringList first = sent.mid(0, newRun), second = sent.mid(newRun);
        int sounding = 0;
        for (const QString& m : first) sounding += m.startsWith('9') ? 1 : m.startsWith('8') ? -1 : 0;
        EXPECT_EQ(sounding, 0) << "the old run's notes stopped before the new run";
        EXPECT_EQ(first.count(QStringLiteral("reset")), selection ? 0 : 1);
        if (!selection) {
            EXPECT_EQ(first.last(), QStringLiteral("reset"));
        }
        QStringList ons;
        for (const QString& m : second)
            if (m.startsWith('9')) ons << m;
        EXPECT_EQ(ons, QStringList({"90 43 7F", "90 42 7F", "90 41 7F", "90 40 7F", "90 3F 7F", "90 3E 7F"}));
        EXPECT_EQ(second.count(QStringLiteral("reset")), 1);
        EXPECT_EQ(second.last(), QStringLiteral("reset"));
    }
}

// A Play pressed while a run plays only stops it; a selection pressed while
// a run is under way plays nothing of its own.
TEST_P(SongRunControlTest, NoRunStartsInsideAnother)
{
    Tempo = 400;   // 37.5 ms a step: the song lasts a second and a half
    for (int s = 0; s < 40; ++s) note(0, s, 60);
    form1().SelStartView = 0;
    form1().SelEndCopy = 4;
    view.atStep[1] = [] {
        const bool playing = IsPlaying;
        form1().PlaySelection();
        IsPlaying = playing;
    };
    double stoppedAt = -1;
    view.atStep[3] = [&stoppedAt] {
        stoppedAt = programClock().now();
        form1().PlayAndStop_Click(0);   // a second Play: Stop
    };
    form1().PlayAndStop_Click(0);
    for (int d : view.depths) EXPECT_EQ(d, 1);
    // Steps 0..3 played; the Stop took hold within a second.
    std::vector<double> ons;
    for (const auto& e : midi().events())
        if (e.kind == MidiEvent::Message && (e.msg & 0xFF) == 0x90) ons.push_back(e.time);
    ASSERT_GE(ons.size(), 4u);
    ASSERT_GE(stoppedAt, 0);
    EXPECT_LT(ons.back() - stoppedAt, 1.0) << ons.size() << " steps played";
    EXPECT_FALSE(form1().PlayingSelection);
}

// A device whose sending fails on the run's side (an instrument that cannot
// load, no memory): the run ends as a Stop does, the notes it sounded are
// stopped, the user is told once, and the song is kept.
class FailingPort : public MidiOutPort {
public:
    FailingPort(std::unique_ptr<MidiOutPort> inner, std::function<void(uint32_t)> check)
        : inner_(std::move(inner)), check_(std::move(check)) {}
    void send(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        check_(packShortMsg(status, data1, data2));
        inner_->send(status, data1, data2);
    }
    void reset() override { inner_->reset(); }
private:
    std::unique_ptr<MidiOutPort> inner_;
    std::function<void(uint32_t)> check_;
};

class FailingSystem : public MidiSystem {
public:
    FailingSystem(RecordingMidiSystem& inner, std::function<void(uint32_t)> check) : inner_(inner), check_(std::move(check)) {}
    int deviceCount() override { return inner_.deviceCount(); }
    QString deviceName(int id) override { return inner_.deviceName(id); }
    std::unique_ptr<MidiOutPort> open(int id, MMRESULT& err) override
    {
        auto port = inner_.open(id, err);
        return port ? std::make_unique<FailingPort>(std::move(port), check_) : nullptr;
    }
private:
    RecordingMidiSystem& inner_;
    std::function<void(uint32_t)> check_;
};

TEST_P(SongRunControlTest, AFailureOnTheRunsSideEndsTheRunAndIsToldOnce)
{
    struct Case {
        const char* name;
        std::function<void(uint32_t)> check;
    };
    const Case cases[] = {
        {"an instrument that cannot load",
         [](uint32_t msg) {
             if ((msg & 0xFF) == 0xC0 && ((msg >> 8) & 0x7F) == 40)
                 throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         }},
        {"no memory for a note", [](uint32_t msg) {
             if (msg == packShortMsg(0x90, 64, 127)) throw std::bad_alloc();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        form1().PlayWatch = StopWatchNew();
        Tempo = 400;
        for (int s = 0; s < 8; ++s) note(0, s, 60 + s, 0, s < 3 ? 0 : 40);   // instrument 40 and key 64 from step 3 on
        auto previous = setMidiSystem(std::make_unique<FailingSystem>(midi(), c.check));
        midiOutOpen(&hMidiOut, 0);
        midi().clear();
        msgs().clear();
        form1().PlayAndStop_Click(0);
        EXPECT_FALSE(IsPlaying);
        EXPECT_EQ(form1().RunDepth, 0);
        ASSERT_EQ(msgs().shown().size(), 1u);
        EXPECT_TRUE(msgs().shown()[0].text.startsWith(QStringLiteral("The song stopped playing")))
            << msgs().shown()[0].text.toStdString();
        EXPECT_EQ(NoteArray(0, 7), 67);   // the song kept
        const QStringList sent = notesAndResets();
        int ons = 0;
        for (const QString& m : sent) ons += m.startsWith(QStringLiteral("90"));
        EXPECT_EQ(ons, 3);   // steps 0..2; the failing step sounds nothing new
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last(), QStringLiteral("reset"));
        // Every note struck is stopped.
        std::set<QString> sounding;
        for (const QString& m : sent) {
            if (m.startsWith(QStringLiteral("90"))) sounding.insert(m.mid(3, 2));
            if (m.startsWith(QStringLiteral("80"))) sounding.erase(m.mid(3, 2));
        }
        EXPECT_TRUE(sounding.empty());
        midiOutClose(hMidiOut);
        hMidiOut = 0;
        setMidiSystem(std::move(previous));
        midiOutOpen(&hMidiOut, 0);
    }
}

// A selection plays through the same run on both clocks: the same messages,
// its first step kept for the next selection run.
TEST_P(SongRunControlTest, ASelectionRunPlaysItsStepsAndLoopsOverThem)
{
    Tempo = 400;
    for (int s = 0; s < 12; ++s) note(0, s, 60 + s);   // key 67 - s at step s
    form1().PlayPosition = 5;
    form1().SelStartView = 0;
    form1().SelEndCopy = 8;
    IsPlaying = true;
    form1().PlaySelection();
    IsPlaying = false;
    QStringList ons;
    for (const QString& m : notesAndResets())
        if (m.startsWith('9')) ons << m;
    EXPECT_EQ(ons, QStringList({"90 3E 7F", "90 3D 7F", "90 3C 7F", "90 3B 7F"}));
    EXPECT_EQ(notesAndResets().count(QStringLiteral("reset")), 0);
    EXPECT_EQ(form1().PlayPosition, 5);
    EXPECT_FALSE(form1().PlayingSelection);

    // Looping over the selection; Stop once two passes have played.
    midi().clear();
    LoopPlay = true;
    view.depths.clear();
    stopAfterNoteOns(8, [] { IsPlaying = false; });
    IsPlaying = true;
    form1().PlaySelection();
    IsPlaying = false;
    LoopPlay = false;
    ons.clear();
    for (const QString& m : notesAndResets())
        if (m.startsWith('9')) ons << m;
    ASSERT_GE(ons.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ons[i], QStringList({"90 3E 7F", "90 3D 7F", "90 3C 7F", "90 3B 7F"})[i % 4]) << i;
    for (int d : view.depths) EXPECT_EQ(d, 1);
}

// A note drawn while the song plays sounds at its step: the change count of
// the song's arrays hands the run a fresh copy. On virtual time it is drawn
// two steps ahead of the run; on the real clock over a second ahead, which
// no busy machine can miss.
TEST_P(SongRunControlTest, AnEditDuringPlayReachesTheNextStep)
{
    Tempo = 400;   // 37.5 ms a step
    constexpr int Steps = 40;
    for (int s = 0; s < Steps; ++s) note(0, s, 60);
    const int ahead = GetParam() == ClockKind::Real ? 28 : 2;
    int drawnAt = -1;
    view.atStep[4] = [&] {
        drawnAt = std::min(form1().PlayStep + ahead, Steps - 1);
        NoteArray(1, drawnAt) = 62;
    };
    form1().PlayAndStop_Click(0);
    // Channel 1's note goes out with channel 0's at its step: after that
    // step's note of channel 0, before the next step's.
    int channel0 = 0;
    std::vector<int> channel1;   // channel 0's notes struck before each
    for (const auto& e : midi().events()) {
        if (e.kind != MidiEvent::Message) continue;
        if ((e.msg & 0xFF) == 0x90) ++channel0;
        if ((e.msg & 0xFF) == 0x91) channel1.push_back(channel0);
    }
    ASSERT_GE(drawnAt, 0);
    EXPECT_EQ(channel0, Steps);
    EXPECT_EQ(channel1, std::vector<int>{drawnAt + 1});
}

// A song nobody changes is played from the copy taken at the start: a whole
// run, two passes of a loop with chords, drums and the studio's progress
// included, is handed no other copy; one edit hands it one.
TEST_P(SongRunControlTest, ARunOfAnUnchangedSongIsHandedNoNewCopy)
{
    Tempo = 400;
    for (int s = 0; s < 10; ++s) note(0, s, 60 + s % 3, 0, 0);
    PolyArray(1, 2) = 1;
    note(10, 1, 0, 0, 131);
    note(10, 4, 0, 0, 131);
    LoopPlay = true;
    ShowPlayPosition = true;
    // Eleven steps a pass (0..10): Stop during the second.
    stopAfterNoteOns(11, [] { form1().PlayAndStop_Click(1); });
    const long before = SongRun::offeredCount();
    form1().PlayAndStop_Click(0);
    LoopPlay = false;
    int ons = 0;
    for (const QString& m : notesAndResets()) ons += m.startsWith(QStringLiteral("90"));
    EXPECT_GT(ons, 10);   // into the second pass
    EXPECT_EQ(SongRun::offeredCount(), before);

    view.atStep[3] = [] { NoteArray(1, 6) = 62; };
    const long beforeEdit = SongRun::offeredCount();
    form1().PlayAndStop_Click(0);
    EXPECT_EQ(SongRun::offeredCount(), beforeEdit + 1);
}

// A UI side held up while it takes the steps played: every step is still
// handed over to it before the next step goes out, never a step late.
TEST_P(SongRunControlTest, EveryStepIsHandedOverBeforeTheNextGoesOut)
{
    Tempo = 400;   // 37.5 ms a step
    for (int s = 0; s < 12; ++s) note(0, s, 40 + s);   // a key struck at every step
    std::vector<long> handed;   // at each key struck: the steps the UI side had been handed
    auto previous = setMidiSystem(std::make_unique<FailingSystem>(midi(), [&handed](uint32_t msg) {
        if ((msg & 0xFF) == 0x90 && ((msg >> 16) & 0x7F) > 0)
            handed.push_back(form1().currentRun() ? form1().currentRun()->handedOver() : -1);
    }));
    midiOutOpen(&hMidiOut, 0);
    bool heldOnce = false;
    view.atStep[4] = [&heldOnce] {
        SongRun::setWhileTakingPlayed([&heldOnce] {
            if (std::exchange(heldOnce, true)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(90));   // over two steps
        });
    };
    form1().PlayAndStop_Click(0);
    SongRun::setWhileTakingPlayed({});
    midiOutClose(hMidiOut);
    hMidiOut = 0;
    setMidiSystem(std::move(previous));
    midiOutOpen(&hMidiOut, 0);
    EXPECT_TRUE(heldOnce);
    ASSERT_EQ(handed.size(), 12u);
    for (size_t i = 0; i < handed.size(); ++i) EXPECT_GE(handed[i], static_cast<long>(i)) << "step " << i;
}

// A song cleared (or another opened, which clears it first) while it plays:
// the run ends there and then, its notes stopped and the device reset.
TEST_P(SongRunControlTest, ClearingTheSongDuringPlayEndsTheRunAtOnce)
{
    Tempo = 400;   // 37.5 ms a step: the song lasts three seconds
    for (int s = 0; s < 80; ++s) note(0, s, 60, 0, 0);
    double clearedAt = 0, clearReturnedAt = 0;
    view.atStep[3] = [&] {
        clearedAt = programClock().now();
        form1().ClearNoteArrays();
        clearReturnedAt = programClock().now();
    };
    form1().PlayAndStop_Click(0);
    const double returnedAt = programClock().now();
    EXPECT_FALSE(IsPlaying);
    EXPECT_LT(returnedAt - clearedAt, 1.0);
    // No note after the clear; the device reset by the time it returned (on
    // the real clock; on virtual time no time passes meanwhile).
    double lastOn = 0, reset = 0;
    for (const auto& e : midi().events()) {
        if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) lastOn = e.time;
        if (e.kind == MidiEvent::Reset) reset = e.time;
    }
    EXPECT_LE(lastOn, clearedAt);
    EXPECT_GE(reset, clearedAt);
    EXPECT_LE(reset, clearReturnedAt);
    const QStringList sent = notesAndResets();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last(), QStringLiteral("reset"));
    EXPECT_EQ(sent[sent.size() - 2], QStringLiteral("80 43 00"));   // the note sounding, stopped
}

// Playing leaves the UI thread's scheduling as it found it (class, nice
// level and time slice): a thread that paints a page for milliseconds at a
// time must not be cut into short slices, or the window system it hands the
// page to runs in its place.
TEST_P(SongRunControlTest, PlayingLeavesTheUiThreadsSchedulingAsItWas)
{
    ThreadScheduling before{}, after{};
    ASSERT_TRUE(readThreadScheduling(before));
    Tempo = 400;
    for (int s = 0; s < 4; ++s) note(0, s, 60);
    form1().PlayAndStop_Click(0);
    ASSERT_TRUE(readThreadScheduling(after));
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.nice, before.nice);
    EXPECT_EQ(after.runtime, before.runtime);
}

INSTANTIATE_TEST_SUITE_P(BothClocks, SongRunControlTest, ::testing::Values(ClockKind::Virtual, ClockKind::Real),
                         [](const ::testing::TestParamInfo<ClockKind>& info) {
                             return info.param == ClockKind::Virtual ? std::string("VirtualTime") : std::string("RealClock");
                         });

} // namespace
} // namespace melvora
