// The built-in synthesizer opened as the real device 0, its SoundFont loaded;
// and the same synthesizer rendered through the sound card's entry by a
// stand-in card of the test's own.
#pragma once

#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/fluidlib.h"
#include "backends/synthhost.h"
#include "platform/midiout.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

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

// Keeps every block it is handed, as a recording does (on the thread that
// renders: with the synthesizer pumped by hand, the test's own).
struct KeepingTap : SynthTap {
    void rendered(const float* block, int frames) override { heard.insert(heard.end(), block, block + 2 * frames); }
    std::vector<float> heard;
};

// The synthesizer renders only through the card's entry, for a silent tap,
// as the test calls it (skipped where it plays into a real audio device): a
// stand-in card whose stream clock runs with the steady clock from the
// test's start, rendering blocks of 10 ms at 44.1 kHz.
class CardEntrySynth : public RealSynthDevice {
protected:
    static constexpr int Block = 441;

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
    static SynthHost& host() { return SynthHost::instance(); }
    // A message as a sender hands it over, sent at steady time `sentAt`
    // (nanoseconds; 0: now).
    static void post(int status, int data1, int data2, int64_t sentAt)
    {
        host().post({uint8_t(status), uint8_t(data1), uint8_t(data2), false, sentAt});
    }
    // The stand-in stream's time now, and the steady time of stream time `t`.
    double streamNow() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }
    int64_t steadyOf(double t) const { return origin + std::llround(t * 1e9); }
    // The card's start: its stream's latency (the port's and a block's).
    void startCard(double latency = 0.010) { host().cardStarted(latency, Block, rate); }
    // One block as the card's callback renders it: at stream time `current`,
    // sounding at `dac`, into `out` (a block's interleaved frames).
    void renderBlock(float* out, double current, double dac) const
    {
        host().renderForOutput(out, Block, current, dac, steadyOf(current));
    }
    // Blocks, each rendered by `oneBlock`, until channel `chan` has
    // `program` (the bound is against a hang only).
    template <class OneBlock>
    void blocksUntilProgram(int chan, int program, OneBlock oneBlock)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (this->program(chan) != program && std::chrono::steady_clock::now() < giveUp) oneBlock();
    }

    double rate = 44100;
    SilentTap tap;
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    const int64_t origin = std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count();
};

} // namespace melvora::test
