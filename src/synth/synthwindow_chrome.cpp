// The keyboard window's chrome: the toolbar buttons (their faces, tips and
// commands), the menu bar and its menus, the title bar's buttons, dragging
// and the resize grips with the docking to the composer, and the event
// filter that routes the controls' mouse and keys.
#include "synth/synthwindow.h"

#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "framework/placement.h"
#include "framework/skinstore.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/midiout.h"
#include "platform/settings.h"
#include "song/fileutil.h"
#include "song/songstate.h"
#include "songui/tipwindow.h"
#include "synth/synthwindow_internal.h"

#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

namespace melvora {

using namespace synthwindow;

// ---------------------------------------------------------------- toolbar

FrmSynth::Face FrmSynth::face(int Index) const
{
    // An index without an entry reads as Normal, so callers can ask for Index - 1 and Index + 1
    // without first testing for the ends of the row.
    auto it = faces_.find(Index);
    return it == faces_.end() ? Face::Normal : it->second;
}

// Records the face and copies the matching picture onto the button: button 0 supplies the resting
// one, Btnup the hover one and Btndn the pressed one. Button 0 must therefore keep showing the
// resting picture. An index without an entry is ignored, and the face is recorded even when the
// label or its template is null, so faces_ and the screen can differ then.
void FrmSynth::setFace(int Index, Face f)
{
    auto it = faces_.find(Index);
    if (it == faces_.end()) return;
    it->second = f;
    QLabel* b = btn(Index);
    QLabel* tmpl = f == Face::Normal ? btn(0) : f == Face::Hover ? Btnup : Btndn;
    if (b && tmpl) b->setPixmap(tmpl->pixmap());
}

// Both ends count: 5 to 9 covers five indexes, and one without a label is skipped.
void FrmSynth::setToolbarEnabled(int from, int to, bool on)
{
    for (int i = from; i <= to; ++i)
        if (auto it = Lb1.find(i); it != Lb1.end()) it->second->setEnabled(on);
}

// Runs a button's command. Buttons outside 4 to 9 set no face here; theirs is still Pressed from
// Lb1_MouseDown and goes to rest in Lb1_MouseLeave.
void FrmSynth::Lb1_Click(int Index)
{
    // Cleared before the busy test, so even a click that is ignored counts as one. If it stayed
    // set, Lb1_MouseLeave would put the face from before the press over the one the command chose.
    pressWithoutClick_ = 0;
    if (IsBusy) return;
    switch (Index) {
    case 1: engine.Command1_Click(); break;
    case 2: engine.Command6_Click(); break;
    case 3: CmdEd_Click(); break;
    case 4:
        // Label8 is read before CmdRec_Click runs, so the face and the state of buttons 5 to 9
        // follow the text that stood there when the click came.
        if (Label8->text() == QLatin1String("OFF")) {
            setFace(4, Face::Pressed);
            setToolbarEnabled(5, 9, false);
        } else {
            setFace(4, Face::Hover);
            setToolbarEnabled(5, 9, true);
        }
        CmdRec_Click();
        break;
    case 5:
        setFace(5, face(5) == Face::Pressed ? Face::Normal : Face::Pressed);
        CmdRecord_Click();
        break;
    case 6:
        if (Check5->isChecked()) { setFace(6, Face::Normal); Check5->setChecked(false); }
        else { setFace(6, Face::Pressed); Check5->setChecked(true); }
        break;
    case 7:
        if (Check7->isChecked()) { setFace(7, Face::Normal); Check7->setChecked(false); }
        else {
            setFace(7, Face::Pressed);
            Check6->setChecked(false);
            Check7->setChecked(true);
            Check7_Click();
        }
        break;
    case 8:
        if (Check6->isChecked()) { setFace(8, Face::Normal); Check6->setChecked(false); }
        else { setFace(8, Face::Pressed); Check6->setChecked(true); Check6_Click(); }
        break;
    case 9:
        if (Check4->isChecked()) setFace(9, Face::Normal);
        else {
            setFace(6, Face::Normal);
            setFace(9, Face::Pressed);
            Check4->setChecked(true);
            Check5->setChecked(false);
            Check6->setChecked(false);
            Check4_Click();
        }
        break;
    case 10: case 13: midiOutResetLive(hMidiOut); engine.ResetKeyColors(); break;
    case 11: Command3_Click(); break;
    case 12: Record().load().showForKeyboard(this); break;
    case 14: openHelp(); break;
    case 15: {
        // The composer is shown before this window closes, and the return leaves out the menu bar
        // reset below, which would otherwise work on a window already told to close.
        composerWindow().get().Show();
        close();
        return;
    }
    default: break;
    }
    Imgmnubak_MouseMove();
}

void FrmSynth::Lb1_MouseDown(int Index)
{
    // The old face must be read before setFace overwrites it; Lb1_MouseLeave needs it if no click
    // follows.
    pressWithoutClick_ = Index;
    faceBeforePress_ = face(Index);
    setFace(Index, Face::Pressed);
    // The count test comes first because Ipic[Index] would add an empty entry for a missing index.
    // The one pixel shift is relative, so Lb1_MouseUp has to take it back.
    if (QLabel* i = Ipic.count(Index) ? Ipic[Index] : nullptr) i->move(i->pos() + QPoint(1, 1));
    // With 0 here the next move over this same button gets past the early return in Lb1_MouseMove
    // and brings its tip up again.
    LastHintIndex = 0;
}

void FrmSynth::Lb1_MouseUp(int Index)
{
    if (QLabel* i = Ipic.count(Index) ? Ipic[Index] : nullptr) i->move(i->pos() - QPoint(1, 1));
    Timer1->start();
}

// Lights the button under the pointer, rests its neighbours and shows the tip. LastHintIndex makes
// this happen once per button instead of at each move; a held mouse button or running playback
// suppresses it.
void FrmSynth::Lb1_MouseMove(int Index, int Button)
{
    if (IsPlaying || Button != MouseButton::None || Index == LastHintIndex) return;
    if (Index >= 4 && Index <= 9) {
        // On buttons 4 to 9 Pressed can stand for a recorder setting that is on, so hovering must
        // not replace it. Moving onto 6 while 5 is Pressed lights 6 and leaves 5 alone.
        if (face(Index) != Face::Hover) {
            if (face(Index) != Face::Pressed) setFace(Index, Face::Hover);
            for (int n : {Index - 1, Index + 1})
                if (face(n) != Face::Pressed) setFace(n, Face::Normal);
        }
    } else {
        setFace(Index, Face::Hover);
        setFace(Index - 1, Face::Normal);
        setFace(Index + 1, Face::Normal);
    }
    if (!(SharedToolTip && SharedToolTip->Alive() && TipShowing)) {
        TipShowing = true;
        if (SharedToolTip) InitToolTip();
        TipHwnd = registerTipIcon(Ipic.count(Index) ? Ipic[Index]->pixmap() : QPixmap());
    }
    if (Index != LastHintIndex) {
        if (const auto tip = toolbarTip(Index, Label8->text() != QLatin1String("OFF"))) {
            TipText = tip->text;
            TipTitle = tip->title;
        }
        LastHintIndex = Index;
        auto it = Lb1.find(Index);
        if (it != Lb1.end()) ShowHoverTip(it->second, Btnbc[Index]);
    }
    LastHintIndex = Index;
}

void FrmSynth::Lb1_MouseLeave(int Index)
{
    // The pointer has left the button, whichever way (onto a neighbour, out
    // of the window in one jump, released after a press elsewhere): a face
    // the pointer lit rests at once; the recorder's pressed faces stay.
    // A press released over another control clicked nothing: the face goes
    // back to what it showed before. The recorder's buttons 4..9 keep a
    // pressed face their command gave them; the others come to rest.
    if (pressWithoutClick_ == Index) {
        pressWithoutClick_ = 0;
        // A Hover face from before the press becomes Normal, since the pointer is gone. Button 5,
        // Pressed before and dragged off, shows Pressed again; button 3, lit before, comes to
        // rest.
        setFace(Index, faceBeforePress_ == Face::Pressed ? Face::Pressed : Face::Normal);
    }
    const bool recorder = Index >= 4 && Index <= 9;
    if (face(Index) == Face::Hover || (!recorder && face(Index) == Face::Pressed)) setFace(Index, Face::Normal);
    // Only this button's own mark is cleared; if a neighbour has already taken the hint, its index
    // stays.
    if (LastHintIndex == Index) LastHintIndex = 0;
    TipText.clear();
    TipShowing = false;
}

// Puts the toolbar and the title images to rest after the pointer has moved elsewhere, then stops
// the timer, so each start gives one pass. Pressed faces stay.
void FrmSynth::Timer1_Timer()
{
    // setFace only changes the value of an entry that exists and adds none, so calling it inside
    // this loop does not disturb the iteration.
    for (auto& [i, f] : faces_)
        if (f != Face::Pressed) setFace(i, Face::Normal);
    TipText.clear();
    SkinStore& st = frmskins();
    if (!st.I1.isNull()) imgTitleMinimize->setPixmap(st.I1);
    if (!st.I2.isNull()) imgTitleMaxRestore->setPixmap(st.I2);
    if (!st.I3.isNull()) imgTitleClose->setPixmap(st.I3);
    LastHintIndex = 0;
    Timer1->stop();
}

// Rests all seven menu bar labels, slots 1 to 7, and sets each caption one pixel below the top of
// its face. Without the skin picture the old one stays, but the button state is still reset.
void FrmSynth::Imgmnubak_MouseMove()
{
    const QPixmap normal = frmskins().picture(QStringLiteral("mnuBtnnormal"));
    for (int j = 1; j <= 7; ++j) {
        MouseLabel* f = mnuBtn[size_t(j)];
        Lmnu[size_t(j)]->move(f->x(), f->y() + 1);
        if (!normal.isNull()) f->setPixmap(normal);
        f->setButtonState(MouseLabel::ButtonState::Normal);
    }
}

void FrmSynth::Image4_MouseMove()
{
    Imgmnubak_MouseMove();
    Timer1->start();
}

void FrmSynth::PB2_MouseMove()
{
    setPanicBarTextColour(KeyboardEngine::PanicBarRest);
    Imgmnubak_MouseMove();
    Timer1->start();
}

// The tip text goes at once, while the button faces wait for Timer1_Timer.
void FrmSynth::Btnbc_MouseMove()
{
    TipText.clear();
    Timer1->start();
}

void FrmSynth::Lmnu_MouseDown(int Index, int Button)
{
    if (Index < 1 || Index > 7) return;
    QLabel* l = Lmnu[size_t(Index)];
    // The row is a fixed 4, so it does not add up over repeated presses; x does move by one, and
    // Lmnu_MouseUp sets it from the face again.
    l->move(l->x() + 1, 4);
    const QPixmap dn = frmskins().picture(QStringLiteral("mnuBtndn"));
    if (!dn.isNull()) mnuBtn[size_t(Index)]->setPixmap(dn);
    mnuBtn[size_t(Index)]->setButtonState(MouseLabel::ButtonState::Down);
    // A menu opens on any press; a page label is a command, the left button's
    // alone (a right press to learn the label changes nothing).
    if (Index <= 4 && Button != MouseButton::Left) return;
    Lmnu_Click(Index);
}

void FrmSynth::Lmnu_MouseMove(int Index, int Button)
{
    if (Button != MouseButton::None || Index < 1 || Index > 7) return;
    const QPixmap up = frmskins().picture(QStringLiteral("mnuBtnup"));
    const QPixmap normal = frmskins().picture(QStringLiteral("mnuBtnnormal"));
    if (!up.isNull()) mnuBtn[size_t(Index)]->setPixmap(up);
    mnuBtn[size_t(Index)]->setButtonState(MouseLabel::ButtonState::Up);
    for (int n : {Index - 1, Index + 1}) {
        // The outer labels have one neighbour only: label 1 would ask for 0 and label 7 for 8.
        if (n < 1 || n > 7) continue;
        if (!normal.isNull()) mnuBtn[size_t(n)]->setPixmap(normal);
        mnuBtn[size_t(n)]->setButtonState(MouseLabel::ButtonState::Normal);
    }
}

void FrmSynth::Lmnu_MouseUp(int Index)
{
    if (Index < 1 || Index > 7) return;
    // One pixel back left of the pressed place: the face's left edge (also
    // when a leave has put the caption back already).
    Lmnu[size_t(Index)]->move(mnuBtn[size_t(Index)]->x(), 3);
    if (unloadMenuHolder) unloadMenuHolder();
}

void FrmSynth::Lmnu_MouseLeave(int Index)
{
    if (Index < 1 || Index > 7) return;
    MouseLabel* f = mnuBtn[size_t(Index)];
    const QPixmap normal = frmskins().picture(QStringLiteral("mnuBtnnormal"));
    if (!normal.isNull()) f->setPixmap(normal);
    f->setButtonState(MouseLabel::ButtonState::Normal);
    Lmnu[size_t(Index)]->move(f->x(), f->y() + 1);
}

// Labels 1 to 4 bring a page to the front, and frontPage_ has to change together with raise() to
// name the page on top. Labels 5 to 7 open menus.
void FrmSynth::Lmnu_Click(int Index)
{
    unloadFrminfo();
    YieldIfInput();
    switch (Index) {
    case 1: Picture16->raise(); frontPage_ = Picture16; break;
    case 2: Picture17->raise(); frontPage_ = Picture17; break;
    case 3: Picture19->raise(); frontPage_ = Picture19; break;
    case 4: Picture4->raise(); frontPage_ = Picture4; break;
    case 5: case 6: case 7:
        // The menu numbers lie three above the labels: 5 opens menu 8, 6 opens 9 and 7 opens 10.
        if (popupMenu) popupMenu(Index + 3);
        break;
    default: break;
    }
    if (unloadMenuHolder) unloadMenuHolder();
}

void FrmSynth::openHelp()
{
    // The program's folder names the file; the process's working folder stays.
    ShowHelpTopic(joinPath(ProgramFolder(), QStringLiteral("melvora.chm")));
}

// ---------------------------------------------------------------- chrome

void FrmSynth::imgTitleClose_Click() { close(); }
void FrmSynth::imgTitleHelp_Click() { openHelp(); }
// Sets the normal window state, so a maximized or minimized window is restored; nothing here
// maximizes it.
void FrmSynth::imgTitleMaximize_Click() { setWindowState(Qt::WindowNoState); }
void FrmSynth::imgTitleMinimize_Click() { setWindowState(Qt::WindowMinimized); }

void FrmSynth::Winedge_MouseDown(int)
{
    const QPoint p = QCursor::pos();
    // Screen coordinates, taken before DragForm moves the window. The edges move the window;
    // sizing belongs to the Resizer grips.
    GripStart = {p.x(), p.y()};
    DragForm(*this);
}

void FrmSynth::Resizer_MouseDown(int)
{
    raise();
    const QPoint p = QCursor::pos();
    GripStart = {p.x(), p.y()};
}

// The size changes on release only, from the distance between GripStart and GripEnd, so
// Resizer_MouseDown must have run first. Grips other than 0 and 1 do nothing here.
void FrmSynth::Resizer_MouseUp(int Index)
{
    if (Index != 0 && Index != 1) return;
    const QPoint p = QCursor::pos();
    GripEnd = {p.x(), p.y()};
    ResizeFromGrip(*this, GripStart, GripEnd, Index);
}

// Keeps a docked keyboard in place against the composer while a grip is dragged. All measures are
// in twips: the hook supplies them if set, else the composer's pixels are converted. With neither,
// c stays invalid and nothing moves.
void FrmSynth::Resizer_MouseMove(int)
{
    if (KeyboardDocked) {
        QRect c;
        if (composerGeometryTwips) c = composerGeometryTwips();
        else if (QWidget* w = composerWidget())
            c = QRect(pixelsToTwips(w->x()), pixelsToTwips(w->y()), pixelsToTwips(w->width()), pixelsToTwips(w->height()));
        if (c.isValid()) {
            const DockPlace d = dockPlacement(screenH(), c, heightTwips());
            // TopOnly keeps the left edge and width as they are; the other kinds set left, top and
            // width. The height stays in both cases.
            if (d.kind == DockPlace::TopOnly) moveTopTwips(d.top);
            else moveTwips(d.left, d.top, d.width);
        }
    }
    YieldIfInput();
}

// Returning true ends the event here; false lets the control handle it as well. The tests run in
// order and the first match decides, so a new one must stand before any broader test for the same
// control.
bool FrmSynth::eventFilter(QObject* o, QEvent* e)
{
    const QEvent::Type t = e->type();
    // Key preview: every key reaches the keyboard first; text boxes and the
    // device box still get theirs.
    if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Keys sent to the window itself reach its own key handlers anyway; handling them here too
        // would play them twice.
        if (o == this) return false;
        const bool typing = qobject_cast<QLineEdit*>(o) || qobject_cast<QComboBox*>(o);
        if (t == QEvent::KeyPress) keyPressEvent(ke);
        else keyReleaseEvent(ke);
        return !typing;
    }
    if (o == Picture5) {
        if (t == QEvent::MouseMove || t == QEvent::Enter) Picture5_MouseMove();
        else if (t == QEvent::Leave) overFrame_ = false;
        else if (t == QEvent::MouseButtonPress) DragForm(*this);
        return false;
    }
    if (o == Picture1 && t == QEvent::Leave) overBare_ = false;
    if (o == Picture1 && t == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(e);
        // A result of 0 or more counts as a key, so overBare_ drops as soon as the pointer reaches
        // one, as it does on leaving Picture1.
        if (Picture1->keyAtPixel(me->position()) >= 0) overBare_ = false;
        return false;
    }
    if (o == Image1) {
        // The flag lets quietPanel run once per visit; the Leave event arms it again.
        if (t == QEvent::MouseMove && !overImage1_) {
            overImage1_ = true;
            quietPanel(&KeyboardEngine::Image1_MouseMove);
        } else if (t == QEvent::Leave) overImage1_ = false;
        return false;
    }
    if (o == LblInstrument && t == QEvent::MouseButtonDblClick) {
        LblInstrument_DblClick();
        return true;
    }
    if (o == PB2 && t == QEvent::MouseMove) { PB2_MouseMove(); return false; }
    for (QWidget* pg : {Picture16, Picture17, Picture19, Picture4})
        if (o == pg && t == QEvent::MouseMove) { Image4_MouseMove(); return false; }
    for (const auto& [i, cell] : Btnbc)
        if (o == cell && t == QEvent::MouseMove) { Btnbc_MouseMove(); return false; }
    // Title bar images: press shifts, release shifts back, click acts.
    struct TitleImage { QLabel* img; void (FrmSynth::*click)(); };
    // Ties each image to its command, so another title button needs only a row here and its
    // method.
    const TitleImage images[] = {{imgTitleClose, &FrmSynth::imgTitleClose_Click},
                                 {imgTitleHelp, &FrmSynth::imgTitleHelp_Click},
                                 {imgTitleMaxRestore, &FrmSynth::imgTitleMaximize_Click},
                                 {imgTitleMinimize, &FrmSynth::imgTitleMinimize_Click}};
    for (const TitleImage& ti : images) {
        if (o != ti.img) continue;
        if (t == QEvent::MouseButtonPress) { ti.img->move(ti.img->pos() + QPoint(1, 1)); return true; }
        if (t == QEvent::MouseButtonRelease) {
            ti.img->move(ti.img->pos() - QPoint(1, 1));
            auto* me = static_cast<QMouseEvent*>(e);
            // Any button shifts the image, but only a left release still inside it acts; dragging
            // off before letting go cancels the command.
            if (me->button() == Qt::LeftButton && ti.img->rect().contains(me->position().toPoint())) (this->*ti.click)();
            return true;
        }
        return false;
    }
    if (t == QEvent::MouseButtonPress && (o == Ibak1 || o == Ibak2 || o == lblTitle || o == fpic)) {
        DragForm(*this);
        return true;
    }
    for (int i = 0; i < 8; ++i) {
        if (o == Winedge[size_t(i)] && t == QEvent::MouseButtonPress) { Winedge_MouseDown(i); return true; }
        // Releasing an edge only notes where the pointer ended; no resize follows, unlike with the
        // grips below.
        if (o == Winedge[size_t(i)] && t == QEvent::MouseButtonRelease) {
            const QPoint p = QCursor::pos();
            GripEnd = {p.x(), p.y()};
            return true;
        }
        if (o == Resizer[size_t(i)]) {
            if (t == QEvent::MouseButtonPress) { Resizer_MouseDown(i); return true; }
            if (t == QEvent::MouseMove) { Resizer_MouseMove(i); return false; }
            if (t == QEvent::MouseButtonRelease) { Resizer_MouseUp(i); return true; }
        }
    }
    return SkinnedWindow::eventFilter(o, e);
}

} // namespace melvora
