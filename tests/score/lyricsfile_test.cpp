// The score text codec and the document's score text: golden files byte for
// byte, round trips, the reader's tolerance of bad files.
#include "score/lyricsfile.h"
#include "score/scoredocument.h"

#include "platform/folders.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QFile>

using namespace melvora;

namespace {

// MELVORA_TEST_DATA has to be a string literal, because it is joined to "/score/" at compile time
// inside QStringLiteral. The result is a path, not the file's content.
QString golden(const char* name) { return QStringLiteral(MELVORA_TEST_DATA "/score/") + QLatin1String(name); }

class LyricsTest : public test::MelvoraTest {
protected:
    // A score of `pages` blank pages, as the editor makes them.
    void makePages(int pages)
    {
        // The reset leaves page 1 in place, so the loop adds from page 2 on: makePages(2) gives
        // pages 1 and 2. A test may call this again midway to get blank pages back.
        doc.pageReset();
        for (int n = 2; n <= pages; ++n) doc.addPage();
        doc.setActive(1);
    }
    // GoogleTest builds a new fixture object for each test, so no pages or items carry over
    // through this member.
    ScoreDocument doc;
};

} // namespace

TEST(LyricsCodec, NumbersUsePointAndSevenDigits)
{
    // The digits are significant ones, not decimals: 1.0 / 3 stops after seven 3s, and 1234567
    // just fits without an exponent. Negative zero must lose its sign.
    const struct { double v; const char* text; } cases[] = {
        {0, "0"}, {-0.0, "0"}, {12, "12"}, {-3, "-3"}, {100.5, "100.5"}, {1.0 / 3, "0.3333333"},
        {10200, "10200"}, {315.25, "315.25"}, {1234567, "1234567"},
    };
    for (const auto& c : cases) EXPECT_EQ(lyr::number(c.v), QLatin1String(c.text)) << c.v;
    // Whatever the user's number settings say.
    QLocale::setDefault(QLocale(QLocale::German));
    // German writes a decimal comma, so a formatter that followed the default locale would give
    // "2,5" here.
    EXPECT_EQ(lyr::number(2.5), QStringLiteral("2.5"));
    // The default locale is process-wide and would leak into later tests. The check above is an
    // EXPECT, so this line runs even when it fails.
    QLocale::setDefault(QLocale::c());
}

TEST(LyricsCodec, HeaderAndItemLinesAreWrittenExactly)
{
    LyricsHeader h{10200, 9720, "30", "100", "40", 2, "0"};
    // The blanks after "=" are part of the format and differ by key: "Label3=30" has none, "Lbar=
    // 100" has one. "text1=" comes last because the item lines follow it.
    EXPECT_EQ(lyr::headerLines(h),
              (QStringList{"MDIScore.Width=10200", "MDIScore.ActiveForm.Width=9720", "Label3=30", "Lbar= 100",
                           "Label2= 40", "Combo1.ListIndex= 2", "text4=0", "text1="}));
    // 12 appears twice, first as the left position and then as the font size; 59.5 is the CurrentY
    // value, apart from the top at 40.5.
    LyricsItem i{3, 12, 40.5, 59.5, 12, "DejaVu Serif", "la la"};
    EXPECT_EQ(lyr::itemLine(i), QStringLiteral(" Page : 3 Left: 12 Top: 40.5 : Pic1.CurrentY= 59.5 Pic1.FontSize= 12 "
                                               "Pic1.FontName= DejaVu Serif  Text= la la"));
    EXPECT_EQ(lyr::parseItemLine(lyr::itemLine(i)), i);
}

TEST(LyricsCodec, ItemsAreRecognisedOnlyAtLineStarts)
{
    // The second item's text itself looks like the start of an item. A reader that searched for
    // "Page :" anywhere in a line would find more than four items.
    const auto r = lyr::read(lyr::decode(test::readFile(golden("two_pages.lyr"))));
    ASSERT_EQ(r.items.size(), 4u);
    EXPECT_EQ(r.items[1].text, QStringLiteral("Page : 2 Left: 1 Top: 1 not an item"));
    EXPECT_EQ(r.items[2].text, QStringLiteral(" two blanks, a = sign; Label3=99"));
    // An item with nothing after "Text=" still counts as an item and must not be dropped.
    EXPECT_EQ(r.items[3].text, QString());
    EXPECT_EQ(*r.lineHeight, 30);   // the text's "Label3=99" is no header line
    EXPECT_EQ(*r.keyIndex, 2);
}

TEST(LyricsCodec, FileWithoutItemsKeyReadsNoItems)
{
    // The item line is well formed, but no "text1=" line comes before it, so it is skipped while
    // the header value above it is still read.
    const auto r = lyr::read(QStringLiteral("Label3=50\r\n Page : 1 Left: 1 Top: 1 : Pic1.CurrentY= 2 "
                                            "Pic1.FontSize= 9 Pic1.FontName= X  Text= t\r\n"));
    EXPECT_EQ(*r.lineHeight, 50);
    EXPECT_FALSE(r.hasItemsKey);
    EXPECT_TRUE(r.items.empty());
}

TEST(LyricsCodec, TextReadsBackAsWrittenAndOldLatin1FilesStillRead)
{
    // Texts whose Latin-1 bytes would also be valid UTF-8 among them.
    const char16_t* texts[] = {u"caf\u00C3\u00A9 Gr\u00C3\u00BCn", u"caf\u00E9 Gr\u00FCn", u"plain", u"\u266A la \u00E0"};
    // The first text holds the characters U+00C3 U+00A9. Written as the Latin-1 bytes C3 A9, they
    // would decode as UTF-8 to a single é, so the writer has to choose an encoding that the
    // decoder cannot mistake.
    for (const char16_t* t : texts) {
        const QString text = QString::fromUtf16(t);
        const QByteArray bytes = lyr::fileBytes({}, {text});
        EXPECT_EQ(lyr::decode(bytes), text + QStringLiteral("\r\n")) << text.toStdString();
    }
    // A file an earlier version wrote in Latin-1.
    EXPECT_EQ(lyr::decode(QByteArray("caf\xE9 Gr\xFCn")), QString::fromUtf16(u"caf\u00E9 Gr\u00FCn"));
}

TEST(LyricsCodec, BadValuesAreClamped)
{
    const QString text = QStringLiteral(
        "MDIScore.Width=1e30\r\nMDIScore.ActiveForm.Width=abc\r\nLabel3=-5\r\nLbar= 99999999999\r\n"
        "Label2= nan\r\nCombo1.ListIndex= 40\r\ntext4=-7\r\ntext1=\r\n"
        " Page : 99999999 Left: -1e9 Top: 1e9 : Pic1.CurrentY= x Pic1.FontSize= 1e6 Pic1.FontName=   Text= a\r\n"
        " Page : garbage\r\n");
    const auto r = lyr::read(text);
    EXPECT_EQ(*r.scoreWidth, lyr::MaxWidthTwips);
    // Text that is no number ends at the lower bound instead of leaving the field unset.
    EXPECT_EQ(*r.pageWidth, lyr::MinWidthTwips);
    EXPECT_EQ(*r.lineHeight, 10);
    EXPECT_EQ(*r.barWidth, 200);
    EXPECT_EQ(*r.headerHeight, 10);
    // The key index is the exception: 40 is out of range and is dropped, not moved to the nearest
    // valid index.
    EXPECT_FALSE(r.keyIndex.has_value());
    EXPECT_EQ(*r.startMeasure, 0);
    // The unreadable CurrentY does not cost the first line its item, whereas " Page : garbage"
    // yields none.
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].page, lyr::MaxPage);
    EXPECT_EQ(r.items[0].x, -lyr::MaxPosition);
    EXPECT_EQ(r.items[0].y, lyr::MaxPosition);
    EXPECT_EQ(r.items[0].fontSize, lyr::MaxFontSize);
}

TEST_F(LyricsTest, GoldenFileReadsOntoItsPagesAndSavesBackByteForByte)
{
    makePages(2);
    ASSERT_TRUE(doc.readLyricsFile(golden("two_pages.lyr")));
    EXPECT_EQ(doc.page(1)->items.size(), 2u);
    EXPECT_EQ(doc.page(2)->items.size(), 2u);
    // Text2 joins the page's item texts, each followed by CRLF. The second CRLF belongs to the
    // item with empty text.
    EXPECT_EQ(doc.page(2)->Text2, QStringLiteral(" two blanks, a = sign; Label3=99\r\n\r\n"));
    EXPECT_EQ(doc.keyIndex, 2);
    EXPECT_EQ(doc.ScorePageCount, 2);

    // Saving goes to the default lyrics path, not to the file that was read, so the golden file
    // stays untouched.
    ASSERT_TRUE(doc.Cmdsave_Click());
    EXPECT_EQ(test::readFile(ScoreDocument::defaultLyricsPath()), test::readFile(golden("two_pages.lyr")));
}

TEST_F(LyricsTest, SaveAndReadDoNotMultiplyItems)
{
    makePages(3);
    NotationFont f{false, 12, "DejaVu Serif"};
    doc.commitText(1, 10, 20, f, QStringLiteral("ünïcödé ♪ text"));
    // This text contains the codec's own markers, so it comes back whole only if the first "Text="
    // on the line ends the fields.
    doc.commitText(3, 5.25, 700, f, QStringLiteral("Text= Page : 1"));
    // If reading added to the items instead of replacing them, page 1 would hold 2, 4 and then 8
    // items after the three rounds.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(doc.Cmdsave_Click());
        ASSERT_TRUE(doc.readLyricsFile(ScoreDocument::defaultLyricsPath()));
    }
    ASSERT_EQ(doc.page(1)->items.size(), 1u);
    EXPECT_EQ(doc.page(1)->items[0].text, QStringLiteral("ünïcödé ♪ text"));
    EXPECT_TRUE(doc.page(2)->items.empty());
    ASSERT_EQ(doc.page(3)->items.size(), 1u);
    EXPECT_EQ(doc.page(3)->items[0].x, 5.25);
    EXPECT_EQ(doc.page(3)->items[0].text, QStringLiteral("Text= Page : 1"));
}

TEST_F(LyricsTest, HeaderIsWrittenWhenOnlyALaterPageHoldsItems)
{
    makePages(2);
    doc.commitText(2, 1, 2, NotationFont{}, QStringLiteral("second page"));
    ASSERT_TRUE(doc.Cmdsave_Click());
    const QByteArray bytes = test::readFile(ScoreDocument::defaultLyricsPath());
    EXPECT_TRUE(bytes.startsWith("MDIScore.Width="));
    // Blank pages again, so the item found on page 2 can only have come from the file.
    makePages(2);
    ASSERT_TRUE(doc.readLyricsFile(ScoreDocument::defaultLyricsPath()));
    EXPECT_EQ(doc.page(2)->items.size(), 1u);
}

TEST_F(LyricsTest, SaveWithoutItemsWritesNothingAndKeepsTheOldFile)
{
    makePages(1);
    test::writeFile(ScoreDocument::defaultLyricsPath(), "old");
    // With no items the save reports false and must not even truncate the existing file.
    EXPECT_FALSE(doc.Cmdsave_Click());
    EXPECT_EQ(test::readFile(ScoreDocument::defaultLyricsPath()), QByteArray("old"));
}

TEST_F(LyricsTest, SongIsSavedOnlyToASongFile)
{
    makePages(1);
    // An item is needed, since a save without items returns false.
    doc.commitText(1, 1, 1, NotationFont{}, QStringLiteral("x"));
    const struct { const char* name; bool songWritten; } cases[] = {
        {"tune.sng", true}, {"TUNE.SNG", true}, {"words.lyr", false}, {"default.lyr", false}, {"keys.key", false},
    };
    for (const auto& c : cases) {
        const QString path = joinPath(folder(), QLatin1String(c.name));
        test::writeFile(path, "keep me");
        CurrentFileName = path;
        doc.Cmdsave_Click();
        // Any change from the marker bytes counts as the song having been written. The extension
        // decides this, regardless of case.
        EXPECT_EQ(test::readFile(path) != QByteArray("keep me"), c.songWritten) << c.name;
        // On a file system that ignores case, tune.sng and TUNE.SNG are the same file, so each
        // case cleans up after itself.
        QFile::remove(path);
    }
    EXPECT_EQ(CurrentFileName, joinPath(folder(), QStringLiteral("keys.key")));
}

TEST_F(LyricsTest, ItemsOfPagesThatDoNotExistChangeNothing)
{
    makePages(2);
    doc.commitText(1, 1, 1, NotationFont{}, QStringLiteral("kept?"));
    // Pages 3 and 0 lie just outside the existing pages 1 and 2, one on each side.
    const QString text = QStringLiteral(
        "text1=\r\n Page : 3 Left: 1 Top: 1 : Pic1.CurrentY= 2 Pic1.FontSize= 9 Pic1.FontName= X  Text= a\r\n"
        " Page : 0 Left: 1 Top: 1 : Pic1.CurrentY= 2 Pic1.FontSize= 9 Pic1.FontName= X  Text= b\r\n");
    doc.applyLyrics(lyr::read(text));
    EXPECT_EQ(doc.pageNumbers(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(doc.page(1)->items.empty());   // the read replaces the items
    EXPECT_TRUE(doc.page(2)->items.empty());
}

TEST_F(LyricsTest, HostileFilesLoadWhatTheyCanWithoutNewPages)
{
    makePages(2);
    QByteArray binary;
    // The multiplier is odd, so each run of 256 steps yields every byte value once (0, 239, 222,
    // ...), and the data is the same on every run.
    for (int i = 0; i < 70000; ++i) binary.append(char((i * 7919) & 0xFF));
    QByteArray longLine = "text1=\r\n Page : 1 Left: 3 Top: 4 : Pic1.CurrentY= 2 Pic1.FontSize= 9 "
                          "Pic1.FontName= X  Text= ";
    longLine.append(QByteArray(1000000, 'w'));
    longLine.append("\r\n");
    QByteArray manyPages = "text1=\r\n";
    for (int i = 1; i <= 500; ++i)
        manyPages += " Page : " + QByteArray::number(i) +
                     " Left: 1 Top: 1 : Pic1.CurrentY= 2 Pic1.FontSize= 9 Pic1.FontName= X  Text= p\r\n";
    const QByteArray files[] = {binary, longLine, manyPages, QByteArray("text1="), QByteArray()};
    for (const QByteArray& bytes : files) {
        const QString path = joinPath(folder(), QStringLiteral("bad.lyr"));
        test::writeFile(path, bytes);
        // True means that the file was read, not that it held items: even the empty file gives
        // true.
        EXPECT_TRUE(doc.readLyricsFile(path));
        EXPECT_EQ(doc.pageNumbers(), (std::vector<int>{1, 2}));
    }
    // The long line read last but two: its text is cut to the limit.
    test::writeFile(joinPath(folder(), QStringLiteral("bad.lyr")), longLine);
    // The files after it in the loop replaced its item, so the long line has to be read again
    // before its text can be checked.
    doc.readLyricsFile(joinPath(folder(), QStringLiteral("bad.lyr")));
    ASSERT_EQ(doc.page(1)->items.size(), 1u);
    EXPECT_EQ(doc.page(1)->items[0].text.size(), lyr::MaxTextLength);
}
