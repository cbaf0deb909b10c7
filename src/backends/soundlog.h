// The sound libraries' own messages: ALSA's errors (PortAudio probes every
// device the ALSA configuration names, most of which do not exist on a given
// machine) and FluidSynth's warnings. They go to the program's quiet log
// instead of the terminal: kept in memory with repeats folded, shown at debug
// level of the logging category "melvora.sound", and written out as a warning
// only when a device the user chose fails.
#pragma once

#include <QString>
#include <QStringList>

namespace melvora {

// Installs the handlers (once; before the first PortAudio initialisation).
void routeSoundLibraryMessages();
// FluidSynth's handlers, installed through its setter once the library is
// opened (it is opened on first use; see fluidlib.h).
namespace fluid { struct Library; }
void routeFluidSynthMessages(const fluid::Library& lib);

// Adds a line to the quiet log. Thread-safe.
void soundLog(const QString& line);
// The lines kept (the latest SoundLogLines), oldest first; a line that came
// several times in a row is kept once, with " (repeated N times)".
QStringList soundLogLines();
void clearSoundLog();
constexpr int SoundLogLines = 200;

// A device the user chose failed: a warning with `what` and the last lines
// the sound libraries logged.
void reportSoundDeviceFailure(const QString& what);

} // namespace melvora
