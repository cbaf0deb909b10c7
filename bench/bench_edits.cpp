// The composer's editing commands on the largest song: all 16 channels x
// 32,000 steps, every channel holding notes to its last step. Each command
// includes its undo snapshot: the in-memory one of the editing commands, or
// the snapshot file that Clear and Duplicate Notes write first.
#include "platform/folders.h"
#include "platform/settings.h"
#include "song/clipbuffer.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/songstate.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace melvora;

namespace {

void fillFullSong()
{
    resetSongState();
    resetEditState();
    sizeSongArrays(32000);
    for (int c = 0; c < ChannelCount; ++c) {
        for (int s = 0; s <= NumNotes; ++s) {
            const int phase = (s + c * 3) % 8;
            const int v = phase == 0 ? 60 + (s / 8 + c) % 12 : (phase < 6 ? 1060 + (s / 8 + c) % 12 : -1);
            NoteArray(c, s) = v;
            NoteInstArray(c, s) = v < 0 ? 0 : 24 + c;
            NoteVolArray(c, s + 1) = 90 + (s % 30);
        }
    }
    for (int s = 0; s <= NumNotes; s += 16) PolyArray(1, s) = 1;
    form1().PlayPosition = 0;
}

// Makes the end of the song free so that an insertion pushes no notes off.
void freeTheEnd(int steps)
{
    for (int c = 0; c < SongChannels; ++c)
        for (int s = NumNotes + 1 - steps; s <= NumNotes; ++s) NoteArray(c, s) = -1;
}

void BM_Cut(benchmark::State& state)
{
    fillFullSong();
    for (auto _ : state) {
        SelStart = 100;
        SelEnd = 116;
        const int16_t moved = NoteArray(5, 20016);
        form1().CutBut_Click();
        benchmark::DoNotOptimize(NoteArray.row(0));
        if (NoteArray(5, 20000) != moved) state.SkipWithError("nothing moved");
    }
}
BENCHMARK(BM_Cut)->Unit(benchmark::kMillisecond);

void BM_PasteInsertAtStep0(benchmark::State& state)
{
    fillFullSong();
    MelodyNotes = 16;
    SelStart = 0;
    form1().copyIt();
    for (auto _ : state) {
        state.PauseTiming();
        freeTheEnd(16);
        form1().PlayPosition = 0;
        state.ResumeTiming();
        const int16_t moved = NoteArray(5, 20000);
        form1().PasteIntoBut_Click();
        benchmark::DoNotOptimize(NoteArray.row(0));
        if (NoteArray(5, 20016) != moved) state.SkipWithError("nothing moved");
    }
}
BENCHMARK(BM_PasteInsertAtStep0)->Unit(benchmark::kMillisecond);

void BM_InsertSpacesAtStep0(benchmark::State& state)
{
    fillFullSong();
    for (auto _ : state) {
        state.PauseTiming();
        freeTheEnd(16);
        form1().PlayPosition = 0;
        state.ResumeTiming();
        const int16_t moved = NoteArray(5, 20000);
        form1().InsertColumnBut_Click(QStringLiteral("16"));
        benchmark::DoNotOptimize(NoteArray.row(0));
        if (NoteArray(5, 20016) != moved % 1000 && NoteArray(5, 20016) != moved) state.SkipWithError("nothing moved");
    }
}
BENCHMARK(BM_InsertSpacesAtStep0)->Unit(benchmark::kMillisecond);

void BM_ClearAll(benchmark::State& state)
{
    fillFullSong();
    for (auto _ : state) {
        state.PauseTiming();
        NoteArray(3, 500) = 60;   // something to clear
        state.ResumeTiming();
        form1().ClearAll();
        benchmark::DoNotOptimize(NoteArray.row(0));
    }
}
BENCHMARK(BM_ClearAll)->Unit(benchmark::kMillisecond);

void BM_Undo(benchmark::State& state)
{
    fillFullSong();
    for (auto _ : state) {
        state.PauseTiming();
        form1().saveEditSnapshot(std::bitset<SongChannels>().set());
        state.ResumeTiming();
        form1().OpenforUndo(form1().UndoFileName);
        benchmark::DoNotOptimize(NoteArray.row(0));
    }
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);

// The undo snapshot file of the active channel, as Clear and Duplicate
// Notes write it before they change the song.
void BM_SaveforUndo(benchmark::State& state)
{
    fillFullSong();
    ActiveChannel = static_cast<int16_t>(state.range(0));
    for (auto _ : state) {
        form1().SaveforUndo();
        if (form1().UndoChannel != ActiveChannel) state.SkipWithError("no snapshot written");
    }
}
BENCHMARK(BM_SaveforUndo)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond);

// The toolbar's Clear: the snapshot file, then the clearing.
void BM_ClearWithSnapshot(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        fillFullSong();
        ActiveChannel = 0;
        state.ResumeTiming();
        form1().SaveforUndo();
        form1().ClearAll();
        benchmark::DoNotOptimize(NoteArray.row(0));
    }
}
BENCHMARK(BM_ClearWithSnapshot)->Unit(benchmark::kMillisecond);

// Duplicate Notes: the snapshot file, then a 16-step block repeated every 16
// steps over the whole song on every song channel.
void BM_DuplicateNotes(benchmark::State& state)
{
    fillFullSong();
    ActiveChannel = 0;
    UseNoteInstrument = 1;
    MelodyNotes = 16;
    MelodyLoop = 16;
    MelodyLength = 32000;
    for (auto _ : state) {
        SelStart = 0;
        form1().SaveforUndo();
        form1().DuplicateMelody(true);
        benchmark::DoNotOptimize(NoteArray.row(0));
    }
}
BENCHMARK(BM_DuplicateNotes)->Unit(benchmark::kMillisecond);

// The Melody Maker with a one-step cycle over the whole song: a 16-step
// block written again at every step (range 0: cycle length).
void BM_MelodyMakerCycle(benchmark::State& state)
{
    fillFullSong();
    MelodyNotes = 16;
    MelodyLoop = static_cast<int16_t>(state.range(0));
    MelodyLength = 32000;
    for (auto _ : state) {
        form1().Cmdo_Click(QStringLiteral("0"));
        benchmark::DoNotOptimize(NoteArray.row(0));
    }
}
BENCHMARK(BM_MelodyMakerCycle)->Arg(1)->Arg(5)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The clear command reads a setting: keep it off the user's settings file.
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    // The undo snapshot goes to a folder of its own.
    QTemporaryDir folder;
    setProgramFolderForTests(folder.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
