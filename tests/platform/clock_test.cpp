#include "platform/clock.h"
#include "test_support.h"

using namespace melvora;
using namespace melvora::test;

namespace {
class ClockTest : public MelvoraTest {};
} // namespace

TEST_F(ClockTest, StopwatchIndexesAndReadings)
{
    EXPECT_EQ(StopWatchSeconds(0), -1.0f);
    EXPECT_EQ(StopWatchBegin(0), 0);
    const int before = StopWatchCount();   // the composer's own stopwatch may exist
    const int w = StopWatchNew();
    EXPECT_EQ(w, before + 1);
    EXPECT_EQ(StopWatchCount(), before + 1);
    EXPECT_EQ(StopWatchSeconds(w + 1), -1.0f);
    EXPECT_EQ(StopWatchBegin(w + 1), 0);
    EXPECT_EQ(StopWatchSeconds(w), 0.0f);   // never started
    vclock().advance(5);
    EXPECT_EQ(StopWatchSeconds(w), 0.0f);
    EXPECT_EQ(StopWatchBegin(w), 1);
    vclock().advance(1.5);
    EXPECT_FLOAT_EQ(StopWatchSeconds(w), 1.5f);
    vclock().advance(0.5);
    EXPECT_FLOAT_EQ(StopWatchSeconds(w), 2.0f);   // reading does not stop it
}

TEST_F(ClockTest, WaitsCountFromTheirOwnCall)
{
    const int w = StopWatchNew();
    StopWatchBegin(w);
    vclock().advance(1.0);
    PauseFor(w, 0.25f);
    EXPECT_NEAR(vclock().now(), 1.25, 1e-6);
    PauseForYield(w, 0.5f);
    EXPECT_NEAR(vclock().now(), 1.75, 1e-6);
}

TEST_F(ClockTest, WaitsThatReturnAtOnce)
{
    const int started = StopWatchNew();
    StopWatchBegin(started);
    const int never = StopWatchNew();
    struct Case { int watch; float seconds; };
    const Case cases[] = {{started, 0.0f}, {started, -1.0f}, {never, 1.0f}, {0, 1.0f}, {99, 1.0f}};
    for (const Case& c : cases) {
        const int sleeps = vclock().sleeps();
        PauseFor(c.watch, c.seconds);
        PauseForYield(c.watch, c.seconds);
        EXPECT_EQ(vclock().sleeps(), sleeps) << c.watch << " " << c.seconds;
        EXPECT_EQ(vclock().now(), 0.0);
    }
}

TEST_F(ClockTest, RestartDuringAWaitProlongsIt)
{
    const int w = StopWatchNew();
    StopWatchBegin(w);
    vclock().at(0.3, [w] { StopWatchBegin(w); });
    PauseFor(w, 0.5f);
    // The restart at 0.3 makes the reading start again; the wait ends when it reaches 0.5.
    EXPECT_NEAR(vclock().now(), 0.8, 1e-6);
}

TEST_F(ClockTest, WaitSecondsAndHandlersDuringWaits)
{
    int ran = 0;
    vclock().at(0.1, [&ran] { ++ran; });
    WaitSeconds(0.2);
    EXPECT_EQ(ran, 1);
    EXPECT_NEAR(vclock().now(), 0.2, 1e-9);
    WaitSeconds(-1);
    EXPECT_NEAR(vclock().now(), 0.2, 1e-9);
}

TEST(MonotonicClockTest, StopwatchOnTheRealClock)
{
    setClock(std::make_unique<MonotonicClock>());
    resetStopWatches();
    const int w = StopWatchNew();
    StopWatchBegin(w);
    PauseFor(w, 0.02f);
    const float s = StopWatchSeconds(w);
    EXPECT_GE(s, 0.02f);
    // Never started: returns at once (far below the 10 s asked, even on a loaded machine).
    PauseFor(StopWatchNew(), 10.0f);
    EXPECT_LT(StopWatchSeconds(w), 5.0f);
}

TEST(MonotonicClockTest, WorkAheadRunsOnlyWhereItEndsBeforeTheNextStep)
{
    setClock(std::make_unique<MonotonicClock>());
    EXPECT_TRUE(RoomBeforeDeadline(IdleWorkSeconds));   // no step is awaited
    QObject context;
    bool ran = false;
    RunWhenRoom(&context, [&ran] { ran = true; });
    // A step due in 4 ms: no room for the work, which waits past the step.
    bool roomSeen = false;
    WaitUntil(programClock().now() + 0.004, [&roomSeen] {
        roomSeen = roomSeen || RoomBeforeDeadline(IdleWorkSeconds);
        return true;
    });
    EXPECT_FALSE(roomSeen);
    EXPECT_FALSE(ran);
    // The next step is far off: the work runs while it is awaited.
    const double start = programClock().now();
    WaitUntil(start + 5.0, [&ran] { return !ran; });
    EXPECT_TRUE(ran);
    EXPECT_LT(programClock().now() - start, 4.0);
    EXPECT_TRUE(RoomBeforeDeadline(IdleWorkSeconds));   // the wait's deadline is gone with it

    // Work whose window is gone by then does not run.
    auto* gone = new QObject;
    bool ranForGone = false;
    RunWhenRoom(gone, [&ranForGone] { ranForGone = true; });
    delete gone;
    WaitUntil(programClock().now() + 0.05);
    EXPECT_FALSE(ranForGone);
}
