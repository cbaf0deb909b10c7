// Every saver under a file-size limit and on a full disk, every open of a
// named file pointed at things that are no regular file: the old file stays
// byte for byte, the user is told why, and nothing waits on a pipe.
#include "platform/folders.h"
#include "platform/mci.h"
#include "platform/mp3encoder.h"
#include "platform/settings.h"
#include "recording/studio.h"
#include "score/scoredocument.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/fileutil.h"
#include "song/songstate.h"
#include "synth/keyboardengine.h"
#include "synth/synthkeys.h"
#include "synth/synthstate.h"
#include "synth/synthwindow.h"
#include "synth/synth_test_support.h"
#include "test_support.h"

#include "backends/backends.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace melvora {
namespace {

// What the user was told: the messages shown, then any text the saver gave.
QString toldText(const ScriptedMessageService& msgs, const QString& extra = QString())
{
    QStringList all;
    for (const MessageRequest& m : msgs.shown()) all << m.text;
    if (!extra.isEmpty()) all << extra;
    return all.join(QLatin1Char('\n'));
}

// Runs Save in a child process with the file size limited to Limit bytes
// (no limit when negative) and SIGXFSZ ignored; gives back what the child
// reported, or a line saying how it died.
QString inChild(const std::function<QString()>& save, rlim_t limit)
{
    int fds[2];
    if (::pipe(fds) != 0) return QStringLiteral("CHILD: no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(20);
        std::signal(SIGXFSZ, SIG_IGN);
        if (limit != RLIM_INFINITY) {
            rlimit rl{};
            ::getrlimit(RLIMIT_FSIZE, &rl);
            rl.rlim_cur = limit;
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        const QByteArray out = save().toUtf8();
        // The pipe is no file: the limit does not apply to it.
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0) break;
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return QStringLiteral("CHILD DIED: signal %1").arg(WTERMSIG(status));
    return QString::fromUtf8(got);
}

class FileSafetyTest : public test::KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        midiOutClose(hMidiOut);
        hMidiOut = 0;
        synth = new FrmSynth();
        synth->screenWidthTwips = [] { return 19200; };
        synth->screenHeightTwips = [] { return 14400; };
        synth->Form_Load();
        setMp3Library(createLameMp3Library());
    }
    void TearDown() override
    {
        setMp3Library(nullptr);
        delete synth;
        KeyboardTest::TearDown();
    }

    struct Saver {
        const char* name;
        // Saves to Target in the child; returns what the user was told.
        std::function<QString(const QString& target)> save;
        // The target a saver writes (empty: the path it is handed).
        std::function<QString()> fixedTarget = {};
    };

    std::vector<Saver> savers()
    {
        const QString wav = QDir(folder()).filePath(QStringLiteral("source.wav"));
        {
            QByteArray bytes;
            QBuffer b(&bytes);
            b.open(QIODevice::WriteOnly);
            writePcmWav(b, WaveFormat::pcm(44100, 16, 2), std::vector<float>(17640, 0.25f));
            test::writeFile(wav, bytes);
        }
        return {
            {"song", [this](const QString& t) {
                 CurrentFileName = t;
                 NoteArray(0, 3) = 60;
                 form1().SavePoliFile();
                 return toldText(msgs());
             }},
            {"undo snapshot", [](const QString&) {
                 NoteArray(0, 3) = 62;
                 form1().SaveforUndo();
                 form1().finishUndoSnapshot();   // written on a worker; Undo waits for it
                 return form1().UndoChannel < 0 ? QStringLiteral("no undo offered") : QStringLiteral("UNDO OFFERED");
             }, [] { return joinPath(SongsFolder(), QStringLiteral("temp.sng")); }},
            {"bytes to file", [](const QString& t) {
                 try {
                     WriteBytesToFile(t, QByteArray(5000, 'n'));
                 } catch (const FileOpError& e) {
                     return e.description();
                 }
                 return QStringLiteral("REPORTED AS WRITTEN");
             }},
            {"MIDI export", [this](const QString& t) {
                 CurrentFileName = t;
                 NoteArray(0, 3) = 60;
                 form1().MidiFile();
                 return toldText(msgs());
             }},
            {"key scheme", [this](const QString& t) {
                 engine.SaveKeyScheme(t);
                 return toldText(msgs());
             }},
            {"keyboard take", [this](const QString& t) {
                 synth->recorder.take.rows = {91, 91, 91, 91, 91, 91};
                 synth->recorder.take.counts = {1, 2, 3, 4, 5, 6};
                 dialogs().queueAnswer(t);
                 synth->CmdRecord_Click();
                 const QString kept = synth->recorder.take.size() == 6 ? QString() : QStringLiteral("TAKE LOST");
                 return toldText(msgs(), kept);
             }},
            {"score text", [this](const QString&) {
                 CurrentFileName.clear();
                 ScoreDocument doc;
                 doc.pageReset();
                 doc.commitText(1, 0, 0, NotationFont{false, 12, QStringLiteral("DejaVu Serif")},
                                QStringLiteral("a verse long enough to pass any limit"));
                 doc.Cmdsave_Click();
                 return toldText(msgs());
             }, [] { return ScoreDocument::defaultLyricsPath(); }},
            {"studio WAV", [this](const QString& t) {
                 QString why;
                 mciSendCommand(capture::open());
                 mciSendCommand(capture::setFormat(WaveFormat::pcm(8000, 16, 1)));
                 mciSendCommand(capture::record());
                 vclock().advance(0.1);
                 mciSendCommand(capture::stop());
                 mciSendCommand(capture::save(t), &why);
                 return why;
             }},
            {"MP3", [wav](const QString& t) {
                 Mp3Job job;
                 job.wavFile = wav;
                 job.mp3File = t;
                 job.config = mp3ConfigFor(QStringLiteral("44.100Hz, 16bit Stereo, 172k/sec"), 9, QStringLiteral("224"));
                 job.replaceExisting = true;
                 QString why;
                 job.error = &why;
                 const Mp3Outcome o = encodeWavToMp3File(job);
                 if (o == Mp3Outcome::Finished) return QStringLiteral("REPORTED AS WRITTEN");
                 return why;
             }},
        };
    }

    // Runs every saver over an old file in Folder; Cause is the sentence the
    // user must read.
    void everySaverKeepsTheOldFile(const QString& dir, rlim_t limit, const QString& cause,
                                   const std::function<void()>& fill = {})
    {
        const QByteArray old(1000, 'o');
        for (const Saver& s : savers()) {
            const QString target = s.fixedTarget ? s.fixedTarget() : QDir(dir).filePath(QStringLiteral("old file"));
            QDir().mkpath(QFileInfo(target).absolutePath());
            ASSERT_TRUE(test::writeFile(target, old)) << s.name;
            if (fill) fill();
            msgs().clear();
            const QString told = inChild([&] { return s.save(target); }, limit);
            EXPECT_EQ(test::readFile(target), old) << s.name;
            EXPECT_FALSE(told.contains(QStringLiteral("CHILD DIED"))) << s.name << ": " << told.toStdString();
            if (QString(s.name) == QLatin1String("undo snapshot")) {
                EXPECT_EQ(told, QStringLiteral("no undo offered")) << s.name;
            } else {
                EXPECT_TRUE(told.contains(cause)) << s.name << ": " << told.toStdString();
            }
            EXPECT_FALSE(told.contains(QStringLiteral("TAKE LOST"))) << s.name;
            // No temporary file is left beside the target.
            const QStringList left = QDir(QFileInfo(target).absolutePath()).entryList(QDir::Hidden | QDir::Files);
            for (const QString& f : left) EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << s.name << ": " << f.toStdString();
            QFile::remove(target);
        }
    }

    FrmSynth* synth = nullptr;
};

TEST_F(FileSafetyTest, EverySaverOverTheFileSizeLimitKeepsTheOldFileAndSaysSo)
{
    everySaverKeepsTheOldFile(folder(), 16, QStringLiteral("larger than this system allows"));
}

TEST_F(FileSafetyTest, EverySaverOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    const QString disk = QDir(folder()).filePath(QStringLiteral("small disk"));
    QDir().mkpath(disk);
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=200k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(disk)};
    // The songs folder (undo snapshot, score text) lives on the small disk too.
    setProgramFolderForTests(disk);
    const QString filler = QDir(disk).filePath(QStringLiteral("filler"));
    const auto fill = [&] {
        QFile::remove(filler);
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size()) {}
        f.close();
    };
    everySaverKeepsTheOldFile(disk, RLIM_INFINITY, QStringLiteral("The disk is full"), fill);
    setProgramFolderForTests(folder());
}

// ---------------------------------------------------------------- opens

TEST_F(FileSafetyTest, EveryOpenOfAPipeAFolderADeviceOrAnUnreadableNameReturnsAtOnceAndSaysWhy)
{
    RecordStudio& s = studio();
    struct Open {
        const char* name;
        const char* ext;
        bool message;   // a refusal the user sees
        std::function<QString(const QString& path)> open;
    };
    const std::vector<Open> opens = {
        {"keyboard Open keyboard file", "key", true, [this](const QString& p) {
             CurrentFileName = QStringLiteral("before.sng");
             dialogs().queueAnswer(p);
             engine.Command1_Click();
             return CurrentFileName == QLatin1String("before.sng") ? toldText(msgs()) : QStringLiteral("NAME CHANGED");
         }},
        {"keyboard start with the keyfile setting", "key", false, [this](const QString& p) {
             SaveSetting(SettingsSection, keys::KeyFile, p);
             test::RecordingKeyboardDisplay display;
             KeyboardEngine starting{&display};
             starting.startUp();
             return toldText(msgs());
         }},
        {"song open", "sng", true, [this](const QString& p) {
             form1().OpenPoliFile(p);
             return toldText(msgs());
         }},
        {"Open Lyrics", "lyr", true, [this](const QString& p) {
             CurrentFileName = QStringLiteral("before.sng");
             ScoreDocument doc;
             dialogs().queueAnswer(p);
             doc.Cmdopen_Click();
             return CurrentFileName == QLatin1String("before.sng") ? toldText(msgs()) : QStringLiteral("NAME CHANGED");
         }},
        {"studio Open", "wav", true, [this, &s](const QString& p) {
             dialogs().queueAnswer(p);
             s.OpenMusicFile();
             return s.erboxText().contains(p) ? s.erboxText() : QString();
         }},
        {"MP3 source check", "wav", true, [&s](const QString& p) {
             s.Erbox->clear();
             s.Text6->setText(p);
             s.Command20_Click();
             return s.erboxText();
         }},
        {"MP3 header of the player", "mp3", false, [&s](const QString& p) {
             s.ReadMpegHeader(p);
             return QString();
         }},
        {"demo file", "sng", false, [](const QString& p) {
             // The demo's name taken by something else: the demo comes from elsewhere.
             const QString demo = joinPath(MediaFolder(), QStringLiteral("101.sng"));
             QDir().mkpath(MediaFolder());
             QFile::remove(demo);
             QFile::link(p, demo);
             const bool linked = QFileInfo(demo).isSymLink();
             const QString got = DemoFilePath(QStringLiteral("101.sng"));
             QFile::remove(demo);
             return !linked || got.isEmpty() || got == demo ? QStringLiteral("DEMO PATH %1 for %2").arg(got, p) : QString();
         }},
    };

    const QDir dir(folder());
    for (const Open& o : opens) {
        const QString ext = QString::fromLatin1(o.ext);
        const QString pipe = dir.filePath(QStringLiteral("pipe.") + ext);
        const QString folderName = dir.filePath(QStringLiteral("folder.") + ext);
        const QString zero = dir.filePath(QStringLiteral("zero.") + ext);
        QFile::remove(pipe);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QDir().mkpath(folderName);
        QFile::remove(zero);
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
        // A name whose bytes are no text: the program sees it with a
        // replacement character and cannot reach it.
        const QByteArray rawName = QFile::encodeName(folder()) + "/\xff\xfe." + o.ext;
        const int fd = ::open(rawName.constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        const QString undecodable = QFile::decodeName(rawName);

        for (const QString& path : {pipe, folderName, zero, undecodable}) {
            msgs().clear();
            dialogs().clear();
            // A watchdog frees an open stuck on the pipe, so a fault fails the
            // test instead of hanging it.
            QString told;
            EXPECT_FALSE(test::readFromPipe(pipe, [&] { told = o.open(path); })) << o.name << " on " << path.toStdString();
            EXPECT_FALSE(told.contains(QStringLiteral("NAME CHANGED"))) << o.name << " on " << path.toStdString();
            EXPECT_FALSE(told.contains(QStringLiteral("DEMO PATH"))) << o.name << ": " << told.toStdString();
            if (o.message) {
                EXPECT_FALSE(told.isEmpty()) << o.name << " on " << path.toStdString();
            }
        }
        // Qt could not remove that name with the folder.
        ::unlink(rawName.constData());
    }
}

TEST_F(FileSafetyTest, ARefusedOpenNamesTheFileAndTheReason)
{
    const QString folderName = QDir(folder()).filePath(QStringLiteral("songs.lyr"));
    QDir().mkpath(folderName);
    CurrentFileName = QStringLiteral("before.sng");
    ScoreDocument doc;
    dialogs().queueAnswer(folderName);
    doc.Cmdopen_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text,
              QStringLiteral("The file \"%1\" could not be opened.\nIt is a folder.").arg(folderName));
    EXPECT_EQ(CurrentFileName, QStringLiteral("before.sng"));
}

} // namespace
} // namespace melvora
