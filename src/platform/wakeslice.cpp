/*
 * Reads the calling thread's scheduling attributes by raw system call and writes them back with a
 * short slice; where the calls do not exist, both functions answer false.
 */
#include "platform/wakeslice.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace melvora {

#if defined(__linux__) && defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
namespace {
constexpr uint64_t ShortSliceNs = 500'000;
constexpr uint32_t OrdinaryClass = 0;        // SCHED_OTHER
constexpr uint64_t ResetOnForkFlag = 0x01;   // SCHED_FLAG_RESET_ON_FORK
} // namespace
#endif

bool readThreadScheduling(ThreadScheduling& out)
{
    out = ThreadScheduling{};
#if defined(__linux__) && defined(SYS_sched_getattr)
    return syscall(SYS_sched_getattr, 0, &out, static_cast<unsigned>(sizeof out), 0U) == 0;
#else
    return false;
#endif
}

bool askShortWakeSlice()
{
#if defined(__linux__) && defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    // Kept per thread: after a failed read or another class, later calls answer false without
    // asking again.
    thread_local bool asked = false, taken = false;
    if (asked) return taken;
    asked = true;
    ThreadScheduling attr{};
    if (!readThreadScheduling(attr)) return false;
    // Only the ordinary class has a slice to ask for; its nice level is kept.
    if (attr.policy != OrdinaryClass) return false;
    attr.size = sizeof attr;
    // The attributes just read go back, so the nice level stays; of the flags only reset-on-fork
    // is kept.
    attr.flags &= ResetOnForkFlag;
    attr.runtime = ShortSliceNs;
    taken = syscall(SYS_sched_setattr, 0, &attr, 0U) == 0;
    return taken;
#else
    return false;
#endif
}

} // namespace melvora
