// PortAudio is started and ended from two threads at once (the synthesizer's
// loader and the UI thread at the program's start), as a fresh process does:
// every start finds the library ready, none meets a termination half done,
// and the last end leaves it terminated. Under ThreadSanitizer the count the
// starts share is checked too.
//
// The starts run in a child process (this test program started again with
// one disabled test), where nothing else holds PortAudio.
#include "backends/portaudioinit.h"
#include "backends/soundlog.h"
#include "child_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

namespace melvora {
namespace {

constexpr char ChildVar[] = "MELVORA_PORTAUDIO_CHILD";
constexpr int Rounds = 25;

// In the child: two threads start and end PortAudio Rounds times each, from
// the same moment.
TEST(PortAudioInitChild, DISABLED_StartsAndEndsFromTwoThreads)
{
    if (!std::getenv(ChildVar)) GTEST_SKIP() << "run by PortAudioInit.TwoThreadsStartAndEndItAtOnce only";
    routeSoundLibraryMessages();   // the device probe's complaints stay quiet
    ASSERT_EQ(Pa_GetHostApiCount(), paNotInitialized) << "PortAudio was started before the threads";
    std::atomic<int> arrived{0}, refused{0}, notReady{0};
    const auto user = [&] {
        arrived.fetch_add(1);
        while (arrived.load() < 2) std::this_thread::yield();   // both start together
        for (int i = 0; i < Rounds; ++i) {
            if (startPortAudio() != paNoError) {
                refused.fetch_add(1);
                continue;
            }
            if (Pa_GetHostApiCount() < 1) notReady.fetch_add(1);
            endPortAudio();
        }
    };
    std::thread a(user), b(user);
    a.join();
    b.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(notReady.load(), 0) << "a start found PortAudio not ready";
    EXPECT_EQ(Pa_GetHostApiCount(), paNotInitialized) << "the last end left PortAudio running";

    // A start held keeps it through another thread's start and end.
    ASSERT_EQ(startPortAudio(), paNoError);
    std::thread([] {
        if (startPortAudio() == paNoError) endPortAudio();
    }).join();
    EXPECT_GE(Pa_GetHostApiCount(), 1);
    endPortAudio();
    EXPECT_EQ(Pa_GetHostApiCount(), paNotInitialized);
}

TEST(PortAudioInit, TwoThreadsStartAndEndItAtOnce)
{
    test::ChildTest child("PortAudioInitChild.DISABLED_StartsAndEndsFromTwoThreads", {{ChildVar, "1"}});
    ASSERT_TRUE(child.end(std::chrono::seconds(300))) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0)
        << "the child failed (status " << child.status() << "): see its output above";
}

} // namespace
} // namespace melvora
