// The composer window as the previews and the window benchmarks load it:
// settings in memory (the user's settings file is not touched), MIDI to the
// recording backend, message boxes answered by script, the setup window kept
// hidden; and the picture of it saved at the end.
#pragma once

#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "platform/basic.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/program.h"
#include "platform/settings.h"
#include "song/mididevice.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"

#include <QApplication>
#include <QPixmap>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace melvora::preview {

// Loads the composer window at (20, 20) with the given size and shows it.
// `settings` runs before the load, with the memory store in place.
template <typename Settings>
ComposerWindow& loadComposer(QApplication& app, int W, int H, Settings settings)
{
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMidiSystem(std::make_unique<RecordingMidiSystem>(2));
    setMessageService(std::make_unique<ScriptedMessageService>());
    SaveSetting(QStringLiteral("frmsetup"), QStringLiteral("False"));
    settings();
    resetSongState();
    resetFrameworkState();
    ComposerWindow& w = loadComposerWindow();
    w.setGeometry(20, 20, W, H);
    w.Show();
    app.processEvents();
    return w;
}

inline ComposerWindow& loadComposer(QApplication& app, int W, int H)
{
    return loadComposer(app, W, H, [] {});
}

// Lets pending paints run for a moment.
inline void settle(QApplication& app)
{
    for (int i = 0; i < 5; ++i) {
        app.processEvents();
        QThread::msleep(20);
    }
}

// Unloads the window and what it loaded.
inline void unloadComposer(ComposerWindow& w)
{
    delete &w;
    unloadFrmsetup();
    CloseMidiOut();
}

// Saves a picture of the window to `out` (0), or says why not (1), then
// unloads the window. `what` follows the size in the line printed.
inline int saveAndUnload(QApplication& app, ComposerWindow& w, const char* out, const QString& what)
{
    settle(app);
    const QPixmap shot = w.grab();
    const bool saved = shot.save(QString::fromLocal8Bit(out));
    if (saved)
        std::printf("%s: %dx%d%s\n", out, shot.width(), shot.height(), qPrintable(what));
    else
        std::fprintf(stderr, "cannot write %s\n", out);
    unloadComposer(w);
    return saved ? 0 : 1;
}

// The composer as the window benchmarks load it: at (0, 0), 1920 x 1080,
// settings in memory, song state reset. The caller installs MIDI and messages.
inline ComposerWindow& loadBenchComposer()
{
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    SaveSetting(QStringLiteral("form1 left"), QStringLiteral("0"));
    SaveSetting(QStringLiteral("form1 top"), QStringLiteral("0"));
    SaveSetting(QStringLiteral("form1 width"), QString::number(pixelsToTwips(1920)));
    SaveSetting(QStringLiteral("form1 Height"), QString::number(pixelsToTwips(1080)));
    resetSongState();
    resetFrameworkState();
    ComposerWindow& w = loadComposerWindow();
    w.Show();
    QApplication::processEvents();
    return w;
}

// main() of a window benchmark: offscreen, recording MIDI, scripted messages
// and program services, then every registered benchmark.
inline int runWindowBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setMidiSystem(std::make_unique<RecordingMidiSystem>(2));
    setMessageService(std::make_unique<ScriptedMessageService>());
    setProgramServices(std::make_unique<RecordingProgramServices>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace melvora::preview
