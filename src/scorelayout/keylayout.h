// Where a key puts its signs on a staff, shared by the engine and the
// engraving stages.
#pragma once

#include "scorelayout/glyphs.h"
#include "scorelayout/scoreport.h"

#include <vector>

namespace melvora {

// Key-dependent positions: where the time signature stands and where a line's
// notes begin, whether names are spelled with flats, and the accidentals in
// painting order (the key's last accidental first), each at its x and its y
// offset from a treble staff's top line.
struct KeyAccidental {
    GlyphId glyph;
    int x;
    int dy;
};
struct KeyLayout {
    int timeSigX;
    int lineIndentX;
    bool flats;
    std::vector<KeyAccidental> accidentals;
};
KeyLayout keyLayout(ScoreKey k);

} // namespace melvora
