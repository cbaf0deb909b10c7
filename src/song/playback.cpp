#include "song/playback.h"

#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/songrun.h"
#include "song/songstate.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <bitset>
#include <cmath>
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
struct RunDepthGuard {
    explicit RunDepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~RunDepthGuard() { --depth_; }
    int& depth_;
};

int16_t to16(long v)
{
    return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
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
        IsPlaying = true;
        DisableControls();
        YieldIfInput();
        PlaySong2();
        EnableControls();
        IsPlaying = false;
    } else {
        // A second Play or Stop: the running loop ends at its next check.
        EnableControls();
        IsPlaying = false;
    }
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

// Sleeps in the event loop until the next step of the pass is due (see
// nextStepDue for a late step). A pause request ends the wait at once.
bool Composer::waitForNextStep()
{
    const double due = nextStepDue(PlayPassStart, passSteps_, passStepTime_, programClock().now());
    WaitUntil(due, [] { return !IsPaused; });
    ++passSteps_;
    return true;
}

void Composer::waitOneMoreStep()
{
    const double due = PlayPassStart + static_cast<double>(passSteps_ + 1) * passStepTime_;
    WaitUntil(due);
}

void Composer::stopLastNotes()
{
    for (int c = 0; c < ChannelCount; ++c) {
        const size_t ch = static_cast<size_t>(c);
        if (TrackHidden[ch] != vbFalse) continue;
        PlayChannel = static_cast<int16_t>(c);
        if (LastNoteValue[ch] > -1) StopNote(LastNoteValue[ch] % 1000);
    }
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

// The instruments a run selects are made ready on the device before its
// first step, so that no program change of the run waits for one to load.
void Composer::prepareInstruments() const
{
    std::bitset<128> programs;
    bool drums = false;
    for (int c = 0; c < SongChannels; ++c) {
        if (TrackHidden[static_cast<size_t>(c)] != vbFalse) continue;
        const int16_t* notes = NoteArray.row(c);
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
    midiOutPrepare(hMidiOut, instruments);
}

// Starts the run's stopwatch; the steps of the first pass are due from now.
bool Composer::startPassClock()
{
    if (StopWatchBegin(PlayWatch) != 1) return false;
    PlayPassStart = programClock().now();
    passSteps_ = 0;
    return true;
}

void Composer::PlaySong2()
{
    const RunDepthGuard running(RunDepth);
    placeViewForPlay(PlayPosition, false);
    PlayStep = IsPaused ? PlayPosition : 0;
    IsPaused = false;
    LastNoteValue.fill(-1);
    preparePass(false);
    if (!tempoPlayable(Tempo)) return;            // too slow, too fast or no step time: nothing plays
    passStepTime_ = stepSeconds(Tempo);
    prepareInstruments();

    bool soundStopped = false;   // the run's timing side has stopped the notes
    if (startPassClock()) {
        if (stepsOnTimingThread()) {
            if (followRun(false) == SongRun::Ending::Paused) {
                endPaused(false);
                return;
            }
            soundStopped = true;
        } else {
            while (IsPlaying) {
                waitForNextStep();
                if (IsPaused) {
                    silenceAll();
                    endPaused(false);
                    return;
                }
                PlayNotes();
                FollowPlayPosition();
                if (UseNoteInstrument == 1) view().domodgraph();
                if (RecordOpen) showStudioProgress(++PlayCount);
                YieldIfInput();
            }
            waitOneMoreStep();
        }
    }

    if (!soundStopped) {
        stopLastNotes();
        silenceAll();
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
    const RunDepthGuard running(RunDepth);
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
    passStepTime_ = stepSeconds(Tempo);
    prepareInstruments();

    int count = 0;
    bool soundStopped = false;   // the run's timing side has stopped the notes
    if (startPassClock()) {
        if (stepsOnTimingThread()) {
            if (followRun(true) == SongRun::Ending::Paused) {
                endPaused(true);
                return;
            }
            soundStopped = true;
        } else {
            while (IsPlaying) {
                waitForNextStep();
                if (IsPaused) {
                    endPaused(true);
                    return;
                }
                PlayNotes();
                FollowPlayPosition();
                if (RecordOpen) showStudioProgress(++count);
            }
            waitOneMoreStep();
        }
    }

    if (!soundStopped) stopLastNotes();
    clearStudioProgress();
    view().DrawNoteArray();
    PlayingSelection = false;
    EnableControls();
}

// A new pass of a looping run, inside the same run: no nesting, however many
// times the song loops.
void Composer::restartPass()
{
    const bool selection = PlayingSelection;
    PlayStep = selection ? PlayPosition : 0;
    if (!ShowPlayPosition) return;
    // The new pass is due from where the old one ends, at the step time of
    // the tempo as it is now. What the channels sound stays known, so the
    // first step of the new pass stops it.
    const double passEnd = PlayPassStart + static_cast<double>(passSteps_) * passStepTime_;
    placeViewForPlay(selection ? PlayPosition : 0, selection);
    preparePass(selection);
    PlayPassStart = passEnd;
    passSteps_ = 0;
    if (Tempo > 0) passStepTime_ = stepSeconds(Tempo);
}

void Composer::FollowPlayPosition()
{
    followMarker();
    ++PlayStep;
    // Steps up to SongLength are played; never past the end of the arrays.
    const long end = std::min<long>(SongLength, NoteArray.lastStep() + 1L);
    if (PlayStep > end) {
        if (!LoopPlay)
            IsPlaying = false;
        else
            restartPass();
    }
    DoEvents();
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

// Every channel silenced and nothing left counted as sounding.
void Composer::silenceAll()
{
    midiOutReset(hMidiOut);
    for (auto& keys : SoundingChordKeys) keys.clear();
    SoundingNotes.fill({});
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

// A run's steps go out from a timing thread of their own on the real clock;
// on virtual time (tests) the composer's own loop plays them, between its
// waits, so every message keeps its exact time.
bool Composer::stepsOnTimingThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !programClock().virtualTime() && app && QThread::currentThread() == app->thread();
}

// Plays the run from PlayStep on the timing thread and follows it here: the
// marker and the page of every step played, the studio's progress, the chord
// shown, a looping run's new pass. Stop, Pause and changes to the song are
// handed to the run as they come; the song is compared with the run's copy
// at every turn and a fresh copy is handed over when it changed. Returns
// when the run has ended, with the run's record of what sounds back here.
SongRun::Ending Composer::followRun(bool selection)
{
    auto frame = SongFrame::capture(*this);
    SongRun::Start start;
    start.step = PlayStep;
    start.restartStep = selection ? PlayPosition : 0;
    start.selection = selection;
    start.passStart = PlayPassStart;
    start.stepTime = passStepTime_;
    SongRun run(*this, start, frame);
    // The timing thread wakes the event loop after each step it played.
    run.begin([] { QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection); });
    int count = 0;
    const auto follow = [&] {
        for (const PlayedStep& played : run.takePlayed()) followStep(played, selection, count);
    };
    for (;;) {
        follow();
        if (run.ended()) break;
        if (!IsPlaying) run.requestStop();
        if (IsPaused) run.requestPause();
        if (!frame->current(*this)) {
            frame = SongFrame::capture(*this);
            run.offer(frame);
        }
        // Handles events until the run has played a step (it wakes the event
        // loop then) or a handler has asked for a stop or a pause.
        const bool playing = IsPlaying;
        const bool paused = IsPaused;
        programClock().sleepUntil(programClock().now() + 1.0, [&] {
            return !run.hasNews() && IsPlaying == playing && IsPaused == paused;
        });
    }
    follow();
    return run.finish(*this);
}

void Composer::followStep(const PlayedStep& played, bool selection, int& count)
{
    PlayStep = played.step;
    if (played.chord >= 0) SelectChord(played.chord);
    followMarker();
    ++PlayStep;
    if (played.songEnded) IsPlaying = false;
    if (played.restarted) {
        const int first = selection ? PlayPosition : 0;
        placeViewForPlay(first, selection);
        preparePass(selection);
    }
    if (!selection && UseNoteInstrument == 1) view().domodgraph();
    if (RecordOpen) showStudioProgress(selection ? ++count : ++PlayCount);
}

} // namespace melvora
