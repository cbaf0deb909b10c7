// Files written on a worker thread, so that the thread that asked never waits
// on the disk. Each file is written whole or not at all (SaveFileAtomically),
// in the order asked; a file asked for again before its earlier bytes went
// out is written once, with the newest bytes. The destructor waits for what
// is still queued.
#pragma once

#include "platform/normalthread.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace melvora {

class SaveQueue {
public:
    SaveQueue() = default;
    ~SaveQueue();
    SaveQueue(const SaveQueue&) = delete;
    SaveQueue& operator=(const SaveQueue&) = delete;

    // Queues the bytes and returns at once. The number names this write.
    long save(const QString& fileName, QByteArray bytes);
    // Waits until every write asked for is done; true when the last one
    // succeeded, else false with its sentence in *error.
    bool wait(QString* error = nullptr);

private:
    struct Job {
        long id;
        QString fileName;
        QByteArray bytes;
    };
    void work();
    void workerFailed(const QString& what);

    mutable std::mutex m_;
    std::condition_variable wake_, done_;
    std::deque<Job> jobs_;
    long asked_ = 0, finished_ = 0;
    bool lastOk_ = true;
    QString lastError_;
    bool stopping_ = false;
    bool workerEnded_ = false;   // the worker ended on an error: the next save starts another
    NormalThread worker_;
};

} // namespace melvora
