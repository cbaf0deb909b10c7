// The fixture of the composer window's tests: the song, composer, framework
// and command state at their start values, the menu holder's popups recorded
// instead of run, and at the end every window a test may have opened closed
// again (the composer, the setup window, the instrument picker, the tip
// window, the menu holder, the opener), whatever the test opened.
#pragma once

#include "composer/composerwindow.h"
#include "composer/menuholder.h"
#include "test_support.h"

#include <QSize>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace melvora::test {

class ComposerFixture : public MelvoraTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The composer window, loaded but not shown.
    ComposerWindow& load();
    // The composer window loaded and shown, its first events run; at `size`
    // when one is given, laid out for it.
    ComposerWindow& loadAndShow(QSize size = {});
    // Lets `seconds` of program time pass and runs the events then due.
    void wait(double seconds);

    ComposerWindow* w = nullptr;   // the window load() loaded
    // The popup menus asked for, by object name. A test may put its own
    // runner in MenuHolder::popupRunner(); the fixture puts the old one back.
    std::vector<QString> shown;

private:
    MenuHolder::PopupRunner savedRunner_;
};

// Holds the device's preparation on its thread until released (or twenty
// seconds have passed, so that a Play that waits on the UI thread fails the
// test instead of hanging it).
struct PrepareGate {
    std::mutex m;
    std::condition_variable cv;
    int entered = 0;
    bool holding = false, released = false, returned = false;
    std::function<void()> hook()
    {
        return [this] {
            std::unique_lock lock(m);
            ++entered;
            holding = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
            holding = false;
            returned = true;
            cv.notify_all();
        };
    }
    bool held()
    {
        std::lock_guard lock(m);
        return holding;
    }
    int entries()
    {
        std::lock_guard lock(m);
        return entered;
    }
    void release()
    {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
    bool waitEntered()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [this] { return entered > 0; });
    }
    bool waitReturned()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [this] { return returned; });
    }
};

// The composer shown with a short song on the real clock, the test device
// holding each preparation of its instruments in `gate`.
class PreparedPlayFixture : public ComposerFixture {
protected:
    void SetUp() override;
    // The device's thread leaves the gate before the gate goes.
    void TearDown() override;
    // The first note-on sent, at its time; -1 when none was.
    double firstNoteOn();

    PrepareGate gate;
};

} // namespace melvora::test
