// MP3 encoding throughput: a 60 s 44.1 kHz 16-bit stereo WAV encoded at
// 128 kbit/s, algorithm quality 5 ("Normal"), by our encoder and, side by side
// in the same run, by the lame command (when installed) with the same settings.
// The "x_realtime" counter is seconds of audio encoded per second.
#include "backends/backends.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace melvora;

namespace {

constexpr int Rate = 44100, Seconds = 60;

QTemporaryDir& dir()
{
    static QTemporaryDir d;
    return d;
}

QString sourceWav()
{
    static const QString path = [] {
        const QString p = dir().path() + "/bench.wav";
        const int frames = Rate * Seconds;
        QByteArray data(frames * 4, Qt::Uninitialized);
        for (int i = 0; i < frames; ++i) {
            // A chord with a slow tremolo: something for the psychoacoustics to do.
            const double t = double(i) / Rate;
            const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
            const double l = env * (0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 277.2 * t)
                                    + 0.1 * std::sin(2 * M_PI * 3300 * t));
            const double r = env * (0.3 * std::sin(2 * M_PI * 330 * t) + 0.2 * std::sin(2 * M_PI * 415.3 * t));
            qToLittleEndian<qint16>(static_cast<qint16>(l * 32767), data.data() + 4 * i);
            qToLittleEndian<qint16>(static_cast<qint16>(r * 32767), data.data() + 4 * i + 2);
        }
        QByteArray head("RIFF");
        const auto le = [&](quint32 v, int n) { for (int k = 0; k < n; ++k) head.append(char((v >> (8 * k)) & 0xFF)); };
        le(36 + data.size(), 4);
        head.append("WAVEfmt ");
        le(16, 4); le(1, 2); le(2, 2); le(Rate, 4); le(Rate * 4, 4); le(4, 2); le(16, 2);
        head.append("data");
        le(data.size(), 4);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(head + data);
        return p;
    }();
    return path;
}

void BM_OurEncoder(benchmark::State& state)
{
    setMp3Library(createLameMp3Library());
    Mp3Job job;
    job.wavFile = sourceWav();
    job.mp3File = dir().path() + "/ours.mp3";
    job.replaceExisting = true;
    job.config = mp3ConfigFor("44.100Hz, 16bit Stereo, 172k/sec", 1 /* Normal: quality 5 */, "128");
    for (auto _ : state) {
        if (encodeWavToMp3File(job) != Mp3Outcome::Finished) state.SkipWithError("encoding failed");
    }
    state.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OurEncoder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_LameCommand(benchmark::State& state)
{
    const QString lame = QStandardPaths::findExecutable("lame");
    if (lame.isEmpty()) {
        state.SkipWithError("lame is not installed");
        for (auto _ : state) {}
        return;
    }
    // No ReplayGain analysis: our encoder does not make one either.
    const QStringList args = {"--silent", "--noreplaygain", "--cbr", "-b", "128", "-q", "5", "-m", "j", sourceWav(),
                              dir().path() + "/cli.mp3"};
    for (auto _ : state) {
        QProcess p;
        p.start(lame, args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) state.SkipWithError("lame failed");
    }
    state.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LameCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    sourceWav();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
