#include "song/songrun.h"

#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/timingthread.h"
#include "song/composer.h"
#include "song/playback.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

namespace melvora {

double nextStepDue(double& passStart, long stepsWaited, double stepTime, double now)
{
    const double due = passStart + static_cast<double>(stepsWaited + 1) * stepTime;
    if (now > due + std::max(stepTime, 0.25)) {
        passStart = now - static_cast<double>(stepsWaited + 1) * stepTime;
        return now;
    }
    return due;
}

// ---- The copy of the song

namespace {
template <class Frame, class Live>
void eachArray(Frame& frame, Live live)
{
    live(frame.notes, NoteArray);
    live(frame.instruments, NoteInstArray);
    live(frame.volumes, NoteVolArray);
    live(frame.polys, PolyArray);
    live(frame.modulation, NoteModArray);
    live(frame.pan, NotePanArray);
    live(frame.reverb, NoteReverbArray);
    live(frame.chorus, NoteChorusArray);
}

std::array<int16_t, 8> boxes(int (SetupValues::*value)(int) const)
{
    std::array<int16_t, 8> out{};
    for (int c = 0; c < 8; ++c) out[static_cast<size_t>(c)] = static_cast<int16_t>((frmsetupValues().*value)(c));
    return out;
}
} // namespace

SongSource SongFrame::source() const
{
    SongSource song{notes, instruments, volumes, polys, modulation, pan, reverb, chorus, hidden};
    song.chordBoxes = chordBoxes;
    song.strumBoxes = strumBoxes;
    return song;
}

std::shared_ptr<const SongFrame> SongFrame::capture(const Composer& f)
{
    auto frame = std::make_shared<SongFrame>();
    eachArray(*frame, [](SongArray& mine, const SongArray& live) { mine = live; });
    frame->hidden = TrackHidden;
    frame->chordBoxes = boxes(&SetupValues::ChValue);
    frame->strumBoxes = boxes(&SetupValues::ChkstrumValue);
    frame->percFlag = f.PercFlag;
    frame->percKey = f.PercKey;
    frame->volume = ChannelVolume;
    frame->intervals = {ChordInterval1, ChordInterval2, ChordInterval3};
    frame->output = hMidiOut;
    frame->songLength = SongLength;
    frame->tempo = Tempo;
    frame->loopPlay = LoopPlay;
    frame->showPlayPosition = ShowPlayPosition;
    return frame;
}

bool SongFrame::current(const Composer& f) const
{
    bool same = hidden == TrackHidden && percFlag == f.PercFlag && percKey == f.PercKey
        && volume == ChannelVolume && intervals == std::array<int, 3>{ChordInterval1, ChordInterval2, ChordInterval3}
        && output == hMidiOut && songLength == SongLength && tempo == Tempo && loopPlay == LoopPlay
        && showPlayPosition == ShowPlayPosition && chordBoxes == boxes(&SetupValues::ChValue)
        && strumBoxes == boxes(&SetupValues::ChkstrumValue);
    eachArray(*this, [&same](const SongArray& mine, const SongArray& live) {
        same = same && mine.stamp() == live.stamp();
    });
    return same;
}

// ---- The run

namespace {
// Where the run's notes go: the device the run holds, strum gaps slept on
// the timing thread, the chord of a polynote noted for the UI thread.
class RunPlace : public SoundingPlace {
public:
    RunPlace(const MidiOutHold& device, HMIDIOUT output, const Clock& clock, std::function<bool(double)> sleep,
             int& chord)
        : device_(device), output_(output), clock_(clock), sleep_(std::move(sleep)), chord_(chord) {}
    HMIDIOUT output() const override { return output_; }
    void send(uint32_t msg) override { device_.shortMsg(msg); }
    double now() const override { return clock_.now(); }
    bool waitUntil(double due, const std::function<bool()>& keepGoing) override
    {
        return sleep_(due) && keepGoing();
    }
    void chordChosen(int index, SoundingState& state) override
    {
        SoundingPlace::chordChosen(index, state);
        chord_ = index;
    }
private:
    const MidiOutHold& device_;
    HMIDIOUT output_;
    const Clock& clock_;
    std::function<bool(double)> sleep_;   // false: the run is to end at once
    int& chord_;
};
} // namespace

SongRun::SongRun(const Composer& f, const Start& start, std::shared_ptr<const SongFrame> frame)
    : clock_(programClock()),
      frame_(std::move(frame)),
      lastNote_(f.LastNoteValue),
      lastInstrument_(f.LastInstrument),
      chordKeys_(f.SoundingChordKeys),
      sounding_(f.SoundingNotes),
      releases_(f.NoteReleases),
      step_(start.step),
      restartStep_(start.restartStep),
      selection_(start.selection),
      passStart_(start.passStart),
      stepTime_(start.stepTime)
{
    // Room for the steps and copies of a UI side held up for a while.
    for (auto* v : {&played_, &playedSpare_, &playing_}) v->reserve(256);
    for (auto* v : {&retired_, &retiredSpare_, &retiring_}) v->reserve(64);
    frameOut_ = frame_->output;
    device_ = MidiOutHold(frameOut_);
    percFlag_ = seenPercFlag_ = frame_->percFlag;
    percKey_ = seenPercKey_ = frame_->percKey;
    volume_ = seenVolume_ = frame_->volume;
    seenIntervals_ = frame_->intervals;
    interval1_ = frame_->intervals[0];
    interval2_ = frame_->intervals[1];
    interval3_ = frame_->intervals[2];
}

SongRun::~SongRun()
{
    if (thread_.joinable()) {
        endNow();
    }
}

bool SongRun::begin(std::function<void()> wake)
{
    wake_ = std::move(wake);
    try {
        thread_ = TimingThread::run([this] { main(); });
    } catch (const std::exception&) {
        // No thread (the system's limit of threads or memory reached): the
        // run ends before its first step.
        done_ = true;
        return false;
    }
    return true;
}

void SongRun::playHere(std::function<void()> turn)
{
    turn_ = std::move(turn);
    play();
    if (turnFailure_) std::rethrow_exception(std::exchange(turnFailure_, nullptr));
}

void SongRun::offer(std::shared_ptr<const SongFrame> frame)
{
    std::shared_ptr<const SongFrame> dropped;
    const std::lock_guard lock(handoff_);
    dropped.swap(offered_);
    offered_ = std::move(frame);
    // `dropped` (a copy the run never took) goes as the lock is released, here.
}

void SongRun::requestStop()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeRun_.notify_all();
}

void SongRun::requestPause()
{
    {
        const std::lock_guard lock(mutex_);
        pause_ = true;
    }
    wakeRun_.notify_all();
}

void SongRun::endNow()
{
    {
        const std::lock_guard lock(mutex_);
        endNow_ = true;
    }
    wakeRun_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
        // The device the run held goes now, not when the UI side takes the
        // run back.
        device_ = MidiOutHold();
    }
}

bool SongRun::endingNow() const
{
    const std::lock_guard lock(mutex_);
    return endNow_;
}

bool SongRun::hasNews() const
{
    const std::lock_guard lock(handoff_);
    return !played_.empty() || done_.load();
}

namespace {
std::function<void()>& whileTakingPlayed()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void SongRun::setWhileTakingPlayed(std::function<void()> hook)
{
    whileTakingPlayed() = std::move(hook);
}

// The UI side swaps its spare lists with the run's under the lock, and
// copies out after it: the lock is held for a few pointers, and the run's
// lists keep their room, so the timing thread does not allocate for them
// between two steps (an allocation may wait for a lock of the allocator
// another thread holds).
std::vector<PlayedStep> SongRun::takePlayed()
{
    {
        const std::lock_guard lock(handoff_);
        played_.swap(playedSpare_);
        if (whileTakingPlayed()) whileTakingPlayed()();
    }
    std::vector<PlayedStep> out(playedSpare_.begin(), playedSpare_.end());
    playedSpare_.clear();
    return out;
}

std::vector<std::shared_ptr<const SongFrame>> SongRun::takeRetired()
{
    {
        const std::lock_guard lock(handoff_);
        retired_.swap(retiredSpare_);
    }
    std::vector<std::shared_ptr<const SongFrame>> out(std::make_move_iterator(retiredSpare_.begin()),
                                                       std::make_move_iterator(retiredSpare_.end()));
    retiredSpare_.clear();
    return out;
}

QString SongRun::failure() const
{
    const std::lock_guard lock(mutex_);
    return failure_;
}

// The UI side's turn on virtual time. A failure there ends the run at once;
// it goes on to the caller of playHere once the run has ended.
void SongRun::uiTurn()
{
    if (!turn_ || inTurn_ || turnFailure_) return;
    inTurn_ = true;
    try {
        turn_();
    } catch (...) {
        turnFailure_ = std::current_exception();
        const std::lock_guard lock(mutex_);
        endNow_ = true;
    }
    inTurn_ = false;
}

// Sleeps until `due` on the program clock (a pause request ends it at once
// when `pauseEnds`, an end-at-once request always). On the timing thread: on
// a condition variable (a Stop, a Pause or an end wakes it) until a margin
// ahead of the time, then by watching the clock, so the step goes out when it
// is due rather than when the kernel gets round to waking the thread; the
// margin is as wide as this machine's late wakes have shown it needs to be
// (WakeAhead). On virtual time: in the program clock's wait (work the event
// loop does ahead keeps clear of the step due), giving the UI side its turns.
void SongRun::sleepUntil(double due, bool pauseEnds)
{
    if (turn_) {
        try {
            WaitUntil(due, [this, pauseEnds] {
                uiTurn();
                const std::lock_guard lock(mutex_);
                return !endNow_ && !(pauseEnds && pause_);
            });
        } catch (...) {
            // An event handled during the wait failed: that is the UI
            // side's failure, not the run's.
            if (!turnFailure_) turnFailure_ = std::current_exception();
            const std::lock_guard lock(mutex_);
            endNow_ = true;
        }
        return;
    }
    // Sleep until a margin ahead of the step (it learns how late this
    // machine wakes the thread), then watch the clock for the rest.
    std::unique_lock lock(mutex_);
    for (;;) {
        if (endNow_ || (pauseEnds && pause_)) return;
        const double wakeAt = due - wakeAhead_.seconds();
        const double now = clock_.now();
        if (now >= wakeAt) break;
        if (wakeRun_.wait_for(lock, std::chrono::duration<double>(wakeAt - now)) == std::cv_status::timeout)
            wakeAhead_.woke(clock_.now() - wakeAt);
    }
    lock.unlock();
    for (unsigned n = 1; clock_.now() < due; ++n) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        // A stop, pause or end asked for meanwhile is seen within a few
        // microseconds; the lock is only tried, never waited for.
        if (n % 64 == 0 && lock.try_lock()) {
            const bool leave = endNow_ || (pauseEnds && pause_);
            lock.unlock();
            if (leave) return;
        }
    }
}

namespace {
// Takes from `offered` what the user changed since `seen` into `mine`.
template <class Array>
void takeChanged(const Array& offered, Array& seen, Array& mine)
{
    for (size_t i = 0; i < offered.size(); ++i)
        if (offered[i] != seen[i]) mine[i] = offered[i];
    seen = offered;
}
} // namespace

void SongRun::adoptLatestFrame()
{
    std::shared_ptr<const SongFrame> offered;
    {
        std::unique_lock lock(handoff_, std::defer_lock);
        if (turn_) lock.lock();
        else if (!lock.try_lock()) return;   // the UI side has it: the copy is taken at the next try
        offered.swap(offered_);
    }
    const bool fresh = offered != nullptr;
    if (fresh) {
        // The old copy is released on the UI side (an 8 MB song is freed
        // there, not between two steps).
        retiring_.push_back(std::move(frame_));
        frame_ = std::move(offered);
        // Another handle: the device opened anew (the same device, held), or
        // another device chosen. The steps go there. While the song's handle
        // is closed they go on to the device held.
        if (frame_->output != frameOut_) {
            frameOut_ = frame_->output;
            MidiOutHold next(frameOut_);
            if (next.holds()) device_ = std::move(next);
        }
    }
    if (!fresh) return;
    takeChanged(frame_->percFlag, seenPercFlag_, percFlag_);
    takeChanged(frame_->percKey, seenPercKey_, percKey_);
    takeChanged(frame_->volume, seenVolume_, volume_);
    std::array<int, 3> intervals{interval1_, interval2_, interval3_};
    takeChanged(frame_->intervals, seenIntervals_, intervals);
    interval1_ = intervals[0];
    interval2_ = intervals[1];
    interval3_ = intervals[2];
}

void SongRun::playStep(PlayedStep& played)
{
    const SongSource song = frame_->source();
    SoundingState state{percFlag_, percKey_, volume_, chordKeys_, sounding_, releases_,
                        interval1_, interval2_, interval3_};
    RunPlace place(device_, frameOut_, clock_, [this](double due) { sleepUntil(due, false); return !endingNow(); },
                   played.chord);
    NoteSounder sounder(song, state, place);
    const long s = step_;
    // A step beyond the song arrays (the song length setting shrank during
    // the run, or the last note lies on the last step) changes nothing.
    if (s >= 0 && s <= song.notes.lastStep())
        for (int c = 0; c < SongChannels; ++c) {
            const size_t ch = static_cast<size_t>(c);
            playChannelStep(sounder, song, s, c, lastNote_[ch], lastInstrument_[ch]);
        }
}

void SongRun::stopLastNotes()
{
    const SongSource song = frame_->source();
    SoundingState state{percFlag_, percKey_, volume_, chordKeys_, sounding_, releases_,
                        interval1_, interval2_, interval3_};
    int chord = -1;
    RunPlace place(device_, frameOut_, clock_, [this](double due) { sleepUntil(due, false); return !endingNow(); },
                   chord);
    NoteSounder sounder(song, state, place);
    for (int c = 0; c < ChannelCount; ++c) {
        const size_t ch = static_cast<size_t>(c);
        if (song.hidden[ch] != vbFalse) continue;
        if (lastNote_[ch] > -1) sounder.stop(step_, lastNote_[ch] % 1000, c);
    }
}

void SongRun::main()
{
    // The timing thread has real-time scheduling where the system grants
    // it, so that a busy machine wakes the run on time. The UI side says
    // which once the run has ended (nothing here touches Qt's per-thread
    // state, such as the logging set-up, which this thread would keep).
    priority_ = TimingThread::priority();
    play();
    if (wake_) wake_();
}

// The run on either side; whatever fails ends it as a Stop does.
void SongRun::play()
{
    try {
        steps();
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fail(QString());
    }
    handOver(true);
    done_ = true;
}

// Hands the steps played and the copies retired over to the UI side. On the
// real clock between two steps it only tries (false: the UI side holds the
// lists; they go at the next try); `wait` waits, as at the end of the run.
bool SongRun::handOver(bool wait)
{
    if (playing_.empty() && retiring_.empty()) return true;
    std::unique_lock lock(handoff_, std::defer_lock);
    if (wait || turn_) lock.lock();
    else if (!lock.try_lock()) return false;
    played_.insert(played_.end(), playing_.begin(), playing_.end());
    for (auto& f : retiring_) retired_.push_back(std::move(f));
    lock.unlock();
    playing_.clear();
    retiring_.clear();   // empty handles only: nothing is freed here
    return true;
}

void SongRun::fail(const QString& what)
{
    {
        const std::lock_guard lock(mutex_);
        failure_ = what.isEmpty() ? QStringLiteral("unknown error") : what;
    }
    paused_ = false;
    // The notes still sounding stop, as at a Stop; the device is reset.
    try {
        stopLastNotes();
    } catch (...) {
    }
    try {
        resetDevice();
    } catch (...) {
    }
}

void SongRun::steps()
{
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stop_ || endNow_) break;
        }
        const double due = nextStepDue(passStart_, passSteps_, stepTime_, clock_.now());
        if (!turn_) {
            // The latest copy of the song is taken a moment ahead, so that
            // the step itself only sends when it is due (one offered in that
            // moment is still taken below).
            sleepUntil(due - 0.0003, true);
            adoptLatestFrame();
        }
        sleepUntil(due, true);
        ++passSteps_;
        {
            const std::lock_guard lock(mutex_);
            if (endNow_) break;
            paused_ = pause_;
        }
        if (paused_) break;
        adoptLatestFrame();
        PlayedStep played;
        played.step = step_;
        playStep(played);
        ++step_;
        // Steps up to the song's length are played; never past the end of the arrays.
        const long end = std::min<long>(frame_->songLength, frame_->notes.lastStep() + 1L);
        bool ending = false;
        if (step_ > end) {
            if (!frame_->loopPlay) {
                ending = played.songEnded = true;
            } else {
                step_ = restartStep_;
                if (frame_->showPlayPosition) {
                    // The new pass is due from where the old one ends, at the
                    // step time of the tempo as it is now.
                    passStart_ += static_cast<double>(passSteps_) * stepTime_;
                    passSteps_ = 0;
                    if (frame_->tempo > 0) stepTime_ = stepSeconds(frame_->tempo);
                    lastInstrument_.fill(-1);
                    played.restarted = true;
                }
            }
        }
        playing_.push_back(played);
        handOver(false);
        if (wake_) wake_();
        uiTurn();
        if (ending) break;
    }
    endSound();
}

// The end of the sound: a pause resets the device of a song run at once; a
// stop or the end of the song waits one more step and stops the notes still
// sounding; an end at once stops them there and then.
void SongRun::endSound()
{
    {
        const std::lock_guard lock(mutex_);
        endedAtOnce_ = endNow_;
    }
    if (endedAtOnce_) {
        paused_ = false;
        stopLastNotes();
        resetDevice();
        return;
    }
    if (paused_) {
        if (!selection_) resetDevice();
        return;
    }
    sleepUntil(passStart_ + static_cast<double>(passSteps_ + 1) * stepTime_, false);
    adoptLatestFrame();
    stopLastNotes();
    if (!selection_) resetDevice();
}

void SongRun::resetDevice()
{
    device_.reset();
    for (auto& keys : chordKeys_) keys.clear();
    sounding_.fill({});
}

namespace {
// The composer's value where the user changed it during the run (it differs
// from what the run last saw), the run's own otherwise.
template <class Array>
void handBack(Array& live, const Array& seen, const Array& mine)
{
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i] == seen[i]) live[i] = mine[i];
}
} // namespace

SongRun::Ending SongRun::finish(Composer& f)
{
    if (thread_.joinable()) thread_.join();
    // A device its window closed during the run closes now.
    device_ = MidiOutHold();
    f.LastNoteValue = lastNote_;
    f.LastInstrument = lastInstrument_;
    f.SoundingChordKeys = chordKeys_;
    f.SoundingNotes = sounding_;
    f.NoteReleases = releases_;
    f.PlayPassStart = passStart_;
    f.passSteps_ = passSteps_;
    f.passStepTime_ = stepTime_;
    handBack(f.PercFlag, seenPercFlag_, percFlag_);
    handBack(f.PercKey, seenPercKey_, percKey_);
    handBack(ChannelVolume, seenVolume_, volume_);
    std::array<int, 3> live{ChordInterval1, ChordInterval2, ChordInterval3};
    handBack(live, seenIntervals_, std::array<int, 3>{interval1_, interval2_, interval3_});
    ChordInterval1 = live[0];
    ChordInterval2 = live[1];
    ChordInterval3 = live[2];
    f.PlayStep = step_;
    return paused_ ? Ending::Paused : Ending::Stopped;
}

} // namespace melvora
