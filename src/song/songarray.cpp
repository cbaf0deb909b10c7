#include "song/songarray.h"

#include <algorithm>

namespace melvora {

void SongArray::reset(int channels, int lastStep, int16_t emptyValue)
{
    channels_ = std::max(0, channels);
    steps_ = std::max(0, lastStep + 1);
    empty_ = emptyValue;
    cells_.assign(static_cast<size_t>(channels_) * static_cast<size_t>(steps_), empty_);
}

void SongArray::resizeSteps(int lastStep)
{
    const long newSteps = std::max(0, lastStep + 1);
    if (newSteps == steps_) return;
    std::vector<int16_t> next(static_cast<size_t>(channels_) * static_cast<size_t>(newSteps), empty_);
    const long keep = std::min(steps_, newSteps);
    for (int c = 0; c < channels_; ++c)
        std::copy_n(cells_.begin() + static_cast<long>(c) * steps_, keep, next.begin() + static_cast<long>(c) * newSteps);
    cells_.swap(next);
    steps_ = newSteps;
}

} // namespace melvora
