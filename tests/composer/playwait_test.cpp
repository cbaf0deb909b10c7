// Play while the device is still making the song's instruments ready (the
// built-in synthesizer loading its SoundFont and samples): the window goes
// on answering, the song starts once the instruments are ready, and a Stop,
// a Pause or the close box pressed meanwhile ends the wait with nothing
// played. The test device holds each preparation until the test lets it go.
#include "composer/composerwindow.h"
#include "composer/toolbars.h"
#include "composer_fixture.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "platform/program.h"
#include "song/composer.h"
#include "song/playback.h"
#include "song/songstate.h"
#include "when_ready.h"
#include "window_pointer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace melvora {
namespace {

class PlayWaitTest : public test::PreparedPlayFixture {
protected:
    ComposerToolbars& t() { return *w->toolbars; }
};

// While the preparation is held, Play has handed the thread back to the
// event loop: a timer fires, the controls already show the song playing,
// and a button pressed with the pointer shows pressed. The song's first note
// goes out only after the preparation is released, the preparation comes
// before every message, and the song then plays to its end.
TEST_F(PlayWaitTest, TheWindowAnswersWhileTheInstrumentsAreMadeReadyAndTheSongStartsAfter)
{
    test::WindowPointer pointer;
    struct {
        bool fired = false, held = false, gridsEnabled = true, playing = false;
        double noteBefore = 0;
        int rewindFace = -1;
        double releasedAt = 0;
    } seen;
    // Once the preparation is held, from the event loop Play's wait runs.
    QObject watch;
    test::whenReady(&watch, [&] { return gate.held(); }, [&] {
        seen.fired = true;
        seen.held = gate.held();
        seen.noteBefore = firstNoteOn();
        seen.gridsEnabled = w->MusicBox->isEnabled();
        seen.playing = IsPlaying;
        // Rewind, which does nothing while a song plays, is pressed down.
        pointer.moveTo(t().Lb1[6]);
        pointer.press();
        seen.rewindFace = t().face(6);
        pointer.release();
        seen.releasedAt = programClock().now();
        gate.release();
    });
    pointer.click(t().Lb1[7]);   // Play: it returns when the song has ended
    ASSERT_TRUE(seen.fired) << "no event was handled while the instruments were made ready";
    EXPECT_TRUE(seen.held);
    EXPECT_LT(seen.noteBefore, 0) << "a note went out before the instruments were ready";
    EXPECT_FALSE(seen.gridsEnabled);
    EXPECT_TRUE(seen.playing);
    EXPECT_EQ(seen.rewindFace, 2);   // pressed
    const double first = firstNoteOn();
    ASSERT_GE(first, 0) << "the song did not play";
    EXPECT_GE(first, seen.releasedAt);
    ASSERT_EQ(midi().preparations().size(), 1u);
    EXPECT_EQ(midi().preparations()[0].instruments, std::vector<int>{instrumentId(0, 40)});
    EXPECT_EQ(midi().preparations()[0].eventsBefore, 0u);
    int notes = 0;
    for (const MidiEvent& e : midi().events())
        notes += e.kind == MidiEvent::Message && (e.msg & 0xFF) == 0x90 && ((e.msg >> 16) & 0x7F) > 0;
    EXPECT_EQ(notes, 8);   // one a step
    EXPECT_FALSE(IsPlaying);
    EXPECT_EQ(form1().RunDepth, 0);
    EXPECT_TRUE(w->MusicBox->isEnabled());
}

// Stop, Pause or the close box clicked while the preparation is held: Play
// returns at once, with the preparation still held, nothing has played and
// the controls are back at rest; released later, the preparation plays
// nothing either.
enum class Press { Stop, Pause, Close };

class PlayWaitEndTest : public PlayWaitTest, public ::testing::WithParamInterface<Press> {};

TEST_P(PlayWaitEndTest, APressDuringThePreparationEndsThePlayWithNothingPlayed)
{
    const Press press = GetParam();
    test::WindowPointer pointer;
    QPointer<ComposerWindow> window(w);
    bool pressedWhileHeld = false;
    // Pressed once the preparation is held, from the event loop Play's wait runs.
    QObject watch;
    test::whenReady(&watch, [&] { return gate.held(); }, [&] {
        pressedWhileHeld = gate.held();
        switch (press) {
        case Press::Stop: pointer.click(t().Lb1[9]); break;
        case Press::Pause: pointer.click(t().Lb1[8]); break;
        case Press::Close: pointer.click(window->imgTitleClose); break;
        }
    });
    const int endsBefore = program().ends;
    pointer.click(t().Lb1[7]);   // Play
    EXPECT_TRUE(pressedWhileHeld);
    EXPECT_TRUE(gate.held()) << "Play waited for the preparation";
    EXPECT_LT(firstNoteOn(), 0);
    EXPECT_FALSE(IsPlaying);
    EXPECT_EQ(form1().RunDepth, 0);
    EXPECT_EQ(IsPaused, press == Press::Pause);
    if (press == Press::Close) {
        // The close goes on in the event loop's next turn, the Play handled.
        QApplication::processEvents();
        EXPECT_EQ(program().ends, endsBefore + 1);
    } else {
        EXPECT_TRUE(w->MusicBox->isEnabled());
        EXPECT_EQ(form1().PlayPosition, 0);
    }
    gate.release();
    ASSERT_TRUE(gate.waitReturned());
    // The released preparation goes on to the device and ends; what its end
    // posts is handled.
    QElapsedTimer settle;
    settle.start();
    while (midi().preparations().empty() && settle.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(midi().preparations().size(), 1u);
    QApplication::processEvents();
    EXPECT_LT(firstNoteOn(), 0) << "the released preparation played";
    if (press == Press::Close) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, PlayWaitEndTest, ::testing::Values(Press::Stop, Press::Pause, Press::Close),
                         [](const ::testing::TestParamInfo<Press>& info) {
                             switch (info.param) {
                             case Press::Stop: return "Stop";
                             case Press::Pause: return "Pause";
                             case Press::Close: return "CloseBox";
                             }
                             return "";
                         });

// Stop pressed after Play has asked for its preparation but before the
// preparation has begun on the device (its worker waits for an earlier one,
// held, to end): Play returns at once with nothing played, and the stopped
// preparation never reaches the device, not even once the earlier one ends.
TEST_F(PlayWaitTest, AStopBeforeThePreparationBeginsEndsThePlayAndPreparesNothing)
{
    test::WindowPointer pointer;
    const auto earlier = midiOutPrepareAsync(hMidiOut, {instrumentId(0, 0)});
    ASSERT_TRUE(gate.waitEntered());
    // Play's preparation asks the earlier one to stop as it is asked for,
    // before its worker starts: Stop is pressed from Play's wait.
    std::atomic<bool> asked{false};
    struct {
        bool pressed = false;
        int entries = -1;
        size_t prepared = 99;
    } seen;
    const auto pressStop = [&] {
        seen.pressed = true;
        seen.entries = gate.entries();
        seen.prepared = midi().preparations().size();
        pointer.click(t().Lb1[9]);
    };
    midi().setPrepareHooks(gate.hook(), [&] { asked = true; });
    QObject watch;
    test::whenReady(&watch, [&] { return asked.load(); }, pressStop);
    using Self = std::remove_reference_t<decltype(*this)>;
    struct HooksBack {
        Self& test;
        ~HooksBack() { test.midi().setPrepareHooks(test.gate.hook()); }
    } hooksBack{*this};
    pointer.click(t().Lb1[7]);   // Play
    ASSERT_TRUE(seen.pressed) << "Play did not wait for its preparation";
    EXPECT_EQ(seen.entries, 1) << "Play's preparation began before Stop";
    EXPECT_EQ(seen.prepared, 0u);
    EXPECT_LT(firstNoteOn(), 0);
    EXPECT_FALSE(IsPlaying);
    EXPECT_FALSE(IsPaused);
    EXPECT_EQ(form1().RunDepth, 0);
    EXPECT_TRUE(w->MusicBox->isEnabled());
    EXPECT_EQ(form1().PlayPosition, 0);
    // The earlier preparation let go; one asked for after it begins once
    // every preparation before it, Play's too, has ended.
    gate.release();
    const auto after = midiOutPrepareAsync(hMidiOut, {instrumentId(0, 1)});
    ASSERT_TRUE(after->waitFor(20));
    ASSERT_TRUE(earlier->ready());
    QApplication::processEvents();
    const auto prepared = midi().preparations();
    ASSERT_EQ(prepared.size(), 2u) << "the stopped preparation reached the device";
    EXPECT_EQ(prepared[0].instruments, std::vector<int>{instrumentId(0, 0)});
    EXPECT_EQ(prepared[1].instruments, std::vector<int>{instrumentId(0, 1)});
    EXPECT_LT(firstNoteOn(), 0) << "the stopped Play played";
}

} // namespace
} // namespace melvora
