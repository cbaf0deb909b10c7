// An ear on a JACK server: a client of its own that records output ports of
// other clients (the program's stream, fluidsynth's), each cycle stamped by
// jack_get_cycle_times, and finds where strokes begin in what it heard, on
// JACK's own clock. A frame a client writes in a cycle goes to the driver at
// the next cycle's start: its sound time is that start plus its place in the
// period. Times are given on the steady clock (JACK's clock is sampled
// against it at the start).
#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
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
        jack_set_process_callback(client_, &JackEar::process, this);
        if (jack_activate(client_) != 0) return false;
        // JACK's clock against the steady clock: the closest of a few readings.
        for (int i = 0; i < 50; ++i) {
            const int64_t before = steadyNanos();
            const int64_t jack = static_cast<int64_t>(jack_get_time()) * 1000;
            const int64_t after = steadyNanos();
            if (i == 0 || after - before < bestSpan_) {
                bestSpan_ = after - before;
                jackMinusSteadyNs_ = jack - (before + after) / 2;
            }
        }
        return true;
    }
    ~JackEar()
    {
        if (client_) jack_client_close(client_);
    }

    // Connects input `port` to the first output port whose name matches `pattern`.
    bool connect(int port, const char* pattern)
    {
        const char** found = jack_get_ports(client_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        if (!found || !found[0]) return false;
        const bool ok = jack_connect(client_, found[0], jack_port_name(ports_[static_cast<size_t>(port)])) == 0;
        jack_free(found);
        return ok;
    }

    void listen(bool on) { listening_.store(on, std::memory_order_release); }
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

    // The cycles the ear saw, and how many the server skipped (a stall).
    size_t cycles() const { return ncycles_.load(); }

private:
    struct Cycle {
        long firstFrame;
        jack_time_t next;   // the next cycle's start, microseconds
        jack_nframes_t frames;
    };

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
        const double ns = static_cast<double>(c.next) * 1000.0 + static_cast<double>(frame - c.firstFrame) * 1e9 / rate_;
        return static_cast<int64_t>(ns) - jackMinusSteadyNs_;
    }

    static int process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<JackEar*>(arg);
        if (!self->listening_.load(std::memory_order_acquire)) return 0;
        jack_nframes_t current = 0;
        jack_time_t now = 0, next = 0;
        float period = 0;
        jack_get_cycle_times(self->client_, &current, &now, &next, &period);
        const long at = self->heard_.load(std::memory_order_relaxed);
        const size_t c = self->ncycles_.load(std::memory_order_relaxed);
        if (c >= self->cycles_.size() || static_cast<size_t>(at) + frames > self->samples_[0].size()) return 0;
        for (size_t p = 0; p < self->ports_.size(); ++p) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports_[p], frames));
            std::copy(in, in + frames, self->samples_[p].begin() + at);
        }
        self->cycles_[c] = {at, next, frames};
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
    int64_t jackMinusSteadyNs_ = 0;
    int64_t bestSpan_ = 0;
};

} // namespace melvora::bench
