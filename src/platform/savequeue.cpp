#include "platform/savequeue.h"

#include "platform/atomicsave.h"
#include "platform/faultpoint.h"
#include "platform/soundlog.h"

#include <algorithm>

namespace melvora {

SaveQueue::~SaveQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

long SaveQueue::save(const QString& fileName, QByteArray bytes)
{
    std::lock_guard<std::mutex> lock(m_);
    const long id = ++asked_;
    // Bytes for the same file that have not gone out yet are outdated.
    std::erase_if(jobs_, [&](const Job& j) { return j.fileName == fileName; });
    jobs_.push_back({id, fileName, std::move(bytes)});
    if (workerEnded_) {
        worker_.join();   // it has given up the lock for good
        workerEnded_ = false;
    }
    if (!worker_.joinable()) {
        try {
            worker_ = NormalThread("melvora-saves", [this] { work(); },
                                   [this](const QString& what) { workerFailed(what); });
        } catch (const std::exception& e) {
            // No thread to write it: the write fails, and says why.
            const QString what = QString::fromLocal8Bit(e.what());
            soundLog(QStringLiteral("File writer: no thread could be started (%1)").arg(what));
            jobs_.clear();
            finished_ = asked_;
            lastOk_ = false;
            lastError_ = QStringLiteral("The file could not be written (%1).").arg(what);
            done_.notify_all();
            return id;
        }
    }
    wake_.notify_all();
    return id;
}

bool SaveQueue::wait(QString* error)
{
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [this] { return finished_ >= asked_; });
    if (error) *error = lastError_;
    return lastOk_;
}

// The worker ended on an error outside a write (the write's own errors end
// only that write): what waits fails, and says why; the next save starts a
// new worker.
void SaveQueue::workerFailed(const QString& what)
{
    std::lock_guard<std::mutex> lock(m_);
    jobs_.clear();
    finished_ = asked_;
    lastOk_ = false;
    lastError_ = QStringLiteral("The file could not be written (%1).").arg(what);
    workerEnded_ = true;
    done_.notify_all();
}

void SaveQueue::work()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        // What is queued is written even when the owner goes.
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        QString error;
        bool ok = false;
        try {
            faultPoint("file writer");
            ok = SaveFileAtomically(job.fileName, job.bytes, &error);
        } catch (const std::exception& e) {
            // The write fails, as one that found the disk full would; the
            // caller's data stays where it was.
            const QString what = QString::fromLocal8Bit(e.what());
            soundLog(QStringLiteral("File writer: writing %1 ended on an error: %2").arg(job.fileName, what));
            error = QStringLiteral("The file could not be written (%1).").arg(what);
        } catch (...) {
            soundLog(QStringLiteral("File writer: writing %1 ended on an unknown error").arg(job.fileName));
            error = QStringLiteral("The file could not be written.");
        }
        lock.lock();
        // Writes outdated before they went out count as done with this one.
        finished_ = jobs_.empty() ? asked_ : std::max(finished_, job.id);
        if (jobs_.empty() || job.id == asked_) {
            lastOk_ = ok;
            lastError_ = error;
        }
        done_.notify_all();
    }
}

} // namespace melvora
