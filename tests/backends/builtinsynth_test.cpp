#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "held_delivery.h"
#include "real_synth_device.h"
#include "platform/midiout.h"

#include <QDir>
#include <QFileInfo>
#include "backends/fluidlib.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace melvora {
namespace {

double rms(BuiltinSynth& synth, int frames)
{
    std::vector<float> buf(static_cast<size_t>(frames) * 2);
    synth.render(buf.data(), frames);
    double sum = 0;
    for (float v : buf) sum += double(v) * v;
    return std::sqrt(sum / buf.size());
}

TEST(BuiltinSynth, NoteOnSoundsAndNoteOffDecays)
{
    BuiltinSynth synth(44100.0);
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    EXPECT_TRUE(synth.soundFont().endsWith(QStringLiteral(".sf2")));

    EXPECT_LT(rms(synth, 4410), 1e-6);          // silent before any note
    synth.send(0xC0, 0, 0);                     // piano
    synth.send(0x90, 60, 110);
    const double held = rms(synth, 4410);
    EXPECT_GT(held, 1e-3);
    synth.send(0x80, 60, 0);
    const double early = rms(synth, 4410);
    double late = 0;
    for (int i = 0; i < 30; ++i) late = rms(synth, 4410);   // 3 s after the release
    EXPECT_LT(early, held * 1.5);
    EXPECT_LT(late, early * 0.05);

    // A reset silences a sustained note at once.
    synth.send(0xC0, 19, 0);                    // organ: sustains while held
    synth.send(0x90, 64, 120);
    EXPECT_GT(rms(synth, 4410), 1e-3);
    EXPECT_GT(fluid::lib().fluid_synth_get_active_voice_count(synth.handle()), 0);
    synth.allSoundOff();
    rms(synth, 441);
    EXPECT_EQ(fluid::lib().fluid_synth_get_active_voice_count(synth.handle()), 0);   // only the reverb tail is left
}

// Samples are resident only for the instruments in use. A prepared
// instrument, and one a program change selects, sounds in the first block
// after its first note; preparing another set lets the earlier one go.
TEST(BuiltinSynth, InstrumentsAreReadyBeforeTheirFirstNote)
{
    BuiltinSynth synth(44100.0);
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    constexpr int Drums = 128 * 128;
    struct Case {
        const char* name;
        std::vector<int> prepare;   // before the program change
        int chan, program, key;
    };
    const Case cases[] = {
        {"prepared strings", {48, 73}, 0, 48, 60},
        {"prepared flute", {73}, 1, 73, 72},
        {"organ picked without preparation", {}, 2, 19, 64},
        {"drum kit", {Drums}, 9, 0, 38},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        if (!tc.prepare.empty()) synth.prepare(tc.prepare);
        for (int id : tc.prepare) EXPECT_TRUE(synth.isPrepared(id)) << id;
        synth.send(static_cast<uint8_t>(0xC0 | tc.chan), static_cast<uint8_t>(tc.program), 0);
        synth.send(static_cast<uint8_t>(0x90 | tc.chan), static_cast<uint8_t>(tc.key), 110);
        EXPECT_GT(rms(synth, 256), 1e-4) << "the first block sounds";
        synth.allSoundOff();
        rms(synth, 44100);
    }
    // The last preparation held only the drum kit; the organ is still the
    // instrument of channel 2, which keeps its samples.
    EXPECT_FALSE(synth.isPrepared(48));
    EXPECT_FALSE(synth.isPrepared(73));
    EXPECT_FALSE(synth.isPrepared(19));
    EXPECT_TRUE(synth.isPrepared(Drums));
    synth.send(0x92, 64, 110);
    EXPECT_GT(rms(synth, 256), 1e-4) << "the channel's organ sounds";
    synth.allSoundOff();
    // A kit the SoundFont lacks falls back to the standard kit; a melodic
    // program in a bank it lacks to bank 0; out-of-range ids are ignored.
    synth.prepare({Drums + 127, 5 * 128 + 30, -1, 1 << 20});
    EXPECT_TRUE(synth.isPrepared(Drums));
    EXPECT_TRUE(synth.isPrepared(30));
}

TEST(DefaultMidiSystem, ListsTheBuiltinSynthesizerFirst)
{
    auto sys = createDefaultMidiSystem();
    ASSERT_GE(sys->deviceCount(), 1);
    EXPECT_EQ(sys->deviceName(0), QStringLiteral("Built-in Synthesizer"));
    for (int id = 1; id < sys->deviceCount(); ++id) {
        EXPECT_FALSE(sys->deviceName(id).isEmpty());
        EXPECT_LE(sys->deviceName(id).size(), 31);
    }
    // Without an ALSA sequencer the synthesizer is the only device.
    if (!QFileInfo::exists(QStringLiteral("/dev/snd/seq"))) {
        EXPECT_EQ(sys->deviceCount(), 1);
    }
}

// The real system opens the built-in synthesizer through the mapper whether or
// not the machine has an audio device (without one it runs silent).
TEST(DefaultMidiSystem, OpensTheBuiltinSynthesizerWithOrWithoutAudio)
{
    auto previous = setMidiSystem(createDefaultMidiSystem());
    MIDIOUTCAPS caps;
    ASSERT_EQ(midiOutGetDevCapsA(0, &caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.szPname, QStringLiteral("Built-in Synthesizer"));
    HMIDIOUT h = 0;
    ASSERT_EQ(midiOutOpen(&h, MIDI_MAPPER), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(h, packShortMsg(0xC9, 0, 0)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(h, packShortMsg(0x90, 60, 100)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    // Re-opening is quick: the SoundFont is loaded once per process.
    ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    setMidiSystem(std::move(previous));
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

QString described(const SynthMessage& m)
{
    return m.soundOff ? QStringLiteral("off") : QStringLiteral("%1 %2 %3").arg(m.status, 0, 16).arg(m.data1).arg(m.data2);
}

// What is sent before the SoundFont is ready waits and is played in order the
// moment the synthesizer opens; afterwards messages pass straight through.
TEST(SynthGate, MessagesWaitForTheSynthesizerAndKeepTheirOrder)
{
    SynthGate gate;
    gate.send(0xC0, 19, 0);
    gate.send(0x90, 60, 100);
    EXPECT_FALSE(gate.isOpen());
    EXPECT_EQ(gate.waiting(), 2u);
    QStringList played;
    gate.open([&](const SynthMessage& m) { played << described(m); });
    EXPECT_EQ(played, (QStringList{"c0 19 0", "90 60 100"}));
    EXPECT_EQ(gate.waiting(), 0u);
    gate.send(0x80, 60, 0);
    gate.allSoundOff();
    EXPECT_EQ(played, (QStringList{"c0 19 0", "90 60 100", "80 60 0", "off"}));
}

TEST(SynthGate, AResetWhileWaitingDropsTheNotesBeforeIt)
{
    SynthGate gate;
    gate.send(0x90, 60, 100);
    gate.send(0xB0, 7, 90);
    gate.allSoundOff();
    gate.send(0x90, 64, 100);
    QStringList played;
    gate.open([&](const SynthMessage& m) { played << described(m); });
    EXPECT_EQ(played, (QStringList{"b0 7 90", "off", "90 64 100"}));
}

TEST(SynthGate, KeepsABoundedQueue)
{
    SynthGate gate;
    for (size_t i = 0; i < SynthGate::MaxWaiting + 10; ++i) gate.send(0xB0, 1, static_cast<uint8_t>(i & 0x7F));
    EXPECT_EQ(gate.waiting(), SynthGate::MaxWaiting);
}

// A note sent through the real device before the font is loaded sounds once
// it is: the open never waits for the SoundFont.
TEST(SynthGate, ANoteAskedForEarlySoundsWhenTheFontIsThere)
{
    BuiltinSynth synth(44100.0);
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    SynthGate gate;
    gate.send(0xC0, 19, 0);
    gate.send(0x90, 64, 120);
    EXPECT_EQ(fluid::lib().fluid_synth_get_active_voice_count(synth.handle()), 0);
    gate.open([&](const SynthMessage& m) {
        if (m.soundOff) synth.allSoundOff();
        else synth.send(m.status, m.data1, m.data2);
    });
    EXPECT_GT(rms(synth, 4410), 1e-3);
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

// A synthesizer whose instruments load only when the test lets them: what it
// plays is logged with the instrument ready at that moment.
struct SlowLoads : InstrumentLoader::Target {
    std::mutex m;
    std::condition_variable cv;
    std::set<int> ready;
    int allowed = 0;       // loads the test has let finish
    QStringList played;

    bool selectIfReady(int chan, int program) override
    {
        std::lock_guard<std::mutex> lock(m);
        if (!ready.count(program)) return false;
        played << QStringLiteral("c%1 %2").arg(chan).arg(program);
        return true;
    }
    void load(int, int program) override
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return allowed > 0; });
        --allowed;
        ready.insert(program);
    }
    void deliver(const SynthMessage& msg) override
    {
        std::lock_guard<std::mutex> lock(m);
        if (msg.soundOff) played << QStringLiteral("off");
        else if ((msg.status & 0xF0) == 0xC0) played << QStringLiteral("c%1 %2 unloaded").arg(msg.status & 0x0F).arg(msg.data1);
        else played << QStringLiteral("%1 %2").arg(msg.status, 0, 16).arg(msg.data1);
    }
    void allow(int n)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            allowed += n;
        }
        cv.notify_all();
    }
    QStringList log()
    {
        std::lock_guard<std::mutex> lock(m);
        return played;
    }
};

SynthMessage msg(int status, int d1, int d2 = 100) { return {uint8_t(status), uint8_t(d1), uint8_t(d2), false}; }

// A choice of an instrument that is not resident returns at once; the
// channel's program change goes out when the samples are there, and what was
// sent on that channel meanwhile follows it in order (a key pressed early
// sounds, with that instrument). Other channels never wait.
TEST(InstrumentLoader, AChannelWaitsForItsInstrumentAndTheOthersPass)
{
    struct Case {
        const char* name;
        std::set<int> ready;
        std::vector<SynthMessage> sent;
        QStringList whileLoading;   // played before any load finishes
        int loads;
        QStringList after;          // played once the loads are done
    };
    const SynthMessage off{0, 0, 0, true};
    const Case cases[] = {
        {"a resident instrument is selected at once", {40}, {msg(0xC0, 40), msg(0x90, 60)},
         {"c0 40", "90 60"}, 0, {"c0 40", "90 60"}},
        {"a key pressed before its instrument is ready sounds after it; channel 2 plays meanwhile", {},
         {msg(0xC0, 40), msg(0x90, 60), msg(0x92, 64), msg(0x80, 60, 0)},
         {"92 64"}, 1, {"92 64", "c0 40", "90 60", "80 60"}},
        {"two choices in a row load in turn, each note with its own instrument", {},
         {msg(0xC1, 40), msg(0x91, 60), msg(0xC1, 41), msg(0x91, 61)},
         {}, 2, {"c1 40", "91 60", "c1 41", "91 61"}},
        {"a reset while loading drops the held notes, not the choice", {},
         {msg(0xC3, 19), msg(0x93, 60), msg(0xB3, 7, 90), off, msg(0x93, 62)},
         {"off"}, 1, {"off", "c3 19", "b3 7", "93 62"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        SlowLoads target;
        target.ready = tc.ready;
        {
            InstrumentLoader loader(target);
            for (const SynthMessage& m : tc.sent) loader.send(m);
            EXPECT_EQ(target.log(), tc.whileLoading);
            target.allow(tc.loads);
            loader.settle();
            EXPECT_EQ(target.log(), tc.after);
            for (int chan = 0; chan < 16; ++chan) EXPECT_EQ(loader.held(chan), 0u);
        }
    }
}

// The loader ends with a load still under way (the program ends while an
// instrument loads): nothing is played after it, nothing hangs.
TEST(InstrumentLoader, EndsWhileALoadIsUnderWay)
{
    SlowLoads target;
    std::thread release;
    {
        InstrumentLoader loader(target);
        loader.send(msg(0xC0, 40));
        loader.send(msg(0x90, 60));
        release = std::thread([&] { target.allow(1); });
    }
    release.join();
    EXPECT_TRUE(target.log().isEmpty() || target.log() == (QStringList{"c0 40", "90 60"}));
}

// With FluidSynth: a choice of an instrument nobody used returns before its
// samples are there, and the key pressed right after it sounds with it.
TEST(InstrumentLoader, AnEarlyKeySoundsWithTheChosenInstrument)
{
    BuiltinSynth synth(44100.0);
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    struct Direct : InstrumentLoader::Target {
        BuiltinSynth& s;
        explicit Direct(BuiltinSynth& s) : s(s) {}
        bool selectIfReady(int chan, int program) override { return s.selectIfReady(chan, program); }
        void load(int chan, int program) override { s.load(chan, program); }
        void deliver(const SynthMessage& m) override
        {
            if (m.soundOff) s.allSoundOff();
            else s.send(m.status, m.data1, m.data2);
        }
    } target(synth);
    const struct {
        int chan, program, key;
    } choices[] = {{0, 40, 67}, {0, 71, 60}, {3, 40, 72}, {9, 0, 38}};
    InstrumentLoader loader(target);
    for (const auto& c : choices) {
        SCOPED_TRACE(c.program);
        loader.send(msg(0xC0 | c.chan, c.program, 0));
        loader.send(msg(0x90 | c.chan, c.key, 110));
        loader.settle();
        int font = -1, bank = -1, program = -1;
        fluid::lib().fluid_synth_get_program(synth.handle(), c.chan, &font, &bank, &program);
        EXPECT_EQ(program, c.program);
        EXPECT_GT(rms(synth, 2048), 1e-4) << "the key sounds";
        loader.send({0, 0, 0, true});
        rms(synth, 44100);
    }
    // The channels hold their instruments; nothing is pinned for them.
    EXPECT_FALSE(synth.isPrepared(71));
}

// A song run's timing thread is real-time; what it makes the synthesizer
// start (the loader of an instrument chosen during play, the keeper's
// closer) runs at the ordinary class, however the timing thread asked for
// its own (here without keeping its class from its children).
TEST(BuiltinSynth, ThreadsStartedFromARealTimeThreadAreNotRealTime)
{
    BuiltinSynth synth(44100.0);
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    struct Loads : InstrumentLoader::Target {
        BuiltinSynth& s;
        std::atomic<int> loadPolicy{-1};
        explicit Loads(BuiltinSynth& s) : s(s) {}
        bool selectIfReady(int chan, int program) override { return s.selectIfReady(chan, program); }
        void load(int chan, int program) override
        {
            loadPolicy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            s.load(chan, program);
        }
        void deliver(const SynthMessage& m) override { s.send(m.status, m.data1, m.data2); }
    } target(synth);
    // Threads real-time by their own request before this one starts (the
    // MIDI files' sending thread, kept once a file has played): not its children.
    const auto realTimeThreads = [] {
        std::vector<int> found;
        for (const QString& entry : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const int tid = entry.toInt();
            if ((sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) found.push_back(tid);
        }
        return found;
    };
    const std::vector<int> before = realTimeThreads();
    bool granted = false;
    std::vector<int> realTime;   // threads other than the timing thread found real-time
    std::thread timing([&] {
        sched_param p{};
        p.sched_priority = 10;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
        if (!granted) return;
        synth.prepare({instrumentId(0, 33)});   // opens the keeper (and its closer) here
        InstrumentLoader loader(target);        // its worker starts with the first load
        loader.send(msg(0xC0, 41, 0));
        loader.send(msg(0x90, 60, 100));
        loader.settle();
        for (const int tid : realTimeThreads())
            if (tid != gettid() && std::find(before.begin(), before.end(), tid) == before.end()) realTime.push_back(tid);
    });
    timing.join();
    if (!granted) GTEST_SKIP() << "the kernel grants no real-time priority here";
    EXPECT_EQ(target.loadPolicy.load(), SCHED_OTHER) << "the instrument loaded on a real-time thread";
    EXPECT_TRUE(realTime.empty()) << realTime.size() << " threads inherited the real-time class";
}

// A preparation asked to stop (the program ending while it loads) loads no
// further instrument; one not stopped loads them all.
TEST(BuiltinSynth, APreparationAskedToStopLoadsNoMore)
{
    BuiltinSynth synth(44100.0);
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped);
        const std::atomic<bool> stop{stopped};
        synth.prepare({48, 56, 73}, &stop);
        for (int id : {48, 56, 73}) EXPECT_EQ(synth.isPrepared(id), !stopped) << id;
    }
}

using RealSynthDevice = test::RealSynthDevice;

// Through the real device, as the keyboard sends them: the choice and the key.
TEST_F(RealSynthDevice, AKeyPressedBeforeItsInstrumentLoadsSoundsWithIt)
{
    EXPECT_EQ(midiOutShortMsg(h, packShortMsg(0xC5, 56, 0)), MMSYSERR_NOERROR);   // trumpet
    EXPECT_EQ(midiOutShortMsg(h, packShortMsg(0x95, 62, 100)), MMSYSERR_NOERROR);
    settleBuiltinSynth();
    EXPECT_EQ(program(5), 56);
}

// A sender never waits for the thread that plays messages into the
// synthesizer: with that thread held inside a delivery, its locks held (as
// while it loads an instrument or renders a block), a thousand messages are
// sent from another thread and every send returns; let go, they all arrive,
// in order. (The timing thread's sends take no lock that such a thread holds.)
TEST_F(RealSynthDevice, ASenderNeverWaitsForTheThreadPlayingIntoTheSynthesizer)
{
    test::HeldDelivery courier;
    ASSERT_TRUE(courier.holdWith(h, packShortMsg(0xB4, 7, 1)));
    auto sending = std::async(std::launch::async, [h = h] {
        for (int i = 0; i < 1000; ++i) midiOutShortMsg(h, packShortMsg(0xB4, 7, i % 100));
        midiOutShortMsg(h, packShortMsg(0xC4, 24, 0));   // nylon guitar
    });
    // Not a time limit: a send that waited for the held thread never returns.
    const bool returned = sending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    courier.release();
    sending.wait();
    EXPECT_TRUE(returned) << "a send waited for the thread playing into the synthesizer";
    settleBuiltinSynth();
    int volume = -1;
    fluid::lib().fluid_synth_get_cc(synth->handle(), 4, 7, &volume);
    EXPECT_EQ(volume, 999 % 100);
    EXPECT_EQ(program(4), 24);
}

} // namespace
} // namespace melvora
