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

// Places where a thread of ours can be held by a test, to stand for work
// that takes long there (a slow disk, a debugger). Unheld, a point costs one
// atomic read.
void holdPoint(const char* name);
// From now on the thread that passes `name` waits there until released
// (tests).
void holdAtPoint(const QString& name);
// Waits at most `seconds` until a thread waits at `name`; true when one does.
bool waitUntilHeldAt(const QString& name, double seconds);
// Lets every held thread go on; no point holds any more (tests).
void releaseHeldPoints();

} // namespace melvora
