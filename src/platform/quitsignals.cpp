#include "platform/quitsignals.h"

#include <QSocketNotifier>

#include <algorithm>
#include <vector>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace melvora {

namespace {

constexpr std::array<int, 3> QuitSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, read by the handler (async-signal-safe: one write).
// Once set it stays open until the process ends: a handler that read it may
// still write, and must never reach a descriptor reused for a file.
volatile sig_atomic_t writeEnd = -1;
// Set by the first quit signal's handler, which arms the deadline itself:
// whatever the UI thread is doing then (a shutdown an Exit began, a wait
// that never returns), the process ends by the deadline.
volatile sig_atomic_t deadlineArmed = 0;
// Writes to a device under way (DeviceWrite).
volatile sig_atomic_t deviceWrites = 0;

// When the work the shutdown waits for last moved on (or the deadline was
// armed), in milliseconds of the monotonic clock (lock-free: read in the
// handlers).
std::atomic<long long> lastStepMs{0};
static_assert(std::atomic<long long>::is_always_lock_free);

long long nowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);   // async-signal-safe
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The time allowed from the last step: longer while a device is written.
unsigned deadlineSeconds()
{
    return deviceWrites > 0 ? DeviceWriteStallSeconds + QuitDeadlineSeconds : QuitDeadlineSeconds;
}

// Arms the deadline's alarm for the whole period from now.
void armFromNow()
{
    lastStepMs.store(nowMs());
    ::alarm(deadlineSeconds());   // async-signal-safe
}

void handler(int signal)
{
    const int saved = errno;
    if (!deadlineArmed) {
        deadlineArmed = 1;
        armFromNow();
    }
    const char c = static_cast<char>(signal);
    const int fd = writeEnd;
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
    }
    errno = saved;
}

// The shutdown did not finish in time: the process ends here.
[[noreturn]] void deadlinePassed(int)
{
    static constexpr char Text[] = "Melvora: the shutdown did not finish in time; ending now\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, Text, sizeof Text - 1);
    ::_exit(QuitDeadlineStatus);
}

// The deadline's alarm: while the period from the last step has not run
// out (work moved on meanwhile, or a device write lengthened it), it looks
// again when it will have; otherwise the deadline has passed.
void deadlineAlarm(int signal)
{
    const long long left = lastStepMs.load() + static_cast<long long>(deadlineSeconds()) * 1000 - nowMs();
    if (left > 0) {
        ::alarm(static_cast<unsigned>((left + 999) / 1000));
        return;
    }
    deadlinePassed(signal);
}

void setAction(int signal, void (*action)(int))
{
    struct sigaction sa{};
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signal, &sa, nullptr);
}

void setQuitActions(void (*action)(int))
{
    for (int s : QuitSignals) setAction(s, action);
}

void stopDeadline()
{
    ::alarm(0);
    setAction(SIGALRM, SIG_DFL);
    deadlineArmed = 0;
}

bool signalled = false;   // a quit signal reached the UI thread in this run

std::vector<DeviceWrite*>& writesUnderWay()
{
    static std::vector<DeviceWrite*> w;
    return w;
}

struct Watch {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> quit;
    bool quitting = false;   // the first signal came: the rest are absorbed
};

// The watch lives until the process ends (its pipe with it); only its
// notifier goes with the shutdown, while the application object still exists.
Watch*& watch()
{
    static Watch* w = nullptr;
    return w;
}

// Watches the pipe's reading end from the UI thread's event loop.
void startNotifier(Watch* self)
{
    self->notifier = std::make_unique<QSocketNotifier>(self->fds[0], QSocketNotifier::Read);
    QObject::connect(self->notifier.get(), &QSocketNotifier::activated, self->notifier.get(), [self] {
        char c = 0;
        int signal = 0;
        while (::read(self->fds[0], &c, 1) == 1) signal = c;
        if (signal == 0 || self->quitting) return;
        // Later signals are read and dropped: the shutdown goes on (the
        // first one's handler has armed its deadline).
        self->quitting = true;
        signalled = true;
        if (self->quit) self->quit(signal);
    });
}

} // namespace

void onQuitSignal(std::function<void(int signal)> quit)
{
    Watch*& w = watch();
    if (!w) {
        auto fresh = std::make_unique<Watch>();
        if (::pipe2(fresh->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;   // signals keep their default
        writeEnd = fresh->fds[1];
        w = fresh.release();
    }
    w->quit = std::move(quit);
    w->quitting = false;
    if (!w->notifier) startNotifier(w);
    // The deadline's action is in place before any signal can arm it.
    setAction(SIGALRM, &deadlineAlarm);
    setQuitActions(&handler);
}

void absorbQuitSignals()
{
    Watch* w = watch();
    if (!w) return;
    w->quitting = true;
    w->notifier.reset();
    w->quit = nullptr;
    // What the handler writes from now on stays in the pipe (it never
    // blocks: a full pipe only refuses the byte).
}

void armQuitDeadline()
{
    if (deadlineArmed) return;
    setAction(SIGALRM, &deadlineAlarm);
    deadlineArmed = 1;
    armFromNow();
}

void quitDeadlineProgress()
{
    lastStepMs.store(nowMs());
}

void quitDeadlineMet()
{
    // Still counted as armed, so that no later signal arms it again.
    deadlineArmed = 1;
    ::alarm(0);
}

void endAfterDeadline()
{
    deadlinePassed(SIGALRM);
}

bool quitSignalled()
{
    return signalled;
}

DeviceWrite::DeviceWrite(std::function<void()> told) : told_(std::move(told))
{
    deviceWrites = deviceWrites + 1;
    writesUnderWay().push_back(this);
}

DeviceWrite::~DeviceWrite()
{
    auto& w = writesUnderWay();
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
    deviceWrites = deviceWrites - 1;
    // The shutdown that waited for the write has its own period from now.
    if (deviceWrites == 0 && deadlineArmed) armFromNow();
}

void tellDeviceWritesTheEndWaits()
{
    const std::vector<DeviceWrite*> now = writesUnderWay();
    for (DeviceWrite* w : now) {
        if (w->toldOnce_ || !w->told_) continue;
        w->toldOnce_ = true;
        w->told_();
    }
}

void stopWatchingQuitSignals()
{
    signalled = false;
    setQuitActions(SIG_DFL);
    stopDeadline();
    Watch* w = watch();
    if (!w) return;
    w->notifier.reset();
    w->quit = nullptr;
    w->quitting = false;
    // Drain what came meanwhile: a later watch starts from an empty pipe.
    char c = 0;
    while (::read(w->fds[0], &c, 1) == 1) {}
}

} // namespace melvora
