/*
 * Turns loosely typed text and doubles into numbers of fixed range. Rounding goes through
 * roundHalfEven(), so the pixel, integer and division helpers agree on ties, and each checks the
 * range after rounding and before its cast. Out of range, the pixel conversion and the division
 * clamp, while the toInt functions return nothing. Text goes through parseNumber(), which reads a
 * leading number and reports whether anything followed it; Val() ignores that report and
 * textToBool() insists on it.
 */
#include "platform/basic.h"

#include <cmath>
#include <limits>

namespace melvora {

int twipsToPixels(double twips)
{
    const double px = roundHalfEven(twips / TwipsPerPixel);
    // Written as a negated comparison so that NaN, which fails every comparison, lands here too
    // and becomes 0 instead of reaching the cast.
    if (!(px > -2147483648.0)) return px < 0 ? -2147483647 - 1 : 0;   // very negative, or NaN
    if (px >= 2147483647.0) return 2147483647;
    return static_cast<int>(px);
}

double roundHalfEven(double v)
{
    // NaN and infinities pass through unchanged; twipsToPixels() and intDiv() test for them
    // afterwards.
    if (!std::isfinite(v)) return v;
    // nearbyint honours the current rounding mode, which is round-to-nearest-even
    // unless someone changed it; do not rely on that and compute it directly.
    const double fl = std::floor(v);
    const double diff = v - fl;
    if (diff < 0.5) return fl;
    if (diff > 0.5) return fl + 1.0;
    // An exact half goes to the even neighbour: 2.5 has floor 2 and gives 2, 3.5 has floor 3 and
    // gives 4, -2.5 has floor -3 and gives -2.
    return (std::fmod(fl, 2.0) == 0.0) ? fl : fl + 1.0;
}

std::optional<int16_t> toInt16(double v)
{
    if (!std::isfinite(v)) return std::nullopt;
    const double r = roundHalfEven(v);
    // Tested on the rounded value: 32767.5 rounds to 32768 and is refused, while -32768.5 rounds
    // to -32768 and is accepted.
    if (r < -32768.0 || r > 32767.0) return std::nullopt;
    return static_cast<int16_t>(r);
}

std::optional<int32_t> toInt32(double v)
{
    if (!std::isfinite(v)) return std::nullopt;
    const double r = roundHalfEven(v);
    if (r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
    return static_cast<int32_t>(r);
}

// Both operands are rounded before dividing and the quotient is cut towards zero: 7.5 by 2 is 8 /
// 2 = 4, and -7 by 2 is -3. A divisor of 0.5 rounds to 0 and so gives 0.
long intDiv(double a, double b)
{
    const double ra = roundHalfEven(a);
    const double rb = roundHalfEven(b);
    if (rb == 0.0 || !std::isfinite(ra) || !std::isfinite(rb)) return 0;
    const double q = std::trunc(ra / rb);
    if (q > static_cast<double>(std::numeric_limits<long>::max())) return std::numeric_limits<long>::max();
    if (q < static_cast<double>(std::numeric_limits<long>::min())) return std::numeric_limits<long>::min();
    return static_cast<long>(q);
}

ParsedNumber parseNumber(QStringView text)
{
    ParsedNumber out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (i < n && isBlank(text[i])) ++i;

    // &H / &O prefixes
    if (i + 1 < n && text[i] == u'&' && (text[i + 1] == u'H' || text[i + 1] == u'h' || text[i + 1] == u'O' || text[i + 1] == u'o')) {
        const bool hex = text[i + 1] == u'H' || text[i + 1] == u'h';
        qsizetype j = i + 2;
        long long v = 0;
        bool any = false;
        while (j < n) {
            const QChar c = text[j];
            int d = -1;
            if (c >= u'0' && c <= u'9') d = c.unicode() - u'0';
            else if (hex && c >= u'a' && c <= u'f') d = c.unicode() - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F') d = c.unicode() - u'A' + 10;
            if (d < 0 || (!hex && d > 7)) break;
            // From 2^40 on, further digits are consumed but leave v alone, which keeps it from
            // overflowing.
            if (v < (1LL << 40)) v = v * (hex ? 16 : 8) + d;
            any = true;
            ++j;
        }
        if (!any) return out;
        // 16-bit hex literals read as signed, as the runtime did for "&HFFFF".
        if (hex && v <= 0xFFFF && j - (i + 2) <= 4 && v > 0x7FFF) v -= 0x10000;
        // By now &HFFFF is -1, but &H0FFFF, with five digits, is still 65535.
        out.value = static_cast<double>(v);
        out.hasNumber = true;
        while (j < n && isBlank(text[j])) ++j;
        out.wholeText = (j == n);
        return out;
    }

    QByteArray buf;
    qsizetype j = i;
    if (j < n && (text[j] == u'+' || text[j] == u'-')) { buf.append(char(text[j].unicode())); ++j; }
    bool digits = false;
    while (j < n && text[j] >= u'0' && text[j] <= u'9') { buf.append(char(text[j].unicode())); ++j; digits = true; }
    if (j < n && text[j] == u'.') {
        qsizetype k = j + 1;
        QByteArray frac(".");
        bool fd = false;
        while (k < n && text[k] >= u'0' && text[k] <= u'9') { frac.append(char(text[k].unicode())); ++k; fd = true; }
        // A point counts only with a digit on either side; otherwise j stays before it.
        if (fd || digits) { buf.append(frac); j = k; digits = digits || fd; }
    }
    if (!digits) return out;
    if (j < n && (text[j] == u'e' || text[j] == u'E' || text[j] == u'd' || text[j] == u'D')) {
        qsizetype k = j + 1;
        QByteArray ex("e");
        if (k < n && (text[k] == u'+' || text[k] == u'-')) { ex.append(char(text[k].unicode())); ++k; }
        bool ed = false;
        while (k < n && text[k] >= u'0' && text[k] <= u'9') { if (ex.size() < 8) ex.append(char(text[k].unicode())); ++k; ed = true; }
        if (ed) { buf.append(ex); j = k; }
    }
    bool ok = false;
    double v = buf.toDouble(&ok);
    if (!ok) {
        // Overflowing exponents: toDouble fails; fall back to infinity with sign.
        v = buf.startsWith('-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    out.value = v;
    out.hasNumber = true;
    while (j < n && isBlank(text[j])) ++j;
    out.wholeText = (j == n);
    return out;
}

double Val(QStringView text)
{
    return parseNumber(text).value;
}

bool textToBool(const QString& text, bool fallback)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    const ParsedNumber p = parseNumber(t);
    // Trailing text disqualifies a number here: "12abc" gives the fallback, "-1" gives true.
    if (p.hasNumber && p.wholeText) return p.value != 0.0;
    return fallback;
}

} // namespace melvora
