/*
 * Keeps the margin lines of a print preview in step with the margin boxes and runs the print job.
 * The lines are in preview twips, the boxes are text in inches or centimetres; GetMesur goes from
 * lines to boxes, scrollit from boxes to lines. Printing reads only the lines, so typed margins
 * count only after scrollit has accepted them. A run checks its input, waits, opens the job,
 * paints sheet by sheet and closes it; the cancel flag is looked at in the waits between these
 * steps.
 */
#include "score/printplanner.h"

#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "score/scoredocument.h"
#include "score/scoresheet.h"

#include <QPainter>
#include <cmath>

namespace melvora {

namespace {
// A margin as its box shows it: single precision, up to seven digits.
QString marginText(double v)
{
    return QString::number(static_cast<float>(v), 'g', 7);
}
} // namespace

QSizeF printPreviewSize(int paperSize, int orientation)
{
    // The width is fixed and the height follows the paper's proportions: upright Letter gives 3090
    // * 11 / 8.5, about 3999. A size other than PaperLetter counts as A4.
    const bool port = orientation == PrinterPortrait;
    const double w = port ? 3090 : 3555;
    double h;
    if (paperSize == PaperLetter) h = port ? w * 11 / 8.5 : w * 8.5 / 11;
    else h = port ? w * 297 / 210 : w * 210 / 297;
    return {w, h};
}

// The paper's width and height as the page stands: inches for Letter,
// centimetres for A4.
void PrintPlanner::takePaperSize()
{
    if (letter) {
        PaperWidth = portrait ? 8.5 : 11;
        PaperHeight = portrait ? 11 : 8.5;
    } else {
        PaperWidth = portrait ? 21.0 : 29.7;
        PaperHeight = portrait ? 29.7 : 21.0;
    }
}

void PrintPlanner::GetMesur()
{
    takePaperSize();
    const double W = previewWidth, H = previewHeight;
    L1 = marginText(PaperWidth / W * lineLeft);
    L3 = marginText(PaperWidth / W * (W - lineRight));
    L2 = marginText(PaperHeight / H * lineTop);
    L4 = marginText(PaperHeight / H * (H - lineBottom));
}

bool PrintPlanner::scrollit()
{
    const QString boxes[] = {L1, L2, L3, L4};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = boxes[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v[i]) || v[i] < 0) return false;
    }
    takePaperSize();
    const double W = previewWidth, H = previewHeight;
    const double left = v[0] * W / PaperWidth, right = W - v[2] * W / PaperWidth;
    const double top = v[1] * H / PaperHeight, bottom = H - v[3] * H / PaperHeight;
    // Tested before anything is stored, so a refusal keeps all four lines. With 3090 twips for 8.5
    // inches, margins of 0.75 put left at about 273 and right at 2817.
    if (right <= left || bottom <= top) return false;
    lineLeft = left;
    lineRight = right;
    lineTop = top;
    lineBottom = bottom;
    return true;
}

void PrintPlanner::CmdSize_Click(const PrinterSettings& s)
{
    portrait = s.orientation == PrinterPortrait;
    letter = s.paperSize == PaperLetter;
    const QSizeF size = printPreviewSize(letter ? PaperLetter : PaperA4, portrait ? PrinterPortrait : PrinterLandscape);
    previewWidth = size.width();
    previewHeight = size.height();
    // The left and top lines stay where they are. The boxes and PaperWidth still hold the earlier
    // paper until GetMesur runs.
    lineRight = previewWidth - 150;
    lineBottom = previewHeight - 150;
}

bool PrintPlanner::dragLines(double x, double y)
{
    const double perUnit = letter ? 1440.0 : 1440.0 / 2.54;
    const double tol = pickTolerance();
    const double X = x * perUnit, Y = y * perUnit;
    const double t = tol * perUnit;
    bool moved = false;
    const double W = previewWidth, H = previewHeight;
    // On Letter, x = 0.1 gives X = 144; a left line at 105 is within the 144 twip tolerance and
    // moves there. Left wins when both lines are in reach. The vertical test is separate, so a
    // drag near a corner can move two lines.
    if (std::abs(lineLeft - X) < t) {
        L1 = marginText(PaperWidth / W * X);
        lineLeft = X;
        moved = true;
    } else if (std::abs(lineRight - X) < t) {
        L3 = marginText(PaperWidth / W * (W - X));
        lineRight = X;
        moved = true;
    }
    if (std::abs(lineTop - Y) < t) {
        L2 = marginText(PaperHeight / H * Y);
        lineTop = Y;
        moved = true;
    } else if (std::abs(lineBottom - Y) < t) {
        L4 = marginText(PaperHeight / H * (H - Y));
        lineBottom = Y;
        moved = true;
    }
    return moved;
}

PrintPlanner::Margins PrintPlanner::printerMargins(QSizeF mm) const
{
    // Line positions are scaled to the printable area, not the whole sheet. For 206 mm across a
    // 3090 twip preview, a left line at 105 gives 7 mm and a right line at 2925 leaves 11 mm.
    const double rx = mm.width() / previewWidth, ry = mm.height() / previewHeight;
    return {lineLeft * rx, lineTop * ry, mm.width() - lineRight * rx, mm.height() - lineBottom * ry};
}

std::optional<QString> PrintPlanner::validate(int pageCount) const
{
    bool ok = false;
    const int copies = txtCopies.trimmed().toInt(&ok);
    if (!ok || copies < 1 || copies > MaxCopies)
        return QStringLiteral("Copies must be a number from 1 to %1.").arg(MaxCopies);
    const int from = Text2.trimmed().toInt(&ok);
    if (!ok || from < 1 || from > pageCount)
        return QStringLiteral("Print Pages From must be a page from 1 to %1.").arg(pageCount);
    // An empty To passes because print fills in the last page number before it calls here.
    if (!Text3.trimmed().isEmpty()) {
        const int to = Text3.trimmed().toInt(&ok);
        if (!ok || to < from || to > pageCount)
            return QStringLiteral("Print Pages To must be a page from %1 to %2.").arg(from).arg(pageCount);
    }
    // Written as a negated condition so that a NaN line fails as well.
    if (!(lineLeft >= 0 && lineTop >= 0 && lineRight > lineLeft && lineBottom > lineTop &&
          lineRight <= previewWidth && lineBottom <= previewHeight))
        return QStringLiteral("The margins overlap or lie outside the paper.");
    return std::nullopt;
}

void PrintPlanner::status(const QString& s)
{
    Label2 = s;
    if (statusChanged) statusChanged();
}

bool PrintPlanner::wait(double start, double seconds)
{
    WaitUntil(start + seconds, [this] { return !cancelRequested_; });
    return !cancelRequested_;
}

QRectF PrintPlanner::pagePlace(const QRectF& target) const
{
    if (fitToPage || target.width() <= 0 || target.height() <= 0) return target;
    const QSizeF page = ScoreDocument::PageSize;
    // The smaller scale keeps the whole page inside: with 2.0 across and 1.5 down, 1.5 is used and
    // width is left over, which centerImage splits evenly.
    const double scale = std::min(target.width() / page.width(), target.height() / page.height());
    const QSizeF size(page.width() * scale, page.height() * scale);
    QPointF at = target.topLeft();
    if (centerImage) at += QPointF((target.width() - size.width()) / 2, (target.height() - size.height()) / 2);
    return {at, size};
}

void paintPageInto(const ScoreDocPage& page, QPainter& p, const QRectF& target, double dotsPerUnit)
{
    p.save();
    // Clip and translate use the caller's units, so both must come before the scale.
    p.setClipRect(target);
    p.translate(target.topLeft());
    const double sx = target.width() / ScoreDocument::PageSize.width();
    const double sy = target.height() / ScoreDocument::PageSize.height();
    p.scale(sx, sy);
    // The larger scale is used so a stretched page has enough dots both ways. At true size and 600
    // dpi the product is 600; taking off 1e-6 keeps rounding noise from lifting it to 601.
    RenderOptions options;
    // A page pixel is 1/96 inch of the page: its pictures are made with as
    // many dots as it covers on the paper.
    if (dotsPerUnit > 0) options.glyphDpi = static_cast<int>(std::ceil(dotsPerUnit * std::max(sx, sy) * 96.0 - 1e-6));
    paintScorePage(page, p, options);
    p.restore();
}

PrintPlanner::RunResult PrintPlanner::print(ScoreDocument& doc, Printer& p)
{
    if (running_) return RunResult::Invalid;
    painted.clear();
    const std::vector<int> pages = doc.pageNumbers();
    // The last page's number, not a count: pages 1, 2 and 5 give 5.
    const int pageCount = pages.empty() ? 0 : pages.back();
    if (Text3.trimmed().isEmpty()) Text3 = QString::number(pageCount);
    if (auto problem = validate(pageCount)) {
        MsgBox(*problem, vbOKOnly | vbExclamation);
        return RunResult::Invalid;
    }
    const int copies = txtCopies.trimmed().toInt();
    const int from = Text2.trimmed().toInt(), to = Text3.trimmed().toInt();
    running_ = true;
    cancelRequested_ = false;
    // Clears running_ on every return below, failures and cancels included.
    struct Done { bool& r; ~Done() { r = false; } } done{running_};

    double lastWait = programClock().now();
    status(QStringLiteral("Preparing to print"));
    if (!wait(lastWait, 4)) {
        status(QString());
        return RunResult::Cancelled;
    }
    const Margins m = printerMargins(p.printableMm());
    const QSizeF area = p.printableMm();
    const QRectF target(m.left, m.top, area.width() - m.left - m.right, area.height() - m.top - m.bottom);
    const QRectF placed = pagePlace(target);

    auto fail = [&] {
        p.abortJob();
        const QString why = p.errorText();
        MsgBox(why.isEmpty() ? QStringLiteral("Printing Error") : QStringLiteral("Printing Error\n\n") + why, vbOKOnly);
        return RunResult::Failed;
    };
    // The sheets measure in millimetres; the quality counts dots per inch.
    const double dotsPerMm = p.settings().printQuality / 25.4;
    if (!p.beginJob(doc.page(from) ? doc.page(from)->caption.trimmed() : QStringLiteral("Score"))) return fail();
    for (int page = from; page <= to; ++page) {
        const ScoreDocPage* sp = doc.page(page);
        if (!sp) continue;   // a closed page prints nothing
        // Copies of a page come out together: 1, 1, 2, 2 for two copies of two pages.
        for (int c = 1; c <= copies; ++c) {
            status(QStringLiteral("Printing Page %1 Copy %2").arg(page).arg(c));
            lastWait = programClock().now();
            if (!wait(lastWait, 1)) {
                p.abortJob();
                status(QString());
                return RunResult::Cancelled;
            }
            if (!p.printSheet([&](QPainter& painter) { paintPageInto(*sp, painter, placed, dotsPerMm); })) return fail();
            painted.push_back({page, c, target, placed});
        }
    }
    status(QStringLiteral("Printing"));
    // Counted from the start of the last sheet's one second wait, so at most about one second is
    // left. If no page in the range was open, the four seconds already spent cover it.
    if (!wait(lastWait, 2)) {
        p.abortJob();
        status(QString());
        return RunResult::Cancelled;
    }
    status(QString());
    if (!p.endJob()) return fail();
    DoEvents();
    return RunResult::Printed;
}

} // namespace melvora
