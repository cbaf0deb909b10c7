// The journal of saves at work: what a killed save left is found at a later
// start even when its folder was away meanwhile (a stick pulled, a share not
// mounted yet), and no record is lost while several instances save, cross
// out and sweep at once.
#include "platform/atomicsave.h"
#include "platform/folders.h"
#include "folder_calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace melvora {
namespace {

class SaveJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base_.isValid());
        ASSERT_TRUE(program_.isValid());
        setProgramFolderForTests(program_.path());
    }
    void TearDown() override { setProgramFolderForTests(QString()); }

    QString journalPath() const { return QDir(program_.path()).filePath(QStringLiteral("saves at work")); }
    QByteArray journal() const
    {
        QFile f(journalPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Saves of Targets (in one folder, which has no unnamed files: a kernel
    // that does not know them answers EISDIR), each killed half way (with
    // the process): the hidden temporary files they left.
    static QStringList killedSaves(const QStringList& targets)
    {
        int fds[2];
        if (::pipe(fds) != 0) return {};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            test::refuseFolderCalls(QFile::encodeName(QFileInfo(targets.value(0)).absolutePath()),
                                    test::withoutUnnamedFiles(EISDIR));
            std::vector<std::unique_ptr<AtomicSave>> saves;
            QByteArray names;
            for (const QString& target : targets) {
                saves.push_back(std::make_unique<AtomicSave>(target));
                if (saves.back()->open() && saves.back()->write(QByteArray(4000, 'k')))
                    names += QFile::encodeName(saves.back()->tempPath()) + '\n';
            }
            (void)!::write(fds[1], names.constData(), static_cast<size_t>(names.size()));
            ::kill(::getpid(), SIGKILL);
        }
        ::close(fds[1]);
        QByteArray names;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) names.append(buffer, n);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        QStringList left;
        for (const QByteArray& name : names.split('\n'))
            if (!name.isEmpty()) left << QFile::decodeName(name);
        return left;
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    static dev_t deviceOf(const QString& path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
    }

    QTemporaryDir base_;
    QTemporaryDir program_;
};

// A save killed on a folder that then goes away: the starts while it is away
// keep the record, and the first start that sees the folder again removes
// the file, whether the folder comes back in its place or on another device
// (a stick plugged in again, a share mounted anew). The user's own files,
// look-alikes included, stay in every case.
TEST_F(SaveJournal, AKilledSavesFileIsFoundWhenItsFolderComesBack)
{
    enum class Back { InPlace, OnAnotherDevice };
    struct Case {
        const char* what;
        Back back;
        bool fileThere;     // the temporary file is in the folder that came back
        bool recordStays;   // the journal still holds the record afterwards
    };
    const Case cases[] = {
        {"back in place", Back::InPlace, true, false},
        {"back on another device", Back::OnAnotherDevice, true, false},
        {"back in place, the file removed meanwhile", Back::InPlace, false, false},
        // An empty folder on another device may be the place the stick is
        // mounted on, not the stick: the record waits.
        {"another device's empty folder in its place", Back::OnAnotherDevice, false, true},
    };
    const QStringList own = {QStringLiteral("take.wav"), QStringLiteral(".take.wav.mvsave-ABCDEF"),
                             QStringLiteral(".tune.sng.mvsave-x1Y2z3"), QStringLiteral(".take.wav.mvsave-")};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(journalPath());
        const QString folder = QDir(base_.path()).filePath(QStringLiteral("stick%1").arg(++round));
        const QString away = folder + QStringLiteral("-away");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QStringList left =
            killedSaves({QDir(folder).filePath(QStringLiteral("take.wav")), QDir(folder).filePath(QStringLiteral("tune.sng"))});
        ASSERT_EQ(left.size(), 2);

        // The folder goes away; two starts come and go.
        ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(away).constData()), 0);
        RemoveStaleTemporaries();
        RemoveStaleTemporaries();
        for (const QString& file : left)
            EXPECT_TRUE(QFileInfo::exists(QDir(away).filePath(QFileInfo(file).fileName())));
        EXPECT_FALSE(journal().isEmpty()) << "the records went while their folder was away";

        // It comes back.
        std::unique_ptr<QTemporaryDir> elsewhere;
        if (c.back == Back::InPlace) {
            ASSERT_EQ(::rename(QFile::encodeName(away).constData(), QFile::encodeName(folder).constData()), 0);
            if (!c.fileThere) {
                for (const QString& file : left) ASSERT_TRUE(QFile::remove(file));
            }
        } else {
            // The same path, now on a filesystem of its own.
            elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/melvora-stick-XXXXXX"));
            ASSERT_TRUE(elsewhere->isValid());
            if (c.fileThere) {
                for (const QString& file : left)
                    ASSERT_TRUE(QFile::copy(QDir(away).filePath(QFileInfo(file).fileName()),
                                            QDir(elsewhere->path()).filePath(QFileInfo(file).fileName())));
            }
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere->path()).constData(), QFile::encodeName(folder).constData()), 0);
            if (deviceOf(folder) == deviceOf(base_.path())) GTEST_SKIP() << "/dev/shm is on the test folder's device";
        }
        for (const QString& name : own) writeFile(QDir(folder).filePath(name), "mine");

        RemoveStaleTemporaries();
        QStringList expected = own;
        if (c.fileThere && c.recordStays)
            for (const QString& file : left) expected << QFileInfo(file).fileName();
        expected.sort();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        EXPECT_EQ(!journal().isEmpty(), c.recordStays) << journal().constData();
        QFile::remove(folder);   // the link, where it is one
    }
}

// A FAT or exFAT stick numbers its files anew at each mount: a killed save's
// file comes back under its name, with its bytes and times, on the same
// device with another inode. The next start removes it; the user's files
// that look like it stay.
TEST_F(SaveJournal, AKilledSavesFileWithANewInodeOnTheSameDeviceIsRemoved)
{
    const QString folder = QDir(base_.path()).filePath(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList left =
        killedSaves({QDir(folder).filePath(QStringLiteral("take.wav")), QDir(folder).filePath(QStringLiteral("tune.sng"))});
    ASSERT_EQ(left.size(), 2);
    for (const QString& file : left) {
        // A copy of itself: the same name, bytes and times, another inode.
        const QByteArray name = QFile::encodeName(file);
        const QByteArray copy = name + ".copy";
        struct stat before {};
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        ASSERT_TRUE(QFile::copy(file, QFile::decodeName(copy)));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, copy.constData(), times, 0), 0);
        ASSERT_EQ(::rename(copy.constData(), name.constData()), 0);
        struct stat after {};
        ASSERT_EQ(::stat(name.constData(), &after), 0);
        ASSERT_EQ(after.st_dev, before.st_dev);
        ASSERT_NE(after.st_ino, before.st_ino);
    }
    const QStringList own = {QStringLiteral("take.wav"), QStringLiteral(".take.wav.mvsave-ABCDEF"),
                             QStringLiteral(".tune.sng.mvsave-x1Y2z3"), QStringLiteral(".take.wav.mvsave-")};
    for (const QString& name : own) writeFile(QDir(folder).filePath(name), "mine");

    RemoveStaleTemporaries();
    QStringList expected = own;
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    EXPECT_TRUE(journal().isEmpty()) << journal().constData();
}

// A share without a lock service: every lock fails with ENOLCK. Each save
// still saves, at once: the journal is tried once per record and given up,
// never retried over and over, and nothing is journalled.
std::atomic<int> lockCalls{0};
int noLocks(int, int)
{
    ++lockCalls;
    errno = ENOLCK;
    return -1;
}

TEST_F(SaveJournal, ASaveWhereLocksFailSavesWithABoundedCountOfLockCalls)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        test::RefusingFolder folder(QFile::encodeName(base_.path()),
                                    unnamed ? test::FolderCalls{} : test::withoutUnnamedFiles());
        const QString target = QDir(base_.path()).filePath(unnamed ? QStringLiteral("a.sng") : QStringLiteral("b.sng"));
        lockCalls = 0;
        test::setFlockCall(&noLocks);
        QString error;
        const bool saved = SaveFileAtomically(target, "the song", &error);
        test::setFlockCall(nullptr);
        EXPECT_TRUE(saved) << qPrintable(error);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("the song"));
        EXPECT_GT(lockCalls.load(), 0);
        EXPECT_LE(lockCalls.load(), 8);
        EXPECT_TRUE(journal().isEmpty()) << journal().constData();
        EXPECT_EQ(QDir(base_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name).size(), unnamed ? 1 : 2)
            << "a temporary file was left";
    }
}

// Records of folders away for long are few: the journal keeps the newest
// StaleRecordsKept of them, and those are still found when their folder
// comes back.
TEST_F(SaveJournal, RecordsOfFoldersAwayAreBounded)
{
    const QString old = QDir(base_.path()).filePath(QStringLiteral("old share"));
    const QString recent = QDir(base_.path()).filePath(QStringLiteral("recent stick"));
    ASSERT_TRUE(QDir().mkpath(old));
    ASSERT_TRUE(QDir().mkpath(recent));
    QStringList targets;
    for (int i = 0; i < 3 * StaleRecordsKept; ++i) targets << QDir(old).filePath(QStringLiteral("song%1.sng").arg(i));
    ASSERT_EQ(killedSaves(targets).size(), targets.size());
    ::usleep(50 * 1000);   // the clock the records take steps a few milliseconds at a time
    const QStringList left = killedSaves({QDir(recent).filePath(QStringLiteral("take.wav"))});
    ASSERT_EQ(left.size(), 1);
    ASSERT_TRUE(QDir(old).removeRecursively());
    const QString away = recent + QStringLiteral("-away");
    ASSERT_EQ(::rename(QFile::encodeName(recent).constData(), QFile::encodeName(away).constData()), 0);

    RemoveStaleTemporaries();
    int records = 0;
    for (const QByteArray& line : journal().split('\n')) records += line.startsWith("+ ");
    EXPECT_GT(records, 0);
    EXPECT_LE(records, StaleRecordsKept);
    const qint64 bounded = journal().size();
    RemoveStaleTemporaries();
    EXPECT_EQ(journal().size(), bounded);

    ASSERT_EQ(::rename(QFile::encodeName(away).constData(), QFile::encodeName(recent).constData()), 0);
    RemoveStaleTemporaries();
    EXPECT_FALSE(QFileInfo::exists(left.front()));
    EXPECT_TRUE(QDir(recent).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Two instances at once: one keeps starting saves (some finished, the rest
// killed with it), the other saves, crosses out and sweeps all the while.
// Every record of the killed one survives, so the next start leaves nothing.
TEST_F(SaveJournal, TwoInstancesCrossingOutAndSweepingAtOnceLoseNoRecord)
{
    const QString folder = base_.path();
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const auto start = [&](auto body) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(gate[1]);
            char go = 0;
            (void)!::read(gate[0], &go, 1);
            body();
            ::_exit(0);
        }
        return child;
    };
    constexpr int Saves = 400;
    const pid_t killed = start([&] {
        test::refuseFolderCalls(QFile::encodeName(folder), test::withoutUnnamedFiles());
        std::vector<std::unique_ptr<AtomicSave>> atWork;
        for (int i = 0; i < Saves; ++i) {
            auto save = std::make_unique<AtomicSave>(QDir(folder).filePath(QStringLiteral("a%1.sng").arg(i)));
            if (!save->open() || !save->write(QByteArray("a"))) ::_exit(2);
            if (i % 4 == 3) {
                if (!save->commit()) ::_exit(3);
            } else {
                atWork.push_back(std::move(save));
            }
        }
        ::kill(::getpid(), SIGKILL);
    });
    const pid_t sweeping = start([&] {
        for (int i = 0; i < Saves; ++i) {
            if (!SaveFileAtomically(QDir(folder).filePath(QStringLiteral("b.sng")), QByteArray::number(i))) ::_exit(2);
            if (i % 8 == 0) RemoveStaleTemporaries();
        }
    });
    ASSERT_GT(killed, 0);
    ASSERT_GT(sweeping, 0);
    ::close(gate[0]);
    ::close(gate[1]);   // both go
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the saving instance failed with status " << WEXITSTATUS(status);
    ASSERT_EQ(::waitpid(sweeping, &status, 0), sweeping);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the sweeping instance failed";

    RemoveStaleTemporaries();
    QStringList expected{QStringLiteral("b.sng")};
    for (int i = 3; i < Saves; i += 4) expected << QStringLiteral("a%1.sng").arg(i);
    expected.sort();
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList strays;
    for (const QString& name : left)
        if (!expected.contains(name)) strays << name;
    EXPECT_TRUE(strays.isEmpty()) << strays.size() << " temporary files left, such as " << qPrintable(strays.value(0));
    EXPECT_EQ(left.size() - strays.size(), expected.size());
    EXPECT_TRUE(journal().isEmpty()) << journal().constData();
}

} // namespace
} // namespace melvora
