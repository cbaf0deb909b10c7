// This test program started again in a child process that runs one disabled
// test of its own: for cases that end their process (a kill, a quit signal)
// or that start something once per process. The child reads its case from
// the environment and tells the parent when it is ready (tellParentReady);
// the parent follows only this child, by its pid.
//
//     test::ChildTest child("Suite.DISABLED_Case", {{"MELVORA_X", "1"}});
//     ASSERT_TRUE(child.ready(std::chrono::seconds(60)));
//     ::kill(child.pid(), SIGTERM);
//     ASSERT_TRUE(child.end(std::chrono::seconds(10)));
//     EXPECT_TRUE(WIFEXITED(child.status()));
#pragma once

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace melvora::test {

// Names the descriptor of the pipe the child says it is ready on.
inline constexpr char ChildReadyVar[] = "MELVORA_CHILD_READY";

// The child's side: one byte, `word`, to the parent (async-signal-safe).
inline void tellParent(char word)
{
    const int fd = std::atoi(std::getenv(ChildReadyVar) ? std::getenv(ChildReadyVar) : "-1");
    if (fd >= 0)
        while (::write(fd, &word, 1) < 0 && errno == EINTR) {}
}
// The child is ready: '1'.
inline void tellParentReady() { tellParent('1'); }

class ChildTest {
public:
    // Starts the test named `test` with `env` set, in `folder` when given
    // (an earlier test may have removed the folder this process is in).
    ChildTest(const char* test, const std::vector<std::pair<QByteArray, QByteArray>>& env, const QByteArray& folder = {})
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const QByteArray filter = QByteArray("--gtest_filter=") + test;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            if (!folder.isEmpty() && ::chdir(folder.constData()) != 0) ::_exit(126);
            for (const auto& [name, value] : env) ::setenv(name.constData(), value.constData(), 1);
            ::setenv(ChildReadyVar, QByteArray::number(fds[1]).constData(), 1);
            ::execl("/proc/self/exe", "melvora_child_test", filter.constData(), "--gtest_also_run_disabled_tests",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        readyFd_ = fds[0];
    }
    ~ChildTest()
    {
        if (readyFd_ >= 0) ::close(readyFd_);
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
    }
    ChildTest(const ChildTest&) = delete;
    ChildTest& operator=(const ChildTest&) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to `limit` for the child's word that it is ready.
    bool ready(std::chrono::milliseconds limit) { return heard('1', limit); }
    // Waits up to `limit` for the child's next word; true when it is `word`.
    bool heard(char word, std::chrono::milliseconds limit)
    {
        if (pid_ <= 0 || readyFd_ < 0) return false;
        pollfd p{readyFd_, POLLIN, 0};
        char got = 0;
        return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::read(readyFd_, &got, 1) == 1 && got == word;
    }
    // Waits up to `limit` for the child's word that it is ready, kills it
    // there (SIGKILL, as a crash or a power cut ends a program) and reaps it.
    // True when it was ready; status() then says it was killed.
    bool killWhenReady(std::chrono::milliseconds limit)
    {
        const bool wasReady = ready(limit);
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        end(limit);
        return wasReady;
    }
    // Sends `signal` to the child until it tells `word` (its handler ran),
    // once more after each `every` without it, for up to `limit` in all.
    // The kernel never loses a signal, but ThreadSanitizer runs a handler
    // only at a point of its choosing, and may hold a signal that comes just
    // as the thread enters a blocking wait until that wait has ended: the
    // signal sent again runs its handler in the wait. True when the child
    // told it.
    bool signalUntilHeard(int signal, char word, std::chrono::milliseconds every, std::chrono::milliseconds limit)
    {
        if (pid_ <= 0 || readyFd_ < 0) return false;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (::kill(pid_, signal) != 0) return false;
            pollfd p{readyFd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(every.count())) == 1) {
                char got = 0;
                return ::read(readyFd_, &got, 1) == 1 && got == word;
            }
        }
        return false;
    }
    // Waits up to `limit` for the child to end; a child still running then
    // is killed. True when it ended by itself.
    bool end(std::chrono::milliseconds limit)
    {
        if (pid_ <= 0) return false;
        const auto until = std::chrono::steady_clock::now() + limit;
        pid_t done = 0;
        while ((done = ::waitpid(pid_, &status_, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            ::usleep(10 * 1000);
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
        ended_ = true;
        return done == pid_;
    }
    // How it ended, as waitpid tells it.
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    int readyFd_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

} // namespace melvora::test
