// Which instruments' samples the built-in synthesizer keeps, and what a load
// or a let-go costs the others: a load reads its own samples, never the
// SoundFont's tables again; while the synthesizer's own thread waits for its
// turn to let instruments go, program changes on the callback are made in
// their block and other instruments load; a keyboard pick of an instrument
// nobody loaded makes no system call on the callback.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/fluidlib.h"
#include "backends/synthhost.h"
#include "callbackcalls.h"
#include "real_synth_device.h"
#include "platform/faultpoint.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace melvora {
namespace {

constexpr int Celesta = 8;
constexpr int Harmonica = 22;
constexpr int Cello = 42;
constexpr int Oboe = 68;
constexpr int Kalimba = 108;
constexpr int Bagpipe = 109;

// The SoundFont's tables are read field by field, tens of thousands of
// reads; an instrument's samples are read in a few dozen.
constexpr long MostReadsOfALoad = 2000;

// The read and write system calls a thread has made: the kernel's count,
// which a sanitizer's own handling of the C library's calls leaves alone.
// Read in one call, whose content is made before it is counted: a look at
// the calling thread's own count adds one read after the count it gives.
struct ThreadIo {
    long reads = -1, writes = -1;
};
ThreadIo threadIo(pid_t tid)
{
    ThreadIo io;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/io", static_cast<int>(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return io;
    text[n] = 0;
    for (const QByteArray& line : QByteArray(text).split('\n')) {
        if (line.startsWith("syscr:")) io.reads = line.mid(6).trimmed().toLong();
        if (line.startsWith("syscw:")) io.writes = line.mid(6).trimmed().toLong();
    }
    return io;
}

// A load made on the caller's thread reads the instrument's samples from the
// SoundFont, never its tables: the keeper read them once, beside the playing
// synthesizer, and keeps them. So the first instrument chosen after the start
// and one chosen after everything was let go load as quickly as any.
TEST(Residency, ALoadReadsItsSamplesAndNeverTheSoundFontsTables)
{
    if (!test::callbackCallsCounted()) GTEST_SKIP() << "a sanitizer counts the C library's calls here";
    BuiltinSynth synth(44100.0);
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    struct Case {
        const char* what;
        bool letEverythingGoFirst;
        int chan, program;
    };
    const Case cases[] = {
        {"the first instrument chosen", false, 0, Cello},
        {"another one", false, 1, Oboe},
        {"one chosen after everything was let go", true, 2, Kalimba},
        {"one let go and chosen again", true, 3, Cello},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.letEverythingGoFirst) {
            // The channels back to the piano, nothing prepared: the
            // synthesizer's thread lets the rest go (the bound is against a
            // hang only).
            for (int chan = 0; chan < 4; ++chan) synth.send(uint8_t(0xC0 | chan), 0, 0);
            synth.prepare({});
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while ((synth.isResidentFor(0, Cello) || synth.isResidentFor(0, Oboe))
                   && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_FALSE(synth.isResidentFor(0, Cello)) << "an instrument nobody wants was not let go";
        }
        ASSERT_FALSE(synth.isResidentFor(c.chan, c.program));
        test::takeCallbackCalls();
        test::countCallsOnThisThread(true);
        synth.load(c.chan, c.program);
        test::countCallsOnThisThread(false);
        const test::CallbackCalls calls = test::takeCallbackCalls();
        EXPECT_TRUE(synth.isResidentFor(c.chan, c.program));
        EXPECT_GT(calls.reads, 0) << "nothing was read: the samples were there already";
        EXPECT_LT(calls.reads, MostReadsOfALoad) << "the load read the SoundFont's tables";
        EXPECT_TRUE(synth.selectIfReady(c.chan, c.program));
    }
    // The counting sees a reading of the tables.
    test::countCallsOnThisThread(true);
    {
        BuiltinSynth another(44100.0);
    }
    test::countCallsOnThisThread(false);
    EXPECT_GT(test::takeCallbackCalls().reads, MostReadsOfALoad) << "the counting does not see the tables read";
}

// What the composer sends as the program starts, while the SoundFont still
// loads: its instrument on each melody channel, all handed to the instrument
// loader at once when the font is there. The instrument's samples are read
// once, and nothing is let go: the channels after the first find it resident.
TEST(Residency, AnInstrumentChosenOnEveryChannelAtTheStartIsReadOnce)
{
    BuiltinSynth synth(44100.0);
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    if (threadIo(gettid()).reads < 0) GTEST_SKIP() << "the kernel keeps no count of a thread's system calls here";
    constexpr int NylonGuitar = 24;
    // The loads' read system calls, counted by the kernel on the loader's
    // thread: under a sanitizer too, whose own handling of the C library's
    // calls the C library's count would meet.
    struct Counted : InstrumentLoader::Target {
        BuiltinSynth& s;
        std::mutex m;
        std::condition_variable cv;
        bool allSent = false;
        std::vector<long> readsOfEachLoad;
        explicit Counted(BuiltinSynth& s) : s(s) {}
        bool selectIfReady(int chan, int program) override { return s.selectIfReady(chan, program); }
        void load(int chan, int program) override
        {
            {
                // The first load begins once every choice is in.
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [this] { return allSent; });
            }
            const long before = threadIo(gettid()).reads;
            s.load(chan, program);
            const long reads = threadIo(gettid()).reads - before - 1;   // less the first look's own read
            std::lock_guard<std::mutex> lock(m);
            readsOfEachLoad.push_back(reads);
        }
        void deliver(const SynthMessage& msg) override { s.send(msg.status, msg.data1, msg.data2); }
    } target(synth);
    {
        InstrumentLoader loader(target);
        for (int chan = 0; chan < 8; ++chan)
            loader.send({uint8_t(0xC0 | chan), uint8_t(NylonGuitar), 0, false});
        {
            std::lock_guard<std::mutex> lock(target.m);
            target.allSent = true;
        }
        target.cv.notify_all();
        loader.settle();
    }
    for (int chan = 0; chan < 8; ++chan) {
        int font = -1, bank = -1, program = -1;
        fluid::lib().fluid_synth_get_program(synth.handle(), chan, &font, &bank, &program);
        EXPECT_EQ(program, NylonGuitar) << "channel " << chan + 1;
    }
    ASSERT_FALSE(target.readsOfEachLoad.empty());
    EXPECT_GT(target.readsOfEachLoad.front(), 0) << "the first load read nothing";
    for (size_t i = 1; i < target.readsOfEachLoad.size(); ++i)
        EXPECT_EQ(target.readsOfEachLoad[i], 0) << "load " << i + 1 << " read the instrument again";
}

// The synthesizer rendered through the sound card's entry, as a card's
// callback renders it, block by block, as the steady clock goes.
struct ResidencyCard : test::CardEntrySynth {
    void SetUp() override
    {
        CardEntrySynth::SetUp();
        if (IsSkipped()) return;
        startCard();
        block();
    }
    void TearDown() override
    {
        releaseHeldPoints();
        if (!IsSkipped()) {
            // The channels used go back to the piano: a channel keeps its
            // instrument resident.
            for (int chan = 0; chan < 16; ++chan)
                if (chan != 9) synth->send(uint8_t(0xC0 | chan), 0, 0);
            synth->prepare({});
        }
        CardEntrySynth::TearDown();
    }
    // A message sent a while ago: due at the start of the next block.
    void postDue(int status, int data1, int data2) const { post(status, data1, data2, steadyOf(streamNow() - 1.0)); }
    // One block, now on the stream's clock (the test waits between blocks),
    // sounding 10 ms after the callback. Its peak level.
    float block()
    {
        const double now = streamNow();
        renderBlock(out.data(), now, now + 0.010);
        float peak = 0;
        for (float v : out) peak = std::max(peak, std::abs(v));
        return peak;
    }
    std::vector<float> out = std::vector<float>(2 * Block);
};

// The synthesizer's own thread, about to take its turn to let go of an
// instrument nobody wants any more (the last song's), waits there. Meanwhile
// the callback makes a program change in the block it is due in, an
// instrument chosen on the keyboard loads and sounds, and once the thread goes
// on the instrument nobody wants is let go.
TEST_F(ResidencyCard, WhileAnInstrumentWaitsToBeLetGoChangesAreOnTimeAndLoadsGoOn)
{
    holdAtPoint(QStringLiteral("synth let go"));
    // A song's instruments, then the next song's: the celesta is no longer
    // wanted. (The thread may be letting an earlier test's instruments go
    // just then, the celesta with them: the songs come again until it waits
    // at the point.)
    bool held = false;
    for (int song = 0; song < 5 && !held; ++song) {
        synth->prepare({Celesta});
        synth->prepare({Harmonica});
        held = waitUntilHeldAt(QStringLiteral("synth let go"), 10);
    }
    ASSERT_TRUE(held) << "the thread never went to let the celesta go";
    // The stream starts now (its latency is not learnt over the wait).
    startCard();
    block();

    // A change to a resident instrument is made in its block.
    postDue(0xC4, Harmonica, 0);
    block();
    EXPECT_EQ(program(4), Harmonica) << "the change waited for a later block";

    // A pick on the keyboard of an instrument nobody loaded: it loads and
    // the key sounds with it.
    // (One an earlier run left resident stays so while the thread waits.)
    int pick = -1;
    for (int p : {Bagpipe, 110, 111, 104, 105, 106})
        if (pick < 0 && !synth->isResidentFor(5, p)) pick = p;
    ASSERT_GE(pick, 0);
    ASSERT_EQ(midiOutShortMsg(h, packShortMsg(0xC5, pick, 0)), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(h, packShortMsg(0x95, 67, 110)), MMSYSERR_NOERROR);
    blocksUntilProgram(5, pick, [this] { block(); });
    EXPECT_EQ(program(5), pick) << "the load waited for the thread letting instruments go";
    float peak = 0;
    for (int i = 0; i < 10; ++i) peak = std::max(peak, block());
    EXPECT_GT(peak, 1e-3f) << "the key did not sound";
    ASSERT_EQ(midiOutShortMsg(h, packShortMsg(0x85, 67, 0)), MMSYSERR_NOERROR);

    // Let go: once nothing sounds, the celesta goes (the bound is against a hang only).
    releaseHeldPoints();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (synth->isResidentFor(4, Celesta) && std::chrono::steady_clock::now() < giveUp) {
        block();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(synth->isResidentFor(4, Celesta)) << "the instrument nobody wants was never let go";
    EXPECT_TRUE(synth->isResidentFor(4, Harmonica)) << "the prepared instrument went";
    EXPECT_TRUE(synth->isResidentFor(5, pick)) << "the channel's instrument went";
}

// The keyboard's road for an instrument nobody loaded: the choice and a key,
// sent as the keyboard sends them. The callback, from the moment they are
// sent until the key sounds, makes no read or write system call (it wakes
// nobody), opens, reads and allocates nothing and waits on no lock.
TEST_F(ResidencyCard, AKeyOnANewInstrumentMakesNoSystemCallOnTheCallback)
{
    ASSERT_FALSE(synth->isResidentFor(6, Kalimba));
    std::atomic<pid_t> callbackTid{0};
    std::atomic<bool> counting{false}, finished{false}, sounded{false}, mayEnd{false};
    test::CallbackCalls calls;
    std::thread callback([&] {
        block();   // its first block
        callbackTid = gettid();
        test::takeCallbackCalls();
        test::countCallsOnThisThread(true);
        counting = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool heard = false;
        while (!heard && std::chrono::steady_clock::now() < giveUp) heard = block() > 1e-3f;
        test::countCallsOnThisThread(false);
        calls = test::takeCallbackCalls();
        sounded = heard;
        finished = true;
        while (!mayEnd) std::this_thread::yield();
    });
    while (!counting) std::this_thread::yield();
    const ThreadIo before = threadIo(callbackTid);
    ASSERT_GE(before.writes, 0) << "the kernel keeps no count of a thread's system calls here";
    ASSERT_EQ(midiOutShortMsg(h, packShortMsg(0xC6, Kalimba, 0)), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(h, packShortMsg(0x96, 72, 120)), MMSYSERR_NOERROR);
    while (!finished) std::this_thread::yield();   // the callback gives up by itself after its bound
    const ThreadIo after = threadIo(callbackTid);
    mayEnd = true;
    callback.join();
    ASSERT_TRUE(sounded) << "the key never sounded";
    EXPECT_EQ(program(6), Kalimba);
    EXPECT_EQ(after.reads - before.reads, 0) << "read system calls on the callback";
    EXPECT_EQ(after.writes - before.writes, 0) << "write system calls on the callback (a wake)";
    if (test::callbackCallsCounted()) {
        EXPECT_EQ(calls.opens, 0);
        EXPECT_EQ(calls.stats, 0);
        EXPECT_EQ(calls.reads, 0);
        EXPECT_EQ(calls.allocations, 0);
        EXPECT_EQ(calls.waitedLocks, 0);
    }
    ASSERT_EQ(midiOutShortMsg(h, packShortMsg(0x86, 72, 0)), MMSYSERR_NOERROR);
}

} // namespace
} // namespace melvora
