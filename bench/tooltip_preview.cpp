// Shows a rectangle tip, a balloon tip and the tip window side by side and
// saves the screen for a look. Run under a display (e.g. Xvfb):
//   QT_QPA_PLATFORM=xcb xvfb-run -a build/bench/tooltip_preview shot.png
#include "framework/tooltip.h"
#include "songui/tipwindow.h"

#include "platform/clock.h"
#include "platform/settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace melvora {
namespace {

// A stand-in application window with cross-hairs where the "cursor" rests.
class Backdrop : public QWidget {
public:
    std::vector<QPoint> marks;   // screen positions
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

} // namespace
} // namespace melvora

int main(int argc, char** argv)
{
    using namespace melvora;
    QApplication app(argc, argv);
    const QString shot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tooltips.png");
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    Backdrop back;
    back.setGeometry(20, 20, 900, 420);
    back.show();
    const QPoint rectCursor(160, 260), balloonCursor(520, 140);
    back.marks = {rectCursor, balloonCursor};

    ExToolTip rectTip, balloonTip;
    hoverUntilShown(rectTip, &back, rectCursor, 0, 1);
    hoverUntilShown(balloonTip, &back, balloonCursor, 1, 2);

    TipWindow& info = frminfo();
    info.Label1->setCaption(QStringLiteral(
        "Melody Tableau: click a cell to place a note on the active channel. Right-click shows this help while "
        "tips are on. Close this window to continue. (Double-click on it or click the X button).This step will "
        "then be performed automatically."));
    info.move(460, 300);
    info.showModeless(nullptr);

    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 800) QApplication::processEvents(QEventLoop::AllEvents, 50);
    QScreen* screen = QGuiApplication::primaryScreen();
    const bool saved = screen && screen->grabWindow(0).save(shot);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(shot));
    unloadFrminfo();
    return saved ? 0 : 1;
}
