// Writers whose library takes a descriptor or a device (the recording in
// progress through libsndfile, the MP3 through LAME, the PDF print), killed
// half way through a write: the file they were replacing stays as it was, and
// nothing else of theirs is left once the program has started again.
//
// The write runs in a child process (this test program started again with
// one disabled test that does the write); half way it tells the parent, which
// kills it.
#include "backends/backends.h"
#include "child_test.h"
#include "folder_calls.h"
#include "fuse_stick.h"
#include "platform/atomicsave.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "platform/mp3encoder.h"
#include "platform/printer.h"
#include "test_support.h"
#include "wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace melvora {
namespace {

constexpr char WriterVar[] = "MELVORA_KILLED_WRITER";
constexpr char TargetVar[] = "MELVORA_KILLED_TARGET";
constexpr char NamedVar[] = "MELVORA_KILLED_NAMED";
constexpr char ProgramVar[] = "MELVORA_KILLED_PROGRAM";
constexpr char KilledAtVar[] = "MELVORA_KILLED_AT";

// In the child: tells the parent that the write is half way, then waits to be killed.
[[noreturn]] void halfWay()
{
    test::tellParentReady();
    for (;;) ::pause();
}

class KilledWriteChild : public test::MelvoraTest {};

// In the child: the save is killed right after the file that
// MELVORA_KILLED_AT names was made, before the journal records its identity
// (at the lock the record takes): "claim" (the take's own name, empty) or
// "temporary" (the take's hidden temporary file).
QString killedTarget;
int lockThatKills(int fd, int operation)
{
    const QFileInfo target(killedTarget);
    const QStringList temporaries =
        target.dir().entryList({QLatin1Char('.') + target.fileName() + QStringLiteral(".mvsave-*")},
                               QDir::Files | QDir::Hidden);
    const QByteArray at = qgetenv(KilledAtVar);
    if (at == "claim" ? target.exists() && target.size() == 0 : !temporaries.isEmpty()) halfWay();
    return test::realFlock(fd, operation);
}

// The bytes of the largest file this process holds open in the folder of
// scratch files (the recording's scratch file, which has no name there).
qint64 scratchBytes()
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QDir::tempPath()).canonicalFilePath()) + '/';
    qint64 most = 0;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : fds) {
        bool number = false;
        const int fd = name.toInt(&number);
        char link[4096];
        const ssize_t n = number ? ::readlink(QFile::encodeName(QStringLiteral("/proc/self/fd/") + name).constData(),
                                              link, sizeof link - 1)
                                 : -1;
        struct stat st {};
        if (n <= 0 || !QByteArray(link, n).startsWith(folder) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        most = std::max<qint64>(most, st.st_size);
    }
    return most;
}

// A recording of the built-in synthesizer, its scratch file filling: back
// once the writer thread has written the 4 s to it.
void recordFourSeconds()
{
    setMediaSystem(createRealMediaSystem({.audioOutput = false}));
    setSynthRender(SynthRender::Manual);
    const int rate = 44100;
    ASSERT_EQ(mciSendCommand(capture::open()), 0);
    ASSERT_EQ(mciSendCommand(capture::setFormat(WaveFormat::pcm(rate, 16, 2))), 0);
    ASSERT_EQ(mciSendCommand(capture::record()), 0);
    pumpBuiltinSynth(rate * 4);
    const qint64 fourSeconds = 44 + qint64(rate) * 4 * 4;   // the header, 16-bit stereo frames
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (scratchBytes() < fourSeconds) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the scratch file holds " << scratchBytes() << " bytes";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The child's part; run only by the parent below.
TEST_F(KilledWriteChild, DISABLED_WritesUntilKilled)
{
    const QByteArray writer = qgetenv(WriterVar);
    if (writer.isEmpty()) GTEST_SKIP() << "run by KilledWrite tests only";
    const QString target = qEnvironmentVariable(TargetVar);
    // The program's folder (and with it the journal of saves at work) is the parent's.
    setProgramFolderForTests(qEnvironmentVariable(ProgramVar));
    // The named road: the folder (the songs' and the scratch files') has no
    // unnamed files, as a FAT stick has none.
    if (qgetenv(NamedVar) == "1") test::refuseFolderCalls(qgetenv(ProgramVar), test::withoutUnnamedFiles());
    if (writer == "wav") {
        recordFourSeconds();
        halfWay();
    } else if (writer == "take") {
        // The take's save, killed at the point MELVORA_KILLED_AT names.
        recordFourSeconds();
        killedTarget = target;
        test::setFlockCall(&lockThatKills);
        mciSendCommand(capture::saveNew(target));
        FAIL() << "the save was not killed";
    } else if (writer == "mp3") {
        setMp3Library(createLameMp3Library());
        const QString wav = target + QStringLiteral(".source.wav");
        ASSERT_TRUE(test::writeFile(wav, test::makeWav({}, 44100 * 20, test::tone(440, 44100))));
        Mp3Job job;
        job.wavFile = wav;
        job.mp3File = target;
        job.replaceExisting = true;
        job.config = mp3ConfigFor(QStringLiteral("44.100Hz, 16bit Stereo, 172k/sec"), 9, QStringLiteral("320"));
        int chunks = 0;
        job.progress = [&chunks](const QString&) {
            if (++chunks == 20) halfWay();
        };
        encodeWavToMp3File(job);
        FAIL() << "the encoding ended before it was half way";
    } else if (writer == "pdf") {
        std::unique_ptr<Printer> pdf = createPdfPrinter(target);
        ASSERT_TRUE(pdf->beginJob(QStringLiteral("Killed")));
        for (int page = 0; page < 3; ++page) {
            ASSERT_TRUE(pdf->printSheet([](QPainter& p) {
                for (int i = 0; i < 400; ++i) p.drawText(QPointF(10, 10 + i * 0.5), QStringLiteral("Melvora %1").arg(i));
            }));
        }
        halfWay();
    }
}

enum class Road { Unnamed, Named };
struct KilledCase {
    const char* writer;
    const char* target;
    Road road;
};

class KilledWriteTest : public test::MelvoraTest, public ::testing::WithParamInterface<KilledCase> {
protected:
    void TearDown() override
    {
        if (hadTmp_) qputenv("TMPDIR", tmp_);
        else qunsetenv("TMPDIR");
        MelvoraTest::TearDown();
    }
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    bool hadTmp_ = qEnvironmentVariableIsSet("TMPDIR");
    QByteArray tmp_ = qgetenv("TMPDIR");
};

TEST_P(KilledWriteTest, NothingIsLeftAfterTheNextStart)
{
    const KilledCase& c = GetParam();
    // Scratch files go where TMPDIR says: a folder of this test's own.
    const QString scratch = QDir(folder()).filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(scratch));
    qputenv("TMPDIR", QFile::encodeName(scratch));
    const QString target = joinPath(SongsFolder(), QLatin1String(c.target));
    const QByteArray old("the file saved before");
    ASSERT_TRUE(test::writeFile(target, old));
    const QStringList before = entries(SongsFolder());

    test::ChildTest child("KilledWriteChild.DISABLED_WritesUntilKilled",
                          {{WriterVar, c.writer},
                           {TargetVar, QFile::encodeName(target)},
                           {NamedVar, c.road == Road::Named ? "1" : "0"},
                           {ProgramVar, QFile::encodeName(ProgramFolder())}});
    ASSERT_TRUE(child.killWhenReady(std::chrono::seconds(120))) << "the child never got half way";
    ASSERT_TRUE(WIFSIGNALED(child.status()));

    QStringList left = entries(SongsFolder());
    for (const QString& f : entries(scratch)) left << QStringLiteral("tmp/") + f;
    left.removeAll(QLatin1String(c.target) + QStringLiteral(".source.wav"));   // the MP3's source, the child's own
    if (c.road == Road::Unnamed) {
        // The file being written had no name: the kill left nothing at all.
        EXPECT_EQ(left, before);
    } else if (QLatin1String(c.writer) != QLatin1String("wav")) {
        // The killed save's temporary file is still there (the recording
        // in progress never has a name).
        EXPECT_GT(left.size(), before.size()) << "the kill left nothing to clean up";
    }

    RemoveStaleTemporariesAtStart();   // the next start
    QStringList after = entries(SongsFolder());
    after.removeAll(QLatin1String(c.target) + QStringLiteral(".source.wav"));   // the MP3's source, the child's own
    EXPECT_EQ(after, before) << "left: " << qPrintable(left.join(QLatin1Char(' ')));
    EXPECT_TRUE(entries(scratch).isEmpty()) << qPrintable(entries(scratch).join(QLatin1Char(' ')));
    EXPECT_EQ(test::readFile(target), old);
}

INSTANTIATE_TEST_SUITE_P(Writers, KilledWriteTest,
                         ::testing::Values(KilledCase{"wav", "take.wav", Road::Unnamed},
                                           KilledCase{"wav", "take.wav", Road::Named},
                                           KilledCase{"mp3", "take.mp3", Road::Unnamed},
                                           KilledCase{"mp3", "take.mp3", Road::Named},
                                           KilledCase{"pdf", "score.pdf", Road::Unnamed},
                                           KilledCase{"pdf", "score.pdf", Road::Named}),
                         [](const ::testing::TestParamInfo<KilledCase>& i) {
                             return std::string(i.param.writer) + (i.param.road == Road::Named ? "Named" : "Unnamed");
                         });

// A take saved on a FAT stick through FUSE (no links, no no-replace rename,
// no unnamed files, file times in 2 s steps, the journal of saves at work on
// the stick too), killed right after it claimed the take's name with an
// empty file (its audio whole in its temporary file, not yet renamed), or
// right after it made its temporary file: the next start leaves no empty
// file under the take's name and no temporary, and hands the whole take to
// its keeper (the studio names it a recovered recording).
class KilledOnStickTest : public KilledWriteTest {};

TEST_P(KilledOnStickTest, TheNextStartLeavesNoEmptyTakeAndNoTemporary)
{
    const char* at = GetParam().target;
    test::FuseFatStick stick(folder(), 32);
    if (!stick.mounted()) GTEST_SKIP() << qPrintable(stick.why());
    const QString scratch = QDir(folder()).filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(scratch));
    qputenv("TMPDIR", QFile::encodeName(scratch));
    setProgramFolderForTests(stick.path());
    const QString songs = SongsFolder();
    ASSERT_TRUE(songs.startsWith(stick.path()));
    ASSERT_TRUE(test::writeFile(joinPath(songs, QStringLiteral("6.wav")), "an earlier take"));
    const QString target = joinPath(songs, QStringLiteral("7.wav"));

    test::ChildTest child("KilledWriteChild.DISABLED_WritesUntilKilled",
                          {{WriterVar, "take"},
                           {TargetVar, QFile::encodeName(target)},
                           {KilledAtVar, at},
                           {ProgramVar, QFile::encodeName(stick.path())}},
                          QFile::encodeName(folder()));
    ASSERT_TRUE(child.killWhenReady(std::chrono::seconds(120))) << "the save never got there";
    ASSERT_TRUE(WIFSIGNALED(child.status()));
    const QStringList left = entries(songs);
    if (QByteArray(at) == "claim") EXPECT_TRUE(left.contains(QStringLiteral("7.wav"))) << "no claim was made";
    else EXPECT_EQ(left.filter(QStringLiteral(".mvsave-")).size(), 1) << qPrintable(left.join(QLatin1Char(' ')));

    // The next start, keeping a take as the studio does.
    int handed = 0;
    RemoveStaleTemporaries([&](const QString& file) {
        ++handed;
        return QFile::rename(file, joinPath(songs, QStringLiteral("kept.wav")));
    });
    const bool whole = QByteArray(at) == "claim";
    EXPECT_EQ(handed, whole ? 1 : 0);
    const QStringList expected = whole ? QStringList{QStringLiteral("6.wav"), QStringLiteral("kept.wav")}
                                       : QStringList{QStringLiteral("6.wav")};
    EXPECT_EQ(entries(songs), expected) << "left: " << qPrintable(left.join(QLatin1Char(' ')));
    if (whole) {
        EXPECT_GE(QFileInfo(joinPath(songs, QStringLiteral("kept.wav"))).size(), 44 + 44100 * 4 * 4);
    }
    EXPECT_EQ(test::readFile(joinPath(songs, QStringLiteral("6.wav"))), QByteArray("an earlier take"));
    EXPECT_TRUE(entries(scratch).isEmpty()) << qPrintable(entries(scratch).join(QLatin1Char(' ')));
    setProgramFolderForTests(folder());
}

INSTANTIATE_TEST_SUITE_P(Points, KilledOnStickTest,
                         ::testing::Values(KilledCase{"take", "claim", Road::Named},
                                           KilledCase{"take", "temporary", Road::Named}),
                         [](const ::testing::TestParamInfo<KilledCase>& i) {
                             return std::string(i.param.target) == "claim" ? "AfterTheClaim" : "AfterTheTemporary";
                         });

} // namespace
} // namespace melvora
