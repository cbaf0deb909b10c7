// The engine behind MIDI device 0: the built-in synthesizer with its audio
// output, kept until the program ends so that closing and re-opening the
// device does not reload anything.
//
// Threads: the SoundFont loads on a thread of its own (preload(), at program
// start or at the first open of device 0); what is sent meanwhile waits in
// the gate until the synthesizer is ready. Senders put messages into the
// inbox and wake the courier with one write to its eventfd; the courier
// takes them in, through the instrument loader (a program change whose
// samples are not resident waits on the loader's worker, not on anyone's
// thread), into the synthesizer. The audio output's callback only renders:
// it takes no lock, allocates nothing and starts no thread (FluidSynth hands
// what it is sent to its renderer through its own lock-free queue). Without
// an audio output a recording's tap is fed by a pacing thread (or by whoever
// pumps, in tests), which takes the inbox in before each pass itself.
#pragma once

#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/synthinbox.h"
#include "platform/normalthread.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef void PaStream;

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
    // Plays what waits in the inbox in now, on the caller's thread.
    void deliverNow();

    // The audio output's callback: one block of `frames` interleaved stereo
    // frames into `out`. It waits for nothing: it renders what the
    // synthesizer has been given, silence before there is one.
    void renderForOutput(float* out, int frames);

    // Tests: runs on the thread that plays a message into the synthesizer,
    // before each one, with the synthesizer's locks held; empty to remove.
    void setDeliveryHook(std::function<void()> hook);
    // Tests: runs `whileHeld` with every lock of the synthesizer's engine
    // held (its own, the gate's, the instrument loader's and the
    // synthesizer's), as threads busy with it hold them.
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
    void carry();
    void stopCourier();
    void tellOverflow();
    bool pacedNow();
    void renderBlock(float* out, int frames);
    void deliver(const SynthMessage& m);
    bool tapped();
    void pace();
    void pacerFailed(const QString& what);
    int64_t pacedFrameAt(int64_t sentAt) const;
    int64_t pacedFrameNow() const;
    void play(const SynthMessage& m);
    void stopPacer();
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
    std::mutex renderMutex_;        // one renderer at a time, without an audio output
    std::atomic<int> undelivered_{0};   // messages sent since the last render
    SynthRender mode_ = SynthRender::Paced;
    std::atomic<bool> pacing_{false};
    NormalThread pacer_;
    std::mutex paceWakeM_;
    std::condition_variable paceWake_;   // a stop wakes the pacing thread
    // Messages for the pacing thread, with the frame of their arrival.
    struct Stamped {
        int64_t frame;
        SynthMessage message;
    };
    std::mutex stampedMutex_;
    std::vector<Stamped> stamped_;
    bool stamping_ = false;
    std::chrono::steady_clock::time_point paceStart_;
};

} // namespace melvora
