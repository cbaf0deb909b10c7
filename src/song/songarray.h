// A song array: 16-bit cells, channel x step. Reads outside the array give the
// array's empty value and writes outside it are ignored, so a bad index from a
// file, a mouse position or a setting can never touch memory it should not.
//
// Each channel's cells are shared between copies until one of them writes to
// that channel: a copy of the whole song (the one a playing run takes) costs
// a few pointers, and an edit during playback copies only the channel it
// changes. Every write also gives the array a fresh change stamp, and a copy
// (made or assigned) keeps the stamp of the array it was taken from, so
// whoever holds a copy can tell whether the array changed since without
// comparing cells.
// Copies are made and dropped on one thread (the UI thread); another thread
// may read a copy it was handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace melvora {

class SongArray {
public:
    SongArray() = default;
    SongArray(int channels, int lastStep, int16_t emptyValue) { reset(channels, lastStep, emptyValue); }
    SongArray(const SongArray&) = default;
    // The moved-from array is left empty, with a stamp of its own.
    SongArray(SongArray&& other) noexcept
        : channels_(std::exchange(other.channels_, 0)), steps_(std::exchange(other.steps_, 0)), empty_(other.empty_),
          stamp_(other.stamp_), rows_(std::move(other.rows_))
    {
        other.rows_.clear();
        other.newStamp();
    }
    // An assignment takes the other's cells and stamp.
    SongArray& operator=(const SongArray& other);
    SongArray& operator=(SongArray&& other) noexcept;

    // Sizes to channels 0..channels-1, steps 0..lastStep, every cell empty.
    void reset(int channels, int lastStep, int16_t emptyValue);
    // Sets the last step index, keeping the cells of steps both sizes have;
    // new steps hold the empty value.
    void resizeSteps(int lastStep);

    int channels() const { return channels_; }
    int lastStep() const { return steps_ - 1; }
    int16_t emptyValue() const { return empty_; }
    bool contains(int c, long s) const { return c >= 0 && c < channels_ && s >= 0 && s < steps_; }

    int16_t get(int c, long s) const { return contains(c, s) ? (*rows_[static_cast<size_t>(c)])[static_cast<size_t>(s)] : empty_; }
    // Returns false (and changes nothing) outside the array.
    bool set(int c, long s, int v)
    {
        if (!contains(c, s)) return false;
        const auto value = static_cast<int16_t>(v);
        std::vector<int16_t>& r = *rows_[static_cast<size_t>(c)];
        if (r[static_cast<size_t>(s)] == value) return true;
        writableRow(c)[static_cast<size_t>(s)] = value;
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
    // The writable row counts as a change of that channel.
    const int16_t* row(int c) const { return (c >= 0 && c < channels_) ? rows_[static_cast<size_t>(c)]->data() : nullptr; }
    int16_t* row(int c) { return (c >= 0 && c < channels_) ? writableRow(c) : nullptr; }

    // Fresh with every change; equal stamps mean equal cells (a copy keeps
    // the stamp of the array it was taken from).
    uint64_t stamp() const { return stamp_; }

    // Same size, empty value and cells (the stamps may differ).
    bool operator==(const SongArray& o) const
    {
        if (channels_ != o.channels_ || steps_ != o.steps_ || empty_ != o.empty_) return false;
        for (size_t c = 0; c < rows_.size(); ++c)
            if (rows_[c] != o.rows_[c] && *rows_[c] != *o.rows_[c]) return false;
        return true;
    }

private:
    int16_t* writableRow(int c);
    void newStamp();
    int channels_ = 0;
    long steps_ = 0;
    int16_t empty_ = 0;
    uint64_t stamp_ = 0;
    std::vector<std::shared_ptr<std::vector<int16_t>>> rows_;
};

} // namespace melvora
