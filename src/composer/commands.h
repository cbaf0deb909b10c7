// The operations behind the composer's command buttons, in one table shared by
// the toolbar buttons, the menu holder and the tutorial (they all go through
// the dispatchers of dispatch.h, which call these). The default entries call
// the song core, the edit engine and the other windows; tests install a
// recording table with setComposerCommands().
#pragma once

#include <QString>

namespace melvora {

class ComposerCommands {
public:
    virtual ~ComposerCommands() = default;

    // ---- song core: files, undo, playback
    virtual void SaveforUndo();
    virtual void OpenforUndo();               // reads the composer's UndoFileName
    virtual void Command33_Click();           // open a song
    virtual void mSaveAs_Click();             // save as song or MIDI file
    virtual void PlayAndStop_Click(int Index);
    virtual void PlaySelection();
    virtual void RewindBut_Click();
    virtual void Command32_Click();           // stop all sound
    virtual void EnableControls();
    virtual void OpenSynthesizer();

    // ---- edit engine
    virtual void FunctionBut_Click(int Index);
    virtual void copyIt();
    virtual void CutBut_Click();
    virtual void PasteBut_Click();
    virtual void PasteIntoBut_Click();
    virtual void InsertColumnBut_Click(const QString& Txtspc);
    virtual void ClearAll();
    virtual void ClearEffects();
    virtual void CopyNotes(int FromChannel, int ToChannel);
    virtual void DuplicateMelody(bool MelodyChecked);
    virtual void Cmdo_Click(const QString& txtStart);

    // ---- the composer window and its neighbours
    virtual void Label8_Click(int Index);     // channel Index becomes the active one
    virtual void DrawNoteArray();
    virtual void LayoutChannelPanel();
    virtual void Check4_Click();              // static note test box changed
    virtual void showSetup();                 // song setup window, modeless
    virtual void showRecord();                // recording studio
    virtual void showScoreEditor();           // score editor, opened afresh
    virtual void showTutorial();              // tutorial
    // Window adjustment before the keyboard opens: a closed channel panel is
    // left alone, an open one is folded; a window lower than 600 twips moves up.
    virtual void prepareForKeyboard();
    virtual void unloadFrminfo();
    // Pops up menu n of the menu holder: 1 File, 2 Edit, 3 Tools, 4 Help.
    virtual void popupMenu(int n);
    virtual void unloadComposer();
};

// The table in use (the default one unless a test installed its own).
ComposerCommands& composerCommands();
// Installs `table` (nullptr: back to the default one).
void setComposerCommands(ComposerCommands* table);

} // namespace melvora
