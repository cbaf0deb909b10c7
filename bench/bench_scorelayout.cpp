// Laying out and drawing score pages: blank staff paper and a titled page with
// three staves in a six-flat key on an A4 page, and the page drawn to an image.
#include "scorelayout/pagerenderer.h"
#include "scorelayout/scoreengine.h"
#include "song/songstate.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace melvora;

namespace {

void configure(MemoryScorePort& editor)
{
    editor.config.trebleCount = QStringLiteral("1");
    editor.config.bassCount = QStringLiteral("1");
    editor.config.drumCount = QStringLiteral("1");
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
        engine.RenderScore();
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
    engine.RenderScore();
    for (auto _ : state) {
        QImage img = renderNotationImage(editor.page(1)->sheet);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_DrawPageToImage);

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
