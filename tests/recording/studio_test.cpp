// The recording studio on the test media devices: load and settings, the
// recordings of each source with their device commands and log entries, the
// failure paths, and the window's commands.
#include "recording/studio.h"

#include "backends/backends.h"
#include "platform/burner.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "recording/cdwriter.h"
#include "recording/mp3encoding.h"
#include "recording/recordlog.h"
#include "song/composer.h"
#include "song/songarray.h"
#include "song/songfile.h"
#include "song/songstate.h"
#include "framework/framework.h"
#include "studio_log.h"
#include "test_support.h"
#include "wav_fixture.h"
#include "window_pointer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <map>
#include "backends/sndfilelib.h"
#include <sys/resource.h>
#include <sys/stat.h>

namespace melvora {
namespace {


class FakeKeyboard : public SynthWindow {
public:
    void showOwnedByComposer() override { calls << QStringLiteral("show"); }
    void SetFocus() override { calls << QStringLiteral("focus"); }
    QStringList calls;
};

class StudioTest : public test::MelvoraTest {
protected:
    void TearDown() override
    {
        unloadStudio();
        unloadCdWriter();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setMp3Library(nullptr);
        setBurner(nullptr);
        resetStudioRecordings();
        resetNeighbours();
        test::MelvoraTest::TearDown();
    }
    // A short song: one note on channel 0 over `steps` steps.
    void smallSong(int steps)
    {
        NoteArray(0, 0) = 60;
        for (int i = 1; i < steps; ++i) NoteArray(0, i) = 1060;
        ChannelInUse[0] = -1;
    }
    QString songsFile(const QString& name) { return joinPath(SongsFolder(), name); }
    // The studio records the keyboard: a stand-in keyboard window (`keyboard`,
    // which logs its calls) takes the keyboard's place and its source is chosen.
    void keyboardSource(RecordStudio& s)
    {
        frmsynth().install(&keyboard);
        s.Optsourcekeyboard->setChecked(true);
    }
    FakeKeyboard keyboard;
    // Files an open must refuse or take: a song of the section layout
    // ("good.sng"), a named pipe ("pipe.sng") and 4 KiB of binary noise.
    struct OpenCandidates {
        QString good, pipe;
        QByteArray binary;
    };
    OpenCandidates openCandidates()
    {
        OpenCandidates c;
        c.good = songsFile(QStringLiteral("good.sng"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(MELVORA_TEST_DATA "/section_layout.sng"), c.good));
        c.pipe = songsFile(QStringLiteral("pipe.sng"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(c.pipe).constData(), 0600), 0);
        c.binary.resize(4096);
        for (int i = 0; i < c.binary.size(); ++i) c.binary[i] = static_cast<char>((i * 37) % 256);
        return c;
    }
    ScriptedMp3Library& scriptedLame()
    {
        auto l = std::make_unique<ScriptedMp3Library>();
        ScriptedMp3Library& r = *l;
        setMp3Library(std::move(l));
        return r;
    }
    // The sources a recording runs from.
    enum class From { Song, MidiFile, Keyboard };
    struct SourceCase {
        const char* name;
        From from;
    };
    // "tune.mid" in the Songs folder, which the player plays for `ms`.
    QString tuneOf(int ms)
    {
        const QString mid = songsFile(QStringLiteral("tune.mid"));
        EXPECT_TRUE(test::writeFile(mid, "MThd"));
        media().setFileLength(mid, ms);
        return mid;
    }
    // A second played on the keyboard, then the user's stop.
    void stopAfterASecond(RecordStudio& s)
    {
        vclock().advance(1.0);
        s.LBLBtn_Click(1);
    }
    // Every WAV and MP3 in the Songs folder.
    static QStringList takes()
    {
        return QDir(SongsFolder()).entryList({QStringLiteral("*.wav"), QStringLiteral("*.mp3")}, QDir::Files);
    }
    // `s` set to record from `from` (the MIDI file `mid`), encoding its take
    // at once through a stand-in library and keeping the WAV.
    ScriptedMp3Library& sourceWithAutoEncode(RecordStudio& s, From from, const QString& mid)
    {
        ScriptedMp3Library& lame = scriptedLame();
        s.Check2->setChecked(true);
        s.Check3->setChecked(false);
        if (from == From::MidiFile) {
            s.Text6->setText(mid);
            s.Optsourcemid->setChecked(true);
        }
        if (from == From::Keyboard) keyboardSource(s);
        return lame;
    }
    QStringList captureCommands()
    {
        QStringList out;
        for (const QString& t : media().trace())
            if (t.contains(QLatin1String("capture")) || t == QLatin1String("Close All")) out << t;
        return out;
    }
};

// ------------------------------------------------------------------ load and settings

TEST_F(StudioTest, FirstLoadTakesTheDefaultsAndStoresTheListIndexes)
{
    RecordStudio& s = studio();
    EXPECT_TRUE(RecordOpen);
    EXPECT_TRUE(Record().loaded());
    ASSERT_EQ(s.cbxFormat->count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.cbxFormat->itemText(i), capture::formatItems()[i]);
    EXPECT_EQ(s.cbxFormat->currentText(), QStringLiteral("44.100Hz, 16bit Stereo, 172k/sec"));
    EXPECT_EQ(s.Combo4->currentText(), QStringLiteral("224"));
    EXPECT_EQ(s.Combo3->currentText(), QStringLiteral("Studio"));
    EXPECT_TRUE(s.Check2->isChecked());
    EXPECT_TRUE(s.Check3->isChecked());
    EXPECT_TRUE(s.Check4->isChecked());
    EXPECT_FALSE(s.Check1->isChecked());
    EXPECT_TRUE(s.Optsourcesng->isChecked());
    EXPECT_EQ(s.InputPath->text(), QStringLiteral("TEMP.WAV"));
    EXPECT_EQ(s.OutPutPath->text(), QStringLiteral("TEMP.MP3"));
    EXPECT_EQ(GetSetting(SettingsSection, studiokeys::WavFormat, QString()), QStringLiteral("3"));
    EXPECT_EQ(GetSetting(SettingsSection, studiokeys::Mp3Bitrate, QString()), QStringLiteral("11"));
    EXPECT_EQ(GetSetting(SettingsSection, studiokeys::Mp3Quality, QString()), QStringLiteral("9"));
    ASSERT_EQ(s.Combo3->count(), 10);
    EXPECT_EQ(s.Combo3->itemText(0), QStringLiteral("Low"));
    ASSERT_EQ(s.Combo4->count(), 14);
    EXPECT_EQ(s.Combo4->itemText(13), QStringLiteral("320"));
}

TEST_F(StudioTest, ShownForTheKeyboardItRecordsTheKeyboard)
{
    RecordStudio& s = studio();
    s.showForKeyboard(nullptr);
    EXPECT_TRUE(s.isVisible());
    EXPECT_TRUE(s.Optsourcekeyboard->isChecked());
    EXPECT_TRUE(s.Optsourcekeyboard->isEnabled());
    EXPECT_FALSE(s.Optsourcesng->isEnabled());
    EXPECT_FALSE(s.Optsourcemid->isEnabled());
    // The choice goes with the window: a reloaded studio offers every source
    // again and starts on "Notes (SNG)".
    unloadStudio();
    RecordStudio& again = studio();
    EXPECT_TRUE(again.Optsourcesng->isEnabled());
    EXPECT_TRUE(again.Optsourcemid->isEnabled());
    EXPECT_TRUE(again.Optsourcekeyboard->isEnabled());
    EXPECT_TRUE(again.Optsourcesng->isChecked());
}

TEST_F(StudioTest, TheKeyboardsStudioHandedToTheComposerOffersEverySourceAndNoneIsChosenWhileDisabled)
{
    RecordStudio& s = studio();
    const auto offered = [&s] {
        return std::array<bool, 3>{s.Optsourcesng->isEnabled(), s.Optsourcemid->isEnabled(),
                                   s.Optsourcekeyboard->isEnabled()};
    };
    const auto noneChosenDisabled = [&s] {
        for (QRadioButton* o : {s.Optsourcesng, s.Optsourcemid, s.Optsourcekeyboard})
            if (o->isChecked() && !o->isEnabled()) return false;
        return true;
    };
    // Opened from the keyboard it offers the keyboard alone; the keyboard
    // closes and the composer takes the studio over: the composer's song can
    // be recorded, chosen with a click.
    auto* keyboard = new QWidget;
    keyboard->show();
    s.showForKeyboard(keyboard);
    EXPECT_EQ(offered(), (std::array<bool, 3>{false, false, true}));
    delete keyboard;
    EXPECT_EQ(offered(), (std::array<bool, 3>{true, true, true}));
    test::WindowPointer pointer;
    pointer.click(s.Optsourcesng);
    EXPECT_TRUE(s.Optsourcesng->isChecked());
    pointer.click(s.Optsourcemid);
    EXPECT_TRUE(s.Optsourcemid->isChecked());
    EXPECT_TRUE(noneChosenDisabled());

    // A song or a MIDI file opened in the keyboard's studio is chosen as the
    // source, and offered with it.
    keyboard = new QWidget;
    keyboard->show();
    s.showForKeyboard(keyboard);
    const QString song = songsFile(QStringLiteral("tune.sng"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MELVORA_TEST_DATA "/full_layout.sng"), song));
    dialogs().queueAnswer(song);
    s.Cmd2_Click(1);
    EXPECT_TRUE(s.Optsourcesng->isChecked());
    EXPECT_TRUE(noneChosenDisabled());
    const QString midi = songsFile(QStringLiteral("tune.mid"));
    ASSERT_TRUE(test::writeFile(midi, "MThd"));
    dialogs().queueAnswer(midi);
    s.Cmd2_Click(1);
    EXPECT_TRUE(s.Optsourcemid->isChecked());
    EXPECT_TRUE(noneChosenDisabled());
    delete keyboard;
    // Shown again by the composer, every source is offered.
    s.showForKeyboard(nullptr);
    s.showOwnedByComposer();
    EXPECT_EQ(offered(), (std::array<bool, 3>{true, true, true}));
}

TEST_F(StudioTest, SettingsSurviveUnloadButTheFormatIsChosenAfreshAtEveryLoad)
{
    {
        RecordStudio& s = studio();
        s.cbxFormat->setCurrentIndex(4);
        EXPECT_EQ(GetSetting(SettingsSection, studiokeys::WavFormat, QString()), QStringLiteral("4"));
        s.Combo4->setCurrentIndex(2);
        EXPECT_EQ(GetSetting(SettingsSection, studiokeys::Mp3Bitrate, QString()), QStringLiteral("2"));
        s.Check3->setChecked(false);
        ShowPlayPosition = false;
        unloadStudio();
        EXPECT_FALSE(RecordOpen);
        EXPECT_FALSE(Record().loaded());
        EXPECT_TRUE(ShowPlayPosition);   // the composer's own option is back
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    RecordStudio& s = studio();
    EXPECT_EQ(s.cbxFormat->currentIndex(), 3);
    EXPECT_EQ(s.Combo4->currentText(), QStringLiteral("48"));
    EXPECT_FALSE(s.Check3->isChecked());
    EXPECT_TRUE(s.Check2->isChecked());
}

TEST_F(StudioTest, StoredValuesThatAreNoNumbersOrOutOfRangeLeaveTheControls)
{
    SaveSetting(SettingsSection, studiokeys::Mp3Bitrate, QStringLiteral("99"));
    SaveSetting(SettingsSection, studiokeys::Mp3Quality, QStringLiteral("abc"));
    SaveSetting(SettingsSection, studiokeys::AutoEncode, QStringLiteral("0"));
    RecordStudio& s = studio();
    EXPECT_EQ(s.Combo4->currentIndex(), -1);
    EXPECT_EQ(s.Combo3->currentIndex(), -1);
    EXPECT_FALSE(s.Check2->isChecked());
}

// ------------------------------------------------------------------ a song recording

TEST_F(StudioTest, SongRecordingRunsTheCaptureCommandsInOrderAndSavesTheWav)
{
    smallSong(6);
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    media().clearTrace();
    QString midway;
    vclock().at(vclock().now() + 0.5, [&] { midway = s.Status->text(); });
    s.LBLBtn_Click(0);
    EXPECT_TRUE(midway.endsWith(QLatin1String(" %")) && midway.size() > 2) << qPrintable(midway);

    const QString wav = s.recordingWav();
    EXPECT_TRUE(wav.startsWith(SongsFolder() + QLatin1Char('/')));
    EXPECT_TRUE(wav.endsWith(QLatin1String(".wav")));
    const int n = QFileInfo(wav).completeBaseName().toInt();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 99999);
    EXPECT_EQ(captureCommands(),
              (QStringList{QStringLiteral("open new type waveaudio alias capture"),
                           QStringLiteral("set capture samplespersec 44100 channels 2 bitspersample 16 alignment 4 bytespersec 176400"),
                           QStringLiteral("record capture"), QStringLiteral("stop capture"),
                           QStringLiteral("capability capture can save"), QStringLiteral("save capture ") + wav,
                           QStringLiteral("delete capture"), QStringLiteral("close capture"), QStringLiteral("Close All")}));
    EXPECT_EQ(test::logEntries(s.logText()),
              (QStringList{QStringLiteral("Started playing notes"), QStringLiteral("Recording Stopped!"),
                           QStringLiteral("File Can be saved"), QStringLiteral("File was saved as ") + wav,
                           QStringLiteral("Recording buffer Deleted! Success"), QStringLiteral("Recording Closed ")}));
    EXPECT_TRUE(QFileInfo::exists(wav));
    EXPECT_EQ(s.Text6->text(), wav);
    EXPECT_EQ(s.OutPutPath->text(), wav.left(wav.size() - 3) + QStringLiteral("mp3"));
    EXPECT_FALSE(RecordingActive);
    EXPECT_TRUE(StopPlayback);
    EXPECT_TRUE(s.Label8->text().isEmpty());
    EXPECT_TRUE(s.PicBtn[0]->isEnabled());
    EXPECT_TRUE(s.Picture4->isEnabled());
    // The song's run drove the progress and cleared it at its end.
    EXPECT_EQ(s.L2->width(), 1);
    EXPECT_TRUE(s.Status->text().isEmpty());
}

// The studio records the song at the speed of its exported file: every note
// of the recorded run falls where the export's delta times put it.
TEST_F(StudioTest, ARecordedSongKeepsTheExportsStepTimesAtEveryTempo)
{
    NoteArray(0, 0) = 67;
    NoteArray(0, 1) = 1067;
    NoteArray(0, 3) = 65;
    NoteArray(0, 4) = 65;
    NoteArray(0, 6) = 60;
    ChannelInUse[0] = -1;
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    for (int tempo : {2, 100, 120, 1380}) {
        SCOPED_TRACE(tempo);
        Tempo = tempo;
        const std::vector<test::TimedNote> exported = test::exportedNotes(0, tempo >= 4);
        ASSERT_EQ(exported.size(), 8u);
        midi().clear();
        media().clearTrace();
        s.LBLBtn_Click(0);
        ASSERT_EQ(captureCommands().count(QStringLiteral("record capture")), 1);
        const std::vector<test::TimedNote> played = test::playedNotes(midi(), 0);
        ASSERT_EQ(played.size(), exported.size());
        for (size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(test::hex(played[i].msg), test::hex(exported[i].msg)) << i;
            EXPECT_NEAR(played[i].seconds, exported[i].seconds, 2e-6) << i;
        }
    }
}

TEST_F(StudioTest, WithoutTheLameLibraryTheAutoEncodeSaysSoAndKeepsTheWav)
{
    RecordStudio& s = studio();
    ASSERT_TRUE(s.Check2->isChecked());
    ASSERT_TRUE(s.Check3->isChecked());
    s.LBLBtn_Click(0);
    EXPECT_EQ(s.erboxHistory().last(), QStringLiteral("Encoding library \"libmp3lame\" is not found...can't encode."));
    EXPECT_TRUE(QFileInfo::exists(s.recordingWav()));
    EXPECT_EQ(s.Command20->text(), EncodeFileCaption);
    EXPECT_TRUE(s.PicBtn[0]->isEnabled());
}

TEST_F(StudioTest, StopHalfWaySavesOnceAndTheSongEnds)
{
    smallSong(200);
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    media().clearTrace();
    vclock().at(vclock().now() + 2.0, [&] { s.LBLBtn_Click(1); });
    s.LBLBtn_Click(0);
    EXPECT_EQ(captureCommands().count(QStringLiteral("stop capture")), 1);
    EXPECT_EQ(captureCommands().count(QStringLiteral("save capture ") + s.recordingWav()), 1);
    EXPECT_TRUE(QFileInfo::exists(s.recordingWav()));
    EXPECT_FALSE(IsPlaying);
    EXPECT_LT(vclock().now(), 10.0);   // 200 steps would take 30 s
}

// The outcomes of each device step of the stop and save.
TEST_F(StudioTest, EveryFailedStepOfTheStopAndSaveIsLoggedAndTheNextRuns)
{
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    media().script(QStringLiteral("stop capture"), MCIERR_HARDWARE);
    media().script(QStringLiteral("capability capture can save"), 0, QStringLiteral("false"));
    media().script(QStringLiteral("delete capture"), MCIERR_INVALID_DEVICE_NAME);
    media().script(QStringLiteral("close capture"), MCIERR_INVALID_DEVICE_NAME);
    s.LBLBtn_Click(0);
    const QStringList e = test::logEntries(s.logText());
    const QString deviceText = mciGetErrorString(MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(e.mid(1, 5), (QStringList{QStringLiteral("Stopping recording failed!"), QStringLiteral("File Cannot be saved"),
                                        QStringLiteral("File was saved as ") + s.recordingWav(),
                                        QStringLiteral("Deleting Recording buffer failed!") + deviceText,
                                        QStringLiteral("Closing Recording  failed! ")}));
}

TEST_F(StudioTest, AFailedSaveIsLoggedAsNotSaved)
{
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    keyboardSource(s);
    s.LBLBtn_Click(0);
    media().script(QStringLiteral("save capture ") + s.recordingWav(), MCIERR_FILE_NOT_SAVED);
    stopAfterASecond(s);
    EXPECT_TRUE(test::logEntries(s.logText()).contains(QStringLiteral("File was NOT saved")));
    EXPECT_FALSE(QFileInfo::exists(s.recordingWav()));
}

// A save cut short by the file-size limit keeps the recording in the capture
// device: nothing is reported as saved, the message names the cause, and the
// toolbar's Save writes the whole recording where the user picks.
TEST_F(StudioTest, ASaveOverTheFileSizeLimitKeepsTheRecordingForTheNextSave)
{
    media().feed().tone = 440;
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    s.show();
    s.move(0, 0);
    QApplication::processEvents();
    keyboardSource(s);
    s.LBLBtn_Click(0);
    vclock().advance(2.0);
    const QString first = s.recordingWav();
    msgs().clear();
    media().clearTrace();
    {
        struct rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        s.LBLBtn_Click(1);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(s.recordingKept());
    const QStringList log = test::logEntries(s.logText());
    EXPECT_TRUE(log.contains(QStringLiteral("File was NOT saved")));
    EXPECT_FALSE(log.filter(QStringLiteral("File was saved as")).size());
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(QLatin1String("larger than this system allows")))
        << qPrintable(msgs().shown()[0].text);
    EXPECT_FALSE(captureCommands().contains(QStringLiteral("delete capture")));
    EXPECT_FALSE(captureCommands().contains(QStringLiteral("close capture")));
    EXPECT_FALSE(captureCommands().contains(QStringLiteral("Close All")));
    EXPECT_TRUE(s.PicBtn[0]->isEnabled());

    // Save As from the toolbar, to a folder the limit no longer bars.
    const QString elsewhere = joinPath(folder(), QStringLiteral("kept.wav"));
    dialogs().queueAnswer(elsewhere);
    test::WindowPointer pointer;
    pointer.click(s.Lb1[5]);
    EXPECT_FALSE(s.recordingKept());
    EXPECT_TRUE(test::logEntries(s.logText()).contains(QStringLiteral("File was saved as ") + elsewhere));
    EXPECT_EQ(captureCommands().mid(captureCommands().size() - 4),
              (QStringList{QStringLiteral("save capture ") + elsewhere, QStringLiteral("delete capture"),
                           QStringLiteral("close capture"), QStringLiteral("Close All")}));
    SF_INFO info{};
    SNDFILE* f = sndfile::lib().sf_open(QFile::encodeName(elsewhere).constData(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(sndfile::lib().sf_readf_float(f, samples.data(), info.frames), info.frames);
    sndfile::lib().sf_close(f);
    EXPECT_EQ(info.frames, 2 * 44100);
    EXPECT_EQ(info.channels, 2);
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.5, 0.01);
    EXPECT_EQ(s.Text6->text(), elsewhere);
}

// While a kept recording cannot be saved, a new start does not take the
// capture device from it; once the save succeeds the start records again.
TEST_F(StudioTest, ANewStartSavesAKeptRecordingFirst)
{
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    keyboardSource(s);
    s.LBLBtn_Click(0);
    vclock().advance(1.0);
    const QString first = s.recordingWav();
    media().script(QStringLiteral("save capture ") + first, MCIERR_FILE_NOT_SAVED,
                   QStringLiteral("The disk is full (No space left on device)."));
    media().script(QStringLiteral("save capture ") + first, MCIERR_FILE_NOT_SAVED,
                   QStringLiteral("The disk is full (No space left on device)."));
    msgs().clear();
    s.LBLBtn_Click(1);
    ASSERT_TRUE(s.recordingKept());
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(QLatin1String("The disk is full")));
    media().clearTrace();
    s.LBLBtn_Click(0);   // the second save fails too: no new recording
    EXPECT_TRUE(s.recordingKept());
    EXPECT_FALSE(RecordingActive);
    EXPECT_FALSE(captureCommands().contains(QStringLiteral("record capture")));
    EXPECT_FALSE(captureCommands().contains(QStringLiteral("delete capture")));
    s.LBLBtn_Click(0);   // the third save writes it, then the new recording starts
    EXPECT_FALSE(s.recordingKept());
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(RecordingActive);
    EXPECT_NE(s.recordingWav(), first);
    EXPECT_EQ(captureCommands().count(QStringLiteral("record capture")), 1);
    stopAfterASecond(s);
    EXPECT_TRUE(QFileInfo::exists(s.recordingWav()));
}

// ------------------------------------------------------------------ names and paths

TEST_F(StudioTest, ARecordingNeverReplacesAnEarlierFileAndSavesOnlyToItsOwnName)
{
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    keyboardSource(s);

    s.LBLBtn_Click(0);
    const QString first = s.recordingWav();
    stopAfterASecond(s);
    const QByteArray firstBytes = test::readFile(first);
    ASSERT_FALSE(firstBytes.isEmpty());

    // A second recording whose path box the user edits to name the first
    // file and another one: neither is touched.
    const QString other = songsFile(QStringLiteral("keep.wav"));
    ASSERT_TRUE(test::writeFile(other, "precious"));
    s.LBLBtn_Click(0);
    const QString second = s.recordingWav();
    EXPECT_NE(second, first);
    s.InputPath->setText(other);
    stopAfterASecond(s);
    EXPECT_EQ(test::readFile(other), QByteArray("precious"));
    EXPECT_EQ(test::readFile(first), firstBytes);
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(s.InputPath->text(), second);
}

// New recordings into a Songs folder whose drawn numbers are taken, by an
// earlier take's WAV, its MP3 (the WAV deleted after encoding) or both: each
// takes a number whose WAV and MP3 are both free, drawn again while one is
// taken (the first free number when the draws keep failing), and every
// earlier file keeps its bytes.
TEST_F(StudioTest, RecordingsIntoTakenNumbersKeepEveryEarlierFile)
{
    const struct {
        const char* name;
        QStringList earlier;   // in Songs before the recording
        std::vector<int> draws;   // the numbers drawn, the last one over and over
        int taken;             // the number the recording gets
    } cases[] = {
        {"the draw's WAV exists", {"7.wav"}, {7, 8}, 8},
        {"the draw's MP3 exists", {"7.mp3"}, {7, 9}, 9},
        {"WAV and MP3, then a WAV", {"7.wav", "7.mp3", "8.wav"}, {7, 8, 10}, 10},
        {"every draw taken", {"5.wav", "5.mp3"}, {5}, 1},
        {"every draw taken, the first numbers too", {"5.wav", "1.mp3", "2.wav", "3.wav", "3.mp3"}, {5}, 4},
    };
    const auto sha256 = [](const QString& path) {
        return QCryptographicHash::hash(test::readFile(path), QCryptographicHash::Sha256).toHex();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir songs(SongsFolder());
        for (const QString& name : songs.entryList(QDir::Files)) songs.remove(name);
        std::map<QString, QByteArray> before;
        for (const QString& name : c.earlier) {
            ASSERT_TRUE(test::writeFile(songsFile(name), QByteArray(4096, 'r') + name.toUtf8()));
            before[name] = sha256(songsFile(name));
        }
        size_t drawn = 0;
        RecordStudio::recordingNumberDraw() = [&] { return c.draws[std::min(drawn++, c.draws.size() - 1)]; };
        RecordStudio& s = studio();
        s.Check2->setChecked(false);
        keyboardSource(s);
        s.LBLBtn_Click(0);
        stopAfterASecond(s);
        RecordStudio::recordingNumberDraw() = nullptr;

        EXPECT_EQ(s.recordingWav(), songsFile(QStringLiteral("%1.wav").arg(c.taken)));
        EXPECT_EQ(s.OutPutPath->text(), songsFile(QStringLiteral("%1.mp3").arg(c.taken)));
        EXPECT_TRUE(s.erboxHistory().contains(QStringLiteral("File was saved as ") + s.recordingWav()));
        for (const auto& [name, hash] : before) EXPECT_EQ(sha256(songsFile(name)), hash) << qPrintable(name);
        EXPECT_EQ(songs.entryList(QDir::Files).size(), c.earlier.size() + 1);
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Another instance takes the recording's number while this one saves (its
// file appears as the save runs, after the name was found free): the save
// never replaces it, and the recording is saved under another number. Both
// takes survive.
TEST_F(StudioTest, ARecordingsNumberTakenDuringItsSaveDrawsAnotherAndBothTakesSurvive)
{
    media().feed().tone = 440;
    const std::vector<int> draws = {17, 17, 23};
    size_t drawn = 0;
    RecordStudio::recordingNumberDraw() = [&] { return draws[std::min(drawn++, draws.size() - 1)]; };
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    keyboardSource(s);
    s.LBLBtn_Click(0);
    vclock().advance(1.0);
    const QString first = songsFile(QStringLiteral("17.wav"));
    ASSERT_EQ(s.recordingWav(), first);
    const QByteArray others = "another instance's take";
    media().beforeCommand(QStringLiteral("save capture ") + first, [&] { ASSERT_TRUE(test::writeFile(first, others)); });
    s.LBLBtn_Click(1);
    RecordStudio::recordingNumberDraw() = nullptr;

    const QString second = songsFile(QStringLiteral("23.wav"));
    EXPECT_EQ(s.recordingWav(), second);
    EXPECT_EQ(s.OutPutPath->text(), songsFile(QStringLiteral("23.mp3")));
    EXPECT_TRUE(test::logEntries(s.logText()).contains(QStringLiteral("File was saved as ") + second));
    QFile kept(first);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), others);
    SF_INFO info{};
    SNDFILE* f = sndfile::lib().sf_open(QFile::encodeName(second).constData(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sndfile::lib().sf_close(f);
    EXPECT_EQ(info.frames, 44100);
    EXPECT_EQ(QDir(SongsFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// With every number taken the studio says that Songs is full and records
// nothing; no earlier recording is touched.
TEST_F(StudioTest, ARecordingIntoAFullSongsFolderIsRefusedWithAWord)
{
    QDir songs(SongsFolder());
    for (int n = 1; n <= 99999; ++n) {
        QFile f(songsFile(QStringLiteral("%1.%2").arg(n).arg(n % 2 ? QStringLiteral("wav") : QStringLiteral("mp3"))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(test::writeFile(songsFile(QStringLiteral("99999.wav")), "the last take"));
    RecordStudio& s = studio();
    keyboardSource(s);
    media().clearTrace();
    s.LBLBtn_Click(0);
    EXPECT_TRUE(s.erboxText().contains(QLatin1String("every number from 1 to 99999"))) << qPrintable(s.erboxText());
    EXPECT_TRUE(s.erboxText().endsWith(QLatin1String("Recording Cancelled")));
    EXPECT_TRUE(captureCommands().isEmpty());
    EXPECT_FALSE(RecordingActive);
    EXPECT_TRUE(keyboard.calls.isEmpty());
    EXPECT_EQ(test::readFile(songsFile(QStringLiteral("99999.wav"))), QByteArray("the last take"));
    EXPECT_EQ(songs.entryList(QDir::Files).size(), 99999);
    ASSERT_TRUE(songs.removeRecursively());
}

// ------------------------------------------------------------------ failures

TEST_F(StudioTest, ACaptureDeviceThatDoesNotOpenCancelsTheRecording)
{
    smallSong(6);
    RecordStudio& s = studio();
    media().script(QStringLiteral("open new type waveaudio alias capture"), MCIERR_HARDWARE);
    media().clearTrace();
    s.LBLBtn_Click(0);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Error opening waveaudio"));
    EXPECT_EQ(msgs().shown()[0].style & vbCritical, vbCritical);
    EXPECT_EQ(s.erboxText(), QStringLiteral("Recording Cancelled"));
    EXPECT_FALSE(RecordingActive);
    EXPECT_EQ(view().count(QStringLiteral("DrawNoteArray")), 0);   // the song did not play
    EXPECT_TRUE(s.PicBtn[0]->isEnabled());
    EXPECT_EQ(captureCommands(), QStringList{QStringLiteral("open new type waveaudio alias capture")});
}

TEST_F(StudioTest, AFormatTheDeviceRefusesClosesTheCaptureAndCancels)
{
    RecordStudio& s = studio();
    s.cbxFormat->setCurrentIndex(-1);   // no format: every number 0
    media().clearTrace();
    s.LBLBtn_Click(0);
    EXPECT_TRUE(captureCommands().contains(QStringLiteral("set capture samplespersec 0 channels 0 bitspersample 0 alignment 0 bytespersec 0")));
    EXPECT_TRUE(s.erboxHistory().contains(QStringLiteral("Error setting recording paramaters")));
    EXPECT_TRUE(s.erboxHistory().contains(QStringLiteral("Closed")));
    EXPECT_EQ(s.erboxText(), QStringLiteral("Recording Cancelled"));
    EXPECT_FALSE(RecordingActive);
    EXPECT_EQ(mciTimeFormat(capture::Alias), QString());   // the device is closed
}

// A capture that breaks while its source plays (the sound stopped coming,
// its writer failed) ends as a failed recording from every source: the
// studio says "An error occurred." and then "Recording Cancelled", logs the
// cause, never says that a file was saved or "Success", and keeps no WAV or
// MP3 although "Auto-Encode to MP3" is ticked. The next recording is saved.
TEST_F(StudioTest, ACaptureThatBreaksWhileItRecordsEndsAsAFailedRecordingAndKeepsNoTake)
{
    const QString broke = QStringLiteral("The sound for the recording stopped coming (injected).");
    const SourceCase cases[] = {{"the song", From::Song}, {"a MIDI file", From::MidiFile}, {"the keyboard", From::Keyboard}};
    smallSong(6);
    const QString mid = tuneOf(2000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStudio& s = studio();
        sourceWithAutoEncode(s, c.from, mid);
        const auto record = [&] {
            s.LBLBtn_Click(0);
            if (c.from == From::Keyboard) stopAfterASecond(s);
        };
        media().feed().failure = broke;
        record();

        test::expectFailedRecording(s.erboxHistory(), s.logText());
        EXPECT_TRUE(test::logEntries(s.logText()).contains(broke)) << qPrintable(s.logText());
        EXPECT_EQ(takes(), QStringList{});
        EXPECT_FALSE(RecordingActive);
        EXPECT_TRUE(s.PicBtn[0]->isEnabled());
        EXPECT_EQ(mciTimeFormat(capture::Alias), QString());   // the device is closed

        media().feed().failure.clear();
        s.Check2->setChecked(false);
        record();
        EXPECT_TRUE(s.erboxHistory().contains(QStringLiteral("File was saved as ") + s.recordingWav()));
        EXPECT_EQ(takes(), QStringList{QFileInfo(s.recordingWav()).fileName()});
        QFile::remove(s.recordingWav());
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A capture that ran and took no sound at all is a failed recording: a song
// or a MIDI file whose sound never comes to the capture, a keyboard
// recording stopped at once. The box and the log say it failed, nothing of a
// stop or a save is said, no WAV is kept or named in the path boxes,
// nothing is encoded, and the window is back to normal; a take that took
// sound is saved as before.
TEST_F(StudioTest, ARecordingThatTookNoSoundFailsAndKeepsNothing)
{
    const QString failure =
        QStringLiteral("Recording failed: no sound came to the recording before it stopped, so nothing was recorded.");
    const struct : SourceCase {
        bool stopWhilePlaying;
    } cases[] = {{{"a song, no sound coming", From::Song}, false},
                 {{"a MIDI file, no sound coming", From::MidiFile}, false},
                 {{"a MIDI file stopped while it plays, no sound coming", From::MidiFile}, true},
                 {{"the keyboard stopped at once", From::Keyboard}, false}};
    const QString mid = tuneOf(2000);
    smallSong(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStudio& s = studio();
        ScriptedMp3Library& lame = sourceWithAutoEncode(s, c.from, mid);
        media().feed().nothingComes = c.from != From::Keyboard;
        if (c.stopWhilePlaying) vclock().at(vclock().now() + 1.0, [&] { s.LBLBtn_Click(1); });
        s.InputPath->setText(QStringLiteral("earlier.wav"));
        s.OutPutPath->setText(QStringLiteral("earlier.mp3"));
        const qsizetype logBefore = s.logText().size();
        s.LBLBtn_Click(0);
        if (c.from == From::Keyboard) s.LBLBtn_Click(1);

        const QString logged = s.logText().mid(logBefore);
        EXPECT_EQ(s.erboxText(), failure + QStringLiteral("\nRecording Cancelled"));
        EXPECT_TRUE(logged.contains(failure)) << qPrintable(logged);
        EXPECT_FALSE(logged.contains(QStringLiteral("saved"))) << qPrintable(logged);
        EXPECT_FALSE(logged.contains(QStringLiteral("Recording Stopped!"))) << qPrintable(logged);
        EXPECT_EQ(takes(), QStringList{});
        EXPECT_EQ(s.InputPath->text(), QStringLiteral("earlier.wav"));
        EXPECT_EQ(s.OutPutPath->text(), QStringLiteral("earlier.mp3"));
        EXPECT_TRUE(lame.opened.empty()) << "a recording of nothing was encoded";
        EXPECT_FALSE(RecordingActive);
        EXPECT_TRUE(s.PicBtn[0]->isEnabled());
        EXPECT_EQ(mciTimeFormat(capture::Alias), QString()) << "the capture is still open";
        EXPECT_EQ(mciTimeFormat(PlayerAlias), QString()) << "the file is still open";
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The song played with sound coming: saved.
    media().feed().nothingComes = false;
    RecordStudio& s = studio();
    s.Check2->setChecked(false);
    s.LBLBtn_Click(0);
    EXPECT_TRUE(s.erboxHistory().contains(QStringLiteral("File was saved as ") + s.recordingWav()));
    EXPECT_EQ(takes(), QStringList{QFileInfo(s.recordingWav()).fileName()});
}

TEST_F(StudioTest, KeyboardSourceShowsThenFocusesTheKeyboardAndNeverEncodes)
{
    ScriptedMp3Library& lame = scriptedLame();
    RecordStudio& s = studio();
    ASSERT_TRUE(s.Check2->isChecked());
    keyboardSource(s);
    s.LBLBtn_Click(0);
    EXPECT_EQ(keyboard.calls, (QStringList{QStringLiteral("show"), QStringLiteral("focus")}));
    EXPECT_TRUE(RecordingActive);
    EXPECT_EQ(s.Label8->text(), QStringLiteral("Recording"));
    EXPECT_FALSE(s.PicBtn[0]->isEnabled());
    EXPECT_TRUE(s.PicBtn[1]->isEnabled());
    vclock().advance(3.0);
    s.LBLBtn_Click(1);
    EXPECT_TRUE(QFileInfo::exists(s.recordingWav()));
    EXPECT_TRUE(lame.opened.empty());
    EXPECT_FALSE(QFileInfo::exists(s.OutPutPath->text()));
}

TEST_F(StudioTest, KeyboardSourceWithoutAKeyboardWindowStopsAndClosesTheCapture)
{
    RecordStudio& s = studio();
    s.Optsourcekeyboard->setChecked(true);
    media().clearTrace();
    s.LBLBtn_Click(0);
    EXPECT_TRUE(s.erboxHistory().contains(QStringLiteral("An error occurred.")));
    EXPECT_EQ(s.erboxText(), QStringLiteral("Recording Cancelled"));
    EXPECT_FALSE(RecordingActive);
    EXPECT_TRUE(captureCommands().contains(QStringLiteral("stop capture")));
    EXPECT_TRUE(captureCommands().contains(QStringLiteral("close capture")));
    EXPECT_EQ(mciTimeFormat(capture::Alias), QString());
    EXPECT_TRUE(s.PicBtn[0]->isEnabled());
}

TEST_F(StudioTest, MidiSourceWithoutAFileAsksForOneAndCancels)
{
    RecordStudio& s = studio();
    s.Optsourcemid->setChecked(true);
    dialogs().queueCancel();
    media().clearTrace();
    s.LBLBtn_Click(0);
    ASSERT_EQ(dialogs().shown().size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].title, QStringLiteral("Open MIDI File"));
    ASSERT_EQ(dialogs().shown()[0].filters.size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].filters[0].pattern, QStringLiteral("*.mid"));
    EXPECT_EQ(s.erboxHistory().mid(s.erboxHistory().size() - 3),
              (QStringList{QStringLiteral("Recording source is 'File'. Opening File..."),
                           QStringLiteral("You must enter a File Name to start recording"),
                           QStringLiteral("Recording Cancelled")}));
    EXPECT_TRUE(media().trace().filter(QStringLiteral("capture")).isEmpty());
    EXPECT_FALSE(RecordingActive);
    EXPECT_TRUE(s.PicBtn[0]->isEnabled());
}

// The MIDI-file source: the capture records while the file plays and saves
// once, after the file's end or after a stop while it plays (which stops the
// player first); the studio's file is then the recording.
TEST_F(StudioTest, MidiSourceRecordsWhileTheFilePlaysAndSavesAfterItsEndOrAStop)
{
    const struct {
        const char* name;
        const char* file;
        int lengthMs;
        bool stopButtonDisabled;   // as after an encoding: the command button stays disabled
        double stopAfter;          // seconds into the run the stop is clicked; 0: never
        QStringList logged;        // entries that follow one another in the log
    } cases[] = {
        {"played to its end", "tune.mid", 2000, true, 0, {QStringLiteral("Music Stopped")}},
        {"stopped while it plays", "long.mid", 60000, false, 3.0,
         {QStringLiteral("Recording Stopped!"), QStringLiteral("Music Stopped"), QStringLiteral("Music File closed."),
          QStringLiteral("Recording Stopped!")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStudio& s = studio();
        s.Check2->setChecked(false);
        const QString mid = songsFile(QLatin1String(c.file));
        ASSERT_TRUE(test::writeFile(mid, "MThd"));
        media().setFileLength(mid, c.lengthMs);
        s.Text6->setText(mid);
        s.Optsourcemid->setChecked(true);
        if (c.stopButtonDisabled) s.CmdStopRecording->setEnabled(false);
        media().clearTrace();
        const double start = vclock().now();
        if (c.stopAfter > 0) vclock().at(start + c.stopAfter, [&] { s.LBLBtn_Click(1); });
        s.LBLBtn_Click(0);
        EXPECT_TRUE(QFileInfo::exists(s.recordingWav()));
        const QStringList e = test::logEntries(s.logText());
        const qsizetype first = e.indexOf(c.logged.first());
        ASSERT_GE(first, 0);
        EXPECT_EQ(e.mid(first, c.logged.size()), c.logged);
        EXPECT_TRUE(e.contains(QStringLiteral("File was saved as ") + s.recordingWav()));
        EXPECT_EQ(s.Text6->text(), s.recordingWav());
        EXPECT_FALSE(RecordingActive);
        EXPECT_LT(vclock().now() - start, 10.0);
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// ------------------------------------------------------------------ window commands

TEST_F(StudioTest, OpenFileUsesItsFilterAndPicksTheSourceByExtension)
{
    RecordStudio& s = studio();
    const QString wav = songsFile(QStringLiteral("take.wav"));
    ASSERT_TRUE(test::writeFile(wav, "RIFF"));
    dialogs().queueAnswer(wav);
    s.Cmd2_Click(1);
    ASSERT_EQ(dialogs().shown().size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].title, QStringLiteral("Open File"));
    ASSERT_EQ(dialogs().shown()[0].filters.size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].filters[0].description, QStringLiteral("Midi, score, wav, mp3(*.sng;*.mid;*.wav;*mp3)"));
    EXPECT_EQ(dialogs().shown()[0].filters[0].pattern, QStringLiteral("*.sng;*.mid;*.wav;*mp3"));
    EXPECT_EQ(s.Text6->text(), wav);
    EXPECT_TRUE(s.Optsourcemid->isChecked());

    dialogs().queueAnswer(songsFile(QStringLiteral("gone.wav")));
    s.Cmd2_Click(1);
    EXPECT_TRUE(s.erboxText().startsWith(QStringLiteral("Check the filename for errors: ")));
    EXPECT_EQ(s.Text6->text(), wav);
}

// The tutorial's open command (C4) never replaces the song with a file that
// was refused, nor after a Cancel or a cancelled dialog: the song, the
// studio's current file and its source stay as they were.
TEST_F(StudioTest, TheTutorialsOpenKeepsTheSongWhenNothingWasTaken)
{
    RecordStudio& s = studio();
    const QString previous = songsFile(QStringLiteral("previous.sng"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MELVORA_TEST_DATA "/full_layout.sng"), previous));
    const auto [good, pipe, binary] = openCandidates();
    ASSERT_FALSE(HasFailure());
    const struct {
        const char* name;
        QByteArray bytes;      // the chosen file's contents ("" for the fifo and a cancelled dialog)
        const char* chosen;    // the file chosen in the dialog; nullptr: the dialog is cancelled
        bool changed;          // the song holds changes (the question is asked and Cancelled)
        const char* told;      // what the user is told
    } cases[] = {
        {"MIDI file", QByteArray("MThd\0\0\0\x06\0\x01\0\x02\x01\xe0MTrk\0\0\0\x04\0\xff\x2f\0", 26), "tune.sng",
         false, "is not a song file"},
        {"binary file", binary, "noise.sng", false, "is not a song file"},
        {"text with a NUL inside", QByteArray("60,60\r\n0\0\0garbage\r\n", 19), "nul.sng", false,
         "is not a song file"},
        {"Cancel at the question", QByteArray(), "good.sng", true, "Do you want to save your composition?"},
        {"cancelled dialog", QByteArray(), nullptr, false, nullptr},
        {"pipe", QByteArray(), "pipe.sng", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        resetForm1();
        smallSong(12);
        Tempo = 77;
        form1().SongChanged = c.changed;
        const QByteArray song = SongFile::toBytes();
        s.Text6->setText(previous);   // the file an earlier open took
        s.Optsourcemid->setChecked(true);
        QString chosen;
        if (c.chosen) {
            chosen = songsFile(QLatin1String(c.chosen));
            if (!c.bytes.isEmpty()) {
                ASSERT_TRUE(test::writeFile(chosen, c.bytes));
            }
            dialogs().queueAnswer(chosen);
        } else {
            dialogs().queueCancel();
        }
        msgs().clear();
        if (c.changed) msgs().queueAnswer(vbCancel);
        s.C4_Click();
        EXPECT_EQ(SongFile::toBytes(), song) << "the song is not replaced";
        EXPECT_EQ(Tempo, 77);
        EXPECT_EQ(s.Text6->text(), previous);
        EXPECT_TRUE(s.Optsourcemid->isChecked());
        EXPECT_EQ(bool(form1().SongChanged), c.changed);
        if (c.told) {
            ASSERT_EQ(msgs().shown().size(), 1u);
            EXPECT_TRUE(msgs().shown()[0].text.contains(QLatin1String(c.told))) << qPrintable(msgs().shown()[0].text);
        } else {
            EXPECT_TRUE(msgs().shown().empty());
        }
    }
}

// The studio's Open looks at the chosen file before it asks about the
// song: a file that is no song is refused without a question about the
// changed song it would never replace; a song still brings the question.
TEST_F(StudioTest, OpenAsksAboutAChangedSongOnlyForAFileThatIsASong)
{
    RecordStudio& s = studio();
    s.show();
    s.move(0, 0);
    QApplication::processEvents();
    const auto [good, pipe, binary] = openCandidates();
    ASSERT_FALSE(HasFailure());
    const struct {
        const char* name;
        QByteArray bytes;      // written to the chosen file unless null
        const char* chosen;
        const char* told;      // the one message shown; nullptr: the studio's own error line
        bool opened;           // the song was replaced (the question answered No)
    } cases[] = {
        {"binary file", binary, "noise.sng", "is not a song file", false},
        {"empty file", QByteArray(""), "empty.sng", "is not a song file", false},
        {"blanks and line ends", QByteArray("  \r\n\t\r\n\r\n"), "blank.sng", "is not a song file", false},
        {"MIDI file", QByteArray("MThd\0\0\0\x06\0\x01\0\x02\x01\xe0", 14), "tune.sng", "is not a song file", false},
        {"pipe", QByteArray(), "pipe.sng", nullptr, false},
        {"song", QByteArray(), "good.sng", "Do you want to save your composition?", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        resetForm1();
        smallSong(12);
        form1().SongChanged = true;
        const QByteArray song = SongFile::toBytes();
        const QString chosen = songsFile(QLatin1String(c.chosen));
        if (!c.bytes.isNull()) {
            ASSERT_TRUE(test::writeFile(chosen, c.bytes));
        }
        dialogs().queueAnswer(chosen);
        msgs().clear();
        s.Erbox->clear();
        if (c.opened) msgs().queueAnswer(vbNo);
        test::WindowPointer().click(s.Lb1[1]);   // the player's Open
        if (c.told) {
            ASSERT_EQ(msgs().shown().size(), 1u);
            EXPECT_TRUE(msgs().shown()[0].text.contains(QLatin1String(c.told))) << qPrintable(msgs().shown()[0].text);
        } else {
            EXPECT_TRUE(msgs().shown().empty());
            EXPECT_TRUE(s.erboxText().contains(chosen)) << qPrintable(s.erboxText());
        }
        EXPECT_EQ(SongFile::toBytes() != song, c.opened);
        EXPECT_EQ(bool(form1().SongChanged), !c.opened);
        EXPECT_EQ(s.Text6->text() == chosen, c.opened);
    }
}

// A song the program wrote (the composer's full layout, the keyboard's
// section layout) reads through the studio exactly as through Open.
TEST_F(StudioTest, TheTutorialsOpenReadsEverySongLayoutAsOpenDoes)
{
    RecordStudio& s = studio();
    for (const char* name : {"full_layout.sng", "section_layout.sng", "take_two_notes.sng"}) {
        SCOPED_TRACE(name);
        const QString path = songsFile(QLatin1String(name));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(MELVORA_TEST_DATA "/") + QLatin1String(name), path));
        resetSongState();
        resetForm1();
        dialogs().queueAnswer(path);
        form1().Command33_Click();
        const QByteArray opened = SongFile::toBytes();
        const auto instruments = form1().ChannelInstrument;

        resetSongState();
        resetForm1();
        smallSong(5);
        dialogs().queueAnswer(path);
        s.C4_Click();
        EXPECT_EQ(SongFile::toBytes(), opened);
        EXPECT_EQ(form1().ChannelInstrument, instruments);
        EXPECT_EQ(s.Text6->text(), path);
        EXPECT_TRUE(s.Optsourcesng->isChecked());
        EXPECT_FALSE(form1().SongChanged);
    }
}

TEST_F(StudioTest, VolumeControlStartsTheConfiguredProgramAndNamesItWhenItFails)
{
    RecordStudio& s = studio();
    QStringList started;
    auto saved = RecordStudio::programStarter();
    RecordStudio::programStarter() = [&](const QString& p) { started << p; return p == DefaultVolumeControl; };
    s.LBLBtn_Click(4);
    EXPECT_EQ(started, QStringList{DefaultVolumeControl});
    EXPECT_TRUE(msgs().shown().empty());

    SaveSetting(SettingsSection, studiokeys::VolumeControl, QStringLiteral("/opt/none/mixer; rm -rf x"));
    s.Command1_Click();
    EXPECT_EQ(started.last(), QStringLiteral("/opt/none/mixer; rm -rf x"));   // one program name, no shell
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Unable to load /opt/none/mixer; rm -rf x"));
    EXPECT_EQ(msgs().shown()[0].title, QStringLiteral("Melvora - Error"));
    RecordStudio::programStarter() = saved;
}

TEST_F(StudioTest, RealStartOfAMissingProgramFails)
{
    SaveSetting(SettingsSection, studiokeys::VolumeControl, folder() + QStringLiteral("/no-such-mixer"));
    studio().Command1_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Unable to load ") + folder() + QStringLiteral("/no-such-mixer"));
}

TEST_F(StudioTest, LogWindowShowsTheLogAsItWasWhenItOpened)
{
    RecordStudio& s = studio();
    s.logTimed(QStringLiteral("one"));
    s.LBLBtn_Click(5);
    ASSERT_NE(s.logWindow(), nullptr);
    EXPECT_EQ(s.logWindow()->windowTitle(), QStringLiteral("Recording Log"));
    EXPECT_EQ(s.logWindow()->copied(), s.logText());
    s.logTimed(QStringLiteral("two"));
    s.LBLBtn_Click(5);
    EXPECT_EQ(test::logEntries(s.logWindow()->copied()), QStringList{QStringLiteral("one")});
    EXPECT_EQ(s.logWindow()->Text1->toPlainText().count(QLatin1Char('\n')), 1);
}

TEST_F(StudioTest, DispatchersIgnoreUnknownNumbers)
{
    RecordStudio& s = studio();
    media().clearTrace();
    for (int i : {-1, 6, 7}) s.LBLBtn_Click(i);
    for (int i : {0, 6}) s.Cmd2_Click(i);
    EXPECT_TRUE(media().trace().isEmpty());
    EXPECT_TRUE(s.logText().isEmpty());
    EXPECT_TRUE(dialogs().shown().empty());
}

TEST_F(StudioTest, ClosingTheStudioDuringASongRecordingSavesIt)
{
    smallSong(200);
    ScriptedMp3Library& lame = scriptedLame();
    RecordStudio& s = studio();
    QString wav;
    vclock().at(vclock().now() + 2.0, [&] { wav = s.recordingWav(); s.imgTitleClose_Click(); });
    s.LBLBtn_Click(0);
    EXPECT_FALSE(RecordOpen);
    EXPECT_FALSE(RecordingActive);
    EXPECT_FALSE(IsPlaying);
    EXPECT_TRUE(QFileInfo::exists(wav));
    EXPECT_TRUE(lame.opened.empty());
    EXPECT_EQ(mciTimeFormat(capture::Alias), QString());
}

// The burner as "Burn CD" finds it, and whether the writer then replaces the studio.
TEST_F(StudioTest, BurnCdOpensTheCdWriterInPlaceOfTheStudio)
{
    struct Case { const char* name; bool interfaces; bool drive; int answer; QString message; bool loads; };
    const Case cases[] = {
        {"writer, accepted", true, true, vbYes, QStringLiteral("Audio CD Writer Alpha 1"), true},
        {"disclaimer declined", true, true, vbNo, QStringLiteral("Audio CD Writer Alpha 1"), false},
        {"no writer", true, false, vbOK, QStringLiteral("Missing CD Burner Hardware"), false},
        {"no interfaces", false, false, vbOK, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_unique<ScriptedBurner>();
        ScriptedBurner& burner = *b;
        setBurner(std::move(b));
        burner.interfaces = c.interfaces;
        if (c.drive) burner.drives.push_back({"E", "ACME", "CDRW-52", "1.0", BURN_CAP_WRITE_CDR, {1411}, true});
        msgs().clear();
        msgs().queueAnswer(c.answer);
        studio().LBLBtn_Click(3);
        ASSERT_EQ(msgs().shown().size(), 1u);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(msgs().shown()[0].title, c.message);
        }
        CDWriter* w = cdWriterIfLoaded();
        EXPECT_EQ(w != nullptr, c.loads);
        EXPECT_EQ(studioIfLoaded() == nullptr, c.loads);   // the writer replaces the studio
        EXPECT_EQ(RecordOpen, !c.loads);
        if (w) {
            EXPECT_TRUE(w->isVisible());
            ASSERT_EQ(w->cboDrv->count(), 1);
            EXPECT_TRUE(w->cboDrv->itemText(0).startsWith(QStringLiteral("E: ")));
            // "Burn CD" from a studio opened again brings the same writer forward.
            studio().LBLBtn_Click(3);
            EXPECT_EQ(cdWriterIfLoaded(), w);
            EXPECT_EQ(burner.log.count(QStringLiteral("InitInterfaces")), 1);
            EXPECT_EQ(studioIfLoaded(), nullptr);
            unloadCdWriter();
            EXPECT_EQ(cdWriterIfLoaded(), nullptr);
        }
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(StudioTest, CloseMenuUnloadsTheStudio)
{
    studio().Lmnu_MouseDown(3, MouseButton::Left);
    EXPECT_EQ(studioIfLoaded(), nullptr);
    EXPECT_FALSE(RecordOpen);
}

// ------------------------------------------------------------------ encoding the recording

// Frames and pitch of a sound file as libsndfile decodes it (first channel).
struct Decoded {
    int rate = 0, channels = 0;
    sf_count_t frames = 0;
    double hz = 0;
};
Decoded decode(const QString& path)
{
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sndfile::lib().sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!f) return d;
    std::vector<float> all(static_cast<size_t>(info.frames * info.channels));
    d.frames = sndfile::lib().sf_readf_float(f, all.data(), info.frames);
    sndfile::lib().sf_close(f);
    d.rate = info.samplerate;
    d.channels = info.channels;
    // Rising zero crossings over the middle half.
    const sf_count_t from = d.frames / 4, to = 3 * d.frames / 4;
    int crossings = 0;
    sf_count_t first = 0, last = 0;
    for (sf_count_t i = from + 1; i < to; ++i) {
        const float a = all[static_cast<size_t>((i - 1) * info.channels)], b = all[static_cast<size_t>(i * info.channels)];
        if (a < 0 && b >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings > 1) d.hz = (crossings - 1) * double(d.rate) / double(last - first);
    return d;
}

// A song recording with "Auto-Encode to MP3" ticked becomes an MP3 through the
// real LAME library; its WAV goes only with "Delete WAV file" ticked.
TEST_F(StudioTest, AutoEncodeTurnsTheRecordingIntoAnMp3WithLame)
{
    setMp3Library(createLameMp3Library());
    ASSERT_TRUE(mp3Library().available());
    media().feed().tone = 441;
    smallSong(12);
    for (bool deleteWav : {false, true}) {
        SCOPED_TRACE(deleteWav);
        RecordStudio& s = studio();
        s.Check2->setChecked(true);
        s.Check3->setChecked(deleteWav);
        s.LBLBtn_Click(0);
        const QString wav = s.recordingWav();
        const QString mp3 = wav.left(wav.size() - 3) + QStringLiteral("mp3");
        EXPECT_EQ(s.erboxText(), QStringLiteral("Finished Encoding ") + wav);
        EXPECT_TRUE(s.erboxHistory().contains(QStringLiteral("Encoding in progress")));
        EXPECT_EQ(s.Text6->text(), mp3);
        EXPECT_EQ(s.OutPutPath->text(), mp3);
        ASSERT_TRUE(QFileInfo::exists(mp3));
        EXPECT_EQ(QFileInfo::exists(wav), !deleteWav);

        const Decoded back = decode(mp3);
        EXPECT_EQ(back.rate, 44100);
        EXPECT_EQ(back.channels, 2);
        EXPECT_NEAR(back.hz, 441.0, 3.0);
        QFile written(mp3);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const MpegHeaderLabels labels = readMpegHeaderLabels(written);
        EXPECT_TRUE(labels.valid);
        EXPECT_EQ(labels.bitrate.toInt(), 224);
        if (!deleteWav) {
            const Decoded source = decode(wav);
            ASSERT_GT(source.frames, 0);
            // The MP3 holds the recording to within one frame (and the
            // encoder's delay and padding, under two frames more).
            EXPECT_GE(back.frames, source.frames - 1152);
            EXPECT_LE(back.frames, source.frames + 3 * 1152);
        }
        // The window is idle again.
        EXPECT_EQ(s.Command20->text(), EncodeFileCaption);
        EXPECT_EQ(s.Label1[2]->text(), QStringLiteral("Encode MP3"));
        EXPECT_TRUE(s.Label8->text().isEmpty());
        EXPECT_TRUE(s.Status->text().isEmpty());
        EXPECT_TRUE(s.PicBtn[0]->isEnabled());
        EXPECT_TRUE(s.PicBtn[2]->isEnabled());
        EXPECT_TRUE(s.Picture4->isEnabled());
        EXPECT_TRUE(EncodeCancel);
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A stopped or failed encoding keeps the recording, "Delete WAV file" or not;
// while it runs the "Encode MP3" button is the one way to stop it.
TEST_F(StudioTest, AnIncompleteAutoEncodeKeepsTheWav)
{
    smallSong(12);
    struct Case { const char* name; bool stop; int failChunk; QString message; };
    const Case cases[] = {
        {"stopped", true, 0, QStringLiteral("Encoding Stopped ")},
        {"library failed", false, 2, QStringLiteral("Encoding Failed ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMp3Library& lame = scriptedLame();
        lame.failChunk(c.failChunk);
        RecordStudio& s = studio();
        ASSERT_TRUE(s.Check2->isChecked());
        ASSERT_TRUE(s.Check3->isChecked());
        QStringList during;
        lame.onChunk = [&](int n) {
            if (n != 1) return;
            during << s.Label1[2]->text() << s.Label8->text();
            EXPECT_TRUE(s.PicBtn[2]->isEnabled());
            EXPECT_FALSE(s.PicBtn[0]->isEnabled());
            EXPECT_FALSE(s.CmdStopRecording->isEnabled());
            if (c.stop) s.LBLBtn_Click(2);
        };
        s.LBLBtn_Click(0);
        const QString wav = s.recordingWav();
        ASSERT_EQ(during.size(), 2);
        EXPECT_EQ(during[0], StopEncodingCaption);
        EXPECT_EQ(during[1], QStringLiteral("Encoding"));
        EXPECT_EQ(s.erboxText(), c.message + wav);
        EXPECT_TRUE(QFileInfo::exists(wav));
        EXPECT_EQ(s.Text6->text(), wav);
        if (c.stop) {
            EXPECT_EQ(lame.chunks.size(), 1u);
        }
        EXPECT_EQ(s.Command20->text(), EncodeFileCaption);
        EXPECT_EQ(s.Label1[2]->text(), QStringLiteral("Encode MP3"));
        EXPECT_TRUE(s.PicBtn[0]->isEnabled());
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// "Encode MP3" on a WAV the user opened: the MP3 is made, the WAV is never deleted.
TEST_F(StudioTest, AnOpenedWavIsEncodedButNeverDeleted)
{
    setMp3Library(createLameMp3Library());
    RecordStudio& s = studio();
    ASSERT_TRUE(s.Check3->isChecked());
    const QString wav = songsFile(QStringLiteral("mine.wav"));
    ASSERT_TRUE(test::writeFile(wav, test::makeWav(test::WavSpec{}, 44100 / 2,
                                                   [](int i, int) { return 0.5 * std::sin(2 * M_PI * 441.0 * i / 44100.0); })));
    dialogs().queueAnswer(wav);
    s.Cmd2_Click(1);
    ASSERT_EQ(s.Text6->text(), wav);
    s.LBLBtn_Click(2);
    const QString mp3 = songsFile(QStringLiteral("mine.mp3"));
    EXPECT_EQ(s.erboxText(), QStringLiteral("Finished Encoding ") + wav);
    EXPECT_TRUE(QFileInfo::exists(mp3));
    EXPECT_TRUE(QFileInfo::exists(wav));
    EXPECT_NEAR(decode(mp3).hz, 441.0, 3.0);
}

} // namespace
} // namespace melvora
