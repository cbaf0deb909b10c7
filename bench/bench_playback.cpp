// Playback timing on the real clock: a 60-second song at Tempo 400 (one step
// every 37.5 ms) plays through the recording MIDI backend; every step's
// note-on is compared with the ideal schedule counted from the run's start.
//
// Reported counters: onset error median / p99 / max (ms), the error of the
// last step (drift, ms) and the process CPU time as a share of one core (%).
// bench_composer_playback runs the same song with the composer window shown.
#include "platform/clock.h"
#include "platform/midiout.h"
#include "playbacktiming.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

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
        const int steps = bench::fillSixtySecondSong();
        midiOutOpen(&hMidiOut, 0);
        midi->clear();

        const double cpu0 = bench::processCpuSeconds();
        const double wall0 = melvora::programClock().now();
        f.PlayAndStop_Click(0);
        const double wall = melvora::programClock().now() - wall0;
        const double cpu = bench::processCpuSeconds() - cpu0;
        bench::reportOnsets(state, *midi, view.origin, steps, cpu, wall);
        midiOutClose(hMidiOut);
        hMidiOut = 0;
        f.setView(nullptr);
    }
}

} // namespace

BENCHMARK(BM_PlaySixtySecondsAtTempo400)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
