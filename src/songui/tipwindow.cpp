/*
 * Keeps one tip window behind a guarded pointer and runs its life from creation to deletion.
 * frminfo() builds the window on demand and registers it before the load wait; a new caption then
 * makes Label1_Change fit the label, window and outline to the text. Losing the focus starts
 * Timer1, whose handler ends in unloadFrminfo(), as do clicks on the text and the close image,
 * while a click on the bare surface just hides the window. Hiding and unloading both emit
 * closedOrHidden, which ends the event loop that showModal waits in.
 */
#include "songui/tipwindow.h"

#include "framework/framework.h"
#include "framework/modwindow.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "framework/skinnedwindow.h"
#include "song/songstate.h"

#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace melvora {

// ------------------------------------------------------------- TipWindow

namespace {
// The QPointer turns null when the window is destroyed from elsewhere, for example together with
// the owner it was shown for, so the next frminfo() builds a new one.
QPointer<TipWindow>& instance()
{
    static QPointer<TipWindow> w;
    return w;
}
} // namespace

QPixmap tipCloseImage()
{
    QPixmap pm(13, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(96, 96, 96));
    p.setBrush(QColor(236, 236, 236));
    p.drawRect(0, 0, 12, 12);
    p.setPen(QPen(QColor(160, 20, 20), 2));
    p.drawLine(3, 3, 9, 9);
    p.drawLine(9, 3, 3, 9);
    return pm;
}

TipWindow::TipWindow() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frminfo"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(StartWidth, StartHeight);
    // drawRect outlines one pixel more than the given width and height, so the rectangle is one
    // smaller than the window to keep its right and bottom edges visible.
    Shape1 = QRect(0, 0, StartWidth - 1, StartHeight - 1);

    Label1 = new ChangeLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setMargin(0);
    Label1->setIndent(0);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    Label1->setGeometry(LabelLeft, LabelTop, LabelWidth, labelHeightFor(Label1->font(), QString()));

    imgTitleClose = new ChangeLabel(this);
    imgTitleClose->setObjectName(QStringLiteral("imgTitleClose"));
    imgTitleClose->setPixmap(tipCloseImage());
    imgTitleClose->setGeometry(5, 10, 13, 13);
    imgTitleClose->setCursor(Qt::PointingHandCursor);
    imgTitleClose->setToolTip(QStringLiteral("Don't show Tips"));

    connect(Label1, &ChangeLabel::Change, this, &TipWindow::Label1_Change);
    connect(Label1, &ChangeLabel::Click, this, &TipWindow::Label1_Click);
    connect(Label1, &ChangeLabel::DblClick, this, &TipWindow::Label1_DblClick);
    connect(Label1, &ChangeLabel::MouseDown, this, &TipWindow::Label1_MouseDown);
    connect(imgTitleClose, &ChangeLabel::Click, this, &TipWindow::imgTitleClose_Click);
    connect(imgTitleClose, &ChangeLabel::MouseDown, this, &TipWindow::imgTitleClose_MouseDown);
    connect(imgTitleClose, &ChangeLabel::MouseUp, this, &TipWindow::imgTitleClose_MouseUp);
    connect(&Timer1, &ClockTimer::Timer, this, &TipWindow::Timer1_Timer);
}

TipWindow::~TipWindow() = default;

int TipWindow::labelHeightFor(const QFont& font, const QString& text)
{
    const QFontMetrics fm(font);
    // An empty text still takes one line, so the window does not collapse. Otherwise the rectangle
    // is made so tall that only LabelWidth limits the wrapping.
    if (text.isEmpty()) return fm.height();
    return fm.boundingRect(QRect(0, 0, LabelWidth, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text)
        .height();
}

void TipWindow::Form_Load()
{
    // The window settles for a second before its creator goes on; measured
    // on the monotonic program clock, so a load just before midnight ends too.
    WaitSeconds(1.0);
}

void TipWindow::Label1_Change()
{
    const int h = labelHeightFor(Label1->font(), Label1->Caption());
    Label1->setGeometry(LabelLeft, LabelTop, LabelWidth, h);
    // The 10 pixels are LabelTop above the text and the same 5 below it: a text 40 high gives a
    // window 50 high.
    resize(width(), h + 10);
    Shape1 = QRect(0, 0, width() - 1, height() - 1);
    update();
}

void TipWindow::Form_LostFocus()
{
    Timer1.setEnabled(true);
}

void TipWindow::Timer1_Timer()
{
    QPointer<TipWindow> self(this);
    hide();
    DoEvents();
    // DoEvents can run handlers that destroy this window, so no member may be touched before this
    // test.
    if (!self) return;
    Label1->setCaption(QString());
    Timer1.setEnabled(false);
    // unloadFrminfo() acts on the registered window. Without the comparison, a window already
    // replaced would close its successor; the click handlers test for the same reason.
    if (instance() == this) unloadFrminfo();
}

void TipWindow::Form_Click() { hide(); }

void TipWindow::Label1_Click()
{
    if (instance() == this) unloadFrminfo();
}

void TipWindow::Label1_DblClick()
{
    if (instance() == this) unloadFrminfo();
}

void TipWindow::imgTitleClose_Click()
{
    RightClickMode = RightClick::Erase;
    if (instance() == this) unloadFrminfo();
}

void TipWindow::imgTitleClose_MouseDown() { imgTitleClose->move(imgTitleClose->pos() + QPoint(1, 1)); }
void TipWindow::imgTitleClose_MouseUp() { imgTitleClose->move(imgTitleClose->pos() - QPoint(1, 1)); }

void TipWindow::Form_MouseDown() { DragForm(*this); }
void TipWindow::Label1_MouseDown() { DragForm(*this); }

void TipWindow::Move(int leftTwips, int topTwips)
{
    move(twipsToPixels(leftTwips), twipsToPixels(topTwips));
}

void TipWindow::showModeless(QWidget* owner)
{
    setWindowModality(Qt::NonModal);
    if (owner && parentWidget() != owner) {
        // setParent with flags hides the window and resets its position, so the position is kept
        // and restored. Passing windowFlags() keeps it a window of its own instead of a child
        // inside the owner.
        const QPoint at = pos();
        setParent(owner, windowFlags());
        move(at);
    }
    show();
    raise();
    activateWindow();
}

void TipWindow::showModal(QWidget* owner)
{
    if (owner && parentWidget() != owner) {
        const QPoint at = pos();
        setParent(owner, windowFlags());
        move(at);
    }
    // Qt applies a changed modality when a window is shown, so this comes before show().
    setWindowModality(Qt::ApplicationModal);
    QPointer<TipWindow> self(this);
    show();
    raise();
    activateWindow();
    // If a handler hid the window during show(), closedOrHidden has already been emitted and the
    // loop below would wait for a signal that is past.
    if (!self || !isVisible()) return;
    QEventLoop loop;
    connect(this, &TipWindow::closedOrHidden, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    if (self) setWindowModality(Qt::NonModal);
}

void TipWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::NoBrush);
    p.drawRect(Shape1);
}

void TipWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    Form_MouseDown();
}

void TipWindow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && rect().contains(e->position().toPoint())) Form_Click();
}

void TipWindow::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // ActivationChange arrives on gaining the focus as well as on losing it, so the active state
    // decides.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) Form_LostFocus();
}

void TipWindow::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    emit closedOrHidden();
}

// ------------------------------------------------------------- accessors

TipWindow& frminfo()
{
    auto& w = instance();
    if (!w) {
        w = new TipWindow;
        QPointer<TipWindow> created = w;
        created->Form_Load();
        // Unloaded by some handler during the load wait: make a fresh one.
        if (!created) return frminfo();
    }
    return *w;
}

bool frminfoLoaded() { return !instance().isNull(); }

void unloadFrminfo()
{
    QPointer<TipWindow> w = instance();
    if (!w) return;
    // Cleared first, so that a handler run by hide() or closedOrHidden which unloads again finds
    // nothing to do.
    instance() = nullptr;
    w->Form_Unload();
    w->Timer1.setEnabled(false);
    w->hide();
    // hide() sends no hide event for a window that is already hidden, so the signal is emitted
    // here as well.
    emit w->closedOrHidden();
    // The call may come from a signal of the window's own label or timer, so deletion waits for
    // the event loop.
    w->deleteLater();
}

} // namespace melvora
