// The short time slice the song's timing thread asks for at the ordinary
// class: the thread keeps its scheduling class and its nice level (a user who
// started the program at a lower priority keeps it), and the kernel, where it
// knows custom slices, holds the slice asked for.
#include "platform/wakeslice.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using Scheduling = melvora::ThreadScheduling;

Scheduling currentScheduling()
{
    Scheduling s{};
    EXPECT_TRUE(melvora::readThreadScheduling(s));
    return s;
}

TEST(WakeSliceTest, KeepsTheThreadsClassAndNiceLevel)
{
    std::thread([] {
        const auto tid = static_cast<id_t>(syscall(SYS_gettid));
        ASSERT_EQ(setpriority(PRIO_PROCESS, tid, 5), 0);
        const Scheduling before = currentScheduling();
        const bool taken = melvora::askShortWakeSlice();
        const Scheduling after = currentScheduling();
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
        EXPECT_EQ(getpriority(PRIO_PROCESS, tid), 5);
        EXPECT_EQ(after.nice, 5);
        // A kernel with custom slices holds the one asked for; another keeps its own.
        if (taken && after.runtime != before.runtime) {
            EXPECT_EQ(after.runtime, 500'000u);
        }
        // Asked again: the same answer, nothing changed.
        EXPECT_EQ(melvora::askShortWakeSlice(), taken);
        EXPECT_EQ(currentScheduling().nice, 5);
    }).join();
}

TEST(WakeSliceTest, LeavesARealTimeThreadAsItIs)
{
    std::thread([] {
        sched_param p{};
        p.sched_priority = 1;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) GTEST_SKIP() << "no real-time priority here";
        EXPECT_FALSE(melvora::askShortWakeSlice());
        int policy = 0;
        pthread_getschedparam(pthread_self(), &policy, &p);
        EXPECT_EQ(policy, SCHED_FIFO);
        EXPECT_EQ(p.sched_priority, 1);
    }).join();
}

} // namespace
