#include "song/chords.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "test_support.h"

using namespace melvora;
using namespace melvora::test;

namespace {
class ChordsTest : public MelvoraTest {};
} // namespace

TEST_F(ChordsTest, SelectChordSetsIntervalsAndCaption)
{
    struct Case { int type; int i1, i2, i3; const char* caption; };
    const Case cases[] = {
        {0, 0, 0, 0, "1 note: 5C "},
        {1, 4, 7, 12, "4 note chord: 5C 5E 5G 6C"},
        {2, 3, 7, 12, "4 note chord: 5C 5D#  5G 6C"},
        {3, 4, 7, 11, "4 note chord: 5C 5E 5G  5B"},
        {4, 3, 7, 10, "4 note chord: 5C 5D# 5G 5A#"},
        {5, 3, 6, 10, "4 note chord: 5C 5D# 5F# 5A#"},
        {6, -12, 0, 0, "2 notes: 5C 4C"},
        {7, -12, 12, 0, "3 notes: 5C 4C 6C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A value no chord type has, so an untouched list index can be told from one that was set.
        view().chordListIndex = -100;
        form1().SelectChord(c.type);
        EXPECT_EQ(ChordInterval1, c.i1);
        EXPECT_EQ(ChordInterval2, c.i2);
        EXPECT_EQ(ChordInterval3, c.i3);
        EXPECT_EQ(view().chordCaption, c.caption);
        // Type 5 alone moves the list selection.
        EXPECT_EQ(view().chordListIndex, c.type == 5 ? 5 : -100);
    }
    EXPECT_STREQ(ChordTable[5].listCaption, "Minor 7th -5 ");
}

TEST_F(ChordsTest, SelectChordOutsideTheTableChangesNothing)
{
    form1().SelectChord(1);
    // The table ends at type 7, so 8 is the first value past it.
    for (int bad : {8, -1, 100}) {
        view().chordCaption = "unchanged";
        form1().SelectChord(bad);
        EXPECT_EQ(ChordInterval1, 4);
        EXPECT_EQ(ChordInterval3, 12);
        EXPECT_EQ(view().chordCaption, "unchanged");
        EXPECT_EQ(view().chordListIndex, -100);
    }
}

TEST_F(ChordsTest, KeyboardChordNames)
{
    struct Keyboard : SynthWindow {
        std::vector<int> selected;
        void selectOptChord(int k) override { selected.push_back(k); }
    } keyboard;
    frmsynth().install(&keyboard);
    const std::vector<int>& selected = keyboard.selected;
    EXPECT_EQ(ChordTypeName(0), " Note");
    EXPECT_EQ(ChordTypeName(5), " Minor 7th-5");
    EXPECT_EQ(ChordTypeName(10), " Octave");
    EXPECT_EQ(ChordTypeName(11), "");
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(ShowChordName(7), " Dominant 7th");
    EXPECT_EQ(ShowChordName(-1), "");
    EXPECT_EQ(ShowChordName(11), "");
    // The one valid ShowChordName call reached the window; the two out-of-range calls and
    // ChordTypeName did not.
    EXPECT_EQ(selected, std::vector<int>{7});
}
