// The application of the benches that time the UI thread: every event
// delivered from the event loop (not from inside another handler; or, by
// choice, those delivered inside one) is timed,
// a piece of work that holds the UI thread, with the thread's own CPU time in
// it (on a busy machine the rest is time the thread waited for a processor).
#pragma once

#include "platform/clock.h"

#include <QApplication>
#include <QString>
#include <ctime>
#include <vector>

namespace melvora::bench {

struct Hold {
    double start, ms;            // programClock seconds; milliseconds
    int type;
    const char* receiver;        // its class
    QString name;                // its object name
    double cpuMs;
};

inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* o, QEvent* e) override
    {
        if (depth_ != timedDepth || !timing) {
            ++depth_;
            const bool r = QApplication::notify(o, e);
            --depth_;
            return r;
        }
        const int type = e->type();
        const char* name = o->metaObject()->className();
        const QString objectName = o->objectName();   // before: the event may delete it
        ++depth_;
        const double t0 = programClock().now(), c0 = threadCpuSeconds();
        const bool r = QApplication::notify(o, e);
        const double ms = (programClock().now() - t0) * 1000.0, cpuMs = (threadCpuSeconds() - c0) * 1000.0;
        --depth_;
        if (ms > 0.05) holds.push_back({t0, ms, type, name, objectName, cpuMs});
        return r;
    }
    bool timing = false;
    // The events timed: those the loop delivers itself (0), or those
    // delivered inside one of them (1: a handler's nested wait).
    int timedDepth = 0;
    std::vector<Hold> holds;
private:
    int depth_ = 0;
};

} // namespace melvora::bench
