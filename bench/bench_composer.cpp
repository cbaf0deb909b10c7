// The composer window: "Start Program" pressed on the opener until the
// composer is fully drawn at 1920 x 1080 with the default song, a relayout
// after a resize, and the layout computation alone. Runs offscreen with
// settings in memory and the recording MIDI system (so nothing waits on a
// SoundFont).
#include "composerpreview.h"
#include "composer/composerlayout.h"
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "platform/basic.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/program.h"
#include "platform/settings.h"
#include "song/mididevice.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace melvora;

namespace {

// Gives each caller a new in-memory store, set first so that the saves below land in it. The
// window's place and size go in before any form loads, the size converted from pixels to twips.
void freshProgram()
{
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    SaveSetting(QStringLiteral("form1 left"), QStringLiteral("0"));
    SaveSetting(QStringLiteral("form1 top"), QStringLiteral("0"));
    SaveSetting(QStringLiteral("form1 width"), QString::number(pixelsToTwips(1920)));
    SaveSetting(QStringLiteral("form1 Height"), QString::number(pixelsToTwips(1080)));
    resetSongState();
    resetFrameworkState();
}

// Closes whatever a benchmark left loaded. Deleting a null form does nothing, while the setup and
// instrument windows are asked first whether they are loaded.
void unloadAll()
{
    delete composerForm();
    if (isFrmsetupLoaded()) unloadFrmsetup();
    if (isFrmInstLoaded()) unloadFrmInst();
    delete openerF();
    CloseMidiOut();
    // processEvents() doesn't carry out deleteLater() requests, so they are flushed here;
    // otherwise those objects would pile up from one iteration to the next.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Only the click and the event processing after it are timed; the opener's own load and first
// paint, and the teardown, fall in the paused parts.
void BM_StartProgramToComposerDrawn(benchmark::State& state)
{
    registerComposerWindow();
    for (auto _ : state) {
        state.PauseTiming();
        freshProgram();
        OpenerWindow& o = createOpenerF();
        o.Form_Load();
        o.show();
        QApplication::processEvents();
        state.ResumeTiming();
        o.Command2_Click();
        QApplication::processEvents();
        benchmark::DoNotOptimize(composerForm()->MusicBox->image().bits());
        state.PauseTiming();
        // A window of another width or with no image would give a meaningless time, so the run is
        // reported as an error instead; the teardown still follows.
        if (composerForm()->width() != 1920 || composerForm()->MusicBox->image().isNull())
            state.SkipWithError("the composer is not drawn at 1920 x 1080");
        unloadAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartProgramToComposerDrawn)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RelayoutAfterResize(benchmark::State& state)
{
    freshProgram();
    ComposerWindow& w = loadComposerWindow();
    w.Show();
    QApplication::processEvents();
    bool wide = false;
    for (auto _ : state) {
        // The size alternates, 1880 x 1040 first and then 1920 x 1080, because a resize to the
        // current size would give Qt nothing to do.
        w.resize(wide ? 1920 : 1880, wide ? 1080 : 1040);   // runs the layout pass and every redraw
        wide = !wide;
    }
    unloadAll();
}
BENCHMARK(BM_RelayoutAfterResize)->Unit(benchmark::kMillisecond);

// Calls the layout function directly, with no window made.
void BM_LayoutComputation(benchmark::State& state)
{
    ComposerLayoutInput in;
    in.W = 1920;
    in.H = 1080;
    in.rowHeightText = QStringLiteral("8");
    for (auto _ : state) {
        // The first step changes on each pass and stays below 900: 889 goes to 896, then 903 wraps
        // to 3.
        in.firstStep = (in.firstStep + 7) % 900;
        benchmark::DoNotOptimize(layoutComposer(in));
    }
}
BENCHMARK(BM_LayoutComputation);

} // namespace

int main(int argc, char** argv)
{
    return preview::runWindowBenchmarks(argc, argv);
}
