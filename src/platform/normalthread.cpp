/*
 * Runs a function on a new thread with ordinary scheduling, even when the creating thread has a
 * raised priority. The constructor packs the function, name and failure callback into a Work and
 * hands it to start, which corrects the nice level, runs the body and turns an escaping exception
 * into a log line and a callback. A started thread must be joined before its object is destroyed
 * or assigned to, or the program terminates.
 */
#include "platform/normalthread.h"

#include "platform/soundlog.h"

#include <cerrno>
#include <exception>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace melvora {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "pthread_t fits the handle");

struct Work {
    // Only the pointer is kept, and it is read again when the body fails, so the text must outlive
    // the thread.
    const char* name;
    std::function<void()> body;
    std::function<void(const QString&)> failed;
};

void* start(void* arg)
{
    const std::unique_ptr<Work> work(static_cast<Work*>(arg));
    if (work->name) pthread_setname_np(pthread_self(), work->name);
    // The attributes set the class; the nice level is inherited: a level
    // raised for the creator (RealtimeKit's fallback) goes back to the
    // process's own. Raising the number is always allowed.
    errno = 0;
    // -1 is also a valid nice level, so only errno, cleared beforehand, tells a failure.
    const int process = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const bool known = errno == 0;
    errno = 0;
    const int mine = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (known && errno == 0 && mine < process) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), process);
    try {
        work->body();
    } catch (...) {
        const QString what = currentFailure();
        soundLog(QStringLiteral("Thread %1 ended on an error: %2")
                     .arg(QString::fromLatin1(work->name ? work->name : "worker"), what));
        if (work->failed) {
            try {
                // Runs on the ending thread itself, before join() can return.
                work->failed(what);
            } catch (...) {
                // The owner's report failed too: the log line above stands.
            }
        }
    }
    return nullptr;
}

} // namespace

NormalThread::NormalThread(std::function<void()> body) : NormalThread(nullptr, std::move(body)) {}

NormalThread::NormalThread(const char* name, std::function<void()> body, std::function<void(const QString&)> failed)
{
    auto* owned = new Work{name, std::move(body), std::move(failed)};
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err == 0) {
        sched_param param{};
        param.sched_priority = 0;
        // Without this the policy and priority set below are ignored and the creator's are
        // inherited.
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
        pthread_attr_setschedparam(&attr, &param);
        pthread_t t{};
        // On success start owns the Work and may already have freed it, so it must not be touched
        // here afterwards.
        err = pthread_create(&t, &attr, &start, owned);
        pthread_attr_destroy(&attr);
        if (err == 0) {
            handle_ = static_cast<unsigned long>(t);
            started_ = true;
            return;
        }
    }
    delete owned;
    throw std::system_error(err, std::generic_category(), "thread creation failed");
}

NormalThread::~NormalThread()
{
    if (started_) std::terminate();
}

NormalThread& NormalThread::operator=(NormalThread&& other) noexcept
{
    if (this != &other) {
        if (started_) std::terminate();
        handle_ = other.handle_;
        // Leaves the source not joinable, so its destructor does not terminate.
        started_ = std::exchange(other.started_, false);
    }
    return *this;
}

void NormalThread::join()
{
    if (!started_) throw std::system_error(EINVAL, std::generic_category(), "thread not joinable");
    pthread_join(static_cast<pthread_t>(handle_), nullptr);
    started_ = false;
}

} // namespace melvora
