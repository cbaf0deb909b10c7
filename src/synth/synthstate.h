// The keyboard's process-wide values: they outlive the keyboard window, so a
// reopened keyboard plays on the channel and with the shift it had before.
#pragma once

#include <cstdint>

namespace melvora {

extern int16_t SynthChannel;       // the keyboard's MIDI channel (its slider sets 0..8)
extern int16_t SynthOctaveShift;   // semitones added to every keyboard note (and metronome click)

constexpr int KeyCount = 44;       // on-screen keys 0..43
constexpr int NoKey = 44;          // "no key matched"
constexpr int LowestKeyNote = 36;  // key 0 is the C of MIDI note 36

// Back to program-start values (tests).
void resetSynthState();

} // namespace melvora
