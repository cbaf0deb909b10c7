// How far ahead of a due time a timing loop stops sleeping and watches the
// clock instead. A sleeping thread is woken a little late, by an amount that
// depends on the machine and its load; watching the clock from a margin
// ahead turns such a wake into one that still lands before the due time.
// The margin learns from the last wakes: it covers the usual lateness (all
// but the latest tenth of them, plus a little), within narrow bounds. The
// rare late wake and the stall (a virtual machine's host now and then takes
// a processor away for milliseconds, whatever the thread's priority) are not
// chased: watching the clock longer is no help against them, costs a
// processor for every step, and long watches are what such a host takes
// away most often (measured: 3 ms watches before each step were cut off over
// a millisecond 5-29 times a minute, 0.3-0.6 ms ones never).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>

namespace melvora {

class WakeAhead {
public:
    static constexpr double Least = 0.0002;   // seconds
    static constexpr double Most = 0.0008;
    static constexpr double Spare = 0.0001;   // beyond the lateness covered
    static constexpr size_t Window = 64;      // wakes remembered (2.4 s at Tempo 400)
    static constexpr size_t Ignored = 6;      // the latest of them, not covered

    double seconds() const { return margin_; }
    // A sleep meant to end `lateSeconds` before now ended (negative: early).
    void woke(double lateSeconds)
    {
        late_[next_] = lateSeconds;
        next_ = (next_ + 1) % Window;
        count_ = std::min(count_ + 1, Window);
        std::array<double, Window> seen{};
        std::copy_n(late_.begin(), count_, seen.begin());
        const size_t skip = std::min(Ignored, count_ - 1);
        std::nth_element(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(skip),
                         seen.begin() + static_cast<std::ptrdiff_t>(count_), std::greater<>());
        margin_ = std::clamp(seen[skip] + Spare, Least, Most);
    }

private:
    std::array<double, Window> late_{};
    size_t next_ = 0, count_ = 0;
    double margin_ = 0.0005;
};

} // namespace melvora
