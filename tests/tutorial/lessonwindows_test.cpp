// Every lesson walked step by step with the pointer, as a new user of a
// small laptop does, on a 1024 x 768 and a 1366 x 768 screen with nothing
// stored: the composer where a first start puts it, the tutorial centred, the
// setup window at its own first place. A window a step shows never hides the
// step label clicked next (where no place on the screen keeps it clear, the
// window stands partly below the screen), nor the hint line, "Show Tips",
// the controls the step teaches or a note the lesson draws, chords or plays
// afterwards wherever a place on the screen keeps them clear; a window keeps
// its title and close box on the screen; a window whose place still serves
// does not move; the tutorial stays where it opened; the places the lesson
// gave its windows are not kept as the user's; a window the user drags aside
// stays where the user put it.
#include "composer/composerlayout.h"
#include "composer/composerwindow.h"
#include "composer/tiptexts.h"
#include "composer/toolbars.h"
#include "platform/basic.h"
#include "platform/settings.h"
#include "recording/studio.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessontabs.h"
#include "tutorial_harness.h"
#include "window_pointer.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <functional>
#include <string_view>
#include <algorithm>
#include <vector>

namespace melvora {
namespace {

using test::PickerAnswer;

class LessonWindowsTest : public test::StudioTutorialTest {
protected:
    // The tutorial centred on the screen of `size` with nothing stored, "Show
    // Tips" as `tips` says, the composer where a first start puts it, the
    // setup window shown at its own first place; the screen's area in
    // `screenOut`.
    WizardWindow& freshStart(QSize size, QRect* screenOut, QPoint* setupAt, bool tips = false)
    {
        store().clear();
        const QRect screen = useScreen(size);
        *screenOut = screen;
        if (isFrmInstLoaded()) unloadFrmInst();
        if (isFrmsetupLoaded()) unloadFrmsetup();
        if (RecordStudio* s = studioIfLoaded()) s->hide();
        FrmSetupWindow& setup = frmsetup();
        setup.move(screen.topLeft() +
                   QPoint(screen.width() / 2 - setup.width() / 2, screen.height() - setup.height() - twipsToPixels(400)));
        *setupAt = setup.pos();
        setup.show();
        QApplication::processEvents();
        WizardWindow& wiz = openTutorial(tips);
        const QPoint centred = screen.center() - QPoint(wiz.frameGeometry().width() / 2 - 1, wiz.frameGeometry().height() / 2 - 1);
        wiz.move(centred);
        wiz.showOwnedByComposer();
        return wiz;
    }

    // A click on the lesson's tab, then on its step label `i`, with the pointer;
    // the label is under the pointer (no window covers it).
    static void clickStep(test::WindowPointer& p, WizardWindow& wiz, Lesson lesson, int i)
    {
        p.leaveWindow();
        wiz.raise();
        QApplication::setActiveWindow(&wiz);
        QApplication::processEvents();
        LessonTabs& tabs = *wiz.SSTab1;
        const int tab = WizardWindow::tabOf(lesson);
        if (tabs.Tab() != tab) p.click(&tabs, tabs.tabRect(tab).center());
        ASSERT_EQ(tabs.Tab(), tab);
        StepLabel* label = wiz.steps(lesson).at(i);
        const QPoint on(12, label->height() / 2);
        p.moveTo(label, on);
        ASSERT_EQ(p.widgetUnder(), label) << "the step label is covered";
        p.click(label, on);
        QApplication::processEvents();
    }
};

// The lesson windows shown now, by name.
std::vector<std::pair<const char*, QRect>> shownWindows()
{
    std::vector<std::pair<const char*, QRect>> out;
    if (isFrmsetupLoaded() && frmsetup().isVisible()) out.emplace_back("setup window", frmsetup().frameGeometry());
    if (isFrmInstLoaded() && FrmInst().isVisible()) out.emplace_back("instrument picker", FrmInst().frameGeometry());
    if (RecordStudio* s = studioIfLoaded(); s && s->isVisible()) out.emplace_back("studio", s->frameGeometry());
    return out;
}

// Where the melody grid shows each note of the melody channels, and the
// chord tones above a note that plays a chord, in screen pixels.
std::vector<QRect> drawnNotes(const ComposerWindow& f)
{
    std::vector<QRect> out;
    const QPoint grid = f.MusicBox->mapToGlobal(QPoint(0, 0));
    const QRect shown(f.Picmain->mapToGlobal(QPoint(0, 0)), f.Picmain->size());
    // A note's cell holds its row (row 0 the highest pitch).
    const auto add = [&](long step, int row) {
        const QRect r(grid.x() + int(step - form1().FirstStep) * 12, grid.y() + (row - f.FirstRow) * LineHeight, 12,
                      LineHeight);
        if (r.intersects(shown)) out.push_back(r & shown);
    };
    for (int c = 0; c < FirstPercussionChannel; ++c)
        for (long s = 0; s < 64; ++s) {
            const int row = NoteArray(c, s);
            if (row < 0) continue;
            add(s, row);
            if (PolyArray(c + 1, s) > 0)
                for (const int up : {4, 7}) add(s, row - up);
        }
    return out;
}

// The tutorial's row of lesson tabs, in screen coordinates.
QRect tabsRow(const WizardWindow& wiz)
{
    const LessonTabs& tabs = *wiz.SSTab1;
    QRect row;
    for (int t = 0; t < tabs.count(); ++t) row |= tabs.tabRect(t);
    return {tabs.mapToGlobal(row.topLeft()), row.size()};
}

// Whether a window at `w` hides something of `k` (a touch of a pixel along
// an edge hides nothing).
bool hides(const QRect& w, const QRect& k) { return w.intersects(k.adjusted(1, 1, -1, -1)); }

// Whether the lesson window `what` at `r` stands partly below `screen`
// where the user sees it (only the studio does).
bool seenPartlyBelow(const char* what, const QRect& r, const QRect& screen)
{
    const QWidget* w = std::string_view(what) == "studio" ? studioIfLoaded() : nullptr;
    return w && test::seenPartlyBelow(*w, r, screen);
}

// Whether a window of `size` has a place on `screen` that meets none of `clear`.
bool roomFor(const QSize& size, const QRect& screen, const std::vector<QRect>& clear)
{
    for (int y = screen.top(); y + size.height() <= screen.bottom() + 1; y += 2)
        for (int x = screen.left(); x + size.width() <= screen.right() + 1; x += 2) {
            const QRect r(QPoint(x, y), size);
            if (std::none_of(clear.begin(), clear.end(), [&r](const QRect& c) { return r.intersects(c); })) return true;
        }
    return false;
}

TEST_F(LessonWindowsTest, WindowsTheStepsShowHideNeitherTheNextStepNorTheNotesOfTheLesson)
{
    // Every lesson from its first step to its last; the picker a step opens
    // gets an answer where the lesson goes on with it.
    struct Lesson_ { Lesson lesson; std::vector<PickerAnswer> pickers; };
    const Lesson_ lessons[] = {
        {Lesson::Composition, {}},
        {Lesson::Polyphonics, {PickerAnswer::program(24)}},
        {Lesson::Percussion, {PickerAnswer::percussion(3), PickerAnswer::percussion(5), PickerAnswer::percussion(7)}},
        {Lesson::Editing, {}},
        {Lesson::Recording, {}},
        {Lesson::Midi, {}},
        {Lesson::Setup, {PickerAnswer::program(24)}},
        {Lesson::DudorAduvo, {PickerAnswer::program(73)}},
    };
    struct Run { QSize screen; bool tips; };
    const Run runs[] = {{{1024, 768}, false}, {{1024, 768}, true},  {{1366, 768}, false},
                        {{1366, 768}, true},  {{1280, 1024}, false}, {{1280, 1024}, true}};
    for (const Run& run : runs) {
        for (const Lesson_& l : lessons) {
            SCOPED_TRACE(testing::Message() << run.screen.width() << "x" << run.screen.height() << ", tips "
                                            << (run.tips ? "on" : "off") << ", lesson " << static_cast<int>(l.lesson));
            QPoint setupAt;
            QRect screen;
            WizardWindow& wiz = freshStart(run.screen, &screen, &setupAt, run.tips);
            if (HasFatalFailure()) return;

            ComposerWindow& f = composer();
            const QPoint wizAt = wiz.pos();
            test::WindowPointer p;
            // The windows each step leaves shown, with what else had to stay
            // clear then (the next step, the hint, the other windows).
            struct Seen { int step; const char* what; QRect r; std::vector<QRect> clear; };
            std::vector<Seen> seen;
            std::vector<std::pair<const char*, QRect>> last;
            modals().clear();
            for (const PickerAnswer& a : l.pickers) modals().queuePicker(a);
            std::vector<int> indices;
            for (const auto& [i, label] : wiz.steps(l.lesson)) indices.push_back(i);
            for (const int i : indices) {
                SCOPED_TRACE(testing::Message() << "step " << i);
                clickStep(p, wiz, l.lesson, i);
                if (HasFatalFailure()) return;
                EXPECT_EQ(wiz.pos(), wizAt) << "the tutorial moved";
                // The next step label and the hint line, which no shown
                // window may hide where the screen has a place for it that
                // hides neither.
                std::vector<QRect> keep;
                if (const auto next = wiz.steps(l.lesson).upper_bound(i); next != wiz.steps(l.lesson).end()) {
                    keep.push_back(test::labelText(next->second));
                } else {
                    // After the last step the user turns to another lesson's tab.
                    keep.push_back(tabsRow(wiz));
                }
                const size_t nextLabels = keep.size();
                for (const auto& [h, hint] : wiz.Label4)
                    if (hint->isVisibleTo(&wiz) && !hint->text().isEmpty()) keep.push_back(test::labelText(hint));
                keep.emplace_back(wiz.Check1->mapToGlobal(QPoint(0, 0)), wiz.Check1->size());
                const size_t inSight = keep.size();
                // The controls the step teaches in the composer, where the
                // composer shows them.
                for (const QRect& r : composerAreasOfStep(l.lesson, i)) keep.push_back(r);
                const auto shown = shownWindows();
                // A window that moved since the last step: its place hid
                // something this step needs, or stood partly off the screen.
                for (const auto& [what, r] : shown) {
                    const auto before = std::find_if(last.begin(), last.end(), [&](const auto& b) { return b.first == what; });
                    if (before == last.end() || before->second == r) continue;
                    const LessonNeeds needs = lessonNeeds(l.lesson, i);
                    const QRect old = before->second;
                    const auto hides = [&old](const QRect& k) { return old.intersects(k.adjusted(1, 1, -1, -1)); };
                    bool served = (screen.contains(old) || seenPartlyBelow(what, old, screen)) && !old.intersects(needs.next);
                    for (const std::vector<QRect>* v : {&needs.inSight, &needs.needed})
                        served = served && std::none_of(v->begin(), v->end(), hides);
                    for (const auto& [otherWhat, other] : shown)
                        if (otherWhat != what) served = served && !hides(other);
                    EXPECT_FALSE(served) << what << " moved from " << old.x() << "," << old.y() << " to " << r.x() << ","
                                         << r.y() << " though its place still served";
                }
                last = shown;
                for (const auto& [what, r] : shown) {
                    std::vector<QRect> clear = keep;   // and the other windows shown
                    for (const auto& [otherWhat, other] : shown)
                        if (other != r) clear.push_back(other);
                    // What the steps from this one on teach and draw on,
                    // which the placement keeps clear before the notes.
                    std::vector<QRect> ahead = clear;
                    for (const auto& [j, label] : wiz.steps(l.lesson))
                        if (j >= i)
                            for (const QRect& c : composerAreasOfStep(l.lesson, j)) ahead.push_back(c);
                    seen.push_back({i, what, r, ahead});
                    // The next step stays clickable, the window on the
                    // screen wherever it can stand there clear of that step,
                    // the hint, "Show Tips" and the other windows shown.
                    for (size_t k = 0; k < nextLabels; ++k) EXPECT_FALSE(hides(r, keep[k])) << what << " at " << r.x() << "," << r.y() << " hides the next step at "
                                                                         << keep[k].x() << "," << keep[k].y() << " " << keep[k].width() << "x" << keep[k].height();
                    std::vector<QRect> next(keep.begin(), keep.begin() + long(inSight));
                    next.insert(next.end(), clear.begin() + long(keep.size()), clear.end());
                    if (roomFor(r.size(), screen, next)) {
                        // Wholly on the screen, or (where it hides nothing
                        // there) partly below it with its own controls on it.
                        EXPECT_TRUE(screen.contains(r) || seenPartlyBelow(what, r, screen)) << what << " at " << r.x() << "," << r.y();
                    } else {
                        EXPECT_TRUE(r.top() >= screen.top() && screen.intersects(r)) << what << " at " << r.x() << "," << r.y();
                    }
                    // Its title and close box on the screen, wherever it stands.
                    EXPECT_TRUE(screen.contains(QRect(r.topLeft(), QSize(r.width(), 24)))) << what << " at " << r.x() << "," << r.y();
                    // The hint and "Show Tips", then the controls the step
                    // teaches, clear where a place keeps them clear as well.
                    // (Where every place keeping them clear hides what the
                    // steps from this one on teach and draw on, the later
                    // step labels, the tutorial's tabs or its close box, the
                    // window keeps that in sight instead.)
                    std::vector<QRect> firstNeeds = ahead;
                    firstNeeds.erase(firstNeeds.begin() + long(inSight), firstNeeds.begin() + long(keep.size()));
                    if (auto later = wiz.steps(l.lesson).upper_bound(i); later != wiz.steps(l.lesson).end())
                        for (++later; later != wiz.steps(l.lesson).end(); ++later)
                            firstNeeds.push_back(test::labelText(later->second));
                    firstNeeds.push_back(tabsRow(wiz));
                    firstNeeds.emplace_back(wiz.imgTitleClose->mapToGlobal(QPoint(0, 0)), wiz.imgTitleClose->size());
                    if (!roomFor(r.size(), screen, firstNeeds)) continue;
                    for (size_t k = nextLabels; k < inSight; ++k)
                        EXPECT_FALSE(hides(r, keep[k])) << what << " at " << r.x() << "," << r.y() << " hides the hint or \"Show Tips\"";
                    if (!roomFor(r.size(), screen, clear)) continue;
                    for (size_t k = inSight; k < keep.size(); ++k)
                        EXPECT_FALSE(hides(r, keep[k])) << what << " at " << r.x() << "," << r.y() << " hides what the step teaches at "
                                                            << keep[k].x() << "," << keep[k].y();
                }
                if (!shown.empty())
                    test::screenshot(QStringLiteral("lesson-%1-%2x%3-step%4")
                                         .arg(static_cast<int>(l.lesson))
                                         .arg(screen.width())
                                         .arg(screen.height())
                                         .arg(i));
            }
            // The notes the lesson drew, chorded and played lie under none of
            // the windows its steps showed before, where a place on the
            // screen kept them clear as well as the step's own needs and what
            // the steps from it on teach and draw on.
            const std::vector<QRect> notes = drawnNotes(f);
            if (l.lesson == Lesson::Polyphonics || l.lesson == Lesson::Setup) {
                EXPECT_GE(notes.size(), 9u);
            }
            for (const Seen& s : seen) {
                std::vector<QRect> clear = s.clear;
                clear.insert(clear.end(), notes.begin(), notes.end());
                if (!roomFor(s.r.size(), screen, clear)) continue;
                for (const QRect& n : notes) {
                    EXPECT_FALSE(hides(s.r, n))
                        << "after step " << s.step << " the " << s.what << " at " << s.r.x() << "," << s.r.y() << " "
                        << s.r.width() << "x" << s.r.height() << " hides the note at " << n.x() << "," << n.y();
                }
            }
            // The places the lesson chose are not the user's.
            if (FrmInst().isVisible()) FrmInst().cmdCancel_Click();
            closeTutorial();
            if (RecordStudio* st = studioIfLoaded()) st->hide();
            FrmSetupWindow& setup = frmsetup();
            setup.show();
            unloadFrmsetup();
            EXPECT_EQ(store().value(SettingsSection, SetupLeftKey, QStringLiteral("none")), QString::number(pixelsToTwips(setupAt.x())));
            EXPECT_EQ(store().value(SettingsSection, SetupTopKey, QStringLiteral("none")), QString::number(pixelsToTwips(setupAt.y())));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// The studio the Recording lesson opens, dragged aside by its title with the
// pointer (partly off the screen, then back over the tutorial's corner), is
// where the user put it after the next step, which shows it again; the
// tutorial has not moved either.
TEST_F(LessonWindowsTest, AWindowTheUserDraggedStaysWhereTheUserPutIt)
{
    QRect screen;
    QPoint setupAt;
    WizardWindow& wiz = freshStart({1024, 768}, &screen, &setupAt);
    const QPoint wizAt = wiz.pos();
    test::WindowPointer p;
    clickStep(p, wiz, Lesson::Recording, 1);
    ASSERT_FALSE(HasFatalFailure());
    RecordStudio* studioWindow = studioIfLoaded();
    ASSERT_NE(studioWindow, nullptr);
    ASSERT_TRUE(studioWindow->isVisible());
    // Where the step put it, wholly on the screen, so that the pointer on
    // its title reaches it.
    if (!screen.contains(studioWindow->frameGeometry())) studioWindow->move(screen.topLeft() + QPoint(180, 120));
    struct Drag { const char* what; QPoint to; int nextStep; };
    const Drag drags[] = {{"partly off the screen", screen.topLeft() + QPoint(700, 420), 2},
                          {"over the tutorial's corner", QPoint(wizAt.x() + 200, screen.top() + 300), 3}};
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.what);
        // Pressed on the studio's title and dragged there.
        studioWindow->raise();
        QApplication::processEvents();
        const QPoint grip(studioWindow->width() / 2, 6);
        p.moveTo(studioWindow, grip);
        ASSERT_EQ(p.widgetUnder() ? p.widgetUnder()->window() : nullptr, studioWindow);
        QCursor::setPos(p.pos());
        const QPoint from = p.pos();
        const QPoint by = d.to - studioWindow->pos();
        QTimer::singleShot(0, [&] {
            for (int i = 1; i <= 4; ++i) p.moveTo(from + by * i / 4);
            p.release();
        });
        p.press();
        QCoreApplication::processEvents();
        ASSERT_EQ(studioWindow->pos(), d.to) << "the drag did not move the studio";
        clickStep(p, wiz, Lesson::Recording, d.nextStep);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(studioWindow->isVisible());
        EXPECT_EQ(studioWindow->pos(), d.to) << "the step moved the studio back";
        EXPECT_EQ(wiz.pos(), wizAt) << "the tutorial moved";
        test::screenshot(QStringLiteral("lesson-studio-dragged-%1").arg(d.nextStep));
    }
    // A tutorial opened anew forgets the drag: its steps place the studio again.
    closeTutorial();
    studioWindow->hide();
    WizardWindow& again = freshStart({1024, 768}, &screen, &setupAt);
    studioWindow->move(again.geometry().center() - QPoint(studioWindow->width() / 2, studioWindow->height() / 2));
    clickStep(p, again, Lesson::Recording, 1);
    ASSERT_FALSE(HasFatalFailure());
    const QRect next(again.steps(Lesson::Recording).at(2)->mapToGlobal(QPoint(0, 0)), again.steps(Lesson::Recording).at(2)->size());
    EXPECT_FALSE(studioIfLoaded()->frameGeometry().intersects(next));
    closeTutorial();
}

// The Recording lesson walked to its end leaves the studio shown, clear of the
// lessons' tabs; a click on the Midi lesson's tab moves the studio off that
// lesson's first step, which the pointer then reaches.
TEST_F(LessonWindowsTest, TurningToTheNextLessonMovesTheStudioOffItsFirstStep)
{
    QRect screen;
    QPoint setupAt;
    WizardWindow& wiz = freshStart({1024, 768}, &screen, &setupAt);
    test::WindowPointer p;
    std::vector<int> indices;
    for (const auto& [i, label] : wiz.steps(Lesson::Recording)) indices.push_back(i);
    for (const int i : indices) {
        clickStep(p, wiz, Lesson::Recording, i);
        ASSERT_FALSE(HasFatalFailure()) << "Recording step " << i;
    }
    RecordStudio* studioWindow = studioIfLoaded();
    ASSERT_NE(studioWindow, nullptr);
    ASSERT_TRUE(studioWindow->isVisible());
    StepLabel* first = wiz.steps(Lesson::Midi).begin()->second;
    LessonTabs& tabs = *wiz.SSTab1;
    p.leaveWindow();
    wiz.raise();
    QApplication::setActiveWindow(&wiz);
    QApplication::processEvents();
    // The Midi lesson's tab is where the pointer reaches it.
    p.moveTo(&tabs, tabs.tabRect(WizardWindow::tabOf(Lesson::Midi)).center());
    ASSERT_TRUE(p.widgetUnder() && p.widgetUnder()->window() == &wiz)
        << "the studio at " << studioWindow->frameGeometry().x() << "," << studioWindow->frameGeometry().y()
        << " covers the lessons' tabs";
    p.click(&tabs, tabs.tabRect(WizardWindow::tabOf(Lesson::Midi)).center());
    QApplication::processEvents();
    ASSERT_EQ(tabs.Tab(), WizardWindow::tabOf(Lesson::Midi));
    const QRect label(first->mapToGlobal(QPoint(0, 0)), first->size());
    EXPECT_TRUE(studioWindow->isVisible());
    EXPECT_FALSE(studioWindow->frameGeometry().intersects(label))
        << "the studio at " << studioWindow->frameGeometry().x() << "," << studioWindow->frameGeometry().y()
        << " hides the first step at " << label.x() << "," << label.y();
    p.moveTo(first, QPoint(12, first->height() / 2));
    EXPECT_EQ(p.widgetUnder(), first) << "the first step is covered";
    test::screenshot(QStringLiteral("lesson-midi-tab-after-recording"));
    closeTutorial();
}

// A window that stands where it hides nothing the coming steps need stays
// there through the steps: the setup window through the Composition lesson
// on a 1024 x 768 screen (it kept aside through step 6, which draws the beat
// on the percussion grid's first bars), the studio through the Dudor Aduvo
// lesson after the Recording lesson's first step and through the
// Percussion lesson with the studio opened before the tutorial, on a
// 1280 x 1024 screen, and through the Recording and Midi lessons on a
// 1366 x 768 screen. A window that moves had a place that hid something
// needed, and its new place hides nothing the steps need (what they teach
// and draw on, the later step labels, the tabs) that its old one left clear,
// unless the old one hid the step clicked next or the hint.
TEST_F(LessonWindowsTest, AWindowWhosePlaceHidesNothingNeededStays)
{
    struct Case {
        const char* what;
        QSize screen;
        Lesson lesson;
        std::vector<PickerAnswer> pickers;
        bool studioFirst;       // the studio opened with the composer's button before the tutorial
        bool recordingFirst;    // the Recording lesson's first step before the lesson
        bool tips = false;
    };
    const std::vector<PickerAnswer> drums = {PickerAnswer::percussion(3), PickerAnswer::percussion(5),
                                             PickerAnswer::percussion(7)};
    const Case cases[] = {
        {"Composition", {1024, 768}, Lesson::Composition, {}, false, false},
        {"Composition, tips on", {1024, 768}, Lesson::Composition, {}, false, false, true},
        {"Dudor Aduvo, the studio open", {1280, 1024}, Lesson::DudorAduvo, {PickerAnswer::program(73)}, false, true},
        {"Dudor Aduvo, the studio open, tips on", {1280, 1024}, Lesson::DudorAduvo, {PickerAnswer::program(73)}, false, true, true},
        {"Percussion, the studio open", {1280, 1024}, Lesson::Percussion, drums, true, false},
        {"Recording, tips on", {1366, 768}, Lesson::Recording, {}, false, false, true},
        {"Midi, the studio open, tips on", {1366, 768}, Lesson::Midi, {}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRect screen;
        QPoint setupAt;
        store().clear();
        screen = useScreen(c.screen);
        ASSERT_FALSE(HasFatalFailure());
        test::WindowPointer p;
        if (c.studioFirst) {
            // The composer's Recording button, clicked.
            ComposerWindow& f = composer();
            f.raise();
            QApplication::setActiveWindow(&f);
            p.click(f.toolbars->Btnbc[12]);
            QApplication::processEvents();
            ASSERT_TRUE(studioIfLoaded() && studioIfLoaded()->isVisible());
        }
        WizardWindow& wiz = freshStart(c.screen, &screen, &setupAt, c.tips);
        if (c.studioFirst) {
            RecordStudio* studio = studioIfLoaded();
            studio->show();
            // Low in the middle of the screen, where it hides none of the
            // tutorial and none of the first bars of the percussion grid.
            studio->move(screen.left() + (screen.width() - studio->frameGeometry().width()) / 2,
                         screen.bottom() + 1 - studio->frameGeometry().height());
        }
        modals().clear();
        for (const PickerAnswer& a : c.pickers) modals().queuePicker(a);
        if (c.recordingFirst) clickStep(p, wiz, Lesson::Recording, 1);
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::pair<const char*, QRect>> last = shownWindows();
        std::vector<int> indices;
        for (const auto& [i, label] : wiz.steps(c.lesson)) indices.push_back(i);
        for (const int i : indices) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            clickStep(p, wiz, c.lesson, i);
            ASSERT_FALSE(HasFatalFailure());
            const LessonNeeds needs = lessonNeeds(c.lesson, i);
            const auto shown = shownWindows();
            for (const auto& [what, r] : shown) {
                const auto was = std::find_if(last.begin(), last.end(), [&](const auto& b) { return b.first == what; });
                if (was == last.end() || was->second == r) continue;
                const QRect old = was->second;
                // The old place hid something needed now, or stood where the
                // user did not see it.
                bool hidSomething = !(screen.contains(old) || seenPartlyBelow(what, old, screen)) || old.intersects(needs.next);
                for (const std::vector<QRect>* v : {&needs.inSight, &needs.needed})
                    for (const QRect& k : *v) hidSomething = hidSomething || hides(old, k);
                for (const auto& [otherWhat, other] : shown)
                    if (otherWhat != what) hidSomething = hidSomething || hides(old, other);
                EXPECT_TRUE(hidSomething) << what << " moved from " << old.x() << "," << old.y() << " to " << r.x() << ","
                                          << r.y() << " though its place hid nothing needed";
                // What the steps from this one on teach and draw on, the later
                // step labels, the tutorial's tabs and close box: what of it
                // was clear at the old place is clear at the new one, unless
                // the old one hid the step clicked next or the hint (not
                // merely "Show Tips": a window does not leave it for a place
                // over the tabs or a later step).
                const QRect showTips(wiz.Check1->mapToGlobal(QPoint(0, 0)), wiz.Check1->size());
                bool hidFirst = old.intersects(needs.next);
                for (const QRect& k : needs.inSight)
                    if (!showTips.contains(k)) hidFirst = hidFirst || hides(old, k);
                if (hidFirst) continue;
                for (const QRect& k : needs.needed)
                    if (!hides(old, k)) {
                        EXPECT_FALSE(hides(r, k)) << what << " moved from " << old.x() << "," << old.y() << " to " << r.x()
                                                  << "," << r.y() << " over what the steps need at " << k.x() << ","
                                                  << k.y() << " " << k.width() << "x" << k.height();
                    }
            }
            last = shown;
        }
        if (FrmInst().isVisible()) FrmInst().cmdCancel_Click();
        closeTutorial();
        if (RecordStudio* st = studioIfLoaded()) st->hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A window the user drags after opening the tutorial stays where the user put
// it when the user then turns to a lesson's tab, the first turn after the
// opening too, and through that lesson's first step.
TEST_F(LessonWindowsTest, AWindowDraggedAfterTheOpeningStaysThroughTheFirstTabTurn)
{
    QRect screen = useScreen({1366, 768});
    ASSERT_FALSE(HasFatalFailure());
    test::WindowPointer p;
    ComposerWindow& f = composer();
    f.raise();
    QApplication::setActiveWindow(&f);
    p.click(f.toolbars->Btnbc[12]);   // the studio, opened with the composer's button
    QApplication::processEvents();
    RecordStudio* studio = studioIfLoaded();
    ASSERT_TRUE(studio && studio->isVisible());
    studio->move(screen.topLeft() + QPoint(300, 100));
    // The tutorial opened with no other lesson window shown: nothing is
    // placed at its opening.
    if (isFrmsetupLoaded()) frmsetup().hide();
    WizardWindow& wiz = openTutorial(false);
    ASSERT_TRUE(wiz.isVisible());
    ASSERT_TRUE(screen.contains(wiz.frameGeometry()));
    // Where no other window lies over its title.
    studio->move(screen.topLeft() + QPoint(40, 140));
    ASSERT_FALSE(wiz.frameGeometry().intersects(QRect(studio->pos(), QSize(studio->width(), 12))));
    // Dragged by its title to the lower left corner, clear of the tutorial.
    p.leaveWindow();
    studio->raise();
    QApplication::setActiveWindow(studio);
    QApplication::processEvents();
    const QPoint to = screen.topLeft() + QPoint(16, 590);
    const QPoint grip(studio->width() / 2, 6);
    p.moveTo(studio, grip);
    ASSERT_EQ(p.widgetUnder() ? p.widgetUnder()->window() : nullptr, studio)
        << (p.widgetUnder() ? p.widgetUnder()->window()->objectName().toStdString() : std::string("nothing")) << " at "
        << p.pos().x() << "," << p.pos().y();
    QCursor::setPos(p.pos());
    const QPoint from = p.pos();
    const QPoint by = to - studio->pos();
    QTimer::singleShot(0, [&] {
        for (int i = 1; i <= 4; ++i) p.moveTo(from + by * i / 4);
        p.release();
    });
    p.press();
    QCoreApplication::processEvents();
    ASSERT_EQ(studio->pos(), to) << "the drag did not move the studio";
    // The Recording tab, then its first step (which shows the studio).
    p.leaveWindow();
    wiz.raise();
    QApplication::setActiveWindow(&wiz);
    QApplication::processEvents();
    LessonTabs& tabs = *wiz.SSTab1;
    p.click(&tabs, tabs.tabRect(WizardWindow::tabOf(Lesson::Recording)).center());
    QApplication::processEvents();
    ASSERT_EQ(tabs.Tab(), WizardWindow::tabOf(Lesson::Recording));
    EXPECT_EQ(studio->pos(), to) << "the tab turn moved the studio";
    clickStep(p, wiz, Lesson::Recording, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(studio->pos(), to) << "the step moved the studio";
    closeTutorial();
}

// The toolbar buttons the steps name are weighed where the composer shows
// them: the area a step's table names is the button whose tip says so.
TEST_F(LessonWindowsTest, TheButtonsTheStepsNameAreTheButtonsShown)
{
    const QRect screen = useScreen({1024, 768});
    ASSERT_FALSE(HasFatalFailure());
    ComposerWindow& f = composer();
    struct Named { Lesson lesson; int step; const char* title; };
    const Named named[] = {{Lesson::Polyphonics, 6, "Play"}, {Lesson::Percussion, 11, "Play"}, {Lesson::Composition, 7, "Save"},
                           {Lesson::Composition, 0, "Clear"}, {Lesson::Midi, 1, "Open"}, {Lesson::Midi, 3, "Record"}};
    test::WindowPointer p;
    for (const Named& n : named) {
        SCOPED_TRACE(testing::Message() << "lesson " << static_cast<int>(n.lesson) << " step " << n.step << ": " << n.title);
        const std::vector<QRect> areas = composerAreasOfStep(n.lesson, n.step);
        ASSERT_FALSE(areas.empty());
        // The buttons come first among what a step points at; the one the
        // pointer finds at the middle of the area, and its tip.
        const QRect a = areas.front();
        EXPECT_TRUE(screen.contains(a));
        p.moveTo(&f, f.mapFromGlobal(a.center()));
        int index = -1;
        for (const QWidget* w = p.widgetUnder(); w && index < 0; w = w->parentWidget())
            for (size_t i = 0; i < f.toolbars->Btnbc.size(); ++i)
                if (f.toolbars->Btnbc[i] == w) index = int(i);
        ASSERT_GE(index, 0) << "no toolbar button at " << a.center().x() << "," << a.center().y();
        const auto tip = toolbarTip(index, true, false, false, QString());
        ASSERT_TRUE(tip.has_value());
        EXPECT_EQ(tip->title, QString::fromLatin1(n.title));
    }
}

// What the placement weighs is what the user sees. A step label counts by
// its text, not by its whole box: every lesson's labels, at each step. The
// Quick compose bar's sliders, which lie in the composer's bottom panel,
// count for nothing while the panel is closed; once the Dudor Aduvo lesson
// has opened it, they count where they show, on the screen.
TEST_F(LessonWindowsTest, WhatIsWeighedIsWhatTheUserSees)
{
    for (const QSize size : {QSize(1024, 768), QSize(1280, 1024)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        QRect screen;
        QPoint setupAt;
        WizardWindow& wiz = freshStart(size, &screen, &setupAt);
        ASSERT_FALSE(HasFatalFailure());
        ComposerWindow& f = composer();
        for (int l = 0; l < LessonCount; ++l) {
            const Lesson lesson = static_cast<Lesson>(l);
            wiz.SSTab1->setTab(WizardWindow::tabOf(lesson));
            QApplication::processEvents();
            for (const auto& [i, label] : wiz.steps(lesson)) {
                SCOPED_TRACE(testing::Message() << "lesson " << l << ", the label of step " << i);
                const QRect next = lessonNeeds(lesson, i - 1).next;
                const QRect text = test::labelText(label);
                EXPECT_LT(next.width(), label->width());
                EXPECT_LE(std::abs(next.left() - text.left()), 1);
                EXPECT_LE(std::abs(next.right() - text.right()), 4) << next.right() << " against " << text.right();
            }
        }
        // The bottom panel closed: the bars' sliders are no area.
        if (f.Pic2->height() >= composersize::PanelBoundary) f.LayoutChannelPanel();
        ASSERT_LT(f.Pic2->height(), composersize::PanelBoundary);
        for (const QRect& a : composerAreasOfStep(Lesson::DudorAduvo, 4))
            EXPECT_LE(a.height(), 1) << "an area of " << a.width() << "x" << a.height() << " at " << a.x() << "," << a.y();
        // The lesson's third step opens it.
        modals().clear();
        test::WindowPointer p;
        for (const int i : {0, 1, 2}) clickStep(p, wiz, Lesson::DudorAduvo, i);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_GE(f.Pic2->height(), composersize::PanelBoundary);
        const std::vector<QRect> areas = composerAreasOfStep(Lesson::DudorAduvo, 4);
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_TRUE(screen.contains(areas[0])) << areas[0].x() << "," << areas[0].y() << " " << areas[0].width() << "x"
                                               << areas[0].height();
        // The volume slider and the tone controls, shown, lie in the area.
        for (QWidget* c : {static_cast<QWidget*>(f.Effects->Label12_1), static_cast<QWidget*>(f.Effects->PB9),
                           static_cast<QWidget*>(f.Effects->PB10)}) {
            const QPoint at = c->mapToGlobal(c->rect().center());
            EXPECT_TRUE(c->isVisible());
            EXPECT_TRUE(areas[0].contains(at)) << at.x() << "," << at.y();
        }
        closeTutorial();
        if (RecordStudio* st = studioIfLoaded()) st->hide();
    }
}

// Polyphonics on a 1024 x 768 screen, the picker answered: after the steps
// that play ("7. Test the composition", "8. Compare the chord sound") the
// Play button lies under no window a step showed.
TEST_F(LessonWindowsTest, PolyphonicsKeepsPlayInSightOnASmallScreen)
{
    for (const bool tips : {false, true}) {
        SCOPED_TRACE(tips ? "tips on" : "tips off");
        QRect screen;
        QPoint setupAt;
        WizardWindow& wiz = freshStart({1024, 768}, &screen, &setupAt, tips);
        ASSERT_FALSE(HasFatalFailure());
        ComposerWindow& f = composer();
        modals().clear();
        modals().queuePicker(PickerAnswer::program(24));
        test::WindowPointer p;
        for (const int i : {0, 1, 2, 3, 4, 5, 6, 7}) {
            clickStep(p, wiz, Lesson::Polyphonics, i);
            ASSERT_FALSE(HasFatalFailure()) << "step " << i;
            if (i < 6) continue;
            const QRect play(f.toolbars->Btnbc[7]->mapToGlobal(QPoint(0, 0)), f.toolbars->Btnbc[7]->size());
            for (const auto& [what, r] : shownWindows())
                EXPECT_FALSE(r.intersects(play)) << "after step " << i << " the " << what << " at " << r.x() << ","
                                                 << r.y() << " hides Play";
        }
        if (FrmInst().isVisible()) FrmInst().cmdCancel_Click();
        closeTutorial();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace melvora
