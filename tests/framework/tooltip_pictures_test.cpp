// A rectangle tip and a balloon tip shown by hovering: their pictures and the
// balloon's place. (bench/tooltip_preview shows them on screen for a look.)
#include "framework/tooltip.h"

#include "test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace melvora {
namespace {

// A stand-in application window with cross-hairs where the "cursor" rests.
class Backdrop : public QWidget {
public:
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(212, 208, 200));
        p.setPen(QColor(60, 60, 60));
        p.drawText(12, 24, QStringLiteral("Melvora: tooltip styles"));
    }
};

class TooltipDemo : public test::MelvoraTest {};

void hoverUntilShown(ExToolTip& tip, QWidget* owner, QPoint cursor, int style, int icon)
{
    ExToolTip::Environment env;
    env.cursorPos = [cursor] { return cursor; };
    env.windowAt = [owner](QPoint) { return owner; };
    env.screenSize = [] {
        const QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->size() : QSize(1280, 1024);
    };
    tip.setEnvironment(env);
    tip.setDelayTime(15);
    tip.setKillTime(200);
    tip.Font().setFamily(QStringLiteral("Arial"));
    tip.setShadow(true);
    tip.setToolTipStyle(style);
    int opacity = 100;
    tip.ShowToolTip(owner, style == 0 ? QStringLiteral("Open") : QStringLiteral("Melody Maker"),
                    style == 0 ? QStringLiteral("Open Music File") : QStringLiteral("Builds a melody from a pattern.\nRight-click for its options."),
                    icon, opacity);
    QMouseEvent move(QEvent::MouseMove, QPointF(owner->mapFromGlobal(cursor)), QPointF(cursor), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(owner, &move);
    for (int i = 0; i < 40 && !tip.tipWindow(); ++i) tip.hoverTick();
}

TEST_F(TooltipDemo, RectangleAndBalloonPictures)
{
    Backdrop back;
    back.setGeometry(20, 20, 900, 420);
    back.show();
    const QPoint rectCursor(160, 260), balloonCursor(520, 140);

    ExToolTip rectTip, balloonTip;
    hoverUntilShown(rectTip, &back, rectCursor, 0, 1);
    hoverUntilShown(balloonTip, &back, balloonCursor, 1, 2);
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
