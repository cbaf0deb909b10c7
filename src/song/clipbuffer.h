// The eight values of a step and the clip buffer.
//
// Step s of channel c is stored across eight arrays, each by its own index
// rule: note NoteArray(c, s), instrument NoteInstArray(c, s), chord type
// PolyArray(c + 1, s), and velocity, modulation, pan, reverb and chorus at
// index s + 1 of their arrays. The clip arrays hold clip steps by the same
// rules. StepArrays is the one place that knows these rules: every edit
// command moves, copies and clears steps through it, and it never reads or
// writes an index outside an array (a value whose index on either side lies
// outside is left alone).
#pragma once

#include "song/songarray.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace melvora {

class StepArrays {
public:
    static constexpr int Values = 8;
    enum Value { Note, Inst, Poly, Vol, Mod, Pan, Reverb, Chorus };
    static constexpr unsigned AllValues = 0xFF;
    static constexpr unsigned NoteAndInstrument = (1u << Note) | (1u << Inst);

    // The song's arrays and the clip's.
    static StepArrays song();
    static StepArrays clip();

    SongArray& array(int v) const { return *a_[static_cast<size_t>(v)]; }
    // Array row and index of value v of step s of channel c.
    static int rowOf(int v, int c) { return v == Poly ? c + 1 : c; }
    static long indexOf(int v, long s) { return v >= Vol ? s + 1 : s; }
    // The value an empty step holds.
    static int16_t emptyValue(int v);

    // Moves `count` steps: step fromStep + k of channel fromChannel here to
    // step toStep + k of toChannel in `to`, for k = 0..count-1, as if step by
    // step in the order that reads every step before it is overwritten (the
    // two may be the same arrays and overlap). Each value is moved only where
    // both its indexes lie inside its arrays. A count below 1 moves nothing.
    // `values` picks which of the eight (bit v for value v; all by default).
    void copySteps(int fromChannel, long fromStep, const StepArrays& to, int toChannel, long toStep,
                   long count, unsigned values = AllValues) const;
    // Steps first .. first+count-1 of channel c become empty steps (note -1,
    // instrument 0, chord 0, velocity 127, modulation 0, pan 64, reverb 0,
    // chorus 0); values outside the arrays are skipped.
    void clearSteps(int c, long first, long count) const;
    // Only the note and instrument of those steps: -1 and 0.
    void clearNotes(int c, long first, long count) const;

    // The held-note repair at step r of channel c: a continuation (1000 or
    // more) there becomes a struck note on the same row.
    void strikeHeldNote(int c, long r) const;

private:
    std::array<SongArray*, Values> a_{};
};

// Channels whose steps the clip holds: a paste or duplicate writes only these.
extern std::bitset<16> ClipCaptured;

// Sizes the eight clip arrays to channels 0..15 (chord rows 0..16) by steps
// 0..lastStep, makes clip steps 0..usedSteps-1 empty steps (all of them when
// the arrays had another shape; the commands read no clip step past the
// span they copied), and forgets which channels were captured.
void emptyClip(int lastStep, long usedSteps);

} // namespace melvora
