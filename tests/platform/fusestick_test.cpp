// Saves on a real FAT stick through FUSE (fusefat), whose folder has neither
// hard links, nor the no-replace rename, nor unnamed files, and refuses a
// write at the end of a file it reopened. Skipped where FUSE, mkfs.vfat or
// fusefat is missing or the mount is not allowed.
#include "platform/atomicsave.h"
#include "platform/folders.h"
#include "fuse_stick.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace melvora {
namespace {

class FuseStick : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(program_.isValid());
        stick_ = std::make_unique<test::FuseFatStick>(dir_.path());
        if (!stick_->mounted()) GTEST_SKIP() << qPrintable(stick_->why());
        setProgramFolderForTests(program_.path());
    }
    void TearDown() override
    {
        setProgramFolderForTests(QString());
        stick_.reset();
    }
    QString on(const char* name) const { return stick_->on(QLatin1String(name)); }
    QStringList onStick() const
    {
        return QDir(stick_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QByteArray contentOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_, program_;
    std::unique_ptr<test::FuseFatStick> stick_;
};

TEST_F(FuseStick, ATakeIsSavedWholeBesideAnotherThatStays)
{
    ASSERT_TRUE(SaveFileAtomically(on("17.wav"), "an earlier take"));
    const QByteArray take(200 * 1024, 't');
    AtomicSave taken(on("17.wav"));
    taken.keepExistingFile();
    EXPECT_FALSE(taken.open());
    EXPECT_TRUE(taken.nameTaken());

    AtomicSave save(on("18.wav"));
    save.keepExistingFile();
    ASSERT_TRUE(save.open()) << qPrintable(save.error());
    ASSERT_TRUE(save.write(take));
    EXPECT_TRUE(save.commit(take.size())) << qPrintable(save.error());
    EXPECT_EQ(contentOf(on("18.wav")), take);
    EXPECT_EQ(contentOf(on("17.wav")), QByteArray("an earlier take"));

    // A song replaced on the same stick.
    ASSERT_TRUE(SaveFileAtomically(on("lamb.sng"), "old"));
    QString error;
    EXPECT_TRUE(SaveFileAtomically(on("lamb.sng"), "new", &error)) << qPrintable(error);
    EXPECT_EQ(contentOf(on("lamb.sng")), QByteArray("new"));
    EXPECT_EQ(onStick(), (QStringList{QStringLiteral("17.wav"), QStringLiteral("18.wav"), QStringLiteral("lamb.sng")}));
}

// The program's own folder on the stick: the journal of saves at work, which
// the stick will not let grow at its end, is rewritten whole for each
// record, said once in the log; saves killed there leave nothing after the
// next start.
int journalWarnings = 0;
void countJournalWarnings(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.contains(QLatin1String("journal of saves at work"))) ++journalWarnings;
}

TEST_F(FuseStick, AJournalTheStickWillNotGrowIsRewrittenAndKilledSavesLeaveNothing)
{
    setProgramFolderForTests(stick_->path());
    const QStringList targets{on("1.wav"), on("tune.sng"), on("score.pdf")};
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        qInstallMessageHandler(&countJournalWarnings);
        std::vector<std::unique_ptr<AtomicSave>> saves;
        for (const QString& target : targets) {
            saves.push_back(std::make_unique<AtomicSave>(target));
            if (target.endsWith(QLatin1String(".wav"))) saves.back()->keepExistingFile();
            if (!saves.back()->open() || !saves.back()->write(QByteArray(3000, 'k'))) ::_exit(3);
        }
        QFile journal(joinPath(ProgramFolder(), QStringLiteral("saves at work")));
        const QByteArray text = journal.open(QIODevice::ReadOnly) ? journal.readAll() : QByteArray();
        const QByteArray report = QByteArray::number(text.count("\n+ ")+ (text.startsWith("+ ") ? 1 : 0)) + ' '
                                  + QByteArray::number(text.count("\n= ")) + ' ' + QByteArray::number(journalWarnings);
        (void)!::write(fds[1], report.constData(), static_cast<size_t>(report.size()));
        ::kill(::getpid(), SIGKILL);
    }
    ::close(fds[1]);
    char buffer[64] = {};
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(n, 0);
    EXPECT_EQ(QByteArray(buffer, static_cast<int>(n)), QByteArray("3 3 1"))
        << "records of the three temporary files (+ and =), and the refusal said once";
    EXPECT_EQ(onStick().filter(QStringLiteral(".mvsave-")).size(), 3) << qPrintable(onStick().join(QLatin1Char(' ')));

    RemoveStaleTemporaries();   // the next start
    EXPECT_TRUE(onStick().filter(QStringLiteral(".mvsave-")).isEmpty()) << qPrintable(onStick().join(QLatin1Char(' ')));
    EXPECT_FALSE(onStick().contains(QStringLiteral("1.wav")));
}

} // namespace
} // namespace melvora
