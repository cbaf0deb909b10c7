// Shows a rectangle tip, a balloon tip and the tip window side by side and
// saves the screen for a look. Run under a display (e.g. Xvfb):
//   QT_QPA_PLATFORM=xcb xvfb-run -a build/bench/tooltip_preview shot.png
#include "framework/tooltip.h"
#include "songui/tipwindow.h"
#include "tip_hover.h"

#include "platform/clock.h"
#include "platform/settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>

#include <cstdio>

// Puts the three windows over one backdrop, runs the event loop by hand until they have had time
// to paint, then grabs the screen into the file named by the first argument. Exits with 0 when the
// picture was written, otherwise 1.
int main(int argc, char** argv)
{
    using namespace melvora;
    QApplication app(argc, argv);
    const QString shot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tooltips.png");
    // Set before any window exists, so settings read from here on come from memory.
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    test::TipBackdrop back;
    back.setGeometry(20, 20, 900, 420);
    back.show();
    const QPoint rectCursor(160, 260), balloonCursor(520, 140);
    back.marks = {rectCursor, balloonCursor};

    ExToolTip rectTip, balloonTip;
    test::hoverUntilShown(rectTip, &back, rectCursor, 0, 1);
    test::hoverUntilShown(balloonTip, &back, balloonCursor, 1, 2);

    TipWindow& info = frminfo();
    info.Label1->setCaption(QStringLiteral(
        "Melody Tableau: click a cell to place a note on the active channel. Right-click shows this help while "
        "tips are on. Close this window to continue. (Double-click on it or click the X button).This step will "
        "then be performed automatically."));
    info.move(460, 300);
    info.showModeless(nullptr);

    QElapsedTimer t;
    // No exec() runs here, so painting depends on this loop; 50 caps one pass in milliseconds, 800
    // the whole wait.
    t.start();
    while (t.elapsed() < 800) QApplication::processEvents(QEventLoop::AllEvents, 50);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 means the whole screen; save() picks the format from the file suffix.
    const bool saved = screen && screen->grabWindow(0).save(shot);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(shot));
    unloadFrminfo();
    return saved ? 0 : 1;
}
