// Where the built-in synthesizer's notes sound against the times the song's
// timing thread sent them. A one-note-a-step probe (Tempo 400, one step every
// 37.5 ms, 20 s, a Wood Block) plays through the song run on the real clock
// into:
//   card:   a stand-in sound card, a thread of the class the program gives
//           its streams (real-time priority where granted, as the streams'
//           callbacks ask for it) calling the synthesizer's render entry
//           every 10 ms block, as a PortAudio stream does;
//   paced:  the studio's recording without a sound card: the pacing thread
//           renders for the recording's tap.
// The synthesizer's output (its digital tap) is searched for strokes: a rise
// of its envelope above 40 % of the take's peak after it fell below 15 % (the
// Wood Block falls below a tenth within 25 ms, so there is silence between
// notes). Each stroke's time (the stand-in's block due time plus its frame;
// the pacing thread's start plus its frame) minus the send of its note-on:
// median, p99 and max, the notes more than 5 and 10 ms off the median, the
// notes not heard, the stand-in's late wakes (a wake more than one block
// late is a dropout), and the timing thread's own late sends (more than
// 10 ms off the step grid). Run by hand; bench_soundtiming.sh runs it quiet
// and beside 1.5 busy loops per core.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/synthhost.h"
#include "jackear.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "platform/realtime.h"
#include "platform/settings.h"
#include "playbacktiming.h"
#include "synthsendsystem.h"
#include "watchedmidi.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "synth/synthstate.h"
#include "synth/synthwindow.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <csignal>
#include <functional>
#include <string>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

// Last: Xlib's macros (Bool, None, ...) would meet the names of the headers above.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <xcb/xcb.h>

using namespace melvora;

namespace {

constexpr int ProbeSeconds = 20;
constexpr int Key = 72;
constexpr int WoodBlock = 115;

// The probe: a Wood Block at every step, or (melodic) two melodic
// instruments that share no sample with the drum kit taking turns, a note
// every eighth step (their sound needs that long to fall below the stroke
// finder's threshold, or their strokes are not told apart), so that the
// callback changes instrument at every note.
bool melodicProbe = false;
constexpr int MelodicEvery = 8;
constexpr int Xylophone = 13;
constexpr int Marimba = 12;

double probeStep() { return bench::stepTimeAt400() * (melodicProbe ? MelodicEvery : 1); }

int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The song's device 0: the built-in synthesizer, reached as the program
// reaches it (past the MIDI layer's lock), noting each note-on's time of
// sending in room taken beforehand.
struct Sends {
    std::vector<int64_t> noteOns = std::vector<int64_t>(4096);
    std::atomic<size_t> count{0};
};
Sends sends;

void sendToSynth(void*, uint8_t status, uint8_t data1, uint8_t data2)
{
    const int64_t now = steadyNanos();
    if ((status & 0xF0) == 0x90 && data2 > 0) {
        const size_t i = sends.count.load(std::memory_order_relaxed);
        if (i < sends.noteOns.size()) {
            sends.noteOns[i] = now;
            sends.count.store(i + 1, std::memory_order_release);
        }
    }
    SynthHost::instance().post({status, data1, data2, false, now});
}

// Keeps every block rendered, in room taken beforehand (it runs on the
// rendering thread), and for the stand-in card's blocks where each sounds
// (the steady time of its first frame, as the card says before it asks for
// the block).
struct Take : SynthTap {
    explicit Take(size_t frames) : samples(2 * frames), blockStarts(frames / 64 + 1), blockFrames(frames / 64 + 1) {}
    void started(double) override { startedAt = steadyNanos(); }
    void rendered(const float* block, int frames) override
    {
        const long first = heard.load(std::memory_order_relaxed);
        const size_t at = 2 * static_cast<size_t>(first);
        const size_t n = std::min(2 * static_cast<size_t>(frames), samples.size() - at);
        std::memcpy(samples.data() + at, block, n * sizeof(float));
        if (blocks < blockStarts.size()) {
            blockStarts[blocks] = blockSounds ? blockSounds->load(std::memory_order_relaxed) : 0;
            blockFrames[blocks] = first;
            ++blocks;
        }
        heard.store(static_cast<long>((at + n) / 2), std::memory_order_release);
    }
    // Where frame `frame` of the take sounds, for the card's blocks.
    int64_t cardSoundAt(long frame, double rate) const
    {
        const auto it = std::upper_bound(blockFrames.begin(), blockFrames.begin() + static_cast<long>(blocks), frame);
        const size_t b = it == blockFrames.begin() ? 0 : static_cast<size_t>(it - blockFrames.begin() - 1);
        return blockStarts[b] + static_cast<int64_t>(std::llround(static_cast<double>(frame - blockFrames[b]) * 1e9 / rate));
    }
    std::vector<float> samples;
    std::atomic<long> heard{0};
    int64_t startedAt = 0;
    std::vector<int64_t> blockStarts;
    std::vector<long> blockFrames;
    size_t blocks = 0;
    const std::atomic<int64_t>* blockSounds = nullptr;   // the card's block under way
};

// The stand-in sound card: every 10 ms (to absolute due times) one block of
// the render entry, as a stream's callback thread at the streams' priority.
class StandInCard {
public:
    explicit StandInCard(int blockFrames, double rate) : frames_(blockFrames), rate_(rate) {}
    void start()
    {
        SynthHost::instance().cardStarted(static_cast<double>(blockNs()) * 1e-9, frames_, rate_);
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int64_t blockNs() const { return static_cast<int64_t>(std::llround(frames_ * 1e9 / rate_)); }
    const std::vector<double>& lateMs() const { return late_; }
    ThreadPriority priority() const { return priority_; }
    // Where the block the card asks for sounds (steady time of its first frame).
    const std::atomic<int64_t>& blockSounds() const { return blockSounds_; }

private:
    void run()
    {
        priority_ = raiseThreadPriority();
        std::vector<float> block(2 * static_cast<size_t>(frames_));
        late_.reserve(static_cast<size_t>(ProbeSeconds + 10) * 200);
        origin_ = steadyNanos() + 5'000'000;
        for (long k = 0; !stopping_; ++k) {
            const int64_t due = origin_ + k * blockNs();
            timespec ts{};
            ts.tv_sec = static_cast<time_t>(due / 1'000'000'000);
            ts.tv_nsec = static_cast<long>(due % 1'000'000'000);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
            const int64_t now = steadyNanos();
            late_.push_back(static_cast<double>(now - due) * 1e-6);
            // Its stream's clock is the steady clock; a block sounds one
            // block after its due time (the one before it plays meanwhile),
            // or, rendered later than that, a dropout, when it is done.
            blockSounds_.store(due + blockNs(), std::memory_order_relaxed);
            SynthHost::instance().renderForOutput(block.data(), frames_, static_cast<double>(now) * 1e-9,
                                                  static_cast<double>(due + blockNs()) * 1e-9);
        }
    }
    int frames_;
    double rate_;
    std::atomic<bool> stopping_{false};
    int64_t origin_ = 0;
    std::atomic<int64_t> blockSounds_{0};
    ThreadPriority priority_;
    std::vector<double> late_;
    std::thread thread_;
};

// The strokes of the take (frames): its envelope (the level, rising at once
// and falling with a 3 ms time constant, so that the waveform's own zero
// crossings do not count) rises above 40 % of a stroke's peak after it fell
// below 15 %. A stroke's peak: the median of the envelope's peaks over each
// step of the take that sounds (notes a late timing thread sent together
// sound louder and do not count).
std::vector<long> strokes(const Take& take, double rate)
{
    const long frames = take.heard.load();
    std::vector<float> envelope(static_cast<size_t>(frames));
    const auto fall = static_cast<float>(std::exp(-1.0 / (0.003 * rate)));
    float env = 0;
    for (long f = 0; f < frames; ++f) {
        const auto i = static_cast<size_t>(2 * f);
        env = std::max({std::abs(take.samples[i]), std::abs(take.samples[i + 1]), env * fall});
        envelope[static_cast<size_t>(f)] = env;
    }
    const auto step = static_cast<long>(probeStep() * rate);
    std::vector<float> peaks;
    for (long from = 0; from < frames; from += step) {
        const auto first = envelope.begin() + from;
        const float p = *std::max_element(first, first + std::min(step, frames - from));
        if (p > 1e-4f) peaks.push_back(p);
    }
    if (peaks.empty()) return {};
    std::nth_element(peaks.begin(), peaks.begin() + static_cast<long>(peaks.size() / 2), peaks.end());
    const float peak = peaks[peaks.size() / 2];
    std::vector<long> found;
    bool low = true;
    for (long f = 0; f < frames; ++f) {
        const float v = envelope[static_cast<size_t>(f)];
        if (low && v > 0.40f * peak) {
            found.push_back(f);
            low = false;
        } else if (!low && v < 0.15f * peak) {
            low = true;
        }
    }
    return found;
}

double pct(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void fillProbe(int steps)
{
    Tempo = 400;
    sizeSongArrays(steps + 10);
    for (int s = 0; s < steps; ++s) {
        if (melodicProbe && s % MelodicEvery != 0) continue;
        NoteArray(0, s) = Key;
        NoteInstArray(0, s) = melodicProbe ? (s / MelodicEvery % 2 ? Marimba : Xylophone) : WoodBlock;
    }
    ChannelInUse[0] = -1;
}


struct Figures {
    std::vector<double> soundMinusSend;
    size_t sent = 0, missed = 0;
};

// Each of `n` sends (or presses) takes the first stroke not taken yet in
// its window [from, until) (`window(i)`, steady nanoseconds; strokes before
// it are passed over): its sound - send in ms, or none when not heard.
constexpr double NotHeard = -1e9;
template <class Window>
std::vector<double> strokeOfEach(size_t n, const std::vector<int64_t>& sentAt, const std::vector<int64_t>& strokes,
                                 Window window)
{
    std::vector<double> soundMinusSend(n, NotHeard);
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto [from, until] = window(i);
        while (next < strokes.size() && strokes[next] < from) ++next;
        if (next < strokes.size() && strokes[next] < until)
            soundMinusSend[i] = static_cast<double>(strokes[next++] - sentAt[i]) * 1e-6;
    }
    return soundMinusSend;
}

// `latencyNs`: about when after its send a note sounds (the stroke looked
// for is the first from there on, not the first after the send, which at a
// latency longer than a step is an earlier note's).
template <class SoundAt>
Figures measure(const Take& take, double rate, SoundAt soundAt, int64_t latencyNs = 0)
{
    Figures r;
    const size_t n = sends.count.load(std::memory_order_acquire);
    r.sent = n;
    const std::vector<long> found = strokes(take, rate);
    if (std::getenv("SOUNDTIMING_DEBUG"))
        for (size_t i = 0; i < 12 && i < found.size() && i < n; ++i)
            std::printf("send %.2f ms  stroke %.2f ms\n", (sends.noteOns[i] - sends.noteOns[0]) * 1e-6,
                        (soundAt(found[i]) - sends.noteOns[0]) * 1e-6);
    std::vector<int64_t> at;
    for (long f : found) at.push_back(soundAt(f));
    for (double d : strokeOfEach(n, sends.noteOns, at, [&](size_t i) {
             const int64_t sent = sends.noteOns[i];
             const int64_t next = i + 1 < n ? sends.noteOns[i + 1] : sent + 60'000'000;
             return std::pair(sent + latencyNs - 2'000'000, next + latencyNs - 2'000'000);
         })) {
        if (d == NotHeard) ++r.missed;
        else r.soundMinusSend.push_back(d);
    }
    return r;
}

void report(benchmark::State& state, const char* road, const Figures& r, const std::vector<double>& late,
            const QString& priority)
{
    // Off: against the median (the output latency and the stroke's rise).
    const double median = pct(r.soundMinusSend, 0.5);
    size_t off5 = 0, off10 = 0;
    std::vector<double> spread;
    for (size_t i = 0; i < r.soundMinusSend.size(); ++i) {
        const double d = r.soundMinusSend[i] - median;
        spread.push_back(d);
        off5 += std::abs(d) > 5.0;
        if (std::abs(d) > 5.0 && std::getenv("SOUNDTIMING_DEBUG")) std::printf("note %zu off by %.2f ms\n", i, d);
        off10 += std::abs(d) > 10.0;
    }
    // The timing thread's own sends against the step grid: its origin is
    // the earliest a send allows (no note goes out before its step), so a
    // late first note does not move it.
    size_t lateSends = 0;
    const size_t n = sends.count.load();
    const double step = probeStep() * 1e9;
    double origin = 0;
    for (size_t i = 0; i < n; ++i) {
        const double o = static_cast<double>(sends.noteOns[i] - sends.noteOns[0]) - static_cast<double>(i) * step;
        origin = i == 0 ? o : std::min(origin, o);
    }
    for (size_t i = 0; i < n; ++i)
        lateSends += static_cast<double>(sends.noteOns[i] - sends.noteOns[0]) - static_cast<double>(i) * step - origin > 10e6;
    size_t lateWakes = 0, dropouts = 0;
    for (double l : late) {
        lateWakes += l > 1.0;
        dropouts += l > 10.0;
    }
    state.counters["notes"] = static_cast<double>(r.sent);
    state.counters["not_heard"] = static_cast<double>(r.missed);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = pct(r.soundMinusSend, 0.99);
    state.counters["p99_from_median_ms"] = pct(spread, 0.99);
    state.counters["max_ms"] = r.soundMinusSend.empty() ? 0 : *std::max_element(r.soundMinusSend.begin(), r.soundMinusSend.end());
    state.counters["off_5ms"] = static_cast<double>(off5);
    state.counters["off_10ms"] = static_cast<double>(off10);
    state.counters["late_sends_10ms"] = static_cast<double>(lateSends);
    state.counters["wakes_late_1ms"] = static_cast<double>(lateWakes);
    state.counters["wakes_late_10ms"] = static_cast<double>(dropouts);
    std::printf("%s (%s): %zu notes, %zu not heard; sound minus send median %.2f ms, p99 %.2f ms, max %.2f ms, "
                "p99 off the median %.2f ms; %zu notes off by more than 5 ms, %zu by more than 10 ms; timing thread's sends off the grid by "
                "more than 10 ms: %zu; stand-in wakes late by more than 1 ms: %zu, more than a block: %zu of %zu\n",
                road, qPrintable(priority), r.sent, r.missed, median, state.counters["p99_ms"].value,
                state.counters["max_ms"].value, state.counters["p99_from_median_ms"].value, off5, off10, lateSends, lateWakes, dropouts, late.size());
    std::fflush(stdout);
}

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_soundtiming";
    static char* argv[] = {name, nullptr};
    static auto* a = new QApplication(argc, argv);
    return *a;
}

void playProbe()
{
    sends.count = 0;
    resetSongState();
    resetForm1();
    Composer& f = form1();
    f.PlayWatch = StopWatchNew();
    f.StepSpan = 80;
    f.HalfStepSpan = 40;
    fillProbe(static_cast<int>(ProbeSeconds / bench::stepTimeAt400()));
    midiOutOpen(&hMidiOut, 0);
    f.PlayAndStop_Click(0);
    // The last note's sound.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    midiOutClose(hMidiOut);
    hMidiOut = 0;
}

bool setUp()
{
    app();
    setClock(std::make_unique<MonotonicClock>());
    setMidiSystem(bench::synthSendSystem(&sendToSynth));
    auto synth = builtinSynth();
    if (!synth || !synth->valid()) return false;
    return true;
}

void BM_ProbeIntoStandInCard(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no General MIDI SoundFont");
        return;
    }
    if (builtinSynthHasOutput()) {
        state.SkipWithError("the synthesizer plays into a sound card here: the stand-in would render beside it");
        return;
    }
    auto synth = builtinSynth();
    const double rate = synth->sampleRate();
    const int blockFrames = static_cast<int>(rate / 100);
    for (auto _ : state) {
        Take take(static_cast<size_t>(rate * (ProbeSeconds + 10)));
        setSynthRender(SynthRender::Manual);
        attachSynthTap(&take);
        StandInCard card(blockFrames, rate);
        take.blockSounds = &card.blockSounds();
        card.start();
        playProbe();
        card.stop();
        detachSynthTap(&take);
        const auto soundAt = [&](long frame) { return take.cardSoundAt(frame, rate); };
        report(state, melodicProbe ? "card, two melodic instruments" : "card",
               measure(take, rate, soundAt, SynthHost::instance().cardClock().latencyNs), card.lateMs(),
               card.priority().describe());
        setSynthRender(SynthRender::Paced);
    }
}

void BM_ProbeIntoPacedRecording(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no General MIDI SoundFont");
        return;
    }
    if (builtinSynthHasOutput()) {
        state.SkipWithError("the synthesizer plays into a sound card here: a recording takes the card's blocks");
        return;
    }
    const double rate = builtinSynth()->sampleRate();
    for (auto _ : state) {
        Take take(static_cast<size_t>(rate * (ProbeSeconds + 10)));
        setSynthRender(SynthRender::Paced);
        attachSynthTap(&take);
        playProbe();
        detachSynthTap(&take);
        const auto soundAt = [&](long frame) {
            return take.startedAt + static_cast<int64_t>(std::llround(static_cast<double>(frame) * 1e9 / rate));
        };
        report(state, "paced", measure(take, rate, soundAt), {}, QStringLiteral("the pacing thread, ordinary class"));
    }
}

// ---- Roads on JACK's clock (bench_soundtiming.sh --stall, --bufsize, --keyboard)

// Idles on the UI thread until steady time `until` as the program idles: in
// its event loop, asleep until an event (or the loop's own timer) wakes it.
void idleUntil(int64_t until)
{
    const int64_t left = until - steadyNanos();
    if (left <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds((left + 999'999) / 1'000'000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

// The JACK server disturbed during the song, as SOUNDTIMING_DISTURB says:
// "stall PID" stops it (SIGSTOP) three times for 0.15 s, 6, 10 and 14 s into
// the song; "bufsize N" changes its period to N frames 10 s in (asked through
// `setPeriod`, as jack_bufsize asks).
// The program's latency is sampled every 50 ms meanwhile.
struct Disturber {
    std::vector<int64_t> at;                          // steady times of the disturbances
    std::vector<std::pair<int64_t, int64_t>> latency;   // steady time, the program's latency
    std::thread thread;
    std::atomic<bool> stop{false};
    std::function<bool(int)> setPeriod;
    void start()
    {
        const std::string what = qEnvironmentVariable("SOUNDTIMING_DISTURB").toStdString();
        latency.reserve(2000);
        thread = std::thread([this, what] {
            const int64_t origin = steadyNanos();
            std::vector<double> when;
            pid_t pid = 0;
            std::string bufsize;
            if (what.rfind("stall ", 0) == 0) {
                pid = static_cast<pid_t>(std::atoi(what.c_str() + 6));
                when = {6.0, 10.0, 14.0};
            } else if (what.rfind("bufsize ", 0) == 0) {
                bufsize = what.substr(8);
                when = {10.0};
            }
            size_t next = 0;
            while (!stop) {
                const int64_t now = steadyNanos();
                latency.push_back({now, SynthHost::instance().cardClock().latencyNs});
                if (next < when.size() && now - origin >= static_cast<int64_t>(when[next] * 1e9)) {
                    at.push_back(steadyNanos());
                    if (pid > 0) {
                        ::kill(pid, SIGSTOP);
                        std::this_thread::sleep_for(std::chrono::milliseconds(150));
                        ::kill(pid, SIGCONT);
                    } else if (!bufsize.empty()) {
                        if (!setPeriod || !setPeriod(std::atoi(bufsize.c_str())))
                            std::printf("  the server refused the period of %s frames\n", bufsize.c_str());
                    }
                    ++next;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    void finish()
    {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    // The lowest and highest latency the program had from `from` to `to`.
    std::pair<int64_t, int64_t> latencyBetween(int64_t from, int64_t to) const
    {
        int64_t lo = INT64_MAX, hi = 0;
        for (const auto& [t, l] : latency)
            if (t >= from - 100'000'000 && t <= to) {
                lo = std::min(lo, l);
                hi = std::max(hi, l);
            }
        if (hi == 0) lo = hi = latency.empty() ? 0 : latency.back().second;
        return {lo, hi};
    }
};

void printSpread(const char* what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("  %s: no notes\n", what);
        return;
    }
    const double median = pct(v, 0.5);
    std::printf("  %s: %zu notes, sound - send median %.2f ms, p99 - median %.2f ms, max - median %.2f ms\n", what,
                v.size(), median, pct(v, 0.99) - median, *std::max_element(v.begin(), v.end()) - median);
}

// The song's probe into the program's stream on a JACK server, heard by a
// JACK client of the bench's own: sound - send on JACK's clock, before the
// disturbances, between them (from a second after each) and after the last.
void BM_ProbeOnJackClock(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("no General MIDI SoundFont");
        return;
    }
    if (!builtinSynthHasOutput()) {
        state.SkipWithError("no audio output opened (is the JACK server running?)");
        return;
    }
    while (!SynthHost::instance().cardClock().fixed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto _ : state) {
        bench::JackEar ear;
        if (!ear.open(1, ProbeSeconds + 10) || !ear.connect(0, "PortAudio")) {
            state.SkipWithError("the ear found no JACK server or no stream of the program");
            return;
        }
        ear.listen(true);
        Disturber disturber;
        disturber.setPeriod = [&ear](int frames) { return ear.setPeriod(frames); };
        disturber.start();
        playProbe();
        disturber.finish();
        ear.listen(false);
        const std::vector<int64_t> heard = ear.strokes(0, probeStep());
        const size_t n = sends.count.load(std::memory_order_acquire);
        const auto step = static_cast<int64_t>(probeStep() * 1e9);
        // Each note: the first stroke not taken yet, from its send plus the
        // least latency the program had then, to the most plus a step.
        const std::vector<double> soundMinusSend = strokeOfEach(n, sends.noteOns, heard, [&](size_t i) {
            const int64_t sent = sends.noteOns[i];
            const auto [lo, hi] = disturber.latencyBetween(sent, sent + 200'000'000);
            return std::pair(sent + lo - 10'000'000, sent + hi + step / 2);
        });
        const auto missed = static_cast<size_t>(std::count(soundMinusSend.begin(), soundMinusSend.end(), NotHeard));
        if (std::getenv("SOUNDTIMING_DEBUG")) {
            for (size_t i = 0; i < n; i += 8)
                std::printf("send %.2f ms: sound - send %.2f ms\n", (sends.noteOns[i] - sends.noteOns[0]) * 1e-6,
                            soundMinusSend[i]);
            for (size_t k = 0; k < 40 && k < heard.size(); ++k)
                std::printf("stroke %.2f ms\n", (heard[k] - sends.noteOns[0]) * 1e-6);
        }
        std::vector<int64_t> edges = disturber.at;
        std::printf("JACK's clock (%s): %zu notes, %zu not heard; JACK's clock - steady clock %.3f ms; %zu cycles in %zu "
                    "runs of the driver's grid (the server's own cycle times up to %.1f ms off them)\n",
                    disturber.at.empty() ? "undisturbed" : qPrintable(qEnvironmentVariable("SOUNDTIMING_DISTURB")), n,
                    missed, static_cast<double>(ear.jackMinusSteadyNs()) * 1e-6, ear.cycles(), ear.runs(),
                    ear.worstFilteredMs());
        // Segments: before the first disturbance (its latency's worth
        // before), then from a second after each to the next.
        const int64_t settle = 1'000'000'000;
        for (size_t k = 0; k <= edges.size(); ++k) {
            const int64_t from = k == 0 ? INT64_MIN : edges[k - 1] + settle;
            const int64_t to = k < edges.size() ? edges[k] - 200'000'000 : INT64_MAX;
            std::vector<double> v;
            for (size_t i = 0; i < n; ++i)
                if (soundMinusSend[i] >= 0 && sends.noteOns[i] >= from && sends.noteOns[i] < to) v.push_back(soundMinusSend[i]);
            const std::string what = k == 0 ? (edges.empty() ? "the whole song" : "before the first disturbance")
                                            : "from a second after disturbance " + std::to_string(k);
            printSpread(what.c_str(), v);
            if (k == 0) state.counters["before_median_ms"] = v.empty() ? 0 : pct(v, 0.5);
            if (k == 0) state.counters["before_p99_from_median_ms"] = v.empty() ? 0 : pct(v, 0.99) - pct(v, 0.5);
            if (k == edges.size() && k > 0) {
                state.counters["after_median_ms"] = v.empty() ? 0 : pct(v, 0.5);
                state.counters["after_p99_from_median_ms"] = v.empty() ? 0 : pct(v, 0.99) - pct(v, 0.5);
            }
        }
        // Within the second after each disturbance.
        for (size_t k = 0; k < edges.size(); ++k) {
            std::vector<double> v;
            for (size_t i = 0; i < n; ++i)
                if (soundMinusSend[i] >= 0 && sends.noteOns[i] >= edges[k] && sends.noteOns[i] < edges[k] + settle)
                    v.push_back(soundMinusSend[i]);
            printSpread(("within the second after disturbance " + std::to_string(k + 1)).c_str(), v);
        }
        std::printf("  the program's latency at the end: %.2f ms\n",
                    static_cast<double>(SynthHost::instance().cardClock().latencyNs) * 1e-6);
        std::fflush(stdout);
        state.counters["not_heard"] = static_cast<double>(missed);
    }
}

// Steady times, in room taken beforehand, written by one thread at a time.
struct Stamps {
    std::vector<int64_t> at = std::vector<int64_t>(1024);
    std::atomic<size_t> count{0};
    void add()
    {
        const size_t i = count.load(std::memory_order_relaxed);
        if (i < at.size()) {
            at[i] = steadyNanos();
            count.store(i + 1, std::memory_order_release);
        }
    }
    std::vector<int64_t> taken() const
    {
        return {at.begin(), at.begin() + static_cast<long>(count.load(std::memory_order_acquire))};
    }
};

// The keyboard window's note-ons as its port posts them.
Stamps livePosts;

// The program's own MIDI system, its live note-ons timed on their way in.
class TimedLivePort : public bench::WatchedPort {
public:
    using WatchedPort::WatchedPort;
    void sendLive(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        if ((status & 0xF0) == 0x90 && data2 > 0) livePosts.add();
        port_->sendLive(status, data1, data2);
    }
};

// Presses through the X server (SOUNDTIMING_PRESS=x): the XTest extension
// moves the pointer and presses its button as a mouse would, and the press
// comes back to the program as the window system's event.
class XPresser {
public:
    bool open()
    {
        display_ = XOpenDisplay(nullptr);
        void* xtst = display_ ? dlopen("libXtst.so.6", RTLD_NOW) : nullptr;
        if (!xtst) return false;
        motion_ = reinterpret_cast<Motion>(dlsym(xtst, "XTestFakeMotionEvent"));
        button_ = reinterpret_cast<Button>(dlsym(xtst, "XTestFakeButtonEvent"));
        return motion_ && button_;
    }
    ~XPresser()
    {
        if (display_) XCloseDisplay(display_);
    }
    void moveTo(QPoint global)
    {
        motion_(display_, -1, global.x(), global.y(), 0);
        XFlush(display_);
    }
    void button(bool press)
    {
        button_(display_, 1, press ? True : False, 0);
        XFlush(display_);
    }
private:
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned int, Bool, unsigned long);
    Display* display_ = nullptr;
    Motion motion_ = nullptr;
    Button button_ = nullptr;
};

// The X input extension's major opcode (its events come as generic events
// carrying it), 0 where the server has none.
uint8_t xinputOpcode()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    uint8_t opcode = 0;
    if (!xcb_connection_has_error(c)) {
        const char name[] = "XInputExtension";
        xcb_query_extension_reply_t* r =
            xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
        if (r && r->present) opcode = r->major_opcode;
        std::free(r);
    }
    xcb_disconnect(c);
    return opcode;
}

// With SOUNDTIMING_DEBUG: what the UI thread does around a press, each
// native event it takes (its X type, generic events as 1000 + their type)
// and each event the application delivers (Qt's type, 2000 + it), in room
// taken beforehand.
struct UiTrace {
    struct Entry {
        int64_t at;
        int code;
        const char* to;   // the receiver's class
        uint32_t a, b, c;
    };
    bool on = std::getenv("SOUNDTIMING_DEBUG") != nullptr;
    std::vector<Entry> entries = std::vector<Entry>(on ? 200000 : 0);
    size_t count = 0;
    void add(int code, const QObject* to = nullptr, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0)
    {
        if (on && count < entries.size())
            entries[count++] = {steadyNanos(), code, to ? to->metaObject()->className() : "", a, b, c};
    }
    // The trace of a few presses, from each press to 20 ms after it.
    void print(const std::vector<int64_t>& pressed) const
    {
        if (!on) return;
        for (size_t i = 4; i < pressed.size() && i < 7; ++i) {
            std::printf("  press %zu (ms after it; native X event type, 1000 + input event type with its device | "
                        "source << 16, window and server time, or 2000 + Qt event type and receiver):\n",
                        i);
            for (size_t k = 0; k < count; ++k)
                if (entries[k].at >= pressed[i] && entries[k].at < pressed[i] + 20'000'000)
                    std::printf("    %.3f %d %s %x %x %x\n", static_cast<double>(entries[k].at - pressed[i]) * 1e-6,
                                entries[k].code, entries[k].to, entries[k].a, entries[k].b, entries[k].c);
        }
    }
};
UiTrace uiTrace;

// Every event the application delivers, into the trace.
class AppEventsTraced : public QObject {
public:
    AppEventsTraced()
    {
        if (uiTrace.on) QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        uiTrace.add(2000 + static_cast<int>(e->type()), o);
        return false;
    }
};

// Where the UI thread takes each X button press: Qt's xcb plugin hands the
// window system's events to the native filters on the UI thread as it takes
// them from its reader thread's queue, before it makes them Qt's events.
// Through the X input extension a press comes twice: as the pressing
// device's own (`device`: Qt selects those too), delivered at once, and as
// the master pointer's (`pointer`, the one Qt makes its press of), held
// while a window manager's grab of the button has it and let go after.
class XPressTaken : public QAbstractNativeEventFilter {
public:
    XPressTaken() : xinput_(xinputOpcode()) { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~XPressTaken() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        const auto* b = static_cast<const uint8_t*>(message);
        const auto word = [b](int at) {
            uint32_t v;
            std::memcpy(&v, b + at, 4);
            return v;
        };
        const int kind = e->response_type & 0x7f;
        const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
        const bool generic = kind == XCB_GE_GENERIC && xinput_ && ge->extension == xinput_;
        // An input event's device, and the device it came from.
        const uint32_t deviceid = generic ? word(10) & 0xFFFF : 0, sourceid = generic ? word(56) & 0xFFFF : 0;
        // Input events: device and source, event window, the server's time;
        // others: their second byte and first words.
        if (generic)
            uiTrace.add(1000 + ge->event_type, nullptr, deviceid | (sourceid << 16), word(24), word(12));
        else
            uiTrace.add(kind, nullptr, b[1], word(4), word(8));
        constexpr int XiButtonPress = 4;
        if (kind == XCB_BUTTON_PRESS || (generic && ge->event_type == XiButtonPress && deviceid != sourceid))
            pointer.add();
        else if (generic && ge->event_type == XiButtonPress)
            device.add();
        return false;
    }
    Stamps pointer, device;
private:
    uint8_t xinput_;
};

// Where a window takes its press (its event filters run before the
// application hands the press to any widget; installed last, this one runs
// before the others).
class WindowPressTaken : public QObject {
public:
    explicit WindowPressTaken(QWindow* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress) stamps.add();
        return false;
    }
    Stamps stamps;
};

// A bare X client, the yardstick of the presses: a connection of its own,
// one window that selects button presses, and a thread blocked reading the
// connection (as a toolkit's reader thread is) that notes each press's
// arrival.
class BareXWindow {
public:
    bool open(int x, int y, int width, int height)
    {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_)) return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(conn_);
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root_, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(conn_, window_);
        xcb_flush(conn_);
        // Shown (and taken by the window manager, if any) at its first exposure.
        while (xcb_generic_event_t* e = xcb_wait_for_event(conn_)) {
            const bool exposed = (e->response_type & 0x7f) == XCB_EXPOSE;
            std::free(e);
            if (exposed) break;
        }
        centre_ = QPoint(width / 2, height / 2);
        reader_ = std::thread([this] { read(); });
        return true;
    }
    ~BareXWindow()
    {
        if (!conn_) return;
        if (reader_.joinable()) {
            xcb_client_message_event_t end{};
            end.response_type = XCB_CLIENT_MESSAGE;
            end.format = 32;
            end.window = window_;
            xcb_send_event(conn_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&end));
            xcb_flush(conn_);
            reader_.join();
        }
        xcb_disconnect(conn_);
    }
    // Its centre on the screen.
    QPoint centre()
    {
        xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
            conn_,
            xcb_translate_coordinates(conn_, window_, root_, static_cast<int16_t>(centre_.x()),
                                      static_cast<int16_t>(centre_.y())),
            nullptr);
        const QPoint at = r ? QPoint(r->dst_x, r->dst_y) : QPoint(-1, -1);
        std::free(r);
        return at;
    }
    Stamps stamps;
private:
    void read()
    {
        while (xcb_generic_event_t* e = xcb_wait_for_event(conn_)) {
            const int kind = e->response_type & 0x7f;
            if (kind == XCB_BUTTON_PRESS) stamps.add();
            std::free(e);
            if (kind == XCB_CLIENT_MESSAGE) return;
        }
    }
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0, window_ = 0;
    QPoint centre_;
    std::thread reader_;
};

constexpr int Presses = 40;

// `Presses` presses of a button (`press(true)`, `press(false)`), each held
// 0.1 s, one every 0.55 s and a little (off any grid), `between(t0)` run
// 0.25 s after each press; `idle(until)` waits meanwhile. Each press's time.
template <class Press, class Idle, class Between>
std::vector<int64_t> pressSeries(Press press, Idle idle, Between between)
{
    std::vector<int64_t> pressed;
    for (int i = 0; i < Presses; ++i) {
        const int64_t t0 = steadyNanos();
        pressed.push_back(t0);
        press(true);
        idle(t0 + 100'000'000);
        press(false);
        idle(t0 + 250'000'000);
        between(t0);
        idle(t0 + 550'000'000 + (i * 7919 % 50) * 1'000'000);
    }
    return pressed;
}

void sleepUntil(int64_t until)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(until / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(until % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

// Each of `at` to the first of `heard` within 0.2 s after it (ms), the
// ones not heard left out.
std::vector<double> eachTo(const std::vector<int64_t>& at, const std::vector<int64_t>& heard)
{
    std::vector<double> v;
    for (double d : strokeOfEach(at.size(), at, heard, [&](size_t i) { return std::pair(at[i], at[i] + 200'000'000); }))
        if (d != NotHeard) v.push_back(d);
    return v;
}

void printEachTo(const char* what, const std::vector<double>& v, size_t of)
{
    std::printf("  %s: %zu of %zu; median %.3f ms, p90 %.3f ms, max %.3f ms\n", what, v.size(), of, pct(v, 0.5),
                pct(v, 0.9), v.empty() ? 0 : *std::max_element(v.begin(), v.end()));
}

// The yardsticks of the keyboard's presses through the X server: the same
// presses, made the same way, to a bare X client's window and to a bare Qt
// window (its UI thread idle in its event loop): what the X server (and
// the window manager, which takes each press on a window first where it
// has bound the button) costs, and what Qt's own way to a window's press
// adds.
void BM_PressThroughX(benchmark::State& state)
{
    if (qgetenv("SOUNDTIMING_PRESS") != "x") {
        state.SkipWithError("presses through the X server only (SOUNDTIMING_PRESS=x)");
        return;
    }
    app();
    XPresser presser;
    if (!presser.open()) {
        state.SkipWithError("no X server or no XTest extension");
        return;
    }
    for (auto _ : state) {
        std::printf("press through the X server (a window at rest, the same presses as the keyboard's):\n");
        {
            BareXWindow bare;
            if (!bare.open(100, 100, 400, 300)) {
                state.SkipWithError("the bare X client could not connect");
                return;
            }
            presser.moveTo(bare.centre());
            sleepUntil(steadyNanos() + 300'000'000);
            const std::vector<int64_t> pressed = pressSeries([&](bool down) { presser.button(down); }, sleepUntil,
                                                             [](int64_t) {});
            printEachTo("a bare X client's reading thread takes the press", eachTo(pressed, bare.stamps.taken()),
                        pressed.size());
        }
        {
            QLabel label(QStringLiteral("A bare Qt window"));
            label.resize(400, 300);
            label.move(100, 100);
            label.show();
            idleUntil(steadyNanos() + 1'000'000'000);
            XPressTaken taken;
            WindowPressTaken window(label.windowHandle());
            AppEventsTraced traced;
            uiTrace.count = 0;
            presser.moveTo(label.mapToGlobal(QPoint(200, 150)));
            idleUntil(steadyNanos() + 300'000'000);
            const std::vector<int64_t> pressed = pressSeries([&](bool down) { presser.button(down); }, idleUntil,
                                                             [](int64_t) {});
            printEachTo("a bare Qt window: its UI thread takes the pressing device's X event",
                        eachTo(pressed, taken.device.taken()), pressed.size());
            printEachTo("a bare Qt window: its UI thread takes the pointer's X event", eachTo(pressed, taken.pointer.taken()),
                        pressed.size());
            printEachTo("a bare Qt window: its window's press", eachTo(pressed, window.stamps.taken()), pressed.size());
            uiTrace.print(pressed);
        }
        std::fflush(stdout);
    }
}

// The keyboard window's keys pressed by the pointer (mouse events to its
// window at a key, or with SOUNDTIMING_PRESS=x real presses through the X
// server), beside the fluidsynth command-line program's JACK client on the
// same server sent the same note through its shell: press (or the shell
// command's write) to sound, on JACK's clock, and press to the keyboard's
// post of its note (through X, by way of the UI thread's taking of the X
// event and the window's press). A Wood Block on both.
void BM_KeyboardOnJackClock(benchmark::State& state)
{
    app();
    setClock(std::make_unique<MonotonicClock>());
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    setMidiSystem(std::make_unique<bench::WatchedSystem>(
        createDefaultMidiSystem(), [](std::unique_ptr<MidiOutPort> port) { return std::make_unique<TimedLivePort>(std::move(port)); }));
    const bool throughX = qgetenv("SOUNDTIMING_PRESS") == "x";
    XPresser presser;
    if (throughX && !presser.open()) {
        state.SkipWithError("no X server or no XTest extension (SOUNDTIMING_PRESS=x)");
        return;
    }
    auto synth = builtinSynth();
    if (!synth || !synth->valid() || !builtinSynthHasOutput()) {
        state.SkipWithError("no SoundFont, or no audio output opened (is the JACK server running?)");
        return;
    }
    for (auto _ : state) {
        bench::JackEar ear;
        if (!ear.open(2, Presses * 0.6 + 10) || !ear.connect(0, "PortAudio")) {
            state.SkipWithError("the ear found no JACK server or no stream of the program");
            return;
        }
        const QString font = BuiltinSynth::soundFontPath();
        FILE* fluid = ::popen(("fluidsynth -a jack -q -o audio.jack.autoconnect=0 -o synth.sample-rate=44100 -g 0.6 '" +
                               font.toStdString() + "' >/dev/null 2>&1")
                                  .c_str(),
                              "w");
        // Its port once it has read the SoundFont (up to a minute: beside
        // the busy loops its reading takes tens of seconds).
        bool fluidHeard = false;
        for (int i = 0; i < 600 && !(fluidHeard = ear.connect(1, "fluidsynth")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (fluid) {
            std::fputs("prog 0 115\n", fluid);
            std::fflush(fluid);
        }
        auto* w = new FrmSynth();
        w->screenWidthTwips = [] { return 19200; };
        w->screenHeightTwips = [] { return 14400; };
        w->Form_Load();
        w->show();
        w->move(0, 0);
        w->Form_Resize();
        QCoreApplication::processEvents();
        // The Wood Block once the window has settled (shown and activated
        // on a screen, it selects its own instrument).
        idleUntil(steadyNanos() + 1'500'000'000);
        midiOutShortMsgLive(hMidiOut, packShortMsg(0xC0 + SynthChannel, WoodBlock, 0));
        idleUntil(steadyNanos() + 300'000'000);
        constexpr int Key = 36;   // MIDI key 72
        QPoint at(-1, -1);
        for (int y = w->Picture1->height() - 1; y >= 0 && at.x() < 0; y -= 2)
            for (int x = 0; x < w->Picture1->width(); x += 2)
                if (w->Picture1->keyAtPixel(QPointF(x, y)) == Key) {
                    at = QPoint(x, y);
                    break;
                }
        const QPoint inWindow = w->Picture1->mapTo(w, at);
        // Whether the key is lit as the press ends (the window has taken
        // the press by then, however it came).
        int litAtRelease = 0;
        const auto pointer = [&](bool down) {
            if (!down) litAtRelease += w->Picture1->held(Key);
            if (throughX) {
                presser.button(down);
                return;
            }
            const QEvent::Type type = down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease;
            QMouseEvent e(type, QPointF(inWindow), QPointF(inWindow), QPointF(w->mapToGlobal(inWindow)), Qt::LeftButton,
                          down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w->windowHandle(), &e);
        };
        XPressTaken taken;
        WindowPressTaken window(w->windowHandle());
        AppEventsTraced traced;
        uiTrace.count = 0;
        if (throughX) {
            // The pointer over the key first: its enter is not the press's work.
            presser.moveTo(w->mapToGlobal(inWindow));
            idleUntil(steadyNanos() + 300'000'000);
        }
        ear.listen(true);
        idleUntil(steadyNanos() + 200'000'000);
        livePosts.count = 0;
        std::vector<int64_t> written;
        const std::vector<int64_t> pressed = pressSeries(pointer, idleUntil, [&](int64_t t0) {
            if (!fluid) return;
            written.push_back(steadyNanos());
            std::fputs("noteon 0 72 100\n", fluid);
            std::fflush(fluid);
            idleUntil(t0 + 350'000'000);
            std::fputs("noteoff 0 72\n", fluid);
            std::fflush(fluid);
        });
        ear.listen(false);
        const std::vector<double> program = eachTo(pressed, ear.strokes(0, 0.25));
        const std::vector<double> other = eachTo(written, ear.strokes(1, 0.25));
        const std::vector<double> toPost = eachTo(pressed, livePosts.taken());
        const auto line = [](const char* who, const std::vector<double>& v, size_t of) {
            std::printf("  %s: %zu of %zu heard; press to sound median %.2f ms, p99 %.2f ms, min %.2f ms, max %.2f ms\n", who,
                        v.size(), of, pct(v, 0.5), pct(v, 0.99), v.empty() ? 0 : *std::min_element(v.begin(), v.end()),
                        v.empty() ? 0 : *std::max_element(v.begin(), v.end()));
        };
        std::printf("keyboard on JACK's clock (strokes heard: %zu from the program, %zu from fluidsynth; the key lit "
                    "as the press ends: %d of %d):\n",
                    ear.strokes(0, 0.25).size(), ear.strokes(1, 0.25).size(), litAtRelease, Presses);
        line("the keyboard window", program, pressed.size());
        if (throughX) {
            printEachTo("press through the X server to the UI thread's taking of the pressing device's X event",
                        eachTo(pressed, taken.device.taken()), pressed.size());
            printEachTo("press through the X server to the UI thread's taking of the pointer's X event",
                        eachTo(pressed, taken.pointer.taken()), pressed.size());
            printEachTo("press through the X server to the window's press", eachTo(pressed, window.stamps.taken()),
                        pressed.size());
        }
        printEachTo(throughX ? "press through the X server to the keyboard's post of its note"
                             : "press (an event to the window) to the keyboard's post of its note",
                    toPost, pressed.size());
        uiTrace.print(pressed);
        state.counters["press_to_post_median_ms"] = pct(toPost, 0.5);
        state.counters["press_to_post_p90_ms"] = pct(toPost, 0.9);
        line(fluidHeard ? "fluidsynth -a jack" : "fluidsynth (not heard: its port was not found)", other, written.size());
        std::fflush(stdout);
        state.counters["keyboard_median_ms"] = pct(program, 0.5);
        state.counters["fluidsynth_median_ms"] = pct(other, 0.5);
        if (fluid) {
            std::fputs("quit\n", fluid);
            std::fflush(fluid);
            ::pclose(fluid);
        }
        w->close();
        delete w;
        midiOutClose(hMidiOut);
        hMidiOut = 0;
    }
}

} // namespace

BENCHMARK(BM_ProbeIntoStandInCard)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ProbeIntoPacedRecording)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ProbeOnJackClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PressThroughX)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_KeyboardOnJackClock)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    // SOUNDTIMING_PROBE=melodic: the two-melodic-instruments probe.
    melodicProbe = qgetenv("SOUNDTIMING_PROBE") == "melodic";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
