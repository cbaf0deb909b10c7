// The lessons one after another in one run of the program, as a user walks
// through the tutorial: the tabs and the step labels clicked with the pointer.
// Every step that selects a channel leaves that channel active, whatever the
// steps before left in the setup window; the windows the steps show stand
// beside the tutorial where there is room, over what the lesson needs last
// where there is none, and the tutorial stays where the user put it.
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "recording/studio.h"
#include "platform/basic.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessontabs.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/tutorialops.h"
#include "tutorial_harness.h"
#include "window_pointer.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

namespace melvora {
namespace {

using test::PickerAnswer;

class LessonWalkTest : public test::StudioTutorialTest {
protected:
    // The tutorial is the window in front, as after the user's last click
    // on it; the pointer comes to it from outside.
    static void toFront(test::WindowPointer& p, WizardWindow& wiz)
    {
        p.leaveWindow();
        wiz.raise();
        for (int i = 0; i < 20 && QApplication::activeWindow() != &wiz; ++i) {
            QApplication::setActiveWindow(&wiz);
            QApplication::processEvents();
        }
    }
    // A click on the lesson's tab, then on its step label, with the pointer.
    void clickStep(test::WindowPointer& p, WizardWindow& wiz, Lesson lesson, int index)
    {
        toFront(p, wiz);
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

// Whether a window of `size` fits on `screen` beside the tutorial `t` (a
// small gap between them) on at least one of its sides.
bool roomBeside(const QRect& t, const QSize& size, const QRect& screen)
{
    return size.width() + 8 <= std::max(t.left() - screen.left(), screen.right() - t.right()) ||
           size.height() + 8 <= std::max(t.top() - screen.top(), screen.bottom() - t.bottom());
}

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
    const QRect screen = useScreen({1280, 1024});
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
// smaller screen, with the tutorial centred and near a corner: the tutorial
// stays put; a window stands beside it where a side has room, else over it
// where it hides what the lesson needs last.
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
    // The tutorial where it opens by default (the middle of the screen) and
    // where a user puts it (near the top left corner).
    struct Place { QSize screen; bool centred; };
    const Place places[] = {{{1280, 1024}, true}, {{1024, 768}, true}, {{1280, 1024}, false}, {{1024, 768}, false}};
    for (const Place& place : places) {
        const QRect screen = useScreen(place.screen);
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height() << (place.centred ? " centred" : " top left"));
        // The setup window at its default place, low in the middle of the screen.
        FrmSetupWindow& setup = frmsetup();
        setup.show();
        setup.move(screen.topLeft() +
                   QPoint(screen.width() / 2 - setup.width() / 2, screen.height() - setup.height() - twipsToPixels(400)));
        WizardWindow& wiz = openTutorial(false);
        const QPoint at = place.centred
                              ? screen.center() - QPoint(wiz.frameGeometry().width() / 2, wiz.frameGeometry().height() / 2)
                              : screen.topLeft() + QPoint(20, 40);
        wiz.move(at);
        wiz.showOwnedByComposer();
        EXPECT_EQ(wiz.pos(), at);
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
            const QRect t = wiz.frameGeometry();
            const LessonNeeds needs = lessonNeeds(o.lesson, o.index);
            // Wholly on the screen (or, where it hides nothing there, partly
            // below it with its own controls on it), unless no place there
            // keeps the step clicked next, the hint and "Show Tips" clear:
            // then partly below it, its top on it.
            EXPECT_FALSE(r.intersects(needs.next)) << "the window hides the step clicked next";
            bool nextCanStayClear = false;
            for (int y = screen.top(); !nextCanStayClear && y + r.height() <= screen.bottom() + 1; y += 4)
                for (int x = screen.left(); !nextCanStayClear && x + r.width() <= screen.right() + 1; x += 4) {
                    const QRect place(QPoint(x, y), r.size());
                    nextCanStayClear = !place.intersects(needs.next) &&
                                       std::none_of(needs.inSight.begin(), needs.inSight.end(),
                                                    [&place](const QRect& k) { return place.intersects(k); });
                }
            if (nextCanStayClear) {
                EXPECT_TRUE(screen.contains(r) || test::seenPartlyBelow(*w, r, screen))
                    << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            } else {
                EXPECT_TRUE(r.top() >= screen.top() && screen.intersects(r)) << r.x() << "," << r.y();
            }
            SCOPED_TRACE(testing::Message() << "window " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                            << ", tutorial " << t.x() << "," << t.y() << " " << t.width() << "x" << t.height());
            // The tutorial stays where it was put.
            EXPECT_EQ(wiz.pos(), at);
            // What the user sees of the tutorial: this lesson's steps and "Show Tips".
            std::vector<QRect> seen;
            for (const auto& [i, label] : wiz.steps(o.lesson)) seen.push_back(test::labelText(label));
            seen.emplace_back(wiz.Check1->mapToGlobal(QPoint(0, 0)), wiz.Check1->size());
            const auto covered = [&seen](const QRect& window) {
                long sum = 0;
                for (const QRect& k : seen) {
                    const QRect c = window & k;
                    if (!c.isEmpty()) sum += long(c.width()) * c.height();
                }
                return sum;
            };
            const bool room = roomBeside(t, r.size(), screen);
            // A window owned by another lesson window (the picker the setup
            // window opened) was placed clear of its owner first.
            QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
            const bool paired = owner && owner != &wiz && owner != composerForm();
            if (room) {
                // Beside the tutorial, over none of it.
                EXPECT_FALSE(r.intersects(t));
            } else if (paired) {
                // Moved off the tutorial's middle as far as its owner lets it.
                if (owner->isVisible()) {
                    EXPECT_FALSE(r.intersects(owner->frameGeometry()));
                }
                EXPECT_LT(covered(r), covered(QRect(t.center() - QPoint(r.width() / 2, r.height() / 2), r.size())));
            } else if (nextCanStayClear) {
                // Over the tutorial, hiding as little as any place on the
                // screen would of what the lesson needs, in the order it
                // needs it, once clear of the step clicked next.
                const auto hidden = [&needs](const QRect& window) {
                    std::vector<long> v;
                    for (const QRect& k : needs.needed) {
                        const QRect c = window & k;
                        v.push_back(c.isEmpty() ? 0L : long(c.width()) * c.height());
                    }
                    return v;
                };
                // (Where the window keeps the hint and "Show Tips" clear, among
                // the places that do so as well.)
                const auto hidesInSight = [&needs](const QRect& place) {
                    return std::any_of(needs.inSight.begin(), needs.inSight.end(), [&place](const QRect& k) { return place.intersects(k); });
                };
                const bool inSightClear = !hidesInSight(r);
                std::vector<long> least = hidden(r);
                for (int y = screen.top(); y + r.height() <= screen.bottom() + 1; y += 4)
                    for (int x = screen.left(); x + r.width() <= screen.right() + 1; x += 4)
                        if (const QRect place(QPoint(x, y), r.size()); !place.intersects(needs.next) && !(inSightClear && hidesInSight(place)))
                            least = std::min(least, hidden(place));
                EXPECT_LE(hidden(r), least);
            }
            if (FrmInst().isVisible()) FrmInst().cmdCancel_Click();
        }
        closeTutorial();
        if (RecordStudio* s = studioIfLoaded()) s->hide();
    }
}

// On a 1024 x 768 screen with nothing stored, the tutorial opens centred,
// also with the setup window at its default place; a step's window that
// finds no room beside it overlaps it, and the tutorial stays where it is.
// Closed without being dragged it keeps no place; dragged with the pointer,
// it opens there the next time, and stays there through the steps.
TEST_F(LessonWalkTest, TheTutorialStaysWhereTheUserPutsIt)
{
    const QRect screen = useScreen({1024, 768});
    FrmSetupWindow& setup = frmsetup();
    setup.show();
    setup.move(screen.topLeft() +
               QPoint(screen.width() / 2 - setup.width() / 2, screen.height() - setup.height() - twipsToPixels(400)));
    const auto stored = [this] {
        return std::pair{store().value(SettingsSection, WizLeftKey, QStringLiteral("none")),
                         store().value(SettingsSection, WizTopKey, QStringLiteral("none"))};
    };
    test::WindowPointer p;
    const auto closeWithThePointer = [&p](WizardWindow& wiz) {
        toFront(p, wiz);
        p.click(wiz.imgTitleClose);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(wizForm(), nullptr);
    };

    struct Visit { const char* what; QPoint dragBy; };
    const Visit visits[] = {{"first opening, left where it opened", {0, 0}},
                            {"opened again, dragged up and left", {-250, -120}},
                            {"opened where it was left, dragged no more", {0, 0}}};
    QPoint expected = screen.topLeft() + QPoint(screen.width() / 2 - 341 / 2, screen.height() / 2 - 391 / 2);   // centred
    for (const Visit& v : visits) {
        SCOPED_TRACE(v.what);
        WizardWindow& wiz = openTutorial(false);
        ASSERT_EQ(wiz.size(), QSize(341, 391));
        EXPECT_EQ(wiz.pos(), expected);
        if (&v == &visits[0]) test::screenshot(QStringLiteral("tutorial-first-opening"));
        if (v.dragBy != QPoint()) {
            // Pressed on the background beside the tabs and dragged.
            const QPoint grip(wiz.width() - 20, wiz.height() - 12);
            toFront(p, wiz);
            p.moveTo(&wiz, grip);
            ASSERT_EQ(p.widgetUnder(), wiz.Image1);
            QCursor::setPos(p.pos());   // where the move starts from
            const QPoint from = p.pos();
            QTimer::singleShot(0, [&] {
                for (int i = 1; i <= 4; ++i) p.moveTo(from + v.dragBy * i / 4);
                p.release();
            });
            p.press();
            QCoreApplication::processEvents();
            expected += v.dragBy;
            ASSERT_EQ(wiz.pos(), expected);
        }
        // A step shows the studio over the tutorial's middle: the studio goes
        // beside it where there is room, else over it; the tutorial stays.
        if (RecordStudio* open = studioIfLoaded())
            open->move(wiz.geometry().center() - QPoint(open->width() / 2, open->height() / 2));
        clickStep(p, wiz, Lesson::Recording, 1);
        RecordStudio* studioWindow = studioIfLoaded();
        ASSERT_NE(studioWindow, nullptr);
        const QRect r = studioWindow->frameGeometry();
        // On the screen with its top, clear of the step clicked next.
        EXPECT_TRUE(r.top() >= screen.top() && screen.intersects(r));
        EXPECT_FALSE(r.intersects(lessonNeeds(Lesson::Recording, 1).next));
        EXPECT_EQ(wiz.pos(), expected);
        if (&v == &visits[0]) test::screenshot(QStringLiteral("tutorial-studio-over-it"));
        const QRect t = wiz.frameGeometry();
        if (roomBeside(t, r.size(), screen)) {
            EXPECT_FALSE(r.intersects(t));
        }
        studioWindow->hide();
        closeWithThePointer(wiz);
        if (&v == &visits[0]) {
            EXPECT_EQ(stored(), std::pair(QStringLiteral("none"), QStringLiteral("none")));
        } else {
            EXPECT_EQ(stored(), std::pair(QString::number(expected.x() * 15), QString::number(expected.y() * 15)));
        }
    }
    setup.hide();
}

// Polyphonics step 2 leaves the instrument picker open, owned by the setup
// window; Setup step 1 then opens the setup window. On a small and a large
// screen the two stand clear of the step clicked next, wholly on the screen
// (on the small one, where no place keeps that step, the hint and "Show
// Tips" clear with the two side by side, the picker stands over a corner
// of the setup window, which owns it);
// the tutorial stays in the middle, and a window covers none of its steps
// where a side of it has room for that window.
TEST_F(LessonWalkTest, TheSetupWindowAndThePickerItOwnsBothStayInView)
{
    for (const QSize size : {QSize(1024, 768), QSize(1280, 1024)}) {
        const QRect screen = useScreen(size);
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        WizardWindow& wiz = openTutorial(false);
        const QPoint at = screen.center() - QPoint(wiz.frameGeometry().width() / 2, wiz.frameGeometry().height() / 2);
        wiz.move(at);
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
        // Clear of each other and of the step clicked next; on the screen
        // with their tops, wholly where the screen has room for both so.
        const QRect next = test::labelText(wiz.steps(Lesson::Setup).at(2));
        EXPECT_FALSE(s.intersects(next));
        EXPECT_FALSE(k.intersects(next));
        for (const QRect& r : {s, k}) {
            EXPECT_TRUE(r.top() >= screen.top() && screen.intersects(r));
            if (screen.height() >= 1024) {
                EXPECT_TRUE(screen.contains(r));
            }
        }
        if (screen.height() >= 1024) {
            EXPECT_FALSE(s.intersects(k));
        } else {
            EXPECT_TRUE(screen.contains(s));
            EXPECT_TRUE(screen.contains(k));
        }
        EXPECT_EQ(wiz.pos(), at);
        const QRect t = wiz.frameGeometry();
        std::vector<QRect> steps;
        for (const auto& [i, label] : wiz.steps(Lesson::Setup)) steps.push_back(test::labelText(label));
        steps.emplace_back(wiz.Check1->mapToGlobal(QPoint(0, 0)), wiz.Check1->size());
        for (const QRect& step : steps) {
            if (roomBeside(t, s.size(), screen)) {
                EXPECT_FALSE(s.intersects(step)) << "the setup window covers a step";
            }
            if (roomBeside(t, k.size(), screen)) {
                EXPECT_FALSE(k.intersects(step)) << "the picker covers a step";
            }
        }
        picker.cmdCancel_Click();
        closeTutorial();
        setup.hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace melvora
