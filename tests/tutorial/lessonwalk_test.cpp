// The lessons one after another in one run of the program, as a user walks
// through the tutorial: the tabs and the step labels clicked with the pointer.
// Every step that selects a channel leaves that channel active, whatever the
// steps before left in the setup window; the windows the steps show stand
// beside the tutorial, never over its steps.
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "recording/studio.h"
#include "platform/basic.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessontabs.h"
#include "tutorial/tutorialops.h"
#include "tutorial_harness.h"
#include "window_pointer.h"

#include <QApplication>
#include <functional>

namespace melvora {
namespace {

using test::PickerAnswer;
using test::TutorialTest;

class LessonWalkTest : public TutorialTest {
protected:
    void SetUp() override
    {
        TutorialTest::SetUp();
        registerStudioCreator();
    }
    void TearDown() override
    {
        setTutorialScreenArea(QRect());
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TutorialTest::TearDown();
    }
    // A click on the lesson's tab, then on its step label, with the pointer.
    void clickStep(test::WindowPointer& p, WizardWindow& wiz, Lesson lesson, int index)
    {
        // The tutorial is the window in front, as after the user's last click
        // on it; the pointer comes to it from outside.
        p.leaveWindow();
        wiz.raise();
        for (int i = 0; i < 20 && QApplication::activeWindow() != &wiz; ++i) {
            QApplication::setActiveWindow(&wiz);
            QApplication::processEvents();
        }
        LessonTabs& tabs = *wiz.SSTab1;
        const int tab = WizardWindow::tabOf(lesson);
        if (tabs.Tab() != tab) p.click(&tabs, tabs.tabRect(tab).center());
        ASSERT_EQ(tabs.Tab(), tab);
        StepLabel* label = wiz.steps(lesson).at(index);
        p.moveTo(label, QPoint(8, label->height() / 2));
        ASSERT_EQ(p.widgetUnder(), label) << "step " << index << " is covered";
        p.click(label, QPoint(8, label->height() / 2));
        QApplication::processEvents();
    }
};

// The channel a step leaves active: the composer's badge and (with `option`)
// the setup window's channel option say the same.
::testing::AssertionResult channelIs(int channel, bool option)
{
    if (ActiveChannel != channel) return ::testing::AssertionFailure() << "active channel " << ActiveChannel;
    const QString shown = QString::number(channel <= 8 ? channel + 1 : channel);
    if (composerForm()->LblTrk->text() != shown)
        return ::testing::AssertionFailure() << "badge " << composerForm()->LblTrk->text().toStdString();
    if (option && !frmsetup().TrackSel[static_cast<size_t>(channel)]->isChecked())
        return ::testing::AssertionFailure() << "the setup window's option " << channel << " is not selected";
    return ::testing::AssertionSuccess();
}

TEST_F(LessonWalkTest, LessonsInTabOrderLeaveEachStepsChannelActive)
{
    struct Step { Lesson lesson; int index; int channel; };   // channel -1: not checked
    const Step walk[] = {
        {Lesson::Composition, 0, 0}, {Lesson::Composition, 1, -1}, {Lesson::Composition, 2, 1},
        {Lesson::Composition, 3, 1}, {Lesson::Composition, 4, 8}, {Lesson::Composition, 5, -1},
        {Lesson::Polyphonics, 0, 0}, {Lesson::Polyphonics, 2, -1}, {Lesson::Polyphonics, 3, -1},
        {Lesson::Percussion, 4, 10}, {Lesson::Percussion, 7, 11},
        {Lesson::Setup, 1, -1}, {Lesson::Setup, 2, -1}, {Lesson::Setup, 3, 1},
        {Lesson::DudorAduvo, 0, 0}, {Lesson::DudorAduvo, 1, 0}, {Lesson::DudorAduvo, 2, 1},
        {Lesson::DudorAduvo, 4, 1}, {Lesson::DudorAduvo, 7, 1},
        // Back to the first lesson: its channel step again after all that.
        {Lesson::Composition, 0, 0}, {Lesson::Composition, 2, 1},
    };
    const QRect screen(0, 0, 1280, 1024);
    setTutorialScreenArea(screen);
    WizardWindow& wiz = openTutorial(false);
    wiz.move(screen.center() - QPoint(wiz.width() / 2, wiz.height() / 2));
    test::WindowPointer p;
    for (const Step& s : walk) {
        SCOPED_TRACE(testing::Message() << "lesson " << static_cast<int>(s.lesson) << " step " << s.index);
        if (FrmInst().isVisible()) FrmInst().cmdCancel_Click();
        clickStep(p, wiz, s.lesson, s.index);
        if (s.channel >= 0) {
            EXPECT_TRUE(channelIs(s.channel, s.lesson != Lesson::Percussion));
        }
        if (s.lesson == Lesson::DudorAduvo && s.index == 7) {
            // The toolbar's velocity went to channel 2's notes, not channel 1's.
            for (long step = 1; step <= 15; ++step) {
                EXPECT_EQ(NoteVolArray(1, step + 1), 95) << step;
                EXPECT_NE(NoteVolArray(0, step + 1), 95) << step;
            }
        }
    }
}

// The studio, the setup window and the picker a step shows, on a large and a
// smaller screen: none covers the tutorial's step labels.
TEST_F(LessonWalkTest, WindowsTheStepsShowStandBesideTheTutorial)
{
    struct Opened { const char* what; Lesson lesson; int index; std::function<QWidget*()> window; };
    const Opened opened[] = {
        {"setup window", Lesson::Setup, 1, [] { return static_cast<QWidget*>(&frmsetup()); }},
        {"picker", Lesson::Polyphonics, 1, [] { return static_cast<QWidget*>(&FrmInst()); }},
        {"studio", Lesson::Recording, 1, [] { return static_cast<QWidget*>(studioIfLoaded()); }},
        {"studio", Lesson::Recording, 2, [] { return static_cast<QWidget*>(studioIfLoaded()); }},
        {"studio", Lesson::Recording, 4, [] { return static_cast<QWidget*>(studioIfLoaded()); }},
        {"studio", Lesson::Midi, 3, [] { return static_cast<QWidget*>(studioIfLoaded()); }},
    };
    for (const QRect screen : {QRect(0, 0, 1280, 1024), QRect(0, 0, 1024, 768)}) {
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        setTutorialScreenArea(screen);
        // The setup window at its default place, low in the middle of the screen.
        FrmSetupWindow& setup = frmsetup();
        setup.show();
        setup.move(screen.width() / 2 - setup.width() / 2, screen.height() - setup.height() - twipsToPixels(400));
        WizardWindow& wiz = openTutorial(false);
        // Where the tutorial opens by default: the middle of the screen.
        wiz.move(screen.center() - QPoint(wiz.frameGeometry().width() / 2, wiz.frameGeometry().height() / 2));
        wiz.showOwnedByComposer();
        const auto tips = [&wiz] { return QRect(wiz.Check1->mapToGlobal(QPoint(0, 0)), wiz.Check1->size()); };
        EXPECT_FALSE(setup.frameGeometry().intersects(tips())) << "the setup window covers \"Show Tips\"";
        test::WindowPointer p;
        for (const Opened& o : opened) {
            SCOPED_TRACE(testing::Message() << o.what << ", lesson " << static_cast<int>(o.lesson) << " step " << o.index);
            // Every window back at a place over the tutorial's middle first.
            for (QWidget* w : {static_cast<QWidget*>(&frmsetup()), static_cast<QWidget*>(&FrmInst()),
                               static_cast<QWidget*>(studioIfLoaded())})
                if (w) w->move(wiz.geometry().center() - QPoint(w->width() / 2, w->height() / 2));
            clickStep(p, wiz, o.lesson, o.index);
            QWidget* w = o.window();
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(w->isVisible());
            const QRect r = w->frameGeometry();
            EXPECT_TRUE(screen.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            SCOPED_TRACE(testing::Message() << "window " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                            << ", tutorial " << wiz.frameGeometry().x() << "," << wiz.frameGeometry().y() << " "
                                            << wiz.frameGeometry().width() << "x" << wiz.frameGeometry().height());
            for (const auto& [i, label] : wiz.steps(o.lesson)) {
                const QRect l(label->mapToGlobal(QPoint(0, 0)), label->size());
                EXPECT_FALSE(r.intersects(l)) << "covers step " << i;
            }
            EXPECT_FALSE(r.intersects(tips())) << "covers \"Show Tips\"";
            if (FrmInst().isVisible()) FrmInst().cmdCancel_Click();
        }
        closeTutorial();
        if (RecordStudio* s = studioIfLoaded()) s->hide();
    }
}

// Polyphonics step 2 leaves the instrument picker open, owned by the setup
// window; Setup step 1 then opens the setup window. On a small and a large
// screen the two stand side by side, each wholly in view and on the screen,
// and neither covers the tutorial's steps.
TEST_F(LessonWalkTest, TheSetupWindowAndThePickerItOwnsBothStayInView)
{
    for (const QRect screen : {QRect(0, 0, 1024, 768), QRect(0, 0, 1280, 1024)}) {
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        setTutorialScreenArea(screen);
        WizardWindow& wiz = openTutorial(false);
        wiz.move(screen.center() - QPoint(wiz.frameGeometry().width() / 2, wiz.frameGeometry().height() / 2));
        wiz.showOwnedByComposer();
        test::WindowPointer p;
        clickStep(p, wiz, Lesson::Polyphonics, 1);
        FrmInstWindow& picker = FrmInst();
        ASSERT_TRUE(picker.isVisible());
        ASSERT_FALSE(frmsetup().isVisible());
        clickStep(p, wiz, Lesson::Setup, 1);
        FrmSetupWindow& setup = frmsetup();
        ASSERT_TRUE(setup.isVisible());
        ASSERT_TRUE(picker.isVisible());
        const QRect s = setup.frameGeometry(), k = picker.frameGeometry();
        SCOPED_TRACE(testing::Message() << "setup " << s.x() << "," << s.y() << ", picker " << k.x() << "," << k.y()
                                        << ", tutorial " << wiz.frameGeometry().x() << "," << wiz.frameGeometry().y());
        EXPECT_TRUE(screen.contains(s));
        EXPECT_TRUE(screen.contains(k));
        EXPECT_FALSE(s.intersects(k));
        for (const QRect& step : tutorialStepAreas()) {
            EXPECT_FALSE(s.intersects(step)) << "the setup window covers a step";
            EXPECT_FALSE(k.intersects(step)) << "the picker covers a step";
        }
        picker.cmdCancel_Click();
        closeTutorial();
        setup.hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace melvora
