// A MIDI file recorded through the studio's "MIDI File" source, as a user
// records a quartet a notation program exported: the take holds every note
// of the file's first tick, each later note at its time, and the last note
// whole with its release, and ends after it. Virtual time: the synthesizer
// renders 5 ms at a time as the test clock moves.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/midiout.h"
#include "recording/studio.h"
#include "song/songstate.h"
#include "midifile_fixture.h"
#include "studio_synth_fixture.h"
#include "tap_synth.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace melvora {
namespace {

class StudioMidiFileTest : public test::StudioOnBuiltinSynth {};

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

    const double t0 = vclock().now();
    for (int k = 1; k <= 8 * 200; ++k) vclock().at(t0 + k / 200.0, [rate] { pumpBuiltinSynth(rate / 200); });
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    s.Optsourcemid->setChecked(true);
    s.Text6->setText(mid);
    s.LBLBtn_Click(0);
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
    // The take runs on past the last note's end: its release is kept, a
    // second of it, and nothing cuts the note before.
    const double lastOffSeconds = static_cast<double>(onsets[0]) / rate + endMs / 1000;
    const double takeSeconds = static_cast<double>(take.size() / 2) / rate;
    EXPECT_GE(takeSeconds, lastOffSeconds + 0.95);
    EXPECT_LE(takeSeconds, lastOffSeconds + 1.6) << "the take runs on long after the file";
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

} // namespace
} // namespace melvora
