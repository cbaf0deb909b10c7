// Printing the score: preview sizes, the margins from the preview lines, the
// run on the recording printer (status texts, waits, sheets, copies, cancel,
// errors, validation) and a real PDF of a two-page score read back by poppler.
#include "score/printplanner.h"

#include "backends/backends.h"
#include "platform/folders.h"
#include "score/scoredocument.h"
#include "song/songstate.h"
#include "printer_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace melvora;

namespace {

// Drives a PrintPlanner over a ScoreDocument and checks what reaches the printer. A test sets the
// planner's text boxes and margin lines, calls print(), then compares the result code with the
// calls the recording printer kept, the status texts and the messages shown. Waits run on the
// virtual clock, so a test can read exact times or schedule a cancel in the middle of a run. The
// PDF tests swap in a real PDF printer for the run and have poppler's tools read the file. They
// put the recording printer back before they inspect that file.
class PrintPlannerTest : public test::RecordingPrinterTest {
protected:
    // The base SetUp comes first because it installs the recording printer that rec_ points to.
    // The document is then reset, so a test starts from page 1 alone.
    void SetUp() override
    {
        test::RecordingPrinterTest::SetUp();
        doc.pageReset();
    }
    // The helper returns void because ASSERT_EQ leaves the function with a bare return. A failure
    // here ends only the helper; the calling test is marked failed but runs on.
    void twoPages()
    {
        doc.mnuAddPage_Click();
        ASSERT_EQ(doc.pageNumbers(), (std::vector<int>{1, 2}));
    }
    ScoreDocument doc;
    PrintPlanner plan;
};

} // namespace

TEST_F(PrintPlannerTest, PreviewSizesFollowPaperAndOrientation)
{
    // The width is fixed by orientation and the height follows the paper's proportions. Letter
    // upright gives 3090 * 11 / 8.5 = 3998.8, and A4 on its side gives 3555 * 210 / 297 = 2513.6.
    struct Case { int paper, orientation; double w, h; };
    const Case cases[] = {
        {PaperLetter, PrinterPortrait, 3090, 3998.8},
        {PaperLetter, PrinterLandscape, 3555, 2747.0},
        {PaperA4, PrinterPortrait, 3090, 4370.1},
        {PaperA4, PrinterLandscape, 3555, 2513.6},
        {5, PrinterPortrait, 3090, 4370.1},   // neither Letter nor A4: shaped as A4
    };
    for (const Case& c : cases) {
        const QSizeF s = printPreviewSize(c.paper, c.orientation);
        EXPECT_DOUBLE_EQ(s.width(), c.w);
        // The expected heights are rounded to one decimal, so the tolerance must cover that:
        // Letter on its side is really 2747.045 against 2747.0 in the table.
        EXPECT_NEAR(s.height(), c.h, 0.06) << c.paper << " " << c.orientation;
    }
}

TEST_F(PrintPlannerTest, MarginBoxesAndLinesConvertBothWays)
{
    plan.CmdSize_Click(PrinterSettings{QString(), PrinterPortrait, PaperLetter, 1, 300});
    // The two 1440s cancel out. The preview's 3090 units span 8.5 inches, so one inch is about
    // 363.5 units.
    plan.lineLeft = 1440 * 3090 / (8.5 * 1440);   // one inch on the paper
    plan.GetMesur();
    EXPECT_NEAR(plan.L1.toDouble(), 1.0, 1e-5);
    plan.L1 = QStringLiteral("0.5");
    // L3 is the right margin and counts inward from the right edge: 2 inches put the line at 3090
    // - 727.1 = 2362.9.
    plan.L3 = QStringLiteral("2");
    ASSERT_TRUE(plan.scrollit());
    EXPECT_NEAR(plan.lineLeft, 0.5 * 3090 / 8.5, 1e-9);
    EXPECT_NEAR(plan.lineRight, 3090 - 2 * 3090 / 8.5, 1e-9);
    // Not a number, or margins that cross: the lines stay.
    const double keep = plan.lineLeft;
    // L3 still holds 2 here. A left margin of 7 inches would land at about 2544.7, beyond the
    // right line at 2362.9, so it is refused although it is a valid number.
    for (const char* bad : {"abc", "7", "-1"}) {
        plan.L1 = QLatin1String(bad);
        EXPECT_FALSE(plan.scrollit()) << bad;
        // Compared exactly, since a refused entry must not write to the line at all, not even a
        // value converted there and back.
        EXPECT_EQ(plan.lineLeft, keep);
    }
}

TEST_F(PrintPlannerTest, CenterAndFitPlaceThePageInTheMargins)
{
    const QSizeF page = ScoreDocument::PageSize;
    const QRectF wide(10, 20, 200, 100), tall(0, 0, 100, 400);
    struct Case { bool center, fit; QRectF target, expected; };
    // Without fitToPage the page keeps its proportions, so the tighter side sets the scale. The
    // expected values hold for a page whose height is between half and four times its width; a
    // PageSize outside that range would turn the limiting side around.
    const double wScale = 100 / page.height();     // the wide target's height limits
    const double tScale = 100 / page.width();      // the tall target's width limits
    const QSizeF w(page.width() * wScale, 100), t(100, page.height() * tScale);
    // Centring shares the spare room equally, as in x = 10 + (200 - w) / 2 for the wide target;
    // without it the page stays at the top left. With fitToPage the page fills the target,
    // proportions are given up and centring has nothing left to move.
    const Case cases[] = {
        {true, false, wide, QRectF(QPointF(10 + (200 - w.width()) / 2, 20), w)},
        {false, false, wide, QRectF(QPointF(10, 20), w)},
        {true, false, tall, QRectF(QPointF(0, (400 - t.height()) / 2), t)},
        {true, true, tall, tall},
        {false, true, wide, wide},
    };
    for (const Case& c : cases) {
        plan.centerImage = c.center;
        plan.fitToPage = c.fit;
        const QRectF r = plan.pagePlace(c.target);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-9) << c.center << c.fit;
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-9) << c.center << c.fit;
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9) << c.center << c.fit;
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9) << c.center << c.fit;
    }
}

TEST_F(PrintPlannerTest, RunPrintsEveryPageOncePerCopyWithStatusTextsAndWaits)
{
    twoPages();
    plan.txtCopies = QStringLiteral("2");
    plan.Text2 = QStringLiteral("1");
    plan.Text3 = QString();   // empty: up to the last page
    QStringList statuses;
    std::vector<double> times;
    // The callback holds references to this test's locals, while plan outlives the test body. It
    // must not be called after the body returns.
    plan.statusChanged = [&] {
        statuses << plan.Label2;
        times.push_back(vclock().now());
    };
    const double t0 = vclock().now();
    EXPECT_EQ(plan.print(doc, printer()), PrintPlanner::RunResult::Printed);
    EXPECT_EQ(plan.Text3, QStringLiteral("2"));
    EXPECT_EQ(statuses, (QStringList{"Preparing to print", "Printing Page 1 Copy 1", "Printing Page 1 Copy 2",
                                     "Printing Page 2 Copy 1", "Printing Page 2 Copy 2", "Printing", ""}));
    // The first page follows 4 after the preparing text, and each later status follows 1 after the
    // one before. The copies of a page come together, before the next page starts.
    EXPECT_EQ(times, (std::vector<double>{t0, t0 + 4, t0 + 5, t0 + 6, t0 + 7, t0 + 8, t0 + 9}));
    EXPECT_EQ(rec_->calls.filter(QStringLiteral("sheet")).size(), 4);
    EXPECT_EQ(rec_->calls.last(), QStringLiteral("end"));
    EXPECT_FALSE(rec_->calls.contains(QStringLiteral("abort")));
    // Four sheets in all, never copies multiplied by the device.
    EXPECT_EQ(rec_->sheets, 4);
    ASSERT_EQ(plan.painted.size(), 4u);
    // The page lands in the margin rectangle measured on the printable area.
    const QSizeF area = rec_->printableMm();
    const QRectF r = plan.painted[0].target;
    // 105 is where the left line stands when nobody has moved it, in preview units. Dividing by
    // previewWidth and multiplying by the printable width turns it into millimetres.
    EXPECT_NEAR(r.left(), 105 * area.width() / plan.previewWidth, 1e-9);
    EXPECT_NEAR(r.right(), plan.lineRight * area.width() / plan.previewWidth, 1e-9);
    EXPECT_EQ(plan.painted[0].placed, plan.pagePlace(r));   // centred, proportions kept
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(PrintPlannerTest, BadBoxesGiveAMessageAndPrintNothing)
{
    twoPages();
    struct Case { const char* copies; const char* from; const char* to; };
    // Copies must lie within 1 to 99, and the range must be in order and inside the two pages. An
    // empty first page is an error, unlike an empty last page, which means up to the end. 40000 is
    // also more than a 16-bit integer holds.
    const Case cases[] = {
        {"0", "1", "2"}, {"100", "1", "2"}, {"x", "1", "2"}, {"1", "0", "2"},
        {"1", "", "2"}, {"1", "1", "3"}, {"1", "2", "1"}, {"40000", "1", "1"},
    };
    for (const Case& c : cases) {
        msgs().clear();
        plan.txtCopies = QLatin1String(c.copies);
        plan.Text2 = QLatin1String(c.from);
        plan.Text3 = QLatin1String(c.to);
        EXPECT_EQ(plan.print(doc, printer()), PrintPlanner::RunResult::Invalid) << c.copies << c.from << c.to;
        EXPECT_EQ(msgs().shown().size(), 1u);
    }
    // The boxes are made valid again so that the crossed margin lines are the only possible reason
    // for the refusal.
    plan.txtCopies = QStringLiteral("1");
    plan.Text2 = QStringLiteral("1");
    plan.Text3 = QStringLiteral("1");
    plan.lineRight = plan.lineLeft - 10;   // a margin dragged past the opposite line
    EXPECT_EQ(plan.print(doc, printer()), PrintPlanner::RunResult::Invalid);
    // Nothing clears the record in between, so this covers all nine refused runs: the checks come
    // before the first call to the printer.
    EXPECT_TRUE(rec_->calls.isEmpty());
}

TEST_F(PrintPlannerTest, CancelDuringARunAbortsOnceAndEndsTheRun)
{
    twoPages();
    plan.Text3 = QStringLiteral("2");
    // Must be scheduled before print(), which returns only when the run is over. Page 1 is
    // announced at 4 and page 2 at 5, so 5.5 falls within the second page's step and only one
    // sheet is counted.
    vclock().at(vclock().now() + 5.5, [&] { plan.requestCancel(); });
    EXPECT_EQ(plan.print(doc, printer()), PrintPlanner::RunResult::Cancelled);
    EXPECT_EQ(rec_->calls.filter(QStringLiteral("abort")).size(), 1);
    EXPECT_FALSE(rec_->calls.contains(QStringLiteral("end")));
    EXPECT_EQ(rec_->sheets, 1);
    EXPECT_FALSE(plan.running());
    EXPECT_EQ(plan.Label2, QString());
}

TEST_F(PrintPlannerTest, APrintErrorAbortsTheJobWithAMessage)
{
    rec_->failSheet = true;
    EXPECT_EQ(plan.print(doc, printer()), PrintPlanner::RunResult::Failed);
    EXPECT_EQ(rec_->calls.filter(QStringLiteral("abort")).size(), 1);
    // A job closes with either "end" or "abort", not with both.
    EXPECT_FALSE(rec_->calls.contains(QStringLiteral("end")));
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Printing Error"));
}

TEST_F(PrintPlannerTest, TwoPageScorePrintsToAPdfThatPopplerReads)
{
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdfinfo.isEmpty() || pdftotext.isEmpty()) GTEST_SKIP() << "poppler-utils not installed";
    twoPages();
    const NotationFont font{false, 14, QStringLiteral("DejaVu Serif")};
    ASSERT_TRUE(doc.commitText(1, 60, 300, font, QStringLiteral("Amazing grace how sweet")));
    ASSERT_TRUE(doc.commitText(2, 60, 300, font, QStringLiteral("Second verse lyrics")));
    const QString pdf = joinPath(folder(), QStringLiteral("score.pdf"));
    // The returned pointer owns the recording printer and keeps rec_ valid. Only EXPECT checks
    // stand before the swap back, since a failing ASSERT would return and skip it.
    auto previous = setPrinter(createPdfPrinter(pdf));
    plan.Text3 = QStringLiteral("2");
    EXPECT_EQ(plan.print(doc, printer()), PrintPlanner::RunResult::Printed);
    setPrinter(std::move(previous));
    ASSERT_TRUE(QFile::exists(pdf));

    QProcess info;
    info.start(pdfinfo, {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    // The \b keeps a count such as 20 from passing as 2.
    EXPECT_TRUE(infoText.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b")))) << infoText.toStdString();
    EXPECT_TRUE(infoText.contains(QStringLiteral("612 x 792"))) << infoText.toStdString();   // Letter

    QProcess text;
    // The "-" sends the text to standard output, where it is read below.
    text.start(pdftotext, {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(QStringLiteral("Amazing grace how sweet"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("Second verse lyrics")));
    EXPECT_LT(words.indexOf(QStringLiteral("Amazing")), words.indexOf(QStringLiteral("Second")));
}

TEST_F(PrintPlannerTest, TheQualitySetsTheResolutionOfThePrintedNotePictures)
{
    const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    if (pdfimages.isEmpty()) GTEST_SKIP() << "poppler-utils not installed";
    NotesPerMeasure = 16;
    // One note on every fourth step fills four measures of 16 steps, with values rising from 40 to
    // 55.
    for (int s = 0; s < 64; s += 4) NoteArray(0, s) = 40 + s / 4;
    doc.options.channelChecked.fill(false);
    doc.options.channelChecked[0] = true;
    doc.mnuNotes_Click();
    for (const int dpi : {75, 150, 300, 600}) {
        const QString pdf = joinPath(folder(), QStringLiteral("q%1.pdf").arg(dpi));
        auto previous = setPrinter(createPdfPrinter(pdf));
        // Settings are read from the PDF printer just installed and only the quality is changed,
        // so its paper and orientation stay as they were.
        PrinterSettings s = printer().settings();
        s.printQuality = dpi;
        printer().setSettings(s);
        plan.Text2 = plan.Text3 = QStringLiteral("1");
        EXPECT_EQ(plan.print(doc, printer()), PrintPlanner::RunResult::Printed);
        setPrinter(std::move(previous));
        QProcess list;
        list.start(pdfimages, {QStringLiteral("-list"), pdf});
        ASSERT_TRUE(list.waitForFinished(30000));
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        int images = 0;
        for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList f = line.simplified().split(QLatin1Char(' '));
            // Drops the header, whose third field is "type", the dashed rule, blank lines and
            // entries that are not plain images, such as masks. "object ID" counts as two fields,
            // which puts x-ppi at index 12.
            if (f.size() < 14 || f[2] != QStringLiteral("image")) continue;
            ++images;
            // The allowance of 6 percent grows with the resolution: 4.5 at 75 dpi, 36 at 600.
            EXPECT_NEAR(f[12].toDouble(), dpi, dpi * 0.06) << dpi << " " << line.toStdString();
        }
        // Without this a PDF with no pictures would pass, as the check in the loop would not run.
        EXPECT_GT(images, 0) << dpi;
    }
}

TEST_F(PrintPlannerTest, ACancelledPdfRunLeavesTheEarlierFileAndNoTemporaryFile)
{
    twoPages();
    const QString pdf = joinPath(folder(), QStringLiteral("score.pdf"));
    const QByteArray earlier = "an earlier print\n";
    ASSERT_TRUE(test::writeFile(pdf, earlier));
    auto previous = setPrinter(createPdfPrinter(pdf));
    plan.Text3 = QStringLiteral("2");
    vclock().at(vclock().now() + 5.5, [&] { plan.requestCancel(); });   // after the first sheet
    EXPECT_EQ(plan.print(doc, printer()), PrintPlanner::RunResult::Cancelled);
    // Asked before the swap back, because printer() then means the recording printer again.
    EXPECT_FALSE(printer().jobActive());
    setPrinter(std::move(previous));
    EXPECT_EQ(test::readFile(pdf), earlier);
    // Hidden files are listed too, so a temporary file whose name starts with a dot would show up
    // here.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("score.pdf")});
}
