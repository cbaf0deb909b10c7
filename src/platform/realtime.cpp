#include "platform/realtime.h"

#include "platform/normalthread.h"
#include "platform/realtimekit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace melvora {

namespace {

using Steady = std::chrono::steady_clock;

struct KitSettings {
    std::mutex m;
    QString bus;                // empty: the system bus
    int timeoutMs = 250;
    // Buses where the service did not answer in time, and since when: not
    // asked again for a while (it may have been starting).
    std::map<QString, Steady::time_point> silent;
    static constexpr std::chrono::seconds SilentFor{30};

    bool isSilent(const QString& address)
    {
        const auto it = silent.find(address);
        if (it == silent.end()) return false;
        if (Steady::now() - it->second < SilentFor) return true;
        silent.erase(it);
        return false;
    }
};

KitSettings& settings()
{
    static auto* s = new KitSettings;   // used by threads that may outlive static destruction
    return *s;
}

// The socket of the first unix entry of a D-Bus address ("unix:path=..."
// or "unix:abstract=..."), empty when it names none.
QByteArray unixSocketOf(const QString& address)
{
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:"))) continue;
        for (const QString& pair : entry.mid(5).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            const QString key = pair.left(eq);
            if (eq < 0 || (key != QLatin1String("path") && key != QLatin1String("abstract"))) continue;
            QByteArray value = QByteArray::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
            if (key == QLatin1String("abstract")) value.prepend('\0');
            return value;
        }
    }
    return {};
}

enum class BusCheck { Answers, Absent, Silent };

// Whether the bus at `address` answers the start of a conversation (the
// credentials byte and an AUTH EXTERNAL line, answered OK or otherwise)
// within `timeoutMs`. A bus that takes connections and never answers would
// hold a D-Bus connection, and with it the one thread every D-Bus connection
// of the process shares, for as long as it hangs (the registration has no
// timeout): such a bus is left alone. Addresses other than unix sockets are
// not checked.
BusCheck checkBus(QString address, int timeoutMs)
{
    if (address.isEmpty()) {
        address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        if (address.isEmpty()) address = QStringLiteral("unix:path=/run/dbus/system_bus_socket");
    }
    const QByteArray path = unixSocketOf(address);
    if (path.isEmpty()) return BusCheck::Answers;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof addr.sun_path) return BusCheck::Absent;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(path.size())
                                               + (path.startsWith('\0') ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return BusCheck::Absent;
    BusCheck result = BusCheck::Silent;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 && errno != EAGAIN
        && errno != EINPROGRESS) {
        result = BusCheck::Absent;
    } else {
        const QByteArray uid = QByteArray::number(static_cast<qulonglong>(geteuid())).toHex();
        const QByteArray hello = QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
        const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
        qsizetype sent = 0;
        QByteArray answer;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
            if (left <= 0) break;
            pollfd p{fd, static_cast<short>(sent < hello.size() ? POLLOUT : POLLIN), 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            if (p.revents & (POLLERR | POLLHUP)) {
                result = BusCheck::Absent;
                break;
            }
            if (sent < hello.size()) {
                const ssize_t n = ::send(fd, hello.constData() + sent, static_cast<size_t>(hello.size() - sent),
                                         MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    result = BusCheck::Absent;
                    break;
                }
                if (n > 0) sent += n;
                continue;
            }
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                result = BusCheck::Absent;
                break;
            }
            if (n > 0) answer.append(buf, static_cast<qsizetype>(n));
            if (answer.contains("\r\n")) {
                result = BusCheck::Answers;
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

// One request, once the bus is known to answer.
ThreadPriority converse(const QString& address, int timeoutMs, pid_t tid, int priority, bool& unanswered)
{
    switch (checkBus(address, timeoutMs)) {
    case BusCheck::Answers: break;
    case BusCheck::Absent: return {};
    case BusCheck::Silent: unanswered = true; return {};
    }
    return askRealtimeKitOnce(address, timeoutMs, tid, priority, unanswered);
}

// The requests run on one helper thread (of the ordinary class) that lives
// as long as the process: the asking thread waits for the answer at most a
// deadline, so that a bus that accepts a connection and never answers (a
// hung bus, where even connecting blocks for tens of seconds) costs it that
// deadline once, not the hang.
class KitAsker {
public:
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        ThreadPriority got;
    };

    static KitAsker& instance()
    {
        static auto* asker = new KitAsker;   // never destroyed: the thread may still be waiting on a bus at exit
        return *asker;
    }

    ThreadPriority ask(const QString& address, int timeoutMs, pid_t tid, int priority)
    {
        auto answer = std::make_shared<Answer>();
        {
            const std::lock_guard lock(m_);
            if (stopping_) return {};
            jobs_.push_back({address, timeoutMs, tid, priority, answer});
            if (!thread_) thread_ = std::make_unique<NormalThread>("melvora-rtkit", [this] { work(); });
        }
        wake_.notify_all();
        std::unique_lock lock(answer->m);
        if (answer->cv.wait_for(lock, std::chrono::milliseconds(2 * timeoutMs + 100), [&] { return answer->done; }))
            return answer->got;
        lock.unlock();
        markSilent(address);
        return {};
    }

    // The end of the program: the helper ends once it has answered what it
    // was asked. A request still waiting on a silent bus is not waited for
    // longer than an asker would wait: the helper is then left to the end of
    // the process (this object is never destroyed).
    void stop()
    {
        std::unique_lock lock(m_);
        stopping_ = true;
        wake_.notify_all();
        if (!thread_) return;
        if (!idle_.wait_for(lock, std::chrono::milliseconds(300), [this] { return ended_; })) return;
        lock.unlock();
        thread_->join();
    }

private:
    struct Job {
        QString address;
        int timeoutMs;
        pid_t tid;
        int priority;
        std::shared_ptr<Answer> answer;
    };

    static void markSilent(const QString& address)
    {
        KitSettings& s = settings();
        const std::lock_guard lock(s.m);
        s.silent[address] = Steady::now();
    }

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    ended_ = true;
                    idle_.notify_all();
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            bool unanswered = false;
            const ThreadPriority got = converse(job.address, job.timeoutMs, job.tid, job.priority, unanswered);
            if (unanswered) markSilent(job.address);
            {
                const std::lock_guard lock(job.answer->m);
                job.answer->got = got;
                job.answer->done = true;
            }
            job.answer->cv.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    bool stopping_ = false, ended_ = false;
    std::unique_ptr<NormalThread> thread_;
};

ThreadPriority askRealtimeKit(pid_t tid, int priority)
{
    QString address;
    int timeoutMs = 0;
    {
        KitSettings& s = settings();
        const std::lock_guard lock(s.m);
        if (s.isSilent(s.bus)) return {};
        address = s.bus;
        timeoutMs = s.timeoutMs;
    }
    return KitAsker::instance().ask(address, timeoutMs, tid, priority);
}

} // namespace

QString ThreadPriority::describe() const
{
    switch (kind) {
    case RealTime: return QStringLiteral("real-time priority %1 (SCHED_FIFO)").arg(level);
    case KitRealTime: return QStringLiteral("real-time priority %1 through RealtimeKit").arg(level);
    case KitNice: return QStringLiteral("nice level %1 through RealtimeKit (real-time refused)").arg(level);
    case Normal: break;
    }
    return QStringLiteral("normal priority (real-time refused, RealtimeKit unavailable)");
}

ThreadPriority raiseThreadPriority(int priority)
{
    return raiseThreadPriorityOf(gettid(), priority);
}

ThreadPriority raiseThreadPriorityOf(pid_t tid, int priority)
{
    priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    sched_param param{};
    param.sched_priority = priority;
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return {ThreadPriority::RealTime, priority};
    return askRealtimeKit(tid, priority);
}

void endRealtimeKitRequests()
{
    KitAsker::instance().stop();
}

void setRealtimeKitBus(const QString& address)
{
    KitSettings& s = settings();
    const std::lock_guard lock(s.m);
    s.bus = address;
    s.silent.erase(address);
}

void setRealtimeKitTimeout(int milliseconds)
{
    KitSettings& s = settings();
    const std::lock_guard lock(s.m);
    s.timeoutMs = std::max(1, milliseconds);
}

} // namespace melvora
