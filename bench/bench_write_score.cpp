// "Write Score" on a long song: 13 channels over 8,016 steps (500 measures),
// written into the score editor by a click on the toolbar's Write Score
// button, delivered to the window at the button as the window system
// delivers it. Every event the application delivers from its event loop is
// timed on its own (the longest is the longest the window could neither paint
// nor answer the pointer), and a 1 ms timer on the UI thread shows the longest
// stall between two of its ticks. Printed per staff layout and click: the
// longest event and what it went to, the events over 16 ms, the longest
// stall, and the time from the click until the last page stood in the window;
// then the worst over all clicks, with the machine's load.
//
// Run it on an X server under a window manager: bench/write_score_under_x.sh.
//   MELVORA_BENCH_CLICKS=n   clicks per staff layout (default 5)
//   MELVORA_BENCH_HOLDS=1    lists every event that held the UI thread over 2 ms
#include "benchclick.h"
#include "busysong.h"
#include "framework/framework.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "score/scorewindow.h"
#include "song/songstate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace melvora;

namespace {

struct Hold {
    double start, ms;
    int type;
    const char* receiver;
};

// Every event delivered from the event loop (not from inside another
// handler) timed: a piece of work that holds the UI thread.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* o, QEvent* e) override
    {
        if (timing && e->type() == QEvent::Paint && o->objectName() == QLatin1String("Pic1")) ++pagePaints;
        if (depth_ > 0 || !timing) {
            ++depth_;
            const bool r = QApplication::notify(o, e);
            --depth_;
            return r;
        }
        const int type = e->type();
        const char* name = o->metaObject()->className();
        ++depth_;
        const double t0 = programClock().now();
        const bool r = QApplication::notify(o, e);
        const double ms = (programClock().now() - t0) * 1000.0;
        --depth_;
        if (ms > 0.05) holds.push_back({t0, ms, type, name});
        return r;
    }
    bool timing = false;
    int pagePaints = 0;
    std::vector<Hold> holds;
private:
    int depth_ = 0;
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
    TimedApplication app(argc, argv);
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
    double worstEvent = 0, worstStall = 0;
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
            std::printf("  click %d: longest event %7.3f ms (type %d to %s), %d over 16 ms; longest stall %7.3f ms; "
                        "pages %zu, built %.1f ms after the click, page pictures painted %d times; load %.2f\n",
                        c + 1, most ? most->ms : 0.0, most ? most->type : 0, most ? most->receiver : "-", over16, stall,
                        w.doc.pageNumbers().size(), (builtAt - clickedAt) * 1000.0, app.pagePaints, loadAverage());
            if (listHolds)
                for (const Hold& h : app.holds)
                    if (h.ms > 2.0)
                        std::printf("    +%7.1f ms: %6.3f ms, event %d to %s\n", (h.start - clickedAt) * 1000.0, h.ms, h.type, h.receiver);
            worstEvent = std::max(worstEvent, most ? most->ms : 0.0);
            worstStall = std::max(worstStall, stall);
            worstOver16 += over16;
        }
    }
    std::printf("worst over all clicks: longest event %.3f ms, %d events over 16 ms, longest stall %.3f ms; load %.2f\n",
                worstEvent, worstOver16, worstStall, loadAverage());
    unloadScoreEditor();
    return 0;
}
