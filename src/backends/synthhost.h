// The engine behind MIDI device 0: the built-in synthesizer with its audio
// output, kept until the program ends so that closing and re-opening the
// device does not reload anything.
//
// Threads: the SoundFont loads on a thread of its own (preload(), at program
// start or at the first open of device 0); what is sent meanwhile waits in
// the gate until the synthesizer is ready. Senders put messages, each with
// its time of sending, into the lock-free inbox. Whatever renders the
// synthesizer for someone to hear (the audio output's callback, or without
// an audio output the pacing thread or a pump rendering for a tap) takes
// them out itself, at the start of each block, and plays each at its own
// frame: its time of sending plus one fixed output latency, so notes sent
// 2 ms apart sound 2 ms apart; what the user plays by hand (live) sounds at
// the start of the next block instead. Messages due after the block wait in storage
// the renderer owns. The renderer takes no lock another thread holds,
// allocates nothing and never loads (a renderer without an audio output,
// ahead of the clock, waits for its turn at the synthesizer: see renderAt): a program change whose samples are not
// resident holds its channel while the courier (a thread of the ordinary
// class) has them loaded, as a song's preparation has them loaded ahead.
// With nothing rendering (no output and no tap) the courier takes the inbox
// in instead, through the instrument loader, into a synthesizer nobody hears.
#pragma once

#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/cardtimeline.h"
#include "backends/fluidlib.h"
#include "backends/streampriority.h"
#include "backends/synthinbox.h"
#include "platform/normalthread.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <array>
#include <memory>
#include <mutex>
#include <vector>


namespace melvora {

class SynthHost {
public:
    static SynthHost& instance();

    // Starts loading the SoundFont and the threads (once).
    void preload();
    // Whether the synthesizer failed to start (known once its load has ended).
    bool failed() const { return failed_; }
    // The end of the program: every thread of the synthesizer stopped, the
    // audio output closed and the synthesizer deleted, in that order, while
    // everything they use still exists. What waits in the inbox is played
    // in first (the devices' last sound-off among it); nothing sent
    // afterwards reaches the synthesizer. The SoundFont's tables, once read,
    // take the library a while to sort, and nothing can interrupt it: a load
    // still under way is waited for `wait` at most. False when it was
    // still under way then: the thread loading it is left to the end of the
    // process, which must then end without its static destructors (they
    // would find it running).
    bool shutDown(std::chrono::milliseconds wait = LoadWait);

    // A message (or a sound-off) into the inbox: the sender never waits for
    // the SoundFont, an instrument, a block being rendered or a lock that
    // the threads doing that work hold, and never allocates or logs. A
    // message that finds no room is dropped, never a release or a reset
    // (synthinbox.h); the warning is the courier's.
    void post(const SynthMessage& message);

    // Waits until the SoundFont's load has ended (true) or `stop` has
    // turned true (false; see wakeLoadWaiters).
    bool waitForLoad(const std::atomic<bool>& stop);
    // Wakes the waitForLoad callers, after one's `stop` has turned true.
    void wakeLoadWaiters();
    // The synthesizer itself (waits until it is loaded); null when it could
    // not be started.
    std::shared_ptr<BuiltinSynth> synth();
    bool hasOutput();

    // The tap receives every block rendered from now on, or from the
    // synthesizer's first block when it still loads (see backends.h).
    void attach(SynthTap* tap);
    void detach(SynthTap* tap);
    void setMode(SynthRender mode);
    // Renders `frames` frames for the tap on the caller's thread (no output).
    void pump(int frames, std::vector<float>* rendered);
    // Waits until no channel holds messages for an instrument still loading.
    void settle();

    // What the renderers (an audio output, a tap's) have rendered so far,
    // and for how long at the end of it every sample stayed below
    // QuietLevel, in seconds of sound (any thread). A file's player keeps
    // its end until the sound it sent has died away.
    static constexpr float QuietLevel = 0.001f;   // -60 dBFS
    double renderedSeconds() const;
    double quietSeconds() const;
    // Whether anyone hears what the synthesizer renders (an audio output
    // plays it, or a tap takes it).
    bool rendersForSomeone() const { return renderTakes_.load() || tap_.load() != nullptr; }

    // The audio output's callback: one block of `frames` interleaved stereo
    // frames into `out`, whose first frame reaches the card at `dacTime` on
    // the stream's clock, which reads `currentTime` now (PortAudio's time
    // information; both 0 where a stream gives none). It waits for nothing:
    // it takes in what was sent and renders it, silence before there is a
    // synthesizer. The block sounds at the steady time of the call plus
    // `dacTime - currentTime` (see cardtimeline.h); a message sent at t
    // sounds at t + the card's latency (cardClock()), one the user plays
    // (SynthMessage::live) at the start of the next block.
    void renderForOutput(float* out, int frames, double currentTime, double dacTime);
    // The same with the steady time of the call given (`nowNs`): a stand-in
    // stream whose steady clock runs as the test or bench says.
    void renderForOutput(float* out, int frames, double currentTime, double dacTime, int64_t nowNs);
    // A stream for renderForOutput starts: its blocks are placed anew, and
    // its latency learnt over its first blocks from what they show (until
    // then `reportedLatencySeconds`, the stream's own output latency, and a
    // block; afterwards it counts for nothing). `blockFrames`: about the
    // frames of a callback, until the first one says.
    void cardStarted(double reportedLatencySeconds, int blockFrames, double rate);
    struct CardClock {
        int64_t latencyNs = 0;   // send to sound, as the stream needs it now
        bool fixed = false;      // learnt over the stream's first blocks (and followed since)
    };
    // The card's time line, as it stands (any thread).
    CardClock cardClock() const;
    // The render without an audio output (the pacing thread, a pump, tests):
    // one block whose first frame stands for `startNs` (steady clock,
    // nanoseconds); a message sent at t sounds at frame (t - startNs) * rate,
    // to FluidSynth's 64 frames. Messages due before the block sound at its
    // start, those due after it wait for a later block. One caller at a time.
    // It renders ahead of the clock (a pump, or the pacing thread catching
    // up): while another thread makes a call into the synthesizer it waits
    // for its turn, so each message still sounds at its own frame.
    void renderAt(float* out, int frames, int64_t startNs);

    // Tests: runs on the courier as it plays a message into a synthesizer
    // nothing renders for anyone (no output, no tap), before each one, with
    // that side's locks held; empty to remove.
    void setDeliveryHook(std::function<void()> hook);
    // Tests: runs `whileHeld` with every lock of the synthesizer's engine
    // held (its own, then the gate's, the instrument loader's and the
    // synthesizer's, in the order the courier takes them), as threads busy
    // with it hold them. The renderer takes none of them.
    void holdEveryLock(const std::function<void()>& whileHeld);

    ~SynthHost();
    SynthHost(const SynthHost&) = delete;
    SynthHost& operator=(const SynthHost&) = delete;

private:
    SynthHost();
    static constexpr std::chrono::milliseconds LoadWait{300};

    struct Loads : InstrumentLoader::Target {
        explicit Loads(SynthHost& host) : host(host) {}
        bool selectIfReady(int chan, int program) override;
        void load(int chan, int program) override;
        void deliver(const SynthMessage& m) override { host.deliver(m); }
        SynthHost& host;
    };

    void startFailed(const QString& what);
    void attachNow(SynthTap* tap);
    void loadEnded();
    void start();
    void takeIn(bool wait);
    void wakeCourier();
    bool loadAhead(const SynthMessage& m);
    void carry();
    void loadWanted();
    void stopCourier();
    void tellOverflow();
    void deliver(const SynthMessage& m);
    bool tapped();
    void pace();
    void pacerFailed(const QString& what);
    void play(const SynthMessage& m);
    void stopPacer();
    void stopRendering();
    // The renderer's side: takes the inbox in and renders one block, each
    // message at its frame (see renderAt); a message sent at t is due at
    // t + latencyNs. `waitForTurn`: a renderer ahead of the clock (no audio
    // output) waits while another thread makes a call into the synthesizer.
    void renderTimed(BuiltinSynth& synth, float* out, int frames, int64_t startNs, int64_t latencyNs,
                     bool waitForTurn);
    bool applyAt(BuiltinSynth& synth, const SynthMessage& m);
    // The tap the renderers hand their blocks to, and the wait for a
    // renderer that may still be handing one to a tap just taken away.
    void setTap(SynthTap* tap);

    static constexpr int BlockFrames = 512;
    // The pacing thread's wake. Each wake finds the synthesizer's voices,
    // samples and reverberation cold in the cache (other programs ran
    // meanwhile), and that refill costs about as much as a good part of the
    // rendering on a busy machine: a quarter second between wakes keeps it
    // small. The inbox holds a quarter second of a song many times over.
    static constexpr std::chrono::milliseconds PaceInterval{250};
    // A silent synthesizer without a tap plays its queue out after this many
    // messages, in a block of ConsumeFrames (FluidSynth's queue holds a few
    // hundred notes; rendering dispatches it, whatever the block's length).
    static constexpr int ConsumeEvery = 64;
    static constexpr int ConsumeFrames = 64;
    // A tap on a silent synthesizer waits (at most this long, in rendered
    // time) until the synthesizer is quiet.
    static constexpr int MaxSettleSeconds = 3;
    static constexpr float SilentLevel = 1e-4f;

    std::once_flag started_, joined_;
    std::atomic<bool> down_{false};
    std::atomic<bool> failed_{false};
    bool finished_ = false;    // shut down, every thread joined
    std::mutex loadEndM_;
    std::condition_variable loadEndCv_;
    bool loadEnded_ = false;
    NormalThread loader_;
    SynthInbox inbox_;
    std::atomic<bool> overflowed_{false};   // the inbox dropped a message; told once by the courier
    std::atomic<bool> overflowTold_{false};
    std::mutex takeInM_;                  // one taker of the inbox at a time
    std::function<void()> deliveryHook_;  // tests (under takeInM_)
    int wakeFd_ = -1;                     // wakes the courier
    std::atomic<bool> courierWoken_{false};   // a wake is on its way to it
    std::atomic<bool> courierStopping_{false};
    NormalThread courier_;
    SynthGate gate_;
    Loads loads_;
    std::unique_ptr<InstrumentLoader> instruments_;
    std::shared_ptr<BuiltinSynth> synth_;
    // What the output's callback renders: set before an output starts,
    // cleared after it has stopped for good.
    std::atomic<BuiltinSynth*> rendering_{nullptr};
    PaStream* stream_ = nullptr;
    StreamPriority outputPriority_{"Built-in synthesizer output"};
    bool paReady_ = false;
    // The tap: changed under tapMutex_ (attach, detach), read by the
    // renderers without a lock. A renderer counts `renders_` up as it starts
    // and as it ends a block (odd: a block under way). A tap attached while
    // the SoundFont loads waits as `pendingTap_` until `tapsNow_`.
    std::mutex tapMutex_;
    SynthTap* pendingTap_ = nullptr;
    bool tapsNow_ = false;
    std::atomic<SynthTap*> tap_{nullptr};
    std::atomic<uint64_t> renders_{0};
    // The renderers' count of frames rendered, and of the quiet ones at the
    // end (one renderer at a time writes them), at renderRate_.
    std::atomic<uint64_t> renderedFrames_{0}, quietFrames_{0};
    std::atomic<double> renderRate_{44100.0};
    std::mutex renderMutex_;        // one renderer at a time, without an audio output
    std::atomic<int> undelivered_{0};   // messages sent since the last render
    SynthRender mode_ = SynthRender::Paced;
    std::atomic<bool> pacing_{false};
    NormalThread pacer_;
    std::mutex paceWakeM_;
    std::condition_variable paceWake_;   // a stop wakes the pacing thread
    std::chrono::steady_clock::time_point paceStart_;

    // Who takes the inbox: the renderer (true), or the courier. The token
    // makes sure one of them at a time pops, whatever the flag says.
    std::atomic<bool> renderTakes_{false};
    std::atomic_flag inboxTaken_;
    // The renderer's own: messages taken from the inbox and not due yet (or
    // held on their channel), in their order.
    static constexpr size_t PendingSize = SynthInbox::Size;
    std::array<SynthMessage, PendingSize> pending_{};
    size_t pendingCount_ = 0;
    // Channels whose program change waits for its samples, the program each
    // wants loaded (-1: none; the courier loads it) and the loads done.
    std::atomic<uint32_t> heldChannels_{0};
    std::array<std::atomic<int>, 16> wanted_;
    // Per channel, the program a sender's change will select, not resident
    // when it was sent: the courier loads it ahead (-1: none).
    std::array<std::atomic<int>, 16> loadAhead_;
    // How often the courier looks for what a renderer wants loaded.
    static constexpr int CourierLookMs = 100;
    std::atomic<uint32_t> loadedChannels_{0};
    uint32_t triedAfterLoad_ = 0;   // the renderer's: channels whose load has ended
    // Releases that found no room in the inbox come out as at most 17
    // messages (see SynthInbox::takeMarks).
    static constexpr size_t MarkRoom = 17;
    // The audio output's time line (its callback's own, but for cardStarted
    // before the stream starts).
    CardTimeline card_;
};

} // namespace melvora
