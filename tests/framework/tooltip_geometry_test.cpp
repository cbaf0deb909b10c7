#include "framework/tooltip.h"
#include "framework/tooltipgeometry.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace melvora {
namespace {

TEST(TipGeometry, BodySizeFollowsTheLayoutSums)
{
    struct Case { TipExtent title, text; bool icon; int iconSize; bool blank; QSize expect; };
    const Case cases[] = {
        // W = max(title + (25 + icon), text) + 20; H = title + icon + text + 13 (non-blank title)
        {{40, 13}, {100, 26}, false, 16, false, {120, 52}},
        {{90, 13}, {60, 13}, false, 16, false, {110, 39}},
        {{40, 13}, {60, 13}, true, 16, false, {101, 55}},      // 40 + 41 = 81 > 60
        {{40, 13}, {60, 13}, true, 32, false, {117, 71}},
        {{3, 13}, {60, 13}, false, 16, true, {80, 26}},         // blank title: no 13-pixel gap
        {{3, 13}, {60, 13}, true, 16, true, {80, 42}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tipBodySize(c.title, c.text, c.icon, c.iconSize, c.blank), c.expect)
            << c.title.width << "/" << c.text.width << " icon " << c.icon << " blank " << c.blank;
}

TEST(TipGeometry, MeasuringHonoursLineBreaksOnly)
{
    QFont f;
    const QFontMetrics fm(f);
    EXPECT_EQ(measureTipString(f, QString()).height, 0);
    const TipExtent one = measureTipString(f, QStringLiteral("Open Music File"));
    EXPECT_EQ(one.height, fm.height());
    EXPECT_EQ(one.width, fm.horizontalAdvance(QStringLiteral("Open Music File")));
    const TipExtent three = measureTipString(f, QStringLiteral("a\r\nlonger line\nb"));
    EXPECT_EQ(three.height, 3 * fm.height());
    EXPECT_EQ(three.width, fm.horizontalAdvance(QStringLiteral("longer line")));
    EXPECT_TRUE(isBlankTipTitle(QStringLiteral("   ")));
    EXPECT_TRUE(isBlankTipTitle(QString()));
    EXPECT_FALSE(isBlankTipTitle(QStringLiteral(" x")));
}

// The pointer's outermost pixel, in screen coordinates.
QPoint pointerTip(const TipPlacement& p, QSize body)
{
    const QRegion shape = tipShape(body, p.hOffset, p.vOffset, 1);
    const int row = p.vOffset > 0 ? 0 : body.height() + TipPointerLength - 1;
    for (int x = 0; x < body.width(); ++x)
        if (shape.contains(QPoint(x, row))) return p.window.topLeft() + QPoint(x, row);
    return {-9999, -9999};
}

TEST(TipGeometry, BalloonPlacementPutsThePointerAtTheCursor)
{
    const QSize body(100, 40), screen(1280, 1024);
    struct Case { const char* name; QPoint cursor; QPoint windowTopLeft; QPoint tip; };
    const Case cases[] = {
        {"right, above", {500, 500}, {484, 443}, {502, 499}},
        {"left, above", {1250, 500}, {1167, 443}, {1249, 499}},
        {"right, below", {500, 30}, {484, 48}, {502, 48}},
        {"left, below", {1250, 30}, {1167, 48}, {1249, 48}},
    };
    for (const Case& c : cases) {
        const TipPlacement p = placeTip(c.cursor, body, screen, 1);
        EXPECT_EQ(p.window.topLeft(), c.windowTopLeft) << c.name;
        EXPECT_EQ(p.window.size(), QSize(100, 57)) << c.name;
        EXPECT_EQ(pointerTip(p, body), c.tip) << c.name;
    }
}

TEST(TipGeometry, VerticalChoiceAtTheScreenEdges)
{
    const QSize body(100, 40), screen(1280, 1024);
    struct Case { int cy; int vOffset; };
    const Case cases[] = {
        {59, +17},   // cy - H - 20 < 0: below
        {60, -17},   // exactly 20 pixels above: above
        {984, -17},  // cy + H = screen height: still fits, above
        {1000, -17}, // cy + H beyond the screen: above
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeTip({300, c.cy}, body, screen, 1).vOffset, c.vOffset) << c.cy;
    // A screen too low for both: below wins only when it fits under the screen.
    EXPECT_EQ(placeTip({300, 30}, body, QSize(1280, 60), 1).vOffset, -17);
}

TEST(TipGeometry, RectangleHasNoOffsetsAndNoPointer)
{
    const QSize body(100, 40), screen(1280, 1024);
    EXPECT_EQ(placeTip({500, 500}, body, screen, 0).window, QRect(501, 460, 100, 40));
    EXPECT_EQ(placeTip({1250, 30}, body, screen, 0).window, QRect(1150, 31, 100, 40));
    EXPECT_EQ(tipShape(body, 0, 0, 0), QRegion(0, 0, 100, 40));
}

TEST(TipGeometry, BalloonCornersAndPointerEdges)
{
    const int W = 100, H = 40;
    // Pointer below (d = 0), tip to the right of the cursor.
    const QRegion s = tipShape({W, H}, 17, -17, 1);
    struct Px { int x, y; bool in; };
    const Px pixels[] = {
        // top-left: 5, 4, 2, 1, 1 pixels cut
        {4, 0, false}, {5, 0, true}, {3, 1, false}, {4, 1, true}, {1, 2, false}, {2, 2, true},
        {0, 3, false}, {1, 3, true}, {0, 4, false}, {0, 5, true},
        // top-right: 5, 3, 2, 1, 1
        {94, 0, true}, {95, 0, false}, {96, 1, true}, {97, 1, false}, {97, 2, true}, {98, 2, false},
        {98, 4, true}, {99, 4, false}, {99, 5, true},
        // bottom-left and bottom-right: 5, 3, 2, 1, 1 from the bottom row up
        {4, 39, false}, {5, 39, true}, {2, 38, false}, {3, 38, true}, {0, 35, false}, {0, 34, true},
        {95, 39, false}, {94, 39, true}, {97, 38, false}, {96, 38, true}, {99, 35, false}, {99, 34, true},
        // pointer: row H + k keeps columns 18 .. 34 - k
        {17, 40, false}, {18, 40, true}, {34, 40, true}, {35, 40, false},
        {18, 56, true}, {19, 56, false}, {0, 45, false}, {60, 45, false},
    };
    for (const Px& p : pixels) EXPECT_EQ(s.contains(QPoint(p.x, p.y)), p.in) << p.x << "," << p.y;

    // Pointer above, tip left of the cursor: straight edge at W - 18.
    const QRegion a = tipShape({W, H}, -17, 17, 1);
    EXPECT_TRUE(a.contains(QPoint(W - 18, 0)));
    EXPECT_FALSE(a.contains(QPoint(W - 19, 0)));
    EXPECT_TRUE(a.contains(QPoint(W - 34, 16)));
    EXPECT_FALSE(a.contains(QPoint(W - 35, 16)));
    EXPECT_FALSE(a.contains(QPoint(W - 17, 16)));
    EXPECT_FALSE(a.contains(QPoint(4, 17)));   // the body starts at row 17
    EXPECT_TRUE(a.contains(QPoint(5, 17)));
}

TEST(TipGeometry, ComposedBalloonShowsTheOutlineOnTheCorners)
{
    ExToolTip tip;
    tip.setToolTipStyle(1);
    tip.setTextColor(0x000000FF);   // pure red outline
    tip.setBackColor(0x00FFFFFF);
    const QImage img = tip.ComposeTip({100, 40}, 17, -17);
    ASSERT_EQ(img.size(), QSize(100, 57));
    const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
    EXPECT_EQ(qAlpha(img.pixel(4, 0)), 0);         // cut corner: outside the shape
    EXPECT_EQ(img.pixel(5, 0), red);               // first pixel of the top edge
    EXPECT_EQ(img.pixel(1, 3), red);
    EXPECT_EQ(img.pixel(0, 5), red);               // left edge
    EXPECT_EQ(img.pixel(5, 5), white);             // inside
    EXPECT_EQ(qAlpha(img.pixel(99, 4)), 0);
    EXPECT_EQ(img.pixel(98, 4), red);
    EXPECT_EQ(img.pixel(18, 56), red);             // the pointer's tip
    EXPECT_EQ(qAlpha(img.pixel(40, 50)), 0);       // beside the pointer
}

TEST(TipGeometry, TitleAndTextOrigins)
{
    // Non-blank title of line height L, 16-pixel icon, pointer below.
    const int L = 14;
    EXPECT_EQ(tipTitleOrigin(true, 16, 0), QPoint(36, 9));
    EXPECT_EQ(tipTextOrigin(true, 16, 0, L, false), QPoint(10, L + 21));
    EXPECT_EQ(tipTitleOrigin(false, 16, 17), QPoint(10, 23));
    EXPECT_EQ(tipTextOrigin(false, 16, 17, L, false), QPoint(10, 17 + 3 + L + 5));
    EXPECT_EQ(tipTitleOrigin(true, 15, 0), QPoint(35, 9));   // 7.5 rounds to 8
    EXPECT_EQ(tipTitleOrigin(true, 13, 0), QPoint(33, 7));   // 6.5 rounds to 6
    // Blank title: round(d + th / 2 - 5), halves to even, + icon + 5.
    EXPECT_EQ(tipTextOrigin(false, 16, 17, 13, true), QPoint(10, 18 + 5));   // 18.5 -> 18
    EXPECT_EQ(tipTextOrigin(false, 16, 0, 15, true), QPoint(10, 2 + 5));     // 2.5 -> 2
    EXPECT_EQ(tipTextOrigin(true, 16, 0, 14, true), QPoint(10, 2 + 16 + 5));
}

} // namespace
} // namespace melvora
