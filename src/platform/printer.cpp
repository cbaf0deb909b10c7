#include "platform/printer.h"

#include "platform/slot.h"

namespace melvora {

namespace {
BackendSlot<Printer>& slot()
{
    static BackendSlot<Printer> s;
    return s;
}
} // namespace

Printer& printer()
{
    return slot().get([] { return std::make_unique<RecordingPrinter>(); });
}

std::unique_ptr<Printer> setPrinter(std::unique_ptr<Printer> p) { return slot().replace(std::move(p)); }

RecordingPrinter::RecordingPrinter() { current.deviceName = names.value(0); }

bool RecordingPrinter::selectPrinter(const QString& name)
{
    calls << QStringLiteral("select ") + name;
    if (!names.contains(name)) return false;
    current.deviceName = name;
    return true;
}

QSizeF RecordingPrinter::printableMm()
{
    QSizeF s = printable;
    if (current.paperSize == PaperA4) s = QSizeF(197.3, 284.3);
    if (current.orientation == PrinterLandscape) s.transpose();
    return s;
}

bool RecordingPrinter::beginJob(const QString& title)
{
    calls << QStringLiteral("begin ") + title;
    if (failBegin) return false;
    active_ = true;
    sheets = 0;
    return true;
}

bool RecordingPrinter::printSheet(const std::function<void(QPainter&)>&)
{
    calls << QStringLiteral("sheet");
    if (!active_ || failSheet) return false;
    ++sheets;
    return true;
}

bool RecordingPrinter::endJob()
{
    calls << QStringLiteral("end");
    const bool was = active_;
    active_ = false;
    return was;
}

void RecordingPrinter::abortJob()
{
    calls << QStringLiteral("abort");
    active_ = false;
}

PrintDialogAnswer RecordingPrinter::printDialog(const PrintDialogRequest& request)
{
    calls << QStringLiteral("dialog");
    lastRequest = request;
    PrintDialogAnswer a = dialogAnswer;
    if (!a.accepted) {
        a.fromPage = request.fromPage;
        a.toPage = request.toPage;
    }
    return a;
}

} // namespace melvora
