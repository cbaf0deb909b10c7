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
#include <thread>
#include <vector>

namespace melvora {
namespace streamclock {
namespace {

constexpr int WoodBlock = 115;
constexpr int Celesta = 8;
constexpr int Key = 72;
// FluidSynth's 64 frames, and the Wood Block's rise to a tenth of its peak.
constexpr long Within = 64 + 176;

// A stand-in sound server and the program's stream on it. Its cycles come
// every `period` frames of the card, whose clock runs `ppm` fast against the
// steady clock; each callback wakes up to a fifth of a millisecond late (its
// cycle, and so its sound, began on time), or `lateBy` seconds late from
// `lateFrom` to `lateUntil` (a busy machine). The stream's clock reads the
// card's frames from `streamOrigin` on, moved by steps and stalls.
struct StandInServer {
    double rate = 44100;
    int period = 441;
    double ppm = 0;
    double steady = 0;         // seconds from the test's origin: the next cycle's start
    double streamTime = 5.0;   // the stream's clock at that start
    int cycle = 0;
    double lateFrom = 0, lateUntil = 0, lateBy = 0;
    double fixedWait = 0;   // the wait the stream reports, whatever the period (0: two periods)

    double portLatency() const { return fixedWait > 0 ? fixedWait : 2.0 * period / rate; }
    double cycleSeconds() const { return period / (rate * (1 + ppm * 1e-6)); }
    double wake() const
    {
        if (steady >= lateFrom && steady < lateUntil) return lateBy;
        return ((cycle * 7919) % 200) * 1e-6;
    }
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
    // note due meanwhile at its steady time; with `pacedFrom` (the steady
    // clock's nanoseconds at the server's 0) each cycle at its own time, as
    // a real server runs them.
    void runUntil(StandInServer& s, double until, std::vector<double>& notes, size_t& sent, int64_t pacedFrom = 0)
    {
        while (s.steady < until) {
            if (pacedFrom)
                std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                    std::chrono::nanoseconds(pacedFrom + std::llround(s.steady * 1e9))));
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

    // The stream starts on the server with the Wood Block on channel 1, and
    // learns its latency over a second.
    void startLearnt(StandInServer& s)
    {
        host().cardStarted(s.portLatency(), s.period, s.rate);
        ASSERT_NO_FATAL_FAILURE(woodBlockOnChannel1(s));
        std::vector<double> none;
        size_t sentNone = 0;
        runUntil(s, s.steady + 1.0, none, sentNone);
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

// The card's clock steps, drifts, stalls or changes period mid-stream, or
// its callbacks wake late for a while: every note sounds at its send plus
// the latency, and the latency afterwards is what it was (after a change of
// period, longer or shorter: what the new period needs, as a stream started
// at it learns, from a second after the change on, and steady from there).
TEST_F(StreamClock, EveryNoteSoundsAtItsSendPlusTheLatencyWhateverTheStreamClockDoes)
{
    struct Case {
        const char* what;
        double seconds;          // the run, from the first note
        double ppm;
        double step;             // the stream's clock jumps by this, at the disturbance
        int stalls;              // the server stops this many times for 0.15 s
        int newPeriod;           // the period changes to this, at the disturbance
        int period = 441;        // the period the stream starts at
        double lateBy = 0;       // every callback wakes this late for 2 s, from the disturbance
        double fixedWait = 0;    // the stream reports this wait at every period (seconds)
    };
    const Case cases[] = {
        {"the stream's clock steps 2 s forward", 6, 0, 2.0, 0, 0},
        {"the stream's clock steps 0.3 s back", 6, 0, -0.3, 0, 0},
        {"the card runs 100 ppm fast for two minutes", 120, 100, 0, 0, 0},
        {"the card runs 100 ppm slow for two minutes", 120, -100, 0, 0, 0},
        {"the server stalls three times for 0.15 s", 8, 0, 0, 3, 0},
        {"the period changes from 441 to 1,024 frames", 6, 0, 0, 0, 1024},
        {"the period shrinks from 2,048 to 256 frames", 6, 0, 0, 0, 256, 2048},
        {"the period shrinks from 1,024 to 256 frames", 6, 0, 0, 0, 256, 1024},
        {"the period shrinks from 2,048 to 441 frames", 6, 0, 0, 0, 441, 2048},
        {"the period shrinks from 2,048 to 256 frames, the stream's wait unchanged", 6, 0, 0, 0, 256, 2048, 0, 0.0015},
        {"every callback wakes 4 ms late for 2 s", 6, 0, 0, 0, 0, 441, 0.004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        blocks.clear();
        StandInServer s;
        s.ppm = c.ppm;
        s.period = c.period;
        s.fixedWait = c.fixedWait;
        const double rate = synth->sampleRate();
        s.rate = rate;
        heard.reserve(2 * static_cast<size_t>((c.seconds + 4) * rate));
        ASSERT_NO_FATAL_FAILURE(startLearnt(s));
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
        // What cannot sound at its time either: what was sent to sound
        // after a shorter period began (at its send plus the new latency,
        // already past), sounding at once.
        double shortened = -1;
        size_t sent = 0;
        double latencyAfter = 0;
        synth->holdLocks([&] {
            // As on a real card, another thread's call into the synthesizer
            // (the sample closer) never holds back the messages of a block:
            // the synthesizer's locks are held while the notes are rendered.
            runUntil(s, disturbance, notes, sent);
            s.streamTime += c.step;
            if (c.newPeriod) {
                if (c.newPeriod < s.period) shortened = s.steady;
                s.period = c.newPeriod;
            }
            if (c.lateBy > 0) {
                s.lateFrom = s.steady;
                s.lateUntil = s.steady + 2.0;
                s.lateBy = c.lateBy;
            }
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
            const double fresh = s.portLatency() + s.period / rate + 0.001;
            EXPECT_NEAR(latencyAfter, fresh, 0.005) << "not what the new period needs";
            // From a second after the change: the new period's latency, and
            // the same for every block (the song's spacing).
            double lo = 1, hi = 0;
            for (const Block& b : blocks)
                if (b.sounds >= disturbance + 1.0) {
                    lo = std::min(lo, b.latency);
                    hi = std::max(hi, b.latency);
                }
            EXPECT_NEAR(lo, fresh, 0.005) << "a second after the change";
            EXPECT_NEAR(hi, fresh, 0.005) << "a second after the change";
            EXPECT_LT(hi - lo, 0.001) << "the latency moved by " << (hi - lo) * 1e3 << " ms after the change";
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
            bool inSilence = shortened >= 0 && notes[i] + latencyBefore >= shortened && notes[i] < shortened;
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
        EXPECT_GE(checked, notes.size() - 3 * static_cast<size_t>(c.stalls) - (shortened >= 0 ? 1 : 0))
            << "too few notes were checked";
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
    ASSERT_NO_FATAL_FAILURE(startLearnt(s));
    std::vector<double> none;
    size_t sentNone = 0;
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

// A take starts just as the last song's instrument is no longer wanted, and
// the thread that lets instruments go is slow (held in a turn at the
// synthesizer, were it to take one then): the take's first notes sound at
// their send plus the latency, none waits for that thread.
TEST_F(StreamClock, ATakeStartingAsAnInstrumentGoesSoundsItsFirstNotesOnTime)
{
    StandInServer s;
    s.rate = rate;
    ASSERT_NO_FATAL_FAILURE(startLearnt(s));
    heard.clear();
    blocks.clear();
    // From here the server runs at its real pace: the thread letting
    // instruments go has all the time a real take gives it.
    const int64_t pacedFrom = std::chrono::steady_clock::now().time_since_epoch().count() - std::llround(s.steady * 1e9);
    // The last song's instruments, then the take's: the celesta goes.
    synth->prepare({Celesta, WoodBlock});
    holdAtPoint(QStringLiteral("synth let go in turn"));
    synth->prepare({WoodBlock});
    std::vector<double> notes;
    for (double t = 0.1; t < 1.0; t += 0.25) notes.push_back(s.steady + t);
    size_t sent = 0;
    runUntil(s, notes.back() + 0.3, notes, sent, pacedFrom);
    releaseHeldPoints();
    runUntil(s, s.steady + 0.3, notes, sent);
    const std::vector<long> found = test::onsets(heard, 2000);
    ASSERT_EQ(found.size(), notes.size()) << "a note missing or doubled";
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<long> frame = expectedFrame(notes[i], rate);
        ASSERT_TRUE(frame.has_value());
        EXPECT_GE(found[i], *frame - 16) << "sounded before its time";
        EXPECT_LE(found[i], *frame + Within) << "sounded " << (found[i] - *frame) / rate * 1e3 << " ms late";
    }
}

} // namespace
} // namespace streamclock
} // namespace melvora
