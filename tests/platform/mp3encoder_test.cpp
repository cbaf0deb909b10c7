// The encoder settings table, the WAV reader and the chunk loop on the
// scripted MP3 library.
#include "platform/mp3encoder.h"
#include "test_support.h"
#include "wav_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace melvora {
namespace {

using test::makeWav;
using test::WavSpec;

// Runs the encoder against a scripted MP3 library that records what it is given, so every sample
// count and stream close can be checked without a real encoder. The plain tests cover the pure
// steps: settings table, WAV header reader and widening of 8-bit samples. The fixture tests then
// write a WAV into the test folder, run one job on it and compare the outcome, the recorded chunks
// and the bytes of out.mp3. The scripted library is installed through a global setter, so it is
// set before each test and taken out after it.
class Mp3EncoderTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        auto l = std::make_unique<ScriptedMp3Library>();
        // The raw pointer is taken before the move, because l is empty once ownership has passed
        // to setMp3Library.
        lib_ = l.get();
        setMp3Library(std::move(l));
    }
    void TearDown() override
    {
        // Uninstalls the scripted library while the base fixture is still up; lib() must not be
        // used after this.
        setMp3Library(nullptr);
        MelvoraTest::TearDown();
    }
    ScriptedMp3Library& lib() { return *lib_; }
    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder() + "/" + name;
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }
    // Every job writes to the same out.mp3, so a test can prepare an existing destination with
    // put("out.mp3", ...). The progress callback captures the fixture, so the job must not outlive
    // it.
    Mp3Job job(const QString& wav)
    {
        Mp3Job j;
        j.wavFile = wav;
        j.mp3File = folder() + "/out.mp3";
        j.config = mp3ConfigFor("44.100Hz, 16bit Stereo, 172k/sec", 1, "128");
        j.progress = [this](const QString& p) { progress.push_back(p); };
        return j;
    }
    // Texts pile up over all jobs of one test; nothing clears them between runs.
    std::vector<QString> progress;
private:
    ScriptedMp3Library* lib_ = nullptr;
};

// Sample rate and mode come from the format text (mode 1 for stereo, 3 for mono), while the 8 or
// 16 bit part changes no field checked here. The bitrate is the leading number of its text: "320
// kbit" gives 320 and an empty text gives 0, meaning none chosen.
TEST(Mp3Config, RecordFieldsForFormatQualityAndBitrate)
{
    struct Case { const char* format; int quality; const char* bitrate; int rate, mode, preset, kbps; };
    const Case cases[] = {
        {"44.100Hz, 16bit Stereo, 172k/sec", 9, "224", 44100, 1, 10000, 224},
        {"48.000Hz, 16bit Stereo, 192k/sec", 0, "128", 48000, 1, 1, 128},
        {"44.100Hz, 16bit Mono, 86k/sec", 4, "32", 44100, 3, 1000, 32},
        {"44.100Hz, 8bit Mono, 43k/sec", 1, "", 44100, 3, 0, 0},
        {"44.100Hz, 8bit Stereo, 86k/sec", 8, "320 kbit", 44100, 1, 9000, 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const BeConfig b = mp3ConfigFor(c.format, c.quality, c.bitrate);
        EXPECT_EQ(b.dwSampleRate, c.rate);
        EXPECT_EQ(b.nMode, c.mode);
        EXPECT_EQ(b.nPreset, c.preset);
        EXPECT_EQ(b.dwBitrate, c.kbps);
        // From here on the values are the same for every row, whatever the format, quality or
        // bitrate.
        EXPECT_EQ(b.dwConfig, 256);
        EXPECT_EQ(b.dwStructVersion, 1);
        EXPECT_EQ(b.dwStructSize, 331);
        EXPECT_EQ(b.dwMpegVersion, 1);
        EXPECT_EQ(b.bOriginal, -1);
        EXPECT_EQ(b.nVbrMethod, -1);
        EXPECT_EQ(b.dwReSampleRate, 0);
    }
    EXPECT_EQ(mp3QualityNames().size(), 10);
    // Valid qualities are 0 to 9, one for each name; the first index past them gives -1.
    EXPECT_EQ(mp3QualityPreset(10), -1);
}

TEST(Mp3Config, LameSettingsChosenBitrateWinsOverThePreset)
{
    // Studio + 224: the preset's quality, the chosen bitrate.
    LameSettings s = lameSettingsFor(mp3ConfigFor("44.100Hz, 16bit Stereo, 172k/sec", 9, "224"), 44100, 2);
    EXPECT_EQ(s.bitrate, 224);
    EXPECT_EQ(s.quality, 2);
    EXPECT_EQ(s.mode, BE_MP3_MODE_JSTEREO);
    // No bitrate chosen: the preset's own.
    s = lameSettingsFor(mp3ConfigFor("44.100Hz, 16bit Stereo, 172k/sec", 9, ""), 44100, 2);
    EXPECT_EQ(s.bitrate, 256);
    // A mono format makes a stereo WAV mono; a mono WAV stays mono whatever the format.
    s = lameSettingsFor(mp3ConfigFor("44.100Hz, 16bit Mono, 86k/sec", 1, "64"), 44100, 2);
    EXPECT_EQ(s.mode, BE_MP3_MODE_MONO);
    // channels describes the samples handed in, so it stays 2 for the stereo WAV even though the
    // mode asks for mono output.
    EXPECT_EQ(s.channels, 2);
    s = lameSettingsFor(mp3ConfigFor("48.000Hz, 16bit Stereo, 192k/sec", 1, "64"), 22050, 1);
    EXPECT_EQ(s.mode, BE_MP3_MODE_MONO);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.inSampleRate, 22050);   // the WAV's own rate: the pitch is kept
}

// The whole part is padded to two digits, so 1 of 20 reads "05.00%", and a total of zero gives
// "00.00%" instead of a division by zero.
TEST(Mp3Config, ProgressText)
{
    struct Case { qint64 done, total; const char* text; };
    const Case cases[] = {{1, 4, "25.00%"}, {1, 8, "12.50%"}, {1, 20, "05.00%"}, {4, 4, "100.00%"},
                          {0, 0, "00.00%"}, {1, 3, "33.33%"}};
    for (const auto& c : cases) EXPECT_EQ(mp3ProgressText(c.done, c.total), c.text);
}

TEST(PcmWav, HeadersAcceptedAndRefused)
{
    const auto ok = [](const QByteArray& bytes, PcmWavInfo* out = nullptr) {
        QBuffer b;
        // The data has to be set before opening, since QBuffer ignores setData while it is open.
        b.setData(bytes);
        b.open(QIODevice::ReadOnly);
        PcmWavInfo info;
        const bool r = readPcmWavHeader(b, info);
        if (out) *out = info;
        return r;
    };
    PcmWavInfo info;
    // A LIST chunk before the data: the data chunk is found, not assumed at 44.
    WavSpec listed;
    // The chunk is 4 bytes of name, 4 of length, 5 of body and 1 pad byte, because RIFF chunks
    // start on even offsets: 14 in all. The length is passed because the bytes contain zeros, and
    // the literal is split so that "abc" is not read as part of the hex escape before it.
    listed.extraChunk = QByteArray("LIST\x05\x00\x00\x00" "abcde\x00", 14);
    ASSERT_TRUE(ok(makeWav(listed, 10, nullptr), &info));
    EXPECT_EQ(info.dataOffset, 44 + 14);
    // 10 frames of 2 channels at 2 bytes each; the LIST chunk does not count.
    EXPECT_EQ(info.dataBytes, 40);
    WavSpec ext;
    ext.extensible = true;
    ext.bits = 16;
    ext.channels = 1;
    ASSERT_TRUE(ok(makeWav(ext, 10, nullptr), &info));
    // An extensible header is reported under the format it wraps, here plain PCM.
    EXPECT_EQ(info.formatTag, 1);
    EXPECT_EQ(info.dataBytes, 20);

    const QByteArray good = makeWav(WavSpec{}, 100, nullptr);
    WavSpec flt;
    flt.formatTag = 3;
    flt.bits = 32;
    // Float samples must be refused behind an extensible header too, not only by their plain
    // format tag.
    WavSpec extFloat = flt;
    extFloat.extensible = true;
    QByteArray lying = good;
    qToLittleEndian<quint32>(100000, lying.data() + 40);   // data length beyond the file
    QByteArray badBlock = good;
    // Offset 32 holds the block size; 16-bit stereo needs 4, so 3 contradicts the other fields.
    qToLittleEndian<quint16>(3, badBlock.data() + 32);
    const QByteArray refused[] = {
        QByteArray(), QByteArray("RIFF"), good.left(40), good.left(43) /* data header cut */,
        makeWav(flt, 10, nullptr), makeWav(extFloat, 10, nullptr), lying, badBlock,
        QByteArray("RIFX") + good.mid(4),
    };
    for (size_t i = 0; i < std::size(refused); ++i) EXPECT_FALSE(ok(refused[i])) << i;
}

TEST(PcmWav, EightBitBecomesSixteenBit)
{
    const char bytes[] = {'\x80', '\xff', '\x00', '\xc0'};
    std::vector<int16_t> out;
    // 8-bit WAV samples are unsigned around 128, so each becomes (byte - 128) * 256: 0xc0 is 192,
    // giving 64 * 256.
    pcmTo16(bytes, 4, 8, out);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 127 * 256, -32768, 64 * 256}));
}

TEST_F(Mp3EncoderTest, ChunksOfTheLibrarySizeWithAShortLastOneAndProgress)
{
    // 8 equal chunks of 2304 samples (1152 frames of stereo) plus 10 frames.
    const QString wav = put("a.wav", makeWav(WavSpec{}, 8 * 1152 + 10, test::tone(440, 44100)));
    ASSERT_EQ(encodeWavToMp3File(job(wav)), Mp3Outcome::Finished);
    std::vector<int> expect(8, 2304);
    // The 10 frames left over are 20 stereo samples, passed on short rather than padded to 2304.
    expect.push_back(20);
    EXPECT_EQ(lib().chunks, expect);
    ASSERT_EQ(progress.size(), 9u);
    EXPECT_EQ(progress.back(), "100.00%");
    EXPECT_EQ(lib().finished, 1);
    EXPECT_EQ(lib().closed, 1);
    // The scripted library writes "F" and the sample count for each chunk and "E" for the flush,
    // so the file shows the order of the writes.
    EXPECT_EQ(test::readFile(folder() + "/out.mp3"), QByteArray("F2304;").repeated(8) + "F20;E");
}

TEST_F(Mp3EncoderTest, EightEqualChunksReadTwelveAndAHalfPercentAfterTheFirst)
{
    const QString wav = put("a.wav", makeWav(WavSpec{}, 8 * 1152, nullptr));
    ASSERT_EQ(encodeWavToMp3File(job(wav)), Mp3Outcome::Finished);
    EXPECT_EQ(progress.front(), "12.50%");
}

TEST_F(Mp3EncoderTest, HeaderOnlyWavWritesOnlyTheFlush)
{
    const QString wav = put("a.wav", makeWav(WavSpec{}, 0, nullptr));
    ASSERT_EQ(encodeWavToMp3File(job(wav)), Mp3Outcome::Finished);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(test::readFile(folder() + "/out.mp3"), "E");
}

TEST_F(Mp3EncoderTest, StopEndsAfterTheCurrentChunkAndKeepsANewFile)
{
    const QString wav = put("a.wav", makeWav(WavSpec{}, 8 * 1152, nullptr));
    bool cancel = false;
    // The flag is raised inside the third chunk, which is still written, and the stream is still
    // flushed with "E".
    lib().onChunk = [&](int n) { if (n == 3) cancel = true; };
    Mp3Job j = job(wav);
    j.cancelled = [&] { return cancel; };
    EXPECT_EQ(encodeWavToMp3File(j), Mp3Outcome::Stopped);
    EXPECT_EQ(lib().chunks.size(), 3u);
    EXPECT_EQ(test::readFile(j.mp3File), QByteArray("F2304;").repeated(3) + "E");
}

TEST_F(Mp3EncoderTest, AStoppedOrFailedReplacementLeavesTheOldFile)
{
    const QString wav = put("a.wav", makeWav(WavSpec{}, 8 * 1152, nullptr));
    Mp3Job j = job(wav);
    put("out.mp3", "old");
    j.replaceExisting = true;
    j.cancelled = [] { return true; };
    EXPECT_EQ(encodeWavToMp3File(j), Mp3Outcome::Stopped);
    EXPECT_EQ(test::readFile(j.mp3File), "old");
    // An empty function means the job cannot be cancelled, so the next run gets as far as the
    // failing chunk.
    j.cancelled = {};
    lib().failChunk(2);
    EXPECT_EQ(encodeWavToMp3File(j), Mp3Outcome::LibraryFailed);
    EXPECT_EQ(test::readFile(j.mp3File), "old");
    lib().failChunk(0);
    EXPECT_EQ(encodeWavToMp3File(j), Mp3Outcome::Finished);
    EXPECT_TRUE(test::readFile(j.mp3File).endsWith("E"));
    EXPECT_EQ(lib().closed, 3);   // every stream released
    // No temporary file left behind by the refused and stopped writes.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), (QStringList{"a.wav", "out.mp3"}));
}

TEST_F(Mp3EncoderTest, RefusedInputsWriteNothing)
{
    Mp3Job j = job(folder() + "/missing.wav");
    EXPECT_EQ(encodeWavToMp3File(j), Mp3Outcome::NotWave);
    // 60 bytes leave 16 of the 400 data bytes the header promises.
    j.wavFile = put("t.wav", makeWav(WavSpec{}, 100, nullptr).left(60));   // truncated data
    EXPECT_EQ(encodeWavToMp3File(j), Mp3Outcome::NotWave);
    j.wavFile = put("g.wav", makeWav(WavSpec{}, 100, nullptr));
    put("out.mp3", "old");
    EXPECT_EQ(encodeWavToMp3File(j), Mp3Outcome::Mp3Exists);
    EXPECT_EQ(test::readFile(j.mp3File), "old");
    // The old file has to go, or the job would end at Mp3Exists before it tried to open the
    // library.
    QFile::remove(j.mp3File);
    lib().failOpen(true);
    EXPECT_EQ(encodeWavToMp3File(j), Mp3Outcome::LibraryFailed);
    EXPECT_FALSE(QFile::exists(j.mp3File));
    EXPECT_TRUE(lib().chunks.empty());
}

TEST_F(Mp3EncoderTest, EightBitSamplesAreGivenAsSixteenBit)
{
    WavSpec s;
    s.bits = 8;
    s.channels = 1;
    const QString wav = put("a.wav", makeWav(s, 3, [](int i, int) { return i == 0 ? 0.0 : (i == 1 ? 1.0 : -1.0); }));
    ASSERT_EQ(encodeWavToMp3File(job(wav)), Mp3Outcome::Finished);
    // The full negative tone is stored as byte 1, not 0, hence -127 * 256.
    EXPECT_EQ(lib().samples, (std::vector<int16_t>{0, 127 * 256, -127 * 256}));
    // The WAV's single channel is what the library is opened with, although the job's format says
    // stereo.
    EXPECT_EQ(lib().opened.at(0).channels, 1);
}

} // namespace
} // namespace melvora
