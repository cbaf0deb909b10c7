// Standard MIDI File export of the current song: format 1, a conductor track
// and one track for each of the song channels 0..12, 48 ticks per quarter
// note, one grid step = 12 ticks, note on/off and program change events only.
// Composer::MidiFile() builds the image into MidiBytes and writes it out.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace melvora {

// The file image of the last export (MidiBytes[0] is the file's first byte)
// and its capacity, which starts each export at the setting "NumBytes".
extern std::vector<uint8_t> MidiBytes;
extern long MidiBytesCapacity;

constexpr int MidiTicksPerStep = 12;
constexpr int MidiTrackCount = 14;          // conductor + channels 0..12
constexpr long DefaultMidiBytes = 10000;

// Builds the image of the current song whose last note ends at step
// endStep - 1 (endStep = FindEndOfSong's SongLength) into MidiBytes,
// growing it as needed; returns the image size in bytes. The song arrays
// are read only: chord tones are worked out in rows of the exporter's own.
long BuildMidiImage(int endStep);

// Pieces of the format, exposed for tests.
// The variable-length quantity of a tick count (at most four bytes).
QByteArray midiVariableLength(long ticks);
// The three tempo bytes (microseconds per quarter note) for a Tempo.
uint32_t midiTempoMicros(int tempo);
// The time signature of the song's meter: the numerator is the beats per
// measure, the denominator the beat's note value (written as its power of
// two: a quarter is 2, an eighth 3). A meter the file cannot carry (beats
// outside 1..255, a note value that is no power of two from 1 to 32) is
// written as 4/4 in that part.
struct MidiMeter {
    uint8_t numerator = 4;
    uint8_t denominatorPower = 2;
};
MidiMeter midiTimeSignature(int beatsPerMeasure, int noteValue);
// The meter of the current song, from the song setup (beats per measure and
// note value).
MidiMeter songMidiMeter();

} // namespace melvora
