// A one-shot timer that fires when the program clock reaches a given time.
//
// On the real clock a precise QTimer wakes the event loop up to a millisecond
// early and the last fraction of a millisecond is slept, so the action runs
// within a fraction of a millisecond of its time and no loop ever spins. On
// the tests' virtual clock it fires when virtual time passes the due time.
// Restarting or stopping it cancels the pending shot.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace melvora {

class DeadlineTimer : public QObject {
public:
    explicit DeadlineTimer(QObject* parent = nullptr);

    // The action run at each shot.
    std::function<void()> onDue;

    // Fires once at program-clock time `due` (at once when it has passed).
    void start(double due);
    void stop();
    bool active() const { return active_; }
    double due() const { return due_; }

private:
    void arm();
    void fire(quint64 generation);
    QTimer timer_;
    double due_ = 0.0;
    bool active_ = false;
    quint64 generation_ = 0;
};

} // namespace melvora
