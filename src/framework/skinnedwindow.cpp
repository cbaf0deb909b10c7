/*
 * Builds the child controls of a borderless skinned window, paints their pictures, and keeps
 * window ownership in step as the window shows and hides. createContractPieces turns a list of
 * names into child labels and stores them in the window's public pointers. createResizableChrome
 * calls it with a fixed list, then sets texts and routes the pieces' events to the window, so it
 * relies on those pointers being filled first. Showing and hiding are handled separately in
 * event(), which defers the relinking instead of doing it inside the event.
 */
#include "framework/skinnedwindow.h"

#include "framework/modwindow.h"
#include "framework/placement.h"

#include <QEvent>

#include <QPainter>
#include <QTimer>
#include <qdrawutil.h>

namespace melvora {

SkinImage::SkinImage(QWidget* parent) : QLabel(parent)
{
    // The plain QLabel branch of paintEvent depends on this to stretch a picture that has no slice
    // margins.
    setScaledContents(true);
}

void SkinImage::paintEvent(QPaintEvent* e)
{
    const QPixmap pm = pixmap();
    // All-zero margins count as null, so an unsliced or empty label takes the normal QLabel path.
    // The sliced path bypasses QLabel entirely, so label text would not be drawn there.
    if (pm.isNull() || slice_.isNull()) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    qDrawBorderPixmap(&p, rect(), slice_, pm);
}

SkinnedWindow::SkinnedWindow(QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f) { FollowUserMoves(*this); }
// Pieces made by createContractPieces are children of this window, so Qt deletes them with it.
SkinnedWindow::~SkinnedWindow() = default;

bool SkinnedWindow::event(QEvent* e)
{
    if (isWindow()) {
        // The flag folds repeated shows into one pending relink; it is cleared just before
        // relinking, so a later show can queue another.
        if (e->type() == QEvent::Show && !relinkPending_) {
            relinkPending_ = true;
            WhenOnScreen(*this, [this] {
                relinkPending_ = false;
                RelinkOwnedWindows(this);
            });
        } else if (e->type() == QEvent::Hide) {
            // Queued so that it runs from the event loop after this hide has been handled. With
            // this window as the context object, the call is dropped if the window is destroyed
            // first.
            QMetaObject::invokeMethod(this, [] { RelinkOwnedWindows(); }, Qt::QueuedConnection);
        }
    }
    return QWidget::event(e);
}

// Unknown names are ignored. Apart from the Btn forms, name a piece only once per window: a repeat
// overwrites the pointer, and Ibak5 would grow by another eight.
void SkinnedWindow::createContractPieces(const QStringList& pieces)
{
    // The pieces are SkinImage objects held through QLabel pointers, so setting slice margins on
    // one needs a cast.
    auto make = [this](const QString& name) {
        auto* l = new SkinImage(this);
        l->setObjectName(name);
        return l;
    };
    // Start sizes and cursors of the resize grips.
    static const Qt::CursorShape gripCursor[8] = {
        Qt::SizeHorCursor, Qt::SizeHorCursor, Qt::SizeVerCursor, Qt::SizeVerCursor,
        Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
    // Shares its index with gripCursor and Resizer: element 4, bottom right, is 10 x 10 with the
    // forward-diagonal cursor, as is element 7, top left.
    static const QSize gripSize[8] = {{5, 100}, {5, 100}, {100, 5}, {100, 5},
                                      {10, 10}, {10, 10}, {10, 10}, {10, 10}};
    for (const QString& p : pieces) {
        if (p == QLatin1String("Ibak1")) Ibak1 = make(p);
        else if (p == QLatin1String("Ibak2")) Ibak2 = make(p);
        else if (p == QLatin1String("Ibak5")) { for (int i = 0; i < 8; ++i) Ibak5.push_back(make(p + QString::number(i))); }
        else if (p == QLatin1String("lblTitle")) {
            lblTitle = new QLabel(this);
            lblTitle->setObjectName(p);
            QPalette pal = lblTitle->palette();
            pal.setColor(QPalette::WindowText, Qt::white);
            lblTitle->setPalette(pal);
        }
        else if (p == QLatin1String("fpic")) { fpic = make(p); fpic->resize(16, 16); }
        else if (p == QLatin1String("imgTitleClose")) imgTitleClose = make(p);
        else if (p == QLatin1String("imgTitleMaxRestore")) imgTitleMaxRestore = make(p);
        else if (p == QLatin1String("imgTitleMinimize")) imgTitleMinimize = make(p);
        else if (p == QLatin1String("imgTitleHelp")) imgTitleHelp = make(p);
        else if (p == QLatin1String("imgTitleRestore")) imgTitleRestore = make(p);
        else if (p == QLatin1String("Winedge")) { for (int i = 0; i < 8; ++i) Winedge[i] = make(p + QString::number(i)); }
        else if (p == QLatin1String("Resizer")) {
            for (int i = 0; i < 8; ++i) {
                Resizer[i] = make(p + QString::number(i));
                Resizer[i]->resize(gripSize[i]);
                Resizer[i]->setCursor(gripCursor[i]);
                Resizer[i]->hide();
            }
        }
        else if (p == QLatin1String("I1")) { I1 = make(p); I1->hide(); }
        else if (p == QLatin1String("I2")) { I2 = make(p); I2->hide(); }
        else if (p == QLatin1String("I3")) { I3 = make(p); I3->hide(); }
        else if (p == QLatin1String("Btn")) { for (int i = 0; i <= 17; ++i) if (!Btn.count(i)) Btn[i] = make(QStringLiteral("Btn%1").arg(i)); }
        else if (p.startsWith(QLatin1String("Btn:"))) {
            // "Btn:12" yields element 12 with object name "Btn12". A suffix that is not a number,
            // a negative index or an existing element is skipped.
            bool ok = false;
            const int i = p.mid(4).toInt(&ok);
            if (ok && i >= 0 && !Btn.count(i)) Btn[i] = make(QStringLiteral("Btn%1").arg(i));
        }
        else if (p == QLatin1String("Btnup")) { Btnup = make(p); Btnup->hide(); }
        else if (p == QLatin1String("Btndn")) { Btndn = make(p); Btndn->hide(); }
        else if (p == QLatin1String("Picture13")) {
            Picture13 = new QWidget(this);
            Picture13->setObjectName(p);
            Picture13->setAutoFillBackground(true);
        }
        else if (p == QLatin1String("Timer1")) {
            Timer1 = new QTimer(this);
            Timer1->setObjectName(p);
            // Only the interval is set; the timer is not started here.
            Timer1->setInterval(100);
        }
    }
    // The templates are hidden holders of pictures; element 0 of Btn too.
    if (auto* b0 = btn(0)) b0->hide();
}

void SkinnedWindow::createResizableChrome(const QString& caption, const QString& closeTip)
{
    createContractPieces({QStringLiteral("Ibak1"), QStringLiteral("Ibak2"), QStringLiteral("lblTitle"), QStringLiteral("fpic"),
                          QStringLiteral("imgTitleClose"), QStringLiteral("imgTitleMaxRestore"),
                          QStringLiteral("imgTitleMinimize"), QStringLiteral("imgTitleHelp"), QStringLiteral("Winedge"),
                          QStringLiteral("Resizer"), QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3"),
                          QStringLiteral("Btn:0"), QStringLiteral("Btnup"), QStringLiteral("Btndn"), QStringLiteral("Timer1")});
    lblTitle->setText(caption);
    // Must follow setText, as the size is taken from the caption.
    lblTitle->adjustSize();
    imgTitleClose->setToolTip(closeTip);
    imgTitleMaxRestore->setToolTip(QStringLiteral("Maximize"));
    imgTitleMinimize->setToolTip(QStringLiteral("Minimize"));
    imgTitleHelp->setToolTip(QStringLiteral("Help"));
    for (QLabel* l : {Ibak1, Ibak2, lblTitle, fpic, imgTitleClose, imgTitleMaxRestore, imgTitleMinimize, imgTitleHelp}) {
        l->installEventFilter(this);
        // Without tracking, a label gets move events only while a mouse button is held, so
        // hovering would go unnoticed.
        l->setMouseTracking(true);
    }
    for (QLabel* l : Winedge) l->installEventFilter(this);
    for (QLabel* l : Resizer) {
        l->installEventFilter(this);
        l->setMouseTracking(true);
    }
}

} // namespace melvora
