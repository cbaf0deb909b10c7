/*
 * Builds a mutex that lends a waiter's priority to its holder, falling back to an ordinary one
 * where that is refused.
 */
#include "platform/prioritymutex.h"

#include <cerrno>
#include <system_error>

namespace melvora {

PriorityMutex::PriorityMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Where the system has no priority inheritance the mutex is an ordinary one.
    if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0)
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
    // Setting the protocol can succeed and creation still be refused, hence the second attempt.
    if (pthread_mutex_init(&mutex_, &attr) != 0) {
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&mutex_, &attr);
    }
    pthread_mutexattr_destroy(&attr);
}

PriorityMutex::~PriorityMutex() { pthread_mutex_destroy(&mutex_); }

void PriorityMutex::lock()
{
    const int err = pthread_mutex_lock(&mutex_);
    // Throwing keeps a std::lock_guard from going on without the lock.
    if (err != 0) throw std::system_error(err, std::generic_category(), "mutex lock failed");
}

void PriorityMutex::unlock() { pthread_mutex_unlock(&mutex_); }


} // namespace melvora
