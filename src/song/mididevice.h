// The MIDI output device of the whole program: closing it, the controller
// messages of the per-note effects, the check that an output device exists
// and the opening of the keyboard window. The composer's side of it
// (ChangeInstrument, Device_Click, Command32_Click) is in composer.h.
#pragma once

#include <cstdint>
#include <optional>

namespace melvora {

// Number of MIDI output devices found by the last MidiOutAvailable().
extern int MidiOutDeviceCount;

// A device id as the setting "Devices" stores it, taken only when it names a
// device of a list of DeviceCount devices: a whole number from -1 (the MIDI
// mapper) to DeviceCount - 1. Anything else (however large) is nullopt, so no
// arithmetic is ever done on a stored id outside that range.
std::optional<int> DeviceIdInRange(double Value, int DeviceCount);

// Closes hMidiOut; a failure is ignored.
void CloseMidiOut();

// One controller message each (controllers 1, 10, 91, 93) with Value on Channel.
void SendModulation(int16_t Value, int16_t Channel);
void SendPan(int16_t Value, int16_t Channel);
void SendReverb(int16_t Value, int16_t Channel);
void SendChorus(int16_t Value, int16_t Channel);

// True when the platform has at least one MIDI output device; otherwise shows
// the error box and returns False once it is closed.
bool MidiOutAvailable();

// Opens the keyboard window (after the single-instance and device checks).
void OpenSynthesizer();

} // namespace melvora
