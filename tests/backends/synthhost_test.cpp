// The built-in synthesizer's engine under pressure: its inbox full (no
// release or reset is lost, the sender neither waits nor logs) and its locks
// held by other threads (the audio callback still renders at once).
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/synthhost.h"
#include "backends/synthinbox.h"
#include "held_delivery.h"
#include "held_preparation.h"
#include "real_synth_device.h"
#include "platform/midiout.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace melvora {
namespace {

SynthMessage inboxMessage(int status, int data1, int data2) { return {uint8_t(status), uint8_t(data1), uint8_t(data2), false}; }
const SynthMessage InboxReset{0, 0, 0, true};

QString described(const SynthMessage& m)
{
    if (m.soundOff) return QStringLiteral("reset");
    return QStringLiteral("%1 %2 %3").arg(m.status, 2, 16, QLatin1Char('0')).arg(m.data1).arg(m.data2);
}

// An inbox nobody takes from fills with notes up to the room kept for
// releases; every release and reset still goes in, and those that find no
// cell at all come out as a sound-off of their channels, after the rest.
TEST(SynthInbox, AFullInboxKeepsEveryReleaseAndReset)
{
    auto inbox = std::make_unique<SynthInbox>();
    size_t notes = 0;
    while (inbox->push(inboxMessage(0x90, 60, 100))) ++notes;
    EXPECT_EQ(notes, SynthInbox::Size - SynthInbox::KeptRoom);
    EXPECT_FALSE(inbox->push(inboxMessage(0xC0, 5, 0))) << "an instrument takes no kept room";
    EXPECT_FALSE(inbox->push(inboxMessage(0xB0, 7, 100))) << "a volume takes no kept room";

    // Every kind of release, on several channels, goes in.
    const std::vector<SynthMessage> releases{
        inboxMessage(0x80, 60, 0), inboxMessage(0x93, 61, 0), inboxMessage(0xB4, 123, 0), inboxMessage(0xB5, 120, 0),
        inboxMessage(0xB6, 121, 0), inboxMessage(0xB7, 64, 0), InboxReset};
    for (const SynthMessage& r : releases) EXPECT_TRUE(inbox->push(r)) << described(r).toStdString();
    // The rest of the kept room goes to releases of channel 1; those after it
    // find no cell.
    size_t more = 0;
    while (inbox->push(inboxMessage(0x81, 40, 0))) ++more;
    EXPECT_EQ(notes + releases.size() + more, SynthInbox::Size);
    EXPECT_FALSE(inbox->push(inboxMessage(0x82, 41, 0)));
    EXPECT_FALSE(inbox->push(inboxMessage(0x81, 42, 0)));

    QStringList taken;
    SynthMessage m;
    size_t count = 0;
    while (inbox->pop(m)) {
        if (++count > notes) taken << described(m);
    }
    inbox->takeMarks([&](const SynthMessage& off) { taken << described(off); });
    QStringList expected;
    for (const SynthMessage& r : releases) expected << described(r);
    for (size_t i = 0; i < more; ++i) expected << QStringLiteral("81 40 0");
    expected << QStringLiteral("b1 123 0") << QStringLiteral("b2 123 0");   // channels 1 and 2, in channel order
    EXPECT_EQ(taken, expected);

    // A reset that finds no cell stands for every channel.
    while (inbox->push(inboxMessage(0x80, 1, 0))) {}
    EXPECT_FALSE(inbox->push(inboxMessage(0x83, 1, 0)));
    EXPECT_FALSE(inbox->push(InboxReset));
    while (inbox->pop(m)) {}
    QStringList marks;
    inbox->takeMarks([&](const SynthMessage& off) { marks << described(off); });
    EXPECT_EQ(marks, QStringList{"reset"});
    inbox->takeMarks([&](const SynthMessage& off) { marks << described(off); });
    EXPECT_EQ(marks, QStringList{"reset"}) << "a mark is played once";
}

// The warnings written, with the thread that wrote each.
struct WarningThreads {
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtWarningMsg) return;
        std::lock_guard lock(m);
        lines.push_back({text, std::this_thread::get_id()});
    }
    struct Line {
        QString text;
        std::thread::id thread;
    };
    static inline std::mutex m;
    static inline std::vector<Line> lines;
};

using SynthEngine = test::RealSynthDevice;

// With every lock of the engine held by another thread (as while it plays
// messages in, loads an instrument, hands a tap over or paces a recording),
// the audio callback renders block after block at once, the note sounding,
// and hands each block to a recording's tap.
TEST_F(SynthEngine, TheAudioCallbackWaitsForNoLockAnotherThreadHolds)
{
    struct Tap : SynthTap {
        void rendered(const float*, int frames) override { heard += frames; }
        std::atomic<long> heard{0};
    } tap;
    setSynthRender(SynthRender::Manual);
    attachSynthTap(&tap);   // a synthesizer without an output sounds for a tap only
    ASSERT_EQ(midiOutShortMsg(h, packShortMsg(0xC0, 19, 0)), MMSYSERR_NOERROR);   // organ: it sustains
    ASSERT_EQ(midiOutShortMsg(h, packShortMsg(0x90, 64, 120)), MMSYSERR_NOERROR);
    settleBuiltinSynth();
    SynthHost& host = SynthHost::instance();
    std::promise<void> holding, release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&] {
        host.holdEveryLock([&] {
            holding.set_value();
            released.wait();
        });
    });
    holding.get_future().wait();
    // Sent meanwhile: waiting in the inbox for a taker.
    midiOutShortMsg(h, packShortMsg(0x91, 67, 100));
    auto rendering = std::async(std::launch::async, [&host] {
        std::vector<float> block(2 * 441);
        float peak = 0;
        for (int i = 0; i < 50; ++i) {
            host.renderForOutput(block.data(), 441, 0.0, 0.0);
            for (float v : block) peak = std::max(peak, std::abs(v));
        }
        return peak;
    });
    // Not a time limit: a callback that waited for a held lock never returns.
    const bool returned = rendering.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    holder.join();
    EXPECT_TRUE(returned) << "the audio callback waited for a lock another thread held";
    EXPECT_GT(rendering.get(), 1e-3f) << "the callback rendered silence with a note sounding";
    EXPECT_EQ(tap.heard.load(), 50 * 441);
    detachSynthTap(&tap);
    setSynthRender(SynthRender::Paced);
}

// A note played just before a recording starts, on a channel whose new
// instrument still loads (a slow disk: the loading thread held), waits
// behind that load. The recording's start switches every note off, that one
// too: once the instrument is in, the recording stays silent, and the
// channel has its new instrument.
TEST_F(SynthEngine, ARecordingStartsWithoutTheNotesHeldBehindAnInstrumentStillLoading)
{
    if (builtinSynthHasOutput()) GTEST_SKIP() << "the synthesizer plays into an audio device here";
    constexpr int Chan = 3;
    int loading = -1;
    for (int p = 127; p >= 0 && loading < 0; --p)
        if (!synth->isResidentFor(Chan, p)) loading = p;
    ASSERT_GE(loading, 0) << "every instrument is resident";
    test::KeepingTap tap;
    const int rate = static_cast<int>(synth->sampleRate());
    setSynthRender(SynthRender::Manual);
    std::promise<void> holding, release;
    std::shared_future<void> released = release.get_future().share();
    std::thread disk([&] {
        synth->holdLocks([&] {
            holding.set_value();
            released.wait();
        });
    });
    holding.get_future().wait();
    midiOutShortMsg(h, packShortMsg(0xC0 | Chan, loading, 0));
    midiOutShortMsg(h, packShortMsg(0x90 | Chan, 60, 120));
    attachSynthTap(&tap);   // the recording starts: what was sent before goes in first
    release.set_value();
    disk.join();
    settleBuiltinSynth();   // the instrument is in, and what waited for it played
    pumpBuiltinSynth(rate / 2);
    detachSynthTap(&tap);
    setSynthRender(SynthRender::Paced);
    float peak = 0;
    for (float v : tap.heard) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 1e-3f) << "a note sent before the recording sounded in it";
    EXPECT_EQ(program(Chan), loading) << "the instrument change was lost with the note";
}

// A sender that fills the inbox while the courier is held neither waits nor
// logs; the warning comes once, from the courier.
TEST_F(SynthEngine, AFullInboxIsToldOnceAndNotByTheSender)
{
    test::HeldDelivery courier;
    ASSERT_TRUE(courier.holdWith(h, packShortMsg(0xB4, 7, 1)));
    {
        std::lock_guard lock(WarningThreads::m);
        WarningThreads::lines.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(&WarningThreads::handler);
    std::thread::id sender;
    auto sending = std::async(std::launch::async, [h = h, &sender] {
        sender = std::this_thread::get_id();
        for (size_t i = 0; i < 2 * SynthInbox::Size; ++i) midiOutShortMsg(h, packShortMsg(0x94, 60 + i % 12, 90));
        for (int key = 60; key < 72; ++key) midiOutShortMsg(h, packShortMsg(0x84, key, 0));
        midiOutReset(h);
    });
    const bool returned = sending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    courier.release();
    sending.wait();
    EXPECT_TRUE(returned) << "a send waited for the courier";
    // Each message below is sent once the courier has played the one before
    // in: it plays each on a pass of its own, and the passes before it (the
    // one that took the full inbox in, and the one woken once more) have
    // ended, with what they had to tell told. (The hook goes in once the
    // courier has let go of the inbox.)
    std::mutex playedM;
    std::condition_variable playedCv;
    int played = 0;
    setBuiltinSynthDeliveryHook([&] {
        std::lock_guard lock(playedM);
        ++played;
        playedCv.notify_all();
    });
    for (int value : {2, 3}) {
        std::unique_lock lock(playedM);
        const int before = played;
        lock.unlock();
        midiOutShortMsg(h, packShortMsg(0xB4, 7, value));
        lock.lock();
        EXPECT_TRUE(playedCv.wait_for(lock, std::chrono::seconds(20), [&] { return played > before; }))
            << "the courier did not take the message in";
    }
    setBuiltinSynthDeliveryHook({});
    qInstallMessageHandler(previous);
    std::lock_guard lock(WarningThreads::m);
    int told = 0;
    for (const auto& l : WarningThreads::lines) {
        EXPECT_NE(l.thread, sender) << "the sender logged: " << l.text.toStdString();
        told += l.text.contains(QStringLiteral("messages come faster than it takes them"));
    }
    EXPECT_EQ(told, 1);
}

// Play, Stop during the preparation of the song's instruments, Play of
// another song: the first preparation ends (it is not needed now) before
// the second begins, so it cannot let go of the second song's instruments
// as it ends; they are resident when the second song starts.
TEST_F(SynthEngine, AStoppedPreparationLeavesTheNextSongsInstrumentsResident)
{
    std::vector<int> firstSong;
    for (int program = 0; program < 48; ++program) firstSong.push_back(instrumentId(0, program));
    const std::vector<int> secondSong{instrumentId(0, 73), instrumentId(0, 56), instrumentId(DrumKitBank, 0)};
    const auto first = midiOutPrepareAsync(h, firstSong);
    first->stop();   // Stop
    std::shared_ptr<const MidiOutPreparation> earlier = first;
    std::atomic<int> firstReadyAtSecondsReport{-1};
    const auto second = midiOutPrepareAsync(h, secondSong, [&, earlier] { firstReadyAtSecondsReport = earlier->ready(); });
    ASSERT_TRUE(second->waitFor(60));
    for (int i = 0; i < 1000 && firstReadyAtSecondsReport.load() < 0; ++i)   // the report follows at once
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(firstReadyAtSecondsReport.load(), 1) << "the stopped preparation ended after the next one";
    for (int id : secondSong) EXPECT_TRUE(synth->isPrepared(id)) << "instrument " << id << " let go";
}

// A stop that lands while the preparation's worker has begun but the
// synthesizer has not yet looked at it (the worker held at the port's
// door) is kept: the stopped preparation loads none of its instruments,
// and the next song's are resident when it starts. Stopped by Stop, and by
// the preparation of the next song.
TEST(SynthPreparation, AStopAtTheWorkersStartIsNeverLost)
{
    struct Case {
        const char* road;
        bool byNextPreparation;
    };
    for (const Case& c : {Case{"Stop", false}, Case{"the next song's preparation", true}}) {
        SCOPED_TRACE(c.road);
        auto holding = std::make_unique<test::HeldPreparations>(createDefaultMidiSystem());
        test::HeldPreparations& held = *holding;
        auto previous = setMidiSystem(std::move(holding));
        HMIDIOUT h = 0;
        ASSERT_EQ(midiOutOpen(&h, 0), MMSYSERR_NOERROR);
        const auto synth = builtinSynth();
        if (!synth || !synth->valid()) {
            midiOutClose(h);
            setMidiSystem(std::move(previous));
            GTEST_SKIP() << "no General MIDI SoundFont installed";
        }
        const std::vector<int> secondSong{instrumentId(0, 73), instrumentId(0, 56), instrumentId(DrumKitBank, 0)};
        std::vector<int> firstSong;
        for (int program = 0; program < 48; ++program) firstSong.push_back(instrumentId(0, program));
        std::vector<int> residentBefore;
        for (int id : firstSong)
            if (synth->isPrepared(id)) residentBefore.push_back(id);

        const auto first = midiOutPrepareAsync(h, firstSong);
        ASSERT_TRUE(held.waitForBegun(1));   // the worker is at the port's door
        std::shared_ptr<const MidiOutPreparation> second;
        if (c.byNextPreparation) second = midiOutPrepareAsync(h, secondSong);
        else first->stop();
        held.releaseOne();
        ASSERT_TRUE(first->waitFor(60));
        if (!second) second = midiOutPrepareAsync(h, secondSong);
        // The next preparation begins once the first has ended, and is held
        // at the door: nothing the synthesizer holds now is its doing.
        ASSERT_TRUE(held.waitForBegun(2));
        for (int id : firstSong) {
            if (std::find(residentBefore.begin(), residentBefore.end(), id) == residentBefore.end()) {
                EXPECT_FALSE(synth->isPrepared(id)) << "the stopped preparation loaded instrument " << id;
            }
        }
        held.releaseOne();
        ASSERT_TRUE(second->waitFor(60));
        for (int id : secondSong) EXPECT_TRUE(synth->isPrepared(id)) << "instrument " << id << " let go";

        EXPECT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
        setMidiSystem(std::move(previous));
    }
}

} // namespace
} // namespace melvora
