// Playback timing with the composer window shown at 1920 x 1080 (offscreen
// platform unless QT_QPA_PLATFORM says otherwise): the 60-second song of
// bench_playback at Tempo 400, the window following the play position
// (marker column saved, marked and put back each step, a page turn when the
// position leaves the view). The same onset and CPU figures, and what the
// melody grid repainted: paints no wider than the marker's two columns (the
// one put back and the one marked, 13 pixels each) and wider ones (page
// turns), with the widest of the narrow ones and every width seen.
#include "composerpreview.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "playbacktiming.h"
#include "song/composer.h"

#include <QPaintEvent>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <map>

using namespace melvora;

namespace {

// Counts the melody grid's paint events by their width.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            const int width = static_cast<QPaintEvent*>(e)->region().boundingRect().width();
            ++widths[width];
            if (width <= 2 * 13) {
                ++narrow;
                widestNarrow = std::max(widestNarrow, width);
            } else {
                ++wide;
            }
        }
        return false;
    }
    int narrow = 0, wide = 0, widestNarrow = 0;
    std::map<int, int> widths;
};

void BM_PlaySixtySecondsWithComposerShown(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_composer_playback";
    char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);

    setClock(std::make_unique<MonotonicClock>());
    for (auto _ : state) {
        ComposerWindow& w = preview::loadComposer(*app, 1920, 1080);
        Composer& f = form1();
        const int steps = bench::fillSixtySecondSong();
        f.FindEndOfSong();
        ChannelActive[0] = ChannelActive[1] = vbTrue;
        w.Form_Resize();
        preview::settle(*app);
        // A fresh recording backend, opened like the window's own device.
        if (hMidiOut) midiOutClose(hMidiOut);
        hMidiOut = 0;
        auto sys = std::make_unique<RecordingMidiSystem>(1);
        RecordingMidiSystem* midi = sys.get();
        setMidiSystem(std::move(sys));
        midiOutOpen(&hMidiOut, 0);
        midi->clear();
        PaintCounter paints;
        w.MusicBox->installEventFilter(&paints);
        bench::PassOrigin origin(f);

        const double cpu0 = bench::processCpuSeconds();
        const double wall0 = melvora::programClock().now();
        f.PlayAndStop_Click(0);
        const double wall = melvora::programClock().now() - wall0;
        const double cpu = bench::processCpuSeconds() - cpu0;
        origin.stop();
        w.MusicBox->removeEventFilter(&paints);
        bench::reportOnsets(state, *midi, origin.value, steps, cpu, wall);
        state.counters["narrow_paints"] = paints.narrow;
        state.counters["wide_paints"] = paints.wide;
        state.counters["widest_narrow_px"] = paints.widestNarrow;
        std::printf("StepSpan %d: melody grid paints %d of at most two columns (widest %d px), %d wider (page turns)\n",
                    f.StepSpan, paints.narrow, paints.widestNarrow, paints.wide);
        for (const auto& [width, count] : paints.widths) std::printf("  width %d: %d paints\n", width, count);
        preview::unloadComposer(w);
        hMidiOut = 0;
    }
}

} // namespace

BENCHMARK(BM_PlaySixtySecondsWithComposerShown)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
