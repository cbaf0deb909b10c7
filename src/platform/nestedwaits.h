// Waits that turn the event loop under a handler: WaitSeconds, WaitUntil,
// DoEvents, YieldIfInput, a burn's or an encoding's progress loop, a modal
// question. While one is on the stack, the handler below it still holds its
// window and goes on with it once the wait returns: nothing may take that
// window away meanwhile. Whatever would (the program's shutdown on a quit
// signal, an Exit) waits here until every such wait has returned.
#pragma once

#include <QObject>
#include <functional>

namespace melvora {

// Held while a handler turns the event loop under itself.
class NestedWait {
public:
    NestedWait();
    ~NestedWait();
    NestedWait(const NestedWait&) = delete;
    NestedWait& operator=(const NestedWait&) = delete;
};

// How many NestedWait are held now (0 in the event loop's own turns).
int nestedWaitDepth();

// Runs `f` in a later turn of the event loop in which no NestedWait is held:
// never at once, never inside a wait (also not in the turn that ends one).
// Nothing runs when `context` is given and gone by then.
void whenNoNestedWait(QObject* context, std::function<void()> f);

// Forgets what waits (tests).
void resetNestedWaits();

} // namespace melvora
