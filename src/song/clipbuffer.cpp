/*
 * Moves and empties steps through tables of pointers to the eight arrays, so the same code serves
 * song and clip. Copying and clearing turn a step into each array's row and index, then trim the
 * span to what fits. The pointers lead to the shared global arrays, so edits land there directly.
 * emptyClip gives the clip arrays their size; steps copied beyond it are dropped.
 */
#include "song/clipbuffer.h"

#include "song/songstate.h"

#include <algorithm>
#include <cstring>

namespace melvora {

std::bitset<16> ClipCaptured;

namespace {
// Indexed by StepArrays::Value, so the order here must follow that enum.
constexpr int16_t EmptyValues[StepArrays::Values] = {-1, 0, 0, 127, 0, 64, 0, 0};

// The part [lo, hi) of 0..count-1 for which index base + k lies in 0..last.
void clampRange(long base, long last, long& lo, long& hi)
{
    // With base -1 the first usable k is 1; with base 98, last 99 and count 3, hi drops to 2. hi
    // can end below lo, so callers test for an empty range.
    lo = std::max(lo, -base);
    hi = std::min(hi, last - base + 1);
}
} // namespace

StepArrays StepArrays::song()
{
    StepArrays s;
    s.a_ = {&NoteArray, &NoteInstArray, &PolyArray, &NoteVolArray,
            &NoteModArray, &NotePanArray, &NoteReverbArray, &NoteChorusArray};
    return s;
}

StepArrays StepArrays::clip()
{
    StepArrays s;
    s.a_ = {&ClipNoteArray, &ClipInstArray, &ClipPolyArray, &ClipVolArray,
            &ClipModArray, &ClipPanArray, &ClipReverbArray, &ClipChorusArray};
    return s;
}

int16_t StepArrays::emptyValue(int v)
{
    return (v >= 0 && v < Values) ? EmptyValues[v] : 0;
}

void StepArrays::copySteps(int fromChannel, long fromStep, const StepArrays& to, int toChannel, long toStep,
                           long count, unsigned values) const
{
    if (count < 1) return;
    for (int v = 0; v < Values; ++v) {
        if (!(values & (1u << v))) continue;
        const SongArray& src = array(v);
        SongArray& dst = to.array(v);
        const int16_t* srcRow = src.row(rowOf(v, fromChannel));
        int16_t* dstRow = dst.row(rowOf(v, toChannel));
        if (!srcRow || !dstRow) continue;
        const long srcBase = indexOf(v, fromStep);
        const long dstBase = indexOf(v, toStep);
        long lo = 0, hi = count;
        clampRange(srcBase, src.lastStep(), lo, hi);
        // Trimmed for each value apart: 3 steps copied to step 98 with last index 99 move two
        // notes but one velocity, whose index starts at 99.
        clampRange(dstBase, dst.lastStep(), lo, hi);
        if (hi <= lo) continue;
        // Source and destination may overlap in one row, which memmove allows and memcpy does not.
        std::memmove(dstRow + dstBase + lo, srcRow + srcBase + lo, static_cast<size_t>(hi - lo) * sizeof(int16_t));
    }
}

void StepArrays::clearSteps(int c, long first, long count) const
{
    if (count < 1) return;
    for (int v = 0; v < Values; ++v) {
        SongArray& a = array(v);
        int16_t* row = a.row(rowOf(v, c));
        if (!row) continue;
        const long base = indexOf(v, first);
        long lo = 0, hi = count;
        clampRange(base, a.lastStep(), lo, hi);
        if (hi > lo) std::fill(row + base + lo, row + base + hi, EmptyValues[v]);
    }
}

void StepArrays::clearNotes(int c, long first, long count) const
{
    if (count < 1) return;
    for (int v : {Note, Inst}) {
        SongArray& a = array(v);
        int16_t* row = a.row(c);
        if (!row) continue;
        long lo = 0, hi = count;
        clampRange(first, a.lastStep(), lo, hi);
        if (hi > lo) std::fill(row + first + lo, row + first + hi, EmptyValues[v]);
    }
}

void StepArrays::strikeHeldNote(int c, long r) const
{
    SongArray& notes = array(Note);
    const int16_t n = notes.get(c, r);
    // 1060 becomes 60; an empty step (-1) or a struck note stays as it is.
    if (n >= 1000 && notes.contains(c, r)) notes.set(c, r, n - 1000);
}

void emptyClip(int lastStep, long usedSteps)
{
    const StepArrays clip = StepArrays::clip();
    for (int v = 0; v < StepArrays::Values; ++v) {
        SongArray& a = clip.array(v);
        const int rows = v == StepArrays::Poly ? ChannelCount + 1 : ChannelCount;
        const int16_t e = StepArrays::emptyValue(v);
        if (a.channels() != rows || a.lastStep() != lastStep || a.emptyValue() != e) {
            a.reset(rows, lastStep, e);
            continue;
        }
        // The value at index k + 1 belongs to clip step k for the effects.
        const long n = std::clamp<long>(StepArrays::indexOf(v, usedSteps), 0, a.lastStep() + 1);
        // For usedSteps 4 this empties indexes 0..3 of the notes but 0..4 of the velocities; later
        // steps keep their old values.
        for (int r = 0; r < rows; ++r) std::fill_n(a.row(r), n, e);
    }
    ClipCaptured.reset();
}

} // namespace melvora
