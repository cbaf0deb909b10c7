// The C library's calls an audio callback must not make, defined here so
// that every library of the process (FluidSynth, GLib, Qt) reaches them
// through this executable: each counts when the calling thread asked for it
// and hands the call on. Built without the usual headers (their fortified
// declarations would clash); the types are the C library's ABI.
#include "callbackcalls.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers put their own versions of malloc and its kin in place, so in those builds every
// wrapper in this file is left out. The totals then stay zero, and callbackCallsCounted() lets a
// test tell that from a run that made no such calls.
#define MELVORA_COUNT_CALLS 0
#else
#define MELVORA_COUNT_CALLS 1
#endif

namespace melvora::test {

namespace {
// Each thread has its own switch, so loaders and test code can allocate and open files while only
// the audio thread is counted. It starts from a constant, because malloc can read it before any
// constructor has run.
thread_local bool counting = false;
bool trapOnCount = false;   // a developer's look: the first call counted stops the process
// Totals of the whole process: two threads that both count add to the same numbers.
std::atomic<long> opens{0}, stats{0}, reads{0}, allocations{0}, waitedLocks{0};

// Called before the real function, so a call that then fails is counted too. Relaxed order is
// enough, since the totals guard no other data.
inline void count(std::atomic<long>& c)
{
    if (counting) c.fetch_add(1, std::memory_order_relaxed);
    if (counting && trapOnCount) __builtin_trap();
}

// RTLD_NEXT looks in the libraries after this executable and so finds the C library's function;
// calling it by its plain name would come back into the wrapper and recurse without end. Each
// wrapper passes its own static pointer, so the lookup is done once per function.
template <class F>
F next(F& cached, const char* name)
{
    if (!cached) cached = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cached;
}
} // namespace

bool callbackCallsCounted() { return MELVORA_COUNT_CALLS; }
void countCallsOnThisThread(bool on)
{
    // Read from the environment once, at the first call; the variable only has to be set, its
    // value does not matter.
    static const bool trap = std::getenv("MELVORA_TRAP_COUNTED_CALL") != nullptr;
    trapOnCount = trap;
    counting = on;
}

// Reads and clears in one step per counter, so each call reports only what was counted since the
// previous one. Two calls in a row with nothing between them give zeros the second time.
CallbackCalls takeCallbackCalls()
{
    CallbackCalls c;
    c.opens = opens.exchange(0);
    c.stats = stats.exchange(0);
    c.reads = reads.exchange(0);
    c.allocations = allocations.exchange(0);
    c.waitedLocks = waitedLocks.exchange(0);
    return c;
}

} // namespace melvora::test

#if MELVORA_COUNT_CALLS
using melvora::test::count;
using melvora::test::next;
namespace t = melvora::test;

extern "C" {
// The allocator is reached through these entry points and not through next(): dlsym may itself
// allocate, which would re-enter malloc before its pointer is cached.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n)
{
    count(t::allocations);
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b)
{
    count(t::allocations);
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n)
{
    count(t::allocations);
    return __libc_realloc(p, n);
}
void free(void* p)
{
    // Freeing null does nothing and is not counted. A malloc with its matching free therefore adds
    // 2 to allocations.
    if (p) count(t::allocations);
    __libc_free(p);
}
void* aligned_alloc(size_t a, size_t n)
{
    count(t::allocations);
    return __libc_memalign(a, n);
}
void* memalign(size_t a, size_t n)
{
    count(t::allocations);
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n)
{
    count(t::allocations);
    void* p = __libc_memalign(a, n);
    // The error is the return value, and *out keeps what it held.
    if (!p) return 12;   // ENOMEM
    *out = p;
    return 0;
}

// The opens go on through the refusing folder of folder_calls.h (this
// program's folder_calls.cpp), which makes the call.
int melvora_test_folder_open(int dir, const char* path, int flags, unsigned mode);
constexpr int AtWorkingFolder = -100;   // AT_FDCWD
// Counted before the folder function decides, so a refused open counts as well.
#define MELVORA_OPEN(name)                                                  \
    int name(const char* path, int flags, ...)                             \
    {                                                                       \
        count(t::opens);                                                    \
        va_list ap;                                                         \
        va_start(ap, flags);                                                \
        const unsigned mode = va_arg(ap, unsigned);                         \
        va_end(ap);                                                         \
        return melvora_test_folder_open(AtWorkingFolder, path, flags, mode); \
    }
MELVORA_OPEN(open)
MELVORA_OPEN(open64)
#define MELVORA_OPENAT(name)                                                \
    int name(int dir, const char* path, int flags, ...)                    \
    {                                                                       \
        count(t::opens);                                                    \
        va_list ap;                                                         \
        va_start(ap, flags);                                                \
        const unsigned mode = va_arg(ap, unsigned);                         \
        va_end(ap);                                                         \
        return melvora_test_folder_open(dir, path, flags, mode);            \
    }
MELVORA_OPENAT(openat)
MELVORA_OPENAT(openat64)
int __open_2(const char* path, int flags)
{
    // Fortified code calls these two when open has no mode argument. They go straight to the C
    // library, not through the refusing folder.
    count(t::opens);
    static int (*real)(const char*, int) = nullptr;
    return next(real, "__open_2")(path, flags);
}
int __open64_2(const char* path, int flags)
{
    count(t::opens);
    static int (*real)(const char*, int) = nullptr;
    return next(real, "__open64_2")(path, flags);
}
FILE* fopen(const char* path, const char* mode)
{
    count(t::opens);
    static FILE* (*real)(const char*, const char*) = nullptr;
    return next(real, "fopen")(path, mode);
}
FILE* fopen64(const char* path, const char* mode)
{
    count(t::opens);
    static FILE* (*real)(const char*, const char*) = nullptr;
    return next(real, "fopen64")(path, mode);
}

// The structure is only handed on, so an untyped pointer will do; #name makes the looked-up symbol
// match the wrapper's own name.
#define MELVORA_STAT(name)                                                  \
    int name(const char* path, void* st)                                   \
    {                                                                       \
        count(t::stats);                                                    \
        static int (*real)(const char*, void*) = nullptr;                  \
        return next(real, #name)(path, st);                                 \
    }
MELVORA_STAT(stat)
MELVORA_STAT(stat64)
MELVORA_STAT(lstat)
MELVORA_STAT(lstat64)
int fstat(int fd, void* st)
{
    count(t::stats);
    static int (*real)(int, void*) = nullptr;
    return next(real, "fstat")(fd, st);
}
int fstat64(int fd, void* st)
{
    count(t::stats);
    static int (*real)(int, void*) = nullptr;
    return next(real, "fstat64")(fd, st);
}
int fstatat(int dir, const char* path, void* st, int flags)
{
    count(t::stats);
    static int (*real)(int, const char*, void*, int) = nullptr;
    return next(real, "fstatat")(dir, path, st, flags);
}
int fstatat64(int dir, const char* path, void* st, int flags)
{
    count(t::stats);
    static int (*real)(int, const char*, void*, int) = nullptr;
    return next(real, "fstatat64")(dir, path, st, flags);
}
int statx(int dir, const char* path, int flags, unsigned mask, void* st)
{
    count(t::stats);
    static int (*real)(int, const char*, int, unsigned, void*) = nullptr;
    return next(real, "statx")(dir, path, flags, mask, st);
}

long read(int fd, void* buf, size_t n)
{
    // Counts calls, not bytes: a read of one byte and one of a megabyte each add 1.
    count(t::reads);
    static long (*real)(int, void*, size_t) = nullptr;
    return next(real, "read")(fd, buf, n);
}
long pread64(int fd, void* buf, size_t n, long off)
{
    count(t::reads);
    static long (*real)(int, void*, size_t, long) = nullptr;
    return next(real, "pread64")(fd, buf, n, off);
}
size_t fread(void* buf, size_t size, size_t n, FILE* file)
{
    count(t::reads);
    static size_t (*real)(void*, size_t, size_t, FILE*) = nullptr;
    return next(real, "fread")(buf, size, n, file);
}
int fseek(FILE* file, long off, int whence)
{
    // Seeking counts as reading, since moving in a stream can make the library go back to the
    // file.
    count(t::reads);
    static int (*real)(FILE*, long, int) = nullptr;
    return next(real, "fseek")(file, off, whence);
}
int fseeko64(FILE* file, __off64_t off, int whence)
{
    count(t::reads);
    static int (*real)(FILE*, __off64_t, int) = nullptr;
    return next(real, "fseeko64")(file, off, whence);
}

// A lock another thread holds: the try fails first.
int pthread_mutex_lock(pthread_mutex_t* m)
{
    static int (*tryLock)(pthread_mutex_t*) = nullptr;
    static int (*real)(pthread_mutex_t*) = nullptr;
    // A successful try already holds the mutex, so the wrapper must return here; going on would
    // lock it a second time. If another thread holds it, the try gives a nonzero result,
    // waitedLocks goes up by 1 and the real call waits. Threads that are not counting skip the
    // try.
    if (melvora::test::counting && next(tryLock, "pthread_mutex_trylock")(m) == 0) return 0;
    count(t::waitedLocks);
    return next(real, "pthread_mutex_lock")(m);
}
}
#endif
