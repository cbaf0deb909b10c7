// Working folders. What a program would keep beside its executable lives in
// the per-user data folder here; tests point it at a temporary folder.
#pragma once

#include <QString>

namespace melvora {

// The per-user data folder (created when missing); stands in for the
// program's folder wherever files are read or written.
QString ProgramFolder();
// ProgramFolder()/Songs and ProgramFolder()/media, created when missing.
QString SongsFolder();
QString MediaFolder();
// Removes what saves killed in an earlier run left behind, in whatever folder
// they were writing to (as the journal of saves at work records it): run once
// at start, when this is the only instance.
void RemoveStaleTemporariesAtStart();
// Joins a folder and a file name with one separator.
QString joinPath(const QString& folder, const QString& name);

// Points the data folder elsewhere (tests); an empty path restores the default.
void setProgramFolderForTests(const QString& path);

} // namespace melvora
