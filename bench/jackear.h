// An ear on a JACK server: a client of its own that records output ports of
// other clients (the program's stream, fluidsynth's), each cycle stamped on
// JACK's own clock, and finds where strokes begin in what it heard. A frame a
// client writes in a cycle sounds at the cycle's start plus the latency the
// server gives its playback port (what a client is told reaches the DAC),
// plus its place in the period. Times are given on the steady clock (JACK's
// clock is sampled against it at the start and at the end, and drawn between).
//
// The cycles' starts: not jack_get_cycle_times, whose times come from the
// server's filter of its cycles (after a stall of the server they stand up to
// the stalled time behind the cycles, and swing for seconds before they
// settle), but the ear's own wakes, each a little after its cycle's start, on
// the dummy driver's grid (its cycles come a period apart on JACK's clock
// from where it last started or resumed): within each run of the grid, the
// cycles' starts are the grid moved to the earliest wake.
#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace melvora::bench {

class JackEar {
public:
    // Up to `seconds` of each port; false when no server answers.
    bool open(int ports, double seconds)
    {
        client_ = jack_client_open("melvora-bench-ear", JackNoStartServer, nullptr);
        if (!client_) return false;
        rate_ = jack_get_sample_rate(client_);
        const auto frames = static_cast<size_t>(seconds * rate_);
        for (int i = 0; i < ports; ++i) {
            const std::string name = "in_" + std::to_string(i);
            ports_.push_back(jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
            samples_.emplace_back(frames);
        }
        cycles_.resize(static_cast<size_t>(seconds * rate_ / 16) + 16);
        const char** playback = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsInput | JackPortIsPhysical);
        if (playback && playback[0]) playback_ = jack_port_by_name(client_, playback[0]);
        if (playback) jack_free(playback);
        jack_set_process_callback(client_, &JackEar::process, this);
        if (jack_activate(client_) != 0) return false;
        jackMinusSteadyNs_ = jackMinusSteadyNow();
        return true;
    }
    ~JackEar()
    {
        if (client_) jack_client_close(client_);
    }

    // Asks the server for another period (as jack_bufsize does); any thread.
    bool setPeriod(int frames) { return jack_set_buffer_size(client_, static_cast<jack_nframes_t>(frames)) == 0; }

    // Connects input `port` to the first output port whose name matches `pattern`.
    bool connect(int port, const char* pattern)
    {
        const char** found = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (!found || !found[0]) return false;
        if (std::getenv("SOUNDTIMING_DEBUG"))
            for (const char** f = found; *f; ++f) std::printf("ear: output port %s matches %s\n", *f, pattern);
        const bool ok = jack_connect(client_, found[0], jack_port_name(ports_[static_cast<size_t>(port)])) == 0;
        jack_free(found);
        return ok;
    }

    void listen(bool on)
    {
        listening_.store(on, std::memory_order_release);
        if (!on) {
            // JACK's clock (the raw monotonic clock) drifts against the
            // steady clock by some parts in a million: drawn between the two.
            jackMinusSteadyEndNs_ = jackMinusSteadyNow();
            endSteadyNs_ = steadyNanos();
            findStarts();
        }
    }
    double rate() const { return rate_; }
    int64_t jackMinusSteadyNs() const { return jackMinusSteadyNs_; }

    // Where strokes begin in what port `port` heard, in steady nanoseconds:
    // its envelope (falling with a 3 ms time constant) rises above 40 % of
    // the median stroke peak after it fell below 15 %.
    std::vector<int64_t> strokes(int port, double minGapSeconds = 0.1) const
    {
        const long frames = heard_.load(std::memory_order_acquire);
        const std::vector<float>& s = samples_[static_cast<size_t>(port)];
        std::vector<float> env(static_cast<size_t>(frames));
        const auto fall = static_cast<float>(std::exp(-1.0 / (0.003 * rate_)));
        float e = 0;
        for (long f = 0; f < frames; ++f) env[static_cast<size_t>(f)] = e = std::max(std::abs(s[static_cast<size_t>(f)]), e * fall);
        const auto gap = static_cast<long>(minGapSeconds * rate_);
        std::vector<float> peaks;
        for (long from = 0; from < frames; from += gap) {
            const float p = *std::max_element(env.begin() + from, env.begin() + std::min(frames, from + gap));
            if (p > 1e-3f) peaks.push_back(p);
        }
        std::vector<int64_t> out;
        if (peaks.empty()) return out;
        std::nth_element(peaks.begin(), peaks.begin() + static_cast<long>(peaks.size() / 2), peaks.end());
        const float peak = peaks[peaks.size() / 2];
        bool low = true;
        for (long f = 0; f < frames; ++f) {
            const float v = env[static_cast<size_t>(f)];
            if (low && v > 0.40f * peak) {
                out.push_back(soundAt(f));
                low = false;
            } else if (!low && v < 0.15f * peak) {
                low = true;
            }
        }
        return out;
    }

    // The cycles the ear saw, and the runs of the driver's grid among them.
    size_t cycles() const { return ncycles_.load(); }
    size_t runs() const { return runs_; }
    // How far the server's own cycle times (jack_get_cycle_times) stood from
    // the cycles' starts: the largest, in milliseconds.
    double worstFilteredMs() const { return worstFilteredMs_; }

private:
    struct Cycle {
        long firstFrame;
        jack_time_t woke;      // the ear's wake, microseconds on JACK's clock
        jack_time_t filtered;  // the server's own time of the cycle's start
        jack_nframes_t frames;
        jack_nframes_t latency;   // the playback port's latency, frames
    };

    static int64_t jackMinusSteadyNow()
    {
        // The closest of a few readings.
        int64_t best = 0, span = 0;
        for (int i = 0; i < 50; ++i) {
            const int64_t before = steadyNanos();
            const int64_t jack = static_cast<int64_t>(jack_get_time()) * 1000;
            const int64_t after = steadyNanos();
            if (i == 0 || after - before < span) {
                span = after - before;
                best = jack - (before + after) / 2;
            }
        }
        return best;
    }

    // The cycles' starts (nanoseconds on JACK's clock): the grid of each run
    // moved to its earliest wake. A run ends where the period changes, or
    // where the wakes stand off the grid by more than 3 ms for ten cycles in
    // a row (the server stalled and started its grid anew); a cycle that
    // stands off its run's grid by more than that at the run's start (the
    // one the driver runs at once on resuming) starts at its wake.
    void findStarts()
    {
        const size_t n = ncycles_.load(std::memory_order_acquire);
        starts_.assign(n, 0);
        std::vector<double> grid(n), off(n);
        double g = 0;
        for (size_t i = 0; i < n; ++i) {
            grid[i] = g;
            off[i] = static_cast<double>(cycles_[i].woke) * 1000.0 - g;
            g += cycles_[i].frames * 1e9 / rate_;
        }
        constexpr size_t Ahead = 10;
        constexpr double Apart = 3e6;
        std::vector<size_t> runStarts{0};
        double low = n ? off[0] : 0;
        for (size_t i = 1; i < n; ++i) {
            bool ends = cycles_[i].frames != cycles_[i - 1].frames;
            if (!ends && i + 1 < n) {
                double ahead = off[i];
                for (size_t k = i; k < std::min(n, i + Ahead); ++k) ahead = std::min(ahead, off[k]);
                ends = std::abs(ahead - low) > Apart && std::abs(off[i] - low) > Apart;
            }
            if (ends) {
                runStarts.push_back(i);
                low = off[i];
            } else {
                low = std::min(low, off[i]);
            }
        }
        runStarts.push_back(n);
        runs_ = runStarts.size() - 1;
        worstFilteredMs_ = 0;
        for (size_t r = 0; r + 1 < runStarts.size(); ++r) {
            const size_t a = runStarts[r], b = runStarts[r + 1];
            double lowest = off[a];
            for (size_t i = a + 1; i < b; ++i) lowest = std::min(lowest, off[i]);
            double rest = lowest;
            if (b - a > 1) {
                rest = off[a + 1];
                for (size_t i = a + 2; i < b; ++i) rest = std::min(rest, off[i]);
            }
            for (size_t i = a; i < b; ++i) {
                const bool alone = i == a && off[a] - rest > Apart;
                starts_[i] = alone ? static_cast<int64_t>(cycles_[i].woke) * 1000
                                   : static_cast<int64_t>(std::llround(grid[i] + (b - a > 1 ? rest : lowest)));
                worstFilteredMs_ = std::max(worstFilteredMs_,
                                            std::abs(static_cast<double>(cycles_[i].filtered) * 1000.0 - static_cast<double>(starts_[i])) * 1e-6);
            }
        }
    }

    static int64_t steadyNanos()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    int64_t soundAt(long frame) const
    {
        const size_t n = ncycles_.load(std::memory_order_acquire);
        size_t lo = 0, hi = n;
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            if (cycles_[mid].firstFrame <= frame) lo = mid;
            else hi = mid;
        }
        const Cycle& c = cycles_[lo];
        const double ns = static_cast<double>(starts_[lo])
            + static_cast<double>(frame - c.firstFrame + static_cast<long>(c.latency)) * 1e9 / rate_;
        const auto jack = static_cast<int64_t>(ns);
        // JACK's clock less its distance from the steady clock at that moment.
        const double along = endSteadyNs_ > 0 ? static_cast<double>(jack - jackMinusSteadyNs_ - beganSteadyNs_)
                / static_cast<double>(std::max<int64_t>(1, endSteadyNs_ - beganSteadyNs_)) : 0.0;
        return jack - jackMinusSteadyNs_
            - static_cast<int64_t>(std::llround(along * static_cast<double>(jackMinusSteadyEndNs_ - jackMinusSteadyNs_)));
    }

    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<JackEar*>(arg);
        if (!self->listening_.load(std::memory_order_acquire)) return 0;
        const jack_time_t woke = jack_get_time();
        jack_nframes_t current = 0;
        jack_time_t now = 0, next = 0;
        float period = 0;
        jack_get_cycle_times(self->client_, &current, &now, &next, &period);
        jack_latency_range_t range{0, 0};
        if (self->playback_) jack_port_get_latency_range(self->playback_, JackPlaybackLatency, &range);
        const long at = self->heard_.load(std::memory_order_relaxed);
        const size_t c = self->ncycles_.load(std::memory_order_relaxed);
        if (c >= self->cycles_.size() || static_cast<size_t>(at) + frames > self->samples_[0].size()) return 0;
        for (size_t p = 0; p < self->ports_.size(); ++p) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports_[p], frames));
            std::copy(in, in + frames, self->samples_[p].begin() + at);
        }
        if (c == 0) self->beganSteadyNs_ = steadyNanos();
        self->cycles_[c] = {at, woke, now, frames, range.max};
        self->ncycles_.store(c + 1, std::memory_order_release);
        self->heard_.store(at + static_cast<long>(frames), std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    double rate_ = 44100;
    std::vector<jack_port_t*> ports_;
    std::vector<std::vector<float>> samples_;
    std::vector<Cycle> cycles_;
    std::atomic<size_t> ncycles_{0};
    std::atomic<long> heard_{0};
    std::atomic<bool> listening_{false};
    jack_port_t* playback_ = nullptr;
    std::vector<int64_t> starts_;
    size_t runs_ = 0;
    double worstFilteredMs_ = 0;
    int64_t jackMinusSteadyNs_ = 0, jackMinusSteadyEndNs_ = 0;
    int64_t beganSteadyNs_ = 0, endSteadyNs_ = 0;
};

} // namespace melvora::bench
