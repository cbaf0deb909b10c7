// The recording studio on the built-in synthesizer and the real media
// system (no audio output): the synthesizer renders only when the test
// pumps it, so a take holds exactly what the test's clock let it render.
#pragma once

#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "platform/midiout.h"
#include "recording/studio.h"
#include "test_support.h"

#include <QCoreApplication>

namespace melvora::test {

class StudioOnBuiltinSynth : public MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        setMediaSystem(createRealMediaSystem({.audioOutput = false}));
        setMidiSystem(createDefaultMidiSystem());
    }
    void TearDown() override
    {
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setSynthRender(SynthRender::Paced);
        setMediaSystem(nullptr);
        MelvoraTest::TearDown();
    }
};

} // namespace melvora::test
