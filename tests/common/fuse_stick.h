// A FAT stick for tests: an image made with mkfs.vfat and mounted through
// FUSE (fusefat), as a user's stick is on a desktop that mounts it for them.
// Its folder has neither hard links, nor the no-replace rename, nor unnamed
// files, keeps file times in 2 s steps, and refuses a write at the end of a
// file it reopened. Not mounted (with the reason) where FUSE, mkfs.vfat or
// fusefat is missing or the mount is not allowed.
//
// Also a small tmpfs (a full disk in a few kilobytes), mounted only where the
// test runs as root.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace melvora::test {

inline bool runProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class FuseFatStick {
public:
    // Makes an image of Megabytes in Folder and mounts it on Folder/stick.
    FuseFatStick(const QString& folder, int megabytes = 16)
    {
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin", "/usr/bin"});
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        fusermount_ = QStandardPaths::findExecutable(QStringLiteral("fusermount"));
        if (fusermount_.isEmpty()) fusermount_ = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
        if (mkfs.isEmpty() || fusefat.isEmpty() || fusermount_.isEmpty() || ::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = QStringLiteral("FUSE, mkfs.vfat or fusefat is missing");
            return;
        }
        const QString image = QDir(folder).filePath(QStringLiteral("stick.img"));
        path_ = QDir(folder).filePath(QStringLiteral("stick"));
        QDir().mkpath(path_);
        {
            QFile f(image);
            if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(megabytes) * 1024 * 1024)) {
                why_ = QStringLiteral("the image cannot be made");
                return;
            }
        }
        if (!runProgram(mkfs, {image})) {
            why_ = QStringLiteral("mkfs.vfat failed");
            return;
        }
        if (!runProgram(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, path_})) {
            why_ = QStringLiteral("fusefat cannot mount here");
            return;
        }
        struct statfs fs {};
        constexpr long FuseMagic = 0x65735546;
        mounted_ = ::statfs(QFile::encodeName(path_).constData(), &fs) == 0 && fs.f_type == FuseMagic;
        if (!mounted_) why_ = QStringLiteral("the stick did not mount");
    }
    ~FuseFatStick()
    {
        if (mounted_) runProgram(fusermount_, {QStringLiteral("-u"), path_});
    }
    FuseFatStick(const FuseFatStick&) = delete;
    FuseFatStick& operator=(const FuseFatStick&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const QString& why() const { return why_; }
    const QString& path() const { return path_; }
    QString on(const QString& name) const { return QDir(path_).filePath(name); }

private:
    QString path_, fusermount_, why_;
    bool mounted_ = false;
};

// A tmpfs of Kilobytes mounted on Folder while this lives (root only).
class SmallTmpfs {
public:
    SmallTmpfs(const QString& folder, int kilobytes) : path_(folder)
    {
        if (::geteuid() != 0) {
            why_ = QStringLiteral("mounting a small filesystem needs root");
            return;
        }
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
        if (!mounted_) why_ = QStringLiteral("tmpfs cannot be mounted here");
    }
    ~SmallTmpfs()
    {
        if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }
    const QString& path() const { return path_; }
    // Fills what room is left with one file.
    void fill() const
    {
        QFile f(QDir(path_).filePath(QStringLiteral("filler")));
        if (!f.open(QIODevice::WriteOnly)) return;
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size() && f.flush()) {}
    }

private:
    QString path_, why_;
    bool mounted_ = false;
};

} // namespace melvora::test
