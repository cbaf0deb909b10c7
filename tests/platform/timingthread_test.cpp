// The song's timing thread: one thread kept for every run, with its priority
// asked once and its sleeps ending on time; a forked child gets its own.
#include "platform/timingthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace melvora {
namespace {

TEST(TimingThreadTest, EveryJobRunsInTurnOnTheOneThreadWithTheSameSchedulingAndSlack)
{
    TimingThread::prepare();
    const ThreadPriority got = TimingThread::priority();
    struct Seen {
        pid_t thread = 0;
        int policy = -1;
        unsigned long slack = 0;
        std::string name;
        int order = -1;
    };
    std::vector<Seen> seen(3);
    std::atomic<int> next{0};
    std::vector<TimingThread::Job> jobs;
    for (size_t i = 0; i < seen.size(); ++i)
        jobs.push_back(TimingThread::run([&seen, &next, i] {
            // The first job holds the thread a while: the others wait for it.
            if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            seen[i].thread = gettid();
            seen[i].policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            seen[i].slack = static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
            char name[16] = {};
            prctl(PR_GET_NAME, name, 0, 0, 0);
            seen[i].name = name;
            seen[i].order = next++;
        }));
    jobs[0].join();
    EXPECT_EQ(seen[0].order, 0) << "join returned before its job ran";
    for (auto& j : jobs) j.join();
    const bool realTime = got.kind == ThreadPriority::RealTime || got.kind == ThreadPriority::KitRealTime;
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].order, static_cast<int>(i));
        EXPECT_EQ(seen[i].thread, seen[0].thread);
        EXPECT_NE(seen[i].thread, gettid());
        EXPECT_EQ(seen[i].policy, realTime ? SCHED_FIFO : SCHED_OTHER);
        EXPECT_LE(seen[i].slack, 1UL);   // a real-time thread has none at all
        EXPECT_EQ(seen[i].name, "melvora-timing");   // as top -H and ps -L show it
    }
    // The thread's priority is asked once: a later job sees the same.
    EXPECT_EQ(TimingThread::priority().kind, got.kind);
}

// A child forked after the thread started has no copy of it: its first job
// starts a thread of its own instead of waiting for one that is not there.
TEST(TimingThreadTest, AForkedChildRunsItsJobsOnAThreadOfItsOwn)
{
    TimingThread::run([] {}).join();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);   // a job nobody runs would hang the child
        bool ran = false;
        TimingThread::run([&ran] { ran = true; }).join();
        _exit(ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child's job never ran (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace melvora
