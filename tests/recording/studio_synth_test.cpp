// A demo song recorded end to end: the composer's playback sounds it on the
// built-in synthesizer and the studio's capture records the synthesizer's
// own output into a WAV, in virtual time (the synthesizer renders as the
// test clock moves).
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/playback.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QtEndian>
#include <cmath>

namespace melvora {
namespace {

class StudioSynthTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        setMediaSystem(createRealMediaSystem({.audioOutput = false}));
        setMidiSystem(createDefaultMidiSystem());
    }
    void TearDown() override
    {
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setSynthRender(SynthRender::Paced);
        setMediaSystem(nullptr);
        MelvoraTest::TearDown();
    }
};

TEST_F(StudioSynthTest, ADemoSongRecordsToAWavOfItsLength)
{
    auto synth = builtinSynth();
    if (!synth->valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    if (builtinSynthHasOutput()) GTEST_SKIP() << "the synthesizer plays into an audio device here";
    const int rate = static_cast<int>(synth->sampleRate());
    setSynthRender(SynthRender::Manual);
    synth->allSoundOff();
    pumpBuiltinSynth(rate * 2);

    ExtractMediaFiles();
    form1().OpenFile(joinPath(MediaFolder(), QStringLiteral("101.sng")));
    form1().FindEndOfSong();
    ASSERT_GT(SongLength, 8);
    const double step = stepSeconds(Tempo);
    const double songSeconds = (SongLength + 2) * step;   // steps 0..SongLength and the closing wait
    ASSERT_LT(songSeconds, 120.0);

    // The synthesizer renders 5 ms at a time as virtual time passes.
    const int chunk = rate / 200;
    for (int k = 1; k <= static_cast<int>((songSeconds + 5) * 200); ++k)
        vclock().at(vclock().now() + k / 200.0, [chunk] { pumpBuiltinSynth(chunk); });

    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    s.LBLBtn_Click(0);
    const QString wav = s.recordingWav();
    ASSERT_TRUE(s.erboxHistory().contains(QStringLiteral("File was saved as ") + wav)) << qPrintable(s.logText());

    const QByteArray bytes = test::readFile(wav);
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

} // namespace
} // namespace melvora
