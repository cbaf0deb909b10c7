// The sound card's entry into the built-in synthesizer, driven by a stand-in
// stream: an instrument change on the callback opens, stats, reads,
// allocates and waits on a lock not at all; each note sounds at its time of
// sending plus the card's fixed latency however the sound system groups the
// callbacks (one, two or three back to back per period, an underrun); a
// program change still selects its instrument where the sample keeper is not
// there; a Stop waits behind the notes held for a loading instrument.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/synthhost.h"
#include "callbackcalls.h"
#include "onsets.h"
#include "real_synth_device.h"
#include "platform/faultpoint.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace melvora {
namespace {

constexpr int Violin = 40;
constexpr int Trumpet = 56;
constexpr int WoodBlock = 115;
constexpr int Key = 72;

using test::onsets;

float peakOf(const std::vector<float>& samples)
{
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    return peak;
}

// A stand-in sound card: the synthesizer renders for a tap through the card's
// entry, on stream times the test gives.
struct CardCallback : test::CardEntrySynth {
    void TearDown() override
    {
        // The channel given a new instrument goes back to the piano: a channel
        // keeps its instrument resident, and the next test (or this one run
        // again) starts from an instrument no channel plays.
        if (!IsSkipped() && newInstrumentChannel >= 0) synth->send(uint8_t(0xC0 | newInstrumentChannel), 0, 0);
        releaseHeldPoints();
        disarmFaultPoints();
        CardEntrySynth::TearDown();
    }
    // One block on the stream's clock, appended to `heard`.
    void renderBlock(double current, double dac, std::vector<float>& heard) const
    {
        const size_t at = heard.size();
        heard.resize(at + 2 * Block);
        CardEntrySynth::renderBlock(heard.data() + at, current, dac);
    }
    // Blocks from stream time `now` on (10 ms to the card) until channel
    // `chan` has `instrument`.
    void renderUntilProgram(int chan, int instrument, double& now, std::vector<float>& heard)
    {
        blocksUntilProgram(chan, instrument, [&] {
            renderBlock(now, now + 0.010, heard);
            now += Block / rate;
        });
    }
    // `n` blocks from stream time `now` on.
    void renderBlocks(int n, double& now, std::vector<float>& heard)
    {
        for (int b = 0; b < n; ++b, now += Block / rate) renderBlock(now, now + 0.010, heard);
    }
    // The card starts, and at 50 ms channel `chan` is told to change to
    // `instrument` and to play a note on it; returns the stream time after
    // the first block.
    double startWithANoteOnANewInstrument(int chan, int instrument, std::vector<float>& heard)
    {
        startCard();
        renderBlock(0.0, 0.010, heard);
        newInstrumentChannel = chan;
        post(0xC0 | chan, instrument, 0, steadyOf(0.05));
        post(0x90 | chan, Key, 120, steadyOf(0.05));
        return Block / rate;
    }
    int newInstrumentChannel = -1;
};

// A song of two channels that change melodic instrument at every step
// (Violin and Trumpet, which share no sample with the drum kit), rendered
// through the card's entry: on the callback's thread nothing is opened,
// looked up, read or allocated and no lock another thread holds is waited
// on. The changes are made: the notes sound, the channels end on the last
// step's instruments.
TEST_F(CardCallback, AnInstrumentChangeOnTheCallbackOpensReadsAllocatesAndWaitsOnNothing)
{
    // Under a sanitizer the C library's calls are its own (it allocates and
    // locks inside every call it watches): the notes and the instruments are
    // still checked, with the callback's turns beside the synthesizer's other
    // threads, but not the counts.
    const bool counted = test::callbackCallsCounted();
    synth->prepare({Violin, Trumpet});   // as the song's preparation makes them resident
    startCard();
    std::vector<float> heard;
    heard.reserve(2 * static_cast<size_t>(rate) * 8);
    constexpr int Steps = 40;
    constexpr double Step = 0.1;
    test::CallbackCalls calls;
    long blocks = 0;
    std::thread callback([&] {
        // The card's first block maps its clock; the song is sent after it.
        renderBlock(0.0, 0.010, heard);
        for (int k = 0; k < Steps; ++k) {
            const double t = 0.2 + k * Step;
            for (int chan : {0, 1}) {
                post(0xC0 | chan, (k + chan) % 2 ? Trumpet : Violin, 0, steadyOf(t));
                post(0x90 | chan, Key - 12 * chan, 110, steadyOf(t));
                post(0x80 | chan, Key - 12 * chan, 0, steadyOf(t + Step / 2));
            }
        }
        test::takeCallbackCalls();
        const long total = static_cast<long>((0.5 + Steps * Step) * rate / Block);
        for (long b = 1; b < total; ++b) {
            const double now = b * Block / rate;
            test::countCallsOnThisThread(true);
            renderBlock(now, now + 0.010, heard);
            test::countCallsOnThisThread(false);
            ++blocks;
        }
        calls = test::takeCallbackCalls();
    });
    callback.join();
    EXPECT_GT(peakOf(heard), 1e-2f) << "the song was not heard";
    EXPECT_EQ(program(0), Trumpet) << "the last step's instrument of channel 1";
    EXPECT_EQ(program(1), Violin) << "the last step's instrument of channel 2";
    EXPECT_GT(blocks, 100);
    if (!counted) return;
    EXPECT_EQ(calls.opens, 0);
    EXPECT_EQ(calls.stats, 0);
    EXPECT_EQ(calls.reads, 0);
    EXPECT_EQ(calls.allocations, 0);
    EXPECT_EQ(calls.waitedLocks, 0);

    // The counting itself counts: the same calls made on purpose, some from
    // a library (Qt), are seen.
    test::countCallsOnThisThread(true);
    {
        std::vector<int> v(100);
        QFile font(synth->soundFont());
        if (font.open(QIODevice::ReadOnly)) font.read(16);
    }
    test::countCallsOnThisThread(false);
    const test::CallbackCalls seen = test::takeCallbackCalls();
    EXPECT_GT(seen.allocations, 0) << "the counting does not reach the C library";
    EXPECT_GT(seen.opens, 0) << "the counting does not reach the C library";
    EXPECT_GT(seen.reads, 0) << "the counting does not reach the C library";
}

// The sound system's period against the card's 441-frame blocks: PortAudio
// calls the callback as many times back to back as the period needs (one at
// 441 frames, two at 882, two or three at 1,024), all with the period's
// current time and each block's own DAC time; after an underrun the stream's
// time jumps by a period. Note-ons sent at uneven times between the periods
// each sound at their send plus the card's fixed latency, to FluidSynth's 64
// frames (and the Wood Block's rise to a tenth of its peak).
TEST_F(CardCallback, EachNoteSoundsAtItsSendPlusTheFixedLatencyWhateverThePeriod)
{
    struct Case {
        const char* what;
        int period;
        bool underrun;
    };
    synth->prepare({WoodBlock});
    for (const Case& c : {Case{"441 frames", 441, false}, Case{"882 frames: two back to back", 882, false},
                          Case{"1024 frames: two or three back to back", 1024, false},
                          Case{"1024 frames, an underrun", 1024, true}}) {
        SCOPED_TRACE(c.what);
        const double portLatency = 2.0 * c.period / rate;
        startCard(portLatency + Block / rate);
        std::vector<float> heard;
        std::vector<double> dacOfFrame0;   // per block rendered: its DAC time
        long produced = 0;                 // the stream's frames rendered
        double lost = 0;                   // stream time an underrun skipped
        int64_t latency = 0;
        struct Note {
            double sent;
            long frame = -1;   // where it should sound in `heard`
        };
        std::vector<Note> notes;
        size_t posted = 0;
        const auto period = [&](int k) {
            const double current = k * c.period / rate + lost;
            // What was sent before this period's callbacks.
            while (posted < notes.size() && notes[posted].sent <= current) {
                post(0x90, Key, 120, steadyOf(notes[posted].sent));
                post(0x80, Key, 0, steadyOf(notes[posted].sent + 0.05));
                ++posted;
            }
            while (produced < static_cast<long>(k + 1) * c.period) {
                const double dac = produced / rate + portLatency + lost;
                dacOfFrame0.push_back(dac);
                renderBlock(current, dac, heard);
                produced += Block;
            }
        };
        int k = 0;
        // The blocks that learn the card's latency.
        for (; static_cast<long>(dacOfFrame0.size()) < 120; ++k) period(k);
        ASSERT_TRUE(host().cardClock().fixed);
        latency = host().cardClock().latencyNs;
        EXPECT_GE(latency, std::llround((portLatency + Block / rate) * 1e9)) << "under the stream's own latency";
        // The channel takes the instrument on the callback, from the piano
        // (the bound is against a hang only). It is sent at the stream's
        // time of the next period: the stand-in card's clock is its own, and
        // where its blocks render slower than real time (a sanitizer, a busy
        // machine) a change sent at the steady clock's now would be due
        // seconds of blocks later.
        synth->send(0xC0, 0, 0);
        ASSERT_EQ(program(0), 0);
        post(0xC0, WoodBlock, 0, steadyOf(k * c.period / rate + lost));
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (; program(0) != WoodBlock && std::chrono::steady_clock::now() < giveUp; ++k) period(k);
        ASSERT_EQ(program(0), WoodBlock);
        // Notes at uneven times, 150 ms apart and more.
        const double first = (k + 2) * c.period / rate;
        for (int i = 0; i < 16; ++i) notes.push_back({first + i * 0.15 + (i * 7919 % 97) * 1e-4});
        const double end = notes.back().sent + 0.5;
        bool underran = false;
        // These periods come back to back: seconds of the card's time in a
        // few milliseconds. Another thread's call into the synthesizer (the
        // sample closer letting the last preparation's instruments go, at
        // once and again every few seconds) is made just after a block, so
        // that on a real card it ends before the next; here it would hold
        // back the messages of many blocks, and of the whole song where
        // that thread is kept off the processor a moment. The synthesizer's
        // locks, under which the closer and the instrument loads make their
        // calls, are held while the notes are rendered: each block has its
        // turn, as on a real card. (No program change comes then: the
        // callback's selection tries one of those locks.)
        synth->holdLocks([&] {
            for (; (k * c.period) / rate + lost < end; ++k) {
                // A period never played, between two notes' sounds.
                if (c.underrun && !underran && k * c.period / rate >= notes[8].sent + 0.06) {
                    lost += c.period / rate;
                    underran = true;
                }
                period(k);
            }
        });
        EXPECT_EQ(underran, c.underrun);
        // Each note's frame in `heard`: its sound time on the stream's clock.
        for (Note& n : notes) {
            const double sound = n.sent + latency * 1e-9;
            for (size_t b = 0; b < dacOfFrame0.size(); ++b) {
                const double into = (sound - dacOfFrame0[b]) * rate;
                if (into >= 0 && into < Block) n.frame = static_cast<long>(b * Block + std::floor(into));
            }
            ASSERT_GE(n.frame, 0) << "a note due where no block sounds";
        }
        const std::vector<long> found = onsets(heard, 2000);
        ASSERT_EQ(found.size(), notes.size());
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_GE(found[i], notes[i].frame) << "note " << i << " sounded before its time";
            EXPECT_LE(found[i], notes[i].frame + 64 + 176) << "note " << i;
            if (i > 0) {
                EXPECT_NEAR(found[i] - found[i - 1], notes[i].frame - notes[i - 1].frame, 64) << "note " << i;
            }
        }
    }
}

// Where the sample keeper is not there, a program change met on the card's
// callback still selects its instrument: the courier makes it resident on
// the playing synthesizer itself, and the channel's note sounds with it.
TEST_F(CardCallback, AProgramChangeSelectsItsInstrumentWhereTheKeeperIsNotThere)
{
    constexpr int Banjo = 105;
    ASSERT_FALSE(synth->isResidentFor(3, Banjo)) << "another test left the instrument resident";
    armFaultPoint(QStringLiteral("synth keeper"));
    std::vector<float> heard;
    double now = startWithANoteOnANewInstrument(3, Banjo, heard);
    // The card renders on until the channel has its instrument.
    renderUntilProgram(3, Banjo, now, heard);
    EXPECT_EQ(program(3), Banjo) << "the channel kept the instrument it had";
    // The load made for the change is settled now (as the sample closer does
    // now and then): the channel's instrument stays resident for it.
    EXPECT_TRUE(synth->selectIfReady(3, Banjo)) << "the channel's own instrument is not resident";
    EXPECT_TRUE(synth->isResidentFor(3, Banjo));
    const size_t before = heard.size();
    renderBlocks(20, now, heard);
    EXPECT_GT(peakOf(std::vector<float>(heard.begin() + static_cast<long>(before), heard.end())), 1e-2f)
        << "the note held behind the change did not sound";
    post(0x80 | 3, Key, 0, 0);
}

// A Stop's sound-off sent while a channel's notes wait for their instrument
// to load waits behind them, as their releases would: nothing sounds after
// the Stop.
TEST_F(CardCallback, AStopWaitsBehindTheNotesHeldForALoadingInstrument)
{
    constexpr int Accordion = 21;
    ASSERT_FALSE(synth->isResidentFor(2, Accordion)) << "another test left the instrument resident";
    holdAtPoint(QStringLiteral("synth instrument load"));
    std::vector<float> heard;
    double now = startWithANoteOnANewInstrument(2, Accordion, heard);
    host().post({0, 0, 0, true, steadyOf(0.06)});   // the Stop
    while (!waitUntilHeldAt(QStringLiteral("synth instrument load"), 0)) {
        renderBlock(now, now + 0.010, heard);
        now += Block / rate;
        ASSERT_LT(now, 60.0) << "the courier never began the load";
    }
    renderBlocks(20, now, heard);
    releaseHeldPoints();
    renderUntilProgram(2, Accordion, now, heard);
    ASSERT_EQ(program(2), Accordion);
    renderBlocks(40, now, heard);
    EXPECT_LT(peakOf(heard), 1e-3f) << "a note held behind its instrument sounded after the Stop";
}

} // namespace
} // namespace melvora
