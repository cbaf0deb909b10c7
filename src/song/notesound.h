// Sounding and stopping the notes of the song: single notes with their
// velocity and per-note controller values, polynote chord tones (optionally
// strummed) and percussion hits on MIDI channel 9. The composer's operations
// (Startnote, StopNote, StartNoteBtnDn, StopNoteBtnUp, StopNoteAt in
// composer.h) sound notes of the song as it stands; a song run's timing side
// sounds them from its own copy of the song (songrun.h). Both go through one
// NoteSounder, which reads a SongSource and keeps its record of what sounds in
// a SoundingState.
#pragma once

#include "platform/midiout.h"
#include "song/playmachinery.h"
#include "song/songarray.h"
#include "song/songstate.h"

#include <array>
#include <cstdint>

namespace melvora {

constexpr int PercussionMidiChannel = 9;

// Strum gaps before the chord tones: 45 ms before the first, 35 ms after it
// and after the second.
constexpr double StrumFirstGap = 0.045;
constexpr double StrumGap = 0.035;

// A velocity scaled by a factor, rounded halves to even (127 * 0.8 = 102).
int16_t scaledVelocity(int velocity, double factor);

// What sounding a note reads of the song: its arrays, the hidden channels and
// the setup window's chord and strum boxes (melody channels 0..7).
struct SongSource {
    const SongArray& notes;
    const SongArray& instruments;
    const SongArray& volumes;
    const SongArray& polys;
    const SongArray& modulation;
    const SongArray& pan;
    const SongArray& reverb;
    const SongArray& chorus;
    const std::array<int16_t, ChannelCount>& hidden;
    std::array<int16_t, 8> chordBoxes{};
    std::array<int16_t, 8> strumBoxes{};
};
// The song as it stands (the shared arrays and the setup window's boxes).
SongSource liveSongSource();

// What sounding notes changes and remembers: each channel's percussion flag
// and key, its volume, what it sounds, its releases and the chord intervals.
struct SoundingState {
    std::array<int16_t, ChannelCount>& percFlag;
    std::array<int16_t, ChannelCount>& percKey;
    std::array<int16_t, ChannelCount>& volume;
    std::array<ChordKeys, ChannelCount>& chordKeys;
    std::array<PlayMachinery::SoundingNote, ChannelCount>& sounding;
    std::array<uint32_t, ChannelCount>& releases;
    int& interval1;
    int& interval2;
    int& interval3;
};

// A condition a wait looks at, taken by reference: neither copied nor
// allocated (a strum waits between two steps of a run).
class KeepGoing {
public:
    template <class F>
    KeepGoing(const F& f) // NOLINT: taken where a condition is passed
        : object_(&f), call_([](const void* o) { return (*static_cast<const F*>(o))(); }) {}
    bool operator()() const { return call_(object_); }
private:
    const void* object_;
    bool (*call_)(const void*);
};

// Where a sounder's messages go and how it waits between strummed tones.
class SoundingPlace {
public:
    virtual ~SoundingPlace() = default;
    virtual HMIDIOUT output() const = 0;
    // Sends one short message to the output.
    virtual void send(uint32_t msg) { midiOutShortMsg(output(), msg); }
    virtual double now() const = 0;
    // Waits until `due`; false when the strum is to end (`keepGoing` turned false).
    virtual bool waitUntil(double due, KeepGoing keepGoing) = 0;
    // Lets pending input in (the composer's own notes do, a run's timing side not).
    virtual void yieldToInput() {}
    // Chord type `index` (1..7) of a polynote is to sound: sets the state's
    // intervals from the chord table; the composer also shows the chord.
    virtual void chordChosen(int index, SoundingState& state);
};

class NoteSounder {
public:
    NoteSounder(const SongSource& song, SoundingState& state, SoundingPlace& place)
        : song_(song), st_(state), place_(place) {}
    // The MIDI key and channel of the note last sounded or stopped.
    int key = 0;
    int midiChannel = 0;
    // A note of the song: row `row` of channel `c` at step `s`, with the step's
    // volume, controllers and chord.
    void start(long s, int row, int c);
    void stop(long s, int row, int c);
    // The composer's own note at step `s` (a press on the melody tableau).
    void startPressed(long s, int row, int c);
    void stopPressed(long s, int row, int c);
    // Puts channel c on an instrument (programs 0..127) or a drum (128+).
    void changeInstrument(int program, int c);
    // Channel c takes the volume stored for step s.
    void takeStepVolume(long s, int c);
private:
    void send(int status, int data1, int data2);
    void soundNote(long s, int row, int c, double rootFactor, double chordFactor, bool pressed);
    void stopNote(long s, int row, int c, bool pressed);
    void pickKeyAndChannel(int c, int row);
    void keyOfSoundingNote(int c, int row);
    void sendNoteControllers(int k, long at);
    void stopChordByIntervals(int k, int root);
    void soundChordTones(int c, int k, int root, int velocity);
    void releaseChordTones(int c);
    bool chordBox(int c) const { return c >= 0 && c < 8 && song_.chordBoxes[static_cast<size_t>(c)] == 1; }
    bool strumBox(int c) const { return c >= 0 && c < 8 && song_.strumBoxes[static_cast<size_t>(c)] == 1; }

    const SongSource& song_;
    SoundingState& st_;
    SoundingPlace& place_;
};

// Channel c's step s of a run, after the step before it sounded `last`
// (NoteArray value; -1 none) with instrument `lastInstrument`: stops, strikes or
// continues its note and updates both. A hidden channel, or one with nothing
// at the step and nothing sounding, is passed over (false).
bool playChannelStep(NoteSounder& sounder, const SongSource& song, long s, int c, int16_t& last,
                     int16_t& lastInstrument);

} // namespace melvora
