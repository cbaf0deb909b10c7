#include "platform/atomicsave.h"

#include "platform/savefiles.h"
#include "platform/quitsignals.h"
#include "platform/savejournal.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace melvora {

using namespace savefiles;

namespace {

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

void RemoveStaleTemporaries(const std::function<bool(const QString& file)>& keep)
{
    if (!keep) {
        savejournal::sweep({});
        return;
    }
    savejournal::sweep([&keep](const QByteArray& file) { return keep(QFile::decodeName(file)); });
}

int OpenScratchFile(const QString& folder)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    if (const int fd = openUnnamed(dir.constData(), 0600); fd >= 0) return fd;
    // A named file, locked (so no clean-up takes it meanwhile) and unlinked
    // at once: from then on it has no name either.
    QByteArray path;
    const int fd = createNamedTemporary(dir, temporaryStem("melvora-scratch"), 0600, &path);
    if (fd < 0) return -1;
    ::unlink(path.constData());
    savejournal::crossOut(path);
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

// The target's checks before a save sets out: false with error() when the
// save cannot be made there. *Old: the file replaced, when *Replacing.
bool AtomicSave::prepare(bool* replacing, struct stat* old)
{
    cancel();
    committed_ = false;
    error_.clear();
    nameTaken_ = false;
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
    *replacing = ::stat(destPath.constData(), old) == 0;
    return true;
}

// The replaced file's owner, group and mode on the new one: owner and group
// first (a change of owner clears the set-id bits), then the mode; each only
// as far as the saver may.
void AtomicSave::takeOver(const struct stat& old) const
{
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    (void)::fchmod(fd_, old.st_mode & 07777);
}

bool AtomicSave::open()
{
    bool replacing = false;
    struct stat old {};
    if (!prepare(&replacing, &old)) return false;
    const QByteArray folder = folderOf(dest_);

    // A new file gets the usual mode for new files (the umask applies to the
    // mode given here); a replacement is private until it has the old one's.
    const mode_t mode = replacing ? 0600 : 0666;
    int fd = openUnnamed(folder.constData(), mode);
    if (fd >= 0 && lockFile(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        QByteArray path;
        fd = createNamedTemporary(folder, stemOf(dest_), mode, &path);
        if (fd < 0) return fail(errno);
        temp_ = QFile::decodeName(path);
        if (keepIfCutOff_) savejournal::keep(path);
    }
    fd_ = fd;
    if (replacing) takeOver(old);
    return true;
}

namespace {

// The mode the umask leaves of 0666, read without changing the umask
// (saves may run on several threads at once).
mode_t usualNewFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return static_cast<mode_t>(0666 & ~mask);
        }
    }
    return 0644;
}

} // namespace

bool AtomicSave::openOn(int fd)
{
    struct stat own {}, folder {};
    if (fd < 0 || ::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_nlink != 0) return false;
    if (target_.isEmpty() || ::stat(folderOf(target_).constData(), &folder) != 0 || folder.st_dev != own.st_dev)
        return false;
    bool replacing = false;
    struct stat old {};
    if (!prepare(&replacing, &old)) return false;
    if (::stat(folderOf(dest_).constData(), &folder) != 0 || folder.st_dev != own.st_dev) return false;
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return fail(errno);
    if (lockFile(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (replacing) takeOver(old);
    else (void)::fchmod(fd_, usualNewFileMode());
    ::lseek(fd_, 0, SEEK_END);
    return true;
}

bool AtomicSave::writeFrom(int fd)
{
    if (fd_ < 0) return failText(QStringLiteral("The file is not open for writing."));
    constexpr size_t Chunk = 1 << 20;
    constexpr off_t Window = 8 << 20;   // written out in steps of this, so that no sync waits long
    std::vector<char> buffer(Chunk);
    const off_t start = ::lseek(fd_, 0, SEEK_CUR);
    off_t at = 0, flushed = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        if (!write(buffer.data(), n)) return false;
        at += n;
        quitDeadlineProgress();
        // What was written a window ago is waited for, what was written
        // since is started: the final sync has little left to wait for, and
        // every step is progress a shutdown sees.
        if (at - flushed >= 2 * Window) {
            (void)::sync_file_range(fd_, start + flushed, Window,
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            flushed += Window;
            (void)::sync_file_range(fd_, start + flushed, Window, SYNC_FILE_RANGE_WRITE);
            quitDeadlineProgress();
        }
    }
    return true;
}

QString AtomicSave::nameTemporaryFile()
{
    // The unnamed file is given a hidden name, which it keeps until the
    // commit (or, in a folder that links no file, its copy in a named one
    // takes its place).
    if (temp_.isEmpty() && fd_ >= 0) {
        QByteArray path;
        if (nameUnnamed(fd_, folderOf(dest_), stemOf(dest_), &path) == 0) {
            temp_ = QFile::decodeName(path);
        } else {
            const int code = errno;
            if (unsupportedHere(code)) {
                becomeNamed();   // error() says why when it fails
            } else {
                cancel();
                fail(code);
            }
        }
    } else if (fd_ < 0) {
        failText(QStringLiteral("The file is not open for writing."));
    }
    return temp_;
}

bool AtomicSave::openDevice(QFile& file)
{
    if (fd_ < 0) return failText(QStringLiteral("The file is not open for writing."));
    // A descriptor of the temporary file for the device, at the file's
    // start. Its offset is the save's own descriptor's: the writer writes
    // through the device or through write(), not both.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        const int code = errno;
        if (fd >= 0) ::close(fd);
        return fail(code);
    }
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
        savejournal::crossOut(named);
        cancel();
        return failPlacing(code);
    }
    savejournal::crossOut(named);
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
    savejournal::crossOut(tempPath);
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
    savejournal::intend(dest, true);
    const int claimed = claimName(dest.constData());
    if (claimed < 0) {
        const int code = errno;
        savejournal::crossOut(dest);
        *ofFolder = true;
        errno = code;
        return false;
    }
    savejournal::named(dest, claimed);
    // The claimed file is renamed over only while it is still the one this
    // save made; else the name is another's now.
    int code = EEXIST;
    if (sameFile(claimed, dest)) {
        if (renameOver(temp.constData(), dest.constData()) == 0) {
            ::close(claimed);
            savejournal::crossOut(dest);
            return true;
        }
        code = errno;
        if (sameFile(claimed, dest)) ::unlink(dest.constData());
    }
    ::close(claimed);
    savejournal::crossOut(dest);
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
    if (keepIfCutOff_) savejournal::keep(path);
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
        savejournal::crossOut(name);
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
