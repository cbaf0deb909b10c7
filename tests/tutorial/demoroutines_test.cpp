// The demo note routines: fixed input on the composer's grids and the
// instrument choice, checked in the song arrays and the MIDI sent.
#include "composer/composerwindow.h"
#include "composer/composerstate.h"
#include "platform/midiout.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessonstep.h"
#include "tutorial/lessontabs.h"
#include "tutorial/tutorialops.h"
#include "tutorial_harness.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <functional>

namespace melvora {
namespace {

using test::PickerAnswer;
using test::TutorialTest;

// (step, row) of each struck note of channel c.
std::vector<std::pair<int, int>> struck(int c, int last = 60)
{
    std::vector<std::pair<int, int>> v;
    for (int s = 0; s <= last; ++s) {
        const int n = NoteArray(c, s);
        if (n >= 0) v.emplace_back(s, n);
    }
    return v;
}

int programChanges(const test::TutorialTest*, const RecordingMidiSystem& midi, int channel, int program)
{
    int n = 0;
    for (uint32_t m : midi.messages())
        if ((m & 0xFF) == static_cast<uint32_t>(0xC0 + channel) && ((m >> 8) & 0xFF) == static_cast<uint32_t>(program))
            ++n;
    return n;
}

TEST_F(TutorialTest, Drawnotes1ClearsTheSongAndDrawsNineNotesOnTheActiveChannel)
{
    WizardWindow& wiz = openTutorial(false);
    const int top = composer().FirstRow;
    struct Case { int lineHeight; std::vector<int> rows; };
    const Case cases[] = {
        {8, {10, 9, 8, 6, 8, 11, 14, 16, 20}},
        {12, {7, 6, 5, 4, 5, 7, 9, 11, 13}},
    };
    for (const Case& c : cases) {
        // The row height comes from the setup window's box.
        frmsetup().Text3->setText(QString::number(c.lineHeight));
        LineHeight = static_cast<int16_t>(c.lineHeight);
        NoteArray(0, 40) = 70;          // an old note, gone after the clear
        NoteArray(3, 2) = 50;
        ActiveChannel = 3;
        wiz.Drawnotes1();
        const int steps[9] = {0, 1, 2, 3, 5, 6, 7, 8, 9};
        std::vector<std::pair<int, int>> want;
        for (int i = 0; i < 9; ++i) want.emplace_back(steps[i], top + c.rows[static_cast<size_t>(i)]);
        EXPECT_EQ(struck(0), want) << c.lineHeight;
        EXPECT_TRUE(struck(3).empty());
        EXPECT_EQ(ActiveChannel, 0);
        EXPECT_EQ(composer().Beatbox->height(), 12);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// What a place hides, in the order the placement weighs it: each needed
// area in turn, then the tutorial.
std::vector<long> hidden(const QRect& r, const LessonNeeds& needs)
{
    std::vector<long> out;
    const auto cover = [&r](const QRect& k) {
        const QRect c = r & k;
        return c.isEmpty() ? 0L : long(c.width()) * c.height();
    };
    for (const QRect& k : needs.needed) out.push_back(cover(k));
    out.push_back(cover(needs.tutorial));
    return out;
}

// The tutorial's eight step labels and its hint line, as on the Polyphonics
// tab, for a tutorial at `t`; then `more`.
LessonNeeds tutorialNeeds(const QRect& t, int firstStep, std::vector<QRect> more = {})
{
    LessonNeeds n;
    n.tutorial = t;
    for (int i = firstStep; i < 8; ++i) n.needed.emplace_back(t.left() + 23, t.top() + 109 + 18 * i, 280, 18);
    n.needed.emplace_back(t.left() + 55, t.top() + 340, 221, 17);   // the hint
    n.needed.emplace_back(t.left() + 135, t.top() + 367, 70, 15);   // "Show Tips"
    for (const QRect& m : more) n.needed.push_back(m);
    return n;
}

TEST(LessonPlacement, APlaceHidesWhatIsNeededLastAndNoPlaceOnTheScreenHidesLess)
{
    const QSize picker(629, 328), setup(440, 330);
    struct Case {
        const char* what;
        QRect screen;
        QRect tutorial;
        int firstStep;            // the first step label still needed
        std::vector<QRect> more;  // needed after the tutorial's steps (the composer's demo notes)
        QSize window;
        QPoint now;
    };
    const Case cases[] = {
        {"wide screen, tutorial centred", {0, 0, 1920, 1080}, {790, 345, 341, 391}, 2, {{20, 150, 180, 220}}, picker, {645, 376}},
        {"1280 x 1024, the demo notes at the grid's left", {0, 0, 1280, 1024}, {469, 316, 341, 391}, 2,
         {{40, 120, 170, 230}}, picker, {325, 348}},
        {"1024 x 768, no room beside the tutorial", {0, 0, 1024, 768}, {341, 188, 341, 391}, 2, {{40, 120, 170, 230}},
         picker, {197, 220}},
        {"1024 x 768, the setup window at step 4", {0, 0, 1024, 768}, {341, 188, 341, 391}, 4, {{40, 60, 170, 290}},
         setup, {294, 238}},
        {"800 x 600, the tutorial in the corner", {0, 0, 800, 600}, {0, 0, 341, 391}, 0, {}, picker, {85, 136}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LessonNeeds needs = tutorialNeeds(c.tutorial, c.firstStep, c.more);
        const QPoint at = placeLessonWindows({c.window}, {c.now}, c.screen, needs).at(0);
        const QRect r(at, c.window);
        EXPECT_TRUE(c.screen.contains(r)) << at.x() << "," << at.y();
        // No place on the screen hides less, weighed in the same order.
        std::vector<long> least = hidden(r, needs);
        for (int y = c.screen.top(); y + c.window.height() <= c.screen.bottom() + 1; y += 2)
            for (int x = c.screen.left(); x + c.window.width() <= c.screen.right() + 1; x += 2)
                least = std::min(least, hidden(QRect(QPoint(x, y), c.window), needs));
        EXPECT_EQ(hidden(r, needs), least) << at.x() << "," << at.y();
    }
    // Where a place hides nothing, the window stays where it is when its
    // place hides nothing either; else it goes beside the tutorial.
    const QRect screen(0, 0, 1920, 1080), t(790, 345, 341, 391);
    const LessonNeeds needs = tutorialNeeds(t, 0);
    EXPECT_EQ(placeLessonWindows({picker}, {{20, 20}}, screen, needs).at(0), QPoint(20, 20));
    const QRect beside(placeLessonWindows({picker}, {{700, 400}}, screen, needs).at(0), picker);
    EXPECT_FALSE(beside.intersects(t));
    EXPECT_TRUE(beside.adjusted(-9, -9, 9, 9).intersects(t)) << "not beside the tutorial";
    // A window whose edge only touches a needed box (the picker's bottom row
    // on the tutorial's close button, one pixel deep) hides nothing: it
    // stays, though it overlaps the tutorial's frame beside the box.
    const QRect centred(470, 317, 341, 391);
    LessonNeeds touched = tutorialNeeds(centred, 7);
    touched.needed.emplace_back(centred.right() - 22, 327, 16, 16);   // the close button
    EXPECT_EQ(placeLessonWindows({picker}, {{651, 0}}, QRect(0, 0, 1280, 1024), touched).at(0), QPoint(651, 0));
    // Two pixels deep it does hide the box: the window goes.
    touched.needed.back().moveTop(326);
    EXPECT_NE(placeLessonWindows({picker}, {{651, 0}}, QRect(0, 0, 1280, 1024), touched).at(0), QPoint(651, 0));
}

TEST(LessonPlacement, TwoWindowsStandClearOfEachOtherAndOfWhatIsNeeded)
{
    const QSize setup(440, 330), picker(629, 328);
    for (const QRect screen : {QRect(0, 0, 1280, 1024), QRect(0, 0, 1024, 768)}) {
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        const QRect t(screen.center() - QPoint(170, 195), QSize(341, 391));
        const LessonNeeds needs = tutorialNeeds(t, 4, {{40, 120, 170, 230}});
        const auto to = placeLessonWindows({setup, picker}, {t.topLeft(), t.topLeft()}, screen, needs);
        const QRect a(to.at(0), setup), b(to.at(1), picker);
        EXPECT_TRUE(screen.contains(a));
        EXPECT_TRUE(screen.contains(b));
        EXPECT_FALSE(a.intersects(b));
        // Neither hides a step still to come where the screen has room.
        if (screen.height() < 1024) continue;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_FALSE(a.intersects(needs.needed[i])) << i;
            EXPECT_FALSE(b.intersects(needs.needed[i])) << i;
        }
    }
}

TEST_F(TutorialTest, StepsWaitingForThePickerSaySoAndStepClicksCannotReachIt)
{
    // Tips off: nothing but the picker itself and the tutorial's hint line
    // tell the user that a step waits for a choice.
    struct Case {
        const char* what;
        std::function<void(WizardWindow&)> run;
        PickerAnswer answer;
        const QString& hint;   // what the hint line asks for
    };
    const Case cases[] = {
        {"setup, instrument", [](WizardWindow& w) { w.L1S_Click(4); }, PickerAnswer::program(40), PickerWaitHint},
        {"percussion, instrument", [](WizardWindow& w) { w.Lp1_Click(1); w.Lp1_Click(2); },
         PickerAnswer::percussion(3), PercussionPickerWaitHint},
        {"dudor aduvo, instrument", [](WizardWindow& w) { w.LQ1_Click(3); }, PickerAnswer::program(73), PickerWaitHint},
    };
    WizardWindow& wiz = openTutorial(false);
    const QString normal = wiz.Label4.at(5)->text();
    for (const Case& c : cases) {
        bool waited = false;
        modals().queuePicker(c.answer);
        modals().whilePickerWaits([&](QWidget* picker) {
            waited = true;
            for (const auto& [i, l] : wiz.Label4) {
                EXPECT_EQ(l->text(), c.hint) << c.what << " " << i;
                EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << c.what << " " << i;
            }
            // Where the lesson placement puts it: it would not move it on.
            const QRect screen = tutorialScreenArea();
            const QRect placed = picker->frameGeometry();
            std::vector<QRect> others;
            if (frmsetup().isVisible()) others.push_back(frmsetup().frameGeometry());
            EXPECT_EQ(placeLessonWindows({placed.size()}, {placed.topLeft()}, screen, currentLessonNeeds(), others).at(0),
                      placed.topLeft())
                << c.what;
            // Clicks on the tutorial's steps meanwhile do nothing: no step
            // runs, no instrument changes.
            const int before = Instrument1, drum = Instrument2;
            StepLabel* first = wiz.L1S.at(1);
            wiz.SSTab1->setTab(WizardWindow::tabOf(Lesson::Setup));
            for (int k = 0; k < 2; ++k)
                QTest::mouseClick(wiz.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  first->mapTo(&wiz, first->rect().center()));
            EXPECT_EQ(Instrument1, before) << c.what;
            EXPECT_EQ(Instrument2, drum) << c.what;
            EXPECT_EQ(wiz.runningSteps().size(), 1u) << c.what;
        });
        c.run(wiz);
        EXPECT_TRUE(waited) << c.what;
        for (const auto& [i, l] : wiz.Label4) EXPECT_EQ(l->text(), normal) << c.what << " " << i;
    }
    EXPECT_EQ(Instrument1, 40);
    EXPECT_EQ(NoteInstrument, 73);
    EXPECT_EQ(modals().unscriptedPickers(), 0);
}

TEST_F(TutorialTest, InstRoutine1AppliesTheChosenProgramToTheActiveChannel)
{
    WizardWindow& wiz = openTutorial(false);
    NoteInstArray(7, 3) = 55;
    modals().queuePicker(PickerAnswer::program(40));
    midi().clear();
    wiz.InstRoutine1();
    EXPECT_EQ(modals().pickersShown(), 1);
    EXPECT_EQ(Instrument1, 40);
    EXPECT_EQ(programChanges(this, midi(), 0, 40), 2);   // the routine's, then the composer's own
    EXPECT_EQ(frmsetup().LblInst1->text(), InstrumentName);
    EXPECT_EQ(composer().Text5->text(), InstrumentName);
    EXPECT_EQ(frmsetup().frontPage(), 4);
    EXPECT_FALSE(frmsetup().isVisible());
    for (int s = 0; s <= 35; ++s) ASSERT_EQ(NoteInstArray(0, s), 40) << s;
    EXPECT_EQ(NoteInstArray(0, 36), 0);
    // Channel 7 is a melody channel: no percussion list index lands there.
    EXPECT_EQ(NoteInstArray(7, 3), 55);
    EXPECT_EQ(NoteInstArray(7, 0), 0);
}

TEST_F(TutorialTest, InstRoutine2OnAPercussionChannelWritesThePercussionCode)
{
    WizardWindow& wiz = openTutorial(false);
    frmsetup().TrackSel_Click(8);
    ASSERT_EQ(ActiveChannel, 8);
    modals().queuePicker(PickerAnswer::percussion(3));
    wiz.InstRoutine2();
    EXPECT_EQ(Instrument2, 131);
    EXPECT_EQ(UseNoteInstrument, 1);   // the Single Note Effects toolbar came to the front
    for (int s = 0; s <= 35; ++s) ASSERT_EQ(NoteInstArray(8, s), 131) << s;
    for (int c = 0; c < 8; ++c) EXPECT_EQ(NoteInstArray(c, 0), 0) << c;
}

TEST_F(TutorialTest, InstRoutineAfterCancelSendsNothingAndNeverWritesMinusOne)
{
    WizardWindow& wiz = openTutorial(false);
    frmsetup().setLblInst1(QStringLiteral("before"));
    InstrumentName = QStringLiteral("Acoustic Grand Piano");
    modals().queuePicker(PickerAnswer::cancel());
    midi().clear();
    wiz.InstRoutine1();
    EXPECT_TRUE(InstrumentName.isEmpty());
    EXPECT_EQ(frmsetup().LblInst1->text(), QStringLiteral("before"));
    // The instrument box names the instrument the composer fell back to.
    EXPECT_EQ(composer().Text5->text(), QStringLiteral("Nylon Guitar"));
    // The composer applied its stored instrument, and the steps took what the
    // picker's list shows, never -1.
    for (int c = 0; c < 13; ++c)
        for (int s = 0; s <= 40; ++s) ASSERT_GE(NoteInstArray(c, s), 0) << c << " " << s;
    // Nothing selected in the list: nothing written.
    NoteInstArray(0, 5) = 9;
    FrmInst().LstInstruments->clearSelection();
    FrmInst().LstInstruments->setCurrentRow(-1);
    modals().queuePicker(PickerAnswer::cancel());
    wiz.InstRoutine1();
    EXPECT_GE(NoteInstArray(0, 5), 0);
}

TEST_F(TutorialTest, InstRoutineWithAPercussionCodeOnlyWarns)
{
    WizardWindow& wiz = openTutorial(false);
    Instrument1 = 130;
    modals().queuePicker(PickerAnswer::cancel());
    midi().clear();
    wiz.InstRoutine1();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("This is a percussion instrument"));
    EXPECT_TRUE(midi().messages().empty());
    EXPECT_TRUE(frmsetup().isVisible());   // the routine ended before hiding it
    for (int s = 0; s <= 35; ++s) ASSERT_EQ(NoteInstArray(0, s), 0);
}

TEST_F(TutorialTest, InstRoutineOnAShortSongWritesOnlyItsSteps)
{
    WizardWindow& wiz = openTutorial(false);
    resizeSongArrays(20);
    NumNotes = 20;
    modals().queuePicker(PickerAnswer::program(12));
    wiz.InstRoutine1();
    for (int s = 0; s <= 20; ++s) ASSERT_EQ(NoteInstArray(0, s), 12) << s;
    EXPECT_EQ(NoteInstArray.lastStep(), 20);
}

TEST_F(TutorialTest, PickerLeftOpenWithoutModalityComesBackModal)
{
    WizardWindow& wiz = openTutorial(false);
    frmsetup().show();
    frmsetup().LblInst1_DblClick();   // opens the picker modeless
    ASSERT_TRUE(FrmInst().isVisible());
    ASSERT_FALSE(FrmInst().isModal());
    modals().queuePicker(PickerAnswer::program(5));
    wiz.InstRoutine1();
    EXPECT_EQ(modals().pickersShown(), 1);
    EXPECT_EQ(Instrument1, 5);
    EXPECT_EQ(NoteInstArray(0, 0), 5);
}

TEST_F(TutorialTest, InstRoutinesSendOnlyValidMidiBytes)
{
    WizardWindow& wiz = openTutorial(false);
    for (int channel : {0, 7}) {
        frmsetup().TrackSel_Click(channel);
        modals().queuePicker(PickerAnswer::program(127));
        wiz.InstRoutine1();
        modals().queuePicker(PickerAnswer::program(0));
        wiz.InstRoutine2();
    }
    for (uint32_t m : midi().messages()) {
        EXPECT_LE((m >> 8) & 0xFF, 0x7Fu) << test::hex(m).toStdString();
        EXPECT_LE((m >> 16) & 0xFF, 0x7Fu) << test::hex(m).toStdString();
    }
}

} // namespace
} // namespace melvora
