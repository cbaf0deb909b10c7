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
// BM_RecordSongPaced: a song as a musician writes it
// (melody, bass, chords and drums, about 66 s), exported as the composer
// exports it, recorded as the studio records a MIDI file: the program's MIDI
// file player plays it into the built-in synthesizer, paced in real time
// without a sound card, while the capture takes the synthesizer's output to a
// WAV in the studio's default format (44.1 kHz 16-bit stereo).
// process_cpu_pct_per_audio_s is everything the
// process spent meanwhile; frames_per_wall is the capture's real-time
// accuracy. In the same run FluidSynth's own player renders the same file on
// a bare synthesizer as fast as it goes, five times (three before the
// recording, two after): the median, offline_cpu_pct_per_audio_s, is the
// floor the recording is compared with (recording_over_offline).
// BM_PlayerPosition: a WAV playing (into the audio device when there is one,
// else silent) polled every 5 ms; the counter is the largest difference
// between the position reported and the time the play has been running.
#include "backends/backends.h"
#include "backends/midifiletiming.h"
#include "backends/builtinsynth.h"
#include "platform/clock.h"
#include "platform/mci.h"
#include "platform/midiout.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/midiexport.h"
#include "song/songstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "backends/fluidlib.h"
#include "backends/sndfilelib.h"

#include <algorithm>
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

// A bare FluidSynth on the SoundFont, as the offline renders below use it:
// FluidSynth's defaults, a MIDI file player timed by the rendered samples.
struct BareSynth {
    BareSynth(const QString& font, int rate)
    {
        const fluid::Library& fl = fluid::lib();
        settings = fl.new_fluid_settings();
        fl.fluid_settings_setnum(settings, "synth.sample-rate", rate);
        fl.fluid_settings_setstr(settings, "player.timing-source", "sample");
        synth = fl.new_fluid_synth(settings);
        fl.fluid_synth_sfload(synth, QFile::encodeName(font).constData(), 1);
    }
    ~BareSynth()
    {
        fluid::lib().delete_fluid_synth(synth);
        fluid::lib().delete_fluid_settings(settings);
    }
    BareSynth(const BareSynth&) = delete;
    BareSynth& operator=(const BareSynth&) = delete;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
};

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
        SNDFILE* f = sndfile::lib().sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
        if (f) sndfile::lib().sf_close(f);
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
    if (!fluid::library()) {
        state.SkipWithError("FluidSynth is not installed");
        return;
    }
    const int rate = 44100;
    const BareSynth bare(font, rate);
    fluid_synth_t* fs = bare.synth;
    std::vector<float> buffer(2 * static_cast<size_t>(rate / 40));
    for (auto _ : state) {
        const int block = rate / 40;
        const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        int64_t rendered = 0;
        int note = 0;
        for (int64_t i = 0; rendered < static_cast<int64_t>(seconds * rate); ++i) {
            if (i % 40 == 0) {   // a note a second, as above
                fluid::lib().fluid_synth_noteoff(fs, 0, 48 + note % 24);
                ++note;
                fluid::lib().fluid_synth_noteon(fs, 0, 48 + note % 24, 100);
            }
            fluid::lib().fluid_synth_write_float(fs, block, buffer.data(), 0, 2, buffer.data(), 1, 2);
            benchmark::DoNotOptimize(buffer.data());
            rendered += block;
        }
        const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        state.counters["render_cpu_pct_of_core"] = 100.0 * cpu / (double(rendered) / rate);
    }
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
        SNDFILE* f = sndfile::lib().sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
        if (f) sndfile::lib().sf_close(f);
        state.counters["frames_written"] = double(info.frames);
        state.counters["frames_off"] = double(info.frames) - wall * 48000.0;
        state.counters["process_cpu_pct"] = 100.0 * cpu / wall;
    }
    setMediaSystem(nullptr);
}
BENCHMARK(BM_CaptureSynthTapPaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A band song of `measures` measures at 120 beats a minute (a measure is
// 16 steps, a step a sixteenth note: 2 s a measure): a melody on the piano,
// a bass line, held chords on the strings and a drum pattern.
QString writeBandSong(const QString& folder, int measures)
{
    resetSongState();
    NotesPerMeasure = 16;
    Tempo = 120;
    const int steps = measures * 16;
    resizeSongArrays(steps + 16);
    NumNotes = steps + 16;
    const auto note = [](int c, int s, int len, int pitch, int instrument) {
        NoteArray(c, s) = pitch;
        NoteInstArray(c, s) = instrument;
        for (int k = 1; k < len; ++k) NoteArray(c, s + k) = 1000 + pitch;
    };
    const int melody[] = {60, 62, 64, 67, 65, 64, 62, 60, 59, 60, 62, 64, 62, 60, 57, 59};
    const int melodyLen[] = {2, 2, 4, 2, 2, 1, 1, 2};
    const int roots[] = {36, 41, 43, 36, 33, 41, 43, 43};
    for (int m = 0; m < measures; ++m) {
        const int at = m * 16, root = roots[m % 8];
        for (int s = 0, i = m; s < 16; s += melodyLen[i++ % 8]) note(0, at + s, melodyLen[i % 8], melody[(m * 3 + s) % 16], 0);
        for (int s = 0; s < 16; s += 4) note(1, at + s, 3, root + (s == 8 ? 7 : 0), 33);
        note(2, at, 16, root + 24, 48);
        note(3, at, 16, root + 28, 48);
        note(4, at, 16, root + 31, 48);
        for (int s = 0; s < 16; s += 2) note(8, at + s, 1, s % 8 == 0 ? 36 : s % 4 == 0 ? 38 : 42, 128);
    }
    for (int c : {0, 1, 2, 3, 4, 8}) ChannelInUse[static_cast<size_t>(c)] = -1;
    form1().FindEndOfSong();
    const long size = BuildMidiImage(SongLength);
    const QString path = QDir(folder).filePath(QStringLiteral("band.mid"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(reinterpret_cast<const char*>(MidiBytes.data()), size);
    return path;
}

constexpr int BandMeasures = 33;   // 66 s

// FluidSynth's own player renders `song` on a bare synthesizer as fast as it
// goes; the thread's CPU time per second of sound, in % of a core.
double offlineRenderCpuPct(const QString& font, const QByteArray& song)
{
    const fluid::Library& fl = fluid::lib();
    const int rate = 44100;
    const BareSynth bare(font, rate);
    fluid_synth_t* fs = bare.synth;
    fluid_player_t* pl = fl.new_fluid_player(fs);
    fl.fluid_player_add(pl, song.constData());
    std::vector<float> buffer(2 * 512);
    fl.fluid_player_play(pl);
    const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    int64_t rendered = 0;
    while (fl.fluid_player_get_status(pl) == FLUID_PLAYER_PLAYING) {
        fl.fluid_synth_write_float(fs, 512, buffer.data(), 0, 2, buffer.data(), 1, 2);
        benchmark::DoNotOptimize(buffer.data());
        rendered += 512;
    }
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    fl.delete_fluid_player(pl);
    return 100.0 * cpu / (double(rendered) / rate);
}

void BM_RecordSongPaced(benchmark::State& state)
{
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMediaSystem(createRealMediaSystem({.audioOutput = false}));
    // The program's MIDI devices: the file's instruments are prepared on the
    // built-in synthesizer before the file starts.
    setMidiSystem(createDefaultMidiSystem());
    auto synth = builtinSynth();
    if (!synth->valid()) {
        state.SkipWithError("no SoundFont");
        return;
    }
    if (builtinSynthHasOutput()) {
        state.SkipWithError("the synthesizer plays into an audio device here");
        return;
    }
    QTemporaryDir dir;
    const QString song = writeBandSong(dir.path(), BandMeasures);
    const QString capture = QStringLiteral("capture"), player = QStringLiteral("song");
    // The offline renders, before and after the recording (their median).
    std::vector<double> offline;
    const auto renderOffline = [&](int times) {
        for (int i = 0; i < times; ++i)
            offline.push_back(offlineRenderCpuPct(synth->soundFont(), QFile::encodeName(song)));
    };
    renderOffline(3);
    for (auto _ : state) {
        setSynthRender(SynthRender::Paced);
        const QString wav = dir.filePath(QStringLiteral("song.wav"));
        MciOpen(0, player, song, QStringLiteral("MPEGVideo"));
        const int32_t lengthMs = MciLengthMs(player);
        mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), capture));
        mciSendCommand(MciCommand::setWaveFormat(capture, WaveFormat::pcm(44100, 16, 2)));
        const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        mciSendCommand(MciCommand::record(capture));
        MciPlay(player, QStringLiteral("0"), QStringLiteral("0"));
        std::this_thread::sleep_for(std::chrono::milliseconds(lengthMs + 500));
        mciSendCommand(MciCommand::stop(capture));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        MciClose(player);
        mciSendCommand(MciCommand::save(capture, wav));
        MciCloseCapture();
        SF_INFO info{};
        SNDFILE* f = sndfile::lib().sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
        if (f) sndfile::lib().sf_close(f);
        renderOffline(2);
        std::sort(offline.begin(), offline.end());
        const double floor = offline[offline.size() / 2];
        state.counters["song_s"] = lengthMs / 1000.0;
        state.counters["frames_per_wall"] = double(info.frames) / (wall * 44100.0);
        state.counters["process_cpu_pct_per_audio_s"] = 100.0 * cpu / wall;
        state.counters["offline_cpu_pct_per_audio_s"] = floor;
        state.counters["recording_over_offline"] = 100.0 * cpu / wall / floor;
    }
    setMediaSystem(nullptr);
    closeAllMidiOut();
}
BENCHMARK(BM_RecordSongPaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();


void BM_PlayerPosition(benchmark::State& state)
{
    setMediaSystem(createRealMediaSystem({.audioOutput = true}));
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sndfile::lib().sf_open(QFile::encodeName(wav).constData(), SFM_WRITE, &info);
    std::vector<float> silence(44100 * 2 * 3, 0.0f);
    sndfile::lib().sf_writef_float(f, silence.data(), 44100 * 3);
    sndfile::lib().sf_close(f);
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
