// The margin ahead of a due time at which the timing thread stops sleeping
// and watches the clock: it covers the wakes seen lately but for the latest
// few, and never leaves its bounds.
#include "platform/wakeahead.h"

#include <gtest/gtest.h>

#include <vector>

namespace melvora {
namespace {

TEST(WakeAheadTest, TheMarginCoversTheLastWakesButTheLatestFew)
{
    struct Case {
        const char* what;
        std::vector<double> wakes;   // seconds late, oldest first
        double margin;
    };
    const std::vector<double> onTime(WakeAhead::Window, 0.00005);
    auto with = [&](std::vector<double> late) {
        std::vector<double> w = onTime;
        w.insert(w.end(), late.begin(), late.end());
        return w;
    };
    const Case cases[] = {
        {"on time", onTime, WakeAhead::Least},
        {"woken early", std::vector<double>(WakeAhead::Window, -0.001), WakeAhead::Least},
        {"all a little late", std::vector<double>(WakeAhead::Window, 0.0006), 0.0006 + WakeAhead::Spare},
        {"one stall", with({0.009}), WakeAhead::Least},
        {"a stall and a few late wakes", with({0.009, 0.004, 0.003, 0.0025, 0.002, 0.0015}), WakeAhead::Least},
        {"seven wakes late", with({0.0005, 0.009, 0.004, 0.003, 0.0025, 0.002, 0.0015}), 0.0005 + WakeAhead::Spare},
        {"late again and again", with(std::vector<double>(10, 0.034)), WakeAhead::Most},
        {"the first wakes", {0.0004}, 0.0004 + WakeAhead::Spare},
    };
    for (const Case& c : cases) {
        WakeAhead w;
        for (double late : c.wakes) w.woke(late);
        EXPECT_NEAR(w.seconds(), c.margin, 1e-12) << c.what;
    }
}

TEST(WakeAheadTest, LateWakesAreForgottenOnceAWindowOfOnTimeOnesFollows)
{
    WakeAhead w;
    for (int i = 0; i < 20; ++i) w.woke(0.0005);
    ASSERT_NEAR(w.seconds(), 0.0005 + WakeAhead::Spare, 1e-12);
    for (size_t i = 0; i + WakeAhead::Ignored + 1 < WakeAhead::Window; ++i) w.woke(0.00005);
    EXPECT_NEAR(w.seconds(), 0.0005 + WakeAhead::Spare, 1e-12) << "one more late one than is ignored still in the window";
    w.woke(0.00005);
    EXPECT_NEAR(w.seconds(), WakeAhead::Least, 1e-12);
}

} // namespace
} // namespace melvora
