// Real-time priority for a thread that must wake on time (a song run's
// timing thread), for every user. The thread first asks the kernel for
// SCHED_FIFO itself (granted to root and to users with a real-time limit).
// Where that is refused, as it is for an ordinary desktop user, it asks the
// desktop's RealtimeKit service over the system D-Bus, as audio servers do:
// real-time priority first, a raised (negative) nice level when that is
// refused too. Otherwise the thread stays at the ordinary priority.
//
// The D-Bus conversation never involves the UI thread: it runs on a helper
// thread of the ordinary class, over a private connection opened for the
// request and closed after it, with a short timeout on every call (the kernel
// thread id names the thread to RealtimeKit, so any thread of the process
// may ask for it). The asking thread waits for the answer at most about two
// timeouts: a missing service answers at once, and a silent service or a hung
// bus costs it that once; such a bus is not asked again for half a minute. A
// bus is checked before Qt connects to it (a hung bus would hold Qt's D-Bus
// thread, and with it every D-Bus use of the process, for as long as it hangs).
#pragma once

#include <QString>

#include <sys/types.h>

namespace melvora {

struct ThreadPriority {
    enum Kind {
        Normal,        // the ordinary scheduling class, unchanged
        RealTime,      // SCHED_FIFO, granted by the kernel
        KitRealTime,   // real-time scheduling through RealtimeKit
        KitNice,       // a raised nice level through RealtimeKit
    };
    Kind kind = Normal;
    int level = 0;   // the real-time priority, or the nice level (KitNice)

    // One line for the sound log, e.g. "real-time priority 10 (SCHED_FIFO)".
    QString describe() const;
};

// The real-time priority asked for by default (as sequencers ask: high
// enough to preempt ordinary work, below the system's own real-time threads).
constexpr int TimingThreadPriority = 10;

// Gives the calling thread real-time priority `priority` as described above
// and returns what it got. Threads the caller creates afterwards do not
// inherit a real-time class the kernel granted here (SCHED_RESET_ON_FORK;
// RealtimeKit grants it the same way). Callable from any thread.
ThreadPriority raiseThreadPriority(int priority = TimingThreadPriority);
// The same for another thread of the process, named by its kernel thread id
// (a library's thread, such as an audio stream's callback, which must not
// wait for the answer itself).
ThreadPriority raiseThreadPriorityOf(pid_t tid, int priority = TimingThreadPriority);

// The end of the program: the helper thread that asks RealtimeKit ends
// (waited for at most a short deadline when a bus still holds it). Later
// requests get the ordinary priority.
void endRealtimeKitRequests();

// The D-Bus address where RealtimeKit is asked; empty (the default) is the
// system bus. Tests name a private bus of their own.
void setRealtimeKitBus(const QString& address);
// Milliseconds each RealtimeKit call may take before it counts as unanswered
// (250 by default).
void setRealtimeKitTimeout(int milliseconds);

} // namespace melvora
