// A thread at the ordinary scheduling class, whichever thread starts it. A
// std::thread inherits its creator's class and priority: a helper started
// from a song run's real-time timing thread (a synthesizer loading an
// instrument, closing what it no longer needs) would run real-time for the
// rest of the program and take the processor from everything else. This one
// is created with explicit SCHED_OTHER attributes and starts at the nice
// level of the process, not a raised level its creator may have.
//
// Used like std::thread: join() before it is destroyed. Nothing the body
// throws leaves the thread: it is caught, written once to the sound log under
// the thread's name, and handed to the owner's `failed` (when given), which
// runs on the thread as its last work.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace melvora {

class NormalThread {
public:
    NormalThread() = default;
    // Starts `body`; throws std::system_error when no thread can be created.
    explicit NormalThread(std::function<void()> body);
    // `name` names the thread (at most 15 bytes show in top -H, ps -L) and
    // its failure; `failed` hears what the body threw, as one sentence.
    NormalThread(const char* name, std::function<void()> body,
                 std::function<void(const QString& what)> failed = {});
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
