// The sound libraries' own messages: ALSA's errors (PortAudio probes every
// device the ALSA configuration names, most of which do not exist on a given
// machine), JACK's (PortAudio looks for a JACK server at every
// initialisation; where none runs, JACK says so) and FluidSynth's warnings.
// They go to the program's quiet log (platform/soundlog.h) instead of the
// terminal, and are written out as a warning only when a device the user
// chose fails. PortAudio's own debug print is compiled out of the library the
// program uses (and its setter is not exported).
#pragma once

#include "platform/soundlog.h"

#include <QString>

namespace melvora {

// Installs the handlers (once; before the first PortAudio initialisation).
void routeSoundLibraryMessages();
// FluidSynth's handlers, installed through its setter once the library is
// opened (it is opened on first use; see fluidlib.h).
namespace fluid { struct Library; }
void routeFluidSynthMessages(const fluid::Library& lib);

// A device the user chose failed: a warning with `what` and the last lines
// the sound libraries logged.
void reportSoundDeviceFailure(const QString& what);

} // namespace melvora
