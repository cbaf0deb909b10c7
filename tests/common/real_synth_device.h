// The built-in synthesizer opened as the real device 0, its SoundFont loaded;
// and the same synthesizer rendered through the sound card's entry by a
// stand-in card of the test's own.
#pragma once

#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/fluidlib.h"
#include "platform/midiout.h"

#include <gtest/gtest.h>
#include <memory>

namespace melvora::test {

class RealSynthDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = setMidiSystem(createDefaultMidiSystem());
        ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
        synth = builtinSynth();
        if (!synth || !synth->valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
    void TearDown() override
    {
        setBuiltinSynthDeliveryHook({});
        if (h) {
            EXPECT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
            EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
        }
        setMidiSystem(std::move(previous_));
    }
    int program(int chan) const
    {
        int font = -1, bank = -1, prog = -1;
        fluid::lib().fluid_synth_get_program(synth->handle(), chan, &font, &bank, &prog);
        return prog;
    }
    HMIDIOUT h = 0;
    std::shared_ptr<BuiltinSynth> synth;
private:
    std::unique_ptr<MidiSystem> previous_;
};

// Takes nothing from the blocks: it makes the synthesizer render for someone
// (no sound card here), as a recording does.
struct SilentTap : SynthTap {
    void rendered(const float*, int) override {}
};

// The synthesizer renders only through the card's entry, for a silent tap,
// as the test calls it (skipped where it plays into a real audio device).
class CardEntrySynth : public RealSynthDevice {
protected:
    void SetUp() override
    {
        RealSynthDevice::SetUp();
        if (IsSkipped()) return;
        if (builtinSynthHasOutput()) GTEST_SKIP() << "the synthesizer plays into an audio device here";
        rate = synth->sampleRate();
        setSynthRender(SynthRender::Manual);
        attachSynthTap(&tap);
    }
    void TearDown() override
    {
        if (!IsSkipped()) detachSynthTap(&tap);
        setSynthRender(SynthRender::Paced);
        RealSynthDevice::TearDown();
    }
    double rate = 44100;
    SilentTap tap;
};

} // namespace melvora::test
