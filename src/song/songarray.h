// A song array: 16-bit cells, channel x step. Reads outside the array give the
// array's empty value and writes outside it are ignored, so a bad index from a
// file, a mouse position or a setting can never touch memory it should not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace melvora {

class SongArray {
public:
    SongArray() = default;
    SongArray(int channels, int lastStep, int16_t emptyValue) { reset(channels, lastStep, emptyValue); }

    // Sizes to channels 0..channels-1, steps 0..lastStep, every cell empty.
    void reset(int channels, int lastStep, int16_t emptyValue);
    // Sets the last step index, keeping the cells of steps both sizes have;
    // new steps hold the empty value.
    void resizeSteps(int lastStep);

    int channels() const { return channels_; }
    int lastStep() const { return steps_ - 1; }
    int16_t emptyValue() const { return empty_; }
    bool contains(int c, long s) const { return c >= 0 && c < channels_ && s >= 0 && s < steps_; }

    int16_t get(int c, long s) const { return contains(c, s) ? cells_[index(c, s)] : empty_; }
    // Returns false (and changes nothing) outside the array.
    bool set(int c, long s, int v)
    {
        if (!contains(c, s)) return false;
        cells_[index(c, s)] = static_cast<int16_t>(v);
        return true;
    }

    // NoteArray(c, s) reads; NoteArray(c, s) = v writes.
    class Cell {
    public:
        Cell(SongArray& a, int c, long s) : a_(a), c_(c), s_(s) {}
        operator int16_t() const { return a_.get(c_, s_); }
        Cell& operator=(int v) { a_.set(c_, s_, v); return *this; }
        Cell& operator=(const Cell& o) { a_.set(c_, s_, static_cast<int16_t>(o)); return *this; }
    private:
        SongArray& a_;
        int c_;
        long s_;
    };
    Cell operator()(int c, long s) { return Cell(*this, c, s); }
    int16_t operator()(int c, long s) const { return get(c, s); }

    // Direct access to one channel's row (steps 0..lastStep), for fast loops.
    const int16_t* row(int c) const { return (c >= 0 && c < channels_) ? &cells_[index(c, 0)] : nullptr; }
    int16_t* row(int c) { return (c >= 0 && c < channels_) ? &cells_[index(c, 0)] : nullptr; }

    bool operator==(const SongArray& o) const = default;

private:
    std::size_t index(int c, long s) const { return static_cast<std::size_t>(c) * static_cast<std::size_t>(steps_) + static_cast<std::size_t>(s); }
    int channels_ = 0;
    long steps_ = 0;
    int16_t empty_ = 0;
    std::vector<int16_t> cells_;
};

} // namespace melvora
