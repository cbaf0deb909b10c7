#include "platform/timingthread.h"

#include "platform/faultpoint.h"
#include "platform/soundlog.h"
#include "platform/wakeslice.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace melvora {

struct TimingThread::Job::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

void TimingThread::Job::join()
{
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [this] { return state_->finished; });
    lock.unlock();
    state_.reset();
}

namespace {

// The priority the thread asks for; a request that fails (RealtimeKit's
// helper thread not created, say) leaves it at the ordinary priority.
ThreadPriority askForPriority()
{
    try {
        faultPoint("timing priority");
        return raiseThreadPriority();
    } catch (...) {
        soundLog(QStringLiteral("Song run: the request for real-time priority failed (%1); playing at normal priority")
                     .arg(currentFailure()));
        return {};
    }
}

// The thread and its queue. Never destroyed (the program's end stops the
// thread and leaves the object): the thread sleeps on `wake` between jobs.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable answered;
    std::deque<std::function<void()>> jobs;
    ThreadPriority priority;
    bool priorityKnown = false;
    bool stopping = false;
    pid_t process = 0;
    std::thread thread;

    void loop()
    {
        // Named, so a user looking at the program's threads (top -H, ps -L)
        // sees which one plays the song.
        prctl(PR_SET_NAME, "melvora-timing", 0UL, 0UL, 0UL);
        // Sleeps end within microseconds of their time instead of the
        // kernel's default 50 µs slack.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        const ThreadPriority got = askForPriority();
        // Without real-time scheduling it shares the processor as ordinary
        // threads do, but with a short slice it is let in sooner when it
        // wakes for a step.
        if (got.kind == ThreadPriority::Normal || got.kind == ThreadPriority::KitNice) askShortWakeSlice();
        {
            const std::lock_guard lock(mutex);
            priority = got;
            priorityKnown = true;
        }
        answered.notify_all();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (jobs.empty()) return;   // stopping, with every job done
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

std::mutex workerMutex;
Worker* worker = nullptr;
thread_local bool onTimingThread = false;

Worker& theWorker()
{
    const std::lock_guard lock(workerMutex);
    if (worker && worker->process == getpid()) return *worker;
    // First use, or a forked child: the parent's thread is not here. The
    // parent's worker is left as it is (its mutex may have been held at the
    // fork).
    auto* fresh = new Worker;
    fresh->process = getpid();
    try {
        fresh->thread = std::thread([fresh] {
            onTimingThread = true;
            fresh->loop();
        });
    } catch (...) {
        delete fresh;
        throw;
    }
    worker = fresh;
    return *worker;
}

} // namespace

void TimingThread::prepare()
{
    theWorker();
}

TimingThread::Job TimingThread::run(std::function<void()> body)
{
    Worker& w = theWorker();
    Job job;
    job.state_ = std::make_shared<Job::State>();
    auto state = job.state_;
    {
        const std::lock_guard lock(w.mutex);
        if (w.stopping) {
            // The program is ending: nothing runs any more.
            state->finished = true;
            return job;
        }
        w.jobs.push_back([body = std::move(body), state] {
            try {
                body();
            } catch (...) {
                soundLog(QStringLiteral("Song run: a job of the timing thread ended on an error: %1").arg(currentFailure()));
            }
            {
                const std::lock_guard done(state->mutex);
                state->finished = true;
            }
            state->done.notify_all();
        });
    }
    w.wake.notify_one();
    return job;
}

void TimingThread::shutDown()
{
    Worker* w = nullptr;
    {
        const std::lock_guard lock(workerMutex);
        if (!worker || worker->process != getpid() || onTimingThread) return;
        w = worker;
    }
    {
        const std::lock_guard lock(w->mutex);
        w->stopping = true;
    }
    w->wake.notify_all();
    if (w->thread.joinable()) w->thread.join();
}

ThreadPriority TimingThread::priority()
{
    Worker& w = theWorker();
    std::unique_lock lock(w.mutex);
    if (!onTimingThread) w.answered.wait(lock, [&w] { return w.priorityKnown; });
    return w.priority;
}

} // namespace melvora
