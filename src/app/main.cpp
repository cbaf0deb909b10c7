#include "backends/backends.h"
#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "platform/folders.h"
#include "platform/quitsignals.h"
#include "platform/realtime.h"
#include "platform/settings.h"
#include "platform/timingthread.h"
#include "score/scorewindow.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/opener.h"
#include "synth/synthwindow.h"
#include "tutorial/wizard.h"

#include <QApplication>
#include <QFile>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

// Runs `then` once `window`'s first frame has been painted and handed to the
// window system, so that work meanwhile does not hold the frame up.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget* window, std::function<void()> then) : then_(std::move(then))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && then_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                auto run = std::move(then_);
                run();
                deleteLater();
            });
        }
        return false;
    }
private:
    std::function<void()> then_;
};

// Start-up timing for bench/startup.py. With MELVORA_STARTUP_TRACE naming a
// file, each window's first frame ("<name> drawn": once the frame has been
// painted and handed to the window system) and the press on "Start Program"
// are written there, as CLOCK_REALTIME nanoseconds.
class StartupTrace : public QObject {
public:
    explicit StartupTrace(const QString& path) : file_(path)
    {
        file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window painted while hidden (its first frame readied off screen)
        // has not been drawn yet.
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()
            && static_cast<QWidget*>(watched)->isVisible()) {
            const QString name = watched->objectName();
            if (!drawn_.contains(name)) {
                drawn_.insert(name);
                // The frame is handed over when this round of painting ends.
                QTimer::singleShot(0, this, [this, name] { note(name + QStringLiteral(" drawn")); });
            }
        } else if (event->type() == QEvent::MouseButtonPress && !pressed_
                   && watched->objectName() == QLatin1String("Command2")) {
            pressed_ = true;
            note(QStringLiteral("start pressed"));
        }
        return false;
    }

private:
    void note(const QString& what)
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const long long ns = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
        file_.write(QStringLiteral("%1 %2\n").arg(what).arg(ns).toUtf8());
    }
    QFile file_;
    QSet<QString> drawn_;
    bool pressed_ = false;
};

// Every road out of the program comes here once the event loop has returned
// (the opener's Exit, the composer's Exit and close box, SIGTERM, SIGINT,
// SIGHUP). From here on a further quit signal (a logout sends SIGTERM and
// SIGHUP together) is absorbed. The song run ends, the undo snapshot is
// finished, every MIDI device closes (its notes stopped), the media and the
// CD writer are let go, the built-in synthesizer and its threads stop, then
// the program's other threads, in this order and while everything they use
// still exists, and the settings are written out. No static destructor is
// left a device or a thread. False when the SoundFont was still loading (the
// library cannot be interrupted while it sorts the tables it read): the
// process then ends at once, without its static destructors, which would
// find that thread running.
bool shutDown()
{
    // Every end is bounded (a signal armed this deadline already, the
    // composer's Exit and close box too; the opener's Exit arms it here),
    // and the settings are on disk before anything below that may wait on
    // a thread or a device that stopped answering. Each stage that ends is
    // a step of the shutdown: the deadline runs from the last one, so that
    // a shutdown slowed down (a busy machine) but moving on is not cut off,
    // and one stage that hangs still ends the process.
    melvora::armQuitDeadline();
    melvora::absorbQuitSignals();
    melvora::settings().sync();
    melvora::quitDeadlineProgress();
    melvora::form1().endRun();
    melvora::form1().endUndoWrites();
    melvora::quitDeadlineProgress();
    const bool stopped = melvora::shutDownRealBackends();
    melvora::quitDeadlineProgress();
    melvora::TimingThread::shutDown();
    melvora::endRealtimeKitRequests();
    melvora::quitDeadlineProgress();
    // A worker of the pool may hang for good (the start's sweep looking at
    // the folder of a share that stopped answering): the wait is bounded,
    // and the settings are written before the process ends as a shutdown
    // past its deadline does.
    const bool poolDone = QThreadPool::globalInstance()->waitForDone(
        static_cast<int>(melvora::QuitDeadlineSeconds) * 1000);
    melvora::settings().sync();
    if (!poolDone) {
        std::fflush(nullptr);
        melvora::endAfterDeadline();
    }
    return stopped;
}

// Ends the process now, with `code`, when shutDown() left a thread running.
int endOfMain(bool stopped, int code)
{
    if (!stopped) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}

// The program, from its application object to the end of its shutdown.
int runProgram(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Melvora"));
    if (qEnvironmentVariableIsSet("MELVORA_STARTUP_TRACE"))
        app.installEventFilter(new StartupTrace(qEnvironmentVariable("MELVORA_STARTUP_TRACE")));
    melvora::installRealBackends();
    melvora::resetSongState();
    melvora::resetFrameworkState();
    // "Start Program" loads the composer window.
    melvora::registerComposerWindow();
    // The score editor is created on first use.
    melvora::installScoreEditorCreator();
    // The recording studio is created on first use.
    melvora::registerStudioCreator();
    // The keyboard window is created on first use.
    melvora::registerKeyboardWindow();
    // The tutorial is created when the Help menu's "Tutorial" opens it.
    melvora::registerTutorialWindow();

    // A session logging out, a kill or Ctrl+C ends the program through its
    // own shutdown, not at once.
    melvora::onQuitSignal([](int) { melvora::endProgramOnSignal(); });

    melvora::OpenerWindow& opener = melvora::createOpenerF();
    if (!opener.Form_Load()) {
        delete &opener;
        return endOfMain(shutDown(), 0);
    }
    // While the opener waits for "Start Program": the SoundFont loads, the
    // composer's toolbar pictures are drawn and the composer is made, hidden,
    // in slices between which the opener answers the user.
    new AfterFirstFrame(&opener, [] {
        // What saves killed in an earlier run left goes, on a worker: this
        // is the only instance now. A take cut off before its rename is kept
        // and told instead.
        QThreadPool::globalInstance()->start([] { melvora::keepCutTakesAndSweep(); });
        melvora::preloadBuiltinSynth();
        melvora::prepareComposerWindow();
        // A recording an earlier run had to put into the data folder as it
        // ended (a quit signal, nobody to ask) is told of now.
        melvora::tellRecoveredRecordings();
    });
    opener.show();
    const int code = QApplication::exec();
    return endOfMain(shutDown(), code);
}

} // namespace

int main(int argc, char** argv)
{
    const int code = runProgram(argc, argv);
    // The shutdown ended in good order (one that left a thread running ended
    // the process already): the process's exit is not the shutdown's to bound.
    melvora::quitDeadlineMet();
    return code;
}
