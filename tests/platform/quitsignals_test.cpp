// Two quit signals close together, as a logout sends them: the first starts
// the program's shutdown and the second is absorbed, so a shutdown that
// takes its time still finishes and ends the process with status 0; a
// shutdown that cannot finish ends the process itself after
// QuitDeadlineSeconds, and never by the second signal.
//
// The program runs in a child process (this test program started again with
// one disabled test, which waits for the signals and then shuts down as its
// case says); the parent sends the signals and reads how it ended. The child
// tells the parent when the program's handler has taken the first signal
// (the parent sends it again until then) and, where its shutdown finishes,
// when that shutdown is under way: the second signal comes then, and the
// shutdown goes on only once the handler has taken it.
#include "platform/quitsignals.h"

#include "child_test.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace melvora {
namespace {

constexpr char CaseVar[] = "MELVORA_QUIT_CASE";
constexpr char DoneVar[] = "MELVORA_QUIT_DONE";
// The child's word that the program's handler took the parent's signal.
constexpr char Handled = 'h';
// The child's word that its shutdown is under way.
constexpr char ShuttingDown = 's';
// How long the parent waits for that word before it sends its signal again.
constexpr std::chrono::seconds SignalAgainAfter{2};

// The pipes open in this process, by their inode.
std::set<ino_t> openPipes()
{
    std::set<ino_t> pipes;
    const long most = std::min(::sysconf(_SC_OPEN_MAX), 4096L);
    for (int fd = 0; fd < most; ++fd) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) pipes.insert(st.st_ino);
    }
    return pipes;
}

// The reading end of the pipe opened since `before` was taken: the pipe the
// quit signals' handler writes into.
int readingEndOfANewPipe(const std::set<ino_t>& before)
{
    const long most = std::min(::sysconf(_SC_OPEN_MAX), 4096L);
    for (int fd = 0; fd < most; ++fd) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && !before.count(st.st_ino)
            && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
            return fd;
    }
    return -1;
}

// The child's part; run only by the parent below.
TEST(QuitSignalsChild, DISABLED_ShutsDownOnAQuitSignal)
{
    const QByteArray which = qgetenv(CaseVar);
    if (which.isEmpty()) GTEST_SKIP() << "run by QuitSignals tests only";
    const std::set<ino_t> before = openPipes();
    QEventLoop loop;
    onQuitSignal([&](int) {
        test::tellParent(Handled);
        if (which == "hangs") {
            for (;;) ::pause();   // a shutdown that never finishes
        }
        loop.quit();
    });
    test::tellParentReady();
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    // The program's shutdown, after its event loop: the second signal comes
    // meanwhile, and the shutdown finishes only after the handler has taken
    // it (its byte in the pipe, which nothing reads any more).
    const int signalled = readingEndOfANewPipe(before);
    ASSERT_GE(signalled, 0) << "the handler has no pipe";
    char c = 0;
    while (::read(signalled, &c, 1) == 1) {}   // the first signal's, and any repeats of it
    absorbQuitSignals();
    test::tellParent(ShuttingDown);
    pollfd written{signalled, POLLIN, 0};
    while (::poll(&written, 1, -1) != 1) {}
    QFile done(qEnvironmentVariable(DoneVar));
    ASSERT_TRUE(done.open(QIODevice::WriteOnly));
}

// The child's part of an Exit: the shutdown began without a signal and
// hangs (a thread that never ends, waited for). Run only by the parent below.
TEST(QuitSignalsChild, DISABLED_AnExitsShutdownHangs)
{
    if (qgetenv(CaseVar) != "exit hangs") GTEST_SKIP() << "run by QuitSignals tests only";
    const std::set<ino_t> before = openPipes();
    onQuitSignal([](int) {});
    const int signalled = readingEndOfANewPipe(before);
    ASSERT_GE(signalled, 0) << "the handler has no pipe";
    absorbQuitSignals();   // the shutdown's first step, as main takes it after an Exit
    test::tellParentReady();
    // Held for good: until the handler's write (which nothing reads now),
    // told to the parent, then on a condition nothing signals. Both are
    // blocking waits the thread sanitizer watches, so that it runs the
    // handlers of the signals that come meanwhile.
    pollfd written{signalled, POLLIN, 0};
    while (::poll(&written, 1, -1) != 1) {}
    test::tellParent(Handled);
    std::mutex never;
    std::condition_variable nothing;
    std::unique_lock lock(never);
    for (;;) nothing.wait(lock);
}

// A quit signal during a shutdown an Exit began (the signal is absorbed, the
// UI thread no longer watches): the shutdown that hangs still ends the
// process by the deadline.
TEST(QuitSignals, ASignalDuringAnExitsShutdownThatHangsEndsItByTheDeadline)
{
    test::ChildTest child("QuitSignalsChild.DISABLED_AnExitsShutdownHangs", {{CaseVar, "exit hangs"}});
    const bool ready = child.ready(std::chrono::seconds(60));
    const auto t0 = std::chrono::steady_clock::now();
    const bool handled = ready && child.signalUntilHeard(SIGTERM, Handled, SignalAgainAfter, std::chrono::seconds(60));
    const bool ended = child.end(std::chrono::seconds(30));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(ready) << "the child never got ready";
    ASSERT_TRUE(handled) << "the program's handler never took the signal";
    ASSERT_TRUE(ended) << "the child did not end within 30 s";
    const int status = child.status();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "");
    EXPECT_EQ(WEXITSTATUS(status), QuitDeadlineStatus);
    EXPECT_GE(seconds, QuitDeadlineSeconds - 1.0);
}

TEST(QuitSignals, ASecondSignalIsAbsorbedAndAShutdownThatHangsEndsItself)
{
    const struct {
        const char* what;
        const char* childCase;
        int first, second;
        int status;            // the exit status
        bool finished;         // the shutdown ran to its end
        double atLeast;        // seconds from the first signal
    } cases[] = {
        {"SIGTERM then SIGHUP", "finishes", SIGTERM, SIGHUP, 0, true, 0},
        {"SIGTERM then SIGINT", "finishes", SIGTERM, SIGINT, 0, true, 0},
        {"SIGHUP then SIGTERM", "finishes", SIGHUP, SIGTERM, 0, true, 0},
        {"SIGTERM then SIGHUP, the shutdown hangs", "hangs", SIGTERM, SIGHUP, QuitDeadlineStatus, false,
         QuitDeadlineSeconds - 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QByteArray done = QFile::encodeName(dir.filePath(QStringLiteral("done")));
        test::ChildTest child("QuitSignalsChild.DISABLED_ShutsDownOnAQuitSignal", {{CaseVar, c.childCase}, {DoneVar, done}});
        const bool ready = child.ready(std::chrono::seconds(60));
        const auto t0 = std::chrono::steady_clock::now();
        const bool handled = ready && child.signalUntilHeard(c.first, Handled, SignalAgainAfter, std::chrono::seconds(60));
        // The second signal while the shutdown is under way (one that hangs
        // is under way once the handler took the first).
        const bool shuttingDown = handled && (!c.finished || child.heard(ShuttingDown, std::chrono::seconds(30)));
        if (shuttingDown) ::kill(child.pid(), c.second);
        const bool ended = child.end(std::chrono::seconds(30));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const int status = child.status();
        ASSERT_TRUE(ready) << "the child never got ready";
        ASSERT_TRUE(handled) << "the program's handler never took the first signal";
        ASSERT_TRUE(shuttingDown) << "the child's shutdown never got under way";
        ASSERT_TRUE(ended) << "the child did not end within 30 s";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "");
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(QFile::exists(QFile::decodeName(done)), c.finished);
        EXPECT_GE(seconds, c.atLeast);
    }
}

// While a write to a device is under way (a CD being burnt), a quit signal or
// an Exit arms a deadline that waits for the write (its bound plus the
// shutdown's) rather than one that would cut it off; once the write ends the
// shutdown has its own QuitDeadlineSeconds from then; the writer is told once
// that the end waits. The deadline is the process's alarm, looked at as it is.
TEST(QuitSignals, AWriteToADeviceIsWaitedForAndTheShutdownAfterIt)
{
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "a quit signal" : "an Exit");
        onQuitSignal([](int) {});
        int told = 0;
        {
            const DeviceWrite write([&told] { ++told; });
            if (bySignal) ::raise(SIGTERM);
            else armQuitDeadline();
            const unsigned during = ::alarm(0);   // cancelled: the write's end arms it anew
            EXPECT_GT(during, QuitDeadlineSeconds) << "the deadline would cut the write off";
            EXPECT_LE(during, DeviceWriteStallSeconds + QuitDeadlineSeconds);
            tellDeviceWritesTheEndWaits();
            tellDeviceWritesTheEndWaits();
            EXPECT_EQ(told, 1);
        }
        const unsigned after = ::alarm(0);   // cancels it again
        EXPECT_GT(after, 0u) << "the write ended and no deadline runs";
        EXPECT_LE(after, QuitDeadlineSeconds);
        stopWatchingQuitSignals();
    }
}

// Once the program's shutdown is over (main's end), its deadline is met: no
// alarm is left to cut the process's exit short (a sanitizer's leak check
// at exit takes seconds on a busy machine), and a later quit signal is
// absorbed without arming one again.
TEST(QuitSignals, AShutdownThatIsOverLeavesTheExitToItself)
{
    onQuitSignal([](int) {});
    ::raise(SIGTERM);
    absorbQuitSignals();
    const unsigned armed = ::alarm(0);
    EXPECT_GT(armed, 0u) << "the signal armed no deadline";
    ::alarm(armed);
    quitDeadlineMet();
    EXPECT_EQ(::alarm(0), 0u) << "the deadline still runs";
    ::raise(SIGTERM);
    EXPECT_EQ(::alarm(0), 0u) << "a later signal armed it again";
    stopWatchingQuitSignals();
}

} // namespace
} // namespace melvora
