/*
 * Runs a repeating timer on whichever clock the program uses: a QTimer repeats by itself, while a
 * virtual clock gets one scheduled action per tick.
 */
#include "platform/clocktimer.h"

#include "platform/clock.h"

#include <QPointer>

namespace melvora {

ClockTimer::ClockTimer(int intervalMs, QObject* parent) : QObject(parent), interval_(intervalMs)
{
    qtimer_.setInterval(intervalMs);
    connect(&qtimer_, &QTimer::timeout, this, [this] { fire(generation_); });
}

void ClockTimer::setEnabled(bool on)
{
    if (on == enabled_) return;
    enabled_ = on;
    // Actions already queued on a virtual clock are not withdrawn; the new number makes them do
    // nothing when they run.
    ++generation_;
    if (on) arm();
    else qtimer_.stop();
}

void ClockTimer::arm()
{
    if (auto* vc = dynamic_cast<VirtualClock*>(&programClock())) {
        const quint64 gen = generation_;
        QPointer<ClockTimer> self(this);
        vc->at(vc->now() + interval_ / 1000.0, [self, gen] {
            if (self) self->fire(gen);
        });
    } else {
        qtimer_.start();
    }
}

void ClockTimer::fire(quint64 generation)
{
    if (!enabled_ || generation != generation_) return;
    // A slot may delete this timer, so members are read afterwards only if it survived.
    QPointer<ClockTimer> self(this);
    emit Timer();
    // Still enabled: the timer repeats (on the virtual clock it is re-armed).
    if (self && enabled_ && generation == generation_ && !qtimer_.isActive()) arm();
}

} // namespace melvora
