// What the note painters share: the failure that stops an elementary painter
// at its first failing step (a value that leaves the 16-bit range), the
// checked stores that raise it, and the wrapper that lets placement go on
// with its next statement. Private to the painters' files.
#pragma once

#include "scorelayout/scorenumbers.h"

#include <cstdint>

namespace melvora::painting {

struct StepFailed {};

// A value stored into a 16-bit variable by a painter that stops on failure.
inline int16_t r16(double v) { return to16OrStop<StepFailed>(v); }

// The same for a 32-bit x position.
inline int32_t r32(double v)
{
    int32_t out = 0;
    if (!store32(out, v)) throw StepFailed{};
    return out;
}

// Runs one painter statement; a failing step ends only that statement.
template <class F>
void absorb(F&& f)
{
    try {
        f();
    } catch (const StepFailed&) {
    }
}

} // namespace melvora::painting
