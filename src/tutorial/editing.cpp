// The Editing lesson: single notes drawn, erased and redrawn on the melody
// grid, then groups of notes of the demo song 101 selected, copied, cut,
// pasted, repeated and moved apart with the score-editing toolbar. Every
// click ends with the composer in draw mode and the default pointer (step 8
// excepted: it leaves select mode on, as its toolbar shows).
#include "composer/composerwindow.h"
#include "composer/toolbars.h"
#include "platform/clock.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonstep.h"
#include "tutorial/stepuses.h"

#include <QApplication>
#include <QLineEdit>
#include <initializer_list>
#include <optional>

namespace melvora {

namespace {

// The application-wide pointer back to the default.
void defaultPointer()
{
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void down(LessonStep& step, int Button, double X, double Y)
{
    step.onComposer([=](ComposerWindow& f) { f.MusicBox_MouseDown(Button, ShiftKey::None, X, Y); });
}
void move(LessonStep& step, int Button, double X, double Y)
{
    step.onComposer([=](ComposerWindow& f) { f.MusicBox_MouseMove(Button, ShiftKey::None, X, Y); });
}
void up(LessonStep& step, int Button, double X, double Y)
{
    step.onComposer([=](ComposerWindow& f) { f.MusicBox_MouseUp(Button, ShiftKey::None, X, Y); });
}
void yield(LessonStep& step)
{
    step.act([] { YieldIfInput(); });
}

struct Point { double X, Y; };

// Clicks of one button on the melody grid: press, yield, release, pause.
void clickNotes(LessonStep& step, int Button, std::initializer_list<Point> points)
{
    for (const Point& p : points) {
        down(step, Button, p.X, p.Y);
        yield(step);
        up(step, Button, p.X, p.Y);
        step.pause();
    }
}

// A left-button drag on the melody grid from `from` to `to`, with the waits
// the user's hand takes.
void dragNotes(LessonStep& step, Point from, Point to)
{
    down(step, MouseButton::Left, from.X, from.Y);
    yield(step);
    move(step, MouseButton::Left, from.X, from.Y);
    step.pause();
    move(step, MouseButton::Left, to.X, to.Y);
    yield(step);
    up(step, MouseButton::Left, to.X, to.Y);
}

const QString ReplicateTipTail =
    QStringLiteral("Next, set the total number of notes in the completed sequence in the window labelled 'Notes'. ") +
    CRLF + QStringLiteral("Enter the length of the sequence in the window labelled 'Repeat'. ") + CRLF +
    QStringLiteral("Enter the number of playable notes in the sequence in the window labelled 'Beats. ") + CRLF +
    QStringLiteral("If this seems confusing, use the following example: You want to create a motif having 60 notes. "
                   "It has a beat of 8 notes, which are repeated every 12th note. Thus, there is a silence having a 4 "
                   "note duration.  ") +
    CRLF;

// The busy pointer while the lesson works the grid for the user; it goes at
// the end of the click whatever the step did.
class Hourglass {
public:
    explicit Hourglass(LessonStep& step) : step_(step) {}
    void show() { step_.act([this] { busy_.emplace(); }); }
    void hide() { step_.act([this] { busy_.reset(); }); }

private:
    LessonStep& step_;
    std::optional<BusyPointer> busy_;
};

// Steps 1 to 5: single notes drawn, erased, redrawn and given another
// instrument.
void singleNoteStep(WizardWindow& w, LessonStep& step, Hourglass& hourglass, int Index)
{
    const QString close = CloseThisWindow;
    switch (Index) {
    case 1:
        step.tip(QStringLiteral("Click the second button on the toolbar to open a score file. You can simply draw "
                                "some notes on the tableau instead.") +
                 CRLF + close);
        step.replacesSong();   // the routine clears the song first
        step.act([&w] { w.Drawnotes1(); });
        break;
    case 2:
        step.tip(QStringLiteral("Editing one note at a time is a simple process of using the mouse to replace "
                                "notes. ") +
                 CRLF + close);
        break;
    case 3:
        step.tip(QStringLiteral("To delete an individual note, move your cursor into the column space occupied by "
                                "the note tobe deleted.") +
                 CRLF + QStringLiteral("Then click the right mouse button to delete the note.") + CRLF + close);
        hourglass.show();
        clickNotes(step, MouseButton::Right, {{89, 115}, {100, 134}, {115, 163}});
        hourglass.hide();
        break;
    case 4:
        step.tip(QStringLiteral("To edit an individual note, move your cursor into the column space occupied by the "
                                "note to be edited.") +
                 CRLF +
                 QStringLiteral("Then click the left mouse button to draw a new note to replace the old one. Notice "
                                "that you can replace a note completely, or partially, if it's a long note.") +
                 CRLF + close);
        hourglass.show();
        clickNotes(step, MouseButton::Left, {{89, 115}, {100, 115}, {115, 115}});
        hourglass.hide();
        break;
    case 5:
        step.tip(QStringLiteral("Select an instrument using the drop-down selector in the setup toolbar.") + CRLF +
                 close);
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(19); });
        step.act([] { frmsetup().Combo1_Click(); });
        hourglass.show();
        clickNotes(step, MouseButton::Left, {{89, 115}, {100, 115}, {115, 115}});
        hourglass.hide();
        step.setupToFront();
        break;
    default: break;
    }
}

// Steps 6 to 8: the demo song, the editing toolbar in select mode and a
// selection dragged over the grid.
void selectionStep(LessonStep& step, Hourglass& hourglass, int Index)
{
    const QString close = CloseThisWindow;
    switch (Index) {
    case 6:
        step.tip(QStringLiteral("Editing a group of notes can be done effectively, by using the Editing toolbar.") +
                 CRLF +
                 QStringLiteral("First, open the Editing toolbar by clicking button # 10 on the main toolbar.") +
                 CRLF + close);
        step.loadDemoSong(QStringLiteral("101.sng"));
        break;
    case 7:
        step.tip(QStringLiteral("First, activate the editing mode by clicking the first button in the upper row of "
                                "the editing toolbar.. ") +
                 CRLF +
                 QStringLiteral("Notice that the icon changes to a hand pointer, replacing a pencil, indicating that "
                                "the editing mode is activated. Notice also that the five editing buttons to the "
                                "right of the Mode button have been enabled.") +
                 CRLF + close);
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(20); });
        step.pause();
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(25); });
        step.pause();
        break;
    case 8:
        step.tip(QStringLiteral("To select a group of notes to be edited, place the cursor on the starting note, "
                                "click the right mouse button, and drag the mouse over the tableau until the end "
                                "note has been included. A colored column shows the selected notes. Both the "
                                "instument group and percussion group are included, although only the instument "
                                "selection is colored. ") +
                 CRLF + close);
        hourglass.show();
        step.act([] {
            SelStart = 12;
            SelEnd = 18;
        });
        step.onComposer([](ComposerWindow& f) { f.DrawNoteArray(); });
        step.act([] { form1().FunctionBut_Click(EditTool::Select); });
        // The toggle is pressed to show select. When it shows select already
        // (after step 7, or after the effects toolbar came to the front) one
        // press would turn draw mode on and the drag below would draw a note
        // over the song: it is pressed through draw back to select then.
        step.onComposer([](ComposerWindow& f) {
            if (form1().DrawModeFlag != DrawToggle::Draw) f.Cmd2_Click(11);
        });
        step.onComposer([](ComposerWindow& f) { f.Cmd2_Click(11); });
        step.pause();
        dragNotes(step, {23, 115}, {89, 115});
        hourglass.hide();
        break;
    default: break;
    }
}

// Steps 9 to 12: the selection pasted over notes and into them, a motif
// repeated and spaces inserted.
void groupEditStep(LessonStep& step, Hourglass& hourglass, int Index)
{
    const QString close = CloseThisWindow;
    switch (Index) {
    case 9:
        step.tip(QStringLiteral("To paste a selection to another location, overwriting any other notes already "
                                "there, place the cursor on the starting point of the new location, and click the "
                                "left mouse button. A colored column shows the new starting point. ") +
                 CRLF + QStringLiteral("Next, click button #4, 'Paste/Overwrtie' to perform the function.") + close);
        step.act([] { form1().FunctionBut_Click(EditTool::Select); });
        step.act([] { form1().copyIt(); });
        step.pause();
        down(step, MouseButton::Left, 145, 132);
        yield(step);
        up(step, MouseButton::Left, 145, 132);
        step.pause();
        step.act([] { form1().PasteBut_Click(); });
        step.act([] { form1().FunctionBut_Click(EditTool::Draw); });
        break;
    case 10:
        step.tip(QStringLiteral("To paste a selection to another location, inserting it between any other notes "
                                "already there, place the cursor on the starting point of the new location, and "
                                "click the left mouse button. A colored column shows the new starting point. ") +
                 CRLF + QStringLiteral("Next, click button #4, 'Paste/Overwrtie' to perform the function.") + close);
        hourglass.show();
        step.act([] { form1().FunctionBut_Click(EditTool::Select); });
        dragNotes(step, {8, 115}, {76, 115});
        step.act([] { form1().CutBut_Click(); });
        step.pause();
        dragNotes(step, {135, 115}, {140, 115});
        hourglass.hide();
        step.act([] { form1().PasteIntoBut_Click(); });
        step.act([] { form1().FunctionBut_Click(EditTool::Draw); });
        break;
    case 11:
        step.tip(QStringLiteral("Using the Dudor Aduvo or the Editor tou can create a rhythmic motif by duplicating "
                                "a sequence of notes over and over. To duplicate or clone a sequence of notes many "
                                "times over, create the motif you want to duplicate first.. ") +
                 CRLF + ReplicateTipTail + close);
        hourglass.show();
        step.pause();
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(23); });
        hourglass.hide();
        break;
    case 12:
        step.tip(QStringLiteral("Sometimes you would like to insert a space or two between notes, but you need to "
                                "move all the notes on the right-hand side over by the same number of spaces. In a "
                                "short score, you can use the cut/paste function, but in longer scores this would "
                                "prove awkward.") +
                 CRLF +
                 QStringLiteral("But it's quite simple to insert one or more spaces by using the 'Insert Spaces' "
                                "function. ") +
                 CRLF +
                 QStringLiteral("Enter the number of spaces in the window on the right-hand side of button # 6 "
                                "('Insert Spaces'). ") +
                 CRLF + QStringLiteral("Click button # 6 ('Insert Spaces'), to perform the function.") + CRLF + close);
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(20); });
        step.pause();
        step.onComposer([](ComposerWindow& f) { f.toolbars->Txtspc->setText(QStringLiteral("10")); });
        hourglass.show();
        down(step, MouseButton::Left, 33, 115);
        step.pause();
        up(step, MouseButton::Left, 33, 115);
        hourglass.hide();
        step.pause();
        step.onComposer([](ComposerWindow& f) { form1().InsertColumnBut_Click(f.toolbars->Txtspc->text()); });
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(31); });
        break;
    default: break;
    }
}

} // namespace

// What each step draws on and points at: the notes on the grid, and where
// its own presses fall (grid pixels, from the points the steps press).
namespace {
// Steps 3 to 5 press single notes from (89, 115) down to (115, 163).
constexpr QRect SingleNotes(QPoint(89, 115), QPoint(115, 163));
// Step 8 selects from 23 to 89; step 9 pastes at (145, 132); step 10 cuts 8
// to 76 and pastes it into 140, which carries the notes to 140 + 68; steps
// 11 and 12 repeat the motif and insert spaces from 33 on.
constexpr QRect Selected(QPoint(23, 115), QPoint(89, 115));
constexpr QRect Pasted(QPoint(23, 115), QPoint(145, 132));
constexpr QRect CutAndPasted(QPoint(8, 115), QPoint(140 + 76 - 8, 115));
constexpr QRect Spaced(QPoint(33, 115), QPoint(140 + 76 - 8, 115));
constexpr StepUse EditingUses[] = {
    {1, Draws::DemoMelody | Draws::NotesShown},                      // "1. Draw a few notes...."
    {2, Draws::NotesShown},                                          // "2. Editing one note at a time"
    {3, Draws::NotesShown, nullptr, SingleNotes},                    // "a. Delete single notes"
    {4, Draws::NotesShown, nullptr, SingleNotes},                    // "b. Edit single notes"
    {5, Draws::NotesShown | Draws::EffectsToolbar, nullptr, SingleNotes},   // "c. Change the instrument"
    {6, Draws::NotesShown, "101.sng"},                               // "3. Edit groups of notes at a time"
    {7, Draws::NotesShown},                                          // "a. Activate Editing mode"
    {8, Draws::NotesShown, nullptr, Selected},                       // "b. Select a group of notes"
    {9, Draws::NotesShown, nullptr, Pasted},                         // "c. Copy/paste a group of notes"
    {10, Draws::NotesShown, nullptr, CutAndPasted},                  // "d. Cut/paste a group of notes"
    {11, Draws::NotesShown, nullptr, CutAndPasted},                  // "e. Replicate a group of notes"
    {12, Draws::NotesShown, nullptr, Spaced},                        // "f. Insert space(s)"
};
} // namespace

std::span<const StepUse> editingUses() { return EditingUses; }

void WizardWindow::L1E_Click(int Index)
{
    LessonStep step(*this, Lesson::Editing, Index);
    if (!step.runs()) {
        // A number that names no step still gets the common ending; a second
        // click on a step that is running now is ignored.
        if (steps(Lesson::Editing).count(Index) == 0) {
            step.act([] { form1().FunctionBut_Click(EditTool::Draw); });
            step.act([] { defaultPointer(); });
        }
        return;
    }
    Hourglass hourglass(step);
    if (Index <= 5) singleNoteStep(*this, step, hourglass, Index);
    else if (Index <= 8) selectionStep(step, hourglass, Index);
    else groupEditStep(step, hourglass, Index);
    // The common ending; after step 8 select mode stays on, as the toolbar
    // shows it.
    if (Index != 8) step.act([] { form1().FunctionBut_Click(EditTool::Draw); });
    step.act([] { defaultPointer(); });
}

} // namespace melvora
