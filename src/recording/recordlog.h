// The "Recording Log" window `frmLog`: a plain window with one read-only
// text box that shows a copy of the studio's log taken when it loads. It does
// not follow the log while it stays open; closing it unloads it.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

namespace melvora {

class RecordLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit RecordLogWindow(QWidget* owner);
    QPlainTextEdit* Text1 = nullptr;
    // Centres the window on the screen and copies `log` into Text1.
    void Form_Load(const QString& log);
    // The copied log exactly as it was given.
    const QString& copied() const { return copied_; }
private:
    QString copied_;
};

} // namespace melvora
