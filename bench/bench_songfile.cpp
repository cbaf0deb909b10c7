// Writing and reading a full song: 13 channels x 32,000 steps, every channel
// holding notes to its last step; the reading also against std::from_chars
// over the same numbers (BM_ReadAgainstFromChars: run it with
// --benchmark_repetitions=12 and take the median).
#include "song/composer.h"
#include "song/songfile.h"
#include "song/songstate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <charconv>
#include <chrono>
#include <vector>

using namespace melvora;

namespace {

void fillFullSong()
{
    resetSongState();
    sizeSongArrays(32000);
    for (int c = 0; c < SongChannels; ++c) {
        for (int s = 0; s <= NumNotes; ++s) {
            const int phase = (s + c * 3) % 8;
            int v;
            if (c >= FirstPercussionChannel) v = (phase % 2 == 0) ? 55 + c % 3 : -1;
            else v = phase == 0 ? 60 + (s / 8 + c) % 12 : (phase < 6 ? 1060 + (s / 8 + c) % 12 : -1);
            NoteArray(c, s) = v;
            NoteInstArray(c, s) = v < 0 ? 0 : (c >= FirstPercussionChannel ? 128 + c : 24 + c);
            NoteVolArray(c, s + 1) = 90 + (s % 30);
            NotePanArray(c, s + 1) = 64;
        }
        NoteArray(c, NumNotes) = 60;   // every channel reaches the last step
        form1().ChannelInstrument[static_cast<size_t>(c)] = static_cast<int16_t>(24 + c);
    }
    for (int s = 0; s <= NumNotes; s += 16) PolyArray(1, s) = 1;
    Tempo = 120;
}

void BM_WriteFullSong(benchmark::State& state)
{
    fillFullSong();
    QByteArray storage;
    QBuffer buffer(&storage);
    int64_t bytes = 0;
    for (auto _ : state) {
        buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
        SongFile::write(buffer);
        bytes = buffer.size();
        buffer.close();
        benchmark::DoNotOptimize(storage.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WriteFullSong)->Unit(benchmark::kMillisecond);

void BM_ReadFullSong(benchmark::State& state)
{
    fillFullSong();
    const QByteArray storage = SongFile::toBytes();
    for (auto _ : state) {
        SongFile::load(storage);
        benchmark::DoNotOptimize(NoteArray.row(0));
    }
    state.SetBytesProcessed(state.iterations() * storage.size());
}
BENCHMARK(BM_ReadFullSong)->Unit(benchmark::kMillisecond);

// The anchor for the reader: std::from_chars over the same numbers, each
// stored as 16 bits, the separators skipped (and a line of text passed over
// a character at a time): the least any reader of the file does. Returns the
// numbers read.
size_t fromCharsOver(const QByteArray& bytes, std::vector<int16_t>& out)
{
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    size_t k = 0;
    while (p < end) {
        int v = 0;
        const auto [q, ec] = std::from_chars(p, end, v);
        if (ec == std::errc()) {
            if (k < out.size()) out[k] = static_cast<int16_t>(v);
            ++k;
            p = q;
        } else {
            ++p;
        }
        while (p < end && (*p == ',' || *p == '\r' || *p == '\n')) ++p;
    }
    return k;
}

// The reader against its anchor, alternately on the same bytes: counters
// give the median time of each over the iterations and how many times faster
// the reader is (the anchor's median over the reader's; the goal: 2 or more).
void BM_ReadAgainstFromChars(benchmark::State& state)
{
    fillFullSong();
    const QByteArray storage = SongFile::toBytes();
    std::vector<int16_t> numbers(static_cast<size_t>(storage.size()));
    numbers.resize(fromCharsOver(storage, numbers));
    std::vector<double> reader, anchor;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fromCharsOver(storage, numbers));
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        SongFile::load(storage);
        benchmark::DoNotOptimize(NoteArray.row(0));
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        anchor.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        reader.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["numbers"] = static_cast<double>(numbers.size());
    state.counters["from_chars_ms"] = median(anchor);
    state.counters["reader_ms"] = median(reader);
    state.counters["reader_x_faster"] = median(reader) > 0 ? median(anchor) / median(reader) : 0;
}
BENCHMARK(BM_ReadAgainstFromChars)->Unit(benchmark::kMillisecond)->Iterations(60);

// The same through a file on disk, as the composer opens and saves songs.
void BM_SaveAndOpenFile(benchmark::State& state)
{
    fillFullSong();
    QTemporaryDir dir;
    CurrentFileName = dir.path() + QStringLiteral("/full.sng");
    const bool save = state.range(0) == 0;
    form1().SavePoliFile();
    for (auto _ : state) {
        if (save) {
            form1().SavePoliFile();
        } else {
            form1().OpenPoliFile(CurrentFileName);
        }
    }
}
BENCHMARK(BM_SaveAndOpenFile)->Arg(0)->Arg(1)->ArgName("open")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
