// What the playback benchmarks share: the 60-second song at Tempo 400 (one
// step every 37.5 ms), the process's CPU time, and the onset figures measured
// on the recording MIDI backend against the ideal schedule.
#pragma once

#include "platform/midiout.h"
#include "platform/realtime.h"
#include "song/composer.h"
#include "song/playback.h"
#include "song/songstate.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace melvora::bench {

// Seconds between two steps at Tempo 400, as playback computes them.
inline double stepTimeAt400()
{
    return stepSeconds(400);
}

// A song of `seconds` at Tempo 400: a note struck on every step of channel 0
// (its modulation message marks each step; the note-offs of the notes the
// step ends go out before it), a chord every eighth step, channel 1
// alternating struck and held notes.
// Returns the number of steps.
inline int fillSong(int seconds)
{
    Tempo = 400;
    const int steps = static_cast<int>(seconds / stepTimeAt400());
    sizeSongArrays(steps + 10);
    for (int s = 0; s < steps; ++s) {
        NoteArray(0, s) = 60 + s % 5;
        if (s % 8 == 0) PolyArray(1, s) = 1;
        NoteArray(1, s) = (s % 2 == 0) ? 40 : 1040;
    }
    ChannelInUse[0] = ChannelInUse[1] = -1;
    return steps;
}

inline int fillSixtySecondSong()
{
    return fillSong(60);
}

// The schedule's origin: the run's pass start, read once the first step
// waits (the run sets it when it starts). Create before the run.
class PassOrigin {
public:
    explicit PassOrigin(Composer& f) : f_(f)
    {
        f.PlayPassStart = -1;
        watch_.setInterval(1);
        QObject::connect(&watch_, &QTimer::timeout, [this] {
            if (value >= 0 || f_.PlayPassStart < 0) return;
            value = f_.PlayPassStart;
            watch_.stop();
        });
        watch_.start();
    }
    void stop() { watch_.stop(); }
    double value = -1;
private:
    Composer& f_;
    QTimer watch_;
};

inline double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The onset of every step: the time of its first message. Each step sends
// channel 0's modulation once; the step's first message is the earliest
// one from half a step before its due time up to that modulation (the
// note-offs of the notes it ends go first). `sends` are the song's own
// messages (time, packed message) in the order sent.
inline std::vector<double> stepOnsets(const std::vector<std::pair<double, uint32_t>>& sends, double origin)
{
    const double stepTime = stepTimeAt400();
    std::vector<double> onsets;
    size_t first = 0;   // the earliest message not yet before a step's window
    for (size_t i = 0; i < sends.size(); ++i) {
        if ((sends[i].second & 0xFFFF) != 0x01B0) continue;
        const double due = origin + static_cast<double>(onsets.size() + 1) * stepTime;
        while (first < i && sends[first].first <= due - stepTime / 2) ++first;
        onsets.push_back(sends[first].first);
        first = i + 1;
    }
    return onsets;
}

// The spread of every step (ms): from its first message to its last (the
// message before the next step's first; see stepOnsets), the last step left
// out (the run's end follows it).
inline std::vector<double> stepSpreads(const std::vector<std::pair<double, uint32_t>>& sends, double origin)
{
    const double stepTime = stepTimeAt400();
    std::vector<size_t> firsts;
    size_t first = 0;
    for (size_t i = 0; i < sends.size(); ++i) {
        if ((sends[i].second & 0xFFFF) != 0x01B0) continue;
        const double due = origin + static_cast<double>(firsts.size() + 1) * stepTime;
        while (first < i && sends[first].first <= due - stepTime / 2) ++first;
        firsts.push_back(first);
        first = i + 1;
    }
    std::vector<double> spreads;
    for (size_t k = 0; k + 1 < firsts.size(); ++k)
        if (firsts[k + 1] > firsts[k])
            spreads.push_back((sends[firsts[k + 1] - 1].first - sends[firsts[k]].first) * 1000.0);
    return spreads;
}

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Onset errors of every step (ms, against origin + (k + 1) step times) as
// counters: median, p90, p99, max, min, the last step's error (drift) and
// the CPU share of one core over the run; also printed in one line. With
// `sends` given: the song's own messages (time, packed message) in the
// order sent; otherwise the recording backend's log.
inline void reportOnsets(benchmark::State& state, const std::vector<std::pair<double, uint32_t>>& sends, double origin,
                         int steps, double cpuSeconds, double wallSeconds)
{
    const double stepTime = stepTimeAt400();
    const std::vector<double> perStep = stepOnsets(sends, origin);
    std::vector<double> err;
    for (size_t k = 0; k < perStep.size(); ++k)
        err.push_back((perStep[k] - (origin + static_cast<double>(k + 1) * stepTime)) * 1000.0);
    std::vector<double> sorted = err;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) {
        return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
    };
    const double cpuPct = wallSeconds > 0 ? cpuSeconds / wallSeconds * 100.0 : 0.0;
    state.counters["steps"] = static_cast<double>(perStep.size());
    state.counters["median_ms"] = pct(0.5);
    state.counters["p90_ms"] = pct(0.90);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = sorted.empty() ? 0.0 : sorted.back();
    state.counters["min_ms"] = sorted.empty() ? 0.0 : sorted.front();
    state.counters["last_step_ms"] = err.empty() ? 0.0 : err.back();
    state.counters["cpu_pct"] = cpuPct;
    std::printf("steps %zu of %d, median %.3f ms, p99 %.3f ms, max %.3f ms, last %.3f ms, "
                "CPU %.2f s over %.1f s = %.2f %%\n",
                perStep.size(), steps, pct(0.5), pct(0.99), state.counters["max_ms"].value,
                state.counters["last_step_ms"].value, cpuSeconds, wallSeconds, cpuPct);
    // A step's messages leave together.
    const std::vector<double> spreads = stepSpreads(sends, origin);
    state.counters["spread_median_ms"] = percentile(spreads, 0.5);
    state.counters["spread_p99_ms"] = percentile(spreads, 0.99);
    state.counters["spread_max_ms"] = spreads.empty() ? 0.0 : *std::max_element(spreads.begin(), spreads.end());
    std::printf("each step's spread (first to last message): median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                state.counters["spread_median_ms"].value, state.counters["spread_p99_ms"].value,
                state.counters["spread_max_ms"].value);
}

inline void reportOnsets(benchmark::State& state, const RecordingMidiSystem& midi, double origin, int steps,
                         double cpuSeconds, double wallSeconds)
{
    std::vector<std::pair<double, uint32_t>> sends;
    for (const auto& e : midi.events())
        if (e.kind == MidiEvent::Message) sends.emplace_back(e.time, e.msg);
    reportOnsets(state, sends, origin, steps, cpuSeconds, wallSeconds);
}

// The reference scheduler: a thread beside the song run, at the priority the
// run gets (it asks for it the same way), that sleeps with clock_nanosleep
// to absolute due times a step apart and notes how late it woke each time.
// What this machine grants a thread that does nothing but wake on time; the
// run's steps are compared with it.
class ReferenceScheduler {
public:
    explicit ReferenceScheduler(double stepSeconds) : step_(stepSeconds) {}
    ~ReferenceScheduler() { stop(); }
    void start()
    {
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Wake lateness of every step (ms), once stopped.
    const std::vector<double>& lateMs() const { return late_; }
    ThreadPriority priority() const { return priority_; }

private:
    static double now()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    void run()
    {
        priority_ = raiseThreadPriority();
        const double origin = now();
        for (long k = 1; !stopping_; ++k) {
            const double due = origin + static_cast<double>(k) * step_;
            timespec ts{};
            ts.tv_sec = static_cast<time_t>(due);
            ts.tv_nsec = static_cast<long>((due - static_cast<double>(ts.tv_sec)) * 1e9);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
            late_.push_back((now() - due) * 1000.0);
        }
    }
    double step_;
    std::atomic<bool> stopping_{false};
    ThreadPriority priority_;
    std::vector<double> late_;
    std::thread thread_;
};

} // namespace melvora::bench
