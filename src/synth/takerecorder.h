// The keyboard's recorder and take playback, as timer-driven state machines
// on the program clock: nothing loops inside a click and nothing waits in a
// nested event loop.
//
// Recording: switched on, the recorder waits for the first PC key; that key
// takes the first sample at once, and from then on a sample (the grid row of
// the last PC key and the repeat counter) is taken every sample interval,
// each at its own time from the first, until the recorder is switched off.
//
// Playback walks the play list item by item, 1.2 sample intervals per item:
// a run of a row is one held note (note-on, the run, note-off), rests are
// silent, and the key of the sounding note is shown lit. The stop, pause and
// loop switches are the window's; the player looks at them where a pass
// looks at them (stop and pause at the top of each item, loop at the end of
// a pass) and is told when they change.
#pragma once

#include "synth/deadlinetimer.h"
#include "synth/take.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace melvora {

// What the recorder reads from the keyboard window and shows on it.
class RecorderPanel {
public:
    virtual ~RecorderPanel() = default;
    virtual int keyRow() const = 0;              // number of Text7
    virtual QString heldKeyChar() const = 0;     // character of the PC key held, "-1" when none
    virtual QString sampleSpeed() const = 0;     // Text2, milliseconds per sample
    virtual bool stopChecked() const = 0;        // Check4
    virtual bool loopChecked() const = 0;        // Check5
    virtual bool pauseChecked() const = 0;       // Check6
    virtual void setRecorderLamp(bool on) = 0;   // Label8 "ON" green / "OFF" red
    virtual void showPlayItem(long /*Index*/) {} // Text9
    virtual void showKeyPlaying(int /*Key*/, bool /*On*/) {}
    // The end of a playback: the stop and play switches off, the player's
    // buttons at rest.
    virtual void playbackFinished() {}
};

class TakeRecorder {
public:
    explicit TakeRecorder(RecorderPanel& panel);
    ~TakeRecorder();

    Take take;

    // ---- recording
    bool lampOn() const { return lamp_; }
    bool waitingForKey() const { return state_ == Rec::WaitingForKey; }
    bool sampling() const { return state_ == Rec::Sampling; }
    // Clears the take, lamp on, waits for the first PC key.
    void startRecording();
    // Lamp off: a running recording ends (it takes no further sample).
    void StopRecordingState();
    // A PC key went down (after the keyboard took it).
    void pcKeyDown();

    // ---- playback
    bool playing() const { return play_ != Play::Idle; }
    bool paused() const { return play_ == Play::Paused; }
    // Plays the play list (until its end, or the stop switch; again and
    // again while the loop switch is on).
    void startPlayback(std::vector<int> playList);
    // The pause or stop switch changed: a paused pass goes on when the
    // pause switch is off or the stop switch on.
    void switchesChanged();
    // Stops recording and playback at once; a sounding note is stopped.
    void shutDown();

    // The sample interval of the current speed text, milliseconds.
    double sampleIntervalMs() const;

private:
    enum class Rec { Off, WaitingForKey, Sampling };
    enum class Play { Idle, Running, Paused, LoopWait };
    struct Op {
        enum Kind : uint8_t { Top, NoteOn, NoteOff, Wait } kind;
        int value;
    };

    void takeSample();
    void sampleDue();
    void compile(const std::vector<int>& L);
    void run();
    void playDue();
    void passEnded();
    void finish();
    void noteOff();
    double itemSeconds() const;

    RecorderPanel& panel_;
    bool lamp_ = false;
    Rec state_ = Rec::Off;
    QString firstChar_;
    long counter_ = 0;
    double sampleDue_ = 0.0;
    DeadlineTimer sampleTimer_;

    Play play_ = Play::Idle;
    std::vector<Op> ops_;
    size_t pc_ = 0;
    double playDue_ = 0.0;
    int soundingNote_ = -1;
    int soundingChannel_ = 0;
    int soundingKey_ = -1;
    DeadlineTimer playTimer_;
};

} // namespace melvora
