// What a thread does that an audio callback must not: counted on the thread
// that asks for it, by the test executable's own definitions of the C
// library's calls (they count, then hand the call on to the library).
#pragma once

namespace melvora::test {

struct CallbackCalls {
    long opens = 0;          // open, openat, fopen
    long stats = 0;          // stat, fstat, lstat, statx and their kin
    long reads = 0;          // read, pread, fread, seeks
    long allocations = 0;    // malloc, calloc, realloc, free and their kin
    long waitedLocks = 0;    // pthread_mutex_lock on a mutex another thread held
    long total() const { return opens + stats + reads + allocations + waitedLocks; }
};

// False where the counting is not built in (a sanitizer owns these calls).
bool callbackCallsCounted();
// From now on the calling thread's calls are counted (or no longer).
void countCallsOnThisThread(bool on);
// The counts so far, and back to zero.
CallbackCalls takeCallbackCalls();

} // namespace melvora::test
