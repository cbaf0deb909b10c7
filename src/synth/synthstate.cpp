/*
 * Holds the keyboard's shared channel and octave shift, both initially zero.
 */
#include "synth/synthstate.h"

namespace melvora {

int16_t SynthChannel = 0;
int16_t SynthOctaveShift = 0;

void resetSynthState()
{
    SynthChannel = 0;
    SynthOctaveShift = 0;
}

} // namespace melvora
