// A keyboard take and the lists derived from it, as plain values.
//
// A take is a row of samples taken at a fixed interval while the recorder
// runs: the grid row of the last PC key pressed (127 - MIDI key, before the
// octave shift) and a repeat counter that counts the samples since sampling
// began while the first key's character is held (0 while another character or
// none is held). From it come the play list (runs of equal samples with rests
// between them) and the grid steps of a song (row, row + 1000 for a held
// continuation, -1 for an empty step).
//
// List items are whole numbers, Rest (-1) or Empty (an item past the end of a
// list, or the empty item a play list ends with); the number of Empty is 0.
// Two items are "equal" when they are the same value, Empty included.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace melvora {

struct Take {
    std::vector<int> rows;     // grid row at each sample
    std::vector<int> counts;   // repeat counter at each sample

    long size() const { return static_cast<long>(rows.size()); }
    void clear()
    {
        rows.clear();
        counts.clear();
    }
};

namespace takelist {

constexpr int Empty = INT_MIN;
constexpr int Rest = -1;

inline int number(int item) { return item == Empty ? 0 : item; }
inline int at(const std::vector<int>& list, long i)
{
    return i >= 0 && i < static_cast<long>(list.size()) ? list[static_cast<size_t>(i)] : Empty;
}

// The play list with pauses inserted at length v: the samples from 1 on, a
// rest where the counter restarts at 1, the last sample of every run dropped,
// and runs of more than four samples cut to N x v / 10 items (rounded half to
// even) with rests after them. Ends with one Empty item.
std::vector<int> insertPauses(const Take& take, double v);
// The play list without pauses: samples 1.. with a rest where the counter is
// 1; ends with one Empty item.
std::vector<int> plainList(const Take& take);

// The grid values of a song from a play list (built with insertPauses at C):
// first note and one continuation, note starts, continuations, rests; notes
// of 100 or more steps cut short by the compression C; long rest runs
// shortened, then rests compressed by C; the octave shift taken off every
// value that is not a rest. Rest runs are only shortened up to step
// numNotes - 10. Linear in the length of the list.
// Every value is a rest (-1), a note start on rows 0..127 or a continuation
// 1000..1127 that follows a note of its row: a change of row always starts a
// note, and a note that the shift would move off the grid is left out (its
// steps become rests; *leftOut counts such notes).
std::vector<int> convertToGrid(const std::vector<int>& playList, double C, long numNotes, int octaveShift,
                               long* leftOut = nullptr);

} // namespace takelist
} // namespace melvora
