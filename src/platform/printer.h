// The printer: the installed printers, the current printer's settings, a
// print job whose sheets are painted with a QPainter in millimetres, and the
// desktop's print dialog.
//
// Beside the installed printers a printer may offer a file destination: the
// sheets go into a PDF file, written whole or not at all. Its entry in the
// printer list reads "Print to File (PDF)" until a file is named, then the
// file's path; once named the file stays the current printer until another
// printer is chosen.
//
// The program installs the Qt PrintSupport printer (backends/); tests install
// RecordingPrinter (below), which records every call and paints nothing, or
// the PDF printer of backends/, which prints the sheets into a PDF file.
// Before anything is installed the printer is a RecordingPrinter with one
// printer.
#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;
class QPainter;

namespace melvora {

// Paper and orientation codes as the print window shows them.
constexpr int PrinterPortrait = 1, PrinterLandscape = 2;
constexpr int PaperLetter = 1, PaperA4 = 9;

struct PrinterSettings {
    QString deviceName;
    int orientation = PrinterPortrait;
    int paperSize = PaperLetter;
    int copies = 1;
    int printQuality = 300;   // dots per inch
};

// A print range's end that stands for the last page.
constexpr int PrintToLastPage = -1;

// What the print dialog is opened with and what it gives back.
struct PrintDialogRequest {
    int fromPage = 1;
    int toPage = PrintToLastPage;
    int maxPage = 1;
    bool printToFileShown = true;
    QString proposedFile;     // offered when the file destination has no file yet
    QObject* owner = nullptr;
};
struct PrintDialogAnswer {
    bool accepted = false;
    int fromPage = 1;
    int toPage = PrintToLastPage;   // when all pages were chosen
    bool allPages = true;
    PrinterSettings settings; // the chosen printer and its settings (accepted only)
    bool printToFile = false; // the dialog's print-to-file choice ...
    QString outputFile;       // ... and its file
};

// The file destination's entry before a file is named.
QString printToFileEntry();

// Whether Bytes hold a whole PDF document: the header, and a trailer ending
// in %%EOF whose startxref points at the cross-reference table, every entry
// of which points at its object. A file cut short, or missing a piece in the
// middle, fails.
bool pdfDocumentComplete(const QByteArray& bytes);

class Printer {
public:
    virtual ~Printer() = default;
    // ---- printers
    // The installed printers, then the file destination's entry (when the
    // printer offers one). Empty: nothing can be printed.
    virtual QStringList printerNames() = 0;
    // False when no printer of the list has that name.
    virtual bool selectPrinter(const QString& name) = 0;
    // ---- the file destination
    virtual bool printsToFile() = 0;           // it is the current printer
    virtual QString outputFile() = 0;          // its file; empty until named
    // Makes the PDF file Path the current printer. False when the printer
    // offers no file destination.
    virtual bool setOutputFile(const QString& path) = 0;
    virtual PrinterSettings settings() = 0;
    virtual void setSettings(const PrinterSettings& s) = 0;
    // The printable area of a sheet in millimetres (paper less the device's
    // own unprintable edges) and its top-left corner on the paper.
    virtual QSizeF printableMm() = 0;
    virtual QSizeF printableOriginMm() = 0;
    // ---- a job: begin, then sheets, then end (or abort)
    virtual bool beginJob(const QString& title) = 0;
    // Paints one sheet of the job; the painter measures in millimetres from
    // the printable area's top-left corner. Sheets after the first start on
    // new paper. False when the device failed.
    virtual bool printSheet(const std::function<void(QPainter&)>& paint) = 0;
    // Ends the job; for a file, true only when the whole document is in place.
    virtual bool endJob() = 0;
    virtual void abortJob() = 0;
    virtual bool jobActive() const = 0;
    // Why the last begin, sheet or end failed, as the user should read it;
    // empty when the device gave no reason.
    virtual QString errorText() = 0;
    // ---- the print dialog
    virtual PrintDialogAnswer printDialog(const PrintDialogRequest& request) = 0;
};

Printer& printer();
std::unique_ptr<Printer> setPrinter(std::unique_ptr<Printer> p);

// Records the calls; paints nothing. Its printers, their printable areas and
// its dialog answers are scripted.
class RecordingPrinter : public Printer {
public:
    RecordingPrinter();
    QStringList names{QStringLiteral("Recording Printer")};
    PrinterSettings current;
    QSizeF printable{203.2, 266.7};   // Letter less a quarter inch
    QStringList calls;                // "begin title", "sheet", "end", "abort", "dialog", "select name"
    bool failSheet = false;           // every sheet fails
    bool failBegin = false;
    PrintDialogAnswer dialogAnswer;
    PrintDialogRequest lastRequest;
    int sheets = 0;
    bool fileDestination = false;     // offers the file destination after `names`
    bool toFile = false;
    QString file;
    QString error;                    // errorText()

    QStringList printerNames() override;
    bool selectPrinter(const QString& name) override;
    bool printsToFile() override { return toFile; }
    QString outputFile() override { return file; }
    bool setOutputFile(const QString& path) override;
    QString errorText() override { return error; }
    PrinterSettings settings() override { return current; }
    void setSettings(const PrinterSettings& s) override { current = s; }
    QSizeF printableMm() override;
    QSizeF printableOriginMm() override { return {6.35, 6.35}; }
    bool beginJob(const QString& title) override;
    bool printSheet(const std::function<void(QPainter&)>& paint) override;
    bool endJob() override;
    void abortJob() override;
    bool jobActive() const override { return active_; }
    PrintDialogAnswer printDialog(const PrintDialogRequest& request) override;
private:
    bool active_ = false;
};

} // namespace melvora
