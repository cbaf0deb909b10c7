// Playing the song step by step at its tempo. The run itself belongs to the
// composer (PlayAndStop_Click, PlaySong2, PlaySelection in composer.h), which
// follows the steps that the song run (songrun.h) plays; this header holds the
// timing rules. The recording studio (neighbours.h) shows the run's progress,
// and its recording ends with the run.
//
// Timing: every step of a pass is due at PlayPassStart + n x step time, so the
// work done in a step never delays the following ones (see nextStepDue in
// songrun.h for a late step). On the real clock the steps go out from the
// run's timing thread while the composer follows them in the event loop,
// where Stop, Pause and "Stop all sound" are handled; on virtual time (tests)
// the same run plays on the calling thread between the clock's waits.
#pragma once

#include <QString>

namespace melvora {

// The tempos a song run plays, in beats per minute.
constexpr int SlowestPlayableTempo = 2;
constexpr int FastestPlayableTempo = 1380;

// Seconds per step at `tempo` beats per minute. A step is a sixteenth note:
// 15 / Tempo seconds, the step of the exported MIDI file (12 ticks of 48 per
// quarter note at 60,000,000 / Tempo microseconds per quarter note). Song and
// selection runs, the studio's recording of the song and the tutorial's
// playing all wait this long per step, so what is heard, recorded and
// exported keeps one speed. 0 for a tempo of 0 or less (no step time).
double stepSeconds(int tempo);
// Whether a song run plays at `tempo` (SlowestPlayableTempo..FastestPlayableTempo).
bool tempoPlayable(int tempo);

// The percentage text of the studio's status label: the fraction x 100 with
// no digits for 0, then " %".
QString studioPercentText(double fraction);

} // namespace melvora
