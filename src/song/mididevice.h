// The MIDI output device of the whole program: closing it, the controller
// messages of the per-note effects, the check that an output device exists
// and the opening of the keyboard window. The composer's side of it
// (ChangeInstrument, Device_Click, Command32_Click) is in composer.h.
#pragma once

#include <cstdint>
#include <functional>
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

// Windows that other parts of the program own, reached through hooks that do
// nothing (or the least harmful thing) until those windows install them.
struct MidiDeviceHooks {
    // The single-instance check (shows its own message when True).
    // Default: the opener's AlreadyRunning().
    std::function<bool()> alreadyRunning;
    // Ends the program. Default: the opener's endProgram hook.
    std::function<void()> endProgram;
    // Loads the keyboard window frmsynth, shows it modeless owned by form1,
    // and makes form1 visible.
    std::function<void()> openKeyboardWindow;
    // Selects the first entry, "MIDI Mapper", of the setup window's device
    // list frmsetup.Combo2 (which runs its click handler when it changes).
    std::function<void()> selectMidiMapper;
};
MidiDeviceHooks& midiDeviceHooks();

} // namespace melvora
