// Chords as the MIDI export writes them and as playback sounds them: a
// note's chord is the chord type of the step where it starts and lasts as
// long as the note, whatever its held steps are marked with. Songs marked the
// way earlier versions left them (a chord marked only where the note starts,
// held steps marked with another chord type, marks on held steps only) export
// what they play.
#include "songplay_fixture.h"

#include <functional>
#include <map>
#include <vector>

#include "note_spans.h"
#include "platform/folders.h"
#include "song/composer.h"
#include "song/songfile.h"
#include "song/songstate.h"

namespace melvora {
namespace {

class ChordExportTest : public test::SongPlayFixture {
protected:
    test::FakeComposerView& playView() override { return view_; }
    void SetUp() override
    {
        SongPlayFixture::SetUp();
        CurrentFileName = joinPath(folder(), QStringLiteral("chords.mid"));
    }
    // The song as its file reads back, exported, and played from the start.
    std::vector<test::NoteSpan> exported()
    {
        const QByteArray text = SongFile::toBytes();
        SongFile::load(text);
        form1().MidiFile();
        return test::fileNotes(test::readFile(CurrentFileName));
    }
    std::vector<test::NoteSpan> played()
    {
        midi().clear();
        form1().PlayAndStop_Click(0);
        return test::sentNotes(midi());
    }
    test::FakeComposerView view_;
};

constexpr double Step = 0.15;   // a step at Tempo 100

TEST_F(ChordExportTest, EveryToneOfAChordMarkedAtItsStartLastsTheWholeNote)
{
    note(0, 0, 60, 3);              // key 67, steps 0..3
    PolyArray(1, 0) = 1;            // Major, marked where the note starts only
    note(0, 5, 62);                 // a single note after it
    form1().HighestChordChannel = 0;
    const std::vector<test::NoteSpan> expected = {
        {67, 0, 4 * Step}, {71, 0, 4 * Step}, {74, 0, 4 * Step}, {79, 0, 4 * Step}, {65, 5 * Step, 6 * Step}};
    const auto file = exported();
    EXPECT_TRUE(test::sameNotes(file, expected));
    EXPECT_TRUE(test::sameNotes(played(), file));
}

// Each song is marked as an earlier version may have saved it; what the file
// holds is what playback sounds.
TEST_F(ChordExportTest, SongsOfEveryMarkingExportWhatTheyPlay)
{
    struct Case {
        const char* what;
        std::function<void()> song;
        size_t notes;   // notes heard
    };
    const Case cases[] = {
        {"chord marked at the start only", [] {
             note(0, 2, 60, 5);
             PolyArray(1, 2) = 2;
         }, 4},
        {"held steps marked with another chord type", [] {
             note(0, 0, 60, 4);
             PolyArray(1, 0) = 1;
             for (int s = 1; s <= 4; ++s) PolyArray(1, s) = 6;
         }, 4},
        {"marks on the held steps only: a single note", [] {
             note(0, 0, 60, 4);
             for (int s = 1; s <= 4; ++s) PolyArray(1, s) = 1;
         }, 1},
        {"part of the held steps marked", [] {
             note(0, 0, 60, 5);
             PolyArray(1, 0) = PolyArray(1, 1) = PolyArray(1, 3) = 3;
         }, 4},
        {"chord notes struck one after another", [] {
             note(0, 0, 60, 1);
             note(0, 2, 60, 2);
             note(0, 5, 55, 0);
             PolyArray(1, 0) = PolyArray(1, 2) = PolyArray(1, 5) = 1;
         }, 12},
        {"chord rows hold notes of the song: tones on the root's channel", [] {
             note(0, 0, 60, 3);
             PolyArray(1, 0) = 1;
             note(2, 6, 70);
         }, 5},
        {"chords of two channels at once", [] {
             form1().HighestChordChannel = 2;
             note(0, 0, 60, 3);
             note(1, 1, 50, 4);
             PolyArray(1, 0) = 1;
             PolyArray(2, 1) = 2;
         }, 8},
        {"chords on a channel above the highest one marked since the song was read", [] {
             form1().HighestChordChannel = 0;
             note(3, 1, 60, 2);
             PolyArray(4, 1) = 1;
         }, 4},
        {"tones in the row of a channel marked as chords all along stay tones", [] {
             note(0, 0, 60, 2);
             PolyArray(1, 0) = 1;
             for (int s = 0; s <= 8; ++s) PolyArray(3, s) = 1;   // channel 2, which holds no notes
         }, 4},
        {"a chord on the top keys keeps the tones that exist", [] {
             note(0, 0, 8, 2);    // key 119: +4 and +7 exist, +12 does not
             PolyArray(1, 0) = 1;
         }, 3},
        {"an octave combo on the bottom keys has no tone below key 0", [] {
             note(0, 0, 120, 1);  // key 7: -12 does not exist
             PolyArray(1, 0) = 6;
         }, 1},
        {"a three-octave combo on the bottom keys keeps the tone above", [] {
             note(0, 0, 125, 2);  // key 2: -12 does not exist, +12 does
             PolyArray(1, 0) = 7;
         }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form1().ClearNoteArrays();
        form1().HighestChannel = 1;
        form1().HighestChordChannel = 1;
        c.song();
        const auto file = exported();
        EXPECT_EQ(file.size(), c.notes) << qPrintable(test::describe(file));
        for (const test::NoteSpan& n : file) EXPECT_GT(n.off, n.on) << n.key;
        EXPECT_TRUE(test::sameNotes(played(), file));
    }
}

// Cells a song file may hold that name no key (rows past 127, held values
// whose row is past it, a negative value): playback sounds no root there,
// and the file holds what playback sounds, every note-on ended by a note-off
// of its own key on its own channel.
TEST_F(ChordExportTest, RowsWithoutAKeyLeaveNoNoteSounding)
{
    struct Case {
        const char* what;
        std::vector<int> cells;   // channel 0 from step 0
        int chord;                // chord type at step 0
        size_t notes;             // notes heard
        bool played;              // playback ends its notes as the file does
    };
    // Where a held cell names another row than the note it holds, playback
    // looks for that row's note to end; the file ends the note that sounds.
    const Case cases[] = {
        {"row 128 struck and held", {128, 1128, 1128}, 0, 0, true},
        {"row 200 after a note", {60, 1060, 200, 1200}, 0, 1, true},
        {"a held 1200 after a note: the note ends as it sounded", {60, 1200, 1200, -1, 62}, 0, 2, false},
        {"a held 5000 after row 200", {200, 5000, 5000, -1, 62}, 0, 1, true},
        {"a held 5000 after a note", {60, 5000, -1}, 0, 1, false},
        {"-2 between two notes", {60, -2, 62, -2}, 0, 2, true},
        {"a chord on row 130: its tones on real keys sound, the root does not", {130, 1130, 1130}, 1, 3, true},
        {"a chord on row 200: no tone has a key", {200, 1200}, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form1().ClearNoteArrays();
        form1().HighestChannel = 1;
        form1().HighestChordChannel = 1;
        for (size_t s = 0; s < c.cells.size(); ++s) {
            NoteArray(0, static_cast<long>(s)) = static_cast<int16_t>(c.cells[s]);
            NoteInstArray(0, static_cast<long>(s)) = 0;
        }
        NoteArray(1, 12) = 40;   // a note after them: the song reaches past every cell
        ChannelInUse[0] = ChannelInUse[1] = -1;
        PolyArray(1, 0) = static_cast<int16_t>(c.chord);
        const auto file = exported();
        std::map<std::pair<int, int>, int> open;   // (channel, key) -> note-ons not yet ended
        for (const auto& [t, status, key, velocity] : test::fileNoteEvents(test::readFile(CurrentFileName))) {
            auto& n = open[{status & 0x0F, key}];
            if ((status & 0xF0) == 0x90 && velocity > 0) {
                ++n;
            } else {
                EXPECT_GT(n, 0) << "a note-off of key " << key << " that no note-on sounded, at " << t << " s";
                --n;
            }
        }
        for (const auto& [where, n] : open) EXPECT_EQ(n, 0) << "key " << where.second << " left sounding";
        EXPECT_EQ(file.size(), c.notes + 1) << qPrintable(test::describe(file));
        for (const test::NoteSpan& n : file) EXPECT_GT(n.off, n.on) << n.key;
        if (c.played) {
            EXPECT_TRUE(test::sameNotes(played(), file));
        }
    }
}

} // namespace
} // namespace melvora
