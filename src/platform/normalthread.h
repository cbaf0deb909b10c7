// A thread at the ordinary scheduling class, whichever thread starts it. A
// std::thread inherits its creator's class and priority: a helper started
// from a song run's real-time timing thread (a synthesizer loading an
// instrument, closing what it no longer needs) would run real-time for the
// rest of the program and take the processor from everything else. This one
// is created with explicit SCHED_OTHER attributes and starts at the nice
// level of the process, not a raised level its creator may have.
//
// Used like std::thread: join() before it is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace melvora {

class NormalThread {
public:
    NormalThread() = default;
    // Starts `body`; throws std::system_error when no thread can be created.
    explicit NormalThread(std::function<void()> body);
    ~NormalThread();   // std::terminate() when still joinable, as std::thread
    NormalThread(NormalThread&& other) noexcept
        : handle_(other.handle_), started_(std::exchange(other.started_, false)) {}
    NormalThread& operator=(NormalThread&& other) noexcept;
    NormalThread(const NormalThread&) = delete;
    NormalThread& operator=(const NormalThread&) = delete;

    bool joinable() const { return started_; }
    void join();

private:
    unsigned long handle_ = 0;   // pthread_t
    bool started_ = false;
};

} // namespace melvora
