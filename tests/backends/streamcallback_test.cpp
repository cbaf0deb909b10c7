// What a stream's callback shares with ordinary threads: the file player's
// position is read by the UI thread without a lock the callback could wait
// on, and the callback's thread runs at the program's real-time priority for
// sound, never below the timing thread's.
#include "backends/dacposition.h"
#include "backends/streampriority.h"
#include "platform/faultpoint.h"
#include "platform/realtime.h"
#include "platform/soundlog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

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

// A thread that stands for a stream's callback thread, at `policy` and
// `priority` (which the kernel must grant: the test needs the right to set
// real-time scheduling).
class CallbackThread {
public:
    CallbackThread(int policy, int priority)
    {
        thread_ = std::thread([this, policy, priority] {
            sched_param p{};
            p.sched_priority = priority;
            set_ = pthread_setschedparam(pthread_self(), policy, &p) == 0;
            tid_ = gettid();
            started_.count_down();
            end_.wait();
        });
        started_.wait();
    }
    ~CallbackThread()
    {
        end_.count_down();
        thread_.join();
    }
    bool set() const { return set_; }
    int tid() const { return tid_; }
    int priority() const
    {
        sched_param p{};
        return sched_getparam(tid_, &p) == 0 ? p.sched_priority : -1;
    }

private:
    std::latch started_{1}, end_{1};
    bool set_ = false;
    int tid_ = 0;
    std::thread thread_;
};

TEST(StreamPriorityTest, ACallbackBelowTheTimingThreadIsRaisedAndTheLogSaysFromWhat)
{
    struct Case {
        int policy, priority;
        int after;
        QString said;
    } const cases[] = {
        // PortAudio's ALSA option.
        {SCHED_FIFO, 1, TimingThreadPriority,
         QStringLiteral("real-time priority 10 (SCHED_FIFO), raised from priority 1 (PortAudio's ALSA real-time "
                        "scheduling)")},
        // Already at or above the program's priority: kept.
        {SCHED_FIFO, 20, 20, QStringLiteral("real-time priority 20 (PortAudio's ALSA real-time scheduling)")},
        // The ordinary class: the program's realtime module.
        {SCHED_OTHER, 0, TimingThreadPriority, QStringLiteral("real-time priority 10 (SCHED_FIFO)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        CallbackThread thread(c.policy, c.priority);
        if (!thread.set()) GTEST_SKIP() << "the kernel grants no real-time scheduling here";
        const QString said = raiseStreamThread(thread.tid(), QStringLiteral("PortAudio's ALSA real-time scheduling"));
        if (said.contains(QStringLiteral("refused"))) GTEST_SKIP() << qPrintable(said);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(thread.priority(), c.after);
    }
}

// Through the stream's own hooks: the callback's first call names its
// thread, and the helper raises it and logs what the stream got.
TEST(StreamPriorityTest, TheFirstCallbackGetsItsThreadRaised)
{
    CallbackThread probe(SCHED_FIFO, 1);
    if (!probe.set()) GTEST_SKIP() << "the kernel grants no real-time scheduling here";
    clearSoundLog();
    int after = -1;
    {
        StreamPriority priority("Test stream");
        priority.opened(nullptr, paNoDevice);
        std::latch called{1}, looked{1};
        std::thread callback([&] {
            sched_param p{};
            p.sched_priority = 1;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
            priority.inCallback();
            called.count_down();
            looked.wait();   // the callback's thread lives on after its first call
            sched_param now{};
            if (sched_getparam(0, &now) == 0) after = now.sched_priority;
        });
        called.wait();
        priority.closed();   // the helper has raised the thread and logged it
        looked.count_down();
        callback.join();
    }
    EXPECT_EQ(after, TimingThreadPriority);
    const QStringList lines = soundLogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Test stream: the stream's callback runs at real-time priority 10")))
        << qPrintable(lines.last());
    clearSoundLog();
}

} // namespace
} // namespace melvora
