// Real-time priority for the callback thread of a PortAudio stream (the
// built-in synthesizer's output, a capture, a file player), as the song's
// timing thread gets it: on an ALSA stream PortAudio's own option when the
// kernel grants this process real-time scheduling (it gives the thread
// SCHED_FIFO priority 1, which is then raised to the timing thread's
// priority, so no stream runs below its own timing thread); otherwise the
// program's realtime module (SCHED_FIFO, else RealtimeKit) applied to the
// callback's thread. The callback only notes its thread id, on its first
// call, with one atomic store and wake: a helper thread of the ordinary class
// asks for the priority and writes once to the sound log what the stream got.
// Where nothing is granted the stream runs at the ordinary class, as before.
#pragma once

#include "platform/normalthread.h"

#include <QString>

#include <atomic>
#include <portaudio.h>

namespace melvora {

// What the callback's thread `tid` runs at, raised to the program's
// real-time priority for sound (the timing thread's) where it is below it;
// `grantedBy` names who made it real-time already, if anyone. One line for
// the sound log, e.g. "real-time priority 10 (SCHED_FIFO), raised from
// priority 1 (PortAudio's ALSA real-time scheduling)".
QString raiseStreamThread(int tid, const QString& grantedBy);

class StreamPriority {
public:
    // `stream` names the stream in the sound log ("Capture", ...).
    explicit StreamPriority(const char* stream) : name_(stream) {}
    ~StreamPriority() { closed(); }
    StreamPriority(const StreamPriority&) = delete;
    StreamPriority& operator=(const StreamPriority&) = delete;

    // After Pa_OpenStream on `device`, before Pa_StartStream.
    void opened(PaStream* stream, PaDeviceIndex device);
    // First thing in each call of the stream's callback.
    void inCallback()
    {
        if (tid_.load(std::memory_order_relaxed) == 0) noteThread();
    }
    // After the stream has stopped (or failed to start): waits for the
    // helper, which may be waiting for RealtimeKit's answer.
    void closed();
    // Before the stream stops: whether closed() returns at once, because no
    // callback came (none that comes from now on asks for anything) or the
    // helper has its answer. Where it would wait, the stream's callback
    // thread must live on until it returns: the request names that thread's
    // id, which the system may give to another thread once it has ended.
    bool answered();

private:
    void noteThread();
    void ask();
    const char* name_;
    bool alsaOption_ = false;
    std::atomic<int> tid_{0};   // 0: no callback yet; -1: closed before one
    std::atomic<bool> asked_{false};   // the helper has its answer
    NormalThread helper_;
};

} // namespace melvora
