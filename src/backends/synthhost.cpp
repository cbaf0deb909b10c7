#include "backends/synthhost.h"

#include "backends/portaudioinit.h"
#include "backends/soundlog.h"
#include "platform/faultpoint.h"

#include <QtGlobal>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace melvora {

namespace {

constexpr double PreferredRate = 44100.0;

// The output device: the default, or the first whose name or sound system's
// name holds MELVORA_AUDIO_DEVICE (for example "JACK").
PaDeviceIndex chosenOutputDevice()
{
    const QByteArray wanted = qgetenv("MELVORA_AUDIO_DEVICE");
    if (!wanted.isEmpty()) {
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || info->maxOutputChannels < 2) continue;
            const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            const QByteArray names = QByteArray(info->name ? info->name : "") + ' ' + (api && api->name ? api->name : "");
            if (names.contains(wanted)) return i;
        }
    }
    return Pa_GetDefaultOutputDevice();
}

int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// PortAudio's callback for the synthesizer's stream: the block and where it
// sounds on the stream's clock (see SynthHost::renderForOutput).
int outputCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                   PaStreamCallbackFlags, void* user)
{
    static_cast<SynthHost*>(user)->renderForOutput(static_cast<float*>(output), static_cast<int>(frames),
                                                   time ? time->currentTime : 0.0,
                                                   time ? time->outputBufferDacTime : 0.0);
    return paContinue;
}

} // namespace

SynthHost& SynthHost::instance()
{
    static SynthHost host;
    return host;
}

SynthHost::SynthHost() : loads_(*this), instruments_(std::make_unique<InstrumentLoader>(loads_))
{
    for (auto& w : wanted_) w.store(-1, std::memory_order_relaxed);
    for (auto& w : loadAhead_) w.store(-1, std::memory_order_relaxed);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
}

// Without the program's own shutdown (tests), a load under way is waited for.
SynthHost::~SynthHost()
{
    shutDown(std::chrono::hours(24));
}

void SynthHost::preload()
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
                    // A recording that began during the load hears what
                    // waited, from its first message.
                    {
                        const std::lock_guard<std::mutex> lock(tapMutex_);
                        tapsNow_ = true;
                        if (SynthTap* tap = std::exchange(pendingTap_, nullptr); tap && synth_) attachNow(tap);
                    }
                    // Opened as a taker: nothing else plays into the
                    // synthesizer while what waited goes in.
                    const std::lock_guard<std::mutex> taking(takeInM_);
                    gate_.open([this](const SynthMessage& m) {
                        if (deliveryHook_) deliveryHook_();
                        if (instruments_) instruments_->send(m);
                        else if (synth_) deliver(m);
                    });
                    // From now on the audio output's callback takes what is
                    // sent itself, after what waited.
                    if (synth_) rendering_.store(synth_.get(), std::memory_order_release);
                    if (stream_ && synth_) renderTakes_.store(true);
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
void SynthHost::startFailed(const QString& what)
{
    if (stream_) {
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        outputPriority_.closed();
    }
    renderTakes_.store(false);
    rendering_.store(nullptr, std::memory_order_release);
    synth_.reset();
    failed_ = true;
    gate_.open([](const SynthMessage&) {});
    reportSoundDeviceFailure(QStringLiteral("Built-in synthesizer: it could not be started (%1); "
                                            "its device does not open")
                                 .arg(what));
}

bool SynthHost::shutDown(std::chrono::milliseconds wait)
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
    // The output stops; what its callback held and what still waits in the
    // inbox go in through the courier's last intake.
    if (stream_) {
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        outputPriority_.closed();
    }
    rendering_.store(nullptr, std::memory_order_release);
    stopRendering();
    stopCourier();
    gate_.open([](const SynthMessage&) {});
    instruments_.reset();
    if (paReady_) endPortAudio();
    paReady_ = false;
    synth_.reset();
    finished_ = true;
    return true;
}

void SynthHost::loadEnded()
{
    {
        std::lock_guard<std::mutex> lock(loadEndM_);
        loadEnded_ = true;
    }
    loadEndCv_.notify_all();
}

void SynthHost::post(const SynthMessage& message)
{
    preload();
    SynthMessage m = message;
    if (m.sentAt == 0) m.sentAt = steadyNanos();
    const bool taken = inbox_.push(m);
    if (!taken) overflowed_.store(true, std::memory_order_relaxed);
    // A renderer takes it in at its next block; otherwise the courier, now.
    // The courier tells of an overflow. (A release that found no room is
    // there as its channel's mark, taken with the rest.) An instrument not
    // resident begins to load at once, on the courier: the renderer wakes
    // nobody (see applyAt).
    if (taken && renderTakes_.load() && !loadAhead(m)) return;
    wakeCourier();
}

// A program change a renderer will meet: when its instrument is not
// resident, the courier is asked to load it now. Takes no lock.
bool SynthHost::loadAhead(const SynthMessage& m)
{
    if (m.soundOff || (m.status & 0xF0) != 0xC0) return false;
    BuiltinSynth* synth = rendering_.load(std::memory_order_acquire);
    const int chan = m.status & 0x0F;
    if (!synth || synth->isResidentFor(chan, m.data1 & 0x7F)) return false;
    loadAhead_[static_cast<size_t>(chan)].store(m.data1 & 0x7F);
    return true;
}

// One wake until the courier is up: the messages of a step, sent together,
// cost their sender one system call, not one each.
void SynthHost::wakeCourier()
{
    if (wakeFd_ < 0) return;
    if (courierWoken_.exchange(true, std::memory_order_acq_rel)) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// Takes in what waits in the inbox, through the gate (which holds it while
// the SoundFont loads), and the releases that found no room after it.
// `wait`: after the current taker; otherwise only when nobody else is taking.
void SynthHost::takeIn(bool wait)
{
    std::unique_lock<std::mutex> taking(takeInM_, std::defer_lock);
    if (wait) taking.lock();
    else if (!taking.try_lock()) return;
    // A renderer takes what is sent: nothing to do here.
    if (renderTakes_.load()) return;
    // A renderer may be finishing its last block's intake.
    while (inboxTaken_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    SynthMessage m;
    while (inbox_.pop(m)) gate_.pass(m);
    inbox_.takeMarks([this](const SynthMessage& off) { gate_.pass(off); });
    inboxTaken_.clear(std::memory_order_release);
}

void SynthHost::setDeliveryHook(std::function<void()> hook)
{
    preload();
    std::lock_guard<std::mutex> taking(takeInM_);
    deliveryHook_ = std::move(hook);
}

void SynthHost::holdEveryLock(const std::function<void()>& whileHeld)
{
    // In the order the engine's threads take them: a recording's attach
    // (tapMutex_) takes the inbox in (takeInM_), whose taker passes each
    // message through the gate and the instrument loader, whose delivery
    // plays the queue out (renderMutex_) through the synthesizer's locks.
    // The load's end and the pacing thread's wake are taken alone.
    const std::lock_guard<std::mutex> tap(tapMutex_);
    const std::lock_guard<std::mutex> taking(takeInM_);
    const std::lock_guard<std::mutex> loadEnd(loadEndM_);
    const std::lock_guard<std::mutex> paceWake(paceWakeM_);
    const auto synthHeld = [&] {
        const std::lock_guard<std::mutex> render(renderMutex_);
        if (auto s = synth_) s->holdLocks(whileHeld);
        else whileHeld();
    };
    const auto loaderHeld = [&] {
        if (instruments_) instruments_->holdLock(synthHeld);
        else synthHeld();
    };
    gate_.holdLock(loaderHeld);
}

bool SynthHost::waitForLoad(const std::atomic<bool>& stop)
{
    preload();
    std::unique_lock<std::mutex> lock(loadEndM_);
    loadEndCv_.wait(lock, [&] { return loadEnded_ || stop.load(); });
    return loadEnded_;
}

void SynthHost::wakeLoadWaiters()
{
    // Through the lock: a waiter between its look at `stop` and its wait
    // is then waiting, and hears the notification.
    { const std::lock_guard<std::mutex> lock(loadEndM_); }
    loadEndCv_.notify_all();
}

std::shared_ptr<BuiltinSynth> SynthHost::synth()
{
    preload();
    std::call_once(joined_, [this] { if (loader_.joinable()) loader_.join(); });
    return synth_;
}

bool SynthHost::hasOutput()
{
    synth();
    return stream_ != nullptr;
}

void SynthHost::setTap(SynthTap* tap)
{
    tap_.store(tap, std::memory_order_seq_cst);
    if (tap) return;
    // A block under way may still hand its samples to the tap taken away:
    // wait for that block's end (a few milliseconds at most).
    const uint64_t seen = renders_.load(std::memory_order_seq_cst);
    if (seen % 2 == 0) return;
    while (renders_.load(std::memory_order_seq_cst) == seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// A tap attached while the SoundFont loads waits for it without holding up
// its caller: the loader attaches it as soon as the synthesizer is there,
// before anything sent meanwhile is played in. (Attach and detach are made
// under tapMutex_, one at a time.)
void SynthHost::attach(SynthTap* tap)
{
    preload();
    const std::lock_guard<std::mutex> lock(tapMutex_);
    if (!tapsNow_) {
        pendingTap_ = tap;
        return;
    }
    if (synth_) attachNow(tap);   // else nothing will render: the tap hears nothing
}

// A recording starts from a clean synthesizer: every note is switched off and
// nothing sent earlier is still queued when the tap hears its first block
// (the notes held behind an instrument still loading go with the sound-off).
// Without an audio output nothing renders the synthesizer, so while a tap is
// attached a pacing thread renders it against the monotonic clock (see
// pace(); unless tests drive it themselves, SynthRender::Manual).
void SynthHost::attachNow(SynthTap* tap)
{
    if (stream_) {
        // The output's callback takes the inbox: the sound-off goes in
        // after what waits, and the tap hears from the next block on.
        post({0, 0, 0, true});
    } else {
        {
            // What waits goes in, the sound-off after it, on the same road:
            // the instrument loader drops the notes it holds for a load
            // still under way, which would otherwise sound in the recording
            // once the load ends. (While the SoundFont loads, what waits in
            // the gate is heard from the recording's start: see preload().)
            std::lock_guard<std::mutex> taking(takeInM_);
            SynthMessage m;
            while (inbox_.pop(m)) gate_.pass(m);
            inbox_.takeMarks([this](const SynthMessage& off) { gate_.pass(off); });
            const SynthMessage soundOff{0, 0, 0, true};
            if (instruments_) instruments_->send(soundOff);
            else synth_->allSoundOff();
        }
        // Nothing renders: play the queue out now, and the reverberation of
        // earlier notes, into blocks nobody hears.
        std::lock_guard<std::mutex> lock(renderMutex_);
        const int most = static_cast<int>(synth_->sampleRate()) * MaxSettleSeconds;
        for (int done = 0; done < most; done += BlockFrames)
            if (synth_->discardRendered(BlockFrames) < SilentLevel) break;
        undelivered_ = 0;
    }
    tap->started(synth_->sampleRate());
    setTap(tap);
    if (stream_) return;
    // The tap's renderer takes what is sent from now on.
    renderTakes_.store(true);
    if (mode_ == SynthRender::Paced && !pacer_.joinable()) {
        paceStart_ = std::chrono::steady_clock::now();
        pacing_ = true;
        try {
            pacer_ = NormalThread("melvora-pacer", [this] { pace(); }, [this](const QString& what) { pacerFailed(what); });
        } catch (const std::exception& e) {
            pacerFailed(QString::fromLocal8Bit(e.what()));
        }
    }
}

void SynthHost::detach(SynthTap* tap)
{
    const std::lock_guard<std::mutex> lock(tapMutex_);
    if (pendingTap_ == tap) pendingTap_ = nullptr;
    if (tap_.load() != tap) return;
    // The pacing thread's last pass renders, for the tap, up to now.
    stopPacer();
    setTap(nullptr);
    if (!stream_) stopRendering();
}

// Nothing renders for anyone any more (no output, the tap gone): what the
// renderer still held goes into the synthesizer now, and the courier takes
// the inbox again.
void SynthHost::stopRendering()
{
    if (!renderTakes_.exchange(false)) return;
    while (inboxTaken_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    std::lock_guard<std::mutex> render(renderMutex_);
    if (synth_)
        for (size_t i = 0; i < pendingCount_; ++i) play(pending_[i]);
    pendingCount_ = 0;
    heldChannels_.store(0);
    triedAfterLoad_ = 0;
    inboxTaken_.clear(std::memory_order_release);
    wakeCourier();
}

void SynthHost::setMode(SynthRender mode)
{
    stopPacer();
    mode_ = mode;
}

void SynthHost::pump(int frames, std::vector<float>* rendered)
{
    if (!synth()) {
        if (rendered) rendered->insert(rendered->end(), static_cast<size_t>(std::max(frames, 0)) * 2, 0.0f);
        return;
    }
    // What was sent before the pump sounds from its first frame.
    takeIn(true);
    std::vector<float> block(static_cast<size_t>(BlockFrames) * 2);
    std::lock_guard<std::mutex> lock(renderMutex_);
    const int64_t start = steadyNanos();
    const double rate = synth_->sampleRate();
    int64_t done = 0;
    while (frames > 0) {
        const int n = std::min(frames, BlockFrames);
        renderAt(block.data(), n, start + static_cast<int64_t>(static_cast<double>(done) * 1e9 / rate));
        if (rendered) rendered->insert(rendered->end(), block.begin(), block.begin() + 2 * n);
        frames -= n;
        done += n;
    }
}

// Without an audio output, and with nobody pacing, the renderer is asked for
// what waits on a load: it plays what is due now (an empty block) until no
// channel waits. Otherwise the renderer's next blocks play it.
void SynthHost::settle()
{
    if (!synth()) return;
    takeIn(true);
    if (instruments_) instruments_->settle();
    for (;;) {
        const bool loading = std::any_of(wanted_.begin(), wanted_.end(), [](const auto& w) { return w.load() >= 0; });
        if (!loading && !stream_ && renderTakes_.load() && !pacing_.load()) {
            std::lock_guard<std::mutex> lock(renderMutex_);
            renderTimed(*synth_, nullptr, 0, steadyNanos(), 0, true);
        }
        if (!loading && heldChannels_.load() == 0) return;
        if (!renderTakes_.load()) return;
        if (loading) wakeCourier();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The courier: takes the inbox in whenever a sender wakes it, loads the
// instruments senders and renderers ask for, and says once that messages
// were dropped. A renderer asks without a wake: while one takes the inbox,
// the courier looks now and then as well.
void SynthHost::carry()
{
    for (;;) {
        uint64_t count = 0;
        if (wakeFd_ >= 0) {
            pollfd wake{wakeFd_, POLLIN, 0};
            const int ready = ::poll(&wake, 1, renderTakes_.load() ? CourierLookMs : -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready > 0) {
                const ssize_t n = ::read(wakeFd_, &count, sizeof count);
                if (n < 0 && errno == EINTR) continue;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));   // no eventfd: look now and then
        }
        // Up: what is sent from here on wakes it again; what was sent
        // before (and the stop) is seen now.
        courierWoken_.exchange(false, std::memory_order_acq_rel);
        if (courierStopping_.load()) return;
        for (int chan = 0; chan < 16; ++chan) {
            const int program = loadAhead_[static_cast<size_t>(chan)].exchange(-1);
            if (program < 0 || !synth_) continue;
            try {
                holdPoint("synth instrument load");
                synth_->load(chan, program);
            } catch (const std::exception& e) {
                soundLog(QStringLiteral("Built-in synthesizer: program %1 of channel %2 did not load ahead (%3)")
                             .arg(program)
                             .arg(chan + 1)
                             .arg(QString::fromLocal8Bit(e.what())));
            }
        }
        loadWanted();
        takeIn(true);
        tellOverflow();
    }
}

// A renderer met a program change whose samples are not resident: they load
// here, and the renderer selects them at its next block.
void SynthHost::loadWanted()
{
    for (int chan = 0; chan < 16; ++chan) {
        const int program = wanted_[static_cast<size_t>(chan)].load();
        if (program < 0) continue;
        try {
            holdPoint("synth instrument load");
            faultPoint("synth instrument worker");
            if (synth_) synth_->load(chan, program);
        } catch (const std::exception& e) {
            soundLog(QStringLiteral("Built-in synthesizer: program %1 of channel %2 did not load (%3)")
                         .arg(program)
                         .arg(chan + 1)
                         .arg(QString::fromLocal8Bit(e.what())));
        }
        // Not resident all the same: the channel selects it here, loading it
        // on this thread; the renderer finds the change made.
        if (synth_ && !synth_->isResidentFor(chan, program)) synth_->selectAnyway(chan, program);
        wanted_[static_cast<size_t>(chan)].store(-1);
        loadedChannels_.fetch_or(1u << chan);
    }
}

void SynthHost::tellOverflow()
{
    if (!overflowed_.exchange(false) || overflowTold_.exchange(true)) return;
    qWarning("Built-in synthesizer: messages come faster than it takes them; some notes were dropped");
}

void SynthHost::stopCourier()
{
    if (!courier_.joinable()) return;
    courierStopping_ = true;
    wakeCourier();
    courier_.join();
    takeIn(true);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
}

// What the instrument loader asks of the synthesizer (nothing renders it for
// anyone to hear while the loader is used).
bool SynthHost::Loads::selectIfReady(int chan, int program)
{
    if (!host.synth_) return true;
    return host.synth_->selectIfReady(chan, program);
}

void SynthHost::Loads::load(int chan, int program)
{
    if (host.synth_) host.synth_->load(chan, program);
}

// The audio output's callback: one block of `frames` interleaved stereo
// frames for the sound card. It takes no lock, allocates, loads and logs
// nothing and waits for nothing: it takes what was sent from the lock-free
// inbox itself and plays each message at its own frame; the tap is handed
// over through an atomic. While the output runs it is the only renderer (the
// pacing thread, a pump and the silent synthesizer's own rendering work only
// without an output).
//
// Where a block sounds comes afresh from each callback: the steady time of
// the call plus the stream's own wait to the DAC (`dacTime - currentTime`),
// never from a mapping of the stream's clock, which steps, drifts and stalls
// (cardtimeline.h). A message sent at t sounds at t + the card's latency, so
// the blocks PortAudio renders back to back where the sound system's period
// is not ours, and the block after an underrun or a stall, still place each
// note at its own time; a message the user plays sounds at the start of the
// next block.
void SynthHost::renderForOutput(float* out, int frames, double currentTime, double dacTime)
{
    renderForOutput(out, frames, currentTime, dacTime, steadyNanos());
}

void SynthHost::renderForOutput(float* out, int frames, double currentTime, double dacTime, int64_t nowNs)
{
    outputPriority_.inCallback();
    const fluid::Quiet quiet;
    BuiltinSynth* synth = rendering_.load(std::memory_order_acquire);
    if (!synth || frames <= 0) {
        std::fill(out, out + 2 * static_cast<size_t>(std::max(frames, 0)), 0.0f);
        return;
    }
    const CardTimeline::Block placed = card_.place(nowNs, currentTime, dacTime, frames, synth->sampleRate());
    renders_.fetch_add(1, std::memory_order_seq_cst);
    SynthTap* tap = tap_.load(std::memory_order_seq_cst);
    renderTimed(*synth, out, frames, placed.startNs, placed.latencyNs, false);
    if (tap) tap->rendered(out, frames);
    renders_.fetch_add(1, std::memory_order_release);
}

void SynthHost::cardStarted(double reportedLatencySeconds, int blockFrames, double rate)
{
    card_.start(static_cast<int64_t>(std::llround(std::max(reportedLatencySeconds, 0.0) * 1e9)), blockFrames, rate);
}

SynthHost::CardClock SynthHost::cardClock() const
{
    return {card_.latencyNs(), card_.learnt()};
}

void SynthHost::renderAt(float* out, int frames, int64_t startNs)
{
    if (!synth_) {
        std::fill(out, out + 2 * static_cast<size_t>(std::max(frames, 0)), 0.0f);
        return;
    }
    renders_.fetch_add(1, std::memory_order_seq_cst);
    SynthTap* tap = tap_.load(std::memory_order_seq_cst);
    const fluid::Quiet quiet;
    renderTimed(*synth_, out, frames, startNs, 0, true);
    undelivered_ = 0;
    if (tap) tap->rendered(out, frames);
    renders_.fetch_add(1, std::memory_order_release);
}

// Takes in what waits in the inbox (behind what is still pending) and renders
// the block in pieces, split where the next message is due.
void SynthHost::renderTimed(BuiltinSynth& synth, float* out, int frames, int64_t startNs, int64_t latencyNs,
                            bool waitForTurn)
{
    if (renderTakes_.load(std::memory_order_relaxed) && !inboxTaken_.test_and_set(std::memory_order_acquire)) {
        SynthMessage m;
        while (pendingCount_ < PendingSize && inbox_.pop(m)) pending_[pendingCount_++] = m;
        // The releases that found no room in the inbox (at most a sound-off
        // per channel and one of everything), after what came before them;
        // with the storage full they stay marked for a later block.
        if (pendingCount_ + MarkRoom <= PendingSize)
            inbox_.takeMarks([this](SynthMessage off) { pending_[pendingCount_++] = off; });   // due at once (sent at 0)
        inboxTaken_.clear(std::memory_order_release);
    }
    // Channels whose instrument has loaded meanwhile try their change again.
    if (const uint32_t loaded = loadedChannels_.exchange(0, std::memory_order_acquire)) {
        heldChannels_.fetch_and(~loaded, std::memory_order_relaxed);
        triedAfterLoad_ |= loaded;
    }
    const double rate = synth.sampleRate();
    uint32_t held = heldChannels_.load(std::memory_order_relaxed);
    const auto frameOf = [&](const SynthMessage& m) -> int64_t {
        if (m.sentAt == 0) return 0;
        const int64_t due = m.sentAt + (m.live ? 0 : latencyNs);
        return static_cast<int64_t>(std::floor(static_cast<double>(due - startNs) * 1e-9 * rate));
    };
    // Without the turn at the synthesizer (another thread makes a call into
    // it for a moment) every message waits for the next block: on the audio
    // output that block comes a block's time later. A renderer ahead of the
    // clock renders its next block at once, and a message held to it would
    // sound late by every block rendered while the other call lasted: it
    // waits for the turn instead.
    bool turn = true;
    if (waitForTurn) synth.waitForTurn();
    else turn = synth.takeTurn();
    size_t kept = 0;
    if (turn) {
        // What the user plays goes first, at the block's start, ahead of the
        // song's messages not due yet; in its own order, behind what is due
        // now or a sound-off sent before it, and on a channel held for its
        // instrument behind that.
        bool behind = false;
        for (size_t i = 0; i < pendingCount_; ++i) {
            const SynthMessage m = pending_[i];
            const uint32_t chanBit = m.soundOff ? 0xFFFFu : 1u << (m.status & 0x0F);
            if (behind || !m.live || (held & chanBit) || frameOf(m) > 0) {
                pending_[kept++] = m;
                if (m.soundOff) behind = true;
                else if (!m.live && frameOf(m) <= 0) behind = true;
                else if (m.live && !(held & chanBit)) behind = true;
                continue;
            }
            if (!applyAt(synth, m)) {
                // Its channel waits for the samples.
                pending_[kept++] = m;
                held |= chanBit;
            }
        }
        pendingCount_ = kept;
    }
    int done = 0;
    kept = 0;
    // A message is kept for a later block: so is every one after it.
    bool later = !turn;
    for (size_t i = 0; i < pendingCount_; ++i) {
        const SynthMessage m = pending_[i];
        // A sound-off waits behind every held channel's notes, as their
        // releases do; what follows it waits with it.
        const uint32_t chanBit = m.soundOff ? 0xFFFFu : 1u << (m.status & 0x0F);
        if (later || (held & chanBit)) {
            pending_[kept++] = m;
            if (m.soundOff) later = true;
            continue;
        }
        const int64_t frame = frameOf(m);
        if (frame > 0 && frame >= frames) {
            pending_[kept++] = m;
            later = true;
            continue;
        }
        // In order: never before what came before it.
        const int at = static_cast<int>(std::clamp<int64_t>(frame, done, frames));
        if (out && at > done) {
            synth.render(out + 2 * static_cast<size_t>(done), at - done);
            done = at;
        }
        if (!applyAt(synth, m)) {
            // Its channel waits for the samples.
            pending_[kept++] = m;
            held |= chanBit;
        }
    }
    pendingCount_ = kept;
    if (out && done < frames) synth.render(out + 2 * static_cast<size_t>(done), frames - done);
    if (turn) synth.endTurn();
    if (out) {
        float peak = 0;
        for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i) peak = std::max(peak, std::abs(out[i]));
        const auto n = static_cast<uint64_t>(frames);
        quietFrames_.store(peak < QuietLevel ? quietFrames_.load(std::memory_order_relaxed) + n : 0,
                           std::memory_order_relaxed);
        renderRate_.store(rate, std::memory_order_relaxed);
        renderedFrames_.fetch_add(n, std::memory_order_release);
    }
}

double SynthHost::renderedSeconds() const
{
    return static_cast<double>(renderedFrames_.load(std::memory_order_acquire)) / renderRate_.load();
}

double SynthHost::quietSeconds() const
{
    return static_cast<double>(quietFrames_.load(std::memory_order_relaxed)) / renderRate_.load();
}

// One message into the synthesizer from its renderer; false when it must
// wait (a program change whose samples are not resident holds its channel).
bool SynthHost::applyAt(BuiltinSynth& synth, const SynthMessage& m)
{
    if (m.soundOff) {
        synth.allSoundOffInTurn();
        return true;
    }
    if ((m.status & 0xF0) != 0xC0) {
        synth.playInTurn(m.status, m.data1, m.data2);
        return true;
    }
    const int chan = m.status & 0x0F;
    const uint32_t bit = 1u << chan;
    switch (synth.selectWithoutWaiting(chan, m.data1 & 0x7F)) {
    case BuiltinSynth::Selection::Made:
        triedAfterLoad_ &= ~bit;
        return true;
    case BuiltinSynth::Selection::NotResident: break;
    }
    if (triedAfterLoad_ & bit) {
        // Loaded and still not resident: the courier has selected it on the
        // channel (see loadWanted).
        triedAfterLoad_ &= ~bit;
        return true;
    }
    // The courier loads it (a sender asked for it already, or the courier
    // finds it at its next look): no system call here.
    heldChannels_.fetch_or(bit, std::memory_order_relaxed);
    wanted_[static_cast<size_t>(chan)].store(m.data1 & 0x7F);
    return false;
}

// A message into the synthesizer. What nothing renders (no audio output
// and no tap) waits in FluidSynth's queue until the queue overflows
// ("Ringbuffer full", message after message, notes and resets lost). A
// silent synthesizer therefore starts no note (nobody would hear it; a
// recording starts from silence anyway) and plays the rest of what it is
// sent (instruments, controllers, releases, resets) out every few
// messages, into a block nobody hears.
void SynthHost::deliver(const SynthMessage& m)
{
    const bool noteOn = !m.soundOff && (m.status & 0xF0) == 0x90 && (m.data2 & 0x7F) != 0;
    if (!stream_ && noteOn && !tapped()) return;
    play(m);
    if (stream_ || ++undelivered_ < ConsumeEvery) return;
    std::lock_guard<std::mutex> render(renderMutex_);
    if (tapped()) return;   // the tap's renderer plays the queue
    synth_->discardRendered(ConsumeFrames);
    undelivered_ = 0;
}

bool SynthHost::tapped()
{
    return tap_.load() != nullptr;
}

// Without an audio output the pacing thread renders, in real time, what
// is due since it started. It wakes every PaceInterval; the messages sent
// meanwhile carry their time of sending and sound from there (to
// FluidSynth's 64 frames), so the recording keeps their timing however
// seldom the thread wakes.
void SynthHost::pace()
{
    faultPoint("synth pacer");
    std::vector<float> block(static_cast<size_t>(BlockFrames) * 2);
    const int64_t start =
        std::chrono::duration_cast<std::chrono::nanoseconds>(paceStart_.time_since_epoch()).count();
    const double rate = synth_->sampleRate();
    int64_t done = 0;
    for (;;) {
        // The pass after the stop renders up to the moment of the stop.
        const bool last = !pacing_;
        // After a stall the thread catches up.
        const auto due = static_cast<int64_t>(static_cast<double>(steadyNanos() - start) * 1e-9 * rate);
        {
            std::lock_guard<std::mutex> render(renderMutex_);
            while (done < due) {
                const int n = static_cast<int>(std::min<int64_t>(due - done, BlockFrames));
                renderAt(block.data(), n, start + static_cast<int64_t>(static_cast<double>(done) * 1e9 / rate));
                done += n;
            }
        }
        if (last) break;
        std::unique_lock<std::mutex> lock(paceWakeM_);
        paceWake_.wait_for(lock, PaceInterval, [this] { return !pacing_; });
    }
}

// The pacing thread ended on an error: what is sent goes to the courier
// again, and the recording it rendered for hears no more.
void SynthHost::pacerFailed(const QString& what)
{
    stopRendering();
    reportSoundDeviceFailure(
        QStringLiteral("Built-in synthesizer: rendering for the recording stopped (%1); the recording fails").arg(what));
    // The recording hears of it: what it holds is not the take. (Its detach
    // waits for this thread, so the tap is still there.)
    if (SynthTap* tap = tap_.load()) tap->renderingFailed(what);
}

void SynthHost::play(const SynthMessage& m)
{
    if (m.soundOff) synth_->allSoundOff();
    else synth_->send(m.status, m.data1, m.data2);
}

void SynthHost::stopPacer()
{
    {
        std::lock_guard<std::mutex> lock(paceWakeM_);
        pacing_ = false;
    }
    paceWake_.notify_all();
    if (pacer_.joinable()) pacer_.join();
}

void SynthHost::start()
{
    routeSoundLibraryMessages();
    double rate = PreferredRate;
    PaStreamParameters out{};
    bool haveOutput = false;
    if (startPortAudio() == paNoError) {
        paReady_ = true;
        const PaDeviceIndex dev = chosenOutputDevice();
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
        // The frames the sound system gives at each of its periods, whatever
        // their number: a fixed block that does not divide the period would
        // add a block of latency (the messages are placed at their own frames
        // inside any block).
        PaError err = Pa_OpenStream(&stream_, nullptr, &out, rate, paFramesPerBufferUnspecified, paNoFlag,
                                    &outputCallback, this);
        if (err == paNoError) {
            outputPriority_.opened(stream_, out.device);
            const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
            cardStarted(info ? info->outputLatency : 0.0, static_cast<int>(rate / 100.0), rate);
        }
        if (err == paNoError) err = Pa_StartStream(stream_);
        if (err != paNoError) {
            reportSoundDeviceFailure(QStringLiteral("Built-in synthesizer: audio output unavailable (%1); running silent")
                                         .arg(QString::fromLocal8Bit(Pa_GetErrorText(err))));
            if (stream_) Pa_CloseStream(stream_);
            stream_ = nullptr;
            outputPriority_.closed();
        } else {
            qInfo("Built-in synthesizer: playing at %.0f Hz, in the sound system's periods", rate);
        }
    } else {
        qInfo("Built-in synthesizer: no audio output device; running silent");
    }
}

// ---- The engine as the rest of the program reaches it (backends.h)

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

std::shared_ptr<BuiltinSynth> builtinSynth() { return SynthHost::instance().synth(); }
bool builtinSynthHasOutput() { return SynthHost::instance().hasOutput(); }
void attachSynthTap(SynthTap* tap) { SynthHost::instance().attach(tap); }
bool builtinSynthFailed() { return SynthHost::instance().failed(); }
void detachSynthTap(SynthTap* tap) { SynthHost::instance().detach(tap); }
void reserveSynthHost() { SynthHost::instance(); }
void setSynthRender(SynthRender mode) { SynthHost::instance().setMode(mode); }
void pumpBuiltinSynth(int frames, std::vector<float>* rendered) { SynthHost::instance().pump(frames, rendered); }

} // namespace melvora
