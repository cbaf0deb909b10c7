/*
 * Records drawing calls as marks in a list, to be turned into pixels elsewhere. Each mark copies
 * the width, fill or font in force at that moment, so later state changes leave it alone. Lines,
 * circles and printed text also move the print position; glyphs, ties and appended marks do not.
 */
#include "scorelayout/notationpage.h"

#include "scorelayout/scorenumbers.h"

#include <atomic>
#include <cmath>
#include <type_traits>
#include <utility>

namespace melvora {

QString printedNumber(double v)
{
    // 3 gives " 3 " and -2.5 gives "-2.5 ".
    const QString digits = joinedNumber(std::fabs(v));
    return (v < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QLatin1Char(' ');
}

QString joinedNumber(double v)
{
    // Whole values below 1e15 fit the integer type and print without an exponent.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<long long>(v));
    return QString::number(v, 'g', 7);
}

std::uint64_t NotationPage::DrawingNumber::next()
{
    static std::atomic<std::uint64_t> last{0};
    // The first number given out is 1.
    return ++last;
}

void NotationPage::Cls()
{
    ops_.clear();
    // Assigning draws a fresh number. Line width, fill and font survive.
    drawing_ = DrawingNumber();
    CurrentX = 0;
    CurrentY = 0;
}

void NotationPage::Line(int x1, int y1, int x2, int y2)
{
    ops_.push_back(LineOp{x1, y1, x2, y2, DrawWidth < 1 ? 1 : DrawWidth});
    CurrentX = x2;
    CurrentY = y2;
}

void NotationPage::Circle(int cx, int cy, double r, double aspect, bool outlineOnly)
{
    double rx = r, ry = r;
    // With r 10, aspect 0.5 gives radii 10 × 5 and aspect 2 gives 5 × 10; zero or less leaves a
    // circle.
    if (aspect > 0 && aspect < 1) ry = r * aspect;
    else if (aspect > 1) rx = r / aspect;
    ops_.push_back(EllipseOp{cx, cy, rx, ry, DrawWidth < 1 ? 1 : DrawWidth, !outlineOnly && FillStyle == Fill::Solid, FillColor});
    CurrentX = cx;
    CurrentY = cy;
}

void NotationPage::PaintGlyph(GlyphId g, int x, int y)
{
    ops_.push_back(GlyphOp{g, x, y});
}

void NotationPage::Tie(int x1, int x2, int y, bool below)
{
    if (x2 < x1) std::swap(x1, x2);
    ops_.push_back(TieOp{x1, x2, y, below});
}

void NotationPage::append(const NotationPage& other, int dx, int dy)
{
    // Works on a copy of each mark, leaving the other page unchanged.
    for (NotationOp op : other.ops_) {
        std::visit([&](auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, LineOp>) {
                o.x1 += dx; o.x2 += dx; o.y1 += dy; o.y2 += dy;
            } else if constexpr (std::is_same_v<T, TieOp>) {
                o.x1 += dx; o.x2 += dx; o.y += dy;
            } else if constexpr (std::is_same_v<T, EllipseOp>) {
                o.cx += dx; o.cy += dy;
            } else {
                o.x += dx; o.y += dy;
            }
        }, op);
        ops_.push_back(std::move(op));
    }
}

void NotationPage::Print(const QString& text)
{
    ops_.push_back(TextOp{CurrentX, CurrentY, text, Font});
    CurrentX = 0;
    CurrentY += textLineHeight(Font);
}

void NotationPage::PrintNumber(double v)
{
    Print(printedNumber(v));
}

int NotationPage::textLineHeight(const NotationFont& f)
{
    // A 10 point font gives 16 pixels.
    return static_cast<int>(roundHalfEven(f.size * 96.0 / 72.0 * 1.2));
}

} // namespace melvora
