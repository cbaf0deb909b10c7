/*
 * Runs recording and playback as two separate timer-driven machines over one panel. Playback first
 * flattens its list into operations, then executes them until a Wait sets the timer and returns;
 * the timer callback re-enters at the stored position. Both machines add the interval to an
 * absolute due time in seconds, not to the current time, so a slightly late callback does not
 * delay the ones after it.
 */
#include "synth/takerecorder.h"

#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/songstate.h"
#include "synth/slidervalues.h"
#include "synth/synthstate.h"

#include <algorithm>

namespace melvora {

using takelist::at;
using takelist::Empty;
using takelist::number;
using takelist::Rest;

TakeRecorder::TakeRecorder(RecorderPanel& panel) : panel_(panel)
{
    sampleTimer_.onDue = [this] { sampleDue(); };
    playTimer_.onDue = [this] { playDue(); };
}

TakeRecorder::~TakeRecorder()
{
    sampleTimer_.stop();
    playTimer_.stop();
}

double TakeRecorder::sampleIntervalMs() const { return slidervalue::sampleIntervalMs(panel_.sampleSpeed()); }

// ------------------------------------------------------------------ recording

void TakeRecorder::startRecording()
{
    sampleTimer_.stop();
    take.clear();
    lamp_ = true;
    panel_.setRecorderLamp(true);
    state_ = Rec::WaitingForKey;
}

void TakeRecorder::StopRecordingState()
{
    lamp_ = false;
    panel_.setRecorderLamp(false);
    // Waiting for a key or between samples: nothing more is taken.
    if (state_ != Rec::Off) {
        sampleTimer_.stop();
        state_ = Rec::Off;
    }
}

void TakeRecorder::pcKeyDown()
{
    if (state_ != Rec::WaitingForKey) return;
    state_ = Rec::Sampling;
    // takeSample() compares with firstChar_, raises counter_ and advances sampleDue_, so all three
    // are set before the first sample.
    firstChar_ = panel_.heldKeyChar();
    counter_ = 0;
    sampleDue_ = programClock().now();
    takeSample();
}

void TakeRecorder::takeSample()
{
    ++counter_;
    // Another character zeroes the counter and the next match restarts it at 1: held a, a, b, a
    // gives 1, 2, 0, 1.
    if (panel_.heldKeyChar() != firstChar_) counter_ = 0;
    // The take grows as long as the recording runs; counters and indexes are
    // not 16-bit here.
    take.counts.push_back(static_cast<int>(std::min<long>(counter_, 2000000000L)));
    take.rows.push_back(panel_.keyRow());
    // At 50 ms, a callback due at 10.050 s but run at 10.060 still sets the next for 10.100; one
    // run at 10.130 sets it for 10.130, so missed samples are not made up in a burst.
    sampleDue_ += sampleIntervalMs() / 1000.0;
    const double now = programClock().now();
    if (sampleDue_ < now) sampleDue_ = now;   // held back: go on from now
    sampleTimer_.start(sampleDue_);
}

void TakeRecorder::sampleDue()
{
    if (state_ != Rec::Sampling) return;
    if (!lamp_) {
        state_ = Rec::Off;
        return;
    }
    takeSample();
}

// ------------------------------------------------------------------ playback

double TakeRecorder::itemSeconds() const { return sampleIntervalMs() * 1.2 * 0.001; }

// [5, 5, Rest, Empty] becomes Top, NoteOn, four Waits (one, one per item of the run, one),
// NoteOff, a Wait for the rest and a closing Wait, then Top and Wait for the position past the
// end. Each NoteOn gets its NoteOff before the next Top, so a pause, seen only at a Top, leaves no
// note sounding. An empty list still gives one Top and one Wait.
void TakeRecorder::compile(const std::vector<int>& L)
{
    ops_.clear();
    ops_.reserve(L.size() * 3 + 4);
    const long n = static_cast<long>(L.size());
    auto wait = [this] { ops_.push_back({Op::Wait, 0}); };
    for (long i = 0; i <= n; ++i) {
        ops_.push_back({Op::Top, static_cast<int>(std::min<long>(i, 2000000000L))});
        const int item = at(L, i);
        if (item != Empty && item > 0) {
            const int row = item;
            ops_.push_back({Op::NoteOn, row});
            wait();
            // The run of this row is held.
            while (at(L, i) != Empty && at(L, i) == row && i <= n) {
                wait();
                ++i;
            }
            wait();
            ops_.push_back({Op::NoteOff, 0});
            if (at(L, i) == Rest) {
                while (at(L, i) == Rest && i <= n) {
                    wait();
                    ++i;
                }
            }
        } else if (item == Rest) {
            while (at(L, i) == Rest && i <= n) {
                wait();
                ++i;
            }
            // A run reached straight after the rests passes without sounding.
            while (at(L, i) == at(L, i + 1) && i <= n) {
                // Items past the end are all Empty and so equal; there only i <= n ends this loop.
                wait();
                ++i;
            }
        }
        wait();
    }
}

void TakeRecorder::startPlayback(std::vector<int> playList)
{
    if (playing()) return;
    compile(playList);
    pc_ = 0;
    playDue_ = programClock().now();
    play_ = Play::Running;
    run();
}

void TakeRecorder::run()
{
    while (play_ == Play::Running && pc_ < ops_.size()) {
        const Op op = ops_[pc_];
        switch (op.kind) {
        case Op::Top:
            if (panel_.stopChecked()) {
                finish();
                return;
            }
            if (panel_.pauseChecked()) {
                // pc_ stays on this Top, where switchesChanged() takes the pass up again.
                play_ = Play::Paused;
                return;
            }
            panel_.showPlayItem(op.value);
            ++pc_;
            break;
        case Op::NoteOn: {
            noteOff();
            // Row 91 is key 0, row 90 key 1. Key and note are range-checked apart, since the
            // octave shift moves the note but not the key shown.
            const int key = 91 - op.value;
            const int note = key + LowestKeyNote + SynthOctaveShift;
            soundingChannel_ = (SynthChannel >= 0 && SynthChannel < ChannelCount) ? SynthChannel : 0;
            if (key >= 0 && key < KeyCount) {
                soundingKey_ = key;
                panel_.showKeyPlaying(key, true);
            }
            if (note >= 0 && note <= 127) {
                soundingNote_ = note;
                midiOutShortMsg(hMidiOut, packShortMsg(0x90 + soundingChannel_, note, 100));
            }
            ++pc_;
            break;
        }
        case Op::NoteOff:
            noteOff();
            ++pc_;
            break;
        case Op::Wait: {
            ++pc_;
            playDue_ += itemSeconds();
            const double now = programClock().now();
            if (playDue_ < now) playDue_ = now;
            playTimer_.start(playDue_);
            return;
        }
        }
    }
    if (play_ == Play::Running) passEnded();
}

void TakeRecorder::playDue()
{
    if (play_ == Play::LoopWait) {
        play_ = Play::Running;
        pc_ = 0;
    }
    if (play_ == Play::Running) run();
}

void TakeRecorder::passEnded()
{
    if (panel_.loopChecked() && !panel_.stopChecked()) {
        // One more item time passes before playDue() rewinds pc_ and runs the same operations
        // again.
        play_ = Play::LoopWait;
        playDue_ = std::max(playDue_ + itemSeconds(), programClock().now());
        playTimer_.start(playDue_);
        return;
    }
    finish();
}

void TakeRecorder::switchesChanged()
{
    if (play_ != Play::Paused) return;
    if (panel_.pauseChecked() && !panel_.stopChecked()) return;
    // The item the pass stood at is played before a stop is seen.
    play_ = Play::Running;
    // With the due time from before a long pause, the next Wait would lie in the past and be cut
    // to nothing.
    playDue_ = programClock().now();
    if (pc_ < ops_.size() && ops_[pc_].kind == Op::Top) {
        panel_.showPlayItem(ops_[pc_].value);
        ++pc_;
    }
    run();
}

// The stored channel is used because SynthChannel may have changed since the note-on; -1 means
// nothing sounds, so a repeated call sends nothing.
void TakeRecorder::noteOff()
{
    if (soundingNote_ >= 0) midiOutShortMsg(hMidiOut, packShortMsg(0x80 + soundingChannel_, soundingNote_, 0));
    soundingNote_ = -1;
    if (soundingKey_ >= 0) panel_.showKeyPlaying(soundingKey_, false);
    soundingKey_ = -1;
}

void TakeRecorder::finish()
{
    playTimer_.stop();
    noteOff();
    // Idle is set before the panel is told, so a startPlayback() made from playbackFinished() is
    // not refused.
    play_ = Play::Idle;
    ops_.clear();
    midiOutReset(hMidiOut);
    panel_.playbackFinished();
}

// Unlike finish(), this neither resets the MIDI device nor calls playbackFinished().
void TakeRecorder::shutDown()
{
    sampleTimer_.stop();
    state_ = Rec::Off;
    lamp_ = false;
    playTimer_.stop();
    noteOff();
    play_ = Play::Idle;
    ops_.clear();
}

} // namespace melvora
