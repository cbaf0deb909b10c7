// A song that never stumbles: the song of bench_playback (Tempo 400, a step
// every 37.5 ms) played twice with the composer shown on the built-in
// synthesizer, once as it is and once while the user acts at random moments:
// instruments nobody used yet chosen in the keyboard, the composer's
// instrument box and the instrument picker, edits that take an undo
// snapshot, the keyboard and the studio opened by a click on the composer's
// toolbar buttons (delivered to the window at the button, as the window
// system delivers a click) and closed again. Every MIDI send is logged with
// its time; a step's lateness is its first send against the step grid.
//
// Runs on the X server of DISPLAY (under the window manager there: windows
// are exposed, activated and painted on a screen); offscreen only when there
// is no DISPLAY or QT_QPA_PLATFORM says so.
//
// Printed: the lateness of all steps of each run; the no-action run's own
// worst step; the steps an action touched (due from its start until 100 ms
// after its end: the first paint and the activation come then) and the
// untouched steps of the same run; how long each kind of action held the
// UI thread; and per kind of action the longest single piece of work the UI
// thread did from the action until the next one, each event the application
// delivers timed on its own, with the events over 16 ms counted.
//
// Beside every run a reference scheduler (clock_nanosleep to absolute due
// times, at the priority the run got; see playbacktiming.h) shows what the
// machine allows a thread that only wakes on time: its median and worst
// wake, the run's median onset against its median, and the untouched steps'
// worst against its worst + 1 ms. The priority the run got is printed (the
// sound log's line). A third run plays the largest song the setup allows
// (32,000 steps) while the song is edited every step: the UI-thread events
// over 4 ms, the UI thread's stalls over 4 ms (a 1 ms timer's gaps) and the
// steps over 2 ms late.
//
// Run it as root and as an ordinary user, e.g.
//   setpriv --inh-caps -sys_nice --bounding-set -sys_nice bench_playback_actions
// (without CAP_SYS_NICE the kernel refuses SCHED_FIFO; RealtimeKit, where the
// system bus has it, is asked instead).
//
// MELVORA_BENCH_SECONDS sets the song's length (default 30; also how long the
// largest song plays); MELVORA_BENCH_LARGE=0 leaves the largest song out,
// MELVORA_BENCH_LARGE=only plays nothing else;
// MELVORA_BENCH_HOLDS=1 lists every event that held the UI thread over 1 ms
// (over 2 ms while the largest song plays).
#include "benchclick.h"
#include "backends/backends.h"
#include "composerpreview.h"
#include "composer/composerwindow.h"
#include "composer/toolbars.h"
#include "framework/framework.h"
#include "song/mididevice.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/msgbox.h"
#include "platform/realtime.h"
#include "platform/settings.h"
#include "playbacktiming.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "synth/synthstate.h"
#include "synth/synthwindow.h"
#include "timedapplication.h"
#include "watchedmidi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <QTimer>
#include <ctime>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <random>

using namespace melvora;

namespace {

// The real MIDI system with every send logged (time, message) before it goes on.
struct SendLog {
    struct Send {
        double time;
        uint32_t msg;
        bool byAction;
    };
    // Appended under the MIDI layer's lock, on the timing thread: room for
    // every send of a run is made beforehand, so that the log never grows
    // (a copy of all sends so far) between a step's due time and its sends.
    std::vector<Send> sends;
    SendLog() { sends.reserve(1 << 18); }
};

class LoggedPort : public bench::WatchedPort {
public:
    LoggedPort(std::unique_ptr<MidiOutPort> p, SendLog& log) : WatchedPort(std::move(p)), log_(log) {}
    void send(uint8_t status, uint8_t d1, uint8_t d2) override
    {
        // The song's steps go out from the timing thread; what the UI thread
        // sends is an action's own (the controllers the keyboard sets when it
        // opens, an instrument chosen).
        const bool byAction = QThread::currentThread() == QCoreApplication::instance()->thread();
        log_.sends.push_back({programClock().now(), packShortMsg(status, d1, d2), byAction});
        port_->send(status, d1, d2);
    }
private:
    SendLog& log_;
};

// The real system, every port logged into `log`.
std::unique_ptr<MidiSystem> loggedSystem(SendLog& log)
{
    return std::make_unique<bench::WatchedSystem>(createDefaultMidiSystem(), [&log](std::unique_ptr<MidiOutPort> port) {
        return std::make_unique<LoggedPort>(std::move(port), log);
    });
}

struct Action {
    double start, end;   // programClock seconds
    const char* kind;
};

using bench::Hold;
using bench::TimedApplication;

struct Figures {
    double median = 0, p99 = 0, max = 0;
    size_t n = 0;
};

Figures figures(std::vector<double> v)
{
    Figures f;
    f.n = v.size();
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    f.median = v[v.size() / 2];
    f.p99 = v[std::min(v.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(v.size())))];
    f.max = v.back();
    return f;
}

void print(const char* what, const Figures& f)
{
    std::printf("  %-44s %5zu steps  median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, f.n, f.median, f.p99, f.max);
}

int songSeconds()
{
    const int s = qEnvironmentVariableIntValue("MELVORA_BENCH_SECONDS");
    return s > 0 ? s : 30;
}

// Lateness (ms) of each step against origin + (k + 1) step times: the time
// of its first send (see stepOnsets; sends made by an action, such as the
// controllers the keyboard sets on every channel when it opens, are not the
// song's). `marker`: the modulation of channel 0 alone instead, which comes
// after the note-offs the step sends first.
std::vector<double> lateness(const SendLog& log, double origin, bool marker = false)
{
    std::vector<double> out;
    const double step = bench::stepTimeAt400();
    std::vector<std::pair<double, uint32_t>> sends;
    for (const auto& s : log.sends)
        if (!s.byAction && (!marker || (s.msg & 0xFFFF) == 0x01B0)) sends.emplace_back(s.time, s.msg);
    const std::vector<double> onsets = bench::stepOnsets(sends, origin);
    for (size_t k = 0; k < onsets.size(); ++k)
        out.push_back((onsets[k] - (origin + static_cast<double>(k + 1) * step)) * 1000.0);
    return out;
}

// The composer's activation ends a run ("Stop all sound"): while the user
// works in the keyboard and the studio the composer is not activated again,
// as under a window manager that leaves the focus where the user put it.
struct NoActivation : QObject {
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::WindowActivate; }
};

struct Run {
    std::vector<double> late;
    std::vector<double> markerLate;   // channel 0's modulation of each step
    std::vector<Action> actions;
    std::vector<Hold> holds;
    double origin = 0;
    std::vector<double> reference;   // the reference scheduler's wake lateness (ms)
    ThreadPriority referencePriority;
    QString priority;                // what the run said it got
};

// The priority the last song run got, as it said in the sound log. The log
// keeps its last lines only (the synthesizer's own fill it): its lines are
// caught as they come, at the debug level of its category, and not shown.
std::mutex saidMutex;
QString said;
QtMessageHandler shownHandler = nullptr;

void catchSoundLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (context.category && qstrcmp(context.category, "melvora.sound") == 0) {
        if (text.startsWith(QLatin1String("Song run: "))) {
            const std::lock_guard lock(saidMutex);
            said = text.mid(10);
        }
        if (type == QtDebugMsg) return;
    }
    if (shownHandler) shownHandler(type, context, text);
}

QString runPriority()
{
    const std::lock_guard lock(saidMutex);
    return said.isEmpty() ? QStringLiteral("(not said)") : std::exchange(said, QString());
}

// Waits until the windows have settled before a song starts: what the
// composer's resize uncovered repainted (its expose comes back from the X
// server later than a few turns of the loop) and, when nothing ran before,
// the keyboard window the program prepares in pieces after its start ready.
void settle(QApplication& app)
{
    QElapsedTimer t;
    t.start();
    while ((!nextKeyboardReady() && t.elapsed() < 10000) || t.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 20);
}

Run playOnce(TimedApplication& app, ComposerWindow& w, bool act, std::mt19937& rng)
{
    Composer& f = form1();
    SendLog log;
    if (hMidiOut) midiOutClose(hMidiOut);
    hMidiOut = 0;
    setMidiSystem(loggedSystem(log));
    midiOutOpen(&hMidiOut, 0);
    builtinSynth();   // the SoundFont is loaded before the run
    bench::fillSong(songSeconds());
    f.FindEndOfSong();
    ChannelActive[0] = ChannelActive[1] = vbTrue;
    w.Form_Resize();
    settle(app);

    Run run;
    bench::PassOrigin origin(f);

    // Instruments nobody used yet, each chosen once.
    std::vector<int> unused;
    for (int p = 1; p < 128; ++p)
        if (p != 24 && p != 40) unused.push_back(p);
    std::shuffle(unused.begin(), unused.end(), rng);
    size_t nextProgram = 0;
    const auto program = [&] { return unused[nextProgram++ % unused.size()]; };
    bool keyboardOpen = false, studioOpen = false;
    int edits = 0;
    // Each action: what leads to it (not timed: opening the window the choice
    // is made in, the picker's list), and the action itself (timed).
    struct Act {
        const char* kind;
        std::function<void()> before, act;
    };
    // The composer's toolbar buttons of the keyboard and the studio.
    QWidget* keyboardButton = w.toolbars->Lb1[13];
    QWidget* studioButton = w.toolbars->Lb1[12];
    const auto openKeyboard = [&] {
        if (keyboardOpen) return;
        bench::clickOn(keyboardButton);
        keyboardOpen = true;
    };
    const std::vector<Act> acts = {
        {"keyboard: instrument chosen",
         [&] {
             openKeyboard();
             SynthChannel = 4;
             Instrument1 = program();
             InstrumentName = FrmInst().programName(Instrument1);
         },
         [&] {
             if (auto* kb = dynamic_cast<FrmSynth*>(&frmsynth().get())) kb->engine.instrumentChosen();
         }},
        {"composer box: instrument chosen",
         [&] {
             ActiveChannel = 6;
             Instrument1 = program();
             InstrumentName = FrmInst().programName(Instrument1);
         },
         [&] { w.Combo1_Click(); }},
        {"picker: instrument chosen",
         [&] {
             ActiveChannel = 7;
             FrmInst().LstInstruments->setCurrentRow(program());
         },
         [&] {
             FrmInst().CmdOk_Click();
             w.Combo1_Click();
         }},
        {"edit with undo snapshot", [] {},
         [&] {
             ActiveChannel = 5;
             f.SaveforUndo();
             NoteArray(5, 10 + edits++ % 100) = 70;
         }},
        {"keyboard opened or closed", [] {},
         [&] {
             if (keyboardOpen) frmsynth().get().Unload();
             else bench::clickOn(keyboardButton);
             keyboardOpen = !keyboardOpen;
         }},
        {"studio opened or closed", [] {},
         [&] {
             if (studioOpen) unloadStudio();
             else bench::clickOn(studioButton);
             studioOpen = !studioOpen;
         }},
    };
    QTimer actor;
    actor.setSingleShot(true);
    std::uniform_int_distribution<int> gap(250, 900);
    std::uniform_int_distribution<size_t> which(0, acts.size() - 1);
    QObject::connect(&actor, &QTimer::timeout, [&] {
        if (!IsPlaying) return;
        const Act& a = acts[which(rng)];
        a.before();
        const double t0 = programClock().now();
        a.act();
        // A window that closes the device leaves it to the composer's
        // activation to open it again: opened here, without the activation's
        // stop.
        if (midiOutShortMsg(hMidiOut, 0xFE) == MMSYSERR_INVALHANDLE) midiOutOpen(&hMidiOut, 0);
        run.actions.push_back({t0, programClock().now(), a.kind});
        actor.start(gap(rng));
    });
    if (act) actor.start(gap(rng));

    NoActivation calm;
    w.installEventFilter(&calm);
    app.holds.clear();
    bench::ReferenceScheduler reference(bench::stepTimeAt400());
    reference.start();
    app.timing = true;
    f.PlayAndStop_Click(0);
    app.timing = false;
    reference.stop();
    run.priority = runPriority();
    run.reference = reference.lateMs();
    run.referencePriority = reference.priority();
    run.holds = std::move(app.holds);
    w.removeEventFilter(&calm);
    actor.stop();
    origin.stop();
    if (keyboardOpen) frmsynth().get().Unload();
    if (studioOpen) unloadStudio();
    f.finishUndoSnapshot();
    for (int i = 0; i < 5; ++i) app.processEvents();
    run.late = lateness(log, origin.value);
    run.markerLate = lateness(log, origin.value, true);
    run.origin = origin.value;
    midiOutClose(hMidiOut);
    hMidiOut = 0;
    settleBuiltinSynth();
    return run;
}

// The largest song the setup allows, played for songSeconds() while the song
// is edited on every step (a note of channel 5 changed and the song marked
// changed, as a draw does): each edit is a new song for the run to take.
struct LargeRun {
    std::vector<double> late;
    std::vector<Hold> holds;
    std::vector<double> stalls;      // gaps of a 1 ms UI-thread timer over 4 ms
    std::vector<double> reference;
    int edits = 0;
    int steps = 0;
    double origin = 0;
    QString priority;
};

LargeRun playLarge(TimedApplication& app, ComposerWindow& w)
{
    Composer& f = form1();
    SendLog log;
    if (hMidiOut) midiOutClose(hMidiOut);
    hMidiOut = 0;
    setMidiSystem(loggedSystem(log));
    midiOutOpen(&hMidiOut, 0);
    builtinSynth();
    Tempo = 400;
    const int steps = FrmSetupWindow::MaxNumNotes;
    NumNotes = steps;
    sizeSongArrays(steps);
    for (int s = 0; s < steps; ++s) {
        NoteArray(0, s) = static_cast<int16_t>(60 + s % 5);
        if (s % 8 == 0) PolyArray(1, s) = 1;
        NoteArray(1, s) = (s % 2 == 0) ? 40 : 1040;
    }
    ChannelInUse[0] = ChannelInUse[1] = -1;
    f.FindEndOfSong();
    ChannelActive[0] = ChannelActive[1] = vbTrue;
    w.Form_Resize();
    settle(app);

    LargeRun run;
    run.steps = steps;
    bench::PassOrigin origin(f);
    QTimer editor;
    editor.setTimerType(Qt::PreciseTimer);
    editor.setInterval(static_cast<int>(bench::stepTimeAt400() * 1000.0));
    QObject::connect(&editor, &QTimer::timeout, [&] {
        if (!IsPlaying) return;
        const int k = run.edits++;
        NoteArray(5, 200 + k % 4000) = static_cast<int16_t>(70 + k % 3);
        f.SongChanged = true;
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    double lastTick = -1;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = programClock().now();
        if (lastTick >= 0 && (now - lastTick) * 1000.0 > 4.0) run.stalls.push_back((now - lastTick) * 1000.0);
        lastTick = now;
    });
    QTimer::singleShot(songSeconds() * 1000, [] { IsPlaying = false; });
    NoActivation calm;
    w.installEventFilter(&calm);
    editor.start();
    probe.start();
    bench::ReferenceScheduler reference(bench::stepTimeAt400());
    reference.start();
    app.holds.clear();
    app.timing = true;
    f.PlayAndStop_Click(0);
    app.timing = false;
    reference.stop();
    run.priority = runPriority();
    editor.stop();
    probe.stop();
    origin.stop();
    w.removeEventFilter(&calm);
    run.holds = std::move(app.holds);
    run.reference = reference.lateMs();
    for (int i = 0; i < 5; ++i) app.processEvents();
    run.late = lateness(log, origin.value);
    run.origin = origin.value;
    midiOutClose(hMidiOut);
    hMidiOut = 0;
    settleBuiltinSynth();
    return run;
}

// A time on the program clock, on CLOCK_MONOTONIC: a system trace taken with
// that clock (perf record -k CLOCK_MONOTONIC) shows what the machine did at a
// late step or a long event.
double onMonotonic(double programTime)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9 - programClock().now()
        + programTime;
}

void reportLarge(benchmark::State& state, const LargeRun& r)
{
    const Figures late = figures(r.late), ref = figures(r.reference);
    const auto over = [](const std::vector<double>& v, double limit) {
        return static_cast<size_t>(std::count_if(v.begin(), v.end(), [limit](double x) { return x > limit; }));
    };
    std::vector<double> events;
    for (const Hold& h : r.holds) events.push_back(h.ms);
    const Figures ev = figures(events), st = figures(r.stalls);
    std::printf("The largest song (%d steps) played %d s, edited on every step (%d edits); the run's priority: %s\n",
                r.steps, songSeconds(), r.edits, qPrintable(r.priority));
    print("steps", late);
    print("reference (clock_nanosleep) beside it", ref);
    std::printf("  steps over 2 ms late: %zu; UI-thread events over 4 ms: %zu (longest %.3f ms); "
                "UI-thread stalls over 4 ms: %zu (longest %.3f ms)\n",
                over(r.late, 2.0), over(events, 4.0), ev.max, r.stalls.size(), st.max);
    const double step = bench::stepTimeAt400();
    std::printf("  (times from the run's start, at %.6f s on CLOCK_MONOTONIC)\n", onMonotonic(r.origin));
    const double listFrom = qEnvironmentVariableIntValue("MELVORA_BENCH_HOLDS") > 0 ? 2.0 : 4.0;
    for (const Hold& h : r.holds)
        if (h.ms > listFrom)
            std::printf("    event %.3f ms at %.3f s, type %d to %s %s\n", h.ms, h.start - r.origin, h.type, h.receiver,
                        qPrintable(h.name));
    for (size_t k = 0; k < r.late.size(); ++k)
        if (r.late[k] > 2.0)
            std::printf("    step %zu %.3f ms late, due at %.3f s\n", k + 1, r.late[k], static_cast<double>(k + 1) * step);
    state.counters["large_steps_over_2ms"] = static_cast<double>(over(r.late, 2.0));
    state.counters["large_max_ms"] = late.max;
    state.counters["large_events_over_4ms"] = static_cast<double>(over(events, 4.0));
    state.counters["large_stalls_over_4ms"] = static_cast<double>(r.stalls.size());
}

void BM_PlaybackWithUserActions(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_playback_actions";
    char* argv[] = {name, nullptr};
    static TimedApplication* app = new TimedApplication(argc, argv);
    shownHandler = qInstallMessageHandler(&catchSoundLog);
    QLoggingCategory::setFilterRules(QStringLiteral("melvora.sound.debug=true"));
    static QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    setClock(std::make_unique<MonotonicClock>());
    setMessageService(std::make_unique<ScriptedMessageService>());
    registerKeyboardWindow();
    registerStudioCreator();
    std::mt19937 rng(54);
    for (auto _ : state) {
        ComposerWindow& w = preview::loadBenchComposer();
        for (int i = 0; i < 10; ++i) app->processEvents();
        const auto unload = [&w] {
            delete &w;
            unloadFrmsetup();
            if (isFrmInstLoaded()) unloadFrmInst();
        };
        if (qgetenv("MELVORA_BENCH_LARGE") == "only") {
            reportLarge(state, playLarge(*app, w));
            unload();
            continue;
        }
        const Run quiet = playOnce(*app, w, false, rng);
        const Run busy = playOnce(*app, w, true, rng);

        const double step = bench::stepTimeAt400();
        // Steps an action touched: due from its start until 100 ms after its
        // end (a window's first paint and its activation by the window
        // manager come in that time); the others are untouched.
        std::vector<double> touched, untouched, quietSame;
        for (size_t k = 0; k < busy.late.size(); ++k) {
            const double due = busy.origin + static_cast<double>(k + 1) * step;
            const bool acted = std::any_of(busy.actions.begin(), busy.actions.end(), [&](const Action& a) {
                return due >= a.start && due <= a.end + 0.100;
            });
            if (!acted) {
                untouched.push_back(busy.late[k]);
                continue;
            }
            touched.push_back(busy.late[k]);
            if (k < quiet.late.size()) quietSame.push_back(quiet.late[k]);
        }
        std::printf("Platform %s. Step lateness (first send of a step against the grid), song of %d s at Tempo 400:\n",
                    qPrintable(QGuiApplication::platformName()), songSeconds());
        const Figures fq = figures(quiet.late), fb = figures(busy.late), fa = figures(touched),
                      fu = figures(untouched), fs = figures(quietSame);
        print("without actions, all steps", fq);
        print("with actions, all steps", fb);
        print("with actions, steps an action touched", fa);
        print("with actions, untouched steps", fu);
        print("without actions, the steps touched in the other", fs);
        const auto worst = std::max_element(quiet.late.begin(), quiet.late.end());
        if (worst != quiet.late.end())
            std::printf("  the run without actions: its worst step %zu, %.3f ms late\n",
                        static_cast<size_t>(worst - quiet.late.begin()), *worst);
        std::printf("  difference with - without: p99 %+.3f ms, max %+.3f ms; touched steps max %.3f ms; "
                    "steps over 2 ms: %zu without actions, %zu with\n",
                    fb.p99 - fq.p99, fb.max - fq.max, fa.max,
                    static_cast<size_t>(std::count_if(quiet.late.begin(), quiet.late.end(), [](double v) { return v > 2.0; })),
                    static_cast<size_t>(std::count_if(busy.late.begin(), busy.late.end(), [](double v) { return v > 2.0; })));
        // The reference scheduler beside each run, at the run's priority.
        std::printf("The run's priority: %s; the reference's: %s\n", qPrintable(quiet.priority),
                    qPrintable(quiet.referencePriority.describe()));
        const Figures rq = figures(quiet.reference), rb = figures(busy.reference);
        print("reference (clock_nanosleep) beside the quiet run", rq);
        print("reference (clock_nanosleep) beside the busy run", rb);
        const double refWorst = std::max(rq.max, rb.max);
        std::printf("  onset: run median %.3f ms / reference median %.3f ms = %.2f x (quiet); "
                    "%.3f / %.3f = %.2f x (busy)\n",
                    fq.median, rq.median, rq.median > 0 ? fq.median / rq.median : 0.0, fb.median, rb.median,
                    rb.median > 0 ? fb.median / rb.median : 0.0);
        const double mq = figures(quiet.markerLate).median, mb = figures(busy.markerLate).median;
        std::printf("  at channel 0's modulation (after the step's note-offs): run median %.3f ms = %.2f x (quiet); "
                    "%.3f = %.2f x (busy)\n",
                    mq, rq.median > 0 ? mq / rq.median : 0.0, mb, rb.median > 0 ? mb / rb.median : 0.0);
        std::printf("  untouched steps max %.3f ms against the reference's worst %.3f ms + 1 ms: %s; "
                    "quiet run max %.3f ms: %s; touched max %.3f ms against quiet p99 %.3f ms + 2 ms: %s\n",
                    fu.max, refWorst, fu.max <= refWorst + 1.0 ? "within" : "OVER", fq.max,
                    fq.max <= refWorst + 1.0 ? "within" : "OVER", fa.max, fq.p99, fa.max <= fq.p99 + 2.0 ? "within" : "OVER");
        state.counters["reference_median_ms"] = rq.median;
        state.counters["reference_max_ms"] = refWorst;
        state.counters["onset_ratio"] = rq.median > 0 ? fq.median / rq.median : 0.0;
        if (qEnvironmentVariableIntValue("MELVORA_BENCH_HOLDS") > 0) {
            // Every step over 2 ms late, with the action before it and the
            // longest event that ran while it was due.
            auto lateSteps = [step](const Run& r, const char* name) {
                for (size_t k = 0; k < r.late.size(); ++k) {
                    if (r.late[k] <= 2.0) continue;
                    const double due = r.origin + static_cast<double>(k + 1) * step;
                    const Action* before = nullptr;
                    for (const Action& a : r.actions)
                        if (a.start <= due) before = &a;
                    const Hold* held = nullptr;
                    for (const Hold& h : r.holds)
                        if (h.start < due + r.late[k] / 1000.0 && h.start + h.ms / 1000.0 > due - step &&
                            (!held || h.ms > held->ms))
                            held = &h;
                    std::printf("    %s: step %zu %.3f ms late, due at %.6f s on CLOCK_MONOTONIC; %s %.1f ms before; "
                                "longest event then %.3f ms (%d to %s %s)\n",
                                name, k, r.late[k], onMonotonic(due), before ? before->kind : "no action",
                                before ? (due - before->start) * 1000.0 : 0.0, held ? held->ms : 0.0,
                                held ? held->type : 0, held ? held->receiver : "", held ? qPrintable(held->name) : "");
                }
            };
            lateSteps(quiet, "without");
            lateSteps(busy, "with");
        }
        std::map<std::string, std::vector<double>> held;
        for (const Action& a : busy.actions) held[a.kind].push_back((a.end - a.start) * 1000.0);
        std::printf("UI thread held by each action (%zu actions):\n", busy.actions.size());
        for (auto& [kind, v] : held) {
            const Figures f = figures(v);
            std::printf("  %-34s %3zu x  median %7.3f ms  max %7.3f ms\n", kind.c_str(), f.n, f.median, f.max);
            state.counters[kind + " max_ms"] = f.max;
        }
        // The longest single event from each action until the next one.
        std::map<std::string, std::vector<double>> longest;
        const bool list = qEnvironmentVariableIntValue("MELVORA_BENCH_HOLDS") > 0;
        for (size_t i = 0; i < busy.actions.size(); ++i) {
            const double from = busy.actions[i].start;
            const double to = i + 1 < busy.actions.size() ? busy.actions[i + 1].start : 1e300;
            double most = 0;
            for (const Hold& h : busy.holds) {
                // The actor's own timer event starts just before the action.
                // (the next action's own timer event is the next action's)
                if (h.start + h.ms / 1000.0 < from || h.start + h.ms / 1000.0 > to) continue;
                most = std::max(most, h.ms);
                if (list && h.ms > 1.0)
                    std::printf("    after %-32s +%7.1f ms: %6.3f ms, event %d to %s %s\n", busy.actions[i].kind,
                                (h.start - from) * 1000.0, h.ms, h.type, h.receiver, qPrintable(h.name));
            }
            longest[busy.actions[i].kind].push_back(most);
        }
        std::printf("Longest single piece of UI-thread work from an action until the next:\n");
        for (auto& [kind, v] : longest) {
            const Figures f = figures(v);
            std::printf("  %-34s %3zu x  median %7.3f ms  max %7.3f ms\n", kind.c_str(), f.n, f.median, f.max);
            state.counters[kind + " longest_hold_ms"] = f.max;
        }
        const auto longestEvent = [](const Run& r, int& over16) {
            double most = 0;
            over16 = 0;
            for (const Hold& h : r.holds) {
                most = std::max(most, h.ms);
                over16 += h.ms > 16.0;
            }
            return most;
        };
        int quietOver = 0, busyOver = 0;
        const double quietMost = longestEvent(quiet, quietOver), busyMost = longestEvent(busy, busyOver);
        std::printf("  longest UI-thread event: without actions %.3f ms (%d over 16 ms), with actions %.3f ms "
                    "(%d over 16 ms)\n", quietMost, quietOver, busyMost, busyOver);
        // Every event over 10 ms, the nearest to the 16 ms that show as lag.
        for (const Run* r : {&quiet, &busy})
            for (const Hold& h : r->holds)
                if (h.ms > 10.0)
                    std::printf("    %s: %.3f ms at %.3f s, event %d to %s %s\n", r == &quiet ? "without" : "with",
                                h.ms, h.start - r->origin, h.type, h.receiver, qPrintable(h.name));
        state.counters["untouched_max_ms"] = fu.max;
        state.counters["quiet_p99_ms"] = fq.p99;
        state.counters["quiet_max_ms"] = fq.max;
        state.counters["acting_p99_ms"] = fb.p99;
        state.counters["acting_max_ms"] = fb.max;
        state.counters["touched_steps_p99_ms"] = fa.p99;
        state.counters["touched_steps_max_ms"] = fa.max;
        if (qgetenv("MELVORA_BENCH_LARGE") != "0") reportLarge(state, playLarge(*app, w));
        unload();
    }
}

} // namespace

BENCHMARK(BM_PlaybackWithUserActions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
