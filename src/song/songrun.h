// A song run: the one engine that steps through a song, on every clock.
//
// On the real clock the steps go out at their due time from a thread of their
// own, as sequencers do: a window's first paint, an activation or a long
// handler on the UI thread never delays a note. The UI thread follows the
// steps the run has played (marker, page turns, the studio's progress) and
// hands the run a fresh copy of the song whenever the song, the mutes, the
// tempo or the instruments changed, so edits made during playback reach the
// next steps. On virtual time (tests) the same run plays on the calling
// thread, waiting on the program clock, and lets the UI side take its turn
// after every step and during every wait: every message keeps its exact time.
// The run never touches the composer or the shared song: it plays from its
// copy, keeps its own record of what sounds (RunRecord) and hands that back
// when it has ended. Between two steps its thread allocates and frees
// nothing and waits for no lock the UI thread holds: the steps played, the
// copies of the song and the copies done with pass between the two sides
// through fixed rings, and the UI side is woken by one write to an eventfd.
//
// Stop lets the step being waited for go out, waits one more step and stops
// the notes still sounding; a pause ends the wait at once (a song run also
// resets the device); at the end of the song the run stops, or with LoopPlay
// starts its next pass. Ending at once (the program closing, another song
// opened) plays no further step: the notes stop and the device is reset
// there and then. A failure on the run's side (no memory, a device that
// throws) ends the run as a Stop does and is kept for the UI to tell.
#pragma once

#include "platform/midiout.h"
#include "platform/timingthread.h"
#include "platform/wakeahead.h"
#include "song/notesound.h"
#include "song/playmachinery.h"
#include "song/songarray.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

namespace melvora {

class Clock;

// A fixed ring from one thread to one other: neither side waits, allocates
// or frees (a slot is moved into and out of).
template <class T, size_t N>
class HandRing {
public:
    bool push(T&& v)
    {
        const size_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) == N) return false;   // full
        slots_[w % N] = std::move(v);
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    bool pop(T& out)
    {
        const size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        out = std::move(slots_[r % N]);
        read_.store(r + 1, std::memory_order_release);
        return true;
    }
    bool empty() const { return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire); }
private:
    std::array<T, N> slots_{};
    std::atomic<size_t> write_{0}, read_{0};
};

// What a run keeps of the playback bookkeeping (PlayMachinery, the
// composer's percussion choices and its play step): taken as the run
// starts, handed back when it has ended.
struct RunRecord {
    std::array<int16_t, ChannelCount> lastNote{};        // LastNoteValue
    std::array<int16_t, ChannelCount> lastInstrument{};  // LastInstrument
    std::array<ChordKeys, ChannelCount> chordKeys{};
    std::array<PlayMachinery::SoundingNote, ChannelCount> sounding{};
    std::array<uint32_t, ChannelCount> releases{};
    std::array<int16_t, ChannelCount> percFlag{}, percKey{};
    int step = 0;             // PlayStep
    double passStart = 0;     // PlayPassStart
    double stepTime = 0;      // PassStepTime
    long passSteps = 0;       // PassSteps
};

// When the next step of a pass is due, from the pass's start, the steps
// waited for and the step time. A step that comes a little late is followed
// by the next one on time (the missed ones go at once, in order); after a long
// stall (over a step and over a quarter second late: a modal dialog, a
// suspended or overloaded machine) the schedule starts afresh from `now`,
// moving `passStart`, instead of firing the missed steps in a burst.
double nextStepDue(double& passStart, long stepsWaited, double stepTime, double now);

// The copy of the song a run plays from, taken on the UI thread.
struct SongFrame {
    SongArray notes, instruments, volumes, polys, modulation, pan, reverb, chorus;
    std::array<int16_t, ChannelCount> hidden{};
    std::array<int16_t, 8> chordBoxes{};
    std::array<int16_t, 8> strumBoxes{};
    // Values the UI thread and the run both change: the run takes a value
    // from a frame only where it differs from the frame before (the user
    // changed it); otherwise it keeps its own.
    std::array<int16_t, ChannelCount> percFlag{};
    std::array<int16_t, ChannelCount> percKey{};
    std::array<int16_t, ChannelCount> volume{};
    std::array<int, 3> intervals{};
    HMIDIOUT output = 0;
    int songLength = 0;
    int tempo = 0;
    bool loopPlay = false;
    bool showPlayPosition = false;

    SongSource source() const;
    // The song as it stands now, with the composer's percussion choices (UI
    // thread). The arrays are shared with the song until it writes to them
    // (songarray.h): a copy costs a few pointers, and keeps their stamps.
    static std::shared_ptr<const SongFrame> capture(const std::array<int16_t, ChannelCount>& percFlag,
                                                    const std::array<int16_t, ChannelCount>& percKey);
    // Whether this copy still equals the song as it stands (UI thread): the
    // arrays by their change stamps, the few values beside them by value.
    bool current(const std::array<int16_t, ChannelCount>& percFlag,
                 const std::array<int16_t, ChannelCount>& percKey) const;
};

// A step the run has played, for the UI thread to follow.
struct PlayedStep {
    int step = 0;
    int chord = -1;          // chord type of the last polynote sounded, -1 none
    bool restarted = false;  // a looping run started its next pass after this step (position shown)
    bool songEnded = false;  // the last step of a run without LoopPlay
};

class SongRun {
public:
    enum class Ending { Stopped, Paused };
    struct Start {
        int restartStep = 0;   // first step of a looped pass
        bool selection = false;
    };
    // The run from `record.step`, its steps due from `record.passStart`
    // every `record.stepTime` (UI thread).
    SongRun(RunRecord record, const Start& start, std::shared_ptr<const SongFrame> frame);
    ~SongRun();
    SongRun(const SongRun&) = delete;
    SongRun& operator=(const SongRun&) = delete;

    // Real clock: starts the timing thread; `wake` is called from it after
    // every step and at the end (it must be safe to call from any thread,
    // and neither allocate nor lock: UiWake).
    // False when no thread could be started: nothing is played then.
    bool begin(std::function<void()> wake);
    // Virtual time: plays the run here, waiting on the program clock.
    // `turn` is the UI side's turn (follow the steps played, pass Stop, Pause
    // and changes on): called after every step and at every turn of a wait.
    // Returns when the run has ended; a failure of `turn` itself ends the run
    // at once and goes on to the caller.
    void playHere(std::function<void()> turn);

    // A fresh copy of the song for the next steps; false when the run has
    // not yet taken the copies offered before (offer it again later).
    bool offer(std::shared_ptr<const SongFrame> frame);
    // Copies offered to runs since the program started (UI thread; tests).
    static long offeredCount();
    void requestStop();
    void requestPause();
    // Ends the run at once: no further step, the notes still sounding stopped
    // and the device reset. A run on its thread has done so (and let go of its
    // device) when this returns; a run playing here below the caller does so
    // as soon as the caller returns to it.
    void endNow();
    // Played steps not yet taken, or the run has ended.
    bool hasNews() const;
    std::vector<PlayedStep> takePlayed();
    // Tests: runs on the UI side in the middle of takePlayed() (a UI thread
    // held up while it takes the steps played); empty to remove.
    static void setWhileTakingPlayed(std::function<void()> hook);
    // Drops the copies of the song the run has done with, here on the UI
    // thread (the timing thread never frees memory between two steps).
    void dropRetired();
    // Whether the UI side of a run takes its turn on this thread now (a run on
    // virtual time plays on the UI thread and hands it its turns there).
    static bool onUiSide();
    // Steps the run has handed to the UI side so far (any thread).
    long handedOver() const { return handedOver_.load(); }
    bool ended() const { return done_.load(); }
    // What went wrong on the run's side; empty when nothing did.
    QString failure() const;
    // The priority the timing thread played at (once the run has ended).
    ThreadPriority priority() const { return priority_; }
    // Waits for the thread and hands the run's record back into `live`, the
    // record as the composer has it now (keeping the percussion choices the
    // user changed meanwhile, and likewise ChannelVolume and the chord
    // intervals); tells how the run ended.
    Ending finish(RunRecord& live);

private:
    void main();
    void play();
    void steps();
    void endSound();
    void fail(const QString& what);
    void sleepUntil(double due, bool pauseEnds, bool adoptAhead = false);
    void uiTurn();
    bool endingNow() const { return endNow_.load(); }
    void adoptLatestFrame();
    void retire(std::shared_ptr<const SongFrame> frame);
    bool handOver();
    void handOverAtEnd();
    void wakeUi();
    void playStep(PlayedStep& played);
    void stopLastNotes();
    void resetDevice();

    // Requests from the UI side; mutex_ and wakeRun_ wake the run's sleep
    // (the UI side holds mutex_ only to notify).
    std::atomic<bool> stop_{false}, pause_{false}, endNow_{false};
    mutable std::mutex mutex_;
    std::condition_variable wakeRun_;
    mutable std::mutex failureM_;
    QString failure_;
    // Between the two sides: the steps played and the copies done with (run
    // to UI), the copies offered (UI to run).
    HandRing<PlayedStep, 256> played_;
    HandRing<std::shared_ptr<const SongFrame>, 64> retired_;
    HandRing<std::shared_ptr<const SongFrame>, 16> offered_;
    std::atomic<long> handedOver_{0};
    // The timing thread's own: what a full ring has not taken yet (room
    // reserved at the start).
    std::vector<PlayedStep> playing_;
    std::vector<std::shared_ptr<const SongFrame>> retiring_;
    std::atomic<bool> done_{false};
    ThreadPriority priority_;   // the timing thread's, set as the run starts there

    const Clock& clock_;   // the program's clock, taken on the UI thread
    WakeAhead wakeAhead_;   // the timing thread's own: how early its sleeps end
    // The timing thread's own (handed back by finish()).
    RunRecord rec_;
    std::shared_ptr<const SongFrame> frame_;
    HMIDIOUT frameOut_ = 0;   // the output of the song's copy
    // Where the steps go: the device of the song's output, held from the
    // run's start or from the copy that named another output. A window may
    // close the song's handle and open the device again meanwhile.
    MidiOutHold device_;
    std::array<int16_t, ChannelCount> seenPercFlag_{}, seenPercKey_{}, seenVolume_{};
    std::array<int, 3> seenIntervals_{};
    std::array<int16_t, ChannelCount> volume_{};
    int interval1_ = 0, interval2_ = 0, interval3_ = 0;
    int restartStep_ = 0;
    bool selection_ = false;
    bool paused_ = false;
    bool endedAtOnce_ = false;
    std::function<void()> wake_;
    // Virtual time: the UI side's turn, and a failure of it to pass on.
    std::function<void()> turn_;
    std::exception_ptr turnFailure_;
    bool inTurn_ = false;
    TimingThread::Job thread_;   // the run on the timing thread
};

} // namespace melvora
