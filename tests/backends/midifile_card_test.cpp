// A MIDI file read by the player's reader and sent by its sender into the
// built-in synthesizer, heard through the sound card's entry driven by a
// stand-in stream: a quartet as a notation program writes it (four tracks, each
// opening at tick 0 with its instrument and a note) sounds every note, those
// of the first tick included, each at its time of sending plus the card's
// latency, and the last note whole; while the file starts (its instruments
// prepared, its messages sent) the callback opens, reads, allocates and
// waits on nothing.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/midifilesender.h"
#include "backends/midifiletiming.h"
#include "backends/synthhost.h"
#include "callbackcalls.h"
#include "midifile_fixture.h"
#include "onsets.h"
#include "real_synth_device.h"
#include "platform/clock.h"
#include "platform/mci.h"
#include "platform/midiout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
#include <thread>
#include <vector>

namespace melvora {
namespace {

constexpr int Block = 441;

double rmsOf(const std::vector<float>& stereo, long from, long to)
{
    double sum = 0;
    long n = 0;
    for (long f = std::max(0L, from); f < to && 2 * f + 1 < static_cast<long>(stereo.size()); ++f, ++n)
        sum += 0.5 * (double(stereo[2 * f]) * stereo[2 * f] + double(stereo[2 * f + 1]) * stereo[2 * f + 1]);
    return n > 0 ? std::sqrt(sum / double(n)) : 0.0;
}

struct MidiFileOnTheCard : test::RealSynthDevice {
    struct SilentTap : SynthTap {
        void rendered(const float*, int) override {}
    };
    void SetUp() override
    {
        RealSynthDevice::SetUp();
        if (IsSkipped()) return;
        if (builtinSynthHasOutput()) GTEST_SKIP() << "the synthesizer plays into an audio device here";
        rate = synth->sampleRate();
        previousClock_ = setClock(std::make_unique<MonotonicClock>());
        previousMedia_ = setMediaSystem(createRealMediaSystem({.audioOutput = false}));
        setSynthRender(SynthRender::Manual);
        attachSynthTap(&tap);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            MciCloseAll();
            detachSynthTap(&tap);
            setSynthRender(SynthRender::Paced);
            setMediaSystem(std::move(previousMedia_));
            setClock(std::move(previousClock_));
        }
        RealSynthDevice::TearDown();
    }
    static SynthHost& host() { return SynthHost::instance(); }
    double rate = 44100;
    SilentTap tap;
    std::unique_ptr<Clock> previousClock_;
    std::unique_ptr<MediaSystem> previousMedia_;
};

TEST_F(MidiFileOnTheCard, AQuartetFromTheFirstTickSoundsEveryNoteAtItsTimePlusTheLatency)
{
    const auto file = readMidiFileTiming(test::quartetFile());
    ASSERT_TRUE(file);
    std::vector<int> instruments = file->instruments;
    for (int id : MidiFileSender::startingInstruments()) instruments.push_back(id);
    MidiFileSender sender(std::make_shared<const MidiFileTiming>(*file));
    const auto& voices = test::quartetVoices();
    const double endMs = voices.back().againMs + voices.back().againLengthMs;

    // The sender's start says the steady time the file's time 0 stands for;
    // its messages go in as they come due, at the card's pace.
    std::atomic<int64_t> zeroNs{0};
    host().cardStarted(0.010, Block, rate);
    std::vector<float> heard;
    heard.reserve(2 * static_cast<size_t>(rate) * 12);
    std::vector<double> dacOfBlock;   // per block rendered: its DAC time
    dacOfBlock.reserve(2000);
    std::latch latencyKnown(1);
    int64_t latencyNs = 0;
    bool started = false;
    test::CallbackCalls calls;
    const int64_t origin = std::chrono::steady_clock::now().time_since_epoch().count();
    std::thread card([&] {
        double t = 0;
        const auto render = [&](bool counted) {
            const size_t at = heard.size();
            heard.resize(at + 2 * Block);
            dacOfBlock.push_back(t + 0.010);
            if (counted) test::countCallsOnThisThread(true);
            host().renderForOutput(heard.data() + at, Block, t, t + 0.010, origin + std::llround(t * 1e9));
            if (counted) test::countCallsOnThisThread(false);
            t += Block / rate;
        };
        // A card's pace: each block comes at its time. The stand-in
        // stream's steady clock is its own time line from `origin`, so a
        // callback this busy machine wakes late still tells its due time;
        // its calls come a fifth of a second behind that line, so that the
        // sending thread, which a busy machine or a sanitizer's build may
        // wake late too, has every message in before the block it sounds
        // in (how late the sender is on a machine is the bench's to measure).
        const auto paced = [&](bool counted) {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(origin + std::llround((t + 0.2) * 1e9))));
            render(counted);
        };
        render(false);
        while (!host().cardClock().fixed && t < 30) paced(false);
        latencyNs = host().cardClock().latencyNs;
        test::takeCallbackCalls();
        latencyKnown.count_down();
        // The file starts (its instruments prepared on a worker) while the
        // card plays on; the bound is against a hang only.
        const double giveUp = t + 60;
        while (zeroNs.load() == 0 && t < giveUp) paced(true);
        started = zeroNs.load() > 0;
        const double zero = (zeroNs.load() - origin) * 1e-9;
        while (started && t < zero + endMs / 1000 + latencyNs * 1e-9 + 0.4) paced(true);
        calls = test::takeCallbackCalls();
    });
    latencyKnown.wait();
    // The instruments are made resident on the MIDI layer's worker, as a
    // play does, while the card plays on; then the file starts.
    const bool prepared = midiOutPrepareDeviceAsync(0, instruments)->waitFor(60);
    if (prepared) zeroNs = sender.start(0, static_cast<double>(file->lengthMs()));
    else zeroNs = -1;
    card.join();
    ASSERT_TRUE(prepared) << "the instruments were never made resident";
    ASSERT_TRUE(started) << "the file never started";
    EXPECT_GE(latencyNs, 10'000'000) << "under the stream's own latency";

    if (test::callbackCallsCounted()) {
        EXPECT_EQ(calls.opens, 0) << "the callback opened a file";
        EXPECT_EQ(calls.stats, 0);
        EXPECT_EQ(calls.reads, 0) << "the callback read a file";
        EXPECT_EQ(calls.allocations, 0) << "the callback allocated";
        EXPECT_EQ(calls.waitedLocks, 0);
    }

    // Where a message sent at `ms` into the file sounds in `heard`.
    const double zero = (zeroNs.load() - origin) * 1e-9;
    const auto frameOf = [&](double ms) {
        const double sound = zero + ms / 1000 + latencyNs * 1e-9;
        for (size_t b = 0; b < dacOfBlock.size(); ++b) {
            const double into = (sound - dacOfBlock[b]) * rate;
            if (into >= 0 && into < Block) return static_cast<long>(b * Block + std::floor(into));
        }
        return -1L;
    };
    std::vector<long> want = {frameOf(0)};
    for (const auto& v : voices) want.push_back(frameOf(v.againMs));
    const std::vector<long> found = test::onsets(heard, 2000);
    ASSERT_EQ(found.size(), want.size()) << "a stroke missing or too many";
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(want[i], 0) << "a note due where no block sounds";
        EXPECT_GE(found[i], want[i]) << "sounded before its time";
        EXPECT_LE(found[i], want[i] + 64 + 176) << "sounded late";
    }
    // Every note of the first tick, each at its own pitch.
    for (const auto& v : voices) {
        SCOPED_TRACE(v.program);
        const auto from = static_cast<size_t>(found[0] + std::lround(0.02 * rate));
        EXPECT_GT(test::pitchShare(heard, rate, test::keyHz(v.key), from, from + static_cast<size_t>(0.18 * rate)), 30.0)
            << "the first tick's note of this instrument is not heard";
    }
    // The last note whole: heard to its note-off, and then released.
    const long lastOn = found.back(), lastOff = frameOf(endMs);
    ASSERT_GT(lastOff, lastOn);
    const double attack = rmsOf(heard, lastOn, lastOn + std::lround(0.05 * rate));
    const double ending = rmsOf(heard, lastOff - std::lround(0.03 * rate), lastOff);
    EXPECT_GT(ending, attack * 0.05) << "the last note stopped before its end";
    EXPECT_LT(rmsOf(heard, lastOff + std::lround(0.3 * rate), lastOff + std::lround(0.35 * rate)), ending * 0.5)
        << "the last note did not end at its note-off";
}

} // namespace
} // namespace melvora
