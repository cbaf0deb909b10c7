// Wakes the UI thread from another thread without allocating and without a
// lock: wake() is one write to an eventfd, which a QSocketNotifier watches
// on the UI thread; it then runs `onWake` once for all the wakes since the
// last (in whatever event loop the UI thread is in, a modal dialog's too).
// Made and destroyed on the UI thread; wake() from any thread while it lives.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace melvora {

class UiWake {
public:
    explicit UiWake(std::function<void()> onWake);
    ~UiWake();
    UiWake(const UiWake&) = delete;
    UiWake& operator=(const UiWake&) = delete;

    // False when no eventfd could be made: wake() then does nothing.
    bool valid() const { return fd_ >= 0; }
    void wake() noexcept;

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onWake_;
};

} // namespace melvora
