// A MIDI file at the player's size bound (8 MB of program changes over every
// bank and program, about four million of them) read and opened as the
// player opens it:
//
//     bench_midifile_open [runs] [player]
//
// It prints the reader's time for the file (each run, and the best; wall
// time and the processor time of the reading thread, which a busy machine
// does not stretch), and,
// for an open through the media layer on the real clock, how long it took
// and the longest the UI thread's event loop went without turning meanwhile
// (a 1 ms timer's longest gap: the window's longest event while the file
// opens).
//
// With "player" (under a window system: QT_QPA_PLATFORM=xcb on a display,
// e.g. through bench_under_x.sh) the recording studio's window is shown and
// the file is opened by the player's own open, from an event of the loop as
// a click on Play opens it; besides the gap it prints the longest event the
// loop delivered while the open waited, with its type and receiver.
#include "backends/backends.h"
#include "backends/midifiletiming.h"
#include "midifile_fixture.h"
#include "platform/clock.h"
#include "platform/mci.h"
#include "platform/settings.h"
#include "recording/studio.h"
#include "timedapplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

using namespace melvora;

namespace {

// The time the calling thread has waited on a run queue for a processor
// (seconds; the kernel's schedstat).
double runQueueSeconds()
{
    std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return 0;
    unsigned long long run = 0, wait = 0;
    const int got = std::fscanf(f, "%llu %llu", &run, &wait);
    std::fclose(f);
    return got == 2 ? static_cast<double>(wait) * 1e-9 : 0;
}

// The longest gap between two turns of a 1 ms timer of the UI thread, from
// start() until stop(), with the processor time the thread had in it and
// the time it waited on a run queue for a processor (a busy machine); the
// rest of the gap it waited for something.
class LoopGaps {
public:
    LoopGaps()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
    }
    void start()
    {
        timer_.start();
        gap_.start();
        cpu_ = bench::threadCpuSeconds();
        queue_ = runQueueSeconds();
    }
    void stop()
    {
        turn();
        --ticks;
        timer_.stop();
    }
    qint64 longest = 0;
    double longestCpuMs = 0, longestQueueMs = 0;
    int ticks = 0;
private:
    void turn()
    {
        const double cpu = bench::threadCpuSeconds(), queue = runQueueSeconds();
        if (gap_.nsecsElapsed() > longest) {
            longest = gap_.nsecsElapsed();
            longestCpuMs = (cpu - cpu_) * 1000.0;
            longestQueueMs = (queue - queue_) * 1000.0;
        }
        gap_.restart();
        cpu_ = cpu;
        queue_ = queue;
        ++ticks;
    }
    QTimer timer_;
    QElapsedTimer gap_;
    double cpu_ = 0, queue_ = 0;
};

// The file opened `runs` times by the studio's player, its window shown.
int openThroughThePlayer(bench::TimedApplication& app, const QString& path, int runs)
{
    RecordStudio& s = studio();
    s.show();
    // Painted once first: the window's first paint is no event of the open.
    while (!s.windowHandle() || !s.windowHandle()->isExposed()) app.processEvents(QEventLoop::WaitForMoreEvents);
    for (int i = 0; i < 50; ++i) app.processEvents();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    for (int i = 0; i < runs; ++i) {
        LoopGaps gaps;
        QElapsedTimer took;
        bool opened = false, done = false;
        app.holds.clear();
        QTimer::singleShot(0, &s, [&] {
            took.start();
            app.timing = true;
            app.timedDepth = 1;   // the events of the open's wait
            opened = s.OpenMP3(path, PlayerAlias);
            app.timing = false;
            gaps.stop();
            s.CloseMP3();
            done = true;
        });
        gaps.start();
        while (!done) app.processEvents(QEventLoop::WaitForMoreEvents);
        bench::Hold longest{0, 0, 0, "", {}, 0};
        for (const bench::Hold& h : app.holds)
            if (h.ms > longest.ms) longest = h;
        std::printf("player open %d: %s in %.3f s; %d timer turns, the event loop's longest gap %.1f ms (processor "
                    "%.1f ms, waiting for a processor %.1f ms); the longest event inside the open %.1f ms (type %d to "
                    "%s)\n",
                    i + 1, opened ? "opened" : qPrintable(s.erboxText()), static_cast<double>(took.nsecsElapsed()) * 1e-9,
                    gaps.ticks, static_cast<double>(gaps.longest) * 1e-6, gaps.longestCpuMs, gaps.longestQueueMs,
                    longest.ms, longest.type, longest.receiver);
    }
    unloadStudio();
    for (int i = 0; i < 50; ++i) app.processEvents();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool player = argc > 2 && std::string_view(argv[2]) == "player";
    std::unique_ptr<QCoreApplication> app;
    if (player) app = std::make_unique<bench::TimedApplication>(argc, argv);
    else app = std::make_unique<QCoreApplication>(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMediaSystem(createRealMediaSystem({.audioOutput = false}));

    const QByteArray data = test::programChangeFile(MaxMidiFileBytes);
    double best = 1e9;
    size_t messages = 0, instruments = 0;
    double bestCpu = 1e9;
    const auto cpuNow = bench::threadCpuSeconds;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuNow();
        const auto file = readMidiFileTiming(data);
        const double cpu = cpuNow() - cpu0;
        const double s = static_cast<double>(t.nsecsElapsed()) * 1e-9;
        best = std::min(best, s);
        bestCpu = std::min(bestCpu, cpu);
        if (file) {
            messages = file->messages.size();
            instruments = file->instruments.size();
        }
        std::printf("read %d: %.3f s (processor %.3f s)\n", i + 1, s, cpu);
    }
    std::printf("file: %lld bytes, %zu program changes, %zu instruments; best read %.3f s (processor %.3f s)\n",
                static_cast<long long>(data.size()), messages, instruments, best, bestCpu);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("programs.mid"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) return 1;
    f.close();
    if (player) {
        const int r = openThroughThePlayer(static_cast<bench::TimedApplication&>(*app), path, runs);
        setMediaSystem(nullptr);
        return r;
    }
    for (int i = 0; i < runs; ++i) {
        LoopGaps gaps;
        QElapsedTimer took;
        gaps.start();
        took.start();
        const QString r = MciOpen(1, QStringLiteral("audiomp3"), path, QStringLiteral("MPEGVideo"));
        const double s = static_cast<double>(took.nsecsElapsed()) * 1e-9;
        gaps.stop();
        MciClose(QStringLiteral("audiomp3"));
        std::printf("open %d: %s in %.3f s; %d timer turns, the event loop's longest gap %.1f ms (processor %.1f ms, "
                    "waiting for a processor %.1f ms)\n",
                    i + 1, qPrintable(r), s, gaps.ticks, static_cast<double>(gaps.longest) * 1e-6, gaps.longestCpuMs,
                    gaps.longestQueueMs);
    }
    setMediaSystem(nullptr);
    return 0;
}
