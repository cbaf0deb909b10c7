// The atomic save: a file is replaced whole or not at all, and a save leaves
// nothing behind, not even when it is killed half way.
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
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <random>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <memory>
#include <thread>
#include <vector>
#include <unistd.h>

// Every call of umask in this program comes here: a save must never make one.
namespace {
std::atomic<int> umaskCalls{0};
}
extern "C" mode_t umask(mode_t mask) noexcept
{
    umaskCalls.fetch_add(1);
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace melvora {
namespace {

// The two roads a save can take: an unnamed temporary file, or a hidden named
// one (filesystems without unnamed files: here the test folder refuses them
// as a FAT stick's does).
enum class Road { Unnamed, Named };

class AtomicSaveTest : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(program_.isValid());
        // The journal of saves at work lives in the program's folder; the
        // files saved are in a folder of the user's own.
        setProgramFolderForTests(program_.path());
        test::refuseFolderCalls(QFile::encodeName(dir_.path()), road());
        if (GetParam() == Road::Named) {
            // The folder really has no unnamed files: every save names its file.
            errno = 0;
            ASSERT_EQ(::open(QFile::encodeName(dir_.path()).constData(), O_TMPFILE | O_RDWR, 0600), -1);
            ASSERT_EQ(errno, EOPNOTSUPP);
        }
    }
    void TearDown() override
    {
        test::refuseFolderCalls({}, {});
        setProgramFolderForTests(QString());
    }
    // The calls the test folder refuses on this road.
    static test::FolderCalls road()
    {
        return GetParam() == Road::Named ? test::withoutUnnamedFiles() : test::FolderCalls{};
    }

    QStringList entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::Name);
    }
    static QByteArray contentOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    QTemporaryDir program_;
};

INSTANTIATE_TEST_SUITE_P(Roads, AtomicSaveTest, ::testing::Values(Road::Unnamed, Road::Named),
                         [](const auto& info) { return info.param == Road::Unnamed ? "Unnamed" : "Named"; });

// Writes Bytes to Target in pieces through AtomicSave, as the long savers do.
bool saveInPieces(const QString& target, const QByteArray& bytes)
{
    AtomicSave save(target);
    if (!save.open()) return false;
    constexpr qsizetype Piece = 256 * 1024;
    for (qsizetype at = 0; at < bytes.size(); at += Piece)
        if (!save.write(bytes.mid(at, Piece))) return false;
    return save.commit(bytes.size());
}

TEST_P(AtomicSaveTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileAndNothingElse)
{
    const QString target = dir_.filePath(QStringLiteral("song.sng"));
    const QByteArray oldBytes(2 * 1024 * 1024, 'o');
    const QByteArray newBytes(8 * 1024 * 1024, 'n');
    ASSERT_TRUE(SaveFileAtomically(target, oldBytes));

    // How long one whole save takes here, to spread the kills over it.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(saveInPieces(target, oldBytes + newBytes));
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    ASSERT_TRUE(SaveFileAtomically(target, oldBytes));

    std::mt19937 random(20261214);
    std::uniform_int_distribution<long long> when(0, std::max<long long>(whole.count(), 1000));
    int newSeen = 0;
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) saveInPieces(target, newBytes);   // killed somewhere in here
        }
        std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const QByteArray now = contentOf(target);
        ASSERT_TRUE(now == oldBytes || now == newBytes) << "round " << round << ": a cut file of " << now.size();
        newSeen += now == newBytes;
        const QStringList left = entries();
        if (GetParam() == Road::Unnamed) {
            // Only a whole new file, killed between getting its name and
            // taking the target's place, may still lie beside the target.
            for (const QString& name : left) {
                if (name != QStringLiteral("song.sng")) {
                    EXPECT_EQ(QFileInfo(dir_.filePath(name)).size(), newBytes.size()) << qPrintable(name);
                }
            }
        }
        // Whatever a killed save left, the next start removes.
        RemoveStaleTemporaries();
        EXPECT_EQ(entries(), QStringList{QStringLiteral("song.sng")}) << "round " << round;
        ASSERT_TRUE(SaveFileAtomically(target, now));
    }
    // The kills fell before and after the new file was complete.
    RecordProperty("rounds_with_new_file", newSeen);
}

// At start every temporary file that killed saves left goes, whatever file
// they were saving and in whatever folder; a save of this run still at work
// and the user's own files stay, however they are named.
TEST_P(AtomicSaveTest, AStartRemovesWhatKilledSavesLeftAndNoFileOfTheUsers)
{
    QTemporaryDir other;   // another folder of the user's
    ASSERT_TRUE(other.isValid());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A killed save leaves a named file behind: both folders (each in
        // the folder of temporary folders) have no unnamed files.
        test::refuseFolderCalls(QFile::encodeName(QDir::tempPath()), test::withoutUnnamedFiles());
        // Several saves at work at once, in two folders.
        std::vector<std::unique_ptr<AtomicSave>> killed;
        for (const QString& path :
             {dir_.filePath(QStringLiteral("tune.sng")), dir_.filePath(QStringLiteral("take.wav")),
              dir_.filePath(QStringLiteral("a name cut short ") + QString(230, QLatin1Char('x')) + ".pdf"),
              QDir(other.path()).filePath(QStringLiteral("score.pdf"))}) {
            killed.push_back(std::make_unique<AtomicSave>(path));
            if (killed.back()->open()) killed.back()->write(QByteArray(1000, 'k'));
        }
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(entries().size(), 3);
    ASSERT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    AtomicSave living(dir_.filePath(QStringLiteral("score.pdf")));
    ASSERT_TRUE(living.open());
    const QString livingTemp = living.nameTemporaryFile();
    // The user's files: named exactly as the program names its temporary
    // files, a link to one, one nobody may read.
    const char* const own[] = {".tune.sng.backup", ".tune.sng.mvsave-", ".tune.sng.mvsave-ABCDEFG",
                               "tune.sng.mvsave-ABCDEF", ".tune.sng.mvsave-ABCDEF", ".take.wav.mvsave-x1Y2z3",
                               "tune.sng"};
    for (const char* name : own) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    ASSERT_EQ(::link(QFile::encodeName(dir_.filePath(QStringLiteral(".tune.sng.mvsave-ABCDEF"))).constData(),
                     QFile::encodeName(dir_.filePath(QStringLiteral(".song.sng.mvsave-Zz0000"))).constData()),
              0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.filePath(QStringLiteral(".take.wav.mvsave-x1Y2z3"))).constData(), 0), 0);
    QStringList expected = {QStringLiteral(".song.sng.mvsave-Zz0000"), QFileInfo(livingTemp).fileName()};
    for (const char* name : own) expected << QString::fromLatin1(name);
    expected.sort();

    RemoveStaleTemporaries();
    EXPECT_EQ(entries(), expected);
    EXPECT_TRUE(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // A second start finds nothing more to do, and the save at work ends as it should.
    RemoveStaleTemporaries();
    EXPECT_EQ(entries(), expected);
    ASSERT_TRUE(living.write(QByteArray("score")));
    ASSERT_TRUE(living.commit());
    EXPECT_EQ(contentOf(dir_.filePath(QStringLiteral("score.pdf"))), QByteArray("score"));
}

// A save that keeps existing files: a file at the target before it opens,
// or one that appears there before its commit (another instance's), is never
// replaced; the save says the name is taken and leaves nothing of its own.
TEST_P(AtomicSaveTest, ASaveThatKeepsExistingFilesNeverReplacesOne)
{
    const QString target = QDir(dir_.path()).filePath(QStringLiteral("17.wav"));
    const struct {
        const char* what;
        bool before;   // the file is there before the save opens (else before its commit)
    } cases[] = {{"there before", true}, {"appears meanwhile", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(target);
        const auto others = [&] {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write("another's take"), 14);
        };
        if (c.before) others();
        AtomicSave save(target);
        save.keepExistingFile();
        const bool opened = save.open();
        EXPECT_EQ(opened, !c.before);
        if (opened) {
            EXPECT_TRUE(save.write(QByteArray(4096, 'm')));
            others();
            EXPECT_FALSE(save.commit());
        }
        EXPECT_TRUE(save.nameTaken());
        EXPECT_EQ(contentOf(target), QByteArray("another's take"));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("17.wav")});
    }
    // A free name is saved.
    AtomicSave fresh(QDir(dir_.path()).filePath(QStringLiteral("18.wav")));
    fresh.keepExistingFile();
    ASSERT_TRUE(fresh.open());
    ASSERT_TRUE(fresh.write(QByteArray("mine")));
    EXPECT_TRUE(fresh.commit());
    EXPECT_FALSE(fresh.nameTaken());
    EXPECT_EQ(contentOf(QDir(dir_.path()).filePath(QStringLiteral("18.wav"))), QByteArray("mine"));
}

// A folder that has neither the no-replace rename nor hard links (and often
// no unnamed files either), as a FAT or exFAT stick through FUSE: a save
// that keeps existing files claims the name with a file of its own and
// renames the whole new file over it. A file already there, or one that
// appears before the commit, is still never replaced.
using test::FolderCalls;
using test::RefusingFolder;

constexpr int CallsAFolderMayLack[] = {EINVAL, EPERM, EOPNOTSUPP, ENOSYS, EXDEV};

TEST_P(AtomicSaveTest, AFolderWithoutLinksOrNoReplaceRenameTakesATakeWholeAndKeepsOthers)
{
    const QByteArray take(300 * 1024, 't');
    for (const bool unnamedRefused : {true, false}) {
        for (const int code : CallsAFolderMayLack) {
            SCOPED_TRACE(std::string(unnamedRefused ? "no unnamed files, " : "unnamed files, ") + std::strerror(code));
            QDir(dir_.path()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(dir_.path()));
            RefusingFolder folder(QFile::encodeName(dir_.path()),
                                  {code, code, unnamedRefused ? code : road().unnamedFile, 0, 0});
            const QString existing = dir_.filePath(QStringLiteral("17.wav"));
            const QString meanwhile = dir_.filePath(QStringLiteral("18.wav"));
            const QString fresh = dir_.filePath(QStringLiteral("19.wav"));
            ASSERT_TRUE(SaveFileAtomically(existing, "an earlier take"));

            AtomicSave onTaken(existing);
            onTaken.keepExistingFile();
            EXPECT_FALSE(onTaken.open());
            EXPECT_TRUE(onTaken.nameTaken());

            AtomicSave raced(meanwhile);
            raced.keepExistingFile();
            ASSERT_TRUE(raced.open());
            ASSERT_TRUE(raced.write(take));
            ASSERT_TRUE(SaveFileAtomically(meanwhile, "another's take"));
            EXPECT_FALSE(raced.commit(take.size()));
            EXPECT_TRUE(raced.nameTaken()) << qPrintable(raced.error());

            AtomicSave save(fresh);
            save.keepExistingFile();
            ASSERT_TRUE(save.open()) << qPrintable(save.error());
            ASSERT_TRUE(save.write(take));
            EXPECT_TRUE(save.commit(take.size())) << qPrintable(save.error());
            EXPECT_FALSE(save.nameTaken());

            EXPECT_EQ(contentOf(existing), QByteArray("an earlier take"));
            EXPECT_EQ(contentOf(meanwhile), QByteArray("another's take"));
            EXPECT_EQ(contentOf(fresh), take);
            // A song saved over its old file in the same folder.
            const QString song = dir_.filePath(QStringLiteral("lamb.sng"));
            ASSERT_TRUE(SaveFileAtomically(song, "old song"));
            QString error;
            EXPECT_TRUE(SaveFileAtomically(song, "new song", &error)) << qPrintable(error);
            EXPECT_EQ(contentOf(song), QByteArray("new song"));
            EXPECT_EQ(entries(), (QStringList{QStringLiteral("17.wav"), QStringLiteral("18.wav"),
                                              QStringLiteral("19.wav"), QStringLiteral("lamb.sng")}));
            EXPECT_FALSE(QFile::exists(QDir(program_.path()).filePath(QStringLiteral("saves at work"))))
                << "every record crossed out";
        }
    }
}

// A save such a folder still refuses says why, and leaves no file of its own:
// "no permission" only where the folder itself refuses the new file.
TEST_P(AtomicSaveTest, ASaveAFolderRefusesNamesTheCause)
{
    const auto lacking = [](int code) { return FolderCalls{code, code, code, 0, 0}; };
    struct Case {
        const char* what;
        FolderCalls calls;
        QString text;
    };
    std::vector<Case> cases;
    for (const int code : CallsAFolderMayLack) {
        FolderCalls c = lacking(code);
        c.replacingRename = code;
        cases.push_back({"the rename over the claimed name refused", c,
                         QStringLiteral("The file system of that folder refused to put the file in its place (%1).")
                             .arg(QString::fromLocal8Bit(std::strerror(code)))});
    }
    const struct {
        int code;
        const char* text;
    } claims[] = {
        {EACCES, "There is no permission to write there (Permission denied)."},
        {EPERM, "There is no permission to write there (Operation not permitted)."},
        {EROFS, "There is no permission to write there (Read-only file system)."},
        {ENOSPC, "The disk is full (No space left on device)."},
        {EDQUOT, "The disk is full (Disk quota exceeded)."},
        {EIO, "Input/output error"},
    };
    for (const auto& claim : claims) {
        FolderCalls c = lacking(EPERM);
        c.claim = claim.code;
        cases.push_back({"the name's claim refused", c, QString::fromLatin1(claim.text)});
    }
    const QString existing = dir_.filePath(QStringLiteral("17.wav"));
    ASSERT_TRUE(SaveFileAtomically(existing, "an earlier take"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.text.toStdString());
        RefusingFolder folder(QFile::encodeName(dir_.path()), c.calls);
        AtomicSave save(dir_.filePath(QStringLiteral("18.wav")));
        save.keepExistingFile();
        ASSERT_TRUE(save.open()) << qPrintable(save.error());
        ASSERT_TRUE(save.write(QByteArray(5000, 't')));
        EXPECT_FALSE(save.commit());
        EXPECT_FALSE(save.nameTaken());
        EXPECT_EQ(save.error(), c.text);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("17.wav")});
        EXPECT_EQ(contentOf(existing), QByteArray("an earlier take"));
        EXPECT_FALSE(QFile::exists(QDir(program_.path()).filePath(QStringLiteral("saves at work"))));
    }
}

// A save killed while it holds the name with its empty claim leaves that
// file for the next start to remove; killed once the take was renamed over
// it, the take stays whole. A save that keeps what it wrote (a take's audio)
// killed holding the claim: its temporary file, whole, is handed to the
// start's keeper (and stays, with its record, while there is none); one that
// wrote nothing goes.
QString claimKilledAt;
bool killAfterRename = false;
int lockThatKills(int fd, int operation)
{
    const QFileInfo claimed(claimKilledAt);
    if (claimed.exists() && (claimed.size() > 0) == killAfterRename) ::kill(::getpid(), SIGKILL);
    return test::realFlock(fd, operation);
}

TEST_P(AtomicSaveTest, AStartRemovesTheClaimOfAKilledSaveAndNeverItsTake)
{
    const QByteArray take(64 * 1024, 't');
    const struct {
        const char* what;
        bool afterRename, keeps;
        QByteArray written;
        QStringList left;   // after a start without a keeper
        int handed;         // to a later start's keeper
        QStringList after;  // after that start
    } cases[] = {
        {"killed holding the claim", false, false, take, {}, 0, {}},
        {"killed after the rename", true, false, take, {QStringLiteral("20.wav")}, 0, {QStringLiteral("20.wav")}},
        {"a take killed holding the claim", false, true, take, {QStringLiteral("temporary")}, 1, {QStringLiteral("kept.wav")}},
        {"an empty take killed holding the claim", false, true, QByteArray(), {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir_.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir_.path()));
        const QString target = dir_.filePath(QStringLiteral("20.wav"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            claimKilledAt = target;
            killAfterRename = c.afterRename;
            test::refuseFolderCalls(QFile::encodeName(dir_.path()), {EPERM, EPERM, EOPNOTSUPP, 0, 0});
            AtomicSave save(target);
            save.keepExistingFile();
            if (c.keeps) save.keepIfCutOff();
            if (save.open() && save.write(c.written)) {
                test::setFlockCall(&lockThatKills);
                save.commit();
            }
            ::_exit(3);   // not killed: the test fails below
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save ran to its end";
        ASSERT_TRUE(QFile::exists(target));
        RemoveStaleTemporaries();
        QStringList left = entries();
        if (left.size() == 1 && left[0].startsWith(QLatin1String(".20.wav."))) left[0] = QStringLiteral("temporary");
        EXPECT_EQ(left, c.left);
        QStringList handed;
        RemoveStaleTemporaries([&](const QString& file) {
            handed << file;
            return QFile::rename(file, dir_.filePath(QStringLiteral("kept.wav")));
        });
        EXPECT_EQ(handed.size(), c.handed);
        EXPECT_EQ(entries(), c.after);
        if (c.handed) {
            EXPECT_EQ(contentOf(dir_.filePath(QStringLiteral("kept.wav"))), take);
        }
        if (c.afterRename) {
            EXPECT_EQ(contentOf(target), take);
        }
    }
}

// A scratch file has no name from the start (or from right after its
// creation): the folder shows nothing of it, and it reads back what was written.
TEST_P(AtomicSaveTest, AScratchFileLeavesNothingInItsFolder)
{
    const int fd = OpenScratchFile(dir_.path());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(entries().isEmpty());
    ASSERT_EQ(::write(fd, "recorded", 8), 8);
    char back[8] = {};
    ASSERT_EQ(::pread(fd, back, 8, 0), 8);
    EXPECT_EQ(QByteArray(back, 8), QByteArray("recorded"));
    ::close(fd);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_P(AtomicSaveTest, SavesNeverTouchTheUmaskAndNewFilesGetTheUsualMode)
{
    const mode_t before = ::umask(022);
    const int callsBefore = umaskCalls.load();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(SaveFileAtomically(dir_.filePath(QStringLiteral("new%1.sng").arg(i)), "x"));
    EXPECT_EQ(umaskCalls.load(), callsBefore);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir_.filePath(QStringLiteral("new0.sng"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ::umask(before);
}

TEST_P(AtomicSaveTest, AReplacedFileKeepsItsModeOwnerAndGroup)
{
    const QString target = dir_.filePath(QStringLiteral("shared.sng"));
    const QByteArray path = QFile::encodeName(target);
    ASSERT_TRUE(SaveFileAtomically(target, "old"));
    ASSERT_EQ(::chmod(path.constData(), 0604), 0);
    const bool mayChown = ::geteuid() == 0;
    if (mayChown) {
        ASSERT_EQ(::chown(path.constData(), 1234, 5678), 0);
    }

    for (const bool tempPathRoad : {false, true}) {
        AtomicSave save(target);
        ASSERT_TRUE(save.open());
        if (tempPathRoad) {
            // A writer that opens the file by its path (as the PDF printer does).
            QFile byPath(save.nameTemporaryFile());
            ASSERT_TRUE(byPath.open(QIODevice::WriteOnly));
            ASSERT_EQ(byPath.write("by path"), 7);
        } else {
            ASSERT_TRUE(save.write(QByteArray("new")));
        }
        ASSERT_TRUE(save.commit());
        struct stat st {};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        if (mayChown) {
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 5678u);
        }
        EXPECT_EQ(contentOf(target), tempPathRoad ? QByteArray("by path") : QByteArray("new"));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("shared.sng")});
    }
    if (!mayChown) GTEST_SKIP() << "owner and group kept only checked where the test may chown";
}

TEST_P(AtomicSaveTest, NamesUpToTheLongestAFolderTakesAreSaved)
{
    struct Case {
        const char* what;
        QString name;
    };
    const Case cases[] = {
        {"255 ASCII bytes", QString(251, QLatin1Char('a')) + QStringLiteral(".sng")},
        {"255 bytes of two-byte letters", QString(125, QChar(0x00FC)) + QStringLiteral("b.sng")},
        {"255 bytes of three-byte letters", QString(83, QChar(0x266B)) + QStringLiteral("cd.sng")},
        {"248 bytes", QString(244, QLatin1Char('d')) + QStringLiteral(".sng")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(QFile::encodeName(c.name).size(), 255);
        const QString target = dir_.filePath(c.name);
        ASSERT_TRUE(SaveFileAtomically(target, "first"));
        QString error;
        EXPECT_TRUE(SaveFileAtomically(target, "second", &error)) << qPrintable(error);
        EXPECT_EQ(contentOf(target), QByteArray("second"));
        EXPECT_TRUE(QFile::remove(target));
        EXPECT_TRUE(entries().isEmpty()) << qPrintable(entries().join(QLatin1Char(' ')));
    }
    // One byte more is refused with a clear word, and nothing is written.
    QString error;
    EXPECT_FALSE(SaveFileAtomically(dir_.filePath(QString(256, QLatin1Char('e'))), "x", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("too long"))) << qPrintable(error);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_P(AtomicSaveTest, SavesOnManyThreadsAtOnceAreEachWhole)
{
    const QString target = dir_.filePath(QStringLiteral("snapshot.sng"));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const QByteArray bytes(64 * 1024, static_cast<char>('a' + t));
            for (int i = 0; i < 15; ++i) {
                if (!SaveFileAtomically(target, bytes)) ++failures;
                if (!SaveFileAtomically(dir_.filePath(QStringLiteral("own%1.sng").arg(t)), bytes)) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    const QByteArray last = contentOf(target);
    ASSERT_EQ(last.size(), 64 * 1024);
    EXPECT_EQ(last.count(last.front()), last.size());
    EXPECT_EQ(entries().size(), 5);
}

} // namespace
} // namespace melvora
