#include "framework/modwindow.h"

#include "framework/framework.h"
#include "framework/placement.h"
#include "framework/skinstore.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QLinearGradient>
#include <QPointer>
#include <QGuiApplication>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace melvora {
namespace {

// Edge sets of skins 1..9.
const char* const EdgeSets[SkinCount] = {"Im4", "Image13", "Image12", "Image15", "Im2", "Im3", "Im5", "Im6", "Im7"};

// Gives a picture control the picture of a store control; false (nothing
// changed) when the window lacks the control or the store lacks the picture.
bool give(QLabel* target, const QString& name, int index = -1)
{
    if (!target) return false;
    SkinStore& st = frmskins();
    const QPixmap pm = st.picture(name, index);
    if (pm.isNull()) return false;
    target->setPixmap(pm);
    if (auto* si = qobject_cast<SkinImage*>(target)) si->setSlice(st.slice(name, index));
    return true;
}

void clearPicture(QLabel* target)
{
    if (!target) return;
    target->clear();
    if (auto* si = qobject_cast<SkinImage*>(target)) si->setSlice(QMargins());
}

void setCaptionColour(QLabel* l, const QColor& c)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
}

// The caption label sizes itself to its text, as an auto-sized label does.
void setCaptionPointSize(QLabel* l, int points)
{
    QFont f = l->font();
    f.setPointSize(points);
    l->setFont(f);
    const QSize hint = l->sizeHint();
    l->resize(hint.width(), std::max(l->height(), hint.height()));
}

void raise(QWidget* w)
{
    if (w) w->raise();
}

void stackTitlePieces(SkinnedWindow& Frm)
{
    for (QWidget* w : {static_cast<QWidget*>(Frm.Ibak1), static_cast<QWidget*>(Frm.lblTitle),
                       static_cast<QWidget*>(Frm.fpic), static_cast<QWidget*>(Frm.Ibak2),
                       static_cast<QWidget*>(Frm.imgTitleClose), static_cast<QWidget*>(Frm.imgTitleMaxRestore),
                       static_cast<QWidget*>(Frm.imgTitleMinimize), static_cast<QWidget*>(Frm.imgTitleHelp)})
        raise(w);
}

bool exempt(const SkinnedWindow& Frm) { return Frm.KeepsOwnLook; }

// Caption buttons: help, minimize, maximize/restore, close, restore.
struct ButtonSet {
    const char* help; int helpIx;
    const char* min; int minIx;
    const char* max; int maxIx;
    const char* cls; int clsIx;
    const char* rst; int rstIx;
};

void applyCaptionButtons(SkinnedWindow& Frm, int S)
{
    SkinStore& st = frmskins();
    auto set = [&](const ButtonSet& b) {
        if (b.help) give(Frm.imgTitleHelp, QString::fromLatin1(b.help), b.helpIx);
        else clearPicture(Frm.imgTitleHelp);
        give(Frm.imgTitleMinimize, QString::fromLatin1(b.min), b.minIx);
        give(Frm.imgTitleMaxRestore, QString::fromLatin1(b.max), b.maxIx);
        give(Frm.imgTitleClose, QString::fromLatin1(b.cls), b.clsIx);
        give(Frm.imgTitleRestore, QString::fromLatin1(b.rst), b.rstIx);
    };
    // Hover picture of the minimize button and rest pictures of minimize,
    // maximize/restore and close.
    auto rest = [&](const char* hover, int hoverIx, const char* n1, int i1, const char* n2, int i2,
                    const char* n3, int i3) {
        st.Iminup = st.picture(QString::fromLatin1(hover), hoverIx);
        st.I1 = st.picture(QString::fromLatin1(n1), i1);
        st.I2 = st.picture(QString::fromLatin1(n2), i2);
        st.I3 = st.picture(QString::fromLatin1(n3), i3);
    };
    switch (S) {
    case Skin::XpBlue:
        set({nullptr, -1, "xpBtnMin", -1, "xpBtnMax", -1, "xpBtnCls", -1, "xpBtnRst", -1});
        rest("xpBtnMin", -1, "xpBtnMin", -1, "xpBtnMax", -1, "xpBtnCls", -1);
        break;
    case Skin::Stylized3D: case Skin::BlueSteel: case Skin::Gunmetal:
        set({"Ixx", 0, "Ixx", 1, "Ixx", 4, "Ixx", 3, "Ixx", 2});
        rest("Ixx", 1, "Ixx", 1, "Ixx", 2, "Ixx", 3);
        break;
    case Skin::Riveted: case Skin::GraySteel:
        set({"Ix", 0, "Ix", 1, "Ix", 4, "Ix", 3, "Ix", 2});
        rest("Ix", 1, "Ix", 1, "Ix", 2, "Ix", 3);
        break;
    case Skin::Win98:
        set({nullptr, -1, "Ibtn98", 0, "Ibtn98", 3, "Ibtn98", 2, "Ibtn98", 3});
        rest("Ibtn98", 0, "Ibtn98", 0, "Ibtn98", 1, "Ibtn98", 2);
        break;
    case Skin::XpSilver:
        set({nullptr, -1, "xpBtnMinS", -1, "xpBtnMaxS", -1, "xpBtnClsS", -1, "xpBtnRstS", -1});
        rest("xpBtnMinS1", -1, "xpBtnMinS2", -1, "xpBtnMaxS2", -1, "xpBtnClsS2", -1);
        give(Frm.I1, QStringLiteral("xpBtnMinS"));
        give(Frm.I2, QStringLiteral("xpBtnMaxS"));
        give(Frm.I3, QStringLiteral("xpBtnClsS"));
        break;
    case Skin::Midnight: {
        // Midnight brings no caption buttons of its own: the buttons keep the
        // pictures they have. A window that never had any (opened fresh in
        // this skin) gets the dark bevelled set, so it can be closed.
        const std::pair<QLabel*, int> own[] = {{Frm.imgTitleHelp, 0}, {Frm.imgTitleMinimize, 1},
                                               {Frm.imgTitleMaxRestore, 4}, {Frm.imgTitleClose, 3},
                                               {Frm.imgTitleRestore, 2}};
        for (const auto& [b, ix] : own)
            if (b && b->pixmap().isNull()) give(b, QStringLiteral("Ixx"), ix);
        if (st.I1.isNull() || st.I2.isNull() || st.I3.isNull()) rest("Ixx", 1, "Ixx", 1, "Ixx", 2, "Ixx", 3);
        for (QLabel* b : {Frm.imgTitleHelp, Frm.imgTitleMinimize, Frm.imgTitleMaxRestore, Frm.imgTitleClose,
                          Frm.imgTitleRestore})
            if (b && !b->pixmap().isNull()) b->resize(b->pixmap().size());
        return;
    }
    default:
        return;
    }
    // Caption buttons are unstretched pictures: they take their picture's size.
    for (QLabel* b : {Frm.imgTitleHelp, Frm.imgTitleMinimize, Frm.imgTitleMaxRestore, Frm.imgTitleClose,
                      Frm.imgTitleRestore, Frm.I1, Frm.I2, Frm.I3})
        if (b && !b->pixmap().isNull()) b->resize(b->pixmap().size());
    // Caption look: colour, caption top, font size, icon top, backdrops shown.
    const bool xp = S == Skin::XpBlue || S == Skin::XpSilver;
    const QColor colour = (S == Skin::Riveted || S == Skin::GraySteel || S == Skin::XpSilver) ? QColor(Qt::black) : QColor(Qt::white);
    if (Frm.lblTitle) {
        setCaptionColour(Frm.lblTitle, colour);
        Frm.lblTitle->move(Frm.lblTitle->x(), xp ? 8 : 6);
        setCaptionPointSize(Frm.lblTitle, xp ? 10 : 8);
    }
    if (Frm.fpic) Frm.fpic->move(Frm.fpic->x(), xp ? 10 : 7);
    if (Frm.Ibak1) Frm.Ibak1->setVisible(!xp);
    if (Frm.Ibak2) Frm.Ibak2->setVisible(!xp);
}

int gDx = 0, gDy = 0;

} // namespace

// ------------------------------------------------------------------ regions

FormRegionShape formRegionShape(int skinType, int W, int H)
{
    FormRegionShape s;
    switch (skinType) {
    case Skin::XpBlue: case Skin::XpSilver:
        s = {false, QRect(0, 0, W, H + 5), 10, 10};
        break;
    case Skin::Stylized3D: case Skin::BlueSteel: case Skin::Riveted: case Skin::GraySteel:
        s = {false, QRect(0, 0, W, H + 2), 11, 11};
        break;
    case Skin::Gunmetal: case Skin::Win98:
        s = {false, QRect(0, 0, W, H), 0, 0};
        break;
    default:
        break;
    }
    return s;
}

QRegion roundRectRegion(const QRect& r, int ellipseW, int ellipseH)
{
    if (r.isEmpty()) return {};
    const int ew = std::min(ellipseW, r.width()), eh = std::min(ellipseH, r.height());
    if (ew < 2 || eh < 2) return QRegion(r);
    QRegion reg(r.adjusted(ew / 2, 0, -(ew / 2), 0));
    reg += QRegion(r.adjusted(0, eh / 2, 0, -(eh / 2)));
    const int right = r.left() + r.width() - ew, bottom = r.top() + r.height() - eh;
    for (const QPoint& at : {QPoint(r.left(), r.top()), QPoint(right, r.top()),
                             QPoint(r.left(), bottom), QPoint(right, bottom)})
        reg += QRegion(QRect(at, QSize(ew, eh)), QRegion::Ellipse);
    return reg;
}

void SetFormRegion(SkinnedWindow& Frm, int SkinType)
{
    if (exempt(Frm)) return;
    const FormRegionShape s = formRegionShape(SkinType, Frm.width(), Frm.height());
    if (s.none) Frm.clearMask();
    else Frm.setMask(roundRectRegion(s.rect, s.ellipseW, s.ellipseH));
}

// ------------------------------------------------------------ skin application

void ApplySkin(SkinnedWindow& Frm, bool Sizable)
{
    // The score editor and its active page keep their own look.
    if (exempt(Frm)) return;
    // The skin number, 0 when the setting is no 16-bit number.
    const int S = readSkinTypeSetting();
    auto& W = Frm.Winedge;
    auto& R = Frm.Resizer;

    // Backdrops.
    for (QLabel* b : {Frm.Ibak1, Frm.Ibak2}) {
        if (!b) continue;
        give(b, QStringLiteral("Ibaccolor1"));
        b->setVisible(true);
    }

    // Frame pictures and panel tiles.
    if (S >= Skin::XpBlue && S <= Skin::Midnight) {
        if (S == Skin::Riveted || S == Skin::GraySteel) {
            give(Frm.Ibak1, QStringLiteral("Ibaccolor2"));
            give(Frm.Ibak2, QStringLiteral("Ibaccolor2"));
        }
        if (S == Skin::Win98) {
            clearPicture(Frm.Ibak1);
            clearPicture(Frm.Ibak2);
        }
        const QString set = QString::fromLatin1(EdgeSets[S - Skin::XpBlue]);
        const int tile = (S == Skin::Riveted || S == Skin::Gunmetal) ? 12 : 11;
        for (int i = 0; i < 8; ++i) {
            if (W[i] && give(W[i], set, i)) W[i]->resize(frmskins().picture(set, i).size());
            if (i < static_cast<int>(Frm.Ibak5.size())) give(Frm.Ibak5[i], QStringLiteral("Imbak"), tile);
        }
        if (S == Skin::Win98) {
            const int first = FormActiveFlag ? 0 : 10;
            give(W[0], set, first);
            give(W[1], set, first + 1);
        }
    }

    // Title backdrop, icon and caption.
    if (Frm.Ibak1 && W[0] && Frm.fpic && Frm.lblTitle)
        Frm.Ibak1->setGeometry(W[0]->width() + 3, 4,
                               Frm.fpic->x() + Frm.fpic->width() + Frm.lblTitle->width() + 4, 19);
    if (Frm.fpic && Frm.Ibak1) Frm.fpic->move(Frm.Ibak1->x() + 5, Frm.Ibak1->y() + 3);
    if (Frm.lblTitle && Frm.fpic && Frm.Ibak1)
        Frm.lblTitle->move(Frm.fpic->x() + Frm.fpic->width() + 4, Frm.Ibak1->y() + 2);
    if (Frm.lblTitle) setCaptionPointSize(Frm.lblTitle, 8);

    // Caption buttons, hover and rest pictures, caption look.
    applyCaptionButtons(Frm, S);

    // Region for the window's size.
    const int Wd = Frm.width(), Ht = Frm.height();
    SetFormRegion(Frm, S);

    // Frame layout.
    if (W[0]) W[0]->move(0, 0);
    if (W[2]) W[2]->move(Wd - W[2]->width(), 0);
    if (W[4]) W[4]->move(Wd - W[4]->width(), Ht - W[4]->height());
    if (W[6]) W[6]->move(0, Ht - W[6]->height());
    if (W[1] && W[0] && W[2])
        W[1]->setGeometry(W[0]->width() - 1, 0, Wd - W[0]->width() - W[2]->width() + 1, W[1]->height());
    if (W[3] && W[2] && W[4])
        W[3]->setGeometry(Wd - W[3]->width(), W[2]->height(), W[3]->width(),
                          Ht - W[2]->height() - W[4]->height() + 2);
    if (W[5] && W[6] && W[4])
        W[5]->setGeometry(W[6]->width() - 1, Ht - W[5]->height(), Wd - W[6]->width() - W[4]->width() + 2,
                          W[5]->height());
    if (W[7] && W[0] && W[6])
        W[7]->setGeometry(0, W[0]->height() - 1, W[7]->width(), Ht - W[0]->height() - W[6]->height() + 2);

    // Grips: shown on resizable windows, always laid out.
    if (Sizable)
        for (QLabel* g : R)
            if (g) { g->setVisible(true); g->raise(); }
    if (R[0]) R[0]->setGeometry(0, 10, R[0]->width(), Ht - 20);
    if (R[1]) R[1]->setGeometry(Wd - R[1]->width(), 10, R[1]->width(), Ht - 20);
    if (R[2]) R[2]->setGeometry(10, 0, Wd - 20, R[2]->height());
    if (R[3]) R[3]->setGeometry(10, Ht - R[3]->height(), Wd - 20, R[3]->height());
    if (R[4]) R[4]->move(Wd - 10, Ht - 10);
    if (R[5]) R[5]->move(0, Ht - R[5]->height());
    if (R[6]) R[6]->move(Wd - R[6]->width(), 0);
    if (R[7]) R[7]->move(0, 0);

    // Stacking of the title pieces.
    stackTitlePieces(Frm);
}

// ------------------------------------------------------------- title bars

void ArrangeTitleBar(SkinnedWindow& Frm, int SkinType)
{
    if (exempt(Frm)) return;
    int Rm = 9, G = 3;
    if (SkinType == Skin::XpBlue || SkinType == Skin::XpSilver) { Rm = 1; G = 2; }
    else if (SkinType == Skin::Stylized3D) { Rm = 19; G = 3; }
    const int IW = Frm.width();
    QLabel* cls = Frm.imgTitleClose;
    QLabel* max = Frm.imgTitleMaxRestore;
    QLabel* min = Frm.imgTitleMinimize;
    QLabel* help = Frm.imgTitleHelp;
    QLabel* W2 = Frm.Winedge[2];
    if (cls && W2) cls->move(IW - cls->width() - W2->width() - Rm, 6);
    if (max && cls) max->move(cls->x() - cls->width() - G, 6);
    if (min && max && cls) min->move(max->x() - cls->width() - G, 6);
    if (help && min && max) help->move(min->x() - max->width() - G, 6);
    if (Frm.Ibak2 && cls && help) {
        if (SkinType == Skin::XpBlue || SkinType == Skin::XpSilver)
            Frm.Ibak2->setGeometry(cls->x() - 9, 6, help->x() + help->width() + 9, 18);
        else
            Frm.Ibak2->setGeometry(help->x() - 4, 4, cls->x() + cls->width() + 9 - help->x(), 18);
    }
    stackTitlePieces(Frm);
}

void ArrangeFixedTitleBar(SkinnedWindow& Frm)
{
    const int IW = Frm.width();
    QLabel* cls = Frm.imgTitleClose;
    QLabel* W0 = Frm.Winedge[0];
    QLabel* W2 = Frm.Winedge[2];
    if (SkinType == Skin::XpBlue) {
        if (cls && W2) cls->move(IW - cls->width() - W2->width() - 8, cls->y());
        if (Frm.Ibak2 && cls) Frm.Ibak2->setGeometry(cls->x() - 2, Frm.Ibak2->y(), cls->width() + 4, Frm.Ibak2->height());
        if (Frm.lblTitle) setCaptionPointSize(Frm.lblTitle, 9);
    } else {
        if (Frm.Ibak2 && W2 && cls) Frm.Ibak2->setGeometry(W2->x() - cls->width() - 6, 4, cls->width() + 4, 18);
        if (cls && W2) cls->move(W2->x() - cls->width() - 4, 6);
        if (Frm.lblTitle) setCaptionPointSize(Frm.lblTitle, 8);
    }
    if (Frm.Ibak1 && W0 && Frm.fpic && Frm.lblTitle)
        Frm.Ibak1->setGeometry(W0->width() + 3, 4, Frm.fpic->x() + Frm.fpic->width() + Frm.lblTitle->width() + 4, 18);
    if (Frm.fpic && Frm.Ibak1) Frm.fpic->move(Frm.Ibak1->x() + 5, Frm.Ibak1->y() + 3);
    if (Frm.lblTitle && Frm.fpic && Frm.Ibak1)
        Frm.lblTitle->move(Frm.fpic->x() + Frm.fpic->width() + 4, Frm.Ibak1->y() + 2);
}

// ------------------------------------------------------------------ moving

namespace {

// The last left press the program has read: where the pointer was when the
// button went down, and where its window stood then. A drag starts from
// there, not from where the pointer is when the press is handled: a press
// read late (a busy moment, a song starting) still moves the window by the
// whole motion made since, which waits in the queue behind it.
class PressRecord : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && o->isWidgetType()) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) {
                at = me->globalPosition().toPoint();
                window = static_cast<QWidget*>(o)->window();
                windowAt = window->pos();
            }
        }
        return false;
    }
    QPoint at;
    QPointer<QWidget> window;
    QPoint windowAt;
};

PressRecord* pressRecord = nullptr;

void recordPresses()
{
    pressRecord = new PressRecord;
    pressRecord->setParent(QCoreApplication::instance());
    QObject::connect(pressRecord, &QObject::destroyed, [] { pressRecord = nullptr; });
    QCoreApplication::instance()->installEventFilter(pressRecord);
}

// The press on a draggable surface, until its release. A release before the
// pointer has gone a drag's distance is a click: it reaches the pressed
// control and nothing moves (a tap, whose release may already wait behind
// its press, never starts a move). Past that distance with the button held
// it is a drag: the window follows the pointer, moved by the program for the
// user, until the release, which the pressed control then does not see (a
// tip dragged by its text stays open). No window-manager move is asked for:
// one asked from a motion was not taken up reliably under openbox, and one
// asked from the press outlives a tap.
class PressDrag : public QObject {
public:
    explicit PressDrag(QWidget& w) : win_(&w), anchor_(QCursor::pos()), origin_(w.pos())
    {
        if (pressRecord && pressRecord->window == &w) {
            anchor_ = pressRecord->at;
            origin_ = pressRecord->windowAt;
        }
        connect(&w, &QObject::destroyed, &loop_, &QEventLoop::quit);
    }
    void run()
    {
        qApp->installEventFilter(this);
        loop_.exec();
        qApp->removeEventFilter(this);
    }
protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Once the button is up the press is over, even while a handler run by
        // the release (a menu that opens on click) keeps this loop from returning.
        if (done_) return false;
        if (e->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (!(me->buttons() & Qt::LeftButton)) { finish(); return false; }
            const QPoint at = me->globalPosition().toPoint();
            if (!dragging_) {
                if ((at - anchor_).manhattanLength() < QApplication::startDragDistance()) return true;
                dragging_ = true;
            }
            if (win_) MoveForUser(*win_, origin_ + (at - anchor_));
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) {
                // Released a drag's distance away (its moves went unseen): a drag too.
                const QPoint at = me->globalPosition().toPoint();
                if ((at - anchor_).manhattanLength() >= QApplication::startDragDistance()) dragging_ = true;
                if (dragging_ && win_) MoveForUser(*win_, origin_ + (at - anchor_));
                finish();
                // The platform window still takes the release (Qt's button
                // state stays right); the pressed widget does not after a drag.
                return dragging_ && o->isWidgetType();
            }
        }
        return QObject::eventFilter(o, e);
    }
private:
    void finish()
    {
        done_ = true;
        loop_.quit();
    }
    QPointer<QWidget> win_;
    QPoint anchor_, origin_;
    bool dragging_ = false;
    bool done_ = false;
    QEventLoop loop_;
};

} // namespace

Q_COREAPP_STARTUP_FUNCTION(recordPresses)

void DragForm(QWidget& Frm)
{
    QWidget* win = Frm.window();
    if (win->windowState() & Qt::WindowMaximized) return;
    // Only a press the program has read drags: one simulated by a program
    // (the tutorial runs handlers without a real mouse) has nothing to move
    // the window with. A button already up again when the press is handled
    // has its release waiting in the queue, with the motion before it: the
    // loop reads them and tells a drag from a click.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
    PressDrag(*win).run();
}

void CreateNativeWindow(QWidget& w)
{
    if (!w.isWindow()) {
        w.winId();
        return;
    }
    // What a show runs: the window alone is created, no attribute is set.
    if (!w.testAttribute(Qt::WA_WState_Created) || !w.internalWinId()) w.createWinId();
}

void SetWindowOwner(QWidget& w, QWidget* owner)
{
    QWidget* top = owner ? owner->window() : nullptr;
    if (top == &w) return;
    CreateNativeWindow(w);
    QWindow* own = nullptr;
    if (top) {
        CreateNativeWindow(*top);
        own = top->windowHandle();
    }
    QWindow* h = w.windowHandle();
    if (!h || h->transientParent() == own) return;
    h->setTransientParent(own);
    // The window system reads the owner when the window is mapped.
    if (w.isVisible()) {
        w.hide();
        w.show();
    }
}

namespace {

// Watches one window for its next exposure, then runs its task once.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWindow* h, QWidget* w, std::function<void()> f) : QObject(h), widget_(w), f_(std::move(f))
    {
        h->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed() && f_) {
            o->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    auto f = std::move(f_);
                    f_ = nullptr;
                    if (widget_ && widget_->isVisible()) f();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> f_;
};

// The owner the window system is told for `h`: its own owner, or while that is
// hidden the nearest one up the chain that shows (null when none does).
QWindow* ownerOnScreen(const QWindow* h)
{
    QWindow* o = h->transientParent();
    while (o && !o->isVisible()) o = o->transientParent();
    return o;
}

} // namespace

void WhenOnScreen(QWidget& w, std::function<void()> f)
{
    CreateNativeWindow(w);
    if (QWindow* h = w.windowHandle()) new ExposeWatch(h, &w, std::move(f));
}

void RelinkOwnedWindows(QWidget* shown)
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
#endif
    QWindow* shownHandle = shown ? shown->windowHandle() : nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QWindow* h = w->windowHandle();
        if (!h || !w->isVisible() || !h->transientParent() || !h->handle()) continue;
        QWindow* owner = ownerOnScreen(h);
        if (!owner || !owner->handle()) continue;
#if QT_CONFIG(xcb)
        // Written again even when it is the same: the manager reads it anew.
        if (c) {
            const xcb_window_t id = static_cast<xcb_window_t>(owner->winId());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(h->winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &id);
        }
#endif
        if (shownHandle && owner == shownHandle) w->raise();
    }
#if QT_CONFIG(xcb)
    if (c) xcb_flush(c);
#endif
}

bool HandleDialogChrome(SkinnedWindow& Frm, QObject* o, QEvent* e, const std::function<void()>& close,
                        std::initializer_list<const QWidget*> titlePieces)
{
    const auto type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
    const bool press = type == QEvent::MouseButtonPress;
    if (Frm.imgTitleClose && o == Frm.imgTitleClose) {
        QLabel* img = Frm.imgTitleClose;
        img->move(img->pos() + (press ? QPoint(1, 1) : QPoint(-1, -1)));
        const auto* me = static_cast<QMouseEvent*>(e);
        if (!press && me->button() == Qt::LeftButton && img->rect().contains(me->position().toPoint()) && close) close();
        return true;
    }
    for (QLabel* edge : Frm.Winedge) {
        if (edge && o == edge) {
            edge->unsetCursor();
            if (press) DragForm(Frm);
            return true;
        }
    }
    if (press) {
        for (const QWidget* piece : titlePieces) {
            if (piece && o == piece) {
                DragForm(Frm);
                return true;
            }
        }
    }
    return false;
}

void PaintDialogPanel(QPainter& p, const QRect& r)
{
    QLinearGradient g(0, r.top(), 0, r.bottom() + 1);
    g.setColorAt(0, QColor(0xE8, 0xEB, 0xF1));
    g.setColorAt(1, QColor(0xC6, 0xCC, 0xD8));
    p.fillRect(r, g);
}

QRect gripRectangle(int Index, const QRect& r, int dx, int dy, bool* moves)
{
    const qint64 L = r.x(), T = r.y(), Wd = r.width(), Ht = r.height();
    qint64 nl = L, nt = T, nw = Wd, nh = Ht;
    bool m = true;
    switch (Index) {
    case 0: case 8: nl = L + dx; nw = Wd - dx; break;
    case 1: case 9: nw = Wd + dx; break;
    case 2: nt = T + dy; nh = Ht - dy; break;
    case 3: nh = Ht + dy; break;
    case 4: nw = Wd + dx; nh = Ht + dy; break;
    case 5: nl = L + dx; nw = Wd - dx; nh = Ht + dy; break;
    case 6: nt = T + dy; nw = Wd + dx; nh = Ht - dy; break;
    case 7: nl = L + dx; nt = T + dy; nw = Wd - dx; nh = Ht - dy; break;
    default: m = false; break;
    }
    // Geometry beyond what a screen can hold is refused like any bad move.
    constexpr qint64 Limit = 1 << 24;
    for (qint64 v : {nl, nt, nw, nh})
        if (v < -Limit || v > Limit) m = false;
    if (moves) *moves = m;
    return m ? QRect(int(nl), int(nt), int(nw), int(nh)) : r;
}

int lastGripDx() { return gDx; }
int lastGripDy() { return gDy; }

void ResizeFromGrip(SkinnedWindow& Frm, const POINT& StartPt, const POINT& EndPt, int Index)
{
    // Deltas (computed wide: a 32-bit difference can overflow).
    const qint64 dx = qint64(EndPt.x) - StartPt.x, dy = qint64(EndPt.y) - StartPt.y;
    constexpr qint64 Limit = 1 << 24;
    gDx = int(std::clamp(dx, -Limit, Limit));
    gDy = int(std::clamp(dy, -Limit, Limit));
    // The grip's rectangle; a size the window cannot take leaves it as it is.
    bool moves = false;
    const QRect n = gripRectangle(Index, Frm.geometry(), gDx, gDy, &moves);
    if (moves && n.width() > 0 && n.height() > 0) Frm.setGeometry(n);
    // The composer's minimum size; left and top stay.
    if (Frm.MinimumGripSize.isValid()) {
        if (Frm.width() < Frm.MinimumGripSize.width()) Frm.resize(Frm.MinimumGripSize.width(), Frm.height());
        if (Frm.height() < Frm.MinimumGripSize.height()) Frm.resize(Frm.width(), Frm.MinimumGripSize.height());
    }
    // Frame pieces, grips and region follow the new size.
    ApplySkin(Frm, true);
}

void ToggleMaximize(QWidget& Frm)
{
    const Qt::WindowStates st = Frm.windowState();
    if (st & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        Frm.setWindowState(st & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    else
        Frm.setWindowState(st | Qt::WindowMaximized);
}

} // namespace melvora
