/*
 * Shows the program's start window: a tiled background with a title, two buttons, an emblem and a
 * web link. createOpenerF makes the window and its constructor lays out the controls; Form_Load
 * then does the start-up checks and fills surface_, so it belongs before the window is shown.
 * paintEvent copies surface_ to the screen, and Dotiles is what redraws it. Button clicks arrive
 * through Qt signals, while the emblem and the link report through eventFilter; from there control
 * goes to the composer window, to the web browser or to the end of the program.
 */
#include "songui/opener.h"

#include "framework/framework.h"
#include "framework/modwindow.h"
#include "platform/folders.h"
#include "platform/msgbox.h"
#include "platform/program.h"
#include "song/neighbours.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <memory>

namespace melvora {

namespace {
// A QPointer turns null when its window is destroyed, so after a close the slot needs no clearing
// and createOpenerF can build a new window. The static is created on first use, which avoids
// depending on the order of static initialisation.
QPointer<OpenerWindow>& openerSlot()
{
    static QPointer<OpenerWindow> w;
    return w;
}

// The background tile: a deep blue square with a faint staff and a note head.
// Its colour is even and it divides the opener's 480 x 300 surface exactly, so
// the tiles join without seams and no row of notes is cut at the bottom.
QImage makeTile()
{
    QImage img(60, 60, QImage::Format_RGB32);
    img.fill(QColor(26, 48, 92));
    QPainter p(&img);
    p.setPen(QColor(52, 82, 138));
    for (int i = 0; i < 5; ++i) p.drawLine(0, 18 + 6 * i, 59, 18 + 6 * i);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(62, 96, 158));
    p.drawEllipse(QRectF(34, 27, 8, 6));
    p.fillRect(QRectF(41, 10, 1.5, 20), QColor(62, 96, 158));
    return img;
}

// The title art: the program's name and its parts, on a transparent picture.
QPixmap makeTitle(QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont big(QStringLiteral("Sans Serif"), 34, QFont::Bold);
    p.setFont(big);
    // The translucent black copy goes down first, 3 pixels to the right and below, so that the
    // gold text painted next covers it and leaves a shadow showing.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(QRect(3, 33, size.width(), 60), Qt::AlignHCenter, QStringLiteral("Melvora"));
    p.setPen(QColor(244, 214, 120));
    p.drawText(QRect(0, 30, size.width(), 60), Qt::AlignHCenter, QStringLiteral("Melvora"));
    QFont small(QStringLiteral("Sans Serif"), 11);
    p.setFont(small);
    p.setPen(QColor(214, 226, 246));
    p.drawText(QRect(0, 96, size.width(), 24), Qt::AlignHCenter,
               QStringLiteral("Composer \u00b7 Keyboard \u00b7 Recording Studio \u00b7 Melvora Score"));
    return pm;
}

// A small emblem: a gold circle with an eighth note.
QPixmap makeEmblem()
{
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 90, 20), 1.5));
    p.setBrush(QColor(236, 196, 92));
    p.drawEllipse(QRectF(2, 2, 36, 36));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 30, 10));
    p.drawEllipse(QRectF(12, 23, 9, 7));
    p.fillRect(QRectF(19.5, 9, 2, 17), QColor(40, 30, 10));
    // The flag starts at (21.5, 9) on the stem's right edge (19.5 + 2) and returns to that edge at
    // y 13; filling the path closes the gap along the stem.
    QPainterPath flag;
    flag.moveTo(21.5, 9);
    flag.cubicTo(26, 12, 29, 15, 26, 21);
    flag.cubicTo(27, 16, 24, 14, 21.5, 13);
    p.drawPath(flag);
    return pm;
}
} // namespace

bool IsWindowsSupported()
{
    return true;
}

OpenerWindow* openerF()
{
    return openerSlot().data();
}

OpenerWindow& createOpenerF()
{
    // The slot does not own the window, which deletes itself on close (WA_DeleteOnClose). Callers
    // must not keep the reference past that point.
    if (!openerSlot()) openerSlot() = new OpenerWindow;
    return *openerSlot();
}

OpenerWindow::OpenerWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("openerF"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(480, 300);
    Image2 = makeTile();

    Image6 = new QLabel(this);
    Image6->setObjectName(QStringLiteral("Image6"));
    Image6->setAttribute(Qt::WA_TransparentForMouseEvents);

    Image7 = new QLabel(this);
    Image7->setObjectName(QStringLiteral("Image7"));
    Image7->setPixmap(makeEmblem());
    Image7->setGeometry(16, 16, 40, 40);
    Image7->setToolTip(QStringLiteral("Double-click to leave Melvora"));
    // QLabel has no click signal, so the emblem and the link are watched through eventFilter.
    Image7->installEventFilter(this);

    Command2 = new QPushButton(QStringLiteral("Start Program"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(120, 180, 112, 32);
    Command2->setDefault(true);
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    Command1 = new QPushButton(QStringLiteral("Exit"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(248, 180, 112, 32);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    Label20 = new QLabel(MakerWebAddress, this);
    Label20->setObjectName(QStringLiteral("Label20"));
    Label20->setToolTip(QStringLiteral("Browse to Drenik homepage"));
    Label20->setCursor(Qt::PointingHandCursor);
    // Only the label itself looks like a link; its tooltip keeps the tooltip
    // look. (A palette and a font: a style sheet would cost the opener's start
    // a style of its own.)
    QPalette link = Label20->palette();
    link.setColor(QPalette::WindowText, QColor(150, 200, 255));
    Label20->setPalette(link);
    QFont underlined = Label20->font();
    underlined.setUnderline(true);
    Label20->setFont(underlined);
    Label20->setAlignment(Qt::AlignCenter);
    Label20->setGeometry(0, 248, 480, 22);
    Label20->installEventFilter(this);
}

OpenerWindow::~OpenerWindow() = default;

// Both checks come first, so a false return leaves the title, the working directory and the
// window's position as they were. Showing the window is left to the caller.
bool OpenerWindow::Form_Load()
{
    if (!IsWindowsSupported()) return false;
    if (AlreadyRunning()) return false;
    // The window system adds the display name to a title that differs from it.
    QApplication::setApplicationDisplayName(AppTitle);
    setWindowTitle(AppTitle);
    QDir::setCurrent(ProgramFolder());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Adding the area's left and top keeps the centring right when the primary screen does not
        // start at 0,0. On a 1920 x 1080 screen at the origin the window goes to 960 - 240 = 720
        // and 540 - 150 = 390.
        const QRect area = screen->geometry();
        move(area.width() / 2 - width() / 2 + area.left(), area.height() / 2 - height() / 2 + area.top());
    }
    Image6->setGeometry(0, 0, width(), height());
    Image6->setPixmap(makeTitle(size()));
    // The title label covers the full window, so it has to lie beneath the emblem, the buttons and
    // the link.
    Image6->lower();
    Dotiles();
    return true;
}

void OpenerWindow::Dotiles()
{
    const QSize inner = size();
    if (surface_.size() != inner) surface_ = QImage(inner, QImage::Format_RGB32);
    surface_.fill(Qt::black);
    const int w = Image2.width();
    const int h = Image2.height();
    // A tile without width or height would make the loops step by 0 and never end; the surface
    // then stays black.
    if (w <= 0 || h <= 0) return;
    QPainter p(&surface_);
    for (int y = 0; y <= inner.height(); y += h)
        for (int x = 0; x <= inner.width(); x += w) p.drawImage(x, y, Image2);
    update();
}

void OpenerWindow::Command2_Click()
{
    // Loads the composer window, whose load closes the opener. Without one
    // (nothing to start) the opener stays.
    composerWindow().load();
    if (!composerWindow().loaded()) return;
    composerWindow().get().Show();
    // WA_DeleteOnClose defers the deletion to the event loop, so the object still exists here even
    // when the composer's load has closed it already.
    close();
}

void OpenerWindow::Command1_Click()
{
    close();
    programServices().endProgram();
}

void OpenerWindow::Image7_DblClick()
{
    programServices().endProgram();
}

void OpenerWindow::Label20_Click()
{
    if (!programServices().openWebAddress(QUrl(MakerWebAddress)))
        MsgBox(QStringLiteral("No web browser could be started to show %1.").arg(MakerWebAddress), vbExclamation);
}

void OpenerWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!surface_.isNull()) p.drawImage(0, 0, surface_);
}

void OpenerWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Before the first Dotiles there is no surface to rebuild; Form_Load makes it.
    if (!surface_.isNull()) Dotiles();
}

bool OpenerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the handling of the event; what matches neither case goes on to QWidget.
    if (watched == Image7 && event->type() == QEvent::MouseButtonDblClick) {
        Image7_DblClick();
        return true;
    }
    if (watched == Label20 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label20_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace melvora
