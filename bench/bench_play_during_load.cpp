// Play pressed while the built-in synthesizer still loads its SoundFont, as
// a user does who presses Play as soon as the composer shows after the
// program's start: how long the UI thread then goes without handling an
// event (the window neither paints nor answers the pointer meanwhile).
//
// The composer is loaded and shown with a song of several instruments; its
// device (the built-in synthesizer) starts the SoundFont's load as it opens.
// A click on the toolbar's Play, delivered to the window at the button as
// the window system delivers it, comes while the load is under way. A 1 ms timer on the UI
// thread ticks from before the click until the song has ended: the longest
// gap between two ticks is the longest the thread was held by one piece of
// work. Printed: when the load ended and the first note went out (from the
// click), the longest gap and where it began, the gaps over 16 ms.
//
// (The click comes PressAfterMs after the window was shown; the load
// takes longer than that.)
//
// One measurement a process (the SoundFont loads once). Run it on an X
// server under a window manager: bench/play_during_load_under_x.sh.
#include "benchclick.h"
#include "backends/backends.h"
#include "composer/composerwindow.h"
#include "composer/toolbars.h"
#include "composerpreview.h"
#include "framework/framework.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "watchedmidi.h"
#include "song/composer.h"
#include "song/mididevice.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace melvora;

namespace {

constexpr int PressAfterMs = 40;

// The real device with the time of its first note-on noted.
std::atomic<double> firstNoteAt{-1.0};

class NotedPort : public bench::WatchedPort {
public:
    using WatchedPort::WatchedPort;
    void send(uint8_t status, uint8_t d1, uint8_t d2) override
    {
        if ((status & 0xF0) == 0x90 && d2 > 0 && firstNoteAt.load() < 0) firstNoteAt = programClock().now();
        port_->send(status, d1, d2);
    }
};

// A second at Tempo 400 (within the composer's first page: no page turns)
// on six channels, each its own instrument.
void fillSong()
{
    const int programs[] = {0, 24, 40, 48, 56, 73};
    for (int c = 0; c < 6; ++c) {
        for (int s = 0; s < 28; s += 4) {
            NoteArray(c, s) = static_cast<int16_t>(48 + 5 * c + (s / 4) % 7);
            NoteInstArray(c, s) = static_cast<int16_t>(programs[c]);
        }
        ChannelInUse[static_cast<size_t>(c)] = -1;
        ChannelActive[static_cast<size_t>(c)] = vbTrue;
    }
    Tempo = 400;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMessageService(std::make_unique<ScriptedMessageService>());
    SaveSetting(QStringLiteral("frmsetup"), QStringLiteral("False"));
    resetSongState();
    resetFrameworkState();
    setMidiSystem(std::make_unique<bench::WatchedSystem>(
        createDefaultMidiSystem(), [](std::unique_ptr<MidiOutPort> port) { return std::make_unique<NotedPort>(std::move(port)); }));

    // The load starts as the composer opens its device.
    const double loadStart = programClock().now();
    ComposerWindow& w = loadComposerWindow();
    w.setGeometry(20, 20, 1267, 997);
    w.Show();
    if (!hMidiOut) midiOutOpen(&hMidiOut, 0);
    fillSong();
    std::atomic<double> loadedAt{-1.0};
    std::thread watcher([&] {
        builtinSynth();   // returns once the SoundFont's load has ended
        loadedAt = programClock().now();
    });

    std::vector<double> ticks;
    ticks.reserve(1 << 16);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { ticks.push_back(programClock().now()); });
    tick.start(1);
    double pressedAt = 0, returnedAt = 0;
    QTimer::singleShot(PressAfterMs, [&] {
        pressedAt = programClock().now();
        bench::clickOn(w.toolbars->Lb1[7]);   // Play: returns when the song has ended
        returnedAt = programClock().now();
        tick.stop();
        app.quit();
    });
    app.exec();
    watcher.join();

    const double pressed = pressedAt - loadStart;
    const double loaded = loadedAt.load() - pressedAt;
    std::printf("Platform %s. Play pressed %.0f ms after the SoundFont's load began; the load ended %.0f ms after "
                "the press%s\n",
                qPrintable(QGuiApplication::platformName()), pressed * 1000.0, loaded * 1000.0,
                loaded > 0 ? "" : " (BEFORE the press: no measurement of a Play during the load)");
    std::printf("  first note %.0f ms after the press; Play returned %.0f ms after it\n",
                firstNoteAt.load() >= 0 ? (firstNoteAt.load() - pressedAt) * 1000.0 : -1.0,
                (returnedAt - pressedAt) * 1000.0);
    double longest = 0, longestFrom = 0;
    int over16 = 0;
    // From the last tick before the press: the press's own event is in it.
    for (size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i] < pressedAt) continue;
        const double gap = ticks[i] - ticks[i - 1];
        if (gap > 0.016) {
            ++over16;
            std::printf("    %.1f ms without an event handled, from %.1f ms after the press\n", gap * 1000.0,
                        (ticks[i - 1] - pressedAt) * 1000.0);
        }
        if (gap > longest) {
            longest = gap;
            longestFrom = ticks[i - 1] - pressedAt;
        }
    }
    std::printf("  longest UI-thread event from the press to the song's end: %.1f ms (from %.1f ms after the "
                "press); %d over 16 ms; %zu ticks of a 1 ms timer\n",
                longest * 1000.0, longestFrom * 1000.0, over16, ticks.size());

    // The program's own end: the devices, then the synthesizer; the
    // process then ends without its static destructors (the window stays).
    form1().endRun();
    closeAllMidiOut();
    shutDownBuiltinSynth();
    std::fflush(nullptr);
    ::_exit(0);
}
