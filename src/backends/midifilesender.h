// A MIDI file's messages on their way into the built-in synthesizer, on the
// road a song's run takes: each goes into the synthesizer's lock-free inbox
// with its own time of sending (where it stands in the file, from the moment
// the file started), and whatever renders the synthesizer (the sound card's
// callback, the pacing thread, a pump) plays it at that time plus the card's
// latency. The file was read once, before; nothing here reads, and the
// renderer sees only the messages of its block.
//
// On the real clock a thread of the sender's own posts the messages a little
// ahead of their time (SendAhead), so a wake that comes late costs nothing;
// it asks for real-time priority as the song's timing thread does, without
// waiting for the answer. Between two sends it allocates nothing and takes
// no lock another thread holds. On virtual time (tests) the program clock's
// own actions post them, each at its time, on the thread the clock runs on.
//
// Before the file's first message the synthesizer's 16 channels are set as a
// fresh synthesizer has them (the instrument, the controllers and the
// pitch-bend range a General MIDI player starts from), so the file plays
// with what it sets itself; a start inside the file sends the instruments
// and controllers in force there first, not its notes.
#pragma once

#include "backends/midifiletiming.h"
#include "backends/builtinsynth.h"
#include "platform/normalthread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace melvora {

class MidiFileSender {
public:
    // How far ahead of its time a message goes into the inbox.
    static constexpr std::chrono::milliseconds SendAhead{30};
    // On the real clock the file's start is set this far ahead of the moment
    // it is asked for: what the start sets going (the preparation's last
    // release of instruments no longer wanted, a call into the synthesizer
    // on another thread) is over before its first notes, which then never
    // wait a block for their turn at the synthesizer.
    static constexpr std::chrono::milliseconds StartLead{40};
    // At most this many messages go in at once; more due at one moment (a
    // damaged file, thousands at one tick) follow a moment later, leaving
    // the inbox room.
    static constexpr size_t MostAtOnce = 2048;

    explicit MidiFileSender(std::shared_ptr<const MidiFileTiming> file);
    ~MidiFileSender();
    MidiFileSender(const MidiFileSender&) = delete;
    MidiFileSender& operator=(const MidiFileSender&) = delete;

    // The instruments a start makes resident besides the file's own: those
    // the channels start from (the piano, the standard drum kit).
    static std::vector<int> startingInstruments();

    // Sends the file from `fromMs` up to (not including) `toMs`: the opening
    // messages and those due first go in before this returns, the rest as
    // they come due. Returns the steady time (nanoseconds) at which `fromMs`
    // is sent (StartLead from now), 0 on virtual time (each message is sent when the program
    // clock reaches it). A start while sending stops the sending first.
    int64_t start(double fromMs, double toMs);
    // No further message goes in (those already in still play); returns once
    // the sending thread has ended.
    void stop();
    // Whether every message up to the end asked for has gone in.
    bool sentAll() const { return next_.load() >= end_; }

    // Tests: every file that starts from now on sends all its messages at
    // once, each with its time, and `started` hears the steady time its
    // time 0 stands for; empty to send them as they come due again.
    static void sendWhole(std::function<void(int64_t zeroNs)> started);

private:
    struct Token {};
    void opening();
    void sendDue(int64_t uptoNs);
    void run();
    void raisePriority();
    void scheduleOnClock(std::weak_ptr<Token> token);
    int64_t stampOf(size_t i) const;

    std::shared_ptr<const MidiFileTiming> file_;
    // The run under way: the messages from first_ to end_ are sent, next_
    // the next of them; the opening ones go first.
    std::vector<SynthMessage> opening_;
    size_t first_ = 0;
    std::atomic<size_t> next_{0};
    size_t end_ = 0;
    double fromMs_ = 0;
    int64_t zeroNs_ = 0;     // the steady time of fromMs_ (real clock)
    double zeroClock_ = 0;   // the program clock's time of fromMs_ (virtual time)
    bool stamped_ = true;    // real clock: messages carry their time; virtual: sent when due
    int64_t aheadNs_ = 0;

    std::mutex wakeM_;
    std::condition_variable wake_;
    bool stopping_ = false;
    NormalThread thread_;
    std::atomic<int> tid_{0};   // the sending thread's, for the priority helper (-1: none to come)
    NormalThread priority_;
    std::shared_ptr<Token> token_;   // virtual time: the clock's actions of this run
};

} // namespace melvora
