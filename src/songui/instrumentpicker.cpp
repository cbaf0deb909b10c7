/*
 * Lets the user choose a melody program or a percussion sound, and looks up instrument names for
 * the rest of the program. A string table read once from a resource fills two lists whose row
 * order gives the instrument numbers. A choice is written to the song globals, the settings and
 * the composer's instrument box, and then the window hides, which ends the wait in showModal(). A
 * chosen picker stays loaded for the next use, while Cancel and closing unload it, so that
 * FrmInst() builds another.
 */
#include "songui/instrumentpicker.h"

#include "song/settingkeys.h"
#include "framework/framework.h"
#include "framework/modwindow.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "songui/setupwindow.h"
#include "song/songstate.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QHideEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace melvora {

namespace {
// Read on the first call and kept until the program ends. If the resource cannot be opened the
// table stays empty, and each later lookup gives an empty string.
const QHash<int, QString>& stringTable()
{
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        QFile f(QStringLiteral(":/text/strings.txt"));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return t;
        while (!f.atEnd()) {
            // trimmed() removes the line end, but also a trailing tab: an id with no text after it
            // loses its tab, is skipped below and so reads as an unknown id, with the same empty
            // result.
            const QString line = QString::fromUtf8(f.readLine()).chopped(0).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            // Skips lines with no tab (-1) and lines with nothing before it (0).
            if (tab <= 0) continue;
            bool ok = false;
            const int id = line.left(tab).toInt(&ok);
            // insert() replaces an earlier entry, so the last line with a given id wins.
            if (ok) t.insert(id, line.mid(tab + 1));
        }
        return t;
    }();
    return table;
}

// The one current picker. The QPointer turns null by itself when the window is deleted elsewhere,
// for instance along with the owner that showModeless() gave it.
QPointer<FrmInstWindow>& pickerSlot()
{
    static QPointer<FrmInstWindow> p;
    return p;
}

// A list can have a current item that is not selected, so both are checked; an empty result means
// that nothing is chosen.
QString selectedText(const QListWidget* l)
{
    const QListWidgetItem* it = l ? l->currentItem() : nullptr;
    return it && it->isSelected() ? it->text() : QString();
}
} // namespace

QString LoadResString(int id)
{
    return stringTable().value(id);
}

FrmInstWindow::FrmInstWindow() : SkinnedWindow(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmInst"));
    // The window's life is managed through the slot and unloadLater(), not by Qt's close handling.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(629, 328);
    createContractPieces({QStringLiteral("Ibak1"), QStringLiteral("Ibak2"), QStringLiteral("lblTitle"),
                          QStringLiteral("fpic"), QStringLiteral("imgTitleClose"), QStringLiteral("Winedge")});
    // Title bar pieces where no skin has dressed them yet.
    Ibak1->setGeometry(0, 0, width(), 22);
    Ibak2->setGeometry(width() - 60, 0, 60, 22);
    fpic->setGeometry(4, 3, 16, 16);
    lblTitle->setGeometry(24, 3, 300, 16);
    lblTitle->setText(QStringLiteral("Melvora  INSTRUMENTS"));
    setWindowTitle(lblTitle->text());   // the name task lists show
    imgTitleClose->setGeometry(width() - 22, 3, 16, 16);
    imgTitleClose->setToolTip(QStringLiteral("Exit"));
    for (QLabel* l : {Ibak1, Ibak2, lblTitle}) l->setToolTip(QStringLiteral("Move"));
    for (QLabel* e : Winedge) e->setToolTip(QStringLiteral("Move"));
    const int w = width(), h = height();
    // Clockwise from the top left corner, corners and sides in turn. At 629 by 328 the right side
    // is (625, 4, 4, 320), which leaves out the corners.
    const QRect edges[8] = {{0, 0, 4, 4},     {4, 0, w - 8, 4},     {w - 4, 0, 4, 4}, {w - 4, 4, 4, h - 8},
                            {w - 4, h - 4, 4, 4}, {4, h - 4, w - 8, 4}, {0, h - 4, 4, 4}, {0, 4, 4, h - 8}};
    for (int i = 0; i < 8; ++i) Winedge[i]->setGeometry(edges[i]);
    for (QLabel* l : {Ibak1, Ibak2, lblTitle, fpic, imgTitleClose}) l->installEventFilter(this);
    for (QLabel* e : Winedge) e->installEventFilter(this);

    LstInstruments = new QListWidget(this);
    LstInstruments->setObjectName(QStringLiteral("LstInstruments"));
    LstInstruments->setGeometry(23, 33, 275, 230);
    LstInstruments2 = new QListWidget(this);
    LstInstruments2->setObjectName(QStringLiteral("LstInstruments2"));
    LstInstruments2->setGeometry(302, 32, 294, 230);
    for (QListWidget* l : {LstInstruments, LstInstruments2}) {
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setStyleSheet(QStringLiteral("QListWidget{background:white;color:black;}"));
    }
    Label1[0] = new QLabel(QStringLiteral("Melody Instruments"), this);
    Label1[0]->setGeometry(27, 265, 200, 17);
    Label1[1] = new QLabel(QStringLiteral("Percussion Instruments"), this);
    Label1[1]->setGeometry(309, 265, 200, 17);
    CmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    CmdOk->setGeometry(447, 288, 69, 25);   // below the list captions
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setGeometry(521, 288, 69, 25);

    connect(CmdOk, &QPushButton::clicked, this, [this] { CmdOk_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(LstInstruments, &QListWidget::itemDoubleClicked, this, [this] { LstInstruments_DblClick(); });
    connect(LstInstruments2, &QListWidget::itemDoubleClicked, this, [this] { LstInstruments2_DblClick(); });

    // Runs before the highlight signals are connected below, so the rows preselected here do not
    // count as the user's highlighting.
    Form_Load();
    // The list the user highlighted in last is the one Ok takes its choice
    // from: a click on an item (also the one already highlighted) or a move
    // of the highlight with the keys.
    for (QListWidget* l : {LstInstruments, LstInstruments2}) {
        connect(l, &QListWidget::itemPressed, this, [this, l] { highlightedList_ = l; });
        connect(l, &QListWidget::currentItemChanged, this, [this, l](QListWidgetItem* now) {
            // The new current item is null when a list loses its highlight, which is no choice by
            // the user.
            if (now) highlightedList_ = l;
        });
    }
}

FrmInstWindow::~FrmInstWindow()
{
    if (pickerSlot() == this) pickerSlot() = nullptr;
}

// Row order matters here, because rows are used as numbers. Ids 100 to 227 become rows 0 to 127,
// the programs; ids 35 to 81 become rows 0 to 46, the percussion codes 128 to 174. A sorted list
// or a left out row would shift the names and the saved choices.
void FrmInstWindow::Form_Load()
{
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        move(g.width() / 2 - width() / 2, g.height() / 2 - height() / 2);
    }
    for (int id = 100; id <= 227; ++id) LstInstruments->addItem(LoadResString(id));
    for (int id = 35; id <= 81; ++id) LstInstruments2->addItem(LoadResString(id));
    const auto byName = LstInstruments->findItems(InstrumentName, Qt::MatchExactly);
    if (!InstrumentName.isEmpty() && !byName.isEmpty()) LstInstruments->setCurrentItem(byName.first());
    // The number overrides the name match above, so the name decides only when Instrument1 is
    // outside the list.
    if (Instrument1 >= 0 && Instrument1 < LstInstruments->count()) LstInstruments->setCurrentRow(Instrument1);
    const int perc = Instrument2 - 128;
    if (perc >= 0 && perc < LstInstruments2->count()) LstInstruments2->setCurrentRow(perc);
    for (QListWidget* l : {LstInstruments, LstInstruments2})
        if (l->currentItem()) l->scrollToItem(l->currentItem(), QAbstractItemView::PositionAtCenter);
    FormActiveFlag = true;
    ApplySkin(*this, false);
}

void FrmInstWindow::Form_Activate()
{
    FormActiveFlag = true;
    ApplySkin(*this, false);
    ArrangeFixedTitleBar(*this);
    for (QWidget* w : {static_cast<QWidget*>(Ibak1), static_cast<QWidget*>(lblTitle), static_cast<QWidget*>(fpic)})
        if (w) w->raise();
}

void FrmInstWindow::Form_Deactivate()
{
    FormActiveFlag = false;
    ApplySkin(*this, false);
}

// Choice is set before hide(), because hiding emits hidden() and lets showModal() return to a
// caller that may read it. With nothing selected the picker stays open.
void FrmInstWindow::CmdOk_Click()
{
    // A percussion sound highlighted last is taken as its double-click takes it.
    if (highlightedList_ == LstInstruments2) {
        if (selectedText(LstInstruments2).isEmpty()) {
            MsgBox(QStringLiteral("Make a selection"));
            return;
        }
        LstInstruments2_DblClick();
        return;
    }
    const QString text = selectedText(LstInstruments);
    if (text.isEmpty()) {
        MsgBox(QStringLiteral("Make a selection"));
        return;
    }
    const int index = LstInstruments->currentRow();
    // A pick for a single note goes to the NoteInstrument globals and leaves the saved melody
    // instrument alone. Choice is ProgramChosen in both cases.
    if (PickNoteInstrument) {
        NoteInstrumentName = text;
        NoteInstrument = index;
        form1().view().setText5(NoteInstrumentName);
    } else {
        InstrumentName = text;
        Instrument1 = index;
        SaveSetting(keys::MelodyInstrument, QString::number(Instrument1));
        if (isFrmsetupLoaded()) frmsetup().setLblInst1(InstrumentName);
        // The composer's instrument box names the choice, as it does for a
        // percussion choice.
        form1().view().setText5(InstrumentName);
    }
    Choice = ProgramChosen;
    hide();
}

// The press that begins the double-click has already made this the list highlighted last, so Ok
// takes the melody branch.
void FrmInstWindow::LstInstruments_DblClick()
{
    CmdOk_Click();
}

void FrmInstWindow::LstInstruments2_DblClick()
{
    const QString text = selectedText(LstInstruments2);
    if (text.isEmpty()) return;
    Instrument2Name = text;
    // Rows count from 0 and codes from 128: row 5 is stored as 133.
    Instrument2 = LstInstruments2->currentRow() + 128;
    SaveSetting(keys::PercussionInstrument, QString::number(Instrument2));
    if (isFrmsetupLoaded()) frmsetup().setLblInst2(Instrument2Name);
    form1().view().setText5(Instrument2Name);
    Choice = PercussionChosen;
    hide();
}

// Choice keeps the NoChoice set when the picker was shown. Instrument1 is untouched, so the next
// load still highlights its row by number.
void FrmInstWindow::cmdCancel_Click()
{
    InstrumentName.clear();
    unloadLater();
}

void FrmInstWindow::imgTitleClose_Click()
{
    unloadLater();
}

// The slot is emptied before hide(), so anything that runs on hidden(), or before the deferred
// delete, gets a new picker from FrmInst() and not this one.
void FrmInstWindow::unloadLater()
{
    // The next use loads and fills a fresh picker; this one goes once the
    // handler that unloads it has returned.
    if (pickerSlot() == this) pickerSlot() = nullptr;
    hide();
    deleteLater();
}

void FrmInstWindow::showModal()
{
    // The picker may be deleted while the loop below runs, so it is touched afterwards only if
    // this pointer still holds.
    QPointer<FrmInstWindow> self(this);
    Choice = NoChoice;
    highlightedList_ = LstInstruments;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    // If showing it already led to its being hidden or unloaded, hidden() has gone out before the
    // connection below, and the loop would have nothing to end it.
    if (isVisible() && pickerSlot() == this) {
        // Sleeps until an event comes; ends when the picker hides or goes.
        QEventLoop loop;
        connect(this, &FrmInstWindow::hidden, &loop, &QEventLoop::quit);
        // Needed beside hidden(): when a visible picker is deleted, its own hideEvent() no longer
        // runs by the time the base destructor hides it.
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (self) self->setWindowModality(Qt::NonModal);
}

void FrmInstWindow::showModeless(QWidget* owner)
{
    Choice = NoChoice;
    highlightedList_ = LstInstruments;
    // setParent() resets the position and hides the window, so the position is put back and show()
    // follows. The owner now also deletes the picker when it is destroyed itself.
    if (owner && parentWidget() != owner) {
        const QPoint p = pos();
        setParent(owner, windowFlags() | Qt::Tool);
        move(p);
    }
    show();
    raise();
    activateWindow();
}

QString FrmInstWindow::programName(int p) const
{
    const QListWidgetItem* it = (p >= 0 && p < LstInstruments->count()) ? LstInstruments->item(p) : nullptr;
    return it ? it->text() : QString();
}

QString FrmInstWindow::percussionName(int code) const
{
    const int i = code - 128;
    const QListWidgetItem* it = (i >= 0 && i < LstInstruments2->count()) ? LstInstruments2->item(i) : nullptr;
    return it ? it->text() : QString();
}

bool FrmInstWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    else if (e->type() == QEvent::WindowDeactivate) Form_Deactivate();
    return SkinnedWindow::event(e);
}

void FrmInstWindow::hideEvent(QHideEvent* e)
{
    SkinnedWindow::hideEvent(e);
    emit hidden();
}

// The close is refused and turned into the close image's path, so the window is hidden and deleted
// later, after this handler has returned.
void FrmInstWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    imgTitleClose_Click();
}

// Returning true keeps a handled event from reaching the label it was meant for.
bool FrmInstWindow::eventFilter(QObject* o, QEvent* e)
{
    if (HandleDialogChrome(*this, o, e, [this] { imgTitleClose_Click(); }, {Ibak1, lblTitle})) return true;
    return SkinnedWindow::eventFilter(o, e);
}

void FrmInstWindow::paintEvent(QPaintEvent*)
{
    // Our own panel behind the lists; a skin paints its pieces over it.
    QPainter p(this);
    PaintDialogPanel(p, rect());
    p.fillRect(QRect(0, 0, width(), 22), QColor(0x3A, 0x5A, 0x8C));
    p.setPen(QColor(0x50, 0x58, 0x68));
    // A one pixel outline reaches one pixel past the rectangle's size, so it is shrunk by 1 to
    // keep the right and bottom lines inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The slot does not own the window. Don't keep the reference across an unload; call this again
// instead.
FrmInstWindow& FrmInst()
{
    auto& p = pickerSlot();
    if (!p) p = new FrmInstWindow();
    return *p;
}

bool isFrmInstLoaded()
{
    return !pickerSlot().isNull();
}

// Deletes at once, so it must not be called from one of the picker's own handlers; unloadLater()
// serves those. With no picker loaded it does nothing.
void unloadFrmInst()
{
    FrmInstWindow* p = pickerSlot();
    pickerSlot() = nullptr;
    delete p;
}

} // namespace melvora
