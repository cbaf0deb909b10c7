// Where the blocks of a sound card's stream sound on the steady clock, and
// how long after its sending a message must sound so that it is never due
// before the block that takes it in.
//
// Every block is placed afresh from what its own callback shows: its first
// frame reaches the DAC `dacTime - currentTime` after the callback's start
// (a difference of two times of the stream's clock, which is all that is
// taken from that clock: the clock itself may step at a resume or an NTP
// correction, drift against the steady clock, or fall behind by the time a
// stalled sound server lost). The blocks' line follows the frames handed
// over, drawn towards the low envelope of those places (a callback woken
// late only seems to sound late: the sound system's cycle began on time).
// It is drawn anew where a block leaves it by more than a block (a stall,
// an underrun, a restarted stream), and moved at once where a few cycles in
// a row all leave it by more than a millisecond and a half the same way (the
// sound system's own latency changed, as it does with its period).
//
// The latency: the longest wait, over the last second or two, from one
// callback (a message sent just after it is taken in at the next) to the
// sounding of the next block, with a margin. It rises at once when the
// stream needs more (a longer period), and falls back 5 ms a second once
// it needs less (a hiccup has passed, a shorter period): a note's spacing
// from the one before moves by a fraction of a millisecond meanwhile.
//
// One writer (the stream's callback, or before the stream starts the
// thread opening it); the figures other threads read are atomics.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace melvora {

class CardTimeline {
public:
    // A stream starts: nothing is placed yet; until its latency is learnt
    // a message waits its reported latency and a block more.
    void start(int64_t reportedLatencyNs, int blockFrames, double rate)
    {
        placed_ = false;
        reportedNs_ = std::max<int64_t>(reportedLatencyNs, 0);
        lastNowNs_ = -1;
        jumpPending_ = false;
        needCur_ = needPrev_ = 0;
        needAge_ = learning_ = 0;
        learnt_.store(false, std::memory_order_relaxed);
        latencyNs_.store(reportedNs_ + static_cast<int64_t>(std::llround(blockFrames * 1e9 / rate)),
                         std::memory_order_relaxed);
    }

    struct Block {
        int64_t startNs = 0;     // the steady time at which its first frame sounds
        int64_t latencyNs = 0;   // send to sound for the messages it plays
    };

    // At each callback: `nowNs` the steady time of its start, the stream's
    // two times (both 0 where the stream gives none: the block is then
    // taken to sound as it is asked for), `frames` at `rate`.
    Block place(int64_t nowNs, double currentTime, double dacTime, int frames, double rate)
    {
        const double blockNs = frames * 1e9 / rate;
        const double blockSeconds = frames / rate;
        double ahead = (dacTime - currentTime) * 1e9;
        if (!(ahead >= 0.0) || ahead > MaxAheadNs) ahead = 0.0;   // no time information, or none to trust
        const int64_t measured = nowNs + static_cast<int64_t>(std::llround(ahead));
        bool drawnAnew = false;
        if (!placed_) {
            drawAnew(measured);
            drawnAnew = true;
        } else {
            const double off = static_cast<double>(measured - anchorNs_) - lineNs_;
            if (std::abs(off) > std::max(blockNs, JumpFloorNs)) {
                // A stall, an underrun, a restarted stream.
                drawAnew(measured);
                drawnAnew = true;
            } else {
                lowCur_ = std::min(lowCur_, off);
                runLow_ = std::min(runLow_, off);
                if (lastNowNs_ < 0 || nowNs - lastNowNs_ > CycleGapNs) ++runCycles_;
                // Earlier at once; later only when it lasts (a busy machine
                // wakes the callback late for a while: its cycles began on time).
                if (runCycles_ >= (runLow_ < 0 ? RunCycles : 2 * RunCycles)) {
                    // Every cycle of the run off the line the same way (the
                    // sound system's latency changed, with its period): the
                    // line moves there at once.
                    if (std::abs(runLow_) > RunShiftNs) {
                        shift(runLow_);
                        lowCur_ = 0;
                        lowPrev_ = Infinity;
                        lowAge_ = 0;
                    }
                    runLow_ = Infinity;
                    runCycles_ = 0;
                } else {
                    shift(std::min(lowCur_, lowPrev_) * std::min(1.0, blockSeconds / PullSeconds));
                }
                lowAge_ += blockSeconds;
                if (lowAge_ >= LowWindowSeconds) {
                    lowPrev_ = lowCur_;
                    lowCur_ = Infinity;
                    lowAge_ = 0;
                }
            }
        }
        const int64_t startNs = anchorNs_ + static_cast<int64_t>(std::llround(lineNs_));
        // A block drawn anew after a stall says nothing of the wait between
        // two callbacks (the stall itself is not a latency). One whose
        // callback came on time was moved by the stream's own latency, or by
        // a callback woken late: the latency rises for it at once, and goes
        // back at once when the next block is drawn back.
        const bool onTime = lastNowNs_ >= 0
            && static_cast<double>(nowNs - lastNowNs_) < lastBlockNs_ + std::max(blockNs, JumpFloorNs);
        if (lastNowNs_ >= 0) {
            const int64_t need = startNs - lastNowNs_;
            if (!drawnAnew) {
                if (jumpPending_) learn(jumpNeed_, 0);   // it held: the stream's own
                jumpPending_ = false;
                learn(need, blockSeconds);
            } else {
                if (jumpPending_) latencyNs_.store(latencyBeforeJump_, std::memory_order_relaxed);
                jumpPending_ = onTime;
                if (onTime) {
                    latencyBeforeJump_ = latencyNs_.load(std::memory_order_relaxed);
                    jumpNeed_ = need;
                    latencyNs_.store(std::max(latencyBeforeJump_, need + MarginNs), std::memory_order_relaxed);
                }
            }
        }
        lineNs_ += blockNs;
        lastNowNs_ = nowNs;
        lastBlockNs_ = blockNs;
        offsetNs_.store(nowNs - static_cast<int64_t>(std::llround(currentTime * 1e9)), std::memory_order_relaxed);
        return {startNs, latencyNs_.load(std::memory_order_relaxed)};
    }

    // Any thread.
    int64_t latencyNs() const { return latencyNs_.load(std::memory_order_relaxed); }
    bool learnt() const { return learnt_.load(std::memory_order_relaxed); }
    // Steady time minus stream time at the last callback (the stream's
    // clock may have stepped, drifted or stalled since: good for a moment).
    int64_t offsetNs() const { return offsetNs_.load(std::memory_order_relaxed); }

    static constexpr int64_t MarginNs = 1'000'000;
    static constexpr double LearnSeconds = 0.25;

private:
    static constexpr double Infinity = std::numeric_limits<double>::infinity();
    static constexpr double MaxAheadNs = 2e9;
    static constexpr double JumpFloorNs = 3e6;
    static constexpr double PullSeconds = 0.1;
    static constexpr double LowWindowSeconds = 0.25;
    static constexpr double NeedWindowSeconds = 1.0;
    static constexpr double FallNsPerSecond = 5e6;
    static constexpr int64_t FallSlackNs = 1'000'000;
    static constexpr double CycleGapNs = 5e5;     // callbacks further apart are of two cycles
    static constexpr int RunCycles = 3;
    static constexpr double RunShiftNs = 1.5e6;

    void drawAnew(int64_t measured)
    {
        anchorNs_ = measured;
        lineNs_ = 0;
        lowCur_ = lowPrev_ = runLow_ = Infinity;
        lowAge_ = 0;
        runCycles_ = 0;
        placed_ = true;
    }

    // The line and the offsets kept from it move by `by`.
    void shift(double by)
    {
        lineNs_ += by;
        lowCur_ -= by;
        lowPrev_ -= by;
        runLow_ -= by;
    }

    void learn(int64_t need, double blockSeconds)
    {
        needCur_ = std::max(needCur_, need);
        const int64_t wanted = std::max(reportedNs_, std::max(needCur_, needPrev_) + MarginNs);
        int64_t latency = latencyNs_.load(std::memory_order_relaxed);
        if (learning_ < LearnSeconds || wanted > latency) {
            latency = wanted;   // learning, or the stream needs more now
        } else if (latency - wanted > FallSlackNs) {
            // Needs less by more than a wait's own wobble.
            latency = std::max(wanted + FallSlackNs,
                               latency - static_cast<int64_t>(std::llround(FallNsPerSecond * blockSeconds)));
        }
        latencyNs_.store(latency, std::memory_order_relaxed);
        learning_ += blockSeconds;
        if (learning_ >= LearnSeconds) learnt_.store(true, std::memory_order_relaxed);
        needAge_ += blockSeconds;
        if (needAge_ >= NeedWindowSeconds) {
            needPrev_ = needCur_;
            needCur_ = 0;
            needAge_ = 0;
        }
    }

    bool placed_ = false;
    int64_t anchorNs_ = 0;
    double lineNs_ = 0;   // the next block's start, from the anchor
    double lowCur_ = Infinity, lowPrev_ = Infinity, lowAge_ = 0;
    double runLow_ = Infinity;   // the lowest offset of the current run of cycles
    int runCycles_ = 0;
    int64_t needCur_ = 0, needPrev_ = 0;
    double needAge_ = 0, learning_ = 0;
    int64_t reportedNs_ = 0;
    int64_t lastNowNs_ = -1;
    double lastBlockNs_ = 0;
    bool jumpPending_ = false;   // the last block was drawn anew on time: not known yet whether it holds
    int64_t jumpNeed_ = 0, latencyBeforeJump_ = 0;
    std::atomic<int64_t> latencyNs_{20'000'000};
    std::atomic<bool> learnt_{false};
    std::atomic<int64_t> offsetNs_{0};
};

} // namespace melvora
