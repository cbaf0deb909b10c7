// One page of the score as a display list: every mark the layout puts on the
// page, with its exact coordinates in page pixels (x to the right, y down,
// (0, 0) the top-left corner), in drawing order. The page also carries the
// drawing state that the layout sets and relies on from one mark to the next:
// line width, fill, font and the print position.
//
// The page window, the printer and the tests all read the same list; the
// renderer (pagerenderer.h) turns it into pixels.
#pragma once

#include "scorelayout/glyphs.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <variant>
#include <vector>

namespace melvora {

struct NotationFont {
    bool bold = false;
    double size = 10;          // points; a page pixel is 1/96 inch
    QString name = QStringLiteral("DejaVu Serif");
    bool operator==(const NotationFont&) const = default;
};

// A straight line in black, `width` pixels wide, both end points included.
struct LineOp {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int width = 1;
    bool operator==(const LineOp&) const = default;
};

// A circle or ellipse around (cx, cy): horizontal radius rx, vertical radius
// ry; outline in black `width` pixels wide, filled with `fillColor` when
// `filled` (colours as 0xRRGGBB).
struct EllipseOp {
    int cx = 0, cy = 0;
    double rx = 0, ry = 0;
    int width = 1;
    bool filled = false;
    unsigned fillColor = 0;
    bool operator==(const EllipseOp&) const = default;
};

// A glyph painted at its natural size with its top-left corner at (x, y).
struct GlyphOp {
    GlyphId glyph = GlyphId::Sharp;
    int x = 0, y = 0;
    bool operator==(const GlyphOp&) const = default;
};

// A text whose character cell has its top-left corner at (x, y).
struct TextOp {
    int x = 0, y = 0;
    QString text;
    NotationFont font;
    bool operator==(const TextOp&) const = default;
};

// A tie: a thin crescent from (x1, y) to (x2, y) that bows `below` the heads
// it joins (or above them), drawn by drawTie (glyphs.h).
struct TieOp {
    int x1 = 0, x2 = 0, y = 0;
    bool below = false;
    bool operator==(const TieOp&) const = default;
};

using NotationOp = std::variant<LineOp, EllipseOp, GlyphOp, TextOp, TieOp>;

// How the circle method fills a full circle (FillStyle): with the fill
// colour, or not at all.
namespace Fill {
constexpr int Solid = 0, Transparent = 1;
}

class NotationPage {
public:
    explicit NotationPage(QSize size = QSize(794, 1123)) : size_(size) {}

    QSize size() const { return size_; }
    void setSize(QSize s) { size_ = s; }
    int width() const { return size_.width(); }
    int height() const { return size_.height(); }

    const std::vector<NotationOp>& ops() const { return ops_; }
    // Marks are only ever added at the end of the list until the page is
    // emptied. A picture that holds the first n marks of a drawing with this
    // number needs only the marks after them; emptying the page, or a page
    // copied or assigned, gives a new number.
    std::uint64_t drawing() const { return drawing_.number; }

    // ---- Drawing state
    int DrawWidth = 1;
    int FillStyle = Fill::Transparent;   // a Fill:: value
    unsigned FillColor = 0;         // 0xRRGGBB
    NotationFont Font;
    int CurrentX = 0, CurrentY = 0; // the print position

    // ---- Drawing
    // Empties the page and puts the print position at (0, 0).
    void Cls();
    // A line in the current draw width; the print position moves to its end.
    void Line(int x1, int y1, int x2, int y2);
    // A circle of radius r around (cx, cy), squeezed to an ellipse by `aspect`
    // (below 1: the vertical radius is r × aspect; above 1: the horizontal
    // radius is r / aspect). Filled per FillStyle/FillColor. The print
    // position moves to the centre. `outlineOnly` draws the outline whatever
    // the fill style.
    void Circle(int cx, int cy, double r, double aspect = 1.0, bool outlineOnly = false);
    // A glyph with its top-left corner at (x, y), unscaled.
    void PaintGlyph(GlyphId g, int x, int y);
    // A tie from x1 to x2 at height y, bowing below (or above) that height.
    void Tie(int x1, int x2, int y, bool below);
    // Adds marks drawn elsewhere, moved by (dx, dy).
    void append(const NotationPage& other, int dx, int dy);
    // Prints a text at the print position in the current font, then moves the
    // print position to the start of the next text line (x 0, y one line down).
    void Print(const QString& text);
    // Prints a number as a number: see printedNumber().
    void PrintNumber(double v);

    // Height of one printed text line for a font (pixels): the font's size in
    // pixels with 20 % line spacing, rounded half to even.
    static int textLineHeight(const NotationFont& f);

private:
    struct DrawingNumber {
        std::uint64_t number = next();
        DrawingNumber() = default;
        DrawingNumber(const DrawingNumber&) : number(next()) {}
        DrawingNumber& operator=(const DrawingNumber&)
        {
            number = next();
            return *this;
        }
        static std::uint64_t next();
    };
    QSize size_;
    std::vector<NotationOp> ops_;
    DrawingNumber drawing_;
};

} // namespace melvora
