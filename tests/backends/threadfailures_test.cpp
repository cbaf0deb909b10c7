// A thread of ours whose work throws (a failure made on purpose at a named
// point): the exception never leaves the thread, the sound log says so once,
// the owner hears of it as a failure of its own kind, and the program runs on.
//
// The SoundFont loader and the timing thread start once per process: their
// cases run in a child process (this test program started again with one
// disabled test), whose result the parent reads from its exit status.
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "platform/faultpoint.h"
#include "platform/mci.h"
#include "platform/midiout.h"
#include "platform/soundlog.h"
#include "platform/timingthread.h"
#include "progress_count.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace melvora {
namespace {

constexpr char ChildVar[] = "MELVORA_THREAD_FAILURE_CHILD";

// The warnings the program wrote (the words a user reads in the terminal).
struct Warnings {
    static Warnings& get()
    {
        static Warnings w;
        return w;
    }
    void install()
    {
        {
            std::lock_guard lock(m);
            lines.clear();
        }
        previous = qInstallMessageHandler(&Warnings::handler);
    }
    void remove() { qInstallMessageHandler(previous); }
    // Waits up to `ms` for a warning that contains `text`.
    bool told(const QString& text, int ms = 3000)
    {
        std::unique_lock lock(m);
        return came.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
        });
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtWarningMsg && type != QtCriticalMsg) return;
        {
            std::lock_guard lock(get().m);
            get().lines << text;
        }
        get().came.notify_all();
    }
    std::mutex m;
    std::condition_variable came;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};

// How often the sound log holds a line containing `text`.
int logged(const QString& text)
{
    int n = 0;
    for (const QString& l : soundLogLines()) n += l.contains(text);
    return n;
}

class ThreadFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSoundLog();
        Warnings::get().install();
    }
    void TearDown() override
    {
        disarmFaultPoints();
        Warnings::get().remove();
    }
};

// ---- in a child process of their own

// The SoundFont's loader throws: the built-in synthesizer's device does not
// open (as a device that is not there), the user is told, and the program
// still opens, sends to and closes its devices and ends in order.
TEST_F(ThreadFailure, DISABLED_ChildTheSoundFontLoaderThrows)
{
    if (qgetenv(ChildVar) != "loader") GTEST_SKIP() << "run by ThreadFailure.TheSoundFontLoaderThrows only";
    armFaultPoint(QStringLiteral("synth loader"));
    setMidiSystem(createDefaultMidiSystem());
    preloadBuiltinSynth();
    EXPECT_EQ(builtinSynth(), nullptr);
    HMIDIOUT h = 0;
    EXPECT_EQ(midiOutOpen(&h, 0), MIDIERR_NODEVICE);
    EXPECT_EQ(midiOutOpen(&h, MIDI_MAPPER), MIDIERR_NODEVICE);
    EXPECT_TRUE(Warnings::get().told(QStringLiteral("Built-in synthesizer: it could not be started")));
    EXPECT_EQ(logged(QStringLiteral("Thread melvora-sf-load ended on an error: injected failure: synth loader")), 1);
    // A recording of it hears silence instead of hanging.
    std::vector<float> rendered;
    pumpBuiltinSynth(64, &rendered);
    EXPECT_EQ(rendered.size(), 128u);
    closeAllMidiOut();
    shutDownBuiltinSynth();
    QFile(qEnvironmentVariable("MELVORA_THREAD_FAILURE_RAN")).open(QIODevice::WriteOnly);
}

// The timing thread's request for real-time priority throws: it plays at the
// ordinary priority (said once), and a job that throws ends as a job.
TEST_F(ThreadFailure, DISABLED_ChildTheTimingThreadsPriorityRequestThrows)
{
    if (qgetenv(ChildVar) != "timing") GTEST_SKIP() << "run by ThreadFailure.TheTimingThreadsPriorityRequestThrows only";
    armFaultPoint(QStringLiteral("timing priority"));
    EXPECT_EQ(TimingThread::priority().kind, ThreadPriority::Normal);
    EXPECT_EQ(logged(QStringLiteral("the request for real-time priority failed (injected failure: timing priority); "
                                    "playing at normal priority")),
              1);
    std::atomic<int> ran{0};
    TimingThread::run([] { throw std::runtime_error("a step went wrong"); }).join();
    TimingThread::run([&ran] { ++ran; }).join();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(logged(QStringLiteral("a job of the timing thread ended on an error: a step went wrong")), 1);
    // The end of the program ends the thread; what is asked afterwards does not hang.
    TimingThread::shutDown();
    TimingThread::run([&ran] { ++ran; }).join();
    EXPECT_EQ(ran.load(), 1);
    QFile(qEnvironmentVariable("MELVORA_THREAD_FAILURE_RAN")).open(QIODevice::WriteOnly);
}

TEST(ThreadFailureInAChild, TheProgramRunsOnAndEndsInOrder)
{
    for (const char* which : {"loader", "timing"}) {
        SCOPED_TRACE(which);
        char ran[] = "/tmp/melvora-thread-failure-XXXXXX";
        const int fd = ::mkstemp(ran);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ::unlink(ran);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv(ChildVar, which, 1);
            ::setenv("MELVORA_THREAD_FAILURE_RAN", ran, 1);
            ::execl("/proc/self/exe", "melvora_tests_backends",
                    QByteArrayLiteral("--gtest_filter=ThreadFailure.DISABLED_Child*").constData(),
                    "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (its output above says which)";
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(ran))) << "the child's case did not run";
        ::unlink(ran);
    }
}

// ---- in this process

// The pacing thread that renders for a recording without an audio output
// throws: the user is told, what is sent reaches the synthesizer again, and
// the next recording is rendered for as before.
TEST_F(ThreadFailure, TheRecordingsPacerThrows)
{
    auto synth = builtinSynth();
    if (!synth || !synth->valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    if (builtinSynthHasOutput()) GTEST_SKIP() << "an audio output renders here: no pacing thread";
    struct Tap : SynthTap {
        void rendered(const float*, int frames) override { got.add(frames); }
        test::ProgressCount got;
    };
    setSynthRender(SynthRender::Paced);
    armFaultPoint(QStringLiteral("synth pacer"));
    Tap first;
    attachSynthTap(&first);
    EXPECT_TRUE(Warnings::get().told(QStringLiteral("Built-in synthesizer: rendering for the recording stopped")));
    EXPECT_EQ(logged(QStringLiteral("Thread melvora-pacer ended on an error: injected failure: synth pacer")), 1);
    detachSynthTap(&first);

    Tap second;
    attachSynthTap(&second);
    const bool rendered = second.got.waitFor(1);
    detachSynthTap(&second);
    EXPECT_TRUE(rendered) << "the next recording was not rendered for";
}

// The writer of a recording throws: the recording is broken and says why,
// and its save refuses rather than keep a cut take as if it were whole.
TEST_F(ThreadFailure, TheRecordingsWriterThrows)
{
    auto synth = builtinSynth();
    if (!synth || !synth->valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    if (builtinSynthHasOutput()) GTEST_SKIP() << "an audio output renders here";
    setMediaSystem(createRealMediaSystem({.audioOutput = false}));
    setSynthRender(SynthRender::Manual);
    armFaultPoint(QStringLiteral("recording writer"));
    const QString capture = QStringLiteral("broken");
    ASSERT_EQ(mciSendCommand(MciCommand::openNew(QStringLiteral("waveaudio"), capture)), MCIERR_NOERROR);
    mciSendCommand(MciCommand::setWaveFormat(capture, WaveFormat::pcm(44100, 16, 2)));
    ASSERT_EQ(mciSendCommand(MciCommand::record(capture)), MCIERR_NOERROR);
    pumpBuiltinSynth(4410);
    mciSendCommand(MciCommand::stop(capture));   // the writer has ended
    EXPECT_EQ(logged(QStringLiteral("Thread melvora-recwrite ended on an error: injected failure: recording writer")), 1);
    EXPECT_EQ(mciCaptureFailure(capture),
              QStringLiteral("The recording could not be written (injected failure: recording writer)."));
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("take.wav"));
    QString why;
    EXPECT_EQ(mciSendCommand(MciCommand::save(capture, wav), &why), MCIERR_FILE_NOT_SAVED);
    EXPECT_FALSE(QFileInfo::exists(wav));
    mciSendCommand(MciCommand::close(capture));
    setMediaSystem(nullptr);
    setSynthRender(SynthRender::Paced);
}

// The thread that lets go of instruments nobody holds throws: the user is
// told, and instruments still load.
TEST_F(ThreadFailure, TheSampleCloserThrows)
{
    // The thread starts with the synthesizer.
    armFaultPoint(QStringLiteral("synth sample closer"));
    BuiltinSynth synth(44100);
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    // (Not the piano: every channel starts with it, so it is always resident.)
    synth.prepare({instrumentId(0, 1)});
    EXPECT_TRUE(Warnings::get().told(QStringLiteral("Built-in synthesizer: instruments no longer unload")));
    EXPECT_EQ(logged(QStringLiteral("Thread melvora-samples ended on an error: injected failure: synth sample closer")), 1);
    EXPECT_TRUE(synth.isPrepared(instrumentId(0, 1)));
    synth.prepare({instrumentId(0, 1), instrumentId(0, 40)});
    EXPECT_TRUE(synth.isPrepared(instrumentId(0, 40)));
}

// The worker that loads instruments throws while loading one: the choice
// goes out as the synthesizer can make it, the channel's notes follow it in
// order, and the next load works. The user is told once, as of a device
// that fails; a second failure goes to the sound log only.
TEST_F(ThreadFailure, TheInstrumentWorkerThrowsWhileLoading)
{
    struct Target : InstrumentLoader::Target {
        std::mutex m;
        std::set<int> ready;
        QStringList played;
        bool selectIfReady(int chan, int program) override
        {
            std::lock_guard lock(m);
            if (!ready.count(program)) return false;
            played << QStringLiteral("c%1 %2").arg(chan).arg(program);
            return true;
        }
        void load(int, int program) override
        {
            std::lock_guard lock(m);
            ready.insert(program);
        }
        void deliver(const SynthMessage& msg) override
        {
            std::lock_guard lock(m);
            if ((msg.status & 0xF0) == 0xC0) played << QStringLiteral("c%1 %2 unloaded").arg(msg.status & 0x0F).arg(msg.data1);
            else played << QStringLiteral("%1 %2").arg(msg.status, 0, 16).arg(msg.data1);
        }
    } target;
    const auto msg = [](int status, int d1) { return SynthMessage{uint8_t(status), uint8_t(d1), 100, false}; };
    {
        InstrumentLoader loader(target);
        armFaultPoint(QStringLiteral("synth instrument worker"));
        loader.send(msg(0xC0, 40));
        loader.send(msg(0x90, 60));
        loader.settle();
        loader.send(msg(0xC1, 41));
        loader.send(msg(0x91, 62));
        loader.settle();
        armFaultPoint(QStringLiteral("synth instrument worker"));
        loader.send(msg(0xC2, 42));
        loader.settle();
    }
    EXPECT_EQ(target.played, (QStringList{"c0 40 unloaded", "90 60", "c1 41", "91 62", "c2 42 unloaded"}));
    EXPECT_EQ(logged(QStringLiteral("Built-in synthesizer: program 40 of channel 1 did not load "
                                    "(injected failure: synth instrument worker)")),
              1);
    EXPECT_EQ(logged(QStringLiteral("Built-in synthesizer: program 42 of channel 3 did not load")), 1);
    EXPECT_TRUE(Warnings::get().told(QStringLiteral("Built-in synthesizer: program 40 of channel 1 did not load")));
    EXPECT_FALSE(Warnings::get().told(QStringLiteral("program 42 of channel 3"), 0));
}

} // namespace
} // namespace melvora
