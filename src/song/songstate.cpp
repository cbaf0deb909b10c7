/*
 * Holds the song, the clip buffer and the run flags as plain globals, and gives them their sizes
 * and start values. sizeSongArrays() empties the arrays it sizes while resizeSongArrays() keeps
 * their contents, and both set NumNotes so that it matches the arrays' last step. resetSongState()
 * sizes the arrays first and then sets the scalars, flags and per-channel values. Nothing here
 * takes a lock.
 */
#include "song/songstate.h"

#include "platform/basic.h"
#include "platform/dialogs.h"

namespace melvora {

SongArray NoteArray, NoteInstArray, NoteVolArray, NoteModArray, NotePanArray, NoteReverbArray,
    NoteChorusArray, PolyArray;
SongArray ClipNoteArray, ClipInstArray, ClipVolArray, ClipModArray, ClipPanArray, ClipReverbArray,
    ClipChorusArray, ClipPolyArray;

// Start values: resetSongState(), which the program runs at start-up and
// tests before each case.
int NumNotes, Tempo, NotesPerMeasure, SongLength, ActiveChannel, SelStart, SelEnd;
int ChordInterval1, ChordInterval2, ChordInterval3;
int Instrument1, Instrument2;
QString CurrentFileName;
QString InstrumentName, Instrument2Name;
bool PickNoteInstrument;
int NoteInstrument;
QString NoteInstrumentName;
// SaveFilterFirst is defined with the file dialogs (platform/dialogs.cpp), which set it.
int RightClickMode;
float WaitTime;
int16_t UseNoteInstrument, LineHeight, ShowSharpGuides;
bool CopyOnlyOneTrack;
QString SaveFolder, OpenFolder;

std::array<int16_t, ChannelCount> ChannelVolume, ChannelActive, TrackHidden;
std::array<int16_t, SongChannels> ChannelEditable, ChannelInUse;
std::array<ChannelSetting, ChannelCount> ChannelSettings;

bool IsPlaying, IsPaused, LoopPlay, ShowPlayPosition, IsBusy, RecordingActive, StopPlayback, EncodeCancel;
bool SetupOpen, RecordOpen, WizOpen, ScoreOpen, SynthOpen, KeyboardDocked;

HMIDIOUT hMidiOut;

// Clip volume, modulation, pan, reverb and chorus are not sized here; resetSongState() leaves
// those five empty.
void sizeSongArrays(int lastStep)
{
    NoteArray.reset(ChannelCount, lastStep, -1);
    NoteInstArray.reset(ChannelCount, lastStep, 0);
    NoteVolArray.reset(ChannelCount, lastStep, 127);
    NoteModArray.reset(ChannelCount, lastStep, 0);
    NotePanArray.reset(ChannelCount, lastStep, 64);
    NoteReverbArray.reset(ChannelCount, lastStep, 0);
    NoteChorusArray.reset(ChannelCount, lastStep, 0);
    // One row more than there are channels, because chord types are stored at channel + 1: channel
    // 15 uses row 16.
    PolyArray.reset(ChannelCount + 1, lastStep, 0);
    ClipNoteArray.reset(ChannelCount, lastStep, 0);
    ClipInstArray.reset(ChannelCount, lastStep, 0);
    ClipPolyArray.reset(ChannelCount + 1, lastStep, 0);
    NumNotes = lastStep;
}

// Covers the same eleven arrays that sizeSongArrays() sizes. An array added to one list belongs in
// the other too, or its bounds no longer follow NumNotes.
void resizeSongArrays(int lastStep)
{
    for (SongArray* a : {&NoteArray, &NoteInstArray, &NoteVolArray, &NoteModArray, &NotePanArray,
                         &NoteReverbArray, &NoteChorusArray, &PolyArray, &ClipNoteArray, &ClipInstArray,
                         &ClipPolyArray})
        a->resizeSteps(lastStep);
    NumNotes = lastStep;
}

void resetSongState()
{
    sizeSongArrays(DefaultNumNotes);
    // sizeSongArrays() does not touch these five, so they are emptied here; otherwise clip data
    // from an earlier test case would survive the reset.
    for (SongArray* a : {&ClipVolArray, &ClipModArray, &ClipPanArray, &ClipReverbArray, &ClipChorusArray})
        *a = SongArray();
    Tempo = 100;
    NotesPerMeasure = 16;
    SongLength = 0;
    ActiveChannel = 0;
    SelStart = SelEnd = -1;
    ChordInterval1 = 3; ChordInterval2 = 7; ChordInterval3 = 12;
    Instrument1 = 24;
    // The lowest percussion code, which is row 0 of the picker's percussion list.
    Instrument2 = 128;
    CurrentFileName.clear();
    InstrumentName.clear();
    Instrument2Name.clear();
    PickNoteInstrument = false;
    NoteInstrument = 0;
    NoteInstrumentName.clear();
    SaveFilterFirst = SavedFilter::Other;
    RightClickMode = RightClick::Erase;
    WaitTime = 0;
    UseNoteInstrument = 0;
    LineHeight = 8;
    ShowSharpGuides = 1;
    CopyOnlyOneTrack = false;
    SaveFolder.clear();
    OpenFolder.clear();
    ChannelVolume.fill(127);
    ChannelActive.fill(0);
    // Goes with ActiveChannel = 0 above: the channel being edited starts out active.
    ChannelActive[0] = vbTrue;
    TrackHidden.fill(0);
    ChannelEditable.fill(vbTrue);
    ChannelInUse.fill(0);
    ChannelSettings = {};
    IsPlaying = IsPaused = LoopPlay = IsBusy = RecordingActive = StopPlayback = EncodeCancel = false;
    ShowPlayPosition = true;
    SetupOpen = RecordOpen = WizOpen = ScoreOpen = SynthOpen = KeyboardDocked = false;
    hMidiOut = 0;
}

} // namespace melvora
