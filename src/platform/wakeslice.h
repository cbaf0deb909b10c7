// A short time slice for the thread that follows a playing song (the UI
// thread). A thread that wakes on a machine busy with other work may wait
// until the task running on its processor has used up its slice (about 3 ms
// by default); a thread with a short slice (0.5 ms) has an earlier deadline
// and is let in sooner, at the same share of the processor. The marker's
// step and the window's paint each wake the thread (the window system's
// reply, a timer), so each would otherwise wait that long now and then.
//
// Kernels without custom slices (before Linux 6.12) keep their own; the
// request changes nothing there, nor the thread's class or nice level.
#pragma once

namespace melvora {

// Asks for the short slice for the calling thread; true when the kernel took
// the request. Asked again, it does nothing more.
bool askShortWakeSlice();

} // namespace melvora
