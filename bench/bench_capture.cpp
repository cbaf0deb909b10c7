// Capture and player timing on the real media devices.
//
// BM_CaptureSynthTap: 10 minutes of the built-in synthesizer's output captured
// from its tap at 48 kHz 16-bit stereo. The synthesizer is driven block by
// block at 40 times real time; the counters give the frames written against
// the frames expected (0 lost or repeated means equal) and the capture's own
// CPU time (the process's, less the rendering thread's) as a share of one core
// over the 10 minutes of sound.
// BM_CaptureSynthTapPaced: the same without a sound card as the program runs
// it, the synthesizer paced in real time by its own thread, for 20 s.
// BM_OfflineRenderSynth: the same 10 minutes of notes rendered by a bare
// FluidSynth on the same SoundFont into a buffer, as fast as it goes; its
// CPU per second of sound is the floor the capture above is compared with
// (capture_cpu_pct_of_core + the rendering against render_cpu_pct_of_core).
// BM_PlayerPosition: a WAV playing (into the audio device when there is one,
// else silent) polled every 5 ms; the counter is the largest difference
// between the position reported and the time the play has been running.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "platform/clock.h"
#include "platform/mci.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

using namespace melvora;

namespace {

double cpuSeconds(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_CaptureSynthTap(benchmark::State& state)
{
    const double seconds = 600.0;
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMediaSystem(createRealMediaSystem({.audioOutput = false}));
    auto synth = builtinSynth();
    const int rate = static_cast<int>(synth->sampleRate());
    QTemporaryDir dir;
    const QString capture = QStringLiteral("capture");
    for (auto _ : state) {
        setSynthRender(SynthRender::Manual);
        const QString wav = dir.filePath(QStringLiteral("take.wav"));
        mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), capture));
        mciSendCommand(MciCommand::setWaveFormat(capture, WaveFormat::pcm(48000, 16, 2)));
        const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        mciSendCommand(MciCommand::record(capture));
        // 40 x real time: 25 ms of sound every 0.625 ms.
        const int block = rate / 40;
        const auto start = std::chrono::steady_clock::now();
        int64_t pumped = 0;
        int note = 0;
        for (int64_t i = 0; pumped < static_cast<int64_t>(seconds * rate); ++i) {
            if (i % 40 == 0) {   // a note a second
                synth->send(0x80, static_cast<uint8_t>(48 + note % 24), 0);
                ++note;
                synth->send(0x90, static_cast<uint8_t>(48 + note % 24), 100);
            }
            pumpBuiltinSynth(block);
            pumped += block;
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(i + 1) * 625));
        }
        synth->allSoundOff();
        mciSendCommand(MciCommand::stop(capture));
        const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        const double renderCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        mciSendCommand(MciCommand::save(capture, wav));
        MciCloseCapture();
        setSynthRender(SynthRender::Paced);

        SF_INFO info{};
        SNDFILE* f = sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
        if (f) sf_close(f);
        const double expected = double(pumped) * 48000.0 / rate;
        state.counters["frames_written"] = double(info.frames);
        state.counters["frames_expected"] = expected;
        state.counters["frames_off"] = std::abs(double(info.frames) - std::round(expected));
        state.counters["capture_cpu_pct_of_core"] = 100.0 * (processCpu - renderCpu) / (double(pumped) / rate);
        state.counters["render_cpu_s"] = renderCpu;
        state.counters["total_cpu_pct_of_core"] = 100.0 * processCpu / (double(pumped) / rate);
        QFile::remove(wav);
    }
    setMediaSystem(nullptr);
}
BENCHMARK(BM_CaptureSynthTap)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_OfflineRenderSynth(benchmark::State& state)
{
    const double seconds = 600.0;
    const QString font = BuiltinSynth::soundFontPath();
    if (font.isEmpty()) {
        state.SkipWithError("no SoundFont");
        return;
    }
    const int rate = 44100;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_synth_t* fs = new_fluid_synth(settings);
    fluid_synth_sfload(fs, QFile::encodeName(font).constData(), 1);
    std::vector<float> buffer(2 * static_cast<size_t>(rate / 40));
    for (auto _ : state) {
        const int block = rate / 40;
        const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        int64_t rendered = 0;
        int note = 0;
        for (int64_t i = 0; rendered < static_cast<int64_t>(seconds * rate); ++i) {
            if (i % 40 == 0) {   // a note a second, as above
                fluid_synth_noteoff(fs, 0, 48 + note % 24);
                ++note;
                fluid_synth_noteon(fs, 0, 48 + note % 24, 100);
            }
            fluid_synth_write_float(fs, block, buffer.data(), 0, 2, buffer.data(), 1, 2);
            benchmark::DoNotOptimize(buffer.data());
            rendered += block;
        }
        const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        state.counters["render_cpu_pct_of_core"] = 100.0 * cpu / (double(rendered) / rate);
    }
    delete_fluid_synth(fs);
    delete_fluid_settings(settings);
}
BENCHMARK(BM_OfflineRenderSynth)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The program's own path without a sound card: the synthesizer paced by its
// thread in real time, captured for 20 s. frames_off compares the frames
// written with the wall-clock time the capture ran (the pacing renders in
// blocks, so up to one block of 512 frames either way is expected);
// process_cpu_pct is everything, the rendering included.
void BM_CaptureSynthTapPaced(benchmark::State& state)
{
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMediaSystem(createRealMediaSystem({.audioOutput = false}));
    auto synth = builtinSynth();
    if (builtinSynthHasOutput()) {
        state.SkipWithError("the synthesizer plays into an audio device here");
        return;
    }
    QTemporaryDir dir;
    const QString capture = QStringLiteral("capture");
    for (auto _ : state) {
        setSynthRender(SynthRender::Paced);
        const QString wav = dir.filePath(QStringLiteral("paced.wav"));
        mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), capture));
        mciSendCommand(MciCommand::setWaveFormat(capture, WaveFormat::pcm(48000, 16, 2)));
        const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        mciSendCommand(MciCommand::record(capture));
        synth->send(0x90, 60, 100);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        mciSendCommand(MciCommand::stop(capture));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        synth->allSoundOff();
        mciSendCommand(MciCommand::save(capture, wav));
        MciCloseCapture();
        SF_INFO info{};
        SNDFILE* f = sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
        if (f) sf_close(f);
        state.counters["frames_written"] = double(info.frames);
        state.counters["frames_off"] = double(info.frames) - wall * 48000.0;
        state.counters["process_cpu_pct"] = 100.0 * cpu / wall;
    }
    setMediaSystem(nullptr);
}
BENCHMARK(BM_CaptureSynthTapPaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PlayerPosition(benchmark::State& state)
{
    setMediaSystem(createRealMediaSystem({.audioOutput = true}));
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(wav).constData(), SFM_WRITE, &info);
    std::vector<float> silence(44100 * 2 * 3, 0.0f);
    sf_writef_float(f, silence.data(), 44100 * 3);
    sf_close(f);
    const QString alias = QStringLiteral("audiomp3");
    for (auto _ : state) {
        MciOpen(0, alias, wav, QStringLiteral("MPEGVideo"));
        MciPlay(alias, QStringLiteral("0"), QStringLiteral("0"));
        const double t0 = programClock().now();
        double worst = 0;
        for (int i = 0; i < 400; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const int32_t pos = MciPosition(alias);
            const double running = (programClock().now() - t0) * 1000.0;
            if (pos >= 2900) break;
            worst = std::max(worst, std::abs(running - pos));
        }
        MciClose(alias);
        state.counters["worst_position_error_ms"] = worst;
    }
    setMediaSystem(nullptr);
}
BENCHMARK(BM_PlayerPosition)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setMediaSystem(nullptr);
    return 0;
}
