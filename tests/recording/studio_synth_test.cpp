// A demo song recorded end to end: the composer's playback sounds it on the
// built-in synthesizer and the studio's capture records the synthesizer's
// own output into a WAV, in virtual time (the synthesizer renders as the
// test clock moves).
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "platform/clock.h"
#include "platform/faultpoint.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "platform/midiout.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/playback.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "held_preparation.h"
#include "studio_log.h"
#include "studio_synth_fixture.h"
#include "tap_synth.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include "backends/fluidlib.h"
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace melvora {
namespace {

// A 16-bit stereo WAV as the capture writes it (a 44-byte header): its
// frames, and a frame's level (the louder channel, 0..1).
qsizetype stereo16Frames(const QByteArray& wav) { return (wav.size() - 44) / 4; }
double stereo16Level(const QByteArray& wav, qsizetype frame)
{
    const char* p = wav.constData() + 44 + frame * 4;
    return std::max(std::abs(qFromLittleEndian<qint16>(p)), std::abs(qFromLittleEndian<qint16>(p + 2))) / 32768.0;
}

class StudioSynthTest : public test::StudioOnBuiltinSynth {
protected:
    // The song recorded with the studio's record button (to a WAV alone, no
    // MP3), the synthesizer rendering 5 ms at a time as virtual time passes.
    // The WAV's bytes; none when the studio did not save it.
    QByteArray recordSong(int rate, double songSeconds)
    {
        const int chunk = rate / 200;
        const double t0 = vclock().now();
        for (int k = 1; k <= static_cast<int>((songSeconds + 5) * 200); ++k)
            vclock().at(t0 + k / 200.0, [chunk] { pumpBuiltinSynth(chunk); });
        RecordStudio& s = studio();
        s.Check2->setChecked(false);
        s.LBLBtn_Click(0);
        const QString wav = s.recordingWav();
        const bool saved = s.erboxHistory().contains(QStringLiteral("File was saved as ") + wav);
        EXPECT_TRUE(saved) << qPrintable(s.logText());
        return saved ? test::readFile(wav) : QByteArray();
    }
};

TEST_F(StudioSynthTest, ADemoSongRecordsToAWavOfItsLength)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const int rate = test::renderByHand(*synth, 2);

    ExtractMediaFiles();
    ASSERT_TRUE(form1().OpenPoliFile(joinPath(MediaFolder(), QStringLiteral("101.sng"))));
    form1().FindEndOfSong();
    ASSERT_GT(SongLength, 8);
    const double step = stepSeconds(Tempo);
    const double songSeconds = (SongLength + 2) * step;   // steps 0..SongLength and the closing wait
    ASSERT_LT(songSeconds, 120.0);

    const QByteArray bytes = recordSong(rate, songSeconds);
    ASSERT_GT(bytes.size(), 44);
    EXPECT_EQ(bytes.mid(36, 4), QByteArray("data"));
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    EXPECT_EQ(u32(24), 44100u);          // the studio's default format
    EXPECT_EQ(u32(28), 176400u);
    const double seconds = double(u32(40)) / u32(28);
    EXPECT_NEAR(seconds, songSeconds, step);
    double energy = 0;
    const qsizetype samples = (bytes.size() - 44) / 2;
    for (qsizetype i = 0; i < samples; ++i) {
        const double v = qFromLittleEndian<qint16>(bytes.constData() + 44 + 2 * i) / 32768.0;
        energy += v * v;
    }
    EXPECT_GT(std::sqrt(energy / double(samples)), 1e-3);   // music, not silence
}

// The thread that renders the synthesizer for a recording without a sound
// card (in real time) fails as the recording starts: the user reads the
// sound warning, and the studio ends the recording as a failed one ("An
// error occurred.", "Recording Cancelled") and keeps no take, neither WAV
// nor MP3, with "Auto-Encode to MP3" ticked.
TEST_F(StudioSynthTest, APacingFailureEndsTheRecordingAsAFailureAndKeepsNoTake)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) warnings << text;
    });
    setSynthRender(SynthRender::Paced);
    armFaultPoint(QStringLiteral("synth pacer"));
    NoteArray(0, 0) = 60;
    for (int i = 1; i < 8; ++i) NoteArray(0, i) = 1060;
    ChannelInUse[0] = -1;
    RecordStudio& s = studio();
    s.Check2->setChecked(true);
    s.LBLBtn_Click(0);
    qInstallMessageHandler(previous);
    disarmFaultPoints();

    test::expectFailedRecording(s.erboxHistory(), s.logText());
    EXPECT_TRUE(s.logText().contains(QLatin1String("The sound for the recording stopped coming"))) << qPrintable(s.logText());
    EXPECT_TRUE(warnings.filter(QStringLiteral("Built-in synthesizer: rendering for the recording stopped")).size() == 1)
        << qPrintable(warnings.join(QLatin1Char('\n')));
    const QString wav = s.recordingWav();
    EXPECT_FALSE(QFileInfo::exists(wav));
    EXPECT_FALSE(QFileInfo::exists(wav.left(wav.size() - 3) + QStringLiteral("mp3")));
    EXPECT_TRUE(QDir(SongsFolder()).entryList({QStringLiteral("*.wav"), QStringLiteral("*.mp3")}, QDir::Files).isEmpty());
}

// FluidSynth's warnings from the moment one of these is made. They are
// kept where the whole program's run can reach them: a thread of the
// synthesizer still inside FluidSynth's log call as the test ends finds
// them there, and the log function is swapped with no data of its own.
struct FluidWarnings {
    FluidWarnings()
    {
        {
            std::lock_guard<std::mutex> lock(kept().m);
            kept().lines.clear();
        }
        previous = fluid::lib().fluid_set_log_function(FLUID_WARN, &keep, nullptr);
    }
    ~FluidWarnings() { fluid::lib().fluid_set_log_function(FLUID_WARN, previous, nullptr); }
    int count(const QString& text) const
    {
        std::lock_guard<std::mutex> lock(kept().m);
        const QStringList& lines = kept().lines;
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }));
    }
    static void keep(int, const char* message, void*)
    {
        std::lock_guard<std::mutex> lock(kept().m);
        kept().lines << QString::fromLocal8Bit(message);
    }
    struct Kept {
        std::mutex m;
        QStringList lines;
    };
    static Kept& kept()
    {
        static auto* k = new Kept;   // used by threads that may outlive the test
        return *k;
    }
    fluid_log_function_t previous = nullptr;
};

// A song that keeps the synthesizer busy: a chord melody struck on every
// step, a bass, a counter-melody and drums; over 150 notes a pass.
void busySong()
{
    for (int s = 0; s < 48; ++s) {
        NoteArray(0, s) = 60 + s % 7;
        if (s % 2 == 0) PolyArray(1, s) = 1;
        NoteArray(1, s) = s % 2 == 0 ? 85 : 1085;
        NoteArray(2, s) = 50 + s % 5;
        if (s % 2 == 0) {
            NoteArray(10, s) = 0;
            NoteInstArray(10, s) = 131;
        }
    }
    for (int c : {0, 1, 2, 10}) ChannelInUse[static_cast<size_t>(c)] = -1;
    frmsetupValues().setChValue(0, 1);
    form1().HighestChannel = 10;
    Tempo = 120;
}

// With no audio device the synthesizer still takes in what it is sent: ten
// runs of a busy song leave FluidSynth's queue clear, and the recording that
// follows starts from a quiet synthesizer, its first note one step after the
// run starts.
TEST_F(StudioSynthTest, ASilentSynthesizerNeverFloodsAndARecordingAfterwardsStartsClean)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const int rate = static_cast<int>(synth->sampleRate());
    busySong();
    midiOutOpen(&hMidiOut, 0);
    FluidWarnings warnings;
    for (int run = 0; run < 10; ++run) form1().PlayAndStop_Click(0);

    // The recording, the synthesizer rendered by hand.
    setSynthRender(SynthRender::Manual);
    form1().FindEndOfSong();
    const double step = stepSeconds(Tempo);
    const double songSeconds = (SongLength + 2) * step;
    const QByteArray bytes = recordSong(rate, songSeconds);
    // The recording's start took in whatever of the runs still waited:
    // every message of theirs has gone into the synthesizer by now.
    EXPECT_EQ(warnings.count(QStringLiteral("Ringbuffer full")), 0);
    ASSERT_GT(bytes.size(), 44);
    const auto level = [&](qsizetype frame) { return stereo16Level(bytes, frame); };
    const qsizetype frames = stereo16Frames(bytes);
    double songPeak = 0;
    qsizetype firstSound = -1;
    for (qsizetype f = 0; f < frames; ++f) {
        songPeak = std::max(songPeak, level(f));
        if (firstSound < 0 && level(f) > 0.01) firstSound = f;
    }
    ASSERT_GE(firstSound, 0) << "the recording is silent";
    // The first note one step after the run starts (the synthesizer renders
    // in 5 ms blocks), and nothing before it: no note of the earlier runs.
    EXPECT_NEAR(double(firstSound) / 44100, step, 0.015);
    double before = 0;
    for (qsizetype f = 0; f < firstSound; ++f) before = std::max(before, level(f));
    EXPECT_LT(before, 0.01);
    // No burst: the first notes are no louder than the song is elsewhere.
    const qsizetype openingEnd = firstSound + 2 * static_cast<qsizetype>(step * 44100);
    double opening = 0, rest = 0;
    for (qsizetype f = 0; f < frames; ++f) {
        double& peak = f < openingEnd ? opening : rest;
        peak = std::max(peak, level(f));
    }
    EXPECT_LE(opening, rest * 1.5) << "opening peak " << opening << ", song peak " << songPeak;
}

// A recording of the synthesizer with no sound card, in real time: the
// pacing thread renders in blocks of tens of milliseconds, yet each note
// sounds in the recording where it was sent, so the gaps between hits are
// the gaps the player left (to FluidSynth's 64 frames).
TEST_F(StudioSynthTest, APacedRecordingKeepsTheTimingOfNotesSentInRealTime)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const double rate = synth->sampleRate();
    setSynthRender(SynthRender::Paced);
    HMIDIOUT out = 0;
    ASSERT_EQ(midiOutOpen(&out, 0), MMSYSERR_NOERROR);
    const QString capture = QStringLiteral("timing");
    ASSERT_EQ(mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), capture)), MCIERR_NOERROR);
    mciSendCommand(MciCommand::setWaveFormat(capture, WaveFormat::pcm(static_cast<int>(rate), 16, 2)));
    ASSERT_EQ(mciSendCommand(MciCommand::record(capture)), MCIERR_NOERROR);
    // Claves (short: each has died away before the next) at uneven gaps.
    using Clock = std::chrono::steady_clock;
    // The time of each hit is known to within the send's own time: a busy
    // machine may hold the sender between its look at the clock and the send.
    std::vector<Clock::time_point> sent;
    std::vector<double> sendMs;
    for (int gapMs : {150, 263, 331, 197, 289}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        sent.push_back(Clock::now());
        midiOutShortMsg(out, packShortMsg(0x99, 75, 127));
        sendMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent.back()).count());
        midiOutShortMsg(out, packShortMsg(0x89, 75, 0));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    mciSendCommand(MciCommand::stop(capture));
    const QString wav = joinPath(folder(), QStringLiteral("timing.wav"));
    ASSERT_EQ(mciSendCommand(MciCommand::save(capture, wav)), MCIERR_NOERROR);
    MciCloseCapture();
    midiOutClose(out);

    const QByteArray bytes = test::readFile(wav);
    ASSERT_GT(bytes.size(), 44);
    const auto level = [&](qsizetype frame) { return stereo16Level(bytes, frame); };
    // A hit starts where the sound rises after at least 60 ms without a loud
    // sample (its reverberation stays a little longer).
    const qsizetype frames = stereo16Frames(bytes);
    double peak = 0;
    for (qsizetype f = 0; f < frames; ++f) peak = std::max(peak, level(f));
    ASSERT_GT(peak, 0.01) << "the recording is silent";
    const auto quiet = static_cast<qsizetype>(0.06 * rate);
    std::vector<qsizetype> onsets;
    qsizetype silentSince = 0;
    for (qsizetype f = 0; f < frames; ++f) {
        const double v = level(f);
        if (v <= 0.1 * peak) continue;
        if (f - silentSince >= quiet) onsets.push_back(f);
        silentSince = f;
    }
    ASSERT_EQ(onsets.size(), sent.size()) << "peak " << peak;
    for (size_t i = 1; i < sent.size(); ++i) {
        const double sentGap = std::chrono::duration<double>(sent[i] - sent[i - 1]).count();
        const double heardGap = double(onsets[i] - onsets[i - 1]) / rate;
        EXPECT_NEAR(heardGap * 1000, sentGap * 1000, 2.5 + sendMs[i] + sendMs[i - 1]) << "hit " << i;
    }
}

// The studio's two roads to the synthesizer, a song and a MIDI file, with
// the preparation of the instruments held (a SoundFont and samples that take
// their time): the window's timers run meanwhile, and once it is let go the
// recording holds the source from its first note.
TEST_F(StudioSynthTest, BothRoadsPrepareWhileTheWindowRunsAndRecordFromTheFirstNote)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const int rate = test::renderByHand(*synth, 2);
    ExtractMediaFiles();
    // An organ A4 from the start, for a second (120 bpm, 480 ticks a quarter).
    const QString mid = joinPath(folder(), QStringLiteral("organ.mid"));
    QByteArray smf("MThd");
    smf.append(QByteArray::fromHex("00000006" "0000" "0001" "01E0" "4D54726B" "00000010"
                                   "00C013" "00904578" "8740804500" "00FF2F00"));
    ASSERT_TRUE(test::writeFile(mid, smf));
    vclock().setProcessQtEvents(true);   // the window's own timers run in the waits
    for (const bool fromMidi : {false, true}) {
        SCOPED_TRACE(fromMidi ? "a MIDI file" : "a song");
        auto held = std::make_unique<test::HeldPreparations>(createDefaultMidiSystem());
        test::HeldPreparations& preparations = *held;
        midiOutClose(hMidiOut);
        hMidiOut = 0;
        setMidiSystem(std::move(held));
        ASSERT_EQ(midiOutOpen(&hMidiOut, 0), MMSYSERR_NOERROR);
        double songSeconds = 1.0;
        if (!fromMidi) {
            ASSERT_TRUE(form1().OpenPoliFile(joinPath(MediaFolder(), QStringLiteral("101.sng"))));
            form1().FindEndOfSong();
            songSeconds = (SongLength + 2) * stepSeconds(Tempo);
        }
        RecordStudio& s = studio();
        if (fromMidi) {
            s.Optsourcemid->setChecked(true);
            s.Text6->setText(mid);
        } else {
            s.Optsourcesng->setChecked(true);
        }
        // A timer of the window, due while the preparation is held: it
        // lets the preparation go. The load then takes no virtual time: the
        // test's clock stands still until the instruments are in, however
        // long a busy machine takes over them (on the real clock the
        // recording waits for the file's start as long as it takes).
        int firedWhileHeld = 0;
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&] {
            if (!preparations.held()) return;
            ++firedWhileHeld;
            preparations.release();
            EXPECT_TRUE(preparations.waitForFinished(preparations.begun()));
        });
        ticking.start(1);
        QByteArray bytes = recordSong(rate, songSeconds + 1.0);
        ticking.stop();
        EXPECT_EQ(firedWhileHeld, 1);
        EXPECT_GE(preparations.begun(), 1);
        ASSERT_GT(bytes.size(), 44);
        // The first sound comes with the source's first note: after the
        // preparation (the recording's lead-in), never cut off at its start.
        const qsizetype frames = stereo16Frames(bytes);
        qsizetype first = -1;
        double peak = 0;
        for (qsizetype f = 0; f < frames; ++f) {
            const double v = stereo16Level(bytes, f);
            peak = std::max(peak, v);
            if (first < 0 && v > 0.01) first = f;
        }
        ASSERT_GE(first, 0) << "the recording is silent";
        // The note's onset rises from silence: the recording did not begin
        // in the middle of it.
        EXPECT_LT(stereo16Level(bytes, std::max<qsizetype>(0, first - 64)), 0.005);
        EXPECT_GT(peak, 0.02);
        s.Optsourcesng->setChecked(true);
        vclock().advance(10.0);
    }
    vclock().setProcessQtEvents(false);
}

} // namespace
} // namespace melvora
