// The common procedure of a lesson step: tips, their place, the waits, nested
// and repeated clicks, the demo-song load, closing the tutorial mid-step.
#include "composer/composerwindow.h"
#include "platform/basic.h"
#include "platform/folders.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "tutorial/lessonstep.h"
#include "tutorial_harness.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace melvora {
namespace {

using test::TipAnswer;
using test::TutorialTest;

const QString SetupStep1Tip = QStringLiteral(
    "Click the Setup tab in the Setup toolbar. For each of the steps in this list, there is a default setting. "
    "So you don't really have to set anything to begin a composing session. First, there is the requirement for a "
    "Midi device, which gives you your sound output. You may keep the default Midi device, or select another, "
    "provided your system is equipped with more than one. These devices sound different, so choose the one you "
    "prefer. In this example, we'll keep your current Midi device.This step will be performed automatically when "
    "you close this window.");

TEST_F(TutorialTest, TipComesFirstBesideTheWindowThenTheActions)
{
    WizardWindow& wiz = openTutorial();
    wiz.move(400, 200);
    const double t0 = vclock().now();
    wiz.L1S_Click(1);
    ASSERT_EQ(modals().tips().size(), 1u);
    const auto& tip = modals().tips()[0];
    EXPECT_EQ(tip.text, SetupStep1Tip);
    // 500 twips left of the window, 1500 twips plus the label's top below its top.
    EXPECT_EQ(tip.posPixels, QPoint(twipsToPixels(400 * 15 - 500), twipsToPixels(200 * 15 + 375 + 1500)));
    // The tip window's load waits a second before the tip shows.
    EXPECT_DOUBLE_EQ(tip.time - t0, 1.0);
    // The step's actions ran after it: the setup window shows its "Midi" page.
    EXPECT_FALSE(tip.setupVisible);
    EXPECT_TRUE(frmsetup().isVisible());
    EXPECT_EQ(frmsetup().frontPage(), 1);
    EXPECT_EQ(frmsetup().parentWidget(), static_cast<QWidget*>(&wiz));
}

TEST_F(TutorialTest, EveryWayOfClosingTheTipLetsTheStepGoOn)
{
    WizardWindow& wiz = openTutorial();
    for (TipAnswer a : {TipAnswer::ClickText, TipAnswer::DoubleClickText, TipAnswer::ClickBackground,
                        TipAnswer::CloseButton}) {
        frmsetup().setTempoLabel(QStringLiteral("100"));
        ASSERT_EQ(Tempo, 100);
        modals().queueTip(a);
        wiz.L1S_Click(2);
        EXPECT_EQ(Tempo, 70) << static_cast<int>(a);
    }
    EXPECT_EQ(modals().tips().size(), 4u);
}

TEST_F(TutorialTest, TipsOffShowNoTipAndActAtOnce)
{
    WizardWindow& wiz = openTutorial(false);
    const double t0 = vclock().now();
    wiz.L1S_Click(2);
    EXPECT_TRUE(modals().tips().empty());
    EXPECT_FALSE(frminfoLoaded());
    EXPECT_EQ(Tempo, 70);
    // Only the step's own pause passed.
    EXPECT_DOUBLE_EQ(vclock().now() - t0, 0.5);
}

TEST_F(TutorialTest, TipNearTheScreensEdgeStaysOnTheScreen)
{
    WizardWindow& wiz = openTutorial();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    wiz.move(area.left() + 5, area.bottom() - 60);
    wiz.L1S_Click(7);
    ASSERT_EQ(modals().tips().size(), 1u);
    const QPoint at = modals().tips()[0].posPixels;
    EXPECT_GE(at.x(), area.left());
    EXPECT_LE(at.y() + modals().tips()[0].size.height(), area.bottom() + 1);
    EXPECT_GT(at.y(), area.bottom() - 200);
}

TEST_F(TutorialTest, PauseIsHalfASecondOnTheProgramClockTimesTheScale)
{
    WizardWindow& wiz = openTutorial();
    double t0 = vclock().now();
    wiz.pause1();
    EXPECT_DOUBLE_EQ(vclock().now() - t0, 0.5);
    // The clock of seconds since midnight would start again here; the
    // monotonic program clock does not.
    vclock().advance(86399.8 - vclock().now());
    t0 = vclock().now();
    wiz.pause1();
    EXPECT_DOUBLE_EQ(vclock().now() - t0, 0.5);
    setTutorialTimeScale(0.2);
    t0 = vclock().now();
    wiz.pause1();
    EXPECT_NEAR(vclock().now() - t0, 0.1, 1e-6);
}

TEST_F(TutorialTest, StepClickedDuringAPauseRunsWholeBeforeTheFirstGoesOn)
{
    WizardWindow& wiz = openTutorial(false);
    // Setup step 1 shows the setup window, pauses, then brings the "Midi"
    // page to the front. Step 2 ("Timing" page, tempo 70) is clicked during
    // that pause.
    bool nestedSawStep1 = false;
    vclock().at(vclock().now() + 0.25, [&] {
        nestedSawStep1 = wiz.runningSteps().size() == 1;
        wiz.L1S_Click(2);
    });
    wiz.L1S_Click(1);
    EXPECT_TRUE(nestedSawStep1);
    EXPECT_EQ(Tempo, 70);
    EXPECT_EQ(frmsetup().frontPage(), 1);   // step 1 went on after step 2
    EXPECT_TRUE(wiz.runningSteps().empty());
}

TEST_F(TutorialTest, SecondClickOnARunningStepIsIgnored)
{
    WizardWindow& wiz = openTutorial();
    vclock().at(vclock().now() + 1.2, [&] { wiz.L1S_Click(1); });
    vclock().at(vclock().now() + 1.3, [&] { wiz.L1S_Click(1); });
    wiz.L1S_Click(1);
    EXPECT_EQ(modals().tips().size(), 1u);
    EXPECT_TRUE(wiz.runningSteps().empty());
}

TEST_F(TutorialTest, ClosingTheTutorialDuringAStepLetsTheStepFinish)
{
    WizardWindow& wiz = openTutorial(false);
    vclock().at(vclock().now() + 0.2, [&] { wiz.imgTitleClose_Click(); });
    wiz.L1S_Click(1);
    // The step ran to its end on a window that was still there.
    EXPECT_EQ(frmsetup().frontPage(), 1);
    EXPECT_FALSE(WizOpen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(wizForm(), nullptr);
    // The setup window it owned lives on, owned by the composer again.
    ASSERT_TRUE(isFrmsetupLoaded());
    EXPECT_EQ(frmsetup().parentWidget(), static_cast<QWidget*>(&composer()));
}

TEST_F(TutorialTest, ComposerGoingDuringAStepLeavesTheTutorialAndTheStep)
{
    WizardWindow& wiz = openTutorial(false);
    vclock().at(vclock().now() + 0.2, [] { delete composerForm(); });
    wiz.L2_Click(0);     // clear (composer still there), show setup, pause
    EXPECT_EQ(composerForm(), nullptr);
    EXPECT_EQ(wizForm(), &wiz);
    wiz.L2_Click(2);     // the demo notes need the composer: skipped
    EXPECT_TRUE(wiz.runningSteps().empty());
}

TEST_F(TutorialTest, DemoSongLoadsTwiceAndLeavesNoFileBehind)
{
    WizardWindow& wiz = openTutorial(false);
    const QString cwd = QDir::currentPath();
    for (int round = 0; round < 2; ++round) {
        composer().Cmd2_Click(1);
        ASSERT_EQ(NoteArray(0, 0), -1);
        wiz.L1_Click(1);
        EXPECT_EQ(NoteArray(0, 0), 60) << round;
        EXPECT_EQ(NoteArray(0, 36), 1067) << round;
        EXPECT_FALSE(QFileInfo::exists(mediaFile(QStringLiteral("101.sng")))) << round;
    }
    EXPECT_EQ(CurrentFileName, MediaFolder() + QStringLiteral("/101.sng"));
    // No step changes the working folder.
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST_F(TutorialTest, AUsersFileUnderADemoNameIsKeptAndTheDemoIsLoaded)
{
    WizardWindow& wiz = openTutorial(false);
    ASSERT_TRUE(test::writeFile(mediaFile(QStringLiteral("102.sng")), "70,71\r\n24,24\r\n"));
    QFile res(QStringLiteral(":/demo/102.sng"));
    ASSERT_TRUE(res.open(QIODevice::ReadOnly));
    const QByteArray demo = res.readAll();
    wiz.L1_Click(3);
    // The lesson plays the demo's own song; the user's file stays as it was.
    EXPECT_EQ(NoteArray(0, 0), demo.left(demo.indexOf(',')).toInt());
    EXPECT_EQ(test::readFile(mediaFile(QStringLiteral("102.sng"))), QByteArray("70,71\r\n24,24\r\n"));
}

TEST_F(TutorialTest, StepsWithoutTheComposerDoNothingAndEndCleanly)
{
    WizardWindow& wiz = openTutorial(false);
    delete composerForm();
    wiz.L1_Click(0);
    wiz.L2_Click(2);
    EXPECT_TRUE(wiz.runningSteps().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TutorialTest, IndexWithoutAStepDoesNothing)
{
    WizardWindow& wiz = openTutorial();
    for (int bad : {-1, 8, 99}) wiz.L1_Click(bad);
    for (int bad : {0, 8}) wiz.L1S_Click(bad);
    for (int bad : {-1, 9}) wiz.LQ1_Click(bad);
    EXPECT_TRUE(modals().tips().empty());
    EXPECT_FALSE(frmsetup().isVisible());
}

} // namespace
} // namespace melvora
