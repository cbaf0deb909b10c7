// Monotonic clock, numbered stopwatches and the waits built on them.
//
// Waits sleep inside the event loop until their deadline instead of spinning,
// so a wait costs almost no CPU and clicks are handled while it runs. Tests
// install a VirtualClock, on which every wait jumps straight to its deadline.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace melvora {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic time line (origin arbitrary).
    virtual double now() const = 0;
    // Waits until now() >= deadline, handling events meanwhile. `keepGoing`
    // is asked after every handled batch of events; the wait ends early when it
    // returns false (the deadline may have moved, e.g. a stopwatch restart).
    virtual void sleepUntil(double deadline, const std::function<bool()>& keepGoing) = 0;
    // Handles pending events once without waiting.
    virtual void processPendingEvents() = 0;
    // Time that moves only when the program waits (tests): what runs beside
    // the UI thread in real time runs on it instead, so a test stays exact.
    virtual bool virtualTime() const { return false; }
};

// The real clock: QElapsedTimer (monotonic), precise timers to wake the loop.
class MonotonicClock : public Clock {
public:
    MonotonicClock();
    double now() const override;
    void sleepUntil(double deadline, const std::function<bool()>& keepGoing) override;
    void processPendingEvents() override;
private:
    qint64 originNs_;
};

// Virtual time for tests: now() only moves when somebody waits (or advance() is
// called). Actions can be scheduled at a virtual time; they run, in time order,
// when a wait passes that time, as a click during a real wait would.
class VirtualClock : public Clock {
public:
    double now() const override { return now_; }
    bool virtualTime() const override { return true; }
    void sleepUntil(double deadline, const std::function<bool()>& keepGoing) override;
    void processPendingEvents() override;
    void advance(double seconds);
    void at(double time, std::function<void()> action);
    // Number of sleeps so far (each wait that did not return at once).
    int sleeps() const { return sleeps_; }
    // Also run the Qt event loop during waits (off by default: pure virtual time).
    void setProcessQtEvents(bool on) { processQt_ = on; }
private:
    void runDue();
    double now_ = 0.0;
    int sleeps_ = 0;
    bool processQt_ = false;
    struct Pending { double time; long seq; std::function<void()> action; };
    std::vector<Pending> pending_;
    long seq_ = 0;
};

Clock& programClock();
// Installs a clock (tests); returns the previous one.
std::unique_ptr<Clock> setClock(std::unique_ptr<Clock> c);

// ---- Stopwatches: numbered 1..StopWatchCount, never removed.
int StopWatchNew();
// (Re)starts stopwatch Index; 1 = started, 0 = Index outside 1..StopWatchCount.
int StopWatchBegin(int Index);
int StopWatchCount();
// Forgets every stopwatch (tests).
void resetStopWatches();

// While one lives, the waits and yields below handle every event but the
// user's input, which stays queued until the last hold ends (work done ahead
// of a click must not be entered by that click).
class HoldUserInput {
public:
    HoldUserInput();
    ~HoldUserInput();
    HoldUserInput(const HoldUserInput&) = delete;
    HoldUserInput& operator=(const HoldUserInput&) = delete;
};

// Handles pending input (and other events) once; returns at once when nothing waits.
void YieldIfInput();
// Handles pending events once, unconditionally (DoEvents).
void DoEvents();
// Sleeps `seconds` on the clock, handling events (for settle waits and strums).
void WaitSeconds(double seconds);
// Sleeps until the clock reads `deadline`, handling events; returns early when
// `keepGoing` turns false.
void WaitUntil(double deadline, const std::function<bool()>& keepGoing = {});

// Work the program does ahead in the event loop's idle turns (a window built
// before it is asked for, one taken apart after it closed): the deadline of
// the WaitUntil that is handling events (a timed loop's next step, such as
// a song run's next step on virtual time, where the run plays on the UI
// thread) must not fall inside a piece of such work. A song run on its
// timing thread sets no such deadline: its steps do not wait for the UI
// thread. RoomBeforeDeadline tells whether `seconds` of work ends well
// before that deadline (always true outside such a wait); RunWhenRoom runs
// `work` in a later turn of the event loop in which there is room for
// IdleWorkSeconds, waiting past the deadline when there is none (nothing
// runs if `context` is gone by then).
constexpr double IdleWorkSeconds = 0.005;
bool RoomBeforeDeadline(double seconds);
void RunWhenRoom(QObject* context, std::function<void()> work);

} // namespace melvora
