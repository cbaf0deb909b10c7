// The built-in synthesizer's blocks on a sound card whose stream clock does
// what real stream clocks do: steps at a resume or an NTP correction, drifts
// against the steady clock, falls behind by the time a stalled sound server
// lost, and changes period under a playing stream. A stand-in sound server
// runs its cycles on a steady time line of its own (the callbacks come
// faster than real time), each cycle woken a little late as real callbacks
// are; every message is sent at a steady time. Each note must sound at its
// send plus the card's latency (to FluidSynth's 64 frames and the Wood
// Block's rise), and the latency must stay what it was (or, after a change
// of period, what the new period needs). A note the player plays sounds at
// the start of the next block instead.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/synthhost.h"
#include "onsets.h"
#include "real_synth_device.h"
#include "platform/faultpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace melvora {
namespace streamclock {
namespace {

constexpr int WoodBlock = 115;
constexpr int Key = 72;
// FluidSynth's 64 frames, and the Wood Block's rise to a tenth of its peak.
constexpr long Within = 64 + 176;

// A stand-in sound server and the program's stream on it. Its cycles come
// every `period` frames of the card, whose clock runs `ppm` fast against the
// steady clock; each callback wakes up to a fifth of a millisecond late (its
// cycle, and so its sound, began on time). The stream's clock reads the
// card's frames from `streamOrigin` on, moved by steps and stalls.
struct StandInServer {
    double rate = 44100;
    int period = 441;
    double ppm = 0;
    double steady = 0;         // seconds from the test's origin: the next cycle's start
    double streamTime = 5.0;   // the stream's clock at that start
    int cycle = 0;

    double portLatency() const { return 2.0 * period / rate; }
    double cycleSeconds() const { return period / (rate * (1 + ppm * 1e-6)); }
    double wake() const { return ((cycle * 7919) % 200) * 1e-6; }
};

class StreamClock : public test::CardEntrySynth {
protected:
    static SynthHost& host() { return SynthHost::instance(); }
    int64_t steadyNs(double s) const { return origin + std::llround(s * 1e9); }
    static void post(int status, int data1, int data2, int64_t sentAt, bool live = false)
    {
        host().post({uint8_t(status), uint8_t(data1), uint8_t(data2), false, sentAt, live});
    }

    // One block as rendered: where it sounds for real (its cycle's start plus
    // the port's latency, on the steady time line), where it begins in
    // `heard`, its frames and the latency it was rendered with.
    struct Block {
        double sounds;
        long at;
        int frames;
        double latency;
    };

    // One cycle of the server: its callback renders one block of the
    // period's frames.
    void cycle(StandInServer& s)
    {
        const double now = s.steady + s.wake();
        const double current = s.streamTime + s.wake();
        const long at = static_cast<long>(heard.size() / 2);
        heard.resize(heard.size() + 2 * static_cast<size_t>(s.period));
        host().renderForOutput(heard.data() + 2 * at, s.period, current, current + s.portLatency(), steadyNs(now));
        blocks.push_back({s.steady + s.portLatency(), at, s.period, host().cardClock().latencyNs * 1e-9});
        s.steady += s.cycleSeconds();
        s.streamTime += s.period / s.rate;
        ++s.cycle;
    }

    // Cycles until the server's steady time reaches `until`, sending each
    // note due meanwhile at its steady time.
    void runUntil(StandInServer& s, double until, std::vector<double>& notes, size_t& sent)
    {
        while (s.steady < until) {
            while (sent < notes.size() && notes[sent] <= s.steady) {
                post(0x90, Key, 120, steadyNs(notes[sent]));
                post(0x80, Key, 0, steadyNs(notes[sent] + 0.05));
                ++sent;
            }
            cycle(s);
        }
    }

    // The Wood Block on channel 1, selected on the callback (the bound is
    // against a hang only).
    void woodBlockOnChannel1(StandInServer& s)
    {
        synth->prepare({WoodBlock});
        synth->send(0xC0, 0, 0);
        post(0xC0, WoodBlock, 0, steadyNs(s.steady));
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (program(0) != WoodBlock && std::chrono::steady_clock::now() < giveUp) cycle(s);
        ASSERT_EQ(program(0), WoodBlock);
    }

    // Where a message sent at `sent` (seconds) sounds in `heard`: in the
    // first block whose end it does not reach, at its send plus the latency
    // that block was rendered with.
    std::optional<long> expectedFrame(double sent, double rate) const
    {
        for (const Block& b : blocks) {
            const double into = (sent + b.latency - b.sounds) * rate;
            if (into < b.frames) {
                if (into < 0) return std::nullopt;   // due where no block sounded
                return b.at + static_cast<long>(std::floor(into));
            }
        }
        return std::nullopt;
    }

    const int64_t origin = std::chrono::steady_clock::now().time_since_epoch().count();
    std::vector<float> heard;
    std::vector<Block> blocks;
};

// The card's clock steps, drifts, stalls or changes period mid-stream: every
// note sounds at its send plus the latency, and the latency afterwards is
// what it was (after a change of period: what the new period needs, as a
// stream started at it learns).
TEST_F(StreamClock, EveryNoteSoundsAtItsSendPlusTheLatencyWhateverTheStreamClockDoes)
{
    struct Case {
        const char* what;
        double seconds;          // the run, from the first note
        double ppm;
        double step;             // the stream's clock jumps by this, at the disturbance
        int stalls;              // the server stops this many times for 0.15 s
        int newPeriod;           // the period changes to this, at the disturbance
    };
    const Case cases[] = {
        {"the stream's clock steps 2 s forward", 6, 0, 2.0, 0, 0},
        {"the stream's clock steps 0.3 s back", 6, 0, -0.3, 0, 0},
        {"the card runs 100 ppm fast for two minutes", 120, 100, 0, 0, 0},
        {"the card runs 100 ppm slow for two minutes", 120, -100, 0, 0, 0},
        {"the server stalls three times for 0.15 s", 8, 0, 0, 3, 0},
        {"the period changes from 441 to 1,024 frames", 6, 0, 0, 0, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        blocks.clear();
        StandInServer s;
        s.ppm = c.ppm;
        const double rate = synth->sampleRate();
        s.rate = rate;
        heard.reserve(2 * static_cast<size_t>((c.seconds + 4) * rate));
        host().cardStarted(s.portLatency(), s.period, rate);
        ASSERT_NO_FATAL_FAILURE(woodBlockOnChannel1(s));
        // The latency is learnt over the first second.
        std::vector<double> none;
        size_t sentNone = 0;
        runUntil(s, s.steady + 1.0, none, sentNone);
        ASSERT_TRUE(host().cardClock().fixed);
        const double latencyBefore = host().cardClock().latencyNs * 1e-9;
        const size_t learnt = blocks.size();
        EXPECT_GE(latencyBefore, s.portLatency() + s.period / rate - 1e-4) << "under what the stream needs";
        EXPECT_LE(latencyBefore, s.portLatency() + s.period / rate + 0.005) << "more than the stream needs";
        // Notes at uneven times, a quarter second apart and more.
        const double first = s.steady + 0.1;
        std::vector<double> notes;
        for (double t = first; t < first + c.seconds; t += 0.25 + (notes.size() * 7919 % 97) * 1e-3)
            notes.push_back(t);
        const double disturbance = first + std::min(c.seconds / 2, 3.0);
        // What cannot sound at its time: what was due while the server stood still.
        std::vector<std::pair<double, double>> silent;
        size_t sent = 0;
        double latencyAfter = 0;
        synth->holdLocks([&] {
            // As on a real card, another thread's call into the synthesizer
            // (the sample closer) never holds back the messages of a block:
            // the synthesizer's locks are held while the notes are rendered.
            runUntil(s, disturbance, notes, sent);
            s.streamTime += c.step;
            if (c.newPeriod) s.period = c.newPeriod;
            for (int k = 0; k < c.stalls; ++k) {
                // The server stops: no cycle for 0.15 s, and PortAudio's clock
                // of a JACK stream does not count them. Resuming, JACK's dummy
                // driver runs one cycle at once, and starts its grid anew a
                // millisecond or so later (as measured: 0.7 to 1.3 ms).
                silent.push_back({s.steady, s.steady + 0.15 + 2 * s.period / rate});
                s.steady += 0.15;
                const double resumed = s.steady;
                cycle(s);
                s.steady = resumed + 0.0007 + 0.0003 * k;
                runUntil(s, s.steady + 0.7 + 0.11 * k, notes, sent);
            }
            runUntil(s, s.steady + 1.0, notes, sent);
            latencyAfter = host().cardClock().latencyNs * 1e-9;
            runUntil(s, first + c.seconds + 0.5, notes, sent);
        });
        if (c.newPeriod) {
            EXPECT_NEAR(latencyAfter, s.portLatency() + s.period / rate + 0.001, 0.005)
                << "not what the new period needs";
        } else {
            EXPECT_NEAR(latencyAfter, latencyBefore, 0.005);
            EXPECT_NEAR(host().cardClock().latencyNs * 1e-9, latencyBefore, 0.005) << "at the end";
            // The stream needs what it needed before all along: a latency
            // moved meanwhile moves every note after it (the song's spacing).
            double most = 0;
            for (size_t i = learnt; i < blocks.size(); ++i) most = std::max(most, std::abs(blocks[i].latency - latencyBefore));
            EXPECT_LT(most, 0.001) << "the latency moved by " << most * 1e3 << " ms on the way";
        }
        const std::vector<long> found = test::onsets(heard, 2000);
        size_t next = 0, checked = 0;
        for (size_t i = 0; i < notes.size(); ++i) {
            const std::optional<long> frame = expectedFrame(notes[i], rate);
            bool inSilence = false;
            for (const auto& [from, to] : silent) {
                const double sounds = notes[i] + latencyBefore;
                inSilence = inSilence || (sounds >= from - 0.005 && sounds < to + 0.005);
            }
            // The onset found nearest after where it should be.
            while (next < found.size() && frame && found[next] < *frame - 64) ++next;
            if (inSilence) continue;
            ASSERT_TRUE(frame.has_value()) << "note " << i << " due where no block sounded";
            ASSERT_LT(next, found.size()) << "note " << i << " was not heard";
            EXPECT_GE(found[next], *frame - 16) << "note " << i << " sounded before its time";
            EXPECT_LE(found[next], *frame + Within) << "note " << i << " sounded "
                                                      << (found[next] - *frame) / rate * 1e3 << " ms late";
            ++checked;
        }
        EXPECT_GE(checked, notes.size() - 3 * static_cast<size_t>(c.stalls)) << "too few notes were checked";
    }
}

// A note the player plays (a key of the keyboard window) sounds at the start
// of the block the server takes next, not at the song's latency; a song's
// note sent at the same moment keeps its latency.
TEST_F(StreamClock, ANoteThePlayerPlaysSoundsAtTheNextBlock)
{
    StandInServer s;
    s.period = 1024;
    const double rate = synth->sampleRate();
    s.rate = rate;
    host().cardStarted(s.portLatency(), s.period, rate);
    ASSERT_NO_FATAL_FAILURE(woodBlockOnChannel1(s));
    std::vector<double> none;
    size_t sentNone = 0;
    runUntil(s, s.steady + 1.0, none, sentNone);
    const double latency = host().cardClock().latencyNs * 1e-9;
    ASSERT_GT(latency, 2 * s.period / rate) << "a latency this short tells nothing apart";
    heard.clear();
    blocks.clear();
    double songSent = 0;
    synth->holdLocks([&] {
        // Pressed between two cycles (a third of a period after the last).
        const double pressed = s.steady - s.cycleSeconds() * 2 / 3;
        post(0x90, Key, 120, steadyNs(pressed), true);
        post(0x80, Key, 0, steadyNs(pressed + 0.05), true);
        runUntil(s, s.steady + 0.5, none, sentNone);
        // A song's note, sent between two cycles as well.
        songSent = s.steady - s.cycleSeconds() / 2;
        post(0x90, Key, 120, steadyNs(songSent));
        post(0x80, Key, 0, steadyNs(songSent + 0.05));
        runUntil(s, s.steady + 0.5, none, sentNone);
    });
    const std::optional<long> songFrame = expectedFrame(songSent, rate);
    ASSERT_TRUE(songFrame.has_value());
    const std::vector<long> found = test::onsets(heard, 2000);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_GE(found[0], 0);
    EXPECT_LE(found[0], Within) << "the key sounded " << found[0] / rate * 1e3 << " ms into the next block";
    EXPECT_GE(found[1], *songFrame - 16);
    EXPECT_LE(found[1], *songFrame + Within) << "the song's note did not keep its latency";
}

} // namespace
} // namespace streamclock
} // namespace melvora
