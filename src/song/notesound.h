// Sounding and stopping the notes of the song: single notes with their
// velocity and per-note controller values, polynote chord tones (optionally
// strummed) and percussion hits on MIDI channel 9. The operations themselves
// are the composer's (Startnote, StopNote, StartNoteBtnDn, StopNoteBtnUp,
// StopNoteAt in composer.h); these are the small pieces they share.
#pragma once

#include <cstdint>

namespace melvora {

constexpr int PercussionMidiChannel = 9;

// Strum gaps before the chord tones: 45 ms before the first, 35 ms after it
// and after the second.
constexpr double StrumFirstGap = 0.045;
constexpr double StrumGap = 0.035;

// A velocity scaled by a factor, rounded halves to even (127 * 0.8 = 102).
int16_t scaledVelocity(int velocity, double factor);

// The song setup window's chord box and strum box of melody channel c (0..7).
bool chordBoxChecked(int c);
bool strumBoxChecked(int c);

// Note on / note off on the open MIDI output. A key outside 0..127 is not sent.
void sendNoteOn(int channel, int key, int velocity);
void sendNoteOff(int channel, int key);

} // namespace melvora
