/*
 * Lets the user gather sound files as tracks and write them to an audio CD, while the burner
 * object does the device work and holds the track list. loadCdWriter() makes the window and runs
 * Form_Load(), which looks for drives and then shows the window or unloads it. Changes to the
 * tracks go to the burner, and the visible list is rebuilt from it. During a write the burner
 * calls back into the progress methods, which let events through, so writing_ keeps out a second
 * write and a close. The same reports feed the stall watch, which gives up a write that stands
 * still.
 */
#include "recording/cdwriter.h"

#include "framework/modwindow.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "platform/nestedwaits.h"
#include "platform/quitsignals.h"
#include "platform/safeopen.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

namespace melvora {

namespace {
const QString WriterTitle = QStringLiteral("Audio CD Writer Alpha 1");

// The title strip: a blue gradient.
class TitlePicture : public QWidget {
public:
    using QWidget::QWidget;
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(10, 36, 106));
        g.setColorAt(1, QColor(166, 202, 240));
        p.fillRect(rect(), g);
    }
};

QPixmap closeImage()
{
    QPixmap pm(16, 16);
    pm.fill(QColor(212, 208, 200));
    QPainter p(&pm);
    p.setPen(QColor(128, 128, 128));
    // With a one-pixel pen drawRect() reaches one pixel past the given size, so 15 by 15 outlines
    // the whole 16-pixel picture.
    p.drawRect(0, 0, 15, 15);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(4, 4, 11, 11);
    p.drawLine(11, 4, 4, 11);
    return pm;
}

QIcon trackIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(192, 192, 200));
    p.setPen(QColor(90, 90, 110));
    p.drawEllipse(1, 1, 14, 14);
    p.setBrush(Qt::white);
    p.drawEllipse(6, 6, 4, 4);
    return QIcon(pm);
}

constexpr int TitleHeight = 24;
constexpr int Margin = 8;   // left edge of cboDrv (L)
} // namespace

// The window has no frame, so Picture1, Label1 and Image1 serve as its title bar: eventFilter()
// turns presses on them into dragging and closing. The burner is not touched before Form_Load().
CDWriter::CDWriter(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Audio CD Writer"));
    // Closing only hides the window; loadCdWriter() deletes the old object when a new one is
    // wanted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(212, 208, 200));
    setPalette(pal);

    Picture1 = new TitlePicture(this);
    Label1 = new QLabel(WriterTitle, Picture1);
    Label1->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    Image1 = new QLabel(Picture1);
    Image1->setPixmap(closeImage());
    Image1->setToolTip(QStringLiteral("Close"));
    for (QWidget* w : {static_cast<QWidget*>(Picture1), static_cast<QWidget*>(Label1), static_cast<QWidget*>(Image1)})
        w->installEventFilter(this);

    cboDrv = new QComboBox(this);
    cboDrv->setEditable(false);
    cboSpeed = new QComboBox(this);
    // The activated signal comes from the user's choice only, so code that sets the index must
    // call cboDrv_Click() itself.
    connect(cboDrv, qOverload<int>(&QComboBox::activated), this, [this] { cboDrv_Click(); });

    lstTracks = new QTreeWidget(this);
    lstTracks->setHeaderLabels({QStringLiteral("track"), QStringLiteral("length"), QStringLiteral("local")});
    lstTracks->setRootIsDecorated(false);
    lstTracks->setColumnWidth(0, 60);
    lstTracks->setColumnWidth(1, 80);
    lstTracks->setSelectionMode(QAbstractItemView::SingleSelection);

    picButtons = new QWidget(this);
    cmdAddFile = new QPushButton(QStringLiteral("Add files"), picButtons);
    cmdRemFile = new QPushButton(QStringLiteral("Remove file"), picButtons);
    cmdMoveUp = new QPushButton(QStringLiteral("Move up"), picButtons);
    cmdMoveDown = new QPushButton(QStringLiteral("Move down"), picButtons);
    cmdBurn = new QPushButton(QStringLiteral("Burn disk"), picButtons);
    connect(cmdAddFile, &QPushButton::clicked, this, [this] { cmdAddFile_Click(); });
    connect(cmdRemFile, &QPushButton::clicked, this, [this] { cmdRemFile_Click(); });
    connect(cmdMoveUp, &QPushButton::clicked, this, [this] { cmdMoveUp_Click(); });
    connect(cmdMoveDown, &QPushButton::clicked, this, [this] { cmdMoveDown_Click(); });
    connect(cmdBurn, &QPushButton::clicked, this, [this] { cmdBurn_Click(); });

    frmPrg = new QGroupBox(QStringLiteral("Progress"), this);
    // A sibling of frmPrg made after it, so it lies on top of the group box; being no child of it,
    // it has to be moved along in Form_Resize().
    picPrg = new QWidget(this);
    lblTotal = new QLabel(QStringLiteral("Total:"), picPrg);
    lblTrack = new QLabel(QStringLiteral("Track:"), picPrg);
    prgTotal = new QProgressBar(picPrg);
    prgTrack = new QProgressBar(picPrg);
    for (QProgressBar* b : {prgTotal, prgTrack}) {
        b->setRange(0, 100);
        b->setValue(0);
        b->setTextVisible(false);
    }
    picPrg->installEventFilter(this);

    sbar = new QLabel(this);
    sbar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sbar->setContentsMargins(4, 0, 4, 0);

    // Start places; Form_Resize sets the sizes.
    cboDrv->setGeometry(Margin, TitleHeight + 8, 280, 22);
    cboSpeed->setGeometry(300, TitleHeight + 8, 150, 22);
    lstTracks->move(Margin, TitleHeight + 38);
    picButtons->setFixedHeight(34);
    const int bw = 84;
    // The buttons start at 0, 90, 180, 270 and 360 and the last ends at 444, inside the 454 pixels
    // that picButtons gets at the starting width of 470.
    int x = 0;
    for (QPushButton* b : {cmdAddFile, cmdRemFile, cmdMoveUp, cmdMoveDown, cmdBurn}) {
        b->setGeometry(x, 6, bw, 24);
        x += bw + 6;
    }
    frmPrg->move(Margin, 0);
    frmPrg->resize(100, 70);
    picPrg->move(Margin + 6, 0);
    picPrg->resize(100, 50);
    lblTotal->setGeometry(0, 2, 40, 18);
    lblTrack->setGeometry(0, 26, 40, 18);
    prgTotal->move(44, 4);
    prgTotal->resize(100, 16);
    prgTrack->move(44, 28);
    prgTrack->resize(100, 16);
    resize(470, 440);
}

CDWriter::~CDWriter() = default;

// ---- Load and drives

void CDWriter::Form_Load()
{
    // Set before anything can fail: unload() returns at once while loaded_ is false, and the
    // burner's Shutdown() would be skipped.
    loaded_ = true;
    Burner& b = burner();
    if (!b.InitInterfaces()) {
        MsgBox(QStringLiteral("No interfaces found."), vbExclamation);
        unload();
        return;
    }
    InitBurner();
}

// Fills cboDrv with the drives that can write, then puts the alpha notice to the user. With no
// such drive, or on a no, the window is unloaded without having been shown.
void CDWriter::InitBurner()
{
    Burner& b = burner();
    // Every element is a drive: the last one is examined too.
    for (const QString& drive : b.DriveLetters()) {
        // The IdText calls name no device, so they come after IsWriterDrive(), which has just
        // opened this drive.
        if (IsWriterDrive(drive))
            cboDrv->addItem(drive + QStringLiteral(": ") + b.IdText1() + QLatin1Char(' ') + b.IdText2()
                            + QLatin1Char(' ') + b.IdText3());
    }
    if (cboDrv->count() > 0) {
        cboDrv->setCurrentIndex(0);
        // Besides filling the speeds, this puts CurrentDevice on the first writer; the loop above
        // left it at the last drive examined.
        cboDrv_Click();
        const int answer = MsgBox(QStringLiteral("This is an Alpha Release component and carries no warranties.  \n"
                                                 "The user assumes full responsibility for its use. \nContinue?"),
                                  vbYesNo | vbQuestion, WriterTitle);
        if (answer == vbNo) {
            unload();
            return;
        }
        show();
    } else {
        MsgBox(QStringLiteral("You need CD Burner Hardware to run this component. \n"
                              "No CD Burner Hardware was found on your computer"),
               vbExclamation, QStringLiteral("Missing CD Burner Hardware"));
        unload();
    }
}

// Changes CurrentDevice to the drive examined, whatever the answer. One of the two write
// capabilities is enough, and a drive that does not open counts as no writer.
bool CDWriter::IsWriterDrive(const QString& Letter)
{
    Burner& b = burner();
    CurrentDevice = b.DeviceOf(Letter);
    if (!b.OpenDevice(CurrentDevice)) return false;
    return (b.Capabilities() & (BURN_CAP_WRITE_CDR | BURN_CAP_WRITE_CDRW)) != 0;
}

void CDWriter::cboDrv_Click()
{
    const QString entry = cboDrv->currentText();
    if (entry.isEmpty()) return;
    // InitBurner() builds an entry as drive, colon and identification, so "D: ..." gives "D". This
    // holds only while a drive is named by a single character.
    CurrentDevice = burner().DeviceOf(entry.left(1));
    FillSpeedList();
}

void CDWriter::FillSpeedList()
{
    const std::vector<int> speeds = burner().WriteSpeeds(CurrentDevice);
    cboSpeed->clear();
    // The multiple is a whole-number division by 176: 1764 is shown as 10x, and anything below 176
    // as 0x. The exact speed goes along as item data, which cmdBurn_Click() reads.
    for (int s : speeds)
        cboSpeed->addItem(QStringLiteral("%1 KB/s (%2x)").arg(s).arg(s / 176), s);
    // Added last and preselected, so there is a choice even when the drive reports no speeds.
    cboSpeed->addItem(QStringLiteral("Max."), BURN_SPEED_MAX);
    cboSpeed->setCurrentIndex(cboSpeed->count() - 1);
}

// ---- Tracks

QString CDWriter::FormatTrackTime(int Seconds)
{
    // Minutes are not folded into hours: 75 gives 01:15 and 4500 gives 75:00. A negative length is
    // shown as 00:00.
    const int s = qMax(0, Seconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Adds a forward slash, whatever the name says, unless the folder already ends in one; "/"
// therefore stays "/".
QString CDWriter::AddBackslash(const QString& Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

// Rows are made in the burner's order, so a row's index is the burner's track index, which
// selectedTrack() relies on. Clearing drops the selection, so it is not carried over a move or a
// removal.
void CDWriter::RefreshTrackList()
{
    Burner& b = burner();
    lstTracks->clear();
    // Drawn at the first refresh and not at namespace scope, because a QPixmap needs the
    // application object to exist.
    static const QIcon icon = trackIcon();
    for (int i = 0; i < b.TrackCount(); ++i) {
        auto* row = new QTreeWidgetItem(lstTracks);
        row->setText(0, QStringLiteral(" %1").arg(i + 1, 2, 10, QLatin1Char('0')));
        row->setIcon(0, icon);
        row->setText(1, FormatTrackTime(b.TrackLength(i)) + QStringLiteral(" min"));
        row->setText(2, b.TrackFile(i));
    }
}

void CDWriter::cmdAddFile_Click()
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Open;
    request.owner = this;
    request.filters = parseFilter(QStringLiteral("Sound files|*.wav;*.mp3;*.flac;*.ogg|All files|*"));
    const FileDialogAnswer a = fileDialogs().show(request);
    const QString answer = a.path;
    if (!a.accepted || answer.isEmpty()) return;   // cancelled
    // Several files come as the folder and the names separated by NUL.
    QStringList files;
    const QStringList parts = answer.split(QChar(0), Qt::SkipEmptyParts);
    // The parts "/music", "a.wav" and "b.wav" become /music/a.wav and /music/b.wav; a single part
    // is taken as the path itself.
    if (parts.size() > 1) {
        for (int i = 1; i < parts.size(); ++i) files << AddBackslash(parts[0]) + parts[i];
    } else {
        files << answer;
    }
    Burner& b = burner();
    for (const QString& f : files) {
        // Tested before each file, so a selection that crosses the limit still adds the files up
        // to it; the rest are dropped after one message.
        if (b.TrackCount() >= BurnMaxTracks) {
            MsgBox(QStringLiteral("Only 99 tracks allowed!"), vbExclamation);
            break;
        }
        // Only a regular file is read: a pipe, a device or a folder named in
        // the dialog is refused at once, never waited on (a name that is not
        // there is left to the burner, which refuses what it cannot read).
        QString why;
        if (QFileInfo(f).exists() && !CheckRegularFile(f, NoSizeBound, &why)) {
            MsgBox(OpenRefusalText(f, why), vbExclamation);
            continue;
        }
        if (!b.AddTrack(f)) MsgBox(f + QStringLiteral("\n is not supported."), vbExclamation);
    }
    // Reached after refusals and at the limit too, so the list shows whatever was added.
    RefreshTrackList();
}

namespace {
// Goes by the current row. Without one it gives -1, on which the remove and move handlers return
// before they reach the burner.
int selectedTrack(QTreeWidget* list)
{
    QTreeWidgetItem* row = list->currentItem();
    return row ? list->indexOfTopLevelItem(row) : -1;
}
} // namespace

void CDWriter::cmdRemFile_Click()
{
    const int i = selectedTrack(lstTracks);
    if (i < 0) return;
    burner().RemoveTrack(i);
    RefreshTrackList();
}

void CDWriter::cmdMoveUp_Click()
{
    const int i = selectedTrack(lstTracks);
    if (i < 0) return;
    burner().MoveTrackUp(i);
    RefreshTrackList();
}

void CDWriter::cmdMoveDown_Click()
{
    const int i = selectedTrack(lstTracks);
    if (i < 0) return;
    burner().MoveTrackDown(i);
    RefreshTrackList();
}

// ---- Writing

QString CDWriter::resultMessage(int code)
{
    switch (code) {
    case BURN_ERR_WRITE_PARAMS: return QStringLiteral("Could not send write parameters page.");
    case BURN_ERR_WRITE: return QStringLiteral("Write error (Buffer Underrun?");
    case BURN_ERR_FILE: return QStringLiteral("Could not access a file.");
    case BURN_ERR_CLOSE_TRACK: return QStringLiteral("Error closing track.");
    case BURN_ERR_CLOSE_SESSION: return QStringLiteral("Error closing session.");
    case BURN_ERR_SYNC_CACHE: return QStringLiteral("Synchronizing cache failed.");
    case BURN_ERR_MEDIUM: return QStringLiteral("Invalid medium.");
    case BURN_ERR_NOT_EMPTY: return QStringLiteral("Disk isn't empty!");
    case BURN_ERR_NEXT_ADDRESS: return QStringLiteral("Could not get next writable address.");
    case BURN_FINISHED: return QStringLiteral("Finished.");
    case BURN_ABANDONED: return WriteGivenUpText + QLatin1Char('.');
    // A code without a text gives an empty string, and cmdBurn_Click() then shows no box.
    default: return QString();
    }
}

// Flips each control instead of setting it, so calls must come in pairs: cmdBurn_Click() calls it
// before the write and once more on each way out. An unpaired call would leave the controls
// disabled after the write.
void CDWriter::invertControls()
{
    for (QWidget* w : {static_cast<QWidget*>(cmdAddFile), static_cast<QWidget*>(cmdBurn),
                       static_cast<QWidget*>(cmdMoveDown), static_cast<QWidget*>(cmdMoveUp),
                       static_cast<QWidget*>(cmdRemFile), static_cast<QWidget*>(cboDrv),
                       static_cast<QWidget*>(cboSpeed)})
        w->setEnabled(!w->isEnabled());
}

void CDWriter::cmdBurn_Click()
{
    // The write lets events through before it returns, so another call could arrive here in the
    // middle of it.
    if (writing_) return;
    Burner& b = burner();
    // At least 1, because a QProgressBar whose minimum and maximum are both 0 shows a busy
    // indicator.
    prgTotal->setMaximum(qMax(1, b.TrackCount()));
    prgTotal->setValue(0);
    prgTrack->setValue(0);
    invertControls();
    // The speed comes from the item data set in FillSpeedList(), not from the shown text. A
    // refusal need not end the write; on a no the controls must be turned back on before
    // returning.
    if (!b.SetSpeed(CurrentDevice, BURN_SPEED_MAX, cboSpeed->currentData().toInt())) {
        if (MsgBox(QStringLiteral("Could not set writing speed.\nContinue?"), vbYesNo | vbQuestion) == vbNo) {
            invertControls();
            return;
        }
    }
    writing_ = true;
    // -1 means nothing reported yet, so that a first report of 0 already counts as a step.
    shownTrack_ = shownTotal_ = shownCache_ = -1;
    // Started before the write, so the stall watch has a time to measure from even if no report
    // has come.
    lastStep_.start();
    int code = BURN_ERR_WRITE;
    {
        // The write turns the event loop under this handler, and a write cut
        // off spoils the disc: the program's end (Exit, a quit signal) waits
        // for it while it moves on, and the writer says so.
        const NestedWait inside;
        // The QPointer makes the callback harmless once the window is gone. A stall is watched for
        // only after this callback has run; until then a slow write is left alone.
        const DeviceWrite write([self = QPointer<CDWriter>(this)] {
            if (!self) return;
            self->Label1->setText(EndsAfterTheDiscText);
            self->show();
            self->raise();
            self->watchForAStall();
        });
        code = b.BurnDisc(CurrentDevice, *this);
    }
    // Both guards above are destroyed by now, so the message box below stands outside the device
    // write. The timer exists only if watchForAStall() has run, hence the test.
    if (stallWatch_) stallWatch_->stop();
    writing_ = false;
    Label1->setText(WriterTitle);
    // A write given up was given up by the program's end, which goes on now:
    // the status bar says it, no question holds the end.
    const QString text = resultMessage(code);
    if (!text.isEmpty() && code != BURN_ABANDONED) MsgBox(text, vbOKOnly);
    invertControls();
}

// Records that the write has moved on by restarting the clock the stall watch reads. An empty
// status leaves the bar's text alone, as the percentage reports need.
void CDWriter::stepped(const QString& status)
{
    lastStep_.restart();
    quitDeadlineProgress();
    if (!status.isEmpty()) sbar->setText(status);
}

// The timer is made once and reused by later writes. It fires only while the burner lets events
// through, since BurnDisc() holds this same thread.
void CDWriter::watchForAStall()
{
    if (!stallWatch_) {
        stallWatch_ = new QTimer(this);
        stallWatch_->setInterval(1000);
        connect(stallWatch_, &QTimer::timeout, this, [this] {
            if (!writing_ || lastStep_.elapsed() < qint64(DeviceWriteStallSeconds) * 1000) return;
            // Stopped first, so the burner is asked once and not at each further tick. The write
            // still ends through BurnDisc() returning to cmdBurn_Click().
            stallWatch_->stop();
            sbar->setText(WriteGivenUpText);
            burner().AbandonBurn();
        });
    }
    stallWatch_->start();
}

// A report that repeats the last one (the drive polled while it stands
// still) is no step.
void CDWriter::CacheProgress(int percent, int)
{
    prgTrack->setValue(std::clamp(percent, 0, 100));
    if (percent != shownCache_) stepped();
    shownCache_ = percent;
    // Lets the bar be drawn and the stall timer fire while BurnDisc() is still on the stack.
    DoEvents();
}

void CDWriter::ClosingSession() { stepped(QStringLiteral("Closing session...")); }
void CDWriter::ClosingTrack() { stepped(QStringLiteral("Closing track...")); }
void CDWriter::StartCaching()
{
    // Forgets the previous track's last value; otherwise a first report equal to it, say 100,
    // would not count as a step.
    shownCache_ = -1;
    stepped(QStringLiteral("Caching track..."));
}
void CDWriter::StartWriting() { stepped(QStringLiteral("Writing track...")); }

void CDWriter::Finished()
{
    // Fills the bar whatever count the last WriteProgress() gave.
    prgTotal->setValue(prgTotal->maximum());
    stepped(QStringLiteral("Finished."));
}

void CDWriter::WriteProgress(int trackPercent, int tracksDone)
{
    prgTrack->setValue(std::clamp(trackPercent, 0, 100));
    prgTotal->setValue(std::clamp(tracksDone, 0, prgTotal->maximum()));
    // A change in either number is a step: 40 percent with 1 track done, reported twice, counts
    // once, and 41 percent counts again.
    if (trackPercent != shownTrack_ || tracksDone != shownTotal_) stepped();
    shownTrack_ = trackPercent;
    shownTotal_ = tracksDone;
    DoEvents();
}

// ---- Layout

void CDWriter::Form_Resize()
{
    const int W = width();
    // At the starting 470 by 440 this is 440 - 24 - 20 = 396. The list then gets 396 - 70 - 22 -
    // 34 - 29 = 241 and runs from 62 to 303, the buttons end at 337 and the progress box at 407,
    // above the status bar at 420.
    const int H = height() - TitleHeight - sbar->height();
    const int L = cboDrv->x();
    Picture1->setGeometry(0, 0, W, TitleHeight);
    Label1->setGeometry(8, 0, W - 40, TitleHeight);
    Image1->setGeometry(W - 20, 4, 16, 16);
    // At width 470 the drive box is 293 wide and the speed box 176 - 24 = 152. The speed box
    // starts at 8 + 293 + 6 = 307 and ends at 459, so the drive box must be sized before the other
    // is moved.
    cboDrv->resize(5 * W / 8, cboDrv->height());
    cboSpeed->resize(3 * W / 8 - 3 * L, cboSpeed->height());
    cboSpeed->move(L + cboDrv->width() + 6, cboSpeed->y());
    lstTracks->resize(W - 2 * lstTracks->x(),
                      qMax(20, H - frmPrg->height() - cboDrv->height() - picButtons->height() - 29));
    frmPrg->resize(W - 2 * frmPrg->x(), frmPrg->height());
    picPrg->resize(W - 2 * picPrg->x(), picPrg->height());
    picButtons->setGeometry(lstTracks->x(), lstTracks->y() + lstTracks->height(), W - 2 * lstTracks->x(),
                            picButtons->height());
    // Placed from the list's new lower edge, so the list has to be resized first; picPrg in turn
    // follows frmPrg.
    frmPrg->move(frmPrg->x(), lstTracks->y() + lstTracks->height() + picButtons->height());
    picPrg->move(picPrg->x(), frmPrg->y() + 18);
    sbar->setGeometry(0, height() - 20, W, 20);
    picPrg_Resize();
}

void CDWriter::picPrg_Resize()
{
    // The bars start at 44, so 52.8 is taken off: a picPrg of 442 gives bars of 389, which end 9
    // pixels before its right edge.
    const int w = static_cast<int>(picPrg->width() - 1.2 * prgTotal->x());
    prgTotal->resize(qMax(10, w), prgTotal->height());
    prgTrack->resize(qMax(10, w), prgTrack->height());
}

void CDWriter::resizeEvent(QResizeEvent*)
{
    // Form_Resize() subtracts the bar's height before it places the bar, so the height must be
    // right beforehand; a new widget starts with another one.
    if (sbar->height() != 20) sbar->resize(sbar->width(), 20);
    Form_Resize();
}

// ---- Title, drag and closing

void CDWriter::Label1_MouseDown() { DragForm(*this); }
void CDWriter::Picture1_MouseDown() { DragForm(*this); }

void CDWriter::Image1_Click()
{
    // Goes through close() and not straight to unload(), so that closeEvent() can refuse.
    close();
}

void CDWriter::unload()
{
    // A repeated call does nothing, so Shutdown() runs once for each Form_Load(). The object
    // itself stays alive.
    if (!loaded_) return;
    loaded_ = false;
    burner().Shutdown();
    hide();
}

void CDWriter::closeEvent(QCloseEvent* e)
{
    // An ignored event keeps the window open; unload() here would shut the burner down while
    // BurnDisc() is still using it.
    if (writing_) {
        e->ignore();
        return;
    }
    unload();
    e->accept();
}

bool CDWriter::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (o == Image1) {
            Image1_Click();
            // The press is used up here. Passed on, it would go from the label to its parent
            // Picture1, where this filter would start a drag.
            return true;
        }
        if (o == Label1) Label1_MouseDown();
        else if (o == Picture1) Picture1_MouseDown();
    }
    if (o == picPrg && e->type() == QEvent::Resize) picPrg_Resize();
    return QWidget::eventFilter(o, e);
}

// ---- The program's writer

namespace {
// A QPointer turns null when its window is deleted, so the slot never holds a dangling pointer.
QPointer<CDWriter>& writerSlot()
{
    static QPointer<CDWriter> w;
    return w;
}
} // namespace

CDWriter* loadCdWriter()
{
    QPointer<CDWriter>& slot = writerSlot();
    if (slot && slot->loaded()) {
        slot->show();
        slot->raise();
        slot->activateWindow();
        return slot;
    }
    if (slot) slot->deleteLater();   // closed earlier
    // The slot is filled before Form_Load() runs, so cdWriterIfLoaded() can find the window while
    // its questions are open.
    slot = new CDWriter();
    slot->Form_Load();
    // Form_Load() returns nothing; loaded() is false after it when there was no interface, no
    // writer or a no from the user, and the caller then gets null.
    if (slot->loaded()) return slot;
    slot->deleteLater();
    slot = nullptr;
    return nullptr;
}

CDWriter* cdWriterIfLoaded()
{
    CDWriter* w = writerSlot();
    // A closed window stays in the slot until the next load, so the pointer alone does not tell
    // whether the writer is in use.
    return w && w->loaded() ? w : nullptr;
}

void unloadCdWriter()
{
    // Takes the close button's path, so during a write the request is refused and the window stays
    // loaded.
    if (CDWriter* w = cdWriterIfLoaded()) w->Image1_Click();
}

} // namespace melvora
