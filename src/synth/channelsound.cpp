// The channel panel: channel defaults, channel and value sliders, device
// list, instrument, hold and mute; and the keyboard's start and end.
#include "synth/keyboardengine.h"

#include "platform/basic.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/fileutil.h"
#include "song/mididevice.h"
#include "song/settingkeys.h"
#include "song/songstate.h"
#include "synth/synthkeys.h"

#include <algorithm>
#include <cmath>

namespace melvora {

namespace {

struct ChannelDefault {
    const char* name;
    int program;
};

// The index is the channel counted from 0 and the program number is the one sent with status 0xC0,
// so the order of the entries decides which channel gets which sound.
constexpr ChannelDefault channelDefaults[ChannelCount] = {
    {"Acoustic Grand Piano", 0}, {"Drawbar Organ", 16},     {"Nylon Guitar", 24},      {"Pick Electric Bass", 34},
    {"String Ensemble 1", 48},   {"Synth Strings 1", 50},   {"Choir Aahs", 52},        {"Brass Section", 61},
    {"Lead 1 (square)", 80},     {"Percussion", 0},         {"Lead 6 (voice)", 85},    {"Pad 2 (warm)", 89},
    {"Pad 4 (choir)", 91},       {"FX 2 (soundtrack)", 97}, {"Woodblock", 115},        {"FX 7 (echoes)", 102},
};

bool channelInRange(int c) { return c >= 0 && c < ChannelCount; }

// std::clamp would hand a NaN through, and turning that into an int is undefined; a value that is
// not finite therefore counts as 0.
double fraction(double p) { return std::clamp(std::isfinite(p) ? p : 0.0, 0.0, 1.0); }

// Channels are stored from 0 but shown from 1 with two digits: channel 0 reads " Ch 01", channel 9
// " Ch 10".
QString channelCaption(int channel)
{
    return QStringLiteral(" Ch ") + QStringLiteral("%1").arg(channel + 1, 2, 10, QLatin1Char('0'));
}

} // namespace

// A MIDI status byte carries the channel in its low four bits, so 0xB0 on channel 3 becomes 0xB3.
// A channel out of range would spill into the message type, hence the test.
void KeyboardEngine::sendToChannel(int status, int data1, int data2)
{
    if (!channelInRange(SynthChannel)) return;
    midiOutShortMsgLive(hMidiOut, packShortMsg(status + SynthChannel, data1, data2));
}

// ------------------------------------------------------------------ start and end

void KeyboardEngine::startUp()
{
    MidiDeviceId = DeviceIdInRange(Val(GetSetting(SettingsSection, keys::Devices, QStringLiteral("-1"))), midiOutGetNumDevs())
                       .value_or(MIDI_MAPPER);
    // Opened before InitChannels, which sends the channel defaults through hMidiOut.
    openOutputDevice();
    InitChannels();

    KeyFile = GetSetting(SettingsSection, keys::KeyFile, QStringLiteral("None"));
    if (FileCanOpen(KeyFile)) OpenKeyScheme(KeyFile);

    ListMidiDevices();

    // A saved volume outside 0 to 127 is ignored and KeyboardVolume keeps its value. It is sent
    // after InitChannels because that sends volume 100 to the channels and would override it.
    const auto volume = toInt32(Val(GetSetting(SettingsSection, keys::KeyboardVolume, QStringLiteral("127"))));
    if (volume && *volume >= 0 && *volume <= 127) KeyboardVolume = int16_t(*volume);
    sendToChannel(0xB0, 7, KeyboardVolume);
    display_->setVolumeCaption(QString::number(KeyboardVolume));

    // An instrument that already has a name is left alone. Otherwise the saved one is taken, with
    // program 24 in place of a number outside 0 to 127.
    if (InstrumentName.isEmpty()) {
        const auto program = toInt32(Val(GetSetting(SettingsSection, keys::MelodyInstrument, QStringLiteral("24"))));
        Instrument1 = (program && *program >= 0 && *program <= 127) ? *program : 24;
        InstrumentName = GetSetting(SettingsSection, keys::InstrumentNameKey, QStringLiteral("Nylon Guitar"));
        sendToChannel(0xC0, Instrument1, 0);
        if (channelInRange(SynthChannel)) {
            ChannelSettings[size_t(SynthChannel)].Program = int16_t(Instrument1);
            ChannelSettings[size_t(SynthChannel)].Name = InstrumentName;
        }
    }
    // What the keyboard's channel really plays, its number, shift and modes.
    if (channelInRange(SynthChannel)) display_->setInstrumentCaption(ChannelSettings[size_t(SynthChannel)].Name);
    display_->setChannelCaption(channelCaption(SynthChannel));
    display_->setOctaveCaption(octaveCaption(SynthOctaveShift));
    display_->setPanicBarTextColour(PanicBarStart);
    showModes();
}

void KeyboardEngine::shutDown()
{
    // The keys are released and the device is reset while the handle is still open.
    releaseAllKeys();
    midiOutResetLive(hMidiOut);
    SaveSetting(SettingsSection, keys::KeyFile, KeyFile);
}

// ------------------------------------------------------------------ channels

void KeyboardEngine::InitChannels()
{
    for (int c = 0; c < ChannelCount; ++c) {
        ChannelSetting& r = ChannelSettings[size_t(c)];
        r.Name = QString::fromLatin1(channelDefaults[c].name);
        r.Program = int16_t(channelDefaults[c].program);
        r.Volume = 127;
        r.Pan = 64;
        r.Reverb = r.Chorus = r.Modulation = r.Sustain = r.Spare = 0;
    }
    for (int c = 0; c < ChannelCount; ++c) {
        const auto send = [c](int status, int d1, int d2) {
            midiOutShortMsgLive(hMidiOut, packShortMsg(status + c, d1, d2));
        };
        send(0xC0, ChannelSettings[size_t(c)].Program, 0);
        send(0xB0, 7, 100);
        send(0xB0, 10, 64);
        send(0xB0, 91, 0);
        send(0xB0, 93, 0);
        send(0xB0, 1, 0);
        send(0xB0, 64, 0);
    }
    UpdateControls();
}

void KeyboardEngine::UpdateControls()
{
    if (!channelInRange(SynthChannel)) return;
    const ChannelSetting& r = ChannelSettings[size_t(SynthChannel)];
    display_->setEffectCaptions(QString::number(r.Pan), QString::number(r.Reverb), QString::number(r.Chorus),
                                QString::number(r.Modulation));
}

// Halfway gives channel 4, and the full right end gives 8, so the slider covers the first nine
// channels.
int KeyboardEngine::channelFromFraction(double p) { return int(std::floor(8 * fraction(p))); }
// Rounds down, so 0.5 gives 63 and 127 is reached only at the right end.
int KeyboardEngine::volumeFromFraction(double p) { return int(std::floor(127 * fraction(p))); }

// Pan is centred on 0: fractions 0, 0.5 and 1 give -64, 0 and 64. The other effects run from 0 to
// 127.
int KeyboardEngine::effectFromFraction(Effect e, double p)
{
    if (e == Pan) return int(std::floor(128 * fraction(p) - 64));
    return int(std::floor(127 * fraction(p)));
}

// Shifts the signed pan into a MIDI data byte: -64 becomes 0 and 0 becomes 64. The clamp matters
// at the right end, where 64 + 64 = 128 no longer fits seven bits and becomes 127.
int KeyboardEngine::panDataByte(int Pan) { return std::clamp(Pan + 64, 0, 127); }

// Changes which channel the panel and the following messages refer to and sends nothing itself.
// The fraction is limited to 0 to 8, so the table access needs no range test.
void KeyboardEngine::channelSliderMoved(double p)
{
    SynthChannel = int16_t(channelFromFraction(p));
    display_->setChannelCaption(channelCaption(SynthChannel));
    display_->setInstrumentCaption(ChannelSettings[size_t(SynthChannel)].Name);
    UpdateControls();
}

void KeyboardEngine::channelSliderReset()
{
    channelSliderMoved(0.0);
}

// The volume goes to three places: the keyboard's own value, the channel's record and the device.
void KeyboardEngine::volumeSliderMoved(double p)
{
    KeyboardVolume = int16_t(volumeFromFraction(p));
    display_->setVolumeCaption(QString::number(KeyboardVolume));
    if (channelInRange(SynthChannel)) ChannelSettings[size_t(SynthChannel)].Volume = KeyboardVolume;
    sendToChannel(0xB0, 7, KeyboardVolume);
}

void KeyboardEngine::volumeSliderReset()
{
    volumeSliderMoved(1.0);
}

namespace {
// Stores the value in the channel's record and sends it as a controller message. For pan the two
// differ: the record gets the signed value and the device the shifted byte, so -20 is stored and
// 44 is sent.
void setEffect(KeyboardEngine::Effect e, int v)
{
    if (!channelInRange(SynthChannel)) return;
    ChannelSetting& r = ChannelSettings[size_t(SynthChannel)];
    const int ch = SynthChannel;
    const auto send = [ch](int controller, int value) {
        midiOutShortMsgLive(hMidiOut, packShortMsg(0xB0 + ch, controller, value));
    };
    switch (e) {
    case KeyboardEngine::Pan: r.Pan = int16_t(v); send(10, KeyboardEngine::panDataByte(v)); break;
    case KeyboardEngine::Reverb: r.Reverb = int16_t(v); send(91, v); break;
    case KeyboardEngine::Chorus: r.Chorus = int16_t(v); send(93, v); break;
    case KeyboardEngine::Modulation: r.Modulation = int16_t(v); send(1, v); break;
    }
}
} // namespace

void KeyboardEngine::effectSliderMoved(Effect e, double p)
{
    setEffect(e, effectFromFraction(e, p));
    UpdateControls();
}

void KeyboardEngine::effectSliderReset(Effect e)
{
    // For pan 0 is the centre and goes out as 64; for the other effects it means off.
    setEffect(e, 0);
    UpdateControls();
}

void KeyboardEngine::effectSliderReleased(Effect)
{
    UpdateControls();
}

void KeyboardEngine::ChkSustain_Click(bool Checked)
{
    if (!channelInRange(SynthChannel)) return;
    ChannelSettings[size_t(SynthChannel)].Sustain = Checked ? 1 : 0;
    // Controller 64 is a switch in MIDI: values from 64 up hold the notes, lower ones let them go.
    sendToChannel(0xB0, 64, Checked ? 127 : 0);
}

void KeyboardEngine::ChkMute_Click(bool Checked)
{
    // The record's ninth field is the channel's mute mark.
    if (!channelInRange(SynthChannel)) return;
    // Sets the mark without sending a message, so notes already sounding are not affected by this
    // call.
    ChannelSettings[size_t(SynthChannel)].Spare = Checked ? 1 : 0;
}

// ------------------------------------------------------------------ instrument

void KeyboardEngine::applyInstrument()
{
    // An empty name means that no instrument has been chosen yet, so the channel keeps its program
    // and nothing is saved.
    if (InstrumentName.isEmpty() || !channelInRange(SynthChannel)) return;
    sendToChannel(0xC0, Instrument1, 0);
    ChannelSetting& r = ChannelSettings[size_t(SynthChannel)];
    r.Program = int16_t(Instrument1);
    r.Name = InstrumentName;
    display_->setInstrumentCaption(InstrumentName);
    SaveSetting(SettingsSection, keys::MelodyInstrument, QString::number(Instrument1));
    SaveSetting(SettingsSection, keys::InstrumentNameKey, InstrumentName);
}

void KeyboardEngine::instrumentChosen()
{
    if (!canChooseInstrument()) return;
    applyInstrument();
    UpdateControls();
}

// ------------------------------------------------------------------ devices

void KeyboardEngine::ListMidiDevices()
{
    // Entry 0 is the mapper and device i stands at entry i + 1. A device whose data cannot be read
    // still gets an empty entry, since leaving it out would shift the later ones to wrong ids.
    deviceEntries_.clear();
    deviceEntries_ << QStringLiteral("MIDI Mapper");
    const int count = midiOutGetNumDevs();
    for (int i = 0; i < count; ++i) {
        MIDIOUTCAPS caps;
        if (midiOutGetDevCapsA(i, &caps) == MMSYSERR_NOERROR) deviceEntries_ << StripNull(caps.szPname);
        else deviceEntries_ << QString();
    }
    MidiDeviceId =
        DeviceIdInRange(Val(GetSetting(SettingsSection, keys::Devices, QStringLiteral("-1"))), count).value_or(MIDI_MAPPER);
    // The list selects the device that is really open, which can differ from the saved one; -1
    // selects nothing when none is open.
    display_->setDeviceList(deviceEntries_, openDevice_ ? *openDevice_ + 1 : -1);
}

void KeyboardEngine::reportDeviceFailure(int id)
{
    MIDIOUTCAPS caps;
    const QString name = midiOutGetDevCapsA(id, &caps) == MMSYSERR_NOERROR && !StripNull(caps.szPname).isEmpty()
                             ? StripNull(caps.szPname)
                             : QStringLiteral("%1").arg(id);
    MsgBox(QStringLiteral("The MIDI output device \"%1\" could not be opened. The keyboard stays silent until "
                          "another device is chosen.")
               .arg(name),
           vbExclamation | vbOKOnly);
}

bool KeyboardEngine::openOutputDevice()
{
    // The old device is closed first, as a driver may refuse a second open. Zeroing the handle
    // keeps a failed open from leaving the closed one in use. On failure openDevice_ is emptied,
    // the list selection is cleared and the user is told.
    MidiOpenResult = midiOutClose(hMidiOut);
    hMidiOut = 0;
    MidiOpenResult = midiOutOpen(&hMidiOut, MidiDeviceId);
    if (MidiOpenResult != MMSYSERR_NOERROR) {
        openDevice_.reset();
        display_->setDeviceIndex(-1);
        reportDeviceFailure(MidiDeviceId);
        return false;
    }
    openDevice_ = MidiDeviceId;
    midiOutShortMsgLive(hMidiOut, packShortMsg(0xC9, 0, 0));   // the drum kit on the percussion channel
    display_->setDeviceIndex(MidiDeviceId + 1);
    return true;
}

void KeyboardEngine::Combo1_Click(int ListIndex)
{
    // The device count itself is a valid index because of the mapper entry: with 3 devices the
    // entries run from 0 to 3, and entry 2 is device 1.
    if (ListIndex < 0 || ListIndex > midiOutGetNumDevs()) return;   // no entry of the list
    releaseAllKeys();   // their note-offs belong to the device being closed
    MidiDeviceId = ListIndex - 1;
    SaveSetting(SettingsSection, keys::Devices, QString::number(MidiDeviceId));
    // A newly opened device does not know the keyboard's instrument, so the program is sent again,
    // but only if the opening worked.
    if (openOutputDevice()) applyInstrument();
}

} // namespace melvora
