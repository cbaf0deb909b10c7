#include "test_support.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

// The window-system entry that QTest's own mouse functions use.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace melvora::test {

namespace {
constexpr std::pair<Qt::MouseButton, const char*> Buttons[] = {
    {Qt::LeftButton, "left"}, {Qt::RightButton, "right"}, {Qt::MiddleButton, "middle"},
    {Qt::BackButton, "back"}, {Qt::ForwardButton, "forward"}};
} // namespace

HeldLeftButton::HeldLeftButton(QWidget* w) : w_(w)
{
    QTest::mousePress(w_, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
}

HeldLeftButton::~HeldLeftButton()
{
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        QTest::mouseRelease(w_, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
}

void screenshot(const QString& name)
{
    const QString dir = qEnvironmentVariable("MELVORA_SCREENSHOT_DIR");
    QScreen* screen = QGuiApplication::primaryScreen();
    if (dir.isEmpty() || !screen) return;
    QCoreApplication::processEvents();
    screen->grabWindow(0).save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

std::string heldButtons()
{
    // Qt's test library keeps its own pressed buttons for the whole process.
    const Qt::MouseButtons held = QGuiApplication::mouseButtons() | QTestPrivate::qtestMouseButtons;
    std::string names;
    for (const auto& [b, name] : Buttons) {
        if (!(held & b)) continue;
        if (!names.empty()) names += " and ";
        names += name;
    }
    return names;
}

void releaseHeldButtons()
{
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    Qt::MouseButtons held = QGuiApplication::mouseButtons();
    if (held == Qt::NoButton) return;
    // The releases go through the window system, as a real button's would,
    // to a window of their own (the window that took the press may be gone).
    QWindow scratch;
    const QPointF at = QCursor::pos();
    for (const auto& [b, name] : Buttons) {
        if (!(held & b)) continue;
        held &= ~b;
        QTest::lastMouseTimestamp += 1000;   // never a double click
        qt_handleMouseEvent(&scratch, at, at, held, b, QEvent::MouseButtonRelease, Qt::NoModifier,
                            QTest::lastMouseTimestamp);
    }
}

} // namespace melvora::test
