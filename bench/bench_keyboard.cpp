// The keyboard engine on the real clock.
//
// BM_KeyDownToNoteOn: time from a PC key event reaching the engine to its
// note-on reaching the MIDI layer, for a letter found by its key and for a
// character found by the pattern search with every key's text a pattern
// (the search's worst case). Counters: median, p99 and max in microseconds.
//
// BM_StrumTiming: strums of a four-tone chord at 10 ms and 110 ms delays;
// every tone's note-on time against its due time (press + n x delay).
// Counters: median and max lateness in milliseconds (negative = early).
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/songstate.h"
#include "synth/keyboardengine.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace melvora;

namespace {

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A MIDI system whose one device notes when each note-on arrived.
struct TimingPort : MidiOutPort {
    void send(uint8_t status, uint8_t, uint8_t) override
    {
        if ((status & 0xF0) == 0x90) onTimes.push_back(nowSeconds());
    }
    void reset() override {}
    std::vector<double> onTimes;
};

struct TimingSystem : MidiSystem {
    int deviceCount() override { return 1; }
    QString deviceName(int) override { return QStringLiteral("timing"); }
    std::unique_ptr<MidiOutPort> open(int, MMRESULT&) override
    {
        auto p = std::make_unique<TimingPort>();
        port = p.get();
        return p;
    }
    TimingPort* port = nullptr;
};

TimingPort& setUp()
{
    int argc = 1;
    static char name[] = "bench_keyboard";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    setClock(std::make_unique<MonotonicClock>());
    auto sys = std::make_unique<TimingSystem>();
    TimingSystem* s = sys.get();
    setMidiSystem(std::move(sys));
    hMidiOut = 0;
    midiOutOpen(&hMidiOut, 0);
    return *s->port;
}

double pct(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_KeyDownToNoteOn(benchmark::State& state)
{
    TimingPort& port = setUp();
    KeyboardEngine engine;
    PcKeyEvent e;
    if (state.range(0) == 0) {
        e.key = Qt::Key_M;   // key 11, found by its key
        e.text = QStringLiteral("m");
    } else {
        // Every key a pattern; only the last one takes ";".
        for (int k = 0; k < KeyCount - 1; ++k) engine.NoteX_Change(k, QStringLiteral("[a-f!%1]").arg(k));
        engine.NoteX_Change(KeyCount - 1, QStringLiteral("[;:]"));
        e.key = Qt::Key_Semicolon;
        e.text = QStringLiteral(";");
    }
    e.scanCode = 39;
    std::vector<double> latencies;
    for (auto _ : state) {
        port.onTimes.clear();
        const double t0 = nowSeconds();
        engine.Form_KeyDown(e);
        const double t1 = port.onTimes.empty() ? t0 : port.onTimes.front();
        engine.Form_KeyUp(e);
        latencies.push_back((t1 - t0) * 1e6);
    }
    state.counters["median_us"] = pct(latencies, 0.5);
    state.counters["p99_us"] = pct(latencies, 0.99);
    state.counters["max_us"] = pct(latencies, 1.0);
    std::printf("%s: median %.3f us, p99 %.3f us, max %.3f us\n", state.range(0) ? "pattern" : "letter",
                pct(latencies, 0.5), pct(latencies, 0.99), pct(latencies, 1.0));
}

void BM_StrumTiming(benchmark::State& state)
{
    TimingPort& port = setUp();
    const int units = int(state.range(0));
    const double d = units * 0.010;
    std::vector<double> lateness;
    for (auto _ : state) {
        KeyboardEngine engine;
        engine.Check8_Click(true);
        engine.setStrum(true);
        engine.setChordType(QStringLiteral("1"));
        engine.setStrumDelay(QString::number(units));
        for (int strum = 0; strum < 30; ++strum) {
            port.onTimes.clear();
            const double t0 = nowSeconds();
            const double c0 = programClock().now();
            engine.NoteDown3(0);
            WaitUntil(c0 + 3 * d + 0.02);
            // Tones: root and top at once, then three more one delay apart.
            for (size_t i = 0; i < port.onTimes.size(); ++i) {
                const double due = t0 + (i < 2 ? 0.0 : double(i - 1) * d);
                lateness.push_back((port.onTimes[i] - due) * 1000.0);
            }
            int key = 0;
            engine.ReleaseNote(key);
        }
    }
    std::vector<double> absolute;
    for (double l : lateness) absolute.push_back(std::abs(l));
    state.counters["tones"] = double(lateness.size());
    state.counters["median_ms"] = pct(lateness, 0.5);
    state.counters["p90_abs_ms"] = pct(absolute, 0.9);
    state.counters["max_abs_ms"] = pct(absolute, 1.0);
    std::printf("strum %d ms: %zu tones, median lateness %.3f ms, |error| p90 %.3f ms, max %.3f ms\n",
                units * 10, lateness.size(), pct(lateness, 0.5), pct(absolute, 0.9), pct(absolute, 1.0));
}

} // namespace

BENCHMARK(BM_KeyDownToNoteOn)->Arg(0)->Arg(1)->Iterations(20000);
BENCHMARK(BM_StrumTiming)->Arg(1)->Arg(11)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
