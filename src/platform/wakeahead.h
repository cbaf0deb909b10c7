// How far ahead of a due time a timing loop stops sleeping and watches the
// clock instead. A sleeping thread is now and then woken late: a processor
// that went idle may take milliseconds to be given back (a virtual machine's
// host schedules its processors as threads), whatever the thread's priority.
// Watching the clock from a margin ahead turns such a late wake into one
// that still lands before the due time. The margin learns from the wakes it
// sees: a late one widens it to that lateness (plus a little), on-time ones
// let it shrink back slowly, and it stays within bounds, so a machine that
// wakes on time pays a fraction of a millisecond of watching per step.
#pragma once

#include <algorithm>

namespace melvora {

class WakeAhead {
public:
    static constexpr double Least = 0.0003;   // seconds
    static constexpr double Most = 0.003;
    static constexpr double Spare = 0.0002;   // beyond the latest lateness seen
    static constexpr double Shrink = 0.995;   // per wake: from Most to Least in about 460 wakes

    double seconds() const { return margin_; }
    // A sleep meant to end `lateSeconds` before now ended (negative: early).
    void woke(double lateSeconds)
    {
        margin_ = std::clamp(std::max(margin_ * Shrink, lateSeconds + Spare), Least, Most);
    }

private:
    double margin_ = 0.0015;
};

} // namespace melvora
