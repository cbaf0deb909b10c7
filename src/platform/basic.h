// What the classic forms runtime did implicitly, kept in one place so nobody
// re-derives it: number conversions, the permissive number parse, twips and
// the "True"/"False" texts.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace melvora {

// Flags kept in 16-bit integers hold -1 for True and 0 for False.
constexpr int16_t vbTrue = -1;
constexpr int16_t vbFalse = 0;

// Pixels to twips and back (15 twips per pixel at the usual 96 dpi).
constexpr int TwipsPerPixel = 15;
// Saturates at the ends of int: a wild pixel value never overflows.
constexpr int pixelsToTwips(int px)
{
    const long long t = static_cast<long long>(px) * TwipsPerPixel;
    return t > 2147483647LL ? 2147483647 : t < -2147483647LL - 1 ? -2147483647 - 1 : static_cast<int>(t);
}
int twipsToPixels(double twips);

// Round to the nearest integer, halves to the even neighbour (banker's rounding),
// as every integer conversion of the program does.
double roundHalfEven(double v);

// Conversions that fail on overflow instead of wrapping: nullopt when the rounded
// value does not fit (or v is not finite).
std::optional<int16_t> toInt16(double v);
std::optional<int32_t> toInt32(double v);

// Integer division (operator "\" in the song formulas): both operands rounded
// half-to-even first, then truncated toward zero. Returns 0 for a zero divisor.
long intDiv(double a, double b);

// The permissive number parse: leading blanks, an optional sign, digits, an
// optional decimal point with digits and an optional exponent; parsing stops at
// the first other character. A text that does not begin with a number gives 0.
// Hexadecimal "&H" prefixes are accepted too.
double Val(QStringView text);

// Like Val, but tells whether the text began with a number at all, and whether
// anything other than blanks followed it (a "strict" number).
struct ParsedNumber {
    double value = 0;
    bool hasNumber = false;   // the text began (after blanks) with a number
    bool wholeText = false;   // nothing but blanks follows the number
};
ParsedNumber parseNumber(QStringView text);

// "True" / "False", as the runtime printed Booleans.
inline QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
// Reads "True"/"False" (any case), or a number (non-zero is True).
bool textToBool(const QString& text, bool fallback);

// Decimal text of a whole number, as song files and captions write it (Str/CStr).
inline QString numText(long long v) { return QString::number(v); }

} // namespace melvora
