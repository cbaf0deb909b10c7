// What a stream's callback shares with ordinary threads: the file player's
// position is read by the UI thread without a lock the callback could wait
// on.
#include "backends/dacposition.h"
#include "platform/faultpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace melvora {
namespace {

TEST(DacPositionTest, TheHeardFramesFollowTheLatestBlockAtTheDac)
{
    constexpr double Rate = 1000.0;
    struct Case {
        const char* what;
        double dacTime, now;
        double heard;
    } const cases[] = {
        {"no time from the stream: what came before the block", 0.0, 5.0, 300.0},
        {"before the block reaches the DAC", 2.0, 1.5, 300.0},
        {"part of the block has sounded", 2.0, 2.1, 400.0},
        {"the whole block has sounded, no more", 2.0, 9.0, 556.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DacPosition dac;
        dac.reset();
        dac.handedOver(300, 1.0);
        dac.handedOver(256, c.dacTime);
        EXPECT_NEAR(dac.heard(c.now, Rate), c.heard, 1e-6);
    }
}

// The UI thread held inside its read of the position (a debugger, a
// preemption) never holds the callback up: the callback hands over block
// after block, and the read, let go, gives the latest block whole.
TEST(DacPositionTest, TheCallbackNeverWaitsForAReaderHeldInsideItsRead)
{
    DacPosition dac;
    dac.reset();
    dac.handedOver(512, 1.0);
    holdAtPoint(QStringLiteral("stream position read"));
    std::future<double> ui = std::async(std::launch::async, [&dac] { return dac.heard(100.0, 48000.0); });
    ASSERT_TRUE(waitUntilHeldAt(QStringLiteral("stream position read"), 30));

    const auto dacTime = [](int block) { return 1.0 + block * 0.01; };
    std::future<void> callback = std::async(std::launch::async, [&] {
        for (int i = 1; i <= 200; ++i) dac.handedOver(512, dacTime(i));
    });
    const bool completed = callback.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    releaseHeldPoints();
    ASSERT_TRUE(completed) << "the callback waited for the reader";
    // 201 blocks of 512 frames handed over: long past at stream time 100,
    // half the latest at half its length after it began.
    EXPECT_DOUBLE_EQ(ui.get(), 201.0 * 512);
    EXPECT_NEAR(dac.heard(dacTime(200) + 256.0 / 48000.0, 48000.0), 200.0 * 512 + 256, 1e-6);
}

} // namespace
} // namespace melvora
