// The calls of folder_calls.h, replaced in the test program. Included by
// exactly one source of a test program. A program that replaces open(2) and
// openat(2) itself defines MELVORA_FOLDER_CALLS_KEEP_OPEN first and hands
// its opens on to melvora_test_folder_open().
#pragma once

#include "folder_calls.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace melvora::test {
namespace folder_calls {

// Calls on other threads may read this while the test sets it, so `set` says whether `path`
// counts. A folder is given without a closing slash, since holds() looks for that slash itself.
struct Prefix {
    char path[4096] = {};
    std::atomic<bool> set{false};
    void assign(const QByteArray& p)
    {
        // Off while the path is being written, so a call that starts in between finds no folder
        // rather than half a name. An empty path leaves it off, and then nothing is held.
        set.store(false);
        std::snprintf(path, sizeof path, "%s", p.constData());
        set.store(!p.isEmpty());
    }
    // Whether File lies in the folder.
    bool holds(const char* file) const
    {
        if (!set.load() || !file) return false;
        const size_t n = std::strlen(path);
        // The prefix must be followed by a slash or the end: "/tmp/a" holds "/tmp/a" and
        // "/tmp/a/x" but not "/tmp/ab".
        return std::strncmp(file, path, n) == 0 && (file[n] == '/' || file[n] == '\0');
    }
};

inline Prefix refused, throttled;
inline std::atomic<int> noReplaceRename{0}, hardLink{0}, unnamedFile{0}, claim{0}, replacingRename{0};
inline std::atomic<bool> appendsRefused{false};
inline std::atomic<double> bytesPerSecond{0};
inline std::atomic<void (*)(const char*)> created{nullptr};
inline std::atomic<int (*)(int, int)> flockCall{nullptr};

// Answers as a system call does: -1 with errno set when refused. With 0 the caller goes on to the
// kernel, as for code 0, a null path or one outside the folder.
inline int refuse(const std::atomic<int>& code, const char* path)
{
    const int e = code.load();
    if (e == 0 || !refused.holds(path)) return 0;
    errno = e;
    return -1;
}

// The path of an open descriptor; "" when unknown.
inline bool pathOf(int fd, char* out, size_t size)
{
    // Linux shows an open descriptor as a link to its file. readlink() writes no closing zero,
    // hence the byte kept back; on false `out` holds nothing usable.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, out, size - 1);
    if (n <= 0) return false;
    out[n] = '\0';
    return true;
}

inline bool isTemporaryName(const char* path)
{
    return std::strstr(path, ".mvsave-") != nullptr;
}

} // namespace folder_calls

void refuseFolderCalls(const QByteArray& folder, const FolderCalls& calls)
{
    using namespace folder_calls;
    // The codes go in before the folder: where no folder was refused before, refusing starts only
    // once all its codes stand.
    noReplaceRename = calls.noReplaceRename;
    hardLink = calls.hardLink;
    unnamedFile = calls.unnamedFile;
    claim = calls.claim;
    replacingRename = calls.replacingRename;
    appendsRefused = calls.appendsRefused;
    refused.assign(folder);
}

QByteArray refusedFolder(FolderCalls* calls)
{
    using namespace folder_calls;
    calls->noReplaceRename = noReplaceRename;
    calls->hardLink = hardLink;
    calls->unnamedFile = unnamedFile;
    calls->claim = claim;
    calls->replacingRename = replacingRename;
    calls->appendsRefused = appendsRefused;
    return refused.set.load() ? QByteArray(refused.path) : QByteArray();
}

void throttleWrites(const QByteArray& folder, double perSecond)
{
    folder_calls::bytesPerSecond = perSecond;
    folder_calls::throttled.assign(folder);
}

void onExclusiveCreate(void (*call)(const char* path))
{
    folder_calls::created = call;
}

void setFlockCall(int (*call)(int fd, int operation))
{
    folder_calls::flockCall = call;
}

int realFlock(int fd, int operation)
{
    // Straight to the kernel: flock() is the replaced one here, so a function given to
    // setFlockCall() can end in this call without coming back to itself.
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

} // namespace melvora::test

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept
{
    using namespace melvora::test::folder_calls;
    // The target name decides, not the source, and it is compared as given, without looking up
    // toDir. A rename with other flags, such as an exchange, goes on to the kernel.
    if ((flags & RENAME_NOREPLACE) && refuse(noReplaceRename, to) != 0) return -1;
    if (flags == 0 && refuse(replacingRename, to) != 0) return -1;
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept
{
    using namespace melvora::test::folder_calls;
    if (refuse(hardLink, to) != 0) return -1;
    return static_cast<int>(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

extern "C" int link(const char* from, const char* to) noexcept
{
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

namespace melvora::test::folder_calls {
// An open of Path (relative to Dir), as the refusing folder answers it.
inline int openFile(int dir, const char* path, int flags, mode_t mode)
{
    // A relative path is the refusing folder's when Dir is (the folder's own
    // calls give absolute paths; a relative one is looked up).
    char full[4096];
    // `named` serves the comparisons and the hook; the kernel still gets dir and path as they
    // came. With dir open on "/tmp/s" and path "a" it is "/tmp/s/a".
    const char* named = path;
    if (path && path[0] != '/' && dir != AT_FDCWD && pathOf(dir, full, sizeof full)) {
        const size_t n = std::strlen(full);
        std::snprintf(full + n, sizeof full - n, "/%s", path);
        named = full;
    }
    // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; testing for a shared
    // bit would also refuse ordinary opens of a directory.
    if ((flags & O_TMPFILE) == O_TMPFILE && refuse(unnamedFile, named) != 0) return -1;
    const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    const bool claiming = exclusive && (flags & O_ACCMODE) == O_WRONLY && !isTemporaryName(named);
    if (claiming && refuse(claim, named) != 0) return -1;
    const int fd = static_cast<int>(::syscall(SYS_openat, dir, path, flags, mode));
    if (fd >= 0 && exclusive) {
        // Read once into a local, so a hook taken away by another thread cannot turn null between
        // test and call. The file exists by now, but the caller does not have its descriptor yet.
        if (void (*call)(const char*) = created.load()) call(named);
    }
    return fd;
}

// The mode argument of an open that creates a file.
#define MELVORA_OPEN_MODE(flags)                                  \
    mode_t mode = 0;                                              \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                        \
        va_list args;                                             \
        va_start(args, flags);                                    \
        mode = static_cast<mode_t>(va_arg(args, int));            \
        va_end(args);                                             \
    }
} // namespace melvora::test::folder_calls

// Every open of a program that replaces open(2) itself goes on here.
extern "C" int melvora_test_folder_open(int dir, const char* path, int flags, unsigned mode)
{
    return melvora::test::folder_calls::openFile(dir, path, flags, static_cast<mode_t>(mode));
}

#ifndef MELVORA_FOLDER_CALLS_KEEP_OPEN
extern "C" int open(const char* path, int flags, ...)
{
    MELVORA_OPEN_MODE(flags)
    return melvora::test::folder_calls::openFile(AT_FDCWD, path, flags, mode);
}

// With 64-bit file offsets the C library's headers can turn open() into this name, so both are
// replaced.
extern "C" int open64(const char* path, int flags, ...)
{
    MELVORA_OPEN_MODE(flags)
    return melvora::test::folder_calls::openFile(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...)
{
    MELVORA_OPEN_MODE(flags)
    return melvora::test::folder_calls::openFile(dir, path, flags, mode);
}

extern "C" int openat64(int dir, const char* path, int flags, ...)
{
    MELVORA_OPEN_MODE(flags)
    return melvora::test::folder_calls::openFile(dir, path, flags, mode);
}
#endif
#undef MELVORA_OPEN_MODE

extern "C" int flock(int fd, int operation) noexcept
{
    if (int (*call)(int, int) = melvora::test::folder_calls::flockCall.load()) return call(fd, operation);
    return melvora::test::realFlock(fd, operation);
}

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    using namespace melvora::test::folder_calls;
    // Finding the path costs a system call, so it is done only while appends are refused or a
    // folder is slowed.
    if (appendsRefused.load() || throttled.set.load()) {
        char path[4096];
        if (pathOf(fd, path, sizeof path)) {
            const size_t n = std::strlen(path);
            constexpr char Journal[] = "/saves at work";
            // The name is compared with its slash, 14 characters, so "/d/old saves at work" does
            // not match; the length test keeps the comparison inside `path`. At position 0 the
            // write goes on, past it EPERM is the answer.
            if (appendsRefused.load() && refused.holds(path) && n >= sizeof Journal - 1
                && std::strcmp(path + n - (sizeof Journal - 1), Journal) == 0 && ::lseek(fd, 0, SEEK_CUR) > 0) {
                errno = EPERM;
                return -1;
            }
            // The wait comes before the write, in the calling thread: 65536 bytes at 131072 a
            // second take half a second. The test for a positive rate also keeps the division from
            // a zero.
            if (throttled.holds(path) && bytesPerSecond.load() > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(size) / bytesPerSecond.load()));
        }
    }
    return static_cast<ssize_t>(::syscall(SYS_write, fd, data, size));
}
