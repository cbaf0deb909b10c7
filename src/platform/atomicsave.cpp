#include "platform/atomicsave.h"

#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace melvora {

namespace {

std::atomic<bool> unnamedAllowed{true};
std::atomic<int (*)(int, int)> lockCall{&::flock};   // tests put a failing one in

int lockFile(int fd, int how)
{
    return lockCall.load()(fd, how);
}

// The calls a folder's filesystem may refuse, each with the error a test
// makes it fail with (0: the real call).
struct Refusals {
    std::atomic<int> noReplaceRename{0}, hardLink{0}, unnamedFile{0}, claim{0}, replacingRename{0};
};
Refusals& refusals()
{
    static Refusals r;
    return r;
}

bool refusedForTests(const std::atomic<int>& code)
{
    const int e = code.load();
    if (e == 0) return false;
    errno = e;
    return true;
}

// The errors of a folder that cannot do a call at all (a FUSE stick's, a
// share's), as opposed to one that refuses this file or this user.
bool unsupportedHere(int code)
{
    return code == EINVAL || code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EXDEV;
}

int renameNoReplace(const char* from, const char* to)
{
    if (refusedForTests(refusals().noReplaceRename)) return -1;
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int renameOver(const char* from, const char* to)
{
    if (refusedForTests(refusals().replacingRename)) return -1;
    return ::rename(from, to);
}

int hardLink(int fromDir, const char* from, const char* to, int flags)
{
    if (refusedForTests(refusals().hardLink)) return -1;
    return ::linkat(fromDir, from, AT_FDCWD, to, flags);
}

int openUnnamed(const char* folder, mode_t mode)
{
    if (refusedForTests(refusals().unnamedFile)) return -1;
    return ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// A new empty file of ours at Path, which must not exist.
int claimName(const char* path)
{
    if (refusedForTests(refusals().claim)) return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Syncs a folder so that a rename inside it survives a crash.
void syncFolder(const QByteArray& folder)
{
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

// ---------------------------------------------------- temporary file names

constexpr size_t NameMax = 255;      // bytes of one name in a folder
constexpr char Marker[] = ".mvsave-";
constexpr size_t UniqueLength = 6;

// The part of a temporary name before its unique letters: "." + the target's
// name + the marker. A name too long for that is cut (on a character
// boundary) and told apart from others cut the same way by a hash of it.
QByteArray temporaryStem(const QByteArray& name)
{
    const size_t room = NameMax - 1 - (sizeof(Marker) - 1) - UniqueLength;
    QByteArray base = name;
    if (static_cast<size_t>(base.size()) > room) {
        uint32_t hash = 2166136261u;   // FNV-1a: the same in every run
        for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        const QByteArray tag = '~' + QByteArray::number(hash, 16).rightJustified(8, '0');
        qsizetype cut = static_cast<qsizetype>(room) - tag.size();
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base = base.left(cut) + tag;
    }
    return '.' + base + Marker;
}

QByteArray uniqueLetters()
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char raw[UniqueLength];
    if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        // No entropy to be had: the clock and the address still differ between saves.
        uint64_t x = static_cast<uint64_t>(::clock()) ^ reinterpret_cast<uintptr_t>(&raw) ^ (uint64_t(::getpid()) << 32);
        for (unsigned char& r : raw) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            r = static_cast<unsigned char>(x >> 56);
        }
    }
    QByteArray out(UniqueLength, 'A');
    for (size_t i = 0; i < UniqueLength; ++i) out[i] = Letters[raw[i] % (sizeof(Letters) - 1)];
    return out;
}

bool sameFile(int fd, const QByteArray& path)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ------------------------------------------------ the journal of saves at work
//
// Every name a save gives a temporary file is written down in the program's
// journal ("saves at work" in the program's folder) before the file gets it,
// with the file's identity once it has it, and crossed out when the name goes
// again (the rename that puts the file in the target's place, or its
// removal). What a killed save left is known at a later start by its record,
// in whatever folder it lies; a file the program did not name is never taken
// for one of its own, however it is named. A record is a line:
//   + pid seconds nanoseconds path folder-device   about to give the name (the time: before it)
//   = pid device inode path                        the file now has it
//   - pid path                                     the name is gone (or was never given)
//   ~ pid path                                     the name is claimed: its file is ours only while empty
// with the path in hexadecimal (a name may hold any byte but '/' and NUL).
// Process 0 holds the records a start kept for a later one: their files lie
// in a folder that was away (a stick pulled, a share not mounted yet).
//
// Every instance changes the journal only while it holds an advisory lock on
// it, and a rewrite puts a whole new journal in the old one's place.
namespace journal {

struct State {
    std::mutex m;
    int living = 0;        // names of this process not crossed out yet
};
State& state()
{
    static auto* s = new State;   // saves may still end on threads while the program ends
    return *s;
}

QByteArray path()
{
    return QFile::encodeName(joinPath(ProgramFolder(), QStringLiteral("saves at work")));
}

QByteArray pid()
{
    return QByteArray::number(static_cast<qlonglong>(::getpid()));
}

// Said once in the log: the journal cannot be kept, so saves go on without it.
void journalUnkept(const char* why, int code)
{
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return;
    qWarning("Melvora: saves at work are not journalled (%s: %s); a save killed half way may leave its "
             "temporary file behind",
             why, std::strerror(code));
}

// The journal's lock, tried without blocking and waited for a short while
// at most: another instance holds it only for a few short writes, and a
// lock service that does not answer (a share's) must not hold a save up.
// 0 when held; else -1 with errno set (EWOULDBLOCK: still held elsewhere).
int lockBriefly(int fd)
{
    constexpr int Tries = 400;   // about two seconds in all
    for (int attempt = 0; attempt < Tries; ++attempt) {
        if (lockFile(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return -1;
        const timespec pause{0, std::min(attempt + 1, 10) * 500000L};   // 0.5 ms, growing to 5 ms
        ::nanosleep(&pause, nullptr);
    }
    errno = EWOULDBLOCK;
    return -1;
}

// The journal, locked against every other instance (and every other thread:
// each takes its own descriptor) for as long as this lives. Where it cannot
// be opened or locked (a read-only data folder, a share without locks) it is
// not held: nothing is journalled, and the save goes on.
class Locked {
public:
    Locked() : path_(path())
    {
        // A rewrite puts a new file in the journal's place: a lock taken on
        // the old one while it happened is taken again on the new one.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            fd_ = ::open(path_.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                journalUnkept("it cannot be opened", errno);
                return;
            }
            if (lockBriefly(fd_) != 0) {
                journalUnkept("it cannot be locked", errno);
                ::close(fd_);
                fd_ = -1;
                return;
            }
            struct stat locked {}, named {};
            if (::fstat(fd_, &locked) == 0 && ::stat(path_.constData(), &named) == 0
                && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
                return;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Locked()
    {
        if (fd_ >= 0) ::close(fd_);   // the lock goes with it
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    bool held() const { return fd_ >= 0; }

    QByteArray read() const
    {
        QByteArray text;
        if (fd_ < 0) return text;
        char buffer[16384];
        off_t at = 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, n);
            at += n;
        }
        return text;
    }

    // One write at the end: a record is whole or not there.
    void append(const QByteArray& line)
    {
        if (fd_ < 0) return;
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0) return;
        if (::write(fd_, line.constData(), static_cast<size_t>(line.size())) != static_cast<ssize_t>(line.size()))
            (void)!::ftruncate(fd_, end);   // a cut record would be read as another
    }

    // The journal holds Text alone from now on, or nothing: a complete new
    // journal takes the old one's place; with nothing to hold it goes.
    void replace(const QByteArray& text)
    {
        if (fd_ < 0) return;
        const QByteArray fresh = path_ + ".new";   // only the lock's holder writes it
        if (text.isEmpty()) {
            ::unlink(path_.constData());
            ::unlink(fresh.constData());   // left by a rewrite that was killed
            return;
        }
        const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const bool whole = ::write(fd, text.constData(), static_cast<size_t>(text.size()))
                               == static_cast<ssize_t>(text.size())
                           && ::fsync(fd) == 0;
        ::close(fd);
        if (!whole || ::rename(fresh.constData(), path_.constData()) != 0) ::unlink(fresh.constData());
    }

private:
    QByteArray path_;
    int fd_ = -1;
};

void append(const QByteArray& line)
{
    Locked journal;
    journal.append(line);
}

// Before Path is given to a file of ours. A claimed name (an empty file
// that holds the name until the saved file is renamed over it) is removed
// by a later start only while it is still empty: the saved file may have
// taken its place before the record was crossed out.
void intend(const QByteArray& file, bool claim = false)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);   // the clock file times are taken from
    struct stat folder {};
    const qsizetype slash = file.lastIndexOf('/');
    const bool folderKnown = ::stat(slash > 0 ? file.left(slash).constData() : "/", &folder) == 0;
    const std::lock_guard lock(state().m);
    ++state().living;
    append("+ " + pid() + ' ' + QByteArray::number(static_cast<qlonglong>(now.tv_sec)) + ' '
           + QByteArray::number(static_cast<qlonglong>(now.tv_nsec)) + ' ' + file.toHex()
           + (folderKnown ? ' ' + QByteArray::number(static_cast<qulonglong>(folder.st_dev)) : QByteArray()) + '\n'
           + (claim ? "~ " + pid() + ' ' + file.toHex() + '\n' : QByteArray()));
}

// File Fd has the name Path now.
void named(const QByteArray& file, int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const std::lock_guard lock(state().m);
    append("= " + pid() + ' ' + QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ' '
           + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ' ' + file.toHex() + '\n');
}

// The lines of Text whose process is (or is not) Pid.
QByteArray linesOf(const QByteArray& text, const QByteArray& process, bool same)
{
    QByteArray out;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() >= 3 && (f[1] == process) == same) out += line + '\n';
    }
    return out;
}

// Path is no longer a name of ours: renamed to the target, removed, or never given.
void crossOut(const QByteArray& file)
{
    const std::lock_guard lock(state().m);
    state().living = std::max(0, state().living - 1);
    Locked journal;
    if (state().living == 0) {
        // Nothing of this process at work any more: the journal keeps only
        // what other processes wrote (earlier runs' records wait for a
        // start's sweep), and goes when that is nothing.
        journal.replace(linesOf(journal.read(), pid(), false));
        return;
    }
    journal.append("- " + pid() + ' ' + file.toHex() + '\n');
}

struct Record {
    timespec before{};
    bool folderKnown = false;
    dev_t folderDevice = 0;
    bool identified = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool gone = false;
    bool claim = false;
};
using Key = std::pair<QByteArray, QByteArray>;   // process and path

// Whether the process Pid still runs (its saves are still at work).
bool running(const QByteArray& process)
{
    bool ok = false;
    const qlonglong id = process.toLongLong(&ok);
    if (!ok || id <= 0) return false;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

// Whether the line's process has ended (its records are left for a sweep).
bool ended(const QList<QByteArray>& f, const QByteArray& me)
{
    return f.size() >= 3 && f[1] != me && !running(f[1]);
}

// The records of ended processes in Text, by process and path.
std::map<Key, Record> recordsOfEnded(const QByteArray& text, const QByteArray& me)
{
    std::map<Key, Record> records;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (!ended(f, me)) continue;
        const QByteArray& op = f[0];
        if (op == "+" && (f.size() == 5 || f.size() == 6)) {
            Record& r = records[{f[1], QByteArray::fromHex(f[4])}];
            r = Record{};
            r.before.tv_sec = static_cast<time_t>(f[2].toLongLong());
            r.before.tv_nsec = static_cast<long>(f[3].toLong());
            r.folderKnown = f.size() == 6;
            if (r.folderKnown) r.folderDevice = static_cast<dev_t>(f[5].toULongLong());
        } else if (op == "=" && f.size() == 5) {
            const auto it = records.find({f[1], QByteArray::fromHex(f[4])});
            if (it == records.end()) continue;
            it->second.identified = true;
            it->second.device = static_cast<dev_t>(f[2].toULongLong());
            it->second.inode = static_cast<ino_t>(f[3].toULongLong());
        } else if (op == "-" && f.size() == 3) {
            const auto it = records.find({f[1], QByteArray::fromHex(f[2])});
            if (it != records.end()) it->second.gone = true;
        } else if (op == "~" && f.size() == 3) {
            const auto it = records.find({f[1], QByteArray::fromHex(f[2])});
            if (it != records.end()) it->second.claim = true;
        }
    }
    return records;
}

bool notBefore(const timespec& t, const timespec& before)
{
    return t.tv_sec > before.tv_sec || (t.tv_sec == before.tv_sec && t.tv_nsec >= before.tv_nsec);
}

// Looks for what Record names and removes it when it is the save's file.
// True when the record is done with: its file removed, or found gone from
// its folder; false while the folder is away (not there, or not readable
// now) or the file could not be removed.
bool settle(const QByteArray& file, const Record& r)
{
    if (r.gone) return true;
    const qsizetype slash = file.lastIndexOf('/');
    const QByteArray folderPath = slash > 0 ? file.left(slash) : QByteArray("/");
    struct stat folder {};
    if (::stat(folderPath.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
    // The folder's device when the save ran: the file's own, once it had one.
    const bool deviceKnown = r.identified || r.folderKnown;
    const dev_t device = r.identified ? r.device : r.folderDevice;
    const bool sameFolder = !deviceKnown || folder.st_dev == device;
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0) {
        // Gone from the folder the save wrote in. A folder on another device
        // may be the empty place a stick or share is mounted on: the record
        // waits for the folder itself.
        return errno == ENOENT && sameFolder;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return sameFolder;
    // A claimed name holds the saved file once that was renamed over it.
    if (r.claim && st.st_size != 0) return sameFolder;
    bool ours = false;
    if (sameFolder && r.identified && st.st_dev == r.device && st.st_ino == r.inode) {
        ours = true;   // the very file the save named
    } else {
        // The name with the letters the save drew for it, on a file that got
        // it after the save set out to give it (a file already there kept its
        // name: the save then took another). A folder that came back on
        // another device numbers its files anew, and so does a FAT or exFAT
        // stick that comes back as the same device; their times stay (2 s
        // steps on some filesystems).
        const bool renumbered = !sameFolder || r.identified;
        timespec before = r.before;
        if (renumbered) before.tv_sec -= 2;
        ours = notBefore(st.st_ctim, before) || (renumbered && notBefore(st.st_mtim, before));
    }
    if (!ours) return sameFolder;   // the save's own file went; this one is another's
    return ::unlink(file.constData()) == 0 || errno == ENOENT;
}

// The lines that keep Record for a later start, under process 0.
QByteArray keptLines(const QByteArray& file, const Record& r)
{
    QByteArray out = "+ 0 " + QByteArray::number(static_cast<qlonglong>(r.before.tv_sec)) + ' '
                     + QByteArray::number(static_cast<qlonglong>(r.before.tv_nsec)) + ' ' + file.toHex();
    if (r.folderKnown) out += ' ' + QByteArray::number(static_cast<qulonglong>(r.folderDevice));
    out += '\n';
    if (r.identified)
        out += "= 0 " + QByteArray::number(static_cast<qulonglong>(r.device)) + ' '
               + QByteArray::number(static_cast<qulonglong>(r.inode)) + ' ' + file.toHex() + '\n';
    if (r.claim) out += "~ 0 " + file.toHex() + '\n';
    return out;
}

// Removes what the records of ended processes (earlier runs, killed) name
// and never crossed out; the records of this process and of any other still
// running stay, and so do those whose folder is away. The folders are looked
// at without the lock (a share may answer slowly): meanwhile other instances
// go on writing to the journal.
void sweep()
{
    const QByteArray me = pid();
    std::map<Key, Record> records;
    {
        Locked journal;
        if (!journal.held()) return;
        records = recordsOfEnded(journal.read(), me);
    }
    std::map<Key, bool> settled;
    for (const auto& [key, r] : records) settled[key] = settle(key.second, r);

    const std::lock_guard lock(state().m);
    Locked journal;
    if (!journal.held()) return;
    QByteArray kept;
    std::vector<std::pair<Record, QByteArray>> waiting;   // records kept for a later start
    for (const QByteArray& line : journal.read().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 3) continue;
        const QByteArray file =
            QByteArray::fromHex(f[0] == "-" || f[0] == "~" ? f[2] : f.size() >= 5 ? f[4] : QByteArray());
        const auto done = settled.find({f[1], file});
        // Lines of processes still at work, and records that came in while
        // the folders were looked at, stay as they are.
        if (!ended(f, me) || done == settled.end()) {
            kept += line + '\n';
            continue;
        }
        if (done->second || f[0] != "+") continue;
        const auto r = records.find(done->first);
        if (r != records.end() && !r->second.gone) waiting.emplace_back(r->second, file);
    }
    // The newest records of folders away, so few that the journal stays small.
    std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        return notBefore(a.first.before, b.first.before) && !notBefore(b.first.before, a.first.before);
    });
    if (waiting.size() > static_cast<size_t>(StaleRecordsKept)) waiting.resize(static_cast<size_t>(StaleRecordsKept));
    for (const auto& [r, file] : waiting) kept += keptLines(file, r);
    journal.replace(kept);
}

} // namespace journal

// A new hidden file Folder/Stem + unique letters, locked; -1 with errno set.
int createNamedTemporary(const QByteArray& folder, const QByteArray& stem, mode_t mode, QByteArray* path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = folder + '/' + stem + uniqueLetters();
        journal::intend(candidate);
        const int fd = ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            const int code = errno;
            journal::crossOut(candidate);   // a file already there is not ours
            if (code == EEXIST) continue;
            errno = code;
            return -1;
        }
        journal::named(candidate, fd);
        // A filesystem without locks (a share without its lock service)
        // leaves the new file unlocked; another's lock means it is not ours.
        const bool locked = lockFile(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        if (locked && sameFile(fd, candidate)) {
            *path = candidate;
            return fd;
        }
        ::close(fd);
        journal::crossOut(candidate);
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file Fd the name Path (which must not exist).
int linkUnnamed(int fd, const QByteArray& path)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (hardLink(AT_FDCWD, self.constData(), path.constData(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int procError = errno;
    if (procError == EEXIST) return -1;
    if (hardLink(fd, "", path.constData(), AT_EMPTY_PATH) == 0) return 0;
    errno = procError;
    return -1;
}

// A free name for the unnamed file Fd beside the target; -1 with errno set.
int nameUnnamed(int fd, const QByteArray& folder, const QByteArray& stem, QByteArray* path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = folder + '/' + stem + uniqueLetters();
        journal::intend(candidate);
        if (linkUnnamed(fd, candidate) == 0) {
            journal::named(candidate, fd);
            *path = candidate;
            return 0;
        }
        const int code = errno;
        journal::crossOut(candidate);   // a file already there is not ours
        errno = code;
        if (code != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

QByteArray folderOf(const QString& path)
{
    return QFile::encodeName(QFileInfo(path).absolutePath());
}

QByteArray stemOf(const QString& path)
{
    return temporaryStem(QFile::encodeName(QFileInfo(path).fileName()));
}

} // namespace

void AllowUnnamedTemporaryFiles(bool allowed)
{
    unnamedAllowed.store(allowed);
}

void setFileLockCallForTests(int (*call)(int fd, int operation))
{
    lockCall.store(call ? call : &::flock);
}

void setRefusedFolderCallsForTests(const RefusedFolderCalls& calls)
{
    refusals().noReplaceRename.store(calls.noReplaceRename);
    refusals().hardLink.store(calls.hardLink);
    refusals().unnamedFile.store(calls.unnamedFile);
    refusals().claim.store(calls.claim);
    refusals().replacingRename.store(calls.replacingRename);
}

void RemoveStaleTemporaries()
{
    journal::sweep();
}

int OpenScratchFile(const QString& folder)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    if (unnamedAllowed.load()) {
        const int fd = openUnnamed(dir.constData(), 0600);
        if (fd >= 0) return fd;
    }
    // A named file, locked (so no clean-up takes it meanwhile) and unlinked
    // at once: from then on it has no name either.
    QByteArray path;
    const int fd = createNamedTemporary(dir, temporaryStem("melvora-scratch"), 0600, &path);
    if (fd < 0) return -1;
    ::unlink(path.constData());
    journal::crossOut(path);
    return fd;
}

QString SaveFailureText(int code)
{
    const QString text = systemText(code);
    switch (code) {
    case EFBIG: return QStringLiteral("The file would be larger than this system allows (%1).").arg(text);
    case ENOSPC:
    case EDQUOT: return QStringLiteral("The disk is full (%1).").arg(text);
    case EACCES:
    case EPERM:
    case EROFS: return QStringLiteral("There is no permission to write there (%1).").arg(text);
    case EISDIR: return QStringLiteral("A folder of that name is in the way (%1).").arg(text);
    case ENAMETOOLONG: return QStringLiteral("The file name is too long (%1).").arg(text);
    default: return text;
    }
}

QString PlacingFailureText(int code)
{
    if (code == EPERM || unsupportedHere(code))
        return QStringLiteral("The file system of that folder refused to put the file in its place (%1).")
            .arg(systemText(code));
    return SaveFailureText(code);
}

AtomicSave::AtomicSave(const QString& target) : target_(target) {}

AtomicSave::~AtomicSave()
{
    if (!committed_) cancel();
}

bool AtomicSave::fail(int code)
{
    error_ = SaveFailureText(code);
    return false;
}

bool AtomicSave::failPlacing(int code)
{
    error_ = PlacingFailureText(code);
    return false;
}

bool AtomicSave::failText(const QString& text)
{
    error_ = text;
    return false;
}

bool AtomicSave::open()
{
    cancel();
    committed_ = false;
    error_.clear();
    if (target_.isEmpty()) return failText(QStringLiteral("No file was named."));
    dest_ = target_;
    QFileInfo info(dest_);
    // A link is followed: the file it names is replaced, the link stays.
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty()) {
            dest_ = resolved;
            info = QFileInfo(dest_);
        }
    }
    if (info.isDir()) return fail(EISDIR);
    nameTaken_ = false;
    if (keepExisting_ && (info.exists() || info.isSymLink())) {
        nameTaken_ = true;
        return fail(EEXIST);
    }
    if (info.exists() && !info.isFile())
        return failText(QStringLiteral("It is not a regular file (it is a device, a pipe or a socket)."));
    const QByteArray destPath = QFile::encodeName(info.absoluteFilePath());
    if (QFile::encodeName(info.fileName()).size() > static_cast<qsizetype>(NameMax)) return fail(ENAMETOOLONG);
    // A file the user made read-only is not replaced behind their back, even
    // where the folder would let a rename do it.
    if (info.exists() && ::access(destPath.constData(), W_OK) != 0) return fail(errno);
    struct stat old {};
    const bool replacing = ::stat(destPath.constData(), &old) == 0;
    const QByteArray folder = folderOf(dest_);

    // A new file gets the usual mode for new files (the umask applies to the
    // mode given here); a replacement is private until it has the old one's.
    const mode_t mode = replacing ? 0600 : 0666;
    int fd = -1;
    if (unnamedAllowed.load()) {
        fd = openUnnamed(folder.constData(), mode);
        if (fd >= 0 && lockFile(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        QByteArray path;
        fd = createNamedTemporary(folder, stemOf(dest_), mode, &path);
        if (fd < 0) return fail(errno);
        temp_ = QFile::decodeName(path);
    }
    fd_ = fd;
    if (replacing) {
        // Owner and group first (a change of owner clears the set-id bits),
        // then the mode; each only as far as the saver may.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    return true;
}

QString AtomicSave::tempPath()
{
    // A writer that opens the file by its path needs one: the unnamed file
    // is given a hidden name, which it keeps until the commit (or, in a
    // folder that links no file, its copy in a named one takes its place).
    if (temp_.isEmpty() && fd_ >= 0) {
        QByteArray path;
        if (nameUnnamed(fd_, folderOf(dest_), stemOf(dest_), &path) == 0) temp_ = QFile::decodeName(path);
        else if (unsupportedHere(errno)) becomeNamed();
    }
    return temp_;
}

int AtomicSave::descriptor() const
{
    if (fd_ < 0) return -1;
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    // The offset is shared with the save's own descriptor: a writer uses
    // this one or write(), not both.
    if (fd >= 0) ::lseek(fd, 0, SEEK_SET);
    return fd;
}

bool AtomicSave::openDevice(QFile& file)
{
    const int fd = descriptor();
    if (fd < 0) return failText(QStringLiteral("The file is not open for writing."));
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failText(file.errorString());
    }
    return true;
}

bool AtomicSave::write(const char* data, qint64 size)
{
    if (fd_ < 0) return failText(QStringLiteral("The file is not open for writing."));
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool AtomicSave::writeAt(qint64 offset, const QByteArray& bytes)
{
    if (fd_ < 0) return failText(QStringLiteral("The file is not open for writing."));
    const char* data = bytes.constData();
    qint64 size = bytes.size();
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(ENOSPC);
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool AtomicSave::commit(qint64 minimumSize)
{
    if (fd_ < 0 && temp_.isEmpty()) return failText(QStringLiteral("The file is not open for writing."));
    const bool ok = temp_.isEmpty() ? commitUnnamed(minimumSize) : commitNamed(minimumSize);
    if (!ok) return false;
    committed_ = true;
    temp_.clear();
    if (fd_ >= 0) ::close(fd_);   // the lock goes with it
    fd_ = -1;
    syncFolder(folderOf(dest_));
    return true;
}

bool AtomicSave::commitUnnamed(qint64 minimumSize)
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < minimumSize) {
        cancel();
        return failText(QStringLiteral("Not all of the data could be written."));
    }
    if (::fsync(fd_) != 0) {
        const int code = errno;
        cancel();
        return fail(code);
    }
    if (keepExisting_) {
        // A link never replaces: the whole file gets the target's name, or
        // the name is another's.
        if (linkUnnamed(fd_, QFile::encodeName(dest_)) != 0) {
            const int code = errno;
            // A folder that links no file takes the named road.
            if (unsupportedHere(code)) return becomeNamed() && commitNamed(minimumSize);
            nameTaken_ = code == EEXIST;
            cancel();
            return failPlacing(code);
        }
        return true;
    }
    // A link cannot replace a file: the whole file gets a hidden name of its
    // own, which the rename then puts in the target's place. The lock still
    // marks that name as this save's.
    QByteArray named;
    if (nameUnnamed(fd_, folderOf(dest_), stemOf(dest_), &named) != 0) {
        const int code = errno;
        if (unsupportedHere(code)) return becomeNamed() && commitNamed(minimumSize);
        cancel();
        return failPlacing(code);
    }
    if (renameOver(named.constData(), QFile::encodeName(dest_).constData()) != 0) {
        const int code = errno;
        ::unlink(named.constData());
        journal::crossOut(named);
        cancel();
        return failPlacing(code);
    }
    journal::crossOut(named);
    return true;
}

bool AtomicSave::commitNamed(qint64 minimumSize)
{
    const QByteArray tempPath = QFile::encodeName(temp_);
    // Reopened by name: a writer that opened the path itself may have put a
    // new file there. The first descriptor stays open, and its lock with it.
    const int fd = ::open(tempPath.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        cancel();
        return fail(code);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < minimumSize) {
        ::close(fd);
        cancel();
        return failText(QStringLiteral("Not all of the data could be written."));
    }
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        cancel();
        return fail(code);
    }
    ::close(fd);
    bool ofFolder = false;
    if (!putInPlace(tempPath, QFile::encodeName(dest_), &ofFolder)) {
        const int code = errno;
        nameTaken_ = keepExisting_ && code == EEXIST;
        cancel();
        return ofFolder ? fail(code) : failPlacing(code);
    }
    journal::crossOut(tempPath);
    return true;
}

// The temporary file Temp under the name Dest: renamed over it, or, where
// the save keeps an existing file, renamed only while Dest is free. Where the
// folder cannot rename that way, Temp is linked as Dest and unlinked; where
// it links no file either (a FUSE stick, some shares), Dest is claimed by an
// empty file of this save's own, created only where no file is, and Temp is
// renamed over that. False with errno set (EEXIST: Dest is another's), and
// *OfFolder true when the folder refused a new file there (its permission,
// its space), not the way of putting one in place.
bool AtomicSave::putInPlace(const QByteArray& temp, const QByteArray& dest, bool* ofFolder) const
{
    *ofFolder = false;
    if (!keepExisting_) return renameOver(temp.constData(), dest.constData()) == 0;
    if (renameNoReplace(temp.constData(), dest.constData()) == 0) return true;
    if (!unsupportedHere(errno)) return false;
    if (hardLink(AT_FDCWD, temp.constData(), dest.constData(), 0) == 0) {
        ::unlink(temp.constData());
        return true;
    }
    if (!unsupportedHere(errno)) return false;
    journal::intend(dest, true);
    const int claimed = claimName(dest.constData());
    if (claimed < 0) {
        const int code = errno;
        journal::crossOut(dest);
        *ofFolder = true;
        errno = code;
        return false;
    }
    journal::named(dest, claimed);
    // The claimed file is renamed over only while it is still the one this
    // save made; else the name is another's now.
    int code = EEXIST;
    if (sameFile(claimed, dest)) {
        if (renameOver(temp.constData(), dest.constData()) == 0) {
            ::close(claimed);
            journal::crossOut(dest);
            return true;
        }
        code = errno;
        if (sameFile(claimed, dest)) ::unlink(dest.constData());
    }
    ::close(claimed);
    journal::crossOut(dest);
    errno = code;
    return false;
}

// The unnamed temporary file, which this folder cannot give a name, copied
// into a named one that takes its place. False (the save cancelled, with
// error()) when that cannot be made or written.
bool AtomicSave::becomeNamed()
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int code = errno;
        cancel();
        return fail(code);
    }
    QByteArray path;
    const int fd = createNamedTemporary(folderOf(dest_), stemOf(dest_), 0600, &path);
    if (fd < 0) {
        const int code = errno;
        cancel();
        return fail(code);
    }
    temp_ = QFile::decodeName(path);   // from now on cancel() removes it
    const int unnamed = fd_;
    fd_ = fd;
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0; at < st.st_size;) {
        const ssize_t n = ::pread(unnamed, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            ::close(unnamed);
            cancel();
            return fail(code);
        }
        at += n;
        if (!write(buffer.data(), n)) {   // error() says why
            ::close(unnamed);
            cancel();
            return false;
        }
    }
    ::close(unnamed);
    (void)::fchown(fd, st.st_uid, st.st_gid);
    (void)::fchmod(fd, st.st_mode & 07777);
    return true;
}

void AtomicSave::cancel()
{
    // The name goes first, while the lock still marks the file as this save's.
    if (!temp_.isEmpty()) {
        const QByteArray name = QFile::encodeName(temp_);
        ::unlink(name.constData());
        journal::crossOut(name);
    }
    temp_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SaveFileAtomically(const QString& fileName, const QByteArray& bytes, QString* error)
{
    AtomicSave save(fileName);
    const bool ok = save.open() && save.write(bytes) && save.commit();
    if (!ok && error) *error = save.error();
    return ok;
}

} // namespace melvora
