#include "platform/quitsignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace melvora {

namespace {

constexpr std::array<int, 3> QuitSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, read by the handler (async-signal-safe: one write).
volatile sig_atomic_t writeEnd = -1;

void handler(int signal)
{
    const int saved = errno;
    const char c = static_cast<char>(signal);
    const int fd = writeEnd;
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
    }
    errno = saved;
}

void setAction(void (*action)(int))
{
    struct sigaction sa{};
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : QuitSignals) sigaction(s, &sa, nullptr);
}

struct Watch {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> quit;

    ~Watch()
    {
        notifier.reset();
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

std::unique_ptr<Watch>& watch()
{
    static std::unique_ptr<Watch> w;
    return w;
}

} // namespace

void onQuitSignal(std::function<void(int signal)> quit)
{
    auto& w = watch();
    if (w) {
        w->quit = std::move(quit);
        setAction(&handler);
        return;
    }
    auto fresh = std::make_unique<Watch>();
    if (::pipe2(fresh->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;   // signals keep their default
    fresh->quit = std::move(quit);
    fresh->notifier = std::make_unique<QSocketNotifier>(fresh->fds[0], QSocketNotifier::Read);
    Watch* self = fresh.get();
    QObject::connect(fresh->notifier.get(), &QSocketNotifier::activated, fresh->notifier.get(), [self] {
        char c = 0;
        int signal = 0;
        while (::read(self->fds[0], &c, 1) == 1) signal = c;
        if (signal == 0) return;
        // A second signal now ends the program at once.
        setAction(SIG_DFL);
        if (self->quit) self->quit(signal);
    });
    writeEnd = fresh->fds[1];
    w = std::move(fresh);
    setAction(&handler);
}

void stopWatchingQuitSignals()
{
    setAction(SIG_DFL);
    writeEnd = -1;
    watch().reset();
}

} // namespace melvora
