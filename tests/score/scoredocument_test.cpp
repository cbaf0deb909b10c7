// The score document's pages and commands: page reset and captions, closing
// pages, committing texts, the text panel, the open commands and the key.
#include "score/scoredocument.h"

#include "platform/folders.h"
#include "platform/msgbox.h"
#include "scorelayout/glyphs.h"
#include "song/composer.h"
#include "song/songfile.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>

using namespace melvora;

namespace {

// Fixture that starts each test with a document reset to one untitled page. Lyrics files are
// written to the test's folder, and tests queue dialog and message answers before they run a
// command, because the command takes its answers while it runs.
class ScoreDocumentTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        test::MelvoraTest::SetUp();
        doc.pageReset();
    }
    // Writes the bytes under the given name in the test's folder and returns the full path, ready
    // to be queued as a dialog answer.
    QString lyrFile(const char* name, const QByteArray& bytes)
    {
        const QString path = joinPath(folder(), QLatin1String(name));
        test::writeFile(path, bytes);
        return path;
    }
    // Builds a lyrics file with one text item for the given page. The item line has the layout
    // that List2 gives a committed text, and the lines end in CR LF.
    static QByteArray itemLines(int page, const char* text)
    {
        return "text1=\r\n Page : " + QByteArray::number(page) +
               " Left: 5 Top: 6 : Pic1.CurrentY= 20 Pic1.FontSize= 12 Pic1.FontName= DejaVu Serif  Text= " + text +
               "\r\n";
    }
    ScoreDocument doc;
    // Its size and name turn up again in the List2 line expected of a committed text.
    NotationFont font{false, 12, QStringLiteral("DejaVu Serif")};
};

} // namespace

TEST_F(ScoreDocumentTest, PageResetLeavesOneUntitledPageAndCountZero)
{
    doc.addPage();
    doc.addPage();
    // Set by hand so that the reset has a count to clear; adding pages leaves it at 0.
    doc.ScorePageCount = 3;
    doc.pageReset();
    EXPECT_EQ(doc.pageNumbers(), (std::vector<int>{1}));
    EXPECT_EQ(doc.page(1)->caption, QStringLiteral(" Untitled Score -           Page 1"));
    EXPECT_EQ(doc.ScorePageCount, 0);
}

TEST_F(ScoreDocumentTest, AddedPagesAreTitledWithTheirIndexAndLeaveTheCount)
{
    doc.mnuAddPage_Click();
    doc.mnuAddPage_Click();
    doc.mnuAddPage_Click();
    // Three pages come on top of the one from the reset, so the last is page 4, and it is the
    // active one.
    EXPECT_EQ(doc.page(4)->caption, QStringLiteral(" Untitled Score -           Page 4"));
    EXPECT_EQ(doc.activeIndex(), 4);
    EXPECT_EQ(doc.ScorePageCount, 0);
    EXPECT_FALSE(doc.page(4)->sheet.ops().empty());   // staff paper drawn on it
}

TEST_F(ScoreDocumentTest, ClosedPagesLeaveTheListAndTheCountStaysAtZero)
{
    doc.addPage();
    doc.addPage();
    // Two real closes against a count of 1: plain subtraction would end at -1, while the count
    // must stop at 0.
    doc.ScorePageCount = 1;
    doc.closePage(2);
    doc.closePage(3);
    doc.closePage(3);   // already gone
    EXPECT_EQ(doc.pageNumbers(), (std::vector<int>{1}));
    EXPECT_EQ(doc.ScorePageCount, 0);
    EXPECT_EQ(doc.pageUpperBound(), 1);
    EXPECT_EQ(doc.activeIndex(), 1);
    // The walks no longer find the closed pages: a read brings nothing back.
    doc.readLyricsFile(lyrFile("p3.lyr", itemLines(3, "x")));
    EXPECT_EQ(doc.pageNumbers(), (std::vector<int>{1}));
}

TEST_F(ScoreDocumentTest, CommittedTextGoesToItsOwnPageWithItsNumber)
{
    doc.addPage();
    // Page 2 is made active on purpose, to show that the text goes to the page passed in and not
    // to the active one.
    doc.setActive(2);
    const auto item = doc.commitText(1, 40, 500, font, QStringLiteral("verse"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->page, 1);
    ASSERT_EQ(doc.page(1)->items.size(), 1u);
    EXPECT_TRUE(doc.page(2)->items.empty());
    // The line records the number of the item's own page, 1. Its CurrentY of 519 lies 19 below the
    // Top of 500 passed in.
    EXPECT_EQ(doc.page(1)->List2().front(),
              QStringLiteral(" Page : 1 Left: 40 Top: 500 : Pic1.CurrentY= 519 Pic1.FontSize= 12 "
                             "Pic1.FontName= DejaVu Serif  Text= verse"));
    // The panel text gains the committed text plus a line break, the form that applyTextPanel
    // reads back.
    EXPECT_EQ(doc.page(1)->Text2, QStringLiteral("verse\r\n"));
    // There is no page 7, so the commit returns nothing instead of adding the page.
    EXPECT_FALSE(doc.commitText(7, 0, 0, font, QStringLiteral("nowhere")));
}

TEST_F(ScoreDocumentTest, TextPanelUpdatesItemByLine)
{
    // Line n of the panel replaces the text of item n. Lines beyond the items are dropped and
    // items beyond the lines keep their text. An empty line counts: "\r\nB\r\n" is an empty line
    // and then B, so the first item becomes empty, the second B, and the third stays. The break at
    // the very end opens no further line.
    const struct {
        const char* panel;
        std::vector<const char*> expected;
    } cases[] = {
        {"A\r\nB\r\nC\r\n", {"A", "B", "C"}},
        {"A\r\nB\r\nC", {"A", "B", "C"}},        // the last line without a break counts
        {"only", {"only", "two", "three"}},      // no break: one line, the rest unchanged
        {"A\r\n", {"A", "two", "three"}},        // items without a line stay
        {"A\r\nB\r\nC\r\nD\r\n", {"A", "B", "C"}},
        {"\r\nB\r\n", {"", "B", "three"}},
    };
    for (const auto& c : cases) {
        // The items of the case before must go first, or the three new ones would be appended to
        // them.
        doc.pageReset();
        for (const char* t : {"one", "two", "three"}) doc.commitText(1, 0, 0, font, QLatin1String(t));
        // commitText has already filled the panel, so it is overwritten with the text of the case.
        doc.page(1)->Text2 = QLatin1String(c.panel);
        doc.applyTextPanel(1);
        std::vector<QString> got;
        for (const auto& i : doc.page(1)->items) got.push_back(i.text);
        std::vector<QString> want(c.expected.begin(), c.expected.end());
        EXPECT_EQ(got, want) << c.panel;
    }
}

TEST_F(ScoreDocumentTest, CancelledOpenKeepsTheItems)
{
    doc.commitText(1, 0, 0, font, QStringLiteral("keep"));
    CurrentFileName = QStringLiteral("/some/Song.sng");
    // The cancel is queued before the command, which asks for a file as soon as it runs.
    dialogs().queueCancel();
    doc.Cmdopen_Click();
    ASSERT_EQ(dialogs().shown().size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].title, QStringLiteral("Open Lyrics"));
    ASSERT_EQ(dialogs().shown()[0].filters.size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].filters[0].pattern, QStringLiteral("*.lyr"));
    EXPECT_EQ(doc.page(1)->items.size(), 1u);
    EXPECT_EQ(CurrentFileName, QStringLiteral("/some/Song.sng"));
}

TEST_F(ScoreDocumentTest, OpenLyricsKeepsThePathsCase)
{
    const QString path = lyrFile("Mixed Case.LYR", itemLines(1, "hello"));
    dialogs().queueAnswer(path);
    doc.Cmdopen_Click();
    // The path is kept letter for letter. On a file system that tells case apart, a lowered name
    // would not be found again.
    EXPECT_EQ(CurrentFileName, path);
    ASSERT_EQ(doc.page(1)->items.size(), 1u);
    EXPECT_EQ(doc.page(1)->items[0].text, QStringLiteral("hello"));
}

TEST_F(ScoreDocumentTest, OpenFileReadsTheChosenLyricsFile)
{
    const QString path = lyrFile("Words.Lyr", itemLines(1, "from open file"));
    // A name from an earlier open: the command moves it into OpenFolder before it takes the new
    // choice.
    CurrentFileName = QStringLiteral("/prev/Tune.sng");
    dialogs().queueAnswer(path);
    doc.OpenScoreSong();
    ASSERT_EQ(dialogs().shown().size(), 1u);   // no second dialog
    EXPECT_EQ(dialogs().shown()[0].title, QStringLiteral("Open File"));
    EXPECT_EQ(dialogs().shown()[0].filters[0].pattern, QStringLiteral("*.sng;*.lyr"));
    EXPECT_EQ(OpenFolder, QStringLiteral("/prev/Tune.sng"));
    ASSERT_EQ(doc.page(1)->items.size(), 1u);
    EXPECT_EQ(doc.page(1)->items[0].text, QStringLiteral("from open file"));
    // A lyrics file is not kept as the current file by this command, unlike Cmdopen_Click, which
    // stores its path.
    EXPECT_EQ(CurrentFileName, QString());
}

TEST_F(ScoreDocumentTest, OpenFileWithASongBuildsTheScoreFromIt)
{
    const QString path = joinPath(folder(), QStringLiteral("My Tune.SNG"));
    NoteArray(0, 0) = 60;
    // toBytes writes the song now in the global state, so the note has to be set before the call.
    test::writeFile(path, SongFile::toBytes());
    doc.addPage();
    dialogs().queueAnswer(path);
    doc.OpenScoreSong();
    EXPECT_EQ(CurrentFileName, path);
    EXPECT_EQ(doc.options.songPath, path);
    EXPECT_EQ(doc.pageNumbers().front(), 1);
    EXPECT_FALSE(doc.page(1)->sheet.ops().empty());
}

TEST_F(ScoreDocumentTest, OpeningASongOverAChangedOneAsksToSaveItFirst)
{
    // A song on disk with one note on channel 1; the composer's song is changed.
    NoteArray(1, 7) = 70;
    const QString other = joinPath(folder(), QStringLiteral("other.sng"));
    // The file holds a note at (1, 7), and the song in memory will hold one at (0, 5). Checking
    // both cells tells which of the two songs is loaded.
    test::writeFile(other, SongFile::toBytes());
    const QString words = lyrFile("words.lyr", itemLines(1, "words"));
    // One run: the file chosen, the answer to the save question, whether the save dialog is
    // cancelled, and whether the chosen song should have replaced the one in memory.
    struct Case {
        const char* what;
        QString chosen;
        int answer;   // 0: not asked
        bool saveCancelled;
        bool songReplaced;
    };
    const Case cases[] = {
        {"Cancel", other, vbCancel, false, false},
        {"Yes, save cancelled", other, vbYes, true, false},
        {"No", other, vbNo, false, true},
        {"Yes, saved", other, vbYes, false, true},
        {"a lyrics file replaces no song", words, 0, false, false},
    };
    const QString saved = joinPath(folder(), QStringLiteral("saved.sng"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file saved by an earlier case would make the existence check below pass for the wrong
        // reason.
        QFile::remove(saved);
        resetSongState();
        NoteArray(0, 5) = 60;
        // This flag is what makes the command ask about saving; setting notes directly in the
        // array does not stand in for it.
        form1().SongChanged = true;
        msgs().clear();
        dialogs().clear();
        // The open dialog comes first and the save dialog second, so their answers are queued in
        // that order. The question falls between them, since the choice of a lyrics file needs
        // none.
        dialogs().queueAnswer(c.chosen);
        // Nothing is queued for the lyrics case, where no question is expected.
        if (c.answer) msgs().queueAnswer(c.answer);
        if (c.answer == vbYes) {
            if (c.saveCancelled) dialogs().queueCancel();
            else dialogs().queueAnswer(saved, 1);
        }
        doc.OpenScoreSong();
        if (c.answer) {
            ASSERT_GE(msgs().shown().size(), 1u);
            EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Do you want to save your composition?"));
        } else {
            EXPECT_TRUE(msgs().shown().empty());
        }
        // The save file exists after a Yes whose save dialog was answered, and in no other case.
        EXPECT_EQ(QFileInfo::exists(saved), c.answer == vbYes && !c.saveCancelled);
        // -1 is an empty cell. A replaced song loses its 60 at (0, 5) and shows the file's 70 at
        // (1, 7); a kept song shows the reverse.
        EXPECT_EQ(NoteArray(0, 5), c.songReplaced ? -1 : 60);
        EXPECT_EQ(NoteArray(1, 7), c.songReplaced ? 70 : -1);
    }
}

TEST_F(ScoreDocumentTest, OpeningASongChoosesItsStaves)
{
    // Melody on channel 1, a bass line on channel 2, drums on channel 9.
    NotesPerMeasure = 16;
    // Eight notes, 4 steps apart, at 16 steps a measure: two measures of quarters on three
    // channels.
    for (int q = 0; q < 8; ++q) {
        NoteArray(1, 4 * q) = 50;
        NoteArray(2, 4 * q) = 100;
        NoteArray(9, 4 * q) = 70;
    }
    const QString path = joinPath(folder(), QStringLiteral("Band.sng"));
    test::writeFile(path, SongFile::toBytes());
    // Clears the notes just written out, so whatever the score shows must have come from the file.
    resetSongState();
    ChannelActive.fill(vbTrue);
    dialogs().queueAnswer(path);
    doc.OpenScoreSong();

    const ScoreSettings s = doc.settings();
    EXPECT_EQ(s.trebleCount, 1);
    EXPECT_EQ(s.bassCount, 1);
    EXPECT_EQ(s.drumCount, 1);
    EXPECT_TRUE(s.channelChecked[1] && s.channelChecked[2] && s.channelChecked[9]);
    EXPECT_FALSE(s.channelChecked[0]);
    // The channel whose notes are 100 is taken for the bass staff, the one at 50 for the treble.
    EXPECT_TRUE(s.channelBass[2]);
    EXPECT_GT(doc.page(1)->sheet.ops().size(), 100u);
    const auto& plan = doc.engine().Plan;
    // The staff count is asserted before the staves are looked up. They are numbered from 1 and
    // follow treble, bass, drums, whatever their channel numbers.
    ASSERT_EQ(plan.staves.size(), 3u);
    EXPECT_EQ(plan.channelOf(1), 1);
    EXPECT_EQ(plan.channelOf(2), 2);
    EXPECT_EQ(plan.channelOf(3), 9);
}

TEST_F(ScoreDocumentTest, CancelledOpenFileLeavesThePages)
{
    doc.addPage();
    doc.commitText(2, 0, 0, font, QStringLiteral("stay"));
    CurrentFileName = QStringLiteral("/a/b.sng");
    dialogs().queueCancel();
    doc.OpenScoreSong();
    EXPECT_EQ(doc.pageNumbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(doc.page(2)->items.size(), 1u);
    // This command empties the current file name even when cancelled, while Cmdopen_Click leaves
    // it as it was.
    EXPECT_EQ(CurrentFileName, QString());
    EXPECT_EQ(doc.options.songPath, QString());
}

TEST_F(ScoreDocumentTest, AChosenSongThatIsGoneChangesNoPage)
{
    doc.commitText(1, 0, 0, font, QStringLiteral("stay"));
    // The path is valid but no such file was written, so the command gets past the dialog and
    // fails on the file.
    dialogs().queueAnswer(joinPath(folder(), QStringLiteral("gone.sng")));
    doc.OpenScoreSong();
    EXPECT_EQ(doc.page(1)->items.size(), 1u);
    EXPECT_EQ(CurrentFileName, QString());
}

TEST_F(ScoreDocumentTest, ResetBuildsAndReadsTheChosenFile)
{
    doc.addPage();
    const QString path = lyrFile("r.lyr", itemLines(1, "after reset"));
    dialogs().queueAnswer(path);
    // Resets the document, then asks for a file and reads it: page 1 ends with drawn staves and
    // the one item from the file.
    doc.CmdReset();
    EXPECT_EQ(doc.page(1)->items.size(), 1u);
    EXPECT_FALSE(doc.page(1)->sheet.ops().empty());
    // The chosen file holds words, so no song path is set.
    EXPECT_EQ(doc.options.songPath, QString());
}

TEST_F(ScoreDocumentTest, ASongCutShortByThePageLimitIsToldInWords)
{
    // Two eighths a beat for 1400 measures: far more than eleven pages.
    const int measures = 1400;
    // The arrays are sized before they are filled: 16 steps a measure for 1400 measures is 22400
    // steps.
    resizeSongArrays(16 * measures);
    NumNotes = 16 * measures;
    for (int st = 0; st < 16 * measures; st += 2) {
        NoteArray(0, st) = 60;
        // A value of 1000 plus the pitch holds the note for one more step, so 60 followed by 1060
        // is one eighth, not two sixteenths.
        NoteArray(0, st + 1) = 1060;
    }
    doc.mnuNotes_Click();
    const ScoreEngine::BuildReport& b = doc.engine().LastBuild;
    // The numbers in the message mean something only for a cut build, so the test stops here
    // otherwise.
    ASSERT_TRUE(b.cutShort);
    EXPECT_GT(b.lastMeasure, 1);
    EXPECT_LT(b.lastMeasure, measures);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text,
              QStringLiteral("The score is cut short at 11 pages: it stops at measure %1 of %2.").arg(b.lastMeasure).arg(measures));
    // The pages show the score up to there.
    ASSERT_NE(doc.page(ScoreEngine::PageLimit), nullptr);
    EXPECT_FALSE(doc.page(ScoreEngine::PageLimit)->sheet.ops().empty());

    // A song that fits is built without a word.
    msgs().clear();
    resetSongState();
    // Sixteen quarters in 64 steps, four measures, which fit the pages easily.
    for (int st = 0; st < 64; st += 4) NoteArray(0, st) = 60;
    doc.mnuNotes_Click();
    EXPECT_FALSE(doc.engine().LastBuild.cutShort);
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(ScoreDocumentTest, ThePageLimitIsToldOnlyWhenMeasuresAreMissing)
{
    // Songs of `measures` measures built by "Current Notes": a melody of
    // quarters; the melody with a last quarter into one more measure; the
    // melody with a drum staff.
    enum class Shape { Melody, LastQuarterOver, WithDrums };
    // What one build gave: whether a message came and its text, the quarter heads found on the
    // pages against the melody notes put in, and the song's length in measures.
    struct Built { bool told; int heads; int expected; int songMeasures; QString text; };
    // Sets up the song and the layout from scratch, so builds of different sizes do not affect
    // each other.
    const auto build = [this](Shape shape, int measures) {
        resetSongState();
        msgs().clear();
        NotesPerMeasure = 16;
        // The extra quarter adds 4 steps: 3 measures become 52 steps instead of 48 and reach into
        // a fourth measure.
        const int steps = 16 * measures + (shape == Shape::LastQuarterOver ? 4 : 0);
        // Another 16 empty steps follow the music. Silence after the last note must not count as
        // missing measures.
        resizeSongArrays(steps + 16);
        NumNotes = steps + 16;
        // The widest bars, the highest lines and the deepest header the
        // score window offers: the fewest measures a page holds.
        doc.options.headerHeight = 120;
        doc.options.staffGap = 120;
        doc.options.measureWidth = 200;
        doc.options.trebleCount = 1;
        doc.options.drumCount = shape == Shape::WithDrums ? 1 : 0;
        // The fill clears channels left checked by an earlier shape, so a melody build after one
        // with drums has no stray staff.
        doc.options.channelChecked.fill(false);
        doc.options.channelChecked[0] = true;
        if (shape == Shape::WithDrums) doc.options.channelChecked[8] = true;
        int expected = 0;
        for (int st = 0; st < steps; st += 4) {
            const auto quarter = [&](int c, int pitch) {
                NoteArray(c, st) = static_cast<int16_t>(pitch);
                // The three steps after the attack hold the note: pitch 60 is stored as 60, 1060,
                // 1060, 1060.
                for (int h = 1; h < 4; ++h) NoteArray(c, st + h) = static_cast<int16_t>(1000 + pitch);
                ChannelInUse[static_cast<size_t>(c)] = -1;
                ++expected;
            };
            // The pitch runs from 55 to 66 and starts over, so neighbouring quarters differ.
            quarter(0, 55 + (st / 4) % 12);
            if (shape == Shape::WithDrums) {
                // Drum notes are left out of expected, so missing notes are judged by the melody.
                NoteArray(8, st) = 36;
                ChannelInUse[8] = -1;
            }
        }
        doc.mnuNotes_Click();
        // Rounds up to whole measures: 48 steps give 63 / 16 = 3, and 52 steps give 67 / 16 = 4.
        Built b{!msgs().shown().empty(), 0, expected, (steps + 15) / 16, {}};
        if (b.told) b.text = msgs().shown()[0].text;
        // The quarter-note heads the pages show.
        for (int n : doc.pageNumbers())
            for (const NotationOp& op : doc.page(n)->sheet.ops())
                if (auto* g = std::get_if<GlyphOp>(&op))
                    if (g->glyph == GlyphId::Note4Up || g->glyph == GlyphId::Note4Dn) ++b.heads;
        // heads is counted from the drawing itself and not from the engine's report, so it is an
        // independent check on the notice.
        return b;
    };
    for (const Shape shape : {Shape::Melody, Shape::LastQuarterOver, Shape::WithDrums}) {
        SCOPED_TRACE(int(shape));
        const auto missing = [](const Built& b) { return b.heads < b.expected; };
        // A one-measure song must show all its quarters. If it did not, the head count could not
        // be used to tell whole songs from cut ones.
        ASSERT_FALSE(missing(build(shape, 1)));
        // A song longer than the pages hold (the layout may fit more measures
        // a page), and the measure its pages stop at.
        int over = 64;
        while (!missing(build(shape, over)) && over < 3200) over *= 2;
        // The size has been doubled from 64 until notes went missing, or until it passed 3200, in
        // which case this check fails.
        ASSERT_TRUE(doc.engine().LastBuild.cutShort) << over << " measures";
        // Copied now, because the builds below overwrite LastBuild.
        const int stop = doc.engine().LastBuild.lastMeasure;
        // Around it: the notice comes exactly when the pages lack notes of
        // the song, and names the measure they stop at and the song's
        // measures. The sizes tried reach from songs the pages hold whole to
        // songs they cut.
        bool someWhole = false, someCut = false;
        // Tries sizes on both sides of the limit: with a stop at measure 40, songs of 38 to 43
        // measures. The lower bound keeps the size at 1 or more.
        for (int measures = std::max(1, stop - 2); measures <= stop + 3; ++measures) {
            SCOPED_TRACE(::testing::Message() << measures << " measures");
            const Built b = build(shape, measures);
            const bool whole = !missing(b);
            someWhole = someWhole || whole;
            someCut = someCut || !whole;
            EXPECT_EQ(b.told, !whole) << b.heads << " heads, told: " << b.text.toStdString();
            if (b.told) {
                // The stop measure is the same for these sizes because the layout is; the song's
                // own length is what changes in the text.
                EXPECT_EQ(b.text, QStringLiteral("The score is cut short at 11 pages: it stops at measure %1 of %2.")
                                      .arg(stop)
                                      .arg(b.songMeasures));
            }
        }
        // Without a whole song and a cut one among the sizes, the loop would have tested one side
        // of the rule alone.
        EXPECT_TRUE(someWhole && someCut) << "the pages stop at measure " << stop;
    }
}

TEST_F(ScoreDocumentTest, KeyCommandsRunTheChangeHandlerOnlyOnChange)
{
    std::vector<int> changes;
    // Collects the index passed by each run of the handler, so repeated and refused settings show
    // up as absent entries.
    doc.keyChanged = [&](int i) { changes.push_back(i); };
    doc.setKeyIndex(3);
    doc.setKeyIndex(3);
    doc.setKeyIndex(-1);
    doc.setKeyIndex(12);
    // Of the four calls two count. The second 3 is no change, -1 clears the choice, and 12 lies
    // past the list, whose last index is 11, so it is ignored and -1 stands.
    EXPECT_EQ(changes, (std::vector<int>{3, -1}));
    // With no entry chosen the layout still needs a key, and it gets A.
    EXPECT_EQ(doc.settings().key, ScoreKey::A);
    EXPECT_EQ(ScoreDocument::keyListEntry(7), QStringLiteral("B flat Major"));
}

TEST_F(ScoreDocumentTest, HeaderLinesGoToTheActivePageAndEmptyTheSongName)
{
    // The added page becomes the active one, so the header lines belong on page 2 and page 1 stays
    // without them.
    doc.addPage();
    doc.options.songPath = QStringLiteral("x.sng");
    doc.setKeyIndex(-1);
    doc.BuildLyricsHeader();
    EXPECT_TRUE(doc.page(1)->List1.isEmpty());
    // The size is asserted before the sixth line is read by its index.
    ASSERT_EQ(doc.page(2)->List1.size(), 8);
    // The header writes the key index as it stands, so an empty choice appears as -1.
    EXPECT_EQ(doc.page(2)->List1[5], QStringLiteral("Combo1.ListIndex= -1"));
    EXPECT_EQ(doc.options.songPath, QString());
}
