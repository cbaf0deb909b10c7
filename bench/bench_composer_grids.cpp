// The grids at 1920 x 1080 with 13 busy channels (a note or hit on every
// other step, held notes between): a full redraw of both grids, a page
// scroll (alone, and with the window's repaint that shows it), and a draw
// press on the largest song (13 channels x 32,000 steps) up to its note-on
// and up to the repaint of the changed cells.
#include "composerpreview.h"
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "platform/basic.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/program.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/mididevice.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace melvora;

namespace {

ComposerWindow& busyComposer(int lastStep)
{
    ComposerWindow& w = preview::loadBenchComposer();
    NumNotes = lastStep;
    sizeSongArrays(NumNotes);
    for (int c = 0; c <= 12; ++c) {
        ChannelInUse[static_cast<size_t>(c)] = vbTrue;
        ChannelActive[static_cast<size_t>(c)] = vbTrue;
        for (int s = 0; s + 1 <= lastStep; s += 2) {
            const int row = 45 + (c * 3 + s) % 30;
            NoteArray.set(c, s, row);
            if (s % 8 == 0) NoteArray.set(c, s + 1, 1000 + row);
            if (s % 16 == 0) PolyArray.set(c + 1, s, 1);
        }
    }
    form1().FindEndOfSong();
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

void BM_FullRedraw(benchmark::State& state)
{
    ComposerWindow& w = busyComposer(1000);
    w.Check7->setChecked(state.range(0) == 1);
    for (auto _ : state) {
        w.DrawNoteArray();
        w.DrawBeatArray();
        benchmark::DoNotOptimize(w.MusicBox->image().bits());
    }
    state.SetLabel(QStringLiteral("%1x%2 melody grid").arg(w.MusicBox->width()).arg(w.MusicBox->height()).toStdString());
    unload();
}
BENCHMARK(BM_FullRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScrollOnePage(benchmark::State& state)
{
    ComposerWindow& w = busyComposer(1000);
    const int page = w.HScroll1->pageStep();
    bool ahead = true;
    for (auto _ : state) {
        w.HScroll1->setValue(w.HScroll1->value() + (ahead ? page : -page));
        ahead = !ahead;
        if (state.range(0) == 1) w.repaint();
        benchmark::DoNotOptimize(w.MusicBox->image().bits());
    }
    unload();
}
BENCHMARK(BM_ScrollOnePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A draw press on the largest song: time to the note-on (state.range 0) or
// the whole press and release with the redraw (1).
void BM_DrawPress(benchmark::State& state)
{
    ComposerWindow& w = busyComposer(32000);
    midiOutOpen(&hMidiOut, 0);
    EditMode = 0;
    ActiveChannel = 0;
    auto& midi = static_cast<RecordingMidiSystem&>(midiSystem());
    for (auto _ : state) {
        midi.clear();
        w.MusicBox_MouseDown(1, 1, 24, 40);
        if (state.range(0) == 1) {
            w.MusicBox_MouseUp(1, 1, 48, 40);
            QApplication::processEvents();
        }
        state.PauseTiming();
        if (state.range(0) == 0) w.MusicBox_MouseUp(1, 1, 48, 40);
        state.ResumeTiming();
    }
    unload();
}
BENCHMARK(BM_DrawPress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return preview::runWindowBenchmarks(argc, argv);
}
