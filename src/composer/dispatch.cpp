/*
 * Maps toolbar and menu button numbers to entries of the shared command table and keeps the toggle
 * state the toolbars are drawn from. A click on either numbered strip is dropped while IsBusy is
 * set; otherwise a known number runs its command, in some cases after changing `state` or globals
 * such as UseNoteInstrument and SelStart, and then `changed` fires so the toolbars redraw from the
 * finished state. The two strips share the playback and toggle helpers, and some Lb1 numbers
 * re-enter Lb1_Click under another number. Menu labels open popups without the busy test or the
 * redraw.
 */
#include "composer/dispatch.h"

#include "composer/commands.h"
#include "platform/clock.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/songstate.h"

#include <memory>

namespace melvora {

namespace {
// Returns the pointer itself by reference, so creating and replacing the dispatcher both act on
// the one function-local static, which starts out null.
std::unique_ptr<CommandDispatch>& dispatchSlot()
{
    static std::unique_ptr<CommandDispatch> d;
    return d;
}
} // namespace

CommandDispatch& composerDispatch()
{
    if (!dispatchSlot()) dispatchSlot() = std::make_unique<CommandDispatch>();
    return *dispatchSlot();
}

// Destroys the previous dispatcher: references taken earlier from composerDispatch() dangle, and
// the `changed` callback has to be set again.
void resetComposerDispatch() { dispatchSlot() = std::make_unique<CommandDispatch>(); }

void CommandDispatch::notify()
{
    // Calling an empty std::function throws, so a dispatcher without a listener skips the call.
    if (changed) changed();
}

// ----------------------------------------------------------- shared pieces

void CommandDispatch::setCheck4(bool on)
{
    // Check4_Click runs only on a real change, and by then `state` already holds the new value.
    if (state.Check4 == on) return;
    state.Check4 = on;
    composerCommands().Check4_Click();
}

void CommandDispatch::toolbarSwitch(FrontToolbar front, int16_t useNoteInstrument, int16_t drawMode)
{
    // The listen test ends before the tool changes. UseNoteInstrument decides what a right press
    // on the melody grid does: 0 erases a note, 1 paints it. Nothing is redrawn here; Lb1_Click
    // notifies once the whole command is done.
    setCheck4(false);
    UseNoteInstrument = useNoteInstrument;
    state.front = front;
    form1().DrawModeFlag = drawMode;
}

// A pause request counts only while a song plays; one left over from an idle
// moment would otherwise turn the next Play into a resume from an old step.
void CommandDispatch::pause()
{
    if (IsPlaying) IsPaused = true;
}

// Stop also drops any pause request still pending.
void CommandDispatch::stop()
{
    composerCommands().PlayAndStop_Click(1);
    // Tested after the click has run: while IsPlaying is still set, IsPaused is left alone.
    if (!IsPlaying) IsPaused = false;
}

void CommandDispatch::playSelection()
{
    // Nested inside a running playback it would end that run: play the
    // selection only from rest.
    if (IsPlaying) return;
    // Held for the whole call, so grid presses are refused, pause() takes effect and a second
    // playSelection returns at once.
    IsPlaying = true;
    composerCommands().PlaySelection();
    IsPlaying = false;
}

void CommandDispatch::togglePosition() { ShowPlayPosition = !ShowPlayPosition; }
void CommandDispatch::toggleLoop() { LoopPlay = !LoopPlay; }

void CommandDispatch::setDrawModeTools(bool drawMode)
{
    // Sets only the look of the controls; DrawModeFlag and the current tool stay as they are. The
    // input flags are the opposite of drawMode.
    state.editInputsEnabled = !drawMode;
    state.editInputsWhite = !drawMode;
    state.drawIconShown = drawMode;
    state.cmd2DrawPicture = drawMode;
    state.editButtonsActive = !drawMode;
    notify();
}

// Cmd2(11): the editing command buttons' draw/select toggle.
void CommandDispatch::toggleEditButtons()
{
    Composer& f = form1();
    ComposerCommands& c = composerCommands();
    // In both branches the flags change before FunctionBut_Click or YieldIfInput is called, so
    // whatever runs inside those calls already finds the new mode.
    if (f.DrawModeFlag == DrawToggle::Select) {
        f.DrawModeFlag = DrawToggle::Draw;
        state.cmd2DrawPicture = true;
        state.editButtonsActive = false;
        state.editInputsEnabled = false;
        state.editInputsWhite = false;
        c.FunctionBut_Click(EditTool::Draw);
    } else {
        f.DrawModeFlag = DrawToggle::Select;
        state.cmd2DrawPicture = false;
        state.editButtonsActive = true;
        state.editInputsEnabled = true;
        state.editInputsWhite = true;
        YieldIfInput();
        c.FunctionBut_Click(EditTool::Select);
        YieldIfInput();
    }
}

// Lb1(25): the function toolbar's draw/select toggle.
void CommandDispatch::toggleFunctionButtons()
{
    Composer& f = form1();
    ComposerCommands& c = composerCommands();
    // -1 means no selection. The selection and play position are dropped whichever way the toggle
    // goes, and the DrawNoteArray at the end brings the grid in line.
    SelStart = -1;
    SelEnd = -1;
    f.PlayPosition = 0;
    if (f.DrawModeFlag == DrawToggle::Draw) {
        f.DrawModeFlag = DrawToggle::Select;
        state.drawIconShown = false;
        state.editInputsEnabled = true;
        YieldIfInput();
        c.FunctionBut_Click(EditTool::Select);
        YieldIfInput();
    } else {
        f.DrawModeFlag = DrawToggle::Draw;
        state.drawIconShown = true;
        state.editInputsEnabled = false;
        c.FunctionBut_Click(EditTool::Draw);
    }
    c.DrawNoteArray();
}

// ------------------------------------------------------------- Cmd2_Click

void CommandDispatch::Cmd2_Click(int Index)
{
    if (IsBusy) return;
    ComposerCommands& c = composerCommands();
    switch (Index) {
    case 1:
        // The undo point has to come before ClearAll, or it would hold the emptied song.
        c.SaveforUndo();
        c.ClearAll();
        c.Label8_Click(0);
        break;
    case 2: c.Command33_Click(); break;
    case 3: c.mSaveAs_Click(); break;
    case 4: c.PlayAndStop_Click(0); break;
    case 5: playSelection(); break;
    case 6: pause(); break;
    case 7: stop(); break;
    case 8: c.RewindBut_Click(); break;
    case 9: togglePosition(); break;
    case 10: toggleLoop(); break;
    case 11: toggleEditButtons(); break;
    case 12: c.copyIt(); break;
    case 13: c.CutBut_Click(); break;
    case 14: c.PasteBut_Click(); break;
    case 15: c.PasteIntoBut_Click(); break;
    case 16: c.InsertColumnBut_Click(state.Txtspc); break;
    case 17:
        CopyFromChannel = state.Check2 ? 0 : 8;
        CopyToChannel = UseNoteInstrument == 1 ? 12 : 7;
        c.CopyNotes(CopyFromChannel, CopyToChannel);
        break;
    // An unknown number leaves without notifying, since nothing changed.
    default: return;
    }
    notify();
}

// -------------------------------------------------------------- Lb1_Click

void CommandDispatch::Lb1_Click(int Index)
{
    if (IsBusy) return;
    // Button 15 opens the tutorial, without the common ending.
    if (Index == 15) {
        composerCommands().showTutorial();
        notify();
        return;
    }
    runLb1(Index);
    // notify comes last, so the toolbars redraw after both the command and EnableControls are
    // done.
    composerCommands().EnableControls();
    notify();
}

void CommandDispatch::runLb1(int Index)
{
    ComposerCommands& c = composerCommands();
    Composer& f = form1();
    switch (Index) {
    case 1:
        // Unlike Cmd2(1), this button also goes back to the draw tool before clearing.
        c.FunctionBut_Click(EditTool::Draw);
        c.SaveforUndo();
        c.ClearAll();
        c.Label8_Click(0);
        break;
    case 2: c.Command33_Click(); break;
    case 3: c.mSaveAs_Click(); break;
    case 4:
        toolbarSwitch(FrontToolbar::MelodyMaker, 0, 0);
        c.FunctionBut_Click(EditTool::Draw);
        c.LayoutChannelPanel();
        break;
    case 5: c.OpenforUndo(); break;
    case 6: c.RewindBut_Click(); break;
    case 7: c.PlayAndStop_Click(0); break;
    case 8: pause(); break;
    case 9: stop(); break;
    case 10: c.Command32_Click(); break;
    case 11: c.showSetup(); break;
    case 12: c.showRecord(); break;
    case 13:
        c.prepareForKeyboard();
        c.OpenSynthesizer();
        break;
    case 14: c.showScoreEditor(); break;
    case 16:
        c.unloadFrminfo();
        c.popupMenu(4);
        break;
    case 17: c.unloadComposer(); break;
    case 18:
        toolbarSwitch(FrontToolbar::MelodyMaker, 0, 0);
        c.FunctionBut_Click(EditTool::Draw);
        break;
    case 19:
        toolbarSwitch(FrontToolbar::Effects, 1, 0);
        c.FunctionBut_Click(EditTool::Draw);
        break;
    case 20:
        toolbarSwitch(FrontToolbar::Editing, 0, 1);
        state.drawIconShown = true;
        c.FunctionBut_Click(EditTool::Draw);
        break;
    case 21: c.ClearEffects(); break;
    case 22:
        // The button shows the state the test is in after the click.
        setCheck4(!state.Check4);
        // Set to 1 whether the test goes on or off; it returns to 0 through toolbarSwitch, as
        // buttons 4, 18 and 20 do.
        UseNoteInstrument = 1;
        state.btn22Pressed = state.Check4;
        break;
    case 23: c.Cmdo_Click(state.txtStart); break;
    case 24: c.OpenforUndo(); break;
    case 25: toggleFunctionButtons(); break;
    case 26:
        c.FunctionBut_Click(EditTool::Select);
        c.copyIt();
        break;
    case 27:
        c.FunctionBut_Click(EditTool::Select);
        c.CutBut_Click();
        break;
    case 28:
    case 29:
        c.FunctionBut_Click(EditTool::Select);
        if (Index == 28) c.PasteIntoBut_Click();
        else c.PasteBut_Click();
        // Cleared only after the paste has run, then redrawn without the selection.
        SelStart = -1;
        SelEnd = -1;
        f.PlayPosition = 0;
        c.DrawNoteArray();
        break;
    case 30: c.InsertColumnBut_Click(state.Txtspc); break;
    case 31:
        // Without a selection there is no block to repeat: the last undo
        // point stays as it was.
        if (SelStart < 0) break;
        c.SaveforUndo();
        c.DuplicateMelody(state.Check5);
        break;
    // The score-editing toolbar's copies of the main strip's buttons.
    case 32: Lb1_Click(1); break;
    // These go through Lb1_Click again, so the inner number gets its own IsBusy test,
    // EnableControls and notify, and the outer call then repeats the ending. Button 35, for
    // example, becomes 7 and runs PlayAndStop_Click(0).
    case 33: Lb1_Click(2); break;
    case 34: Lb1_Click(3); break;
    case 35: Lb1_Click(7); break;
    case 36: playSelection(); break;
    case 37: Lb1_Click(8); break;
    case 38: Lb1_Click(9); break;
    case 39: Lb1_Click(6); break;
    case 41: togglePosition(); break;
    case 42: toggleLoop(); break;
    default: break;   // 40 and unknown numbers: the common ending alone
    }
}

// ------------------------------------------------------------- Lmnu_Click

void CommandDispatch::Lmnu_Click(int Index)
{
    ComposerCommands& c = composerCommands();
    // Runs before the number is looked at, so even an unknown label number does this much.
    c.unloadFrminfo();
    switch (Index) {
    case 1: c.popupMenu(1); break;
    case 2: c.popupMenu(2); break;
    case 3: c.popupMenu(3); break;
    case 4: c.popupMenu(4); break;
    default: break;
    }
}

} // namespace melvora
