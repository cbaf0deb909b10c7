// A MIDI file at the player's size bound (8 MB of program changes over every
// bank and program, about four million of them) read and opened as the
// player opens it:
//
//     bench_midifile_open [runs]
//
// It prints the reader's time for the file (each run, and the best; wall
// time and the processor time of the reading thread, which a busy machine
// does not stretch), and,
// for an open through the media layer on the real clock, how long it took
// and the longest the UI thread's event loop went without turning meanwhile
// (a 1 ms timer's longest gap: the window's longest event while the file
// opens).
#include "backends/backends.h"
#include "backends/midifiletiming.h"
#include "midifile_fixture.h"
#include "platform/clock.h"
#include "platform/mci.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace melvora;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMediaSystem(createRealMediaSystem({.audioOutput = false}));

    const QByteArray data = test::programChangeFile(MaxMidiFileBytes);
    double best = 1e9;
    size_t messages = 0, instruments = 0;
    double bestCpu = 1e9;
    const auto cpuNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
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
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer gap, took;
        qint64 longest = 0;
        int ticks = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.nsecsElapsed());
            gap.restart();
            ++ticks;
        });
        timer.start();
        gap.start();
        took.start();
        const QString r = MciOpen(1, QStringLiteral("audiomp3"), path, QStringLiteral("MPEGVideo"));
        const double s = static_cast<double>(took.nsecsElapsed()) * 1e-9;
        longest = std::max(longest, gap.nsecsElapsed());
        timer.stop();
        MciClose(QStringLiteral("audiomp3"));
        std::printf("open %d: %s in %.3f s; %d timer turns, the event loop's longest gap %.1f ms\n", i + 1,
                    qPrintable(r), s, ticks, static_cast<double>(longest) * 1e-6);
    }
    setMediaSystem(nullptr);
    return 0;
}
