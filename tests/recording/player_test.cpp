// The studio's player and chrome: the message table, the play loop's log and
// displays, the MPEG header labels, save as, the toolbar tips, the action
// button faces and the hover reset.
#include "recording/studio.h"

#include "framework/framework.h"
#include "framework/tooltip.h"
#include "backends/backends.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "song/songstate.h"
#include "midifile_fixture.h"
#include "studio_log.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace melvora {
namespace {


// Drives the studio's player through a freshly obtained studio for each fixture test and reads
// back what the user would see: the message box, the log, the labels, the button states and the
// files on disk. Most actions enter through Cmd2_Click, where 2 plays, 3 pauses or resumes, 4
// stops and 5 saves as. Playing runs inside that call until the piece ends, so clock callbacks and
// dialog answers must be set up before the click. IsPaused, IsPlaying and ToolTextType are globals
// shared with the studio, so tests set them explicitly. The two plain tests check the display
// texts and the header parser without a studio.
class PlayerTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        test::MelvoraTest::SetUp();
        s = &studio();
    }
    // The studio goes before the base fixture is torn down. No event loop runs here, so the posted
    // deferred deletes are delivered by hand; otherwise studio objects could outlive their test.
    void TearDown() override
    {
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::MelvoraTest::TearDown();
    }
    QString file(const QString& name, const QByteArray& bytes = "RIFF....WAVE")
    {
        const QString p = joinPath(SongsFolder(), name);
        EXPECT_TRUE(test::writeFile(p, bytes));
        return p;
    }
    // Not owned: it is valid from SetUp until unloadStudio() and must not be used after that.
    RecordStudio* s = nullptr;
};

TEST(PlayerDisplays, TimeAndPercent)
{
    // The fractional cases fix the rounding: 59.4 stays at 59 seconds, while 3599.6 goes up to
    // 3600 and shows as "60:00", so minutes run past 59 and no hours field appears.
    const std::pair<double, const char*> times[] = {{0, "00:00"}, {125, "02:05"}, {59.4, "00:59"}, {600, "10:00"}, {3599.6, "60:00"}};
    for (const auto& [sec, text] : times) EXPECT_EQ(playerTimeText(sec), QString::fromLatin1(text)) << sec;
    // Zero leaves the number out altogether and keeps only the space and the sign.
    EXPECT_EQ(playerPercentText(0.0), QStringLiteral(" %"));
    EXPECT_EQ(playerPercentText(0.5), QStringLiteral("50 %"));
    EXPECT_EQ(playerPercentText(1.0), QStringLiteral("100 %"));
}

TEST(MpegHeader, LabelsAfterAValidFrameSyncOnly)
{
    struct Case { QByteArray bytes; bool valid; const char* khz; const char* kbit; const char* mode; };
    // A ten-byte tag header whose last byte gives a body of 5, followed by those 5 bytes, so a
    // frame placed after it starts at offset 15. The explicit length is needed because the literal
    // contains zero bytes.
    const QByteArray id3 = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x05", 10) + QByteArray(5, 'x');
    // The two bad-index rows differ from the first valid row by a single hex digit (F for 9, then
    // C for 0), so they prove that a correct sync alone is not enough. An invalid header must
    // leave all three labels empty.
    const Case cases[] = {
        {QByteArray::fromHex("FFFB9064"), true, "44", "128", "stereo"},
        {QByteArray::fromHex("FFFB50C4"), true, "44", "64", "mono"},
        {QByteArray::fromHex("FFFBE444"), true, "48", "320", "stereo"},
        {id3 + QByteArray::fromHex("FFFB9064"), true, "44", "128", "stereo"},    // tag skipped
        {QByteArray("MThd\x00\x00\x00\x06", 8), false, "", "", ""},              // a MIDI file
        {QByteArray("RIFF\x24\x00\x00\x00", 8), false, "", "", ""},              // a WAV file
        {QByteArray::fromHex("FFFBF064"), false, "", "", ""},                    // bad bitrate index
        {QByteArray::fromHex("FFFB9C64"), false, "", "", ""},                    // bad sample-rate index
        {QByteArray::fromHex("FFFB90"), false, "", "", ""},                      // too short
        {id3, false, "", "", ""},                                               // tag, then nothing
    };
    for (const Case& c : cases) {
        QBuffer file;
        file.setData(c.bytes);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const MpegHeaderLabels l = readMpegHeaderLabels(file);
        EXPECT_EQ(l.valid, c.valid) << c.bytes.toHex().constData();
        EXPECT_EQ(l.khz, QString::fromLatin1(c.khz)) << c.bytes.toHex().constData();
        EXPECT_EQ(l.bitrate, QString::fromLatin1(c.kbit)) << c.bytes.toHex().constData();
        EXPECT_EQ(l.mode, QString::fromLatin1(c.mode)) << c.bytes.toHex().constData();
    }
}

TEST_F(PlayerTest, OpeningFillsTheHeaderLabelsAndOpeningAnotherFileBlanksThem)
{
    // The zero bytes after the header make the file longer than the four bytes the labels are read
    // from.
    s->Text6->setText(file(QStringLiteral("a.mp3"), QByteArray::fromHex("FFFB50C4") + QByteArray(100, '\0')));
    ASSERT_TRUE(s->OpenMP3(s->Text6->text(), PlayerAlias));
    EXPECT_EQ(s->lblKhz->text(), QStringLiteral("44"));
    EXPECT_EQ(s->lblbitrate->text(), QStringLiteral("64"));
    EXPECT_EQ(s->lblmode->text(), QStringLiteral("mono"));
    EXPECT_EQ(s->erboxText(), QStringLiteral("File Opened"));
    // With 1000 units to the second, the length of 10000 is ten seconds. This test sets no length
    // of its own, so that is what the test media reports by default.
    EXPECT_EQ(s->MusicFrameRate, 1000);
    EXPECT_EQ(s->MusicLength, 10000);
    // Closed first because the next file is opened under the same alias.
    s->CloseMP3();
    ASSERT_TRUE(s->OpenMP3(file(QStringLiteral("b.wav")), PlayerAlias));
    EXPECT_TRUE(s->lblKhz->text().isEmpty());
    EXPECT_TRUE(s->lblmode->text().isEmpty());
}

// The steps depend on each other: each message reflects the state the previous call left, so they
// cannot be reordered freely.
TEST_F(PlayerTest, MessageTable)
{
    const QString wav = file(QStringLiteral("t.wav"));
    EXPECT_FALSE(s->OpenMP3(joinPath(SongsFolder(), QStringLiteral("none.wav")), PlayerAlias));
    EXPECT_EQ(s->erboxText(), QStringLiteral("Error: Can't open this file. Try another file."));
    // The open above failed, so nothing is open and closing reports the "previously closed" case
    // rather than a real close.
    s->CloseMP3();
    EXPECT_EQ(s->erboxText(), QStringLiteral("Music File was previously closed."));
    EXPECT_TRUE(s->PicBtn[2]->isEnabled());
    s->StopMP3();
    EXPECT_EQ(s->erboxText(), QStringLiteral("Music File was previously stopped."));
    ASSERT_TRUE(s->OpenMP3(wav, PlayerAlias));
    // Started directly through MCI, because Cmd2_Click(2) would stay in the play loop and return
    // only once the piece had ended, leaving nothing to pause.
    EXPECT_EQ(MciPlay(PlayerAlias, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("Success"));
    // Button 3 toggles on this global, so it must start as false for the first click to pause and
    // the second to resume.
    IsPaused = false;
    s->Cmd2_Click(3);
    EXPECT_EQ(s->erboxText(), QStringLiteral("Paused"));
    EXPECT_TRUE(IsPaused);
    s->Cmd2_Click(3);
    EXPECT_EQ(s->erboxText(), QStringLiteral("Playing"));
    EXPECT_FALSE(IsPaused);
    s->StopMP3();
    EXPECT_EQ(s->erboxText(), QStringLiteral("Music Stopped"));
    EXPECT_TRUE(s->MusicStopped);
    EXPECT_EQ(s->lblTime->text(), QStringLiteral(":"));
    s->CloseMP3();
    EXPECT_EQ(s->erboxText(), QStringLiteral("Music File closed."));
    s->CloseCap();
    EXPECT_EQ(s->erboxText(), QStringLiteral("Error: Can't close recording device. Try restarting Melvora"));
    // Opens the recording device, so that the same CloseCap call that just failed now has
    // something to close.
    mciSendCommand(capture::open());
    s->CloseCap();
    EXPECT_EQ(s->erboxText(), QStringLiteral("Closed"));
}

// A file the player refuses says why in the message box and the log: a
// MIDI file over 8 MB, a damaged one, a ".mid" file that is no MIDI file,
// a file of no kind the player plays; a file that is not there keeps the
// general message (above). Nothing plays.
TEST_F(PlayerTest, ARefusedFileSaysWhy)
{
    // The real media system, silent, replaces the test one, since the refusals have to come from
    // actually reading the files. The previous system is kept so it can be put back at the end.
    auto testMedia = setMediaSystem(createRealMediaSystem({.audioOutput = false}));
    std::vector<test::RefusedMidiFile> cases = test::refusedMidiFiles();
    cases.push_back({"noise.mp3", QByteArray(200, 'x'),
                     QStringLiteral("Error: Can't open this file: it is not a WAV, MP3 or MIDI file. Try another file.")});
    // Only EXPECT is used in this loop: an ASSERT would return from the test early and skip
    // restoring the test media system.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->Text6->setText(file(QString::fromLatin1(c.name), c.bytes));
        // The log grows over the cases, so only the text after this point belongs to the current
        // one.
        const qsizetype before = s->logText().size();
        s->Cmd2_Click(2);
        EXPECT_EQ(s->erboxText(), c.refusal);
        const QString logged = s->logText().mid(before);
        EXPECT_TRUE(logged.contains(c.refusal)) << qPrintable(logged);
        EXPECT_FALSE(logged.contains(QStringLiteral("Playing")));
        EXPECT_EQ(MciPosition(PlayerAlias), -1) << "a refused file is open";
    }
    setMediaSystem(std::move(testMedia));
}

TEST_F(PlayerTest, PlayingToTheEndLogsAndShowsProgress)
{
    const QString wav = file(QStringLiteral("song.wav"));
    // The length is in milliseconds: 130 seconds.
    media().setFileLength(wav, 130000);
    s->Text6->setText(wav);
    QStringList times, percents;
    // The probes run on the virtual clock while the click below is still playing. At 10.2 s the
    // share is 10.2 / 130, about 7.8, shown as "8 %"; at 125.2 s it is about 96.3, shown as "96
    // %".
    for (double t : {10.2, 125.2}) vclock().at(t, [&] { times << s->lblTime->text(); percents << s->Status->text(); });
    s->Cmd2_Click(2);
    EXPECT_EQ(times, (QStringList{QStringLiteral("00:10"), QStringLiteral("02:05")}));
    EXPECT_EQ(percents, (QStringList{QStringLiteral("8 %"), QStringLiteral("96 %")}));
    EXPECT_EQ(test::logEntries(s->logText()), (QStringList{QStringLiteral("File Opened"), QStringLiteral("Playing"),
                                                  QStringLiteral("Music Stopped"), QStringLiteral("Music File closed.")}));
    // Untimed lines for open and play; the player's timed lines end in two line breaks.
    EXPECT_TRUE(s->logText().startsWith(QStringLiteral("File Opened\r\nPlaying\r\n")));
    EXPECT_TRUE(s->logText().endsWith(QStringLiteral("  Music File closed.\r\n\r\n")));
    // Once playing ends, the time display and the progress bar are back at their resting values,
    // with the bar one pixel wide.
    EXPECT_EQ(s->lblTime->text(), QStringLiteral(":"));
    EXPECT_EQ(s->L2->width(), 1);
    EXPECT_TRUE(s->PicBtn[0]->isEnabled());
}

TEST_F(PlayerTest, StopDuringPlayEndsTheLoopWithOneMoreLine)
{
    const QString wav = file(QStringLiteral("song.wav"));
    s->Text6->setText(wav);
    // This click arrives from inside the play loop started below, so the stop re-enters the studio
    // while the first Cmd2_Click is still on the stack.
    vclock().at(2.2, [&] { s->Cmd2_Click(4); });
    s->Cmd2_Click(2);
    // A play that reaches its end logs the closing line once; a stop during play logs it twice.
    EXPECT_EQ(test::logEntries(s->logText()),
              (QStringList{QStringLiteral("File Opened"), QStringLiteral("Playing"), QStringLiteral("Music Stopped"),
                           QStringLiteral("Music File closed."), QStringLiteral("Music File closed.")}));
    // The file would last ten seconds by default, so finishing before 4 shows that the stop at 2.2
    // really cut the loop short.
    EXPECT_LT(vclock().now(), 4.0);
}

TEST_F(PlayerTest, SaveAsMovesTheFileAndAddsTheExtension)
{
    const QString wav = file(QStringLiteral("take.wav"), "data");
    s->Text6->setText(wav);
    const QString target = joinPath(SongsFolder(), QStringLiteral("keeper"));
    // The chosen name has no type, so ".wav" has to be added from the source file.
    dialogs().queueAnswer(target);
    s->Cmd2_Click(5);
    ASSERT_EQ(dialogs().shown().size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].title, QStringLiteral("Save As"));
    EXPECT_EQ(dialogs().shown()[0].fileName, QStringLiteral("take.wav"));
    ASSERT_EQ(dialogs().shown()[0].filters.size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].filters[0].pattern, QStringLiteral("*.wav"));
    EXPECT_EQ(test::readFile(target + QStringLiteral(".wav")), QByteArray("data"));
    EXPECT_FALSE(QFileInfo::exists(wav));
    EXPECT_EQ(s->Text6->text(), target + QStringLiteral(".wav"));
    EXPECT_EQ(s->erboxText(), QStringLiteral("take.wav has been saved as keeper.wav"));
}

TEST_F(PlayerTest, SaveAsByThePlayerButtonRenamesTheRecordingBoxesThatNamedTheFile)
{
    // After a recording and its encoding: the WAV in "Recording to", the MP3
    // in "MP3" and in the player.
    struct Case { const char* current; const char* chosen; const char* wavBox; const char* mp3Box; };
    // A recording box follows the move only if it named the moved file. Moving take.mp3 changes
    // the MP3 box alone, take.wav the WAV box alone, and other.mid neither.
    const Case cases[] = {
        {"take.mp3", "keeper.mp3", "take.wav", "keeper.mp3"},
        {"take.wav", "keeper.wav", "keeper.wav", "take.mp3"},
        {"other.mid", "keeper.mid", "take.wav", "take.mp3"},
    };
    s->show();
    // The click goes to the native window, which has to be exposed before it can receive input.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    for (const Case& c : cases) {
        // An earlier case has moved one of these files away and left a "keeper" behind. Recreating
        // the sources and removing the targets keeps the existence check below from passing on
        // leftovers.
        for (const char* n : {"take.wav", "take.mp3", "other.mid"}) file(QLatin1String(n), "data");
        for (const char* n : {"keeper.wav", "keeper.mp3", "keeper.mid"})
            QFile::remove(joinPath(SongsFolder(), QLatin1String(n)));
        s->InputPath->setText(joinPath(SongsFolder(), QStringLiteral("take.wav")));
        s->OutPutPath->setText(joinPath(SongsFolder(), QStringLiteral("take.mp3")));
        s->Text6->setText(joinPath(SongsFolder(), QLatin1String(c.current)));
        dialogs().queueAnswer(joinPath(SongsFolder(), QLatin1String(c.chosen)));
        // The player's fifth button, "Save As", clicked where it stands.
        QWidget* save = s->Btnbc[5];
        // Sent to the window in window coordinates, not to the button itself, so the click also
        // has to find its way to the right widget.
        QTest::mouseClick(s->windowHandle(), Qt::LeftButton, Qt::NoModifier, save->mapTo(s, save->rect().center()));
        EXPECT_EQ(s->Text6->text(), joinPath(SongsFolder(), QLatin1String(c.chosen))) << c.current;
        EXPECT_EQ(s->InputPath->text(), joinPath(SongsFolder(), QLatin1String(c.wavBox))) << c.current;
        EXPECT_EQ(s->OutPutPath->text(), joinPath(SongsFolder(), QLatin1String(c.mp3Box))) << c.current;
        EXPECT_TRUE(QFileInfo::exists(joinPath(SongsFolder(), QLatin1String(c.chosen)))) << c.current;
    }
}

TEST_F(PlayerTest, AFailedMoveIsReportedAndKeepsBothFiles)
{
    const QString wav = file(QStringLiteral("take.wav"), "new");
    s->Text6->setText(wav);
    // A folder of that name cannot be replaced by the file.
    const QString target = joinPath(SongsFolder(), QStringLiteral("old.wav"));
    // The inner folder makes the target a directory that is not empty, and its survival is checked
    // below.
    ASSERT_TRUE(QDir().mkpath(joinPath(target, QStringLiteral("inside"))));
    dialogs().queueAnswer(target);
    s->Cmd2_Click(5);
    EXPECT_FALSE(s->erboxText().contains(QLatin1String("has been saved as")));
    EXPECT_EQ(s->erboxText(), QStringLiteral("Could not save take.wav as old.wav"));
    EXPECT_EQ(test::readFile(wav), QByteArray("new"));
    EXPECT_TRUE(QFileInfo(joinPath(target, QStringLiteral("inside"))).isDir());
    // After a failed move the player's box must still name the source, which is where the file
    // remains.
    EXPECT_EQ(s->Text6->text(), wav);
    // A folder that does not exist.
    dialogs().queueAnswer(joinPath(folder(), QStringLiteral("none/new.wav")));
    s->Cmd2_Click(5);
    EXPECT_EQ(s->erboxText(), QStringLiteral("Could not save take.wav as new.wav"));
    EXPECT_EQ(test::readFile(wav), QByteArray("new"));
}

TEST_F(PlayerTest, SaveAsOverAnExistingFileReplacesItOnlyByTheMove)
{
    const QString wav = file(QStringLiteral("take.wav"), "new");
    const QString old = file(QStringLiteral("old.wav"), "old");
    s->Text6->setText(wav);
    dialogs().queueAnswer(old);
    s->Cmd2_Click(5);
    EXPECT_EQ(test::readFile(old), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(wav));
    // No file with this suffix may remain beside the target once the replacement has succeeded.
    EXPECT_FALSE(QFileInfo::exists(old + QStringLiteral(".melvora-old")));
    // Saving a file onto itself is refused.
    s->Text6->setText(old);
    dialogs().queueAnswer(old);
    s->Cmd2_Click(5);
    EXPECT_EQ(s->erboxText(), QStringLiteral("Can't rename as old.wav"));
    EXPECT_EQ(test::readFile(old), QByteArray("new"));
}

// The player's Save As names the file by the save dialog's one rule, whatever
// the file's type: a name typed without the type gets it, a name that ends
// with it (in any case) keeps it, a name of another type gets it after that.
TEST_F(PlayerTest, SaveAsKeepsTheFilesTypeByTheDialogsOneRule)
{
    struct Case {
        const char* source;
        const char* typed;
        const char* saved;
    };
    // Only the source's own type counts as already present: "keep3.mp3" from a WAV becomes
    // "keep3.mp3.wav", and the ".v2" in "lamb.v2" is treated as part of the name, giving
    // "lamb.v2.sng".
    const Case cases[] = {
        {"a.wav", "keep", "keep.wav"},     {"b.wav", "keep2.WAV", "keep2.WAV"}, {"c.wav", "keep3.mp3", "keep3.mp3.wav"},
        {"d.mp3", "song", "song.mp3"},     {"e.mid", "tune", "tune.mid"},       {"f.ogg", "other", "other.ogg"},
        {"g.sng", "lamb.v2", "lamb.v2.sng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString source = file(QLatin1String(c.source), "the file");
        s->Text6->setText(source);
        dialogs().clear();
        dialogs().queueAnswer(joinPath(SongsFolder(), QLatin1String(c.typed)));
        s->Cmd2_Click(5);
        EXPECT_EQ(test::readFile(joinPath(SongsFolder(), QLatin1String(c.saved))), QByteArray("the file"))
            << qPrintable(s->erboxText());
        EXPECT_FALSE(QFileInfo::exists(source));
    }
}

TEST_F(PlayerTest, SaveAsOfAMissingFileOrACancelledDialog)
{
    s->Text6->setText(joinPath(SongsFolder(), QStringLiteral("none.wav")));
    s->Cmd2_Click(5);
    EXPECT_EQ(s->erboxText(), QStringLiteral("Invalid source file"));
    // The source is checked before the dialog is shown, so a missing file never gets as far as
    // asking for a name.
    EXPECT_TRUE(dialogs().shown().empty());
    s->Text6->setText(file(QStringLiteral("x.mid")));
    dialogs().queueCancel();
    s->Cmd2_Click(5);
    EXPECT_EQ(s->erboxText(), QStringLiteral("Cancelled"));
}

// ------------------------------------------------------------------ chrome

TEST_F(PlayerTest, ToolbarTipsOncePerEntryAndNotWhilePlaying)
{
    // In this style the tip text is set on the label itself, where the test can read it; with 0 it
    // goes through the shared tooltip instead.
    ToolTextType = 2;
    s->show();
    test::WindowPointer p;
    p.moveTo(s->Lb1[2], QPoint(3, 3));
    EXPECT_EQ(s->Lb1[2]->toolTip(), QStringLiteral("Play from File"));
    EXPECT_EQ(TipTitle, QStringLiteral("Play"));
    EXPECT_EQ(s->LastTipIndex, 2);
    // Equal cache keys mean both labels show the same pixmap, which checks the face without
    // comparing pixels.
    EXPECT_EQ(s->btn(2)->pixmap().cacheKey(), s->Btnup->pixmap().cacheKey());
    // Cleared by hand so that a second tip, if one were set by the next move, would show up.
    s->Lb1[2]->setToolTip(QString());
    p.moveTo(s->Lb1[2], QPoint(5, 5));   // on within the same button: no new tip
    EXPECT_TRUE(s->Lb1[2]->toolTip().isEmpty());
    // Called directly instead of waiting for the timer. It forgets the last entry, puts the
    // resting face back and stops the timer.
    s->Timer1_Timer();
    EXPECT_EQ(s->LastTipIndex, 0);
    EXPECT_FALSE(TipShowing);
    EXPECT_EQ(s->btn(2)->pixmap().cacheKey(), s->btn(0)->pixmap().cacheKey());
    EXPECT_FALSE(s->Timer1->isActive());
    IsPlaying = true;
    p.moveTo(s->Lb1[5]);
    EXPECT_TRUE(s->Lb1[5]->toolTip().isEmpty());
    // The suppressed entry is not remembered, so entering the same button after playing still
    // gives its tip.
    EXPECT_EQ(s->LastTipIndex, 0);
    IsPlaying = false;
    p.moveTo(s->Lb1[5], QPoint(3, 3));
    EXPECT_EQ(s->Lb1[5]->toolTip(), QStringLiteral("Save File As"));
    // Global, so it is put back for whichever test runs next.
    ToolTextType = 0;
}

TEST_F(PlayerTest, ToolbarTipsGoThroughTheSharedTooltip)
{
    ToolTextType = 0;
    ExToolTip& tip = CreateSharedToolTip();
    s->show();
    {
        // The pointer lives in its own scope so that it is gone before the shared tooltip is
        // released.
        test::WindowPointer p;
        p.moveTo(s->Lb1[4]);
        // The pointer is over the label, but the tip is owned by the Btnbc widget of the same
        // index.
        EXPECT_EQ(tip.owner(), s->Btnbc[4]);
        EXPECT_EQ(TipText, QStringLiteral("Stop Playing"));
        EXPECT_TRUE(s->Lb1[4]->toolTip().isEmpty());
    }
    ReleaseSharedToolTip();
}

TEST_F(PlayerTest, ActionButtonFacesSlideAndTheBackgroundResetsThem)
{
    // The second argument is the held mouse button: hovering with none gives -200, moving with the
    // left one down gives -360, and -400 is the face at rest.
    s->LBLBtn_MouseMove(2, 0);
    EXPECT_EQ(s->BtnClrTop(2), -200);
    s->LBLBtn_MouseMove(2, 1);
    EXPECT_EQ(s->BtnClrTop(2), -360);
    const QPoint caption = s->Label1[3]->pos();
    s->LBLBtn_MouseDown(3);
    EXPECT_EQ(s->BtnClrTop(3), -200);
    EXPECT_EQ(s->Label1[3]->pos(), caption + QPoint(1, 1));
    s->LBLBtn_MouseUp(3);
    EXPECT_EQ(s->BtnClrTop(3), -400);
    EXPECT_EQ(s->Label1[3]->pos(), caption);
    // Stopped first, so that finding it active afterwards proves the background move started it.
    s->Timer1->stop();
    s->Ibak5_MouseMove(10, 10);
    EXPECT_EQ(s->BtnClrTop(2), -400);
    EXPECT_TRUE(s->Timer1->isActive());
    // The same position again: every face at rest, the timer not re-armed.
    s->Timer1->stop();
    s->LBLBtn_MouseMove(4, 0);
    s->Ibak5_MouseMove(10, 10);
    EXPECT_EQ(s->BtnClrTop(4), -400);
    EXPECT_FALSE(s->Timer1->isActive());
}

TEST_F(PlayerTest, BusyStateLeavesOnlyStopRecording)
{
    s->DisableRecording();
    // Index 1, the stop button for recording, is left out here because it must stay usable while
    // all the others are off.
    for (int i : {0, 2, 3, 4, 5}) EXPECT_FALSE(s->PicBtn[static_cast<size_t>(i)]->isEnabled()) << i;
    EXPECT_TRUE(s->PicBtn[1]->isEnabled());
    EXPECT_FALSE(s->Lmnu[1]->isEnabled());
    EXPECT_FALSE(s->Picture7->isEnabled());
    s->EnableRecording();
    for (int i = 0; i <= 5; ++i) EXPECT_TRUE(s->PicBtn[static_cast<size_t>(i)]->isEnabled()) << i;
    EXPECT_TRUE(s->Picture4->isEnabled());
}

TEST_F(PlayerTest, SongPlaybackDrivesTheProgressThroughTheStudio)
{
    RecordWindow& w = Record().get();
    // The cast converts to the base class before comparing, so the check is that song playback
    // reaches this very studio through the RecordWindow interface.
    EXPECT_EQ(&w, static_cast<RecordWindow*>(s));
    EXPECT_EQ(w.P2Width(), s->P2->width());
    w.setL2Width(100);
    w.setStatus(QStringLiteral("42 %"));
    EXPECT_EQ(s->L2->width(), 100);
    EXPECT_EQ(s->Status->text(), QStringLiteral("42 %"));
}

} // namespace
} // namespace melvora
