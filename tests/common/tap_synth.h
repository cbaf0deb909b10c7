// The built-in synthesizer for tests that take what it renders from its tap,
// with no sound card: the test pumps it block by block, so a recording holds
// exactly what was rendered, at the times the test chose.
//
//     const auto synth = test::tapSynth();
//     if (!synth) GTEST_SKIP() << test::tapSynthMissing();
//     const int rate = test::renderByHand(*synth, 3);   // from silence
#pragma once

#include "backends/backends.h"
#include "backends/builtinsynth.h"

#include <memory>

namespace melvora::test {

// The built-in synthesizer, or nullptr when it cannot serve such a test here:
// no General MIDI SoundFont, or it plays into an audio device.
inline std::shared_ptr<BuiltinSynth> tapSynth()
{
    auto synth = builtinSynth();
    return synth->valid() && !builtinSynthHasOutput() ? synth : nullptr;
}

// Why tapSynth() gave nullptr, as a skipped test says it.
inline const char* tapSynthMissing()
{
    return builtinSynth()->valid() ? "the synthesizer plays into an audio device here"
                                   : "no General MIDI SoundFont installed";
}

// The synthesizer renders only when pumped; every note is ended and `seconds`
// of rendering let any earlier sound die away. Its sample rate.
inline int renderByHand(BuiltinSynth& synth, int seconds)
{
    const int rate = static_cast<int>(synth.sampleRate());
    setSynthRender(SynthRender::Manual);
    synth.allSoundOff();
    pumpBuiltinSynth(rate * seconds);
    return rate;
}

} // namespace melvora::test
