// The composer's editing commands on small songs: copy, cut, paste over and
// into, insert spaces, clearing, undo, duplicate and the Melody Maker.
#include "platform/basic.h"
#include "song/clipbuffer.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QFile>

#include <functional>
#include <string>
#include <vector>

using namespace melvora;
using namespace melvora::test;

namespace {

// One step of one channel with its eight values gathered from eight arrays. The defaults describe
// an empty step: note -1, volume 127, pan 64 and the rest 0. That is why the tests compare cleared
// steps with a plain Step{}.
struct Step {
    int note = -1, inst = 0, poly = 0, vol = 127, mod = 0, pan = 64, rev = 0, cho = 0;
    bool operator==(const Step&) const = default;
};

// EXPECT_EQ prints both steps through this operator when they differ, in the order of the fields:
// note, instrument, poly, volume, mod, pan, reverb, chorus.
std::ostream& operator<<(std::ostream& os, const Step& s)
{
    return os << "{" << s.note << "," << s.inst << "," << s.poly << "," << s.vol << "," << s.mod << ","
              << s.pan << "," << s.rev << "," << s.cho << "}";
}

// Gathers step s of channel c from the song. The arrays do not share one index: note and
// instrument sit at (c, s), the chord in row c + 1, and the five effects one place later, at s +
// 1. The effects of step NumNotes would therefore lie at NumNotes + 1, outside the arrays, and the
// tests expect the empty values when they read them.
Step stepAt(int c, int s)
{
    return {NoteArray(c, s), NoteInstArray(c, s), PolyArray(c + 1, s), NoteVolArray(c, s + 1),
            NoteModArray(c, s + 1), NotePanArray(c, s + 1), NoteReverbArray(c, s + 1), NoteChorusArray(c, s + 1)};
}

// The same view on the clip, with the same shifted indexes as stepAt, so that a clip step can be
// compared with a song step directly. Clip steps count from 0, wherever the block was taken.
Step clipAt(int c, int s)
{
    return {ClipNoteArray(c, s), ClipInstArray(c, s), ClipPolyArray(c + 1, s), ClipVolArray(c, s + 1),
            ClipModArray(c, s + 1), ClipPanArray(c, s + 1), ClipReverbArray(c, s + 1), ClipChorusArray(c, s + 1)};
}

// The inverse of stepAt; both have to use the same index shifts. For step NumNotes the five effect
// writes fall outside the arrays and leave nothing behind, so such a step reads back with its
// note, instrument and chord but with empty effects.
void putStep(int c, int s, const Step& v)
{
    NoteArray(c, s) = v.note;
    NoteInstArray(c, s) = v.inst;
    PolyArray(c + 1, s) = v.poly;
    NoteVolArray(c, s + 1) = v.vol;
    NoteModArray(c, s + 1) = v.mod;
    NotePanArray(c, s + 1) = v.pan;
    NoteReverbArray(c, s + 1) = v.rev;
    NoteChorusArray(c, s + 1) = v.cho;
}

// A distinct step for (c, s): note row, instrument and effects all tell
// where it came from.
Step marked(int c, int s)
{
    // For example marked(2, 10) is note 130, instrument 22, chord 2, volume 60, mod 3, pan 20,
    // reverb 4, chorus 13. The values repeat over the steps, the note after 60. For the channels
    // filled here notes stay below 1000 (at most 15 * 60 + 59 = 959), so a marked note is not
    // taken for a continuation, which is stored as 1000 plus its note.
    return {c * 60 + s % 60, 20 + c, c < 8 ? 1 + s % 3 : 0, 50 + s % 70, 1 + c, 10 + s % 50, 2 + c, 3 + s % 40};
}

// Fills steps 0 to lastStep, the last one included. The default covers the channels below
// SongChannels; tests that must prove the channels above them are left alone pass 16.
void fillMarked(int lastStep, int channels = SongChannels)
{
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s <= lastStep; ++s) putStep(c, s, marked(c, s));
}

// The whole song: every array, for undo comparisons.
struct SongCopy {
    // The order set in take() matters: the Melody Maker comparison puts the arrays back by index,
    // and treats index 7 as the chord array with its rows shifted by one.
    std::vector<SongArray> arrays;
    int tempo;
    static SongCopy take()
    {
        // Holds copies of the arrays, not references. The before and after comparisons work only
        // because later edits of the song leave this copy as it was.
        return {{NoteArray, NoteInstArray, NoteVolArray, NoteModArray, NotePanArray, NoteReverbArray,
                 NoteChorusArray, PolyArray},
                Tempo};
    }
    // Compares the tempo along with all eight arrays, so an undo that brought back the notes but
    // not the tempo would fail.
    bool operator==(const SongCopy&) const = default;
};

// Gives each test a song of steps 0 to 60, which makes NumNotes 60. The song arrays, the selection
// and the composer are globals, so a test that loops over cases has to reset whatever one case
// could pass on to the next.
class EditsTest : public MelvoraTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first; the song is sized on top of the state it leaves.
        MelvoraTest::SetUp();
        sizeSongArrays(60);
    }
    Composer& f() { return form1(); }
    // Sets the selection globals directly. The end is exclusive for a cut: 10 and 14 remove steps
    // 10 to 13. A copy uses just the start and takes its length from MelodyNotes.
    void select(int start, int end)
    {
        SelStart = start;
        SelEnd = end;
    }
};

// ------------------------------------------------------------ the step rules

TEST_F(EditsTest, StepMovesNeverReachOutsideTheArrays)
{
    // Sixteen channels are marked, more than SongChannels, because the moves below also reach
    // channel 15.
    fillMarked(NumNotes, 16);
    const StepArrays song = StepArrays::song();
    // The last step's effects live at index NumNotes + 1, outside: only the
    // note, instrument and chord of step 60 move to step 0.
    song.copySteps(2, 60, song, 2, 0, 5);
    const Step moved = stepAt(2, 0);
    EXPECT_EQ(moved.note, marked(2, 60).note);
    EXPECT_EQ(moved.poly, marked(2, 60).poly);
    // Volume index 0 + 1 belongs to step 0 and must keep 50, the value of marked(2, 0): step 60
    // has no stored effects that could replace it.
    EXPECT_EQ(moved.vol, marked(2, 0).vol);
    // A block starting before step 0 writes only the steps that exist.
    song.copySteps(3, 10, song, 3, -2, 4);
    // Steps 10 to 13 are sent to -2 to 1. The first two have no place to go and are dropped, so
    // step 12 lands on 0 and step 13 on 1, while step 2 lies behind the block and keeps its note.
    EXPECT_EQ(stepAt(3, 0).note, marked(3, 12).note);
    EXPECT_EQ(stepAt(3, 1).note, marked(3, 13).note);
    EXPECT_EQ(stepAt(3, 2).note, marked(3, 2).note);
    // Channel 15's chord row is row 16 and exists; channel 16 does not.
    song.copySteps(15, 5, song, 15, 6, 1);
    EXPECT_EQ(PolyArray(16, 6), marked(15, 5).poly);
    // This move and the clearing of channel -1 name channels that do not exist. They must pass
    // without touching the song, so callers need not check the channel first.
    song.copySteps(16, 5, song, 16, 6, 1);
    song.clearSteps(-1, 0, 100);
    // Asks for 100 steps from step 55; the clearing stops at step 60.
    song.clearSteps(0, 55, 100);
    EXPECT_EQ(stepAt(0, 60), Step{});
    // Index 56 is the volume of step 55, the first one cleared. Index 55 still belongs to step 54,
    // so it keeps 50 + 54 = 104.
    EXPECT_EQ(NoteVolArray(0, 56), 127);
    EXPECT_EQ(NoteVolArray(0, 55), marked(0, 54).vol);
}

// ------------------------------------------------------------------- copy

TEST_F(EditsTest, CopyTakesMelodyNotesStepsFromTheSelectionStart)
{
    fillMarked(NumNotes);
    // A value of 1000 + n means that note n is held over from the step before. The step before is
    // not part of the block, so the copy has to turn this one into a plain 33.
    NoteArray(1, 10) = 1000 + 33;   // a continuation at the block's first step
    NoteArray(1, 11) = 1000 + 33;
    // Decides the length of the copy. The selection runs from 10 to 30, yet eight steps, 10 to 17,
    // are taken.
    MelodyNotes = 8;
    select(10, 30);
    f().copyIt();
    EXPECT_EQ(view().count("focusNoteGrid"), 1);
    EXPECT_EQ(f().ClipSpan, 8);
    // A successful copy drops the selection, so a test that wants to cut afterwards has to select
    // again.
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(SelEnd, -1);
    for (int c = 0; c < SongChannels; ++c) {
        for (int k = 0; k < 8; ++k) {
            Step want = marked(c, 10 + k);
            // The first clip step is struck, 1033 becoming 33. The next one stays 1033, because
            // the step it continues is in the clip with it.
            if (c == 1 && k == 0) want.note = 33;
            if (c == 1 && k == 1) want.note = 1033;
            EXPECT_EQ(clipAt(c, k), want) << "channel " << c << " clip step " << k;
        }
        EXPECT_EQ(clipAt(c, 8), Step{}) << "an empty clip step past the block";
    }
    EXPECT_EQ(view().count("DrawNoteArray"), 1);
}

// Separates a copy that is abandoned, leaving the old clip whole, from a copy of no steps, which
// does empty the clip. With start 55 and 20 notes, steps 55 to 60 remain, so the span is 6. With
// start 32000 and 1000 notes the end would be 33000, above the 16-bit limit of 32767, and the copy
// is abandoned.
TEST_F(EditsTest, CopyCases)
{
    struct Case {
        const char* name;
        int selStart;
        int melodyNotes;
        bool focusable;
        int clipSpan;      // -1: the clip is left as it was
    };
    const Case cases[] = {
        {"no selection", -1, 8, true, -1},
        {"grid takes no focus", 5, 8, false, -1},
        {"zero steps", 5, 0, true, 0},
        {"negative notes", 5, -4, true, 0},
        {"past the end", 55, 20, true, 6},
        {"16-bit overflow", 32000, 1000, true, -1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        fillMarked(NumNotes);
        emptyClip(NumNotes, NumNotes + 1);
        // The note 77 and the span 3 stand for an older clip. Finding both again proves that an
        // abandoned copy wrote nothing.
        ClipNoteArray(0, 0) = 77;
        f().ClipSpan = 3;
        view().gridFocusable = tc.focusable;
        MelodyNotes = static_cast<int16_t>(tc.melodyNotes);
        select(tc.selStart, tc.selStart + 1);
        f().copyIt();
        if (tc.clipSpan < 0) {
            EXPECT_EQ(f().ClipSpan, 3);
            EXPECT_EQ(ClipNoteArray(0, 0), 77);
        } else {
            EXPECT_EQ(f().ClipSpan, tc.clipSpan);
            // A span of 0 must come with an emptied first clip step, -1, and not with the 77 of
            // the older clip.
            EXPECT_EQ(ClipNoteArray(0, 0), tc.clipSpan ? marked(0, tc.selStart).note : -1);
            EXPECT_EQ(SelStart, -1);
        }
    }
}

// Copying and closing up use different sets of channels: being editable decides what goes into the
// clip, being shown decides what moves when the gap closes. Channels 3 and 4 each have one
// property without the other.
TEST_F(EditsTest, ChannelSetsOfCopyAndCut)
{
    fillMarked(NumNotes);
    TrackHidden[3] = vbTrue;       // hidden but editable: copied, not closed up
    ChannelEditable[4] = vbFalse;  // shown, not editable: not copied, closed up
    select(10, 14);
    f().CutBut_Click();
    // Steps 10 to 13 are cut. Channel 3 is in the clip but still has its step 10, while in channel
    // 4 step 14 has moved down to 10 and the clip holds nothing of it.
    EXPECT_EQ(clipAt(3, 0), marked(3, 10));
    EXPECT_EQ(clipAt(4, 0), Step{});
    EXPECT_EQ(stepAt(3, 10), marked(3, 10));
    EXPECT_EQ(stepAt(4, 10), marked(4, 14));
    // ClipCaptured records which channels the clip holds. A later paste depends on it to tell a
    // channel that was not copied from one that was copied empty.
    EXPECT_FALSE(ClipCaptured[4]);
    EXPECT_TRUE(ClipCaptured[3]);
}

// -------------------------------------------------------------------- cut

TEST_F(EditsTest, CutClosesTheGapAndClearsTheFreedEnd)
{
    sizeSongArrays(1000);
    fillMarked(NumNotes);
    // Steps 10 to 13 go, and the start of the held note with them. Step 14 moves to step 10 as
    // 1040 and would continue a note that is gone, so it has to become 40.
    NoteArray(0, 13) = 40;          // the note of the continuation at 14
    NoteArray(0, 14) = 1040;
    select(10, 14);
    f().CutBut_Click();
    EXPECT_EQ(f().ClipSpan, 4);
    EXPECT_EQ(NoteArray(0, 10), 40) << "the continuation lost its start";
    for (int c = 0; c < SongChannels; ++c) {
        Step want = marked(c, 15);
        EXPECT_EQ(stepAt(c, 11), want);
        // The last step moves down by the four removed steps, 1000 to 996. Its note alone is
        // compared, since the effects of step 1000 have no place in the arrays.
        EXPECT_EQ(NoteArray(c, 996), marked(c, 1000).note);
        // Closing the gap frees as many steps at the end as were cut, here 997 to 1000. Without
        // the clearing, their old notes would sound twice.
        for (int s = 997; s <= 1000; ++s) {
            EXPECT_EQ(NoteArray(c, s), -1);
            EXPECT_EQ(NoteInstArray(c, s), 0);
        }
        // The other values of the freed steps stay as they were.
        EXPECT_EQ(PolyArray(c + 1, 998), marked(c, 998).poly);
    }
    EXPECT_EQ(SelStart, -1);
    // The flag marks the song as edited; a cut has to set it.
    EXPECT_TRUE(f().SongChanged);
}

// Each case looks at step 10 of channel 2, which starts as a continuation, so the result tells
// three outcomes apart: 1007 means untouched, 7 means struck in place, and 132, the mark of step
// 12, means that the gap of two steps was closed.
TEST_F(EditsTest, CutEdgeCases)
{
    struct Case {
        const char* name;
        int selStart, selEnd;
        bool oneChannel, hiddenActive;
        int noteAt10;          // NoteArray(2, 10) afterwards
        int clipSpan;
    };
    // The continuation of note 7. A selection with no steps in it still strikes the step at its
    // start, so this becomes 7 although nothing moves.
    const int held = 1000 + 7;
    const Case cases[] = {
        {"empty selection strikes", 10, 10, false, false, 7, 0},
        {"end before start moves nothing", 10, 5, false, false, 7, 0},
        {"one channel, hidden", 10, 14, true, true, held, 4},
        {"one channel", 8, 10, true, false, marked(2, 12).note, 2},
        {"selection past the end", 58, 90, false, false, held, 3},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        fillMarked(NumNotes);
        NoteArray(2, 10) = held;
        CopyOnlyOneTrack = tc.oneChannel;
        ActiveChannel = 2;
        // The hidden channel is still copied, hence a clip span of 4, but it is not closed up, so
        // step 10 keeps its continuation.
        TrackHidden[2] = tc.hiddenActive ? vbTrue : vbFalse;
        select(tc.selStart, tc.selEnd);
        f().CutBut_Click();
        EXPECT_EQ(NoteArray(2, 10), tc.noteAt10);
        EXPECT_EQ(f().ClipSpan, tc.clipSpan);
        if (tc.oneChannel) {
            EXPECT_EQ(stepAt(5, 10), marked(5, 10)) << "other channels untouched";
        }
    }
    // Past the end: steps 58..60 emptied, nothing read beyond.
    EXPECT_EQ(NoteArray(0, 58), -1);
    // The song here is the one left by the last case, 58 to 90, which is cut down to the three
    // steps that exist. Step 57, just before it, must be intact.
    EXPECT_EQ(NoteArray(0, 60), -1);
    EXPECT_EQ(NoteArray(0, 57), marked(0, 57).note);
}

// With no selection a cut must leave the notes alone and take no snapshot; otherwise the next undo
// would be spent on a command that did nothing.
TEST_F(EditsTest, CutWithoutSelectionRedrawsOnlyPercussion)
{
    fillMarked(NumNotes);
    const SongCopy before = SongCopy::take();
    f().CutBut_Click();
    EXPECT_EQ(SongCopy::take(), before);
    EXPECT_EQ(view().count("DrawBeatArray"), 1);
    EXPECT_EQ(view().count("DrawNoteArray"), 0);
    EXPECT_FALSE(f().hasEditSnapshot());
}

TEST_F(EditsTest, UndoAfterACutOverThirteenChannelsGivesAllBack)
{
    fillMarked(NumNotes);
    // A tempo set on purpose, because SongCopy compares it too.
    Tempo = 133;
    const SongCopy before = SongCopy::take();
    select(5, 25);
    f().CutBut_Click();
    // Makes sure that the cut did change the song. Without this, the undo check would also pass
    // for a cut that does nothing.
    ASSERT_NE(SongCopy::take(), before);
    f().OpenforUndo(f().UndoFileName);
    EXPECT_EQ(SongCopy::take(), before);
    // Once: a second press changes nothing.
    putStep(0, 0, Step{});
    // Undo uses up its snapshot. This new edit has to survive the second call, which finds nothing
    // left to restore.
    const SongCopy edited = SongCopy::take();
    f().OpenforUndo(f().UndoFileName);
    EXPECT_EQ(SongCopy::take(), edited);
}

// ------------------------------------------------------------------ paste

TEST_F(EditsTest, PasteOverWritesTheBlockAndStrikesTheNextContinuation)
{
    fillMarked(NumNotes);
    // The clip holds steps 10 to 13 and will cover steps 40 to 43.
    MelodyNotes = 4;
    select(10, 14);
    f().copyIt();
    // Step 44 is the first one behind the pasted block. Its held note began in steps that are now
    // overwritten, so 1005 has to become a plain 5; the plain 5 in channel 2 must not change.
    NoteArray(1, 44) = 1005;
    NoteArray(2, 44) = 5;
    f().PlayPosition = 40;
    f().PasteBut_Click();
    for (int c = 0; c < SongChannels; ++c)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(stepAt(c, 40 + k), marked(c, 10 + k));
    EXPECT_EQ(NoteArray(1, 44), 5);
    EXPECT_EQ(NoteArray(2, 44), 5);
    // The effects of step 39 sit at index 40, the cursor's own number. A paste that forgot the
    // shift by one would damage them here.
    EXPECT_EQ(stepAt(0, 39), marked(0, 39)) << "the step before the cursor keeps its values";
    EXPECT_EQ(stepAt(0, 44), marked(0, 44));
}

// Covers the limits of where a paste may land. From cursor 59 just two of the four clip steps fit,
// and 61 as first untouched step means that none is left to check. With one channel, what was
// copied from channel 2 is written to channel 5, the channel active at paste time.
TEST_F(EditsTest, PasteCases)
{
    struct Case {
        const char* name;
        int cursor;
        bool oneChannel;
        int copyChannel, pasteChannel;
        int firstUntouched;   // first step after the cursor that keeps its value
    };
    const Case cases[] = {
        {"cut at the end", 59, false, 0, 0, 61},
        {"one channel lands on the active", 20, true, 2, 5, 24},
        {"negative cursor writes nothing", -3, false, 0, 0, -3},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        fillMarked(NumNotes);
        CopyOnlyOneTrack = tc.oneChannel;
        ActiveChannel = tc.copyChannel;
        MelodyNotes = 4;
        select(10, 14);
        f().copyIt();
        ActiveChannel = tc.pasteChannel;
        f().PlayPosition = static_cast<int16_t>(tc.cursor);
        f().PasteBut_Click();
        // Clip step s - cursor came from song step 10 + s - cursor. For the negative cursor the
        // upper bound is -3, so the loop does not run.
        for (int s = std::max(tc.cursor, 0); s < tc.firstUntouched; ++s)
            EXPECT_EQ(stepAt(tc.pasteChannel, s).note, marked(tc.copyChannel, 10 + s - tc.cursor).note) << s;
        // Skips the two cases whose first untouched step lies outside the song, 61 and -3.
        if (tc.firstUntouched <= NumNotes && tc.firstUntouched >= 0) {
            EXPECT_EQ(stepAt(tc.pasteChannel, tc.firstUntouched), marked(tc.pasteChannel, tc.firstUntouched));
        }
        if (tc.oneChannel) {
            EXPECT_EQ(stepAt(tc.copyChannel, 20), marked(tc.copyChannel, 20));
        }
        // With cursor -3 the fourth clip step would fall on step 0. The whole paste is refused
        // instead, so step 0 keeps its values.
        if (tc.cursor < 0) {
            EXPECT_EQ(stepAt(0, 0), marked(0, 0));
        }
    }
}

// What a paste writes is limited by what the copy captured, not just by which channels are
// editable now. Otherwise channel 6 would be overwritten with empty steps.
TEST_F(EditsTest, PasteWritesOnlyTheChannelsTheClipHolds)
{
    fillMarked(NumNotes);
    ChannelEditable[6] = vbFalse;   // not copied
    MelodyNotes = 3;
    select(0, 3);
    f().copyIt();
    ChannelEditable[6] = vbTrue;    // editable at paste time, but the clip has nothing of it
    TrackHidden[7] = vbTrue;        // hidden and editable: written by a paste
    f().PlayPosition = 30;
    f().PasteBut_Click();
    EXPECT_EQ(stepAt(6, 30), marked(6, 30));
    EXPECT_EQ(stepAt(7, 30), marked(7, 0));
    // A paste before any copy writes nothing.
    resetSongState();
    // The composer is reset as well as the song, so that no clip span from the copy above is left
    // for the paste to use.
    resetForm1();
    emptyClip(NumNotes, NumNotes + 1);
    fillMarked(NumNotes);
    const SongCopy before = SongCopy::take();
    f().PasteBut_Click();
    EXPECT_EQ(SongCopy::take(), before);
}

TEST_F(EditsTest, HeldNoteRepairAfterPasteAlsoBeyondStep1000)
{
    // Step numbers here go above 1000, the value that is also the offset of a held note. The
    // repair must look at the note stored in a step and not at the step's number.
    sizeSongArrays(2000);
    NoteArray(0, 0) = 12;
    MelodyNotes = 2;
    select(0, 2);
    f().copyIt();
    // The two clip steps go to 1500 and 1501, so step 1502 directly follows the block and has to
    // be struck, from 1012 to 12.
    NoteArray(0, 1502) = 1012;
    f().PlayPosition = 1500;
    f().PasteBut_Click();
    EXPECT_EQ(NoteArray(0, 1500), 12);
    EXPECT_EQ(NoteArray(0, 1502), 12);
}

TEST_F(EditsTest, PasteIntoOpensRoomThenPastes)
{
    fillMarked(NumNotes);
    for (int c = 0; c < SongChannels; ++c)
        for (int s = 57; s <= 60; ++s) NoteArray(c, s) = -1;   // room at the end
    // Four steps are copied and so four are opened, exactly as many as the loop above emptied at
    // the end. One note left there would make the command refuse.
    MelodyNotes = 4;
    select(10, 14);
    f().copyIt();
    f().PlayPosition = 40;
    f().PasteIntoBut_Click();
    for (int c = 0; c < SongChannels; ++c) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(stepAt(c, 40 + k), marked(c, 10 + k));
        // The old step 40 moves up by the length of the clip to 44, and step 52 to 56. Nothing is
        // overwritten, unlike with a plain paste.
        EXPECT_EQ(stepAt(c, 44), marked(c, 40));
        EXPECT_EQ(stepAt(c, 56), marked(c, 52));
    }
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(EditsTest, InsertingRefusesWhenNotesWouldFallOffTheEnd)
{
    fillMarked(NumNotes);
    MelodyNotes = 4;
    select(10, 14);
    f().copyIt();
    f().PlayPosition = 40;
    const SongCopy before = SongCopy::take();
        // Steps 57 to 60 still hold notes that would be pushed out. The command shows a message
        // and leaves the song as it was.
        f().PasteIntoBut_Click();
    EXPECT_EQ(SongCopy::take(), before);
    ASSERT_EQ(msgs().shown().size(), 1);
        f().InsertColumnBut_Click("2");
    EXPECT_EQ(SongCopy::take(), before);
    EXPECT_EQ(msgs().shown().size(), 2);
    // Refusals must come before the snapshot is taken; otherwise an undo would be spent on a
    // command that wrote nothing.
    EXPECT_FALSE(f().hasEditSnapshot());
    // A hidden channel is not moved, so its notes at the end do not count.
    for (int c = 0; c < SongChannels; ++c)
        if (c != 9) for (int s = 59; s <= 60; ++s) NoteArray(c, s) = -1;
    // Channel 9 keeps its notes in steps 59 and 60. Since a hidden channel stays in place, they
    // cannot fall off, and inserting two steps is allowed without a third message.
    TrackHidden[9] = vbTrue;
    f().InsertColumnBut_Click("2");
    EXPECT_EQ(msgs().shown().size(), 2);
    EXPECT_EQ(stepAt(0, 42), marked(0, 40));
    EXPECT_EQ(stepAt(9, 42), marked(9, 42));
}

TEST_F(EditsTest, InsertSpacesCounts)
{
    struct Case {
        const char* text;
        int count;   // -1: abandoned
    };
    const Case cases[] = {{"3", 3}, {"2.5", 2}, {"3.5", 4}, {"", 0}, {"abc", 0}, {" 1x", 1},
                          {"-3", 0}, {"70000", -1}, {"200", 61}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.text);
        resetSongState();
        sizeSongArrays(60);
        fillMarked(40);          // steps 41..60 empty: room at the end
        // This also tells a count of 0 from a command that was abandoned or refused: a count of 0
        // still strikes the step at the cursor, 1003 becoming 3, while the others leave 1003.
        NoteArray(0, 0) = 1003;  // a continuation at the cursor
        f().PlayPosition = 0;
        f().InsertColumnBut_Click(tc.text);
        if (tc.count < 0) {
            EXPECT_EQ(NoteArray(0, 0), 1003);
            continue;
        }
        if (tc.count == 61) {
            // Room reaching past the end: the song holds notes there, refused.
            EXPECT_EQ(NoteArray(0, 0), 1003);
            continue;
        }
        for (int s = 0; s < tc.count; ++s) EXPECT_EQ(stepAt(4, s), Step{}) << s;
        // Index 1 holds the volume of step 0. It is 127 once an empty step stands there, and 50,
        // the marked value, when nothing was inserted.
        EXPECT_EQ(NoteVolArray(4, 1), tc.count ? 127 : marked(4, 0).vol);
        EXPECT_EQ(stepAt(4, tc.count + 1), marked(4, 1));
        EXPECT_EQ(NoteArray(0, tc.count), 3) << "the continuation is struck";
    }
}

// --------------------------------------------------------------- clearing

TEST_F(EditsTest, ClearAllEmptiesChannelsUpTo12AndResetsTheEditor)
{
    // Sixteen channels are marked so that channels 13 to 15, which the command must leave alone,
    // have something to lose.
    fillMarked(NumNotes, 16);
    Tempo = 140;
    ActiveChannel = 5;
    select(3, 9);
    f().PlayPosition = 17;
    f().FirstStep = 30;
    // This and the settings around it start away from the values expected after the clearing, so
    // that each reset can be seen.
    EditMode = 2;
    f().DrawModeFlag = 0;
    f().HighestChannel = 7;
    store().setValue("Settings", "Percussion", "False");
    const SongCopy before = SongCopy::take();
    f().ClearAll();
    for (int c = 0; c < SongChannels; ++c) {
        // ASSERT ends the test at the first wrong step instead of reporting several hundred.
        for (int s = 0; s <= NumNotes; ++s) ASSERT_EQ(stepAt(c, s), Step{}) << c << " " << s;
        // Effect index 0 belongs to no step, so stepAt does not read it and it needs a check of
        // its own.
        EXPECT_EQ(NoteVolArray(c, 0), 127);
        EXPECT_EQ(ChannelInUse[c], 0);
        EXPECT_EQ(ChannelActive[c], 0);
    }
    EXPECT_EQ(stepAt(14, 5), marked(14, 5)) << "channels 13..15 are not touched";
    EXPECT_EQ(Tempo, 140) << "the setup window is closed";
    EXPECT_EQ(ActiveChannel, 0);
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(f().PlayPosition, 0);
    EXPECT_EQ(f().FirstStep, 0);
    EXPECT_EQ(EditMode, 0);
    EXPECT_EQ(view().gridPointer, 0);
    EXPECT_EQ(f().DrawModeFlag, 1);
    EXPECT_EQ(f().HighestChannel, 1);
    // An emptied song counts as unchanged. The other editing commands tested here set this flag,
    // which is why the undo test further down makes an exception for this one.
    EXPECT_FALSE(f().SongChanged);
    EXPECT_FALSE(view().beatboxVisible);
    EXPECT_EQ(view().noteCountCaption, "0 Notes");
    EXPECT_EQ(view().count("setDrawModeTools 1"), 1);
    EXPECT_EQ(view().count("ResetAll"), 1);
    EXPECT_EQ(view().calls.filter("Isnotes").size(), 0);
    // Undo gives the song back.
    f().OpenforUndo(f().UndoFileName);
    EXPECT_EQ(SongCopy::take(), before);
}

namespace {
// Stands in for the setup window and counts how often the composer tells it to reset its channel
// choices.
struct SetupSpy : SetupWindow {
    int resets = 0;
    void resetChannelChoices() override { ++resets; }
};
} // namespace

TEST_F(EditsTest, ClearingWithTheSetupWindowOpenResetsItsChoicesAndTempo)
{
    SetupSpy setup;
    // The composer side gets the address of a local object. It has to be taken back with forget
    // before the test returns, so the checks in between are EXPECT, which do not leave early, and
    // not ASSERT.
    frmsetupWindow().install(&setup);
    SetupOpen = true;
    Tempo = 140;
    f().ClearAll();
    // With the window open the tempo goes back to 100; the test before this one shows that it
    // stays at 140 with the window closed.
    EXPECT_EQ(Tempo, 100);
    EXPECT_EQ(setup.resets, 1);
    EXPECT_EQ(view().count("Isnotes"), 1);
    Tempo = 90;
    f().ClearEffects();
    EXPECT_EQ(Tempo, 100);
    EXPECT_EQ(setup.resets, 2);
    frmsetupWindow().forget(&setup);
}

TEST_F(EditsTest, ClearEffectsResetsEffectsAndInstrumentsKeepingNotes)
{
    fillMarked(NumNotes, 16);
    // The instrument that steps with a note receive in the melody channels.
    Instrument1 = 33;
    NoteArray(2, 5) = -1;                  // empty step with an instrument left over
    NoteInstArray(2, 5) = 40;
    NoteArray(9, 6) = 50;                  // percussion code kept
    NoteInstArray(9, 6) = 140;
    NoteArray(2, 7) = 1050;                // continuation takes the melody instrument
    NoteArray(9, 7) = 1050;                // a percussion channel never takes a melody program
    NoteInstArray(9, 7) = 12;
    // Chord row 0 belongs to no channel, because rows are shifted by one, and row 15 belongs to
    // channel 14, above the song's channels. Both must survive the clearing.
    PolyArray(0, 3) = 5;
    PolyArray(15, 3) = 6;
    f().ClearEffects();
    // A step without a note gets instrument 0 and not 33; the melody instrument is given just
    // where there is a note to play.
    EXPECT_EQ(NoteInstArray(2, 5), 0);
    EXPECT_EQ(NoteInstArray(9, 6), 140);
    EXPECT_EQ(NoteInstArray(2, 7), 33);
    EXPECT_EQ(NoteInstArray(9, 7), 12);
    // No percussion channel may take the melody instrument, whichever instrument its steps held
    // before.
    for (int c = FirstPercussionChannel; c < SongChannels; ++c) EXPECT_NE(NoteInstArray(c, 8), 33) << c;
    EXPECT_EQ(NoteInstArray(1, 8), 33);
    EXPECT_EQ(NoteArray(1, 8), marked(1, 8).note);
    for (int c = 0; c < SongChannels; ++c) {
        EXPECT_EQ(PolyArray(c + 1, 4), 0);
        EXPECT_EQ(NoteVolArray(c, 0), 127);
        EXPECT_EQ(NotePanArray(c, 30), 64);
        EXPECT_EQ(NoteChorusArray(c, NumNotes), 0);
    }
    EXPECT_EQ(PolyArray(0, 3), 5);
    EXPECT_EQ(PolyArray(15, 3), 6);
    EXPECT_EQ(NoteVolArray(14, 3), marked(14, 2).vol);
    // The busy flag has to be released at the end of the command.
    EXPECT_FALSE(IsBusy);
    EXPECT_TRUE(f().SongChanged);
    EXPECT_EQ(view().count("DrawPolySelector"), 1);
}

TEST_F(EditsTest, UndoTakesTheNewestSnapshotOnce)
{
    fillMarked(NumNotes);
    // The one-channel snapshot on disk, then an edit: Undo reverts the edit
    // and a second Undo does not reach the older snapshot.
    ActiveChannel = 0;
    // Saves just one channel, the active one, which is why channel 0 is chosen and the later edit
    // of this test is made there too.
    f().SaveforUndo();
    const SongCopy before = SongCopy::take();
    f().InsertColumnBut_Click("0");   // strikes nothing, but is an edit
    select(0, 4);
    f().CutBut_Click();
    f().OpenforUndo(f().UndoFileName);
    // The insertion of 0 changed nothing, so reverting the cut alone brings back the song of
    // before.
    EXPECT_EQ(SongCopy::take(), before);
    EXPECT_FALSE(f().hasEditSnapshot());
    putStep(0, 0, Step{});
    const SongCopy edited = SongCopy::take();
    f().OpenforUndo(f().UndoFileName);
    // The one-channel snapshot saved at the start is older than the edit already undone. Using it
    // now would bring back a state the user has long left.
    EXPECT_EQ(SongCopy::take(), edited);

    // A one-channel snapshot taken after an edit is the one Undo uses.
    select(0, 4);
    f().CutBut_Click();
    const SongCopy afterCut = SongCopy::take();
    f().SaveforUndo();
    NoteArray(0, 3) = 99;
    f().OpenforUndo(f().UndoFileName);
    // The expected value is the one after the cut: the newer one-channel snapshot is used, not the
    // snapshot the cut took before it.
    EXPECT_EQ(NoteArray(0, 3), afterCut.arrays[0](0, 3));
}

// Runs each command once on the same song and takes it back. A new command that writes to the song
// belongs in this table, so that a missing snapshot shows.
TEST_F(EditsTest, UndoAfterEachCommandRestoresTheSong)
{
    struct Case {
        const char* name;
        bool oneChannel;
        std::function<void(Composer&)> run;
    };
    // Each entry sets its own selection or cursor, because the copy made before it drops the
    // selection.
    const Case cases[] = {
        {"cut", false, [](Composer& f) { SelStart = 3; SelEnd = 9; f.CutBut_Click(); }},
        {"cut, one channel", true, [](Composer& f) { SelStart = 3; SelEnd = 9; f.CutBut_Click(); }},
        {"paste over", false, [](Composer& f) { f.PlayPosition = 30; f.PasteBut_Click(); }},
        {"paste over, one channel", true, [](Composer& f) { f.PlayPosition = 30; f.PasteBut_Click(); }},
        {"paste into", false, [](Composer& f) { f.PlayPosition = 30; f.PasteIntoBut_Click(); }},
        {"insert spaces", false, [](Composer& f) { f.PlayPosition = 2; f.InsertColumnBut_Click("5"); }},
        {"clear all", false, [](Composer& f) { f.ClearAll(); }},
        {"clear effects", false, [](Composer& f) { f.ClearEffects(); }},
        {"duplicate", false, [](Composer& f) { f.PlayPosition = 20; f.CopyNotes(0, 12); }},
        {"duplicate, one channel", true, [](Composer& f) { f.PlayPosition = 20; f.CopyNotes(0, 12); }},
        {"melody maker", false, [](Composer& f) { f.PlayPosition = 7; f.Cmdo_Click("2"); }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        resetSongState();
        resetForm1();
        sizeSongArrays(60);
        // Steps 46 to 60 stay empty. That is enough for the four steps of the paste into the song
        // and for the five inserted spaces; without the room both would refuse and change nothing.
        fillMarked(45);            // room at the end for insertions
        CopyOnlyOneTrack = tc.oneChannel;
        ActiveChannel = 4;
        MelodyNotes = 4;
        MelodyLoop = 6;
        MelodyLength = 20;
        SelStart = 10;
        // Fills the clip for the paste commands. It runs before the song is recorded, so the
        // recorded state is the one directly before the command.
        f().copyIt();
        const SongCopy before = SongCopy::take();
        f().SongChanged = false;
        tc.run(f());
        // A command that did nothing would pass the undo check for the wrong reason, so the change
        // is required first.
        ASSERT_NE(SongCopy::take(), before);
        EXPECT_TRUE(f().SongChanged || std::string(tc.name) == "clear all");
        f().OpenforUndo(f().UndoFileName);
        EXPECT_EQ(SongCopy::take(), before);
    }
}

// ---------------------------------------------------------------- duplicate

TEST_F(EditsTest, DuplicateRepeatsThePatternFromTheCursor)
{
    // Copies begin at 0 and follow at each loop length, up to and including the total length. With
    // loop 8 and length 20 that gives 0, 8 and 16, since 24 is past 20. Zeros count as 8, giving 0
    // and 8.
    struct Case {
        const char* name;
        int notes, loop, length;
        std::vector<int> starts;
    };
    const Case cases[] = {
        {"4/8/20", 4, 8, 20, {0, 8, 16}},
        {"16/16/100", 16, 16, 100, {0, 16, 32, 48, 64, 80, 96}},
        {"zero loop and length count as 8", 2, 0, 0, {0, 8}},
        {"negative loop writes nothing", 2, -4, 20, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        resetSongState();
        sizeSongArrays(120);
        emptyClip(NumNotes, NumNotes + 1);
        fillMarked(NumNotes);
        for (int c = 0; c < SongChannels; ++c) NoteArray(c, 0) = 1000 + c;   // held into the pattern
        MelodyNotes = static_cast<int16_t>(tc.notes);
        MelodyLoop = static_cast<int16_t>(tc.loop);
        MelodyLength = static_cast<int16_t>(tc.length);
        UseNoteInstrument = 0;
        f().CopyNotes(0, 7);
        std::vector<bool> written(NumNotes + 1, false);
        // A copy covers notes + 1 steps: for 4 notes and start 8 these are steps 8 to 12.
        for (int s0 : tc.starts)
            for (int k = 0; k <= tc.notes && s0 + k <= NumNotes; ++k) written[s0 + k] = true;
        for (int s = 0; s <= NumNotes; ++s) {
            // Channels 0 and 7 are the two ends of the range handed to CopyNotes, and channel 8 is
            // the first one outside it.
            for (int c : {0, 7, 8}) {
                const Step now = stepAt(c, s);
                Step want = marked(c, s);
                if (c <= 7 && written[s]) {
                    // Notes and instruments of the pattern step; the rest stays.
                    int k = 0;
                    for (int s0 : tc.starts)
                        if (s >= s0 && s <= s0 + tc.notes) k = s - s0;
                    // The first pattern step was a continuation, 1000 + c, and is struck in each
                    // copy, so the plain note c is expected at every copy start.
                    want.note = k == 0 ? c : marked(c, k).note;
                    want.inst = marked(c, k).inst;
                }
                // With the negative loop nothing is written, so the continuation at step 0 must
                // still be there unstruck.
                if (c <= 7 && s == 0 && !written[0]) want.note = 1000 + c;
                if (c == 8 && s == 0) want.note = 1008;
                if (s == NumNotes) {
                    // The last step's effects lie outside their arrays.
                    const Step empty;
                    want.vol = empty.vol, want.mod = empty.mod, want.pan = empty.pan;
                    want.rev = empty.rev, want.cho = empty.cho;
                }
                ASSERT_EQ(now, want) << "channel " << c << " step " << s;
            }
        }
        EXPECT_EQ(EditMode, 0);
        EXPECT_EQ(f().PlayPosition, 0);
        EXPECT_EQ(SelStart, -1);
        // The span is the number of notes, one less than the number of steps each copy writes.
        EXPECT_EQ(f().ClipSpan, tc.notes);
    }
}

TEST_F(EditsTest, DuplicateStrikesTheContinuationAfterEachCopy)
{
    sizeSongArrays(60);
    NoteArray(0, 0) = 20;
    NoteArray(0, 5) = 1020;
    NoteArray(0, 13) = 1021;
    NoteArray(0, 21) = 1022;
    // The copies cover steps 0 to 4, 8 to 12 and 16 to 20. Steps 5, 13 and 21 directly follow
    // them, and each has to lose its 1000, as the note it continued has been replaced.
    MelodyNotes = 4;
    MelodyLoop = 8;
    MelodyLength = 20;
    f().CopyNotes(0, 7);
    EXPECT_EQ(NoteArray(0, 5), 20);
    EXPECT_EQ(NoteArray(0, 13), 21);
    EXPECT_EQ(NoteArray(0, 21), 22);
    EXPECT_EQ(NoteArray(0, 8), 20);
    // Undo gives the song back.
    f().OpenforUndo(f().UndoFileName);
    EXPECT_EQ(NoteArray(0, 8), -1);
    EXPECT_EQ(NoteArray(0, 5), 1020);
}

TEST_F(EditsTest, DuplicateOfAnEmptyChannelRangeChangesNothing)
{
    fillMarked(NumNotes);
    const SongCopy before = SongCopy::take();
    // The first channel is above the last, so there is no channel to write. The command must
    // notice this before it takes a snapshot or marks the song as changed.
    f().CopyNotes(8, 7);
    EXPECT_EQ(SongCopy::take(), before);
    EXPECT_FALSE(f().hasEditSnapshot());
    EXPECT_FALSE(f().SongChanged);
}

// ------------------------------------------------------------- Melody Maker

TEST_F(EditsTest, MelodyMakerRepeatsTheBlockWithEveryValue)
{
    // The text gives the first step of the block, and the copies start at the cursor plus that
    // number. With cursor 10 and start 0 the block is still read from step 0 but written to 10,
    // 18, 26, 34 and 42.
    struct Case {
        const char* name;
        const char* startText;
        int cursor;
        std::vector<int> starts;   // copy starts
        int blockStart;
    };
    const Case cases[] = {
        {"start 0", "0", 0, {0, 8, 16, 24, 32}, 0},
        {"start 16", "16", 0, {16, 24, 32, 40, 48}, 16},
        {"cursor 10", "0", 10, {10, 18, 26, 34, 42}, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        resetSongState();
        resetForm1();
        sizeSongArrays(60);
        for (int c = 0; c < SongChannels; ++c)
            for (int s = 0; s <= NumNotes; ++s) putStep(c, s, s >= tc.blockStart && s <= tc.blockStart + 4 ? marked(c, s) : Step{});
        // Held notes across the block's edges: in at its start, out after it.
        NoteArray(1, tc.blockStart) = 1000 + 5;
        // Puts a held note right behind the place where each copy will end, at its start plus 5,
        // so that the repair after every copy can be seen.
        for (int s0 : tc.starts) if (s0 + 5 <= NumNotes) NoteArray(1, s0 + 5) = 1000 + 6;
        ChannelEditable[6] = vbFalse;
        MelodyNotes = 4;
        MelodyLoop = 8;
        MelodyLength = 32;
        f().PlayPosition = static_cast<int16_t>(tc.cursor);
        f().Cmdo_Click(tc.startText);
        for (int s0 : tc.starts) {
            for (int k = 0; k <= 4; ++k) {
                // Unlike the duplicate command, which moves notes and instruments, this one
                // carries all eight values, so whole steps are compared.
                Step want = marked(2, tc.blockStart + k);
                EXPECT_EQ(stepAt(2, s0 + k), want) << "copy at " << s0 << " step " << k;
            }
            EXPECT_EQ(NoteArray(1, s0), 5) << "struck at the copy's start";
            if (s0 + 5 <= NumNotes) {
                EXPECT_EQ(NoteArray(1, s0 + 5), 6) << "struck after the copy";
            }
            // At the block's own start channel 6 still holds its marked step, so the check for an
            // empty step makes sense just for the other copies.
            if (s0 != tc.blockStart) {
                EXPECT_EQ(stepAt(6, s0), Step{}) << "not editable";
            }
        }
        EXPECT_EQ(SelStart, -1);
        EXPECT_EQ(SelEnd, -1);
        EXPECT_EQ(f().PlayPosition, 0);
        EXPECT_EQ(f().ClipSpan, 4);
        EXPECT_NE(ChannelActive[2], 0);
        EXPECT_NE(ChannelActive[6], 0) << "holds notes, though it is not editable";
    }
}

TEST_F(EditsTest, MelodyMakerCutsCopiesAtTheEndOfTheSong)
{
    // Copies start at 0, 8, 16, 24 and 32. The last would reach step 36, so just its first three
    // steps, 32 to 34, are written.
    sizeSongArrays(34);
    for (int s = 0; s <= 4; ++s) putStep(3, s, marked(3, s));
    MelodyNotes = 4;
    MelodyLoop = 8;
    MelodyLength = 32;
    f().Cmdo_Click("0");
    EXPECT_EQ(stepAt(3, 32).note, marked(3, 0).note);
    EXPECT_EQ(NoteArray(3, 34), marked(3, 2).note);
    // Index 34 is the volume of step 33, the second step of the last copy, hence the mark of step
    // 1.
    EXPECT_EQ(NoteVolArray(3, 34), marked(3, 1).vol) << "step 34's effects lie outside the array";
    // Undo restores every channel the command wrote.
    f().OpenforUndo(f().UndoFileName);
    EXPECT_EQ(NoteArray(3, 32), -1);
    EXPECT_EQ(NoteArray(3, 2), marked(3, 2).note);
}

// Copies that overlap, touch or leave gaps, cut at the end of the song: the
// song ends as if every copy were written whole in turn, each followed by the
// held-note repair after it.
TEST_F(EditsTest, MelodyMakerEndsAsIfEveryCopyWereWrittenInTurn)
{
    struct Case {
        int loop, notes, length, start, cursor;
    };
    const Case cases[] = {
        {1, 16, 100, 0, 0},   // a copy at every step
        {1, 4, 30, 3, 0},
        {3, 4, 30, 0, 0},     // overlapping
        {5, 4, 40, 2, 0},     // touching
        {7, 4, 50, 0, 0},     // gaps
        {2, 0, 60, 0, 0},     // one-step block
        {4, 10, 100, 44, 0},  // cut at the end of the song
        {1, 60, 200, 0, 0},   // the block is the whole song
        {6, 8, 20, 5, 9},     // from the cursor
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << tc.loop << " notes " << tc.notes << " length " << tc.length
                                        << " start " << tc.start);
        resetSongState();
        resetForm1();
        // The cases use several cursors and block sizes, so the edit state is cleared along with
        // the song and the composer before each one.
        resetEditState();
        sizeSongArrays(60);
        fillMarked(NumNotes);
        // Held notes inside the block and after its copies' ends.
        for (int c = 0; c < SongChannels; ++c)
            for (int s = 0; s <= NumNotes; s += 3 + c % 4) NoteArray(c, s) = static_cast<int16_t>(1000 + 40 + c);
        MelodyNotes = static_cast<int16_t>(tc.notes);
        MelodyLoop = static_cast<int16_t>(tc.loop);
        MelodyLength = static_cast<int16_t>(tc.length);
        f().PlayPosition = static_cast<int16_t>(tc.cursor);
        // Recorded after the held notes are in place: this is the starting point for both the
        // command and the slow reference below.
        const SongCopy before = SongCopy::take();
        f().Cmdo_Click(QString::number(tc.start));
        const SongCopy after = SongCopy::take();

        // Every copy whole, in turn, from the clip the command took.
        NoteArray = before.arrays[0];
        NoteInstArray = before.arrays[1];
        NoteVolArray = before.arrays[2];
        NoteModArray = before.arrays[3];
        NotePanArray = before.arrays[4];
        NoteReverbArray = before.arrays[5];
        NoteChorusArray = before.arrays[6];
        PolyArray = before.arrays[7];
        const StepArrays song = StepArrays::song();
        const StepArrays clip = StepArrays::clip();
        // The last case gives 9 + 5 = 14. With loop 6 and length 20 its copies start at 14, 20, 26
        // and 32, as 38 is past 34.
        const long first = tc.cursor + tc.start;
        for (long s0 = first; s0 <= first + tc.length && s0 <= NumNotes; s0 += tc.loop) {
            // The last step of the copy, limited to the song. In the case that starts at 44 with
            // 10 notes, the copy at 52 would end at 62 and stops at 60, so nine steps are copied.
            const long last = std::min<long>(s0 + tc.notes, NumNotes);
            for (int c = 0; c < SongChannels; ++c) clip.copySteps(c, 0, song, c, s0, last - s0 + 1);
            // A copy that reaches the last step has nothing behind it to repair. The repair runs
            // before the next copy is written, and where copies overlap this order decides which
            // notes end up struck.
            if (last < NumNotes)
                for (int c = 0; c < SongChannels; ++c) song.strikeHeldNote(c, last + 1);
        }
        const SongCopy want = SongCopy::take();
        // Compares index by index so that a failure names its place. Row c + 1 is used for the
        // chords, and the range ends one index past the last step.
        for (size_t a = 0; a < want.arrays.size(); ++a)
            for (int c = 0; c < SongChannels; ++c)
                for (int st = 0; st <= NumNotes + 1; ++st)
                    ASSERT_EQ(after.arrays[a].get(a == 7 ? c + 1 : c, st), want.arrays[a].get(a == 7 ? c + 1 : c, st))
                        << "array " << a << " channel " << c << " index " << st;
    }
}

TEST_F(EditsTest, DuplicateEntryNeedsASelection)
{
    fillMarked(NumNotes);
    const SongCopy before = SongCopy::take();
    // Without a selection there is no pattern to repeat, so neither the song nor the undo state
    // may change.
    SelStart = -1;
    f().DuplicateMelody(true);
    EXPECT_EQ(SongCopy::take(), before);
    EXPECT_FALSE(f().hasEditSnapshot());
    // With a selection it runs over channels 0..7 (UseNoteInstrument 0).
    SelStart = 2;
    MelodyNotes = 1;
    MelodyLoop = 4;
    MelodyLength = 8;
    f().DuplicateMelody(true);
    EXPECT_EQ(CopyFromChannel, 0);
    EXPECT_EQ(CopyToChannel, 7);
    // The selection starts at step 2 and the loop is 4, so the second copy begins at step 6 with
    // the pattern's first note.
    EXPECT_EQ(NoteArray(0, 6), marked(0, 2).note);
    EXPECT_EQ(NoteArray(8, 6), marked(8, 6).note);
    EXPECT_EQ(SelStart, -1);
}

TEST_F(EditsTest, NumberBoxRules)
{
    // "Notes in cycle" never stays above "Cycle Length".
    EXPECT_EQ(f().TxtNt_Change("20", "16"), QString("16"));
    // The handlers store the limited number and not the typed one: 20 notes do not fit in a cycle
    // of 16. They return a text when the limit applies and nullopt when 12 fits.
    EXPECT_EQ(MelodyNotes, 16);
    EXPECT_EQ(f().TxtNt_Change("12", "16"), std::nullopt);
    EXPECT_EQ(MelodyNotes, 12);
    EXPECT_EQ(f().TxtRep_Change("10", "12"), QString("10"));
    // Shortening the cycle to 10 pulls the 12 notes down with it, keeping the notes within the
    // cycle from this side as well.
    EXPECT_EQ(MelodyNotes, 10);
    EXPECT_EQ(MelodyLoop, 10);
    EXPECT_EQ(f().Txtrepeat_Change("20", "16"), QString("16"));
    EXPECT_EQ(f().Txtbeats_Change("abc", "4"), QString("abc"));
    // Text that is no number is given back unchanged but counts as 0, and the notes follow the
    // cycle length down to 0.
    EXPECT_EQ(MelodyLoop, 0);
    EXPECT_EQ(MelodyNotes, 0);
    // "Start at X" 50 while "Total Length" shows 30.
    EXPECT_EQ(f().txtStart_Change("50", "30"), QString("50"));
    // The box counts steps from 1 and the selection from 0, so 50 becomes 49. The total length of
    // 30 is smaller than the start and is raised to 50; a start of 5 leaves it alone.
    EXPECT_EQ(SelStart, 49);
    EXPECT_EQ(MelodyLength, 50);
    EXPECT_EQ(f().txtStart_Change("5", "30"), std::nullopt);
    EXPECT_EQ(SelStart, 4);
    // Numbers outside 16 bits leave the globals.
    f().Txtlen_Change("2.5");
    // Halves go to the even number here too, 2.5 giving 2. The 40000 that follows is above 32767
    // and is ignored, so the 2 stays.
    EXPECT_EQ(MelodyLength, 2);
    f().Txtlen_Change("40000");
    EXPECT_EQ(MelodyLength, 2);
    EXPECT_EQ(f().txtStart_Change("99999", "30"), std::nullopt);
    EXPECT_EQ(SelStart, 4);
}

TEST_F(EditsTest, EditModeAndPointer)
{
    // Pairs of an edit mode and the grid pointer expected with it.
    const int pointers[][2] = {{0, 0}, {1, 5}, {2, 99}};
    for (const auto& p : pointers) {
        f().FunctionBut_Click(p[0]);
        EXPECT_EQ(EditMode, p[0]);
        EXPECT_EQ(view().gridPointer, p[1]);
    }
    f().FunctionBut_Click(3);
    EXPECT_EQ(EditMode, 3);
    EXPECT_EQ(view().gridPointer, 99);
}

} // namespace
