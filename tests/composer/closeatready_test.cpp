// The composer's close box pressed in the very turn in which Play, waiting
// for the song's instruments, finds them ready: the close ends the wait and
// the preparation, the song never starts, and the window goes only after the
// Play's click has been handled to its end. Under the address sanitizer a
// window deleted by a run's event loop while the click still used it would
// end the test program.
#include "composer/composerwindow.h"
#include "composer/toolbars.h"
#include "composer_fixture.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "platform/program.h"
#include "song/composer.h"
#include "song/playback.h"
#include "song/songstate.h"
#include "window_pointer.h"

#include <QApplication>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace melvora {
namespace {

// The real clock, except for one wait of the UI thread: the first wait
// while the preparation is held lets it go, waits until the waiter's own
// condition says the wait is over (the preparation has reported ready), and
// runs the test's action there, in that turn, before the waiter looks again.
// It counts the waits after that one (a song run turning the event loop).
class ReadyTurnClock : public MonotonicClock {
public:
    ReadyTurnClock(test::PrepareGate& gate, std::function<void()> action) : gate_(gate), action_(std::move(action)) {}
    void sleepUntil(double deadline, const std::function<bool()>& keepGoing) override
    {
        if (action_ && keepGoing && gate_.entries() > 0) {
            const auto action = std::exchange(action_, nullptr);
            gate_.release();
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (keepGoing() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
            readySeen = !keepGoing();
            action();
            return;
        }
        if (!action_) ++waitsAfter;   // a run's own wait, after the action
        MonotonicClock::sleepUntil(deadline, keepGoing);
    }
    bool readySeen = false;
    int waitsAfter = 0;

private:
    test::PrepareGate& gate_;
    std::function<void()> action_;
};

class CloseAtReadyTest : public test::PreparedPlayFixture {
protected:
    bool anyNoteOn() { return firstNoteOn() >= 0; }
};

TEST_F(CloseAtReadyTest, TheCloseBoxPressedAsTheInstrumentsAreReadyEndsThePlayAndThenTheWindow)
{
    test::WindowPointer pointer;
    QPointer<ComposerWindow> window(w);
    bool shownDuringPlay = false;
    auto clock = std::make_unique<ReadyTurnClock>(gate, [&] {
        pointer.click(window->imgTitleClose);
        shownDuringPlay = !window.isNull() && window->isVisible();
    });
    ReadyTurnClock& turn = *clock;
    auto virtualClock = setClock(std::move(clock));
    const int endsBefore = program().ends;

    pointer.click(w->toolbars->Lb1[7]);   // Play

    EXPECT_TRUE(turn.readySeen) << "the close came before the preparation was ready";
    EXPECT_TRUE(shownDuringPlay) << "the window closed under its Play";
    EXPECT_EQ(turn.waitsAfter, 0) << "a run waited on the clock after the close";
    EXPECT_FALSE(anyNoteOn()) << "the song started after the close";
    EXPECT_FALSE(IsPlaying);
    EXPECT_EQ(form1().RunDepth, 0);
    EXPECT_FALSE(window.isNull()) << "the window went while its Play was still handled";
    // The close goes on in the event loop's next turn, the Play handled.
    QApplication::processEvents();
    EXPECT_EQ(program().ends, endsBefore + 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "the closed window stayed";
    w = nullptr;
    setClock(std::move(virtualClock));
}

} // namespace
} // namespace melvora
