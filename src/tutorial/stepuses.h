// What a lesson step draws on and points at. Each lesson file says it for
// each of its steps, in a table beside the steps themselves; the placement of
// the lesson windows (lessonplacement.h) reads that table and keeps those
// parts of the composer in sight while the step and the later ones run.
#pragma once

#include "tutorial/wizard.h"

#include <QRect>
#include <span>

namespace melvora {

// Parts of the composer, one bit each.
namespace Draws {
enum : unsigned {
    Nothing = 0,
    DemoMelody = 1u << 0,      // the melody Drawnotes1 presses on the melody grid
    MelodyChords = 1u << 1,    // that melody with the chord tones above its notes
    NotesShown = 1u << 2,      // the notes the melody grid shows when the step has run (it plays or edits them)
    PercussionGrid = 1u << 3,  // the percussion grid's columns where the beat goes
    ChannelButtons = 1u << 4,  // the colour-coded channel buttons
    ClearButton = 1u << 5,     // the main toolbar's buttons the tips name: #1 clear,
    OpenButton = 1u << 6,      //   #2 open,
    SaveButton = 1u << 7,      //   #3 save,
    PlayButton = 1u << 8,      //   play (the tips' #5, the toolbar's seventh button),
    RecordingButton = 1u << 9, //   and the recording studio's button
    EffectsToolbar = 1u << 10, // the Single Note Effects toolbar (instrument, velocity, tone controls)
    ChordList = 1u << 11,      // the composer's chord-type list
    NoteIndicator = 1u << 12,  // the note indicator under the melody grid
};
}

// Step `index` of a lesson: the parts of the composer it draws on or points
// at (Draws bits), the demo song whose notes it loads (its resource name, or
// null), the part of the melody grid its own presses fall on and the part of
// the percussion grid its own hits fall on (grid pixels; empty: none).
// Of the percussion grid only the columns where the beat goes count: those
// holding percussion notes, the step's hits and its demo song's beat.
struct StepUse {
    int index;
    unsigned draws = Draws::Nothing;
    const char* demoSong = nullptr;
    QRect pressed = {};
    QRect beats = {};
};

// The table of each lesson, defined in the lesson's own file beside its steps.
std::span<const StepUse> stepUses(Lesson lesson);
// What step `index` of `lesson` uses (nothing for a step the table leaves out).
StepUse stepUse(Lesson lesson, int index);

// The lessons' tables (one per lesson file).
std::span<const StepUse> compositionUses();
std::span<const StepUse> polyphonicsUses();
std::span<const StepUse> percussionUses();
std::span<const StepUse> editingUses();
std::span<const StepUse> recordingUses();
std::span<const StepUse> midiUses();
std::span<const StepUse> setupUses();
std::span<const StepUse> dudorAduvoUses();

} // namespace melvora
