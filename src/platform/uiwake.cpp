/*
 * Carries wakes across threads in an eventfd's counter: wake() adds one, and the slot on the UI
 * thread reads the counter back to zero before it runs the callback.
 */
#include "platform/uiwake.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace melvora {

UiWake::UiWake(std::function<void()> onWake) : onWake_(std::move(onWake))
{
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        uint64_t count = 0;
        if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return;
        if (onWake_) onWake_();
    });
}

UiWake::~UiWake()
{
    // The notifier goes first, so it never watches a descriptor that is already closed.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void UiWake::wake() noexcept
{
    if (fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

} // namespace melvora
