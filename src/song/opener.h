// The opener window: the first window of the program. Its load checks the
// platform and that no other instance runs, then waits for "Start Program"
// (which opens the composer window through startProgramHook()) or "Exit".
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace melvora {

// The maker's web page that the opener's link opens.
inline const QString MakerWebAddress = QStringLiteral("https://melvora.org/");

// True on the platforms the program runs on (every Linux desktop).
bool IsWindowsSupported();
// When another instance of the program holds the instance lock: shows
// "Melvora is already running." (information icon, title "Melvora") and
// returns true. Otherwise takes the lock for this process (kept until it ends)
// and returns false; later calls in the same process return false.
bool AlreadyRunning();
// The lock file used by AlreadyRunning (in the user's runtime folder).
QString instanceLockPath();
// Points the lock elsewhere and forgets the lock held (tests); "" restores the default.
void setInstanceLockPathForTests(const QString& path);

// Hooks of the opener, replaceable by tests.
struct OpenerHooks {
    // Loads and shows the composer window; filled by the composer window.
    // While it is empty, "Start Program" leaves the opener open.
    std::function<void()> startProgram;
    // Ends the program at once (default: leave the event loop).
    std::function<void()> endProgram;
    // Opens a web address in the user's browser (default: QDesktopServices).
    std::function<void(const QUrl&)> openUrl;
};
OpenerHooks& openerHooks();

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
