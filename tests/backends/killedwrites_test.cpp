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
#include "platform/atomicsave.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "platform/mp3encoder.h"
#include "platform/printer.h"
#include "test_support.h"
#include "wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace melvora {
namespace {

constexpr char WriterVar[] = "MELVORA_KILLED_WRITER";
constexpr char TargetVar[] = "MELVORA_KILLED_TARGET";
constexpr char NamedVar[] = "MELVORA_KILLED_NAMED";
constexpr char ProgramVar[] = "MELVORA_KILLED_PROGRAM";

// In the child: tells the parent that the write is half way, then waits to be killed.
[[noreturn]] void halfWay()
{
    test::tellParentReady();
    for (;;) ::pause();
}

class KilledWriteChild : public test::MelvoraTest {};

// The child's part; run only by the parent below.
TEST_F(KilledWriteChild, DISABLED_WritesUntilKilled)
{
    const QByteArray writer = qgetenv(WriterVar);
    if (writer.isEmpty()) GTEST_SKIP() << "run by KilledWrite tests only";
    const QString target = qEnvironmentVariable(TargetVar);
    // The program's folder (and with it the journal of saves at work) is the parent's.
    setProgramFolderForTests(qEnvironmentVariable(ProgramVar));
    AllowUnnamedTemporaryFiles(qgetenv(NamedVar) != "1");
    if (writer == "wav") {
        // A recording of the built-in synthesizer, its scratch file filling.
        setMediaSystem(createRealMediaSystem({.audioOutput = false}));
        setSynthRender(SynthRender::Manual);
        const int rate = 44100;
        ASSERT_EQ(mciSendCommand(capture::open()), 0);
        ASSERT_EQ(mciSendCommand(capture::setFormat(WaveFormat::pcm(rate, 16, 2))), 0);
        ASSERT_EQ(mciSendCommand(capture::record()), 0);
        pumpBuiltinSynth(rate * 4);
        ::usleep(300 * 1000);   // the writer thread has written them
        halfWay();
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
    const bool halfWayThere = child.ready(std::chrono::seconds(120));
    ::kill(child.pid(), SIGKILL);
    child.end(std::chrono::seconds(120));
    const int status = child.status();
    ASSERT_TRUE(halfWayThere) << "the child never got half way";
    ASSERT_TRUE(WIFSIGNALED(status));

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

} // namespace
} // namespace melvora
