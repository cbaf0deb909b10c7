/*
 * Holds one blocking exchange with RealtimeKit over D-Bus and reports what the thread was given.
 * The entry point opens a connection, lets a KitRequest talk over it and takes it down again. The
 * request reads the service's limits as properties, fits the process and the priority to them,
 * then tries real-time scheduling before a nice level. Its calls share one flag that stays set
 * after a timeout; the request ends there, and the flag travels back beside the result.
 */
#include "platform/realtimekit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <sys/resource.h>

namespace melvora {

namespace {

const QString KitService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString KitPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
const QString KitInterface = QStringLiteral("org.freedesktop.RealtimeKit1");

// Only a timeout counts as silence. Any other error, such as an unknown service or a refusal, is
// an answer, so the request may go on to its next choice.
bool noAnswer(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage
        && (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
}

// One conversation with RealtimeKit over `bus` for thread `tid`.
class KitRequest {
public:
    KitRequest(QDBusConnection& bus, int timeoutMs) : bus_(bus), timeoutMs_(timeoutMs) {}

    ThreadPriority ask(pid_t tid, int priority)
    {
        // The service refuses a process that may keep the processor for
        // more than its limit without sleeping: the limit goes down first.
        // An unanswered or unknown service ends the request here.
        const QVariant rtTimeMax = property(QStringLiteral("RTTimeUSecMax"));
        if (unanswered_ || !rtTimeMax.isValid()) return {};
        limitRealTimeRun(rtTimeMax.toLongLong());
        const QVariant maxPriority = property(QStringLiteral("MaxRealtimePriority"));
        if (unanswered_) return {};
        // A request for 10 stays 10 under a maximum of 20 and becomes 5 under a maximum of 5.
        // Without a usable maximum the priority goes out as asked.
        if (maxPriority.isValid() && maxPriority.toInt() > 0) priority = std::min(priority, maxPriority.toInt());
        // D-Bus matches calls by argument type, so the casts matter: the thread id travels as an
        // unsigned 64-bit number and the priority as an unsigned 32-bit one.
        if (call(QStringLiteral("MakeThreadRealtime"),
                 {QVariant::fromValue<qulonglong>(static_cast<qulonglong>(tid)),
                  QVariant::fromValue<uint>(static_cast<uint>(priority))}))
            return {ThreadPriority::KitRealTime, priority};
        if (unanswered_) return {};
        const QVariant minNice = property(QStringLiteral("MinNiceLevel"));
        // A level of zero or above would raise nothing, so only a negative one is asked for.
        if (unanswered_ || !minNice.isValid() || minNice.toInt() >= 0) return {};
        const int nice = minNice.toInt();
        if (call(QStringLiteral("MakeThreadHighPriority"),
                 {QVariant::fromValue<qulonglong>(static_cast<qulonglong>(tid)), QVariant::fromValue<int>(nice)}))
            return {ThreadPriority::KitNice, nice};
        return {};
    }

    bool unanswered() const { return unanswered_; }

private:
    QVariant property(const QString& name)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(KitService, KitPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        msg << KitInterface << name;
        const QDBusMessage reply = bus_.call(msg, QDBus::Block, timeoutMs_);
        unanswered_ = unanswered_ || noAnswer(reply);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        QVariant v = reply.arguments().constFirst();
        // Properties.Get wraps its value in a D-Bus variant; without unwrapping, toInt and
        // toLongLong in ask would not see the number.
        if (v.canConvert<QDBusVariant>()) v = qvariant_cast<QDBusVariant>(v).variant();
        return v;
    }

    bool call(const QString& method, const QList<QVariant>& args)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(KitService, KitPath, KitInterface, method);
        msg.setArguments(args);
        const QDBusMessage reply = bus_.call(msg, QDBus::Block, timeoutMs_);
        unanswered_ = unanswered_ || noAnswer(reply);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // RLIMIT_RTTIME (microseconds of processor time a real-time thread may
    // use without blocking) at most `usec`. The timing thread sleeps every
    // step, so it never comes near the limit.
    static void limitRealTimeRun(qlonglong usec)
    {
        if (usec <= 0) return;
        rlimit lim{};
        if (getrlimit(RLIMIT_RTTIME, &lim) != 0) return;
        const auto most = static_cast<rlim_t>(usec);
        // The limit is only ever lowered, since an ordinary process cannot raise its hard limit
        // again. With 200000 from the service, an unlimited process gets 200000 for both limits,
        // and a later request with the same figure returns here.
        if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max <= most) return;
        lim.rlim_max = most;
        lim.rlim_cur = std::min(lim.rlim_cur, most);
        setrlimit(RLIMIT_RTTIME, &lim);
    }

    QDBusConnection& bus_;
    int timeoutMs_;
    bool unanswered_ = false;
};

} // namespace

ThreadPriority askRealtimeKitOnce(const QString& address, int timeoutMs, pid_t tid, int priority, bool& unanswered)
{
    // connectToBus hands back the existing connection when a name is already in use, so each
    // request takes a fresh number; the atomic keeps numbers distinct across threads.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("melvora-realtime-%1").arg(++serial);
    ThreadPriority got;
    {
        // The inner block ends this handle and the request that refers to it before the name is
        // disconnected below.
        QDBusConnection bus = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                                : QDBusConnection::connectToBus(address, name);
        if (bus.isConnected()) {
            KitRequest request(bus, timeoutMs);
            got = request.ask(tid, priority);
            // Reached only with a connection; when connecting fails, the caller's flag keeps its
            // value and the result is the ordinary priority.
            unanswered = request.unanswered();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return got;
}

} // namespace melvora
