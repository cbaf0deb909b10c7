// The song as the score reads it: taken once when a build starts, as the
// settings are, and only read by the layout's stages.
// The score never writes the song.
#pragma once

#include "song/songarray.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace melvora {

struct ScoreSong {
    const SongArray* notes = nullptr;       // the note grid: -1 empty, 0..999 struck row, 1000+row held
    int lastStep = 0;                       // the song's last step
    std::array<int16_t, 16> playing{};      // vbTrue: the channel plays
    std::array<int16_t, 16> hidden{};       // non-zero: the channel's track is hidden
    QString title;                          // the score's title

    // The song as it stands now (its title left empty).
    static ScoreSong take();

    // A cell: outside the song a step is empty (-1).
    int cell(int channel, long step) const;
    // 1 + the last step holding a note in a channel `counted` accepts (of the
    // song's channels); 0 when there is none.
    int32_t end(const std::function<bool(int)>& counted) const;
};

} // namespace melvora
