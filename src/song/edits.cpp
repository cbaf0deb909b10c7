// The composer's editing commands on the song arrays.
#include "song/composer.h"
#include "song/songstate.h"

namespace melvora {

void Composer::ClearAll()
{
    sizeSongArrays(NumNotes);
    SongLength = 0;
    SelStart = SelEnd = -1;
    PlayPosition = 0;
    SongChanged = false;
    ChannelInUse.fill(0);
    FindEndOfSong();
    view().DrawNoteArray();
    view().DrawBeatArray();
}

} // namespace melvora
