// The built-in synthesizer: FluidSynth playing the General MIDI SoundFont the
// system installs. It renders on demand, so the same object serves the audio
// output (which pulls blocks from its callback) and tests (which render
// offline and look at the samples).
#pragma once

#include "platform/normalthread.h"

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _fluid_synth_t fluid_synth_t;
class QByteArray;

namespace melvora {

class BuiltinSynth {
public:
    // Creates a synthesizer at the given sample rate and loads the SoundFont
    // (see soundFontPath()). valid() is false when no SoundFont could be loaded;
    // the synthesizer then accepts messages and renders silence.
    explicit BuiltinSynth(double sampleRate = 44100.0);
    ~BuiltinSynth();
    BuiltinSynth(const BuiltinSynth&) = delete;
    BuiltinSynth& operator=(const BuiltinSynth&) = delete;

    bool valid() const;
    double sampleRate() const;
    QString soundFont() const;          // the file loaded, empty when none

    // One short message (status with channel nibble, two data bytes).
    // Thread-safe: the audio callback may be rendering meanwhile.
    void send(uint8_t status, uint8_t data1, uint8_t data2);
    // Silences every sounding note on all 16 channels.
    void allSoundOff();

    // Instruments (bank * 128 + program; drum kits bank 128) whose samples are
    // to be resident before anything selects them. Only the samples of the
    // instruments in use stay in memory: a channel's instrument, and those
    // prepared last. Loading happens on the caller's thread and never holds
    // up rendering; the call returns when the samples are there. The
    // instruments prepared by an earlier call and not listed now are let go
    // (a channel playing one keeps it). Thread-safe. A `stop` turned true
    // (by another thread) ends the loading after the instrument under way:
    // the rest load when a program change selects them.
    void prepare(const std::vector<int>& instruments, const std::atomic<bool>* stop = nullptr);
    // Whether the samples of an instrument are resident and kept for it
    // (prepared, loaded for a program change still to come, or one every
    // channel starts with).
    bool isPrepared(int instrument) const;

    // A program change in two halves, for callers that must not wait: load()
    // makes resident what a program change of the channel would select now
    // (slow; any thread), selectIfReady() makes the change only when that is
    // resident (or needs nothing), and never waits for a load. send() does
    // both on the caller's thread. Thread-safe.
    void load(int chan, int program);
    bool selectIfReady(int chan, int program);
    // As selectIfReady, for the renderer in its turn: never waits and takes
    // no lock (NotResident: load() it elsewhere first).
    enum class Selection { Made, NotResident };
    Selection selectWithoutWaiting(int chan, int program);
    // A program change that load() could not make resident: the channel
    // selects it all the same, loading it on the caller's thread (never the
    // renderer's).
    void selectAnyway(int chan, int program);
    // Whether a program change of the channel would find its samples
    // resident. Takes no lock.
    bool isResidentFor(int chan, int program) const;

    // The renderer's turn at the synthesizer: taken without waiting, false
    // while another thread makes a call into it (its messages then wait for
    // the next block; rendering itself needs no turn). In its turn the
    // renderer plays messages through playInTurn (not program changes:
    // selectWithoutWaiting), allSoundOffInTurn and selectWithoutWaiting.
    // Every other call waits for a turn of its own.
    bool takeTurn();
    // The turn, waited for while another thread's call lasts (milliseconds):
    // for a renderer that runs ahead of the clock, whose next block follows
    // at once rather than a block's time later.
    void waitForTurn();
    void endTurn();
    void playInTurn(uint8_t status, uint8_t data1, uint8_t data2);
    void allSoundOffInTurn();

    // Renders frames of interleaved stereo float samples.
    void render(float* interleaved, int frames);
    // Renders frames that nobody hears: FluidSynth plays the messages queued
    // since the last render (it queues them until something renders) and
    // time moves on by `frames`. Returns the peak level of what was rendered.
    float discardRendered(int frames);

    fluid_synth_t* handle() const;      // the FluidSynth handle, for a reference player beside it

    // Tests: runs `whileHeld` with this synthesizer's own locks held: no
    // instrument is made resident or let go meanwhile (the renderer and
    // the threads that select what is resident need none of them).
    void holdLocks(const std::function<void()>& whileHeld);

    // The General MIDI SoundFont: default-GM.sf2 in the system sf2 folder, else
    // the first .sf2 file there (by name); empty when there is none.
    static QString soundFontPath();

private:
    void programChange(int chan, int program);
    bool selectResident(int chan, int program);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// What the built-in synthesizer is sent while its SoundFont still loads (off
// the user-interface thread): messages wait here in order and are played into
// the synthesizer the moment it is ready, so a note asked for early sounds as
// soon as the font is there, never later. Afterwards messages pass straight
// through. Thread-safe.
struct SynthMessage {
    uint8_t status = 0, data1 = 0, data2 = 0;
    bool soundOff = false;   // allSoundOff() rather than a short message
    int64_t sentAt = 0;      // steady clock, nanoseconds, when it was sent; 0: not noted
    bool live = false;       // played by the user: sounds as soon as it can, not at a song's latency
};

class SynthGate {
public:
    using Sink = std::function<void(const SynthMessage&)>;
    void send(uint8_t status, uint8_t data1, uint8_t data2);
    void allSoundOff();
    // Either of the two, as the message says.
    void pass(const SynthMessage& m);
    // The synthesizer is ready: what waited is played into `sink`, in order.
    void open(Sink sink);
    bool isOpen() const;
    size_t waiting() const;
    // Tests: runs `whileHeld` with the gate's lock held.
    void holdLock(const std::function<void()>& whileHeld);
    // Most messages kept while closed; older ones give way (notes long past).
    static constexpr size_t MaxWaiting = 4096;
private:
    mutable std::mutex m_;
    Sink sink_;
    std::deque<SynthMessage> queue_;
};


// Between the senders and the built-in synthesizer: a program change whose
// instrument is not resident yet does not wait on the sender's thread. It and
// what follows on its channel are held while a worker loads the samples, and
// go out in their order the moment they are there; the other channels pass
// meanwhile, so a song playing on them keeps its time. A note asked for on a
// held channel sounds as soon as its instrument is ready, with that
// instrument. Thread-safe; the destructor lets a load under way end.
class InstrumentLoader {
public:
    struct Target {
        virtual ~Target() = default;
        // Makes the program change now when the instrument is resident (or
        // none is needed); false, with nothing sent, when it must load first.
        virtual bool selectIfReady(int chan, int program) = 0;
        // Makes the instrument resident (slow; called on the worker).
        virtual void load(int chan, int program) = 0;
        // Any other message, and a program change after its load.
        virtual void deliver(const SynthMessage& m) = 0;
    };
    explicit InstrumentLoader(Target& target);
    ~InstrumentLoader();
    InstrumentLoader(const InstrumentLoader&) = delete;
    InstrumentLoader& operator=(const InstrumentLoader&) = delete;

    void send(const SynthMessage& m);
    // Messages held on a channel (waiting for an instrument).
    size_t held(int chan) const;
    // Waits until nothing is held (tests, and a caller that must be sure).
    void settle();
    // Tests: runs `whileHeld` with the loader's lock held.
    void holdLock(const std::function<void()>& whileHeld);
private:
    void work();
    void drain(int chan);   // with m_ held
    Target& target_;
    mutable std::mutex m_;
    std::condition_variable wake_, settled_;
    std::array<std::deque<SynthMessage>, 16> held_;
    std::deque<std::pair<int, int>> jobs_;   // channel, program
    bool stopping_ = false;
    std::atomic<bool> toldLoadFailure_{false};   // the user hears of a failed load once
    NormalThread worker_;   // never real-time: the first sender may be a song run's thread
};

} // namespace melvora
