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
    int16_t HighestChannel = 1;    // highest channel playback goes through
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
    void OpenPoliFile(const QString& FileName);

    // ---------------------------------------------------------------- chords
    void SelectChord(int Index);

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
    virtual void EnableControls() {}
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
