// The measure lock and the strips under the melody grid at 1920 x 1080: the
// lock's scan of the largest song (13 channels x 32,000 steps) when it is
// empty (the whole song is read) and when its first note is at step 0; a
// hover over the note indicator; a drag step over the polynote selector; the
// polynote passes over a view full of held chord notes.
#include "composerpreview.h"
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "platform/basic.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/program.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/mididevice.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace melvora;

namespace {

ComposerWindow& composer(int lastStep)
{
    ComposerWindow& w = preview::loadBenchComposer();
    NumNotes = lastStep;
    sizeSongArrays(NumNotes);
    frmsetup();
    w.Form_Resize();
    return w;
}

void unload()
{
    delete composerForm();
    if (isFrmsetupLoaded()) unloadFrmsetup();
    if (isFrmInstLoaded()) unloadFrmInst();
    CloseMidiOut();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_MeasureLock(benchmark::State& state)
{
    ComposerWindow& w = composer(32000);
    if (state.range(0) == 1) NoteArray.set(0, 0, 60);
    for (auto _ : state) w.Isnotes();
    state.SetLabel(state.range(0) == 1 ? "first note at step 0" : "empty song, 13 x 32,000 steps");
    unload();
}
BENCHMARK(BM_MeasureLock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_IndicatorHover(benchmark::State& state)
{
    ComposerWindow& w = composer(1000);
    NoteArray.set(0, 10, 60);
    double x = 0;
    for (auto _ : state) {
        w.Pic2a_MouseMove(0, 0, x, 3);
        x = x > 600 ? 0 : x + 12;
    }
    unload();
}
BENCHMARK(BM_IndicatorHover)->Unit(benchmark::kMicrosecond);

void BM_SelectorDragStep(benchmark::State& state)
{
    ComposerWindow& w = composer(1000);
    w.Combo3->setCurrentIndex(1);
    w.Pic3_MouseDown(1, 0, 0, 3);
    double x = 0;
    for (auto _ : state) {
        x = x > 1500 ? 0 : x + 12;
        w.Pic3_MouseMove(1, 0, x, 3);
    }
    unload();
}
BENCHMARK(BM_SelectorDragStep)->Unit(benchmark::kMicrosecond);

void BM_PolynotePasses(benchmark::State& state)
{
    ComposerWindow& w = composer(1000);
    ChannelInUse[0] = ChannelActive[0] = vbTrue;
    for (int s = 0; s + 3 <= 1000; s += 4) {
        NoteArray.set(0, s, 60);
        for (int k = 1; k < 4; ++k) NoteArray.set(0, s + k, 1060);
        PolyArray.set(1, s, 1);
        PolyArray.set(1, s + 1, 1);
    }
    w.Combo3->setCurrentIndex(2);
    for (auto _ : state) {
        w.GetNoteLength();
        w.DrawPolynote();
    }
    state.SetLabel(QStringLiteral("%1 steps in view").arg(form1().StepSpan + 1).toStdString());
    unload();
}
BENCHMARK(BM_PolynotePasses)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return preview::runWindowBenchmarks(argc, argv);
}
