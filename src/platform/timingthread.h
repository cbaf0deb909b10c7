// The thread that plays songs on time. One thread for the whole program,
// started once (ahead of the first Play when prepare() is called at start-up)
// and kept: it asks for real-time priority when it starts (raiseThreadPriority:
// the kernel, or RealtimeKit over D-Bus, which may take tens of milliseconds
// to answer) and keeps what it got, so a run never waits for that answer
// before its first step and never pays for a new thread. Its timer slack is
// the smallest the kernel allows, so its sleeps end when they are due; left
// at the ordinary class, it asks for a short time slice (askShortWakeSlice).
//
// It runs one job at a time, in the order given. A forked child (which has
// no copy of the thread) starts a thread of its own when it first needs one.
#pragma once

#include "platform/realtime.h"

#include <functional>
#include <memory>

namespace melvora {

class TimingThread {
public:
    // One job given to the thread; join() waits until it has returned.
    class Job {
    public:
        Job() = default;
        bool joinable() const { return state_ != nullptr; }
        void join();
    private:
        friend class TimingThread;
        struct State;
        std::shared_ptr<State> state_;
    };

    // Starts the thread if it has not started, without waiting for it.
    // Throws std::system_error when no thread can be created.
    static void prepare();
    // Runs `body` on the thread (after the jobs given before it). Throws
    // std::system_error when no thread can be created; `body` must not throw.
    static Job run(std::function<void()> body);
    // The end of the program: the jobs given so far run, then the thread
    // ends and is joined. Nothing is run on it afterwards.
    static void shutDown();

    // The priority the thread got; on the thread itself it is known at once,
    // elsewhere this waits for the thread's request to be answered.
    static ThreadPriority priority();
};

} // namespace melvora
