// The channel panel: channel defaults, the slider rules, devices, the
// instrument, hold and mute, and what the keyboard's start sends.
#include "synth_test_support.h"

#include "platform/settings.h"

namespace melvora {
namespace {

using test::KeyboardTest;

TEST_F(KeyboardTest, InitChannelsSendsEveryChannelsDefaultsInOrder)
{
    SynthChannel = 2;
    // A value other than the default, so the loop below shows that InitChannels overwrites earlier
    // settings.
    ChannelSettings[3].Pan = -20;
    engine.InitChannels();
    const QStringList msgs = sent();
    ASSERT_EQ(msgs.size(), 16 * 7);
    // Indexed by the zero-based channel, so entry 9 is the percussion channel of General MIDI.
    const int programs[16] = {0, 16, 24, 34, 48, 50, 52, 61, 80, 0, 85, 89, 91, 97, 115, 102};
    for (int c = 0; c < 16; ++c) {
        const QString ch = QString::number(c, 16).toUpper();
        // Each channel gets seven messages in a fixed order, with their bytes in hex. Channel 4
        // has program 48 and so starts with C4 30 00. The volume byte 64 is 100 in decimal, while
        // the record checked below holds 127. toUpper is needed because arg() writes hex letters
        // in lower case.
        const QStringList expected = {
            QStringLiteral("C%1 %2 00").arg(ch).arg(programs[c], 2, 16, QChar('0')).toUpper(),
            QStringLiteral("B%1 07 64").arg(ch), QStringLiteral("B%1 0A 40").arg(ch),
            QStringLiteral("B%1 5B 00").arg(ch), QStringLiteral("B%1 5D 00").arg(ch),
            QStringLiteral("B%1 01 00").arg(ch), QStringLiteral("B%1 40 00").arg(ch)};
        EXPECT_EQ(msgs.mid(c * 7, 7), expected) << c;
        EXPECT_EQ(ChannelSettings[size_t(c)].Program, programs[c]);
        EXPECT_EQ(ChannelSettings[size_t(c)].Volume, 127);
        EXPECT_EQ(ChannelSettings[size_t(c)].Pan, 64);
    }
    EXPECT_EQ(ChannelSettings[0].Name, "Acoustic Grand Piano");
    EXPECT_EQ(ChannelSettings[14].Name, "Woodblock");
    EXPECT_EQ(shown.LPan, "64");
    EXPECT_EQ(shown.LReverb, "0");
}

TEST_F(KeyboardTest, SliderRulesAtTheirEnds)
{
    struct Case { double p; int channel, volume, pan, effect; };
    // The fraction is held within 0 to 1, then scaled and cut down, not rounded: 0.5 * 127 = 63.5
    // gives 63, and 0.999 * 8 = 7.992 gives channel 7. Pan runs 128 steps up from -64, so 0.999
    // gives 63. The channel slider ends at 8, not at 15.
    const Case cases[] = {
        {0.0, 0, 0, -64, 0},
        {0.5, 4, 63, 0, 63},
        {0.999, 7, 126, 63, 126},
        {1.0, 8, 127, 64, 127},
        {-3.0, 0, 0, -64, 0},   // beyond the track: its ends
        {7.0, 8, 127, 64, 127},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyboardEngine::channelFromFraction(c.p), c.channel) << c.p;
        EXPECT_EQ(KeyboardEngine::volumeFromFraction(c.p), c.volume) << c.p;
        EXPECT_EQ(KeyboardEngine::effectFromFraction(KeyboardEngine::Pan, c.p), c.pan) << c.p;
        EXPECT_EQ(KeyboardEngine::effectFromFraction(KeyboardEngine::Reverb, c.p), c.effect) << c.p;
    }
    EXPECT_EQ(KeyboardEngine::panDataByte(-64), 0);
    EXPECT_EQ(KeyboardEngine::panDataByte(0), 64);
    // A data byte ends at 127, so the right end of the pan, 64 + 64 = 128, is capped.
    EXPECT_EQ(KeyboardEngine::panDataByte(64), 127);
}

TEST_F(KeyboardTest, ValueSlidersSetTheRecordAndSendTheirController)
{
    engine.InitChannels();
    SynthChannel = 1;
    // Drops the 112 default messages, since sent() returns what has gone out since its last call.
    sent();
    // field is a pointer to member, so one loop can check whichever setting a case names. value is
    // what the record keeps and msg what the device gets: pan -64 is stored as such but sent as
    // 00, and modulation 0.25 * 127 = 31.75 is stored as 31 and sent as 1F.
    struct Case { KeyboardEngine::Effect e; double p; const char* msg; int16_t ChannelSetting::*field; int value; };
    const Case cases[] = {
        {KeyboardEngine::Pan, 0.0, "B1 0A 00", &ChannelSetting::Pan, -64},
        {KeyboardEngine::Pan, 1.0, "B1 0A 7F", &ChannelSetting::Pan, 64},
        {KeyboardEngine::Reverb, 1.0, "B1 5B 7F", &ChannelSetting::Reverb, 127},
        {KeyboardEngine::Chorus, 0.5, "B1 5D 3F", &ChannelSetting::Chorus, 63},
        {KeyboardEngine::Modulation, 0.25, "B1 01 1F", &ChannelSetting::Modulation, 31},
    };
    for (const Case& c : cases) {
        engine.effectSliderMoved(c.e, c.p);
        EXPECT_EQ(sent(), QStringList{c.msg});
        EXPECT_EQ(ChannelSettings[1].*c.field, c.value);
    }
    EXPECT_EQ(shown.LPan, "64");
    EXPECT_EQ(shown.LMod, "31");
    // A right click centres the pan: 0 on the slider, the device's centre sent.
    engine.effectSliderReset(KeyboardEngine::Pan);
    engine.effectSliderReset(KeyboardEngine::Reverb);
    EXPECT_EQ(sent(), (QStringList{"B1 0A 40", "B1 5B 00"}));
    EXPECT_EQ(shown.LPan, "0");

    engine.volumeSliderMoved(0.5);
    engine.volumeSliderReset();
    EXPECT_EQ(sent(), (QStringList{"B1 07 3F", "B1 07 7F"}));
    EXPECT_EQ(shown.Label11, "127");
    EXPECT_EQ(ChannelSettings[1].Volume, 127);
}

TEST_F(KeyboardTest, ChannelSliderShowsTheNewChannel)
{
    engine.InitChannels();
    // Set after InitChannels, which would put it back to 0.
    ChannelSettings[8].Reverb = 40;
    engine.channelSliderMoved(1.0);
    EXPECT_EQ(SynthChannel, 8);
    // Channels count from 0 in the code and in the messages, but from 1 on the label.
    EXPECT_EQ(shown.LblChannel, " Ch 09");
    EXPECT_EQ(shown.LblInstrument, "Lead 1 (square)");
    EXPECT_EQ(shown.LReverb, "40");
    sent();
    engine.channelSliderReset();
    EXPECT_EQ(SynthChannel, 0);
    EXPECT_EQ(shown.LblChannel, " Ch 01");
    EXPECT_TRUE(sent().isEmpty());   // changing the channel sends nothing
    // A note takes SynthChannel as it stands when the key goes down. Key 0 is note 36, hex 24, so
    // channel 0 sends 90 24 64, and key 1 on channel 8 sends 98 25 64.
    engine.NoteDown3(0);
    SynthChannel = 8;
    engine.NoteDown3(1);
    EXPECT_EQ(sent(), (QStringList{"90 24 64", "98 25 64"}));
}

TEST_F(KeyboardTest, HoldAndMuteOnTheKeyboardChannel)
{
    SynthChannel = 4;
    engine.ChkSustain_Click(true);
    SynthChannel = 5;   // the old channel keeps its pedal down
    engine.ChkSustain_Click(false);
    EXPECT_EQ(sent(), (QStringList{"B4 40 7F", "B5 40 00"}));
    EXPECT_EQ(ChannelSettings[4].Sustain, 1);
    EXPECT_EQ(ChannelSettings[5].Sustain, 0);
    // Unlike the hold pedal, mute is only noted in the channel's Spare field and sends no message.
    engine.ChkMute_Click(true);
    EXPECT_EQ(ChannelSettings[5].Spare, 1);
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(KeyboardTest, InstrumentChoiceGoesToTheKeyboardChannel)
{
    SynthChannel = 3;
    Instrument1 = 40;
    InstrumentName = "Violin";
    engine.instrumentChosen();
    EXPECT_EQ(sent(), QStringList{"C3 28 00"});
    EXPECT_EQ(ChannelSettings[3].Name, "Violin");
    EXPECT_EQ(shown.LblInstrument, "Violin");
    // These names are the keys of the stored settings, so their spelling has to stay or values
    // saved earlier would not be found.
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("Intrumentval"), QString()), "40");
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("Inst Name"), QString()), "Violin");

    InstrumentName.clear();   // the picker was cancelled
    // An empty name means nothing was chosen, so nothing is sent. Channel 9 refuses too, even with
    // a name set. The isEmpty() check at the end covers both calls.
    engine.instrumentChosen();
    SynthChannel = 9;
    InstrumentName = "Cello";
    EXPECT_FALSE(engine.canChooseInstrument());
    engine.instrumentChosen();
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(KeyboardTest, StartUpOpensTheStoredDeviceAndSendsItsDefaults)
{
    midiOutClose(hMidiOut);
    // Cleared after the close, so that the Open made by startUp is event 0.
    midi().clear();
    SaveSetting(SettingsSection, "Devices", "1");
    SaveSetting(SettingsSection, "Volume", "90");
    SynthChannel = 5;
    engine.Option5_Click(3);
    engine.startUp();
    ASSERT_GE(midi().events().size(), 2u);
    EXPECT_EQ(midi().events()[0].kind, MidiEvent::Open);
    EXPECT_EQ(midi().events()[0].device, 1);
    const QStringList msgs = sent();
    EXPECT_EQ(msgs.first(), "C9 00 00");
    EXPECT_EQ(msgs.mid(1, 112).size(), 112);   // the channel defaults
    // The stored volume and the instrument must follow the defaults, which would otherwise set
    // channel 5 back to volume 100 and program 50. They come after one opening message and 112
    // defaults; 90 is hex 5A and program 24 is hex 18.
    EXPECT_EQ(msgs.mid(113), (QStringList{"B5 07 5A", "C5 18 00"}));
    EXPECT_EQ(shown.devices, (QStringList{"MIDI Mapper", "Test MIDI Out 0", "Test MIDI Out 1"}));
    // The mapper stands first in the list, so device 1 is entry 2.
    EXPECT_EQ(shown.deviceIndex, 2);
    EXPECT_EQ(shown.LblInstrument, "Nylon Guitar");
    EXPECT_EQ(shown.LblChannel, " Ch 06");
    EXPECT_EQ(shown.LblOctave, " Octave Shift 1");
    EXPECT_EQ(shown.Label11, "90");
    EXPECT_EQ(shown.panicColour, 0xC0C0C0u);

    // A second start in the same run: the instrument is not sent again and the
    // label shows what the channel plays after its defaults.
    KeyboardEngine again(&shown);
    again.startUp();
    EXPECT_FALSE(sent().contains("C5 18 00"));
    // Synth Strings 1 is program 50, the default of channel 5.
    EXPECT_EQ(shown.LblInstrument, "Synth Strings 1");
}

TEST_F(KeyboardTest, AFailedDeviceOpenIsReportedOnceAndNoOtherDeviceIsTried)
{
    midi().failOpen(0);
    engine.ListMidiDevices();
    // Empties the event log but leaves the failure set by failOpen in force.
    midi().clear();
    engine.Combo1_Click(1);   // the first device
    int opens = 0;
    // Refused opens count as well, so a try on another device would bring the total to 2.
    for (const MidiEvent& e : midi().events()) opens += e.kind == MidiEvent::Open || e.kind == MidiEvent::OpenFailed;
    EXPECT_EQ(opens, 1);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains("Test MIDI Out 0"));
    EXPECT_EQ(shown.deviceIndex, -1);
    // The setting holds the device number, one less than the list index, and it reads 0 even
    // though the open failed.
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("Devices"), QString()), "0");
    EXPECT_EQ(hMidiOut, 0);
    engine.NoteDown3(0);   // no device: nothing, and nothing breaks
    EXPECT_TRUE(midi().messages().empty());

    midi().clear();
    InstrumentName = "Violin";
    Instrument1 = 40;
    engine.Combo1_Click(2);   // the second device opens
    EXPECT_EQ(shown.deviceIndex, 2);
    // Choosing a device sends the opening message and the current instrument, but not the 112
    // channel defaults that startUp sends.
    EXPECT_EQ(sent(), (QStringList{"C9 00 00", "C0 28 00"}));
    EXPECT_EQ(msgs().shown().size(), 1u);

    midi().clear();
    // The list has entries 0 to 2, so 3 and -1 both fall outside it and must leave the open device
    // alone.
    engine.Combo1_Click(3);    // no such entry
    engine.Combo1_Click(-1);
    EXPECT_TRUE(midi().events().empty());
    EXPECT_EQ(shown.deviceIndex, 2);
}

TEST_F(KeyboardTest, StartUpWithADeviceThatFailsSaysSoOnce)
{
    midiOutClose(hMidiOut);
    SaveSetting(SettingsSection, "Devices", "0");
    midi().failOpen(0);
    midi().clear();
    engine.startUp();
    int opens = 0;
    for (const MidiEvent& e : midi().events()) opens += e.kind == MidiEvent::Open || e.kind == MidiEvent::OpenFailed;
    EXPECT_EQ(opens, 1);   // device 1 is not opened in its place
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains("\"Test MIDI Out 0\""));
    // No entry is selected, yet the list is still filled. With no device open, neither the
    // defaults nor the volume and instrument go out.
    EXPECT_EQ(shown.deviceIndex, -1);
    EXPECT_EQ(shown.devices.first(), "MIDI Mapper");
    EXPECT_TRUE(midi().messages().empty());
}

TEST_F(KeyboardTest, DeviceChangeStopsHeldKeysOnTheOldDevice)
{
    engine.NoteDown3(0);
    midi().clear();
    // The note-off must come before the close, because the old handle cannot take it afterwards
    // and the note could go on sounding. With the note-on cleared from the log, event 0 is the
    // release of note 36 and event 1 the close.
    engine.Combo1_Click(0);
    ASSERT_FALSE(midi().events().empty());
    EXPECT_EQ(midi().events()[0].kind, MidiEvent::Message);
    EXPECT_EQ(test::hex(midi().events()[0].msg), "80 24 00");
    EXPECT_EQ(midi().events()[1].kind, MidiEvent::Close);
}

} // namespace
} // namespace melvora
