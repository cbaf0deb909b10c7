// The check a PDF file passes before it takes its name: a whole document, not
// one cut short or missing a piece, however its writer reported.
#include "platform/printer.h"

#include <gtest/gtest.h>

using namespace melvora;

namespace {

// A small PDF of three objects with a correct cross-reference table.
QByteArray wholePdf()
{
    QByteArray b = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const char* objects[] = {
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n",
    };
    for (const char* o : objects) {
        // The offset is noted before the object is appended, as its table entry must point at the
        // object's first byte; the first is 9, the length of the header line.
        offsets << b.size();
        b += o;
    }
    const qsizetype xref = b.size();
    b += "xref\n0 4\n0000000000 65535 f \n";
    // Each entry is exactly 20 bytes, as the format demands: offset 9 becomes "0000000009 00000 n"
    // plus a blank and a newline.
    for (qsizetype o : offsets) b += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    b += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return b;
}

} // namespace

TEST(PdfDocumentComplete, OnlyAWholeDocumentPasses)
{
    const QByteArray pdf = wholePdf();
    // The untouched document must pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(pdfDocumentComplete(pdf));
    // Searching with "0 4" finds the table itself and not the word inside "startxref".
    const qsizetype xref = pdf.indexOf("xref\n0 4");
    const qsizetype second = pdf.indexOf("2 0 obj");
    struct Case { const char* what; QByteArray bytes; bool whole; };
    // Each case damages one thing. Cutting at xref + 30 keeps the table's 9-byte head, entry 0 and
    // one byte of entry 1. Dropping the 8 bytes of "2 0 obj" and its newline leaves the ending
    // whole but shifts all that follows, so the stored offsets no longer fit. The altered entry
    // keeps its length, so only that offset is wrong.
    const Case cases[] = {
        {"without the final newline", pdf.chopped(1), true},
        {"with trailing blanks", pdf + "\r\n  \n", true},
        {"cut before %%EOF", pdf.chopped(4), false},
        {"cut in the cross-reference table", pdf.left(xref + 30), false},
        {"cut in the middle", pdf.left(pdf.size() / 2), false},
        {"empty", QByteArray(), false},
        {"a piece of the middle lost, tail intact", pdf.left(second) + pdf.mid(second + 8), false},
        {"not a PDF", QByteArray("%!PS-Adobe\n") + pdf.mid(9), false},
        {"startxref pointing nowhere", QByteArray(pdf).replace("startxref\n" + QByteArray::number(xref),
                                                               "startxref\n99999999"), false},
        {"an entry pointing at no object", QByteArray(pdf).replace(
                                                QByteArray::number(second).rightJustified(10, '0') + " 00000 n",
                                                QByteArray("0000000003 00000 n")), false},
    };
    for (const Case& c : cases) EXPECT_EQ(pdfDocumentComplete(c.bytes), c.whole) << c.what;
}

// Walks one printer through its states in order, each step relying on the one before: no file
// destination, destination offered, file chosen, then back to a real printer.
TEST(RecordingPrinterFile, TheFileDestinationFollowsTheListAndTheChosenFile)
{
    RecordingPrinter p;
    p.names = {QStringLiteral("Office")};
    EXPECT_EQ(p.printerNames(), QStringList{QStringLiteral("Office")});
    EXPECT_FALSE(p.setOutputFile(QStringLiteral("/tmp/a.pdf")));   // no file destination offered
    p.fileDestination = true;
    EXPECT_EQ(p.printerNames(), (QStringList{QStringLiteral("Office"), printToFileEntry()}));
    EXPECT_TRUE(p.selectPrinter(printToFileEntry()));
    EXPECT_TRUE(p.printsToFile());
    EXPECT_TRUE(p.setOutputFile(QStringLiteral("/tmp/a.pdf")));
    // The chosen path takes the place of the general file entry in the list, and is the device
    // name while selected.
    EXPECT_EQ(p.printerNames(), (QStringList{QStringLiteral("Office"), QStringLiteral("/tmp/a.pdf")}));
    EXPECT_EQ(p.settings().deviceName, QStringLiteral("/tmp/a.pdf"));
    EXPECT_TRUE(p.selectPrinter(QStringLiteral("Office")));
    EXPECT_FALSE(p.printsToFile());
    EXPECT_EQ(p.outputFile(), QStringLiteral("/tmp/a.pdf"));   // kept for a later choice of the file
}
