// The song and the run state that every window reads and writes in place.
// Plain globals with the names the whole program uses; resetSongState() puts
// them back to their start values (tests, and the composer's load).
#pragma once

#include "platform/midiout.h"
#include "song/songarray.h"

#include <QString>
#include <array>
#include <cstdint>

namespace melvora {

constexpr int ChannelCount = 16;       // channels 0..15: 0..7 melody, 8..15 percussion
constexpr int SongChannels = 13;       // channels 0..12 go to song files and MIDI export
constexpr int FirstPercussionChannel = 8;
constexpr int DefaultNumNotes = 1000;

// ---- Song arrays, channel 0..15 x step 0..NumNotes
extern SongArray NoteArray;        // -1 empty, 0..999 struck row, 1000+row held
extern SongArray NoteInstArray;    // program 0..127, percussion code 128..174; 0 when empty
extern SongArray NoteVolArray;     // value of step s at index s + 1; default 127
extern SongArray NoteModArray;     // default 0
extern SongArray NotePanArray;     // default 64
extern SongArray NoteReverbArray;  // default 0
extern SongArray NoteChorusArray;  // default 0
extern SongArray PolyArray;        // (channel + 1, start step): chord type 0..7

// ---- Clip buffer: twins of the song arrays for copy, cut, paste and duplicate
extern SongArray ClipNoteArray, ClipInstArray, ClipVolArray, ClipModArray, ClipPanArray,
    ClipReverbArray, ClipChorusArray, ClipPolyArray;

// ---- Song scalars
extern int NumNotes;            // last step index of the song arrays ("NumNotes", default 1000)
extern int Tempo;               // beats per minute, default 100
extern int NotesPerMeasure;     // steps per measure, default 16
extern int SongLength;          // 1 + last step holding a counted note; 0 when none
extern int ActiveChannel;       // 0..15, the channel being edited
extern int SelStart, SelEnd;    // selected steps, -1 = none
extern int ChordInterval1, ChordInterval2, ChordInterval3;
extern int Instrument1;         // melody program ("Intrumentval", default 24)
extern int Instrument2;         // percussion code ("Intrumentval2", default 128)
extern QString CurrentFileName;
extern QString InstrumentName, Instrument2Name;
extern bool PickNoteInstrument;
extern int NoteInstrument;
extern QString NoteInstrumentName;
extern int16_t SaveFilterFirst;
// What a right press on the composer's grids does (RightClickMode): erase the
// note, pop up the Edit or File menu, enter the chosen chord type (polynote),
// show the control's tip.
namespace RightClick {
constexpr int Erase = 0, Menu = 1, PolyNote = 2, ContextHelp = 4;
}
extern int RightClickMode;
extern float WaitTime;
extern int16_t UseNoteInstrument;
extern int16_t LineHeight;      // "Line_Height", default 8
extern int16_t ShowSharpGuides; // "Show_Sharp_guides", default 1
extern bool CopyOnlyOneTrack;
extern QString SaveFolder, OpenFolder;

// ---- Per-channel state (16-bit flags hold -1 for True, 0 for False)
extern std::array<int16_t, ChannelCount> ChannelVolume;
extern std::array<int16_t, ChannelCount> ChannelActive;
extern std::array<int16_t, ChannelCount> TrackHidden;
extern std::array<int16_t, SongChannels> ChannelEditable;
extern std::array<int16_t, SongChannels> ChannelInUse;

struct ChannelSetting {
    QString Name;
    int16_t Program = 0;
    int16_t Volume = 127;
    int16_t Pan = 64;
    int16_t Reverb = 0;
    int16_t Chorus = 0;
    int16_t Modulation = 0;
    int16_t Sustain = 0;
    int16_t Spare = 0;
};
extern std::array<ChannelSetting, ChannelCount> ChannelSettings;

// ---- Run flags
extern bool IsPlaying, IsPaused, LoopPlay, ShowPlayPosition, IsBusy, RecordingActive,
    StopPlayback, EncodeCancel;
extern bool SetupOpen, RecordOpen, WizOpen, ScoreOpen, SynthOpen, KeyboardDocked;

// ---- The one MIDI output handle
extern HMIDIOUT hMidiOut;

// Sizes every song array to channels 0..15 and steps 0..lastStep, emptied.
void sizeSongArrays(int lastStep);
// Changes the last step of the song arrays (and the sized clip buffers),
// keeping what both sizes hold; new steps hold a cleared song's values.
void resizeSongArrays(int lastStep);
// Back to start values: arrays sized to DefaultNumNotes and empty, flags cleared.
void resetSongState();

} // namespace melvora
