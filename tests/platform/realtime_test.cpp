// Real-time priority for a thread: the kernel's SCHED_FIFO where it is
// granted, else RealtimeKit over D-Bus, else the ordinary priority. The
// requests go to a stand-in RealtimeKit service on a private bus that the
// test starts (dbus-daemon), which records what it was asked and answers as
// told; the requesting thread is one that may not raise its own priority,
// as an ordinary user's thread.
#include "platform/normalthread.h"
#include "platform/realtime.h"
#include "priority_rights.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <linux/capability.h>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace melvora {
namespace {

// A private message bus (dbus-daemon with a configuration of its own).
class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !dir_.isValid()) return;
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                    .arg(dir_.path())
                    .toUtf8());
        f.close();
        daemon_.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(5000)) return;
        QElapsedTimer t;
        t.start();
        while (!daemon_.canReadLine() && t.elapsed() < 5000) daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    QString address() const { return address_; }
private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// A bus that takes connections and never answers (a hung bus): connecting
// to it blocks until the socket closes.
class HungBus {
public:
    HungBus()
    {
        path_ = dir_.filePath(QStringLiteral("hung"));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path_);
        std::memcpy(addr.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof addr.sun_path - 1));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) path_.clear();
    }
    ~HungBus() { ::close(fd_); }
    QString address() const { return QStringLiteral("unix:path=") + path_; }
private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
};

// The stand-in service: records each method call with its arguments and the
// thread it names, and answers as told.
class StandInKit : public QDBusVirtualObject {
public:
    struct Call {
        QString method;
        quint64 thread = 0;
        qint64 level = 0;
        rlim_t rtTimeLimit = 0;   // the caller's RLIMIT_RTTIME (hard) at the call
    };
    bool grantRealtime = true;
    bool grantNice = true;
    bool answer = true;           // false: never replies
    qint64 rtTimeMax = 200000;
    int maxPriority = 20;
    int minNice = -11;

    std::vector<Call> calls()
    {
        const std::lock_guard lock(m_);
        return calls_;
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        Call call{message.member()};
        if (message.member() == QLatin1String("Get") && args.size() == 2) call.method = args[1].toString();
        if (args.size() == 2 && message.member().startsWith(QLatin1String("MakeThread"))) {
            call.thread = args[0].toULongLong();
            call.level = args[1].toLongLong();
            rlimit lim{};
            getrlimit(RLIMIT_RTTIME, &lim);
            call.rtTimeLimit = lim.rlim_max;
        }
        {
            const std::lock_guard lock(m_);
            calls_.push_back(call);
        }
        if (!answer) return true;
        QDBusMessage reply;
        if (message.member() == QLatin1String("Get")) {
            const QString name = call.method;
            QVariant value;
            if (name == QLatin1String("RTTimeUSecMax")) value = QVariant::fromValue<qlonglong>(rtTimeMax);
            else if (name == QLatin1String("MaxRealtimePriority")) value = maxPriority;
            else if (name == QLatin1String("MinNiceLevel")) value = minNice;
            reply = value.isValid() ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                                    : message.createErrorReply(QDBusError::InvalidArgs, name);
        } else if (message.member() == QLatin1String("MakeThreadRealtime")) {
            // As the service: a process whose real-time run is not limited is refused.
            const bool limited = call.rtTimeLimit != RLIM_INFINITY && call.rtTimeLimit <= static_cast<rlim_t>(rtTimeMax);
            reply = grantRealtime && limited ? message.createReply()
                                             : message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("no"));
        } else if (message.member() == QLatin1String("MakeThreadHighPriority")) {
            reply = grantNice ? message.createReply()
                              : message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("no"));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, message.member());
        }
        QDBusConnection(connection).send(reply);
        return true;
    }

private:
    std::mutex m_;
    std::vector<Call> calls_;
};

using test::dropPriorityRights;

struct Answer {
    ThreadPriority got;
    pid_t tid = 0;
    int policy = -1;
    qint64 ms = 0;
};

// raiseThreadPriority() on a thread of an ordinary user.
Answer askAsOrdinaryUser()
{
    rlimit saved{};
    getrlimit(RLIMIT_RTPRIO, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_RTPRIO, &none);
    Answer a;
    std::thread t([&a] {
        dropPriorityRights();
        a.tid = gettid();
        QElapsedTimer clock;
        clock.start();
        a.got = raiseThreadPriority(10);
        a.ms = clock.elapsed();
        a.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    });
    t.join();
    setrlimit(RLIMIT_RTPRIO, &saved);
    return a;
}

// A second connection of the process, made and ended on the caller's thread.
// (Qt D-Bus makes it on its connection thread and hands it back under its
// own locks: tests/tsan.supp names this function.)
__attribute__((noinline)) bool connectsBesideTheHungBus(const QByteArray& address)
{
    const QString own = QString::fromUtf8(address);   // made here, for Qt D-Bus alone
    const bool connected = QDBusConnection::connectToBus(own, QStringLiteral("other")).isConnected();
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    return connected;
}

class RealtimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus_ = new PrivateBus; }
    static void TearDownTestSuite()
    {
        delete bus_;
        bus_ = nullptr;
    }
    void SetUp() override
    {
        if (bus_->address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        // The service answers on a thread of its own: the test's thread waits
        // for the asking thread meanwhile.
        // (Moved before the thread starts: what the move hands over then
        // comes before the thread's first instruction.)
        kitOwner_->moveToThread(&kitThread_);
        kitThread_.start();
        serve_ = QDBusConnection::connectToBus(bus_->address(), QStringLiteral("standin"));
        ASSERT_TRUE(serve_.isConnected());
        setRealtimeKitBus(bus_->address());
        setRealtimeKitTimeout(300);
    }
    void TearDown() override
    {
        setRealtimeKitBus(QString());
        setRealtimeKitTimeout(250);
        if (serve_.isConnected()) {
            serve_.unregisterObject(QStringLiteral("/org/freedesktop/RealtimeKit1"));
            serve_.unregisterService(QStringLiteral("org.freedesktop.RealtimeKit1"));
        }
        serve_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
        kitThread_.quit();
        kitThread_.wait();
    }
    void serve()
    {
        ASSERT_TRUE(serve_.registerService(QStringLiteral("org.freedesktop.RealtimeKit1")));
        ASSERT_TRUE(serve_.registerVirtualObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), kitOwner_.get(),
                                                 QDBusConnection::SingleNode));
    }
    static std::vector<StandInKit::Call> requests(const std::vector<StandInKit::Call>& calls)
    {
        std::vector<StandInKit::Call> out;
        for (const auto& c : calls)
            if (c.method.startsWith(QLatin1String("MakeThread"))) out.push_back(c);
        return out;
    }

    static PrivateBus* bus_;
    QDBusConnection serve_{QString()};
    QThread kitThread_;
    std::unique_ptr<StandInKit> kitOwner_ = std::make_unique<StandInKit>();
    StandInKit& kit = *kitOwner_;
};
PrivateBus* RealtimeTest::bus_ = nullptr;

struct KitCase {
    const char* name;
    bool grantRealtime, grantNice;
    int maxPriority;
    ThreadPriority::Kind kind;
    int level;                          // what the thread got
    std::vector<const char*> methods;   // asked, in order
};

// The service's answers and what the thread gets: real-time priority (at
// most the service's highest), the nice level when real-time is refused,
// the ordinary priority when both are.
TEST_F(RealtimeTest, RealtimeKitIsAskedForTheThreadWhereTheKernelRefuses)
{
    const KitCase cases[] = {
        {"granted", true, true, 20, ThreadPriority::KitRealTime, 10, {"MakeThreadRealtime"}},
        {"granted at the service's highest", true, true, 5, ThreadPriority::KitRealTime, 5, {"MakeThreadRealtime"}},
        {"real-time refused", false, true, 20, ThreadPriority::KitNice, -11,
         {"MakeThreadRealtime", "MakeThreadHighPriority"}},
        {"both refused", false, false, 20, ThreadPriority::Normal, 0, {"MakeThreadRealtime", "MakeThreadHighPriority"}},
    };
    // The service answers every call: the bound is only against a hang (the
    // first call also connects to the bus, which takes its time on a busy
    // machine, and a call not answered in time is never asked again).
    setRealtimeKitTimeout(20000);
    serve();
    for (const KitCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit.grantRealtime = c.grantRealtime;
        kit.grantNice = c.grantNice;
        kit.maxPriority = c.maxPriority;
        const size_t before = requests(kit.calls()).size();
        const Answer a = askAsOrdinaryUser();
        EXPECT_EQ(a.got.kind, c.kind) << qPrintable(a.got.describe());
        EXPECT_EQ(a.got.level, c.level);
        const auto asked = requests(kit.calls());
        ASSERT_EQ(asked.size() - before, c.methods.size());
        for (size_t i = 0; i < c.methods.size(); ++i) {
            const auto& call = asked[before + i];
            EXPECT_EQ(call.method, QLatin1String(c.methods[i]));
            EXPECT_EQ(call.thread, static_cast<quint64>(a.tid)) << "the request names the asking thread";
            if (call.method == QLatin1String("MakeThreadRealtime")) {
                EXPECT_EQ(call.level, std::min(10, c.maxPriority));
                EXPECT_LE(call.rtTimeLimit, static_cast<rlim_t>(kit.rtTimeMax)) << "RLIMIT_RTTIME was not limited";
            } else {
                EXPECT_EQ(call.level, kit.minNice);
            }
        }
    }
}

// Without the service the thread stays at the ordinary priority, at once:
// no service on the bus, no bus at all, a service that never answers (asked
// once in the process, not at every run).
TEST_F(RealtimeTest, WithoutAnAnsweringServiceTheThreadStaysNormalWithoutHanging)
{
    Answer a = askAsOrdinaryUser();
    EXPECT_EQ(a.got.kind, ThreadPriority::Normal);
    EXPECT_EQ(a.policy, SCHED_OTHER);
    EXPECT_LT(a.ms, 1000);

    setRealtimeKitBus(QStringLiteral("unix:path=/nonexistent/melvora-no-bus"));
    a = askAsOrdinaryUser();
    EXPECT_EQ(a.got.kind, ThreadPriority::Normal);
    EXPECT_LT(a.ms, 1000);

    setRealtimeKitBus(bus_->address());
    kit.answer = false;
    serve();
    a = askAsOrdinaryUser();
    EXPECT_EQ(a.got.kind, ThreadPriority::Normal);
    EXPECT_LT(a.ms, 1500) << "a silent service held the thread";
    const size_t asked = kit.calls().size();
    EXPECT_GE(asked, 1u);
    a = askAsOrdinaryUser();
    EXPECT_EQ(a.got.kind, ThreadPriority::Normal);
    EXPECT_LT(a.ms, 100);
    EXPECT_EQ(kit.calls().size(), asked) << "a service that did not answer was asked again";

    {
        std::future<bool> other;
        HungBus hung;   // closed first: whatever still waits on it ends
        setRealtimeKitBus(hung.address());
        a = askAsOrdinaryUser();
        EXPECT_EQ(a.got.kind, ThreadPriority::Normal);
        EXPECT_LT(a.ms, 1500) << "a hung bus held the thread";
        a = askAsOrdinaryUser();
        EXPECT_LT(a.ms, 100) << "a hung bus was asked again";
        setRealtimeKitBus(bus_->address());
        // The process's other D-Bus connections are not held up by it.
        other = std::async(std::launch::async, [address = bus_->address().toUtf8()] { return connectsBesideTheHungBus(address); });
        ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "D-Bus is held by the hung bus";
        EXPECT_TRUE(other.get());
    }
}

// Where the kernel grants SCHED_FIFO (root here) the thread takes it without
// asking the service (which an ordinary user's thread has just asked), and
// the threads it starts afterwards do not inherit it.
TEST_F(RealtimeTest, TheKernelsGrantComesFirstAndIsNotInherited)
{
    setRealtimeKitTimeout(20000);
    serve();
    EXPECT_EQ(askAsOrdinaryUser().got.kind, ThreadPriority::KitRealTime);
    const size_t askedBefore = requests(kit.calls()).size();
    std::optional<ThreadPriority> got;
    int policy = -1, childPolicy = -1;
    std::thread t([&] {
        got = raiseThreadPriority(10);
        policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        std::thread child([&] { childPolicy = sched_getscheduler(0); });
        child.join();
    });
    t.join();
    if (got->kind != ThreadPriority::RealTime) GTEST_SKIP() << "the kernel grants no real-time priority here";
    EXPECT_EQ(got->level, 10);
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(childPolicy, SCHED_OTHER);
    EXPECT_EQ(requests(kit.calls()).size(), askedBefore);
    EXPECT_EQ(got->describe(), QStringLiteral("real-time priority 10 (SCHED_FIFO)"));
}

// A thread started from a real-time thread that did not ask for its class
// to stay its own (as a std::thread would inherit it) runs at the ordinary
// class and at the process's nice level.
TEST(NormalThreadTest, StartsAtTheOrdinaryClassFromARealTimeThread)
{
    int policy = -1, stdPolicy = -1, nice = 99;
    bool granted = false;
    std::thread t([&] {
        sched_param p{};
        p.sched_priority = 10;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0
            && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5) == 0;
        if (!granted) return;
        std::thread inherits([&] { stdPolicy = sched_getscheduler(0); });
        inherits.join();
        NormalThread normal([&] {
            policy = sched_getscheduler(0);
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        });
        normal.join();
    });
    t.join();
    if (!granted) GTEST_SKIP() << "the kernel grants no real-time priority here";
    EXPECT_EQ(stdPolicy, SCHED_FIFO) << "the test's thread was not real-time";
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(nice, getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())));
}

} // namespace
} // namespace melvora
