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
// late only seems to sound late: the sound system's cycle began on time). A
// block never sounds later than its callback's start plus the stream's wait,
// so the line moves at once to a place earlier than it by more than half a
// millisecond (after a stall JACK's dummy driver runs one cycle at once on
// resuming and starts its cycles anew a millisecond or so later; the line
// drawn on that cycle is late). It is drawn anew where a block leaves it by
// more than a block (a stall, an underrun, a restarted stream), and moved
// later at once only where a few cycles in a row all leave it later and the
// stream's own wait grew by as much (its latency grew, with its period).
//
// The latency: the longest wait, over the last second or two, from one
// callback (a message sent just after it is taken in at the next) to the
// sounding of the next block, with a margin: what the stream shows now,
// never what it reported when it opened. It is learnt only from a block
// that follows the one before on the line (the wait across a stall, an
// underrun or a block drawn anew is not the stream's latency: a note due in
// such a gap sounds at its end, the notes after it at their times), or from
// one drawn anew on time where the stream's own wait changed. It rises at
// once when the stream needs more, and falls back 5 ms a second once it
// needs less with the stream's wait unchanged (a hiccup has passed): a
// note's spacing from the one before moves by a fraction of a millisecond
// meanwhile.
//
// A change of period is told from jitter by what each cycle of the sound
// system hands over: its frames (the pieces of one cycle counted together),
// and the stream's own wait (`dacTime - currentTime`, less the pieces of
// the cycle handed over before), a difference of two of the stream's own
// times. A callback woken late changes neither (its cycle, and both times,
// began on time). Where two cycles in a row show the same new frames or
// the same new wait (longer or shorter by more than a millisecond and a
// half), the stream's period (and with it its latency) changed: the latency
// is learnt afresh from the blocks of the new period, as for a stream that
// starts at it, so that a shorter period takes its shorter latency within
// a few blocks and keeps it. (Some sound servers change the frames of a
// cycle and leave the wait a stream reports as it was.)
//
// The line never moves later for callbacks woken late alone, however many
// in a row: only where the stream's wait grew by as much, or by the drift
// of the card's clock against the steady clock (at most a quarter of a
// millisecond a second; a card's clock is off by a tenth of that).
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
    // a message waits its reported latency and a block more (afterwards the
    // reported latency counts for nothing).
    void start(int64_t reportedLatencyNs, int blockFrames, double rate)
    {
        placed_ = false;
        lastNowNs_ = -1;
        cycleAheadNs_ = 0;
        newWaitCycles_ = 0;
        streamFrames_ = cycleFrames_ = 0;
        relearn();
        learnt_.store(false, std::memory_order_relaxed);
        latencyNs_.store(std::max<int64_t>(reportedLatencyNs, 0) + static_cast<int64_t>(std::llround(blockFrames * 1e9 / rate)),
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
        // Callbacks less than CycleGapNs apart share a cycle of the sound
        // system (a period PortAudio hands over in pieces): the stream's wait
        // of a later piece counts the pieces before it.
        const bool sameCycle = lastNowNs_ >= 0 && nowNs - lastNowNs_ <= CycleGapNs;
        cycleAheadNs_ = sameCycle ? cycleAheadNs_ + lastBlockNs_ : 0.0;
        const double waitNs = ahead - cycleAheadNs_;   // the stream's own wait, of its cycle
        if (!sameCycle) {
            if (placed_) periodChanged(cycleWaitNs_, cycleFrames_);   // the cycle that just ended
            cycleWaitNs_ = waitNs;
            cycleFrames_ = 0;
        }
        cycleFrames_ += frames;
        // A block that follows the one before on the line: its wait from the
        // callback before is the stream's (one drawn anew or moved at once
        // follows a gap, a stall, an underrun or a changed wait: not a latency).
        bool follows = placed_;
        if (!placed_) {
            drawAnew(measured, waitNs);
        } else {
            const double off = static_cast<double>(measured - anchorNs_) - lineNs_;
            if (std::abs(off) > std::max(blockNs, JumpFloorNs)) {
                // A stall, an underrun, a restarted stream, a changed period.
                // Where the callback came on time and the stream's own wait
                // changed (its period did), the messages sent since the one
                // before wait for this block: its wait is the stream's.
                const bool onTime = static_cast<double>(nowNs - lastNowNs_) < lastBlockNs_ + std::max(blockNs, JumpFloorNs);
                follows = onTime && std::abs(waitNs - lineWaitNs_) > RunShiftNs;
                drawAnew(measured, waitNs);
            } else if (off < -EarlierNs) {
                // A block never sounds later than its callback's start plus
                // the stream's wait (a callback only wakes after its cycle
                // began): the line is late, as where it was drawn anew on the
                // cycle a resuming sound server runs at once, before its
                // cycles fall back into step. It moves there now.
                moveAtOnce(off, waitNs);
                follows = false;
            } else {
                lowCur_ = std::min(lowCur_, off);
                runLow_ = std::min(runLow_, off);
                runWaitLow_ = std::min(runWaitLow_, waitNs);
                if (!sameCycle) ++runCycles_;
                if (runCycles_ >= RunCycles) {
                    // Every cycle of the run later than the line, and the
                    // stream's own wait longer by as much (its latency grew,
                    // with its period): the line moves there at once. Later
                    // alone is a callback woken late on a busy machine, whose
                    // cycle began on time: the line is drawn to the earliest.
                    if (runLow_ > RunShiftNs && runWaitLow_ - lineWaitNs_ > runLow_ - RunShiftNs)
                        moveAtOnce(runLow_, runWaitLow_);
                    runLow_ = runWaitLow_ = Infinity;
                    runCycles_ = 0;
                }
                // Towards the earliest of the last quarter second or two
                // (nothing to draw towards just after a move); later only
                // as fast as a card's clock may drift.
                if (const double low = std::min(lowCur_, lowPrev_); low != Infinity)
                    shift(std::min(low * std::min(1.0, blockSeconds / PullSeconds), DriftNsPerSecond * blockSeconds));
                lowAge_ += blockSeconds;
                if (lowAge_ >= LowWindowSeconds) {
                    lowPrev_ = lowCur_;
                    lowCur_ = Infinity;
                    lowAge_ = 0;
                }
            }
        }
        const int64_t startNs = anchorNs_ + static_cast<int64_t>(std::llround(lineNs_));
        // The latency: a message sent just after the callback before is taken
        // in here, and sounds no earlier than this block's start.
        if (lastNowNs_ >= 0 && follows) learn(startNs - lastNowNs_, blockSeconds);
        lineNs_ += blockNs;
        lastNowNs_ = nowNs;
        lastBlockNs_ = blockNs;
        return {startNs, latencyNs_.load(std::memory_order_relaxed)};
    }

    // Any thread.
    int64_t latencyNs() const { return latencyNs_.load(std::memory_order_relaxed); }
    // Learnt over the stream's first blocks (and followed since).
    bool learnt() const { return learnt_.load(std::memory_order_relaxed); }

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
    static constexpr double EarlierNs = 5e5;
    static constexpr int ChangeCycles = 2;            // cycles in a row that show a new period
    static constexpr double DriftNsPerSecond = 2.5e5;   // the most the line moves later a second

    void drawAnew(int64_t measured, double waitNs)
    {
        anchorNs_ = measured;
        lineNs_ = 0;
        restart(waitNs);
        placed_ = true;
    }

    void moveAtOnce(double by, double waitNs)
    {
        lineNs_ += by;
        restart(waitNs);
    }

    void restart(double waitNs)
    {
        lowCur_ = lowPrev_ = runLow_ = runWaitLow_ = Infinity;
        lowAge_ = 0;
        runCycles_ = 0;
        lineWaitNs_ = waitNs;
    }

    // The line and the offsets kept from it move by `by`.
    void shift(double by)
    {
        lineNs_ += by;
        lowCur_ -= by;
        lowPrev_ -= by;
        runLow_ -= by;
    }

    // A cycle has ended with `frames` handed over and the stream's `waitNs`:
    // where it and the one before show the same frames and wait, other than
    // those the latency was learnt at (the wait by more than its wobble),
    // the stream's period changed: its latency is learnt afresh from here.
    void periodChanged(double waitNs, int frames)
    {
        if (streamFrames_ == 0) {   // the stream's first cycle
            streamFrames_ = frames;
            streamWaitNs_ = waitNs;
            return;
        }
        if (frames == streamFrames_ && std::abs(waitNs - streamWaitNs_) <= RunShiftNs) {
            newWaitCycles_ = 0;
            return;
        }
        if (newWaitCycles_ > 0 && frames == newFrames_ && std::abs(waitNs - newWaitNs_) <= EarlierNs) {
            ++newWaitCycles_;
        } else {
            newWaitNs_ = waitNs;
            newFrames_ = frames;
            newWaitCycles_ = 1;
        }
        if (newWaitCycles_ < ChangeCycles) return;
        streamWaitNs_ = waitNs;
        streamFrames_ = frames;
        newWaitCycles_ = 0;
        relearn();
    }

    void relearn()
    {
        needCur_ = needPrev_ = 0;
        needAge_ = learning_ = 0;
    }

    void learn(int64_t need, double blockSeconds)
    {
        needCur_ = std::max(needCur_, need);
        const int64_t wanted = std::max(needCur_, needPrev_) + MarginNs;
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
    int64_t lastNowNs_ = -1;
    double lastBlockNs_ = 0;
    double runWaitLow_ = Infinity;   // the shortest wait of the stream in the current run
    double lineWaitNs_ = 0;          // the stream's wait where the line was last drawn or moved
    double cycleAheadNs_ = 0;        // the pieces of the current cycle handed over before this one
    double streamWaitNs_ = 0;        // the stream's wait its latency was learnt at
    int streamFrames_ = 0;           // the frames of a cycle then (0: no cycle ended yet)
    double cycleWaitNs_ = 0;         // the current cycle's wait, and its frames so far
    int cycleFrames_ = 0;
    double newWaitNs_ = 0;           // another wait and frames, shown by the last newWaitCycles_ cycles
    int newFrames_ = 0;
    int newWaitCycles_ = 0;
    std::atomic<int64_t> latencyNs_{20'000'000};
    std::atomic<bool> learnt_{false};
};

} // namespace melvora
