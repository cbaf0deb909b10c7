// Failures made on purpose, for the tests of what a thread of ours does when
// its work throws. A test arms a named point; the next time the code passes
// that point it throws std::runtime_error, once. Unarmed, a point costs one
// atomic read.
#pragma once

#include <QString>

namespace melvora {

// Throws once, when `name` is armed; then the point is disarmed.
void faultPoint(const char* name);
// Arms `name` (tests).
void armFaultPoint(const QString& name);
// Disarms every point (tests).
void disarmFaultPoints();

} // namespace melvora
