// The CD writer window on the scripted burner.
#include "recording/cdwriter.h"
#include "backends/backends.h"
#include "test_support.h"
#include "wav_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace melvora {
namespace {

using Step = ScriptedBurner::Step;

// Runs the CD writer window against a scripted burner, so no drive or disc is needed. SetUp
// installs the burner, a test fills in its drives, tracks and steps, and load() then opens the
// window on it. The tests press the window's buttons through their click handlers and compare what
// the widgets, the message boxes and the burner's log show. Drives have to be set before load(),
// since the window reads them while it loads; two tests leave the window closed or work on the
// libburn burner instead.
class CDWriterTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        auto b = std::make_unique<ScriptedBurner>();
        // The plain pointer is taken before the move, which leaves b empty.
        burner_ = b.get();
        setBurner(std::move(b));
    }
    void TearDown() override
    {
        // The window is destroyed while its burner is still installed; only then is the burner
        // replaced. After that burner_ must not be used.
        w.reset();
        setBurner(nullptr);
        MelvoraTest::TearDown();
    }
    ScriptedBurner& b() { return *burner_; }
    // A loaded window with one writer (speeds 1411 and 706), the disclaimer accepted.
    void load(int answer = vbYes)
    {
        // Only an empty list gets this default, so a test that wants other drives fills the list
        // before it calls load().
        if (b().drives.empty()) b().drives.push_back({"E", "ACME", "CDRW-52", "1.0", 3, {1411, 706}, true});
        // Queued before Form_Load, because the question is asked inside that call.
        msgs().queueAnswer(answer);
        w = std::make_unique<CDWriter>();
        w->Form_Load();
    }
    QStringList items(QComboBox* c)
    {
        QStringList l;
        for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
        return l;
    }
    std::unique_ptr<CDWriter> w;
private:
    // Not owned: the object was handed to setBurner, and this pointer serves to script it and read
    // its log.
    ScriptedBurner* burner_ = nullptr;
};

TEST_F(CDWriterTest, EveryDriveIsExaminedAndOnlyWritersListed)
{
    b().drives = {{"D", "A", "ROM", "1", 4, {}, true},
                  {"E", "B", "R", "2", 1, {}, true},
                  {"F", "C", "RW", "3", 2, {}, false},   // cannot be opened
                  {"G", "D", "RW", "4", 2, {}, true}};   // the last one counts too
    load();
    EXPECT_EQ(items(w->cboDrv), (QStringList{"E: B R 2", "G: D RW 4"}));
    EXPECT_TRUE(w->loaded());
    EXPECT_TRUE(w->isVisible());
    // The first drive listed becomes the current one, not the first examined: D was passed over.
    EXPECT_EQ(w->CurrentDevice, "dev:E");
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].title, "Audio CD Writer Alpha 1");
    EXPECT_EQ(msgs().shown()[0].style, vbYesNo | vbQuestion);
    EXPECT_TRUE(msgs().shown()[0].text.startsWith("This is an Alpha Release component"));
}

TEST_F(CDWriterTest, SpeedListWithMaxSelected)
{
    b().drives = {{"E", "A", "B", "C", 1, {1411, 706, 175}, true}};
    load();
    // The factor is cut to a whole number, not rounded: 175 is just under a quarter of 706, which
    // shows as 4x, and so it shows as 0x.
    EXPECT_EQ(items(w->cboSpeed), (QStringList{"1411 KB/s (8x)", "706 KB/s (4x)", "175 KB/s (0x)", "Max."}));
    EXPECT_EQ(w->cboSpeed->currentText(), "Max.");
    // This number stands behind "Max." and is what a burn passes on to SetSpeed when the choice is
    // left alone.
    EXPECT_EQ(w->cboSpeed->currentData().toInt(), 65535);
}

TEST_F(CDWriterTest, WindowUnloadsWithoutInterfacesDriveOrConsent)
{
    // A null text means that only the title is compared.
    struct Case { const char* name; bool interfaces; bool drive; int answer; const char* text; const char* title; };
    const Case cases[] = {
        {"no interfaces", false, true, vbOK, "No interfaces found.", "Melvora"},
        {"no drive", true, false, vbOK,
         "You need CD Burner Hardware to run this component. \nNo CD Burner Hardware was found on your computer",
         "Missing CD Burner Hardware"},
        {"declined", true, true, vbNo, nullptr, "Audio CD Writer Alpha 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        msgs().clear();
        b().log.clear();
        b().interfaces = c.interfaces;
        b().drives.clear();
        // A drive that is no writer is put in instead of leaving the list empty, since load()
        // would add its default writer to an empty list.
        if (c.drive) b().drives.push_back({"E", "A", "B", "C", 1, {}, true});
        else b().drives.push_back({"D", "A", "ROM", "C", 4, {}, true});
        load(c.answer);
        EXPECT_FALSE(w->loaded());
        EXPECT_FALSE(w->isVisible());
        ASSERT_EQ(msgs().shown().size(), 1u);
        if (c.text) {
            EXPECT_EQ(msgs().shown()[0].text, c.text);
        }
        EXPECT_EQ(msgs().shown()[0].title, c.title);
        // Giving up during the load still has to shut the burner interface down, whichever of the
        // three reasons it was.
        EXPECT_TRUE(b().log.contains("Shutdown"));
    }
}

TEST_F(CDWriterTest, TrackRowsAndTheNinetyNineTrackLimit)
{
    load();
    // These go straight into the burner, behind the window's back, and leave room for two more
    // below 99.
    for (int i = 0; i < 97; ++i) b().tracks.add(QStringLiteral("/m/t%1.wav").arg(i), 187);
    // Five files at once (folder and names separated by NUL): two fit.
    dialogs().queueAnswer(QStringLiteral("/music") + QChar(0) + "a.wav" + QChar(0) + "b.wav" + QChar(0) + "c.wav"
                          + QChar(0) + "d.wav" + QChar(0) + "e.wav");
    msgs().clear();
    w->cmdAddFile_Click();
    EXPECT_EQ(b().TrackCount(), 99);
    // One message for the three files left over: adding stops at the first that does not fit
    // instead of complaining about each.
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "Only 99 tracks allowed!");
    EXPECT_EQ(msgs().shown()[0].style, vbExclamation);
    EXPECT_EQ(b().TrackFile(98), "/music/b.wav");
    // All 99 rows are there although the window added only two itself, so the list is filled from
    // the burner's tracks and not just appended to.
    ASSERT_EQ(w->lstTracks->topLevelItemCount(), 99);
    QTreeWidgetItem* first = w->lstTracks->topLevelItem(0);
    EXPECT_EQ(first->text(0), " 01");
    // 187 seconds are 3 minutes and 7 seconds.
    EXPECT_EQ(first->text(1), "03:07 min");
    EXPECT_EQ(first->text(2), "/m/t0.wav");
    EXPECT_EQ(w->lstTracks->topLevelItem(98)->text(0), " 99");
}

TEST_F(CDWriterTest, RefusedFileSaysSoAndTracksMove)
{
    load();
    msgs().clear();
    // The refused name stands between two good ones, to show that the rest of the selection is
    // still added after a refusal.
    dialogs().queueAnswer(QStringLiteral("/m") + QChar(0) + "one.wav" + QChar(0) + "refused.txt" + QChar(0) + "two.wav");
    w->cmdAddFile_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "/m/refused.txt\n is not supported.");
    ASSERT_EQ(w->lstTracks->topLevelItemCount(), 2);
    // The buttons act on the current row. Moving row 1 up gives two.wav, one.wav; row 0 is then
    // picked explicitly, so the removal takes two.wav and leaves one.wav.
    w->lstTracks->setCurrentItem(w->lstTracks->topLevelItem(1));
    w->cmdMoveUp_Click();
    EXPECT_EQ(b().TrackFile(0), "/m/two.wav");
    w->lstTracks->setCurrentItem(w->lstTracks->topLevelItem(0));
    w->cmdRemFile_Click();
    EXPECT_EQ(b().TrackCount(), 1);
    EXPECT_EQ(w->lstTracks->topLevelItem(0)->text(2), "/m/one.wav");
    w->cmdAddFile_Click();   // cancelled dialog: nothing
    EXPECT_EQ(b().TrackCount(), 1);
}

TEST_F(CDWriterTest, BurnEventsDriveTheBarsAndStatus)
{
    load();
    b().tracks.add("/m/a.wav", 10);
    b().tracks.add("/m/b.wav", 10);
    // Seven steps give seven samples below. The numbers of a WriteProgress are the percentage of
    // the track and the count for the total bar.
    b().steps = {{Step::StartCaching}, {Step::CacheProgress, 40}, {Step::StartWriting},
                 {Step::WriteProgress, 50, 1}, {Step::ClosingTrack}, {Step::ClosingSession}, {Step::Finished}};
    QStringList status;
    std::vector<int> track, total;
    bool disabledMeanwhile = true;
    // Called within cmdBurn_Click after each step has reached the window, so a sample shows the
    // effect of its own step and all are in when the click returns.
    b().duringBurn = [&](int) {
        status << w->sbar->text();
        track.push_back(w->prgTrack->value());
        total.push_back(w->prgTotal->value());
        disabledMeanwhile = disabledMeanwhile && !w->cmdBurn->isEnabled() && !w->cboSpeed->isEnabled();
        w->close();   // refused while the disc is written
    };
    msgs().clear();
    w->cmdBurn_Click();
    EXPECT_EQ(status, (QStringList{"Caching track...", "Caching track...", "Writing track...", "Writing track...",
                                   "Closing track...", "Closing session...", "Finished."}));
    // StartWriting does not reset the bar: it keeps the 40 from caching until the write reports
    // 50.
    EXPECT_EQ(track, (std::vector<int>{0, 40, 40, 50, 50, 50, 50}));
    // The total counts tracks: 1 comes with the WriteProgress step, and Finished fills it up to
    // the 2 tracks on the disc.
    EXPECT_EQ(total, (std::vector<int>{0, 0, 0, 1, 1, 1, 2}));
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(w->loaded());
    EXPECT_TRUE(w->isVisible());
    // The last number is the speed chosen in the list, here the 65535 of "Max.".
    EXPECT_TRUE(b().log.contains("SetSpeed dev:E 65535 65535"));
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "Finished.");
    EXPECT_TRUE(w->cmdBurn->isEnabled());
    w->Image1_Click();   // closes once the write is over
    EXPECT_FALSE(w->loaded());
}

TEST_F(CDWriterTest, ResultCodesAndTheirMessages)
{
    load();
    const char* texts[] = {"Could not send write parameters page.", "Write error (Buffer Underrun?",
                           "Could not access a file.", "Error closing track.", "Error closing session.",
                           "Synchronizing cache failed.", "Invalid medium.", "Disk isn't empty!", nullptr,
                           "Could not get next writable address.", "Finished."};
    // Code 8 has a null entry and code 11 lies past the end of the table; both must end without a
    // message.
    for (int code = 0; code <= 11; ++code) {
        SCOPED_TRACE(code);
        msgs().clear();
        b().result = code;
        // The first entry is 1411 KB/s, which the SetSpeed line checked after the loop must carry.
        w->cboSpeed->setCurrentIndex(0);
        w->cmdBurn_Click();
        const char* text = code <= 10 ? texts[code] : nullptr;
        if (text) {
            ASSERT_EQ(msgs().shown().size(), 1u);
            EXPECT_EQ(msgs().shown()[0].text, text);
            EXPECT_EQ(msgs().shown()[0].style, vbOKOnly);
        } else {
            EXPECT_TRUE(msgs().shown().empty());
        }
        // The controls come back after every result, failures and silent codes included; otherwise
        // the window could not be used for another try.
        for (QWidget* c : {static_cast<QWidget*>(w->cmdAddFile), static_cast<QWidget*>(w->cmdBurn),
                           static_cast<QWidget*>(w->cboDrv)})
            EXPECT_TRUE(c->isEnabled());
    }
    EXPECT_TRUE(b().log.contains("SetSpeed dev:E 65535 1411"));
}

TEST_F(CDWriterTest, DecliningAfterASpeedFailureWritesNothing)
{
    load();
    // Makes setting the speed fail for both clicks below, so the answer alone decides whether the
    // disc is written.
    b().speedSets = false;
    msgs().clear();
    msgs().queueAnswer(vbNo);
    w->cmdBurn_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "Could not set writing speed.\nContinue?");
    // Checked before the second click, which does log a burn.
    EXPECT_FALSE(b().log.contains("BurnDisc dev:E"));
    EXPECT_TRUE(w->cmdBurn->isEnabled());
    EXPECT_TRUE(w->cboSpeed->isEnabled());
    msgs().queueAnswer(vbYes);
    w->cmdBurn_Click();
    EXPECT_TRUE(b().log.contains("BurnDisc dev:E"));
}

TEST(CDWriterFormat, TrackTimes)
{
    // Minutes run on past 59 instead of turning into hours: 7400 = 123 * 60 + 20.
    const std::pair<int, const char*> cases[] = {{187, "03:07"}, {7400, "123:20"}, {59, "00:59"}, {100, "01:40"}, {0, "00:00"}};
    for (const auto& [s, text] : cases) EXPECT_EQ(CDWriter::FormatTrackTime(s), text);
}


// A pipe, a device or a folder picked in the Add files dialog is refused at
// once with its reason; the regular file beside it is listed.
TEST_F(CDWriterTest, AListedPipeOrFolderIsRefusedAtOnce)
{
    load();
    const QDir dir(folder());
    const QString pipe = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString sub = dir.filePath(QStringLiteral("folder.wav"));
    ASSERT_TRUE(QDir().mkpath(sub));
    for (const QString& bad : {pipe, sub}) {
        SCOPED_TRACE(qPrintable(bad));
        msgs().clear();
        // The bad name comes first, so good.wav is reached only if the refusal does not end the
        // loop.
        dialogs().queueAnswer(folder() + QChar(0) + QFileInfo(bad).fileName() + QChar(0) + QStringLiteral("good.wav"));
        EXPECT_FALSE(test::readFromPipe(pipe, [&] { w->cmdAddFile_Click(); }));
        ASSERT_EQ(msgs().shown().size(), 1u);
        // Only the start is compared, because the reason follows it and differs between a pipe and
        // a folder.
        EXPECT_TRUE(msgs().shown()[0].text.startsWith(QStringLiteral("The file \"%1\" could not be opened.").arg(bad)))
            << qPrintable(msgs().shown()[0].text);
        // Tracks of the earlier round stay in the burner, hence the look at the last one and the
        // search through them all.
        EXPECT_EQ(b().TrackFile(b().TrackCount() - 1), dir.filePath(QStringLiteral("good.wav")));
        for (int i = 0; i < b().TrackCount(); ++i) EXPECT_NE(b().TrackFile(i), bad);
    }
}

// The libburn burner reads a track only through the safe open: a pipe is
// refused without waiting for a writer, a WAV is listed with its length.
TEST_F(CDWriterTest, TheDiscBurnerRefusesAPipeAndListsAWav)
{
    // Used directly and not installed with setBurner; no window is loaded, and only its track list
    // is exercised.
    std::unique_ptr<Burner> real = createLibburnBurner({});
    const QDir dir(folder());
    const QString pipe = dir.filePath(QStringLiteral("track.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Starts as true, so the check below also fails if AddTrack was never called.
    bool added = true;
    EXPECT_FALSE(test::readFromPipe(pipe, [&] { added = real->AddTrack(pipe); }));
    EXPECT_FALSE(added);
    EXPECT_EQ(real->TrackCount(), 0);

    const QString wav = dir.filePath(QStringLiteral("three.wav"));
    QFile out(wav);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 3 * 44100 = 132300 frames, which at 44100 a second make the 3 seconds expected below.
    out.write(test::makeWav({}, 3 * 44100, test::tone(440, 44100)));
    // Closed before AddTrack opens the file by its path, so that no bytes are still held in the
    // write buffer.
    out.close();
    ASSERT_TRUE(real->AddTrack(wav));
    ASSERT_EQ(real->TrackCount(), 1);
    EXPECT_EQ(real->TrackLength(0), 3);
}

} // namespace
} // namespace melvora
