/*
 * Builds a window before it is asked for, one part per RunWhenRoom callback. startWhenSettled
 * waits, retrying every two seconds, until the recipe's settled window is visible, then prepare
 * makes the window and buildStep adds parts until nextPart yields false. take hands over the
 * window in whatever state it has reached.
 */
#include "framework/windowahead.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QTimer>

namespace melvora {

namespace {
constexpr int SettleRetryMs = 2000;
} // namespace

void WindowAhead::startWhenSettled()
{
    if (!QCoreApplication::instance()) return;
    QTimer::singleShot(SettleRetryMs, qApp, [this] { RunWhenRoom(qApp, [this] { prepareOnceSettled(); }); });
}

void WindowAhead::prepareOnceSettled()
{
    if (window_ || QCoreApplication::closingDown()) return;
    QWidget* settled = recipe_.settledWhenShown ? recipe_.settledWhenShown() : nullptr;
    if (!settled || !settled->isVisible()) {
        startWhenSettled();
        return;
    }
    prepare();
}

void WindowAhead::prepare()
{
    if (window_) return;
    window_ = recipe_.make();
    complete_ = false;
    QWidget* w = window_;
    RunWhenRoom(w, [this, w] { buildStep(w); });
}

void WindowAhead::buildStep(QWidget* w)
{
    // A window taken meanwhile is its taker's to finish.
    if (w != window_ || complete_) return;
    if (!recipe_.nextPart(w)) {
        complete_ = true;
        return;
    }
    RunWhenRoom(w, [this, w] { buildStep(w); });
}

QWidget* WindowAhead::take()
{
    QWidget* w = window_;
    // Clearing this makes a buildStep still pending for the window stop at its first check.
    window_ = nullptr;
    complete_ = false;
    return w;
}

} // namespace melvora
