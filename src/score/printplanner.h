// Printing the score's pages: the state of the print window without its
// widgets (paper, orientation, the preview with its four margin lines, the
// margin, copies and page-range boxes, the status line) and the print run
// over the installed printer. Each page is replayed from its display list
// into the margin rectangle at the printer's own resolution.
#pragma once

#include "platform/printer.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

namespace melvora {

class ScoreDocument;
struct ScoreDocPage;

// The preview picture's size in twips for a paper and an orientation.
QSizeF printPreviewSize(int paperSize, int orientation);

class PrintPlanner {
public:
    static constexpr int MaxCopies = 99;

    // ---- preview (twips inside the preview picture)
    double previewWidth = 3090, previewHeight = 3555;
    double lineLeft = 105, lineTop = 135, lineRight = 2925, lineBottom = 3405;
    bool letter = true;       // Option5 (Letter) / Option6 (A4)
    bool portrait = true;     // Option1 / Option2
    // PaperWidth, PaperHeight: inches for Letter, centimetres for A4.
    double PaperWidth = 8.5, PaperHeight = 11;

    // ---- boxes
    QString txtCopies = QStringLiteral("1");
    QString Text2 = QStringLiteral("1");     // From
    QString Text3 = QStringLiteral("1");     // To
    QString L1 = QStringLiteral(".75"), L2 = QStringLiteral(".75"), L3 = QStringLiteral(".75"),
            L4 = QStringLiteral(".75");      // left, top, right, bottom
    QString Label2;                          // status line
    // "Center image" keeps the page's proportions, centred in the margins;
    // "Fit to page" stretches it over the whole margin rectangle.
    bool centerImage = true;
    bool fitToPage = false;
    // Where a page lands inside the margin rectangle `target`.
    QRectF pagePlace(const QRectF& target) const;

    // Set while a run is going on; Cancel during a run only asks it to stop.
    bool running() const { return running_; }
    void requestCancel() { cancelRequested_ = true; }

    std::function<void()> statusChanged;

    // Unit and paper size from the choices; then the boxes from the lines.
    void GetMesur();
    // Unit and paper size; then the lines from the boxes. False (lines kept)
    // when a box is not a number or the margins overlap.
    bool scrollit();
    // Preview size from the printer's paper and orientation; right and bottom
    // lines 150 twips from the edges.
    void CmdSize_Click(const PrinterSettings& s);
    // Pick tolerance of a margin line drag, in the preview's unit.
    double pickTolerance() const { return letter ? 0.1 : 2.0; }
    // Left-button drag at (x, y) in the preview's unit (inches or cm).
    // True when a line moved.
    bool dragLines(double x, double y);

    // The printer's margins in millimetres from the preview lines:
    // left, top, right, bottom on the printable area.
    struct Margins { double left, top, right, bottom; };
    Margins printerMargins(QSizeF printableMm) const;

    // Problems with the boxes before a run, as the message shown; nullopt when all is well.
    std::optional<QString> validate(int pageCount) const;

    enum class RunResult { Printed, Invalid, Cancelled, Failed };
    // The print run: status texts and waits, then every page of the range
    // once per copy on a sheet of its own, then the end of the job.
    RunResult print(ScoreDocument& doc, Printer& p);

    // The rectangles painted by the last run (page, copy, margin rectangle
    // and the page's place in it, in mm).
    struct Painted { int page; int copy; QRectF target; QRectF placed; };
    std::vector<Painted> painted;

private:
    void takePaperSize();
    bool wait(double start, double seconds);
    void status(const QString& s);
    bool running_ = false;
    bool cancelRequested_ = false;
};

// Paints a page into `target` (millimetres, or any unit the painter uses).
// DotsPerUnit above 0: the page's pictures are made with that many dots per
// unit of the painter (the printer's quality); 0: the screen's pictures.
void paintPageInto(const ScoreDocPage& page, QPainter& p, const QRectF& target, double dotsPerUnit = 0);

} // namespace melvora
