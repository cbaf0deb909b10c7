// The keyboard recorder's speed goals.
//
// BM_MetronomeOnsets runs the metronome on the real clock and measures every
// beat's onset against its ideal time (start + n x interval): median and p99
// error in milliseconds, and the process's CPU time over the run as a share
// of one core. It runs 10 s by default; MELVORA_BENCH_FULL=1 runs the full
// 60 s.
//
// BM_TakeToGrid / BM_TakeToSongFile: a 30-minute take (180,000 samples at
// the default 10 ms) turned into the grid of a song, and into the bytes of
// the song file.
#include "platform/clock.h"
#include "song/songstate.h"
#include "synth/metronome.h"
#include "synth/take.h"
#include "synth/takesong.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <random>
#include <vector>

namespace {

using namespace melvora;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

void BM_MetronomeOnsets(benchmark::State& state)
{
    const double seconds = qEnvironmentVariableIntValue("MELVORA_BENCH_FULL") ? 60.0 : 10.0;
    const int bpm = int(state.range(0));
    std::vector<double> errorsMs;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        cMetronome m;
        m.setBeatsPerMinute(bpm);
        m.onBeat = [&](int) {
            const double now = programClock().now();
            const double ideal = m.nextBeatTime() - m.beatInterval();
            errorsMs.push_back((now - ideal) * 1000.0);
        };
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        const double c0 = cpuSeconds(), w0 = programClock().now();
        m.StartMetronome();
        loop.exec();
        m.StopMetronome();
        cpu += cpuSeconds() - c0;
        wall += programClock().now() - w0;
    }
    std::vector<double> absErr;
    for (double e : errorsMs) absErr.push_back(std::abs(e));
    state.counters["beats"] = double(errorsMs.size());
    state.counters["median_ms"] = percentile(absErr, 0.5);
    state.counters["p99_ms"] = percentile(absErr, 0.99);
    state.counters["max_ms"] = absErr.empty() ? 0 : *std::max_element(absErr.begin(), absErr.end());
    state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0;
}
BENCHMARK(BM_MetronomeOnsets)->Arg(120)->Arg(300)->Iterations(1)->Unit(benchmark::kSecond);

// A take as the recorder writes it: notes of random rows and lengths with
// rests between; the counter runs while the first note's character is held.
Take thirtyMinuteTake()
{
    std::mt19937 rng(7);
    Take t;
    const long samples = 30L * 60 * 100;
    int row = 91;
    bool firstKey = true;
    long count = 0;
    while (t.size() < samples) {
        row = 48 + int(rng() % 44);
        const int held = 5 + int(rng() % 80);
        const int gap = int(rng() % 40);
        for (int i = 0; i < held; ++i) {
            count = firstKey ? count + 1 : 0;
            t.rows.push_back(row);
            t.counts.push_back(int(count));
        }
        firstKey = rng() % 5 == 0;   // now and then the first key again
        count = 0;
        for (int i = 0; i < gap; ++i) {
            t.rows.push_back(row);
            t.counts.push_back(0);
        }
    }
    t.rows.resize(size_t(samples));
    t.counts.resize(size_t(samples));
    return t;
}

void BM_TakeToGrid(benchmark::State& state)
{
    const Take take = thirtyMinuteTake();
    size_t steps = 0;
    for (auto _ : state) {
        const auto grid = takelist::convertToGrid(takelist::insertPauses(take, 2.5), 2.5, 32000, 0);
        steps = grid.size();
        benchmark::DoNotOptimize(grid.data());
    }
    state.counters["samples"] = double(take.size());
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_TakeToGrid)->Unit(benchmark::kMillisecond);

void BM_TakeToSongFile(benchmark::State& state)
{
    const Take take = thirtyMinuteTake();
    size_t bytes = 0;
    for (auto _ : state) {
        const auto grid = takelist::convertToGrid(takelist::insertPauses(take, 2.5), 2.5, 32000, 0);
        const QByteArray file = takeSongBytes(grid, 24, 200);
        bytes = size_t(file.size());
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_TakeToSongFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    resetSongState();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
