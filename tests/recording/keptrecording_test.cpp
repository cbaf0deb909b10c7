// A recording the studio told the user it keeps ("The recording is kept:
// save it elsewhere with Save As.") survives every end of the program: the
// composer's Exit asks first (save it elsewhere, or stay), a quit signal
// puts it into the data folder without a question and the next start tells
// where it is.
#include "recording/studio.h"

#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "framework/tooltip.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "child_test.h"
#include "folder_calls.h"
#include "fuse_stick.h"
#include "platform/quitsignals.h"
#include "platform/settings.h"
#include "studio_log.h"
#include "shown_composer.h"
#include "test_support.h"
#include "wav_fixture.h"
#include "backends/sndfilelib.h"

#include <QSettings>
#include <QtEndian>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace melvora {
namespace {

class StandInKeyboard : public SynthWindow {};

class KeptRecordingTest : public test::ShownComposerTest {
protected:
    // The studio shown, recording a tone from the keyboard for one second.
    RecordStudio& keyboardRecordingOfASecond()
    {
        RecordStudio& s = studio();
        s.showOwnedByComposer();
        QApplication::processEvents();
        s.Check2->setChecked(false);
        frmsynth().install(&keyboard_);
        s.Optsourcekeyboard->setChecked(true);
        media().feed().tone = 440;
        s.LBLBtn_Click(0);
        vclock().advance(1.0);
        return s;
    }
    // The studio shown, recording the keyboard for one second; its save
    // will fail as on a full disk.
    RecordStudio& recordingWhoseSaveFails()
    {
        RecordStudio& s = keyboardRecordingOfASecond();
        wav_ = s.recordingWav();
        media().script(QStringLiteral("save capture ") + wav_, MCIERR_FILE_NOT_SAVED,
                       QStringLiteral("The disk is full (No space left on device)."));
        msgs().clear();
        return s;
    }
    // A keyboard recording of one second whose save failed: the studio keeps it.
    RecordStudio& keptRecording()
    {
        RecordStudio& s = recordingWhoseSaveFails();
        s.LBLBtn_Click(1);
        EXPECT_TRUE(s.recordingKept());
        EXPECT_EQ(msgs().shown().size(), 1u);
        msgs().clear();
        media().clearTrace();
        return s;
    }
    int saveAttempts() const
    {
        int n = 0;
        for (const QString& t : const_cast<KeptRecordingTest*>(this)->media().trace())
            if (t.startsWith(QLatin1String("save capture"))) ++n;
        return n;
    }
    StandInKeyboard keyboard_;
    QString wav_;
};

TEST_F(KeptRecordingTest, ExitAsksFirstAndCancelKeepsTheProgramWithTheRecording)
{
    RecordStudio& s = keptRecording();
    QPointer<ComposerWindow> window(composer_);
    const int ends = program().ends;

    // Exit, and Cancel on the question.
    msgs().queueAnswer(vbCancel);
    composer_->Command3_Click();
    QApplication::processEvents();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(QLatin1String("kept only until the program ends")))
        << qPrintable(msgs().shown()[0].text);
    EXPECT_EQ(msgs().shown()[0].style & 7, vbOKCancel);
    EXPECT_EQ(program().ends, ends) << "the program ended";
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(studioIfLoaded(), &s);
    EXPECT_TRUE(s.recordingKept());
    EXPECT_EQ(saveAttempts(), 0) << "the end tried the failed save again";
    EXPECT_FALSE(media().trace().contains(QStringLiteral("delete capture")));
    EXPECT_FALSE(media().trace().contains(QStringLiteral("close capture")));

    // Exit again: OK, and Save As into a folder that takes it; the end goes on.
    msgs().clear();
    const QString elsewhere = joinPath(folder(), QStringLiteral("elsewhere.wav"));
    msgs().queueAnswer(vbOK);
    dialogs().queueAnswer(elsewhere);
    composer_->Command3_Click();
    QApplication::processEvents();
    EXPECT_EQ(program().ends, ends + 1);
    EXPECT_EQ(test::wavFrames(elsewhere), 44100);
    EXPECT_EQ(studioIfLoaded(), nullptr);
    EXPECT_TRUE(GetSetting(studiokeys::Recovered).isEmpty());
    for (const MessageRequest& m : msgs().shown())
        EXPECT_FALSE(m.text.contains(QLatin1String("The recording is kept"))) << qPrintable(m.text);
    composer_ = nullptr;
}

// A Save As that fails asks again; a Save As dialog cancelled stays.
TEST_F(KeptRecordingTest, ExitWhoseSaveAsFailsAsksAgainAndACancelledDialogStays)
{
    RecordStudio& s = keptRecording();
    const int ends = program().ends;
    const QString bad = joinPath(folder(), QStringLiteral("bad.wav"));
    media().script(QStringLiteral("save capture ") + bad, MCIERR_FILE_NOT_SAVED, QStringLiteral("No room."));
    msgs().queueAnswer(vbOK);      // save it elsewhere
    dialogs().queueAnswer(bad);    // fails (told in its own box)
    msgs().queueAnswer(vbOK);      // that box
    msgs().queueAnswer(vbOK);      // asked again: save it elsewhere
    dialogs().queueAnswer(QString());   // the dialog cancelled
    composer_->Command3_Click();
    QApplication::processEvents();
    ASSERT_EQ(msgs().shown().size(), 3u);
    EXPECT_TRUE(msgs().shown()[1].text.contains(QLatin1String("No room.")));
    EXPECT_TRUE(msgs().shown()[2].text.contains(QLatin1String("kept only until the program ends")));
    EXPECT_EQ(program().ends, ends);
    EXPECT_TRUE(s.recordingKept());
    EXPECT_FALSE(QFileInfo::exists(bad));
}

// The studio's own close box asks the same, for the studio.
TEST_F(KeptRecordingTest, TheStudiosCloseBoxAsksAndCancelKeepsTheStudio)
{
    RecordStudio& s = keptRecording();
    msgs().queueAnswer(vbCancel);
    s.imgTitleClose_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(QLatin1String("while the recording studio is open")));
    EXPECT_EQ(studioIfLoaded(), &s);
    EXPECT_TRUE(s.recordingKept());
}

// A quit signal: no message box at all; the recording goes into the data
// folder under a name that replaces nothing, is named in the log, and the
// next start tells the user.
TEST_F(KeptRecordingTest, AQuitSignalKeepsTheRecordingInTheDataFolderAndTheNextStartTellsIt)
{
    // A file of the first recovery name is there already and stays as it is.
    const QString taken = joinPath(ProgramFolder(), QStringLiteral("Recovered recording.wav"));
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier file");
    }
    keptRecording();
    const int ends = program().ends;

    endProgramOnSignal();
    QApplication::processEvents();

    EXPECT_TRUE(msgs().shown().empty()) << qPrintable(msgs().shown().front().text);
    EXPECT_EQ(program().ends, ends + 1);
    const QString kept = joinPath(ProgramFolder(), QStringLiteral("Recovered recording 2.wav"));
    EXPECT_EQ(test::wavFrames(kept), 44100);
    EXPECT_EQ(test::readFile(taken), QByteArray("an earlier file"));
    EXPECT_EQ(GetSetting(studiokeys::Recovered), kept);
    EXPECT_EQ(studioIfLoaded(), nullptr);
    composer_ = nullptr;

    // The next start.
    tellRecoveredRecordings();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(kept)) << qPrintable(msgs().shown()[0].text);
    EXPECT_EQ(msgs().shown()[0].style & 0x70, vbInformation);
    EXPECT_TRUE(GetSetting(studiokeys::Recovered).isEmpty());
    msgs().clear();
    tellRecoveredRecordings();
    EXPECT_TRUE(msgs().shown().empty()) << "told twice";
}

// A quit signal while a recording still runs and its save fails: the same.
TEST_F(KeptRecordingTest, AQuitSignalDuringARecordingWhoseSaveFailsKeepsIt)
{
    recordingWhoseSaveFails();
    endProgramOnSignal();
    QApplication::processEvents();
    EXPECT_TRUE(msgs().shown().empty()) << qPrintable(msgs().shown().front().text);
    const QString kept = joinPath(ProgramFolder(), QStringLiteral("Recovered recording.wav"));
    EXPECT_EQ(test::wavFrames(kept), 44100);
    EXPECT_EQ(GetSetting(studiokeys::Recovered), kept);
    composer_ = nullptr;
}

// A long take kept at a logout, as a program in a child process meets it:
// the data folder (and the home folder) full and the settings' folder slow,
// or the data folder on the scratch files' own filesystem.
constexpr char TakeVar[] = "MELVORA_LONG_TAKE";
constexpr char DataVar[] = "MELVORA_FULL_DATA";
constexpr char SlowVar[] = "MELVORA_SLOW_FOLDER";
constexpr double SlowBytesPerSecond = 45e6;

class KeptRecordingChild : public KeptRecordingTest {};

// The child's part; run only by the parent below.
TEST_F(KeptRecordingChild, DISABLED_KeepsALongTakeAtAQuitSignal)
{
    const QString take = qEnvironmentVariable(TakeVar);
    if (take.isEmpty()) GTEST_SKIP() << "run by LongKeptTake tests only";
    setProgramFolderForTests(qEnvironmentVariable(DataVar));
    setSettingsStore(std::make_unique<IniSettingsStore>());
    test::throttleWrites(QFile::encodeName(qEnvironmentVariable(SlowVar)), SlowBytesPerSecond);
    media().feed().recording = take;
    RecordStudio& s = recordingWhoseSaveFails();
    s.LBLBtn_Click(1);   // the save fails
    ASSERT_TRUE(s.recordingKept());
    onQuitSignal([](int) { endProgramOnSignal(); });
    test::tellParentReady();
    while (program().ends == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    stopWatchingQuitSignals();
    composer_ = nullptr;
}

// A take killed in its save after its audio was written whole and before the
// rename that gives it its name (a FAT stick: the save claimed the take's
// name with an empty file and was to rename the temporary file over it), as
// a crash or a power cut meets it: the next start keeps the audio as a
// recovered recording where it lies and says so; the empty claim goes.
constexpr char CutTakeVar[] = "MELVORA_CUT_TAKE_DATA";

// In the child: the moment the save has claimed the take's name.
void killedAtTheClaim(const char* path)
{
    const QString made = QFile::decodeName(path);
    if (made.startsWith(SongsFolder()) && made.endsWith(QLatin1String(".wav")) && !made.contains(QLatin1String(".mvsave-"))) {
        test::tellParentReady();
        for (;;) ::pause();
    }
}

// The child's part; run only by the parent below.
TEST_F(KeptRecordingChild, DISABLED_ATakeKilledBeforeItsRename)
{
    const QString data = qEnvironmentVariable(CutTakeVar);
    if (data.isEmpty()) GTEST_SKIP() << "run by KeptRecordingTest.ATakeKilledBeforeItsRenameIsKeptAtTheNextStart only";
    setProgramFolderForTests(data);
    test::FolderCalls fat = test::withoutUnnamedFiles();
    fat.hardLink = EPERM;
    fat.noReplaceRename = EINVAL;
    test::refuseFolderCalls(QFile::encodeName(SongsFolder()), fat);
    RecordStudio& s = keyboardRecordingOfASecond();
    test::onExclusiveCreate(&killedAtTheClaim);
    s.LBLBtn_Click(1);   // stopped and saved: killed in the save
    FAIL() << "the save was not killed";
}

TEST_F(KeptRecordingTest, ATakeKilledBeforeItsRenameIsKeptAtTheNextStart)
{
    const QString data = joinPath(folder(), QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    test::ChildTest child("KeptRecordingChild.DISABLED_ATakeKilledBeforeItsRename", {{CutTakeVar, QFile::encodeName(data)}},
                          QFile::encodeName(folder()));
    ASSERT_TRUE(child.killWhenReady(std::chrono::seconds(120))) << "the save never claimed the take's name";
    ASSERT_TRUE(WIFSIGNALED(child.status()));
    setProgramFolderForTests(data);
    const QString songs = SongsFolder();
    const auto entries = [&songs] { return QDir(songs).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    const QStringList left = entries();
    ASSERT_EQ(left.filter(QStringLiteral(".mvsave-")).size(), 1) << qPrintable(left.join(QLatin1Char(' ')));

    msgs().clear();
    keepCutTakesAndSweep();   // the next start
    for (int turn = 0; turn < 1000 && msgs().shown().empty(); ++turn)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const QString kept = joinPath(songs, QStringLiteral("Recovered recording.wav"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Recovered recording.wav")})
        << "left by the kill: " << qPrintable(left.join(QLatin1Char(' ')));
    EXPECT_EQ(test::wavFrames(kept), 44100) << "the take is not whole";
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(kept)) << qPrintable(msgs().shown()[0].text);
    EXPECT_TRUE(GetSetting(studiokeys::Recovered).isEmpty());
    setProgramFolderForTests(folder());
}

struct LongTakeCase {
    const char* name;
    bool dataFull;             // the data folder a full disk (else a folder beside the scratch files)
    int slowFolderMegabytes;   // room in the settings' folder, when the data folder is full
    enum Where { DataFolder, SettingsFolder, ScratchFolder } keptIn;
};

class LongKeptTakeTest : public test::MelvoraTest, public ::testing::WithParamInterface<LongTakeCase> {};

TEST_P(LongKeptTakeTest, AQuitSignalKeepsItWholeAndTheNextStartTellsWhere)
{
    const LongTakeCase& c = GetParam();
    const QString scratch = joinPath(folder(), QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(scratch));
    const QString dataPath = joinPath(folder(), QStringLiteral("data"));
    const QString configPath = joinPath(folder(), QStringLiteral("config"));
    std::unique_ptr<test::SmallTmpfs> data, config;
    if (c.dataFull) {
        data = std::make_unique<test::SmallTmpfs>(dataPath, 256);
        if (!data->mounted()) GTEST_SKIP() << qPrintable(data->why());
        config = std::make_unique<test::SmallTmpfs>(configPath, c.slowFolderMegabytes * 1024);
        ASSERT_TRUE(config->mounted());
    }
    ASSERT_TRUE(QDir().mkpath(joinPath(dataPath, QStringLiteral("home"))));
    ASSERT_TRUE(QDir().mkpath(joinPath(dataPath, QStringLiteral("Songs"))));
    ASSERT_TRUE(QDir().mkpath(configPath));
    if (data) data->fill();

    // The take: 300 MB of a WAV with no name (as the capture's scratch file
    // is), quickly made: a header, then silence the file system does not
    // store. Written at the slow folder's pace it takes longer than the
    // deadline a quit signal arms.
    constexpr qint64 DataBytes = 300ll * 1024 * 1024;
    static_assert(DataBytes / SlowBytesPerSecond > 5.0, "the copy outlasts the quit deadline");
    const int fd = ::open(QFile::encodeName(scratch).constData(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) GTEST_SKIP() << "the folder for temporary files has no unnamed files";
    QByteArray header = test::makeWav({}, 0, {});
    header.resize(44);
    qToLittleEndian<quint32>(static_cast<quint32>(DataBytes + 36), header.data() + 4);
    qToLittleEndian<quint32>(static_cast<quint32>(DataBytes), header.data() + 40);
    ASSERT_EQ(::pwrite(fd, header.constData(), 44, 0), 44);
    ASSERT_EQ(::ftruncate(fd, 44 + DataBytes), 0);
    ASSERT_EQ(::pwrite(fd, "end!", 4, 44 + DataBytes - 4), 4);
    struct stat takeStat {};
    ASSERT_EQ(::fstat(fd, &takeStat), 0);

    // The copy is slow where the take would be copied to: the settings'
    // folder, or the data folder beside the scratch files (where it is
    // linked, not copied).
    const QString slowPath = c.dataFull ? configPath : dataPath;
    const QString slow = joinPath(configPath, QStringLiteral("Melvora"));
    test::ChildTest child("KeptRecordingChild.DISABLED_KeepsALongTakeAtAQuitSignal",
                          {{TakeVar, "/proc/self/fd/" + QByteArray::number(fd)},
                           {DataVar, QFile::encodeName(dataPath)},
                           {SlowVar, QFile::encodeName(slowPath)},
                           {"XDG_CONFIG_HOME", QFile::encodeName(configPath)},
                           {"HOME", QFile::encodeName(joinPath(dataPath, QStringLiteral("home")))},
                           {"TMPDIR", QFile::encodeName(scratch)}},
                          QFile::encodeName(folder()));
    ASSERT_TRUE(child.ready(std::chrono::seconds(60)));
    ::kill(child.pid(), SIGTERM);
    ASSERT_TRUE(child.end(std::chrono::seconds(60)));
    ::close(fd);
    EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0)
        << "status " << child.status() << " (the deadline ends with 1)";

    const QString leftInTmp = joinPath(scratch, QStringLiteral("Recovered recording.wav"));
    const QString where = c.keptIn == LongTakeCase::SettingsFolder ? joinPath(slow, QStringLiteral("Recovered recording.wav"))
                          : c.keptIn == LongTakeCase::DataFolder   ? joinPath(dataPath, QStringLiteral("Recovered recording.wav"))
                                                                   : leftInTmp;
    EXPECT_EQ(QFileInfo(where).size(), 44 + DataBytes);
    {
        QFile f(where);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(44), header);
        f.seek(44 + DataBytes - 4);
        EXPECT_EQ(f.read(4), QByteArray("end!"));
    }
    if (c.keptIn == LongTakeCase::DataFolder) {
        // Beside the scratch files the take itself is named: nothing copied.
        struct stat keptStat {};
        ASSERT_EQ(::stat(QFile::encodeName(where).constData(), &keptStat), 0);
        EXPECT_EQ(keptStat.st_ino, takeStat.st_ino) << "the take was copied";
        EXPECT_EQ(keptStat.st_dev, takeStat.st_dev) << "the take was copied";
    }
    EXPECT_EQ(QFileInfo::exists(leftInTmp), c.keptIn == LongTakeCase::ScratchFolder)
        << "the scratch file's own name stays only when needed";
    EXPECT_TRUE(QDir(dataPath).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".mvsave-")).isEmpty());

    // The next start reads what the child remembered.
    const QStringList inis = QDir(slow).entryList({QStringLiteral("*.ini")}, QDir::Files);
    ASSERT_EQ(inis.size(), 1);
    QSettings remembered(joinPath(slow, inis[0]), QSettings::IniFormat);
    SaveSetting(studiokeys::Recovered, remembered.value(QStringLiteral("Settings/") + studiokeys::Recovered).toString());
    tellRecoveredRecordings();
    ASSERT_EQ(msgs().shown().size(), 1u);
    const QString told = msgs().shown()[0].text;
    EXPECT_TRUE(told.contains(where)) << qPrintable(told);
    if (c.keptIn == LongTakeCase::ScratchFolder) {
        EXPECT_TRUE(told.contains(QLatin1String("folder for temporary files"))) << qPrintable(told);
        EXPECT_TRUE(told.contains(QLatin1String("The disk is full"))) << qPrintable(told);
    }
    QFile::remove(where);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, LongKeptTakeTest,
    ::testing::Values(LongTakeCase{"SlowSettingsFolder", true, 330, LongTakeCase::SettingsFolder},
                      LongTakeCase{"EveryFolderFull", true, 1, LongTakeCase::ScratchFolder},
                      LongTakeCase{"DataFolderBesideTheScratchFiles", false, 0, LongTakeCase::DataFolder}),
    [](const ::testing::TestParamInfo<LongTakeCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace melvora
