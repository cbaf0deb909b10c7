// The composer's song-facing side: the fields and public operations of the
// composer window (`form1`) that the song core owns and that every other window
// calls, plus the view hooks through which those operations reach the grids.
//
// The composer window itself derives from Composer and overrides the view
// hooks; until it exists, form1() is a Composer whose hooks do nothing, so the
// song operations run (and are tested) without any window.
#pragma once

#include "song/songstate.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class QWidget;

namespace melvora {

class Composer {
public:
    Composer();
    virtual ~Composer();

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
    // Window services of the file commands (no window: nothing to do).
    virtual QWidget* dialogOwner() { return nullptr; }
    virtual void bringToFront() {}
    virtual void setBusyPointer(bool /*busy*/) {}

    // ------------------------------------- Instrument picker and setup window
    // The composer's controls and handlers these windows reach.
    QString Text5;                                   // note-instrument box
    virtual void setText5(const QString& text) { Text5 = text; }
    virtual void TrackSel_Click(int /*Index*/) {}    // composer's channel selection
    virtual void Combo5_Click() {}                   // applies Instrument2
    // Paints the polynote selector Pic3 in a channel colour (0xRRGGBB).
    virtual void paintChordSelector(uint32_t rgb) { chordSelectorColour = rgb; }
    uint32_t chordSelectorColour = 0xFFFFFFFF;       // last colour painted (no window)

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
    // Chord tones sounded per channel and not yet released, so that a chord
    // held over several steps is released key by key whatever the chord
    // intervals are by then.
    std::array<std::vector<int16_t>, ChannelCount> SoundingChordKeys{};
    // The row, key and MIDI channel each channel's note was sounded with, so
    // that its release names that key and channel whatever instrument or drum
    // the channel has been given since. Row -1: none recorded.
    struct SoundingNote {
        int16_t row = -1;
        int16_t key = 0;
        int16_t midiChannel = 0;
    };
    std::array<SoundingNote, ChannelCount> SoundingNotes{};
    // Note releases per channel. The strum waits run the event loop, so a
    // release can come in while a chord is still being strummed; the strum
    // then sounds no further tone.
    std::array<uint32_t, ChannelCount> NoteReleases{};
    void Startnote(int Row, int Channel);
    void StopNote(int Row);
    void StartNoteBtnDn(int Row);
    void StopNoteBtnUp(int Row);
    void StopNoteAt();

    // ----------------------------------------------------------------- Playback
    std::array<int16_t, ChannelCount> LastNoteValue{};   // NoteArray value of the previous step
    std::array<int16_t, ChannelCount> LastInstrument{};  // instrument last sent in this run
    bool PlayingSelection = false;
    int16_t MarkerColumn = 0;      // view column of the play-position marker
    bool ColumnSaved = false;      // a column image is saved for the marker
    int PlayCount = 0;             // steps played in this song run (studio progress)
    double PlayPassStart = 0.0;    // clock time from which the current pass's steps are due
    void PlayAndStop_Click(int Index);
    void RewindBut_Click();
    void PlaySong2();
    void PlaySelection();
    void PlayNotes();
    void DisableControls();
    void EnableControls();
    void cmdStop_Click() {}
private:
    void FollowPlayPosition();
    void placeViewForPlay(int step, bool selection);
    void preparePass(bool selection);
    void restartPass();
    bool startPassClock();
    bool waitForNextStep();
    void waitOneMoreStep();
    void stopLastNotes();
    void showStudioProgress(int count);
    void releaseChordTones(int c);
    void soundChordTones(int c, int k, int root, int velocity);
    void pickKeyAndChannel(int c, int Row);
    void keyOfSoundingNote(int c, int Row);
    double passStepTime_ = 0.0;    // step time of the current pass, seconds
    long passSteps_ = 0;           // steps waited for since PlayPassStart
public:

    // ---------------------------------------------------------- view hooks
    // The composer window overrides these; by default they do nothing.
    virtual void DrawNoteArray() {}
    virtual void DrawBeatArray() {}
    virtual void PrintTopBar() {}
    virtual void Form_Resize() {}
    virtual void GetColumn(int /*Col*/) {}
    virtual void PutColumn(int /*Col*/) {}
    virtual void domodgraph() {}
    virtual void Isnotes() {}
    virtual void Combo1_Click() {}
    virtual void Combo3_Click() {}
    // Composer controls the song operations set.
    virtual void setNoteCountCaption(const QString& text) { noteCountCaption = text; }   // LblNumnotes
    virtual void setChannelIndicator(int /*c*/, bool /*shown*/) {}    // LblActiveChannel(c)
    virtual void setChannelLabelMark(int /*c*/, int /*style*/) {}     // Label8(c) mark
    virtual void setChordCaption(const QString& text) { chordCaption = text; }          // Label7
    virtual void setChordListIndex(int /*index*/) {}                  // Combo3.ListIndex
    // The melody grid's inner width in pixels (the composer's layout).
    virtual int gridInnerWidth() const { return 1000; }
    virtual void setScrollMax(int /*max*/) {}                        // HScroll1.Max
    virtual void setScrollValue(int /*value*/) {}                    // HScroll1.Value
    virtual int beatboxHeight() const { return beatboxHeight_; }
    virtual void setBeatboxHeight(int h) { beatboxHeight_ = h; }
    virtual void setBeatboxVisible(bool /*visible*/) {}
    virtual void repaintGrids() {}
    virtual void setGridsEnabled(bool /*enabled*/) {}
    // The play-position marker: a 4-pixel bar at x = Col * 12 over the melody
    // grid's height, colour &HC0C0FF.
    virtual void drawPlayMarker(int /*Col*/) {}

    // Observable state of the default hooks (tests read these).
    QString noteCountCaption;
    QString chordCaption;

protected:
    int beatboxHeight_ = 0;
};

// The composer window (or, before it exists, the window-less composer).
Composer& form1();
// Installs the composer window; nullptr goes back to a window-less composer.
void setForm1(Composer* c);
// Window-less composer back to start values (tests).
void resetForm1();

} // namespace melvora
