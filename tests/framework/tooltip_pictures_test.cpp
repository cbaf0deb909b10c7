// A rectangle tip and a balloon tip shown by hovering: their pictures and the
// balloon's place. (bench/tooltip_preview shows them on screen for a look.)
#include "framework/tooltip.h"

#include "test_support.h"
#include "tip_hover.h"

#include <QApplication>

namespace melvora {
namespace {

class TooltipDemo : public test::MelvoraTest {};

TEST_F(TooltipDemo, RectangleAndBalloonPictures)
{
    test::TipBackdrop back;
    back.setGeometry(20, 20, 900, 420);
    back.show();
    const QPoint rectCursor(160, 260), balloonCursor(520, 140);

    ExToolTip rectTip, balloonTip;
    test::hoverUntilShown(rectTip, &back, rectCursor, 0, 1);
    test::hoverUntilShown(balloonTip, &back, balloonCursor, 1, 2);
    ASSERT_NE(rectTip.tipWindow(), nullptr);
    ASSERT_NE(balloonTip.tipWindow(), nullptr);
    EXPECT_EQ(balloonTip.tipWindow()->geometry().bottom(), balloonCursor.y() - 1);   // pointer tip just above the cursor

    // Outline colour on the rectangle's corner, transparent corners on the balloon.
    const QImage r = rectTip.tipWindow()->picture();
    const QColor ink = ExToolTip::TranslateColor(0x80000012);
    EXPECT_EQ(QColor(r.pixel(0, 0)), ink);
    const QImage b = balloonTip.tipWindow()->picture();
    EXPECT_EQ(qAlpha(b.pixel(0, 0)), 0);
}

} // namespace
} // namespace melvora
