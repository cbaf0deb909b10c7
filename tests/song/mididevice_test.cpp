/*
 * Drives the MIDI output code against a fake MIDI layer that logs opens, resets, closes and
 * messages in order. Tests set the device count and the devices that fail, trigger a form or
 * helper call, then compare the log. The open handle and the playing flag are globals, so the
 * fixture clears the handle before a test and closes the device after it. Messages are packed with
 * the status in the low byte, then the first and second data bytes.
 */
#include "song/mididevice.h"

#include "song/composer.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "test_support.h"

namespace melvora {
namespace {

using K = MidiEvent::Kind;

class MidiDeviceTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        hMidiOut = 0;
        frmsetupWindow().install(&setup);
        frmsynth().install(&keyboard);
    }
    // The device is closed before the base class takes its environment down, so no open handle is
    // carried into the next test.
    void TearDown() override
    {
        CloseMidiOut();
        MelvoraTest::TearDown();
    }

    struct Setup : SetupWindow {
        int selections = 0;
        void selectMidiMapper() override { ++selections; }
    } setup;
    struct Keyboard : SynthWindow {
        int shown = 0;
        void showOwnedByComposer() override { ++shown; }
    } keyboard;

    // The open/close/reset/message log as (kind, device) pairs.
    std::vector<std::pair<K, int>> log()
    {
        std::vector<std::pair<K, int>> out;
        for (const auto& e : midi().events()) out.emplace_back(e.kind, e.device);
        return out;
    }

};

TEST_F(MidiDeviceTest, DeviceClickOpensAndFallsBackInTheDesignedOrder)
{
    // A failing device 2 of 4 shows the full order: 2 fails, its neighbour 3 opens and is reset
    // and closed, 2 is tried again and fails, then the mapper (-1) opens. Devices 9 and 12 get a
    // single attempt with no fallback. The drum kit message is expected just where the first
    // attempt succeeds.
    const struct Case {
        const char* name;
        const char* setting;          // nullptr: no "Devices" stored
        int devices;
        std::vector<int> failing;
        std::vector<std::pair<K, int>> expected;
        bool drumKit;
        int mapperSelections;
        bool openAtEnd;
    } cases[] = {
        {"no setting opens device 0", nullptr, 2, {}, {{K::Open, 0}, {K::Message, 0}}, true, 0, true},
        {"device 2 fails", "2", 4, {2},
         {{K::OpenFailed, 2}, {K::Open, 3}, {K::Reset, 3}, {K::Close, 3}, {K::OpenFailed, 2}, {K::Open, -1}},
         false, 1, true},
        {"the mapper fails", "-1", 2, {-1},
         {{K::OpenFailed, -1}, {K::Open, 0}, {K::Reset, 0}, {K::Close, 0}, {K::OpenFailed, -1}, {K::OpenFailed, -1}},
         false, 1, false},
        {"device 9 fails", "9", 12, {9}, {{K::OpenFailed, 9}}, false, 0, false},
        {"device 12 does not exist", "12", 2, {}, {{K::OpenFailed, 12}}, false, 0, false},
        {"device 1 fails, device 1 works on the retry", "1", 3, {1},
         {{K::OpenFailed, 1}, {K::Open, 2}, {K::Reset, 2}, {K::Close, 2}, {K::OpenFailed, 1}, {K::Open, -1}},
         false, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        midi().clear();
        midi().setDeviceCount(c.devices);
        // Lifts the failures set by earlier rows; the list must hold every id that appears in a
        // row's failing set.
        for (int id : {-1, 0, 1, 2, 9}) midi().allowOpen(id);
        for (int id : c.failing) midi().failOpen(id);
        store().clear();
        if (c.setting) store().setValue(SettingsSection, QStringLiteral("Devices"), QString::fromLatin1(c.setting));
        // Closes what the previous row left open, and the log is cleared afterwards so that this
        // reset and close do not count towards the row.
        CloseMidiOut();
        midi().clear();
        setup.selections = 0;

        form1().Device_Click(0);

        EXPECT_EQ(log(), c.expected);
        const auto msgs = midi().messages();
        // 0xC9 is a program change to program 0 on channel 9, the percussion channel.
        EXPECT_EQ(msgs, c.drumKit ? std::vector<uint32_t>{0xC9} : std::vector<uint32_t>{});
        EXPECT_EQ(setup.selections, c.mapperSelections);
        EXPECT_EQ(form1().MidiOpenResult == MMSYSERR_NOERROR, c.openAtEnd);
        // The device id keeps the stored setting even when a fallback device ended up open.
        EXPECT_EQ(form1().MidiDeviceId, c.setting ? QByteArray(c.setting).toInt() : 0);
    }
}

TEST_F(MidiDeviceTest, ReopeningResetsAndClosesTheOpenDeviceFirst)
{
    form1().Device_Click(0);
    midi().clear();
    form1().Device_Click(0);
    EXPECT_EQ(log(), (std::vector<std::pair<K, int>>{{K::Reset, 0}, {K::Close, 0}, {K::Open, 0}, {K::Message, 0}}));
}

TEST_F(MidiDeviceTest, ChangeInstrumentMessagesAndPercussionFlags)
{
    form1().Device_Click(0);
    // 0x0018C0 reads as status C0 (program change, channel 0) with program 0x18 = 24; the two
    // messages before it set bank controllers 0 and 0x20 to 0. Program 131 sends nothing: on
    // channel 9 it marks percussion with key 38, on channel 3 it leaves the flag at 0.
    const struct { int program, channel; std::vector<uint32_t> sent; int16_t perc; int16_t key; } cases[] = {
        {24, 0, {0x0000B0, 0x0020B0, 0x0018C0}, 0, 0},
        {131, 9, {}, -1, 38},
        {131, 3, {}, 0, 0},
        {0, 15, {0x0000BF, 0x0020BF, 0x0000CF}, 0, 0},
        {-5, 2, {0x0000B2, 0x0020B2, 0x0000C2}, 0, 0},   // clamped, never carried into the status
    };
    for (const auto& c : cases) {
        midi().clear();
        form1().ChangeInstrument(c.program, c.channel);
        EXPECT_EQ(midi().messages(), c.sent) << c.program << "," << c.channel;
        EXPECT_EQ(form1().PercFlag[c.channel], c.perc);
        if (c.perc) {
            EXPECT_EQ(form1().PercKey[c.channel], c.key);
        }
    }
    // A melody program on a percussion channel makes it a melody channel again.
    form1().ChangeInstrument(10, 9);
    // The flag was -1 from the 131 row on this channel, so 0 here proves that it was cleared.
    EXPECT_EQ(form1().PercFlag[9], 0);
    midi().clear();
    form1().ChangeInstrument(5, 16);   // no such channel
    EXPECT_TRUE(midi().messages().empty());
}

TEST_F(MidiDeviceTest, ControllerSenders)
{
    form1().Device_Click(0);
    midi().clear();
    // 0x400AB2 is controller 0x0A with value 0x40 = 64 on channel 2. Modulation uses controller
    // 0x01, reverb 0x5B and chorus 0x5D.
    SendPan(64, 2);
    SendModulation(5, 0);
    SendReverb(127, 15);
    SendChorus(40, 3);
    SendPan(200, 1);     // clamped to 127
    SendPan(-64, 1);     // clamped to 0
    SendReverb(10, 16);  // no such channel: nothing
    EXPECT_EQ(midi().messages(),
              (std::vector<uint32_t>{0x400AB2, 0x0501B0, 0x7F5BBF, 0x285DB3, 0x7F0AB1, 0x000AB1}));
}

TEST_F(MidiDeviceTest, MidiOutAvailableAndOpenSynthesizer)
{
    // References, so the checks below read the current counts after every call.
    const int& keyboards = keyboard.shown;
    const int& ends = program().ends;
    bool& running = program().anotherInstance;

    midi().setDeviceCount(3);
    EXPECT_TRUE(MidiOutAvailable());
    EXPECT_EQ(MidiOutDeviceCount, 3);
    OpenSynthesizer();
    EXPECT_EQ(keyboards, 1);

    midi().setDeviceCount(0);
    OpenSynthesizer();
    EXPECT_EQ(keyboards, 1);
    EXPECT_EQ(MidiOutDeviceCount, 0);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Unable to detect any midi output devices.\r\n\r\nTerminating..."));
    EXPECT_EQ(msgs().shown()[0].title, QStringLiteral("Melvora - Error"));
    EXPECT_EQ(msgs().shown()[0].style, vbCritical | vbOKOnly);
    EXPECT_EQ(ends, 0);

    // With another instance running, the program end is requested and no keyboard is shown,
    // although three devices are present.
    running = true;
    midi().setDeviceCount(3);
    OpenSynthesizer();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(keyboards, 1);
}

TEST_F(MidiDeviceTest, StopAllSoundEndsPlaybackReopensAndResendsTheInstrument)
{
    form1().Device_Click(0);
    midi().clear();
    IsPlaying = true;
    // Stopping clears the playing flag, runs the instrument combo handler once and cycles the
    // device through reset, close and open.
    form1().Command32_Click();
    EXPECT_FALSE(IsPlaying);
    EXPECT_EQ(view().count("Combo1_Click"), 1);
    EXPECT_EQ(log(), (std::vector<std::pair<K, int>>{{K::Reset, 0}, {K::Close, 0}, {K::Open, 0}, {K::Message, 0}}));
    CloseMidiOut();
    EXPECT_EQ(log().back(), (std::pair<K, int>{K::Close, 0}));
}

} // namespace
} // namespace melvora
