// A MIDI file recorded through the studio's "MIDI File" source, as a user
// records a quartet a notation program exported: the take holds every note
// of the file's first tick, each later note at its time, and the last note
// whole with its release, and ends once that has died away. Virtual time: the synthesizer
// renders 5 ms at a time as the test clock moves.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "platform/midiout.h"
#include "recording/studio.h"
#include "song/songstate.h"
#include "midifile_fixture.h"
#include "studio_synth_fixture.h"
#include "tap_synth.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <vector>

namespace melvora {
namespace {

class StudioMidiFileTest : public test::StudioOnBuiltinSynth {
protected:
    // Records `mid` through the "MIDI File" source, the synthesizer
    // rendering 5 ms at a time for `seconds` of virtual time as it plays.
    RecordStudio& recordFile(const QString& mid, int rate, int seconds)
    {
        const double t0 = vclock().now();
        for (int k = 1; k <= seconds * 200; ++k) vclock().at(t0 + k / 200.0, [rate] { pumpBuiltinSynth(rate / 200); });
        RecordStudio& s = studio();
        s.Check2->setChecked(false);
        s.Optsourcemid->setChecked(true);
        s.Text6->setText(mid);
        s.LBLBtn_Click(0);
        return s;
    }
};

TEST_F(StudioMidiFileTest, AQuartetFromTheFirstTickRecordsWholeWithItsLastRelease)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const int rate = test::renderByHand(*synth, 2);
    const QString mid = joinPath(folder(), QStringLiteral("quartet.mid"));
    ASSERT_TRUE(test::writeFile(mid, test::quartetFile()));
    const auto& voices = test::quartetVoices();
    const double endMs = voices.back().againMs + voices.back().againLengthMs;

    // The instruments are resident already: the player's own preparation
    // then ends at once, and virtual time does not run on meanwhile.
    std::vector<int> instruments = {0, 128 * 128};
    for (const auto& v : voices) instruments.push_back(v.program);
    ASSERT_TRUE(midiOutPrepareDeviceAsync(0, instruments)->waitFor(60));

    RecordStudio& s = recordFile(mid, rate, 8);
    const QString wav = s.recordingWav();
    ASSERT_TRUE(s.erboxHistory().contains(QStringLiteral("File was saved as ") + wav)) << qPrintable(s.logText());
    const QByteArray bytes = test::readFile(wav);
    ASSERT_GT(bytes.size(), 44);
    std::vector<float> take;   // as stereo float
    for (qsizetype at = 44; at + 1 < bytes.size(); at += 2)
        take.push_back(qFromLittleEndian<qint16>(bytes.constData() + at) / 32768.0f);

    // The strokes: the first tick's chord, then each voice's note alone.
    const auto onsets = [&] {
        float peak = 0;
        for (float v : take) peak = std::max(peak, std::abs(v));
        std::vector<long> found;
        long loudLast = -2001;
        for (long f = 0; 2 * f + 1 < static_cast<long>(take.size()); ++f) {
            if (std::max(std::abs(take[2 * f]), std::abs(take[2 * f + 1])) <= 0.1f * peak) continue;
            if (f - loudLast > 2000) found.push_back(f);
            loudLast = f;
        }
        return found;
    }();
    ASSERT_EQ(onsets.size(), voices.size() + 1) << "a stroke missing or too many";
    for (size_t i = 0; i < voices.size(); ++i) {
        SCOPED_TRACE(voices[i].program);
        // 5 ms at a time: each note within a pump of its time after the first.
        EXPECT_NEAR(static_cast<double>(onsets[i + 1] - onsets[0]) / rate * 1000, voices[i].againMs, 12.0);
        const auto from = static_cast<size_t>(onsets[0] + rate / 50);
        EXPECT_GT(test::pitchShare(take, rate, test::keyHz(voices[i].key), from, from + static_cast<size_t>(rate) / 6),
                  30.0)
            << "the first tick's note of this instrument is not in the take";
    }
    // The take runs on past the last note's end until its release has died
    // away (its last fifth of a second under -60 dBFS), and nothing cuts
    // the note before.
    const double lastOffSeconds = static_cast<double>(onsets[0]) / rate + endMs / 1000;
    const double takeSeconds = static_cast<double>(take.size() / 2) / rate;
    EXPECT_GE(takeSeconds, lastOffSeconds + 0.2);
    EXPECT_LE(takeSeconds, lastOffSeconds + 4.0) << "the take runs on long after the sound";
    float tailPeak = 0;
    for (size_t i = take.size() - static_cast<size_t>(rate / 5) * 2; i < take.size(); ++i)
        tailPeak = std::max(tailPeak, std::abs(take[i]));
    EXPECT_LT(tailPeak, 0.0011f) << "the take ended while the release could still be heard";
    const auto rms = [&](double from, double to) {
        double sum = 0;
        long n = 0;
        for (auto f = static_cast<long>(from * rate); f < static_cast<long>(to * rate) && 2 * f + 1 < static_cast<long>(take.size());
             ++f, ++n)
            sum += 0.5 * (double(take[2 * f]) * take[2 * f] + double(take[2 * f + 1]) * take[2 * f + 1]);
        return n ? std::sqrt(sum / double(n)) : 0.0;
    };
    const double ending = rms(lastOffSeconds - 0.03, lastOffSeconds);
    EXPECT_GT(ending, 1e-3) << "the last note was cut before its end";
    EXPECT_LT(rms(lastOffSeconds + 0.3, lastOffSeconds + 0.35), ending * 0.5) << "the last note did not end";
}

// A recording from a file the player refuses is a failed recording: the
// message box keeps why the file was refused, with "Recording Cancelled"
// under it; the log says the recording failed and nothing of a stop or a
// save; no WAV is kept, none is named in the path boxes, and the window is
// back in its normal state.
TEST_F(StudioMidiFileTest, ARecordingFromARefusedFileFailsAndKeepsNothing)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    test::renderByHand(*synth, 1);
    for (const test::RefusedMidiFile& c : test::refusedMidiFiles()) {
        SCOPED_TRACE(c.name);
        const QString mid = joinPath(folder(), QString::fromLatin1(c.name));
        ASSERT_TRUE(test::writeFile(mid, c.bytes));
        RecordStudio& s = studio();
        s.Check2->setChecked(false);
        s.Optsourcemid->setChecked(true);
        s.Text6->setText(mid);
        s.InputPath->setText(QStringLiteral("earlier.wav"));
        s.OutPutPath->setText(QStringLiteral("earlier.mp3"));
        const QStringList takesBefore = QDir(SongsFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files);
        const qsizetype logBefore = s.logText().size();
        s.LBLBtn_Click(0);
        const QString logged = s.logText().mid(logBefore);
        EXPECT_EQ(s.erboxText(), c.refusal + QStringLiteral("\nRecording Cancelled"));
        EXPECT_TRUE(logged.contains(c.refusal)) << qPrintable(logged);
        EXPECT_TRUE(logged.contains(QStringLiteral("Recording failed: the file could not be played, so nothing was "
                                                   "recorded.")));
        EXPECT_FALSE(logged.contains(QStringLiteral("saved"))) << qPrintable(logged);
        EXPECT_FALSE(logged.contains(QStringLiteral("Recording Stopped!")));
        EXPECT_EQ(QDir(SongsFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files), takesBefore);
        EXPECT_EQ(s.InputPath->text(), QStringLiteral("earlier.wav"));
        EXPECT_EQ(s.OutPutPath->text(), QStringLiteral("earlier.mp3"));
        EXPECT_EQ(s.Text6->text(), mid);
        EXPECT_FALSE(RecordingActive);
        EXPECT_TRUE(s.PicBtn[0]->isEnabled());
        EXPECT_EQ(mciTimeFormat(capture::Alias), QString()) << "the capture is still open";
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A file that ends on a long release, a Halo Pad chord (program 94), records
// with its release whole down to -60 dBFS, as the fluidsynth command-line
// program renders the same file offline on the same SoundFont: the take's
// last 100 ms before that level within 3 dB of the reference's, and the
// take ends soon after.
TEST_F(StudioMidiFileTest, AFileEndingOnALongReleaseRecordsItDownToTheQuietLevel)
{
    const auto synth = test::tapSynth();
    if (!synth) GTEST_SKIP() << test::tapSynthMissing();
    const QString fluidsynth = QStandardPaths::findExecutable(QStringLiteral("fluidsynth"));
    if (fluidsynth.isEmpty()) GTEST_SKIP() << "the fluidsynth command-line program is not installed";
    const int rate = test::renderByHand(*synth, 2);
    // 120 beats a minute, 480 ticks a quarter: 960 ticks a second.
    const auto padFile = [](uint32_t endTick) {
        std::vector<test::TrackEvent> events = {
            {0, QByteArray::fromHex("FF510307A120")}, {0, test::bytes2(0xC0, 93)},
            {0, test::bytes3(0x90, 60, 100)},         {0, test::bytes3(0x90, 64, 100)},
            {0, test::bytes3(0x90, 67, 100)},         {960, test::bytes3(0x80, 60, 0)},
            {960, test::bytes3(0x80, 64, 0)},         {960, test::bytes3(0x80, 67, 0)},
        };
        if (endTick > 960) events.push_back({endTick, QByteArray::fromHex("FF0100")});   // a text event, at the end
        return test::smfOfTracks(480, {test::trackOf(events)}, 0);
    };
    const QString mid = joinPath(folder(), QStringLiteral("pad.mid"));
    ASSERT_TRUE(test::writeFile(mid, padFile(960)));
    // The reference: the same file with 12 s more to it, so that the offline
    // render, which ends with the file, keeps the whole release.
    const QString refMid = joinPath(folder(), QStringLiteral("pad reference.mid"));
    const QString refWav = joinPath(folder(), QStringLiteral("pad reference.wav"));
    ASSERT_TRUE(test::writeFile(refMid, padFile(960 + 12 * 960)));
    QProcess render;
    render.start(fluidsynth, {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-i"), QStringLiteral("-F"),
                              refWav, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-T"),
                              QStringLiteral("wav"), QStringLiteral("-O"), QStringLiteral("s16"),
                              BuiltinSynth::soundFontPath(), refMid});
    ASSERT_TRUE(render.waitForFinished(120000)) << "fluidsynth did not end";
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().constData();

    std::vector<int> instruments = {0, 128 * 128, 93};
    ASSERT_TRUE(midiOutPrepareDeviceAsync(0, instruments)->waitFor(60));
    RecordStudio& s = recordFile(mid, rate, 16);
    const QString wav = s.recordingWav();
    ASSERT_TRUE(s.erboxHistory().contains(QStringLiteral("File was saved as ") + wav)) << qPrintable(s.logText());

    const auto mono = [](const QString& path, int skip) {
        const QByteArray bytes = test::readFile(path);
        std::vector<double> out;   // the mean of the two channels
        for (qsizetype at = skip; at + 3 < bytes.size(); at += 4)
            out.push_back((qFromLittleEndian<qint16>(bytes.constData() + at)
                           + qFromLittleEndian<qint16>(bytes.constData() + at + 2))
                          / 65536.0);
        return out;
    };
    const std::vector<double> take = mono(wav, 44);
    const QByteArray refBytes = test::readFile(refWav);
    const qsizetype data = refBytes.indexOf("data");
    ASSERT_GT(data, 0);
    const std::vector<double> ref = mono(refWav, static_cast<int>(data) + 8);
    const auto onset = [](const std::vector<double>& v) {
        size_t i = 0;
        while (i < v.size() && std::abs(v[i]) < 0.003) ++i;
        return i;
    };
    const size_t takeAt = onset(take), refAt = onset(ref);
    ASSERT_LT(takeAt, take.size());
    ASSERT_LT(refAt, ref.size());
    const auto level = [](const std::vector<double>& v, size_t from, size_t n, bool peak) {
        double sum = 0, top = 0;
        for (size_t i = from; i < from + n && i < v.size(); ++i) {
            sum += v[i] * v[i];
            top = std::max(top, std::abs(v[i]));
        }
        return peak ? top : std::sqrt(sum / static_cast<double>(n));
    };
    const auto window = static_cast<size_t>(rate / 10);
    // Where the reference's release has fallen below -60 dBFS: the first
    // 100 ms after the note-off whose peak is under it.
    size_t quietAt = refAt + static_cast<size_t>(rate);
    while (quietAt + window < ref.size() && level(ref, quietAt, window, true) >= 0.001) quietAt += window / 10;
    ASSERT_LT(quietAt + window, ref.size()) << "the reference never died away";
    const double releaseSeconds = static_cast<double>(quietAt - refAt) / rate - 1.0;
    EXPECT_GT(releaseSeconds, 1.5) << "not a long release (the player once cut it a second after the note-off)";
    const size_t last = quietAt - refAt - window;   // the last 100 ms above the level, from the onset
    ASSERT_GE(take.size(), takeAt + last + window) << "the take was cut before its release died away";
    const double takeDb = 20 * std::log10(level(take, takeAt + last, window, false));
    const double refDb = 20 * std::log10(level(ref, refAt + last, window, false));
    EXPECT_NEAR(takeDb, refDb, 3.0) << "the release's last 100 ms above -60 dBFS";
    // Half-way through the release too.
    const size_t middle = static_cast<size_t>(rate) + (last - static_cast<size_t>(rate)) / 2;
    EXPECT_NEAR(20 * std::log10(level(take, takeAt + middle, window, false)),
                20 * std::log10(level(ref, refAt + middle, window, false)), 3.0);
    // And it ends once it has died away, not at the bound.
    const double takeSeconds = static_cast<double>(take.size() - takeAt) / rate;
    EXPECT_LT(takeSeconds, static_cast<double>(quietAt - refAt) / rate + 1.5);
    std::printf("[ figures  ] release to -60 dBFS %.2f s; last 100 ms: take %.1f dB, reference %.1f dB; take %.2f s "
                "after its onset\n",
                releaseSeconds, takeDb, refDb, takeSeconds);
}

} // namespace
} // namespace melvora
