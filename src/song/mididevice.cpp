/*
 * Drives the program's single MIDI output handle, hMidiOut, which the controller senders, the
 * close call and the composer's reopening share. Controller messages go out through one
 * channel-checked helper. Reopening reads the stored device id, retries some failures and finally
 * falls back to the MIDI mapper.
 */
#include "song/mididevice.h"

#include "song/settingkeys.h"
#include "platform/basic.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "platform/program.h"
#include "song/neighbours.h"
#include "song/songstate.h"

namespace melvora {

int MidiOutDeviceCount = 0;

namespace {

// Sends status + Channel with two data bytes; a channel outside 0..15 would
// turn the message into another kind of message, so nothing is sent for it.
void sendChannelMessage(int status, int Channel, int data1, int data2)
{
    // For example, 0xB0 + 16 would give 0xC0, a program change on channel 0.
    if (Channel < 0 || Channel >= ChannelCount) return;
    midiOutShortMsg(hMidiOut, packShortMsg(status + Channel, data1, data2));
}

constexpr int DrumKitMessage = 0xC9;   // program change 0 on MIDI channel 9

} // namespace

std::optional<int> DeviceIdInRange(double Value, int DeviceCount)
{
    // With 3 devices, -1 to 2 pass and 3 gives nullopt.
    const auto id = toInt32(Value);
    if (!id || *id < MIDI_MAPPER || *id >= DeviceCount) return std::nullopt;
    return *id;
}

void CloseMidiOut()
{
    midiOutClose(hMidiOut);
}

void SendModulation(int16_t Value, int16_t Channel) { sendChannelMessage(0xB0, Channel, 1, Value); }
void SendPan(int16_t Value, int16_t Channel) { sendChannelMessage(0xB0, Channel, 10, Value); }
void SendReverb(int16_t Value, int16_t Channel) { sendChannelMessage(0xB0, Channel, 91, Value); }
void SendChorus(int16_t Value, int16_t Channel) { sendChannelMessage(0xB0, Channel, 93, Value); }

bool MidiOutAvailable()
{
    MidiOutDeviceCount = midiOutGetNumDevs();
    if (MidiOutDeviceCount >= 1) return true;
    MsgBox(QStringLiteral("Unable to detect any midi output devices.\r\n\r\nTerminating..."), vbCritical | vbOKOnly,
           AppTitle + QStringLiteral(" - Error"));
    return false;
}

void OpenSynthesizer()
{
    // Checked first, so a second instance ends without showing the device error box.
    if (AlreadyRunning()) {
        programServices().endProgram();
        return;
    }
    if (!MidiOutAvailable()) return;
    frmsynth().load().showOwnedByComposer();
}

void Composer::Device_Click(int /*Index*/)
{
    const auto stored = toInt32(Val(GetSetting(SettingsSection, keys::Devices, QStringLiteral("0"))));
    MidiDeviceId = stored.value_or(0);

    // The old handle is reset and closed before midiOutOpen overwrites it. Each call replaces
    // MidiOpenResult, so afterwards it holds only the open's result.
    const auto reopen = [this](int id) {
        MidiOpenResult = midiOutReset(hMidiOut);
        MidiOpenResult = midiOutClose(hMidiOut);
        MidiOpenResult = midiOutOpen(&hMidiOut, id);
    };

    reopen(MidiDeviceId);
    if (MidiOpenResult == MMSYSERR_NOERROR) {
        midiOutShortMsg(hMidiOut, packShortMsg(DrumKitMessage, 0, 0));
        return;
    }
    if (MidiDeviceId >= 9) return;   // stays closed until the next call

    // With id 2 this opens 3, closes it and tries 2 again; only the last result decides whether
    // the mapper is needed.
    reopen(MidiDeviceId + 1);
    reopen(MidiDeviceId);
    if (MidiOpenResult == MMSYSERR_NOERROR) return;
    reopen(MIDI_MAPPER);
    frmsetupWindow().get().selectMidiMapper();
}

void Composer::Command32_Click()
{
    // Cleared before the device is closed and reopened. The -1 has no effect, as Device_Click
    // ignores its index.
    IsPlaying = false;
    Device_Click(-1);
    view().Combo1_Click();
}

} // namespace melvora
