#include "platform/clock.h"
#include "platform/nestedwaits.h"
#include "platform/slot.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace melvora {

namespace {
BackendSlot<Clock>& clockSlot()
{
    static BackendSlot<Clock> c;
    return c;
}

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool haveEventLoop()
{
    return QCoreApplication::instance() != nullptr
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

int& inputHolds()
{
    static int holds = 0;
    return holds;
}

QEventLoop::ProcessEventsFlags eventsToHandle()
{
    return inputHolds() > 0 ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents;
}

struct StopWatch {
    bool running = false;
    double start = 0.0;
};
std::vector<StopWatch>& watches()
{
    static std::vector<StopWatch> w(1);   // element 0 exists and is never used
    return w;
}
} // namespace

HoldUserInput::HoldUserInput() { ++inputHolds(); }
HoldUserInput::~HoldUserInput() { --inputHolds(); }

MonotonicClock::MonotonicClock() : originNs_(monotonicNs()) {}

double MonotonicClock::now() const
{
    return static_cast<double>(monotonicNs() - originNs_) * 1e-9;
}

void MonotonicClock::processPendingEvents()
{
    if (haveEventLoop()) QCoreApplication::processEvents(eventsToHandle());
}

void MonotonicClock::sleepUntil(double deadline, const std::function<bool()>& keepGoing)
{
    // Sleep in the event loop while more than 3 ms remain; a precise timer
    // wakes the loop 2 ms before the deadline (the event loop's wake-up is
    // the part that comes late on a busy machine). The last stretch is plain
    // sleeps of at most 0.5 ms, which the kernel ends within tens of
    // microseconds.
    for (;;) {
        if (keepGoing && !keepGoing()) return;
        const double remaining = deadline - now();
        if (remaining <= 0) return;
        if (remaining > 0.003 && haveEventLoop()) {
            const int ms = std::max(1, static_cast<int>((remaining - 0.002) * 1000.0));
            QTimer wake;
            wake.setSingleShot(true);
            wake.setTimerType(Qt::PreciseTimer);
            wake.start(ms);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | eventsToHandle());
        } else {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(remaining, 0.0005)));
        }
    }
}

void VirtualClock::runDue()
{
    for (;;) {
        auto it = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            return a.time < b.time || (a.time == b.time && a.seq < b.seq);
        });
        if (it == pending_.end() || it->time > now_) return;
        auto action = std::move(it->action);
        pending_.erase(it);
        action();
    }
}

void VirtualClock::sleepUntil(double deadline, const std::function<bool()>& keepGoing)
{
    ++sleeps_;
    for (;;) {
        if (keepGoing && !keepGoing()) return;
        if (now_ >= deadline) return;
        // Jump to the next scheduled action or the deadline, whichever is first.
        double next = deadline;
        for (const auto& p : pending_) next = std::min(next, p.time);
        now_ = std::max(now_, next);
        runDue();
        if (processQt_ && haveEventLoop()) QCoreApplication::processEvents(eventsToHandle());
    }
}

void VirtualClock::processPendingEvents()
{
    runDue();
    if (processQt_ && haveEventLoop()) QCoreApplication::processEvents(eventsToHandle());
}

void VirtualClock::advance(double seconds)
{
    now_ += seconds;
    runDue();
}

void VirtualClock::at(double time, std::function<void()> action)
{
    pending_.push_back({time, seq_++, std::move(action)});
}

Clock& programClock()
{
    return clockSlot().get([] { return std::make_unique<MonotonicClock>(); });
}

std::unique_ptr<Clock> setClock(std::unique_ptr<Clock> c)
{
    return clockSlot().replace(std::move(c));
}

int StopWatchNew()
{
    watches().push_back({});
    return static_cast<int>(watches().size()) - 1;
}

int StopWatchCount()
{
    return static_cast<int>(watches().size()) - 1;
}

void resetStopWatches()
{
    watches().assign(1, {});
}

int StopWatchBegin(int Index)
{
    if (Index <= 0 || Index > StopWatchCount()) return 0;
    auto& w = watches()[static_cast<size_t>(Index)];
    w.running = true;
    w.start = programClock().now();
    return 1;
}

void YieldIfInput()
{
    const NestedWait inside;
    programClock().processPendingEvents();
}

void DoEvents()
{
    const NestedWait inside;
    programClock().processPendingEvents();
}

void WaitSeconds(double seconds)
{
    if (seconds <= 0) return;
    const NestedWait inside;
    programClock().sleepUntil(programClock().now() + seconds, {});
}

namespace {
// The deadline of the innermost WaitUntil that is handling events; 0 outside one.
double keptDeadline = 0.0;
// Past the work itself: the event loop's own lateness in waking the wait.
constexpr double DeadlineMargin = 0.003;
} // namespace

void WaitUntil(double deadline, const std::function<bool()>& keepGoing)
{
    const double outer = keptDeadline;
    keptDeadline = deadline;
    struct Restore {
        double value;
        ~Restore() { keptDeadline = value; }
    } restore{outer};
    const NestedWait inside;
    programClock().sleepUntil(deadline, keepGoing);
}

bool RoomBeforeDeadline(double seconds)
{
    if (keptDeadline <= 0.0) return true;
    return programClock().now() + seconds + DeadlineMargin < keptDeadline;
}

void RunWhenRoom(QObject* context, std::function<void()> work)
{
    QTimer::singleShot(0, context, [context, work = std::move(work)]() mutable {
        if (RoomBeforeDeadline(IdleWorkSeconds)) {
            work();
            return;
        }
        // Look again once the step due has been sent: its deadline is past then.
        const double left = keptDeadline - programClock().now();
        const int ms = std::max(1, static_cast<int>(std::ceil(left * 1000.0)) + 1);
        QTimer::singleShot(ms, Qt::PreciseTimer, context,
                           [context, work = std::move(work)]() mutable { RunWhenRoom(context, std::move(work)); });
    });
}

} // namespace melvora
