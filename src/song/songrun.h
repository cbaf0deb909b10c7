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
// copy, keeps its own record of what sounds and hands that back when it has
// ended.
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
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

namespace melvora {

class Clock;
class Composer;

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
    // The song as it stands now (UI thread). The arrays are shared with the
    // song until it writes to them (songarray.h): a copy costs a few pointers.
    static std::shared_ptr<const SongFrame> capture(const Composer& f);
    // Whether this copy still equals the song as it stands (UI thread): the
    // arrays by their change stamps, the few values beside them by value.
    bool current(const Composer& f) const;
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
        int step = 0;          // first step to play
        int restartStep = 0;   // first step of a looped pass
        bool selection = false;
        double passStart = 0;  // clock time from which the steps are due
        double stepTime = 0;
    };
    // Takes the run's own record of what sounds from the composer (UI thread).
    SongRun(const Composer& f, const Start& start, std::shared_ptr<const SongFrame> frame);
    ~SongRun();
    SongRun(const SongRun&) = delete;
    SongRun& operator=(const SongRun&) = delete;

    // Real clock: starts the timing thread; `wake` is called from it after
    // every step and at the end (it must be safe to call from any thread).
    // False when no thread could be started: nothing is played then.
    bool begin(std::function<void()> wake);
    // Virtual time: plays the run here, waiting on the program clock.
    // `turn` is the UI side's turn (follow the steps played, pass Stop, Pause
    // and changes on): called after every step and at every turn of a wait.
    // Returns when the run has ended; a failure of `turn` itself ends the run
    // at once and goes on to the caller.
    void playHere(std::function<void()> turn);

    // A fresh copy of the song for the next steps.
    void offer(std::shared_ptr<const SongFrame> frame);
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
    // Tests: runs on the UI side while takePlayed() holds the lists it shares
    // with the run (a UI thread held up there); empty to remove.
    static void setWhileTakingPlayed(std::function<void()> hook);
    // Copies of the song the run has done with, for the UI thread to drop
    // (the timing thread never frees memory between two steps).
    std::vector<std::shared_ptr<const SongFrame>> takeRetired();
    bool ended() const { return done_.load(); }
    // What went wrong on the run's side; empty when nothing did.
    QString failure() const;
    // The priority the timing thread played at (once the run has ended).
    ThreadPriority priority() const { return priority_; }
    // Waits for the thread, hands the run's record back to the composer
    // (keeping what the user changed meanwhile) and tells how the run ended.
    Ending finish(Composer& f);

private:
    void main();
    void play();
    void steps();
    void endSound();
    void fail(const QString& what);
    void sleepUntil(double due, bool pauseEnds);
    void uiTurn();
    bool endingNow() const;
    void adoptLatestFrame();
    bool handOver(bool wait);
    void playStep(PlayedStep& played);
    void stopLastNotes();
    void resetDevice();

    // Shared with the UI thread. Under mutex_: the requests and the failure
    // (the UI side holds it only to set or read one of them). Under
    // handoff_: the copies and steps handed from one side to the other; the
    // timing thread only tries it on the real clock, so a UI side held up
    // while it has the lists never holds a step back (what was not handed
    // over goes at the next try).
    mutable std::mutex mutex_;
    std::condition_variable wakeRun_;
    mutable std::mutex handoff_;
    std::shared_ptr<const SongFrame> offered_;
    std::vector<std::shared_ptr<const SongFrame>> retired_;
    std::vector<PlayedStep> played_;
    // The UI side's own: the lists it swaps with the shared ones, so that
    // nothing is allocated or freed while it holds handoff_.
    std::vector<std::shared_ptr<const SongFrame>> retiredSpare_;
    std::vector<PlayedStep> playedSpare_;
    // The timing thread's own: what is not handed over yet.
    std::vector<std::shared_ptr<const SongFrame>> retiring_;
    std::vector<PlayedStep> playing_;
    bool stop_ = false;
    bool pause_ = false;
    bool endNow_ = false;
    QString failure_;
    std::atomic<bool> done_{false};
    ThreadPriority priority_;   // the timing thread's, set as the run starts there

    const Clock& clock_;   // the program's clock, taken on the UI thread
    WakeAhead wakeAhead_;   // the timing thread's own: how early its sleeps end
    // The timing thread's own (handed back by finish()).
    std::shared_ptr<const SongFrame> frame_;
    HMIDIOUT frameOut_ = 0;   // the output of the song's copy
    // Where the steps go: the device of the song's output, held from the
    // run's start or from the copy that named another output. A window may
    // close the song's handle and open the device again meanwhile.
    MidiOutHold device_;
    std::array<int16_t, ChannelCount> seenPercFlag_{}, seenPercKey_{}, seenVolume_{};
    std::array<int, 3> seenIntervals_{};
    std::array<int16_t, ChannelCount> lastNote_{}, lastInstrument_{};
    std::array<int16_t, ChannelCount> percFlag_{}, percKey_{}, volume_{};
    std::array<std::vector<int16_t>, ChannelCount> chordKeys_{};
    std::array<PlayMachinery::SoundingNote, ChannelCount> sounding_{};
    std::array<uint32_t, ChannelCount> releases_{};
    int interval1_ = 0, interval2_ = 0, interval3_ = 0;
    int step_ = 0;
    int restartStep_ = 0;
    bool selection_ = false;
    bool paused_ = false;
    bool endedAtOnce_ = false;
    double passStart_ = 0;
    double stepTime_ = 0;
    long passSteps_ = 0;
    std::function<void()> wake_;
    // Virtual time: the UI side's turn, and a failure of it to pass on.
    std::function<void()> turn_;
    std::exception_ptr turnFailure_;
    bool inTurn_ = false;
    TimingThread::Job thread_;   // the run on the timing thread
};

} // namespace melvora
