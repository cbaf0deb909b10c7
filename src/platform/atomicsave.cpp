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
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace melvora {

namespace {

std::atomic<bool> unnamedAllowed{true};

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
// removal). What a killed save left is known at the next start by its record,
// in whatever folder it lies; a file the program did not name is never taken
// for one of its own, however it is named. A record is a line:
//   + pid seconds nanoseconds path   about to give the name (the time: before it)
//   = pid device inode path          the file now has it
//   - pid path                       the name is gone (or was never given)
// with the path in hexadecimal (a name may hold any byte but '/' and NUL).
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

void append(const QByteArray& line)
{
    const int fd = ::open(path().constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One write: records of several threads and processes do not mix.
    (void)!::write(fd, line.constData(), static_cast<size_t>(line.size()));
    ::close(fd);
}

QByteArray pid()
{
    return QByteArray::number(static_cast<qlonglong>(::getpid()));
}

// Before Path is given to a file of ours.
void intend(const QByteArray& file)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);   // the clock file times are taken from
    const std::lock_guard lock(state().m);
    ++state().living;
    append("+ " + pid() + ' ' + QByteArray::number(static_cast<qlonglong>(now.tv_sec)) + ' '
           + QByteArray::number(static_cast<qlonglong>(now.tv_nsec)) + ' ' + file.toHex() + '\n');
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

QByteArray readAll(const QByteArray& journalPath)
{
    QFile file(QFile::decodeName(journalPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The journal holds Text alone from now on; with nothing to hold it goes.
void rewrite(const QByteArray& journalPath, const QByteArray& text)
{
    if (text.isEmpty()) {
        ::unlink(journalPath.constData());
        return;
    }
    const int fd = ::open(journalPath.constData(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (!text.isEmpty()) (void)!::write(fd, text.constData(), static_cast<size_t>(text.size()));
    ::close(fd);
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
    if (state().living == 0) {
        // Nothing of this process at work any more: the journal keeps only
        // what other processes wrote (earlier runs' records wait for the
        // start's sweep), and goes when that is nothing.
        const QByteArray journalPath = path();
        rewrite(journalPath, linesOf(readAll(journalPath), pid(), false));
        return;
    }
    append("- " + pid() + ' ' + file.toHex() + '\n');
}

struct Record {
    timespec before{};
    bool identified = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool gone = false;
};

// Whether the process Pid still runs (its saves are still at work).
bool running(const QByteArray& process)
{
    bool ok = false;
    const qlonglong id = process.toLongLong(&ok);
    if (!ok || id <= 0) return false;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

// Removes what the records of ended processes (earlier runs, killed) name
// and never crossed out; the records of this process and of any other still
// running stay.
void sweep()
{
    const std::lock_guard lock(state().m);
    const QByteArray journalPath = path();
    const QByteArray text = readAll(journalPath);
    const QByteArray me = pid();
    QByteArray kept;
    std::map<std::pair<QByteArray, QByteArray>, Record> records;   // by process and path
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 3) continue;
        if (f[1] == me || running(f[1])) {
            kept += line + '\n';
            continue;
        }
        const QByteArray& op = f[0];
        if (op == "+" && f.size() == 5) {
            Record& r = records[{f[1], QByteArray::fromHex(f[4])}];
            r = Record{};
            r.before.tv_sec = static_cast<time_t>(f[2].toLongLong());
            r.before.tv_nsec = static_cast<long>(f[3].toLong());
        } else if (op == "=" && f.size() == 5) {
            const auto it = records.find({f[1], QByteArray::fromHex(f[4])});
            if (it == records.end()) continue;
            it->second.identified = true;
            it->second.device = static_cast<dev_t>(f[2].toULongLong());
            it->second.inode = static_cast<ino_t>(f[3].toULongLong());
        } else if (op == "-") {
            const auto it = records.find({f[1], QByteArray::fromHex(f[2])});
            if (it != records.end()) it->second.gone = true;
        }
    }
    const uid_t owner = ::geteuid();
    for (const auto& [key, r] : records) {
        if (r.gone) continue;
        const QByteArray& left = key.second;
        struct stat st {};
        if (::lstat(left.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner) continue;
        // The very file the save named; or, when the kill came before its
        // identity was written down, a file that got this name after the
        // save set out to give it (a file already there kept its name: the
        // save then took another).
        const bool ours = r.identified ? st.st_dev == r.device && st.st_ino == r.inode
                                       : (st.st_ctim.tv_sec > r.before.tv_sec
                                          || (st.st_ctim.tv_sec == r.before.tv_sec
                                              && st.st_ctim.tv_nsec >= r.before.tv_nsec));
        if (ours) ::unlink(left.constData());
    }
    rewrite(journalPath, kept);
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
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, candidate)) {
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
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int procError = errno;
    if (procError == EEXIST) return -1;
    if (::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0) return 0;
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

void RemoveStaleTemporaries()
{
    journal::sweep();
}

int OpenScratchFile(const QString& folder)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    if (unnamedAllowed.load()) {
        const int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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
        fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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

QString AtomicSave::tempPath() const
{
    // A writer that opens the file by its path needs one: the unnamed file
    // is given a hidden name, which it keeps until the commit.
    if (temp_.isEmpty() && fd_ >= 0) {
        QByteArray path;
        if (nameUnnamed(fd_, folderOf(dest_), stemOf(dest_), &path) == 0) temp_ = QFile::decodeName(path);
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
    // A link cannot replace a file: the whole file gets a hidden name of its
    // own, which the rename then puts in the target's place. The lock still
    // marks that name as this save's.
    QByteArray named;
    if (nameUnnamed(fd_, folderOf(dest_), stemOf(dest_), &named) != 0) {
        const int code = errno;
        cancel();
        return fail(code);
    }
    if (::rename(named.constData(), QFile::encodeName(dest_).constData()) != 0) {
        const int code = errno;
        ::unlink(named.constData());
        journal::crossOut(named);
        cancel();
        return fail(code);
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
    if (::rename(tempPath.constData(), QFile::encodeName(dest_).constData()) != 0) {
        const int code = errno;
        cancel();
        return fail(code);
    }
    journal::crossOut(tempPath);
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
