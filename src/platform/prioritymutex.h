// A mutex with priority inheritance: while a real-time thread (the song's
// timing thread) waits for it, the thread holding it runs at the waiter's
// priority, so an ordinary thread busy elsewhere on the machine cannot hold
// the real-time one up by holding this lock (priority inversion). Used like
// std::mutex (std::lock_guard, std::unique_lock) but without try_lock; not recursive.
#pragma once

#include <pthread.h>

namespace melvora {

class PriorityMutex {
public:
    PriorityMutex();
    ~PriorityMutex();
    PriorityMutex(const PriorityMutex&) = delete;
    PriorityMutex& operator=(const PriorityMutex&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t mutex_;
};

} // namespace melvora
