// The bookkeeping of a playback run and of sounding notes: what the previous
// step sent, when the current pass started, which chord tones are still
// sounding. The composer keeps it; only playback and note sounding use it.
#pragma once

#include "song/songstate.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace melvora {

// The chord tones one channel sounds and has not released yet, in storage of
// its own (a song run's thread records them between two steps, where it does
// not allocate).
class ChordKeys {
public:
    // Room for the tones of several chords struck without a release between.
    static constexpr size_t Capacity = 12;
    // False when there is no room: the tone is then not to sound.
    bool push(int16_t key)
    {
        if (count_ == Capacity) return false;
        keys_[count_++] = key;
        return true;
    }
    bool full() const { return count_ == Capacity; }
    void clear() { count_ = 0; }
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    const int16_t* begin() const { return keys_.data(); }
    const int16_t* end() const { return keys_.data() + count_; }
    bool operator==(const ChordKeys& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }
private:
    std::array<int16_t, Capacity> keys_{};
    size_t count_ = 0;
};

struct PlayMachinery {
    // ---- playback run
    std::array<int16_t, ChannelCount> LastNoteValue{};   // NoteArray value of the previous step
    std::array<int16_t, ChannelCount> LastInstrument{};  // instrument last sent in this run
    bool PlayingSelection = false;
    int16_t MarkerColumn = 0;      // view column of the play-position marker
    bool ColumnSaved = false;      // a column image is saved for the marker
    int PlayCount = 0;             // steps played in this song run (studio progress)
    double PlayPassStart = 0.0;    // clock time from which the current pass's steps are due
    double PassStepTime = 0.0;     // step time of the current pass, seconds
    long PassSteps = 0;            // steps waited for since PlayPassStart
    // Song and selection runs under way: a run never starts inside another
    // (a Play while one ends waits for its end) and a loop restarts its pass
    // in place, so this stays at most 1.
    int RunDepth = 0;

    // ---- note sounding
    // Chord tones sounded per channel and not yet released, so that a chord
    // held over several steps is released key by key whatever the chord
    // intervals are by then.
    std::array<ChordKeys, ChannelCount> SoundingChordKeys{};
    // The row, key and MIDI channel each channel's note was sounded with, so
    // that its release names that key and channel whatever instrument or drum
    // the channel has been given since. Row -1: none recorded.
    struct SoundingNote {
        int16_t row = -1;
        int16_t key = 0;
        int16_t midiChannel = 0;
    };
    std::array<SoundingNote, ChannelCount> SoundingNotes{};
    // Note releases per channel. The strum waits run the event loop, so a
    // release can come in while a chord is still being strummed; the strum
    // then sounds no further tone.
    std::array<uint32_t, ChannelCount> NoteReleases{};
};

} // namespace melvora
