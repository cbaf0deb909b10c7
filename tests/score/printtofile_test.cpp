// Printing a score into a PDF file through the print window on the real Qt
// printer: the print dialog's print-to-file choice (the dialog answered here
// with the mouse and its own widgets), the file destination offered without
// an installed printer, paper, orientation, copies and page range in the file
// poppler reads back, and failures (file-size limit, full disk, read-only
// folder) that leave an earlier file untouched and say why.
#include "score/printwindow.h"
#include "score/scoresheet.h"
#include "score/scorewindow.h"

#include "backends/backends.h"
#include "platform/folders.h"
#include "platform/printer.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace melvora;

namespace {

const QString Title = QStringLiteral("Morning Song");

// A click delivered to the widget's top-level window at the widget's centre,
// as the window system delivers it.
void click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QWidget* top = w->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
}

QString run(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QPushButton* buttonNamed(QWidget& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Temporary files left in a folder (their names start with a dot).
QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^\\.")));
}

// What the user picks in the print dialog.
struct DialogChoice {
    QString file;
    int from = 0, to = 0;   // 0: all pages
    int copies = 1;
};

class PrintToFileTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        test::MelvoraTest::SetUp();
        previous_ = setPrinter(createQtPrinter());
        savedRunner_ = printDialogRunner();
    }
    void TearDown() override
    {
        printDialogRunner() = savedRunner_;
        unloadScoreEditor();
        setPrinter(std::move(previous_));
        test::MelvoraTest::TearDown();
    }

    // A three-page score of a melody with a title and a line of lyrics on
    // the first page, and its print window open.
    PrintWindow* openThreePageScore()
    {
        const int measures = 70;
        NotesPerMeasure = 16;
        resizeSongArrays(measures * 16 + 16);
        for (int s = 0; s < measures * 16; s += 4) NoteArray(0, s) = 40 + (s / 4) % 24;
        NumNotes = measures * 16 + 16;
        ChannelInUse[0] = -1;
        MDIScore& w = scoreEditor();
        w.show();
        w.doc.options.title = Title;
        w.doc.options.channelChecked.fill(false);
        w.doc.options.channelChecked[0] = true;
        w.doc.mnuNotes_Click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.doc.building(); }, 20000));   // the pages are written in turns
        const NotationFont font{false, 14, QStringLiteral("DejaVu Serif")};
        EXPECT_TRUE(w.doc.commitText(1, 60, 1000, font, QStringLiteral("Amazing grace how sweet")));
        EXPECT_EQ(w.doc.pageNumbers(), (std::vector<int>{1, 2, 3}));
        w.Lb1_Click(8);
        PrintWindow* p = w.printWindow();
        EXPECT_NE(p, nullptr);
        if (p) {
            p->activateWindow();
            QCoreApplication::processEvents();
        }
        return p;
    }

    // The same on a fresh Qt printer, with its file destination chosen.
    PrintWindow* openThreePageScoreOnTheFilePrinter()
    {
        setPrinter(createQtPrinter());
        PrintWindow* p = openThreePageScore();
        if (p && !printer().printsToFile()) {
            p->cbPrinters->setCurrentIndex(p->cbPrinters->count() - 1);
            p->cbPrinters_Click();
        }
        return p;
    }

    // Answers the print dialog as a user does: picks "Print to File (PDF)",
    // types the file, opens the options, picks the range and the copies and
    // presses Print.
    void answerDialogWith(const DialogChoice& c)
    {
        printDialogRunner() = [c, this](QPrintDialog& d) {
            d.show();
            QCoreApplication::processEvents();
            auto* printers = d.findChild<QComboBox*>(QStringLiteral("printers"));
            auto* file = d.findChild<QLineEdit*>(QStringLiteral("filename"));
            if (!printers || !file) return int(QDialog::Rejected);
            offered = file->text();
            printers->setCurrentIndex(printers->findText(printToFileEntry()));
            file->selectAll();
            QTest::keyClicks(file, c.file);
            click(buttonNamed(d, QStringLiteral("&Options >>")));
            QCoreApplication::processEvents();
            if (c.from > 0) {
                click(d.findChild<QRadioButton*>(QStringLiteral("printRange")));
                d.findChild<QSpinBox*>(QStringLiteral("to"))->setValue(c.to);
                d.findChild<QSpinBox*>(QStringLiteral("from"))->setValue(c.from);
            }
            d.findChild<QSpinBox*>(QStringLiteral("copies"))->setValue(c.copies);
            if (const QByteArray shots = qgetenv("MELVORA_SCREENSHOT_DIR"); !shots.isEmpty())
                d.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("print-dialog.png")));
            click(buttonNamed(d, QStringLiteral("&Print")));
            return d.result();
        };
    }

    std::unique_ptr<Printer> previous_;
    PrintDialogRunner savedRunner_;
    QString offered;   // the file the print dialog offered
};

bool popplerInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

} // namespace

TEST_F(PrintToFileTest, ThePrintDialogsFileChoiceIsPrintedWithPaperRangeAndCopies)
{
    struct Case {
        const char* name;
        bool a4, landscape;
        DialogChoice dialog;
        int pages;
        const char* pageSize;
    };
    const Case cases[] = {
        {"letter.pdf", false, false, {{}, 0, 0, 1}, 3, "612 x 792"},
        {"range.pdf", true, false, {{}, 2, 3, 1}, 2, "595 x 842"},
        {"copies.pdf", false, true, {{}, 0, 0, 2}, 6, "792 x 612"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintWindow* p = openThreePageScore();
        ASSERT_NE(p, nullptr);
        click(c.a4 ? p->Option6 : p->Option5);
        click(c.landscape ? p->Option2 : p->Option1);
        const QString pdf = QDir(folder()).filePath(QLatin1String(c.name));
        DialogChoice choice = c.dialog;
        choice.file = pdf;
        answerDialogWith(choice);
        click(p->Command3);   // "Printer Settings"
        // Before a file is named the dialog offers the score's title in the songs folder.
        if (&c == &cases[0] && QPrinterInfo::availablePrinterNames().isEmpty()) {
            EXPECT_EQ(offered, joinPath(SongsFolder(), Title + QStringLiteral(".pdf")));
        }
        // The file is the current printer: in the list and on the status line.
        EXPECT_EQ(p->cbPrinters->currentText(), pdf);
        EXPECT_TRUE(p->Label2->text().contains(pdf)) << p->Label2->text().toStdString();
        EXPECT_EQ(printer().settings().paperSize, c.a4 ? PaperA4 : PaperLetter);
        click(p->Command2);   // "Print"
        if (const QByteArray shots = qgetenv("MELVORA_SCREENSHOT_DIR"); !shots.isEmpty())
            p->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("print-to-file-%1.png").arg(QLatin1String(c.name))));
        EXPECT_TRUE(msgs().shown().empty()) << (msgs().shown().empty() ? "" : msgs().shown()[0].text.toStdString());
        EXPECT_EQ(p->Label2->text(), QStringLiteral("Printed to %1").arg(pdf));

        const QByteArray bytes = test::readFile(pdf);
        EXPECT_TRUE(bytes.startsWith("%PDF"));
        EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
        EXPECT_TRUE(pdfDocumentComplete(bytes));
        EXPECT_TRUE(leftovers(folder()).isEmpty());
        if (popplerInstalled()) {
            const QString info = run(QStringLiteral("pdfinfo"), {pdf});
            EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(c.pages))))
                << info.toStdString();
            EXPECT_TRUE(info.contains(QStringLiteral("Page size:       %1 pts").arg(QLatin1String(c.pageSize))))
                << info.toStdString();
            const QString words = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
            const bool firstPagePrinted = c.dialog.from <= 1;
            EXPECT_TRUE(words.contains(Title)) << words.toStdString();   // every page is headed by it
            EXPECT_EQ(words.contains(QStringLiteral("Amazing grace how sweet")), firstPagePrinted);
            EXPECT_TRUE(words.contains(QStringLiteral("Page 3")));
        }
        unloadScoreEditor();
        msgs().clear();
    }
}

TEST_F(PrintToFileTest, WithoutAPrinterPrintAsksForTheFileAndWritesIt)
{
    PrintWindow* p = openThreePageScore();
    ASSERT_NE(p, nullptr);
    QStringList entries;
    for (int i = 0; i < p->cbPrinters->count(); ++i) entries << p->cbPrinters->itemText(i);
    EXPECT_EQ(entries.last(), printToFileEntry());
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        // Nothing installed: the file destination is the current printer.
        EXPECT_EQ(entries, QStringList{printToFileEntry()});
        EXPECT_EQ(p->cbPrinters->currentText(), printToFileEntry());
    } else {
        p->cbPrinters->setCurrentIndex(int(entries.size()) - 1);
        p->cbPrinters_Click();
    }
    EXPECT_NE(p->Label2->text(), QStringLiteral("No printer installed"));

    // Cancelling the file name prints nothing.
    dialogs().queueCancel();
    click(p->Command2);
    ASSERT_EQ(dialogs().shown().size(), 1u);
    const FileDialogRequest& asked = dialogs().shown()[0];
    EXPECT_EQ(asked.kind, FileDialogRequest::Save);
    EXPECT_EQ(asked.title, QStringLiteral("Print to File"));
    EXPECT_EQ(asked.fileName, Title + QStringLiteral(".pdf"));
    ASSERT_FALSE(asked.filters.empty());
    EXPECT_EQ(asked.filters[0].pattern, QStringLiteral("*.pdf"));
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A name without a type gets ".pdf"; the file then is the current printer.
    dialogs().queueAnswer(QDir(folder()).filePath(QStringLiteral("Morning")));
    click(p->Command2);
    const QString pdf = QDir(folder()).filePath(QStringLiteral("Morning.pdf"));
    EXPECT_TRUE(msgs().shown().empty());
    EXPECT_TRUE(pdfDocumentComplete(test::readFile(pdf)));
    EXPECT_EQ(p->cbPrinters->currentText(), pdf);
    EXPECT_EQ(p->Label2->text(), QStringLiteral("Printed to %1").arg(pdf));
    // Printing again asks again, in the folder printed to; Cancel prints nothing.
    const QByteArray first = test::readFile(pdf);
    dialogs().queueCancel();
    click(p->Command2);
    ASSERT_EQ(dialogs().shown().size(), 3u);
    EXPECT_EQ(dialogStartFolder(dialogs().shown()[2].initDir), folder());
    EXPECT_EQ(dialogs().shown()[2].fileName, Title + QStringLiteral(".pdf"));
    EXPECT_EQ(test::readFile(pdf), first);
}

// Every print to a file asks for it, in the folder printed to last, with the
// title the score has now; a file that exists is replaced only after Yes.
TEST_F(PrintToFileTest, EveryPrintAsksForItsFileAndReplacesOneOnlyAfterYes)
{
    PrintWindow* p = openThreePageScoreOnTheFilePrinter();
    ASSERT_NE(p, nullptr);
    test::WindowPointer pointer;
    const QString pdf = QDir(folder()).filePath(QStringLiteral("Morning.pdf"));
    dialogs().queueAnswer(pdf);
    pointer.click(p->Command2);
    ASSERT_TRUE(pdfDocumentComplete(test::readFile(pdf)));
    ASSERT_EQ(dialogs().shown().size(), 1u);
    EXPECT_TRUE(dialogs().shown()[0].confirmReplace);   // the dialog asks, as on every save road
    EXPECT_TRUE(msgs().shown().empty());

    // The same file again: the question comes; No keeps the dialog, whose
    // Cancel prints nothing.
    const QByteArray earlier = "%PDF-1.4 the print kept\n";
    ASSERT_TRUE(test::writeFile(pdf, earlier));
    struct Case { const char* what; int answer; bool replaced; };
    const Case cases[] = {{"No", vbNo, false}, {"Yes", vbYes, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs().clear();
        msgs().clear();
        dialogs().queueAnswer(QDir(folder()).filePath(QStringLiteral("Morning")));   // ".pdf" added
        msgs().queueAnswer(c.answer);
        pointer.click(p->Command2);
        ASSERT_EQ(msgs().shown().size(), 1u);
        EXPECT_EQ(msgs().shown()[0].text, pdf + QStringLiteral(" already exists. Do you want to replace the file?"));
        EXPECT_EQ(msgs().shown()[0].style & 7, int(vbYesNo));
        ASSERT_EQ(dialogs().shown().size(), 1u);
        EXPECT_EQ(dialogs().shown()[0].fileName, Title + QStringLiteral(".pdf"));
        EXPECT_EQ(dialogStartFolder(dialogs().shown()[0].initDir), folder());
        if (!c.replaced) {
            EXPECT_EQ(test::readFile(pdf), earlier);
            EXPECT_EQ(p->Label2->text(), QStringLiteral("Print cancelled"));
        } else {
            EXPECT_TRUE(pdfDocumentComplete(test::readFile(pdf)));
            EXPECT_EQ(p->Label2->text(), QStringLiteral("Printed to %1").arg(pdf));
        }
    }

    // Another song in the composer. A new score is untitled, as its page
    // says; written from the song's notes it takes the song's title. Each
    // is proposed in the folder printed to last.
    const QString evening = QDir(folder()).filePath(QStringLiteral("songs/Evening Song.sng"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(evening).absolutePath()));
    CurrentFileName = evening;
    form1().SavePoliFile();
    ASSERT_TRUE(QFile::exists(evening));
    MDIScore& editor = scoreEditor();
    p->move(editor.Lb1[1]->mapToGlobal(QPoint(0, editor.Lb1[1]->height() + 40)));   // off the editor's toolbar
    struct Score { const char* what; int button; const char* title; };
    const Score scores[] = {{"New Score", 1, "Untitled Score"}, {"Write Score", 5, "Evening Song"}};
    for (const Score& sc : scores) {
        SCOPED_TRACE(sc.what);
        pointer.click(editor.Lb1[sc.button]);
        QCoreApplication::processEvents();
        if (sc.button == 1) {
            ASSERT_NE(editor.sheet(1), nullptr);
            EXPECT_EQ(editor.sheet(1)->L1->text(), ScoreDocument::untitledCaption(1));
        }
        dialogs().clear();
        msgs().clear();
        dialogs().queueCancel();
        p->activateWindow();
        pointer.click(p->Command2);
        ASSERT_EQ(dialogs().shown().size(), 1u);
        EXPECT_EQ(dialogs().shown()[0].fileName, QLatin1String(sc.title) + QStringLiteral(".pdf"));
        EXPECT_EQ(dialogStartFolder(dialogs().shown()[0].initDir), folder());
        EXPECT_TRUE(msgs().shown().empty());
        EXPECT_EQ(p->Label2->text(), QStringLiteral("Print cancelled"));
    }
}

// The status line after a print into a file deep in folders: the text is
// shortened with "…" inside the window, keeps the file's name in view, and
// the pointer resting on it shows it whole, and so does the printer box
// naming the file; a print called off in the file dialog says so instead of
// the earlier print's line.
TEST_F(PrintToFileTest, TheStatusLineShortensALongFileNameAndTellsACancelledPrint)
{
    PrintWindow* p = openThreePageScoreOnTheFilePrinter();
    ASSERT_NE(p, nullptr);
    const QString deep = QDir(folder()).filePath(
        QStringLiteral("scores for the spring concert/second rehearsal/parts for the strings and the winds"));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString pdf = QDir(deep).filePath(QStringLiteral("Untitled Score.pdf"));
    test::WindowPointer pointer;
    dialogs().queueAnswer(pdf);
    pointer.click(p->Command2);
    ASSERT_TRUE(pdfDocumentComplete(test::readFile(pdf)));
    const QString whole = QStringLiteral("Printed to %1").arg(pdf);
    EXPECT_EQ(p->Label2->text(), whole);
    test::screenshot(QStringLiteral("print-status-printed"));

    // What the window draws: the line within the window, shortened in the
    // middle, the file's name at its end, no ink cut off at the label's edge.
    ElidingLabel* line = p->Label2;
    const QRect inWindow(line->mapTo(p, QPoint(0, 0)), line->size());
    EXPECT_TRUE(p->rect().contains(inWindow));
    const QString shown = line->shownText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Printed to "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Untitled Score.pdf"))) << shown.toStdString();
    const QImage drawn = p->grab().toImage();
    int lastInk = -1;
    for (int x = inWindow.left(); x <= inWindow.right(); ++x)
        for (int y = inWindow.top(); y <= inWindow.bottom(); ++y)
            if (qGray(drawn.pixel(x, y)) < 100) lastInk = x;
    EXPECT_GT(lastInk, inWindow.left());
    EXPECT_LT(lastInk, inWindow.right() - 1);
    pointer.moveTo(line, QPoint(8, line->height() / 2));
    ASSERT_EQ(pointer.widgetUnder(), line);
    EXPECT_EQ(pointer.plainTip(), whole);

    // The printer box names the same file: shortened in its box the same
    // way, whole in its list and under the pointer.
    ElidingComboBox* box = p->cbPrinters;
    EXPECT_EQ(box->currentText(), pdf);
    const QString boxShown = box->shownText();
    EXPECT_TRUE(boxShown.contains(QChar(0x2026))) << boxShown.toStdString();
    EXPECT_TRUE(boxShown.endsWith(QStringLiteral("Untitled Score.pdf"))) << boxShown.toStdString();
    EXPECT_LT(box->fontMetrics().horizontalAdvance(boxShown), box->width());
    pointer.moveTo(box, QPoint(8, box->height() / 2));
    ASSERT_EQ(pointer.widgetUnder(), box);
    EXPECT_EQ(pointer.plainTip(), pdf);

    // Again, and the file dialog cancelled: nothing printed, and the line says so.
    dialogs().queueCancel();
    pointer.click(p->Command2);
    EXPECT_EQ(p->Label2->text(), QStringLiteral("Print cancelled"));
    test::screenshot(QStringLiteral("print-status-cancelled"));
    EXPECT_EQ(line->shownText(), line->text());
    pointer.moveTo(line, QPoint(8, line->height() / 2));
    EXPECT_EQ(pointer.plainTip(), QString());
}

TEST_F(PrintToFileTest, AFailedFileIsToldAndLeavesTheEarlierFileAsItWas)
{
    enum class Kind { SizeLimit, SizeLimitAtTheEnd, FullDisk, ReadOnly };
    struct Case { const char* name; Kind kind; const char* cause; };
    const Case cases[] = {
        {"file-size limit", Kind::SizeLimit, "The file would be larger than this system allows"},
        // Every sheet goes through; only the document's tail is cut off.
        {"file-size limit at the tail", Kind::SizeLimitAtTheEnd, "The file would be larger than this system allows"},
        {"full disk", Kind::FullDisk, "The disk is full"},
        {"read-only folder", Kind::ReadOnly, "There is no permission to write there"},
    };
    const QByteArray earlier = "%PDF-1.4 an earlier print of this score\n";
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = QDir(folder()).filePath(QStringLiteral("case%1").arg(++run));
        ASSERT_TRUE(QDir().mkpath(dir));
        // A small file system of its own for the full disk and the read-only folder.
        const QByteArray mountPoint = QFile::encodeName(dir);
        struct Unmount {
            QByteArray at;
            bool on = false;
            ~Unmount() { if (on) ::umount2(at.constData(), MNT_DETACH); }
        } unmount{mountPoint};
        const bool sizeLimit = c.kind == Kind::SizeLimit || c.kind == Kind::SizeLimitAtTheEnd;
        if (!sizeLimit) {
            if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0) {
                std::printf("[  SKIPPED ] %s: no permission to mount a file system here\n", c.name);
                continue;
            }
            unmount.on = true;
        }
        const QString target = QDir(dir).filePath(QStringLiteral("score.pdf"));
        ASSERT_TRUE(test::writeFile(target, earlier));

        PrintWindow* p = openThreePageScoreOnTheFilePrinter();
        ASSERT_NE(p, nullptr);
        rlim_t limit = 4096;
        if (c.kind == Kind::SizeLimitAtTheEnd) {
            // The same print whole, to learn its size.
            const QString whole = QDir(folder()).filePath(QStringLiteral("whole.pdf"));
            ASSERT_TRUE(printer().setOutputFile(whole));
            click(p->Command2);
            ASSERT_TRUE(pdfDocumentComplete(test::readFile(whole)));
            limit = static_cast<rlim_t>(QFileInfo(whole).size() - 40);
            ASSERT_TRUE(printer().setOutputFile(target));
        } else {
            dialogs().queueAnswer(target);
        }

        rlimit savedLimit{};
        getrlimit(RLIMIT_FSIZE, &savedLimit);
        auto* savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (sizeLimit) {
            rlimit small = savedLimit;
            small.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &small);
        } else if (c.kind == Kind::FullDisk) {
            QFile filler(QDir(dir).filePath(QStringLiteral("filler")));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {}
        } else {
            ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k"), 0);
        }
        // The earlier file is there: the name queued stands for one the user
        // chose in the dialog and confirmed there.
        click(p->Command2);
        setrlimit(RLIMIT_FSIZE, &savedLimit);
        std::signal(SIGXFSZ, savedHandler);

        ASSERT_EQ(msgs().shown().size(), 1u);
        const QString told = msgs().shown().back().text;
        EXPECT_TRUE(told.startsWith(QStringLiteral("Printing Error"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String(c.cause))) << told.toStdString();
        EXPECT_EQ(test::readFile(target), earlier);
        EXPECT_TRUE(leftovers(dir).isEmpty()) << leftovers(dir).join(' ').toStdString();
        EXPECT_FALSE(p->Label2->text().startsWith(QStringLiteral("Printed")));
        EXPECT_FALSE(printer().jobActive());
        unloadScoreEditor();
        msgs().clear();
        dialogs().clear();
    }
}

TEST_F(PrintToFileTest, ANumberTypedIntoTheCopiesBoxIsTheNumberOfCopiesPrinted)
{
    // Typed into the box, then Print: to a file already named, and to a file
    // that Print asks for first (the window is activated again after that).
    struct Case {
        const char* name;
        const char* typed;
        bool fileNamed;
        int copies;   // 0: Print refuses the number
    };
    const Case cases[] = {
        {"three-named.pdf", "3", true, 3},
        {"three-asked.pdf", "3", false, 3},
        {"twelve-asked.pdf", "12", false, 12},
        {"one.pdf", "1", true, 1},
        {"none.pdf", "0", true, 0},
        {"too-many.pdf", "100", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintWindow* p = openThreePageScoreOnTheFilePrinter();
        ASSERT_NE(p, nullptr);
        const QString pdf = QDir(folder()).filePath(QLatin1String(c.name));
        if (c.fileNamed) {
            ASSERT_TRUE(printer().setOutputFile(pdf));
        } else {
            dialogs().queueAnswer(pdf);
        }

        // The user clicks into the box, replaces its number and prints.
        click(p->txtCopies);
        EXPECT_EQ(p->focusWidget(), p->txtCopies);
        QTest::keyClick(p->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        for (const char* k = c.typed; *k; ++k) QTest::keyClick(p->windowHandle(), *k);
        ASSERT_EQ(p->txtCopies->text(), QLatin1String(c.typed));
        if (c.copies > 0) {
            EXPECT_EQ(p->sbCopies->value(), c.copies);   // the spinner follows the box
        }
        click(p->Command2);   // "Print"
        QCoreApplication::processEvents();

        if (c.copies == 0) {
            ASSERT_EQ(msgs().shown().size(), 1u);
            EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Copies must be a number from 1 to 99."));
            EXPECT_FALSE(QFile::exists(pdf));
        } else {
            EXPECT_TRUE(msgs().shown().empty()) << (msgs().shown().empty() ? "" : msgs().shown()[0].text.toStdString());
            EXPECT_EQ(p->Label2->text(), QStringLiteral("Printed to %1").arg(pdf));
            // Each of the three pages, as many times as typed.
            ASSERT_EQ(p->plan.painted.size(), 3u * c.copies);
            for (int i = 0; i < 3 * c.copies; ++i) {
                EXPECT_EQ(p->plan.painted[i].page, 1 + i / c.copies) << i;
                EXPECT_EQ(p->plan.painted[i].copy, 1 + i % c.copies) << i;
            }
            EXPECT_TRUE(pdfDocumentComplete(test::readFile(pdf)));
            if (popplerInstalled()) {
                const QString info = run(QStringLiteral("pdfinfo"), {pdf});
                EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(3 * c.copies))))
                    << info.toStdString();
            }
            // The box still says what was typed.
            EXPECT_EQ(p->txtCopies->text(), QString::number(c.copies));
        }
        unloadScoreEditor();
        msgs().clear();
        dialogs().clear();
    }
}
