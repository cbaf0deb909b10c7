#include "platform/midiout.h"

namespace melvora {

// Until the built-in synthesizer is wired in, the default system is a silent
// device that accepts every message.
std::unique_ptr<MidiSystem> createDefaultMidiSystem()
{
    return std::make_unique<RecordingMidiSystem>(1);
}

} // namespace melvora
