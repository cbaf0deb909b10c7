#include "platform/folders.h"
#include "song/demomedia.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace melvora;
using namespace melvora::test;

namespace {
class DemoMediaTest : public MelvoraTest {};

QByteArray resource(const QString& name)
{
    QFile f(":/demo/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList written()
{
    QStringList l = QDir(MediaFolder()).entryList(QDir::Files);
    l.sort();
    return l;
}

// Runs `run` in a child process that then ends as the program does (exit,
// without the composer's clean-up): exit status 0 when `run` says true. The
// paths the child names are handed back through `where`, one a line.
QStringList runThatEndsAsTheProgram(const QString& where, const std::function<QStringList(bool& ok)>& run)
{
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        ::alarm(20);
        bool ok = true;
        const QStringList paths = run(ok);
        writeFile(where, paths.join('\n').toUtf8());
        std::exit(ok ? 0 : 3);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return QString::fromUtf8(readFile(where)).split('\n');
}
} // namespace

TEST_F(DemoMediaTest, ResourcesHaveTheirSizesAndPadding)
{
    struct Case { const char* name; int size; int zeros; };
    const Case cases[] = {
        {"101.sng", 372, 2}, {"102.sng", 640, 0}, {"103.sng", 912, 3}, {"104.sng", 1128, 1},
        {"105.sng", 3156, 0}, {"201.sng", 196, 1}, {"202.sng", 268, 0}, {"203.sng", 332, 2},
        {"104a.sng", 1128, 3}, {"104b.sng", 1128, 2}, {"301.sng", 412, 2}, {"333.mid", 1308, -1},
    };
    for (const Case& c : cases) {
        const QByteArray b = resource(c.name);
        EXPECT_EQ(b.size(), c.size) << c.name;
        int zeros = 0;
        while (zeros < b.size() && b[b.size() - 1 - zeros] == '\0') ++zeros;
        if (c.zeros >= 0) {
            EXPECT_EQ(zeros, c.zeros) << c.name;
        }
    }
    const QByteArray mid = resource("333.mid");
    EXPECT_TRUE(mid.startsWith(QByteArray("MThd\0\0\0\x06\0\x01\0\x0e\0\x30", 14)));
    EXPECT_EQ(mid.count("MTrk"), 14);
    EXPECT_EQ(mid.right(4), QByteArray("\xff\x2f\x00\x00", 4));   // end of track, then one zero byte
}

TEST_F(DemoMediaTest, DemoSongsHoldTheLessonContent)
{
    const QList<QByteArray> l104 = resource("104.sng").split('\n');
    ASSERT_GE(l104.size(), 28);
    EXPECT_EQ(l104[0], "60,60,60,60,58,58,58,58,60,60,60,60,62,62,62,62,63,63,63,63,60,1060,1060,58,1058,62,"
                       "1062,63,65,67,1067,1067,1067,1067,1067,1067,1067\r");
    EXPECT_EQ(l104[16], QByteArray("56,-1,-1,55,").repeated(9) + "56\r");
    EXPECT_EQ(l104[26], " 70 \r");
    EXPECT_EQ(l104[27], "128,24,24,0,0,0,0,0,128,0,128,0,0\r");
    const QList<QByteArray> a = resource("104a.sng").split('\n');
    EXPECT_TRUE(a[0].startsWith("60,60,60,60,58,58,58,-1,60"));
    const QList<QByteArray> b = resource("104b.sng").split('\n');
    EXPECT_TRUE(b[0].startsWith("60,60,60,60,58,58,58,68,60"));
    EXPECT_EQ(resource("101.sng").split('\n')[27], "24,24,24,0,0,0,0,0,128,0,128,0,0\r");
}

TEST_F(DemoMediaTest, ExtractWritesTwelveFilesOnceAndRemoveDeletesThem)
{
    ExtractMediaFiles();
    QStringList expected{"101.sng", "102.sng", "103.sng", "104.sng", "105.sng", "201.sng", "202.sng",
                         "203.sng", "104a.sng", "104b.sng", "333.mid", "301.sng"};
    expected.sort();
    ASSERT_EQ(written(), expected);
    for (const QString& n : expected) EXPECT_EQ(readFile(MediaFolder() + "/" + n), resource(n)) << n.toStdString();

    // A file that exists is never overwritten.
    ASSERT_TRUE(writeFile(MediaFolder() + "/102.sng", "changed by a lesson"));
    QFile::remove(MediaFolder() + "/101.sng");
    ExtractMediaFiles();
    EXPECT_EQ(readFile(MediaFolder() + "/102.sng"), "changed by a lesson");
    EXPECT_EQ(readFile(MediaFolder() + "/101.sng"), resource("101.sng"));

    // Removal takes what this run wrote and left unchanged; the changed file stays.
    const double t0 = vclock().now();
    RemoveMediaFiles();
    EXPECT_EQ(written(), QStringList{"102.sng"});
    EXPECT_TRUE(QDir(MediaFolder()).exists());
    EXPECT_NEAR(vclock().now() - t0, 11 * 0.2, 1e-6);

    const double t1 = vclock().now();
    RemoveMediaFiles();   // nothing left: returns at once
    EXPECT_EQ(vclock().now(), t1);
}

TEST_F(DemoMediaTest, OtherFilesInTheMediaFolderStay)
{
    QDir().mkpath(MediaFolder());
    ASSERT_TRUE(writeFile(MediaFolder() + "/mine.sng", "x"));
    ExtractMediaFiles();
    RemoveMediaFiles();
    EXPECT_EQ(written(), QStringList{"mine.sng"});
}

TEST_F(DemoMediaTest, AUsersOwnFileOfADemoNameStays)
{
    // A new user keeps a song of their own named like a demo; the program never
    // wrote it, so it is neither overwritten nor removed.
    QDir().mkpath(MediaFolder());
    ASSERT_TRUE(writeFile(MediaFolder() + "/101.sng", "my own song"));
    RemoveMediaFiles();
    EXPECT_EQ(readFile(MediaFolder() + "/101.sng"), "my own song");
    ExtractMediaFiles();
    RemoveMediaFiles();
    EXPECT_EQ(written(), QStringList{"101.sng"});
    EXPECT_EQ(readFile(MediaFolder() + "/101.sng"), "my own song");
}

TEST_F(DemoMediaTest, WhatTheUserSavedBesideADemoCopySurvivesTheProgramsEnd)
{
    // The user's own 101.sng sends the demo to this run's own folder. A run
    // (a child process, which ends as the program does) saves two songs
    // there: one over the demo's copy, one beside it.
    QDir().mkpath(MediaFolder());
    ASSERT_TRUE(writeFile(MediaFolder() + "/101.sng", "60,1060\r\n24,24\r\n"));
    const QStringList paths = runThatEndsAsTheProgram(folder() + "/where.txt", [](bool& ok) {
        const QString copy = DemoFilePath("101.sng");
        const QString beside = QFileInfo(copy).absolutePath() + "/keepme.sng";
        ok = IsDemoScratchPath(copy) && writeFile(beside, "62,1062\r\n24,24\r\n") && writeFile(copy, "64\r\n24\r\n");
        RemoveMediaFiles();
        return QStringList{copy, beside};
    });
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(readFile(paths[0]), QByteArray("64\r\n24\r\n"));
    EXPECT_EQ(readFile(paths[1]), QByteArray("62,1062\r\n24,24\r\n"));
    EXPECT_EQ(readFile(MediaFolder() + "/101.sng"), QByteArray("60,1060\r\n24,24\r\n"));
    // What the user saved goes now, and with it the run's folder it kept.
    for (const QString& path : paths) QFile::remove(path);
    EXPECT_TRUE(QDir().rmdir(QFileInfo(paths[0]).absolutePath()));
}

// A run that ends without the composer's clean-up (a child process that
// exits as the program does) still takes its demos along, the copy in its
// own folder and that folder too; the user's file stays.
TEST_F(DemoMediaTest, TheRunsEndRemovesItsDemosAndItsOwnFolder)
{
    QDir().mkpath(MediaFolder());
    ASSERT_TRUE(writeFile(MediaFolder() + "/103.sng", "60\r\n24\r\n"));
    const QStringList paths = runThatEndsAsTheProgram(folder() + "/where.txt", [](bool& ok) {
        const QString copy = DemoFilePath("103.sng");
        const QString demo = DemoFilePath("201.sng");
        ok = IsDemoScratchPath(copy) && QFileInfo::exists(copy) && QFileInfo::exists(demo);
        return QStringList{copy, demo};
    });
    ASSERT_EQ(paths.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(paths[0]));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(paths[0]).absolutePath()));
    EXPECT_EQ(paths[1], MediaFolder() + "/201.sng");
    EXPECT_FALSE(QFileInfo::exists(paths[1]));
    EXPECT_EQ(readFile(MediaFolder() + "/103.sng"), QByteArray("60\r\n24\r\n"));
}

TEST_F(DemoMediaTest, ADemoCopyNeverTakesTheNameOfAFileTheUserSavedThere)
{
    QDir().mkpath(MediaFolder());
    ASSERT_TRUE(writeFile(MediaFolder() + "/102.sng", "60\r\n24\r\n"));
    const QString first = DemoFilePath("102.sng");
    ASSERT_TRUE(IsDemoScratchPath(first));
    ASSERT_TRUE(writeFile(first, "65\r\n24\r\n"));   // the user saved over the copy
    const QString second = DemoFilePath("102.sng");
    EXPECT_NE(second, first);
    EXPECT_TRUE(IsDemoScratchPath(second));
    EXPECT_EQ(readFile(second), resource("102.sng"));
    EXPECT_EQ(readFile(first), QByteArray("65\r\n24\r\n"));
    RemoveMediaFiles();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_EQ(readFile(first), QByteArray("65\r\n24\r\n"));
    EXPECT_FALSE(IsDemoScratchPath(MediaFolder() + "/102.sng"));
    // Once the folder is empty the clean-up removes it; a later lesson in
    // the same run still gets its copy.
    QFile::remove(first);
    RemoveMediaFiles();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).absolutePath()));
    const QString again = DemoFilePath("102.sng");
    EXPECT_EQ(readFile(again), resource("102.sng"));
    RemoveMediaFiles();
}
