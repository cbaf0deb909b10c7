#include "synth/metronome.h"

#include "platform/clock.h"

#include <cmath>

namespace melvora {

cMetronome::cMetronome(QObject* parent) : QObject(parent), timer_(this)
{
    timer_.onDue = [this] { tick(); };
}

bool cMetronome::StartMetronome()
{
    if (bpm_ < 1) {
        StopMetronome();
        return false;
    }
    interval_ = 60.0 / bpm_;
    start_ = programClock().now();
    nextBeatIndex_ = 1;
    next_ = start_ + interval_;
    running_ = true;
    timer_.start(next_);
    return true;
}

void cMetronome::StopMetronome()
{
    timer_.stop();
    running_ = false;
    beat_ = 0;
}

void cMetronome::tick()
{
    if (!running_) return;
    const double now = programClock().now();
    // Beats due by now: the one the shot was set for and any missed since.
    long due = 1;
    if (now > next_) due += static_cast<long>(std::floor((now - next_) / interval_));
    const int perMeasure = perMeasure_ >= 1 ? perMeasure_ : 1;
    beat_ = static_cast<int>((beat_ + due - 1) % perMeasure) + 1;
    nextBeatIndex_ += due;
    // Beat times are multiples of the interval from the start, never sums.
    next_ = start_ + static_cast<double>(nextBeatIndex_) * interval_;
    timer_.start(next_);
    if (onBeat) onBeat(beat_);
}

} // namespace melvora
