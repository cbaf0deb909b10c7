// The built-in synthesizer opened as the real device 0, its SoundFont loaded.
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

} // namespace melvora::test
