// A repeating timer measured on the program's clock: a QTimer on the real
// clock; on the tests' virtual clock it fires when virtual time passes its due
// time.
#pragma once

#include <QObject>
#include <QTimer>

namespace melvora {

class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(int intervalMs, QObject* parent = nullptr);
    int Interval() const { return interval_; }
    bool Enabled() const { return enabled_; }
    // Enabling a running timer leaves it running from its first start.
    void setEnabled(bool on);
signals:
    void Timer();
private:
    void arm();
    void fire(quint64 generation);
    int interval_;
    bool enabled_ = false;
    quint64 generation_ = 0;
    QTimer qtimer_;
};

} // namespace melvora
