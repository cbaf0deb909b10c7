// The MIDI output layer's result codes and mapper on the recording system.
#include "platform/midiout.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace melvora
