// The composer's command dispatch: the editing command buttons Cmd2(1..17),
// the skinned function buttons Lb1(1..42) and the menu-bar labels Lmnu(1..4).
// Button numbers are the public interface: the menu holder and the tutorial
// call Cmd2_Click / Lb1_Click with the number of the button they stand for.
// Every command runs an entry of the shared command table (commands.h); the
// state the toggles keep (which toolbar is in front, the editing inputs'
// enabled look, the static note test) lives here, and the toolbars redraw
// from it when `changed` fires.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace melvora {

// Toolbars that can be brought to the front of the bottom panel.
enum class FrontToolbar { MelodyMaker = 1, Effects = 2, Editing = 4 };

struct CommandPanelState {
    bool Check2 = false;             // "Edit All Tracks": duplicate takes melody channels too
    bool Check4 = false;             // static note test
    bool Check5 = true;              // "Melody" box of the function toolbar's duplicate
    FrontToolbar front = FrontToolbar::MelodyMaker;
    // Select-mode inputs of the editing toolbar (Txtspc, Txtnotes, Txtbeats,
    // Txtrepeat, VScroll4, Label6(0..1), Check1, Check2).
    bool editInputsEnabled = false;
    bool editInputsWhite = false;    // white background (select mode) or button face
    bool drawIconShown = true;       // Ipic(25) shown, Imgdown hidden
    bool cmd2DrawPicture = true;     // Cmd2(11) shows Imgup (draw) or Imgdown (select)
    bool editButtonsActive = false;  // Cmd2(12..17) active pictures (select mode)
    bool btn22Pressed = false;       // face of the static note test button
    QString Txtspc = QStringLiteral("1");   // "Insert # of spaces"
    QString txtStart = QStringLiteral("0"); // Melody Maker "Start at"
};

class CommandDispatch {
public:
    CommandPanelState state;
    // Fired after every command that may change what the toolbars show.
    std::function<void()> changed;

    void Cmd2_Click(int Index);
    void Lb1_Click(int Index);
    void Lmnu_Click(int Index);

    // Draw-mode look of the editing controls, as ClearAll leaves them.
    void setDrawModeTools(bool drawMode);

private:
    void runLb1(int Index);
    void setCheck4(bool on);
    void toolbarSwitch(FrontToolbar front, int16_t useNoteInstrument, int16_t drawMode);
    void togglePosition();
    void toggleLoop();
    void toggleEditButtons();
    void toggleFunctionButtons();
    void pause();
    void stop();
    void playSelection();
    void notify();
};

// The composer's dispatcher (one for the program).
CommandDispatch& composerDispatch();
// A fresh dispatcher at start values (tests).
void resetComposerDispatch();

} // namespace melvora
