// Shared values of the composer's editing commands, the edit undo snapshot and
// the rules of the duplicate and Melody Maker number boxes. The commands
// themselves are operations of Composer (composer.h).
#pragma once

#include "song/songstate.h"

#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace melvora {

// How the note grid treats the mouse (EditMode), set by the composer's
// edit-mode buttons: draw notes, place the play position, select steps.
namespace EditTool {
constexpr int16_t Draw = 0, Position = 1, Select = 2;
}
extern int16_t EditMode;
// Pattern numbers of the duplicate toolbar and the Melody Maker: how far past
// the first copy's start the last copy may start, the distance between copy
// starts, and the last step of a pattern counted from its start.
extern int16_t MelodyLength, MelodyLoop, MelodyNotes;
// Channel range the dispatchers hand to the pattern commands.
extern int16_t CopyFromChannel, CopyToChannel;

// Back to start values (100, 16, 16; channels 0..12; EditTool::Draw).
void resetEditState();

// The whole number a number box holds: its leading number (0 when it begins
// with none), rounded half to even; nullopt when that leaves 16 bits.
std::optional<int16_t> boxNumber(const QString& text);

// What an editing command changed, kept in memory so that Undo can put it
// back: every value of the steps of the channels it covers, the channel
// instruments, in-use and shown flags of those channels, and the tempo.
class EditSnapshot {
public:
    // Takes the given channels (0..12) of the current song, reusing the
    // memory of what it held before.
    void take(std::bitset<SongChannels> channels);
    // Puts them back; the rest of the song is left alone. A song whose step
    // count changed since gets what both sizes hold.
    void restore() const;
    std::bitset<SongChannels> channels() const { return channels_; }

private:
    std::bitset<SongChannels> channels_;
    int tempo_ = 0;
    // rows_[channel][value]: the array row the value is stored in.
    std::array<std::array<std::vector<int16_t>, 8>, SongChannels> rows_;
    std::array<int16_t, SongChannels> instrument_{}, inUse_{}, active_{};
    int16_t highestChannel_ = 1, highestChord_ = 0;
};

} // namespace melvora
