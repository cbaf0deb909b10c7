#include "platform/program.h"

#include "platform/folders.h"
#include "platform/msgbox.h"
#include "platform/quitsignals.h"
#include "platform/slot.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace melvora {

namespace {
BackendSlot<ProgramServices>& slot()
{
    static BackendSlot<ProgramServices> s;
    return s;
}
} // namespace

struct CoreProgramServices::Lock {
    explicit Lock(const QString& path) : file(path) {}
    QLockFile file;
};

CoreProgramServices::CoreProgramServices() : lockPath_(defaultLockPath()) {}
CoreProgramServices::~CoreProgramServices() = default;

QString CoreProgramServices::defaultLockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return joinPath(dir, QStringLiteral("melvora.lock"));
}

void CoreProgramServices::setLockPath(const QString& path)
{
    lock_.reset();
    lockPath_ = path;
}

bool CoreProgramServices::takeInstanceLock()
{
    if (lock_) return true;
    auto lock = std::make_unique<Lock>(lockPath_);
    lock->file.setStaleLockTime(0);   // a lock is stale only when its process is gone
    if (lock->file.tryLock(0)) {
        lock_ = std::move(lock);
        return true;
    }
    // No lock can be taken at all (no runtime folder): do not refuse to start.
    return lock->file.error() != QLockFile::LockFailedError;
}

void CoreProgramServices::endProgram()
{
    // The lock goes at once: a new start finds the program gone even while
    // this process still winds down.
    lock_.reset();
    QCoreApplication::exit(0);
}

void CoreProgramServices::boundTheShutdown()
{
    armQuitDeadline();
}

ProgramServices& programServices()
{
    return slot().get([] { return std::make_unique<CoreProgramServices>(); });
}

std::unique_ptr<ProgramServices> setProgramServices(std::unique_ptr<ProgramServices> s)
{
    return slot().replace(std::move(s));
}

bool AlreadyRunning()
{
    if (programServices().takeInstanceLock()) return false;
    MsgBox(QStringLiteral("Melvora is already running."), vbInformation | vbOKOnly, AppTitle);
    return true;
}

} // namespace melvora
