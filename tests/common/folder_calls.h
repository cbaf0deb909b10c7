// The C library's file calls as a test program sees them: a folder whose
// filesystem refuses some calls (a FAT or exFAT stick through FUSE has
// neither hard links, nor the no-replace rename, nor unnamed files, and
// refuses a write at the end of a file it reopened), a folder that writes
// slowly, and a point right after a name is claimed. The calls are replaced
// in the test program itself (folder_calls_impl.h, included by one source of
// each test program that uses it: open, openat, rename, link, write, flock);
// the program under test keeps its real calls, and a call outside the named
// folder is the real one.
#pragma once

#include <QByteArray>

#include <cerrno>

namespace melvora::test {

// Each not 0: that call fails with that error code in the refusing folder.
struct FolderCalls {
    int noReplaceRename = 0;   // renameat2(RENAME_NOREPLACE)
    int hardLink = 0;          // link(2), linkat(2)
    int unnamedFile = 0;       // open(O_TMPFILE)
    int claim = 0;             // the exclusive create of a name that is no temporary's (O_WRONLY)
    int replacingRename = 0;   // rename(2)
    bool appendsRefused = false;   // a write at the end of a reopened "saves at work" (EPERM)
};

// From now on the calls of Folder (a path prefix; "" for none) are refused as Calls says.
void refuseFolderCalls(const QByteArray& folder, const FolderCalls& calls);
// The folder whose calls are refused now ("" for none), and how.
QByteArray refusedFolder(FolderCalls* calls);

// What a filesystem without unnamed files (O_TMPFILE) answers: EOPNOTSUPP
// (FAT, exFAT and most FUSE filesystems), EISDIR (a kernel that does not
// know the flag).
inline FolderCalls withoutUnnamedFiles(int code = EOPNOTSUPP)
{
    FolderCalls calls;
    calls.unnamedFile = code;
    return calls;
}

// A folder refusing calls for as long as this lives; then the refusal
// before it holds again.
class RefusingFolder {
public:
    RefusingFolder(const QByteArray& folder, const FolderCalls& calls) : before_(refusedFolder(&beforeCalls_))
    {
        refuseFolderCalls(folder, calls);
    }
    ~RefusingFolder() { refuseFolderCalls(before_, beforeCalls_); }
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

private:
    FolderCalls beforeCalls_;
    QByteArray before_;
};

// Writes to files in Folder ("" for none) take at least the time
// BytesPerSecond allows.
void throttleWrites(const QByteArray& folder, double bytesPerSecond);

// Called right after a file was made by an exclusive create, with its path
// (a save's temporary file, or the claim of a save's target; nullptr: nothing).
void onExclusiveCreate(void (*call)(const char* path));

// The flock(2) the program calls (nullptr: the real one).
void setFlockCall(int (*call)(int fd, int operation));
// The real flock(2).
int realFlock(int fd, int operation);

} // namespace melvora::test
