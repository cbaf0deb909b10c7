#include "backends/backends.h"
#include "child_test.h"
#include "held_preparation.h"
#include "one_device_midi.h"
#include "priority_rights.h"
#include "midifile_fixture.h"
#include "backends/builtinsynth.h"
#include "backends/fluidlib.h"
#include "backends/midifilesender.h"
#include "backends/midifiletiming.h"
#include "platform/mci.h"
#include "platform/clock.h"
#include "platform/faultpoint.h"
#include "platform/midiout.h"
#include "platform/quitsignals.h"
#include "platform/realtime.h"
#include "platform/settings.h"
#include "tap_synth.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <lame/lame.h>
#include "backends/sndfilelib.h"

#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace melvora {
namespace {

const QString Mp3 = QStringLiteral("audiomp3");
const QString Capture = QStringLiteral("capture");

// ---- Fixture files, made here

std::vector<float> sine(double hz, int rate, int channels, double seconds, double amp = 0.5)
{
    const auto frames = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<float> v(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return v;
}

bool writeWav(const QString& path, int rate, int channels, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sndfile::lib().sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) return false;
    sndfile::lib().sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    return sndfile::lib().sf_close(f) == 0;
}

// An MP3 made with LAME, with its Info tag so decoders know the exact length.
bool writeMp3(const QString& path, int rate, double seconds)
{
    lame_global_flags* gf = lame_init();
    lame_set_in_samplerate(gf, rate);
    lame_set_num_channels(gf, 2);
    lame_set_brate(gf, 128);
    lame_set_quality(gf, 7);
    if (lame_init_params(gf) < 0) return false;
    const auto pcm = sine(440.0, rate, 2, seconds);
    std::vector<short> s(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) s[i] = static_cast<short>(std::lrint(pcm[i] * 32767));
    std::vector<unsigned char> out(s.size() * 2 + 7200);
    const int frames = static_cast<int>(s.size() / 2);
    int n = lame_encode_buffer_interleaved(gf, s.data(), frames, out.data(), static_cast<int>(out.size()));
    QByteArray bytes(reinterpret_cast<const char*>(out.data()), n);
    n = lame_encode_flush(gf, out.data(), static_cast<int>(out.size()));
    bytes.append(reinterpret_cast<const char*>(out.data()), n);
    unsigned char tag[2880];
    const size_t tagSize = lame_get_lametag_frame(gf, tag, sizeof tag);
    if (tagSize > 0 && tagSize <= static_cast<size_t>(bytes.size()))
        bytes.replace(0, static_cast<qsizetype>(tagSize), QByteArray(reinterpret_cast<const char*>(tag), static_cast<qsizetype>(tagSize)));
    lame_close(gf);
    return test::writeFile(path, bytes);
}

// A standard MIDI file: one track, `ticksPerQuarter`, the given events.
QByteArray smf(int ticksPerQuarter, const QByteArray& track)
{
    QByteArray d("MThd");
    d.append(QByteArray::fromHex("00000006" "0000" "0001"));
    d.append(char(ticksPerQuarter >> 8)).append(char(ticksPerQuarter & 0xFF));
    d.append("MTrk");
    const auto n = static_cast<uint32_t>(track.size());
    d.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return d + track;
}

struct SoundFile {
    SF_INFO info{};
    std::vector<float> samples;
    std::vector<short> pcm;
};
SoundFile readSound(const QString& path)
{
    SoundFile s;
    SNDFILE* f = sndfile::lib().sf_open(QFile::encodeName(path).constData(), SFM_READ, &s.info);
    if (!f) return s;
    s.samples.resize(static_cast<size_t>(s.info.frames * s.info.channels));
    sndfile::lib().sf_readf_float(f, s.samples.data(), s.info.frames);
    sndfile::lib().sf_seek(f, 0, SEEK_SET);
    s.pcm.resize(s.samples.size());
    sndfile::lib().sf_readf_short(f, s.pcm.data(), s.info.frames);
    sndfile::lib().sf_close(f);
    return s;
}

// ---- MIDI file timing

// Each case: the file's length, how many channel messages it plays and the
// time of its last; every time the reader gives is finite, within a day and
// in order. A damaged or odd file plays what it can, or is refused.
TEST(MidiFileLength, ReadsOddAndDamagedFilesIntoFiniteTimes)
{
    // delta, event ... ; 480 ticks a quarter
    const QByteArray noteSecond = QByteArray::fromHex("00903C64" "8740803C00" "00FF2F00");   // 960 ticks: 1 s at 120
    const QByteArray withTempo = QByteArray::fromHex("00FF51030F4240"                      // 60 bpm
                                                     "00903C64" "8740803C00"               // 960 ticks: 2 s
                                                     "00FF510303D090"                      // 240 bpm
                                                     "83603C00" "00FF2F00");               // 480 ticks: 0.25 s
    const QByteArray runningStatus = QByteArray::fromHex("00903C64" "83604000" "8360" "3C00" "00FF2F00");
    const auto smpte = [](const QByteArray& track) {
        QByteArray d = smf(480, track);
        d[12] = char(0xE7);   // -25 frames a second
        d[13] = char(40);     // 40 ticks a frame
        return d;
    };
    const auto withChunkBefore = [](const QByteArray& file) {
        QByteArray d = file;
        d.insert(14, QByteArray("XFIH") + QByteArray::fromHex("00000004") + QByteArray("abcd"));
        return d;
    };
    struct Case {
        const char* name;
        QByteArray data;
        int64_t ms;            // -1: refused
        size_t messages;
        double lastMs;
    };
    const Case cases[] = {
        {"one note at 120", smf(480, noteSecond), 1000, 2, 1000},
        {"tempo changes", smf(480, withTempo), 2250, 3, 2250},
        {"running status", smf(480, runningStatus), 1000, 3, 1000},
        {"a tempo of 0 at the start: 120 stands",
         smf(480, QByteArray::fromHex("00FF5103000000") + noteSecond), 1000, 2, 1000},
        {"a tempo of 0 inside: the tempo before stands",
         smf(480, QByteArray::fromHex("00FF51030F4240" "00903C64" "8360FF5103000000" "8360803C00" "00FF2F00")), 2000, 2,
         2000},
        {"running status over a meta event and a sysex",
         smf(480, QByteArray::fromHex("00903C64" "00FF0103616263" "004064" "00F0037E7FF7" "8360" "3C00" "00" "4000"
                                      "00FF2F00")),
         500, 4, 500},
        {"an unknown chunk before the track", withChunkBefore(smf(480, noteSecond)), 1000, 2, 1000},
        {"smpte 25 fps x 40", smpte(QByteArray::fromHex("00903C64" "87683C00" "00FF2F00")), 1000, 2, 1000},
        {"a track cut short in an event", smf(480, noteSecond).left(30), 0, 1, 0},
        {"a system byte where an event belongs", smf(480, QByteArray::fromHex("00903C64" "8360F2" "803C00")), 0, 1, 0},
        {"a delta beyond a day: what lies there is left out",
         smf(480, QByteArray::fromHex("00903C64" "FFFFFF7F803C00" "00FF2F00")), 86'400'000, 1, 0},
        {"more tracks said than there are", [&] {
             QByteArray d = smf(480, noteSecond);
             d[11] = char(3);
             return d;
         }(), 1000, 2, 1000},
        {"data byte first, no running status", smf(480, QByteArray::fromHex("003C64" "00903C64")), 0, 0, 0},
        {"not a midi file", QByteArray("RIFF....WAVE"), -1, 0, 0},
        {"a division of 0", [&] {
             QByteArray d = smf(480, noteSecond);
             d[12] = d[13] = char(0);
             return d;
         }(), -1, 0, 0},
        {"a header cut short", QByteArray("MThd\0\0\0\x06\0\x01", 10), -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = readMidiFileTiming(c.data);
        EXPECT_EQ(t ? t->lengthMs() : -1, c.ms);
        if (!t) continue;
        ASSERT_EQ(t->messages.size(), c.messages);
        if (!t->messages.empty()) {
            EXPECT_DOUBLE_EQ(t->messages.back().ms, c.lastMs);
        }
        double before = 0;
        for (const MidiFileMessage& m : t->messages) {
            EXPECT_TRUE(std::isfinite(m.ms));
            EXPECT_GE(m.ms, before);
            EXPECT_LE(m.ms, MidiFileTiming::MaxFileMs);
            before = m.ms;
        }
    }
}

// A format-1 file as notation programs write it: the tempo map in the first
// track rules every track's times, and at one tick the tracks play in their
// order, each track's messages in its own.
TEST(MidiFileLength, MergesTheTracksInTheOrderTheyPlay)
{
    using test::bytes2;
    using test::bytes3;
    const QByteArray file = test::smfOfTracks(
        480, {test::trackOf({{0, QByteArray::fromHex("FF51030F4240")}, {480, QByteArray::fromHex("FF510307A120")}}),
              test::trackOf({{0, bytes3(0xB0, 7, 100)}, {0, bytes2(0xC0, 5)}, {0, bytes3(0x90, 60, 100)},
                             {960, bytes3(0x80, 60, 0)}}),
              test::trackOf({{0, bytes2(0xC9, 0)}, {0, bytes3(0x99, 36, 100)}, {480, bytes3(0x89, 36, 0)},
                             {960, bytes3(0x99, 38, 90)}})});
    const auto t = readMidiFileTiming(file);
    ASSERT_TRUE(t);
    struct Want {
        double ms;
        int status, data1;
    };
    const std::vector<Want> want = {{0, 0xB0, 7},     {0, 0xC0, 5},     {0, 0x90, 60}, {0, 0xC9, 0},
                                    {0, 0x99, 36},    {1000, 0x89, 36}, {1500, 0x80, 60}, {1500, 0x99, 38}};
    ASSERT_EQ(t->messages.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(t->messages[i].ms, want[i].ms);
        EXPECT_EQ(t->messages[i].status, want[i].status);
        EXPECT_EQ(t->messages[i].data1, want[i].data1);
    }
    EXPECT_EQ(t->instruments, (std::vector<int>{5, 128 * 128}));
    EXPECT_EQ(t->lengthMs(), 1500);
}

// The instruments a file selects, which the player has made resident
// before it starts: bank select and program changes, running status, and
// the drum channel's kits in bank 128.
TEST(MidiFileLength, ListsTheInstrumentsTheFileSelects)
{
    struct Case { const char* name; QByteArray track; std::vector<int> want; };
    const Case cases[] = {
        {"organ", QByteArray::fromHex("00C013" "00903C64" "83603C00" "00FF2F00"), {19}},
        {"bank select, then two programs by running status",
         QByteArray::fromHex("00B10002" "00C128" "0030" "00903C64" "00FF2F00"), {2 * 128 + 40, 2 * 128 + 48}},
        {"drum kit on channel 10, and a repeat", QByteArray::fromHex("00C910" "00C010" "00C910" "00FF2F00"),
         {128 * 128 + 16, 16}},
        {"no program change", QByteArray::fromHex("00903C64" "83603C00" "00FF2F00"), {}},
    };
    for (const auto& c : cases) {
        const auto t = readMidiFileTiming(smf(480, c.track));
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(t->instruments, c.want) << c.name;
    }
}

// A file at the size bound holding four million program changes over every
// bank and program reads in time linear in its size (each instrument met is
// looked up in one step; the bound is seconds, where a search of the list
// met so far took 26 s), and lists each of the 16,384 once, in the order the
// file plays them.
TEST(MidiFileLength, AFileOfProgramChangesAtTheSizeBoundReadsInTimeLinearInItsSize)
{
    const QByteArray data = test::programChangeFile(MaxMidiFileBytes);
    ASSERT_LE(data.size(), MaxMidiFileBytes);
    ASSERT_GT(data.size(), MaxMidiFileBytes - 300);
    QElapsedTimer took;
    took.start();
    const auto file = readMidiFileTiming(data);
    const double seconds = static_cast<double>(took.elapsed()) / 1000.0;
    ASSERT_TRUE(file);
    EXPECT_GT(file->messages.size(), 4'000'000u);
    ASSERT_EQ(file->instruments.size(), 128u * 128u);
    for (int id = 0; id < 128 * 128; ++id) ASSERT_EQ(file->instruments[static_cast<size_t>(id)], id);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(seconds, 8.0);   // a sanitizer's build is many times slower: there the list alone is checked
#else
    (void)seconds;
#endif
}

// ---- The real media system, played silent on the virtual clock

class RealMediaTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        setMediaSystem(createRealMediaSystem({.audioOutput = false}));
    }
    void TearDown() override
    {
        setMediaSystem(nullptr);
        MelvoraTest::TearDown();
    }
    QString path(const QString& name) const { return QDir(folder()).filePath(name); }

    // Opens, plays from the start and walks the virtual clock to the end.
    void playThrough(const QString& file, int32_t expectedMs, int32_t toleranceMs = 0)
    {
        ASSERT_EQ(MciOpen(1, Mp3, file, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
        const int32_t length = MciLengthMs(Mp3);
        EXPECT_NEAR(length, expectedMs, toleranceMs);
        EXPECT_EQ(MciFrameRate(Mp3), 1000);
        EXPECT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
        int32_t known = 0;
        EXPECT_FALSE(MciAtEnd(Mp3, known));
        EXPECT_EQ(known, length);
        vclock().advance(0.25);
        EXPECT_EQ(MciPosition(Mp3), 250);
        EXPECT_EQ(MciPause(Mp3), QStringLiteral("Success"));
        vclock().advance(1.0);
        EXPECT_EQ(MciPosition(Mp3), 250);
        EXPECT_EQ(MciResume(Mp3), QStringLiteral("Success"));
        vclock().advance(length / 1000.0);
        EXPECT_TRUE(MciAtEnd(Mp3, known));
        EXPECT_EQ(MciPosition(Mp3), length);
        EXPECT_EQ(MciStop(Mp3), QStringLiteral("Success"));
        EXPECT_EQ(MciClose(Mp3), QStringLiteral("Success"));
    }
};

TEST_F(RealMediaTest, WavPlaysSilentWithItsLengthAndPosition)
{
    const QString wav = path(QStringLiteral("tone 1.wav"));
    ASSERT_TRUE(writeWav(wav, 22050, 1, sine(440, 22050, 1, 1.5)));
    playThrough(wav, 1500);
}

TEST_F(RealMediaTest, Mp3IsDecodedThroughLibsndfile)
{
    const QString mp3 = path(QStringLiteral("tone.mp3"));
    ASSERT_TRUE(writeMp3(mp3, 44100, 2.0));
    const SoundFile s = readSound(mp3);
    ASSERT_GT(s.info.frames, 0) << "libsndfile cannot read MP3";
    EXPECT_EQ(s.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_MPEG);
    EXPECT_EQ(s.info.samplerate, 44100);
    playThrough(mp3, 2000, 30);
}

TEST_F(RealMediaTest, MidiFilePlaysSilentWithItsLength)
{
    const QString mid = path(QStringLiteral("song.mid"));
    const QByteArray track = QByteArray::fromHex("00C000" "00903C64" "8F00803C00" "00FF2F00");   // 1920 ticks
    ASSERT_TRUE(test::writeFile(mid, smf(480, track)));
    playThrough(mid, 3000);   // to its last message, and a second for the release
}

TEST_F(RealMediaTest, DamagedAndUnknownFilesAreRefused)
{
    const QString junk = path(QStringLiteral("junk.mp3"));
    ASSERT_TRUE(test::writeFile(junk, QByteArray(100, 'x')));
    EXPECT_EQ(MciOpen(1, Mp3, junk, QStringLiteral("MPEGVideo")), mciGetErrorString(MCIERR_INVALID_FILE));
    const QString text = path(QStringLiteral("text.mid"));
    ASSERT_TRUE(test::writeFile(text, "Not a MIDI file at all, only words.\n"));
    EXPECT_EQ(MciOpen(1, Mp3, text, QStringLiteral("MPEGVideo")), mciGetErrorString(MCIERR_INVALID_FILE));
    // A MIDI file's header, but no time to play it in.
    const struct { const char* name; QByteArray bytes; } damaged[] = {
        {"cut short", QByteArray("MThd\0\0\0\x06", 8)},
        {"division 0", smf(0, QByteArray::fromHex("00903C64" "00FF2F00"))},
        {"header longer than the file", QByteArray::fromHex("4D546864" "7FFFFFFF" "000000010060")},
    };
    for (const auto& d : damaged) {
        const QString mid = path(QStringLiteral("damaged.mid"));
        ASSERT_TRUE(test::writeFile(mid, d.bytes));
        EXPECT_EQ(MciOpen(1, Mp3, mid, QStringLiteral("MPEGVideo")), mciGetErrorString(MCIERR_FILE_DAMAGED)) << d.name;
    }
    // One byte over the bound: refused before it is read.
    const QString large = path(QStringLiteral("large.mid"));
    QByteArray over = test::programChangeFile(MaxMidiFileBytes);
    over.append(QByteArray(MaxMidiFileBytes + 1 - over.size(), '\0'));
    ASSERT_TRUE(test::writeFile(large, over));
    EXPECT_EQ(MciOpen(1, Mp3, large, QStringLiteral("MPEGVideo")), mciGetErrorString(MCIERR_FILE_TOO_LARGE));
    EXPECT_EQ(MciPosition(Mp3), -1);
    const QString wav = path(QStringLiteral("ok.wav"));
    ASSERT_TRUE(writeWav(wav, 8000, 1, sine(440, 8000, 1, 0.1)));
    EXPECT_EQ(MciOpen(1, Mp3, wav, QStringLiteral("cdaudio")), mciGetErrorString(MCIERR_INVALID_DEVICE_TYPE));
    EXPECT_EQ(MciPosition(Mp3), -1);
}

// A file at the size bound opens through the media layer on the real clock
// while the UI thread's event loop keeps turning: a timer of the window's
// goes on firing during the read.
TEST_F(RealMediaTest, AMidiFileAtTheSizeBoundOpensWhileTheEventLoopTurns)
{
    const QString mid = path(QStringLiteral("programs.mid"));
    ASSERT_TRUE(test::writeFile(mid, test::programChangeFile(MaxMidiFileBytes)));
    auto virtualClock = setClock(std::make_unique<MonotonicClock>());
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const QString opened = MciOpen(1, Mp3, mid, QStringLiteral("MPEGVideo"));
    timer.stop();
    setClock(std::move(virtualClock));
    EXPECT_EQ(opened, QStringLiteral("Success"));
    EXPECT_GT(ticks, 0) << "the event loop stood still while the file was read";
    EXPECT_EQ(MciLengthMs(Mp3), 1000);   // every change at tick 0, and the release
    EXPECT_EQ(MciClose(Mp3), QStringLiteral("Success"));
}

// A quit signal while the file is read gives the read up: the open returns
// without the file, and the program's end need not wait for the read.
TEST_F(RealMediaTest, AQuitSignalWhileAMidiFileIsReadGivesTheReadUp)
{
    const QString mid = path(QStringLiteral("programs.mid"));
    ASSERT_TRUE(test::writeFile(mid, test::programChangeFile(MaxMidiFileBytes)));
    auto virtualClock = setClock(std::make_unique<MonotonicClock>());
    int quits = 0;
    onQuitSignal([&](int) { ++quits; });
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    const QString opened = MciOpen(1, Mp3, mid, QStringLiteral("MPEGVideo"));
    ::alarm(0);   // the shutdown's deadline, armed by the signal
    stopWatchingQuitSignals();
    setClock(std::move(virtualClock));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(opened, mciGetErrorString(MCIERR_OPEN_CANCELLED));
    EXPECT_EQ(MciPosition(Mp3), -1);
}

// ---- Capture

// The test backend's WAV, as libsndfile and sox read it.
TEST_F(RealMediaTest, TestCaptureWavReadsWithTheRightFormat)
{
    auto test = std::make_unique<TestMediaSystem>();
    test->feed().tone = 1000;
    setMediaSystem(std::move(test));
    const QString wav = path(QStringLiteral("take one.wav"));
    ASSERT_EQ(mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), Capture)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::setWaveFormat(Capture, WaveFormat::pcm(48000, 16, 2))), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::record(Capture)), 0);
    vclock().advance(0.5);
    ASSERT_EQ(mciSendCommand(MciCommand::stop(Capture)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::save(Capture, wav)), 0);
    const SoundFile s = readSound(wav);
    EXPECT_EQ(s.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(s.info.samplerate, 48000);
    EXPECT_EQ(s.info.channels, 2);
    EXPECT_EQ(s.info.frames, 24000);

    const QString sox = QStandardPaths::findExecutable(QStringLiteral("soxi"));
    if (sox.isEmpty()) GTEST_SKIP() << "sox is not installed";
    QProcess p;
    p.start(sox, {wav});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("Channels       : 2"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("Sample Rate    : 48000"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("Precision      : 16-bit"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("24000 samples"))) << qPrintable(out);
}

// The strongest period of a signal between 100 and 2000 Hz.
double pitch(const std::vector<float>& mono, int rate)
{
    int best = 0;
    double bestScore = -1;
    for (int lag = rate / 2000; lag <= rate / 100; ++lag) {
        double score = 0;
        for (size_t i = 0; i + static_cast<size_t>(lag) < mono.size(); ++i) score += mono[i] * mono[i + static_cast<size_t>(lag)];
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best ? double(rate) / best : 0;
}

double rms(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to && i < v.size(); ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(std::max<size_t>(1, to - from)));
}

// A note played on the built-in synthesizer, recorded from its tap without a
// sound card: the WAV holds the note at its pitch and for its length, and its
// samples are exactly what the synthesizer rendered.
TEST_F(RealMediaTest, SynthesizerTapRecordsANoteBitExact)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const int rate = test::renderByHand(*synth, 3);   // let any earlier sound die away

    const QString wav = path(QStringLiteral("synth take.wav"));
    ASSERT_EQ(mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), Capture)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::setWaveFormat(Capture, WaveFormat::pcm(rate, 16, 2))), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::record(Capture)), 0);
    std::vector<float> heard;                         // what the output would have played
    pumpBuiltinSynth(512 * 20, &heard);               // lead-in
    synth->send(0xC0, 19, 0);                         // church organ: a steady tone
    synth->send(0x90, 69, 110);                       // A4, 440 Hz
    pumpBuiltinSynth(512 * 86, &heard);               // about one second
    synth->send(0x80, 69, 0);
    pumpBuiltinSynth(512 * 86, &heard);
    ASSERT_EQ(mciSendCommand(MciCommand::stop(Capture)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::save(Capture, wav)), 0);
    EXPECT_EQ(MciCloseCapture(), QStringLiteral("Success"));
    setSynthRender(SynthRender::Paced);

    const SoundFile s = readSound(wav);
    EXPECT_EQ(s.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(test::readFile(wav).mid(36, 4), QByteArray("data"));   // the plain 44-byte header
    ASSERT_EQ(s.info.frames, 512 * (20 + 86 + 86));   // not a frame lost or repeated
    std::vector<float> left(static_cast<size_t>(s.info.frames));
    for (size_t i = 0; i < left.size(); ++i) left[i] = s.samples[2 * i];
    const size_t on = 512 * 20, off = 512 * 106;
    EXPECT_LT(rms(left, 0, on), 1e-4);                               // silence before the note
    const std::vector<float> held(left.begin() + on + 4410, left.begin() + off - 512);
    EXPECT_NEAR(pitch(held, rate), 440.0, 440.0 * 0.02);
    const double level = rms(left, on + 4410, off - 512);
    EXPECT_GT(level, 0.01);
    EXPECT_LT(rms(left, off + rate / 2, left.size()), level * 0.1);  // gone half a second after the release

    // Bit-exact: the WAV holds exactly what the synthesizer rendered, in 16 bits.
    ASSERT_EQ(heard.size(), s.pcm.size());
    size_t differing = 0;
    for (size_t i = 0; i < heard.size(); ++i) differing += floatToPcm16(heard[i]) != s.pcm[i];
    EXPECT_EQ(differing, 0u);
}

// The MIDI-file source: the file's messages go into the built-in
// synthesizer's inbox as the program clock reaches them, so its capture
// holds the notes at their times even without a sound card. Its instruments
// are made ready by the MIDI layer's preparation before it starts; the play
// returns at once meanwhile, and the window's timers run, while the
// preparation is held. The player ends once the sound of the file's last
// note has died away, and the take with it: the last note is heard to its
// end, and its release after it.
TEST_F(RealMediaTest, MidiFilePlaysIntoTheSynthesizerTap)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const int rate = test::renderByHand(*synth, 3);
    auto holding = std::make_unique<test::HeldPreparations>(createDefaultMidiSystem());
    test::HeldPreparations& preparations = *holding;
    setMidiSystem(std::move(holding));

    // Half a second of rest, then an organ A4 for half a second (120 bpm, 480 ticks a quarter).
    const QString mid = path(QStringLiteral("tune one.mid"));
    ASSERT_TRUE(test::writeFile(mid, smf(480, QByteArray::fromHex("00C013" "8360904578" "8360804500" "00FF2F00"))));
    ASSERT_EQ(MciOpen(1, Mp3, mid, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    EXPECT_EQ(MciLengthMs(Mp3), 2000) << "the last message, and a second for its release";
    const QString wav = path(QStringLiteral("tune one.wav"));
    ASSERT_EQ(mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), Capture)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::setWaveFormat(Capture, WaveFormat::pcm(rate, 16, 1))), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::record(Capture)), 0);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = preparations.held(); });
    ASSERT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    ASSERT_TRUE(preparations.waitForBegun(1, 10));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired) << "no timer ran while the preparation was held";
    EXPECT_EQ(MciPosition(Mp3), 0);
    preparations.release();
    // Preparations end in their order: one asked for now ends after the player's.
    ASSERT_TRUE(midiOutPrepareDeviceAsync(0, {19})->waitFor(60));
    EXPECT_TRUE(synth->isPrepared(19)) << "the organ is loaded before the player starts";
    EXPECT_EQ(MciPosition(Mp3), 0);   // the player starts here
    // The synthesizer renders 5 ms at a time as the clock moves, and the
    // player is looked at as the studio looks at it, until it has ended.
    const double t0 = vclock().now();
    for (int k = 1; k <= 5 * 200; ++k) vclock().at(t0 + k / 200.0, [rate] { pumpBuiltinSynth(rate / 200); });
    int32_t length = 0;
    while (!MciAtEnd(Mp3, length) && vclock().now() < t0 + 4.5) vclock().advance(0.005);
    const double ended = vclock().now() - t0;
    ASSERT_EQ(mciSendCommand(MciCommand::stop(Capture)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::save(Capture, wav)), 0);
    EXPECT_EQ(MciCloseAll(), QStringLiteral("Success"));
    setSynthRender(SynthRender::Paced);
    // Past the last message (at 1 s) the player ends once the sound has
    // stayed under -60 dBFS for a fifth of a second, long before the bound.
    EXPECT_GE(ended, 1.2) << "the player's end";
    EXPECT_LT(ended, 4.0) << "the player's end";

    const SoundFile s = readSound(wav);
    ASSERT_EQ(s.info.channels, 1);
    const size_t half = static_cast<size_t>(rate) / 2;
    const auto taken = static_cast<size_t>(ended * rate);
    ASSERT_GE(s.samples.size() + 2 * 1024, taken) << "the take ends before the player";
    float tailPeak = 0;   // the take's last fifth of a second
    for (size_t i = std::min(s.samples.size(), taken) - static_cast<size_t>(rate) / 5; i < std::min(s.samples.size(), taken); ++i)
        tailPeak = std::max(tailPeak, std::abs(s.samples[i]));
    EXPECT_LT(tailPeak, 0.0011f) << "the player ended while its sound could still be heard";
    EXPECT_LT(rms(s.samples, 0, half - 1024), 1e-4);                 // the rest
    const double level = rms(s.samples, half + 2048, 2 * half - 1024);
    EXPECT_GT(level, 0.01);                                          // the note
    const std::vector<float> held(s.samples.begin() + static_cast<long>(half) + 2048,
                                  s.samples.begin() + static_cast<long>(2 * half) - 1024);
    EXPECT_NEAR(pitch(held, rate), 440.0, 440.0 * 0.02);
    // Whole to its end, then released: the take holds the release.
    EXPECT_GT(rms(s.samples, 2 * half - 1024, 2 * half), level * 0.5) << "the note was cut before its end";
    EXPECT_LT(rms(s.samples, 3 * half, std::min(taken, 4 * half - 1024)), level * 0.1);   // ended: a tail of reverb
}

// On the real clock a MIDI file starts by itself once its instruments are
// ready: nobody needs to ask for its position first.
TEST_F(RealMediaTest, AMidiFileStartsByItselfOnceItsInstrumentsAreReady)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const int rate = test::renderByHand(*synth, 3);
    setMidiSystem(createDefaultMidiSystem());
    const QString mid = path(QStringLiteral("at once.mid"));
    ASSERT_TRUE(test::writeFile(mid, smf(480, QByteArray::fromHex("00C013" "00904578" "8740804500" "00FF2F00"))));
    ASSERT_EQ(MciOpen(1, Mp3, mid, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    const QString wav = path(QStringLiteral("at once.wav"));
    ASSERT_EQ(mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), Capture)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::setWaveFormat(Capture, WaveFormat::pcm(rate, 16, 1))), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::record(Capture)), 0);
    auto virtualClock = setClock(std::make_unique<MonotonicClock>());
    holdAtPoint(QStringLiteral("midi file started"));
    ASSERT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    // Nobody asks the player anything: once its instruments are ready the
    // file starts, its first messages in the synthesizer's inbox (the bound
    // is against a hang only). The synthesizer is then rendered from now:
    // the file's first note was due as it started.
    const bool started = waitUntilHeldAt(QStringLiteral("midi file started"), 60);
    releaseHeldPoints();
    if (!started) {
        setClock(std::move(virtualClock));
        FAIL() << "the file did not start by itself";
    }
    pumpBuiltinSynth(rate * 3 / 2);
    EXPECT_EQ(MciClose(Mp3), QStringLiteral("Success"));
    setClock(std::move(virtualClock));
    ASSERT_EQ(mciSendCommand(MciCommand::stop(Capture)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::save(Capture, wav)), 0);
    EXPECT_EQ(MciCloseAll(), QStringLiteral("Success"));
    setSynthRender(SynthRender::Paced);
    const SoundFile s = readSound(wav);
    size_t onset = 0;
    while (onset < s.samples.size() && std::abs(s.samples[onset]) <= 0.01f) ++onset;
    ASSERT_LT(onset, s.samples.size()) << "the file did not sound in the take";
    EXPECT_GT(rms(s.samples, onset + static_cast<size_t>(rate) / 10, onset + static_cast<size_t>(rate) * 6 / 10), 0.01)
        << "the file's note did not go on sounding";
}

// The port of a MIDI system whose preparations last until they are asked to
// stop, and which tells when a preparation has begun and when its port has
// gone.
struct StoppablePreparations {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        int begun = 0, stopped = 0, gone = 0;
        template <class F> bool waitFor(F done)
        {
            std::unique_lock lock(m);
            return cv.wait_for(lock, std::chrono::seconds(20), done);
        }
    };
    struct Port : MidiOutPort {
        explicit Port(std::shared_ptr<Gate> gate) : gate(std::move(gate)) {}
        ~Port() override
        {
            const std::lock_guard lock(gate->m);
            ++gate->gone;
            gate->cv.notify_all();
        }
        void send(uint8_t, uint8_t, uint8_t) override {}
        void reset() override {}
        void prepare(const std::vector<int>&, const std::atomic<bool>& stop) override
        {
            std::unique_lock lock(gate->m);
            ++gate->begun;
            gate->cv.notify_all();
            gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return stop.load(); });
        }
        void stopPreparing() override
        {
            const std::lock_guard lock(gate->m);
            ++gate->stopped;
            gate->cv.notify_all();
        }
        std::shared_ptr<Gate> gate;
    };
    static std::unique_ptr<MidiSystem> system(std::shared_ptr<Gate> gate)
    {
        return std::make_unique<test::OneDeviceMidiSystem>(QStringLiteral("Stoppable"),
                                                           [gate] { return std::make_unique<Port>(gate); });
    }
};

// The real clock, which on one thread, once a preparation has been asked to
// stop, keeps the time back until that preparation's port has gone: the
// player's second play then holds its lock while the first preparation's
// report comes.
class ClockAfterTheFirstReport : public MonotonicClock {
public:
    explicit ClockAfterTheFirstReport(std::shared_ptr<StoppablePreparations::Gate> gate) : gate_(std::move(gate)) {}
    void armFor(std::thread::id thread) { armed_ = thread; }
    double now() const override
    {
        if (armed_.load() == std::this_thread::get_id()) {
            bool stopped = false;
            {
                const std::lock_guard lock(gate_->m);
                stopped = gate_->stopped > 0;
            }
            if (stopped) {
                armed_ = std::thread::id();
                gate_->waitFor([this] { return gate_->gone > 0; });
            }
        }
        return MonotonicClock::now();
    }
private:
    std::shared_ptr<StoppablePreparations::Gate> gate_;
    mutable std::atomic<std::thread::id> armed_{};
};

// Play pressed again while the first play's preparation is reporting (its
// report waits for the player the second play holds): the second play
// returns, and the player stops and closes.
TEST_F(RealMediaTest, AMidiFilePlaysAgainWhileTheFirstPreparationReports)
{
    const auto gate = std::make_shared<StoppablePreparations::Gate>();
    setMidiSystem(StoppablePreparations::system(gate));
    auto clock = std::make_unique<ClockAfterTheFirstReport>(gate);
    ClockAfterTheFirstReport& held = *clock;
    auto virtualClock = setClock(std::move(clock));
    const QString mid = path(QStringLiteral("twice.mid"));
    ASSERT_TRUE(test::writeFile(mid, smf(480, QByteArray::fromHex("00C013" "00904578" "8740804500" "00FF2F00"))));
    ASSERT_EQ(MciOpen(1, Mp3, mid, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    ASSERT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    ASSERT_TRUE(gate->waitFor([&] { return gate->begun == 1; }));

    // The second play on a thread of its own, so that a player that never
    // returns fails the test instead of hanging it.
    std::promise<QString> played;
    auto answer = played.get_future();
    std::thread second([&] {
        held.armFor(std::this_thread::get_id());
        played.set_value(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")));
    });
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the second play never returned";
        second.detach();
        std::_Exit(1);   // the player's lock stays taken: nothing after this could end
    }
    second.join();
    EXPECT_EQ(answer.get(), QStringLiteral("Success"));
    {
        const std::lock_guard lock(gate->m);
        EXPECT_EQ(gate->gone, 1);
    }
    ASSERT_TRUE(gate->waitFor([&] { return gate->begun == 2; })) << "the second preparation did not begin";
    EXPECT_EQ(MciStop(Mp3), QStringLiteral("Success"));
    EXPECT_EQ(MciClose(Mp3), QStringLiteral("Success"));
    EXPECT_TRUE(gate->waitFor([&] { return gate->gone == 2; }));
    setMidiSystem(std::make_unique<RecordingMidiSystem>(1));
    setClock(std::move(virtualClock));
}

// A pause silences the file; a resume goes on from the position heard, with
// the instruments and controllers the file had set before it, whatever the
// channel was given meanwhile: the file's next note sounds as it would have.
TEST_F(RealMediaTest, AResumedFileGoesOnWithTheInstrumentsAndControllersItSet)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const int rate = test::renderByHand(*synth, 1);
    setMidiSystem(createDefaultMidiSystem());
    // Something hears the synthesizer (as a recording does): it renders what
    // it is sent, each message at its time.
    struct SilentTap : SynthTap {
        void rendered(const float*, int) override {}
    } tap;
    attachSynthTap(&tap);
    const auto controller = [&](int number) {
        int value = -1;
        fluid::lib().fluid_synth_get_cc(synth->handle(), 0, number, &value);
        return value;
    };
    const auto program = [&] {
        int font = -1, bank = -1, prog = -1;
        fluid::lib().fluid_synth_get_program(synth->handle(), 0, &font, &bank, &prog);
        return prog;
    };
    // An organ at volume 30 and pan 20 from the start, a note at 1 s.
    const QString mid = path(QStringLiteral("resumed.mid"));
    ASSERT_TRUE(test::writeFile(mid, smf(480, QByteArray::fromHex("00C013" "00B0071E" "000A14" "8740904578"
                                                                   "8360804500" "00FF2F00"))));
    ASSERT_EQ(MciOpen(1, Mp3, mid, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    ASSERT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    // The organ may still be loading (a busy machine): the file starts at
    // the first look at its position once it is there, before the clock moves.
    // Preparations end in their order: one asked for now ends after the player's.
    ASSERT_TRUE(midiOutPrepareDeviceAsync(0, {19})->waitFor(60));
    EXPECT_EQ(MciPosition(Mp3), 0);
    std::vector<float> heard;
    const auto play = [&](double seconds) {
        for (int k = 0; k < static_cast<int>(seconds * 200); ++k) {
            vclock().advance(0.005);
            pumpBuiltinSynth(rate / 200, &heard);
        }
    };
    play(0.5);
    EXPECT_EQ(program(), 19);
    EXPECT_EQ(controller(7), 30);
    EXPECT_EQ(MciPause(Mp3), QStringLiteral("Success"));
    const int32_t at = MciPosition(Mp3);
    EXPECT_NEAR(at, 500, 5);
    // The channel is given another instrument and volume meanwhile.
    synth->send(0xC0, 0, 0);
    synth->send(0xB0, 7, 127);
    synth->send(0xB0, 10, 64);
    play(1.0);
    EXPECT_EQ(MciPosition(Mp3), at);
    EXPECT_EQ(MciResume(Mp3), QStringLiteral("Success"));
    const size_t resumed = heard.size() / 2;
    play(0.8);
    EXPECT_EQ(program(), 19) << "the file's instrument";
    EXPECT_EQ(controller(7), 30) << "the file's volume";
    EXPECT_EQ(controller(10), 20) << "the file's pan";
    EXPECT_NEAR(MciPosition(Mp3), at + 800, 5);
    // The note, 0.5 s after the resume, sounds then and not before.
    const size_t note = resumed + static_cast<size_t>(rate) / 2;
    EXPECT_LT(rms(heard, 2 * resumed, 2 * note - 2048), 1e-4);
    EXPECT_GT(rms(heard, 2 * note + 4096, 2 * note + static_cast<size_t>(rate) / 2), 1e-3);
    EXPECT_EQ(MciClose(Mp3), QStringLiteral("Success"));
    detachSynthTap(&tap);
    setSynthRender(SynthRender::Paced);
}

// 48 kHz from a 44.1 kHz synthesizer: resampled, every frame accounted for.
TEST_F(RealMediaTest, SynthesizerTapResamplesToTheCaptureRate)
{
    auto synth = builtinSynth();
    const int rate = static_cast<int>(synth->sampleRate());
    if (builtinSynthHasOutput()) GTEST_SKIP() << "the synthesizer plays into an audio device here";
    setSynthRender(SynthRender::Manual);
    const QString wav = path(QStringLiteral("resampled.wav"));
    const int target = rate == 48000 ? 44100 : 48000;
    ASSERT_EQ(mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), Capture)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::setWaveFormat(Capture, WaveFormat::pcm(target, 8, 1))), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::record(Capture)), 0);
    pumpBuiltinSynth(rate * 2);
    ASSERT_EQ(mciSendCommand(MciCommand::stop(Capture)), 0);
    QString reply;
    ASSERT_EQ(mciSendCommand(MciCommand::statusLength(Capture), &reply), 0);
    EXPECT_NEAR(reply.toInt(), 2000, 1);
    ASSERT_EQ(mciSendCommand(MciCommand::save(Capture, wav)), 0);
    ASSERT_EQ(mciSendCommand(MciCommand::deleteData(Capture)), 0);
    EXPECT_EQ(MciCloseAll(), QStringLiteral("Success"));
    setSynthRender(SynthRender::Paced);
    const SoundFile s = readSound(wav);
    EXPECT_EQ(s.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(s.info.channels, 1);
    EXPECT_EQ(s.info.samplerate, target);
    EXPECT_NEAR(static_cast<double>(s.info.frames), target * 2.0, 1.0);
}

// A take whose scratch file cannot keep all of it: the disk for temporary
// files fills (a file-size limit stands for it here), or the writer is held
// (a slow disk, a debugger) until the ring has refused frames. The capture
// says why it broke, and its save refuses: no file is kept.
TEST_F(RealMediaTest, ATakeTheScratchFileCouldNotKeepWholeIsAFailedRecording)
{
    auto synth = builtinSynth();
    if (!synth || !synth->valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    if (builtinSynthHasOutput()) GTEST_SKIP() << "the synthesizer plays into an audio device here";
    const int rate = static_cast<int>(synth->sampleRate());
    enum class Cut { DiskFull, WriterHeld };
    const struct {
        const char* what;
        Cut cut;
        const char* told;
    } cases[] = {
        {"the scratch disk fills", Cut::DiskFull, "could not be written to the disk for temporary files"},
        {"the writer is held past the ring's length", Cut::WriterHeld, "could not be written fast enough"},
    };
    setSynthRender(SynthRender::Manual);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString wav = path(QStringLiteral("cut take.wav"));
        if (c.cut == Cut::WriterHeld) holdAtPoint(QStringLiteral("recording writer"));
        ASSERT_EQ(mciSendCommand(capture::open()), 0);
        ASSERT_EQ(mciSendCommand(capture::setFormat(WaveFormat::pcm(rate, 16, 2))), 0);
        ASSERT_EQ(mciSendCommand(capture::record()), 0);
        if (c.cut == Cut::WriterHeld) {
            ASSERT_TRUE(waitUntilHeldAt(QStringLiteral("recording writer"), 20));
            pumpBuiltinSynth(rate * 8);   // more than the ring holds
            releaseHeldPoints();
        } else {
            pumpBuiltinSynth(rate / 2);
            // The limit stays until the writer has met it.
            holdAtPoint(QStringLiteral("recording writer failed"));
            struct rlimit saved {};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            struct rlimit small = saved;
            small.rlim_cur = 256 * 1024;
            auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
            pumpBuiltinSynth(rate * 3);
            const bool met = waitUntilHeldAt(QStringLiteral("recording writer failed"), 30);
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
            releaseHeldPoints();
            ASSERT_TRUE(met) << "the writer never met the size limit";
        }
        ASSERT_EQ(mciSendCommand(capture::stop()), 0);
        EXPECT_TRUE(mciCaptureFailure(capture::Alias).contains(QLatin1String(c.told)))
            << qPrintable(mciCaptureFailure(capture::Alias));
        EXPECT_EQ(mciSendCommand(capture::save(wav)), MCIERR_FILE_NOT_SAVED);
        EXPECT_FALSE(QFileInfo::exists(wav));
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("cut take")), QStringList());
        mciSendCommand(capture::close());
    }
    setSynthRender(SynthRender::Paced);
}

// Recording again after a save goes on after what was recorded; a delete
// starts afresh; a save into a missing folder fails and writes nothing.
TEST_F(RealMediaTest, CaptureContinuesAfterASaveAndStartsAfreshAfterADelete)
{
    const int rate = static_cast<int>(builtinSynth()->sampleRate());
    if (builtinSynthHasOutput()) GTEST_SKIP() << "the synthesizer plays into an audio device here";
    setSynthRender(SynthRender::Manual);
    const QString first = path(QStringLiteral("first.wav")), second = path(QStringLiteral("second.wav")),
                  third = path(QStringLiteral("third.wav"));
    ASSERT_EQ(mciSendCommand(capture::open()), 0);
    ASSERT_EQ(mciSendCommand(capture::setFormat(WaveFormat::pcm(rate, 16, 2))), 0);
    ASSERT_EQ(mciSendCommand(capture::record()), 0);
    pumpBuiltinSynth(rate / 2);
    ASSERT_EQ(mciSendCommand(capture::stop()), 0);
    ASSERT_EQ(mciSendCommand(capture::save(first)), 0);
    ASSERT_EQ(mciSendCommand(capture::record()), 0);
    pumpBuiltinSynth(rate / 2);
    ASSERT_EQ(mciSendCommand(capture::save(second)), 0);   // stops first
    EXPECT_EQ(mciSendCommand(capture::save(path(QStringLiteral("missing/x.wav")))), MCIERR_FILE_NOT_SAVED);
    ASSERT_EQ(mciSendCommand(capture::deleteData()), 0);
    ASSERT_EQ(mciSendCommand(capture::record()), 0);
    pumpBuiltinSynth(rate / 4);
    ASSERT_EQ(mciSendCommand(capture::save(third)), 0);
    ASSERT_EQ(mciSendCommand(capture::close()), 0);
    setSynthRender(SynthRender::Paced);
    EXPECT_EQ(readSound(first).info.frames, rate / 2);
    EXPECT_EQ(readSound(second).info.frames, 2 * (rate / 2));
    EXPECT_EQ(readSound(third).info.frames, rate / 4);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("missing/x.wav"))));
}

TEST_F(RealMediaTest, SoundCardCaptureWithoutAnInputDeviceFailsToOpen)
{
    SaveSetting(SettingsSection, CaptureSourceKey, CaptureFromSoundCard);
    const MCIERROR err = mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), Capture));
    if (err == MCIERR_NOERROR) GTEST_SKIP() << "this machine has an input device";
    EXPECT_EQ(err, MCIERR_HARDWARE);
}

// ---- The end of a sound file's stream

// In a child of its own, on an ALSA "null" device (which takes sound as
// fast as it comes), as a user whose priority requests go to a RealtimeKit
// that does not answer: a WAV plays, its stream's first callback asks for
// real-time priority and that request is held. Stop, Pause, or the file's
// end (MciEndCase: "stop", "pause", "end") returns while the request is
// still held; once it is let go, the stream is closed.
constexpr char MciEndCase[] = "MELVORA_STREAM_END_CASE";

class StreamEndChild : public RealMediaTest {
protected:
    void SetUp() override
    {
        test::MelvoraTest::SetUp();
        setMediaSystem(createRealMediaSystem({.audioOutput = true}));
    }
};

TEST_F(StreamEndChild, DISABLED_StopPauseAndTheEndWaitForNoPriorityRequest)
{
    const QByteArray which = qgetenv(MciEndCase);
    if (which.isEmpty()) GTEST_SKIP() << "run by RealMediaTest.StopPauseAndTheEndWaitForNoPriorityRequest only";
    // No real-time priority from the kernel for this process's new threads.
    rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    test::dropPriorityRights();
    setRealtimeKitBus(QStringLiteral("unix:path=/nonexistent/melvora-no-bus"));
    const QString wav = path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeWav(wav, 44100, 2, sine(440, 44100, 2, which == "end" ? 0.2 : 30.0)));
    ASSERT_EQ(MciOpen(1, Mp3, wav, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    holdAtPoint(QStringLiteral("stream priority request"));
    ASSERT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    if (!waitUntilHeldAt(QStringLiteral("stream priority request"), 30)) {
        releaseHeldPoints();
        test::tellParent('s');
        GTEST_SKIP() << "no output stream here";
    }
    // The request is let go after 30 s whatever happens, so that a wait
    // for it ends (and is seen).
    std::mutex m;
    std::condition_variable cv;
    bool over = false;
    std::atomic<bool> letGo{false};
    std::thread watch([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return over; })) return;
        letGo = true;
        releaseHeldPoints();
    });
    if (which == "stop") {
        EXPECT_EQ(MciStop(Mp3), QStringLiteral("Success"));
    } else if (which == "pause") {
        EXPECT_EQ(MciPause(Mp3), QStringLiteral("Success"));
    } else {
        int32_t length = 0;
        while (!letGo && !MciAtEnd(Mp3, length)) QCoreApplication::processEvents();
    }
    EXPECT_FALSE(letGo) << "it waited for the priority request";
    {
        const std::lock_guard lock(m);
        over = true;
    }
    cv.notify_all();
    watch.join();
    releaseHeldPoints();
    EXPECT_EQ(MciClose(Mp3), QStringLiteral("Success"));
    setMediaSystem(nullptr);   // every stream closed
    test::tellParentReady();
}

TEST_F(RealMediaTest, StopPauseAndTheEndWaitForNoPriorityRequest)
{
    const QString conf = path(QStringLiteral("alsa.conf"));
    ASSERT_TRUE(test::writeFile(conf, "pcm.!default {\n    type null\n}\n"));
    for (const char* which : {"stop", "pause", "end"}) {
        SCOPED_TRACE(which);
        test::ChildTest child("StreamEndChild.DISABLED_StopPauseAndTheEndWaitForNoPriorityRequest",
                              {{MciEndCase, which}, {"MELVORA_TEST_ALSA", "system"}, {"ALSA_CONFIG_PATH", QFile::encodeName(conf)}},
                              QFile::encodeName(folder()));
        const bool done = child.ready(std::chrono::seconds(120));
        ASSERT_TRUE(child.end(std::chrono::seconds(60)));
        if (!done && WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0) GTEST_SKIP() << "no output stream here";
        EXPECT_TRUE(done);
        EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0) << child.status();
    }
}

} // namespace
} // namespace melvora
