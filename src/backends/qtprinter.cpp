// The printer on Qt PrintSupport: the system's printers (CUPS) through
// QPrinterInfo and QPrinter, the desktop's QPrintDialog, and a PDF printer
// that prints each job into a file.
#include "backends/backends.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

namespace melvora {

namespace {

class QtPrinter : public Printer {
public:
    // The printer device (which asks the print system for its printers) is
    // made when first needed, not at program start.
    explicit QtPrinter(const QString& pdfPath) : pdfPath_(pdfPath) {}

    QStringList printerNames() override
    {
        if (!pdfPath_.isEmpty()) return {pdfName()};
        return QPrinterInfo::availablePrinterNames();
    }

    bool selectPrinter(const QString& name) override
    {
        if (!printerNames().contains(name)) return false;
        if (pdfPath_.isEmpty()) device()->setPrinterName(name);
        return true;
    }

    PrinterSettings settings() override
    {
        PrinterSettings s;
        s.deviceName = pdfPath_.isEmpty() ? device()->printerName() : pdfName();
        s.orientation = device()->pageLayout().orientation() == QPageLayout::Landscape ? PrinterLandscape
                                                                                        : PrinterPortrait;
        const auto id = device()->pageLayout().pageSize().id();
        s.paperSize = id == QPageSize::A4 ? PaperA4 : id == QPageSize::Letter ? PaperLetter : 0;
        s.copies = copies_;
        s.printQuality = device()->resolution();
        return s;
    }

    void setSettings(const PrinterSettings& s) override
    {
        if (active_) return;
        device()->setPageOrientation(s.orientation == PrinterLandscape ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
        if (s.paperSize == PaperA4) device()->setPageSize(QPageSize(QPageSize::A4));
        else if (s.paperSize == PaperLetter) device()->setPageSize(QPageSize(QPageSize::Letter));
        copies_ = std::max(1, s.copies);
        if (s.printQuality > 0) device()->setResolution(s.printQuality);
    }

    QSizeF printableMm() override { return device()->pageLayout().paintRect(QPageLayout::Millimeter).size(); }
    QSizeF printableOriginMm() override
    {
        const QPointF o = device()->pageLayout().paintRect(QPageLayout::Millimeter).topLeft();
        return {o.x(), o.y()};
    }

    bool beginJob(const QString& title) override
    {
        if (active_) return false;
        device()->setDocName(title);
        // Each sheet is printed once per copy by the caller: the device makes no copies itself.
        device()->setCopyCount(1);
        sheets_ = 0;
        active_ = true;
        return true;
    }

    bool printSheet(const std::function<void(QPainter&)>& paint) override
    {
        if (!active_) return false;
        if (sheets_ == 0) {
            if (!painter_.begin(device())) {
                active_ = false;
                return false;
            }
        } else if (!device()->newPage()) {
            return false;
        }
        ++sheets_;
        painter_.save();
        const double perMm = device()->resolution() / 25.4;
        painter_.scale(perMm, perMm);
        paint(painter_);
        painter_.restore();
        return true;
    }

    bool endJob() override
    {
        if (!active_) return false;
        active_ = false;
        if (sheets_ == 0) return true;   // nothing was printed: no empty file or empty job
        return painter_.end();
    }

    void abortJob() override
    {
        if (!active_) return;
        active_ = false;
        if (sheets_ > 0) {
            device()->abort();
            painter_.end();
        }
    }

    bool jobActive() const override { return active_; }

    PrintDialogAnswer printDialog(const PrintDialogRequest& r) override
    {
        PrintDialogAnswer a;
        a.fromPage = r.fromPage;
        a.toPage = r.toPage;
        if (active_) return a;
        QPrintDialog dlg(device(), qobject_cast<QWidget*>(r.owner));
        dlg.setMinMax(1, std::max(1, r.maxPage));
        dlg.setOption(QAbstractPrintDialog::PrintToFile, r.printToFileShown);
        dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dlg.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
        if (r.fromPage >= 1 && r.toPage >= r.fromPage) device()->setFromTo(r.fromPage, r.toPage);
        device()->setCopyCount(copies_);
        if (dlg.exec() != QDialog::Accepted) return a;
        a.accepted = true;
        a.allPages = device()->printRange() != QPrinter::PageRange;
        if (a.allPages) {
            a.fromPage = 1;
            a.toPage = -1;
        } else {
            a.fromPage = device()->fromPage();
            a.toPage = device()->toPage();
        }
        copies_ = std::max(1, device()->copyCount());
        a.settings = settings();
        return a;
    }

private:
    QString pdfName() const { return QStringLiteral("PDF file"); }

    QPrinter* device() const
    {
        if (!device_) makeDevice();
        return device_.get();
    }

    void makeDevice() const
    {
        device_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (!pdfPath_.isEmpty()) {
            device_->setOutputFormat(QPrinter::PdfFormat);
            device_->setOutputFileName(pdfPath_);
            device_->setResolution(300);
        } else if (device_->printerName().isEmpty()) {
            const QPrinterInfo def = QPrinterInfo::defaultPrinter();
            if (!def.isNull()) device_->setPrinterName(def.printerName());
        }
        device_->setPageSize(QPageSize(QPageSize::Letter));
        device_->setPageOrientation(QPageLayout::Portrait);
        device_->setPageMargins(QMarginsF(6.35, 6.35, 6.35, 6.35), QPageLayout::Millimeter);
    }

    QString pdfPath_;
    mutable std::unique_ptr<QPrinter> device_;
    QPainter painter_;
    int copies_ = 1;
    int sheets_ = 0;
    bool active_ = false;
};

} // namespace

std::unique_ptr<Printer> createQtPrinter() { return std::make_unique<QtPrinter>(QString()); }
std::unique_ptr<Printer> createPdfPrinter(const QString& path) { return std::make_unique<QtPrinter>(path); }

} // namespace melvora
