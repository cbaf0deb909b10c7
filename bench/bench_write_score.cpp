// "Write Score" on a long song: 13 channels over 8,016 steps (500 measures),
// written into the score editor by a click on the toolbar's Write Score
// button, delivered to the window at the button as the window system
// delivers it. Every event the application delivers from its event loop is
// timed on its own (the longest is the longest the window could neither paint
// nor answer the pointer) and the UI thread's own CPU time in it (on a busy
// machine the rest is time the thread waited for a processor), and a 1 ms
// timer on the UI thread shows the longest stall between two of its ticks.
// Printed per staff layout and click: the longest event and what it went
// to, the events over 16 ms, the longest stall, the page pictures' paints,
// and the time from the click until the last page stood in the window; then
// the worst over all clicks, with the machine's load.
//
// Run it on an X server under a window manager:
//   bench/bench_under_x.sh BUILD_DIR bench_write_score [RUNS]
//   MELVORA_BENCH_CLICKS=n   clicks per staff layout (default 5)
//   MELVORA_BENCH_HOLDS=1    lists every event that held the UI thread over 2 ms
//   MELVORA_BENCH_SHOT=file  saves the screen after the last click
#include "benchclick.h"
#include "busysong.h"
#include "framework/framework.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "score/scorewindow.h"
#include "song/songstate.h"
#include "timedapplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace melvora;

namespace {

using bench::Hold;

// The timed application, also counting the page pictures' paints and timing
// each on its own.
class ScoreApplication : public bench::TimedApplication {
public:
    using bench::TimedApplication::TimedApplication;
    bool notify(QObject* o, QEvent* e) override
    {
        if (timing && e->type() == QEvent::Paint && o->objectName() == QLatin1String("Pic1")) {
            ++pagePaints;
            const double t0 = programClock().now();
            const bool r = bench::TimedApplication::notify(o, e);
            longestPagePaint = std::max(longestPagePaint, (programClock().now() - t0) * 1000.0);
            return r;
        }
        return bench::TimedApplication::notify(o, e);
    }
    int pagePaints = 0;
    double longestPagePaint = 0;
};

// Runs the event loop for `ms` milliseconds.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

struct Layout {
    const char* name;
    int treble, bass, drums;
};

double loadAverage()
{
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

} // namespace

int main(int argc, char** argv)
{
    ScoreApplication app(argc, argv);
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMessageService(std::make_unique<ScriptedMessageService>());
    resetSongState();
    resetFrameworkState();
    const bool listHolds = qEnvironmentVariableIntValue("MELVORA_BENCH_HOLDS") != 0;
    const int clicks = std::max(1, qEnvironmentVariableIntValue("MELVORA_BENCH_CLICKS") ? qEnvironmentVariableIntValue("MELVORA_BENCH_CLICKS") : 5);

    bench::fillBusySong(500);
    ChannelActive.fill(-1);
    std::printf("song: %d channels, %ld steps; platform %s; load %.2f\n", 13, static_cast<long>(NumNotes),
                qPrintable(QGuiApplication::platformName()), loadAverage());

    MDIScore& w = scoreEditor();
    w.setGeometry(20, 20, 1200, 900);
    w.show();
    spin(500);

    std::vector<double> ticks;
    ticks.reserve(1 << 16);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { ticks.push_back(programClock().now()); });

    const Layout layouts[] = {{"one treble staff", 1, 0, 0}, {"five staves (3 treble, bass, drums)", 3, 1, 1}};
    double worstEvent = 0, worstStall = 0, worstCpu = 0;
    int worstOver16 = 0;
    for (const Layout& l : layouts) {
        w.doc.options.channelChecked.fill(true);
        w.doc.options.trebleCount = l.treble;
        w.doc.options.bassCount = l.bass;
        w.doc.options.drumCount = l.drums;
        w.doc.options.joinNotes = true;
        std::printf("%s:\n", l.name);
        for (int c = 0; c < clicks; ++c) {
            app.holds.clear();
            app.pagePaints = 0;
            app.longestPagePaint = 0;
            ticks.clear();
            tick.start(1);
            spin(50);
            app.timing = true;
            const double clickedAt = programClock().now();
            QTimer::singleShot(0, [&] { bench::clickOn(w.Lb1[5]); });
            spin(20);
            while (w.doc.building()) spin(5);
            const double builtAt = programClock().now();
            spin(300);   // the pages' first paint
            app.timing = false;
            tick.stop();

            const Hold* most = nullptr;
            int over16 = 0;
            for (const Hold& h : app.holds) {
                if (h.ms > 16.0) ++over16;
                if (!most || h.ms > most->ms) most = &h;
            }
            double stall = 0;
            for (size_t i = 1; i < ticks.size(); ++i) stall = std::max(stall, ticks[i] - ticks[i - 1]);
            stall *= 1000.0;
            std::printf("  click %d: longest event %7.3f ms (%.3f ms on the CPU; type %d to %s), %d over 16 ms; longest stall %7.3f ms; "
                        "pages %zu, built %.1f ms after the click, page pictures painted %d times (longest %.3f ms); load %.2f\n",
                        c + 1, most ? most->ms : 0.0, most ? most->cpuMs : 0.0, most ? most->type : 0, most ? most->receiver : "-", over16, stall,
                        w.doc.pageNumbers().size(), (builtAt - clickedAt) * 1000.0, app.pagePaints, app.longestPagePaint,
                        loadAverage());
            if (listHolds)
                for (const Hold& h : app.holds)
                    if (h.ms > 2.0)
                        std::printf("    +%7.1f ms: %6.3f ms (%.3f ms on the CPU), event %d to %s\n", (h.start - clickedAt) * 1000.0, h.ms,
                                    h.cpuMs, h.type, h.receiver);
            worstEvent = std::max(worstEvent, most ? most->ms : 0.0);
            for (const Hold& h : app.holds) worstCpu = std::max(worstCpu, h.cpuMs);
            worstStall = std::max(worstStall, stall);
            worstOver16 += over16;
        }
    }
    std::printf("worst over all clicks: longest event %.3f ms, %d events over 16 ms, longest stall %.3f ms; "
                "most CPU time in one event %.3f ms; load %.2f\n",
                worstEvent, worstOver16, worstStall, worstCpu, loadAverage());
    // MELVORA_BENCH_SHOT=file.png keeps the screen as the last click left it.
    if (const QString shot = qEnvironmentVariable("MELVORA_BENCH_SHOT"); !shot.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    unloadScoreEditor();
    return 0;
}
