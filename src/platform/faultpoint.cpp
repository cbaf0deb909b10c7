/*
 * Lets a test make a named place in the code throw once, or block until it is released.
 * faultPoint() and holdPoint() first read an atomic flag and go on to a mutex and a set of names
 * when that flag is up. The test side changes the sets and flags under the same mutexes. Holding
 * is a handshake over one condition variable: the thread enters its name in waiting, the test sees
 * it there, and clearing points lets the thread go.
 */
#include "platform/faultpoint.h"

#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace melvora {

namespace {
std::atomic<bool> anyArmed{false};
std::mutex& armedMutex()
{
    static auto* m = new std::mutex;   // used by threads that may outlive static destruction
    return *m;
}
QSet<QString>& armed()
{
    static auto* s = new QSet<QString>;
    return *s;
}
} // namespace

void faultPoint(const char* name)
{
    if (!anyArmed.load(std::memory_order_relaxed)) return;
    {
        const std::lock_guard lock(armedMutex());
        // remove() tests and disarms in one step under the lock, so of two threads passing
        // together one throws.
        if (!armed().remove(QString::fromLatin1(name))) return;
        anyArmed = !armed().isEmpty();
    }
    throw std::runtime_error(std::string("injected failure: ") + name);
}

void armFaultPoint(const QString& name)
{
    const std::lock_guard lock(armedMutex());
    armed().insert(name);
    anyArmed = true;
}

void disarmFaultPoints()
{
    const std::lock_guard lock(armedMutex());
    armed().clear();
    anyArmed = false;
}

namespace {
struct Holds {
    std::mutex m;
    std::condition_variable cv;
    QSet<QString> points;    // where threads are to wait
    QSet<QString> waiting;   // where a thread waits now
};
std::atomic<bool> anyHeld{false};
Holds& holds()
{
    static auto* h = new Holds;   // used by threads that may outlive static destruction
    return *h;
}
} // namespace

void holdPoint(const char* name)
{
    if (!anyHeld.load(std::memory_order_relaxed)) return;
    Holds& h = holds();
    std::unique_lock lock(h.m);
    const QString point = QString::fromLatin1(name);
    if (!h.points.contains(point)) return;
    h.waiting.insert(point);
    h.cv.notify_all();
    // The wait gives up the mutex while it sleeps, so a test can read waiting and clear points
    // meanwhile.
    h.cv.wait(lock, [&] { return !h.points.contains(point); });
    h.waiting.remove(point);
}

void holdAtPoint(const QString& name)
{
    const std::lock_guard lock(holds().m);
    holds().points.insert(name);
    anyHeld = true;
}

bool waitUntilHeldAt(const QString& name, double seconds)
{
    Holds& h = holds();
    std::unique_lock lock(h.m);
    return h.cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return h.waiting.contains(name); });
}

void releaseHeldPoints()
{
    Holds& h = holds();
    {
        const std::lock_guard lock(h.m);
        h.points.clear();
        anyHeld = false;
    }
    h.cv.notify_all();
}

} // namespace melvora
