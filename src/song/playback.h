// Playing the song step by step at its tempo. The run itself belongs to the
// composer (PlayAndStop_Click, PlaySong2, PlaySelection, PlayNotes in
// composer.h); this header holds the timing rules. The recording studio
// (neighbours.h) shows the run's progress, and its recording ends with the run.
//
// Timing: every step of a pass is due at PlayPassStart + n x step time, so the
// work done in a step never delays the following ones; between steps the run
// sleeps in the event loop, where Stop, Pause and "Stop all sound" are handled.
#pragma once

#include <QString>

namespace melvora {

// Step time of a song run at `tempo`, seconds, in single precision: 300 / Tempo x 0.046.
float songStepTime(int tempo);
// Step time of a selection run: 300 / Tempo x 0.04.
float selectionStepTime(int tempo);
// A song run plays only with a step time of 0.01 to 10 seconds (Tempo 2..1380).
bool songStepTimePlayable(float stepTime);

// The percentage text of the studio's status label: the fraction x 100 with
// no digits for 0, then " %".
QString studioPercentText(double fraction);

} // namespace melvora
