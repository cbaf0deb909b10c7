// Saves on a real FAT stick through FUSE (fusefat), whose folder has neither
// hard links, nor the no-replace rename, nor unnamed files. Skipped where
// FUSE, mkfs.vfat or fusefat is missing or the mount is not allowed.
#include "platform/atomicsave.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/vfs.h>
#include <unistd.h>

namespace melvora {
namespace {

constexpr long FuseMagic = 0x65735546;

bool run(const QString& program, const QStringList& args)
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

class FuseStick : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(program_.isValid());
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin", "/usr/bin"});
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        fusermount_ = QStandardPaths::findExecutable(QStringLiteral("fusermount"));
        if (fusermount_.isEmpty()) fusermount_ = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
        if (mkfs.isEmpty() || fusefat.isEmpty() || fusermount_.isEmpty() || ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "FUSE, mkfs.vfat or fusefat is missing";
        const QString image = dir_.filePath(QStringLiteral("stick.img"));
        stick_ = dir_.filePath(QStringLiteral("stick"));
        ASSERT_TRUE(QDir().mkpath(stick_));
        {
            QFile f(image);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(16 * 1024 * 1024));
        }
        if (!run(mkfs, {image})) GTEST_SKIP() << "mkfs.vfat failed";
        if (!run(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, stick_})) GTEST_SKIP() << "fusefat cannot mount here";
        struct statfs fs {};
        mounted_ = ::statfs(QFile::encodeName(stick_).constData(), &fs) == 0 && fs.f_type == FuseMagic;
        if (!mounted_) GTEST_SKIP() << "the stick did not mount";
        setProgramFolderForTests(program_.path());
    }
    void TearDown() override
    {
        setProgramFolderForTests(QString());
        if (mounted_) run(fusermount_, {QStringLiteral("-u"), stick_});
    }
    QString on(const char* name) const { return QDir(stick_).filePath(QLatin1String(name)); }
    static QByteArray contentOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_, program_;
    QString stick_, fusermount_;
    bool mounted_ = false;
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
    EXPECT_EQ(QDir(stick_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("17.wav"), QStringLiteral("18.wav"), QStringLiteral("lamb.sng")}));
}

} // namespace
} // namespace melvora
