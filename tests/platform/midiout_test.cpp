// The MIDI output layer's result codes and mapper on the recording system.
#include "platform/midiout.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace melvora {
namespace {

TEST(MidiOutLayer, ResultCodesAndMapper)
{
    auto previous = setMidiSystem(std::make_unique<RecordingMidiSystem>(2));
    auto& rec = static_cast<RecordingMidiSystem&>(midiSystem());
    MIDIOUTCAPS caps;
    EXPECT_EQ(midiOutGetDevCapsA(MIDI_MAPPER, &caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.szPname, QStringLiteral("MIDI Mapper"));
    EXPECT_EQ(midiOutGetDevCapsA(2, &caps), MMSYSERR_BADDEVICEID);

    HMIDIOUT a = 0, b = 0;
    EXPECT_EQ(midiOutOpen(&a, MIDI_MAPPER), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutOpen(&b, 0), MMSYSERR_ALLOCATED);     // the mapper holds device 0
    EXPECT_EQ(b, 0);
    EXPECT_EQ(midiOutOpen(&b, 5), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutShortMsg(a, packShortMsg(0x90, 60, 300)), MMSYSERR_NOERROR);
    EXPECT_EQ(rec.messages().back(), 0x7F3C90u);
    EXPECT_EQ(packShortMsg(0xB0, -1, 128), 0x7F00B0u);
    EXPECT_EQ(midiOutClose(a), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(a), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutReset(a), MMSYSERR_INVALHANDLE);
    rec.setDeviceCount(0);
    EXPECT_EQ(midiOutOpen(&b, 0), MMSYSERR_NODRIVER);
    setMidiSystem(std::move(previous));
}

// A port left open when the program ends is closed by the static destructors,
// after everything else of the program is gone: it must not touch a clock that
// was destroyed before it.
TEST(MidiOutLayerDeathTest, PortLeftOpenAtExitClosesCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setMidiSystem(std::make_unique<RecordingMidiSystem>(1));
            HMIDIOUT h = 0;
            midiOutOpen(&h, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace melvora
