// A short time slice for the song's timing thread when it runs at the
// ordinary class. A thread that wakes on a machine busy with other work may
// wait until the task running on its processor has used up its slice (about
// 3 ms by default); a thread with a short slice (0.5 ms) has an earlier
// deadline and is let in sooner, at the same share of the processor.
//
// Not for a thread that works for milliseconds at a time, such as the UI
// thread painting a page: it is cut short as often, and a task it wakes on
// its own processor (the window system, handed a picture to show) then runs
// in its place until that task is done.
//
// Kernels without custom slices (before Linux 6.12) keep their own; the
// request changes nothing there, nor the thread's class or nice level.
#pragma once

#include <cstdint>

namespace melvora {

// A thread's scheduling as sched_getattr(2) and sched_setattr(2) exchange it,
// in the layout of their first version, which every kernel that has them
// accepts.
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

// The calling thread's; false where the kernel cannot tell.
bool readThreadScheduling(ThreadScheduling& out);

// Asks for the short slice for the calling thread; true when the kernel took
// the request. Asked again, it does nothing more.
bool askShortWakeSlice();

} // namespace melvora
