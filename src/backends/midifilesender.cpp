#include "backends/midifilesender.h"

#include "backends/synthhost.h"
#include "platform/clock.h"
#include "platform/faultpoint.h"
#include "platform/realtime.h"
#include "platform/soundlog.h"

#include <algorithm>
#include <limits>
#include <unistd.h>

namespace melvora {

namespace {

int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int64_t NanosPerMs = 1'000'000;

} // namespace

// The one thread that sends the files on the real clock, kept from the
// first file to the program's end (never destroyed: the end stops it).
// Its lock is held while it sends a batch, and by a start or a stop only to
// add or remove a file; its priority is asked for once, by a helper whose
// answer nobody waits for but the program's end.
struct SendingThread {
    std::mutex m;
    std::condition_variable wake;
    std::vector<MidiFileSender*> files;
    bool stopping = false;
    bool started = false;
    NormalThread thread;
    std::atomic<int> tid{0};   // the thread's, for the helper (-1: none to come)
    NormalThread priority;
    bool asked = false;        // the helper has its answer (under m)

    static SendingThread& instance()
    {
        static auto* t = new SendingThread;
        return *t;
    }

    // Under m. False when no thread can be had.
    bool ensure()
    {
        if (started) return !stopping;
        if (stopping) return false;
        try {
            thread = NormalThread("melvora-midfile", [this] { run(); });
        } catch (const std::exception& e) {
            soundLog(QStringLiteral("MIDI file player: no thread to send the file (%1); it stops here")
                         .arg(QString::fromLocal8Bit(e.what())));
            return false;
        }
        started = true;
        try {
            priority = NormalThread("melvora-midirt", [this] { raise(); });
        } catch (const std::exception&) {
            // The files are sent at the ordinary priority.
        }
        return true;
    }

    void run()
    {
        tid.store(static_cast<int>(gettid()));
        tid.notify_all();
        std::unique_lock lock(m);
        for (;;) {
            if (stopping) return;
            if (asked && priority.joinable()) priority.join();   // it has answered: no wait

            const int64_t now = steadyNanos();
            int64_t next = std::numeric_limits<int64_t>::max();
            for (size_t i = 0; i < files.size();) {
                const int64_t at = files[i]->sendFromThread(now);
                if (at == 0) {
                    files[i]->onThread_ = false;
                    files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                next = std::min(next, at);
                ++i;
            }
            if (files.empty()) wake.wait(lock);
            else
                wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
        }
    }

    void raise()
    {
        tid.wait(0);
        if (const int t = tid.load(); t > 0)
            soundLog(QStringLiteral("MIDI file player: files are sent at %1").arg(raiseThreadPriorityOf(t).describe()));
        // Answered: the sending thread joins the helper (at once) on its next turn.
        {
            const std::lock_guard lock(m);
            asked = true;
        }
        wake.notify_all();
    }

    void shutDown()
    {
        {
            const std::lock_guard lock(m);
            stopping = true;
            for (MidiFileSender* f : files) f->onThread_ = false;
            files.clear();
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
        int none = 0;
        if (tid.compare_exchange_strong(none, -1)) tid.notify_all();
        if (priority.joinable()) priority.join();
    }
};

MidiFileSender::MidiFileSender(std::shared_ptr<const MidiFileTiming> file) : file_(std::move(file)) {}

MidiFileSender::~MidiFileSender()
{
    stop();
}

std::vector<int> MidiFileSender::startingInstruments()
{
    return {instrumentId(0, 0), instrumentId(128, 0)};
}

// The channels as a General MIDI player starts them, then (a start inside
// the file) what the file has set on them before it: its instrument
// changes, bank selects and parameter entries in their order, and of every
// other controller, pitch bend and channel pressure the last value.
void MidiFileSender::opening()
{
    opening_.clear();
    const auto put = [this](int status, int data1, int data2) {
        opening_.push_back({static_cast<uint8_t>(status), static_cast<uint8_t>(data1), static_cast<uint8_t>(data2),
                            false, 0});
    };
    for (int chan = 0; chan < 16; ++chan) {
        const int cc = 0xB0 | chan;
        put(cc, 121, 0);              // the controllers reset
        put(cc, 0, 0);                // bank 0
        put(cc, 32, 0);
        put(0xC0 | chan, 0, 0);       // the piano; the standard kit on the drum channel
        put(cc, 7, 100);              // volume, pan and balance at their starts
        put(cc, 10, 64);
        put(cc, 8, 64);
        put(cc, 91, 0);               // no reverb, no chorus
        put(cc, 93, 0);
        put(0xE0 | chan, 0, 64);      // the pitch wheel centred, its range two semitones
        put(cc, 101, 0);
        put(cc, 100, 0);
        put(cc, 6, 2);
        put(cc, 38, 0);
        put(cc, 101, 127);
        put(cc, 100, 127);
    }
    const auto& messages = file_->messages;
    std::vector<char> seen(16 * 130, 0);
    std::vector<size_t> kept;
    for (size_t i = first_; i-- > 0;) {
        const MidiFileMessage& m = messages[i];
        const int chan = m.status & 0x0F;
        int key = -1;
        switch (m.status & 0xF0) {
        case 0xC0: break;
        case 0xB0:
            switch (m.data1) {
            case 0: case 32: case 6: case 38: case 96: case 97: case 98: case 99: case 100: case 101: break;
            case 120: case 123: case 124: case 125: case 126: case 127: continue;   // about notes
            default: key = m.data1;
            }
            break;
        case 0xE0: key = 128; break;
        case 0xD0: key = 129; break;
        default: continue;   // notes and their pressure
        }
        if (key >= 0) {
            char& s = seen[static_cast<size_t>(chan * 130 + key)];
            if (s) continue;
            s = 1;
        }
        kept.push_back(i);
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        const MidiFileMessage& m = messages[*it];
        put(m.status, m.data1, m.data2);
    }
}

int64_t MidiFileSender::stampOf(size_t i) const
{
    return zeroNs_ + static_cast<int64_t>(std::llround((file_->messages[i].ms - fromMs_) * NanosPerMs));
}

int64_t MidiFileSender::start(double fromMs, double toMs)
{
    stop();
    const auto& messages = file_->messages;
    const auto byTime = [](const MidiFileMessage& m, double ms) { return m.ms < ms; };
    first_ = static_cast<size_t>(std::lower_bound(messages.begin(), messages.end(), fromMs, byTime) - messages.begin());
    end_ = static_cast<size_t>(
        std::upper_bound(messages.begin(), messages.end(), toMs,
                         [](double ms, const MidiFileMessage& m) { return ms < m.ms; })
        - messages.begin());
    end_ = std::max(end_, first_);
    fromMs_ = fromMs;
    opening();
    next_ = first_;
    SynthHost& host = SynthHost::instance();

    aheadNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(SendAhead).count();

    if (programClock().virtualTime()) {
        // The clock's actions send each message when it is due, stamped then.
        stamped_ = false;
        zeroClock_ = programClock().now();
        for (const SynthMessage& m : opening_) host.post(m);
        token_ = std::make_shared<Token>();
        sendDue(0);
        if (!sentAll()) scheduleOnClock(token_);
        return 0;
    }
    stamped_ = true;
    zeroNs_ = steadyNanos();
    for (SynthMessage m : opening_) {
        m.sentAt = zeroNs_;
        host.post(m);
    }
    // What is due first (the file's first tick, the send-ahead's span after
    // it) goes in here: the file's start never waits for the sending thread's
    // first wake.
    sendDue(zeroNs_ + aheadNs_);
    holdPoint("midi file started");
    if (sentAll()) return zeroNs_;
    SendingThread& t = SendingThread::instance();
    {
        const std::lock_guard lock(t.m);
        if (!t.ensure()) {
            next_ = end_;
            return zeroNs_;
        }
        t.files.push_back(this);
        onThread_ = true;
    }
    t.wake.notify_all();
    return zeroNs_;
}

// Posts the messages due by `uptoNs` (real clock: their steady time; on
// virtual time every message up to the program clock's time), at most
// MostAtOnce of them.
void MidiFileSender::sendDue(int64_t uptoNs)
{
    SynthHost& host = SynthHost::instance();
    const auto& messages = file_->messages;
    size_t i = next_.load(std::memory_order_relaxed);
    const size_t last = std::min(end_, i + MostAtOnce);
    const double clockMs = stamped_ ? 0.0 : fromMs_ + (programClock().now() - zeroClock_) * 1000.0;
    for (; i < last; ++i) {
        SynthMessage m{messages[i].status, messages[i].data1, messages[i].data2, false, 0};
        if (stamped_) {
            m.sentAt = stampOf(i);
            if (m.sentAt > uptoNs) break;
        } else if (messages[i].ms > clockMs + 1e-6) {
            break;
        }
        host.post(m);
    }
    next_.store(i, std::memory_order_release);
}

void MidiFileSender::scheduleOnClock(std::weak_ptr<Token> token)
{
    auto* clock = dynamic_cast<VirtualClock*>(&programClock());
    if (!clock) return;
    const size_t i = next_.load();
    if (i >= end_) return;
    const double due = std::max(zeroClock_ + (file_->messages[i].ms - fromMs_) / 1000.0, clock->now());
    clock->at(due, [this, token] {
        if (token.expired()) return;   // stopped, or started again
        sendDue(0);
        scheduleOnClock(token);
    });
}

int64_t MidiFileSender::sendFromThread(int64_t nowNs)
{
    const size_t before = next_.load(std::memory_order_relaxed);
    sendDue(nowNs + aheadNs_);
    const size_t after = next_.load(std::memory_order_relaxed);
    if (after >= end_) return 0;
    // Next: when the next message is due to go in; a moment later when as
    // many as go in at once have just gone in.
    return after - before >= MostAtOnce ? nowNs + NanosPerMs : stampOf(after) - aheadNs_;
}

double MidiFileSender::lastMs() const
{
    return end_ > first_ ? file_->messages[end_ - 1].ms : -1.0;
}

void MidiFileSender::stop()
{
    token_.reset();
    SendingThread& t = SendingThread::instance();
    {
        const std::lock_guard lock(t.m);
        if (onThread_) {
            t.files.erase(std::remove(t.files.begin(), t.files.end(), this), t.files.end());
            onThread_ = false;
        }
    }
    next_ = end_;
}

void MidiFileSender::shutDown()
{
    SendingThread::instance().shutDown();
}

} // namespace melvora
