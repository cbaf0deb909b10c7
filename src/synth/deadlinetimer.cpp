#include "synth/deadlinetimer.h"

#include "platform/clock.h"

#include <QPointer>
#include <chrono>
#include <cmath>
#include <thread>

namespace melvora {

namespace {
// What is left of a wait when the timer comes back is slept rather than
// armed again: a timer cannot be set finer than a millisecond.
constexpr double SleepBelow = 0.0015;
} // namespace

DeadlineTimer::DeadlineTimer(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { fire(generation_); });
}

void DeadlineTimer::start(double due)
{
    ++generation_;
    due_ = due;
    active_ = true;
    arm();
}

void DeadlineTimer::stop()
{
    ++generation_;
    active_ = false;
    timer_.stop();
}

void DeadlineTimer::arm()
{
    if (auto* vc = dynamic_cast<VirtualClock*>(&programClock())) {
        const quint64 gen = generation_;
        QPointer<DeadlineTimer> self(this);
        vc->at(due_, [self, gen] {
            if (self) self->fire(gen);
        });
        return;
    }
    const double remaining = due_ - programClock().now();
    const int ms = remaining > SleepBelow ? static_cast<int>(std::floor((remaining - SleepBelow) * 1000.0)) : 0;
    timer_.start(std::max(0, ms));
}

void DeadlineTimer::fire(quint64 generation)
{
    if (!active_ || generation != generation_) return;
    if (!dynamic_cast<VirtualClock*>(&programClock())) {
        const double remaining = due_ - programClock().now();
        if (remaining > SleepBelow) {   // woken early: wait on
            arm();
            return;
        }
        if (remaining > 0) std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
    }
    active_ = false;
    if (onDue) onDue();
}

} // namespace melvora
