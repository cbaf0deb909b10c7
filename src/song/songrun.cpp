#include "song/songrun.h"

#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/timingthread.h"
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

std::shared_ptr<const SongFrame> SongFrame::capture(const std::array<int16_t, ChannelCount>& percFlag,
                                                    const std::array<int16_t, ChannelCount>& percKey)
{
    auto frame = std::make_shared<SongFrame>();
    // An assigned array keeps the song's change stamps: current() compares them.
    eachArray(*frame, [](SongArray& mine, const SongArray& live) { mine = live; });
    frame->hidden = TrackHidden;
    frame->chordBoxes = boxes(&SetupValues::ChValue);
    frame->strumBoxes = boxes(&SetupValues::ChkstrumValue);
    frame->percFlag = percFlag;
    frame->percKey = percKey;
    frame->volume = ChannelVolume;
    frame->intervals = {ChordInterval1, ChordInterval2, ChordInterval3};
    frame->output = hMidiOut;
    frame->songLength = SongLength;
    frame->tempo = Tempo;
    frame->loopPlay = LoopPlay;
    frame->showPlayPosition = ShowPlayPosition;
    return frame;
}

bool SongFrame::current(const std::array<int16_t, ChannelCount>& livePercFlag,
                        const std::array<int16_t, ChannelCount>& livePercKey) const
{
    bool same = hidden == TrackHidden && percFlag == livePercFlag && percKey == livePercKey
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
    bool waitUntil(double due, KeepGoing keepGoing) override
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

SongRun::SongRun(RunRecord record, const Start& start, std::shared_ptr<const SongFrame> frame)
    : clock_(programClock()),
      rec_(std::move(record)),
      frame_(std::move(frame)),
      restartStep_(start.restartStep),
      selection_(start.selection)
{
    // Room for what the rings cannot take while a UI side is held up: the
    // timing thread does not allocate for them between two steps.
    playing_.reserve(256);
    retiring_.reserve(64);
    frameOut_ = frame_->output;
    device_ = MidiOutHold(frameOut_);
    // The run plays with the composer's percussion choices as the song's
    // copy has them (taken with the record).
    rec_.percFlag = seenPercFlag_ = frame_->percFlag;
    rec_.percKey = seenPercKey_ = frame_->percKey;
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

namespace {
long offers = 0;   // UI thread
} // namespace

long SongRun::offeredCount()
{
    return offers;
}

bool SongRun::offer(std::shared_ptr<const SongFrame> frame)
{
    if (!offered_.push(std::move(frame))) return false;
    ++offers;
    return true;
}

void SongRun::requestStop()
{
    stop_ = true;
    { const std::lock_guard lock(mutex_); }
    wakeRun_.notify_all();
}

void SongRun::requestPause()
{
    pause_ = true;
    { const std::lock_guard lock(mutex_); }
    wakeRun_.notify_all();
}

void SongRun::endNow()
{
    endNow_ = true;
    { const std::lock_guard lock(mutex_); }
    wakeRun_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
        // The device the run held goes now, not when the UI side takes the
        // run back.
        device_ = MidiOutHold();
    }
}

bool SongRun::hasNews() const
{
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

std::vector<PlayedStep> SongRun::takePlayed()
{
    std::vector<PlayedStep> out;
    PlayedStep step;
    bool held = false;
    while (played_.pop(step)) {
        out.push_back(step);
        if (!held && whileTakingPlayed()) {
            held = true;
            whileTakingPlayed()();
        }
    }
    return out;
}

void SongRun::dropRetired()
{
    std::shared_ptr<const SongFrame> frame;
    while (retired_.pop(frame)) frame.reset();
}

QString SongRun::failure() const
{
    const std::lock_guard lock(failureM_);
    return failure_;
}

namespace {
// Set while the UI side takes its turn on this thread (virtual time).
thread_local bool uiSideHere = false;
struct UiSideHere {
    bool was = std::exchange(uiSideHere, true);
    ~UiSideHere() { uiSideHere = was; }
};
} // namespace

bool SongRun::onUiSide()
{
    return uiSideHere;
}

// The UI side's turn on virtual time. A failure there ends the run at once;
// it goes on to the caller of playHere once the run has ended.
void SongRun::uiTurn()
{
    if (!turn_ || inTurn_ || turnFailure_) return;
    const UiSideHere uiSide;
    inTurn_ = true;
    try {
        turn_();
    } catch (...) {
        turnFailure_ = std::current_exception();
        endNow_ = true;
    }
    inTurn_ = false;
}

// Sleeps until `due` on the program clock (a pause request ends it at once
// when `pauseEnds`, an end-at-once request always). On the timing thread: on
// a condition variable (a Stop, a Pause or an end wakes it) until a margin
// ahead of the time, then by watching the clock, so the step goes out when it
// is due rather than when the kernel gets round to waking the thread; the
// margin is as wide as this machine's usual late wakes need (WakeAhead).
// `adoptAhead`: the latest copy of the song is taken as the watch begins, so
// that the step itself only sends when it is due. Steps a full ring could not
// take are handed over at every wake meanwhile. On virtual time: in the
// program clock's wait (work the event loop does ahead keeps clear of the
// step due), giving the UI side its turns.
void SongRun::sleepUntil(double due, bool pauseEnds, bool adoptAhead)
{
    const auto leave = [this, pauseEnds] { return endNow_.load() || (pauseEnds && pause_.load()); };
    if (turn_) {
        // The wait handles the UI side's events.
        const UiSideHere uiSide;
        try {
            WaitUntil(due, [this, &leave] {
                uiTurn();
                return !leave();
            });
        } catch (...) {
            // An event handled during the wait failed: that is the UI
            // side's failure, not the run's.
            if (!turnFailure_) turnFailure_ = std::current_exception();
            endNow_ = true;
        }
        return;
    }
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (leave()) return;
            if (!playing_.empty() && handOver()) wakeUi();
            const double wakeAt = due - wakeAhead_.seconds();
            const double now = clock_.now();
            if (now >= wakeAt) break;
            // While steps wait for room in the ring, look again every millisecond.
            const double until = playing_.empty() ? wakeAt : std::min(wakeAt, now + 0.001);
            if (wakeRun_.wait_for(lock, std::chrono::duration<double>(until - now)) == std::cv_status::timeout
                && until == wakeAt)
                wakeAhead_.woke(clock_.now() - wakeAt);
        }
    }
    if (adoptAhead) adoptLatestFrame();
    for (unsigned n = 1; clock_.now() < due; ++n) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        // A stop, pause or end asked for meanwhile is seen at once.
        if (n % 64 == 0 && leave()) return;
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

// The copies of the song the run has done with go back to the UI side,
// which frees them (an 8 MB song is freed there, not between two steps).
// (nullptr: only what waits for room in the ring.)
void SongRun::retire(std::shared_ptr<const SongFrame> frame)
{
    while (!retiring_.empty() && retired_.push(std::move(retiring_.front()))) retiring_.erase(retiring_.begin());
    if (frame && (!retiring_.empty() || !retired_.push(std::move(frame)))) retiring_.push_back(std::move(frame));
}

void SongRun::adoptLatestFrame()
{
    std::shared_ptr<const SongFrame> offered;
    bool fresh = false;
    while (offered_.pop(offered)) {
        retire(std::move(frame_));
        frame_ = std::move(offered);
        fresh = true;
    }
    if (!fresh) return;
    // Another handle: the device opened anew (the same device, held), or
    // another device chosen. The steps go there. While the song's handle is
    // closed they go on to the device held.
    if (frame_->output != frameOut_) {
        frameOut_ = frame_->output;
        MidiOutHold next(frameOut_);
        if (next.holds()) device_ = std::move(next);
    }
    takeChanged(frame_->percFlag, seenPercFlag_, rec_.percFlag);
    takeChanged(frame_->percKey, seenPercKey_, rec_.percKey);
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
    SoundingState state{rec_.percFlag, rec_.percKey, volume_, rec_.chordKeys, rec_.sounding, rec_.releases,
                        interval1_, interval2_, interval3_};
    RunPlace place(device_, frameOut_, clock_, [this](double due) { sleepUntil(due, false); return !endingNow(); },
                   played.chord);
    NoteSounder sounder(song, state, place);
    const long s = rec_.step;
    // A step beyond the song arrays (the song length setting shrank during
    // the run, or the last note lies on the last step) changes nothing.
    if (s >= 0 && s <= song.notes.lastStep())
        for (int c = 0; c < SongChannels; ++c) {
            const size_t ch = static_cast<size_t>(c);
            playChannelStep(sounder, song, s, c, rec_.lastNote[ch], rec_.lastInstrument[ch]);
        }
}

void SongRun::stopLastNotes()
{
    const SongSource song = frame_->source();
    SoundingState state{rec_.percFlag, rec_.percKey, volume_, rec_.chordKeys, rec_.sounding, rec_.releases,
                        interval1_, interval2_, interval3_};
    int chord = -1;
    RunPlace place(device_, frameOut_, clock_, [this](double due) { sleepUntil(due, false); return !endingNow(); },
                   chord);
    NoteSounder sounder(song, state, place);
    for (int c = 0; c < ChannelCount; ++c) {
        const size_t ch = static_cast<size_t>(c);
        if (song.hidden[ch] != vbFalse) continue;
        if (rec_.lastNote[ch] > -1) sounder.stop(rec_.step, rec_.lastNote[ch] % 1000, c);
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
    wakeUi();
}

void SongRun::wakeUi()
{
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
    handOverAtEnd();
    done_ = true;
}

// Hands the steps played over to the UI side through the ring; false while
// the ring is full (a UI side held up for hundreds of steps): the rest go at
// the next wake.
bool SongRun::handOver()
{
    size_t n = 0;
    while (n < playing_.size() && played_.push(PlayedStep(playing_[n]))) ++n;
    playing_.erase(playing_.begin(), playing_.begin() + static_cast<std::ptrdiff_t>(n));
    handedOver_ += static_cast<long>(n);
    return playing_.empty();
}

// At the end of the run, what is left goes once the UI side has made room
// (it is taking steps as the run ends); a run ended at once leaves it.
void SongRun::handOverAtEnd()
{
    while (!handOver() || !retiring_.empty()) {
        retire(nullptr);
        if (endNow_.load() || turn_) break;
        wakeUi();
        std::unique_lock lock(mutex_);
        wakeRun_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void SongRun::fail(const QString& what)
{
    {
        const std::lock_guard lock(failureM_);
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
        if (stop_.load() || endNow_.load()) break;
        const double due = nextStepDue(rec_.passStart, rec_.passSteps, rec_.stepTime, clock_.now());
        sleepUntil(due, true, !turn_);
        ++rec_.passSteps;
        if (endNow_.load()) break;
        paused_ = pause_.load();
        if (paused_) break;
        adoptLatestFrame();
        PlayedStep played;
        played.step = rec_.step;
        playStep(played);
        ++rec_.step;
        // Steps up to the song's length are played; never past the end of the arrays.
        const long end = std::min<long>(frame_->songLength, frame_->notes.lastStep() + 1L);
        bool ending = false;
        if (rec_.step > end) {
            if (!frame_->loopPlay) {
                ending = played.songEnded = true;
            } else {
                rec_.step = restartStep_;
                if (frame_->showPlayPosition) {
                    // The new pass is due from where the old one ends, at the
                    // step time of the tempo as it is now.
                    rec_.passStart += static_cast<double>(rec_.passSteps) * rec_.stepTime;
                    rec_.passSteps = 0;
                    if (frame_->tempo > 0) rec_.stepTime = stepSeconds(frame_->tempo);
                    rec_.lastInstrument.fill(-1);
                    played.restarted = true;
                }
            }
        }
        playing_.push_back(played);
        handOver();
        retire(nullptr);
        wakeUi();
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
    endedAtOnce_ = endNow_.load();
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
    sleepUntil(rec_.passStart + static_cast<double>(rec_.passSteps + 1) * rec_.stepTime, false);
    adoptLatestFrame();
    stopLastNotes();
    if (!selection_) resetDevice();
}

void SongRun::resetDevice()
{
    device_.reset();
    for (auto& keys : rec_.chordKeys) keys.clear();
    rec_.sounding.fill({});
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

SongRun::Ending SongRun::finish(RunRecord& live)
{
    if (thread_.joinable()) thread_.join();
    // A device its window closed during the run closes now.
    device_ = MidiOutHold();
    dropRetired();
    handBack(live.percFlag, seenPercFlag_, rec_.percFlag);
    handBack(live.percKey, seenPercKey_, rec_.percKey);
    rec_.percFlag = live.percFlag;
    rec_.percKey = live.percKey;
    live = rec_;
    handBack(ChannelVolume, seenVolume_, volume_);
    std::array<int, 3> intervals{ChordInterval1, ChordInterval2, ChordInterval3};
    handBack(intervals, seenIntervals_, std::array<int, 3>{interval1_, interval2_, interval3_});
    ChordInterval1 = intervals[0];
    ChordInterval2 = intervals[1];
    ChordInterval3 = intervals[2];
    return paused_ ? Ending::Paused : Ending::Stopped;
}

} // namespace melvora
