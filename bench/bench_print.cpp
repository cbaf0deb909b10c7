// Printing a score: an eleven-page score of a busy 13-channel song, with a
// line of lyrics on every page, printed through the print run to a PDF file
// (the printer backend the program uses for "Print to file"), and the same
// pages replayed onto a PDF device alone. The run's status pauses (4 s before,
// 1 s per sheet, 2 s after) are pacing for the user, not work: they pass on a
// virtual clock here, so the figures are the printing itself.
//
// Counters: pages printed, pages per second (the goal: at least 75, twice the
// 15 pages in 0.40 s of a mainstream notation program), PDF size, peak
// resident memory of the process. The PDF is written whole or not at all:
// a temporary file, checked and synced, then renamed over the target.
//
//   bench_print [benchmark options]     MELVORA_BENCH_OUT=folder keeps the PDF
#include "backends/backends.h"
#include "platform/clock.h"
#include "platform/printer.h"
#include "score/printplanner.h"
#include "score/scoredocument.h"
#include "busysong.h"
#include "song/songstate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace melvora;

namespace {

// The score of the song, eleven pages, one line of lyrics on each.
ScoreDocument& elevenPageScore()
{
    static ScoreDocument* doc = [] {
        bench::fillBusySong(400);
        ChannelActive.fill(-1);
        auto* d = new ScoreDocument;
        d->pageReset();
        d->options.channelChecked.fill(true);
        d->options.trebleCount = 2;
        d->options.joinNotes = true;
        d->options.title = QStringLiteral("Benchmark song");
        d->mnuNotes_Click();
        const NotationFont font{false, 12, QStringLiteral("DejaVu Serif")};
        for (int n : d->pageNumbers())
            d->commitText(n, 60, 120, font, QStringLiteral("Verse %1: the lyrics of this page").arg(n));
        return d;
    }();
    return *doc;
}

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_PrintElevenPagesToPdf(benchmark::State& state)
{
    ScoreDocument& doc = elevenPageScore();
    const int pages = static_cast<int>(doc.pageNumbers().size());
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("score.pdf"));
    auto previousClock = setClock(std::make_unique<VirtualClock>());
    auto previousPrinter = setPrinter(createPdfPrinter(pdf));
    int printed = 0;
    for (auto _ : state) {
        PrintPlanner plan;
        plan.Text2 = QStringLiteral("1");
        plan.Text3 = QString::number(doc.pageNumbers().back());
        if (plan.print(doc, printer()) != PrintPlanner::RunResult::Printed) state.SkipWithError("print failed");
        printed = static_cast<int>(plan.painted.size());
    }
    setPrinter(std::move(previousPrinter));
    setClock(std::move(previousClock));
    // MELVORA_BENCH_OUT=folder keeps the PDF for looking at.
    if (const QString out = qEnvironmentVariable("MELVORA_BENCH_OUT"); !out.isEmpty())
        QFile::copy(pdf, QDir(out).filePath(QStringLiteral("eleven-pages.pdf")));
    state.counters["pages"] = pages;
    state.counters["sheets"] = printed;
    state.counters["pages_per_s"] = benchmark::Counter(printed, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pdf_kB"] = QFileInfo(pdf).size() / 1024.0;
    state.counters["peak_rss_MB"] = peakRssKb() / 1024.0;
}
BENCHMARK(BM_PrintElevenPagesToPdf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The pages alone, replayed from their display lists onto a PDF writer at 1200 dpi.
void BM_ReplayElevenPagesOntoPdfWriter(benchmark::State& state)
{
    ScoreDocument& doc = elevenPageScore();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    for (auto _ : state) {
        QPdfWriter writer(pdf);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        QPainter p(&writer);
        const double mm = writer.resolution() / 25.4;
        p.scale(mm, mm);
        bool first = true;
        for (int n : doc.pageNumbers()) {
            if (!first) writer.newPage();
            first = false;
            paintPageInto(*doc.page(n), p, QRectF(19, 19, 178, 241));
        }
        p.end();
    }
    state.counters["pdf_kB"] = QFileInfo(pdf).size() / 1024.0;
    state.counters["peak_rss_MB"] = peakRssKb() / 1024.0;
}
BENCHMARK(BM_ReplayElevenPagesOntoPdfWriter)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
