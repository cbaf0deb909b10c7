// The real MIDI output system: device 0 is the built-in synthesizer, played
// through the default audio output; devices 1 and up are the ALSA sequencer's
// output ports (through RtMidi), in the order the sequencer lists them.
#include "backends/builtinsynth.h"
#include "backends/backends.h"
#include "backends/soundlog.h"
#include "platform/faultpoint.h"

#include <QFileInfo>
#include <QtGlobal>
#include <RtMidi.h>
#include <portaudio.h>

#include <array>
#include <cerrno>
#include <malloc.h>
#include <atomic>
#include <sys/eventfd.h>
#include <unistd.h>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace melvora {

namespace {

const QString BuiltinSynthName = QStringLiteral("Built-in Synthesizer");
constexpr double PreferredRate = 44100.0;

int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Messages on their way into the synthesizer. A sender (a song run's timing
// thread, the UI thread) puts a message in without waiting for anyone and
// without allocating: no lock that a thread busy with the synthesizer holds
// is on its way. One taker at a time takes them out, in order. Bounded
// (a full inbox drops the message, and says so once); the queue is Dmitry
// Vyukov's bounded one, lock-free for the senders.
class SynthInbox {
public:
    SynthInbox()
    {
        for (size_t i = 0; i < Size; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
    }

    bool push(const SynthMessage& m)
    {
        size_t pos = in_.load(std::memory_order_relaxed);
        Cell* cell = nullptr;
        for (;;) {
            cell = &cells_[pos & (Size - 1)];
            const size_t seq = cell->seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (in_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
            } else if (diff < 0) {
                return false;   // full
            } else {
                pos = in_.load(std::memory_order_relaxed);
            }
        }
        cell->message = m;
        cell->seq.store(pos + 1, std::memory_order_release);
        return true;
    }

    // The taker's side (one at a time).
    bool pop(SynthMessage& out)
    {
        const size_t pos = out_.load(std::memory_order_relaxed);
        Cell& cell = cells_[pos & (Size - 1)];
        if (cell.seq.load(std::memory_order_acquire) != pos + 1) return false;   // empty, or being written
        out = cell.message;
        cell.seq.store(pos + Size, std::memory_order_release);
        out_.store(pos + 1, std::memory_order_relaxed);
        return true;
    }

    static constexpr size_t Size = 8192;   // a power of two

private:
    struct Cell {
        std::atomic<size_t> seq{0};
        SynthMessage message;
    };
    std::array<Cell, Size> cells_;
    alignas(64) std::atomic<size_t> in_{0};
    alignas(64) std::atomic<size_t> out_{0};
};

// The built-in synthesizer and its audio output, kept until the program ends
// so that closing and re-opening the device does not reload anything. The
// SoundFont is large: it loads on a thread of its own from preload() (at
// program start, or the first open of device 0), and what is sent meanwhile
// waits in the gate until the synthesizer is ready.
class SynthHost {
public:
    static SynthHost& instance()
    {
        static SynthHost host;
        return host;
    }

    void preload()
    {
        std::call_once(started_, [this] {
            if (down_) return;
            try {
                courier_ = NormalThread("melvora-courier", [this] { carry(); });
                loader_ = NormalThread(
                    "melvora-sf-load",
                    [this] {
                        try {
                            faultPoint("synth loader");
                            start();
                        } catch (...) {
                            loadEnded();
                            throw;
                        }
                        loadEnded();
                        if (down_) return;   // the program ended meanwhile
                        gate_.open([this](const SynthMessage& m) {
                            if (deliveryHook_) deliveryHook_();
                            if (instruments_) instruments_->send(m);
                            else if (synth_) deliver(m);
                        });
                    },
                    [this](const QString& what) { startFailed(what); });
            } catch (const std::exception& e) {
                loadEnded();
                startFailed(QString::fromLocal8Bit(e.what()));
            }
        });
    }

    // The synthesizer could not be started: what is sent to it goes nowhere,
    // and its device no longer opens (the composer says so as for any device
    // that does not open).
    void startFailed(const QString& what)
    {
        if (stream_) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
        streaming_.store(false, std::memory_order_release);
        synth_.reset();
        failed_ = true;
        gate_.open([](const SynthMessage&) {});
        reportSoundDeviceFailure(QStringLiteral("Built-in synthesizer: it could not be started (%1); "
                                                "its device does not open")
                                     .arg(what));
    }

    // Whether the synthesizer failed to start (known once its load has ended).
    bool failed() const { return failed_; }

    // The end of the program: every thread of the synthesizer stopped, the
    // audio output closed and the synthesizer deleted, in that order, while
    // everything they use still exists. What waits in the inbox is played
    // in first (the devices' last sound-off among it); nothing sent
    // afterwards reaches the synthesizer. The SoundFont's tables, once read,
    // take the library a while to sort, and nothing can interrupt it: a load
    // still under way is waited for LoadWait at most. False when it was
    // still under way then: the thread loading it is left to the end of the
    // process, which must then end without its static destructors (they
    // would find it running).
    bool shutDown(std::chrono::milliseconds wait = LoadWait)
    {
        if (finished_) return true;
        if (!down_.exchange(true)) {
            stopPacer();
            std::call_once(started_, [this] { loadEnded(); });   // no load starts from now on
        }
        {
            std::unique_lock<std::mutex> lock(loadEndM_);
            if (!loadEndCv_.wait_for(lock, wait, [this] { return loadEnded_; })) return false;
        }
        // A preparing port may be joining the loader too (see synth()).
        std::call_once(joined_, [this] { if (loader_.joinable()) loader_.join(); });
        stopCourier();
        gate_.open([](const SynthMessage&) {});
        instruments_.reset();
        streaming_.store(false, std::memory_order_release);
        if (stream_) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
        if (paReady_) Pa_Terminate();
        paReady_ = false;
        synth_.reset();
        finished_ = true;
        return true;
    }

    void loadEnded()
    {
        {
            std::lock_guard<std::mutex> lock(loadEndM_);
            loadEnded_ = true;
        }
        loadEndCv_.notify_all();
    }

    // Sends and resets go into the inbox: the sender never waits for the
    // SoundFont, an instrument or a block being rendered, and never waits
    // for a lock that the threads doing that work hold. The renderer of an
    // audio output takes them in before each block, a recording's pacing
    // thread before each pass; otherwise the courier thread, woken by one
    // write to its eventfd, takes them in at once.
    void post(const SynthMessage& message)
    {
        preload();
        SynthMessage m = message;
        m.sentAt = steadyNanos();
        if (!inbox_.push(m)) {
            if (!inboxFull_.exchange(true))
                qWarning("Built-in synthesizer: messages come faster than it takes them; some are dropped");
            return;
        }
        // An audio output's renderer or a recording's pacing thread takes it
        // in at its next block or pass (it carries its time of sending).
        if (streaming_.load(std::memory_order_acquire) || pacing_.load() || wakeFd_ < 0) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }

    // Takes in what waits in the inbox, through the gate (which holds it
    // while the SoundFont loads). `wait`: after the current taker; otherwise
    // only when nobody else is taking (the audio callback).
    void takeIn(bool wait)
    {
        std::unique_lock<std::mutex> taking(takeInM_, std::defer_lock);
        if (wait) taking.lock();
        else if (!taking.try_lock()) return;
        SynthMessage m;
        while (inbox_.pop(m)) gate_.pass(m);
    }

    // Tests: runs on the thread that plays a message into the synthesizer,
    // before each one, with the synthesizer's locks held; empty to remove.
    void setDeliveryHook(std::function<void()> hook)
    {
        preload();
        std::lock_guard<std::mutex> taking(takeInM_);
        deliveryHook_ = std::move(hook);
    }

    // Waits until the SoundFont's load has ended (true) or `stop` has
    // turned true (false; see wakeLoadWaiters).
    bool waitForLoad(const std::atomic<bool>& stop)
    {
        preload();
        std::unique_lock<std::mutex> lock(loadEndM_);
        loadEndCv_.wait(lock, [&] { return loadEnded_ || stop.load(); });
        return loadEnded_;
    }

    // Wakes the waitForLoad callers, after one's `stop` has turned true.
    void wakeLoadWaiters()
    {
        // Through the lock: a waiter between its look at `stop` and its wait
        // is then waiting, and hears the notification.
        { const std::lock_guard<std::mutex> lock(loadEndM_); }
        loadEndCv_.notify_all();
    }

    // The synthesizer itself (waits until it is loaded).
    std::shared_ptr<BuiltinSynth> synth()
    {
        preload();
        std::call_once(joined_, [this] { if (loader_.joinable()) loader_.join(); });
        return synth_;   // null when it could not be started
    }

    bool hasOutput()
    {
        synth();
        return stream_ != nullptr;
    }

    // The tap receives every block rendered from now on. Without an audio
    // output nothing renders the synthesizer, so while a tap is attached a
    // pacing thread renders it against the monotonic clock (see pace();
    // unless tests drive it themselves, SynthRender::Manual).
    // A recording starts from a clean synthesizer: every note is switched
    // off and nothing sent earlier is still queued when the tap hears its
    // first block.
    double attach(SynthTap* tap)
    {
        if (!synth()) return PreferredRate;   // nothing will render: the tap hears nothing
        takeIn(true);
        synth_->allSoundOff();
        if (!stream_) {
            // Nothing renders: play the queue (the sound-off last) out now,
            // and the reverberation of earlier notes, into blocks nobody hears.
            std::lock_guard<std::mutex> lock(renderMutex_);
            const int most = static_cast<int>(synth_->sampleRate()) * MaxSettleSeconds;
            for (int done = 0; done < most; done += BlockFrames)
                if (synth_->discardRendered(BlockFrames) < SilentLevel) break;
            undelivered_ = 0;
        }
        {
            // With an output the tap starts at the next block, whose render
            // plays the queue, the sound-off included, before it sounds.
            std::lock_guard<std::mutex> lock(tapMutex_);
            nextTap_ = tap;
            tapChanging_ = true;
        }
        if (!stream_ && mode_ == SynthRender::Paced && !pacer_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(stampedMutex_);
                paceStart_ = std::chrono::steady_clock::now();
                stamping_ = true;
            }
            pacing_ = true;
            try {
                pacer_ = NormalThread("melvora-pacer", [this] { pace(); },
                                      [this](const QString& what) { pacerFailed(what); });
            } catch (const std::exception& e) {
                pacerFailed(QString::fromLocal8Bit(e.what()));
            }
        }
        return synth_->sampleRate();
    }

    void detach(SynthTap* tap)
    {
        {
            std::lock_guard<std::mutex> lock(tapMutex_);
            if (tapChanging_ ? nextTap_ != tap : tap_ != tap) return;
        }
        // The pacing thread's last pass renders, for the tap, up to now.
        stopPacer();
        std::lock_guard<std::mutex> lock(tapMutex_);
        tap_ = nextTap_ = nullptr;
        tapChanging_ = false;
    }

    void setMode(SynthRender mode)
    {
        stopPacer();
        mode_ = mode;
    }

    // Renders `frames` frames for the tap on the caller's thread (no output).
    void pump(int frames, std::vector<float>* rendered)
    {
        if (!synth()) {
            if (rendered) rendered->insert(rendered->end(), static_cast<size_t>(std::max(frames, 0)) * 2, 0.0f);
            return;
        }
        std::vector<float> block(static_cast<size_t>(BlockFrames) * 2);
        while (frames > 0) {
            const int n = std::min(frames, BlockFrames);
            renderBlock(block.data(), n);
            if (rendered) rendered->insert(rendered->end(), block.begin(), block.begin() + 2 * n);
            frames -= n;
        }
    }

    // Without the program's own shutdown (tests), a load under way is waited for.
    ~SynthHost() { shutDown(std::chrono::hours(24)); }

    // Waits until no channel holds messages for an instrument still loading.
    void settle()
    {
        if (!synth()) return;
        takeIn(true);
        if (instruments_) instruments_->settle();
    }

private:
    SynthHost() : loads_(*this), instruments_(std::make_unique<InstrumentLoader>(loads_))
    {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    }

    // The courier: takes the inbox in whenever a sender wakes it (while no
    // audio output's renderer does so before each block).
    void carry()
    {
        for (;;) {
            uint64_t count = 0;
            if (wakeFd_ >= 0) {
                const ssize_t n = ::read(wakeFd_, &count, sizeof count);
                if (n < 0 && errno == EINTR) continue;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));   // no eventfd: look now and then
            }
            if (courierStopping_.load()) return;
            takeIn(true);
        }
    }

    void stopCourier()
    {
        if (!courier_.joinable()) return;
        courierStopping_ = true;
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        }
        courier_.join();
        takeIn(true);
        if (wakeFd_ >= 0) ::close(wakeFd_);
        wakeFd_ = -1;
    }

    // What the instrument loader asks of the synthesizer. A recording's
    // pacing thread plays what it is sent at the frame of its arrival, and
    // loads what it selects itself: while it runs, everything goes to it.
    struct Loads : InstrumentLoader::Target {
        explicit Loads(SynthHost& host) : host(host) {}
        bool selectIfReady(int chan, int program) override
        {
            if (!host.synth_) return true;
            if (host.pacedNow()) {
                host.deliver({static_cast<uint8_t>(0xC0 | chan), static_cast<uint8_t>(program), 0, false});
                return true;
            }
            return host.synth_->selectIfReady(chan, program);
        }
        void load(int chan, int program) override
        {
            if (host.synth_) host.synth_->load(chan, program);
        }
        void deliver(const SynthMessage& m) override { host.deliver(m); }
        SynthHost& host;
    };

    bool pacedNow()
    {
        std::lock_guard<std::mutex> lock(stampedMutex_);
        return stamping_;
    }

    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user)
    {
        static_cast<SynthHost*>(user)->renderBlock(static_cast<float*>(output), static_cast<int>(frames), false);
        return paContinue;
    }

    // The audio callback only tries to take the inbox in (the courier may be
    // at it); a pacing thread or a pump takes in all that came before.
    void renderBlock(float* out, int frames, bool waitToTakeIn = true)
    {
        takeIn(waitToTakeIn);
        std::lock_guard<std::mutex> render(renderMutex_);   // contended only by a silent synthesizer's consumer
        SynthTap* tap = nullptr;
        {
            std::lock_guard<std::mutex> lock(tapMutex_);   // only contended while a tap comes or goes
            if (tapChanging_) {
                tap_ = nextTap_;
                nextTap_ = nullptr;
                tapChanging_ = false;
            }
            tap = tap_;
        }
        synth_->render(out, frames);
        undelivered_ = 0;
        // The tap is detached only under tapMutex_, and detach waits for it.
        std::lock_guard<std::mutex> lock(tapMutex_);
        if (tap && tap == tap_) tap->rendered(out, frames);
    }

    // A message into the synthesizer. What nothing renders (no audio output
    // and no tap) waits in FluidSynth's queue until the queue overflows
    // ("Ringbuffer full", message after message, notes and resets lost). A
    // silent synthesizer therefore starts no note (nobody would hear it; a
    // recording starts from silence anyway) and plays the rest of what it is
    // sent (instruments, controllers, releases, resets) out every few
    // messages, into a block nobody hears.
    void deliver(const SynthMessage& m)
    {
        const bool noteOn = !m.soundOff && (m.status & 0xF0) == 0x90 && (m.data2 & 0x7F) != 0;
        if (!stream_ && noteOn && !tapped()) return;
        {
            std::lock_guard<std::mutex> lock(stampedMutex_);
            if (stamping_) {
                stamped_.push_back({m.sentAt != 0 ? pacedFrameAt(m.sentAt) : pacedFrameNow(), m});
                return;
            }
        }
        play(m);
        if (stream_ || ++undelivered_ < ConsumeEvery) return;
        std::lock_guard<std::mutex> render(renderMutex_);
        if (tapped()) return;   // the tap's renderer plays the queue
        synth_->discardRendered(ConsumeFrames);
        undelivered_ = 0;
    }

    bool tapped()
    {
        std::lock_guard<std::mutex> lock(tapMutex_);
        return tap_ || tapChanging_;
    }

    // Without an audio output the pacing thread renders, in real time, what
    // is due since it started. It wakes every PaceInterval; the messages sent
    // meanwhile carry the frame of their arrival and sound from there (to
    // FluidSynth's 64 frames), so the recording keeps their timing however
    // seldom the thread wakes.
    void pace()
    {
        faultPoint("synth pacer");
        std::vector<float> block(static_cast<size_t>(BlockFrames) * 2);
        std::vector<Stamped> arrived;
        int64_t done = 0;
        const auto renderTo = [&](int64_t frame) {
            while (done < frame) {
                const int n = static_cast<int>(std::min<int64_t>(frame - done, BlockFrames));
                renderBlock(block.data(), n);
                done += n;
            }
        };
        for (;;) {
            // The pass after the stop renders up to the moment of the stop.
            const bool last = !pacing_;
            // What waits in the inbox first: it carries its time of sending.
            takeIn(true);
            {
                std::lock_guard<std::mutex> lock(stampedMutex_);
                arrived.swap(stamped_);
            }
            // After a stall the thread catches up.
            const int64_t due = pacedFrameNow();
            for (const Stamped& s : arrived) {
                renderTo(std::min(s.frame, due));
                play(s.message);
            }
            arrived.clear();
            renderTo(due);
            if (last) break;
            std::unique_lock<std::mutex> lock(paceWakeM_);
            paceWake_.wait_for(lock, PaceInterval, [this] { return !pacing_; });
        }
    }

    // The pacing thread ended on an error: what is sent goes straight to the
    // synthesizer again, and the recording it rendered for hears no more.
    void pacerFailed(const QString& what)
    {
        std::vector<Stamped> left;
        {
            std::lock_guard<std::mutex> lock(stampedMutex_);
            stamping_ = false;
            left.swap(stamped_);
        }
        for (const Stamped& s : left) play(s.message);
        reportSoundDeviceFailure(
            QStringLiteral("Built-in synthesizer: rendering for the recording stopped (%1); the recording fails").arg(what));
        // The recording hears of it: what it holds is not the take.
        std::lock_guard<std::mutex> lock(tapMutex_);
        if (SynthTap* tap = tapChanging_ ? nextTap_ : tap_) tap->renderingFailed(what);
    }

    // The frame of a message sent at `sentAt` (steady nanoseconds).
    int64_t pacedFrameAt(int64_t sentAt) const
    {
        const int64_t start = std::chrono::duration_cast<std::chrono::nanoseconds>(paceStart_.time_since_epoch()).count();
        return static_cast<int64_t>(static_cast<double>(sentAt - start) * 1e-9 * synth_->sampleRate());
    }

    int64_t pacedFrameNow() const
    {
        using namespace std::chrono;
        return static_cast<int64_t>(duration<double>(steady_clock::now() - paceStart_).count() * synth_->sampleRate());
    }

    void play(const SynthMessage& m)
    {
        if (m.soundOff) synth_->allSoundOff();
        else synth_->send(m.status, m.data1, m.data2);
    }

    void stopPacer()
    {
        {
            std::lock_guard<std::mutex> lock(paceWakeM_);
            pacing_ = false;
        }
        paceWake_.notify_all();
        if (pacer_.joinable()) pacer_.join();
        takeIn(true);   // sent as the pacing thread ended
        // What came after the last block goes straight to the synthesizer.
        std::vector<Stamped> left;
        {
            std::lock_guard<std::mutex> lock(stampedMutex_);
            stamping_ = false;
            left.swap(stamped_);
        }
        for (const Stamped& s : left) play(s.message);
    }

    void start()
    {
        routeSoundLibraryMessages();
        double rate = PreferredRate;
        PaStreamParameters out{};
        bool haveOutput = false;
        if (Pa_Initialize() == paNoError) {
            paReady_ = true;
            const PaDeviceIndex dev = Pa_GetDefaultOutputDevice();
            if (dev != paNoDevice) {
                const PaDeviceInfo* info = Pa_GetDeviceInfo(dev);
                out.device = dev;
                out.channelCount = 2;
                out.sampleFormat = paFloat32;
                out.suggestedLatency = info ? std::min(info->defaultLowOutputLatency, 0.010) : 0.010;
                if (Pa_IsFormatSupported(nullptr, &out, PreferredRate) != paFormatIsSupported && info
                    && info->defaultSampleRate > 0)
                    rate = info->defaultSampleRate;
                haveOutput = true;
            }
        }
        synth_ = std::make_shared<BuiltinSynth>(rate);
        // Reading the SoundFont's tables leaves much freed memory behind in
        // this thread's heap: it goes back to the system.
        malloc_trim(0);
        if (down_) return;   // the program ended meanwhile: no audio output now
        if (haveOutput) {
            // Blocks of at most 10 ms.
            const auto framesPerBuffer = static_cast<unsigned long>(rate / 100.0);
            PaError err = Pa_OpenStream(&stream_, nullptr, &out, rate, framesPerBuffer, paNoFlag, &SynthHost::callback,
                                        this);
            if (err == paNoError) err = Pa_StartStream(stream_);
            if (err == paNoError) streaming_.store(true, std::memory_order_release);
            if (err != paNoError) {
                reportSoundDeviceFailure(QStringLiteral("Built-in synthesizer: audio output unavailable (%1); running silent")
                                             .arg(QString::fromLocal8Bit(Pa_GetErrorText(err))));
                if (stream_) Pa_CloseStream(stream_);
                stream_ = nullptr;
            } else {
                qInfo("Built-in synthesizer: playing at %.0f Hz, %lu frames per block", rate, framesPerBuffer);
            }
        } else {
            qInfo("Built-in synthesizer: no audio output device; running silent");
        }
    }

    static constexpr int BlockFrames = 512;
    static constexpr std::chrono::milliseconds PaceInterval{100};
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
    static constexpr std::chrono::milliseconds LoadWait{300};
    std::mutex loadEndM_;
    std::condition_variable loadEndCv_;
    bool loadEnded_ = false;
    NormalThread loader_;
    SynthInbox inbox_;
    std::atomic<bool> inboxFull_{false};
    std::mutex takeInM_;                  // one taker of the inbox at a time
    std::function<void()> deliveryHook_;  // tests (under takeInM_)
    std::atomic<bool> streaming_{false};  // an audio output renders, and takes the inbox in
    int wakeFd_ = -1;                     // wakes the courier
    std::atomic<bool> courierStopping_{false};
    NormalThread courier_;
    SynthGate gate_;
    Loads loads_;
    std::unique_ptr<InstrumentLoader> instruments_;
    std::shared_ptr<BuiltinSynth> synth_;
    PaStream* stream_ = nullptr;
    bool paReady_ = false;
    std::mutex tapMutex_;
    SynthTap* tap_ = nullptr;
    SynthTap* nextTap_ = nullptr;   // takes over at the next block
    bool tapChanging_ = false;
    std::mutex renderMutex_;        // one renderer at a time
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

class SynthPort : public MidiOutPort {
public:
    explicit SynthPort(SynthHost& host) : host_(host) {}
    ~SynthPort() override { reset(); }
    void send(uint8_t status, uint8_t data1, uint8_t data2) override { host_.post({status, data1, data2, false}); }
    void reset() override { host_.post({0, 0, 0, true}); }
    // Waits for the SoundFont, then for the instruments' samples; a stop
    // ends the wait at once, the loading after the instrument under way.
    void prepare(const std::vector<int>& instruments) override
    {
        if (!host_.waitForLoad(stop_)) return;
        if (auto synth = host_.synth()) synth->prepare(instruments, &stop_);
    }
    void stopPreparing() override
    {
        stop_ = true;
        host_.wakeLoadWaiters();
    }
private:
    SynthHost& host_;
    std::atomic<bool> stop_{false};
};

void quietRtMidiError(RtMidiError::Type type, const std::string& text, void*)
{
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        qWarning("MIDI output: %s", text.c_str());
}

// An ALSA sequencer output port. Remembers the notes it switched on so that a
// reset can switch exactly those off again.
class AlsaPort : public MidiOutPort {
public:
    explicit AlsaPort(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {}
    ~AlsaPort() override { reset(); }
    void send(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        if (status < 0x80 || status >= 0xF0) return;
        const int kind = status & 0xF0, chan = status & 0x0F;
        const unsigned char msg[3] = {status, static_cast<unsigned char>(data1 & 0x7F),
                                      static_cast<unsigned char>(data2 & 0x7F)};
        const size_t size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
        if (kind == 0x90 && msg[2] > 0) sounding_[chan].set(msg[1]);
        else if (kind == 0x80 || kind == 0x90) sounding_[chan].reset(msg[1]);
        try {
            out_->sendMessage(msg, size);
        } catch (const RtMidiError&) {
        }
    }
    void reset() override
    {
        for (int chan = 0; chan < 16; ++chan) {
            for (int key = 0; key < 128; ++key)
                if (sounding_[chan].test(key)) send(static_cast<uint8_t>(0x80 | chan), static_cast<uint8_t>(key), 0);
            send(static_cast<uint8_t>(0xB0 | chan), 123, 0);   // all notes off
        }
    }
private:
    std::unique_ptr<RtMidiOut> out_;
    std::array<std::bitset<128>, 16> sounding_{};
};

class DefaultMidiSystem : public MidiSystem {
public:
    int deviceCount() override { return 1 + alsaPortCount(); }

    QString deviceName(int id) override
    {
        if (id == 0 || id == MIDI_MAPPER) return BuiltinSynthName;
        RtMidiOut* seq = sequencer();
        if (!seq || id < 1) return {};
        try {
            return QString::fromStdString(seq->getPortName(static_cast<unsigned>(id - 1))).left(31);
        } catch (const RtMidiError&) {
            return {};
        }
    }

    std::unique_ptr<MidiOutPort> open(int id, MMRESULT& err) override
    {
        err = MMSYSERR_NOERROR;
        if (id == 0 || id == MIDI_MAPPER) {
            SynthHost& host = SynthHost::instance();
            host.preload();
            if (host.failed()) {
                err = MIDIERR_NODEVICE;
                return nullptr;
            }
            return std::make_unique<SynthPort>(host);
        }
        if (id < 1 || id > alsaPortCount()) {
            err = MMSYSERR_BADDEVICEID;
            return nullptr;
        }
        try {
            auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Melvora");
            out->setErrorCallback(&quietRtMidiError, nullptr);
            out->openPort(static_cast<unsigned>(id - 1), "Melvora output");
            if (!out->isPortOpen()) {
                err = MMSYSERR_ALLOCATED;
                return nullptr;
            }
            return std::make_unique<AlsaPort>(std::move(out));
        } catch (const RtMidiError& e) {
            reportSoundDeviceFailure(QStringLiteral("MIDI output: device %1 cannot be opened: %2")
                                         .arg(id)
                                         .arg(QString::fromLocal8Bit(e.what())));
            err = MIDIERR_NODEVICE;
            return nullptr;
        }
    }

private:
    // The enumerating client, created once when the sequencer exists. Without
    // /dev/snd/seq RtMidi is never asked (it would report the failure on every call).
    RtMidiOut* sequencer()
    {
        if (seq_) return seq_.get();
        if (seqFailed_ || !QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) return nullptr;
        try {
            seq_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Melvora");
            seq_->setErrorCallback(&quietRtMidiError, nullptr);
        } catch (const RtMidiError& e) {
            qWarning("MIDI output: the ALSA sequencer is not usable (%s); only the built-in synthesizer is offered",
                     e.what());
            seq_.reset();
            seqFailed_ = true;
        }
        return seq_.get();
    }

    int alsaPortCount()
    {
        RtMidiOut* seq = sequencer();
        if (!seq) return 0;
        try {
            return static_cast<int>(seq->getPortCount());
        } catch (const RtMidiError&) {
            return 0;
        }
    }

    std::unique_ptr<RtMidiOut> seq_;
    bool seqFailed_ = false;
};

} // namespace

void settleBuiltinSynth() { SynthHost::instance().settle(); }
void setBuiltinSynthDeliveryHook(std::function<void()> hook) { SynthHost::instance().setDeliveryHook(std::move(hook)); }

void preloadBuiltinSynth()
{
    SynthHost::instance().preload();
}

bool shutDownBuiltinSynth()
{
    return SynthHost::instance().shutDown();
}

std::unique_ptr<MidiSystem> createDefaultMidiSystem()
{
    return std::make_unique<DefaultMidiSystem>();
}

std::shared_ptr<BuiltinSynth> builtinSynth() { return SynthHost::instance().synth(); }
bool builtinSynthHasOutput() { return SynthHost::instance().hasOutput(); }
double attachSynthTap(SynthTap* tap) { return SynthHost::instance().attach(tap); }
void detachSynthTap(SynthTap* tap) { SynthHost::instance().detach(tap); }
void reserveSynthHost() { SynthHost::instance(); }
void setSynthRender(SynthRender mode) { SynthHost::instance().setMode(mode); }
void pumpBuiltinSynth(int frames, std::vector<float>* rendered) { SynthHost::instance().pump(frames, rendered); }

} // namespace melvora
