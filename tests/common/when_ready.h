// Runs a step of a test from the UI thread's event loop at the point it
// waits for (a song sounding, a marker moved on), not after a fixed time: a
// busy machine reaches the point later, never the step earlier.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

namespace melvora::test {

// Runs `then` once `ready()` holds, looked at every few milliseconds from
// the event loop that runs (a Play's, a modal window's), or once
// `guardSeconds` have passed without it: a guard against a hang, after which
// the test finds what it checks not there. The watch goes with `context`.
inline void whenReady(QObject* context, std::function<bool()> ready, std::function<void()> then,
                      double guardSeconds = 20)
{
    auto* timer = new QTimer(context);
    timer->setInterval(5);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, ready = std::move(ready), then = std::move(then), since, guardSeconds] {
                         if (!ready() && since->elapsed() < static_cast<qint64>(guardSeconds * 1000)) return;
                         timer->stop();
                         then();
                     });
    timer->start();
}

} // namespace melvora::test
