// The composer's song side: the fields and public operations of the composer
// window (`form1`) that the song core owns and that every other window calls.
// The composer window implements ComposerView and installs itself with
// setView() while it lives; until then the operations run against a view that
// draws nothing, so they work (and are tested) without any window.
#pragma once

#include "song/composerview.h"
#include "song/playmachinery.h"
#include "song/songstate.h"

#include <QString>
#include <array>
#include <cstdint>

namespace melvora {

class Composer : public PlayMachinery {
public:
    Composer();
    ~Composer();
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    // The composer window, or the view that draws nothing.
    ComposerView& view() const { return view_ ? *view_ : nullView_; }
    // The composer window installs itself; nullptr when it goes.
    void setView(ComposerView* v) { view_ = v; }
    bool hasWindow() const { return view_ != nullptr; }

    // ---------------------------------------------------------------- fields
    int PlayStep = 0;              // the step being played (32-bit)
    int16_t PlayChannel = 0;       // channel of the next note to sound or stop
    std::array<int16_t, ChannelCount> PercFlag{};   // channel sounds percussion (-1/0)
    std::array<int16_t, ChannelCount> PercKey{};    // its percussion key
    int16_t PlayPosition = 0;      // cursor step: last click, pause/resume step, selection start
    int16_t FirstStep = 0;         // first step shown in the grids
    int16_t LastStep = 0;          // last step shown
    int16_t StepSpan = 0;          // number of shown steps less one
    int16_t HalfStepSpan = 0;      // (StepSpan + 1) \ 2
    int16_t MouseColumn = 0;       // view column of the last press
    int16_t SoundColumn = 0;       // view column of the auditioned note
    int16_t SelStartView = 0;      // first shown step when the selection began
    int16_t SelEndCopy = 0;        // step of the selection's release
    bool GridRedrawn = false;
    bool SuppressGridRedraw = false;
    // First chord row of the MIDI export: 1 after load and clear, raised as
    // channels are selected and notes drawn; reading a song does not change it.
    int16_t HighestChannel = 1;
    int16_t HighestChordChannel = 0;
    std::array<int16_t, ChannelCount> ChannelInstrument{};
    int16_t UndoChannel = -1;      // channel held by the undo snapshot; -1 none
    bool SongChanged = false;
    int PlayWatch = 0;             // stopwatch index of playback
    int MidiDeviceId = -1;         // last device read from "Devices"
    int MidiOpenResult = 0;        // result of the last reset/close/open of Device_Click
    QString UndoFileName;          // Songs/temp.sng

    // ------------------------------------------- song state (FindEndOfSong &c.)
    void FindEndOfSong();
    void ClearNoteArrays();
    // A new, empty song: every song array emptied, selection and marks cleared.
    void ClearAll();
    void ClearThisArray();

    // --------------------------------------------------------------- song files
    void SavePoliFile();
    // True when the file was read into the song; otherwise the song is kept
    // and the user told why.
    bool OpenPoliFile(const QString& FileName);

    // ------------------------------------------------------------ File commands
    // Save As: a song file or a MIDI file by the file type chosen in the dialog.
    void mSaveAs_Click();
    void Command34_Click();
    // Open a song file.
    void Command33_Click();
    // Reads a demo song in the 28-line layout.
    void OpenFile(const QString& FileName);
    // The one-channel undo snapshot (Songs/temp.sng) and its restore; the
    // restore always reads UndoFileName.
    void SaveforUndo();
    void OpenforUndo(const QString& FileName);
    // -------------------------------------------------------------- MIDI device
    // Puts Channel on instrument Program (programs 0..127 are sent with a bank
    // select; percussion codes 128+ only set PercFlag/PercKey).
    void ChangeInstrument(int Program, int Channel);
    // (Re)opens the output device from the setting "Devices", with fallbacks.
    void Device_Click(int Index);
    // "Stop all sound": ends playback, reopens the device, resends the instrument.
    void Command32_Click();

    // ------------------------------------------------------------ MIDI export
    // Writes the song as a Standard MIDI File named CurrentFileName.
    void MidiFile();
    long MidiPos = 0;              // bytes of the last exported image

    // ---------------------------------------------------------------- chords
    void SelectChord(int Index);

    // ------------------------------------------------------------ Note sounding
    int16_t NoteKey = 0;           // MIDI key of the note being sounded or stopped
    int16_t SendChannel = 0;       // MIDI channel it goes to: its own, or 9 for percussion
    void Startnote(int Row, int Channel);
    void StopNote(int Row);
    void StartNoteBtnDn(int Row);
    void StopNoteBtnUp(int Row);
    void StopNoteAt();

    // ----------------------------------------------------------------- Playback
    void PlayAndStop_Click(int Index);
    void RewindBut_Click();
    void PlaySong2();
    void PlaySelection();
    void PlayNotes();
    void DisableControls();
    void EnableControls();

private:
    // Steps of a playback run (playback.cpp).
    void FollowPlayPosition();
    void placeViewForPlay(int step, bool selection);
    void preparePass(bool selection);
    void restartPass();
    bool startPassClock();
    bool waitForNextStep();
    void waitOneMoreStep();
    void stopLastNotes();
    void showStudioProgress(int count);
    // Chord tones and key choice of note sounding (notesound.cpp).
    void releaseChordTones(int c);
    void soundChordTones(int c, int k, int root, int velocity);
    void pickKeyAndChannel(int c, int Row);
    void keyOfSoundingNote(int c, int Row);

    ComposerView* view_ = nullptr;
    mutable NullComposerView nullView_;
};

// The composer's song side (one for the whole program).
Composer& form1();
// A fresh composer at start values, without a window (tests).
void resetForm1();

} // namespace melvora
