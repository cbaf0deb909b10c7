// The Editing lesson run on the real composer: single notes drawn, erased and
// redrawn, then the demo song 101 selected, copied, cut, pasted, repeated and
// spaced out, checked in the song arrays after each step; its tips in order;
// the selection step in select mode whatever ran before it.
#include "composer/composerwindow.h"
#include "composer/dispatch.h"
#include "composer/toolbars.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/songstate.h"
#include "tutorial/lessonstep.h"
#include "tutorial_harness.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <vector>

namespace melvora {
namespace {

using test::TutorialTest;

constexpr int H = 1067;   // the held end of the demo song's last note

// Channel 0 of the demo song 101.
const std::vector<int> Demo101 = {60, 60, 60, 60, 58, 58, 58, 58, 60, 60, 60, 60, 62, 62, 62, 62, 63, 63, 63,
                                  63, 60, 1060, 1060, 58, 1058, 62, 1062, 63, 65, 67, H, H, H, H, H, H, H};

// The notes of channel 0 from step 0 on, `count` of them, with -1 past `v`.
std::vector<int> padded(std::vector<int> v, size_t count)
{
    v.resize(count, -1);
    return v;
}

class EditingLessonTest : public TutorialTest {
protected:
    // The selection step checked: select mode, the toggle showing select, the
    // grid columns 1 to 7 selected, the song as the demo song left it.
    void expectSelectedByStep8()
    {
        EXPECT_EQ(EditMode, 2);
        EXPECT_EQ(form1().DrawModeFlag, 0);
        EXPECT_FALSE(composerDispatch().state.cmd2DrawPicture);
        EXPECT_TRUE(composerDispatch().state.editButtonsActive);
        EXPECT_TRUE(composer().toolbars->Txtspc->isEnabled());
        EXPECT_EQ(SelStart, 1);
        EXPECT_EQ(SelEnd, 7);
        EXPECT_EQ(notes(0, 40), padded(Demo101, 41));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
};

TEST_F(EditingLessonTest, WholeLessonEditsTheSongStepByStep)
{
    WizardWindow& wiz = openTutorial();

    wiz.L1E_Click(1);   // the demo melody: nine notes
    EXPECT_EQ(notes(0, 10), (std::vector<int>{52, 51, 50, 48, -1, 50, 53, 56, 58, 62, -1}));
    wiz.L1E_Click(2);   // explains only
    EXPECT_EQ(notes(0, 10), (std::vector<int>{52, 51, 50, 48, -1, 50, 53, 56, 58, 62, -1}));

    wiz.L1E_Click(3);   // right clicks erase the notes of columns 7, 8, 9
    EXPECT_EQ(notes(0, 10), (std::vector<int>{52, 51, 50, 48, -1, 50, 53, -1, -1, -1, -1}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    wiz.L1E_Click(4);   // left clicks draw one-step notes on row 14
    EXPECT_EQ(notes(0, 10), (std::vector<int>{52, 51, 50, 48, -1, 50, 53, 56, 56, 56, -1}));

    wiz.L1E_Click(5);   // the same with the single-note instrument mode on
    EXPECT_EQ(UseNoteInstrument, 1);
    EXPECT_EQ(notes(0, 10), (std::vector<int>{52, 51, 50, 48, -1, 50, 53, 56, 56, 56, -1}));
    EXPECT_EQ(EditMode, 0);

    wiz.L1E_Click(6);   // the demo song 101, its file gone again
    EXPECT_EQ(notes(0, 40), padded(Demo101, 41));
    EXPECT_FALSE(QFileInfo::exists(mediaFile(QStringLiteral("101.sng"))));

    wiz.L1E_Click(7);   // the editing toolbar in select look, draw mode by the ending
    EXPECT_EQ(form1().DrawModeFlag, 0);
    EXPECT_EQ(EditMode, 0);
    EXPECT_FALSE(composerDispatch().state.drawIconShown);
    EXPECT_EQ(composerDispatch().state.front, FrontToolbar::Editing);

    wiz.L1E_Click(8);   // right after step 7: it selects, it draws nothing
    expectSelectedByStep8();

    // Copy: 16 steps from the selection's start (steps 1..16) pasted over
    // steps 12..27 at the column pressed.
    wiz.L1E_Click(9);
    const std::vector<int> afterPaste = {60, 60, 60, 60, 58, 58, 58, 58, 60, 60, 60, 60, 60, 60, 60, 58, 58, 58, 58,
                                         60, 60, 60, 60, 62, 62, 62, 62, 63, 65, 67, H, H, H, H, H, H, H};
    EXPECT_EQ(notes(0, 40), padded(afterPaste, 41));
    EXPECT_EQ(form1().PlayPosition, 12);
    EXPECT_EQ(EditMode, 0);

    // Cut steps 0..5 (the following notes move left), then insert them at
    // column 11 (the notes there move right).
    wiz.L1E_Click(10);
    const std::vector<int> afterInsert = {58, 58, 60, 60, 60, 60, 60, 60, 60, 58, 58, 60, 60, 60, 60, 58, 58, 58, 58,
                                          60, 60, 60, 60, 62, 62, 62, 62, 63, 65, 67, H, H, H, H, H, H, H};
    EXPECT_EQ(notes(0, 40), padded(afterInsert, 41));
    EXPECT_EQ(form1().PlayPosition, 11);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Create Melody with the Melody Maker's boxes as they stand: the block of
    // steps 0..16 written from the cursor (11) every 16 steps, 100 steps on.
    wiz.L1E_Click(11);
    std::vector<int> melody = padded(afterInsert, 141);
    for (int p = 11; p <= 111; p += 16)
        for (int k = 0; k <= 16; ++k) melody[static_cast<size_t>(p + k)] = afterInsert[static_cast<size_t>(k)];
    EXPECT_EQ(notes(0, 140), melody);
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(form1().PlayPosition, 0);

    // A one-step note at column 2 (row 14), ten spaces at the first step, and a
    // duplicate without a selection that changes nothing.
    wiz.L1E_Click(12);
    std::vector<int> spaced(10, -1);
    spaced.insert(spaced.end(), melody.begin(), melody.end());
    spaced[12] = 56;
    spaced.resize(141);
    EXPECT_EQ(notes(0, 140), spaced);
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(composer().toolbars->Txtspc->text(), QStringLiteral("10"));
    EXPECT_EQ(form1().DrawModeFlag, 1);
    EXPECT_EQ(EditMode, 0);

    const QStringList tips = modals().tipTexts();
    ASSERT_EQ(tips.size(), 12);
    for (const QString& t : tips) EXPECT_TRUE(t.endsWith(test::CloseToContinue)) << t.toStdString();
    EXPECT_EQ(tips[0], QStringLiteral("Click the second button on the toolbar to open a score file. You can simply "
                                      "draw some notes on the tableau instead.\r\n") +
                           test::CloseToContinue);
    EXPECT_EQ(tips[2], QStringLiteral("To delete an individual note, move your cursor into the column space occupied "
                                      "by the note tobe deleted.\r\nThen click the right mouse button to delete the "
                                      "note.\r\n") +
                           test::CloseToContinue);
    EXPECT_EQ(tips[6], QStringLiteral("First, activate the editing mode by clicking the first button in the upper row "
                                      "of the editing toolbar.. \r\nNotice that the icon changes to a hand pointer, "
                                      "replacing a pencil, indicating that the editing mode is activated. Notice also "
                                      "that the five editing buttons to the right of the Mode button have been "
                                      "enabled.\r\n") +
                           test::CloseToContinue);
    EXPECT_EQ(tips[7], QStringLiteral("To select a group of notes to be edited, place the cursor on the starting note, "
                                      "click the right mouse button, and drag the mouse over the tableau until the end "
                                      "note has been included. A colored column shows the selected notes. Both the "
                                      "instument group and percussion group are included, although only the instument "
                                      "selection is colored. \r\n") +
                           test::CloseToContinue);
    // Steps 9 and 10 put no line break before the closing sentence.
    EXPECT_EQ(tips[8], QStringLiteral("To paste a selection to another location, overwriting any other notes already "
                                      "there, place the cursor on the starting point of the new location, and click "
                                      "the left mouse button. A colored column shows the new starting point. \r\n"
                                      "Next, click button #4, 'Paste/Overwrtie' to perform the function.") +
                           test::CloseToContinue);
    EXPECT_TRUE(tips[9].startsWith(QStringLiteral("To paste a selection to another location, inserting it between")));
    EXPECT_TRUE(tips[9].endsWith(QStringLiteral("to perform the function.") + test::CloseToContinue));
    EXPECT_EQ(tips[10],
              QStringLiteral("Using the Dudor Aduvo or the Editor tou can create a rhythmic motif by duplicating a "
                             "sequence of notes over and over. To duplicate or clone a sequence of notes many times "
                             "over, create the motif you want to duplicate first.. \r\nNext, set the total number of "
                             "notes in the completed sequence in the window labelled 'Notes'. \r\nEnter the length of "
                             "the sequence in the window labelled 'Repeat'. \r\nEnter the number of playable notes in "
                             "the sequence in the window labelled 'Beats. \r\nIf this seems confusing, use the "
                             "following example: You want to create a motif having 60 notes. It has a beat of 8 "
                             "notes, which are repeated every 12th note. Thus, there is a silence having a 4 note "
                             "duration.  \r\n") +
                  test::CloseToContinue);
    EXPECT_EQ(tips[11],
              QStringLiteral("Sometimes you would like to insert a space or two between notes, but you need to move "
                             "all the notes on the right-hand side over by the same number of spaces. In a short "
                             "score, you can use the cut/paste function, but in longer scores this would prove "
                             "awkward.\r\nBut it's quite simple to insert one or more spaces by using the 'Insert "
                             "Spaces' function. \r\nEnter the number of spaces in the window on the right-hand side "
                             "of button # 6 ('Insert Spaces'). \r\nClick button # 6 ('Insert Spaces'), to perform the "
                             "function.\r\n") +
                  test::CloseToContinue);
}

TEST_F(EditingLessonTest, SelectionStepSelectsWhateverRanBefore)
{
    struct Case { const char* before; void (*run)(WizardWindow&, ComposerWindow&); };
    const Case cases[] = {
        {"nothing (composer as loaded)", [](WizardWindow&, ComposerWindow&) {}},
        {"step 7 (toggle showing select)", [](WizardWindow& w, ComposerWindow&) { w.L1E_Click(7); }},
        {"step 7 twice", [](WizardWindow& w, ComposerWindow&) { w.L1E_Click(7); w.L1E_Click(7); }},
        {"effects toolbar in front", [](WizardWindow&, ComposerWindow& f) { f.Lb1_Click(19); }},
        {"editing toolbar in front", [](WizardWindow&, ComposerWindow& f) { f.Lb1_Click(20); }},
        {"step 8 itself", [](WizardWindow& w, ComposerWindow&) { w.L1E_Click(8); }},
    };
    WizardWindow& wiz = openTutorial(false);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before);
        wiz.L1E_Click(6);
        k.run(wiz, composer());
        wiz.L1E_Click(8);
        expectSelectedByStep8();
    }
}

TEST_F(EditingLessonTest, CopyWithoutASelectionPastesTheClipAsItWas)
{
    WizardWindow& wiz = openTutorial(false);
    wiz.L1E_Click(6);
    // A clip of steps 4..7 (58 58 58 58) from an earlier copy.
    SelStart = 4;
    MelodyNotes = 4;
    form1().copyIt();
    MelodyNotes = 16;
    ASSERT_EQ(SelStart, -1);
    wiz.L1E_Click(9);   // no selection: nothing copied, the old clip pasted at step 12
    std::vector<int> want = Demo101;
    for (int s = 12; s <= 15; ++s) want[static_cast<size_t>(s)] = 58;
    EXPECT_EQ(notes(0, 40), padded(want, 41));
}

TEST_F(EditingLessonTest, InsertStepAloneSpacesTheDemoSongAndTheDuplicateDoesNothing)
{
    WizardWindow& wiz = openTutorial(false);
    wiz.L1E_Click(6);
    form1().dropEditSnapshot();
    wiz.L1E_Click(12);
    std::vector<int> want(10, -1);
    want.insert(want.end(), Demo101.begin(), Demo101.end());
    want[12] = 56;   // the draw-mode press at column 2, row 14
    EXPECT_EQ(notes(0, 60), padded(want, 61));
    // Nothing was repeated past the song's notes, nothing written before step 0.
    for (int c = 1; c < ChannelCount; ++c) EXPECT_EQ(NoteArray(c, 0), -1) << c;
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(NoteArray.get(0, -1), -1);
    // Undo takes back the insertion (the duplicate kept no undo point of its own).
    ASSERT_TRUE(form1().hasEditSnapshot());
    form1().restoreEditSnapshot();
    std::vector<int> drawn = Demo101;
    drawn[2] = 56;
    EXPECT_EQ(notes(0, 40), padded(drawn, 41));
}

TEST_F(EditingLessonTest, EveryClickEndsInDrawModeWithTheDefaultPointer)
{
    WizardWindow& wiz = openTutorial(false);
    for (int i : {0, 13, -1, 2, 7}) {
        SCOPED_TRACE(i);
        form1().FunctionBut_Click(2);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        wiz.L1E_Click(i);
        EXPECT_EQ(EditMode, 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_TRUE(modals().tips().empty());
}

// The composer with the selection of step 8 over the demo song, for looking
// at: run with MELVORA_SCREENSHOT_DIR set (under Xvfb for real fonts).
TEST_F(EditingLessonTest, Screenshot)
{
    const QString dir = qEnvironmentVariable("MELVORA_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "MELVORA_SCREENSHOT_DIR not set";
    WizardWindow& wiz = openTutorial(false);
    for (int i : {6, 7, 8}) wiz.L1E_Click(i);
    QApplication::processEvents();
    composer().grab().save(dir + QStringLiteral("/editing-lesson-step8.png"));
    wiz.L1E_Click(10);
    QApplication::processEvents();
    composer().grab().save(dir + QStringLiteral("/editing-lesson-step10.png"));
}

} // namespace
} // namespace melvora
