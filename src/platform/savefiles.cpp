// The temporary files of the atomic save: their names, the calls that give
// and take names, and the files themselves, each name written in the journal
// of saves at work before a file gets it.
#include "platform/savefiles.h"

#include "platform/savejournal.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace melvora::savefiles {

bool unsupportedHere(int code)
{
    return code == EINVAL || code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EXDEV;
}

int lockFile(int fd, int how)
{
    return ::flock(fd, how);
}

void syncFolder(const QByteArray& folder)
{
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

int renameNoReplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int renameOver(const char* from, const char* to)
{
    return ::rename(from, to);
}

int hardLink(int fromDir, const char* from, const char* to, int flags)
{
    return ::linkat(fromDir, from, AT_FDCWD, to, flags);
}

int openUnnamed(const char* folder, mode_t mode)
{
    return ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

int claimName(const char* path)
{
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

namespace {

constexpr char Marker[] = ".mvsave-";
constexpr size_t UniqueLength = 6;

// The part of a temporary name before its unique letters: "." + the target's
// name + the marker. A name too long for that is cut (on a character
// boundary) and told apart from others cut the same way by a hash of it.
} // namespace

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

namespace {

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

} // namespace

bool sameFile(int fd, const QByteArray& path)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int createNamedTemporary(const QByteArray& folder, const QByteArray& stem, mode_t mode, QByteArray* path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = folder + '/' + stem + uniqueLetters();
        savejournal::intend(candidate);
        const int fd = ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            const int code = errno;
            savejournal::crossOut(candidate);   // a file already there is not ours
            if (code == EEXIST) continue;
            errno = code;
            return -1;
        }
        savejournal::named(candidate, fd);
        // A filesystem without locks (a share without its lock service)
        // leaves the new file unlocked; another's lock means it is not ours.
        const bool locked = lockFile(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        if (locked && sameFile(fd, candidate)) {
            *path = candidate;
            return fd;
        }
        ::close(fd);
        savejournal::crossOut(candidate);
    }
    errno = EEXIST;
    return -1;
}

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

int nameUnnamed(int fd, const QByteArray& folder, const QByteArray& stem, QByteArray* path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = folder + '/' + stem + uniqueLetters();
        savejournal::intend(candidate);
        if (linkUnnamed(fd, candidate) == 0) {
            savejournal::named(candidate, fd);
            *path = candidate;
            return 0;
        }
        const int code = errno;
        savejournal::crossOut(candidate);   // a file already there is not ours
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

} // namespace melvora::savefiles
