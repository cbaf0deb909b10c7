/*
 * Tests how a song becomes .sng text and how such text becomes a song again, from exact bytes up
 * to saving and opening through form1(). The song lives in globals such as NoteArray, Tempo and
 * SongLength, with channel instruments in form1() and the measure in frmsetupValues(), so a test
 * fills these, writes or loads, then compares them. A text may lack some sections, and loading it
 * then leaves the matching values as they were. The table-driven load tests therefore reset all
 * three places before each case.
 */
#include "song/composer.h"
#include "song/setupvalues.h"
#include "song/songfile.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace melvora;
using namespace melvora::test;

namespace {

QString dataFile(const char* name)
{
    // The macro must expand to a string literal, because it is joined to "/" by literal
    // concatenation at compile time.
    return QStringLiteral(MELVORA_TEST_DATA "/") + QLatin1String(name);
}

// The song kept in tests/data/full_layout.sng.
void buildGoldenSong()
{
    // Step 0 strikes 67, step 1 holds it as 1067 (1000 added), step 2 is empty and step 3 strikes
    // 60. The instrument row has 0 where the note is -1.
    const int ch0[] = {67, 1067, -1, 60};
    const int in0[] = {24, 24, 0, 24};
    for (int s = 0; s < 4; ++s) {
        NoteArray(0, s) = ch0[s];
        NoteInstArray(0, s) = in0[s];
    }
    NoteArray(1, 5) = 0;        // a struck note on row 0
    NoteInstArray(1, 5) = 40;
    NoteArray(8, 2) = 55;
    NoteInstArray(8, 2) = 131;
    auto& inst = form1().ChannelInstrument;
    inst.fill(0);
    inst[0] = 24;
    inst[1] = 40;
    inst[8] = 131;
    PolyArray(1, 3) = 1;
    // Effect rows are written from step 1 on, so the effect values sit at later steps. One at step
    // 0 would not reach the file, and the read-back comparison would fail.
    NoteVolArray(0, 1) = 100;
    NoteVolArray(0, 4) = 90;
    NotePanArray(8, 3) = 20;
    Tempo = 120;
    frmsetupValues().setTxtMeter(QStringLiteral("4"));
    frmsetupValues().setNoteX(QStringLiteral("4"));
    frmsetupValues().setTxBeats(QStringLiteral("16"));
    Tempo = 120;
}

// The part of the song state that can be compared in one go. It leaves out ChannelInUse,
// SongLength and the measure, so tests that care about those check them separately.
struct Snapshot {
    SongArray notes, inst, vol, mod, pan, rev, cho, poly;
    std::array<int16_t, ChannelCount> channelInst;
    int tempo;
    static Snapshot take()
    {
        // The values are matched to the fields by position. The eight arrays share one type, so
        // the compiler would not notice two of them swapped.
        return {NoteArray, NoteInstArray, NoteVolArray, NoteModArray, NotePanArray,
                NoteReverbArray, NoteChorusArray, PolyArray, form1().ChannelInstrument, Tempo};
    }
    bool operator==(const Snapshot&) const = default;
};

// Every line gets a CRLF, the last one included, as in a written song.
QByteArray lines(std::initializer_list<const char*> l)
{
    QByteArray out;
    for (const char* s : l) out += QByteArray(s) + "\r\n";
    return out;
}

class SongFileTest : public MelvoraTest {};

} // namespace

TEST_F(SongFileTest, WritesTheFullLayoutByteForByte)
{
    buildGoldenSong();
    const QByteArray written = SongFile::toBytes();
    const QByteArray golden = readFile(dataFile("full_layout.sng"));
    // Stops here if the expected data is missing, so that the failure names the cause instead of
    // showing a byte difference.
    ASSERT_FALSE(golden.isEmpty());
    // 13 channels with 2 lines each make 26, the channel instruments 1, the chords a heading and 9
    // rows, the five effects a heading and 13 rows each (70), and tempo and measure 4: 26 + 1 + 10
    // + 70 + 4 = 111.
    EXPECT_EQ(written.count("\r\n"), 111);
    EXPECT_EQ(written, golden);
}

TEST_F(SongFileTest, EmptySongIs111LinesOfDefaults)
{
    // Splitting at LF alone keeps the CR on each piece, so the expected texts below also check the
    // line ends.
    const QList<QByteArray> l = SongFile::toBytes().split('\n');
    ASSERT_EQ(l.size(), 112);   // 111 lines and the empty rest after the last LF
    EXPECT_EQ(l[0], "-1\r");
    EXPECT_EQ(l[1], "0\r");
    EXPECT_EQ(l[28], "0,0\r");       // chord row 0: indexes 0 and 1
    EXPECT_EQ(l[38], "127\r");       // first volume row: index 1
    EXPECT_EQ(l[107], "Tempo=100\r");
}

TEST_F(SongFileTest, FullSongAtTheLastStepLeavesOutIndexesBeyondIt)
{
    // The argument is the last step, not a count: steps 0 to 40 give 41 cells per channel.
    sizeSongArrays(40);
    // A note on the very last step is the edge case. Chord and effect rows otherwise run one step
    // past the note rows, and here that would be step 41, which has no cell.
    NoteArray(3, 40) = 70;
    const QList<QByteArray> l = SongFile::toBytes().split('\n');
    EXPECT_EQ(l[6].count(',') + 1, 41);    // notes of channel 3: steps 0..40
    EXPECT_EQ(l[28].count(',') + 1, 41);   // chord row: 0..40 (M + 1 left out)
    EXPECT_EQ(l[38].count(',') + 1, 40);   // effect row: 1..40
}

TEST_F(SongFileTest, ReadsBackTheGoldenFileToTheSameArrays)
{
    buildGoldenSong();
    const Snapshot expected = Snapshot::take();
    resetSongState();
    resetFrmsetupValues();
    // Puts a wrong instrument in place, so the comparison can pass only if loading brings 24 back.
    form1().ChannelInstrument[0] = 7;
    const QString path = folder() + QStringLiteral("/golden.sng");
    // Works on a copy in the test's own folder, which leaves the kept data file out of reach of
    // the program.
    ASSERT_TRUE(QFile::copy(dataFile("full_layout.sng"), path));
    form1().OpenPoliFile(path);
    EXPECT_TRUE(Snapshot::take() == expected);
    EXPECT_EQ(frmsetupValues().TxBeats(), "16");
    EXPECT_EQ(frmsetupValues().TxtMeter(), "4");
    EXPECT_EQ(frmsetupValues().NoteX(), "4");
    EXPECT_EQ(frmsetupValues().TempoLabel(), "120");
    // The latest note is the 0 that channel 1 has at step 5, so the length is 5 + 1. If 0 were
    // taken for an empty cell, the last note would be channel 0's at step 3 and the length 4.
    EXPECT_EQ(SongLength, 6);
    // A note on row 0 marks its channel in use.
    EXPECT_EQ(ChannelInUse[1], -1);
    // The export's first chord row stays as the composer keeps it.
    EXPECT_EQ(form1().HighestChannel, 1);
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(SongFileTest, SavePoliFileWritesTheFileAndReplacesAnOldOne)
{
    buildGoldenSong();
    CurrentFileName = folder() + QStringLiteral("/song.sng");
    // The old content is longer than the new song, so a save that overwrote it without shortening
    // the file would leave a tail of x behind.
    ASSERT_TRUE(writeFile(CurrentFileName, QByteArray(5000, 'x')));
    form1().SavePoliFile();
    EXPECT_EQ(readFile(CurrentFileName), readFile(dataFile("full_layout.sng")));
    // The folder holds just the song afterwards: no temporary or backup file stays behind.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"song.sng"});
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(SongFileTest, SavePoliFileWithNoNameWritesNothing)
{
    // With no file name set, saving does nothing and shows no message either.
    form1().SavePoliFile();
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(SongFileTest, FailedSaveIsReported)
{
    // The folder "missing" does not exist, so the file cannot be created there.
    CurrentFileName = folder() + QStringLiteral("/missing/song.sng");
    form1().SavePoliFile();
    // An assertion that ends the test, because the next line indexes the first message.
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains("could not be saved"));
    EXPECT_FALSE(QFile::exists(CurrentFileName));
}

TEST_F(SongFileTest, FailedSaveKeepsTheOldFile)
{
    // A file-size limit makes the write fail part-way (for the superuser too).
    CurrentFileName = folder() + QStringLiteral("/song.sng");
    ASSERT_TRUE(writeFile(CurrentFileName, "old song"));
    // 200 values of "60" with their commas take about 600 bytes, so the first line alone goes past
    // the 256-byte limit set below.
    for (int s = 0; s < 200; ++s) NoteArray(0, s) = 60;
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Lowers the soft limit alone. The hard limit stays, which lets the process raise the soft one
    // again afterwards.
    small.rlim_cur = 256;
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it turns
    // into an ordinary write error that the save can report. It has to be ignored before the limit
    // is lowered.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    form1().SavePoliFile();
    // The limit is lifted before any check runs, since it holds for the whole process and would
    // also cut off other files, such as a test log.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(readFile(CurrentFileName), "old song");
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains("could not be saved"));
    // The half-written attempt must not stay in the folder next to the old song.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"song.sng"});
}

TEST_F(SongFileTest, DeviceThatRefusesBytesIsAnError)
{
    // A buffer opened for reading refuses every write, which gives a failing device without
    // touching the disk.
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    QString error;
    EXPECT_FALSE(SongFile::write(readOnly, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SongFileTest, UnreadableFileLeavesTheSongUntouched)
{
    NoteArray(0, 3) = 60;
    ChannelInUse[0] = -1;
    Tempo = 90;
    const Snapshot before = Snapshot::take();
    // Two ways to fail: a path with no file, and a path that exists but is a folder.
    for (const QString& path : {folder() + QStringLiteral("/nothere.sng"), folder()}) {
        // Cleared in each round so that the count of 1 below belongs to this path alone.
        msgs().clear();
        form1().OpenPoliFile(path);
        EXPECT_TRUE(Snapshot::take() == before) << path.toStdString();
        ASSERT_EQ(msgs().shown().size(), 1u) << path.toStdString();
        EXPECT_TRUE(msgs().shown()[0].text.contains("could not be opened"));
    }
    // Snapshot does not cover the in-use flags, so this one is checked by hand.
    EXPECT_EQ(ChannelInUse[0], -1);
}

TEST_F(SongFileTest, ReadsTheDemoLayout)
{
    // The volume and the meter are set beforehand because this layout carries neither. Both must
    // survive the load, as checked further down.
    NoteVolArray(0, 1) = 50;
    frmsetupValues().setTxtMeter(QStringLiteral("3"));
    const QString path = folder() + QStringLiteral("/101.sng");
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/demo/101.sng"), path));
    form1().OpenPoliFile(path);
    EXPECT_EQ(Tempo, 70);
    EXPECT_EQ(frmsetupValues().TempoLabel(), "70");
    EXPECT_EQ(NoteArray(0, 0), 60);
    // 1067 is a held 67. It sits on the last used step, 36, so the song length below is 36 + 1 =
    // 37.
    EXPECT_EQ(NoteArray(0, 36), 1067);
    EXPECT_EQ(NoteArray(0, 37), -1);
    EXPECT_EQ(NoteInstArray(0, 36), 24);
    const int16_t line28[] = {24, 24, 24, 0, 0, 0, 0, 0, 128, 0, 128, 0, 0};
    for (int c = 0; c < 13; ++c) EXPECT_EQ(form1().ChannelInstrument[c], line28[c]) << c;
    EXPECT_EQ(NoteVolArray(0, 1), 50);     // effects as they were
    EXPECT_EQ(frmsetupValues().TxtMeter(), "3");
    EXPECT_EQ(SongLength, 37);
}

TEST_F(SongFileTest, OpenPoliFileShowsTheGridsAfterDrawingBoth)
{
    const QString path = folder() + QStringLiteral("/101.sng");
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/demo/101.sng"), path));
    form1().OpenPoliFile(path);
    const QStringList& calls = view().calls;
    ASSERT_GE(calls.size(), 3);
    // Looks at the end of the call list alone, so earlier drawing is free to change. The repaint
    // has to come last, or the grids would show before both were drawn.
    EXPECT_EQ(calls.mid(calls.size() - 3), (QStringList{"DrawNoteArray", "DrawBeatArray", "repaintGrids"}));
}

TEST_F(SongFileTest, ReadsTheSectionLayout)
{
    // This layout brings chords and volumes but no measure; OlderFilesOpenAsTheyAlwaysDid checks
    // that the program's measure stays.
    const QString path = folder() + QStringLiteral("/take.sng");
    ASSERT_TRUE(QFile::copy(dataFile("section_layout.sng"), path));
    form1().OpenPoliFile(path);
    EXPECT_EQ(Tempo, 120);
    EXPECT_EQ(NoteArray(0, 2), 62);
    EXPECT_EQ(form1().ChannelInstrument[0], 30);
    EXPECT_EQ(PolyArray(1, 1), 2);
    EXPECT_EQ(NoteVolArray(0, 1), 90);
    EXPECT_EQ(NoteVolArray(0, 3), 70);
}

TEST_F(SongFileTest, LoadRules)
{
    // The text goes straight to SongFile::load, without a file or message. The check takes no
    // arguments and reads the song globals.
    struct Case {
        const char* name;
        QByteArray text;
        std::function<void()> check;
    };
    // Empty note and instrument lines for channels 1 to 12. A case puts channel 0's two lines in
    // front to complete the 13 pairs.
    QByteArray pairs;
    for (int c = 1; c < 13; ++c) pairs += "-1\r\n0\r\n";
    // A single 0 per row is enough here: 9 chord rows, then 13 rows under each effect heading.
    QByteArray sections = "Polyphonics\r\n" + QByteArray("0\r\n").repeated(9);
    for (const char* h : {"Volume", "Modulation_Change", "Pan_Change", "Reverb_Change", "Chorus_Change"})
        sections += QByteArray(h) + "\r\n" + QByteArray("0\r\n").repeated(13);
    const QByteArray channelLine = "24,0,0,0,0,0,0,0,0,0,0,0,0\r\n";
    // After the pairs, a text can go on with a bare tempo line or directly with the channel
    // instruments and the headed sections. The tempo rules differ: the bare 500 is cut to 400,
    // while "Tempo=500" is taken as it stands.
    const Case cases[] = {
        {"bare tempo above 400 gives 400", "60\r\n24\r\n" + pairs + " 500 \r\n",
         [] { EXPECT_EQ(Tempo, 400); }},
        {"key tempo has no limit",
         "60\r\n24\r\n" + pairs + channelLine + sections + lines({"Tempo=500"}),
         [] { EXPECT_EQ(Tempo, 500); }},
        {"empty value is a note at 0", "60,,62\r\n24\r\n" + pairs,
         [] { EXPECT_EQ(NoteArray(0, 1), 0); EXPECT_EQ(NoteArray(0, 2), 62); }},
        {"ends after the channel lines: instruments from step 0", "60\r\n24\r\n" + pairs,
         [] { EXPECT_EQ(form1().ChannelInstrument[0], 24); EXPECT_EQ(form1().ChannelInstrument[5], 0); EXPECT_EQ(Tempo, 100); }},
        {"tempo after the measure lines is not read",
         "60\r\n24\r\n" + pairs + channelLine + sections
             + lines({"Notes per measure=12", "Beats per measure=3", "Note Value=4", "Tempo=50"}),
         [] { EXPECT_EQ(Tempo, 100); }},
        {"truncated file leaves the missing rows empty", "60,61\r\n24,24\r\n62",
         [] {
             // The text breaks off right after 62 with no line end, and the line still counts as
             // channel 1's notes.
             EXPECT_EQ(NoteArray(1, 0), 62);
             EXPECT_EQ(NoteArray(2, 0), -1);   // not a repeat of the last line
             EXPECT_EQ(NoteInstArray(1, 0), 0);
         }},
        {"garbage, exponents, huge values, decimals",
         "2.5,3.5,1e2,99999,abc,-,&H10, 7x,1e400\r\n" + QByteArray("\x01\xff\x00,5", 6) + "\r\n" + pairs,
         [] {
             // Halves round to the even number, so 2.5 gives 2 and 3.5 gives 4. 1e2 is 100, &H10
             // is hexadecimal 16, and " 7x" gives its leading 7. Text without a number gives 0,
             // whereas 99999 and 1e400 do not fit a cell and leave it at -1.
             const int expect[] = {2, 4, 100, -1, 0, 0, 16, 7, -1};
             for (int s = 0; s < 9; ++s) EXPECT_EQ(NoteArray(0, s), expect[s]) << s;
             // The first field is three bytes that form no number. The length of 6 given above
             // also takes in the literal's closing NUL, so the second field is 5 and a NUL, which
             // still reads as 5.
             EXPECT_EQ(NoteInstArray(0, 0), 0);
             EXPECT_EQ(NoteInstArray(0, 1), 5);
         }},
        {"over-long line fills to the last step only",
         [] { QByteArray l; for (int i = 0; i < 1500; ++i) l += (i ? ",60" : "60"); return l + "\r\n"; }(),
         [] { EXPECT_EQ(NoteArray(0, NumNotes), 60); }},
        {"NUL padding after the channel line is ignored",
         "60\r\n24\r\n" + pairs + " 70 \r\n24,0,0,0,0,0,0,0,0,0,0,0,0\r\n" + QByteArray(2, '\0'),
         [] { EXPECT_EQ(Tempo, 70); EXPECT_EQ(PolyArray(0, 0), 0); }},
        {"percussion instruments make the beat grid tall", "-1\r\n0\r\n" + [] {
             QByteArray p;
             // Channel 9 is the only one with a note, 55 played on instrument 128.
             for (int c = 1; c < 13; ++c) p += (c == 9) ? "55\r\n128\r\n" : "-1\r\n0\r\n";
             return p;
         }(),
         [] { EXPECT_EQ(form1().view().beatboxHeight(), 24); EXPECT_EQ(form1().HighestChannel, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the resets a value would leak into the next case: the tempo of 500 from one text
        // would still be there when a later text has no tempo and expects 100.
        resetSongState();
        resetForm1();
        resetFrmsetupValues();
        SongFile::load(c.text);
        c.check();
    }
}

TEST_F(SongFileTest, RunsOfOneValueAreReadFieldByField)
{
    // The untouched cells of a row are one value over and over; the reader
    // takes such runs in whole stretches. What it stores must be what each
    // field says, wherever a run breaks, ends or meets the row's end.
    const auto run = [](const char* field, int n) {
        QByteArray r;
        for (int i = 0; i < n; ++i) r += (i ? "," : "") + QByteArray(field);
        return r;
    };
    struct Case {
        const char* name;
        QByteArray row;                          // channel 0's notes
        // Picked cells, mostly the first and last of a run and the one just after it, where a
        // wrong stretch length would show.
        std::vector<std::pair<int, int>> cells;  // step, value expected
    };
    // In the full-parse case, 30 values fill steps 0 to 29, 1060.5 at step 30 rounds to the even
    // 1060, and the next run fills 31 to 60. The lone "-" at step 61 gives 0, and the run of -1
    // covers 62 to 70. 40000 is above the 16-bit limit of 32767, so those cells stay at -1.
    const Case cases[] = {
        {"a run fills its cells, the rest stays clear", run("0", 300), {{0, 0}, {150, 0}, {299, 0}, {300, -1}}},
        {"a run broken by another value", run("7", 100) + ",8," + run("7", 50),
         {{0, 7}, {99, 7}, {100, 8}, {101, 7}, {150, 7}, {151, -1}}},
        {"a run of values too large for a cell stores none", run("40000", 40) + ",5", {{0, -1}, {39, -1}, {40, 5}}},
        {"a field read by the full parse inside a run", run("1060", 30) + ",1060.5," + run("1060", 30) + ",-," + run("-1", 9),
         {{29, 1060}, {30, 1060}, {31, 1060}, {60, 1060}, {61, 0}, {62, -1}, {70, -1}}},
        {"runs of every field length", run("5", 33) + "," + run("-12", 17) + "," + run("123", 21) + "," + run("-1234", 13) + "," + run("12345", 11),
         {{0, 5}, {32, 5}, {33, -12}, {49, -12}, {50, 123}, {70, 123}, {71, -1234}, {83, -1234}, {84, 12345}, {94, 12345}, {95, -1}}},
        {"a run that ends the line without a comma", run("64", 12), {{11, 64}, {12, -1}}},
        {"a run longer than the song fills to its last step", run("3", 2000), {{0, 3}, {999, 3}, {1000, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        resetForm1();
        resetFrmsetupValues();
        // With 1000 as the last step, the run of 300 ends inside the row and the run of 2000 goes
        // past its end.
        sizeSongArrays(1000);
        SongFile::load(c.row + "\r\n24\r\n");
        for (const auto& [step, value] : c.cells) EXPECT_EQ(NoteArray(0, step), value) << "step " << step;
        // Even the over-long run must not make the array grow.
        EXPECT_EQ(NoteArray.lastStep(), 1000);
        EXPECT_EQ(NoteInstArray(0, 0), 24);   // the next line is read as the next row
    }
}

TEST_F(SongFileTest, RandomBytesNeverCrash)
{
    // A fixed seed yields the same bytes on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps around, which the language defines.
    uint32_t seed = 12345;
    for (int round = 0; round < 50; ++round) {
        QByteArray junk;
        for (int i = 0; i < 4000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The pool favours digits, commas, signs and line ends, so much of the junk gets past
            // the first checks and into number parsing. The NUL and the 0xff byte are part of it.
            const char pool[] = "0123456789,,,--\r\n\n.eE+ =xTempo=\0\xff";
            // The size less 1 drops the literal's closing NUL and keeps the one inside. The shift
            // uses the upper bits, since the low bits of such a generator repeat after few steps.
            junk += pool[(seed >> 16) % (sizeof(pool) - 1)];
        }
        // No reset between rounds, so each load also starts from whatever the previous junk left
        // behind.
        SongFile::load(junk);
        // Whatever was read, the song stays in shape for the program.
        EXPECT_EQ(NoteArray.channels(), ChannelCount);
        // Note and effect arrays must keep the same last step as NumNotes, since the program uses
        // one step range for all of them.
        EXPECT_EQ(NoteArray.lastStep(), NumNotes);
        EXPECT_EQ(NoteVolArray.lastStep(), NumNotes);
        EXPECT_EQ(PolyArray.channels(), ChannelCount + 1);
        EXPECT_GE(NumNotes, 1);
        EXPECT_GE(SongLength, 0);
        // The length is the last used step plus 1, so a note on step NumNotes gives NumNotes + 1.
        EXPECT_LE(SongLength, NumNotes + 1);
        EXPECT_GE(Tempo, -32768);
        EXPECT_LE(Tempo, 32767);
    }
}

namespace {

// The three measure values of the setup window: beats, note value, steps.
struct Measure {
    // Kept as text because the setup window takes and returns text.
    const char* beats;
    const char* noteValue;
    // These go to TxBeats, while beats goes to TxtMeter; the field names and the setter names do
    // not line up.
    const char* steps;
};

// Sets the measure as the user leaves it: the time signature first (whose
// handlers derive the steps), then the steps the user chose.
void setMeasure(const Measure& m)
{
    SetupValues& v = frmsetupValues();
    v.setTxtMeter(QLatin1String(m.beats));
    v.setNoteX(QLatin1String(m.noteValue));
    // Has to stay last. For 4/4 at 8 steps, setting the meter afterwards could put the derived 16
    // in place of the chosen 8.
    v.setTxBeats(QLatin1String(m.steps));
}

::testing::AssertionResult measureIs(const Measure& m)
{
    const SetupValues& v = frmsetupValues();
    // Compares the window's texts and also NotesPerMeasure, so a load that updates the window but
    // not the song's own number fails.
    if (v.TxtMeter() == QLatin1String(m.beats) && v.NoteX() == QLatin1String(m.noteValue)
        && v.TxBeats() == QLatin1String(m.steps) && NotesPerMeasure == QByteArray(m.steps).toInt())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "measure " << v.TxtMeter().toStdString() << "/" << v.NoteX().toStdString()
                                         << " at " << v.TxBeats().toStdString() << " steps, NotesPerMeasure "
                                         << NotesPerMeasure << "; expected " << m.beats << "/" << m.noteValue
                                         << " at " << m.steps;
}

} // namespace

TEST_F(SongFileTest, ASongReopensWithTheMeasureItWasSavedWith)
{
    // Measures a song can be saved with: 6/8 at 12 steps (two dotted
    // quarters of 6 steps), the setup's own rule for other meters, and
    // steps the user chose on the notes-per-measure slider.
    const Measure saved[] = {
        {"6", "8", "12"}, {"6", "8", "16"}, {"4", "4", "16"}, {"3", "4", "12"},
        {"7", "8", "14"}, {"4", "4", "8"},  {"2", "2", "4"},  {"12", "8", "24"},
    };
    // Whatever measure the program holds when the file is opened.
    const Measure before[] = {{"4", "4", "16"}, {"6", "8", "16"}, {"3", "4", "12"}, {"5", "4", "10"}};
    // The song file, and the undo snapshot of the active channel, which
    // carries the same key lines.
    enum class Way { SongFile, UndoSnapshot };
    // Two ways, 8 saved measures and 4 measures at opening give 64 rounds, each from a fresh
    // state.
    for (const Way way : {Way::SongFile, Way::UndoSnapshot}) {
        for (const Measure& s : saved) {
            for (const Measure& b : before) {
                SCOPED_TRACE(::testing::Message() << (way == Way::SongFile ? "song file " : "undo snapshot ") << s.beats
                                                  << "/" << s.noteValue << " at " << s.steps << ", opened in "
                                                  << b.beats << "/" << b.noteValue << " at " << b.steps);
                resetSongState();
                resetForm1();
                resetFrmsetupValues();
                // Notes on steps 0, 3, 6 up to 45 with pitch 60 + step % 12: step 0 has 60, and
                // step 45 has 60 + 9 = 69, the two values checked below.
                for (int st = 0; st < 48; st += 3) {
                    NoteArray(0, st) = static_cast<int16_t>(60 + st % 12);
                    NoteInstArray(0, st) = 24;
                }
                setMeasure(s);
                // Confirms the starting point, so a failure further down is about saving or
                // loading and not about setting the measure.
                ASSERT_TRUE(measureIs(s));
                if (way == Way::SongFile) {
                    const QString path = folder() + QStringLiteral("/measure.sng");
                    CurrentFileName = path;
                    form1().SavePoliFile();
                    const QByteArray written = readFile(path);
                    EXPECT_TRUE(written.contains("Notes per measure=" + QByteArray(s.steps) + "\r\n"));
                    resetSongState();
                    resetFrmsetupValues();
                    // Gives the program another measure before opening, so the saved one has to
                    // come from the file.
                    setMeasure(b);
                    ASSERT_TRUE(form1().OpenPoliFile(path));
                    EXPECT_TRUE(measureIs(s));
                    // Saved again, the file is what it was.
                    EXPECT_EQ(SongFile::toBytes(), written);
                } else {
                    ActiveChannel = 0;
                    form1().SaveforUndo();
                    ASSERT_EQ(form1().UndoChannel, 0);
                    // Damages the song after the snapshot. The 60 found at step 0 later proves
                    // that the undo brought the notes back along with the measure.
                    NoteArray(0, 0) = -1;
                    setMeasure(b);
                    form1().OpenforUndo(QString());
                    EXPECT_TRUE(measureIs(s));
                    EXPECT_EQ(NoteArray(0, 0), 60);
                }
                EXPECT_EQ(NoteArray(0, 45), 69);
                EXPECT_TRUE(msgs().shown().empty());
            }
        }
    }
}

TEST_F(SongFileTest, OlderFilesOpenAsTheyAlwaysDid)
{
    // The files kept for tests and every demo song: a file with key lines
    // holds the measure the setup's rule gives its meter, and a file without
    // them leaves the program's measure alone.
    struct Case {
        QString file;
        std::optional<Measure> measure;   // none: the measure stays as it was
    };
    std::vector<Case> cases = {
        {dataFile("full_layout.sng"), Measure{"4", "4", "16"}},
        {dataFile("take_held_note.sng"), Measure{"4", "4", "16"}},
        {dataFile("take_two_notes.sng"), Measure{"4", "4", "16"}},
        {dataFile("section_layout.sng"), std::nullopt},
    };
    // The demos are listed at run time from the built-in resources, so an added demo is tested
    // without a change here.
    for (const QString& demo : QDir(QStringLiteral(":/demo")).entryList({QStringLiteral("*.sng")}))
        cases.push_back({QStringLiteral(":/demo/") + demo, std::nullopt});
    // 4 files named above and at least 10 demos. An empty listing would otherwise let the test
    // pass without opening one demo.
    ASSERT_GE(cases.size(), 14u);
    const Measure before[] = {{"4", "4", "16"}, {"6", "8", "12"}, {"3", "4", "12"}};
    for (const Case& c : cases) {
        const QString path = folder() + QStringLiteral("/") + QFileInfo(c.file).fileName();
        // QFile::copy does not overwrite, so a file of the same name has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(c.file, path)) << c.file.toStdString();
        const QByteArray bytes = readFile(path);
        for (const Measure& b : before) {
            SCOPED_TRACE(::testing::Message() << c.file.toStdString() << ", opened in " << b.beats << "/"
                                              << b.noteValue << " at " << b.steps);
            resetSongState();
            resetForm1();
            resetFrmsetupValues();
            setMeasure(b);
            ASSERT_TRUE(form1().OpenPoliFile(path));
            // Without a measure in the file, the one set just before opening is the one expected.
            EXPECT_TRUE(measureIs(c.measure ? *c.measure : b));
            // A file in the full layout is written back byte for byte.
            if (bytes.count("\r\n") == 111) {
                EXPECT_EQ(SongFile::toBytes(), bytes);
            }
        }
    }
    EXPECT_TRUE(msgs().shown().empty());
}
