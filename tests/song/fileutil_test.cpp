/*
 * Checks the path, file, window-hiding and help helpers against a temporary folder, a virtual
 * clock and recording windows. The path helpers are plain string functions driven from one table,
 * while the file helpers work on real files in the fixture's folder. Waiting is measured on the
 * virtual clock, so a settle time shows up as a difference in clock readings. Failures are
 * expected as exceptions that reach the caller.
 */
#include "song/fileutil.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include "song/neighbours.h"

#include <QUrl>

using namespace melvora;
using namespace melvora::test;

namespace {
class FileUtilTest : public MelvoraTest {};
} // namespace

TEST_F(FileUtilTest, TextOperations)
{
    struct Case { const char* op; QString in; QString out; };
    // The "ext" rows cut at the last dot of the whole path, even one in a folder name, and a name
    // without a dot is replaced entirely. The "title" rows fit a fixed cut of four characters:
    // "tune.sng" gives "tune". "split" returns its input when nothing follows the last separator.
    const Case cases[] = {
        {"ext", "C:\\songs\\take1.wav", "C:\\songs\\take1.mp3"},
        {"ext", "take", "mp3"},
        {"ext", "C:\\my.dir\\take", "C:\\my.mp3"},
        {"title", "C:\\songs\\tune.sng", "tune"},
        {"title", "tune.sng", "tune"},
        {"title", "C:\\songs\\", "C:\\so"},
        {"title", "/home/me/songs/tune.sng", "tune"},
        {"split", "C:\\keys\\my.key", "my.key"},
        {"split", "my.key", "my.key"},
        {"split", "C:\\keys\\", "C:\\keys\\"},
        {"split", "/home/me/keys/my.key", "my.key"},
        {"strip", QString("C:\\a.mp3") + QChar(0) + "ong.mp3", "C:\\a.mp3"},
    };
    for (const Case& c : cases) {
        const std::string op = c.op;
        QString got;
        if (op == "ext") got = ChangeExtension(c.in, "mp3");
        if (op == "title") got = FileTitleNoExt(c.in);
        if (op == "split") got = SplitFilePath(c.in);
        if (op == "strip") got = StripNull(c.in);
        EXPECT_EQ(got, c.out) << c.op << " " << c.in.toStdString();
    }
    // Dialog results carry no NUL here: they pass unchanged.
    EXPECT_EQ(StripNull(""), QString());
    EXPECT_EQ(StripNull("/home/a/take.wav"), QStringLiteral("/home/a/take.wav"));
    // "b.s" has three characters, fewer than the four the title cut removes, so the call throws
    // instead of returning a short name.
    EXPECT_THROW(FileTitleNoExt("C:\\a\\b.s"), std::invalid_argument);
}

TEST_F(FileUtilTest, OnlyRegularFilesOpen)
{
    const QString file = folder() + "/a.sng";
    ASSERT_TRUE(writeFile(file, "x"));
    EXPECT_TRUE(FileCanOpen(file));
    EXPECT_FALSE(FileCanOpen(folder()));
    EXPECT_FALSE(FileCanOpen(folder() + "/none"));
}

TEST_F(FileUtilTest, DestroyFileWaitsTheSettleTime)
{
    const QString file = folder() + "/a.sng";
    ASSERT_TRUE(writeFile(file, "x"));
    const double t0 = vclock().now();
    // The settle time is 0.2 s of virtual time, counted after the file is gone.
    p_DestroyFile(file);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_NEAR(vclock().now() - t0, 0.2, 1e-9);
    // A missing file counts as deleted, after the same wait.
    p_DestroyFile(file);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_NEAR(vclock().now() - t0, 0.4, 1e-9);
}

TEST_F(FileUtilTest, DestroyFileFailureGoesToTheCaller)
{
    const double t0 = vclock().now();
    try {
        // A missing file in an existing folder counts as deleted, but a missing folder is an error
        // that names its source.
        p_DestroyFile(folder() + "/no/such/folder.sng");
        FAIL() << "no failure";
    } catch (const FileOpError& e) {
        EXPECT_EQ(e.source(), "p_DestroyFile");
        EXPECT_FALSE(e.description().isEmpty());
    }
    EXPECT_EQ(vclock().now(), t0);   // no settle wait after a failure
    EXPECT_THROW(p_DestroyFile(folder()), FileOpError);
    EXPECT_TRUE(QDir(folder()).exists());
}

TEST_F(FileUtilTest, WriteBytesReplacesTheWholeFile)
{
    const QString file = folder() + "/b.bin";
    // The old content is longer than the new, so bytes left over from it would show in the
    // comparison.
    ASSERT_TRUE(writeFile(file, QByteArray(100, 'z')));
    // The explicit length 5 keeps the NUL and the "d" after it; without it the literal would end
    // at "abc".
    WriteBytesToFile(file, QByteArray("abc\0d", 5));
    EXPECT_EQ(readFile(file), QByteArray("abc\0d", 5));
    EXPECT_THROW(WriteBytesToFile(folder() + "/no/such/b.bin", "x"), FileOpError);
}

TEST_F(FileUtilTest, HideRecordAndWizardActsOnLoadedWindowsOnly)
{
    struct Studio : RecordWindow {
        int hides = 0;
        void Hide() override { ++hides; }
    } record;
    struct Tutorial : WizWindow {
        int hides = 0;
        void Hide() override { ++hides; }
    } wiz;
    HideRecordAndWizard();   // no window yet: nothing happens
    Record().install(&record);
    Wiz().install(&wiz);
    HideRecordAndWizard();
    EXPECT_EQ(record.hides + wiz.hides, 0);
    // Installing the windows was not enough: these two flags gate the calls, and the counts stayed
    // at 0 until they were set.
    RecordOpen = true;
    WizOpen = true;
    HideRecordAndWizard();
    EXPECT_EQ(record.hides, 1);
    EXPECT_EQ(wiz.hides, 1);
}

TEST_F(FileUtilTest, HelpShowsTheBundledPageUnlessAnHtmlFileIsNamed)
{
    // The .chm name leads to the bundled page, and so does an .html name with no file behind it;
    // an existing .html file is opened as a local URL.
    ShowHelpTopic(folder() + "/melvora.chm");
    const QString page = folder() + "/guide.html";
    ASSERT_TRUE(writeFile(page, "<html>guide</html>"));
    ShowHelpTopic(page);
    ShowHelpTopic(folder() + "/missing.html");
    EXPECT_EQ(program().helpPages,
              (std::vector<QUrl>{QUrl("qrc:/help/index.html"), QUrl::fromLocalFile(page), QUrl("qrc:/help/index.html")}));
}
