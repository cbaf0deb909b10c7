// The margin ahead of a due time at which the timing thread stops sleeping
// and watches the clock: widened by a late wake, narrowed again by on-time
// ones, and never outside its bounds.
#include "platform/wakeahead.h"

#include <gtest/gtest.h>

namespace melvora {
namespace {

TEST(WakeAheadTest, ALateWakeWidensTheMarginBeyondItsLatenessWithinTheBound)
{
    struct Case {
        double late;       // seconds
        double atLeast;    // the margin after that wake
        double atMost;
    };
    const Case cases[] = {
        {0.0, WakeAhead::Least, 0.0015},                  // on time: no wider than before
        {0.0008, 0.0015 * WakeAhead::Shrink, 0.0015},     // less late than the margin
        {0.002, 0.002 + WakeAhead::Spare, 0.002 + WakeAhead::Spare},
        {0.034, WakeAhead::Most, WakeAhead::Most},        // a 34 ms stall: the bound
        {-0.001, WakeAhead::Least, 0.0015},               // woken early
    };
    for (const Case& c : cases) {
        WakeAhead w;
        w.woke(c.late);
        EXPECT_GE(w.seconds(), c.atLeast - 1e-12) << "late " << c.late;
        EXPECT_LE(w.seconds(), c.atMost + 1e-12) << "late " << c.late;
    }
}

TEST(WakeAheadTest, OnTimeWakesNarrowTheMarginBackToTheLeastOverSomeSeconds)
{
    WakeAhead w;
    w.woke(0.01);
    ASSERT_DOUBLE_EQ(w.seconds(), WakeAhead::Most);
    // A hundred steps on time later (under four seconds at Tempo 400) the
    // margin is still wider than half the bound ...
    for (int i = 0; i < 100; ++i) w.woke(0.00005);
    EXPECT_GT(w.seconds(), WakeAhead::Most / 2);
    // ... and after a thousand it is back at the least.
    for (int i = 0; i < 900; ++i) w.woke(0.00005);
    EXPECT_DOUBLE_EQ(w.seconds(), WakeAhead::Least);
    // Wakes a little late keep it just wider than their lateness.
    for (int i = 0; i < 1000; ++i) w.woke(0.0004);
    EXPECT_NEAR(w.seconds(), 0.0004 + WakeAhead::Spare, 1e-9);
}

} // namespace
} // namespace melvora
