// A tip brought up the way a resting mouse brings it up, without a real
// mouse: the cursor held at one place over `owner`, a move reported there and
// the hover ticks run until the tip window stands. Shared by the tooltip test
// and the tooltip preview (bench/tooltip_preview).
#pragma once

#include "framework/tooltip.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <vector>

namespace melvora::test {

// A stand-in application window, with cross-hairs at `marks` (screen positions).
class TipBackdrop : public QWidget {
public:
    std::vector<QPoint> marks;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(212, 208, 200));
        p.setPen(QColor(60, 60, 60));
        p.drawText(12, 24, QStringLiteral("Melvora: tooltip styles"));
        p.setPen(Qt::red);
        for (QPoint m : marks) {
            const QPoint c = mapFromGlobal(m);
            p.drawLine(c - QPoint(6, 0), c + QPoint(6, 0));
            p.drawLine(c - QPoint(0, 6), c + QPoint(0, 6));
        }
    }
};

// Style 0 shows a one-line rectangle tip, any other a two-line tip in that style.
inline void hoverUntilShown(ExToolTip& tip, QWidget* owner, QPoint cursor, int style, int icon)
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
                    style == 0 ? QStringLiteral("Open Music File")
                               : QStringLiteral("Builds a melody from a pattern.\nRight-click for its options."),
                    icon, opacity);
    QMouseEvent move(QEvent::MouseMove, QPointF(owner->mapFromGlobal(cursor)), QPointF(cursor), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(owner, &move);
    for (int i = 0; i < 40 && !tip.tipWindow(); ++i) tip.hoverTick();
}

} // namespace melvora::test
