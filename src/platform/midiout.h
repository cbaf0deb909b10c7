// MIDI output with the semantics the rest of the program relies on: numbered
// output devices, device -1 (the mapper) meaning the default device, short
// messages packed as status | data1 << 8 | data2 << 16, and numbered result
// codes (`MMRESULT`, 0 for success), on which the device fallback logic
// depends.
//
// Devices come from a MidiSystem. The real one (backends/) offers the built-in synthesizer
// as device 0 and the ALSA sequencer's output ports after it; tests install a
// RecordingMidiSystem that logs every call and can refuse opens.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace melvora {

using MMRESULT = int;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MIDIERR_NODEVICE = 68;

constexpr int MIDI_MAPPER = -1;

// A handle to an open device; 0 is no device.
using HMIDIOUT = std::intptr_t;

struct MIDIOUTCAPS {
    QString szPname;   // device name, at most 31 characters
};

// A port's way of sending that takes no lock of the layer's, for a song
// run's timing thread: plain functions on an object that lives as long as
// the program (the built-in synthesizer's engine), never waiting for a lock
// an ordinary thread holds and never allocating. Empty: the port sends
// under the layer's lock.
struct MidiDirectSend {
    void (*send)(void* to, uint8_t status, uint8_t data1, uint8_t data2) = nullptr;
    void (*reset)(void* to) = nullptr;
    void* to = nullptr;
};

class MidiOutSendGate;

// One output device of a MidiSystem. Its send and reset are never called
// from two threads at once (the layer sends to each port behind a lock of
// the port's own), but its prepare may run meanwhile.
class MidiOutPort {
public:
    virtual ~MidiOutPort() = default;
    // See MidiDirectSend.
    virtual MidiDirectSend direct() const { return {}; }
    virtual void send(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    // Note off for every sounding note on all 16 channels.
    virtual void reset() = 0;
    // The same for what the user plays by hand (see midiOutShortMsgLive): a
    // port that keeps a song's messages at a fixed latency plays these as
    // soon as it can. Others send them as any message.
    virtual void sendLive(uint8_t status, uint8_t data1, uint8_t data2) { send(status, data1, data2); }
    virtual void resetLive() { reset(); }
    // The instruments the next messages will select (see midiOutPrepare).
    // Called without the layer's lock, so it may run while the port sends.
    // `stop` belongs to the preparation, not the port: once true (a Stop, a
    // preparation for another song, the device closing at the program's end,
    // its system being replaced) it stays true, and the prepare returns soon;
    // the instruments not ready by then load when a message selects them.
    virtual void prepare(const std::vector<int>& /*instruments*/, const std::atomic<bool>& /*stop*/) {}
    // Wakes the prepare under way on another thread after its `stop` has
    // turned true, should it be waiting (for its device, a SoundFont).
    virtual void stopPreparing() {}
};

class MidiSystem {
public:
    virtual ~MidiSystem() = default;
    virtual int deviceCount() = 0;
    virtual QString deviceName(int id) = 0;
    // Opens the device asked for: 0..deviceCount()-1, or MIDI_MAPPER, which a
    // real system maps to its default device (device 0). The layer has checked
    // the range and that the device is not open already. On failure returns
    // nullptr and sets err.
    virtual std::unique_ptr<MidiOutPort> open(int id, MMRESULT& err) = 0;
    // The layer refused an open of the id asked for before reaching the system
    // (bad id, no devices, already open). Nothing to do for a real system.
    virtual void refused(int /*id*/, MMRESULT /*err*/) {}
};

// The system in use: the one the program (or a test) installed; a system
// without devices before that.
MidiSystem& midiSystem();
std::unique_ptr<MidiSystem> setMidiSystem(std::unique_ptr<MidiSystem> s);

// Packs a short message; data bytes are clamped to 0..127 so a value out of
// range never carries into the neighbouring byte.
uint32_t packShortMsg(int status, int data1, int data2);

int midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsA(int deviceId, MIDIOUTCAPS* caps);
MMRESULT midiOutOpen(HMIDIOUT* handle, int deviceId);
MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t msg);
MMRESULT midiOutReset(HMIDIOUT handle);
// As midiOutShortMsg and midiOutReset, for what the user plays by hand (the
// keyboard window's keys and controls): a device that sounds a song's
// messages at their time of sending plus a fixed latency, to keep their
// spacing, sounds these at its next block instead. Sent after a song's
// message, such a message may sound before it.
MMRESULT midiOutShortMsgLive(HMIDIOUT handle, uint32_t msg);
MMRESULT midiOutResetLive(HMIDIOUT handle);
MMRESULT midiOutClose(HMIDIOUT handle);
// The end of the program: every handle still open is closed and every hold
// let go, so each device closes now (its sounding notes stopped), and the
// system is taken down, while the devices' own libraries still run. Calls
// after it find no device open. Nothing is left for static destructors.
void closeAllMidiOut();

// A hold on the device a handle has open, for a song run's timing thread. A
// window may close the song's handle and open the device again (the keyboard
// does as it opens, the studio closes it as it unloads and the composer opens
// it again when activated): while a hold lives, closing the handle ends the
// handle but not the device. The hold goes on sending to it, with whatever
// sounds still sounding, and the device's next open gets the same device back
// at once. The device closes for real once its handle is closed and no hold
// on it remains. A hold taken on a handle that is not open holds nothing.
class MidiOutHold {
public:
    MidiOutHold() = default;
    explicit MidiOutHold(HMIDIOUT handle);
    ~MidiOutHold();
    MidiOutHold(MidiOutHold&& other) noexcept
        : device_(std::exchange(other.device_, -1)), system_(other.system_), direct_(std::exchange(other.direct_, {})),
          gate_(std::move(other.gate_)) {}
    MidiOutHold& operator=(MidiOutHold&& other) noexcept;
    MidiOutHold(const MidiOutHold&) = delete;
    MidiOutHold& operator=(const MidiOutHold&) = delete;

    bool holds() const { return device_ >= 0; }
    // As midiOutShortMsg and midiOutReset on the held device;
    // MMSYSERR_INVALHANDLE when nothing is held (or the system was replaced).
    MMRESULT shortMsg(uint32_t msg) const;
    MMRESULT reset() const;
private:
    void release();
    int device_ = -1;
    uint64_t system_ = 0;   // the system the device belongs to
    MidiDirectSend direct_;   // the held port's way past the layer's lock, if it has one
    // Otherwise the port's own send lock: the hold sends behind it, never
    // behind the layer's lock, and finds the port gone once it has closed.
    std::shared_ptr<MidiOutSendGate> gate_;
};

// An instrument as a device selects it: bank * 128 + program; the drum kit a
// percussion channel plays is bank 128.
constexpr int DrumKitBank = 128;
constexpr int instrumentId(int bank, int program) { return bank * 128 + program; }
// Makes the listed instruments ready on the device before the messages that
// select and play them, so that neither a program change nor the first note
// after it waits for an instrument to load. A device whose instruments are
// always ready does nothing. The call returns once they are ready.
MMRESULT midiOutPrepare(HMIDIOUT handle, const std::vector<int>& instruments);

// A midiOutPrepare made on a worker thread of the layer (midiOutPrepareAsync).
class MidiOutPreparation {
public:
    // Whether the worker has made the instruments ready (or given up because
    // the device was closing at the program's end), and with what result.
    bool ready() const;
    MMRESULT result() const;
    // Waits at most `seconds` for ready(); true when ready.
    bool waitFor(double seconds) const;
    // Asks the worker to end this preparation soon, or not to begin it (a
    // Stop pressed during it): what is not ready by then loads when a
    // message selects it. It still becomes ready and reports.
    void stop() const;
    void finish(MMRESULT result);   // the worker's report (the layer's own)
private:
    friend struct PreparationControl;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    bool ready_ = false;
    MMRESULT result_ = MMSYSERR_NOERROR;
    // A stop asked for: set under the layer's lock, never cleared, and read
    // by the port's prepare as its stop. The port preparing while the worker
    // is in its prepare (the layer's own, under its lock).
    mutable std::atomic<bool> stopAsked_{false};
    MidiOutPort* preparing_ = nullptr;
};
// As midiOutPrepare, on a worker thread: returns at once. A preparation
// asked for while earlier ones are under way ends them (asks them to stop:
// they were for a song no longer to play) and begins once they have ended,
// so preparations never overlap and end in the order they were asked for.
// When the worker has finished it runs `reported` on its own thread (not when the
// preparation is ready on return: a bad handle, no thread to be had, whose
// result is then MMSYSERR_INVALHANDLE or MMSYSERR_ERROR); `reported` must not
// call this layer. The port stays alive until its prepare has returned: a
// handle closed meanwhile ends the handle, and the device closes as the
// prepare returns (unless held or open again). closeAllMidiOut and
// setMidiSystem ask the ports still preparing to stop and wait for their
// workers, so neither a port nor its system is used after it has gone.
std::shared_ptr<const MidiOutPreparation> midiOutPrepareAsync(HMIDIOUT handle, std::vector<int> instruments,
                                                              std::function<void()> reported = {});
// As midiOutPrepareAsync on a device rather than a handle (a file player or
// a capture that sends nothing through a handle): on the port a handle or a
// hold has open, else on one opened for the preparation alone, which closes
// as the preparation ends. A device that does not exist is ready at once
// with MMSYSERR_BADDEVICEID.
std::shared_ptr<const MidiOutPreparation> midiOutPrepareDeviceAsync(int deviceId, std::vector<int> instruments,
                                                                    std::function<void()> reported = {});

// ---- Test backend
struct MidiEvent {
    enum Kind { Open, OpenFailed, Close, Reset, Message } kind;
    int device = 0;       // device id asked for (MIDI_MAPPER stays -1), also for the handle's
                          // Close, Reset and Message events
    uint32_t msg = 0;     // packed message (Message)
    double time = 0;      // programClock().now() when it happened
    MMRESULT result = MMSYSERR_NOERROR;   // error of an OpenFailed
    bool live = false;    // a Message or Reset sent as the user's (midiOutShortMsgLive, midiOutResetLive)
};

// Its log is written by whichever thread sends, resets or closes a port (the
// timing thread, a preparation worker) and read by the test on its own: both
// go through the log's lock, and readers get a copy taken under it.
class RecordingMidiSystem : public MidiSystem {
public:
    explicit RecordingMidiSystem(int devices = 1);
    int deviceCount() override { return devices_; }
    QString deviceName(int id) override;
    std::unique_ptr<MidiOutPort> open(int id, MMRESULT& err) override;
    void refused(int id, MMRESULT err) override;

    // Opens of the id asked for fail (MIDI_MAPPER and device 0 separately).
    void setDeviceCount(int n) { devices_ = n; }
    void failOpen(int id) { failing_.insert(id); }
    void allowOpen(int id) { failing_.erase(id); }
    std::vector<MidiEvent> events() const;   // the log as it stands
    // Each midiOutPrepare: the instruments, and how many events came before it.
    struct Preparation {
        std::vector<int> instruments;
        size_t eventsBefore = 0;
    };
    std::vector<Preparation> preparations() const;
    // `prepare` runs at the start of every port's prepare, on the thread
    // preparing and without the layer's lock, so that a test can hold a
    // preparation; `stop` runs on a port's stopPreparing. Empty to remove.
    void setPrepareHooks(std::function<void()> prepare, std::function<void()> stop = {});
    std::function<void()> prepareHook() const;
    std::function<void()> stopHook() const;
    std::vector<uint32_t> messages() const;   // the short messages only, in order
    void clear();
    void record(MidiEvent e);
    void recordPreparation(const std::vector<int>& instruments);
private:
    int devices_;
    std::set<int> failing_;
    mutable std::mutex logM_;   // guards the log and the hooks below
    std::vector<MidiEvent> events_;
    std::vector<Preparation> preparations_;
    std::function<void()> prepareHook_, stopHook_;
};

} // namespace melvora
