// The busy song the score benchmarks and tests lay out and print: 13
// channels of mixed note lengths and rests, notes held over bar lines (400
// measures make eleven pages of one staff).
#pragma once

#include "song/songstate.h"

namespace melvora::bench {

inline void fillBusySong(int measures)
{
    resetSongState();
    NotesPerMeasure = 16;
    resizeSongArrays(measures * 16 + 16);
    NumNotes = measures * 16 + 16;
    const int lengths[] = {4, 2, 2, 8, 1, 1, 2, 4, 3, 1, 12, 4};
    for (int c = 0; c < 13; ++c) {
        ChannelInUse[static_cast<size_t>(c)] = -1;
        int s = c % 3, i = c;
        while (s < measures * 16) {
            const int len = lengths[i++ % 12];
            if (i % 7 != 0) {
                NoteArray(c, s) = 40 + (s * 7 + c) % 50;
                for (int k = 1; k < len && s + k < measures * 16; ++k) NoteArray(c, s + k) = 1040 + (s * 7 + c) % 50;
            }
            s += len;
        }
    }
}

} // namespace melvora::bench
