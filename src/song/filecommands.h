// Helpers of the composer's file commands that tests and other readers share:
// the text form of song-file lines and the undo snapshot's layout.
#pragma once

#include "song/songarray.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace melvora {

// Values i0..i1 (inclusive, clipped to the array) of channel row c, joined by
// "," with no blanks, as every list line of the song file is written, appended
// to `out`.
void appendSongListLine(QByteArray& out, const SongArray& a, int c, long i0, long i1);
// Stores the values of a list line into a(c, first + k); a value that does not
// fit 16 bits, or an index beyond the array, leaves the element as it was; an
// empty line holds no values. Returns the values seen that are 0 or more: notes, for the in-use flag.
int readSongListLine(SongArray& a, int c, const QString& line, long first = 0);
// The four key lines ("Tempo=" ... "Note Value=") from Tempo and the setup
// window's measure controls, CR LF ended.
QByteArray songKeyLines();
// Applies key lines as the song-file reader does; stops as soon as the three
// measure values read so far are each 1 or more.
void applySongKeyLines(const QStringList& lines);

// The last step the undo snapshot of channel c holds (see SaveforUndo).
long undoLastStep(int c);
// The undo snapshot of channel c up to step L: the file SaveforUndo writes
// and OpenforUndo reads back. Empty for a channel that is not kept.
QByteArray undoSnapshotText(int c, long L);

} // namespace melvora
