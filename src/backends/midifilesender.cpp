#include "backends/midifilesender.h"

#include "backends/synthhost.h"
#include "platform/clock.h"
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

struct Whole {
    std::mutex m;
    std::function<void(int64_t)> started;
};
Whole& whole()
{
    static Whole w;
    return w;
}

constexpr int64_t NanosPerMs = 1'000'000;

} // namespace

MidiFileSender::MidiFileSender(std::shared_ptr<const MidiFileTiming> file) : file_(std::move(file)) {}

MidiFileSender::~MidiFileSender()
{
    stop();
}

std::vector<int> MidiFileSender::startingInstruments()
{
    return {instrumentId(0, 0), instrumentId(128, 0)};
}

void MidiFileSender::sendWhole(std::function<void(int64_t zeroNs)> started)
{
    const std::lock_guard lock(whole().m);
    whole().started = std::move(started);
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
    stopping_ = false;
    SynthHost& host = SynthHost::instance();

    std::function<void(int64_t)> started;
    {
        const std::lock_guard lock(whole().m);
        started = whole().started;
    }
    aheadNs_ = started ? std::numeric_limits<int64_t>::max() / 4
                       : std::chrono::duration_cast<std::chrono::nanoseconds>(SendAhead).count();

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
    zeroNs_ = steadyNanos() + std::chrono::duration_cast<std::chrono::nanoseconds>(StartLead).count();
    for (SynthMessage m : opening_) {
        m.sentAt = zeroNs_;
        host.post(m);
    }
    sendDue(steadyNanos() + aheadNs_);
    if (started) started(zeroNs_ - static_cast<int64_t>(std::llround(fromMs * NanosPerMs)));
    if (sentAll()) return zeroNs_;
    tid_ = 0;
    try {
        thread_ = NormalThread("melvora-midfile", [this] { run(); });
    } catch (const std::exception& e) {
        soundLog(QStringLiteral("MIDI file player: no thread to send the file (%1); it stops here")
                     .arg(QString::fromLocal8Bit(e.what())));
        next_ = end_;
        return zeroNs_;
    }
    try {
        priority_ = NormalThread("melvora-midirt", [this] { raisePriority(); });
    } catch (const std::exception&) {
        // The file is sent at the ordinary priority.
    }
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

void MidiFileSender::run()
{
    tid_.store(static_cast<int>(gettid()));
    tid_.notify_all();
    for (;;) {
        const size_t before = next_.load(std::memory_order_relaxed);
        const int64_t now = steadyNanos();
        sendDue(now + aheadNs_);
        const size_t after = next_.load(std::memory_order_relaxed);
        if (after >= end_) return;
        // Next: when the next message is due to go in; a moment later when
        // as many as go in at once have just gone in.
        const int64_t wakeNs = after - before >= MostAtOnce ? now + NanosPerMs : stampOf(after) - aheadNs_;
        std::unique_lock lock(wakeM_);
        wake_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wakeNs)),
                         [this] { return stopping_; });
        if (stopping_) return;
    }
}

// Asked by a helper, so that the sending thread never waits for the answer.
void MidiFileSender::raisePriority()
{
    tid_.wait(0);
    const int tid = tid_.load();
    if (tid <= 0) return;
    soundLog(QStringLiteral("MIDI file player: the file is sent at %1").arg(raiseThreadPriorityOf(tid).describe()));
}

void MidiFileSender::stop()
{
    token_.reset();
    {
        const std::lock_guard lock(wakeM_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    int none = 0;
    if (tid_.compare_exchange_strong(none, -1)) tid_.notify_all();
    if (priority_.joinable()) priority_.join();
    next_ = end_;
}

} // namespace melvora
