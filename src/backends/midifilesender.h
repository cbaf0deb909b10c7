// A MIDI file's messages on their way into the built-in synthesizer, on the
// road a song's run takes: each goes into the synthesizer's lock-free inbox
// with its own time of sending (where it stands in the file, from the moment
// the file started), and whatever renders the synthesizer (the sound card's
// callback, the pacing thread, a pump) plays it at that time plus the card's
// latency. The file was read once, before; nothing here reads, and the
// renderer sees only the messages of its block.
//
// On the real clock one sending thread, started with the first file and
// kept until the program ends, posts the messages of every file that plays
// a little ahead of their time (SendAhead), so a wake that comes late costs
// nothing. It asks once for real-time priority as the song's timing thread
// does, through a helper, without waiting for the answer; a start, a stop
// or a file's end never waits for that answer either. Between two sends it
// allocates nothing and takes no lock another thread holds for longer than
// it takes to add or remove a file. On virtual time (tests) the program
// clock's own actions post them, each at its time, on the thread the clock
// runs on.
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
    // is sent (now), 0 on virtual time (each message is sent when the
    // program clock reaches it). A start while sending stops the sending
    // first.
    int64_t start(double fromMs, double toMs);
    // No further message goes in (those already in still play); returns once
    // the sending thread has let the file go (it never waits for more than
    // the sending of one batch).
    void stop();
    // Whether every message up to the end asked for has gone in.
    bool sentAll() const { return next_.load() >= end_; }
    // The time (milliseconds into the file) of the last message this start
    // sends; -1 when it sends none.
    double lastMs() const;

    // The end of the program: the sending thread ends (every file stopped
    // before), and the helper that asked for its priority is waited for.
    static void shutDown();

private:
    struct Token {};
    friend struct SendingThread;
    void opening();
    void sendDue(int64_t uptoNs);
    // The sending thread's part, under its lock: sends what is due and
    // returns the steady time of the next wake (0: sent all).
    int64_t sendFromThread(int64_t nowNs);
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

    bool onThread_ = false;   // handed to the sending thread (under its lock)
    std::shared_ptr<Token> token_;   // virtual time: the clock's actions of this run
};

} // namespace melvora
