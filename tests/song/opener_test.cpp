/*
 * Exercises the opener window: the single-instance lock, its buttons and link, and the tiled
 * background. Ending the program, opening a URL and starting the composer go through global hooks,
 * which the fixture replaces with counters so that nothing really ends or opens. The lock file
 * lives in the test's own folder, and Form_Load decides by it whether the window may start.
 */
#include "song/opener.h"
#include "test_support.h"

#include <QLockFile>

using namespace melvora;
using namespace melvora::test;

namespace {
class OpenerTest : public MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        setInstanceLockPathForTests(folder() + "/melvora.lock");
        saved = openerHooks();
        openerHooks().endProgram = [this] { ++ended; };
        openerHooks().openUrl = [this](const QUrl& u) { urls.push_back(u); };
        openerHooks().startProgram = nullptr;
    }
    // The replaced hooks capture this fixture, so the saved ones must be back before it is
    // destroyed.
    void TearDown() override
    {
        openerHooks() = saved;
        setInstanceLockPathForTests(QString());
        MelvoraTest::TearDown();
    }
    OpenerHooks saved;
    int ended = 0;
    std::vector<QUrl> urls;
};
} // namespace

TEST_F(OpenerTest, SecondInstanceIsTold)
{
    // Another process holds the lock: simulate it with a lock taken first.
    QLockFile first(instanceLockPath());
    // A separate QLockFile object conflicts even within one process, and a timeout of 0 makes the
    // attempt return at once.
    ASSERT_TRUE(first.tryLock(0));
    OpenerWindow w;
    EXPECT_FALSE(w.Form_Load());
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "Melvora is already running.");
    EXPECT_EQ(msgs().shown()[0].title, "Melvora");
    EXPECT_EQ(msgs().shown()[0].style, vbInformation | vbOKOnly);
}

TEST_F(OpenerTest, FirstInstanceStartsAndKeepsTheLock)
{
    OpenerWindow w;
    EXPECT_TRUE(w.Form_Load());
    EXPECT_TRUE(msgs().shown().empty());
    EXPECT_EQ(w.windowTitle(), "Melvora ");
    EXPECT_FALSE(AlreadyRunning());   // the same process asks again (keyboard window)
    QLockFile second(instanceLockPath());
    // Failing to take the lock proves that Form_Load still holds it, while AlreadyRunning does not
    // mistake its own lock for another instance.
    EXPECT_FALSE(second.tryLock(0));
}

TEST_F(OpenerTest, ButtonsAndLink)
{
    OpenerWindow w;
    ASSERT_TRUE(w.Form_Load());
    EXPECT_EQ(w.Command2->text(), "Start Program");
    EXPECT_EQ(w.Command1->text(), "Exit");
    EXPECT_EQ(w.Label20->toolTip(), "Browse to Drenik homepage");

    w.show();
    w.Command2_Click();   // no composer window yet: the opener stays
    EXPECT_TRUE(w.isVisible());
    int started = 0;
    // With the hook set, the same click starts the program and hides the opener without ending
    // anything.
    openerHooks().startProgram = [&] { ++started; };
    w.Command2_Click();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ended, 0);

    w.Image7_DblClick();
    EXPECT_EQ(ended, 1);
    w.Label20_Click();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], QUrl(MakerWebAddress));
}

TEST_F(OpenerTest, ExitEndsTheProgram)
{
    auto* w = new OpenerWindow;
    ASSERT_TRUE(w->Form_Load());
    w->show();
    w->Command1_Click();
    EXPECT_EQ(ended, 1);
}

TEST_F(OpenerTest, TilesCoverTheSurface)
{
    OpenerWindow w;
    // 480 x 300 is no multiple of 100 x 70, so a fifth column and a fifth row, both cut off, are
    // needed to reach pixel (479, 299).
    w.Image2 = QImage(100, 70, QImage::Format_RGB32);
    w.Image2.fill(Qt::red);
    w.resize(480, 300);
    w.Dotiles();
    const QImage& s = w.surface();
    ASSERT_EQ(s.size(), QSize(480, 300));
    for (QPoint p : {QPoint(0, 0), QPoint(479, 299), QPoint(250, 150)}) EXPECT_EQ(s.pixelColor(p), QColor(Qt::red));
    // A tile larger than the window is painted once, at the top left.
    w.Image2 = QImage(600, 400, QImage::Format_RGB32);
    // A new colour shows that the surface was painted again and does not still hold the red tiles.
    w.Image2.fill(Qt::blue);
    w.Dotiles();
    EXPECT_EQ(w.surface().pixelColor(479, 299), QColor(Qt::blue));
}
