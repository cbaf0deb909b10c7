// The program's quiet log of sound matters: what the sound libraries say
// (routed here by the backends), which priority a song run's timing thread
// got. Kept in memory with repeats folded, shown at debug level of the
// logging category "melvora.sound", and written out as a warning only when a
// device the user chose fails (backends/soundlog.h).
#pragma once

#include <QString>
#include <QStringList>

namespace melvora {

// Adds a line to the quiet log. Thread-safe.
void soundLog(const QString& line);
// The lines kept (the latest SoundLogLines), oldest first; a line that came
// several times in a row is kept once, with " (repeated N times)".
QStringList soundLogLines();
void clearSoundLog();
constexpr int SoundLogLines = 200;
// What the exception being handled says, as one sentence for the log (call
// it inside a catch block only).
QString currentFailure();

} // namespace melvora
