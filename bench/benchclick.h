// A click for the benches that act as the user: delivered to the top-level
// window at the middle of a widget, so the window routes the move, press and
// release to the widget under the pointer, as for a real pointer.
#pragma once

#include <QEvent>
#include <QPointF>
#include <QWidget>
#include <QWindow>

// The window-system entry that QTest's own mouse functions use.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace melvora::bench {

inline void clickOn(QWidget* w)
{
    QWidget* top = w ? w->window() : nullptr;
    QWindow* handle = top ? top->windowHandle() : nullptr;
    if (!handle) return;
    static int timestamp = 1000;
    const QPoint local = w->mapTo(top, w->rect().center());
    const QPointF global = QPointF(handle->mapToGlobal(local));
    const auto deliver = [&](QEvent::Type type, Qt::MouseButtons state, Qt::MouseButton button) {
        timestamp += type == QEvent::MouseButtonPress ? 1000 : 10;   // never a double click
        qt_handleMouseEvent(handle, QPointF(local), global, state, button, type, Qt::NoModifier, timestamp);
    };
    deliver(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    deliver(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    deliver(QEvent::MouseButtonRelease, Qt::NoButton, Qt::LeftButton);
}

} // namespace melvora::bench
