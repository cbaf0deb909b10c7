// Chords as the MIDI export writes them and as playback sounds them: a
// note's chord is the chord type of the step where it starts and lasts as
// long as the note, whatever its held steps are marked with. Songs marked the
// way earlier versions left them (a chord marked only where the note starts,
// held steps marked with another chord type, marks on held steps only) export
// what they play.
#include "songplay_fixture.h"

#include <functional>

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

} // namespace
} // namespace melvora
