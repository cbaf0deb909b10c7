// The skinned scroll strips: P51 along the bottom of the grid area (steps)
// and P52 beside the melody grid (pitch rows). Each has a track line, a
// thumb and a label that takes the mouse; dragging sets HScroll1 / VScroll1,
// whose change handlers scroll the grids.
#include "composer/composerwindow.h"
#include "platform/basic.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <QEvent>
#include <initializer_list>

namespace melvora {

namespace {

int leftEdgeWidth(const ComposerWindow& w)
{
    const QLabel* l = w.Winedge[7];
    return l && !l->pixmap().isNull() ? l->width() : 0;
}

QLabel* thumb(QWidget* parent, const char* name, QSize size)
{
    auto* t = new QLabel(parent);
    t->setObjectName(QLatin1String(name));
    t->resize(size);
    t->setAttribute(Qt::WA_TransparentForMouseEvents);
    t->setStyleSheet(QStringLiteral("background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #c8d0e8,stop:1 #7080b0);"
                                    "border:1px solid #404860;border-radius:3px;"));
    return t;
}

QWidget* track(QWidget* parent, const char* name)
{
    auto* s = new QWidget(parent);
    s->setObjectName(QLatin1String(name));
    s->setAttribute(Qt::WA_TransparentForMouseEvents);
    s->setStyleSheet(QStringLiteral("background:#8890a8;"));
    return s;
}

// Raises `w` over its siblings when one made after it would cover it. A
// raise always repaints the widget, and the strips are placed again on
// every page a playing song turns.
void keepOnTop(QWidget* w)
{
    const QObjectList& siblings = w->parentWidget()->children();
    for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
        const auto* s = qobject_cast<const QWidget*>(siblings[i]);
        if (s && !s->isWindow() && s->geometry().intersects(w->geometry())) {
            w->raise();
            return;
        }
    }
}

} // namespace

void ComposerWindow::placeScrollThumbs()
{
    if (!P51 || !P52 || !MusicBox) return;
    if (!Label10) {
        P51->setAutoFillBackground(true);
        P52->setAutoFillBackground(true);
        Shape2 = track(P51, "Shape2");
        P15 = thumb(P51, "P15", QSize(18, 11));
        P15->move(26, 2);
        Label10 = new MouseLabel(P51);
        Label10->setObjectName(QStringLiteral("Label10"));
        Label10->setToolTip(QStringLiteral("Click to scroll"));
        Label10->onMove = [this](int b, int s, double x, double y) { Label10_MouseMove(b, s, x, y); };
        Shape3 = track(P52, "Shape3");
        P16 = thumb(P52, "P16", QSize(12, 18));
        Label13 = new MouseLabel(P52);
        Label13->setObjectName(QStringLiteral("Label13"));
        Label13->setToolTip(QStringLiteral("Click to scroll"));
        Label13->onDown = [this](int b, int s, double x, double y) { Label13_MouseDown(b, s, x, y); };
        Label13->onMove = [this](int b, int s, double x, double y) { Label13_MouseMove(b, s, x, y); };
    }
    const int left = MusicBox->x() - leftEdgeWidth(*this);
    Shape2->setGeometry(left, 7, MusicBox->width(), 2);
    Label10->setGeometry(left, 0, MusicBox->width(), P51->height());
    const int trackTop = MusicBox->y() - P52->y();
    Shape3->setGeometry(5, trackTop, 4, MusicBox->height());
    Label13->setGeometry(0, trackTop, 18, MusicBox->height());
    // The vertical thumb follows the bar's value.
    const int span = std::max(1, VScroll1->maximum() - VScroll1->minimum());
    const double at = static_cast<double>(VScroll1->value() - VScroll1->minimum()) / span;
    P16->move(1, trackTop + static_cast<int>(at * std::max(0, MusicBox->height() - P16->height())));
    for (QWidget* top : std::initializer_list<QWidget*>{P51, P52, P15, P16, Label10, Label13}) keepOnTop(top);
}

void ComposerWindow::Label10_MouseMove(int Button, int, double X, double)
{
    const Composer& f = form1();
    if (Button == MouseButton::Left) {
        double pos = X;
        if (pos < 0) pos = 0;
        if (pos > MusicBox->width() - 10) pos = MusicBox->width() - 10;
        P15->move(static_cast<int>(pos - P15->width() / 2.0 + 31), P15->y());
        const double share = pos / std::max(1, P51->width());
        const long value = static_cast<long>(share * (SongLength + 4.0 * f.StepSpan)) + f.HalfStepSpan;
        // A value past the bar's end is refused; the view stays where it was.
        if (value >= HScroll1->minimum() && value <= HScroll1->maximum()) HScroll1->setValue(static_cast<int>(value));
    }
    const int minLeft = MusicBox->x() - leftEdgeWidth(*this);
    if (P15->x() < minLeft) P15->move(minLeft, P15->y());
}

void ComposerWindow::Label13_MouseDown(int Button, int Shift, double X, double Y)
{
    Label13_MouseMove(Button, Shift, X, Y);
}

void ComposerWindow::Label13_MouseMove(int Button, int, double, double Y)
{
    if (Button != MouseButton::Left) return;
    double pos = roundHalfEven(Y);
    const double half = P16->height() / 2.0;
    if (pos < half) pos = roundHalfEven(half);
    if (pos > Label13->height() - half) pos = roundHalfEven(Label13->height() - half);
    P16->move(P16->x(), static_cast<int>(pos - half) + Shape3->y());
    const int mn = VScroll1->minimum(), mx = VScroll1->maximum();
    const double v = (P16->y() + 7.0) / std::max(1, Shape3->y() + Shape3->height()) * (mx - mn) + mn;
    if (v < mn) VScroll1->setValue(mn);
    else if (v > mx) VScroll1->setValue(mx);
    else VScroll1->setValue(static_cast<int>(roundHalfEven(v)));
}

} // namespace melvora
