// A standard MIDI file read once into what the player sends: every channel
// message of every track, merged in the order the file plays them (by time,
// and at one tick by track, then in the track's own order), each with its
// time in milliseconds from the file's tempo map; the file's length and the
// instruments it selects. Every time it gives is finite and at most
// MaxFileMs: a Set Tempo of 0 is passed over (the tempo before it stands),
// and what a damaged file places beyond that bound is left out.
#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace melvora {

struct MidiFileMessage {
    double ms = 0;                       // from the file's start
    uint8_t status = 0, data1 = 0, data2 = 0;
};

struct MidiFileTiming {
    // A day: longer than any piece; later times only come from damage.
    static constexpr double MaxFileMs = 24.0 * 3600 * 1000;

    int ticksPerQuarter = 0;      // metrical time, or
    double ticksPerSecond = 0;    // SMPTE time
    struct Tempo { uint64_t tick; uint32_t usPerQuarter; };
    std::vector<Tempo> tempos;    // in tick order, none of them 0
    uint64_t endTick = 0;         // the last event of any track
    // The instruments its program changes select (bank * 128 + program; the
    // drum channel's kits bank 128), in the order they play.
    std::vector<int> instruments;
    // The channel messages (0x80..0xEF), in the order they play; sysex and
    // meta events are not among them.
    std::vector<MidiFileMessage> messages;

    double msAtTick(uint64_t tick) const;
    // The whole file's length in milliseconds, to its last event.
    int64_t lengthMs() const;
};

// nullopt when the data is not a MIDI file (no header, a division of 0); a
// damaged track ends where it breaks, what came before it plays. The time
// it takes grows with the data's size alone. A `cancel` that turns true
// meanwhile (any thread) ends the read soon, with nullopt.
std::optional<MidiFileTiming> readMidiFileTiming(const QByteArray& data, const std::atomic<bool>* cancel = nullptr);

} // namespace melvora
