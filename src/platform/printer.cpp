#include "platform/printer.h"

#include "platform/slot.h"

#include <QByteArray>
#include <cctype>

namespace melvora {

namespace {
BackendSlot<Printer>& slot()
{
    static BackendSlot<Printer> s;
    return s;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a whole number at `at` (after white space); -1 when there is none.
qint64 readNumber(const QByteArray& b, qsizetype& at)
{
    while (at < b.size() && isSpace(b[at])) ++at;
    // Moves `at` past what it consumed, so successive calls read successive numbers; the end of
    // the data also gives -1, which ends the callers' loops.
    if (at >= b.size() || !isDigit(b[at])) return -1;
    qint64 v = 0;
    while (at < b.size() && isDigit(b[at])) {
        // Tested before each multiplication, so v stays near 11 * 2^40 at most and cannot
        // overflow, however long the digit run.
        if (v > (qint64(1) << 40)) return -1;
        v = v * 10 + (b[at++] - '0');
    }
    return v;
}

// "num gen obj" at `at`.
bool objectAt(const QByteArray& b, qsizetype at)
{
    // The offset comes from the file itself, so it is range-checked before any byte is read there.
    if (at < 0 || at >= b.size()) return false;
    if (readNumber(b, at) < 0 || readNumber(b, at) < 0) return false;
    while (at < b.size() && isSpace(b[at])) ++at;
    return b.mid(at, 3) == "obj";
}
} // namespace

QString printToFileEntry() { return QStringLiteral("Print to File (PDF)"); }

bool pdfDocumentComplete(const QByteArray& b)
{
    if (!b.startsWith("%PDF-")) return false;
    qsizetype end = b.size();
    while (end > 0 && isSpace(b[end - 1])) --end;
    if (end < 5 || b.mid(end - 5, 5) != "%%EOF") return false;
    const qsizetype sx = b.lastIndexOf("startxref", end - 5);
    if (sx < 0) return false;
    qsizetype at = sx + 9;
    const qint64 xref = readNumber(b, at);
    // The table must lie before the startxref that names it; offset 0 is the header's place.
    if (xref <= 0 || xref >= sx) return false;
    at = xref;
    if (b.mid(at, 4) != "xref") return objectAt(b, at);   // a cross-reference stream
    at += 4;
    // Subsections: "first count", then count entries "offset generation n|f".
    int entries = 0;
    for (;;) {
        qsizetype probe = at;
        while (probe < b.size() && isSpace(b[probe])) ++probe;
        if (b.mid(probe, 7) == "trailer") break;
        const qint64 first = readNumber(b, at), count = readNumber(b, at);
        // An entry takes at least 18 bytes in the standard layout (10 + 1 + 5 + 1 + 1), so a
        // larger count cannot fit and is refused before looping.
        if (first < 0 || count < 0 || count > b.size() / 18) return false;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 offset = readNumber(b, at);
            if (offset < 0 || readNumber(b, at) < 0) return false;
            while (at < b.size() && isSpace(b[at])) ++at;
            if (at >= b.size()) return false;
            const char kind = b[at++];
            if (kind == 'n') {
                // Object 0 heads the free list and can't be in use. With "0 2", entry 0 must be f,
                // while entry 1, if n, must point at text like "1 0 obj".
                if (first + i == 0 || !objectAt(b, offset)) return false;
            } else if (kind != 'f') {
                return false;
            }
            ++entries;
        }
    }
    return entries > 0;
}

Printer& printer()
{
    return slot().get([] { return std::make_unique<RecordingPrinter>(); });
}

std::unique_ptr<Printer> setPrinter(std::unique_ptr<Printer> p) { return slot().replace(std::move(p)); }

RecordingPrinter::RecordingPrinter() { current.deviceName = names.value(0); }

QStringList RecordingPrinter::printerNames()
{
    QStringList all = names;
    if (fileDestination) all << (file.isEmpty() ? printToFileEntry() : file);
    return all;
}

bool RecordingPrinter::selectPrinter(const QString& name)
{
    calls << QStringLiteral("select ") + name;
    if (!printerNames().contains(name)) return false;
    // An installed printer wins when its name equals the file entry's.
    toFile = fileDestination && !names.contains(name);
    current.deviceName = name;
    return true;
}

bool RecordingPrinter::setOutputFile(const QString& path)
{
    calls << QStringLiteral("file ") + path;
    if (!fileDestination || path.isEmpty()) return false;
    file = path;
    toFile = true;
    current.deviceName = path;
    return true;
}

QSizeF RecordingPrinter::printableMm()
{
    QSizeF s = printable;
    // A4 overrides the scripted area: 210 x 297 less 6.35 mm at each edge. Landscape then swaps it
    // to 284.3 x 197.3.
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
    // A failed sheet leaves the job active and the count unchanged, so the caller still has to end
    // or abort.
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
    // A declined dialog hands back the page range it was opened with.
    if (!a.accepted) {
        a.fromPage = request.fromPage;
        a.toPage = request.toPage;
    }
    return a;
}

} // namespace melvora
