/*
 * Opens files by name while refusing whatever is not a regular file or exceeds a size limit. The
 * three public functions share one helper that checks the name, opens it and checks the open
 * descriptor again, returning either the descriptor or a sentence with the reason. They differ in
 * what follows: one closes the descriptor at once, one hands it to a QFile, and one reads it to
 * the end. Callers may pass a null error pointer, so the reason is collected locally first.
 */
#include "platform/safeopen.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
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

QString tooLargeText(qint64 maxSize)
{
    constexpr qint64 MB = 1024 * 1024;
    // Only whole multiples are shown in MB: 5242880 reads as 5 MB, while 1500000 is given in
    // bytes.
    if (maxSize >= MB && maxSize % MB == 0)
        return QStringLiteral("The file is too large (more than %1 MB).").arg(maxSize / MB);
    return QStringLiteral("The file is too large (more than %1 bytes).").arg(maxSize);
}

QString typeText(mode_t mode)
{
    if (S_ISDIR(mode)) return QStringLiteral("It is a folder.");
    return QStringLiteral("It is not a regular file (it is a device, a pipe or a socket).");
}

// The open descriptor of a regular file of at most MaxSize bytes, or -1 with
// the reason in *why. The type is checked before the open (opening a device
// can have effects of its own) and again on the open file.
int openRegular(const QString& FileName, qint64 MaxSize, QString* why, struct stat* st)
{
    if (FileName.isEmpty()) {
        *why = QStringLiteral("No file was named.");
        return -1;
    }
    const QByteArray path = QFile::encodeName(FileName);
    // The system calls stop at the first zero byte, so a name containing one would open a
    // different, shorter path.
    if (path.contains('\0')) {
        *why = systemText(ENOENT);
        return -1;
    }
    if (::stat(path.constData(), st) != 0) {
        *why = systemText(errno);
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        *why = typeText(st->st_mode);
        return -1;
    }
    // O_NONBLOCK keeps a pipe swapped in since the stat from waiting for a writer, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = systemText(errno);
        return -1;
    }
    // This refills *st from the open file, so the type and size used from here on belong to the
    // descriptor, whatever the name now points to.
    if (::fstat(fd, st) != 0) {
        *why = systemText(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        *why = typeText(st->st_mode);
        ::close(fd);
        return -1;
    }
    // A file of exactly MaxSize passes. A negative limit counts as zero, which admits only an
    // empty file.
    if (st->st_size > std::max<qint64>(MaxSize, 0)) {
        *why = tooLargeText(MaxSize);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool CheckRegularFile(const QString& FileName, qint64 MaxSize, QString* error)
{
    QString why;
    struct stat st {};
    const int fd = openRegular(FileName, MaxSize, &why, &st);
    if (fd < 0) {
        if (error) *error = why;
        return false;
    }
    ::close(fd);
    return true;
}

bool OpenRegularFile(QFile& File, const QString& FileName, qint64 MaxSize, QString* error)
{
    QString why;
    struct stat st {};
    const int fd = openRegular(FileName, MaxSize, &why, &st);
    if (fd < 0) {
        if (error) *error = why;
        return false;
    }
    // AutoCloseHandle makes File the owner of the descriptor once this succeeds; on failure it is
    // closed here.
    if (!File.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error) *error = File.errorString();
        return false;
    }
    return true;
}

std::optional<QByteArray> ReadRegularFile(const QString& FileName, qint64 MaxSize, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QByteArray> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Leaves room for the one byte added below, which would overflow with NoSizeBound.
    MaxSize = std::clamp<qint64>(MaxSize, 0, std::numeric_limits<qint64>::max() - 1);
    QString why;
    struct stat st {};
    const int fd = openRegular(FileName, MaxSize, &why, &st);
    if (fd < 0) return fail(why);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // At most MaxSize + 1 bytes: the one byte more tells a file that grew
    // past the limit since its size was taken.
    const qint64 cap = MaxSize + 1;
    QByteArray bytes;
    // The extra byte lets end of file show without growing the buffer: a 100-byte file gets 101
    // bytes, the first read may fill 100, and the next returns 0.
    bytes.resize(static_cast<qsizetype>(std::min<qint64>(static_cast<qint64>(st.st_size) + 1, cap)));
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got >= cap) break;
            // Covers files longer than their reported size. A reported size of 0 starts with 1
            // byte, then grows to 4096, 8192 and so on, never beyond cap.
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(cap, std::max<qint64>(got * 2, 4096))));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(systemText(errno));
        }
        if (n == 0) break;
        got += n;
    }
    if (got > MaxSize) return fail(tooLargeText(MaxSize));
    bytes.resize(static_cast<qsizetype>(got));
    return bytes;
}

QString OpenRefusalText(const QString& FileName, const QString& reason)
{
    return QStringLiteral("The file \"%1\" could not be opened.\n%2").arg(FileName, reason);
}

} // namespace melvora
