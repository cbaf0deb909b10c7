// The shared tooltip's arithmetic: measuring its two texts, the body size,
// where the tip goes beside the cursor, the balloon's outline and where the
// title and text are drawn. Pure functions, so the numbers can be checked
// without a window.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

namespace melvora {

// Length of the balloon's pointer (and the offsets it causes), in pixels.
constexpr int TipPointerLength = 17;

// Width and height of a string drawn without wrapping: only line breaks
// ("\r\n", "\n" or "\r") start new lines. An empty string measures 0 x 0.
struct TipExtent {
    int width = 0;
    int height = 0;
};
TipExtent measureTipString(const QFont& font, const QString& s);
// Splits a tip string into its lines as the measuring does.
QStringList tipLines(const QString& s);

// A title that is empty or only blanks.
bool isBlankTipTitle(const QString& title);

// The tip body without the pointer: W = max(title width + (25 + iconSize with
// an icon), text width) + 20; H = title height + (iconSize with an icon) +
// text height + (13 when the title is not blank). The title extent is the one
// measured in bold, of the title as stored (a blank for an empty title).
QSize tipBodySize(TipExtent title, TipExtent text, bool hasIcon, int iconSize, bool titleBlank);

// Placement of a tip of body size `body` for the cursor at `cursor` on a
// primary screen of size `screen`. Style 0 is the rectangle (no offsets);
// styles 1 and 2 the balloon.
struct TipPlacement {
    int tipLeft = 0;      // body left before the pointer offsets
    int tipTop = 0;
    int hOffset = 0;      // +17 right of the cursor, -17 left, 0 rectangle
    int vOffset = 0;      // +17 pointer above the body, -17 below, 0 rectangle
    QRect window;         // the tip window's final rectangle
};
TipPlacement placeTip(QPoint cursor, QSize body, QSize screen, int style);

// Row of the body's top edge in the window: 17 when the pointer is above.
inline int tipBodyTop(int vOffset) { return vOffset > 0 ? TipPointerLength : 0; }

// The window's shape: for style 0 the rectangle W x H; for the balloon the
// rectangle W x (H + 17) less the pointer band outside the pointer and less
// the rounded corners.
QRegion tipShape(QSize body, int hOffset, int vOffset, int style);

// Pixels on the shape's edge (inside the shape, with a 4-neighbour outside it):
// the one-pixel outline.
QRegion tipOutline(const QRegion& shape);

// Top-left points of the title and the text. `th` is the title's height
// measured in regular weight; d the body top (tipBodyTop).
QPoint tipTitleOrigin(bool hasIcon, int iconSize, int d);
QPoint tipTextOrigin(bool hasIcon, int iconSize, int d, int th, bool titleBlank);

} // namespace melvora
