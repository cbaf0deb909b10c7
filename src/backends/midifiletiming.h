// Time in a standard MIDI file: its ticks, its tempo changes and its last event.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace melvora {

struct MidiFileTiming {
    int ticksPerQuarter = 0;      // metrical time, or
    double ticksPerSecond = 0;    // SMPTE time
    struct Tempo { uint64_t tick; uint32_t usPerQuarter; };
    std::vector<Tempo> tempos;    // in tick order
    uint64_t endTick = 0;         // the last event of any track
    // The instruments its program changes select (bank * 128 + program; the
    // drum channel's kits bank 128), in the order first met.
    std::vector<int> instruments;

    double msAtTick(uint64_t tick) const;
    uint64_t tickAtMs(double ms) const;
    // The whole file's length in milliseconds, to its last event.
    int64_t lengthMs() const;
};

// nullopt when the data is not a MIDI file; a damaged track ends where it breaks.
std::optional<MidiFileTiming> readMidiFileTiming(const QByteArray& data);

} // namespace melvora
