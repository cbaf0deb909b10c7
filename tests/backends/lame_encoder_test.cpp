// The LAME library on real data: a generated tone is encoded and decoded back
// (libsndfile, and the mpg123 command when it is installed); the length stays
// within one MP3 frame and the pitch is kept.
#include "backends/backends.h"
#include "test_support.h"
#include "wav_fixture.h"

#include <QProcess>
#include <QStandardPaths>
#include "backends/sndfilelib.h"

namespace melvora {
namespace {

using test::WavSpec;

// A rate of 0 means the file could not be opened; the rest is then empty, so callers that need a
// clear failure check the rate first.
struct Decoded {
    int rate = 0, channels = 0;
    std::vector<float> left;   // first channel
};

Decoded decodeWithSndfile(const QString& path)
{
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sndfile::lib().sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!f) return d;
    // libsndfile hands out interleaved samples, so the buffer needs one float per channel for each
    // frame: 66150 stereo frames take 132300 floats.
    std::vector<float> all(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sndfile::lib().sf_readf_float(f, all.data(), info.frames);
    sndfile::lib().sf_close(f);
    d.rate = info.samplerate;
    d.channels = info.channels;
    // Counts to the frames actually read, not the number announced in info, so a short read gives
    // a shorter signal instead of trailing zeros. The step of info.channels picks the first
    // channel: samples 0, 2, 4 of a stereo file.
    for (sf_count_t i = 0; i < got; ++i) d.left.push_back(all[static_cast<size_t>(i * info.channels)]);
    return d;
}

// Frequency from the rising zero crossings of the middle half.
double pitch(const Decoded& d)
{
    // The outer quarters are left out so that silence or padding at the ends of the decoded MP3
    // cannot disturb the count. With 66150 samples the range is 16537 to 49612.
    const size_t from = d.left.size() / 4, to = 3 * d.left.size() / 4;
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (d.left[i - 1] < 0 && d.left[i] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    // One crossing spans no whole period, and first would equal last, making the division below
    // one by zero.
    if (crossings < 2) return 0;
    // N crossings enclose N - 1 periods. At 44100 Hz, 11 crossings spread over 1002 samples give
    // 10 * 44100 / 1002, about 440.1 Hz.
    return (crossings - 1) * double(d.rate) / double(last - first);
}

class LameEncoderTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        setMp3Library(createLameMp3Library());
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the library goes before the base fixture is torn
        // down.
        setMp3Library(nullptr);
        MelvoraTest::TearDown();
    }
    // Encodes `frames` of a 440 Hz tone in the given WAV shape; returns the MP3 path.
    QString encode(const WavSpec& wavFormat, int frames, const char* format, Mp3Outcome* outcome)
    {
        const QString wav = folder() + "/tone.wav";
        // EXPECT, because a GoogleTest ASSERT cannot be used in a function that returns a value. A
        // failed write is recorded and the encoder still runs.
        EXPECT_TRUE(test::writeFile(wav, test::makeWav(wavFormat, frames, test::tone(440, wavFormat.rate))));
        Mp3Job job;
        job.wavFile = wav;
        job.mp3File = folder() + "/tone.mp3";
        job.replaceExisting = true;
        job.config = mp3ConfigFor(format, 1, "128");
        *outcome = encodeWavToMp3File(job);
        // The path comes back whatever the outcome, so callers check the outcome before they read
        // the file.
        return job.mp3File;
    }
};

TEST_F(LameEncoderTest, ToneSurvivesEncodingInLengthAndPitch)
{
    struct Case { const char* name; WavSpec wavFormat; const char* format; int outChannels; };
    WavSpec stereo;
    WavSpec mono8;
    mono8.bits = 8;
    mono8.channels = 1;
    WavSpec ext;
    ext.extensible = true;
    WavSpec rate48;
    rate48.rate = 48000;
    const Case cases[] = {
        {"16-bit stereo", stereo, "44.100Hz, 16bit Stereo, 172k/sec", 2},
        {"8-bit mono", mono8, "44.100Hz, 8bit Mono, 43k/sec", 1},
        {"extensible", ext, "44.100Hz, 16bit Stereo, 172k/sec", 2},
        {"48 kHz", rate48, "48.000Hz, 16bit Stereo, 192k/sec", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = c.wavFormat.rate * 3 / 2;   // 1.5 s
        Mp3Outcome outcome;
        const QString mp3 = encode(c.wavFormat, frames, c.format, &outcome);
        ASSERT_EQ(outcome, Mp3Outcome::Finished);
        const Decoded d = decodeWithSndfile(mp3);
        ASSERT_GT(d.rate, 0) << "libsndfile could not read the MP3";
        EXPECT_EQ(d.rate, c.wavFormat.rate);
        EXPECT_EQ(d.channels, c.outChannels);
        // The size is cast to a signed type first, since an unsigned difference would wrap when
        // the decoded signal is the shorter one. 1152 samples are one MPEG-1 Layer III frame,
        // about 26 ms at 44100 Hz.
        EXPECT_LE(std::abs(static_cast<long>(d.left.size()) - frames), 1152);
        EXPECT_NEAR(pitch(d), 440.0, 2.0);
        // 8-bit input must not turn into noise: the level stays near the tone's.
        float peak = 0;
        for (float v : d.left) peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, 0.5, 0.1);
    }
}

TEST_F(LameEncoderTest, Mpg123DecodesTheSameLength)
{
    const QString mpg123 = QStandardPaths::findExecutable("mpg123");
    if (mpg123.isEmpty()) GTEST_SKIP() << "mpg123 is not installed";
    Mp3Outcome outcome;
    const QString mp3 = encode(WavSpec{}, 44100, "44.100Hz, 16bit Stereo, 172k/sec", &outcome);
    ASSERT_EQ(outcome, Mp3Outcome::Finished);
    const QString back = folder() + "/back.wav";
    QProcess p;
    p.start(mpg123, {"-q", "-w", back, mp3});
    // Also false when the program could not be started or runs past 30 s, so the exit code is
    // looked at only after a finished run.
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0);
    const Decoded d = decodeWithSndfile(back);
    EXPECT_LE(std::abs(static_cast<long>(d.left.size()) - 44100), 1152);
    EXPECT_NEAR(pitch(d), 440.0, 2.0);
}

} // namespace
} // namespace melvora
