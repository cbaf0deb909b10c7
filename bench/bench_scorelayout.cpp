// Laying out and drawing score pages: blank staff paper and a titled page with
// three staves in a six-flat key on an A4 page, and the page drawn to an image.
#include "scorelayout/pagerenderer.h"
#include "scorelayout/scoreengine.h"
#include "busysong.h"
#include "song/songstate.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace melvora;

namespace {

void configure(MemoryScorePort& editor)
{
    editor.config.trebleCount = 1;
    editor.config.bassCount = 1;
    editor.config.drumCount = 1;
    editor.config.key = ScoreKey::GFlat;
    editor.config.title = QStringLiteral("bench");
    editor.resetToFirstPage();
}

void BM_BlankPage(benchmark::State& state)
{
    resetSongState();
    MemoryScorePort editor;
    configure(editor);
    ScoreEngine engine(editor);
    for (auto _ : state) {
        engine.RedrawScorePage();
        benchmark::DoNotOptimize(editor.page(1)->sheet.ops().size());
    }
}
BENCHMARK(BM_BlankPage);

void BM_TitledPage(benchmark::State& state)
{
    resetSongState();
    MemoryScorePort editor;
    configure(editor);
    ScoreEngine engine(editor);
    for (auto _ : state) {
        engine.BuildScore();
        benchmark::DoNotOptimize(editor.page(1)->sheet.ops().size());
    }
}
BENCHMARK(BM_TitledPage);

void BM_DrawPageToImage(benchmark::State& state)
{
    resetSongState();
    MemoryScorePort editor;
    configure(editor);
    ScoreEngine engine(editor);
    engine.BuildScore();
    for (auto _ : state) {
        // As the page window paints it.
        QImage img(editor.page(1)->sheet.size(), QImage::Format_RGB32);
        QPainter p(&img);
        renderNotationPage(editor.page(1)->sheet, p);
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_DrawPageToImage);


void BM_BuildElevenPages(benchmark::State& state)
{
    bench::fillBusySong(static_cast<int>(state.range(0)));
    MemoryScorePort editor;
    editor.config.joinNotes = state.range(1) != 0;
    editor.config.channelChecked.fill(true);
    // One staff, or a system of five treble staves (channels 0..4).
    editor.config.trebleCount = static_cast<int>(state.range(2));
    ChannelActive.fill(-1);
    ScoreEngine engine(editor);
    for (auto _ : state) {
        editor.resetToFirstPage();
        engine.BuildScore();
        benchmark::DoNotOptimize(editor.pageUpperBound());
    }
    state.counters["pages"] = engine.LastBuild.pagesRendered;
}
BENCHMARK(BM_BuildElevenPages)->Args({400, 0, 1})->Args({400, 1, 1})->Args({400, 1, 5})->Unit(benchmark::kMillisecond);

// The busy song's pages (one staff, or five, Join Notes on) drawn to images
// as the page window paints a page: the time for all of them.
void BM_DrawBusyPages(benchmark::State& state)
{
    bench::fillBusySong(400);
    MemoryScorePort editor(QSize(816, 1056));
    editor.config.joinNotes = true;
    editor.config.numberBars = true;
    editor.config.channelChecked.fill(true);
    editor.config.trebleCount = static_cast<int>(state.range(0));
    ChannelActive.fill(-1);
    ScoreEngine engine(editor);
    editor.resetToFirstPage();
    engine.BuildScore();
    QImage img(QSize(816, 1056), QImage::Format_RGB32);
    for (auto _ : state) {
        for (int n = 1; n <= editor.pageUpperBound(); ++n) {
            const ScorePage* page = editor.page(n);
            if (!page) continue;
            QPainter p(&img);
            renderNotationPage(page->sheet, p);
        }
        benchmark::DoNotOptimize(img.constBits());
    }
    state.counters["pages"] = engine.LastBuild.pagesRendered;
}
BENCHMARK(BM_DrawBusyPages)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// The worst a song can do: a huge range of single-step notes and odd cells.
void BM_BuildWorstCase(benchmark::State& state)
{
    resetSongState();
    NotesPerMeasure = static_cast<int>(state.range(0));
    resizeSongArrays(60000);
    NumNotes = 60000;
    for (int s = 0; s < 60000; s += 2) {
        NoteArray(0, s) = 30 + s % 70;
        NoteArray(0, s + 1) = (s % 6 == 0) ? 1060 : -7;
    }
    MemoryScorePort editor;
    editor.config.proportionalSpacing = true;
    ScoreEngine engine(editor);
    for (auto _ : state) {
        editor.resetToFirstPage();
        engine.BuildScore();
        benchmark::DoNotOptimize(editor.pageUpperBound());
    }
}
BENCHMARK(BM_BuildWorstCase)->Arg(1)->Arg(7)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
