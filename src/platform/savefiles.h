// The file-level pieces of the atomic save (atomicsave.cpp): the system
// calls a folder's filesystem may refuse, the temporary files' names, and
// the temporary files themselves, named or unnamed, each name recorded in
// the journal of saves at work (savejournal.h) for as long as it is given.
// For the save's own files only; callers use atomicsave.h.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace melvora::savefiles {

// The errors of a folder that cannot do a call at all (a FUSE stick's, a
// share's), as opposed to one that refuses this file or this user.
bool unsupportedHere(int code);

// Takes or tries a file lock (flock(2)).
int lockFile(int fd, int how);

// Syncs a folder so that a rename inside it survives a crash.
void syncFolder(const QByteArray& folder);

// Whether Fd is the file Path names.
bool sameFile(int fd, const QByteArray& path);

constexpr size_t NameMax = 255;   // bytes of one name in a folder

// The folder a path lies in, and the part of a hidden temporary name beside
// it before its unique letters.
QByteArray folderOf(const QString& path);
QByteArray stemOf(const QString& path);
QByteArray temporaryStem(const QByteArray& name);

// The system calls, as they are.
int renameNoReplace(const char* from, const char* to);
int renameOver(const char* from, const char* to);
int hardLink(int fromDir, const char* from, const char* to, int flags);
int openUnnamed(const char* folder, mode_t mode);
// A new empty file of ours at Path, which must not exist.
int claimName(const char* path);

// A new hidden file Folder/Stem + unique letters, locked; -1 with errno set.
int createNamedTemporary(const QByteArray& folder, const QByteArray& stem, mode_t mode, QByteArray* path);
// Gives the unnamed file Fd the name Path (which must not exist).
int linkUnnamed(int fd, const QByteArray& path);
// A free hidden name for the unnamed file Fd in Folder; -1 with errno set.
int nameUnnamed(int fd, const QByteArray& folder, const QByteArray& stem, QByteArray* path);

} // namespace melvora::savefiles
