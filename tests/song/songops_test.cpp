#include "song/composer.h"
#include "song/songstate.h"
#include "test_support.h"

#include <map>
#include <utility>

using namespace melvora;
using namespace melvora::test;

namespace {

class SongOpsTest : public MelvoraTest {};

} // namespace

TEST_F(SongOpsTest, EmptySongHasNoLength)
{
    form1().FindEndOfSong();
    EXPECT_EQ(SongLength, 0);
    EXPECT_EQ(view().noteCountCaption, "0 Notes");
}

TEST_F(SongOpsTest, LengthIsTheLatestNoteOfTheCountedChannels)
{
    struct Case {
        const char* name;
        std::function<void()> setup;
        int length;
    };
    const Case cases[] = {
        {"two channels", [] { NoteArray(0, 10) = 60; NoteArray(1, 11) = 60; ChannelInUse[1] = -1; }, 12},
        {"swapped", [] { NoteArray(0, 11) = 60; NoteArray(1, 10) = 60; ChannelInUse[1] = -1; }, 12},
        {"held value counts", [] { NoteArray(0, 20) = 1060; }, 21},
        {"row 0 counts", [] { NoteArray(0, 7) = 0; }, 8},
        {"hidden channel", [] { NoteArray(0, 3) = 60; NoteArray(2, 30) = 60; ChannelInUse[2] = -1; TrackHidden[2] = -1; }, 4},
        {"channels above 12", [] { NoteArray(13, 30) = 60; }, 0},
        {"unmarked channel", [] { NoteArray(4, 30) = 60; }, 0},
        {"active channel always searched", [] { ActiveChannel = 5; NoteArray(5, 9) = 60; }, 10},
        {"hidden active channel", [] { ActiveChannel = 5; TrackHidden[5] = -1; NoteArray(5, 9) = 60; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        c.setup();
        form1().FindEndOfSong();
        EXPECT_EQ(SongLength, c.length);
        EXPECT_EQ(view().noteCountCaption, QString::number(c.length) + " Notes");
    }
}

TEST_F(SongOpsTest, ChannelFlagsFollowTheNotes)
{
    NoteArray(3, 0) = 60;       // only a note at step 0
    ChannelInUse[3] = -1;
    ChannelActive[3] = -1;
    NoteArray(0, 0) = 60;       // channel 0 in the same situation
    ChannelActive[0] = -1;
    NoteArray(4, 30) = 60;      // not marked: not searched
    ChannelActive[4] = -1;
    NoteArray(6, 5) = 62;
    ChannelInUse[6] = -1;
    form1().FindEndOfSong();
    EXPECT_EQ(SongLength, 6);   // channel 6 ends at step 5
    EXPECT_EQ(ChannelInUse[3], -1);   // its note at step 0 counts
    EXPECT_EQ(ChannelActive[3], -1);
    EXPECT_TRUE(view().indicator[3]);
    EXPECT_EQ(ChannelInUse[0], -1);
    EXPECT_EQ(ChannelActive[0], -1);
    EXPECT_EQ(ChannelInUse[4], 0);
    EXPECT_EQ(ChannelActive[4], 0);
    EXPECT_FALSE(view().indicator[4]);
    EXPECT_EQ(view().labelMark[4], 0);
    EXPECT_EQ(ChannelInUse[6], -1);
    EXPECT_EQ(ChannelActive[6], -1);
    EXPECT_TRUE(view().indicator[6]);
}

TEST_F(SongOpsTest, ClearNoteArraysKeepsEffectsAndHigherChannels)
{
    NoteArray(2, 4) = 60;
    NoteInstArray(2, 4) = 30;
    PolyArray(3, 4) = 2;
    NoteVolArray(2, 5) = 80;
    NoteArray(14, 4) = 60;
    ChannelInUse[2] = -1;
    SongLength = 5;
    form1().ClearNoteArrays();
    EXPECT_EQ(NoteArray(2, 4), -1);
    EXPECT_EQ(NoteInstArray(2, 4), 0);
    EXPECT_EQ(PolyArray(3, 4), 0);
    EXPECT_EQ(ChannelInUse[2], 0);
    EXPECT_EQ(NoteVolArray(2, 5), 80);
    EXPECT_EQ(NoteArray(14, 4), 60);
    EXPECT_EQ(SongLength, 5);
}

TEST_F(SongOpsTest, ClearThisArrayClearsOnlyTheUndoChannel)
{
    for (int undo : {-1, 13, 2}) {
        SCOPED_TRACE(undo);
        resetSongState();
        NoteArray(2, 4) = 60;
        NoteArray(3, 4) = 60;
        PolyArray(3, 4) = 1;
        ChannelInUse[2] = -1;
        form1().UndoChannel = static_cast<int16_t>(undo);
        form1().ClearThisArray();
        EXPECT_EQ(NoteArray(2, 4), undo == 2 ? -1 : 60);
        EXPECT_EQ(PolyArray(3, 4), undo == 2 ? 0 : 1);
        EXPECT_EQ(ChannelInUse[2], undo == 2 ? 0 : -1);
        EXPECT_EQ(NoteArray(3, 4), 60);
    }
}

namespace {

// A copy of a song array shares its cells until one side writes: the copy
// keeps what it had, only the channel written is copied, and the change
// stamp tells a changed array from its copy without comparing cells.
TEST(SongArrayTest, ACopySharesItsChannelsUntilOneIsWritten)
{
    SongArray live(3, 99, -1);
    live.set(0, 5, 60);
    const SongArray copy = live;
    EXPECT_EQ(copy.stamp(), live.stamp());
    EXPECT_EQ(copy.row(0), std::as_const(live).row(0));   // shared, not copied

    live(1, 7) = 62;
    EXPECT_NE(copy.stamp(), live.stamp());
    EXPECT_EQ(copy.get(1, 7), -1);                         // the copy keeps what it had
    EXPECT_EQ(live.get(1, 7), 62);
    EXPECT_NE(copy.row(1), std::as_const(live).row(1));   // the channel written is its own now
    EXPECT_EQ(copy.row(0), std::as_const(live).row(0));   // the others are still shared
    EXPECT_EQ(copy.row(2), std::as_const(live).row(2));

    // Writing a cell's own value again is no change.
    const uint64_t before = live.stamp();
    live.set(1, 7, 62);
    EXPECT_EQ(live.stamp(), before);
    // A writable row counts as a change of its channel.
    live.row(2)[3] = 1;
    EXPECT_NE(live.stamp(), before);
    EXPECT_EQ(copy.get(2, 3), -1);

    // Assigning the copy back is a change of the live array, to the copy's
    // cells and stamp; an array assigned from one keeps its stamp too.
    const uint64_t edited = live.stamp();
    live = copy;
    EXPECT_NE(live.stamp(), edited);
    EXPECT_EQ(live.stamp(), copy.stamp());
    EXPECT_TRUE(live == copy);
    SongArray assigned;
    assigned = copy;
    EXPECT_EQ(assigned.stamp(), copy.stamp());
    // Two copies written apart never share a stamp, whatever their number
    // of writes.
    SongArray a = copy, b = copy;
    a.set(0, 1, 10);
    b.set(0, 1, 11);
    EXPECT_NE(a.stamp(), b.stamp());
    live.resizeSteps(49);
    EXPECT_FALSE(live == copy);
    EXPECT_EQ(live.get(0, 5), 60);
    EXPECT_EQ(copy.lastStep(), 99);
}

} // namespace
