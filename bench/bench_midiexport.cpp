// Export of a full song: 13 channels x 32,000 steps, every channel busy.
#include "platform/settings.h"
#include "song/composer.h"
#include "song/midiexport.h"
#include "song/songstate.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace melvora;

namespace {

void fullSong()
{
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    resetSongState();
    resetForm1();
    sizeSongArrays(32000);
    form1().HighestChordChannel = 0;
    for (int c = 0; c < SongChannels; ++c) {
        ChannelInUse[c] = -1;
        for (int s = 0; s < 32000; ++s) {
            // Struck, held, struck, empty... with a new instrument now and then.
            switch (s % 4) {
            case 0: NoteArray(c, s) = 40 + (s * 7 + c) % 40; break;
            case 1: NoteArray(c, s) = 1000 + NoteArray(c, s - 1); break;
            case 2: NoteArray(c, s) = 50 + (s + c) % 30; break;
            default: break;
            }
            NoteInstArray(c, s) = c < 8 ? (s / 64) % 100 : 128 + (s / 16) % 40;
            NoteVolArray(c, s + 1) = 60 + s % 60;
        }
    }
    for (int s = 0; s < 32000; s += 16) PolyArray(1, s) = 1 + (s / 16) % 7;   // chords on channel 0
}

void BM_BuildMidiImage(benchmark::State& state)
{
    fullSong();
    form1().FindEndOfSong();
    const int end = SongLength;
    MidiBytesCapacity = DefaultMidiBytes;
    BuildMidiImage(end);   // grows the buffer once, as the first export of a big song does
    long size = 0;
    for (auto _ : state) {
        size = BuildMidiImage(end);
        benchmark::DoNotOptimize(MidiBytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_BuildMidiImage)->Unit(benchmark::kMillisecond);

void BM_MidiFile(benchmark::State& state)
{
    fullSong();
    QTemporaryDir dir;
    CurrentFileName = dir.filePath(QStringLiteral("bench.mid"));
    form1().MidiFile();   // first export raises "NumBytes"
    for (auto _ : state) {
        form1().MidiFile();
        benchmark::DoNotOptimize(form1().MidiPos);
    }
    state.counters["bytes"] = static_cast<double>(form1().MidiPos);
}
BENCHMARK(BM_MidiFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
