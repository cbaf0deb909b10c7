// Where strokes begin in rendered sound.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace melvora::test {

// The frames where a stroke begins in interleaved stereo `samples`: the
// level rises above a tenth of the peak after at least `quietFrames`
// below it.
inline std::vector<long> onsets(const std::vector<float>& samples, long quietFrames)
{
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    std::vector<long> found;
    if (peak <= 1e-3f) return found;
    const long frames = static_cast<long>(samples.size() / 2);
    long loudLast = -quietFrames - 1;
    for (long f = 0; f < frames; ++f) {
        const float v = std::max(std::abs(samples[2 * f]), std::abs(samples[2 * f + 1]));
        if (v <= 0.1f * peak) continue;
        if (f - loudLast > quietFrames) found.push_back(f);
        loudLast = f;
    }
    return found;
}

} // namespace melvora::test
