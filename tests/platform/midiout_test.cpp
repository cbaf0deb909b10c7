// The MIDI output layer's result codes and mapper on the recording system.
#include "platform/midiout.h"
#include "one_device_midi.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QStringList>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace melvora {
namespace {

TEST(MidiOutLayer, ResultCodesAndMapper)
{
    auto previous = setMidiSystem(std::make_unique<RecordingMidiSystem>(2));
    auto& rec = static_cast<RecordingMidiSystem&>(midiSystem());
    MIDIOUTCAPS caps;
    EXPECT_EQ(midiOutGetDevCapsA(MIDI_MAPPER, &caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.szPname, QStringLiteral("MIDI Mapper"));
    EXPECT_EQ(midiOutGetDevCapsA(2, &caps), MMSYSERR_BADDEVICEID);

    HMIDIOUT a = 0, b = 0;
    EXPECT_EQ(midiOutOpen(&a, MIDI_MAPPER), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutOpen(&b, 0), MMSYSERR_ALLOCATED);     // the mapper holds device 0
    EXPECT_EQ(b, 0);
    EXPECT_EQ(midiOutOpen(&b, 5), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutShortMsg(a, packShortMsg(0x90, 60, 300)), MMSYSERR_NOERROR);
    EXPECT_EQ(rec.messages().back(), 0x7F3C90u);
    EXPECT_EQ(packShortMsg(0xB0, -1, 128), 0x7F00B0u);
    EXPECT_EQ(midiOutClose(a), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(a), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutReset(a), MMSYSERR_INVALHANDLE);
    rec.setDeviceCount(0);
    EXPECT_EQ(midiOutOpen(&b, 0), MMSYSERR_NODRIVER);
    setMidiSystem(std::move(previous));
}

// A song run's hold keeps the device through a window's close and reopen:
// nothing is closed or opened on the system, the held device goes on sounding
// in between, and the device closes once it is closed and no longer held.
TEST(MidiOutLayer, AHeldDeviceOutlivesItsHandleUntilTheHoldEnds)
{
    auto previous = setMidiSystem(std::make_unique<RecordingMidiSystem>(2));
    auto& rec = static_cast<RecordingMidiSystem&>(midiSystem());
    const auto count = [&rec](MidiEvent::Kind kind) {
        int n = 0;
        for (const auto& e : rec.events()) n += e.kind == kind;
        return n;
    };
    EXPECT_FALSE(MidiOutHold(0x7777).holds());
    EXPECT_EQ(MidiOutHold().shortMsg(0x90), MMSYSERR_INVALHANDLE);

    HMIDIOUT a = 0, b = 0, other = 0;
    ASSERT_EQ(midiOutOpen(&a, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&other, 1), MMSYSERR_NOERROR);
    {
        MidiOutHold hold(a);
        ASSERT_TRUE(hold.holds());
        EXPECT_EQ(midiOutClose(a), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutShortMsg(a, packShortMsg(0x90, 60, 100)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(hold.shortMsg(packShortMsg(0x90, 61, 100)), MMSYSERR_NOERROR);   // while closed
        EXPECT_EQ(midiOutOpen(&b, MIDI_MAPPER), MMSYSERR_NOERROR);                  // the same device
        EXPECT_NE(b, a);
        EXPECT_EQ(midiOutOpen(&a, 0), MMSYSERR_ALLOCATED);
        EXPECT_EQ(midiOutShortMsg(b, packShortMsg(0x90, 62, 100)), MMSYSERR_NOERROR);
        EXPECT_EQ(hold.reset(), MMSYSERR_NOERROR);
        EXPECT_EQ(count(MidiEvent::Open), 2);
        EXPECT_EQ(count(MidiEvent::Close), 0);
        ASSERT_EQ(rec.events().back().kind, MidiEvent::Reset);
        EXPECT_EQ(rec.events().back().device, 0);
        EXPECT_EQ(rec.messages(), (std::vector<uint32_t>{0x643D90u, 0x643E90u}));
        EXPECT_EQ(midiOutClose(b), MMSYSERR_NOERROR);
        MidiOutHold moved = std::move(hold);
        EXPECT_FALSE(hold.holds());
        EXPECT_EQ(count(MidiEvent::Close), 0);   // still held
    }
    EXPECT_EQ(count(MidiEvent::Close), 1);       // closed and no longer held
    EXPECT_EQ(rec.events().back().device, 0);
    {
        // Held but never closed: the hold's end leaves the device open.
        MidiOutHold hold(other);
    }
    EXPECT_EQ(count(MidiEvent::Close), 1);
    EXPECT_EQ(midiOutShortMsg(other, packShortMsg(0x80, 60, 0)), MMSYSERR_NOERROR);
    // A hold on a system replaced since holds nothing any more.
    MidiOutHold stale(other);
    setMidiSystem(std::make_unique<RecordingMidiSystem>(1));
    EXPECT_EQ(stale.shortMsg(0x90), MMSYSERR_INVALHANDLE);
    HMIDIOUT fresh = 0;
    EXPECT_EQ(midiOutOpen(&fresh, 1), MMSYSERR_BADDEVICEID);
    ASSERT_EQ(midiOutOpen(&fresh, 0), MMSYSERR_NOERROR);
    stale = MidiOutHold();
    EXPECT_EQ(midiOutShortMsg(fresh, 0x90), MMSYSERR_NOERROR);
    setMidiSystem(std::move(previous));
}

// A port left open when the program ends is closed by the static destructors,
// after everything else of the program is gone: it must not touch a clock that
// was destroyed before it.
TEST(MidiOutLayerDeathTest, PortLeftOpenAtExitClosesCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setMidiSystem(std::make_unique<RecordingMidiSystem>(1));
            HMIDIOUT h = 0;
            midiOutOpen(&h, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Devices whose ports run the test's own code for a send or a preparation
// (on whichever thread makes the call, under the MIDI layer's lock for a
// send), so that a test can hold a call where it wants; also for a request
// to stop preparing and for the port's close (told whether its system
// still existed then).
class HookedDevices : public MidiSystem {
public:
    struct Hooks {
        std::function<void(uint8_t key)> send;
        std::function<void()> prepare;
        std::function<void()> stop = {};
        std::function<void(bool systemAlive)> closed = {};
    };
    HookedDevices(int count, Hooks hooks) : count_(count), hooks_(std::move(hooks)) {}
    ~HookedDevices() override { *alive_ = false; }
    int deviceCount() override { return count_; }
    QString deviceName(int id) override { return QStringLiteral("Hooked %1").arg(id); }
    std::unique_ptr<MidiOutPort> open(int, MMRESULT& err) override
    {
        err = MMSYSERR_NOERROR;
        return std::make_unique<Port>(hooks_, alive_);
    }
private:
    struct Port : MidiOutPort {
        Port(Hooks hooks, std::shared_ptr<bool> alive) : hooks(std::move(hooks)), alive(std::move(alive)) {}
        ~Port() override
        {
            if (hooks.closed) hooks.closed(*alive);
        }
        void send(uint8_t, uint8_t key, uint8_t) override
        {
            if (hooks.send) hooks.send(key);
        }
        void reset() override {}
        void prepare(const std::vector<int>&, const std::atomic<bool>&) override
        {
            if (hooks.prepare) hooks.prepare();
        }
        void stopPreparing() override
        {
            if (hooks.stop) hooks.stop();
        }
        Hooks hooks;
        std::shared_ptr<bool> alive;
    };
    int count_;
    Hooks hooks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A preparation held by its device until the test releases it or the
// layer asks the port to stop; what happened, in order.
struct HeldPreparation {
    std::mutex m;
    std::condition_variable cv;
    bool preparing = false, released = false, stopAsked = false, returned = false;
    bool closed = false, closedAfterReturn = false, systemAliveAtClose = false;
    int reports = 0;
    std::thread::id reportedOn;

    HookedDevices::Hooks hooks()
    {
        return {nullptr,
                [this] {
                    std::unique_lock lock(m);
                    preparing = true;
                    cv.notify_all();
                    cv.wait_for(lock, std::chrono::seconds(10), [this] { return released || stopAsked; });
                    returned = true;
                },
                [this] {
                    std::lock_guard lock(m);
                    stopAsked = true;
                    cv.notify_all();
                },
                [this](bool systemAlive) {
                    std::lock_guard lock(m);
                    closed = true;
                    closedAfterReturn = returned;
                    systemAliveAtClose = systemAlive;
                }};
    }
    std::function<void()> reported()
    {
        return [this] {
            std::lock_guard lock(m);
            ++reports;
            reportedOn = std::this_thread::get_id();
        };
    }
    bool waitUntilPreparing()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return preparing; });
    }
    void release()
    {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

// An asynchronous preparation returns at once and reports from its worker
// once the device is done; meanwhile the handle can be closed, and the port
// closes as soon as its preparation has returned, not before. A bad handle
// is ready at once, with no report.
TEST(MidiOutLayer, AnAsyncPreparationReportsFromItsWorkerWhenTheDeviceIsDone)
{
    HeldPreparation held;
    auto previous = setMidiSystem(std::make_unique<HookedDevices>(1, held.hooks()));
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
    const auto preparation = midiOutPrepareAsync(h, {instrumentId(0, 5)}, held.reported());
    ASSERT_TRUE(held.waitUntilPreparing());
    EXPECT_FALSE(preparation->ready());
    EXPECT_FALSE(preparation->waitFor(0.05));
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    HMIDIOUT again = 0;
    EXPECT_EQ(midiOutOpen(&again, 0), MMSYSERR_NOERROR);   // the device opens again meanwhile
    {
        std::lock_guard lock(held.m);
        EXPECT_FALSE(held.closed) << "the port closed under its preparation";
    }
    held.release();
    ASSERT_TRUE(preparation->waitFor(10));
    EXPECT_EQ(preparation->result(), MMSYSERR_NOERROR);
    {
        // Its handle closed, the port closed as its preparation ended.
        std::lock_guard lock(held.m);
        EXPECT_TRUE(held.closed);
        EXPECT_TRUE(held.closedAfterReturn);
    }
    EXPECT_EQ(midiOutClose(again), MMSYSERR_NOERROR);
    const auto bad = midiOutPrepareAsync(h, {instrumentId(0, 6)}, held.reported());
    EXPECT_TRUE(bad->ready());
    EXPECT_EQ(bad->result(), MMSYSERR_INVALHANDLE);
    setMidiSystem(std::move(previous));
    std::lock_guard lock(held.m);
    EXPECT_EQ(held.reports, 1);
    EXPECT_NE(held.reportedOn, std::this_thread::get_id());
    EXPECT_TRUE(held.closed);
    EXPECT_TRUE(held.closedAfterReturn);
    EXPECT_FALSE(held.stopAsked);
}

// The program's end (closeAllMidiOut) and a system replaced while a port
// prepares: the port is asked to stop, its worker has ended and reported
// when the call returns, and the port closes after its preparation and
// before its system goes, whether its handle was closed already or not.
TEST(MidiOutLayer, ThePortsStillPreparingStopAndCloseBeforeTheirSystemGoes)
{
    const struct {
        const char* name;
        bool closeAll;
        bool handleClosedFirst;
    } cases[] = {{"program's end", true, false},
                 {"program's end, handle closed", true, true},
                 {"system replaced", false, false},
                 {"system replaced, handle closed", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldPreparation held;
        auto previous = setMidiSystem(std::make_unique<HookedDevices>(1, held.hooks()));
        HMIDIOUT h = 0;
        ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
        const auto preparation = midiOutPrepareAsync(h, {instrumentId(0, 5)}, held.reported());
        ASSERT_TRUE(held.waitUntilPreparing());
        if (c.handleClosedFirst) {
            EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
        }
        std::unique_ptr<MidiSystem> replaced;
        if (c.closeAll)
            closeAllMidiOut();
        else
            replaced = setMidiSystem(std::make_unique<RecordingMidiSystem>(1));
        {
            std::lock_guard lock(held.m);
            EXPECT_TRUE(held.stopAsked);
            EXPECT_FALSE(held.released);
            EXPECT_TRUE(held.returned);
            EXPECT_EQ(held.reports, 1);
            EXPECT_TRUE(held.closed);
            EXPECT_TRUE(held.closedAfterReturn);
            EXPECT_TRUE(held.systemAliveAtClose);
        }
        EXPECT_TRUE(preparation->ready());
        replaced.reset();
        setMidiSystem(std::move(previous));
    }
}

// While a device prepares its instruments, the other MIDI calls (a song
// run's sends, the UI thread's opens and sends) are not held up by it.
TEST(MidiOutLayer, APreparationUnderWayHoldsNoOtherCallUp)
{
    // The preparation takes its time (the built-in synthesizer loading its
    // SoundFont): it waits until the test lets it go on.
    struct {
        std::mutex m;
        std::condition_variable cv;
        bool preparing = false, released = false;
    } gate;
    auto previous = setMidiSystem(std::make_unique<HookedDevices>(2, HookedDevices::Hooks{nullptr, [&gate] {
        std::unique_lock lock(gate.m);
        gate.preparing = true;
        gate.cv.notify_all();
        gate.cv.wait(lock, [&gate] { return gate.released; });
    }}));
    HMIDIOUT slow = 0, other = 0;
    ASSERT_EQ(midiOutOpen(&slow, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&other, 1), MMSYSERR_NOERROR);
    MidiOutHold hold(slow);
    std::thread preparing([slow] { EXPECT_EQ(midiOutPrepare(slow, {instrumentId(0, 5)}), MMSYSERR_NOERROR); });
    {
        std::unique_lock lock(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate.preparing; }));
    }
    // On a thread of its own, so that a call stuck behind the preparation
    // fails the test instead of hanging it.
    auto others = std::async(std::launch::async, [&] {
        EXPECT_EQ(midiOutShortMsg(other, packShortMsg(0x90, 60, 100)), MMSYSERR_NOERROR);
        EXPECT_EQ(hold.shortMsg(packShortMsg(0x90, 62, 100)), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutGetNumDevs(), 2);
        HMIDIOUT none = 0;
        EXPECT_EQ(midiOutOpen(&none, 1), MMSYSERR_ALLOCATED);
    });
    const bool answered = others.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard lock(gate.m);
        gate.released = true;
    }
    gate.cv.notify_all();
    preparing.join();
    others.wait();
    EXPECT_TRUE(answered) << "the MIDI calls waited for the preparation";
    hold = MidiOutHold();
    midiOutClose(slow);
    midiOutClose(other);
    setMidiSystem(std::move(previous));
}

// The kernel's idea of the calling thread's priority now (the "priority"
// field of its stat: 20 at nice 0, negative while it runs real-time, also by
// inheritance).
int effectivePriority()
{
    QFile stat(QStringLiteral("/proc/thread-self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 1000;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 15 ? fields[15].toInt() : 1000;   // field 18 of the line
}

// While the song's real-time timing thread waits for the MIDI layer, an
// ordinary thread holding it (the UI thread sending a key) runs at the
// timing thread's priority until it lets go, so that other ordinary work on
// the machine cannot keep the timing thread waiting.
TEST(MidiOutLayer, AThreadHoldingTheLayerRunsAtThePriorityOfARealTimeWaiter)
{
    // The send of key 60 holds the layer, looking at the priority its thread
    // runs at, until that is the real-time waiter's (the waiter blocked on
    // the layer) or the test lets it go (no waiter comes).
    struct {
        std::mutex m;
        std::condition_variable cv;
        bool holding = false, inherited = false, refused = false, letGo = false;
        int priorityWhileHeld = 1000;
    } gate;
    constexpr int WaitersPriority = -1 - 10;   // real-time priority 10, as /proc tells it
    auto previous = setMidiSystem(std::make_unique<HookedDevices>(1, HookedDevices::Hooks{[&gate](uint8_t key) {
        if (key != 60) return;
        std::unique_lock lock(gate.m);
        gate.holding = true;
        gate.cv.notify_all();
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!gate.letGo && std::chrono::steady_clock::now() < guard) {
            gate.priorityWhileHeld = effectivePriority();
            if (gate.priorityWhileHeld == WaitersPriority) break;
            gate.cv.wait_for(lock, std::chrono::milliseconds(2));
        }
        gate.inherited = gate.priorityWhileHeld == WaitersPriority;
        gate.cv.notify_all();
    }, nullptr}));
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
    const int ordinary = effectivePriority();
    std::thread holder([h] { midiOutShortMsg(h, packShortMsg(0x90, 60, 100)); });
    {
        std::unique_lock lock(gate.m);
        gate.cv.wait(lock, [&] { return gate.holding; });
    }
    bool granted = false;
    std::thread waiter([&] {
        sched_param p{};
        p.sched_priority = 10;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
        if (granted) {
            midiOutShortMsg(h, packShortMsg(0x90, 62, 100));   // waits for the holder
            return;
        }
        std::lock_guard lock(gate.m);
        gate.refused = true;
        gate.cv.notify_all();
    });
    {
        std::unique_lock lock(gate.m);
        gate.cv.wait_for(lock, std::chrono::seconds(30), [&] { return gate.inherited || gate.refused; });
        gate.letGo = true;
    }
    gate.cv.notify_all();
    holder.join();
    waiter.join();
    midiOutClose(h);
    setMidiSystem(std::move(previous));
    if (!granted) GTEST_SKIP() << "the kernel grants no real-time priority here";
    EXPECT_EQ(ordinary, 20 + getpriority(PRIO_PROCESS, 0)) << "the stat field read is not the priority";
    EXPECT_EQ(gate.priorityWhileHeld, WaitersPriority) << "the holder did not inherit the waiter's priority 10";
}

// Preparations on one device, each held by the device until the test lets
// it return: a new preparation asks the one under way to stop and begins
// only once it has ended; a preparation stopped before it began never
// begins; they report in the order they were asked for.
TEST(MidiOutLayer, PreparationsNeverOverlapAndEndInTheirOrder)
{
    struct {
        std::mutex m;
        std::condition_variable cv;
        int begun = 0, released = 0;
        QStringList log;
        void add(const QString& what)
        {
            std::lock_guard lock(m);
            log << what;
            cv.notify_all();
        }
        bool waitFor(int n)
        {
            std::unique_lock lock(m);
            return cv.wait_for(lock, std::chrono::seconds(10), [&] { return begun >= n; });
        }
        void release()
        {
            std::lock_guard lock(m);
            ++released;
            cv.notify_all();
        }
    } device;
    auto previous = setMidiSystem(std::make_unique<HookedDevices>(
        1, HookedDevices::Hooks{nullptr,
                                [&device] {
                                    std::unique_lock lock(device.m);
                                    const int mine = ++device.begun;
                                    device.log << QStringLiteral("begin %1").arg(mine);
                                    device.cv.notify_all();
                                    device.cv.wait_for(lock, std::chrono::seconds(10),
                                                       [&] { return device.released >= mine; });
                                    device.log << QStringLiteral("return %1").arg(mine);
                                },
                                [&device] { device.add(QStringLiteral("stop")); }}));
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
    // Each report notes whether every preparation asked for before it was ready by then.
    std::vector<std::shared_ptr<const MidiOutPreparation>> asked;
    std::mutex askedM;
    QStringList reports;
    const auto report = [&](int n) {
        return [&, n] {
            std::lock_guard lock(askedM);
            bool inOrder = true;
            for (int i = 0; i + 1 < n; ++i) inOrder = inOrder && asked[static_cast<size_t>(i)]->ready();
            reports << QStringLiteral("report %1%2").arg(n).arg(inOrder ? "" : " before an earlier one");
        };
    };
    const auto ask = [&](int program, int n) {
        auto p = midiOutPrepareAsync(h, {instrumentId(0, program)}, report(n));
        std::lock_guard lock(askedM);
        asked.push_back(p);
        return p;
    };
    const auto first = ask(1, 1);
    ASSERT_TRUE(device.waitFor(1));
    const auto second = ask(2, 2);   // a new Play
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(device.m);
        EXPECT_EQ(device.begun, 1) << "the second preparation began beside the first";
    }
    device.release();
    ASSERT_TRUE(device.waitFor(2));
    const auto third = ask(3, 3);
    third->stop();   // a Stop before it began
    device.release();
    ASSERT_TRUE(third->waitFor(10));
    EXPECT_TRUE(first->ready());
    EXPECT_TRUE(second->ready());
    {
        std::lock_guard lock(device.m);
        EXPECT_EQ(device.log, (QStringList{"begin 1", "stop", "return 1", "begin 2", "stop", "return 2"}));
    }
    // A Stop during a preparation ends it.
    const auto fourth = ask(4, 4);
    ASSERT_TRUE(device.waitFor(3));
    fourth->stop();
    device.release();
    ASSERT_TRUE(fourth->waitFor(10));
    {
        std::lock_guard lock(device.m);
        EXPECT_EQ(device.log.mid(6), (QStringList{"begin 3", "stop", "return 3"}));
    }
    for (int i = 0; i < 100; ++i) {   // the last report follows its ready at once
        {
            std::lock_guard lock(askedM);
            if (reports.size() == 4) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(askedM);
    reports.sort();
    EXPECT_EQ(reports, (QStringList{"report 1", "report 2", "report 3", "report 4"}));
    midiOutClose(h);
    setMidiSystem(std::move(previous));
}

// Whether another thread gets the MIDI layer's lock now (a song run's next
// send): asked from a thread of its own, so that a lock held by the caller
// fails the test instead of hanging it.
bool layerLockFree()
{
    auto answered = std::make_shared<std::promise<void>>();
    auto future = answered->get_future();
    std::thread([answered] {
        midiOutGetNumDevs();
        answered->set_value();
    }).detach();
    return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// A port's close may wait for its device (an ALSA client): it never happens
// under the lock a song run sends through, on any road that closes a port.
TEST(MidiOutLayer, NoPortClosesUnderTheLockASongRunSendsThrough)
{
    enum Road { HandleClosed, HoldLetGo, SystemReplaced, PreparationEnded };
    const struct {
        const char* name;
        Road road;
    } roads[] = {{"handle closed", HandleClosed},
                 {"last hold let go", HoldLetGo},
                 {"system replaced", SystemReplaced},
                 {"preparation ended after the close", PreparationEnded}};
    for (const auto& r : roads) {
        SCOPED_TRACE(r.name);
        std::atomic<int> closes{0}, closedFree{0};
        HeldPreparation held;
        HookedDevices::Hooks hooks = held.hooks();
        hooks.closed = [&](bool) {
            ++closes;
            closedFree += layerLockFree() ? 1 : 0;
        };
        auto previous = setMidiSystem(std::make_unique<HookedDevices>(1, hooks));
        HMIDIOUT h = 0;
        ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
        switch (r.road) {
        case HandleClosed:
            midiOutClose(h);
            break;
        case HoldLetGo: {
            MidiOutHold hold(h);
            midiOutClose(h);
            EXPECT_EQ(closes.load(), 0);
            break;
        }
        case SystemReplaced:
            setMidiSystem(std::make_unique<RecordingMidiSystem>(1)).reset();
            break;
        case PreparationEnded: {
            const auto preparation = midiOutPrepareAsync(h, {instrumentId(0, 5)});
            ASSERT_TRUE(held.waitUntilPreparing());
            midiOutClose(h);
            EXPECT_EQ(closes.load(), 0);
            held.release();
            ASSERT_TRUE(preparation->waitFor(10));
            break;
        }
        }
        EXPECT_EQ(closes.load(), 1);
        EXPECT_EQ(closedFree.load(), 1) << "a port closed under the MIDI layer's lock";
        setMidiSystem(std::move(previous));
    }
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

// A song run's sends to a port that offers a way past the layer's lock (the
// built-in synthesizer's inbox) wait for nobody: while a window opens
// another device (the layer's lock held meanwhile), the run's hold sends and
// resets at once, through the port's own way; a handle still sends under
// the lock, and a hold on a replaced system sends nothing.
TEST(MidiOutLayer, AHoldSendsPastTheLayersLockWhereThePortOffersAWay)
{
    struct Direct {
        std::mutex m;
        std::vector<uint32_t> sent;   // a reset as 0
        static void send(void* to, uint8_t status, uint8_t d1, uint8_t d2)
        {
            auto* self = static_cast<Direct*>(to);
            const std::lock_guard lock(self->m);
            self->sent.push_back(packShortMsg(status, d1, d2));
        }
        static void reset(void* to)
        {
            auto* self = static_cast<Direct*>(to);
            const std::lock_guard lock(self->m);
            self->sent.push_back(0);
        }
    } direct;
    struct Opening {
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
    } opening;
    class Port : public MidiOutPort {
    public:
        explicit Port(Direct* d) : d_(d) {}
        void send(uint8_t status, uint8_t d1, uint8_t d2) override { Direct::send(d_, status, d1, d2); }
        void reset() override { Direct::reset(d_); }
        MidiDirectSend direct() const override { return {&Direct::send, &Direct::reset, d_}; }
    private:
        Direct* d_;
    };
    class System : public MidiSystem {
    public:
        System(Direct* d, Opening* o) : d_(d), o_(o) {}
        int deviceCount() override { return 2; }
        QString deviceName(int id) override { return QStringLiteral("Device %1").arg(id); }
        std::unique_ptr<MidiOutPort> open(int id, MMRESULT& err) override
        {
            err = MMSYSERR_NOERROR;
            if (id == 1) {   // a slow device: the layer's lock is held meanwhile
                o_->entered.set_value();
                o_->released.wait();
            }
            return std::make_unique<Port>(d_);
        }
    private:
        Direct* d_;
        Opening* o_;
    };
    auto previous = setMidiSystem(std::make_unique<System>(&direct, &opening));
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
    MidiOutHold run(h);
    HMIDIOUT other = 0;
    auto opener = std::async(std::launch::async, [&other] { return midiOutOpen(&other, 1); });
    opening.entered.get_future().wait();
    auto sending = std::async(std::launch::async, [&run] {
        return run.shortMsg(packShortMsg(0x90, 60, 100)) == MMSYSERR_NOERROR && run.reset() == MMSYSERR_NOERROR;
    });
    // Not a time limit: a send that waited for the lock never returns while it is held.
    const bool returned = sending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    opening.release.set_value();
    EXPECT_TRUE(returned) << "the hold waited for the layer's lock";
    EXPECT_TRUE(sending.get());
    EXPECT_EQ(opener.get(), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(h, packShortMsg(0x80, 60, 0)), MMSYSERR_NOERROR);
    {
        const std::lock_guard lock(direct.m);
        EXPECT_EQ(direct.sent, (std::vector<uint32_t>{packShortMsg(0x90, 60, 100), 0, packShortMsg(0x80, 60, 0)}));
    }
    midiOutClose(other);
    midiOutClose(h);
    auto mine = setMidiSystem(std::make_unique<RecordingMidiSystem>(1));
    EXPECT_EQ(run.shortMsg(packShortMsg(0x90, 61, 100)), MMSYSERR_INVALHANDLE) << "the system was replaced";
    run = MidiOutHold();
    mine.reset();
    setMidiSystem(std::move(previous));
}

// A port of the ALSA sequencer offers no way past the layer's lock: a song
// run's hold still sends to it while a window holds that lock for long.
TEST(MidiOutLayer, AHoldSendsToAPortWithoutADirectWayWhileAWindowHoldsTheLayersLock)
{
    struct Slow {
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        void stall()
        {
            entered.set_value();
            released.wait();
        }
    };
    class System : public RecordingMidiSystem {
    public:
        explicit System(Slow* s) : RecordingMidiSystem(2), s_(s) {}
        bool slowOpen = false, slowName = false;
        std::unique_ptr<MidiOutPort> open(int id, MMRESULT& err) override
        {
            if (id == 1 && slowOpen) s_->stall();
            return RecordingMidiSystem::open(id, err);
        }
        QString deviceName(int id) override
        {
            if (id == 1 && slowName) s_->stall();
            return RecordingMidiSystem::deviceName(id);
        }
    private:
        Slow* s_;
    };
    const struct {
        const char* what;
        bool open;
    } cases[] = {{"a window opening another device", true}, {"a window asking another device's name", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Slow slow;
        auto owned = std::make_unique<System>(&slow);
        System& sys = *owned;
        auto previous = setMidiSystem(std::move(owned));
        HMIDIOUT h = 0;
        ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
        MidiOutHold run(h);
        (c.open ? sys.slowOpen : sys.slowName) = true;
        HMIDIOUT other = 0;
        auto window = std::async(std::launch::async, [&] {
            if (c.open) return midiOutOpen(&other, 1);
            MIDIOUTCAPS caps;
            return midiOutGetDevCapsA(1, &caps);
        });
        slow.entered.get_future().wait();
        auto sending = std::async(std::launch::async, [&run] {
            return run.shortMsg(packShortMsg(0x90, 60, 100)) == MMSYSERR_NOERROR && run.reset() == MMSYSERR_NOERROR;
        });
        // Not a time limit: a send that waited for the lock never returns while it is held.
        const bool returned = sending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        slow.release.set_value();
        EXPECT_TRUE(returned) << "the hold waited for the layer's lock";
        EXPECT_TRUE(sending.get());
        EXPECT_EQ(window.get(), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutShortMsg(h, packShortMsg(0x80, 60, 0)), MMSYSERR_NOERROR);
        std::vector<MidiEvent> toFirst;
        for (const MidiEvent& e : sys.events())
            if (e.device == 0 && (e.kind == MidiEvent::Message || e.kind == MidiEvent::Reset)) toFirst.push_back(e);
        ASSERT_EQ(toFirst.size(), 3u);
        EXPECT_EQ(toFirst[0].msg, packShortMsg(0x90, 60, 100));
        EXPECT_EQ(toFirst[1].kind, MidiEvent::Reset);
        EXPECT_EQ(toFirst[2].msg, packShortMsg(0x80, 60, 0));
        if (other) midiOutClose(other);
        midiOutClose(h);
        run = MidiOutHold();
        setMidiSystem(std::move(previous));
    }
}

// A song run goes on sending while a window closes the device and the
// system is replaced: its port closes between two sends, never during one,
// and the hold finds it gone after. A window's own sends meanwhile go
// behind the same lock as the hold's.
TEST(MidiOutLayer, APortClosedWhileAHoldSendsNeverTakesASendDuringOrAfterItsClose)
{
    struct Log {
        // Plain on purpose: a send racing another send or the close is a data race.
        long sent = 0;
        long atClose = -1;
        std::atomic<bool> closed{false};
        std::atomic<int> afterClose{0};
    };
    class Port : public MidiOutPort {
    public:
        explicit Port(Log* log) : log_(log) {}
        ~Port() override
        {
            log_->atClose = log_->sent;
            log_->closed = true;
        }
        void send(uint8_t, uint8_t, uint8_t) override { note(); }
        void reset() override { note(); }
    private:
        void note()
        {
            if (log_->closed) ++log_->afterClose;
            ++log_->sent;
        }
        Log* log_;
    };
    const auto logged = std::make_unique<Log>();
    Log& log = *logged;
    auto previous = setMidiSystem(std::make_unique<test::OneDeviceMidiSystem>(
        QStringLiteral("Device"), [&log] { return std::make_unique<Port>(&log); }));
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
    MidiOutHold run(h);
    struct Progress {
        std::mutex m;
        std::condition_variable cv;
        // Atomic as well: the sanitizer does not see the lock a timed wait takes back.
        std::atomic<long> accepted{0};
        std::atomic<bool> refused{false};
    };
    const auto progress = std::make_unique<Progress>();
    auto& [m, cv, accepted, refused] = *progress;
    std::thread timing([&] {
        for (uint32_t i = 0;; ++i) {
            const MMRESULT r = i % 64 == 63 ? run.reset() : run.shortMsg(packShortMsg(0x90, int(i % 128), 100));
            const std::lock_guard lock(m);
            if (r != MMSYSERR_NOERROR) {
                refused = true;
                cv.notify_all();
                return;
            }
            ++accepted;
            cv.notify_all();
        }
    });
    const auto sentPast = [&](long n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return accepted >= n || refused; }) && !refused;
    };
    EXPECT_TRUE(sentPast(200));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(midiOutShortMsg(h, packShortMsg(0x80, i, 0)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    EXPECT_TRUE(sentPast(accepted + 200)) << "the hold keeps its device past the handle's close";
    EXPECT_FALSE(log.closed);
    // The port closes here, with its system, while the run is sending.
    auto old = setMidiSystem(std::make_unique<RecordingMidiSystem>(1));
    EXPECT_TRUE(log.closed);
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return refused.load(); }));
    }
    timing.join();
    EXPECT_EQ(log.afterClose.load(), 0);
    EXPECT_EQ(log.atClose, log.sent) << "a send reached the port during its close";
    EXPECT_EQ(log.sent, accepted + 101) << "every send the hold and the window were told went through";
    run = MidiOutHold();
    old.reset();
    setMidiSystem(std::move(previous));
}

} // namespace
} // namespace melvora
