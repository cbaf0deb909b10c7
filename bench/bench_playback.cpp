// Playback timing on the real clock: a 60-second song at Tempo 400 (one step
// every 37.5 ms) plays through
//   BM_PlaySixtySecondsAtTempo400: the recording MIDI backend;
//   BM_PlayIntoBuiltinSynth:       the built-in synthesizer as the program
//                                  reaches it (the timing thread posts into
//                                  its inbox past the MIDI layer's lock;
//                                  without a sound card its courier takes
//                                  them in), each message timed on its way;
// every step's first message is compared with the ideal schedule counted
// from the run's start, and each step's spread (its first message to its
// last) is given, beside a reference scheduler (clock_nanosleep to the
// steps' due times at the priority the run gets; see playbacktiming.h).
//
// Reported counters: onset error median / p99 / max (ms), the error of the
// last step (drift, ms), the spread median / p99 / max (ms), the reference's
// wake median / p99 (ms) and the process CPU time as a share of one core
// (%). bench_composer_playback runs the same song with the composer window
// shown. MELVORA_BENCH_SECONDS sets the song's length (default 60).
#include "backends/backends.h"
#include "backends/synthhost.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "playbacktiming.h"
#include "synthsendsystem.h"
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

int songSeconds()
{
    const int s = qEnvironmentVariableIntValue("MELVORA_BENCH_SECONDS");
    return s > 0 ? s : 60;
}

// The song's messages into the built-in synthesizer, timed on the program
// clock in room taken beforehand (the timing thread allocates nothing).
struct TimedSends {
    std::vector<std::pair<double, uint32_t>> sends = std::vector<std::pair<double, uint32_t>>(1 << 18);
    std::atomic<size_t> count{0};
    void note(uint8_t status, uint8_t data1, uint8_t data2)
    {
        const size_t i = count.load(std::memory_order_relaxed);
        if (i >= sends.size()) return;
        sends[i] = {programClock().now(), packShortMsg(status, data1, data2)};
        count.store(i + 1, std::memory_order_release);
    }
    std::vector<std::pair<double, uint32_t>> taken() const
    {
        return {sends.begin(), sends.begin() + static_cast<long>(count.load(std::memory_order_acquire))};
    }
};
TimedSends timed;

void postTimed(void*, uint8_t status, uint8_t data1, uint8_t data2)
{
    timed.note(status, data1, data2);
    SynthHost::instance().post({status, data1, data2, false});
}

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_playback";
    static char* argv[] = {name, nullptr};
    static auto* a = new QCoreApplication(argc, argv);
    return *a;
}

void reportReference(benchmark::State& state, const bench::ReferenceScheduler& reference)
{
    const std::vector<double>& late = reference.lateMs();
    state.counters["reference_median_ms"] = bench::percentile(late, 0.5);
    state.counters["reference_p99_ms"] = bench::percentile(late, 0.99);
    std::printf("reference scheduler (%s): wakes late median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                qPrintable(reference.priority().describe()), bench::percentile(late, 0.5), bench::percentile(late, 0.99),
                late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()));
}

// Plays the song once; `sends` gives its messages afterwards.
template <class Sends>
void playOnce(benchmark::State& state, Sends sends)
{
    resetSongState();
    resetForm1();
    Composer& f = form1();
    BenchView view;
    f.setView(&view);
    f.PlayWatch = StopWatchNew();
    f.StepSpan = 80;
    f.HalfStepSpan = 40;
    const int steps = bench::fillSong(songSeconds());
    midiOutOpen(&hMidiOut, 0);
    sends(true);
    bench::ReferenceScheduler reference(bench::stepTimeAt400());
    reference.start();
    const double cpu0 = bench::processCpuSeconds();
    const double wall0 = melvora::programClock().now();
    f.PlayAndStop_Click(0);
    const double wall = melvora::programClock().now() - wall0;
    const double cpu = bench::processCpuSeconds() - cpu0;
    reference.stop();
    bench::reportOnsets(state, sends(false), view.origin, steps, cpu, wall);
    reportReference(state, reference);
    midiOutClose(hMidiOut);
    hMidiOut = 0;
    f.setView(nullptr);
}

void BM_PlaySixtySecondsAtTempo400(benchmark::State& state)
{
    app();
    setClock(std::make_unique<MonotonicClock>());
    auto sys = std::make_unique<RecordingMidiSystem>(1);
    RecordingMidiSystem* midi = sys.get();
    setMidiSystem(std::move(sys));
    for (auto _ : state) {
        playOnce(state, [&](bool clear) {
            std::vector<std::pair<double, uint32_t>> sends;
            if (clear) {
                midi->clear();
                return sends;
            }
            for (const auto& e : midi->events())
                if (e.kind == MidiEvent::Message) sends.emplace_back(e.time, e.msg);
            return sends;
        });
    }
}

void BM_PlayIntoBuiltinSynth(benchmark::State& state)
{
    app();
    setClock(std::make_unique<MonotonicClock>());
    setMidiSystem(bench::synthSendSystem(&postTimed));
    auto synth = builtinSynth();
    if (!synth || !synth->valid()) {
        state.SkipWithError("no General MIDI SoundFont");
        return;
    }
    std::printf("the built-in synthesizer %s\n", builtinSynthHasOutput() ? "plays into a sound card" : "has no sound card");
    for (auto _ : state) {
        playOnce(state, [&](bool clear) {
            if (clear) timed.count = 0;
            return timed.taken();
        });
    }
}

} // namespace

BENCHMARK(BM_PlaySixtySecondsAtTempo400)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PlayIntoBuiltinSynth)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The synthesizer's threads end before the statics go.
    shutDownBuiltinSynth();
    benchmark::Shutdown();
    return 0;
}
