// Measuring and clearing the song: FindEndOfSong, ClearNoteArrays, ClearThisArray.
#include "song/composer.h"
#include "song/songstate.h"

#include <algorithm>
#include <utility>

namespace melvora {

namespace {
// Highest step of channel c holding a note (struck or held), -1 when none.
int lastNoteStep(int c)
{
    const int16_t* row = std::as_const(NoteArray).row(c);
    if (!row) return -1;
    for (int s = std::min(NumNotes, NoteArray.lastStep()); s >= 0; --s)
        if (row[s] > -1) return s;
    return -1;
}

void clearChannel(int c)
{
    ChannelInUse[static_cast<size_t>(c)] = 0;
    auto clearRow = [](SongArray& a, int row, int16_t v) {
        if (int16_t* r = a.row(row)) std::fill(r, r + std::min(NumNotes, a.lastStep()) + 1, v);
    };
    clearRow(NoteArray, c, -1);
    clearRow(NoteInstArray, c, 0);
    clearRow(PolyArray, c + 1, 0);
}
} // namespace

void Composer::FindEndOfSong()
{
    SongLength = 0;
    if (ActiveChannel >= 0 && ActiveChannel < SongChannels)
        ChannelInUse[static_cast<size_t>(ActiveChannel)] = -1;

    for (int c = 0; c < SongChannels; ++c) {
        const auto ci = static_cast<size_t>(c);
        if (TrackHidden[ci] != 0) continue;
        if (ChannelInUse[ci] == -1) {
            const int last = lastNoteStep(c);
            if (last >= 0 && last + 1 > SongLength) SongLength = last + 1;
            // A note at step 0 is a note too: its channel stays in use, so
            // the grids draw it (they leave out channels not in use).
            if (last >= 0) {
                ChannelInUse[ci] = -1;
                ChannelActive[ci] = -1;
                view().setChannelIndicator(c, true);
            } else if (c >= 1) {
                ChannelInUse[ci] = 0;
                ChannelActive[ci] = 0;
                view().setChannelIndicator(c, false);
            }
        }
        if (ChannelInUse[ci] == 0) {
            view().setChannelIndicator(c, false);
            ChannelActive[ci] = 0;
            view().setChannelLabelMark(c, LabelBorder::None);
        }
    }
    view().setNoteCountCaption(QString::number(SongLength) + QStringLiteral(" Notes"));
}

void Composer::ClearNoteArrays()
{
    // A song that goes does not play on: a run under way ends first.
    endRun();
    for (int c = 0; c < SongChannels; ++c) clearChannel(c);
}

void Composer::ClearThisArray()
{
    if (UndoChannel < 0 || UndoChannel >= SongChannels) return;
    clearChannel(UndoChannel);
}

} // namespace melvora
