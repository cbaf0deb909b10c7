// What a stream's callback has handed to the sound system and when its latest
// block reaches the DAC, written by the callback and read by the UI thread
// without a lock the callback could wait on: a sequence lock. The callback
// (the one writer) never waits; a reader that met a write under way reads
// again.
#pragma once

#include "platform/faultpoint.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace melvora {

class DacPosition {
public:
    // Before the stream starts (no callback runs).
    void reset() noexcept { write(0, 0, 0.0); }

    // On the callback: it hands over `frames` frames now, the first of which
    // reaches the DAC at `dacTime` on the stream's clock (0: not known).
    void handedOver(int64_t frames, double dacTime) noexcept
    {
        const int64_t before = total_.load(std::memory_order_relaxed);
        write(before, before + frames, dacTime);
    }

    // The frames heard by stream time `now` at `rate` frames a second: those
    // before the latest block, and the part of it that has reached the DAC
    // since it began to sound there.
    double heard(double now, double rate) const
    {
        int64_t before = 0, total = 0;
        double dacTime = 0.0;
        for (;;) {
            const unsigned s = seq_.load(std::memory_order_acquire);
            if (s & 1u) {
                std::this_thread::yield();   // the callback is writing
                continue;
            }
            // Acquire loads: a value of a write under way brings that write's
            // odd count with it, and the count is read again after them.
            before = before_.load(std::memory_order_acquire);
            total = total_.load(std::memory_order_acquire);
            dacTime = dacTime_.load(std::memory_order_acquire);
            holdPoint("stream position read");
            if (seq_.load(std::memory_order_relaxed) == s) break;
        }
        if (dacTime == 0.0 || now == 0.0) return static_cast<double>(before);
        const double heard = static_cast<double>(before) + (now - dacTime) * rate;
        return std::clamp(heard, static_cast<double>(before), static_cast<double>(total));
    }

private:
    void write(int64_t before, int64_t total, double dacTime) noexcept
    {
        const unsigned s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        // Release stores (no fences, which ThreadSanitizer does not follow):
        // whoever reads one of these values sees the odd count before it.
        before_.store(before, std::memory_order_release);
        total_.store(total, std::memory_order_release);
        dacTime_.store(dacTime, std::memory_order_release);
        seq_.store(s + 2, std::memory_order_release);
    }

    std::atomic<unsigned> seq_{0};   // odd while a write is under way
    std::atomic<int64_t> before_{0}, total_{0};
    std::atomic<double> dacTime_{0.0};
};

} // namespace melvora
