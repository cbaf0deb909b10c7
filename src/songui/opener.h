// The opener window: the first window of the program. Its load checks the
// platform and that no other instance runs, then waits for "Start Program"
// (which loads the composer window) or "Exit".
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace melvora {

// The maker's web page that the opener's link opens.
inline const QString MakerWebAddress = QStringLiteral("https://melvora.org/");

// True on the platforms the program runs on (every Linux desktop).
bool IsWindowsSupported();
class OpenerWindow : public QWidget {
    Q_OBJECT
public:
    explicit OpenerWindow(QWidget* parent = nullptr);
    ~OpenerWindow() override;

    // Start-up sequence; false when the program must end (unsupported
    // platform, or another instance runs).
    bool Form_Load();
    // Paints the tile picture over the whole surface, row by row.
    void Dotiles();

    void Command2_Click();   // "Start Program"
    void Command1_Click();   // "Exit"
    void Image7_DblClick();
    void Label20_Click();

    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QLabel* Image6 = nullptr;
    QLabel* Image7 = nullptr;
    QLabel* Label20 = nullptr;
    QImage Image2;           // the background tile

    // The surface the tiles are painted on.
    const QImage& surface() const { return surface_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage surface_;
};

// The opener window while it exists (nullptr otherwise).
OpenerWindow* openerF();
// Creates the opener window (replacing none that exists).
OpenerWindow& createOpenerF();

} // namespace melvora
