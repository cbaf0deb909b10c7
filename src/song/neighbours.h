// The windows above the song core that it has to call: one small interface
// each, with the members those calls use. Each window installs itself in its
// slot when it loads and leaves when it unloads; until then the slot answers
// with a stand-in that does nothing (the window is not there to show
// anything), so the song core never has to ask whether a window exists.
#pragma once

#include "platform/slot.h"

#include <QString>

class QWidget;

namespace melvora {

// The recording studio `Record`: the run's progress bar and status, and the
// recording that a run's end stops.
class RecordWindow {
public:
    virtual ~RecordWindow() = default;
    virtual int P2Width() { return 0; }                   // width of the progress frame P2
    virtual void setL2Width(int /*width*/) {}             // width of the progress bar L2
    virtual void setStatus(const QString& /*caption*/) {} // caption of Status
    virtual void CmdStopRecording_Click() {}              // stops and saves the recording
    virtual void Hide() {}
    // Shows the studio modeless, owned by the composer.
    virtual void showOwnedByComposer() {}
    // Shows the studio modeless, owned by the keyboard window, with the
    // keyboard chosen as the source of a recording and the song and
    // MIDI-file sources disabled.
    virtual void showForKeyboard(QWidget* /*keyboard*/) {}
    // The program is about to end by Exit or the close box: a recording the
    // studio keeps after a failed save is saved elsewhere first, asked of
    // the user. False when the user chose to stay (the recording stays).
    virtual bool keepRecordingBeforeEnd() { return true; }
    // The program ends by a quit signal, where nobody answers a question: a
    // recording still running is stopped and saved, and one that cannot be
    // saved where it was meant to go is put in the data folder, without a
    // message box.
    virtual void keepRecordingAtQuitSignal() {}
};

// The keyboard window `frmsynth`.
class SynthWindow {
public:
    virtual ~SynthWindow() = default;
    // Shows the keyboard modeless, owned by the composer.
    virtual void showOwnedByComposer() {}
    // Gives the keyboard the input focus (the recording studio's keyboard
    // source, after showing it).
    virtual void SetFocus() {}
    // Selects the chord option button optChord(ChordType) without running its handler.
    virtual void selectOptChord(int /*ChordType*/) {}
    // Docking to the composer (screen twips): the keyboard's height, one move
    // of left, top and width, and a move of the top alone.
    virtual int heightTwips() const { return 0; }
    virtual void moveTwips(int /*left*/, int /*top*/, int /*width*/) {}
    virtual void moveTopTwips(int /*top*/) {}
    // The keyboard's toolbar buttons 1..15 (14 is help); other numbers do nothing.
    virtual void Lb1_Click(int /*Index*/) {}
    // The menus' panel step: the window ends 10 pixels below its toolbar area
    // Picture2, which is shown with the panel in front (0 setup Picture16,
    // 1 composing Picture17, 2 first sound panel Picture19, 3 second sound
    // panel Picture4).
    virtual void showToolbarPanel(int /*panel*/) {}
    // Closes the keyboard (its unload saves placement and options).
    virtual void Unload() {}
};

// The tutorial `Wiz`.
class WizWindow {
public:
    virtual ~WizWindow() = default;
    virtual void Hide() {}
    // Shows the tutorial modeless, owned by the composer.
    virtual void showOwnedByComposer() {}
};

// The song setup window `frmsetup`: its device list.
class SetupWindow {
public:
    virtual ~SetupWindow() = default;
    // Selects the list's first entry, "MIDI Mapper" (Combo2.ListIndex = 0),
    // which runs the list's click handler when the selection changes.
    virtual void selectMidiMapper() {}
    // After the song was cleared: channel 0 chosen (TrackSel_MouseDown and
    // TrackSel_Click of channel 0), the chord and strum boxes of channels
    // 0..12 unchecked, and the option TrackSel(0) set.
    virtual void resetChannelChoices() {}
};

// The composer window as the opener starts it: composerWindow().load() creates
// it (its load closes the opener), then Show().
class Form1Window {
public:
    virtual ~Form1Window() = default;
    virtual void Show() {}
};

// The score editor `MDIScore`, as the composer's score button opens it:
// scoreWindow().load() creates and loads it, then Show() shows it owned by
// the composer.
class ScoreEditorWindow {
public:
    virtual ~ScoreEditorWindow() = default;
    virtual void Show() {}
    // What the menu holder's score menus call. Lb1_Click: the toolbar
    // buttons (1 new score, 2 open score, 3 save score as, 4 open lyrics,
    // 7 reset score and text, 10 save lyrics). Lmnu_Click: the option band
    // (4 collapsed, 8 expanded, 5..7 the panels Pic2, Pic3, Pic4 in front).
    virtual void Lb1_Click(int /*Index*/) {}
    virtual void Lmnu_Click(int /*Index*/) {}
    virtual void mnuNotes_Click() {}
    virtual void mnuAddPage_Click() {}
    virtual void mnuAddText_Click() {}
    virtual void mnuText_Click() {}
    virtual void mnuClose_Click() {}
    // The key lives in the editor's document: position 0..11 of its key list
    // (C, G, D, A, E, B, F, B flat, E flat, A flat, D flat, G flat), -1 none.
    virtual void selectKey(int /*position*/) {}
    virtual int keyIndex() const { return 0; }
};

WindowSlot<RecordWindow>& Record();
WindowSlot<SynthWindow>& frmsynth();
WindowSlot<WizWindow>& Wiz();
WindowSlot<SetupWindow>& frmsetupWindow();
WindowSlot<Form1Window>& composerWindow();
WindowSlot<ScoreEditorWindow>& scoreWindow();

// Every slot back to its stand-in, no creators (tests).
void resetNeighbours();

} // namespace melvora
