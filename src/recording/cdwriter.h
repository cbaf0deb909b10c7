// The audio CD writer: a drive and a writing speed, a list of up to 99
// tracks, and the write with its two progress bars and status bar. Drives,
// tracks and the write belong to the installed Burner (platform/burner.h).
// The window keeps its own look (no skins) and is dragged by its title.
#pragma once

#include "platform/burner.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace melvora {

// The writer's title while the program's end waits for the disc being written.
inline const QString EndsAfterTheDiscText =
    QStringLiteral("Writing the CD: Melvora closes when the disc is finished");
// The writer's status once the program's end gave up a write that stopped
// moving (no step for DeviceWriteStallSeconds).
inline const QString WriteGivenUpText =
    QStringLiteral("The drive stopped moving: writing given up, the disc is not finished");

class CDWriter : public QWidget, private BurnEvents {
    Q_OBJECT
public:
    explicit CDWriter(QWidget* parent = nullptr);
    ~CDWriter() override;

    // Load: checks the device interfaces and the drives; the window is shown
    // (after the user agreed to the disclaimer) or unloaded.
    void Form_Load();
    bool loaded() const { return loaded_; }

    void cboDrv_Click();
    void cmdAddFile_Click();
    void cmdRemFile_Click();
    void cmdMoveUp_Click();
    void cmdMoveDown_Click();
    void cmdBurn_Click();
    void Form_Resize();
    void picPrg_Resize();
    // Closes the window, unless a disc is being written (then it stays).
    void Image1_Click();
    void Label1_MouseDown();
    void Picture1_MouseDown();

    static QString FormatTrackTime(int Seconds);
    static QString AddBackslash(const QString& Folder);
    static QString resultMessage(int code);

    QString CurrentDevice;
    QComboBox* cboDrv = nullptr;
    QComboBox* cboSpeed = nullptr;
    QTreeWidget* lstTracks = nullptr;
    QPushButton *cmdAddFile = nullptr, *cmdRemFile = nullptr, *cmdMoveUp = nullptr, *cmdMoveDown = nullptr,
                *cmdBurn = nullptr;
    QWidget* picButtons = nullptr;
    QGroupBox* frmPrg = nullptr;
    QWidget* picPrg = nullptr;
    QProgressBar *prgTotal = nullptr, *prgTrack = nullptr;
    QLabel *lblTotal = nullptr, *lblTrack = nullptr;
    QLabel* sbar = nullptr;
    QWidget* Picture1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Image1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void InitBurner();
    bool IsWriterDrive(const QString& Letter);
    void FillSpeedList();
    void RefreshTrackList();
    void invertControls();
    void unload();
    // The write moved on (into the phase `status` names, for the status
    // bar, when given): the program's end, when it waits, waits on.
    void stepped(const QString& status = {});
    // The program's end waits for the write: from now on a write that makes
    // no step for DeviceWriteStallSeconds is given up.
    void watchForAStall();

    // Events of the write.
    void CacheProgress(int percent, int unused) override;
    void ClosingSession() override;
    void ClosingTrack() override;
    void Finished() override;
    void StartCaching() override;
    void StartWriting() override;
    void WriteProgress(int trackPercent, int tracksDone) override;

    bool loaded_ = false;
    bool writing_ = false;
    // The write's last step (real time: the program's end waits on it), the
    // values it showed, and the watch for a stall once the end waits.
    QElapsedTimer lastStep_;
    int shownTrack_ = -1, shownTotal_ = -1, shownCache_ = -1;
    QTimer* stallWatch_ = nullptr;
};

// The program's CD writer window. loadCdWriter() creates and loads it (or
// brings the loaded one to the front) and returns it when it is loaded; null
// when the load ended it (no device interfaces, no writer, the disclaimer
// declined). A window that was closed is unloaded and made anew next time.
CDWriter* loadCdWriter();
CDWriter* cdWriterIfLoaded();
// Closes the loaded writer unless it is writing a disc (then it stays).
void unloadCdWriter();

} // namespace melvora
