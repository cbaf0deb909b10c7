/*
 * Works out the tooltip's numbers from its arguments alone, with nothing kept between calls.
 * Extents from measureTipString feed tipBodySize, whose result feeds placeTip. The offsets
 * placeTip yields must then go to tipShape and, through tipBodyTop, to the two origin functions,
 * so that shape, pointer and text agree on where the body starts.
 */
#include "framework/tooltipgeometry.h"

#include "framework/framework.h"
#include "platform/basic.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace melvora {

QStringList tipLines(const QString& s)
{
    // The two-character break comes first in the pattern, so "a\r\nb" gives two lines, not three.
    // Empty parts are kept, so a trailing break still adds a line's height.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return s.split(breaks);
}

TipExtent measureTipString(const QFont& font, const QString& s)
{
    // Splitting an empty string yields one empty line, which would measure a full line high.
    if (s.isEmpty()) return {};
    const QFontMetrics fm(font);
    TipExtent e;
    const QStringList lines = tipLines(s);
    for (const QString& line : lines) e.width = std::max(e.width, fm.horizontalAdvance(line));
    e.height = static_cast<int>(lines.size()) * fm.height();
    return e;
}

bool isBlankTipTitle(const QString& title)
{
    return std::all_of(title.cbegin(), title.cend(), [](QChar c) { return c == QLatin1Char(' '); });
}

QSize tipBodySize(TipExtent title, TipExtent text, bool hasIcon, int iconSize, bool titleBlank)
{
    int w = title.width;
    int h = title.height;
    if (hasIcon) {
        // A 60 x 14 title with a 32-pixel icon and a 100 x 28 text: w = 60 + 57 = 117, h = 14 + 32
        // + 28 = 74, and the body is 137 x 87.
        w += 25 + iconSize;
        h += iconSize;
    }
    w = std::max(w, text.width);
    h += text.height;
    return {w + 20, titleBlank ? h : h + 13};
}

TipPlacement placeTip(QPoint cursor, QSize body, QSize screen, int style)
{
    const int cx = cursor.x(), cy = cursor.y();
    const int W = body.width(), H = body.height();
    TipPlacement p;
    // With the cursor at 1900, W = 200 and a 1920 screen, tipLeft is 1700 and the window starts at
    // 1717; the pointer's straight edge, column W - 18, then lands at 1899, beside the cursor.
    if (screen.width() < cx + W) {
        p.tipLeft = cx - W;
        p.hOffset = -TipPointerLength;
    } else {
        p.tipLeft = cx + 1;
        p.hOffset = TipPointerLength;
    }
    // The lower edge is tested first, so a tip that fits neither above nor below goes above.
    if (screen.height() < cy + H) {
        p.tipTop = cy - H;
        p.vOffset = -TipPointerLength;
    } else if (cy - H - 20 < 0) {
        p.tipTop = cy + 1;
        p.vOffset = TipPointerLength;
    } else {
        p.tipTop = cy - H;
        p.vOffset = -TipPointerLength;
    }
    if (style == TipLook::Rectangle) {
        p.hOffset = 0;
        p.vOffset = 0;
    }
    p.window = QRect(p.tipLeft - p.hOffset, p.tipTop + p.vOffset, W, H + std::abs(p.vOffset));
    return p;
}

QRegion tipShape(QSize body, int hOffset, int vOffset, int style)
{
    const int W = body.width(), H = body.height();
    if (W <= 0 || H <= 0) return {};
    if (style == TipLook::Rectangle) return QRegion(0, 0, W, H);

    const int d = tipBodyTop(vOffset);
    QRegion shape;
    // Body rows, less the rounded corners (pixels cut from each side, by row
    // counted from the top or bottom edge).
    static constexpr int topLeft[5] = {5, 4, 2, 1, 1};
    static constexpr int otherCorner[5] = {5, 3, 2, 1, 1};
    // In a body under ten rows the top and bottom cuts overlap, and the larger wins: with H = 6,
    // row 1 gets 4 from the top and 1 from the bottom, so 4.
    std::vector<int> leftCut(static_cast<size_t>(H), 0), rightCut(static_cast<size_t>(H), 0);
    for (int i = 0; i < 5 && i < H; ++i) {
        const auto top = static_cast<size_t>(i);
        const auto bottom = static_cast<size_t>(H - 1 - i);
        leftCut[top] = std::max(leftCut[top], topLeft[i]);
        rightCut[top] = std::max(rightCut[top], otherCorner[i]);
        leftCut[bottom] = std::max(leftCut[bottom], otherCorner[i]);
        rightCut[bottom] = std::max(rightCut[bottom], otherCorner[i]);
    }
    for (int r = 0; r < H; ++r) {
        const int from = leftCut[static_cast<size_t>(r)];
        const int to = W - 1 - rightCut[static_cast<size_t>(r)];
        if (to >= from) shape += QRect(from, d + r, to - from + 1, 1);
    }
    // The pointer: a right triangle with 17-pixel legs, its straight edge at
    // column 18 (tip right of the cursor) or W - 18 (left of it).
    for (int k = 0; k < TipPointerLength; ++k) {
        // k = 0 is the widest row, 17 pixels, and touches the body; k = 16 is the single-pixel
        // tip.
        const int row = vOffset > 0 ? TipPointerLength - 1 - k : H + k;
        int from, to;
        if (hOffset >= 0) {
            from = 18;
            to = 34 - k;
        } else {
            from = W - 34 + k;
            to = W - 18;
        }
        from = std::max(from, 0);
        to = std::min(to, W - 1);
        if (to >= from) shape += QRect(from, row, to - from + 1, 1);
    }
    return shape;
}

QRegion tipOutline(const QRegion& shape)
{
    // Erode the shape by one pixel in each of the four directions; what the
    // erosion loses is the edge.
    QRegion inner = shape;
    inner &= shape.translated(1, 0);
    inner &= shape.translated(-1, 0);
    inner &= shape.translated(0, 1);
    inner &= shape.translated(0, -1);
    return shape - inner;
}

QPoint tipTitleOrigin(bool hasIcon, int iconSize, int d)
{
    if (hasIcon) return {20 + iconSize, d + 1 + static_cast<int>(roundHalfEven(iconSize / 2.0))};
    return {10, d + 6};
}

QPoint tipTextOrigin(bool hasIcon, int iconSize, int d, int th, bool titleBlank)
{
    const int icon = hasIcon ? iconSize : 0;
    // With d = 0, th = 14 and a 32-pixel icon the text starts at 32 + 14 + 5 = 51; without the
    // icon at 22.
    if (!titleBlank) return {10, d + (hasIcon ? iconSize : 3) + th + 5};
    return {10, static_cast<int>(roundHalfEven(d + th / 2.0 - 5)) + icon + 5};
}

} // namespace melvora
