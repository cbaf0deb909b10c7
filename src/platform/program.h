// Program-level services: the single-instance lock, the help window, the
// maker's web page and ending the program. The desktop program installs the
// real services (backends/); tests install RecordingProgramServices, which
// logs what was asked and answers as told.
#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <vector>

namespace melvora {

class ProgramServices {
public:
    virtual ~ProgramServices() = default;
    // Takes the single-instance lock for this process (kept until it ends).
    // False when another instance holds it; true when this process holds it,
    // and also when no lock can be taken at all (then nothing is refused).
    virtual bool takeInstanceLock() = 0;
    // Shows the help window at `page` (a qrc: or file: address).
    virtual void showHelp(const QUrl& page) = 0;
    // Opens `address` in the user's browser; false when nothing could open it.
    virtual bool openWebAddress(const QUrl& address) = 0;
    // Ends the program: frees the single-instance lock and leaves the event loop.
    virtual void endProgram() = 0;
    // The program's shutdown has begun (Exit, the close box, once nothing
    // can keep it any more): from now on it is bounded by the quit deadline
    // (platform/quitsignals.h), whatever it waits for.
    virtual void boundTheShutdown() = 0;
};

// The lock and the end of the program without any window: the base of the
// real services, and what runs before they are installed.
class CoreProgramServices : public ProgramServices {
public:
    CoreProgramServices();
    ~CoreProgramServices() override;
    bool takeInstanceLock() override;
    void showHelp(const QUrl& /*page*/) override {}
    bool openWebAddress(const QUrl& /*address*/) override { return false; }
    void endProgram() override;
    void boundTheShutdown() override;
    // The lock file (in the user's runtime folder).
    static QString defaultLockPath();
    void setLockPath(const QString& path);
private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
    QString lockPath_;
};

class RecordingProgramServices : public ProgramServices {
public:
    bool takeInstanceLock() override { ++lockRequests; return !anotherInstance; }
    void showHelp(const QUrl& page) override { helpPages.push_back(page); }
    bool openWebAddress(const QUrl& address) override { webAddresses.push_back(address); return browserWorks; }
    void endProgram() override { ++ends; }
    void boundTheShutdown() override { ++boundShutdowns; }

    bool anotherInstance = false;   // the lock is held elsewhere
    bool browserWorks = true;       // openWebAddress succeeds
    int lockRequests = 0;
    int ends = 0;
    int boundShutdowns = 0;   // boundTheShutdown calls
    std::vector<QUrl> helpPages;
    std::vector<QUrl> webAddresses;
};

ProgramServices& programServices();
std::unique_ptr<ProgramServices> setProgramServices(std::unique_ptr<ProgramServices> s);

// The program's single-instance check: when another instance holds the lock,
// shows "Melvora is already running." (information icon, title "Melvora") and
// returns true; otherwise this process holds the lock and it returns false.
bool AlreadyRunning();

} // namespace melvora
