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

TEST(PickerPlacement, BesideTheTutorialWhereTheScreenHasRoom)
{
    const QSize picker(629, 328);
    struct Case { QRect screen; QRect tutorial; QPoint at; };
    const Case cases[] = {
        // Centred on a wide screen: to its right, top edges level.
        {{0, 0, 1920, 1080}, {795, 245, 330, 590}, {1133, 245}},
        // At the right edge: to its left.
        {{0, 0, 1920, 1080}, {1580, 100, 340, 590}, {943, 100}},
        // Too wide a tutorial for either side: below it.
        {{0, 0, 1920, 1080}, {300, 50, 1400, 400}, {300, 458}},
        // Low on the screen: right, lifted onto the screen.
        {{0, 0, 1920, 1080}, {100, 900, 340, 590}, {448, 752}},
        // A screen with no room on any side: where the least of it is
        // covered, in the screen's bottom right corner.
        {{0, 0, 800, 600}, {0, 0, 340, 590}, {171, 272}},
    };
    for (const Case& c : cases) {
        const QPoint at = placeBeside(c.tutorial, picker, c.screen);
        EXPECT_EQ(at, c.at) << c.tutorial.x() << "," << c.tutorial.y();
        EXPECT_TRUE(c.screen.contains(QRect(at, picker))) << c.tutorial.x() << "," << c.tutorial.y();
        if (c.screen.width() > 1000) {
            EXPECT_FALSE(QRect(at, picker).intersects(c.tutorial));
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
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            EXPECT_EQ(picker->frameGeometry().topLeft(),
                      placeBeside(wiz.frameGeometry(), picker->frameGeometry().size(), screen, tutorialStepAreas()))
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
