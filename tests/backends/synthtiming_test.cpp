// Where the built-in synthesizer sounds what it is sent: each message at its
// own frame inside the block being rendered (its time of sending, to
// FluidSynth's 64 frames), not at the block's start, an instrument change
// travelling with its note's time; and a recording without a sound card
// (the pacing thread) keeping every note of a probe that alternates two
// instruments at its step; a renderer ahead of the clock keeping a note's
// frame while another thread makes a call into the synthesizer.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/synthhost.h"
#include "progress_count.h"
#include "onsets.h"
#include "real_synth_device.h"
#include "platform/faultpoint.h"
#include "platform/midiout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace melvora {
namespace {

constexpr int WoodBlock = 115;
constexpr int Agogo = 113;
constexpr int Celesta = 8;
constexpr int Key = 72;

int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using test::onsets;

// Takes nothing from the blocks: it makes the synthesizer render for
// someone (a tap attached, no sound card), as a recording does.
struct SilentTap : SynthTap {
    void rendered(const float*, int) override {}
};

struct SynthTiming : test::RealSynthDevice {
    void SetUp() override
    {
        RealSynthDevice::SetUp();
        if (IsSkipped()) return;
        if (builtinSynthHasOutput()) GTEST_SKIP() << "the synthesizer plays into an audio device here";
        // Both instruments resident, as a song's preparation makes them.
        synth->prepare({WoodBlock, Agogo});
    }
    void TearDown() override
    {
        setSynthRender(SynthRender::Paced);
        RealSynthDevice::TearDown();
    }
    static void post(int status, int data1, int data2, int64_t sentAt)
    {
        SynthHost::instance().post({uint8_t(status), uint8_t(data1), uint8_t(data2), false, sentAt});
    }
};

// Note-ons stamped at frames inside a block, rendered with no sound card and
// no thread timing: each stroke begins at its own frame. With an instrument
// change before each note, the change sounds with its note. Rendered as one
// block of a second, and in blocks of 512 frames (the messages due after a
// block wait for theirs).
TEST_F(SynthTiming, EachMessageSoundsAtItsOwnFrameInsideTheBlock)
{
    const double rate = synth->sampleRate();
    const std::vector<long> stamped{700, 9000, 17321, 26000, 34567};
    struct Case {
        const char* what;
        bool changeInstrument;
        int block;
    };
    for (const Case& c : {Case{"one block", false, 44100}, Case{"an instrument before each note, one block", true, 44100},
                          Case{"an instrument before each note, blocks of 512", true, 512}}) {
        SCOPED_TRACE(c.what);
        SilentTap tap;
        setSynthRender(SynthRender::Manual);
        attachSynthTap(&tap);   // from a silent synthesizer
        const int64_t start = steadyNow() + 3'600'000'000'000;   // the block's first frame: a time of its own
        const auto at = [&](long frame) { return start + static_cast<int64_t>(std::llround(frame * 1e9 / rate)); };
        if (!c.changeInstrument) post(0xC0, WoodBlock, 0, at(0));
        for (size_t i = 0; i < stamped.size(); ++i) {
            if (c.changeInstrument) post(0xC0, i % 2 ? Agogo : WoodBlock, 0, at(stamped[i]));
            post(0x90, Key, 120, at(stamped[i]));
            post(0x80, Key, 0, at(stamped[i] + 2000));
        }
        std::vector<float> heard(2 * 44100);
        for (int done = 0; done < 44100; done += c.block) {
            const int n = std::min(c.block, 44100 - done);
            SynthHost::instance().renderAt(heard.data() + 2 * done, n, at(done));
        }
        detachSynthTap(&tap);
        const std::vector<long> found = onsets(heard, 3000);
        ASSERT_EQ(found.size(), stamped.size());
        // No stroke before its time nor later than 64 frames and its attack
        // (the rise to a tenth of its peak: under 4 ms for either); each as
        // far from the one before it on the same instrument as it was sent
        // (to FluidSynth's 64 frames).
        for (size_t i = 0; i < stamped.size(); ++i) {
            EXPECT_GE(found[i], stamped[i]) << "note " << i << " sounded before it was due";
            EXPECT_LE(found[i], stamped[i] + 64 + 176) << "note " << i;
            if (i >= 2) {
                EXPECT_NEAR(found[i] - found[i - 2], stamped[i] - stamped[i - 2], 64) << "note " << i;
            }
        }
        if (c.changeInstrument) {
            EXPECT_EQ(program(0), WoodBlock) << "the last note's instrument";
        }
    }
}

// A recording without a sound card: the pacing thread renders a quarter
// second at a time. A probe whose notes alternate a Wood Block and an Agogo
// (a program change before each note) is recorded stroke by stroke, each
// note at its step.
TEST_F(SynthTiming, ThePacingThreadKeepsEveryNoteOfAProbeThatChangesInstrumentAtItsStep)
{
    const double rate = synth->sampleRate();
    constexpr int Notes = 20;
    constexpr double Step = 0.200;   // the Agogo rings for a tenth of a second
    // The tap keeps every block, in room taken beforehand (it runs on the
    // pacing thread, which must not allocate), and tells the test of each.
    struct Keeper : SynthTap {
        explicit Keeper(size_t frames) : samples(2 * frames) {}
        void rendered(const float* block, int frames) override
        {
            const size_t at = 2 * static_cast<size_t>(heard.count());
            const size_t n = std::min(2 * static_cast<size_t>(frames), samples.size() - at);
            std::copy(block, block + n, samples.begin() + static_cast<long>(at));
            heard.add(static_cast<long>(n / 2));
        }
        std::vector<float> samples;
        test::ProgressCount heard;
    } tap(static_cast<size_t>(rate * (Notes * Step + 3)));
    setSynthRender(SynthRender::Paced);
    attachSynthTap(&tap);
    // The probe, stamped with the times a song run would send it at.
    const int64_t first = steadyNow() + 200'000'000;
    for (int k = 0; k < Notes; ++k) {
        const int64_t t = first + static_cast<int64_t>(std::llround(k * Step * 1e9));
        post(0xC0, k % 2 ? Agogo : WoodBlock, 0, t);
        post(0x90, Key, 120, t);
        post(0x80, Key, 0, t + 40'000'000);
    }
    // Until the pacing thread has rendered past the last note's release (a
    // bound in seconds only against a hang).
    const long wanted = static_cast<long>(rate * (0.2 + Notes * Step + 0.5));
    const bool heardAll = tap.heard.waitFor(wanted);
    detachSynthTap(&tap);
    ASSERT_TRUE(heardAll) << tap.heard.count() << " of " << wanted << " frames rendered";

    const std::vector<long> found = onsets(tap.samples, static_cast<long>(0.05 * rate));
    ASSERT_EQ(found.size(), size_t(Notes)) << "the notes were recorded as " << found.size() << " strokes";
    // Each stroke as far from the one before it on the same instrument as
    // the notes were sent (to FluidSynth's 64 frames).
    for (int k = 2; k < Notes; ++k) {
        const double offMs = double(found[k] - found[k - 2]) / rate * 1000 - 2 * Step * 1000;
        EXPECT_NEAR(offMs, 0.0, 64 / rate * 1000 + 0.1) << "note " << k;
    }
}

// A recording rendered ahead of the clock (blocks pumped by hand, as the
// pacing thread renders when it catches up) while the thread that lets
// instruments go makes its call into the synthesizer: the renderer waits
// for its turn, and a note sent before the pump sounds at the pump's first
// frame, not after every block rendered while that call lasted.
TEST_F(SynthTiming, ARendererAheadOfTheClockWaitsForItsTurnAndKeepsTheNotesFrame)
{
    test::KeepingTap tap;
    const int rate = static_cast<int>(synth->sampleRate());
    setSynthRender(SynthRender::Manual);
    attachSynthTap(&tap);   // every note off, the synthesizer quiet
    // The celesta resident and wanted by nobody now: once all is quiet the
    // sample thread lets it go, and is held in its turn at the synthesizer.
    synth->prepare({Celesta, WoodBlock, Agogo});
    holdAtPoint(QStringLiteral("synth let go in turn"));
    synth->prepare({WoodBlock, Agogo});
    const bool held = waitUntilHeldAt(QStringLiteral("synth let go in turn"), 30);
    // Claves, sent now: due at the first frame the pump renders.
    midiOutShortMsg(h, packShortMsg(0x99, 75, 127));
    midiOutShortMsg(h, packShortMsg(0x89, 75, 0));
    releaseHeldPoints();
    tap.heard.clear();
    pumpBuiltinSynth(rate / 2);
    detachSynthTap(&tap);
    ASSERT_TRUE(held) << "the sample thread never let the celesta go";
    const std::vector<long> found = onsets(tap.heard, rate / 10);
    ASSERT_EQ(found.size(), 1u) << "the claves did not sound once";
    // Within FluidSynth's 64 frames and its attack (as above); a block
    // rendered without the note would put it 512 frames later.
    EXPECT_LE(found[0], 64 + 176) << "the claves sounded " << found[0] * 1e3 / rate << " ms into the pump";
}

} // namespace
} // namespace melvora
