// Takes from the calling thread the right to raise a thread's priority by
// itself, as an ordinary user's thread: no CAP_SYS_NICE (capabilities are
// the thread's own; threads it starts afterwards inherit the loss). The
// process's real-time limit (RLIMIT_RTPRIO) is the caller's to set.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace melvora::test {

inline void dropPriorityRights()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    const auto bit = static_cast<__u32>(1u << CAP_SYS_NICE);
    data[0].effective &= ~bit;
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    syscall(SYS_capset, &header, data);
}

} // namespace melvora::test
