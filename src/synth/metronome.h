// The metronome control `cMetronome`: counts beats at a tempo in beats per
// minute and reports every beat. It knows nothing of MIDI or of a window.
//
// Beat n after a start is due exactly n x 60 / BeatsPerMinute seconds after
// it on the program clock (the first one interval after the start); each beat
// is a single timer shot set for its own time, so the error never adds up.
// When the beats are held back (a long handler on the user-interface thread)
// the late beat is reported as soon as the thread is free, the beats missed
// meanwhile are counted without being reported, and the next one comes on
// its own time again: the metronome catches up and never stops by itself.
#pragma once

#include "synth/deadlinetimer.h"

#include <QObject>
#include <functional>

namespace melvora {

class cMetronome : public QObject {
    Q_OBJECT
public:
    explicit cMetronome(QObject* parent = nullptr);

    int BeatsPerMinute() const { return bpm_; }
    void setBeatsPerMinute(int v) { bpm_ = v; }
    int BeatsPerMeasure() const { return perMeasure_; }
    void setBeatsPerMeasure(int v) { perMeasure_ = v; }

    // Starts counting afresh from now; the beat number goes on from the last
    // beat. A tempo below 1 beat per minute is refused: false, and the
    // metronome is stopped.
    bool StartMetronome();
    void StopMetronome();

    bool running() const { return running_; }
    int beat() const { return beat_; }
    double beatInterval() const { return interval_; }
    // Program-clock times of the start and of the next beat.
    double startTime() const { return start_; }
    double nextBeatTime() const { return next_; }

    // Called with the number (1..BeatsPerMeasure) of every beat.
    std::function<void(int Beat)> onBeat;

private:
    void tick();

    int bpm_ = 120;
    int perMeasure_ = 4;
    double interval_ = 0.5;
    double start_ = 0.0;
    double next_ = 0.0;
    long nextBeatIndex_ = 0;
    int beat_ = 0;
    bool running_ = false;
    DeadlineTimer timer_;
};

} // namespace melvora
