// The studio's encode command on the scripted MP3 library: messages, captions,
// the name choice, the stop branch, and which WAV files may be deleted.
#include "recording/mp3encoding.h"
#include "test_support.h"
#include "wav_fixture.h"

#include <QFile>
#include <map>

namespace melvora {
namespace {

using test::makeWav;
using test::WavSpec;

// Stands in for the studio window: labels and fields live in a map, tick boxes and the quality
// choice are plain members a test sets directly, and calls are recorded for later checks. A text
// nobody has set reads as an empty string.
class FakeStudio : public EncodeStudio {
public:
    QString text(StudioText c) const override { auto it = texts.find(c); return it == texts.end() ? QString() : it->second; }
    void setText(StudioText c, const QString& t) override
    {
        texts[c] = t;
        // Blank writes stay out of the log, so clearing the label later doesn't hide the last
        // message, and an empty log means nothing was said.
        if (c == StudioText::Erbox && !t.isEmpty()) erboxLog << t;
    }
    int Combo3Index() const override { return quality; }
    bool Check2Value() const override { return autoEncode; }
    bool Check3Value() const override { return deleteWav; }
    void setCommand20Enabled(bool on) override { command20Enabled = on; }
    void setCmdStopRecordingEnabled(bool on) override { stopRecordingEnabled = on; }
    void DisableRecording() override { ++disabled; }
    void EnableRecording() override { ++enabled; }
    void bringToFront() override {}
    QWidget* dialogOwner() override { return nullptr; }

    std::map<StudioText, QString> texts;
    QStringList erboxLog;
    int quality = 9;
    // Deletion is ticked from the start, so a WAV that survives an encode was kept for some other
    // reason than the tick box.
    bool autoEncode = false, deleteWav = true, command20Enabled = false, stopRecordingEnabled = true;
    int disabled = 0, enabled = 0;
};

// Puts a scripted MP3 library in place for each test. That library, the list of studio recordings
// and EncodeCancel are shared by the whole program, so they are set before each test; the first
// two are also reset afterwards.
class Mp3EncodingTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        auto l = std::make_unique<ScriptedMp3Library>();
        // Ownership moves to setMp3Library just below, so this pointer only borrows the library
        // and must not be used once TearDown has replaced it.
        lib_ = l.get();
        setMp3Library(std::move(l));
        resetStudioRecordings();
        // expectIdle wants this true, so starting at false means the check passes only if
        // something set it during the test.
        EncodeCancel = false;
        studio.texts[StudioText::Command20] = EncodeFileCaption;
        studio.texts[StudioText::cbxFormat] = "44.100Hz, 16bit Stereo, 172k/sec";
        studio.texts[StudioText::Combo4] = "224";
    }
    void TearDown() override
    {
        setMp3Library(nullptr);
        resetStudioRecordings();
        MelvoraTest::TearDown();
    }
    ScriptedMp3Library& lib() { return *lib_; }
    // Writes the file and also selects it in Text6, which a finished encode changes to the MP3's
    // path. Null bytes ask for a valid WAV long enough to reach a second chunk; bytes that are
    // merely empty would be written as they are.
    QString wav(const QString& name = "take.wav", const QByteArray& bytes = QByteArray())
    {
        const QString path = folder() + "/" + name;
        EXPECT_TRUE(test::writeFile(path, bytes.isNull() ? makeWav(WavSpec{}, 4 * 1152, nullptr) : bytes));
        studio.texts[StudioText::Text6] = path;
        return path;
    }
    // Swaps the last three characters, so take.wav gives take.mp3; it fits only names with a
    // three-letter extension.
    QString mp3Of(const QString& w) { return w.left(w.size() - 3) + "mp3"; }
    void expectIdle()
    {
        EXPECT_EQ(studio.text(StudioText::Command20), EncodeFileCaption);
        EXPECT_EQ(studio.text(StudioText::Label8), "");
        EXPECT_EQ(studio.text(StudioText::Status), "");
        EXPECT_TRUE(EncodeCancel);
    }
    FakeStudio studio;
private:
    ScriptedMp3Library* lib_ = nullptr;
};

TEST_F(Mp3EncodingTest, FinishedEncodeDeletesOnlyAWavTheStudioRecorded)
{
    // The recorded round goes first. The second writes a new file at the same path without noting
    // it, so the first round's note must not carry over and get that file deleted.
    for (bool recordedByStudio : {true, false}) {
        SCOPED_TRACE(recordedByStudio);
        const QString w = wav();
        // An MP3 left by the first round would bring up the question about replacing it.
        QFile::remove(mp3Of(w));
        if (recordedByStudio) noteStudioRecording(w);
        std::vector<QString> statusSeen;
        lib().onChunk = [&](int) { statusSeen.push_back(studio.text(StudioText::Command20)); };
        Command20_Click(studio);
        EXPECT_EQ(studio.erboxLog.last(), "Finished Encoding " + w);
        EXPECT_TRUE(QFile::exists(mp3Of(w)));
        EXPECT_EQ(QFile::exists(w), !recordedByStudio);
        // Only a finished encode moves the field on to the MP3; the stopped and failed cases below
        // leave the WAV there.
        EXPECT_EQ(studio.text(StudioText::Text6), mp3Of(w));
        EXPECT_EQ(statusSeen.front(), StopEncodingCaption);   // the button stops while it runs
        EXPECT_FALSE(studio.stopRecordingEnabled);
        expectIdle();
    }
    EXPECT_EQ(lib().opened.at(0).bitrate, 224);
}

TEST_F(Mp3EncodingTest, StopFailureAndBadInputKeepTheWavAndSaySo)
{
    WavSpec flt;
    flt.formatTag = 3;
    flt.bits = 32;
    QByteArray lying = makeWav(WavSpec{}, 100, nullptr);
    // Offset 40 holds the data size in the plain 44-byte header: it now claims 1,000,000 bytes
    // while only 100 frames follow.
    qToLittleEndian<quint32>(1000000, lying.data() + 40);
    // A failChunk of 0 scripts no failure. The mp3 flag says whether an MP3 remains: after a stop
    // it does, after a library failure or refused input it doesn't.
    struct Case { const char* name; QByteArray bytes; int failChunk; bool stop; QString message; bool mp3; };
    const Case cases[] = {
        {"stopped", {}, 0, true, "Encoding Stopped ", true},
        {"library fails", {}, 2, false, "Encoding Failed ", false},
        {"float", makeWav(flt, 100, nullptr), 0, false, NotAWaveMessage, false},
        {"truncated", makeWav(WavSpec{}, 100, nullptr).left(30), 0, false, NotAWaveMessage, false},
        {"lying header", lying, 0, false, NotAWaveMessage, false},
        {"text", "hello", 0, false, NotAWaveMessage, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString w = wav(QString::fromLatin1(c.name) + ".wav", c.bytes);
        // Noted as the studio's own and with deletion ticked, the WAV would go if the encode
        // finished, so only the outcome keeps it.
        noteStudioRecording(w);
        studio.erboxLog.clear();
        lib().failChunk(c.failChunk);
        // "Stop Encoding" clicked during the second chunk.
        lib().onChunk = [&](int n) { if (c.stop && n == 2) Command20_Click(studio); };
        // The library collects chunks over all cases, so this case's share is a difference.
        const size_t chunksBefore = lib().chunks.size();
        Command20_Click(studio);
        ASSERT_FALSE(studio.erboxLog.isEmpty());
        EXPECT_TRUE(studio.erboxLog.last().startsWith(c.message)) << studio.erboxLog.last().toStdString();
        EXPECT_TRUE(QFile::exists(w));
        EXPECT_EQ(QFile::exists(mp3Of(w)), c.mp3);
        EXPECT_EQ(studio.text(StudioText::Text6), w);
        // The click comes from inside chunk 2, which still counts; a third must not start, hence
        // exactly 2.
        if (c.stop) {
            EXPECT_EQ(lib().chunks.size() - chunksBefore, 2u);
        }
        expectIdle();
    }
}

TEST_F(Mp3EncodingTest, QuietEndsAndMissingLibrary)
{
    studio.texts[StudioText::Text6] = "  ";
    Command20_Click(studio);
    // A file named .mid ends without a word, whereas the plain text named text.wav in the test
    // above gets a message.
    wav("song.mid", "MThd");
    Command20_Click(studio);
    EXPECT_TRUE(studio.erboxLog.isEmpty());
    studio.texts[StudioText::Text6] = folder() + "/gone.wav";
    Command20_Click(studio);
    EXPECT_EQ(studio.erboxLog.last(), NotAWaveMessage);
    // A good WAV again, so the missing library is the only thing left to complain about.
    wav();
    lib().setAvailable(false);
    Command20_Click(studio);
    EXPECT_EQ(studio.erboxLog.last(), "Encoding library \"libmp3lame\" is not found...can't encode.");
    EXPECT_TRUE(lib().opened.empty());
    expectIdle();
}

TEST_F(Mp3EncodingTest, NameChoiceWhenTheMp3Exists)
{
    // A null dialog means no Save As is expected, an empty one means it is cancelled, and other
    // text is the name typed. A null written means the old MP3 must stay untouched.
    struct Case { const char* name; int answer; const char* dialog; const char* message; const char* written; };
    const Case cases[] = {
        {"replace", vbYes, nullptr, "Finished Encoding ", "take.mp3"},
        {"cancelled", vbNo, "", "Encoding Cancelled ", nullptr},
        {"no extension", vbNo, "other", "Finished Encoding ", "other.mp3"},
        // The dialog completes a name with the file type's extension.
        {"bak", vbNo, "other.mp3.bak", "Finished Encoding ", "other.mp3.bak.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString w = wav();
        ASSERT_TRUE(test::writeFile(mp3Of(w), "old"));
        // The "no extension" case creates this file, and it must not meet a later round.
        QFile::remove(folder() + "/other.mp3");
        msgs().clear();
        dialogs().clear();
        studio.erboxLog.clear();
        msgs().queueAnswer(c.answer);
        if (c.dialog) {
            if (*c.dialog) dialogs().queueAnswer(folder() + "/" + c.dialog);
            else dialogs().queueCancel();
        }
        Command20_Click(studio);
        ASSERT_EQ(msgs().shown().size(), 1u);
        EXPECT_EQ(msgs().shown()[0].text, mp3Of(w) + " already exists. Do you want to replace the file?");
        EXPECT_EQ(msgs().shown()[0].style, vbYesNo | vbQuestion);
        EXPECT_TRUE(studio.erboxLog.last().startsWith(c.message)) << studio.erboxLog.last().toStdString();
        if (c.dialog) {
            ASSERT_EQ(dialogs().shown().size(), 1u);
            EXPECT_EQ(dialogs().shown()[0].title, "Save As");
            EXPECT_EQ(dialogs().shown()[0].fileName, "audio.mp3");
            EXPECT_EQ(dialogs().shown()[0].filters.at(0).pattern, "*.mp3");
        }
        if (c.written) {
            EXPECT_NE(test::readFile(folder() + "/" + c.written), "old");
        } else {
            EXPECT_EQ(test::readFile(mp3Of(w)), "old");
            EXPECT_EQ(studio.text(StudioText::Text6), w);
        }
        // The other messages go on after their opening words; this one must match in full, with no
        // file name after it.
        if (QString(c.name) == "cancelled") {
            EXPECT_EQ(studio.erboxLog.last(), "Encoding Cancelled ");
        }
        expectIdle();
    }
}

TEST_F(Mp3EncodingTest, MissingQualityAndBitrate)
{
    const QString w = wav();
    // Without a quality the command stops before opening the library; without a bitrate, further
    // down, it only warns and encodes at 256.
    studio.quality = -1;
    Command20_Click(studio);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "You didn't select quality...");
    EXPECT_TRUE(lib().opened.empty());
    EXPECT_TRUE(QFile::exists(w));
    studio.quality = 9;
    studio.texts[StudioText::Combo4] = "";
    Command20_Click(studio);
    // The quality message is still in the list, so the newest one is checked.
    EXPECT_EQ(msgs().shown().back().text, "You didn't select Bitrate...");
    ASSERT_EQ(lib().opened.size(), 1u);
    EXPECT_EQ(lib().opened[0].bitrate, 256);   // Studio's own when none was chosen
    EXPECT_TRUE(studio.erboxLog.last().startsWith("Finished Encoding "));
}

TEST_F(Mp3EncodingTest, AutoEncodeWaitsTwoSecondsThenEncodes)
{
    const QString w = wav();
    AutoEncode(studio);
    EXPECT_TRUE(lib().opened.empty());   // not ticked
    studio.autoEncode = true;
    // The wait is measured on the test's virtual clock, and only its lower bound is checked.
    const double start = vclock().now();
    AutoEncode(studio);
    EXPECT_GE(vclock().now() - start, 2.0);
    EXPECT_EQ(lib().opened.size(), 1u);
    EXPECT_TRUE(QFile::exists(mp3Of(w)));
    // The counts cover both AutoEncode calls, the unticked one included.
    EXPECT_GT(studio.enabled, studio.disabled);   // every path ends enabled
    expectIdle();
}

} // namespace
} // namespace melvora
