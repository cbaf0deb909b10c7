// The libburn burner on its "stdio:" pseudo-drive: a file stands in for the
// disc, so the whole chain (drive, decoding, write, polling) runs for real.
#include "backends/backends.h"
#include "test_support.h"
#include "wav_fixture.h"

#include <QFileInfo>

namespace melvora {
namespace {

class RecordingEvents : public BurnEvents {
public:
    void CacheProgress(int p, int) override { log << QStringLiteral("cache %1").arg(p); }
    void ClosingSession() override { log << "ClosingSession"; }
    void ClosingTrack() override { log << "ClosingTrack"; }
    void Finished() override { log << "Finished"; }
    void StartCaching() override { log << "StartCaching"; }
    void StartWriting() override { log << "StartWriting"; }
    void WriteProgress(int p, int t) override { log << QStringLiteral("write %1 %2").arg(p).arg(t); }
    QStringList log;
};

class BurnRealTest : public test::MelvoraTest {};

TEST_F(BurnRealTest, StdioPseudoDriveTakesTracks)
{
    const QString disc = folder() + "/disc.bin";
    std::unique_ptr<Burner> b = createLibburnBurner({"stdio:" + disc});
    ASSERT_TRUE(b->InitInterfaces());
    const QStringList letters = b->DriveLetters();
    ASSERT_FALSE(letters.isEmpty());
    const QString address = b->DeviceOf(letters.last());
    EXPECT_EQ(address, "stdio:" + disc);
    ASSERT_TRUE(b->OpenDevice(address));
    EXPECT_NE(b->Capabilities() & (BURN_CAP_WRITE_CDR | BURN_CAP_WRITE_CDRW), 0u);

    // A 22.05 kHz mono WAV and a 44.1 kHz stereo one: both become CD audio.
    test::WavSpec mono;
    mono.rate = 22050;
    mono.channels = 1;
    ASSERT_TRUE(test::writeFile(folder() + "/a.wav", test::makeWav(mono, 22050 * 2, test::tone(440, 22050))));
    ASSERT_TRUE(test::writeFile(folder() + "/b.wav", test::makeWav({}, 44100, test::tone(440, 44100))));
    ASSERT_TRUE(test::writeFile(folder() + "/c.txt", "not sound"));
    EXPECT_TRUE(b->AddTrack(folder() + "/a.wav"));
    EXPECT_TRUE(b->AddTrack(folder() + "/b.wav"));
    EXPECT_FALSE(b->AddTrack(folder() + "/c.txt"));
    ASSERT_EQ(b->TrackCount(), 2);
    EXPECT_EQ(b->TrackLength(0), 2);
    EXPECT_EQ(b->TrackLength(1), 1);

    RecordingEvents ev;
    const int result = b->BurnDisc(address, ev);
    std::cerr << "stdio write result " << result << ": " << b->lastError().toStdString() << "\n";
    EXPECT_TRUE(ev.log.contains("StartCaching"));
    if (result == BURN_FINISHED) {
        EXPECT_TRUE(ev.log.contains("Finished"));
        EXPECT_GE(QFileInfo(disc).size(), 3 * 44100 * 4);
    } else {
        // libburn writes no audio tracks to a file: the refusal is reported.
        EXPECT_EQ(result, BURN_ERR_WRITE_PARAMS);
        EXPECT_FALSE(b->lastError().isEmpty());
    }
    b->Shutdown();
}

} // namespace
} // namespace melvora
