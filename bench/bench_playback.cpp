// Playback timing on the real clock: a 60-second song at Tempo 400 (one step
// every 34.5 ms) plays through the recording MIDI backend; every step's
// note-on is compared with the ideal schedule counted from the run's start.
//
// Reported counters: onset error median / p99 / max (ms), the error of the
// last step (drift, ms) and the process CPU time as a share of one core (%).
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace melvora;

namespace {

// Notes the schedule's origin at the first step, before any late step could
// move it.
class BenchView : public NullComposerView {
public:
    void GetColumn(int) override
    {
        if (origin < 0) origin = form1().PlayPassStart;
    }
    double origin = -1;
};

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_PlaySixtySecondsAtTempo400(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench_playback";
    char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;

    setClock(std::make_unique<MonotonicClock>());
    auto sys = std::make_unique<RecordingMidiSystem>(1);
    RecordingMidiSystem* midi = sys.get();
    setMidiSystem(std::move(sys));

    for (auto _ : state) {
        resetSongState();
        resetForm1();
        Composer& f = form1();
        BenchView view;
        f.setView(&view);
        f.PlayWatch = StopWatchNew();
        f.StepSpan = 80;
        f.HalfStepSpan = 40;
        Tempo = 400;
        const double stepTime = static_cast<double>(static_cast<float>(300.0 / Tempo * 0.046));
        const int steps = static_cast<int>(60.0 / stepTime);
        sizeSongArrays(steps + 10);
        // A note struck on every step, a chord every eighth step, two channels.
        for (int s = 0; s < steps; ++s) {
            NoteArray(0, s) = 60 + s % 5;
            if (s % 8 == 0) PolyArray(1, s) = 1;
            NoteArray(1, s) = (s % 2 == 0) ? 40 : 1040;
        }
        ChannelInUse[0] = ChannelInUse[1] = -1;
        midiOutOpen(&hMidiOut, 0);
        midi->clear();

        const double cpu0 = processCpuSeconds();
        const double wall0 = melvora::programClock().now();
        f.PlayAndStop_Click(0);
        const double wall = melvora::programClock().now() - wall0;
        const double cpu = processCpuSeconds() - cpu0;

        // Every step strikes a note on channel 0, whose modulation message
        // (B0 01 xx) goes out first: its time is the step's onset.
        std::vector<double> perStep;
        for (const auto& e : midi->events())
            if (e.kind == MidiEvent::Message && (e.msg & 0xFFFF) == 0x01B0) perStep.push_back(e.time);
        std::vector<double> err;
        for (size_t k = 0; k < perStep.size(); ++k)
            err.push_back((perStep[k] - (view.origin + static_cast<double>(k + 1) * stepTime)) * 1000.0);
        std::vector<double> sorted = err;
        std::sort(sorted.begin(), sorted.end());
        auto pct = [&](double p) {
            return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
        };
        state.counters["steps"] = static_cast<double>(perStep.size());
        state.counters["median_ms"] = pct(0.5);
        state.counters["p90_ms"] = pct(0.90);
        state.counters["p99_ms"] = pct(0.99);
        state.counters["max_ms"] = sorted.empty() ? 0.0 : sorted.back();
        state.counters["min_ms"] = sorted.empty() ? 0.0 : sorted.front();
        state.counters["last_step_ms"] = err.empty() ? 0.0 : err.back();
        state.counters["cpu_pct"] = cpu / wall * 100.0;
        std::printf("steps %zu of %d, median %.3f ms, p99 %.3f ms, max %.3f ms, last %.3f ms, "
                    "CPU %.2f s over %.1f s = %.2f %%\n",
                    perStep.size(), steps, pct(0.5), pct(0.99), state.counters["max_ms"].value,
                    state.counters["last_step_ms"].value, cpu, wall, cpu / wall * 100.0);
        midiOutClose(hMidiOut);
        hMidiOut = 0;
        f.setView(nullptr);
    }
}

} // namespace

BENCHMARK(BM_PlaySixtySecondsAtTempo400)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
