/*
 * Drives the MCI calls against a TestMediaSystem and checks the result text or number, the exact
 * commands in the trace, and the position on a virtual clock. The fixture hands a new media system
 * to setMediaSystem for each test and keeps a plain pointer to it, through which a test sets file
 * lengths, scripts replies and reads the trace. A device must be opened under its alias before it
 * plays or reports its own position, and it moves on as the test advances vclock(). The capture
 * tests go through open, format, record and save, then read the written WAV back byte by byte.
 */
#include "platform/mci.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cmath>

namespace melvora {
namespace {

// Ownership of the media system goes to setMediaSystem; media_ is a borrowed pointer, good from
// SetUp until TearDown replaces the system.
class MciTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        auto s = std::make_unique<TestMediaSystem>();
        // Taken before the move, since s is null afterwards.
        media_ = s.get();
        setMediaSystem(std::move(s));
    }
    void TearDown() override
    {
        // Done before the base class tears down, the reverse of SetUp. media_ is not cleared, so
        // media() must not be used from here on.
        setMediaSystem(nullptr);
        MelvoraTest::TearDown();
    }
    TestMediaSystem& media() { return *media_; }
    // Writes a one-byte file, which is no real sound: an open needs the file to exist, while its
    // length comes from setFileLength.
    QString makeFile(const QString& name)
    {
        const QString path = QDir(folder()).filePath(name);
        test::writeFile(path, "x");
        return path;
    }
    TestMediaSystem* media_ = nullptr;
};

// The alias used for playback, whatever the file's type. The expected traces spell it out, so a
// change here has to be made there too.
const QString Mp3 = QStringLiteral("audiomp3");

// A "to" of "0" means the end of the file: MciPlay asks for the length first and sends 61234 in
// its place. MciLengthMs then switches the device to ms, reads, and switches back to frames, which
// makes the last three commands.
TEST_F(MciTest, OpenPlayAndLengthSendTheirCommandsInOrder)
{
    const QString file = makeFile(QStringLiteral("song.mp3"));
    media().setFileLength(file, 61234);
    EXPECT_EQ(MciOpen(4711, Mp3, file, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    EXPECT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    EXPECT_EQ(MciLengthMs(Mp3), 61234);
    const QStringList expected = {
        QStringLiteral("open ") + file + QStringLiteral(" type MPEGVideo Alias audiomp3 parent 4711 Style 1073741824"),
        QStringLiteral("set audiomp3 time format frames"),
        QStringLiteral("status audiomp3 length"),
        QStringLiteral("play audiomp3 from 0 to 61234"),
        QStringLiteral("set audiomp3 time format ms"),
        QStringLiteral("status audiomp3 length"),
        QStringLiteral("set audiomp3 time format frames"),
    };
    EXPECT_EQ(media().trace(), expected);
    // Positions and play ranges are in the format that is set, so a device left in ms would change
    // the meaning of later calls.
    EXPECT_EQ(mciTimeFormat(Mp3), QStringLiteral("frames"));
}

// Walks one alias through its states: not open, open, playing, paused, playing, stopped, closed.
// Each call's answer depends on the state the line before it left, so the order matters.
TEST_F(MciTest, CommandsReturnSuccessOrTheErrorText)
{
    const QString file = makeFile(QStringLiteral("a.wav"));
    const QString notOpen = mciGetErrorString(MCIERR_INVALID_DEVICE_NAME);
    // With an empty text the comparisons below could pass without any error having been reported.
    ASSERT_FALSE(notOpen.isEmpty());
    EXPECT_EQ(MciClose(Mp3), notOpen);
    EXPECT_EQ(MciPause(Mp3), notOpen);
    EXPECT_EQ(MciStop(Mp3), notOpen);
    EXPECT_EQ(MciOpen(1, Mp3, file, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    // An alias in use is refused even for the same file; the first device stays open, as the play
    // below shows.
    EXPECT_EQ(MciOpen(1, Mp3, file, QStringLiteral("MPEGVideo")), mciGetErrorString(MCIERR_DEVICE_OPEN));
    EXPECT_EQ(MciResume(Mp3), mciGetErrorString(MCIERR_NONAPPLICABLE_FUNCTION));   // not paused
    EXPECT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    EXPECT_EQ(MciPause(Mp3), QStringLiteral("Success"));
    EXPECT_EQ(MciResume(Mp3), QStringLiteral("Success"));
    EXPECT_EQ(MciStop(Mp3), QStringLiteral("Success"));
    EXPECT_EQ(MciClose(Mp3), QStringLiteral("Success"));
    EXPECT_EQ(MciClose(Mp3), notOpen);
    // Closing everything succeeds with nothing open, unlike closing an alias that is not open.
    EXPECT_EQ(MciCloseAll(), QStringLiteral("Success"));

    // A scripted failure comes back as its text.
    media().script(QStringLiteral("Close All"), MCIERR_HARDWARE);
    EXPECT_EQ(MciCloseAll(), mciGetErrorString(MCIERR_HARDWARE));
    // A command that fails is still in the trace.
    EXPECT_EQ(media().trace().last(), QStringLiteral("Close All"));
}

// The blank after "capture" belongs to the text that is sent, yet the device with the alias
// "capture" is the one closed. The first close fails because nothing is open, but it is sent and
// traced all the same.
TEST_F(MciTest, CloseCaptureSendsItsTrailingBlank)
{
    EXPECT_EQ(MciCloseCapture(), mciGetErrorString(MCIERR_INVALID_DEVICE_NAME));
    ASSERT_EQ(mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), QStringLiteral("capture"))), 0);
    EXPECT_EQ(MciCloseCapture(), QStringLiteral("Success"));
    EXPECT_EQ(media().trace(), (QStringList{QStringLiteral("close capture "),
                                            QStringLiteral("open new type waveaudio alias capture"),
                                            QStringLiteral("close capture ")}));
}

// A file that does not exist is reported, and no open on an empty name is sent.
TEST_F(MciTest, MissingFileGivesTheErrorTextWithoutAnOpen)
{
    // The short name of a missing file is empty, and MciOpen answers with the file error instead
    // of sending an open.
    EXPECT_EQ(GetShortPathName(QDir(folder()).filePath(QStringLiteral("gone.mp3"))), QString());
    EXPECT_EQ(MciOpen(1, Mp3, QDir(folder()).filePath(QStringLiteral("gone.mp3")), QStringLiteral("MPEGVideo")),
              mciGetErrorString(MCIERR_FILE_NOT_FOUND));
    EXPECT_EQ(MciOpen(1, Mp3, QString(), QStringLiteral("MPEGVideo")), mciGetErrorString(MCIERR_FILE_NOT_FOUND));
    EXPECT_TRUE(media().trace().isEmpty());
    // Nor does a typed open with an empty or missing name reach the system.
    EXPECT_EQ(mciSendCommand(MciCommand::open(1, Mp3, QString(), QStringLiteral("MPEGVideo"))), MCIERR_FILE_NOT_FOUND);
    // No time format for the alias: none of the refused opens left a device behind.
    EXPECT_EQ(mciTimeFormat(Mp3), QString());
}

// Blanks and command words in a name stay part of the name.
TEST_F(MciTest, NamesWithBlanksAndCommandWordsOpenThatFile)
{
    // Read as plain words, this name would hold a type "song" and an alias "x.mp3".
    const QString file = makeFile(QStringLiteral("my type song alias x.mp3"));
    media().setFileLength(file, 1500);
    // For a file that exists, the name comes back unchanged, blanks included.
    EXPECT_EQ(GetShortPathName(file), file);
    EXPECT_EQ(MciOpen(9, Mp3, file, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    // A name with blanks is put in quotes in the command text; in the first test the name stands
    // bare.
    EXPECT_EQ(media().trace().first(), QStringLiteral("open \"") + file
                                           + QStringLiteral("\" type MPEGVideo Alias audiomp3 parent 9 Style 1073741824"));
    // The length was set as 1500 ms and is 1500 in frames too, as this system counts one frame per
    // millisecond.
    EXPECT_EQ(MciLengthFrames(Mp3), 1500);
    // Nothing was opened under a word taken from the file name.
    EXPECT_EQ(mciTimeFormat(QStringLiteral("x")), QString());
}

// The switch back to frames has to follow a failed status too, or the device would stay in ms for
// the calls after it.
TEST_F(MciTest, LengthMsRestoresFramesWhenTheStatusFails)
{
    const QString file = makeFile(QStringLiteral("b.wav"));
    ASSERT_EQ(MciOpen(1, Mp3, file, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    // Drops the commands of the open, so that the trace below holds those of MciLengthMs alone.
    media().clearTrace();
    media().script(QStringLiteral("status audiomp3 length"), MCIERR_HARDWARE);
    EXPECT_EQ(MciLengthMs(Mp3), -1);
    EXPECT_EQ(media().trace(), (QStringList{QStringLiteral("set audiomp3 time format ms"),
                                            QStringLiteral("status audiomp3 length"),
                                            QStringLiteral("set audiomp3 time format frames")}));
    EXPECT_EQ(mciTimeFormat(Mp3), QStringLiteral("frames"));
    // An alias that is not open: -1 as well, and the same three commands.
    media().clearTrace();
    EXPECT_EQ(MciLengthMs(QStringLiteral("nothing")), -1);
    EXPECT_EQ(media().trace().size(), 3);
}

// A reply is read from its front: leading blanks are skipped and text after the number is ignored.
// Halves go to the even number, so 12.5 gives 12 and 13.5 gives 14. A reply without a number gives
// 0, and one too large for 32 bits gives -1.
TEST_F(MciTest, StatusRepliesAreReadAsNumbers)
{
    struct Case { const char* reply; int32_t expected; };
    const Case cases[] = {
        {"1234", 1234}, {"  77 frames", 77}, {"", 0}, {"12.5", 12}, {"13.5", 14}, {"-3", -3},
        {"abc", 0}, {"99999999999", -1},
    };
    for (const auto& c : cases) {
        // No device is open here: the scripted reply stands in for one.
        media().script(QStringLiteral("status audiomp3 position"), 0, QString::fromLatin1(c.reply));
        EXPECT_EQ(MciPosition(Mp3), c.expected) << c.reply;
    }
    // The error code decides: the "5" that comes with it is not used.
    media().script(QStringLiteral("status audiomp3 position"), MCIERR_HARDWARE, QStringLiteral("5"));
    EXPECT_EQ(MciPosition(Mp3), -1);
}

TEST_F(MciTest, FrameRateRoundsHalfToEvenAndNeverDividesByZero)
{
    struct Case { const char* ms; const char* frames; int32_t expected; };
    const Case cases[] = {
        {"2000", "50", 25},        // 25 fps
        {"1000", "1000", 1000},    // our own unit: one frame per millisecond
        {"4000", "98", 24},        // 24.5 -> 24
        {"4000", "102", 26},       // 25.5 -> 26
        {"3000", "100", 33},       // 33.33
        {"0", "100", -1},          // 0 ms: -1, no division by zero
        {"0", "0", -1},
    };
    for (const auto& c : cases) {
        // Replies scripted for the same command are used up in order, one per call. MciFrameRate
        // asks for the length in ms first and in frames second, so these two lines must not be
        // swapped.
        media().script(QStringLiteral("status audiomp3 length"), 0, QString::fromLatin1(c.ms));
        media().script(QStringLiteral("status audiomp3 length"), 0, QString::fromLatin1(c.frames));
        EXPECT_EQ(MciFrameRate(Mp3), c.expected) << c.ms << " ms, " << c.frames << " frames";
    }
    media().clearTrace();
    media().script(QStringLiteral("status audiomp3 length"), MCIERR_HARDWARE);
    EXPECT_EQ(MciFrameRate(Mp3), -1);
    // A failed ms reading does not end the call early: the format goes back to frames, is set to
    // frames once more for the second reading, and the length is asked for again before -1 is
    // returned.
    EXPECT_EQ(media().trace(), (QStringList{QStringLiteral("set audiomp3 time format ms"),
                                            QStringLiteral("status audiomp3 length"),
                                            QStringLiteral("set audiomp3 time format frames"),
                                            QStringLiteral("set audiomp3 time format frames"),
                                            QStringLiteral("status audiomp3 length")}));
    // A real device counts frames in milliseconds.
    const QString file = makeFile(QStringLiteral("c.mid"));
    media().setFileLength(file, 4321);
    ASSERT_EQ(MciOpen(1, Mp3, file, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    // 4321 frames in 4321 ms make 1000 per second. The scripted failure was used up by the call
    // before, so the device itself answers here.
    EXPECT_EQ(MciFrameRate(Mp3), 1000);
}

// The length argument goes both ways: 0 makes MciAtEnd ask for the length and store it, and a
// length already stored is used as it is. The caller keeps it between calls.
TEST_F(MciTest, AtEndFillsTheLengthAndFollowsTheVirtualClock)
{
    int32_t length = 0;
    EXPECT_FALSE(MciAtEnd(Mp3, length));   // not open
    // A length that could not be read is stored as -1.
    EXPECT_EQ(length, -1);

    const QString file = makeFile(QStringLiteral("d.mp3"));
    media().setFileLength(file, 3000);
    ASSERT_EQ(MciOpen(1, Mp3, file, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    ASSERT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    // Back to 0, as the failed call above left -1 and the length would not count as unknown.
    length = 0;
    EXPECT_FALSE(MciAtEnd(Mp3, length));
    EXPECT_EQ(length, 3000);
    media().clearTrace();
    EXPECT_FALSE(MciAtEnd(Mp3, length));   // a kept length is not asked for again
    EXPECT_EQ(media().trace(), QStringList{QStringLiteral("status audiomp3 position")});

    // Position on the virtual clock, through pause, resume and stop.
    struct Step { double waitSeconds; const char* command; int32_t position; };
    // Each row waits, sends its command if it has one, then checks the position. 500 ms and 250 ms
    // make 750 at the pause; the paused second adds nothing; after the resume, 1000 and 100 ms
    // lead to 1850, where the stop holds it.
    const Step steps[] = {
        {0.5, nullptr, 500}, {0.25, "Pause", 750}, {1.0, nullptr, 750}, {0.0, "Resume", 750},
        {1.0, nullptr, 1750}, {0.1, "Stop", 1850}, {2.0, nullptr, 1850},
    };
    for (const auto& s : steps) {
        // The clock moves before the command is sent, so the wait still counts in the state the
        // previous row left.
        vclock().advance(s.waitSeconds);
        if (s.command) {
            const QString c = QString::fromLatin1(s.command);
            const QString r = c == QLatin1String("Pause") ? MciPause(Mp3)
                            : c == QLatin1String("Resume") ? MciResume(Mp3) : MciStop(Mp3);
            EXPECT_EQ(r, QStringLiteral("Success")) << s.command;
        }
        EXPECT_EQ(MciPosition(Mp3), s.position);
    }
    // Playing again runs to the end and stays there.
    ASSERT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    // This play starts from 0 again, not from the 1850 where the stop left it, so 2999 of 3000 ms
    // have passed: one short of the end.
    vclock().advance(2.999);
    EXPECT_FALSE(MciAtEnd(Mp3, length));
    vclock().advance(5.0);
    EXPECT_TRUE(MciAtEnd(Mp3, length));
    // 7999 ms have passed since the play began, but the position stays at the length.
    EXPECT_EQ(MciPosition(Mp3), 3000);
    EXPECT_EQ(MciClose(Mp3), QStringLiteral("Success"));
    EXPECT_EQ(MciPosition(Mp3), -1);
}

TEST_F(MciTest, PlayRangesAreChecked)
{
    const QString file = makeFile(QStringLiteral("e.wav"));
    media().setFileLength(file, 1000);
    ASSERT_EQ(MciOpen(1, Mp3, file, QStringLiteral("MPEGVideo")), QStringLiteral("Success"));
    EXPECT_EQ(MciPlay(Mp3, QStringLiteral("200"), QStringLiteral("600")), QStringLiteral("Success"));
    // Far longer than the 400 ms of the range: the position must stop at the "to" of 600, not at
    // the file's end of 1000.
    vclock().advance(10);
    EXPECT_EQ(MciPosition(Mp3), 600);
    // "to" may be at most the length: 1001 is one past it. The next line has "from" after "to",
    // which gives the same error.
    EXPECT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("1001")), mciGetErrorString(MCIERR_OUTOFRANGE));
    EXPECT_EQ(MciPlay(Mp3, QStringLiteral("700"), QStringLiteral("600")), mciGetErrorString(MCIERR_OUTOFRANGE));
    // The typed command passes "x" on as it stands and the system refuses it; MciPlay turns it
    // into a number first, so the same "x" works below.
    EXPECT_EQ(mciSendCommand(MciCommand::play(Mp3, QStringLiteral("x"), QStringLiteral("600"))), MCIERR_BAD_INTEGER);
    // A "from" that reads as 0 is sent as "0".
    EXPECT_EQ(MciPlay(Mp3, QStringLiteral("x"), QStringLiteral("600")), QStringLiteral("Success"));
    EXPECT_EQ(media().trace().last(), QStringLiteral("play audiomp3 from 0 to 600"));
    // With the length unknown, "to" becomes -1 and the play fails instead of guessing.
    media().script(QStringLiteral("status audiomp3 length"), MCIERR_HARDWARE);
    EXPECT_EQ(MciPlay(Mp3, QStringLiteral("0"), QStringLiteral("0")), mciGetErrorString(MCIERR_BAD_INTEGER));
    EXPECT_EQ(media().trace().last(), QStringLiteral("play audiomp3 from 0 to -1"));
}

// A name without an entry reads as "None", and still does after WriteMciIni was called for it.
// Neither call sends an MCI command.
TEST_F(MciTest, SettingsAreReadButNeverWritten)
{
    EXPECT_EQ(ReadMciIni(QStringLiteral("MPEGVideo")), QStringLiteral("mciqtz.drv"));
    EXPECT_EQ(ReadMciIni(QStringLiteral("waveaudio2")), QStringLiteral("None"));
    WriteMciIni(QStringLiteral("waveaudio2"), QStringLiteral("x.drv"));
    EXPECT_EQ(ReadMciIni(QStringLiteral("waveaudio2")), QStringLiteral("None"));
    EXPECT_TRUE(media().trace().isEmpty());
}

// ---- Capture on the test backend

struct WavHeader {
    // The defaults match no real WAV, so a header that could not be read fails the comparisons.
    QByteArray riff, wave, fmt, data;
    int format = 0, channels = 0, rate = 0, bytesPerSecond = 0, alignment = 0, bits = 0;
    uint32_t dataBytes = 0;
};

// Reads the fields at fixed places, which fits a WAV whose 16-byte format chunk is followed at
// once by the data chunk. The samples then start at byte 44.
WavHeader readHeader(const QByteArray& b)
{
    WavHeader h;
    // A missing or cut-off file gives the default header instead of a read past the end.
    if (b.size() < 44) return h;
    // WAV numbers are little-endian; converting from the bytes works on any machine and at any
    // alignment.
    const auto u16 = [&](int at) { return qFromLittleEndian<uint16_t>(b.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<uint32_t>(b.constData() + at); };
    h.riff = b.mid(0, 4);
    h.wave = b.mid(8, 4);
    h.fmt = b.mid(12, 4);
    h.format = u16(20);
    h.channels = u16(22);
    h.rate = static_cast<int>(u32(24));
    h.bytesPerSecond = static_cast<int>(u32(28));
    h.alignment = u16(32);
    h.bits = u16(34);
    h.data = b.mid(36, 4);
    h.dataBytes = u32(40);
    return h;
}

// For commands whose reply text is of no interest: just the error code comes back.
MCIERROR send(const MciCommand& c) { return mciSendCommand(c); }

// For each format, records a known tone for a known time, so that header, size and one sample can
// be worked out beforehand. 0.25 s of 8-bit stereo at 44100 Hz is 11025 frames of 2 bytes: 22050
// bytes of data in a file of 22094.
TEST_F(MciTest, CaptureIsSavedAsAWavOfTheChosenFormat)
{
    const QString capture = QStringLiteral("capture");
    struct Case { int rate, bits, channels; double seconds; };
    const Case cases[] = {{44100, 8, 1, 0.5}, {44100, 8, 2, 0.25}, {44100, 16, 1, 1.0}, {44100, 16, 2, 0.5},
                          {48000, 16, 2, 0.75}};
    media().feed().tone = 441.0;
    media().feed().amplitude = 0.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bit " << c.channels << " ch");
        const WaveFormat f = WaveFormat::pcm(c.rate, c.bits, c.channels);
        // The number is made of bits and channels: 81, 82, 161 and 162. The 48000 Hz case gives
        // 162 again, so its save replaces the earlier take.
        const QString wav = QDir(folder()).filePath(QStringLiteral("take %1.wav").arg(c.bits * 10 + c.channels));
        ASSERT_EQ(send(MciCommand::openNew(QStringLiteral("waveaudio"), capture)), 0);
        // Set before the recording starts, as the samples are taken in this format.
        ASSERT_EQ(send(MciCommand::setWaveFormat(capture, f)), 0);
        ASSERT_EQ(send(MciCommand::record(capture)), 0);
        vclock().advance(c.seconds);
        ASSERT_EQ(send(MciCommand::stop(QStringLiteral("capture")).withText(QStringLiteral("stop capture"))), 0);
        QString answer;
        // Sent directly rather than through send(), because the answer is in the reply text: a
        // zero error code alone does not say that saving is possible.
        ASSERT_EQ(mciSendCommand(MciCommand::canSave(capture), &answer), 0);
        EXPECT_EQ(answer.left(4), QStringLiteral("true"));
        ASSERT_EQ(send(MciCommand::save(capture, wav)), 0);
        ASSERT_EQ(send(MciCommand::deleteData(capture)), 0);
        // The next round opens the same alias, which would be refused while this device is open.
        ASSERT_EQ(send(MciCommand::close(capture).withText(QStringLiteral("close capture"))), 0);

        const QByteArray bytes = test::readFile(wav);
        const WavHeader h = readHeader(bytes);
        EXPECT_EQ(h.riff, QByteArray("RIFF"));
        EXPECT_EQ(h.wave, QByteArray("WAVE"));
        EXPECT_EQ(h.data, QByteArray("data"));
        EXPECT_EQ(h.format, 1);
        EXPECT_EQ(h.rate, c.rate);
        EXPECT_EQ(h.bits, c.bits);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.alignment, f.alignment);
        EXPECT_EQ(h.bytesPerSecond, f.bytesPerSecond);
        const uint32_t frames = static_cast<uint32_t>(std::llround(c.seconds * c.rate));
        EXPECT_EQ(h.dataBytes, frames * static_cast<uint32_t>(f.alignment));
        EXPECT_EQ(bytes.size(), 44 + static_cast<qsizetype>(h.dataBytes));
        // The tone's crest a quarter period in: 0.5 of full scale.
        const int quarter = c.rate / 441 / 4;
        // Steps over the header and whole frames, which lands on the first channel's sample.
        const char* at = bytes.constData() + 44 + quarter * f.alignment;
        // 16-bit samples are signed, but 8-bit WAV samples are unsigned with silence at 128: half
        // of full scale is near 192, and (192 - 128) / 127 is about 0.504.
        const double crest = c.bits == 16 ? qFromLittleEndian<int16_t>(at) / 32767.0
                                          : (static_cast<uint8_t>(*at) - 128) / 127.0;
        EXPECT_NEAR(crest, 0.5, 0.02);
    }
    const QStringList& t = media().trace();
    EXPECT_EQ(t.mid(0, 3), (QStringList{QStringLiteral("open new type waveaudio alias capture"),
                                        QStringLiteral("set capture samplespersec 44100 channels 1 bitspersample 8 "
                                                       "alignment 1 bytespersec 44100"),
                                        QStringLiteral("record capture")}));
    // Looked for anywhere in the trace, as the commands of the earlier rounds come before it.
    EXPECT_TRUE(t.contains(QStringLiteral(
        "set capture samplespersec 48000 channels 2 bitspersample 16 alignment 4 bytespersec 192000")));
}

// Checks each format item of the studio by its numbers, by its command text and by what the device
// says to it. Alignment is channels times bytes per sample, and bytes per second is that times the
// rate: 16-bit stereo at 44100 Hz gives 4 and 176400.
TEST_F(MciTest, CaptureCommandsAndFormatsOfTheStudio)
{
    struct Case { QString item; int rate, bits, channels, alignment, bytes; const char* command; };
    const Case cases[] = {
        {QStringLiteral("44.100Hz, 8bit Mono, 43k/sec"), 44100, 8, 1, 1, 44100,
         "set capture samplespersec 44100 channels 1 bitspersample 8 alignment 1 bytespersec 44100"},
        {QStringLiteral("44.100Hz, 8bit Stereo, 86k/sec"), 44100, 8, 2, 2, 88200,
         "set capture samplespersec 44100 channels 2 bitspersample 8 alignment 2 bytespersec 88200"},
        {QStringLiteral("44.100Hz, 16bit Mono, 86k/sec"), 44100, 16, 1, 2, 88200,
         "set capture samplespersec 44100 channels 1 bitspersample 16 alignment 2 bytespersec 88200"},
        {QStringLiteral("44.100Hz, 16bit Stereo, 172k/sec"), 44100, 16, 2, 4, 176400,
         "set capture samplespersec 44100 channels 2 bitspersample 16 alignment 4 bytespersec 176400"},
        {QStringLiteral("48.000Hz, 16bit Stereo, 192k/sec"), 48000, 16, 2, 4, 192000,
         "set capture samplespersec 48000 channels 2 bitspersample 16 alignment 4 bytespersec 192000"},
        {QString(), 0, 0, 0, 0, 0, "set capture samplespersec 0 channels 0 bitspersample 0 alignment 0 bytespersec 0"},
    };
    // The first five cases are these items; the sixth is none of them and gives a format of zeros.
    EXPECT_EQ(capture::formatItems().size(), 5);
    // A format can be set just on an open device; one open serves the whole loop, as the format
    // may be set again and again.
    ASSERT_EQ(send(capture::open()), 0);
    for (const auto& c : cases) {
        const WaveFormat f = capture::formatForItem(c.item);
        EXPECT_EQ(f, (WaveFormat{c.rate, c.bits, c.channels, c.alignment, c.bytes})) << qPrintable(c.item);
        EXPECT_EQ(capture::setFormat(f).text(), QString::fromLatin1(c.command));
        // The rate doubles as the expected outcome: the format of zeros is still sent, and the
        // device refuses it.
        EXPECT_EQ(send(capture::setFormat(f)), c.rate ? 0 : MCIERR_WAVE_SETINPUTUNSUITABLE) << qPrintable(c.item);
    }
    const QString wav = QDir(folder()).filePath(QStringLiteral("rec.wav"));
    // These commands are built but not sent; their texts are compared in the order in which a take
    // uses them.
    const QStringList texts = {capture::open().text(), capture::record().text(), capture::stop().text(),
                               capture::canSave().text(), capture::save(wav).text(), capture::deleteData().text(),
                               capture::close().text()};
    EXPECT_EQ(texts, (QStringList{QStringLiteral("open new type waveaudio alias capture"),
                                  QStringLiteral("record capture"), QStringLiteral("stop capture"),
                                  QStringLiteral("capability capture can save"),
                                  QStringLiteral("save capture ") + wav, QStringLiteral("delete capture"),
                                  QStringLiteral("close capture")}));
}

TEST_F(MciTest, CaptureRefusesBadFormatsAndUnwritableFiles)
{
    const QString capture = QStringLiteral("capture");
    ASSERT_EQ(send(MciCommand::openNew(QStringLiteral("waveaudio"), capture)), 0);
    EXPECT_EQ(send(MciCommand::setWaveFormat(capture, WaveFormat{})), MCIERR_WAVE_SETINPUTUNSUITABLE);
    WaveFormat wrongAlignment = WaveFormat::pcm(44100, 16, 2);
    // 16-bit stereo needs 4 bytes per frame. With 2 the format contradicts itself and is refused,
    // though its other fields are right.
    wrongAlignment.alignment = 2;
    EXPECT_EQ(send(MciCommand::setWaveFormat(capture, wrongAlignment)), MCIERR_WAVE_SETINPUTUNSUITABLE);
    EXPECT_EQ(send(MciCommand::openNew(QStringLiteral("waveaudio"), capture)), MCIERR_DEVICE_OPEN);
    // Uses an alias of its own, so that the error is about the device type and not about "capture"
    // being open.
    EXPECT_EQ(send(MciCommand::openNew(QStringLiteral("cdaudio"), QStringLiteral("cd"))), MCIERR_INVALID_DEVICE_TYPE);
    // The refused formats left the device as it was opened, so it records in its own default
    // format.
    ASSERT_EQ(send(MciCommand::record(capture)), 0);
    vclock().advance(0.2);
    // A folder that does not exist: not saved, and nothing half-written.
    const QString bad = QDir(folder()).filePath(QStringLiteral("no such folder/x.wav"));
    // The recording has not been stopped: a save works on what has been captured so far, and a
    // failed one keeps the samples for the next try.
    EXPECT_EQ(send(MciCommand::save(capture, bad)), MCIERR_FILE_NOT_SAVED);
    EXPECT_FALSE(QFile::exists(bad));
    const QString good = QDir(folder()).filePath(QStringLiteral("good.wav"));
    EXPECT_EQ(send(MciCommand::save(capture, good)), 0);
    EXPECT_EQ(readHeader(test::readFile(good)).dataBytes, 2205u);   // 0.2 s at 11025 Hz, 8-bit mono
    // Closes the capture device along with any others, so its alias is unknown to the record
    // below.
    EXPECT_EQ(MciCloseAll(), QStringLiteral("Success"));
    EXPECT_EQ(send(MciCommand::record(capture)), MCIERR_INVALID_DEVICE_NAME);
}

} // namespace
} // namespace melvora
