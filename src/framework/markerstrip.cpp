#include "framework/markerstrip.h"

#include <QBackingStore>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace melvora {

// The bar's window: filled with its colour once for its size and handed to
// the window system again, unpainted, whenever it is uncovered.
class StripWindow : public QWindow {
public:
    explicit StripWindow(QWindow* parent) : QWindow(parent), store_(this)
    {
        setSurfaceType(QSurface::RasterSurface);
        // Shown, it is never made the active window (some window systems
        // activate any other kind they show): the widget's window would be
        // activated again after it, which stops a playing song.
        setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                 Qt::WindowDoesNotAcceptFocus);
    }

    void setColour(const QColor& colour)
    {
        if (colour == colour_) return;
        colour_ = colour;
        painted_ = QSize();
        if (isExposed()) render();
    }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        if (isExposed()) render();
    }

private:
    void render()
    {
        const QRect all(QPoint(), size());
        if (all.isEmpty()) return;
        if (painted_ != all.size()) {
            store_.resize(all.size());
            store_.beginPaint(all);
            if (QPaintDevice* device = store_.paintDevice()) {
                QPainter p(device);
                p.fillRect(all, colour_);
            }
            store_.endPaint();
            painted_ = all.size();
        }
        store_.flush(all);
    }

    QBackingStore store_;
    QColor colour_;
    QSize painted_;
};

MarkerStrip::MarkerStrip(QWidget& over) : over_(over)
{
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(0);
    QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] {
        if (window_) window_->hide();
    });
}

MarkerStrip::~MarkerStrip()
{
    delete window_.data();
}

void MarkerStrip::show(const QRect& rect, const QColor& colour)
{
    hideTimer_.stop();
    rect_ = rect & over_.rect();
    colour_ = colour;
    QWindow* host = over_.window()->windowHandle();
    if (rect_.isEmpty() || !over_.isVisible() || !host) {
        if (window_) window_->hide();
        return;
    }
    // The widget's window may have been made anew (its parent changed).
    if (window_ && window_->parent() != host) delete window_.data();
    if (!window_) window_ = new StripWindow(host);
    window_->setColour(colour);
    const QRect at(over_.mapTo(over_.window(), rect_.topLeft()), rect_.size());
    if (!window_->isVisible()) {
        window_->setGeometry(at);
        window_->show();
        placed_ = at;
    } else if (placed_ != at) {
        move(at);
        placed_ = at;
    }
}

// Under X the move is asked of the server directly: Qt's own move of a child
// window waits for the server's answer, a round trip on every step of a song,
// long whenever the server is slow. Qt learns the new place from the server's
// notice of it.
void MarkerStrip::move(const QRect& at)
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr) {
        const qreal ratio = window_->devicePixelRatio();
        const auto native = [ratio](int v) { return static_cast<int32_t>(std::lround(v * ratio)); };
        const uint32_t values[] = {static_cast<uint32_t>(native(at.x())), static_cast<uint32_t>(native(at.y())),
                                   static_cast<uint32_t>(std::max(1, native(at.width()))),
                                   static_cast<uint32_t>(std::max(1, native(at.height())))};
        xcb_configure_window(c, static_cast<xcb_window_t>(window_->winId()),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(c);
        return;
    }
#endif
    window_->setGeometry(at);
}

void MarkerStrip::hide()
{
    if (window_ && window_->isVisible()) hideTimer_.start();
}

bool MarkerStrip::isShown() const
{
    return window_ && window_->isVisible();
}

QWindow* MarkerStrip::window() const
{
    return window_.data();
}

} // namespace melvora
