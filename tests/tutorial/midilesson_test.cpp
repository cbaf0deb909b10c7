// The Midi lesson with scripted dialogs on the test media devices: the demo
// song saved through the composer's Save as a Standard MIDI File (the very
// bytes the song core's export builds), opened in the studio and played there.
#include "composer/composerwindow.h"
#include "platform/folders.h"
#include "platform/media.h"
#include "recording/mp3encoding.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/midiexport.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonstep.h"
#include "tutorial_harness.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace melvora {
namespace {

const QStringList MidiLessonTips = {
    QStringLiteral("Click the 'File open' button on the toolbar and select a *.sng score file to open.\r\n"
                   "Alternatively, compose a new score by drawing some notes on the music tableau.It isn't necessary "
                   "to use a saved file to create a MID file. However, you must be careful to save a score as an "
                   "'*.sng' file if you want to edit it later, since you can't edit a MID file directly.\r\n") +
        test::CloseToContinue,
    QStringLiteral("Now save the score in MID format. You will be prompted to enter a file name, then click 'OK'. "
                   "\r\nIf you do not wish to save the file, click 'Cancel' ") +
        test::CloseToContinue,
    QStringLiteral("To play from a file, open the Recording Toolbar. \r\n") + test::CloseToContinue,
    QStringLiteral("Now select the file you just saved. You will be prompted to select a filename, and to click "
                   "OK.\r\n") +
        test::CloseToContinue,
    QStringLiteral("Now  click button #2 (Play). \r\n") + test::CloseToContinue,
};

class MidiLessonTest : public test::StudioTutorialTest {
protected:
    void TearDown() override
    {
        letStudioGo();
        resetStudioRecordings();
        TutorialTest::TearDown();
    }
    QStringList plays() { return media().trace().filter(QStringLiteral("play ") + PlayerAlias); }
    // What the song core's export makes of the current song.
    static QByteArray exportedSong()
    {
        form1().FindEndOfSong();
        const long n = BuildMidiImage(SongLength);
        return QByteArray(reinterpret_cast<const char*>(MidiBytes.data()), static_cast<qsizetype>(n));
    }
};

TEST_F(MidiLessonTest, WholeLessonSavesTheDemoSongAsMidiAndPlaysItInTheStudio)
{
    WizardWindow& wiz = openTutorial();

    dialogs().queueCancel();
    wiz.L1M_Click(1);
    ASSERT_EQ(dialogs().shown().size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].title, QStringLiteral("Open Score File"));
    ASSERT_EQ(modals().tips().size(), 1u);
    EXPECT_TRUE(modals().tips()[0].setupVisible);   // the setup window shows with the tip
    EXPECT_EQ(frmsetup().parentWidget(), static_cast<QWidget*>(&wiz));
    EXPECT_EQ(CurrentFileName, mediaFile(QStringLiteral("104.sng")));
    EXPECT_FALSE(QFileInfo::exists(CurrentFileName));
    const QByteArray expected = exportedSong();
    ASSERT_GT(expected.size(), 14);

    const QString mid = joinPath(SongsFolder(), QStringLiteral("333.mid"));
    dialogs().queueAnswer(joinPath(SongsFolder(), QStringLiteral("333")), 2);   // the MIDI filter
    wiz.L1M_Click(2);
    ASSERT_EQ(dialogs().shown().size(), 2u);
    EXPECT_EQ(dialogs().shown()[1].title, QStringLiteral("Save music file"));
    // Saved where the studio's open dialog will look: the user's Songs.
    EXPECT_EQ(QFileInfo(dialogs().shown()[1].initDir).absolutePath(), QFileInfo(SongsFolder()).absoluteFilePath());
    EXPECT_EQ(CurrentFileName, mid);
    EXPECT_EQ(test::readFile(mid), expected);

    wiz.L1M_Click(3);
    ASSERT_NE(studioIfLoaded(), nullptr);
    RecordStudio& s = studio();
    EXPECT_TRUE(s.isVisible());

    dialogs().queueAnswer(mid);
    wiz.L1M_Click(4);
    ASSERT_EQ(dialogs().shown().size(), 3u);
    EXPECT_EQ(dialogs().shown()[2].title, QStringLiteral("Open File"));
    EXPECT_EQ(QFileInfo(dialogs().shown()[2].initDir).absoluteFilePath(), QFileInfo(SongsFolder()).absoluteFilePath());
    EXPECT_EQ(s.Text6->text(), mid);
    EXPECT_TRUE(s.Optsourcemid->isChecked());

    IsPaused = true;
    media().setFileLength(mid, 1500);
    media().clearTrace();
    const double t0 = vclock().now();
    wiz.L1M_Click(5);
    EXPECT_FALSE(IsPaused);
    EXPECT_EQ(plays().size(), 1);
    EXPECT_EQ(media().trace().filter(QStringLiteral("open ")).filter(mid).size(), 1);
    EXPECT_GE(vclock().now() - t0, 1.5);   // the step returns when the file has played
    EXPECT_TRUE(media().trace().filter(QStringLiteral("capture")).isEmpty());

    EXPECT_EQ(modals().tipTexts(), MidiLessonTips);
}

TEST_F(MidiLessonTest, TheComposerHoldsTheDemoSongWhateverTheOpenDialogDid)
{
    WizardWindow& wiz = openTutorial(false);
    dialogs().queueCancel();
    wiz.L1M_Click(1);
    const QByteArray demo = exportedSong();
    // Without tips the dialog comes at once and the setup window stays hidden.
    EXPECT_EQ(dialogs().shown().size(), 1u);
    EXPECT_FALSE(frmsetup().isVisible());
    // Another song, saved and then opened by the user in step 1.
    form1().ClearAll();
    NoteArray(0, 0) = 72;
    ChannelInUse[0] = -1;
    const QString other = joinPath(SongsFolder(), QStringLiteral("other.sng"));
    CurrentFileName = other;
    form1().SavePoliFile();
    ASSERT_TRUE(QFileInfo::exists(other));
    dialogs().queueAnswer(other);
    wiz.L1M_Click(1);
    EXPECT_EQ(exportedSong(), demo);
    EXPECT_EQ(CurrentFileName, mediaFile(QStringLiteral("104.sng")));
    EXPECT_TRUE(modals().tips().empty());
}

TEST_F(MidiLessonTest, SaveCancelledOrAsSongFile)
{
    WizardWindow& wiz = openTutorial(false);
    dialogs().queueCancel();
    wiz.L1M_Click(1);
    dialogs().queueCancel(2);
    wiz.L1M_Click(2);
    EXPECT_FALSE(QFileInfo::exists(joinPath(SongsFolder(), QStringLiteral("333.mid"))));
    dialogs().queueAnswer(joinPath(SongsFolder(), QStringLiteral("333")), 1);   // the song filter
    wiz.L1M_Click(2);
    EXPECT_TRUE(QFileInfo::exists(joinPath(SongsFolder(), QStringLiteral("333.sng"))));
    EXPECT_FALSE(QFileInfo::exists(joinPath(SongsFolder(), QStringLiteral("333.mid"))));
}

// Step 5 plays the studio's current file only when its name ends in "mid",
// in any case; it works also before the studio was shown.
TEST_F(MidiLessonTest, PlayStepPlaysOnlyMidiFiles)
{
    WizardWindow& wiz = openTutorial(false);
    const QString upper = joinPath(SongsFolder(), QStringLiteral("TUNE.MID"));
    const QString song = joinPath(SongsFolder(), QStringLiteral("tune.sng"));
    ASSERT_TRUE(test::writeFile(upper, "MThd"));
    ASSERT_TRUE(test::writeFile(song, "song"));
    media().setFileLength(upper, 1000);
    const struct {
        QString text;
        int plays;
    } cases[] = {{upper, 1}, {song, 0}, {QString(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.text));
        studio().Text6->setText(c.text);
        IsPaused = true;
        media().clearTrace();
        midi().clear();
        wiz.L1M_Click(5);
        EXPECT_EQ(plays().size(), c.plays);
        EXPECT_EQ(IsPaused, c.plays == 0);
        EXPECT_FALSE(IsPlaying);
    }
    EXPECT_FALSE(studio().isVisible());
}

TEST_F(MidiLessonTest, OpenInTheStudioBeforeItIsShownAndCancelled)
{
    WizardWindow& wiz = openTutorial(false);
    dialogs().queueCancel();
    wiz.L1M_Click(4);
    ASSERT_NE(studioIfLoaded(), nullptr);
    EXPECT_EQ(dialogs().shown().size(), 1u);
    EXPECT_TRUE(studio().Text6->text().isEmpty());
    EXPECT_FALSE(studio().isVisible());
    // The heading "To play the MID file:" and unknown indexes do nothing.
    for (int i : {0, 6, -1}) wiz.L1M_Click(i);
    EXPECT_EQ(wiz.L1M2->text(), QStringLiteral("To play the MID file:"));
    EXPECT_EQ(dialogs().shown().size(), 1u);
}

} // namespace
} // namespace melvora
