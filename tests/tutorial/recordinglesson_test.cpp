// The Recording lesson on the test media devices and the virtual clock: the
// whole lesson from the tutorial window, the studio's controls it writes, the
// recordings it makes (one WAV each, never over an earlier one), and a second
// start while a recording runs.
#include "composer/composerwindow.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/media.h"
#include "recording/mp3encoding.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/songarray.h"
#include "song/songstate.h"
#include "tutorial/lessonstep.h"
#include "tutorial/lessontabs.h"
#include "tutorial_harness.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QFileInfo>
#include <functional>

namespace melvora {
namespace {

const QString CR = QStringLiteral("\r\n");
const QString RecordTip =
    QStringLiteral("In the Recording toolbar, click 'Start Recording'. Then wait until it stops at the end of the song.") +
    test::CloseToContinue;

// The tips of steps 1, 2, 3, 4, 5, 7, 8, 9, as the user reads them.
const QStringList RecordingLessonTips = {
    QStringLiteral("Click the 'Recording Toolbar'  button on the toolbar to open the Recording Toolbar.") + CR + test::CloseToContinue,
    QStringLiteral("Check your preferences. Click the 'Preferences'  tab in the Recording Toolbar. \r\n"
                   "Select the options that you want. In this case, we'll encode our song to MP3, and delete the "
                   "intermediate WAV file.\r\n"
                   "We will also record without showing the note position. The note position indicator tends to use "
                   "resources and slow down the tempo somewhat.\r\n"
                   "All other options remain in their default positions.\r\n"
                   "Before starting to record, make sure that your system's Recording Control settings are enabled, "
                   "otherwise wave files you record will be muted. \r\n"
                   "To Access the Recording Control, click the Volume Control button. Then click the Options, "
                   "Properties menu items.\r\n"
                   "Check the Recording option in the \"Adjust Volume for\" selection list.\r\n"
                   "In the Recording Control window, check the \"Select\" category for Recording, if available. \r\n"
                   "This configuration may vary depending on the make of your sound card and driver. See the Help "
                   "file for a detailed review of Recording Preferences.\r\n") +
        test::CloseToContinue,
    QStringLiteral("You can record from an SNG file, a MID file, or from notes drawn on the tableau. ") + CR + test::CloseToContinue,
    QStringLiteral("In this instance, we'll load an SNG file. In the Recording toolbar, click the 'Open File' button, "
                   "and follow the prompts to load a file for recording.") +
        test::CloseToContinue,
    RecordTip,
    QStringLiteral("Now we record from a MID file. ") + CR + test::CloseToContinue,
    QStringLiteral("First, we'll load a MID file. In the Recording toolbar, click the 'Open File' button, and follow "
                   "the prompts to load a file for recording.") +
        test::CloseToContinue,
    RecordTip,
};

class RecordingLessonTest : public test::StudioTutorialTest {
protected:
    void SetUp() override
    {
        StudioTutorialTest::SetUp();
        // The demo MIDI file plays for two seconds on the test player.
        media().setFileLength(mediaFile(QStringLiteral("333.mid")), 2000);
    }
    void TearDown() override
    {
        letStudioGo();
        resetStudioRecordings();
        RecordStudio::recordingNumberDraw() = nullptr;
        TutorialTest::TearDown();
    }
    // The WAV files in the Songs folder, sorted.
    static QStringList songsWavs()
    {
        QStringList out;
        for (const QString& n : QDir(SongsFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
            out << joinPath(SongsFolder(), n);
        return out;
    }
    int countTrace(const QString& text) const
    {
        return static_cast<int>(const_cast<RecordingLessonTest*>(this)->media().trace().count(text));
    }
    // The notes of channels 0..12 up to `last`.
    static std::vector<std::vector<int>> song(int last)
    {
        std::vector<std::vector<int>> out;
        for (int c = 0; c <= 12; ++c) out.push_back(notes(c, last));
        return out;
    }
};

TEST_F(RecordingLessonTest, WholeLessonRecordsTheDemoSongThenTheDemoMidiFile)
{
    WizardWindow& wiz = openTutorial();
    // Auto-encode is off in this run; the lesson itself changes no option.
    SaveSetting(SettingsSection, studiokeys::AutoEncode, QStringLiteral("0"));

    wiz.L1R_Click(1);
    ASSERT_NE(studioIfLoaded(), nullptr);
    RecordStudio& s = studio();
    EXPECT_TRUE(s.isVisible());
    EXPECT_FALSE(s.Check2->isChecked());

    wiz.L1R_Click(2);
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(s.parentWidget(), static_cast<QWidget*>(&wiz));
    EXPECT_FALSE(s.Check2->isChecked());
    EXPECT_TRUE(s.Check4->isChecked());

    wiz.L1R_Click(3);
    EXPECT_TRUE(media().trace().filter(QStringLiteral("capture")).isEmpty());

    wiz.L1R_Click(4);
    const QString demoSong = QDir::toNativeSeparators(mediaFile(QStringLiteral("104.sng")));
    EXPECT_EQ(CurrentFileName, demoSong);
    EXPECT_EQ(s.Text6->text(), demoSong);
    EXPECT_FALSE(QFileInfo::exists(demoSong));   // deleted right after loading
    EXPECT_TRUE(s.Optsourcesng->isChecked());
    EXPECT_EQ(s.Combo1->currentIndex(), 0);
    EXPECT_EQ(s.Combo1->currentText(), QStringLiteral("Notes (SNG)"));
    form1().FindEndOfSong();
    ASSERT_GT(SongLength, 0);
    const auto demo = song(SongLength);

    midi().clear();
    media().clearTrace();
    wiz.L1R_Click(5);
    // One capture, saved under a fresh name in the Songs folder while the song played.
    const QStringList afterSong = songsWavs();
    ASSERT_EQ(afterSong.size(), 1);
    const QString songWav = afterSong[0];
    EXPECT_EQ(countTrace(QStringLiteral("open new type waveaudio alias capture")), 1);
    EXPECT_EQ(countTrace(QStringLiteral("record capture")), 1);
    EXPECT_EQ(countTrace(QStringLiteral("save capture ") + songWav), 1);
    EXPECT_TRUE(test::readFile(songWav).startsWith("RIFF"));
    EXPECT_TRUE(s.erboxHistory().contains(QStringLiteral("Recording")));
    EXPECT_FALSE(midi().events().empty());   // the composer played its song meanwhile
    EXPECT_FALSE(RecordingActive);
    EXPECT_EQ(s.Text6->text(), songWav);
    const QByteArray songWavBytes = test::readFile(songWav);

    wiz.L1R_Click(7);
    wiz.L1R_Click(8);
    const QString demoMidi = QDir::toNativeSeparators(mediaFile(QStringLiteral("333.mid")));
    EXPECT_TRUE(demoMidi.endsWith(QDir::separator() + QStringLiteral("media") + QDir::separator() +
                                  QStringLiteral("333.mid")));
    EXPECT_EQ(CurrentFileName, demoMidi);
    EXPECT_EQ(s.Text6->text(), demoMidi);
    EXPECT_TRUE(QFileInfo::exists(demoMidi));   // stays for step 9
    EXPECT_TRUE(s.Optsourcemid->isChecked());
    EXPECT_FALSE(s.Optsourcesng->isChecked());
    EXPECT_EQ(s.Combo1->currentIndex(), 1);
    EXPECT_EQ(song(SongLength), demo);           // the composer's song is left alone

    media().clearTrace();
    dialogs().clear();
    const double t0 = vclock().now();
    wiz.L1R_Click(9);
    EXPECT_TRUE(dialogs().shown().empty());      // the named file is used, no dialog
    const QStringList afterMidi = songsWavs();
    ASSERT_EQ(afterMidi.size(), 2);
    const QString midiWav = afterMidi[0] == songWav ? afterMidi[1] : afterMidi[0];
    EXPECT_EQ(countTrace(QStringLiteral("open new type waveaudio alias capture")), 1);
    EXPECT_EQ(countTrace(QStringLiteral("save capture ") + midiWav), 1);
    EXPECT_TRUE(media().trace().filter(QStringLiteral("333.mid")).size() >= 1);
    EXPECT_GE(vclock().now() - t0, 2.0);         // recorded while the file played to its end
    EXPECT_TRUE(s.erboxHistory().contains(QStringLiteral("Recording source is 'File'. Opening File...")));
    // The earlier recording is untouched.
    EXPECT_EQ(test::readFile(songWav), songWavBytes);
    EXPECT_TRUE(QFileInfo::exists(demoMidi));

    EXPECT_EQ(modals().tipTexts(), RecordingLessonTips);
}

TEST_F(RecordingLessonTest, RepeatedRecordingsEachKeepTheirOwnFile)
{
    WizardWindow& wiz = openTutorial(false);
    SaveSetting(SettingsSection, studiokeys::AutoEncode, QStringLiteral("0"));
    wiz.L1R_Click(4);
    std::vector<std::pair<QString, QByteArray>> made;
    for (int round = 0; round < 3; ++round) {
        wiz.L1R_Click(5);
        const QString wav = studio().recordingWav();
        ASSERT_TRUE(QFileInfo::exists(wav)) << round;
        for (const auto& m : made) EXPECT_NE(m.first, wav);
        made.emplace_back(wav, test::readFile(wav));
    }
    EXPECT_EQ(songsWavs().size(), 3);
    for (const auto& m : made) EXPECT_EQ(test::readFile(m.first), m.second);
}

// The studio draws the name of each recording; a name whose WAV or MP3
// exists already is never taken, so no earlier file is deleted or replaced.
TEST_F(RecordingLessonTest, ARecordingNeverReplacesAFileOfTheNameItDrew)
{
    RecordStudio::recordingNumberDraw() = [] { return 7; };
    const QString earlierWav = joinPath(SongsFolder(), QStringLiteral("7.wav"));
    const QString earlierMp3 = joinPath(SongsFolder(), QStringLiteral("1.mp3"));
    ASSERT_TRUE(test::writeFile(earlierWav, "earlier take"));
    ASSERT_TRUE(test::writeFile(earlierMp3, "earlier mp3"));
    WizardWindow& wiz = openTutorial(false);
    SaveSetting(SettingsSection, studiokeys::AutoEncode, QStringLiteral("0"));
    wiz.L1R_Click(4);
    wiz.L1R_Click(5);
    wiz.L1R_Click(5);
    EXPECT_EQ(test::readFile(earlierWav), QByteArray("earlier take"));
    EXPECT_EQ(test::readFile(earlierMp3), QByteArray("earlier mp3"));
    // Every number it drew was taken: the first free ones are used (1 has its MP3).
    EXPECT_EQ(songsWavs(), (QStringList{joinPath(SongsFolder(), QStringLiteral("2.wav")),
                                        joinPath(SongsFolder(), QStringLiteral("3.wav")), earlierWav}));
    EXPECT_TRUE(test::readFile(joinPath(SongsFolder(), QStringLiteral("3.wav"))).startsWith("RIFF"));
}

// Clicks during a running recording: the recording steps of the lesson, and
// the studio's start handler itself, start no second capture.
TEST_F(RecordingLessonTest, ASecondStartDuringARecordingIsRefused)
{
    using Click = std::function<void(WizardWindow&)>;
    const struct {
        const char* name;
        int recordStep;   // 5 records the song, 9 the demo MIDI file
        Click nested;
    } cases[] = {
        {"step 9 during step 5", 5, [](WizardWindow& w) { w.L1R_Click(9); }},
        {"step 5 during step 9", 9, [](WizardWindow& w) { w.L1R_Click(5); }},
        {"start handler during step 5", 5, [](WizardWindow&) { studio().CmdrecordSNG_Click(); }},
        {"start handler during step 9", 9, [](WizardWindow&) { studio().CmdrecordSNG_Click(); }},
        // The loading steps may run meanwhile; the recording goes on from its own source.
        {"step 4 during step 5", 5, [](WizardWindow& w) { w.L1R_Click(4); }},
        {"step 8 during step 9", 9, [](WizardWindow& w) { w.L1R_Click(8); }},
        {"step 4 during step 9", 9, [](WizardWindow& w) { w.L1R_Click(4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardWindow& wiz = openTutorial(false);
        SaveSetting(SettingsSection, studiokeys::AutoEncode, QStringLiteral("0"));
        wiz.L1R_Click(c.recordStep == 5 ? 4 : 8);
        media().clearTrace();
        const int before = static_cast<int>(songsWavs().size());
        bool wasRecording = false;
        vclock().at(vclock().now() + 0.6, [&] {
            wasRecording = RecordingActive;
            c.nested(wiz);
        });
        wiz.L1R_Click(c.recordStep);
        EXPECT_TRUE(wasRecording);
        EXPECT_EQ(countTrace(QStringLiteral("open new type waveaudio alias capture")), 1);
        EXPECT_EQ(countTrace(QStringLiteral("record capture")), 1);
        EXPECT_EQ(static_cast<int>(songsWavs().size()), before + 1);
        EXPECT_FALSE(RecordingActive);
        closeTutorial();
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The MIDI source asks for a file when none is named: a start clicked while
// that dialog is open is refused too, and the first start records alone.
class DialogThatClicks : public FileDialogService {
public:
    explicit DialogThatClicks(QString answer) : answer_(std::move(answer)) {}
    FileDialogAnswer show(const FileDialogRequest& r) override
    {
        ++shown;
        if (onShow) {
            auto f = std::move(onShow);
            onShow = nullptr;
            f();
        }
        return FileDialogAnswer{true, answer_, r.filterIndex};
    }
    std::function<void()> onShow;
    int shown = 0;
private:
    QString answer_;
};

TEST_F(RecordingLessonTest, AStartWhileTheMidiSourceAsksForItsFileIsRefused)
{
    WizardWindow& wiz = openTutorial(false);
    SaveSetting(SettingsSection, studiokeys::AutoEncode, QStringLiteral("0"));
    wiz.L1R_Click(8);
    ExtractMediaFiles();
    studio().Text6->clear();   // no file named: the studio asks for one
    auto dialog = std::make_unique<DialogThatClicks>(mediaFile(QStringLiteral("333.mid")));
    DialogThatClicks& d = *dialog;
    auto scripted = setFileDialogService(std::move(dialog));
    d.onShow = [&] { wiz.L1R_Click(5); };
    media().clearTrace();
    wiz.L1R_Click(9);
    const auto kept = setFileDialogService(std::move(scripted));   // keeps d alive for the checks
    EXPECT_EQ(d.shown, 1);
    EXPECT_EQ(countTrace(QStringLiteral("open new type waveaudio alias capture")), 1);
    EXPECT_EQ(songsWavs().size(), 1);
    EXPECT_FALSE(RecordingActive);
}

TEST_F(RecordingLessonTest, StepsWithoutTipsAndTheLabelsThatDoNothing)
{
    WizardWindow& wiz = openTutorial(false);
    // Step 3 does nothing at all; the "(Optional) Click "Stop" ..." labels 6
    // and 10 belong to no lesson.
    for (int i : {3, 6, 10, 0, 11}) wiz.L1R_Click(i);
    EXPECT_EQ(studioIfLoaded(), nullptr);
    EXPECT_TRUE(modals().tips().empty());
    EXPECT_EQ(wiz.L1Rx.size(), 2u);
    EXPECT_EQ(wiz.L1Rx.at(6)->text(), QStringLiteral("(Optional) Click \"Stop\" to end  recording..."));
    // Step 7 only brings the studio to the front (loading it, not showing it).
    wiz.L1R_Click(7);
    ASSERT_NE(studioIfLoaded(), nullptr);
    EXPECT_FALSE(studio().isVisible());
    EXPECT_TRUE(media().trace().filter(QStringLiteral("capture")).isEmpty());
}

TEST_F(RecordingLessonTest, DemoFilesAreWrittenWhenMissingAndAMissingMidiFileRecordsNothing)
{
    WizardWindow& wiz = openTutorial(false);
    const QString demoSong = mediaFile(QStringLiteral("104.sng"));
    // Step 4 twice: the song is written again before each load and gone after it.
    for (int round = 0; round < 2; ++round) {
        form1().ClearAll();
        wiz.L1R_Click(4);
        form1().FindEndOfSong();
        EXPECT_GT(SongLength, 0) << round;
        EXPECT_FALSE(QFileInfo::exists(demoSong)) << round;
    }
    // Step 8 with the MIDI file in place rewrites nothing.
    const QString demoMidi = mediaFile(QStringLiteral("333.mid"));
    ASSERT_TRUE(test::writeFile(demoMidi, "MThd-kept"));
    wiz.L1R_Click(8);
    EXPECT_EQ(test::readFile(demoMidi), QByteArray("MThd-kept"));
    // Step 9 once the file the lesson named is gone: cancelled, no capture.
    QFile::remove(demoMidi);
    QFile::remove(studio().Text6->text().trimmed());
    media().clearTrace();
    wiz.L1R_Click(9);
    EXPECT_TRUE(media().trace().filter(QStringLiteral("capture")).isEmpty());
    ASSERT_FALSE(studio().erboxHistory().isEmpty());
    EXPECT_EQ(studio().erboxHistory().mid(studio().erboxHistory().size() - 2),
              (QStringList{QStringLiteral("You must enter a File Name to start recording"),
                           QStringLiteral("Recording Cancelled")}));
    EXPECT_TRUE(songsWavs().isEmpty());
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

// Pictures of the lessons on the real windows, for looking at (set
// MELVORA_SHOTS to a folder and run under a real display).
TEST_F(RecordingLessonTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("MELVORA_SHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "MELVORA_SHOTS not set";
    composer().move(0, 0);
    WizardWindow& wiz = openTutorial(false);
    wiz.move(700, 80);
    SaveSetting(SettingsSection, studiokeys::AutoEncode, QStringLiteral("0"));
    auto shot = [&](const char* name) {
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/%1.png").arg(QLatin1String(name)));
    };
    wiz.SSTab1->setTab(WizardWindow::tabOf(Lesson::Recording));
    wiz.L1R_Click(2);
    studio().move(60, 300);
    wiz.L1R_Click(4);
    shot("recording_step4");
    wiz.L1R_Click(5);
    wiz.L1R_Click(8);
    shot("recording_step8");
    wiz.L1R_Click(9);
    shot("recording_step9");
    wiz.SSTab1->setTab(WizardWindow::tabOf(Lesson::Midi));
    dialogs().queueCancel();
    wiz.L1M_Click(1);
    const QString mid = joinPath(SongsFolder(), QStringLiteral("333.mid"));
    dialogs().queueAnswer(joinPath(SongsFolder(), QStringLiteral("333")), 2);
    wiz.L1M_Click(2);
    dialogs().queueAnswer(mid);
    wiz.L1M_Click(4);
    shot("midi_step4");
}

} // namespace
} // namespace melvora
