// The demo songs and the demo MIDI file that the tutorial opens. They are
// carried as resources (":/demo/...") and written into MediaFolder() while
// the tutorial needs them.
#pragma once

#include <QString>
#include <QStringList>

namespace melvora {

// The file names of the demo media, in the order they are written.
QStringList demoMediaFiles();

// Creates MediaFolder() and writes each demo file that cannot be opened there
// yet; an existing file is never overwritten. Failures are skipped.
void ExtractMediaFiles();
// A path holding the demo file Name (one of demoMediaFiles()) for the tutorial
// to open: the one in MediaFolder(), written there when missing. Where a file
// of that name there holds something else (a user's own song, an edited
// demo), it is left alone and the demo is written to a folder of this run's
// own instead. Empty when the demo cannot be written.
QString DemoFilePath(const QString& Name);
// Deletes Path only when this run wrote it as a demo file and it still holds
// what was written; any other file stays. Failures are skipped.
void RemoveDemoFile(const QString& Path);
// Deletes each demo file that this run wrote and that is still the file it
// wrote, holding what was written; every other file stays (a song the user
// saved under a demo's name included). This run's own folder goes only when
// nothing else is left in it. Failures are skipped. The run's end does the
// same for whatever is left, so no run leaves a folder of its own behind.
void RemoveMediaFiles();
// Whether Path lies in this run's own demo folder, which ends with the run:
// no place to offer for a save.
bool IsDemoScratchPath(const QString& Path);

} // namespace melvora
