// The built-in synthesizer's instruments, loaded only when used.
//
// BM_Prepare: making one instrument resident (its samples read from the
// SoundFont), on the caller's thread, off the rendering lock.
// BM_FirstNote/0: a program change to an instrument prepared beforehand and
// its first note: this is all the rendering thread can wait for (the
// synthesizer's lock), and the first block rendered after it sounds.
// BM_FirstNote/1: the same for an instrument nobody prepared (a keyboard pick):
// the caller waits for the samples, the rendering thread does not.
// BM_FirstNoteAfterIdle/1: a keyboard pick after the synthesizer has held no
// prepared instrument for a while (the keeper of the SoundFont's tables stays
// open: this costs what BM_FirstNote/1 costs).
// The label names the instruments; each iteration lets the instrument go
// again, so every one loads from the SoundFont.
#include "backends/builtinsynth.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace melvora;

namespace {

// Instruments of different sizes: strings, trumpet, flute, choir.
constexpr int Programs[] = {48, 56, 73, 52};

BuiltinSynth& synth()
{
    static BuiltinSynth s(44100.0);
    return s;
}

double firstBlockLevel()
{
    std::vector<float> block(512);
    synth().render(block.data(), 256);
    double sum = 0;
    for (float v : block) sum += double(v) * v;
    return std::sqrt(sum / block.size());
}

void letGo()
{
    synth().allSoundOff();
    synth().discardRendered(4410);   // the voices end as a renderer would end them
    synth().send(0xC0, 0, 0);   // back to the piano every channel starts with
    synth().prepare({});
    // The synthesizer lets them go on a thread of its own, once nothing sounds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::any_of(std::begin(Programs), std::end(Programs), [](int p) { return synth().isResidentFor(0, p); })
           && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BM_Prepare(benchmark::State& state)
{
    if (!synth().valid()) state.SkipWithError("no SoundFont");
    size_t i = 0;
    for (auto _ : state) {
        const int program = Programs[i++ % std::size(Programs)];
        synth().prepare({program});
        state.PauseTiming();
        if (!synth().isPrepared(program)) state.SkipWithError("not prepared");
        letGo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);

void BM_FirstNote(benchmark::State& state)
{
    if (!synth().valid()) state.SkipWithError("no SoundFont");
    const bool prepared = state.range(0) == 0;
    size_t i = 0;
    for (auto _ : state) {
        const int program = Programs[i++ % std::size(Programs)];
        if (prepared) {
            state.PauseTiming();
            synth().prepare({program});
            state.ResumeTiming();
        }
        synth().send(0xC0, static_cast<uint8_t>(program), 0);
        synth().send(0x90, 67, 110);
        state.PauseTiming();
        if (firstBlockLevel() < 1e-4) state.SkipWithError("the first block is silent");
        letGo();
        state.ResumeTiming();
    }
    state.SetLabel(prepared ? "prepared beforehand" : "not prepared");
}
BENCHMARK(BM_FirstNote)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FirstNoteAfterIdle(benchmark::State& state)
{
    if (!synth().valid()) state.SkipWithError("no SoundFont");
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));   // the loader closes when idle
        state.ResumeTiming();
        const int program = Programs[i++ % std::size(Programs)];
        synth().send(0xC0, static_cast<uint8_t>(program), 0);
        synth().send(0x90, 67, 110);
        state.PauseTiming();
        if (firstBlockLevel() < 1e-4) state.SkipWithError("the first block is silent");
        letGo();
        state.ResumeTiming();
    }
    state.SetLabel("not prepared, loader closed");
}
BENCHMARK(BM_FirstNoteAfterIdle)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
