// The composer's song side: the fields and public operations of the composer
// window (`form1`) that the song core owns and that every other window calls.
// The composer window implements ComposerView and installs itself with
// setView() while it lives; until then the operations run against a view that
// draws nothing, so they work (and are tested) without any window.
#pragma once

#include "song/composerview.h"
#include "song/playmachinery.h"
#include "song/songrun.h"
#include "song/songstate.h"

#include "platform/savequeue.h"

#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <optional>

namespace melvora {

class EditSnapshot;

// The editing toolbar's draw/select toggle (DrawModeFlag).
namespace DrawToggle {
constexpr int16_t Select = 0, Draw = 1;
}

// The composer's changed mark (`SongChanged`): set when the song changes,
// cleared when it is saved, opened or cleared. It also tells whose changes
// they are: those made while a lesson step of the tutorial runs are the
// lesson's own; the others are the user's until a question about saving
// them has been answered.
class ChangeMark {
public:
    ChangeMark& operator=(bool changed)
    {
        changed_ = changed;
        if (!changed) byUser_ = false;
        else if (lessonSteps_ == 0) byUser_ = true;
        return *this;
    }
    operator bool() const { return changed_; }
    // The song holds changes the user made that no question has covered.
    bool userChanges() const { return changed_ && byUser_; }
    // The user has answered for the changes so far.
    void userAnswered() { byUser_ = false; }
    // A lesson step starts and ends (steps may nest).
    void lessonStepBegins() { ++lessonSteps_; }
    void lessonStepEnds()
    {
        if (lessonSteps_ > 0) --lessonSteps_;
    }

private:
    bool changed_ = false;
    bool byUser_ = false;
    int lessonSteps_ = 0;
};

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
    // Steps and the view are 32-bit: a song's steps may run past 32,767.
    int PlayPosition = 0;          // cursor step: last click, pause/resume step, selection start
    int FirstStep = 0;             // first step shown in the grids
    int LastStep = 0;              // last step shown
    int StepSpan = 0;              // number of shown steps less one
    int HalfStepSpan = 0;          // (StepSpan + 1) \ 2
    int16_t MouseColumn = 0;       // view column of the last press
    int16_t SoundColumn = 0;       // view column of the auditioned note
    int SelStartView = 0;          // first shown step when the selection began
    int SelEndCopy = 0;            // step of the selection's release
    bool GridRedrawn = false;
    bool SuppressGridRedraw = false;
    // First chord row of the MIDI export: 1 after load and clear, raised as
    // channels are selected and notes drawn; reading a song does not change it.
    int16_t HighestChannel = 1;
    int16_t HighestChordChannel = 0;
    std::array<int16_t, ChannelCount> ChannelInstrument{};
    int16_t UndoChannel = -1;      // channel held by the undo snapshot; -1 none
    ChangeMark SongChanged;
    int PlayWatch = 0;             // stopwatch index of playback
    // The song run under way, or null (tests).
    const SongRun* currentRun() const { return run_.get(); }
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
    // The two halves of OpenPoliFile, for a command that asks about the
    // current song in between: the text of a song file (a regular file that
    // reads as a song), or nothing after telling the user why it is none;
    // then the song of that text put in place of the current one.
    std::optional<QByteArray> ReadPoliFile(const QString& FileName);
    void LoadPoliText(const QByteArray& bytes);

    // ------------------------------------------------------------ File commands
    // Save As: a song file or a MIDI file by the file type chosen in the dialog.
    void mSaveAs_Click();
    void Command34_Click();
    // Open a song file.
    void Command33_Click();
    // Before a command puts another song in place of a changed one (Open,
    // Exit): asks "Do you want to save your composition?" and saves on Yes.
    // False when the command is to stop (Cancel, or a save that did not
    // happen); true at once for an unchanged or empty song.
    bool AskToSaveChanges();
    // The same question before a lesson step first clears or replaces the
    // song, asked only for changes the user made and only once for them (a
    // lesson's own changes are never asked about). True when the step may go
    // on; the song it replaces then counts as unchanged. False when it is to
    // stop (Cancel, or a save that did not happen).
    bool AskToSaveUserChanges();
    // The one-channel undo snapshot (Songs/temp.sng) and its restore; the
    // restore always reads UndoFileName.
    void SaveforUndo();
    void OpenforUndo(const QString& FileName);
    // The snapshot's bytes are taken at once and written on a worker; this
    // waits for a snapshot still being written. One that could not be
    // written leaves nothing to undo (UndoChannel -1); the undo that finds
    // it so says why.
    void finishUndoSnapshot();
    // The end of the program: the snapshot still being written is finished
    // and the writer's thread ends.
    void endUndoWrites();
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
    // Ends any run under way at once: no further step, its notes stopped and
    // the device reset. The Play that started it returns as soon as control
    // gets back to it. The program's end and a song opened or cleared during
    // playback take this road.
    void endRun();
    // Runs `f` once no run is under way: at once, or as the outermost run
    // returns to the handler that started it (a window closed during a run
    // is deleted only after that handler, which still uses it, is done).
    void afterRuns(std::function<void()> f);
    void RewindBut_Click();
    void PlaySong2();
    void PlaySelection();
    void DisableControls();
    void EnableControls();

    // ------------------------------------------------------- editing commands
    // PlayPosition is the cursor step where paste, insertion and the pattern
    // commands begin. The commands below work on the song arrays through the
    // clip buffer (clipbuffer.h); each one that changes the song keeps an undo
    // snapshot of the channels it changes first and marks the song changed.
    int16_t ClipSpan = 0;          // steps the last copy took
    int16_t ClipChannel = 0;       // channel of the last one-channel copy
    int16_t DrawModeFlag = DrawToggle::Draw;   // the editing toolbar's draw/select toggle
    int16_t LastMelodyChannel = 0;
    int16_t LastPercussionChannel = 8;
    int16_t InstrumentChannel = 0; // channel receiving the instrument lists' program changes
    int16_t PercussionGroup = 0;   // 1..4 by the percussion channel last chosen
    int16_t DownColumn = 0;        // view column where a drawing drag began

    // Edit mode (an EditTool) and the note grid's pointer that goes with it.
    void FunctionBut_Click(int Index);
    // Copy: MelodyNotes steps from SelStart into the clip; the selection ends.
    void copyIt();
    // Cut: copy the selection, close the gap in the cut's channels.
    void CutBut_Click();
    // The selected steps into the clip (sets ClipSpan, ClipChannel).
    void CopySelectedArea();
    // Paste over at the cursor.
    void PasteBut_Click();
    // Paste into: opens room as long as the clip at the cursor, then pastes.
    void PasteIntoBut_Click();
    // Inserts the number of empty steps that the "Insert # of spaces" box holds.
    void InsertColumnBut_Click(const QString& Txtspc);
    // A new, empty song: arrays, selection, view and editing toolbar back at start.
    void ClearAll();
    // "Undo all Single Note Effects": effects, instruments and chords to defaults.
    void ClearEffects();
    // Duplicate: steps 0..MelodyNotes repeated from the cursor (notes and instruments).
    void CopyNotes(int FromChannel, int ToChannel);
    // "Create Melody" with the number in the "Start at X" box.
    void Cmdo_Click(const QString& txtStart);
    // The Melody Maker: the block Start..Start+MelodyNotes repeated from the
    // cursor; Start is set to -1.
    void CopyMelody(int& Start, int FromChannel, int ToChannel);
    // The duplicate entry of the function toolbar (its "Melody" box checked or not).
    void DuplicateMelody(bool MelodyChecked);

    // Number boxes of the Melody Maker and the duplicate toolbar (the same
    // three globals). Each takes the texts of the boxes involved, sets its
    // global and returns the text that another box (or its own) is to show
    // by the boxes' rules, or nullopt.
    // "Start at X": SelStart = number - 1; returns Txtlen's new text when
    // "Total Length" is not past the start.
    std::optional<QString> txtStart_Change(const QString& txtStart, const QString& Txtlen);
    void Txtlen_Change(const QString& Txtlen);
    // "Cycle Length": returns TxtNt's new text when the notes exceed the cycle.
    std::optional<QString> TxtRep_Change(const QString& TxtRep, const QString& TxtNt);
    // "Notes in cycle": returns its own new text when it exceeds the cycle.
    std::optional<QString> TxtNt_Change(const QString& TxtNt, const QString& TxtRep);
    std::optional<QString> Txtbeats_Change(const QString& Txtbeats, const QString& Txtrepeat);
    std::optional<QString> Txtrepeat_Change(const QString& Txtrepeat, const QString& Txtbeats);
    void Txtnotes_Change(const QString& Txtnotes);

    // The in-memory undo snapshot of the last edit (channels it covers), or none.
    bool hasEditSnapshot() const { return editUndo_ != nullptr; }
    // Takes a snapshot of the given channels; it replaces any older snapshot.
    void saveEditSnapshot(std::bitset<SongChannels> channels);
    // Restores and drops the edit snapshot; false when there is none.
    bool restoreEditSnapshot();
    void dropEditSnapshot();

private:
    // Editing helpers (edits.cpp).
    std::bitset<SongChannels> movedChannels() const;
    std::bitset<SongChannels> pastedChannels() const;
    std::bitset<SongChannels> patternChannels(int FromChannel, int ToChannel) const;
    void takeUndo(std::bitset<SongChannels> channels);
    void copySelection();
    int pasteClip();
    bool insertSteps(int Count);
    bool tailHoldsNotes(std::bitset<SongChannels> channels, long count) const;
    void CopyCycle(std::bitset<SongChannels> channels, unsigned values);
    void clearChordTypes();
    void resetScroll();
    std::unique_ptr<EditSnapshot> editUndo_;
    std::unique_ptr<EditSnapshot> spareUndo_;   // a used snapshot's memory, kept for the next one
    std::unique_ptr<SaveQueue> undoWrites_;     // the snapshot file's writer
    QString undoWriteError_;                    // why the last snapshot was not written

    // Steps of a playback run (playback.cpp).
    void followMarker();
    void endPaused(bool selection);
    void playSelectionRun();
    SongRun::Ending runSteps(bool selection);
    void followRun(bool selection, int& count);
    void followStep(const PlayedStep& played, bool selection, int& count, bool latest);
    void showRunsChord(int chord);
    void placeViewForPlay(int step, bool selection);
    void preparePass(bool selection);
    bool startPassClock();
    bool prepareInstruments() const;
    void showStudioProgress(int count);
    // The run under way (at most one), the copy of the song it was last
    // handed, and what its follower still has to show.
    std::unique_ptr<SongRun> run_;
    std::shared_ptr<const SongFrame> runFrame_;
    bool playAfterRun_ = false;   // Play pressed while a run was ending
    std::vector<std::function<void()>> afterRuns_;   // see afterRuns()
    friend struct RunDepthGuard;
    int chordToShow_ = -1;
    bool restartToShow_ = false;
    bool following_ = false;      // a turn of the follower is under way

    ComposerView* view_ = nullptr;
    mutable NullComposerView nullView_;
};

// The composer's song side (one for the whole program).
Composer& form1();
// A fresh composer at start values, without a window (tests).
void resetForm1();

} // namespace melvora
