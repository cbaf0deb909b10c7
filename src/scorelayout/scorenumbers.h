// Number conventions of the score engine that the shared runtime helpers in
// platform/basic.h do not cover: checked stores into 16-bit layout variables
// and the text a number gets when it is printed on its own on a page.
#pragma once

#include "platform/basic.h"

#include <QString>
#include <cstdint>

namespace melvora {

// Stores v into a 16-bit variable, rounded half to even. A value outside the
// 16-bit range (or not finite) leaves the variable as it was; returns whether
// the store happened.
inline bool store16(int16_t& target, double v)
{
    const auto r = toInt16(v);
    if (!r) return false;
    target = *r;
    return true;
}

// The same for the engine's 32-bit steps, times and x positions.
inline bool store32(int32_t& target, double v)
{
    if (!(v > -2147483648.5 && v < 2147483647.5)) return false;
    target = static_cast<int32_t>(roundHalfEven(v));
    return true;
}
inline bool store16(int32_t& target, double v) = delete;

// For painters that stop at their first failing step: the value as a 16-bit
// integer, rounded half to even, or the painter's own failure thrown.
template <class Failure>
int16_t to16OrStop(double v)
{
    const auto r = toInt16(v);
    if (!r) throw Failure{};
    return *r;
}

// 16-bit arithmetic result: the sum or product must fit, or the target keeps
// its value (an overflow is a failed statement, never a wrap-around).
inline bool add16(int16_t& target, long long a, long long b) { return store16(target, double(a) + double(b)); }

// A number printed on its own: a blank where a plus sign would stand (the minus
// sign for a negative value), the digits, then one blank. A fraction keeps its
// decimal point (" 2.5 ").
QString printedNumber(double v);

// A number joined into a caption, a printed text or a trace line: the digits
// alone, a fraction with its decimal point ("2.5", "-3").
QString joinedNumber(double v);

} // namespace melvora
