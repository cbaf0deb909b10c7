#include "backends/streampriority.h"

#include "platform/faultpoint.h"
#include "platform/realtime.h"
#include "platform/soundlog.h"

#include <QFile>
#include <QString>
#include <pa_linux_alsa.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace melvora {

namespace {

// Whether the kernel grants this process SCHED_FIFO at the timing thread's
// priority without asking anyone (CAP_SYS_NICE, or a real-time limit).
bool kernelGrantsRealtime()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0
        && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= static_cast<rlim_t>(TimingThreadPriority)))
        return true;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("CapEff:")) continue;
        bool ok = false;
        const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
        constexpr int CapSysNice = 23;
        return ok && (caps >> CapSysNice) & 1u;
    }
    return false;
}

} // namespace

void StreamPriority::opened(PaStream* stream, PaDeviceIndex device)
{
    closed();
    tid_.store(0);
    asked_ = false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    alsaOption_ = api && api->type == paALSA && kernelGrantsRealtime();
    // PortAudio creates the ALSA stream's thread SCHED_FIFO itself; asked
    // only where the kernel grants it (it would not start the stream else).
    if (alsaOption_) PaAlsa_EnableRealtimeScheduling(stream, 1);
    try {
        helper_ = NormalThread("melvora-streamrt", [this] { ask(); });
    } catch (const std::exception& e) {
        soundLog(QStringLiteral("%1: real-time priority not asked for (%2)")
                     .arg(QLatin1String(name_), QString::fromLocal8Bit(e.what())));
    }
}

void StreamPriority::noteThread()
{
    int none = 0;
    if (tid_.compare_exchange_strong(none, static_cast<int>(gettid()))) tid_.notify_all();
}

void StreamPriority::ask()
{
    tid_.wait(0);
    const int tid = tid_.load();
    if (tid <= 0) return;
    holdPoint("stream priority request");
    soundLog(QStringLiteral("%1: the stream's callback runs at %2")
                 .arg(QLatin1String(name_),
                      raiseStreamThread(tid, alsaOption_ ? QStringLiteral("PortAudio's ALSA real-time scheduling")
                                                         : QStringLiteral("the audio system's own"))));
    asked_ = true;
}

QString raiseStreamThread(int tid, const QString& grantedBy)
{
    sched_param param{};
    const int policy = sched_getscheduler(tid);
    const bool realtime = (policy == SCHED_FIFO || policy == SCHED_RR) && sched_getparam(tid, &param) == 0;
    if (!realtime) return raiseThreadPriorityOf(tid).describe();
    const QString had = QStringLiteral("priority %1 (%2)").arg(param.sched_priority).arg(grantedBy);
    if (param.sched_priority >= TimingThreadPriority) return QStringLiteral("real-time ") + had;
    // Real-time already, below the program's priority for sound (PortAudio's
    // ALSA option gives priority 1): raised where the kernel grants it. Not
    // through RealtimeKit, whose fallback (a nice level) would take the
    // thread out of the real-time class.
    sched_param raised{};
    raised.sched_priority = TimingThreadPriority;
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &raised) == 0)
        return ThreadPriority{ThreadPriority::RealTime, TimingThreadPriority}.describe()
            + QStringLiteral(", raised from ") + had;
    return QStringLiteral("real-time ") + had + QStringLiteral("; raising it to %1 was refused").arg(TimingThreadPriority);
}

bool StreamPriority::answered()
{
    int none = 0;
    if (tid_.compare_exchange_strong(none, -1)) {
        tid_.notify_all();
        return true;
    }
    return !helper_.joinable() || asked_.load();
}

void StreamPriority::closed()
{
    int none = 0;
    if (tid_.compare_exchange_strong(none, -1)) tid_.notify_all();
    if (helper_.joinable()) helper_.join();
}

} // namespace melvora
