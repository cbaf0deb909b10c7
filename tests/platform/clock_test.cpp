#include "platform/clock.h"
#include "test_support.h"

using namespace melvora;
using namespace melvora::test;

namespace {
class ClockTest : public MelvoraTest {};
} // namespace

TEST_F(ClockTest, StopwatchIndexes)
{
    EXPECT_EQ(StopWatchBegin(0), 0);
    const int before = StopWatchCount();   // the composer's own stopwatch may exist
    const int w = StopWatchNew();
    EXPECT_EQ(w, before + 1);
    EXPECT_EQ(StopWatchCount(), before + 1);
    EXPECT_EQ(StopWatchBegin(w + 1), 0);
    EXPECT_EQ(StopWatchBegin(w), 1);
    EXPECT_EQ(StopWatchBegin(w), 1);      // a restart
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
