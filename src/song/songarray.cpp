#include "song/songarray.h"

#include <algorithm>
#include <atomic>

namespace melvora {

namespace {
// Every change of every array draws the next stamp of one count, so no two
// contents ever share a stamp: copies that were written apart (an undo
// snapshot and the song) can never meet on the same stamp again.
std::atomic<uint64_t> stamps{0};
} // namespace

void SongArray::newStamp()
{
    stamp_ = stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

SongArray& SongArray::operator=(const SongArray& other)
{
    if (this == &other) return *this;
    channels_ = other.channels_;
    steps_ = other.steps_;
    empty_ = other.empty_;
    rows_ = other.rows_;
    stamp_ = other.stamp_;
    return *this;
}

SongArray& SongArray::operator=(SongArray&& other) noexcept
{
    if (this == &other) return *this;
    channels_ = other.channels_;
    steps_ = other.steps_;
    empty_ = other.empty_;
    rows_ = std::move(other.rows_);
    other.rows_.clear();
    other.channels_ = 0;
    other.steps_ = 0;
    stamp_ = other.stamp_;
    other.newStamp();
    return *this;
}

void SongArray::reset(int channels, int lastStep, int16_t emptyValue)
{
    channels_ = std::max(0, channels);
    steps_ = std::max(0, lastStep + 1);
    empty_ = emptyValue;
    rows_.clear();
    rows_.reserve(static_cast<size_t>(channels_));
    for (int c = 0; c < channels_; ++c)
        rows_.push_back(std::make_shared<std::vector<int16_t>>(static_cast<size_t>(steps_), empty_));
    newStamp();
}

void SongArray::resizeSteps(int lastStep)
{
    const long newSteps = std::max(0, lastStep + 1);
    if (newSteps == steps_) return;
    for (auto& r : rows_) {
        auto next = std::make_shared<std::vector<int16_t>>(static_cast<size_t>(newSteps), empty_);
        std::copy_n(r->begin(), std::min(steps_, newSteps), next->begin());
        r = std::move(next);
    }
    steps_ = newSteps;
    newStamp();
}

// The channel's own cells, copied first while a copy of the array still
// shares them (the copy keeps what it had).
int16_t* SongArray::writableRow(int c)
{
    auto& r = rows_[static_cast<size_t>(c)];
    if (r.use_count() > 1) r = std::make_shared<std::vector<int16_t>>(*r);
    newStamp();
    return r->data();
}

} // namespace melvora
