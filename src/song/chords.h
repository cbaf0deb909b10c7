// Chord types: the polynote table (types 0..7, the intervals added to the
// root's key and the captions the composer shows) and the names of the
// keyboard window's eleven chord types.
#pragma once

#include <QString>
#include <array>

namespace melvora {

struct ChordType {
    const char* listCaption;    // item of the composer's chord list
    int interval1, interval2, interval3;   // 0 = no tone (interval 2 and 3)
    const char* chordCaption;   // the composer's chord caption for root C5
};

constexpr int ChordTypeCount = 8;
extern const std::array<ChordType, ChordTypeCount> ChordTable;

// Names of the keyboard's chord types 0..10; "" for any other number.
QString ChordTypeName(int ChordType);
// Selects the keyboard's option button optChord(ChordType) (no click handler
// runs) and returns the name; for a number outside 0..10 selects nothing and
// returns "".
QString ShowChordName(int ChordType);

} // namespace melvora
