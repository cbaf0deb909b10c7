// Takes as values: pause insertion, the take's song grid, the song file it
// becomes (golden files, read back by the song core), and the slider rules.
#include "synth_test_support.h"

#include "platform/basic.h"
#include "song/composer.h"
#include "song/songfile.h"
#include "song/songstate.h"
#include "synth/slidervalues.h"
#include "synth/take.h"
#include "synth/takesong.h"

#include <QBuffer>

namespace melvora {
namespace {

using takelist::Empty;
using takelist::Rest;

constexpr int LowRow = 91;   // grid row of key 0 (MIDI 36)

// A take of `n` samples of one row with the first key held throughout.
Take held(int row, int n, int firstCount = 1)
{
    Take t;
    for (int i = 0; i < n; ++i) {
        t.rows.push_back(row);
        t.counts.push_back(firstCount + i);
    }
    return t;
}

Take joined(Take a, const Take& b)
{
    a.rows.insert(a.rows.end(), b.rows.begin(), b.rows.end());
    a.counts.insert(a.counts.end(), b.counts.begin(), b.counts.end());
    return a;
}

std::vector<int> repeated(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<int> v;
    for (auto [value, count] : runs) v.insert(v.end(), size_t(count), value);
    return v;
}

QString dataFile(const char* name) { return QStringLiteral(MELVORA_TEST_DATA "/") + QLatin1String(name); }

TEST(TakeLists, PauseInsertionCutsLongRunsByTheLength)
{
    // 40 samples held: the run is samples 1..38 (the last sample of a run is
    // dropped), then the list's empty end item.
    struct Case { double v; int notes; int rests; };
    const Case cases[] = {
        {13, 38, 0},    // K = 49 exceeds the run: all kept
        {10, 37, 1},    // K = N: only the last item becomes a rest
        {5, 18, 20},    // K = 19: about half of it
        {2.5, 9, 29},   // K = 9.5 -> 10 (half to even)
    };
    for (const Case& c : cases) {
        const std::vector<int> L = takelist::insertPauses(held(LowRow, 40), c.v);
        ASSERT_EQ(L.size(), 39u) << c.v;
        EXPECT_EQ(std::count(L.begin(), L.end(), LowRow), c.notes) << c.v;
        EXPECT_EQ(std::count(L.begin(), L.end(), Rest), c.rests) << c.v;
        EXPECT_EQ(L.back(), Empty);
    }
}

TEST(TakeLists, CounterRestartsBecomeRestsAndShortRunsAccumulate)
{
    Take t;
    t.rows = {50, 50, 50, 60, 60, 70};
    t.counts = {1, 2, 1, 0, 0, 0};
    // i=1: run of 50; i=2: count "1" -> rest; i=3,4: 60 run (N=2, short, kept
    // as is); i=5: 70, a note of one sample, kept; i=6: the empty end item.
    EXPECT_EQ(takelist::insertPauses(t, 13), (std::vector<int>{50, Rest, 60, 70, Empty}));
    EXPECT_EQ(takelist::plainList(t), (std::vector<int>{50, Rest, 60, 60, 70, Empty}));
}

TEST(TakeGrid, HeldLowestKeyGivesOneShortNote)
{
    const auto L = takelist::insertPauses(held(LowRow, 40), 2.5);
    EXPECT_EQ(takelist::convertToGrid(L, 2.5, 1000, 0), repeated({{91, 1}, {1091, 7}}));
}

TEST(TakeGrid, TwoNotesAreBothStruckAndTheRestsBetweenThemGo)
{
    // 20 samples of the lowest key, then 20 of row 80 pressed while the
    // first is still held (the counter goes on).
    const Take t = joined(held(LowRow, 20), held(80, 20, 21));
    const auto L = takelist::insertPauses(t, 2.5);
    EXPECT_EQ(takelist::convertToGrid(L, 2.5, 1000, 0), (std::vector<int>{91, 1091, 80, 1080, 1080, 1080}));
}

TEST(TakeGrid, ALegatoChangeOfRowStrikesTheNewNote)
{
    // After a rest, a run of 50s followed directly by a run of 60s.
    const std::vector<int> L = repeated({{Rest, 3}, {70, 3}, {Rest, 1}, {50, 5}, {60, 5}, {Rest, 2}, {Empty, 1}});
    const std::vector<int> g = takelist::convertToGrid(L, 2.5, 1000, 0);
    const auto at60 = std::find(g.begin(), g.end(), 60);
    ASSERT_NE(at60, g.end()) << "the 60 is struck";
    EXPECT_EQ(std::find(g.begin(), g.end(), 50) < at60, true);
    EXPECT_EQ(*(at60 + 1), 1060);
}

TEST(TakeGrid, OctaveShiftIsTakenOffEveryValue)
{
    const Take t = joined(held(LowRow, 20), held(80, 20, 21));
    const auto L = takelist::insertPauses(t, 2.5);
    EXPECT_EQ(takelist::convertToGrid(L, 2.5, 1000, 12), (std::vector<int>{79, 1079, 68, 1068, 1068, 1068}));
}

TEST(TakeGrid, RestRunsAreShortenedOnlyUpToTheSongEnd)
{
    // A note, a long rest run, a note: the rests go, unless the run lies
    // past step NumNotes - 10.
    const std::vector<int> L = repeated({{60, 6}, {Rest, 200}, {70, 6}, {Empty, 1}});
    const auto longSong = takelist::convertToGrid(L, 2.5, 1000, 0);
    const auto shortSong = takelist::convertToGrid(L, 2.5, 10, 0);
    EXPECT_EQ(longSong, (std::vector<int>{60, 1060, 1060, 1060, 1060, Rest, Rest, 70, 1070, 1070, 1070, 1070, 1070}));
    EXPECT_EQ(std::count(shortSong.begin(), shortSong.end(), Rest), 201);
    EXPECT_EQ(shortSong.front(), 60);
    EXPECT_NE(std::find(shortSong.begin(), shortSong.end(), 70), shortSong.end());
}

TEST(TakeGrid, LongTakesAreConvertedWholeAndLongNotesKeepTheirStart)
{
    // A take far past 16-bit sizes: 50 notes of 1,000 samples each; every
    // note is cut short, none loses its start.
    Take t;
    for (int n = 0; n < 50; ++n) {
        const Take one = held(50 + n % 40, 1000, 1);
        t = joined(t, one);
    }
    ASSERT_EQ(t.size(), 50000);
    const auto g = takelist::convertToGrid(takelist::insertPauses(t, 2.5), 2.5, 32000, 0);
    EXPECT_EQ(std::count_if(g.begin(), g.end(), [](int v) { return v >= 0 && v < 1000; }), 50);
}

// Every saved cell is a rest, a note start on the grid or a continuation of
// the note struck before it on the same row.
::testing::AssertionResult gridIsValid(const std::vector<int>& g)
{
    int lastRow = Rest;
    for (size_t s = 0; s < g.size(); ++s) {
        const int v = g[s];
        if (v == Rest) {
            lastRow = Rest;
        } else if (v >= 0 && v <= 127) {
            lastRow = v;
        } else if (v >= 1000 && v <= 1127) {
            if (lastRow != v - 1000)
                return ::testing::AssertionFailure() << "step " << s << ": " << v << " continues row " << lastRow;
        } else {
            return ::testing::AssertionFailure() << "step " << s << " holds " << v;
        }
    }
    return ::testing::AssertionSuccess();
}

Take takeOf(std::vector<int> rows, std::vector<int> counts)
{
    Take t;
    t.rows = std::move(rows);
    t.counts = std::move(counts);
    return t;
}

TEST(TakeGrid, NamedTakesAreStruckWhereThePlayerStruckThem)
{
    struct Case {
        const char* what;
        Take take;
        double C;
        int shift;
        std::vector<int> grid;
        long leftOut;
    };
    const Case cases[] = {
        // The row changes right after the first note: the 52 is a note of its own.
        {"change after the first note", takeOf({91, 80, 80, 52, 52, 52, 52, 52}, {0, 0, 0, 0, 0, 0, 0, 0}), 10, 0,
         {80, 52, 1052}, 0},
        // A shift that moves the second note below row 0 leaves it out whole.
        {"shift off the grid", takeOf({60, 60, 60, 34, 34, 34, 34}, {0, 0, 0, 0, 0, 0, 0}), 10, 36, {24}, 1},
        // A note that follows the opening rest is struck, not continued; the
        // 70 held through the opening is a short note of its own.
        {"note after the opening rest", takeOf({70, 70, 70, 50, 50, 50, 50}, {1, 1, 0, 0, 0, 0, 0}), 2.5, 0,
         {70, 50, 1050, 1050}, 0},
        // Touches of one sample each are notes of one step (never a stray
        // note on the top row).
        {"touches of one sample", takeOf({10, 20, 30}, {0, 0, 0}), 2.5, 0, {20, 30}, 0},
    };
    for (const Case& c : cases) {
        long leftOut = -1;
        const auto g = takelist::convertToGrid(takelist::insertPauses(c.take, c.C), c.C, 1000, c.shift, &leftOut);
        EXPECT_TRUE(gridIsValid(g)) << c.what;
        // Trailing rests are the song's end; compare what sounds.
        std::vector<int> sounding = g;
        while (!sounding.empty() && sounding.back() == Rest) sounding.pop_back();
        std::vector<int> expected = c.grid;
        while (!expected.empty() && expected.back() == Rest) expected.pop_back();
        EXPECT_EQ(sounding, expected) << c.what;
        EXPECT_EQ(leftOut, c.leftOut) << c.what;
    }
}

// The rows of the notes struck in a grid, in order.
std::vector<int> struckRows(const std::vector<int>& g)
{
    std::vector<int> rows;
    for (int v : g)
        if (v >= 0 && v <= 127) rows.push_back(v);
    return rows;
}

// Steps of the note struck at row `row`: its start and its continuations.
long stepsOf(const std::vector<int>& g, int row)
{
    const auto start = std::find(g.begin(), g.end(), row);
    if (start == g.end()) return 0;
    return std::find_if(start + 1, g.end(), [row](int v) { return v != row + 1000; }) - start;
}

TEST(TakeGrid, EveryStruckNoteKeepsAtLeastItsFirstStep)
{
    struct Case {
        const char* what;
        Take take;
        double C;
        std::vector<int> struck;
    };
    const Case cases[] = {
        {"12 samples then 110 at compression 1", joined(held(50, 12), held(60, 110, 13)), 1, {50, 60}},
        {"a short note between long ones", joined(joined(held(50, 30), held(62, 3, 31)), held(64, 30, 34)), 2.5,
         {50, 62, 64}},
        {"a touch of one sample between long notes", joined(joined(held(50, 30), held(62, 1, 31)), held(64, 30, 32)),
         2.5, {50, 62, 64}},
        {"two samples then a long note", joined(held(50, 3), held(60, 30, 4)), 2.5, {50, 60}},
        {"a short note at a tiny compression", joined(held(50, 3), held(60, 30, 4)), 0.01, {50, 60}},
        {"notes at no compression at all", joined(joined(held(50, 20), held(55, 8, 21)), held(60, 20, 29)), 0,
         {50, 55, 60}},
        {"a touch after a restart", takeOf({50, 50, 50, 50, 50, 50, 50, 70, 70, 40}, {1, 2, 3, 4, 5, 6, 7, 1, 2, 0}),
         1, {50, 70, 40}},
    };
    for (const Case& c : cases) {
        const auto g = takelist::convertToGrid(takelist::insertPauses(c.take, c.C), c.C, 1000, 0);
        EXPECT_TRUE(gridIsValid(g)) << c.what;
        EXPECT_EQ(struckRows(g), c.struck) << c.what;
    }
    // The pause of a note never takes steps from the note before it.
    for (const double C : {0.0, 0.01, 0.5, 1.0}) {
        const Take alone = held(50, 40);
        const Take followed = joined(held(50, 40), held(60, 40, 41));
        const long before = stepsOf(takelist::convertToGrid(takelist::insertPauses(alone, C), C, 1000, 0), 50);
        EXPECT_GE(before, 1) << C;
        EXPECT_EQ(stepsOf(takelist::convertToGrid(takelist::insertPauses(followed, C), C, 1000, 0), 50), before) << C;
    }
}

TEST(TakeGrid, ShiftedTakesNearTheGridsEdgesHoldOnlyValidCells)
{
    // Takes that walk over the top and bottom rows of the keyboard with held
    // notes, legato changes, rests and counter restarts, at every shift the
    // keyboard offers towards the edges.
    std::vector<Take> takes;
    for (const int base : {0, 4, 91, 120, 127}) {
        Take t;
        int count = 1;
        for (int n = 0; n < 12; ++n) {
            const int row = std::clamp(base + ((n * 7) % 11) - 5, 0, 127);
            const int len = 1 + (n * 5) % 9;
            for (int i = 0; i < len; ++i) {
                t.rows.push_back(row);
                t.counts.push_back(n % 4 == 3 && i == 0 ? 1 : count);
                ++count;
            }
            if (n % 3 == 2) count = 0;
        }
        takes.push_back(t);
    }
    for (const int shift : {-36, -24, 12, 36})
        for (const double C : {0.0, 1.0, 2.5, 10.0})
            for (size_t k = 0; k < takes.size(); ++k) {
                long leftOut = 0;
                const auto g = takelist::convertToGrid(takelist::insertPauses(takes[k], C), C, 32000, shift, &leftOut);
                EXPECT_TRUE(gridIsValid(g)) << "take " << k << " shift " << shift << " C " << C;
                // What was left out is counted: the unshifted grid has as many
                // note starts as the shifted one plus the notes left out.
                const auto plain = takelist::convertToGrid(takelist::insertPauses(takes[k], C), C, 32000, 0);
                const auto starts = [](const std::vector<int>& v) {
                    return std::count_if(v.begin(), v.end(), [](int x) { return x >= 0 && x <= 127; });
                };
                EXPECT_EQ(starts(plain), starts(g) + leftOut) << "take " << k << " shift " << shift << " C " << C;
            }
}

class TakeSongTest : public test::MelvoraTest {};

TEST_F(TakeSongTest, GoldenFilesReadBackToTheSameSong)
{
    struct Case { const char* file; Take take; int shift; };
    const Case cases[] = {
        {"take_held_note.sng", held(LowRow, 40), 0},
        {"take_two_notes.sng", joined(held(LowRow, 20), held(80, 20, 21)), 12},
    };
    for (const Case& c : cases) {
        const auto grid = takelist::convertToGrid(takelist::insertPauses(c.take, 2.5), 2.5, NumNotes, c.shift);
        const QByteArray bytes = takeSongBytes(grid, 24, 200);
        if (qEnvironmentVariableIsSet("MELVORA_WRITE_GOLDEN")) test::writeFile(dataFile(c.file), bytes);
        EXPECT_EQ(bytes, test::readFile(dataFile(c.file))) << c.file;

        // The song core reads it back: channel 0 holds the take, the
        // instrument on each of its steps, the tempo is the file's.
        Tempo = 100;
        NoteArray.set(3, 5, 60);
        SongFile::load(bytes);
        for (size_t s = 0; s < grid.size(); ++s) {
            EXPECT_EQ(NoteArray.get(0, long(s)), grid[s]) << c.file << " step " << s;
            EXPECT_EQ(NoteInstArray.get(0, long(s)), 24) << c.file << " step " << s;
        }
        EXPECT_EQ(NoteArray.get(0, long(grid.size())), -1);
        EXPECT_EQ(NoteArray.get(3, 5), -1);
        EXPECT_EQ(form1().ChannelInstrument[0], 24);
        EXPECT_EQ(Tempo, 200);
    }
}

TEST(SliderValues, Rules)
{
    struct Case { double p; int tempo; int beats; double speed; double compression; int chord; int strum; };
    const Case cases[] = {
        {0.0, 4, 0, 13, 1, 0, 1},           // the tempo's left end: its first step, never 0
        {1.0, 500, 300, 1, 7, 10, 11},
        {0.5, 248, 150, 7, 4, 5, 6},        // 62.5 -> 62 (half to even)
        {0.75, 376, 225, 4, 5.5, 7, 8},     // 93.75 -> 94
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slidervalue::fileTempo(c.p), c.tempo) << c.p;
        EXPECT_EQ(slidervalue::beatsPerMinute(c.p), c.beats) << c.p;
        EXPECT_DOUBLE_EQ(slidervalue::playingSpeed(c.p), c.speed) << c.p;
        EXPECT_DOUBLE_EQ(slidervalue::pauseLength(c.p), c.speed) << c.p;
        EXPECT_DOUBLE_EQ(slidervalue::compression(c.p), c.compression) << c.p;
        EXPECT_EQ(slidervalue::chordType(c.p), c.chord) << c.p;
        EXPECT_EQ(slidervalue::strumDelay(c.p), c.strum) << c.p;
    }
    // Texts the recorder and the tempos refuse or hold up.
    EXPECT_EQ(slidervalue::sampleIntervalMs("0"), 1.0);
    EXPECT_EQ(slidervalue::sampleIntervalMs("x"), 1.0);
    EXPECT_EQ(slidervalue::sampleIntervalMs("7.5"), 7.5);
    EXPECT_EQ(slidervalue::songTempo("0"), std::nullopt);
    EXPECT_EQ(slidervalue::songTempo("200"), 200);
    EXPECT_EQ(slidervalue::songTempo("0.5"), std::nullopt);   // 0 by half to even
    EXPECT_EQ(slidervalue::metronomeTempo("0.6"), 1);
    EXPECT_EQ(slidervalue::metronomeTempo(""), std::nullopt);
    EXPECT_EQ(slidervalue::octaveTip(0, 110, 10), " Oct  -6");
    EXPECT_EQ(slidervalue::octaveTip(105, 110, 10), " Oct  5");
}

} // namespace
} // namespace melvora
