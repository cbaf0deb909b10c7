/*
 * Turns the score's text items and layout values into lines of text and reads them back. Writing
 * goes through headerLines and itemLine into fileBytes; reading goes from decode to read, which
 * hands item lines to parseItemLine. Both directions share the key strings below, so changing one
 * alters the written format and stops existing files from being understood. Reading reports no
 * errors: a value it can't use is clamped, replaced by a default or left out.
 */
#include "score/lyricsfile.h"

#include "platform/basic.h"

#include <QStringConverter>
#include <algorithm>
#include <cmath>

namespace melvora::lyr {

namespace {

const QString kScoreWidth = QStringLiteral("MDIScore.Width=");
const QString kPageWidth = QStringLiteral("MDIScore.ActiveForm.Width=");
const QString kLabel3 = QStringLiteral("Label3=");
const QString kLbar = QStringLiteral("Lbar=");
const QString kLabel2 = QStringLiteral("Label2=");
const QString kKey = QStringLiteral("Combo1.ListIndex=");
const QString kText4 = QStringLiteral("text4=");
const QString kText1 = QStringLiteral("text1=");

const QString kPage = QStringLiteral("Page :");
const QString kLeft = QStringLiteral("Left:");
const QString kTop = QStringLiteral("Top:");
const QString kEndY = QStringLiteral("Pic1.CurrentY=");
const QString kSize = QStringLiteral("Pic1.FontSize=");
const QString kName = QStringLiteral("Pic1.FontName=");
const QString kText = QStringLiteral("Text=");

// NaN and both infinities become 0 before clamping, so an infinite font size ends at MinFontSize,
// not at MaxFontSize.
double finite(double v) { return std::isfinite(v) ? v : 0.0; }
double clampTo(double v, double lo, double hi) { return std::clamp(finite(v), lo, hi); }
// Clamping comes before the cast because converting a double outside int's range is undefined.
int clampInt(double v, int lo, int hi) { return static_cast<int>(roundHalfEven(clampTo(v, lo, hi))); }

// The text after `from` up to `to` (or the end when `to` is not found after it).
QStringView between(const QString& line, qsizetype from, const QString& to, qsizetype* toPos = nullptr)
{
    // A missing marker leaves -1 in toPos, which parseItemLine uses to stop its chain. The
    // returned view points into line and must not outlive it.
    const qsizetype end = line.indexOf(to, from);
    if (toPos) *toPos = end;
    return QStringView(line).mid(from, (end < 0 ? line.size() : end) - from);
}

QString oneLine(QString s)
{
    // CR LF goes first, or a pair would leave two blanks instead of one.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

} // namespace

QString number(double v)
{
    v = finite(v);
    const float f = static_cast<float>(v);
    // Catches -0 too, which would otherwise print as "-0", and values too small for a float.
    if (f == 0.0f) return QStringLiteral("0");
    return QString::number(static_cast<double>(f), 'g', 7);
}

QStringList headerLines(const LyricsHeader& h)
{
    // text1= has to stay last, since read takes item lines only after it.
    return {
        kScoreWidth + number(h.scoreWidth),
        kPageWidth + number(h.pageWidth),
        kLabel3 + h.lineHeight,
        kLbar + QLatin1Char(' ') + h.barWidth,
        kLabel2 + QLatin1Char(' ') + h.headerHeight,
        kKey + QLatin1Char(' ') + QString::number(h.keyIndex),
        kText4 + oneLine(h.startMeasure),
        kText1,
    };
}

QString itemLine(const LyricsItem& i)
{
    return QStringLiteral(" Page : ") + QString::number(i.page) + QStringLiteral(" Left: ") + number(i.x) +
           QStringLiteral(" Top: ") + number(i.y) + QStringLiteral(" : ") + kEndY + QLatin1Char(' ') +
           number(i.endY) + QStringLiteral(" ") + kSize + QLatin1Char(' ') + number(i.fontSize) +
           QStringLiteral(" ") + kName + QLatin1Char(' ') + oneLine(i.fontName) + QStringLiteral("  ") + kText +
           QLatin1Char(' ') + oneLine(i.text);
}

std::optional<LyricsItem> parseItemLine(const QString& line)
{
    qsizetype start = 0;
    while (start < line.size() && line.at(start) == QLatin1Char(' ')) ++start;
    if (!QStringView(line).mid(start).startsWith(kPage)) return std::nullopt;

    LyricsItem item;
    qsizetype pos = start + kPage.size();
    // Position of the marker that ended the latest slice. Once one is missing it stays -1, and the
    // remaining position fields keep their defaults.
    qsizetype next = -1;
    item.page = clampInt(Val(between(line, pos, kLeft, &next)), 0, MaxPage);
    if (next >= 0) {
        pos = next + kLeft.size();
        item.x = clampTo(Val(between(line, pos, kTop, &next)), -MaxPosition, MaxPosition);
    }
    if (next >= 0) {
        pos = next + kTop.size();
        item.y = clampTo(Val(between(line, pos, kEndY, &next)), -MaxPosition, MaxPosition);
    }
    if (next >= 0) {
        pos = next + kEndY.size();
        item.endY = clampTo(Val(between(line, pos, kSize, &next)), -MaxPosition, MaxPosition);
    }
    // The search restarts at pos, not at next, so a line without Top: still gives its size, font
    // and text while y and endY stay 0.
    const qsizetype sizeAt = line.indexOf(kSize, pos);
    if (sizeAt >= 0) {
        pos = sizeAt + kSize.size();
        item.fontSize = clampTo(Val(between(line, pos, kName)), MinFontSize, MaxFontSize);
    }
    const qsizetype nameAt = line.indexOf(kName, pos);
    if (nameAt >= 0) {
        pos = nameAt + kName.size();
        item.fontName = between(line, pos, kText).trimmed().toString().left(200);
    }
    // The first Text= after the font name counts: in "Text= a Text= b" the text is "a Text= b".
    const qsizetype textAt = line.indexOf(kText, pos);
    if (textAt < 0) return std::nullopt;
    QString text = line.mid(textAt + kText.size());
    // The writer puts one blank after "Text=".
    if (text.startsWith(QLatin1Char(' '))) text.remove(0, 1);
    item.text = text.left(MaxTextLength);
    return item;
}

QByteArray fileBytes(const QStringList& header, const QStringList& items)
{
    QString text;
    for (const QString& l : header) text += l + QStringLiteral("\r\n");
    for (const QString& l : items) text += l + QStringLiteral("\r\n");
    // Always UTF-8: a Latin-1 text could happen to be valid UTF-8 and read
    // back as other characters ("cafÃ©" as "café").
    return text.toUtf8();
}

QString decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing into a QString makes the decoder run here, so hasError below speaks for the whole
    // input.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    // Latin-1 gives every byte a character, so this can't fail: a lone byte E9, invalid as UTF-8,
    // becomes é.
    return QString::fromLatin1(bytes);
}

LyricsReadResult read(const QString& text)
{
    LyricsReadResult r;
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool items = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        auto value = [&](const QString& key) -> std::optional<double> {
            if (!line.startsWith(key)) return std::nullopt;
            return Val(QStringView(line).mid(key.size()));
        };
        // The first line with a key wins. A second Label3=50 after Label3=30 matches no branch
        // that stores it and leaves 30.
        if (auto v = value(kScoreWidth); v && !r.scoreWidth) {
            r.scoreWidth = clampTo(*v, MinWidthTwips, MaxWidthTwips);
        } else if (auto v = value(kPageWidth); v && !r.pageWidth) {
            r.pageWidth = clampTo(*v, MinWidthTwips, MaxWidthTwips);
        } else if (auto v = value(kLabel3); v && !r.lineHeight) {
            r.lineHeight = clampInt(*v, 10, 120);
        } else if (auto v = value(kLbar); v && !r.barWidth) {
            r.barWidth = clampInt(*v, 20, 200);
        } else if (auto v = value(kLabel2); v && !r.headerHeight) {
            r.headerHeight = clampInt(*v, 10, 120);
        } else if (auto v = value(kKey); v && !r.keyIndex) {
            const double k = finite(*v);
            // A key outside -1 to 11 is dropped, not clamped: 12 would otherwise turn into 11, a
            // different key. The field stays empty, so a later valid line can still set it.
            if (k >= -1 && k <= 11) r.keyIndex = clampInt(k, -1, 11);
        } else if (auto v = value(kText4); v && !r.startMeasure) {
            r.startMeasure = clampInt(*v, 0, 32767);
        } else if (line.startsWith(kText1)) {
            items = true;
            r.hasItemsKey = true;
        } else if (items && static_cast<int>(r.items.size()) < MaxItems) {
            // Lines that are no items are skipped and don't count towards MaxItems.
            if (auto item = parseItemLine(line)) r.items.push_back(std::move(*item));
        }
    }
    return r;
}

} // namespace melvora::lyr
