#include "platform/nestedwaits.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

namespace melvora {

namespace {

struct Waiting {
    bool hasContext = false;
    QPointer<QObject> context;
    std::function<void()> f;
};

struct State {
    int depth = 0;
    bool posted = false;   // a turn of the event loop is asked for
    std::vector<Waiting> waiting;
};

State& state()
{
    static State s;
    return s;
}

void runIfNothingWaits();

// Asks the event loop for a turn in which to run what waits.
void askForATurn()
{
    State& s = state();
    if (s.posted || s.waiting.empty() || !QCoreApplication::instance()) return;
    s.posted = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        state().posted = false;
        runIfNothingWaits();
    });
}

void runIfNothingWaits()
{
    State& s = state();
    // Inside a wait: asked for again when the last wait returns.
    if (s.depth > 0) return;
    std::vector<Waiting> now = std::move(s.waiting);
    s.waiting.clear();
    for (Waiting& w : now) {
        if (w.hasContext && !w.context) continue;
        w.f();
    }
}

} // namespace

NestedWait::NestedWait()
{
    ++state().depth;
}

NestedWait::~NestedWait()
{
    State& s = state();
    if (--s.depth == 0) askForATurn();
}

int nestedWaitDepth()
{
    return state().depth;
}

void whenNoNestedWait(QObject* context, std::function<void()> f)
{
    State& s = state();
    s.waiting.push_back({context != nullptr, context, std::move(f)});
    askForATurn();
}

void resetNestedWaits()
{
    State& s = state();
    s.waiting.clear();
}

} // namespace melvora
