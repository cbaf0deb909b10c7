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
// Deletes each demo file that this run wrote into MediaFolder() and that still
// holds what was written; the folder and every other file stay. Failures are
// skipped.
void RemoveMediaFiles();

} // namespace melvora
