// The printer on Qt PrintSupport: the system's printers (CUPS) through
// QPrinterInfo and QPrinter, the desktop's QPrintDialog, and beside them a
// file destination that prints each job into a PDF file.
//
// A PDF job writes into a temporary file beside the target (AtomicSave),
// through a device, so the file has no name while it is written (a print
// killed half way leaves nothing); it takes the target's name only when the
// whole document is in it, so a full disk, a read-only folder or a file-size
// limit leaves an earlier file of that name as it was and tells why.
#include "backends/backends.h"

#include "platform/atomicsave.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>
#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace melvora {

PrintDialogRunner& printDialogRunner()
{
    static PrintDialogRunner run = [](QPrintDialog& d) { return d.exec(); };
    return run;
}

namespace {

QPageSize pageSizeOf(int paper) { return QPageSize(paper == PaperA4 ? QPageSize::A4 : QPageSize::Letter); }
QPageLayout::Orientation orientationOf(int o)
{
    return o == PrinterLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// Why a PDF writer left a cut file (File, written for Target): the
// file-size limit or a full disk, as far as the system shows it; 0 when
// neither.
int cutFileCause(const QFile& file, const QString& target)
{
    struct stat st {};
    rlimit limit{};
    if (file.handle() >= 0 && ::fstat(file.handle(), &st) == 0 && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(st.st_size) >= limit.rlim_cur)
        return EFBIG;
    struct statvfs fs {};
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    if (::statvfs(folder.constData(), &fs) == 0 && fs.f_bavail * fs.f_frsize < 64 * 1024) return ENOSPC;
    return 0;
}

class QtPrinter : public Printer {
public:
    // FileOnly: the file destination alone, already named Path (tests, benchmarks).
    // The printer device (which asks the print system for its printers) is
    // made when first needed, not at program start.
    QtPrinter(bool fileOnly, const QString& path) : fileOnly_(fileOnly), file_(path) {}

    QStringList printerNames() override
    {
        ensure();
        QStringList names = installed();
        names << fileEntry();
        return names;
    }

    bool selectPrinter(const QString& name) override
    {
        ensure();
        if (active_) return false;
        if (name == fileEntry()) {
            toFile_ = true;
            return true;
        }
        if (!installed().contains(name)) return false;
        toFile_ = false;
        current_ = name;
        device()->setOutputFileName(QString());
        device()->setOutputFormat(QPrinter::NativeFormat);
        device()->setPrinterName(name);
        applyTo(*device());
        return true;
    }

    bool printsToFile() override
    {
        ensure();
        return toFile_;
    }
    QString outputFile() override { return file_; }
    bool setOutputFile(const QString& path) override
    {
        ensure();
        if (active_ || path.isEmpty()) return false;
        file_ = path;
        toFile_ = true;
        return true;
    }

    PrinterSettings settings() override
    {
        ensure();
        PrinterSettings s = settings_;
        s.deviceName = toFile_ ? fileEntry() : current_;
        return s;
    }

    void setSettings(const PrinterSettings& s) override
    {
        ensure();
        if (active_) return;
        settings_.orientation = s.orientation == PrinterLandscape ? PrinterLandscape : PrinterPortrait;
        if (s.paperSize == PaperA4 || s.paperSize == PaperLetter) settings_.paperSize = s.paperSize;
        settings_.copies = std::max(1, s.copies);
        if (s.printQuality > 0) settings_.printQuality = s.printQuality;
        applyTo(*device());
    }

    // A PDF page has no unprintable edge: the printable area is the paper.
    QSizeF printableMm() override
    {
        ensure();
        if (toFile_) return paperLayout().fullRect(QPageLayout::Millimeter).size();
        return device()->pageLayout().paintRect(QPageLayout::Millimeter).size();
    }
    QSizeF printableOriginMm() override
    {
        ensure();
        if (toFile_) return {0, 0};
        const QPointF o = device()->pageLayout().paintRect(QPageLayout::Millimeter).topLeft();
        return {o.x(), o.y()};
    }

    bool beginJob(const QString& title) override
    {
        ensure();
        if (active_) return false;
        error_.clear();
        if (toFile_) {
            if (file_.isEmpty()) {
                error_ = QStringLiteral("No file was named.");
                return false;
            }
            save_ = std::make_unique<AtomicSave>(file_);
            if (!save_->open()) {
                error_ = save_->error();
                save_.reset();
                return false;
            }
            pdfFile_ = std::make_unique<QFile>();
            if (!save_->openDevice(*pdfFile_)) {
                error_ = save_->error();
                finishFile();
                return false;
            }
            pdf_ = std::make_unique<QPdfWriter>(pdfFile_.get());
            pdf_->setCreator(QStringLiteral("Melvora"));
            pdf_->setTitle(title);
            pdf_->setPageLayout(paperLayout());
            pdf_->setResolution(settings_.printQuality);
            job_ = pdf_.get();
            jobResolution_ = pdf_->resolution();
        } else {
            applyTo(*device());
            device()->setDocName(title);
            // Each sheet is printed once per copy by the caller: the device makes no copies itself.
            device()->setCopyCount(1);
            job_ = device();
            jobResolution_ = device()->resolution();
        }
        sheets_ = 0;
        active_ = true;
        return true;
    }

    bool printSheet(const std::function<void(QPainter&)>& paint) override
    {
        if (!active_) return false;
        if (sheets_ == 0 ? !painter_.begin(job_) : !job_->newPage()) {
            if (toFile_) error_ = cutFileText(QStringLiteral("The PDF file could not be written."));
            return false;
        }
        ++sheets_;
        painter_.save();
        const double perMm = jobResolution_ / 25.4;
        painter_.scale(perMm, perMm);
        paint(painter_);
        painter_.restore();
        return true;
    }

    bool endJob() override
    {
        if (!active_) return false;
        active_ = false;
        if (sheets_ == 0) {   // nothing was printed: no empty file or empty job
            finishFile();
            return true;
        }
        const bool ended = painter_.end();
        if (!toFile_) return ended;
        pdf_.reset();
        // Every byte is in the file, and the file reads back as a whole document.
        QFile& f = *pdfFile_;
        const bool flushed = f.flush() && f.error() == QFileDevice::NoError;
        const qint64 size = f.size();
        const bool whole = ended && flushed && f.seek(0) && pdfDocumentComplete(f.readAll());
        if (!whole) {
            error_ = cutFileText(QStringLiteral("Not all of the data could be written."));
            finishFile();
            return false;
        }
        f.close();
        const bool ok = save_->commit(size);
        if (!ok) error_ = save_->error();
        finishFile();
        return ok;
    }

    void abortJob() override
    {
        if (!active_) return;
        active_ = false;
        if (sheets_ > 0) {
            if (!toFile_) device()->abort();
            painter_.end();
        }
        finishFile();
    }

    bool jobActive() const override { return active_; }
    QString errorText() override { return error_; }

    PrintDialogAnswer printDialog(const PrintDialogRequest& r) override
    {
        ensure();
        PrintDialogAnswer a;
        a.fromPage = r.fromPage;
        a.toPage = r.toPage;
        if (active_) return a;
        // The dialog opens on the current printer, the file destination included.
        if (toFile_) {
            device()->setOutputFormat(QPrinter::PdfFormat);
            device()->setOutputFileName(file_.isEmpty() ? r.proposedFile : file_);
        } else {
            device()->setOutputFileName(QString());
            device()->setOutputFormat(QPrinter::NativeFormat);
            device()->setPrinterName(current_);
        }
        applyTo(*device());
        QPrintDialog dlg(device(), qobject_cast<QWidget*>(r.owner));
        dlg.setMinMax(1, std::max(1, r.maxPage));
        dlg.setOption(QAbstractPrintDialog::PrintToFile, r.printToFileShown);
        dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
        // Each page is printed once per copy, one after the other: no collated order to offer.
        dlg.setOption(QAbstractPrintDialog::PrintCollateCopies, false);
        // The dialog opens on the range asked for: all pages, or From to To.
        if (r.fromPage >= 1 && r.toPage >= r.fromPage) {
            device()->setPrintRange(QPrinter::PageRange);
            device()->setFromTo(r.fromPage, r.toPage);
        } else {
            device()->setPrintRange(QPrinter::AllPages);
        }
        device()->setCopyCount(settings_.copies);
        if (printDialogRunner()(dlg) != QDialog::Accepted) return a;
        a.accepted = true;
        a.allPages = device()->printRange() != QPrinter::PageRange;
        if (a.allPages) {
            a.fromPage = 1;
            a.toPage = PrintToLastPage;
        } else {
            a.fromPage = device()->fromPage();
            a.toPage = device()->toPage();
        }
        const QPageLayout layout = device()->pageLayout();
        a.settings.orientation = layout.orientation() == QPageLayout::Landscape ? PrinterLandscape : PrinterPortrait;
        const auto id = layout.pageSize().id();
        a.settings.paperSize = id == QPageSize::A4 ? PaperA4 : id == QPageSize::Letter ? PaperLetter : 0;
        a.settings.copies = std::max(1, device()->copyCount());
        a.settings.printQuality = settings_.printQuality;
        a.printToFile = device()->outputFormat() == QPrinter::PdfFormat && !device()->outputFileName().isEmpty();
        if (a.printToFile) {
            a.outputFile = device()->outputFileName();
            a.settings.deviceName = a.outputFile;
        } else {
            a.settings.deviceName = device()->printerName();
        }
        return a;
    }

private:
    QPrinter* device()
    {
        ensure();
        return device_.get();
    }

    void ensure()
    {
        if (device_) return;
        device_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (!fileOnly_) {
            const QPrinterInfo def = QPrinterInfo::defaultPrinter();
            const QStringList installed = QPrinterInfo::availablePrinterNames();
            if (!def.isNull()) current_ = def.printerName();
            else if (!installed.isEmpty()) current_ = installed.front();
        }
        toFile_ = current_.isEmpty();
        if (!toFile_) device_->setPrinterName(current_);
        applyTo(*device_);
        device_->setPageMargins(QMarginsF(6.35, 6.35, 6.35, 6.35), QPageLayout::Millimeter);
    }

    QStringList installed() const
    {
        return fileOnly_ ? QStringList() : QPrinterInfo::availablePrinterNames();
    }
    QString fileEntry() const { return file_.isEmpty() ? printToFileEntry() : file_; }

    QPageLayout paperLayout() const
    {
        return QPageLayout(pageSizeOf(settings_.paperSize), orientationOf(settings_.orientation), QMarginsF(0, 0, 0, 0));
    }

    void applyTo(QPrinter& d) const
    {
        d.setPageSize(pageSizeOf(settings_.paperSize));
        d.setPageOrientation(orientationOf(settings_.orientation));
        d.setResolution(settings_.printQuality);
    }

    // The sentence for a PDF job that failed: its cause where the system
    // shows one, else Otherwise.
    QString cutFileText(const QString& otherwise) const
    {
        const int cause = save_ && pdfFile_ ? cutFileCause(*pdfFile_, save_->target()) : 0;
        return cause ? SaveFailureText(cause) : otherwise;
    }

    void finishFile()
    {
        pdf_.reset();
        pdfFile_.reset();
        save_.reset();   // drops the temporary file unless it was committed
        job_ = nullptr;
    }

    bool fileOnly_ = false;
    QString file_;         // the file destination's file
    bool toFile_ = false;  // the file destination is the current printer
    QString current_;      // the installed printer used when not printing to a file
    PrinterSettings settings_;
    std::unique_ptr<QPrinter> device_;   // the installed printer, and the dialog's printer
    std::unique_ptr<QFile> pdfFile_;     // a PDF job's file (the temporary file, unnamed)
    std::unique_ptr<QPdfWriter> pdf_;    // and its writer
    std::unique_ptr<AtomicSave> save_;
    QPagedPaintDevice* job_ = nullptr;
    int jobResolution_ = 0;
    QPainter painter_;
    QString error_;
    int sheets_ = 0;
    bool active_ = false;
};

} // namespace

std::unique_ptr<Printer> createQtPrinter() { return std::make_unique<QtPrinter>(false, QString()); }
std::unique_ptr<Printer> createPdfPrinter(const QString& path) { return std::make_unique<QtPrinter>(true, path); }

} // namespace melvora
