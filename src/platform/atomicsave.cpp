#include "platform/atomicsave.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace melvora {

namespace {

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

} // namespace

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
    // A file the user made read-only is not replaced behind their back, even
    // where the folder would let a rename do it.
    if (info.exists() && ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK) != 0)
        return fail(errno);
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.')
                                           + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno);
    // The new file takes the old one's permissions, or the usual ones for a
    // new file (mkstemp makes it private).
    struct stat st {};
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    fd_ = fd;
    temp_ = QFile::decodeName(pattern);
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
    if (temp_.isEmpty()) return failText(QStringLiteral("The file is not open for writing."));
    const QByteArray tempPath = QFile::encodeName(temp_);
    // Reopened by name: a writer that opened the path itself may have put a
    // new file there.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    const int fd = ::open(tempPath.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        cancel();
        return fail(code);
    }
    fd_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < minimumSize) {
        cancel();
        return failText(QStringLiteral("Not all of the data could be written."));
    }
    if (::fsync(fd) != 0) {
        const int code = errno;
        cancel();
        return fail(code);
    }
    ::close(fd);
    fd_ = -1;
    const QByteArray target = QFile::encodeName(dest_);
    if (::rename(tempPath.constData(), target.constData()) != 0) {
        const int code = errno;
        cancel();
        return fail(code);
    }
    committed_ = true;
    temp_.clear();
    syncFolder(QFile::encodeName(QFileInfo(dest_).absolutePath()));
    return true;
}

void AtomicSave::cancel()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlink(QFile::encodeName(temp_).constData());
    temp_.clear();
}

bool SaveFileAtomically(const QString& fileName, const QByteArray& bytes, QString* error)
{
    AtomicSave save(fileName);
    const bool ok = save.open() && save.write(bytes) && save.commit();
    if (!ok && error) *error = save.error();
    return ok;
}

} // namespace melvora
