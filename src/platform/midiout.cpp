#include "platform/midiout.h"

#include "platform/clock.h"
#include "platform/faultpoint.h"
#include "platform/normalthread.h"
#include "platform/prioritymutex.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

namespace melvora {

// A port's own send lock. Its senders take it for each message (a window
// under the layer's lock, a song run's hold without it), and so does the
// port's close for the instant it marks the port gone: a hold never waits
// for the layer's lock, which the UI thread and the preparation worker hold
// for their own work, and never reaches a port that has closed. The timing
// thread waits for it at real-time priority: the holder inherits that.
class MidiOutSendGate {
public:
    PriorityMutex mutex;
    MidiOutPort* port = nullptr;   // null once the port has closed
};

namespace {
// Closes a port the layer shares: marks it gone behind its send lock, then
// closes it without the lock (the close may send its last note offs).
struct GatedClose {
    std::shared_ptr<MidiOutSendGate> gate;
    void operator()(MidiOutPort* port) const
    {
        {
            const std::lock_guard lock(gate->mutex);
            gate->port = nullptr;
        }
        delete port;
    }
};
std::shared_ptr<MidiOutPort> shareGated(std::unique_ptr<MidiOutPort> port)
{
    if (!port) return nullptr;
    auto gate = std::make_shared<MidiOutSendGate>();
    gate->port = port.get();
    return std::shared_ptr<MidiOutPort>(port.release(), GatedClose{std::move(gate)});
}
std::shared_ptr<MidiOutSendGate> gateOf(const std::shared_ptr<MidiOutPort>& port)
{
    const auto* close = std::get_deleter<GatedClose>(port);
    return close ? close->gate : nullptr;
}

struct OpenDevice {
    int id = -1;
    std::shared_ptr<MidiOutPort> port;
};
// A device held by MidiOutHolds: its port lives while it is held or open.
struct HeldDevice {
    std::shared_ptr<MidiOutPort> port;
    int holds = 0;
};

// A preparation on a worker thread. The worker keeps its port alive and
// lets it go as soon as the port's prepare has returned: a port whose
// handle was closed meanwhile (and no hold has) then closes at once, as it
// would have at its close. `portKept` stays set until the worker's report
// has returned as well (a report may wait for a lock whoever starts the next
// preparation holds): it is read and written under the layer's lock, and
// the worker is joined by whoever takes the entry out.
struct Preparing {
    std::shared_ptr<MidiOutPreparation> preparation;
    std::shared_ptr<bool> portKept;
    NormalThread worker;
};

// The system and its open handles in one object, so that at exit the ports
// (which may refer to their system) go before the system does.
struct MidiState {
    // Workers the program left (tests that end without closeAllMidiOut)
    // end before the ports they prepare go. A worker may be ending right
    // now: the list is taken under the lock, and the workers are joined
    // without it (each takes it as it ends).
    MidiState() { preparing.reserve(JoinedAtOnce); }
    ~MidiState();
    // The UI thread sends, opens and closes, the preparation worker opens:
    // every use of the system and its ports holds this, except a port's
    // prepare (see midiOutPrepare) and a hold's sends (see MidiOutSendGate).
    // A song run takes it only to begin and end its hold.
    PriorityMutex mutex;
    std::unique_ptr<MidiSystem> system;
    std::map<HMIDIOUT, OpenDevice> handles;   // a device can be open once at a time
    std::map<int, HeldDevice> held;           // by device id
    // Counts the systems installed; holds name theirs. Changed under the
    // lock, read without it by a hold that sends directly.
    std::atomic<uint64_t> generation{1};
    // Workers not joined yet. A Play allocates nothing here in the usual
    // case, whether the worker before it has been joined or not.
    static constexpr size_t JoinedAtOnce = 8;
    std::vector<Preparing> preparing;
};
MidiState& makeState()
{
    // A port still open at exit is closed by the static destructors, and the
    // test backend notes the time of that close: the clock is made first so
    // that it is destroyed after the ports.
    programClock();
    static MidiState s;
    return s;
}
MidiState& state()
{
    static MidiState& s = makeState();
    return s;
}
std::unique_ptr<MidiSystem>& systemSlot() { return state().system; }
std::map<HMIDIOUT, OpenDevice>& handles() { return state().handles; }
std::unique_lock<PriorityMutex> hold() { return std::unique_lock(state().mutex); }
HMIDIOUT nextHandle = 0x100;
} // namespace

// The layer's side of a preparation (under the layer's lock).
struct PreparationControl {
    // Asks it to stop: a prepare under way is told, one not begun never begins.
    static void stop(const MidiOutPreparation& p)
    {
        p.stopAsked_ = true;
        if (p.preparing_) p.preparing_->stopPreparing();
    }
    // The worker is about to prepare on `port`; false when it is to stop.
    static bool begin(MidiOutPreparation& p, MidiOutPort* port)
    {
        if (p.stopAsked_) return false;
        p.preparing_ = port;
        return true;
    }
    static void end(MidiOutPreparation& p) { p.preparing_ = nullptr; }
    static const std::atomic<bool>& stopFlag(const MidiOutPreparation& p) { return p.stopAsked_; }
};

namespace {
MidiState::~MidiState()
{
    std::vector<Preparing> left;
    {
        const std::lock_guard lock(mutex);
        for (Preparing& p : preparing) PreparationControl::stop(*p.preparation);
        left.swap(preparing);
    }
    for (Preparing& p : left)
        if (p.worker.joinable()) p.worker.join();
}

void sendPacked(MidiOutPort& port, uint32_t msg, bool live = false)
{
    const auto status = static_cast<uint8_t>(msg & 0xFF);
    const auto data1 = static_cast<uint8_t>((msg >> 8) & 0x7F);
    const auto data2 = static_cast<uint8_t>((msg >> 16) & 0x7F);
    if (live) port.sendLive(status, data1, data2);
    else port.send(status, data1, data2);
}

// A window's send or reset, under the layer's lock: behind the port's send
// lock too, as a song run's hold may be sending to it meanwhile.
void sendGated(const std::shared_ptr<MidiOutPort>& port, uint32_t msg, bool live = false)
{
    const auto gate = gateOf(port);
    if (!gate) return sendPacked(*port, msg, live);
    const std::lock_guard lock(gate->mutex);
    sendPacked(*port, msg, live);
}
void resetGated(const std::shared_ptr<MidiOutPort>& port, bool live = false)
{
    const auto gate = gateOf(port);
    const auto reset = [&] { live ? port->resetLive() : port->reset(); };
    if (!gate) return reset();
    const std::lock_guard lock(gate->mutex);
    reset();
}

int resolveDevice(int deviceId)
{
    return deviceId == MIDI_MAPPER ? 0 : deviceId;
}

// Takes the workers whose ports are done (all of them with `all`, those
// still preparing asked to stop) out of the state, and joins them without
// the layer's lock held (each takes it as it ends).
void joinPreparing(bool all)
{
    // Taken into fixed room first, so that a Play's start allocates as much
    // whether a worker before it was still reporting or not.
    std::array<Preparing, MidiState::JoinedAtOnce> taken;
    size_t count = 0;
    std::vector<Preparing> more;
    {
        const auto lock = hold();
        auto& list = state().preparing;
        if (all)
            for (Preparing& p : list) PreparationControl::stop(*p.preparation);
        for (auto it = list.begin(); it != list.end();) {
            if (all || !*it->portKept) {
                if (count < taken.size()) taken[count++] = std::move(*it);
                else more.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (taken[i].worker.joinable()) taken[i].worker.join();
    for (Preparing& p : more)
        if (p.worker.joinable()) p.worker.join();
}
} // namespace

bool MidiOutPreparation::ready() const
{
    const std::lock_guard lock(m_);
    return ready_;
}

MMRESULT MidiOutPreparation::result() const
{
    const std::lock_guard lock(m_);
    return result_;
}

bool MidiOutPreparation::waitFor(double seconds) const
{
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)), [this] { return ready_; });
}

void MidiOutPreparation::stop() const
{
    const auto lock = hold();
    PreparationControl::stop(*this);
}

void MidiOutPreparation::finish(MMRESULT result)
{
    {
        const std::lock_guard lock(m_);
        result_ = result;
        ready_ = true;
    }
    cv_.notify_all();
}

MidiSystem& midiSystem()
{
    auto& s = systemSlot();
    // Until the program installs the real system there are no devices.
    if (!s) s = std::make_unique<RecordingMidiSystem>(0);
    return *s;
}

std::unique_ptr<MidiSystem> setMidiSystem(std::unique_ptr<MidiSystem> s)
{
    // The preparations under way end first: their ports belong to the old system.
    joinPreparing(true);
    // The old ports close outside the lock (a close may wait for its device).
    std::map<HMIDIOUT, OpenDevice> open;
    std::map<int, HeldDevice> held;
    std::unique_ptr<MidiSystem> old;
    {
        const auto lock = hold();
        open.swap(handles());
        held.swap(state().held);
        ++state().generation;
        old = std::move(systemSlot());
        systemSlot() = std::move(s);
    }
    open.clear();
    held.clear();
    return old;
}

uint32_t packShortMsg(int status, int data1, int data2)
{
    const auto clamp7 = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 127)); };
    return (static_cast<uint32_t>(status) & 0xFFu) | (clamp7(data1) << 8) | (clamp7(data2) << 16);
}

int midiOutGetNumDevs()
{
    const auto lock = hold();
    return midiSystem().deviceCount();
}

MMRESULT midiOutGetDevCapsA(int deviceId, MIDIOUTCAPS* caps)
{
    const auto lock = hold();
    if (!caps) return MMSYSERR_ERROR;
    auto& sys = midiSystem();
    if (sys.deviceCount() == 0) return MMSYSERR_NODRIVER;
    const int id = resolveDevice(deviceId);
    if (id < 0 || id >= sys.deviceCount()) return MMSYSERR_BADDEVICEID;
    caps->szPname = deviceId == MIDI_MAPPER ? QStringLiteral("MIDI Mapper") : sys.deviceName(id).left(31);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(HMIDIOUT* handle, int deviceId)
{
    const auto lock = hold();
    if (!handle) return MMSYSERR_ERROR;
    *handle = 0;
    auto& sys = midiSystem();
    const auto refuse = [&](MMRESULT err) {
        sys.refused(deviceId, err);
        return err;
    };
    if (sys.deviceCount() <= 0) return refuse(MMSYSERR_NODRIVER);
    const int id = resolveDevice(deviceId);
    if (id < 0 || id >= sys.deviceCount()) return refuse(MMSYSERR_BADDEVICEID);
    for (const auto& [h, dev] : handles())
        if (dev.id == id) return refuse(MMSYSERR_ALLOCATED);
    std::shared_ptr<MidiOutPort> port;
    if (const auto held = state().held.find(id); held != state().held.end()) {
        // Closed while a song run held it: the same device again, as it is.
        port = held->second.port;
    } else {
        MMRESULT err = MMSYSERR_NOERROR;
        port = shareGated(sys.open(deviceId, err));
        if (!port) return err == MMSYSERR_NOERROR ? MMSYSERR_ERROR : err;
    }
    const HMIDIOUT h = nextHandle++;
    handles()[h] = {id, std::move(port)};
    *handle = h;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t msg)
{
    const auto lock = hold();
    auto it = handles().find(handle);
    if (it == handles().end()) return MMSYSERR_INVALHANDLE;
    sendGated(it->second.port, msg);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT handle)
{
    const auto lock = hold();
    auto it = handles().find(handle);
    if (it == handles().end()) return MMSYSERR_INVALHANDLE;
    resetGated(it->second.port);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsgLive(HMIDIOUT handle, uint32_t msg)
{
    const auto lock = hold();
    auto it = handles().find(handle);
    if (it == handles().end()) return MMSYSERR_INVALHANDLE;
    sendGated(it->second.port, msg, true);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutResetLive(HMIDIOUT handle)
{
    const auto lock = hold();
    auto it = handles().find(handle);
    if (it == handles().end()) return MMSYSERR_INVALHANDLE;
    resetGated(it->second.port, true);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepare(HMIDIOUT handle, const std::vector<int>& instruments)
{
    // Preparing may wait for a SoundFont and samples to load: it runs on the
    // port, kept alive here, without the layer's lock, so that a song run's
    // sends and the other windows' calls go on meanwhile.
    std::shared_ptr<MidiOutPort> port;
    {
        const auto lock = hold();
        auto it = handles().find(handle);
        if (it == handles().end()) return MMSYSERR_INVALHANDLE;
        port = it->second.port;
    }
    static const std::atomic<bool> never{false};
    port->prepare(instruments, never);
    return MMSYSERR_NOERROR;
}

namespace {
// The port a preparation runs on (under the layer's lock): the handle's, or
// with no handle (handle 0) the port of `deviceId` as a handle or a hold has
// it open, else a port opened for the preparation alone. Null: none.
std::shared_ptr<MidiOutPort> portToPrepare(HMIDIOUT handle, int deviceId)
{
    if (handle != 0) {
        const auto it = handles().find(handle);
        return it == handles().end() ? nullptr : it->second.port;
    }
    const int id = resolveDevice(deviceId);
    for (const auto& [h, dev] : handles())
        if (dev.id == id) return dev.port;
    if (const auto held = state().held.find(id); held != state().held.end()) return held->second.port;
    auto& sys = midiSystem();
    if (id < 0 || id >= sys.deviceCount()) return nullptr;
    MMRESULT err = MMSYSERR_NOERROR;
    return shareGated(sys.open(deviceId, err));
}

std::shared_ptr<const MidiOutPreparation> prepareAsync(HMIDIOUT handle, int deviceId, std::vector<int> instruments,
                                                       std::function<void()> reported)
{
    joinPreparing(false);
    auto preparation = std::make_shared<MidiOutPreparation>();
    // The port's prepare runs without the layer's lock; its failure is logged
    // by the thread and reported as any end (what is not ready loads when
    // selected). The port is let go, outside the lock (its close may wait for
    // its device), before the report.
    struct Work {
        std::shared_ptr<MidiOutPort> port;
        std::shared_ptr<bool> portKept;
        std::shared_ptr<MidiOutPreparation> preparation;
        std::vector<std::shared_ptr<const MidiOutPreparation>> earlier;
        std::function<void()> reported;
        void end(MMRESULT result)
        {
            std::shared_ptr<MidiOutPort> gone;
            {
                const auto lock = hold();
                PreparationControl::end(*preparation);
                gone = std::move(port);
            }
            gone.reset();
            preparation->finish(result);
            if (reported) reported();
            // Only now may the next preparation join this worker: its report
            // may have waited for a lock the next one's starter holds.
            const auto lock = hold();
            *portKept = false;
        }
    };
    auto work = std::make_shared<Work>();
    {
        const auto lock = hold();
        work->port = portToPrepare(handle, deviceId);
        if (!work->port) {
            preparation->finish(handle != 0 ? MMSYSERR_INVALHANDLE : MMSYSERR_BADDEVICEID);
            return preparation;
        }
        // The preparations still under way were for a song no longer to
        // play: they stop, and this one begins once they have ended.
        for (Preparing& p : state().preparing) {
            if (p.preparation->ready()) continue;
            PreparationControl::stop(*p.preparation);
            work->earlier.push_back(p.preparation);
        }
        work->portKept = std::make_shared<bool>(true);
        work->preparation = preparation;
        work->reported = std::move(reported);
        state().preparing.push_back({preparation, work->portKept, {}});
    }
    // The worker starts outside the lock: a song run sends meanwhile.
    NormalThread worker;
    try {
        worker = NormalThread(
            "melvora-prepare",
            [work, instruments = std::move(instruments)] {
                for (const auto& e : work->earlier)
                    while (!e->waitFor(3600.0)) {}
                bool begin = false;
                {
                    const auto lock = hold();
                    begin = PreparationControl::begin(*work->preparation, work->port.get());
                }
                if (begin) work->port->prepare(instruments, PreparationControl::stopFlag(*work->preparation));
                work->end(MMSYSERR_NOERROR);
            },
            [work](const QString&) { work->end(MMSYSERR_ERROR); });
    } catch (const std::exception&) {
        work->end(MMSYSERR_ERROR);
    }
    bool placed = false;
    {
        const auto lock = hold();
        for (Preparing& p : state().preparing)
            if (p.preparation == preparation) {
                p.worker = std::move(worker);
                placed = true;
            }
    }
    // Taken out meanwhile (the program's end on another thread): joined here.
    if (!placed && worker.joinable()) worker.join();
    return preparation;
}
} // namespace

std::shared_ptr<const MidiOutPreparation> midiOutPrepareAsync(HMIDIOUT handle, std::vector<int> instruments,
                                                              std::function<void()> reported)
{
    if (handle == 0) {
        auto none = std::make_shared<MidiOutPreparation>();
        none->finish(MMSYSERR_INVALHANDLE);
        return none;
    }
    return prepareAsync(handle, 0, std::move(instruments), std::move(reported));
}

std::shared_ptr<const MidiOutPreparation> midiOutPrepareDeviceAsync(int deviceId, std::vector<int> instruments,
                                                                    std::function<void()> reported)
{
    return prepareAsync(0, deviceId, std::move(instruments), std::move(reported));
}

MMRESULT midiOutClose(HMIDIOUT handle)
{
    OpenDevice closing;
    {
        const auto lock = hold();
        auto it = handles().find(handle);
        if (it == handles().end()) return MMSYSERR_INVALHANDLE;
        closing = std::move(it->second);
        handles().erase(it);
    }
    // The port closes here unless held or preparing, outside the lock: its
    // close may wait for its device while a song run sends to another.
    if (closing.port) holdPoint("midi port close");
    closing.port.reset();
    return MMSYSERR_NOERROR;
}

void closeAllMidiOut()
{
    // The preparations under way are asked to stop, and end, while their
    // devices and system are still there; the ports close, then the system
    // goes, outside the lock (a port's close may wait for its device, and
    // must not hold up a caller meanwhile).
    setMidiSystem(std::make_unique<RecordingMidiSystem>(0)).reset();
}

MidiOutHold::MidiOutHold(HMIDIOUT handle)
{
    const auto lock = hold();
    const auto it = handles().find(handle);
    if (it == handles().end()) return;
    auto& held = state().held[it->second.id];
    held.port = it->second.port;
    ++held.holds;
    device_ = it->second.id;
    system_ = state().generation;
    direct_ = held.port->direct();
    if (!direct_.send) gate_ = gateOf(held.port);
}

MidiOutHold::~MidiOutHold() { release(); }

MidiOutHold& MidiOutHold::operator=(MidiOutHold&& other) noexcept
{
    if (this != &other) {
        release();
        device_ = std::exchange(other.device_, -1);
        system_ = other.system_;
        direct_ = std::exchange(other.direct_, {});
        gate_ = std::move(other.gate_);
    }
    return *this;
}

void MidiOutHold::release()
{
    if (device_ < 0) return;
    std::shared_ptr<MidiOutPort> gone;
    {
        const auto lock = hold();
        auto& held = state().held;
        if (const auto it = held.find(device_);
            state().generation == system_ && it != held.end() && --it->second.holds <= 0) {
            gone = std::move(it->second.port);
            held.erase(it);
        }
    }
    // The port closes here unless a handle still has it open, outside the lock.
    gone.reset();
    device_ = -1;
    direct_ = {};
    gate_.reset();
}

// A port that sends past the layer's lock (the built-in synthesizer's inbox)
// is sent to without it: the timing thread then waits for nobody. Any other
// port is sent to behind its own send lock only.
MMRESULT MidiOutHold::shortMsg(uint32_t msg) const
{
    if (direct_.send && device_ >= 0) {
        if (state().generation.load() != system_) return MMSYSERR_INVALHANDLE;
        direct_.send(direct_.to, static_cast<uint8_t>(msg & 0xFF), static_cast<uint8_t>((msg >> 8) & 0x7F),
                     static_cast<uint8_t>((msg >> 16) & 0x7F));
        return MMSYSERR_NOERROR;
    }
    if (!gate_ || state().generation.load() != system_) return MMSYSERR_INVALHANDLE;
    const std::lock_guard lock(gate_->mutex);
    if (!gate_->port) return MMSYSERR_INVALHANDLE;   // closed with its system
    sendPacked(*gate_->port, msg);
    return MMSYSERR_NOERROR;
}

MMRESULT MidiOutHold::reset() const
{
    if (direct_.reset && device_ >= 0) {
        if (state().generation.load() != system_) return MMSYSERR_INVALHANDLE;
        direct_.reset(direct_.to);
        return MMSYSERR_NOERROR;
    }
    if (!gate_ || state().generation.load() != system_) return MMSYSERR_INVALHANDLE;
    const std::lock_guard lock(gate_->mutex);
    if (!gate_->port) return MMSYSERR_INVALHANDLE;   // closed with its system
    gate_->port->reset();
    return MMSYSERR_NOERROR;
}

// ---- Test backend

namespace {
class RecordingPort : public MidiOutPort {
public:
    RecordingPort(RecordingMidiSystem& sys, int id) : sys_(sys), id_(id) {}
    ~RecordingPort() override { sys_.record({MidiEvent::Close, id_, 0, programClock().now()}); }
    void send(uint8_t status, uint8_t d1, uint8_t d2) override
    {
        sys_.record({MidiEvent::Message, id_, packShortMsg(status, d1, d2), programClock().now()});
    }
    void reset() override { sys_.record({MidiEvent::Reset, id_, 0, programClock().now()}); }
    void sendLive(uint8_t status, uint8_t d1, uint8_t d2) override
    {
        sys_.record({MidiEvent::Message, id_, packShortMsg(status, d1, d2), programClock().now(), MMSYSERR_NOERROR, true});
    }
    void resetLive() override
    {
        sys_.record({MidiEvent::Reset, id_, 0, programClock().now(), MMSYSERR_NOERROR, true});
    }
    void prepare(const std::vector<int>& instruments, const std::atomic<bool>&) override
    {
        if (const auto hook = sys_.prepareHook()) hook();
        sys_.recordPreparation(instruments);
    }
    void stopPreparing() override
    {
        if (const auto hook = sys_.stopHook()) hook();
    }
private:
    RecordingMidiSystem& sys_;
    int id_;
};
} // namespace

RecordingMidiSystem::RecordingMidiSystem(int devices) : devices_(devices) {}

QString RecordingMidiSystem::deviceName(int id)
{
    return QStringLiteral("Test MIDI Out %1").arg(id);
}

std::unique_ptr<MidiOutPort> RecordingMidiSystem::open(int id, MMRESULT& err)
{
    if (failing_.count(id)) {
        err = MIDIERR_NODEVICE;
        record({MidiEvent::OpenFailed, id, 0, programClock().now(), err});
        return nullptr;
    }
    err = MMSYSERR_NOERROR;
    record({MidiEvent::Open, id, 0, programClock().now()});
    return std::make_unique<RecordingPort>(*this, id);
}

void RecordingMidiSystem::refused(int id, MMRESULT err)
{
    record({MidiEvent::OpenFailed, id, 0, programClock().now(), err});
}

void RecordingMidiSystem::record(MidiEvent e)
{
    const std::lock_guard lock(logM_);
    events_.push_back(e);
}

void RecordingMidiSystem::recordPreparation(const std::vector<int>& instruments)
{
    const std::lock_guard lock(logM_);
    preparations_.push_back({instruments, events_.size()});
}

std::vector<MidiEvent> RecordingMidiSystem::events() const
{
    const std::lock_guard lock(logM_);
    return events_;
}

std::vector<RecordingMidiSystem::Preparation> RecordingMidiSystem::preparations() const
{
    const std::lock_guard lock(logM_);
    return preparations_;
}

std::vector<uint32_t> RecordingMidiSystem::messages() const
{
    const std::lock_guard lock(logM_);
    std::vector<uint32_t> out;
    for (const auto& e : events_)
        if (e.kind == MidiEvent::Message) out.push_back(e.msg);
    return out;
}

void RecordingMidiSystem::clear()
{
    const std::lock_guard lock(logM_);
    events_.clear();
    preparations_.clear();
}

void RecordingMidiSystem::setPrepareHooks(std::function<void()> prepare, std::function<void()> stop)
{
    const std::lock_guard lock(logM_);
    prepareHook_ = std::move(prepare);
    stopHook_ = std::move(stop);
}

std::function<void()> RecordingMidiSystem::prepareHook() const
{
    const std::lock_guard lock(logM_);
    return prepareHook_;
}

std::function<void()> RecordingMidiSystem::stopHook() const
{
    const std::lock_guard lock(logM_);
    return stopHook_;
}

} // namespace melvora
