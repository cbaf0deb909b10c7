// The journal of saves at work ("saves at work" in the program's folder).
//
// Every name a save gives a temporary file (or claims for its target) is
// written down before the file gets it, with the file's identity once it has
// it, and crossed out when the name goes again (the rename that puts the file
// in the target's place, or its removal). What a killed save left is known at
// a later start by its record, in whatever folder it lies; a file the program
// did not name is never taken for one of its own, however it is named.
// For the atomic save's own files only; callers use atomicsave.h.
#pragma once

#include <QByteArray>

#include <functional>

namespace melvora::savejournal {

// Before Path is given to a file of ours. A claimed name (an empty file
// that holds the name until the saved file is renamed over it) is removed
// by a later start only while it is still empty.
void intend(const QByteArray& file, bool claim = false);
// File Fd has the name Path now.
void named(const QByteArray& file, int fd);
// The file named Path (recorded) is worth keeping when a kill cuts its save
// off (a take's audio): a later start hands it to the sweep's keeper once it
// holds data, rather than removing it.
void keep(const QByteArray& file);
// Path is no longer a name of ours: renamed to the target, removed, or never given.
void crossOut(const QByteArray& file);
// Removes what the records of ended processes name (RemoveStaleTemporaries);
// a file worth keeping that holds data goes to Keep instead (its record goes
// once Keep took it; without Keep, or when it did not, file and record stay).
void sweep(const std::function<bool(const QByteArray& file)>& keep);

} // namespace melvora::savejournal
