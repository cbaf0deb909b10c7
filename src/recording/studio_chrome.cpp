// The studio's chrome: activation and layout, title bar, the player toolbar
// with its tips, the six action buttons, the menu bar and the hover resets.
#include "recording/studio.h"

#include "recording/cdwriter.h"

#include "framework/framework.h"
#include "framework/modwindow.h"
#include "framework/skinstore.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "song/songstate.h"
#include "songui/tipwindow.h"

#include <QAction>
#include <QApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace melvora {

namespace {
// The action buttons' face: a vertical gradient whose bands show at rest
// (bottom), under the mouse (middle) and while held (upper), in the colours
// of the skin.
QPixmap actionFace(int height)
{
    static const QColor accents[10] = {QColor(0x3A, 0x5A, 0x8C), QColor(0x3A, 0x5A, 0x8C), QColor(0x2E, 0x7D, 0x32),
                                       QColor(0x6A, 0x1B, 0x9A), QColor(0xB7, 0x1C, 0x1C), QColor(0x45, 0x5A, 0x64),
                                       QColor(0xEF, 0x6C, 0x00), QColor(0x00, 0x69, 0x7C), QColor(0x5D, 0x40, 0x37),
                                       QColor(0x28, 0x35, 0x93)};
    // A SkinType outside XpBlue to Midnight takes the colour of Skin::None instead of being used
    // as an index.
    const QColor accent = accents[SkinType >= Skin::XpBlue && SkinType <= Skin::Midnight ? SkinType : Skin::None];
    // Rows 0..26 show under the mouse (from ActionFace::Hover) and held (from
    // ActionFace::Held); rows 27..54 at rest (from ActionFace::Rest).
    QPixmap pm(8, height);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, height);
    const double h = height;
    // Stops are given as pixel rows divided by the height, so the bands lie on the same rows in
    // both face sizes: row 28 is 28/54 = 0.52 of the shorter face and 28/68 = 0.41 of the taller.
    // The height must be at least 54, since QGradient ignores a position above 1.
    g.setColorAt(0.0, accent.lighter(140));
    g.setColorAt(14 / h, accent.lighter(170));
    g.setColorAt(25 / h, accent.lighter(200));
    g.setColorAt(28 / h, QColor(0xF6, 0xF8, 0xFB));
    g.setColorAt(54 / h, QColor(0xD2, 0xD8, 0xE2));
    // At height 54 the stop before this one also falls on 1.0, and this colour replaces it; at 68
    // it lies at 0.79 and the last rows fade on from there.
    g.setColorAt(1.0, QColor(0xC4, 0xCA, 0xD4));
    p.fillRect(pm.rect(), g);
    return pm;
}
} // namespace

// Slides a button's face up or down so that another band of its gradient shows. The offset is kept
// in twips, unrounded, because the hover handlers compare it directly with the ActionFace values.
void RecordStudio::setFaceTop(int i, int twips)
{
    faceTop_[static_cast<size_t>(i)] = twips;
    QLabel* face = BtnClr[static_cast<size_t>(i)];
    // 15 twips make one pixel: -400 twips become -26.67 and the face moves to y = -27. Only y
    // changes.
    if (face) face->move(face->x(), static_cast<int>(roundHalfEven(twips / 15.0)));
}

// ------------------------------------------------------------- window

void RecordStudio::Form_Resize()
{
    // A border picture that does not exist counts as width or height 0.
    const int left = Winedge[7] ? Winedge[7]->width() : 0;
    const int top = Winedge[1] ? Winedge[1]->height() : 0;
    const int right = Winedge[3] ? Winedge[3]->width() : 0;
    const int bottom = Winedge[5] ? Winedge[5]->height() : 0;
    Picture3->setGeometry(left, top + 2, width() - left - right, height() - top - bottom);
    Picture21->setGeometry(0, 0, Picture3->width(), 22);
    Imgmnubak->setGeometry(0, 0, Picture21->width(), 22);
    Imgmnubak->lower();
    ArrangeFixedTitleBar(*this);
    // Raised in turn after the title bar is arranged, so among siblings the last one raised, fpic,
    // ends on top.
    for (QLabel* l : {Ibak1, lblTitle, fpic})
        if (l) l->raise();
}

void RecordStudio::Form_Activate()
{
    Form_Resize();
    FormActiveFlag = true;
    ApplySkin(*this, false);
    // The faces are painted again at each activation, so a skin chosen while the window was
    // inactive shows in their colours. The two recording buttons are 54 pixels high, the other
    // four 68.
    for (int i = 0; i < 6; ++i) BtnClr[static_cast<size_t>(i)]->setPixmap(actionFace(i <= 1 ? 54 : 68));
}

void RecordStudio::Form_Deactivate()
{
    FormActiveFlag = false;
    ApplySkin(*this, false);
}

// The title bar's close and both "Close" menu commands end here. A running recording is stopped
// and saved first; if it cannot be saved and the user cancels, the studio stays open with it.
void RecordStudio::imgTitleClose_Click()
{
    if (!keepRecordingBeforeClose(false)) return;
    unloadStudio();
}

bool RecordStudio::eventFilter(QObject* o, QEvent* e)
{
    // The title bar's events are tried first, and those it handles go no further. Its close runs
    // through the handler above, so it cannot skip the question about an unsaved recording.
    if (HandleDialogChrome(*this, o, e, [this] { imgTitleClose_Click(); }, {Ibak1, Ibak2, lblTitle, fpic}))
        return true;
    // Moves over the panels around the buttons reset the hover looks. They are not consumed: the
    // event still goes on to the base class.
    if (e->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (o == Picture7) Picture7_MouseMove();
        else if (o == PB2) PB2_MouseMove();
        else if (o == Picture3 || o == Picture4 || o == Picture6)
            Ibak5_MouseMove(me->position().x(), me->position().y());
    }
    return SkinnedWindow::eventFilter(o, e);
}

void RecordStudio::mouseMoveEvent(QMouseEvent* e)
{
    // The window surface brings the window to the front.
    if (!isActiveWindow() && isVisible()) {
        raise();
        activateWindow();
    }
    SkinnedWindow::mouseMoveEvent(e);
}

void RecordStudio::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) DragForm(*this);
    SkinnedWindow::mousePressEvent(e);
}

// ------------------------------------------------------------- player toolbar

void RecordStudio::Lb1_MouseMove(int Index, int Button)
{
    // No hover look or tip while something plays or a mouse button is down.
    if (Index < 1 || Index > 5 || IsPlaying || Button != MouseButton::None) return;
    QLabel* face = btn(Index);
    // Equal cache keys mean the face already shows the raised picture, so a stream of moves sets
    // the pixmaps just once.
    if (face && Btnup && face->pixmap().cacheKey() != Btnup->pixmap().cacheKey()) {
        face->setPixmap(Btnup->pixmap());
        // btn(0) carries the resting picture that the other faces are reset to. A neighbour that
        // does not exist is skipped.
        for (int n : {Index - 1, Index + 1})
            if (QLabel* neighbour = btn(n); neighbour && btn(0)) neighbour->setPixmap(btn(0)->pixmap());
    }
    // TipShowing stays set until the pointer leaves the button, reaches PB2 or the timer fires;
    // until then a living tip is left alone.
    if (SharedToolTip && SharedToolTip->Alive() && TipShowing) return;
    TipShowing = true;
    InitToolTip();
    showToolbarTip(Index);
}

void RecordStudio::showToolbarTip(int Index)
{
    // The tip of the same button is not shown twice running. Setting LastTipIndex to NoToolButton,
    // as a press, a leave or the timer does, lets it appear again.
    if (Index == LastTipIndex) return;
    // Entry 0 is empty because the tool buttons count from 1.
    static const char* titles[6] = {nullptr, "Open", "Play", "Pause", "Stop", "Save"};
    static const char* texts[6] = {nullptr, "Open Music File", "Play from File", "Pause Music", "Stop Playing",
                                   "Save File As"};
    if (Index >= 1 && Index <= 5) {
        TipTitle = QString::fromLatin1(titles[Index]);
        TipText = QString::fromLatin1(texts[Index]);
    }
    ShowHoverTip(Lb1[static_cast<size_t>(Index)], Btnbc[static_cast<size_t>(Index)]);
    LastTipIndex = Index;
}

void RecordStudio::Lb1_MouseDown(int Index)
{
    if (QLabel* face = btn(Index); face && Btndn) face->setPixmap(Btndn->pixmap());
    QLabel* icon = Ipic[static_cast<size_t>(Index)];
    // A relative shift that Lb1_MouseUp takes back: each press needs its one release, or the icon
    // drifts by a pixel.
    icon->move(icon->x() + 1, icon->y() + 1);
    LastTipIndex = NoToolButton;
}

void RecordStudio::Lb1_MouseUp(int Index)
{
    if (QLabel* face = btn(Index); face && Btnup) face->setPixmap(Btnup->pixmap());
    QLabel* icon = Ipic[static_cast<size_t>(Index)];
    icon->move(icon->x() - 1, icon->y() - 1);
    // The timer's tick then puts the raised face back to rest.
    Timer1->start();
}

// ------------------------------------------------------------- action buttons

void RecordStudio::LBLBtn_Click(int Index)
{
    // The Record menu calls this too, with its entry positions 0 to 3, so these numbers and the
    // order of that menu must change together.
    switch (Index) {
    case 0: CmdrecordSNG_Click(); break;
    case 1: CmdStopRecording_Click(); break;
    case 2: Command20_Click(); break;
    case 3: LBLBtnCDw_Click(); break;
    case 4: Command1_Click(); break;
    case 5: CmdLog_Click(); break;
    default: break;
    }
}

void RecordStudio::LBLBtnCDw_Click()
{
    // The CD writer replaces the studio; when it cannot be loaded (no device
    // interfaces, no writer, the disclaimer declined) the studio stays.
    if (!keepRecordingBeforeClose(false)) return;
    if (loadCdWriter()) unloadStudio();
}

void RecordStudio::LBLBtn_MouseMove(int Index, int Button)
{
    // The face moves only when its band changes, not on every mouse event.
    const int top = faceTop_[static_cast<size_t>(Index)];
    if (Button == MouseButton::None && top != ActionFace::Hover) setFaceTop(Index, ActionFace::Hover);
    else if (Button == MouseButton::Left && top != ActionFace::Held) setFaceTop(Index, ActionFace::Held);
}

void RecordStudio::LBLBtn_MouseDown(int Index)
{
    // The press itself shows the Hover band; the Held band follows with the first move while the
    // left button is down.
    setFaceTop(Index, ActionFace::Hover);
    for (QLabel* l : {Label1[static_cast<size_t>(Index)], PicImg[static_cast<size_t>(Index)]}) l->move(l->x() + 1, l->y() + 1);
}

void RecordStudio::LBLBtn_MouseUp(int Index)
{
    // The face goes to rest even with the pointer still over it; the next move without a button
    // brings the Hover band back.
    setFaceTop(Index, ActionFace::Rest);
    for (QLabel* l : {Label1[static_cast<size_t>(Index)], PicImg[static_cast<size_t>(Index)]}) l->move(l->x() - 1, l->y() - 1);
}

// ------------------------------------------------------------- menu bar

void RecordStudio::Lmnu_MouseMove(int Index, int Button)
{
    if (Button != MouseButton::None) return;
    // Only the direct neighbours are reset here; a button further off is reset by its own leave
    // event.
    for (int i = 1; i <= 3; ++i)
        if (i == Index) mnuBtn[static_cast<size_t>(i)]->setButtonState(MouseLabel::ButtonState::Up);
        else if (i == Index - 1 || i == Index + 1) mnuBtn[static_cast<size_t>(i)]->setButtonState(MouseLabel::ButtonState::Normal);
}

void RecordStudio::Lmnu_MouseDown(int Index, int Button)
{
    if (Index < 1 || Index > 3) return;
    MouseLabel* l = Lmnu[static_cast<size_t>(Index)];
    // The caption's height is measured from its face, not from where it stands, so it cannot
    // drift: with the face at y = 2 it is at 5 when pressed, 4 after the release and 3 at rest.
    l->move(l->x() + 1, mnuBtn[static_cast<size_t>(Index)]->y() + 3);
    mnuBtn[static_cast<size_t>(Index)]->setButtonState(MouseLabel::ButtonState::Down);
    // A menu opens on any press; "Close" is a command, the left button's alone
    // (a right press to learn the label closes nothing).
    if (Index == 3 && Button != MouseButton::Left) return;
    // This comes last: a menu runs until it is closed, so the pressed look must be set before, and
    // "Close" may unload the studio.
    Lmnu_Click(Index);
}

void RecordStudio::Lmnu_MouseUp(int Index)
{
    // "Close" acts on the press, so the release can arrive when the studio is already unloading.
    if (unloading_) return;
    // One pixel back left of the pressed place: the face's left edge (also
    // when the menu's leave has put the caption back already).
    MouseLabel* l = Lmnu[static_cast<size_t>(Index)];
    l->move(mnuBtn[static_cast<size_t>(Index)]->x(), mnuBtn[static_cast<size_t>(Index)]->y() + 2);
}

// The pointer has left a hover target, whichever way (onto a neighbour, out
// of the window in one jump, or released after a press elsewhere): its look
// goes back to rest at once.
void RecordStudio::Lmnu_MouseLeave(int Index)
{
    if (unloading_ || Index < 1 || Index > 3) return;
    MouseLabel* face = mnuBtn[static_cast<size_t>(Index)];
    face->setButtonState(MouseLabel::ButtonState::Normal);
    Lmnu[static_cast<size_t>(Index)]->move(face->x(), face->y() + 1);
}

void RecordStudio::Lb1_MouseLeave(int Index)
{
    if (Index < 1 || Index > 5) return;
    if (QLabel* face = btn(Index); face && btn(0)) face->setPixmap(btn(0)->pixmap());
    // Only this button's own tip is forgotten, so a late leave does not clear the index of a
    // neighbour entered since.
    if (LastTipIndex == Index) LastTipIndex = NoToolButton;
    TipText.clear();
    TipShowing = false;
}

void RecordStudio::LBLBtn_MouseLeave(int Index)
{
    if (Index < 0 || Index > 5) return;
    if (faceTop_[static_cast<size_t>(Index)] != ActionFace::Rest) setFaceTop(Index, ActionFace::Rest);
}

void RecordStudio::Lmnu_Click(int Index)
{
    unloadFrminfo();
    DoEvents();
    // The menu opens 18 pixels below the caption's top, in screen coordinates as QMenu::exec
    // expects.
    const QPoint at = Lmnu[static_cast<size_t>(Index)] ? Lmnu[static_cast<size_t>(Index)]->mapToGlobal(QPoint(0, 18)) : QPoint();
    switch (Index) {
    case 1: showFileMenu(at); break;
    case 2: showRecordMenu(at); break;
    case 3: imgTitleClose_Click(); break;
    default: break;
    }
}

void RecordStudio::showFileMenu(const QPoint& at)
{
    QMenu menu(this);
    QPointer<RecordStudio> self(this);
    // The numbers are the toolbar's button numbers, not menu positions: "Save As" stands second
    // but is command 5.
    const std::pair<const char*, int> entries[5] = {{"Open File", 1}, {"Save As", 5}, {"Play", 2}, {"Pause", 3}, {"Stop", 4}};
    for (const auto& [text, cmd] : entries) {
        const int c = cmd;
        menu.addAction(QString::fromLatin1(text), this, [self, c] { if (self) self->Cmd2_Click(c); });
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Close"), this, [self] { if (self) self->imgTitleClose_Click(); });
    menu.exec(at);
}

void RecordStudio::showRecordMenu(const QPoint& at)
{
    QMenu menu(this);
    QPointer<RecordStudio> self(this);
    // The order is that of the cases in LBLBtn_Click, since the loop passes the position as the
    // button index.
    const char* entries[4] = {"Start Recording", "Stop Recording", "Encode MP3", "Burn CD"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = menu.addAction(QString::fromLatin1(entries[i]), this, [self, i] { if (self) self->LBLBtn_Click(i); });
        // A recording is stopped with the studio's own button: the menu's
        // entry stays greyed.
        if (i == 1) a->setEnabled(false);
    }
    menu.exec(at);
}

// ------------------------------------------------------------- hover resets

void RecordStudio::Imgmnubak_MouseMove()
{
    for (int i = 1; i <= 3; ++i) {
        Lmnu[static_cast<size_t>(i)]->move(mnuBtn[static_cast<size_t>(i)]->x(), mnuBtn[static_cast<size_t>(i)]->y() + 1);
        mnuBtn[static_cast<size_t>(i)]->setButtonState(MouseLabel::ButtonState::Normal);
    }
}

void RecordStudio::Ibak5_MouseMove(double X, double Y)
{
    // Events repeated at the same point do not start the timer again.
    if (X != LastBackX || Y != LastBackY) {
        Timer1->start();
        LastBackX = X;
        LastBackY = Y;
    }
    for (int i = 0; i < 6; ++i)
        if (faceTop_[static_cast<size_t>(i)] != ActionFace::Rest) setFaceTop(i, ActionFace::Rest);
    Imgmnubak_MouseMove();
}

void RecordStudio::Picture7_MouseMove()
{
    // Only the text goes at once; TipShowing and the button faces wait for the timer.
    TipText.clear();
    Timer1->start();
}

void RecordStudio::PB2_MouseMove()
{
    LastTipIndex = NoToolButton;
    TipText.clear();
    TipShowing = false;
}

// Puts the whole toolbar back to rest, then stops itself, so each start gives a single tick.
void RecordStudio::Timer1_Timer()
{
    TipShowing = false;
    // The loop runs one past the five tool buttons, because a hover on button 5 treats number 6 as
    // its neighbour; a missing one is skipped.
    for (int i = 1; i <= 6; ++i)
        if (QLabel* face = btn(i); face && btn(0)) face->setPixmap(btn(0)->pixmap());
    TipText.clear();
    // The close button keeps its present picture when the skin has none loaded.
    if (!frmskins().I3.isNull()) imgTitleClose->setPixmap(frmskins().I3);
    LastTipIndex = NoToolButton;
    Timer1->stop();
}

} // namespace melvora
