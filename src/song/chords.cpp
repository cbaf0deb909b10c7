/*
 * Keeps two separate chord numberings: the composer's types 0..7 with their intervals, and the
 * keyboard window's names 0..10. Choosing a composer chord copies its table row into the current
 * chord intervals and shows its caption; naming a keyboard chord reads only the name list. A
 * number out of range changes nothing.
 */
#include "song/chords.h"
#include "song/neighbours.h"

#include "song/composer.h"
#include "song/songstate.h"

namespace melvora {

const std::array<ChordType, ChordTypeCount> ChordTable{{
    {"Single Note", 0, 0, 0, "1 note: 5C "},
    {"Major", 4, 7, 12, "4 note chord: 5C 5E 5G 6C"},
    {"Minor ", 3, 7, 12, "4 note chord: 5C 5D#  5G 6C"},
    {"Major 7th ", 4, 7, 11, "4 note chord: 5C 5E 5G  5B"},
    {"Minor 7th ", 3, 7, 10, "4 note chord: 5C 5D# 5G 5A#"},
    {"Minor 7th -5 ", 3, 6, 10, "4 note chord: 5C 5D# 5F# 5A#"},
    {"2 Octave combo ", -12, 0, 0, "2 notes: 5C 4C"},
    {"3 Octave combo ", -12, 12, 0, "3 notes: 5C 4C 6C"},
}};

namespace {
// Agrees with ChordTable only for 0..5: index 6 is Diminished here but the 2 octave combo there,
// so a number from one list must not index the other.
constexpr std::array<const char*, 11> KeyboardChordNames{
    " Note", " Major", " Minor", " Major 7th", " Minor 7th", " Minor 7th-5",
    " Diminished", " Dominant 7th", " Major 9th", " Minor 9th", " Octave",
};
} // namespace

QString ChordTypeName(int ChordType)
{
    if (ChordType < 0 || ChordType >= static_cast<int>(KeyboardChordNames.size())) return {};
    return QString::fromLatin1(KeyboardChordNames[static_cast<size_t>(ChordType)]);
}

QString ShowChordName(int ChordType)
{
    if (ChordType < 0 || ChordType >= static_cast<int>(KeyboardChordNames.size())) return {};
    frmsynth().get().selectOptChord(ChordType);
    return ChordTypeName(ChordType);
}

void Composer::SelectChord(int Index)
{
    if (Index < 0 || Index >= ChordTypeCount) return;
    const ChordType& t = ChordTable[static_cast<size_t>(Index)];
    ChordInterval1 = t.interval1;
    ChordInterval2 = t.interval2;
    ChordInterval3 = t.interval3;
    if (Index == 5) view().setChordListIndex(5);
    view().setChordCaption(QString::fromLatin1(t.chordCaption));
}

} // namespace melvora
