#include "song/playback.h"

#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/soundlog.h"
#include "platform/uiwake.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/setupvalues.h"
#include "song/songrun.h"
#include "song/songstate.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace melvora {

double stepSeconds(int tempo)
{
    // A quarter note lasts 60 / Tempo seconds and holds four steps.
    return tempo > 0 ? 15.0 / tempo : 0.0;
}

bool tempoPlayable(int tempo)
{
    return tempo >= SlowestPlayableTempo && tempo <= FastestPlayableTempo;
}

QString studioPercentText(double fraction)
{
    const double percent = std::round(fraction * 100.0);
    const QString digits = percent >= 1.0 ? QString::number(static_cast<long long>(percent)) : QString();
    return digits + QStringLiteral(" %");
}

namespace {
// The composer's fields a run takes as it starts and hands back when it has
// ended, listed once: `take(field, record's field)`.
template <class Take>
void runFields(Composer& f, RunRecord& r, Take take)
{
    take(f.LastNoteValue, r.lastNote);
    take(f.LastInstrument, r.lastInstrument);
    take(f.SoundingChordKeys, r.chordKeys);
    take(f.SoundingNotes, r.sounding);
    take(f.NoteReleases, r.releases);
    take(f.PercFlag, r.percFlag);
    take(f.PercKey, r.percKey);
    take(f.PlayStep, r.step);
    take(f.PlayPassStart, r.passStart);
    take(f.PassStepTime, r.stepTime);
    take(f.PassSteps, r.passSteps);
}

RunRecord recordOf(Composer& f)
{
    RunRecord r;
    runFields(f, r, [](const auto& mine, auto& run) { run = mine; });
    return r;
}

void takeBack(Composer& f, RunRecord& r)
{
    runFields(f, r, [](auto& mine, auto& run) { mine = std::move(run); });
}

} // namespace

// Counts a run under way; the outermost one's end runs what waited for it.
struct RunDepthGuard {
    explicit RunDepthGuard(Composer& c) : c_(c) { ++c_.RunDepth; }
    ~RunDepthGuard()
    {
        if (--c_.RunDepth > 0) return;
        auto waiting = std::move(c_.afterRuns_);
        c_.afterRuns_.clear();
        for (auto& f : waiting) f();
    }
    Composer& c_;
};

namespace {

int16_t to16(long v)
{
    return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

// A tempo no run plays at (a song saved with 0 by an earlier version, say):
// Play says so instead of doing nothing. True when the tempo plays.
bool tempoPlaysOrTell()
{
    if (tempoPlayable(Tempo)) return true;
    MsgBox(QStringLiteral("The song's tempo of %1 cannot be played. Set a tempo from %2 to %3 on the Timing page "
                          "of the song setup window.")
               .arg(Tempo)
               .arg(SlowestPlayableTempo)
               .arg(HighestSliderTempo),
           vbOKOnly | vbExclamation);
    return false;
}
} // namespace

void Composer::DisableControls()
{
    view().setGridsEnabled(false);
}

void Composer::EnableControls()
{
    view().setGridsEnabled(true);
}

void Composer::PlayAndStop_Click(int Index)
{
    if (Index == 0 && !IsPlaying) {
        // A run still ending (the last step of a Stop): this Play starts
        // once that run has ended, never inside it.
        if (RunDepth > 0) {
            playAfterRun_ = true;
            return;
        }
        if (!tempoPlaysOrTell()) return;
        do {
            playAfterRun_ = false;
            IsPlaying = true;
            DisableControls();
            YieldIfInput();
            PlaySong2();
            EnableControls();
            IsPlaying = false;
        } while (playAfterRun_);
    } else {
        // A second Play or Stop: the running loop ends at its next check.
        playAfterRun_ = false;
        EnableControls();
        IsPlaying = false;
    }
}

void Composer::endRun()
{
    playAfterRun_ = false;
    if (RunDepth == 0) return;
    IsPlaying = false;
    if (run_) run_->endNow();
}

void Composer::afterRuns(std::function<void()> f)
{
    if (RunDepth == 0) f();
    else afterRuns_.push_back(std::move(f));
}

void Composer::RewindBut_Click()
{
    if (IsPlaying) return;
    view().repaintGrids();
    FirstStep = 0;
    LastStep = std::min(StepSpan, NumNotes - 10);
    PlayPosition = 0;
    view().DrawNoteArray();
    view().DrawBeatArray();
    view().setScrollValue(HalfStepSpan);
    YieldIfInput();
}

// Brings `step` into view before a run; a selection run keeps a whole view
// inside the song arrays.
void Composer::placeViewForPlay(int step, bool selection)
{
    if (step > FirstStep + StepSpan || step < FirstStep) {
        FirstStep = step;
        LastStep = FirstStep + StepSpan;
    }
    const int firstLimit = selection ? NumNotes - 1 - StepSpan : NumNotes - 1;
    if (FirstStep > firstLimit) {
        FirstStep = std::max(0, firstLimit);
        LastStep = NumNotes - 1;
    }
    const int lastLimit = selection ? NumNotes - 10 : NumNotes - 1;
    if (LastStep > lastLimit) LastStep = lastLimit;
}

// What a run's start and a loop's restart share: scroll bar, marker state,
// grid, the instruments sent, the song's end and the step time.
void Composer::preparePass(bool selection)
{
    view().setScrollValue(FirstStep + HalfStepSpan);
    ColumnSaved = false;
    GridRedrawn = false;
    view().DrawNoteArray();
    LastInstrument.fill(-1);
    if (selection)
        SongLength = SelEndCopy;
    else
        FindEndOfSong();
    if (Tempo > 0) WaitTime = static_cast<float>(stepSeconds(Tempo));
}

void Composer::showStudioProgress(int count)
{
    if (!RecordOpen || SongLength == 0) return;
    const double fraction = static_cast<double>(count) / SongLength;
    RecordWindow& studio = Record().get();
    studio.setL2Width(static_cast<int>(roundHalfEven(fraction * studio.P2Width())));
    if (fraction <= 1.0) studio.setStatus(studioPercentText(fraction));
}

namespace {
void clearStudioProgress()
{
    if (!RecordOpen) return;
    RecordWindow& studio = Record().get();
    studio.setL2Width(1);
    studio.setStatus(QString());
}
} // namespace

namespace {
// The wait for a preparation lends the worker's report this thread's wake
// while it lives; a report that comes later finds nothing to wake.
struct PreparationWake {
    std::mutex m;
    UiWake* wake = nullptr;
};

// How long a preparation on the virtual clock (tests) may take before the
// wait handles events: a test device answers at once, and its run starts
// exactly as if the instruments had been prepared on this thread.
constexpr double QuickPreparationSeconds = 0.5;
} // namespace

// The instruments a run selects are made ready on the device before its
// first step, so that no program change of the run waits for one to load.
// The device prepares them on a worker (loading a SoundFont and samples may
// take a second) while this thread handles events: the window paints and
// answers the pointer, and a Stop, a Pause or the program's end pressed
// meanwhile ends the wait and the preparation. False when it ended so:
// nothing is to play.
// Virtual time stands still during the wait.
bool Composer::prepareInstruments() const
{
    std::bitset<128> programs;
    bool drums = false;
    for (int c = 0; c < SongChannels; ++c) {
        if (TrackHidden[static_cast<size_t>(c)] != vbFalse) continue;
        const int16_t* notes = std::as_const(NoteArray).row(c);
        if (!notes) continue;
        const long last = std::min<long>(NoteArray.lastStep(), NoteInstArray.lastStep());
        for (long s = 0; s <= last; ++s) {
            if (notes[s] < 0 || notes[s] >= 1000) continue;   // struck notes select instruments
            const int program = NoteInstArray.get(c, s);
            if (program >= 0 && program < 128) programs.set(static_cast<size_t>(program));
            else if (program >= 128 && c >= FirstPercussionChannel) drums = true;   // a drum of the kit
        }
    }
    std::vector<int> instruments;
    for (int p = 0; p < 128; ++p)
        if (programs[static_cast<size_t>(p)]) instruments.push_back(instrumentId(0, p));
    if (drums) instruments.push_back(instrumentId(DrumKitBank, 0));
    // An instrument that cannot be made ready here loads when the run selects it.
    const auto wake = std::make_shared<PreparationWake>();
    const auto preparation = midiOutPrepareAsync(hMidiOut, std::move(instruments), [wake] {
        const std::lock_guard lock(wake->m);
        if (wake->wake) wake->wake->wake();
    });
    const auto waiting = [&] { return !preparation->ready() && IsPlaying && !IsPaused; };
    if (programClock().virtualTime()) {
        if (preparation->waitFor(QuickPreparationSeconds)) return true;
        while (waiting()) {
            programClock().processPendingEvents();
            preparation->waitFor(0.002);
        }
    } else {
        // The report wakes the event loop; a short deadline covers a wake
        // that could not be made.
        UiWake woken([] {});
        {
            const std::lock_guard lock(wake->m);
            wake->wake = &woken;
        }
        while (waiting()) programClock().sleepUntil(programClock().now() + 0.05, waiting);
        const std::lock_guard lock(wake->m);
        wake->wake = nullptr;
    }
    // Ready, and the song still to play. A Stop, a Pause, a new Play or the
    // window's close that came meanwhile asked the preparation to stop, and
    // it reports ready all the same: that never starts the run.
    if (preparation->ready() && IsPlaying && !IsPaused) return true;
    // Stopped or paused: what the worker has not made ready yet is not
    // needed now (it loads when a program change selects it).
    preparation->stop();
    return false;
}

// Starts the run's stopwatch; the steps of the first pass are due from now.
bool Composer::startPassClock()
{
    if (StopWatchBegin(PlayWatch) != 1) return false;
    PlayPassStart = programClock().now();
    PassSteps = 0;
    return true;
}

void Composer::PlaySong2()
{
    if (RunDepth > 0) return;                     // never a run inside a run
    const RunDepthGuard running(*this);
    placeViewForPlay(PlayPosition, false);
    PlayStep = IsPaused ? PlayPosition : 0;
    IsPaused = false;
    LastNoteValue.fill(-1);
    preparePass(false);
    if (!tempoPlayable(Tempo)) return;            // too slow, too fast or no step time: nothing plays
    PassStepTime = stepSeconds(Tempo);

    // Stopped while the instruments were made ready: nothing has played.
    const bool prepared = prepareInstruments();
    if (prepared ? startPassClock() && runSteps(false) == SongRun::Ending::Paused : IsPaused) {
        endPaused(false);
        return;
    }
    clearStudioProgress();
    SelStart = -1;
    SelEnd = -1;
    PlayPosition = 0;
    SelStartView = 0;
    SelEndCopy = 0;
    view().DrawNoteArray();
    if (RecordingActive) {
        RecordingActive = false;
        Record().get().CmdStopRecording_Click();
    }
    EnableControls();
    PlayCount = 0;
}

void Composer::PlaySelection()
{
    if (RunDepth > 0) return;                     // never a run inside a run
    if (!tempoPlaysOrTell()) return;
    playSelectionRun();
    // A Play pressed while the selection run was ending plays the song now.
    if (std::exchange(playAfterRun_, false) && !IsPlaying) PlayAndStop_Click(0);
}

void Composer::playSelectionRun()
{
    const RunDepthGuard running(*this);
    if (!(SelEndCopy >= 1 && SelEndCopy - SelStartView >= 1)) return;
    IsPaused = false;
    PlayingSelection = true;
    placeViewForPlay(PlayPosition, true);
    PlayStep = PlayPosition;
    LastNoteValue.fill(-1);
    preparePass(true);
    if (Tempo <= 0) {                             // no step time: nothing plays
        PlayingSelection = false;
        return;
    }
    PassStepTime = stepSeconds(Tempo);

    const bool prepared = prepareInstruments();
    if (prepared ? startPassClock() && runSteps(true) == SongRun::Ending::Paused : IsPaused) {
        endPaused(true);
        return;
    }
    clearStudioProgress();
    view().DrawNoteArray();
    PlayingSelection = false;
    EnableControls();
}

// The play-position marker on the step PlayStep, and the page turned when the
// position has left the view.
void Composer::followMarker()
{
    // The marker's column goes back only when it was saved and the grid has
    // not been drawn anew since; with the position hidden nothing is saved.
    if (MarkerColumn < StepSpan && ColumnSaved && !GridRedrawn) view().PutColumn(MarkerColumn);
    ColumnSaved = false;
    GridRedrawn = false;
    if (ShowPlayPosition) {
        MarkerColumn = to16(static_cast<long>(PlayStep) - FirstStep);
        if (MarkerColumn > StepSpan) {
            // The position left the view on the right: turn the page.
            FirstStep = std::min(PlayStep, NumNotes);
            LastStep = std::min(FirstStep + StepSpan, NumNotes);
            MarkerColumn = 0;
            SuppressGridRedraw = true;
            view().setScrollValue(FirstStep + HalfStepSpan);
            SuppressGridRedraw = false;
            view().DrawNoteArray();
            view().DrawBeatArray();
            GridRedrawn = false;
        }
        view().GetColumn(MarkerColumn);
        ColumnSaved = true;
        view().drawPlayMarker(MarkerColumn);
    }
}

// What a pause leaves: the controls enabled, the step to resume at, the grid.
void Composer::endPaused(bool selection)
{
    EnableControls();
    IsPlaying = false;
    PlayPosition = PlayStep;
    if (selection) PlayingSelection = false;
    view().DrawNoteArray();
}

// Plays the run from PlayStep and follows it here: the marker and the page
// of the step played, the studio's progress, the chord shown, a looping
// run's new pass. Stop, Pause and changes to the song are handed to the run
// as they come. On the real clock the steps go out from the run's timing
// thread while this thread handles events; on virtual time the run plays
// here and gives this side its turn after every step and during its waits.
// Returns when the run has ended, with the run's record of what sounds back
// here; a failure on the run's side has been told.
SongRun::Ending Composer::runSteps(bool selection)
{
    SongRun::Start start;
    start.restartStep = selection ? PlayPosition : 0;
    start.selection = selection;
    runFrame_ = SongFrame::capture(PercFlag, PercKey);
    run_ = std::make_unique<SongRun>(recordOf(*this), start, runFrame_);
    SongRun& run = *run_;
    struct Forget {
        Composer& f;
        ~Forget()
        {
            f.run_.reset();
            f.runFrame_.reset();
            f.chordToShow_ = -1;
            f.restartToShow_ = false;
        }
    } forget{*this};
    int count = 0;
    const auto turn = [this, selection, &count] { followRun(selection, count); };
    turn();   // a Stop that came before the first step
    bool started = true;
    if (programClock().virtualTime()) {
        run.playHere(turn);
    } else {
        // The timing thread wakes this thread after each step it played with
        // one write to an eventfd; the follower's turn then runs in whatever
        // event loop this thread is in, so the marker moves on beneath a
        // modal dialog or a menu too. The wake goes with the run.
        UiWake wake(turn);
        started = run.begin([&wake] { wake.wake(); });
        while (started && !run.ended()) {
            turn();
            if (run.ended()) break;
            // Handles events until the run has played a step (it wakes the
            // event loop then) or a handler has asked for a stop or a pause.
            const bool playing = IsPlaying;
            const bool paused = IsPaused;
            programClock().sleepUntil(programClock().now() + 1.0, [&] {
                return !run.hasNews() && IsPlaying == playing && IsPaused == paused;
            });
        }
        // The thread has ended (or never began): nothing wakes through `wake` any more.
        run.endNow();
    }
    turn();
    RunRecord record = recordOf(*this);
    const SongRun::Ending ending = run.finish(record);
    takeBack(*this, record);
    if (started && !programClock().virtualTime())
        soundLog(QStringLiteral("Song run: %1").arg(run.priority().describe()));
    const QString failure = run.failure();
    if (!started)
        MsgBox(QStringLiteral("The song cannot be played: the system refused to start its timing.\n"
                              "Close other programs and try again. Your song is kept."),
               vbExclamation);
    else if (!failure.isEmpty())
        MsgBox(QStringLiteral("The song stopped playing because the sound output failed (%1).\n"
                              "Your song is kept.")
                   .arg(failure),
               vbExclamation);
    return ending;
}

// The UI side's turn: the steps the run played since the last turn, the
// copies it has done with, and Stop, Pause and a changed song handed on.
// Steps that came in together (the UI thread was held by a menu or a modal
// dialog) are followed at once: the marker and the page jump to the last.
void Composer::followRun(bool selection, int& count)
{
    if (!run_ || following_) return;
    following_ = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{following_};
    SongRun& run = *run_;
    const std::vector<PlayedStep> played = run.takePlayed();
    for (size_t i = 0; i < played.size(); ++i) followStep(played[i], selection, count, i + 1 == played.size());
    run.dropRetired();   // here, on this thread
    if (!IsPlaying) run.requestStop();
    if (IsPaused) run.requestPause();
    if (!runFrame_->current(PercFlag, PercKey)) {
        auto frame = SongFrame::capture(PercFlag, PercKey);
        if (run.offer(frame)) runFrame_ = std::move(frame);
    }
}

// Shows the chord the run chose (its intervals become the song's). The run
// plays with them already: the copy it plays from is no less current for
// them, and is not handed to it again.
void Composer::showRunsChord(int chord)
{
    const bool wasCurrent = runFrame_ && runFrame_->current(PercFlag, PercKey);
    SelectChord(chord);
    if (!wasCurrent) return;
    auto frame = std::make_shared<SongFrame>(*runFrame_);
    frame->intervals = {ChordInterval1, ChordInterval2, ChordInterval3};
    runFrame_ = std::move(frame);
}

// Follows one played step; only the `latest` of a batch is drawn (with a
// new pass or a chord that came before it in the batch).
void Composer::followStep(const PlayedStep& played, bool selection, int& count, bool latest)
{
    PlayStep = played.step;
    if (played.chord >= 0) chordToShow_ = played.chord;
    if (latest) {
        if (restartToShow_) {
            restartToShow_ = false;
            placeViewForPlay(selection ? PlayPosition : 0, selection);
            preparePass(selection);
        }
        if (chordToShow_ >= 0) showRunsChord(std::exchange(chordToShow_, -1));
        followMarker();
    }
    ++PlayStep;
    if (played.songEnded) IsPlaying = false;
    if (played.restarted) {
        if (latest) {
            placeViewForPlay(selection ? PlayPosition : 0, selection);
            preparePass(selection);
        } else {
            restartToShow_ = true;
        }
    }
    int progress = 0;
    if (RecordOpen) progress = selection ? ++count : ++PlayCount;
    if (!latest) return;
    if (!selection && UseNoteInstrument == 1) view().domodgraph();
    if (RecordOpen) showStudioProgress(progress);
}

} // namespace melvora
