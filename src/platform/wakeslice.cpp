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

// The attributes sched_getattr(2) and sched_setattr(2) exchange, in the
// layout of their first version, which every kernel that has them accepts.
struct ThreadScheduling {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;   // for the ordinary class: the slice asked for
    uint64_t deadline;
    uint64_t period;
};
static_assert(sizeof(ThreadScheduling) == 48);
} // namespace
#endif

bool askShortWakeSlice()
{
#if defined(__linux__) && defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    thread_local bool asked = false, taken = false;
    if (asked) return taken;
    asked = true;
    ThreadScheduling attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, static_cast<unsigned>(sizeof attr), 0U) != 0) return false;
    // Only the ordinary class has a slice to ask for; its nice level is kept.
    if (attr.policy != OrdinaryClass) return false;
    attr.size = sizeof attr;
    attr.flags &= ResetOnForkFlag;
    attr.runtime = ShortSliceNs;
    taken = syscall(SYS_sched_setattr, 0, &attr, 0U) == 0;
    return taken;
#else
    return false;
#endif
}

} // namespace melvora
