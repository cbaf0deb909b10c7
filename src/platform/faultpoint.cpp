#include "platform/faultpoint.h"

#include <QSet>

#include <atomic>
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

} // namespace melvora
