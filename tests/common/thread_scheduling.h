// The calling thread's scheduling as sched_getattr(2) reports it: its class,
// nice level and, where the kernel keeps one asked for, its time slice.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/syscall.h>
#include <unistd.h>

namespace melvora::test {

struct ThreadScheduling {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;   // the time slice, where one was asked for
    uint64_t deadline;
    uint64_t period;
};

inline ThreadScheduling currentScheduling()
{
    ThreadScheduling s{};
    EXPECT_EQ(syscall(SYS_sched_getattr, 0, &s, static_cast<unsigned>(sizeof s), 0U), 0);
    return s;
}

} // namespace melvora::test
