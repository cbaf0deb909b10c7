// PortAudio's start and end for the whole process. The library keeps its own
// count of initialisations, but changes it (and builds or tears down its host
// APIs) unguarded, and the program starts it from two threads: the
// synthesizer's SoundFont loader opens the output, the UI thread the media
// system's devices. Every initialisation and termination of the program goes
// through here, one at a time: the first start initialises the library, the
// end matching the last one still held terminates it, and a start never
// meets a termination half done.
#pragma once

#include <portaudio.h>

namespace melvora {

// Pa_Initialize, in turn with every other start and end: paNoError when
// PortAudio is ready, and then one endPortAudio() is owed.
PaError startPortAudio();
// Ends one successful startPortAudio(); the last one terminates PortAudio.
void endPortAudio();

} // namespace melvora
