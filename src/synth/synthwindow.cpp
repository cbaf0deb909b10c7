#include "synth/synthwindow.h"

#include "composer/menuholder.h"
#include "framework/placement.h"
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "framework/skinstore.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/midiout.h"
#include "platform/settings.h"
#include "song/chords.h"
#include "song/fileutil.h"
#include "song/songstate.h"
#include "songui/tipwindow.h"
#include "synth/slidervalues.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace melvora {
namespace {

const QString FormLeftKey = QStringLiteral("formS left");
const QString FormTopKey = QStringLiteral("formS top");
const QString FormWidthKey = QStringLiteral("formS Width");
const QString FormHeightKey = QStringLiteral("formS Height");
const QString PlayingPositionKey = QStringLiteral("Playing position");
const QString SynthupKey = QStringLiteral("Synthup");

QWidget* panel(QWidget* parent, const char* name, const QColor& colour)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

template <typename T>
T* named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QRect r)
{
    auto* l = named(new QLabel(text, parent), name);
    l->setGeometry(r);
    return l;
}

QLineEdit* textBox(QWidget* parent, const char* name, const QString& text, QRect r, const QString& tip = QString())
{
    auto* t = named(new QLineEdit(text, parent), name);
    t->setGeometry(r);
    t->setToolTip(tip);
    return t;
}

ValueSlider* slider(QWidget* parent, const char* name, Qt::Orientation o, QRect r)
{
    auto* s = named(new ValueSlider(o, parent), name);
    s->setGeometry(r);
    return s;
}

QColor vbColour(uint32_t c)
{
    if (c & 0x80000000u) return QApplication::palette().color(QPalette::Button);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Decimal text of a real value as a text box shows it ("2.5", "13", "7.25").
QString realText(double v) { return QString::number(v, 'g', 7); }

// Icons of the toolbar buttons: our own small glyphs.
QPixmap toolbarIcon(int Index, const QColor& ink)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(ink);
    switch (Index) {
    case 1: p.setBrush(QColor(0xE8, 0xC0, 0x50)); p.drawRect(2, 5, 12, 8); p.drawRect(2, 3, 5, 2); break;
    case 2: case 5: p.setBrush(QColor(0x50, 0x70, 0xC0)); p.drawRect(2, 2, 12, 12); p.setBrush(Qt::white); p.drawRect(5, 3, 6, 4); break;
    case 3: p.drawLine(3, 13, 13, 3); p.drawLine(3, 13, 5, 13); break;
    case 4: p.setBrush(QColor(0xD0, 0x20, 0x20)); p.setPen(Qt::NoPen); p.drawEllipse(3, 3, 10, 10); break;
    case 6: p.setBrush(Qt::NoBrush); p.drawArc(3, 3, 10, 10, 30 * 16, 300 * 16); break;
    case 7: { const QPointF t[3] = {{4, 2}, {13, 8}, {4, 14}}; p.drawPolygon(t, 3); break; }
    case 8: p.drawRect(4, 3, 2, 10); p.drawRect(10, 3, 2, 10); break;
    case 9: p.drawRect(4, 4, 8, 8); break;
    case 11: p.setBrush(Qt::NoBrush); p.drawRect(2, 3, 12, 10); p.drawLine(2, 7, 14, 7); break;
    case 12: p.setBrush(Qt::NoBrush); p.drawEllipse(2, 2, 12, 12); p.setBrush(ink); p.drawEllipse(6, 6, 4, 4); break;
    case 13: p.drawLine(3, 3, 13, 13); p.drawLine(13, 3, 3, 13); break;
    case 14: p.setFont(QFont(QStringLiteral("Sans"), 10, QFont::Bold)); p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?")); break;
    case 15: p.setPen(QPen(QColor(0xB0, 0x10, 0x10), 2)); p.drawLine(4, 4, 12, 12); p.drawLine(12, 4, 4, 12); break;
    default: break;
    }
    return pm;
}

} // namespace

// ====================================================================== KeyBox

KeyBox::KeyBox(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KeyBox::setHeld(int key, bool h)
{
    if (key < 0 || key >= KeyCount || held_[size_t(key)] == h) return;
    held_[size_t(key)] = h;
    update();
}

void KeyBox::setLabel(int key, const QString& text)
{
    if (key < 0 || key >= KeyCount) return;
    labels_[size_t(key)] = text;
    update();
}

int KeyBox::keyAtPixel(QPointF p) const { return keyAt(layout_, p.x() * 15.0, p.y() * 15.0); }

int KeyBox::labelAtPixel(QPointF p) const
{
    // Drawn from the lowest key up: the last box containing the point is on top.
    const QPointF t(p.x() * 15.0, p.y() * 15.0);
    for (int i = KeyCount - 1; i >= 0; --i)
        if (layout_[size_t(i)].label.contains(t)) return i;
    return -1;
}

void KeyBox::setEditing(bool on)
{
    editing_ = on;
    if (!on) {
        editKey_ = -1;
        selectAll_ = false;
    }
    update();
}

void KeyBox::selectForEditing(int key)
{
    if (!editing_ || key < 0 || key >= KeyCount) return;
    editKey_ = key;
    selectAll_ = true;
    update();
}

void KeyBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x30, 0x30, 0x38));
    auto px = [](const QRectF& t) { return QRectF(t.left() / 15.0, t.top() / 15.0, t.width() / 15.0, t.height() / 15.0); };
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    for (int i = 0; i < KeyCount; ++i) {
        const KeyPlace& k = layout_[size_t(i)];
        const QRectF r = px(k.key);
        const bool black = isBlackKey(i);
        const bool down = held_[size_t(i)];
        QColor face = down ? QColor(0xFF, 0, 0) : (black ? QColor(0, 0, 0) : QColor(0xFF, 0xFF, 0xFF));
        p.fillRect(r, face);
        // Raised edge: light top-left, dark bottom-right (sunken while held).
        const QColor light = black ? QColor(0x70, 0x70, 0x70) : QColor(0xFF, 0xFF, 0xFF);
        const QColor dark = black ? QColor(0x20, 0x20, 0x20) : QColor(0x80, 0x80, 0x80);
        p.setPen(down ? dark : light);
        p.drawLine(r.topLeft(), QPointF(r.left(), r.bottom() - 1));
        p.drawLine(r.topLeft(), QPointF(r.right() - 1, r.top()));
        p.setPen(down ? light : dark);
        p.drawLine(QPointF(r.right() - 1, r.top()), QPointF(r.right() - 1, r.bottom() - 1));
        p.drawLine(QPointF(r.left(), r.bottom() - 1), QPointF(r.right() - 1, r.bottom() - 1));
        p.setPen(QColor(0, 0, 0));
        p.drawLine(QPointF(r.left(), r.bottom() - 1), QPointF(r.right() - 1, r.bottom() - 1));
        // The key-letter box lies above its key; on a black key it reaches
        // under the next white key, which is drawn after it.
        const QRectF lr = px(k.label);
        p.fillRect(lr, face);
        if (editing_) {
            // Editable letter boxes get a frame; the one being edited is
            // shown selected.
            const QRectF box(lr.left(), lr.top(), black ? r.width() : lr.width(), lr.height());
            if (i == editKey_ && selectAll_) p.fillRect(box.adjusted(1, 1, -1, -1), QColor(0x33, 0x66, 0xCC));
            p.setPen(i == editKey_ ? QColor(0xFF, 0x80, 0) : QColor(0x80, 0x80, 0xA0));
            p.drawRect(box.adjusted(0, 0, -1, -1));
        }
        p.setPen(down || (editing_ && i == editKey_ && selectAll_) ? QColor(0xFF, 0xFF, 0xFF)
                                                                     : (black ? QColor(0xFF, 0xFF, 0xFF) : QColor(0, 0, 0x80)));
        p.drawText(QRectF(lr.left(), lr.top(), black ? r.width() : lr.width(), lr.height()), Qt::AlignCenter,
                   labels_[size_t(i)]);
    }
}

void KeyBox::mousePressEvent(QMouseEvent* e)
{
    const int k = keyAtPixel(e->position());
    if (k < 0) return;
    pressedKey_ = k;
    if (onKeyDown) onKeyDown(k, vbButton(e->button()), vbShift(e->modifiers()), e->position().x() * 15, e->position().y() * 15);
}

void KeyBox::mouseMoveEvent(QMouseEvent* e)
{
    if (editing_) {
        const int k = labelAtPixel(e->position());
        if (k >= 0 && onLabelMove) onLabelMove(k);
    }
    if (e->buttons() == Qt::NoButton && keyAtPixel(e->position()) < 0 && onBareMove) onBareMove();
}

void KeyBox::mouseReleaseEvent(QMouseEvent* e)
{
    const int k = pressedKey_;
    pressedKey_ = -1;
    if (k < 0) return;
    if (onKeyUp) onKeyUp(k, vbButton(e->button()), vbShift(e->modifiers()), e->position().x() * 15, e->position().y() * 15);
}

bool KeyBox::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int k = keyAtPixel(he->pos());
        const QString tip = k >= 0 && toolTipOf ? toolTipOf(k) : QString();
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(he->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(e);
}

// ====================================================================== window

FrmSynth::FrmSynth() : FrmSynth(InParts{})
{
    while (!built()) buildNextPart();
}

FrmSynth::FrmSynth(InParts) : SkinnedWindow(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmsynth"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setSizable(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Melvora  Keyboard"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC8, 0xCE, 0xDA));
    setPalette(pal);
    setAutoFillBackground(true);
    // The keyboard's menus live in the composer's menu holder: "Tools",
    // "Help" and "Close" are its Command8..10; it is unloaded after each use.
    popupMenu = [](int Command) {
        MenuHolder& m = Frmmenu();
        if (Command == 8) m.Command8_Click();
        else if (Command == 9) m.Command9_Click();
        else if (Command == 10) m.Command10_Click();
    };
    unloadMenuHolder = [] { unloadFrmmenu(); };
}

void FrmSynth::buildNextPart()
{
    // In the order of the design: chrome, top panel, toolbar, the page area
    // and its four pages, the sliders' wiring. A spare built ahead also gets
    // its style polish here, a part at a time, instead of at its first show.
    switch (builtParts_++) {
    case 0: buildChrome(); break;
    case 1: buildTopPanel(); break;
    case 2: buildToolbar(); break;
    case 3: buildPageArea(); break;
    case 4: buildSetupPage(); break;
    case 5: buildComposePage(); break;
    case 6: buildSound1Page(); break;
    case 7: buildSound2Page(); break;
    case 8:
        Picture16->raise();
        frontPage_ = Picture16;
        wireSliders();
        break;
    default: break;
    }
}

void FrmSynth::readyPart(int Part)
{
    // Style polish, and the part drawn once off screen: the fonts' glyphs
    // and the style's pictures are cached before the first show draws them
    // all at once.
    QWidget* parts[] = {Picture6, Picture5, Picture16, Picture17, Picture19, Picture4};
    const auto draw = [](QWidget* w) {
        if (w->isHidden() || w->size().isEmpty()) return;
        QImage picture(w->size(), QImage::Format_ARGB32_Premultiplied);
        w->render(&picture);
    };
    if (Part >= 0 && Part < int(std::size(parts))) {
        parts[Part]->ensurePolished();
        draw(parts[Part]);
        return;
    }
    ensurePolished();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (std::find(std::begin(parts), std::end(parts), w) == std::end(parts) && w != Picture2) draw(w);
}

FrmSynth::~FrmSynth()
{
    if (!unloaded_) Form_Unload();
}

int FrmSynth::screenH() const
{
    if (screenHeightTwips) return screenHeightTwips();
    QScreen* s = QGuiApplication::primaryScreen();
    return pixelsToTwips(s ? s->geometry().height() : 768);
}

int FrmSynth::screenW() const
{
    if (screenWidthTwips) return screenWidthTwips();
    QScreen* s = QGuiApplication::primaryScreen();
    return pixelsToTwips(s ? s->geometry().width() : 1024);
}

QWidget* FrmSynth::composerWidget() const
{
    if (!composerWindow().loaded()) return nullptr;
    return dynamic_cast<QWidget*>(&composerWindow().get());
}

// ---------------------------------------------------------------- building

void FrmSynth::buildChrome()
{
    createResizableChrome(QStringLiteral("Melvora  Keyboard"), QStringLiteral("Close"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(100);
    Timer1->stop();
    disconnect(Timer1, nullptr, nullptr, nullptr);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

void FrmSynth::buildTopPanel()
{
    const QColor strip(0xD4, 0xDA, 0xE6);
    Picture6 = panel(this, "Picture6", strip);
    Picture6->setGeometry(4, 28, 700, Picture6Height);
    // Menu bar (left of the first row).
    Imgmnubak = named(new MouseLabel(Picture6), "Imgmnubak");
    Imgmnubak->setGeometry(0, 0, 440, 22);
    Imgmnubak->setMouseTracking(true);
    Imgmnubak->onMove = [this](int, int, double, double) { Imgmnubak_MouseMove(); };
    const char* menus[8] = {nullptr, "Setup", "Compose", "Sound 1", "Sound 2", "Tools", "Help", "Close"};
    for (int j = 1; j <= 7; ++j) {
        mnuBtn[size_t(j)] = new MouseLabel(Picture6);
        mnuBtn[size_t(j)]->setObjectName(QStringLiteral("mnuBtn%1").arg(j));
        mnuBtn[size_t(j)]->setLook(MouseLabel::Look::MenuButton);
        mnuBtn[size_t(j)]->setGeometry(4 + (j - 1) * 62, 2, 58, 18);
        auto* l = new MouseLabel(Picture6);
        l->setObjectName(QStringLiteral("Lmnu%1").arg(j));
        l->setText(QString::fromLatin1(menus[j]));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setGeometry(mnuBtn[size_t(j)]->x(), 3, 58, 16);
        l->setMouseTracking(true);
        l->onDown = [this, j](int, int, double, double) { Lmnu_MouseDown(j); };
        l->onMove = [this, j](int b, int, double, double) { Lmnu_MouseMove(j, b); };
        l->onUp = [this, j](int, int, double, double) { Lmnu_MouseUp(j); };
        l->onLeave = [this, j] { Lmnu_MouseLeave(j); };
        Lmnu[size_t(j)] = l;
    }
    // Second row: the playing modes, the octave buttons, the panic bar.
    Image1 = named(new MouseLabel(Picture6), "Image1");
    Image1->setGeometry(0, 23, 922, 28);
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);
    Check10 = named(new QCheckBox(QStringLiteral("1"), Picture6), "Check10");
    Check10->setToolTip(QStringLiteral("Single Notes"));
    Check10->setChecked(true);
    Check2 = named(new QCheckBox(QStringLiteral("2"), Picture6), "Check2");
    Check2->setToolTip(QStringLiteral("Spacebar Polynotes"));
    Check8 = named(new QCheckBox(QStringLiteral("3"), Picture6), "Check8");
    Check8->setToolTip(QStringLiteral("Always Polynotes"));
    int x = 4;
    for (QCheckBox* c : {Check10, Check2, Check8}) {
        c->setGeometry(x, 27, 34, 20);
        c->setFocusPolicy(Qt::NoFocus);
        x += 36;
    }
    connect(Check10, &QCheckBox::clicked, this, [this](bool on) { engine.Check10_Click(on); setFocus(); });
    connect(Check2, &QCheckBox::clicked, this, [this](bool on) { engine.Check2_Click(on); setFocus(); });
    connect(Check8, &QCheckBox::clicked, this, [this](bool on) { engine.Check8_Click(on); setFocus(); });
    const char* octs[6] = {"-2", "-1", "0", "1", "2", "3"};
    x = 118;
    for (int i = 0; i < 6; ++i) {
        auto* o = new QRadioButton(QString::fromLatin1(octs[i]), Picture6);
        o->setObjectName(QStringLiteral("Option5_%1").arg(i));
        o->setToolTip(KeyboardEngine::OptOctToolTip(i));
        o->setGeometry(x, 27, 38, 20);
        o->setFocusPolicy(Qt::NoFocus);
        x += 38;
        connect(o, &QRadioButton::clicked, this, [this, i] { engine.Option5_Click(i); setFocus(); });
        Option5[size_t(i)] = o;
    }
    Option5[3]->setChecked(true);
    LblOctave = label(Picture6, "LblOctave", QStringLiteral("Oct  0"), QRect(x + 4, 29, 110, 18));
    Label5 = label(Picture6, "Label5", QString(), QRect(x + 116, 29, 24, 18));
    Label4 = named(new MouseLabel(Picture6), "Label4");
    Label4->setText(QString(17, QLatin1Char(' ')) + QStringLiteral("Move curser over this bar to stop sound") +
                    QString(12, QLatin1Char(' ')) + QStringLiteral("Move curser over this bar to stop sound"));
    Label4->setToolTip(QStringLiteral("Move cursor over Panic Bar to stop sound"));
    Label4->setAutoFillBackground(true);
    Label4->setMouseTracking(true);
    Label4->onMove = [this](int, int, double, double) { engine.Label4_MouseMove(); };
    setPanicBarTextColour(KeyboardEngine::PanicBarStart);
    Text7 = textBox(this, "Text7", QString(), QRect(0, 0, 40, 20));
    Text7->hide();

    Picture5 = panel(this, "Picture5", QColor(0x50, 0x58, 0x68));
    Picture5->setMouseTracking(true);
    Picture5->installEventFilter(this);
    Picture1 = named(new KeyBox(Picture5), "Picture1");
    Picture1->onKeyDown = [this](int k, int b, int s, double x, double y) { engine.CmdKey_MouseDown(k, b, s, x, y); };
    Picture1->onKeyUp = [this](int k, int b, int s, double x, double y) { engine.CmdKey_MouseUp(k, b, s, x, y); };
    Picture1->toolTipOf = [this](int k) { return engine.keyToolTip(k); };
    Picture1->onLabelMove = [this](int k) { NoteX_MouseMove(k); };
    Picture1->onBareMove = [this] {
        if (!overBare_) quietPanel(&KeyboardEngine::Picture1_MouseMove);
        overBare_ = true;
    };
    Picture1->installEventFilter(this);
    for (int i = 0; i < KeyCount; ++i) Picture1->setLabel(i, engine.keyMap().text(i));
}

void FrmSynth::skinButtonsLoaded()
{
    // The icons take an ink that stands out on the loaded faces.
    const QColor ink = ButtonInk(*this);
    for (auto& [i, icon] : Ipic)
        if (icon) icon->setPixmap(toolbarIcon(i, ink));
}

void FrmSynth::placeToolbarButton(int i, QWidget* parent, int x, int y)
{
    QWidget* cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("Btnbc%1").arg(i));
    cell->setGeometry(x, y, 26, 22);
    cell->setMouseTracking(true);
    cell->installEventFilter(this);
    auto* face = new QLabel(cell);
    face->setObjectName(QStringLiteral("Btn%1").arg(i));
    face->setGeometry(0, 0, 26, 22);
    face->setScaledContents(true);
    Btn[i] = face;
    auto* icon = new QLabel(cell);
    icon->setObjectName(QStringLiteral("Ipic%1").arg(i));
    icon->setPixmap(toolbarIcon(i, ButtonInk(*this)));
    icon->setGeometry(5, 3, 16, 16);
    auto* lb = new MouseLabel(cell);
    lb->setObjectName(QStringLiteral("Lb1_%1").arg(i));
    lb->setGeometry(0, 0, 26, 22);
    lb->setMouseTracking(true);
    lb->setCursor(Qt::PointingHandCursor);
    lb->onDown = [this, i](int, int, double, double) { Lb1_MouseDown(i); };
    lb->onMove = [this, i](int b, int, double, double) { Lb1_MouseMove(i, b); };
    lb->onUp = [this, i](int, int, double, double) { Lb1_MouseUp(i); };
    lb->onClick = [this, i] { Lb1_Click(i); };
    lb->onLeave = [this, i] { Lb1_MouseLeave(i); };
    Btnbc[i] = cell;
    Ipic[i] = icon;
    Lb1[i] = lb;
    faces_[i] = Face::Normal;
}

void FrmSynth::buildToolbar()
{
    PB2 = panel(Picture6, "PB2", QColor(0xD4, 0xDA, 0xE6));
    PB2->setGeometry(450, 0, 150, 23);
    PB2->setMouseTracking(true);
    PB2->installEventFilter(this);
    for (int i = 11; i <= 15; ++i) placeToolbarButton(i, PB2, 2 + (i - 11) * 28, 0);
}

void FrmSynth::buildPageArea()
{
    Picture2 = panel(this, "Picture2", QColor(0xC0, 0xC6, 0xD2));
    const QColor page(0xDC, 0xE0, 0xE8);
    Picture16 = panel(Picture2, "Picture16", page);
    Picture17 = panel(Picture2, "Picture17", page);
    Picture19 = panel(Picture2, "Picture19", page);
    Picture4 = panel(Picture2, "Picture4", page);
    for (QWidget* p : {Picture16, Picture17, Picture19, Picture4}) {
        p->setMouseTracking(true);
        p->installEventFilter(this);   // page background: Image4
    }
}

void FrmSynth::buildSetupPage()
{
    QWidget* p = Picture16;
    for (int i = 1; i <= 3; ++i) placeToolbarButton(i, p, 6 + (i - 1) * 28, 6);
    label(p, "Label2", QStringLiteral("Key file:"), QRect(100, 8, 60, 18));
    Label3 = label(p, "Label3", QString(), QRect(160, 8, 220, 18));
    label(p, "Label6", QStringLiteral("Midi Device"), QRect(6, 40, 80, 18));
    Combo1 = named(new QComboBox(p), "Combo1");
    Combo1->setToolTip(QStringLiteral("Midi Device"));
    Combo1->setGeometry(90, 38, 290, 22);
    connect(Combo1, &QComboBox::activated, this, [this](int i) { engine.Combo1_Click(i); });
    Check1 = named(new QCheckBox(QStringLiteral("Edit"), p), "Check1");
    Check1->setToolTip(QStringLiteral("Edit Keyboard setup"));
    Check1->setGeometry(390, 6, 60, 20);
    Check1->setFocusPolicy(Qt::NoFocus);
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
}

void FrmSynth::buildComposePage()
{
    QWidget* p = Picture17;
    P20 = panel(p, "P20", QColor(0xC8, 0xCE, 0xDA));
    P20->setGeometry(4, 4, 200, 28);
    for (int i = 4; i <= 9; ++i) placeToolbarButton(i, P20, 2 + (i - 4) * 28, 3);
    Label8 = label(p, "Label8", QStringLiteral("OFF"), QRect(212, 9, 40, 18));
    Label8->setAlignment(Qt::AlignCenter);
    Label8->setAutoFillBackground(true);
    setRecorderLamp(false);
    Check4 = named(new QCheckBox(QStringLiteral("Stop"), p), "Check4");
    Check4->setToolTip(QStringLiteral("Stop Playing"));
    Check5 = named(new QCheckBox(QStringLiteral("Loop"), p), "Check5");
    Check5->setToolTip(QStringLiteral("Loop Play"));
    Check6 = named(new QCheckBox(QStringLiteral("Pause"), p), "Check6");
    Check6->setToolTip(QStringLiteral("Pause / Play"));
    Check7 = named(new QCheckBox(QStringLiteral("PLay"), p), "Check7");
    Check7->setToolTip(QStringLiteral("Play"));
    for (QCheckBox* c : {Check4, Check5, Check6, Check7}) c->hide();
    // The switches run their handlers whenever their value changes.
    connect(Check4, &QCheckBox::toggled, this, [this] { Check4_Click(); });
    connect(Check6, &QCheckBox::toggled, this, [this] { Check6_Click(); });
    connect(Check7, &QCheckBox::toggled, this, [this] { Check7_Click(); });
    Text9 = textBox(p, "Text9", QString(), QRect(0, 0, 40, 20));
    Text9->hide();
    Check3 = named(new QCheckBox(QStringLiteral("Pauses"), p), "Check3");
    Check3->setToolTip(QStringLiteral("Insert pauses"));
    Check3->setChecked(true);
    Check3->setGeometry(6, 40, 70, 18);
    Check3->setFocusPolicy(Qt::NoFocus);
    label(p, "LblSpeedCap", QStringLiteral("Speed"), QRect(262, 4, 50, 16));
    LblSpeed = slider(p, "LblSpeed", Qt::Horizontal, QRect(262, 20, 100, 16));
    Text2 = textBox(p, "Text2", QStringLiteral("10"), QRect(366, 16, 40, 20), QStringLiteral("Playing Speed"));
    label(p, "LblPausesCap", QStringLiteral("Pauses"), QRect(414, 4, 50, 16));
    LblPauses = slider(p, "LblPauses", Qt::Horizontal, QRect(414, 20, 100, 16));
    Text11 = textBox(p, "Text11", QStringLiteral("13"), QRect(518, 16, 40, 20), QStringLiteral("Length of Pauses"));
    label(p, "LblTempoCap", QStringLiteral("Tempo"), QRect(262, 40, 50, 16));
    LblTempo = slider(p, "LblTempo", Qt::Horizontal, QRect(262, 56, 100, 16));
    Text8 = textBox(p, "Text8", QStringLiteral("200"), QRect(366, 52, 40, 20), QStringLiteral("File Tempo"));
    label(p, "LblFileSpeedCap", QStringLiteral("Compress"), QRect(414, 40, 60, 16));
    LblFileSpeed = slider(p, "LblFileSpeed", Qt::Horizontal, QRect(414, 56, 100, 16));
    Text12 = textBox(p, "Text12", QStringLiteral("2.5"), QRect(518, 52, 40, 20));
    connect(Text11, &QLineEdit::textChanged, this, [this] { Text11_Change(); });
    connect(Text2, &QLineEdit::textChanged, this, [this] { Text2_Change(); });
    // Design places of the thumbs.
    LblSpeed->setThumbFraction(0.25);
    LblPauses->setThumbFraction(0.0);
    LblTempo->setThumbFraction(50.0 / 125.0);
    LblFileSpeed->setThumbFraction(2.5 / 7.0);
}

void FrmSynth::buildSound1Page()
{
    QWidget* p = Picture19;
    LblChannel = label(p, "LblChannel", QStringLiteral(" Ch 0"), QRect(6, 4, 60, 16));
    LblCh = slider(p, "LblCh", Qt::Horizontal, QRect(6, 20, 90, 16));
    label(p, "LblVolCap", QStringLiteral("Volume"), QRect(104, 4, 50, 16));
    Label11 = label(p, "Label11", QStringLiteral("127"), QRect(156, 4, 30, 16));
    Label11->setToolTip(QStringLiteral("Volume"));
    lblVolume = slider(p, "lblVolume", Qt::Horizontal, QRect(104, 20, 90, 16));
    LblInstrument = label(p, "LblInstrument", QStringLiteral("Nylon Guitar"), QRect(6, 44, 150, 18));
    ChkSustain = named(new QCheckBox(QStringLiteral("Hold"), p), "ChkSustain");
    ChkSustain->setGeometry(160, 44, 60, 18);
    ChkMute = named(new QCheckBox(QStringLiteral("Mute"), p), "ChkMute");
    ChkMute->setGeometry(160, 62, 60, 16);
    connect(ChkSustain, &QCheckBox::clicked, this, [this](bool on) { engine.ChkSustain_Click(on); });
    connect(ChkMute, &QCheckBox::clicked, this, [this](bool on) { engine.ChkMute_Click(on); });
    LblChord = label(p, "LblChord", QStringLiteral("Note"), QRect(232, 4, 100, 16));
    LblCrd = slider(p, "LblCrd", Qt::Horizontal, QRect(232, 20, 110, 16));
    Text4 = textBox(p, "Text4", QStringLiteral("0"), QRect(346, 16, 30, 20));
    for (int i = 0; i <= 10; ++i) {
        auto* o = new QRadioButton(p);
        o->setObjectName(QStringLiteral("optChord%1").arg(i));
        // Eleven marks under the chord slider, one per 10 pixels: each mark
        // is a 10-pixel box with an 8-pixel circle, so neighbours never touch.
        o->setGeometry(232 + i * 10, 38, 10, 10);
        o->setStyleSheet(QStringLiteral("QRadioButton { padding: 0; spacing: 0; }"
                                        "QRadioButton::indicator { width: 8px; height: 8px; }"));
        o->setAttribute(Qt::WA_TransparentForMouseEvents);
        o->setFocusPolicy(Qt::NoFocus);
        optChord[size_t(i)] = o;
    }
    optChord[0]->setChecked(true);
    ChkStrum = named(new QCheckBox(QStringLiteral("Strum"), p), "ChkStrum");
    ChkStrum->setGeometry(232, 54, 60, 18);
    connect(ChkStrum, &QCheckBox::toggled, this, [this](bool on) { engine.setStrum(on); });
    LblStrum = slider(p, "LblStrum", Qt::Horizontal, QRect(294, 56, 80, 16));
    Text1 = textBox(p, "Text1", QStringLiteral("1"), QRect(378, 52, 30, 20));
    label(p, "LblOctCap", QStringLiteral("Octave"), QRect(420, 4, 60, 16));
    LblOct = slider(p, "LblOct", Qt::Horizontal, QRect(420, 20, 110, 16));
    LblOct->setThumbFraction(0.5);
    lblVolume->setThumbFraction(1.0);
    connect(Text4, &QLineEdit::textChanged, this, [this](const QString& t) { engine.setChordType(t); });
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString& t) { engine.setStrumDelay(t); });
}

void FrmSynth::buildSound2Page()
{
    QWidget* p = Picture4;
    const char* caps[4] = {"Pan", "Rev", "Cho", "Mod"};
    ValueSlider** tracks[4] = {&LblPan, &LblReverb, &LblChorus, &LblMod};
    QLabel** values[4] = {&LPan, &LReverb, &LChorus, &LMod};
    const char* names[4] = {"LblPan", "LblReverb", "LblChorus", "LblMod"};
    const char* vnames[4] = {"LPan", "LReverb", "LChorus", "LMod"};
    const char* design[4] = {"00", "000", "000", "000"};
    for (int i = 0; i < 4; ++i) {
        label(p, "cap", QString::fromLatin1(caps[i]), QRect(6 + i * 44, 2, 40, 14));
        *tracks[i] = slider(p, names[i], Qt::Vertical, QRect(10 + i * 44, 16, 16, 44));
        *values[i] = label(p, vnames[i], QString::fromLatin1(design[i]), QRect(6 + i * 44, 60, 40, 14));
    }
    LblPan->setThumbFraction(0.5);
    chkRunning = named(new QCheckBox(QStringLiteral("Metronome"), p), "chkRunning");
    chkRunning->setToolTip(QStringLiteral("Metronome On/Off"));
    chkRunning->setGeometry(190, 4, 100, 18);
    Check9 = named(new QCheckBox(QStringLiteral("Tone"), p), "Check9");
    Check9->setGeometry(292, 4, 60, 18);
    const char* beats[5] = {"30", "60", "120", "180", "240"};
    for (int i = 0; i < 5; ++i) {
        auto* o = new QRadioButton(QString::fromLatin1(beats[i]), p);
        o->setObjectName(QStringLiteral("Optbeat%1").arg(i));
        if (i < 4) o->setToolTip(QStringLiteral("%1 beats per minute").arg(QString::fromLatin1(beats[i])));
        o->setGeometry(190 + i * 48, 26, 48, 18);
        Optbeat[size_t(i)] = o;
    }
    Optbeat[2]->setChecked(true);
    LblBeats = slider(p, "LblBeats", Qt::Horizontal, QRect(190, 52, 140, 16));
    LblBeats->setThumbOffset(140 * 120 / 300 - LblBeats->thumbLength());
    txtValue = textBox(p, "txtValue", QStringLiteral("120"), QRect(334, 48, 40, 20));
    Picmetro = panel(p, "Picmetro", QColor(0x20, 0x20, 0x20));
    Picmetro->setGeometry(384, 48, 92, 22);
    Picmetro->hide();
    const char* lit[4] = {"65280", "255", "255", "255"};
    for (int i = 0; i < 4; ++i) {
        auto* b = label(Picmetro, "pctBeat", QString(), QRect(4 + i * 22, 4, 18, 14));
        b->setObjectName(QStringLiteral("pctBeat%1").arg(i));
        b->setProperty("Tag", QString::fromLatin1(lit[i]));
        b->setAutoFillBackground(true);
        pctBeat[size_t(i)] = b;
    }
    connect(chkRunning, &QCheckBox::toggled, this, [this] { chkRunning_Click(); });
    for (int i = 0; i < 5; ++i)
        connect(Optbeat[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) { if (on) Optbeat_Click(i); });
    cMetronome1.onBeat = [this](int Beat) { cMetronome1_onBeat(Beat); };
}

void FrmSynth::wireSliders()
{
    // Channel sound (the engine owns their values).
    LblCh->onMoved = [this](double p) { engine.channelSliderMoved(p); };
    LblCh->onReset = [this] { LblCh->setThumbOffset(0); engine.channelSliderReset(); };
    lblVolume->onMoved = [this](double p) { engine.volumeSliderMoved(p); };
    lblVolume->onReset = [this] { lblVolume->setThumbFraction(1.0); engine.volumeSliderReset(); };
    const std::array<std::pair<ValueSlider*, KeyboardEngine::Effect>, 4> fx{
        {{LblPan, KeyboardEngine::Pan}, {LblReverb, KeyboardEngine::Reverb}, {LblChorus, KeyboardEngine::Chorus},
         {LblMod, KeyboardEngine::Modulation}}};
    for (auto [s, e] : fx) {
        ValueSlider* track = s;
        const KeyboardEngine::Effect eff = e;
        track->onMoved = [this, eff](double p) { engine.effectSliderMoved(eff, p); };
        track->onReset = [this, track, eff] {
            track->setThumbFraction(eff == KeyboardEngine::Pan ? 0.5 : 0.0);
            engine.effectSliderReset(eff);
        };
        track->onReleased = [this, eff] { engine.effectSliderReleased(eff); };
    }
    // Chord type.
    LblCrd->onMoved = [this](double p) {
        const int v = slidervalue::chordType(p);
        LblChord->setText(ShowChordName(v));
        Text4->setText(QString::number(v));
    };
    LblCrd->onReset = [this] {
        LblCrd->setThumbOffset(0);
        LblChord->setText(ShowChordName(0));
        Text4->setText(QStringLiteral("0"));
    };
    LblCrd->onHover = [this](double X) {
        LblCrd->setToolTip(ChordTypeName(slidervalue::chordTipType(X, LblCrd->trackLength(), LblCrd->thumbLength())));
    };
    // Octave: the slider's v (0..10) shifts by v semitones; the caption shows v - 5.
    LblOct->onMoved = [this](double p) {
        const int v = slidervalue::octaveStep(p);
        SynthOctaveShift = int16_t(v);
        LblOctave->setText(QString::number(v - 5));
    };
    LblOct->onReset = [this] {
        LblOct->setThumbFraction(0.5);
        SynthOctaveShift = 0;
        LblOctave->setText(QStringLiteral("0"));
    };
    LblOct->onHover = [this](double X) {
        LblOct->setToolTip(slidervalue::octaveTip(X, LblOct->trackLength(), LblOct->thumbLength()));
    };
    // Strum delay.
    LblStrum->onMoved = [this](double p) { Text1->setText(QString::number(slidervalue::strumDelay(p))); };
    LblStrum->onReset = [this] { LblStrum->setThumbOffset(0); Text1->setText(QStringLiteral("1")); };
    // File tempo.
    LblTempo->onMoved = [this](double p) {
        Tempo = slidervalue::fileTempo(p);
        Text8->setText(QString::number(Tempo));
    };
    LblTempo->onReset = [this] {
        Text8->setText(QStringLiteral("200"));
        LblTempo->setThumbOffset(LblTempo->freeLength() * 50.0 / 125.0);
    };
    // Metronome beats.
    LblBeats->onMoved = [this](double p) { txtValue->setText(QString::number(slidervalue::beatsPerMinute(p))); };
    // Releasing the slider restarts a running metronome at the new tempo.
    LblBeats->onReleased = [this] {
        if (chkRunning->isChecked()) chkRunning_Click();
    };
    LblBeats->onReset = [this] {
        txtValue->setText(QStringLiteral("120"));
        LblBeats->setThumbOffset(LblBeats->trackLength() * 120.0 / 300.0 - LblBeats->thumbLength());
    };
    // Recorder speed and pauses run backwards; compression forwards.
    LblSpeed->onMoved = [this](double p) { Text2->setText(realText(slidervalue::playingSpeed(p))); };
    LblSpeed->onReset = [this] {
        Text2->setText(QStringLiteral("9"));
        LblSpeed->setThumbOffset(LblSpeed->freeLength() * 3.0 / 12.0 + 1);
    };
    LblPauses->onMoved = [this](double p) { Text11->setText(realText(slidervalue::pauseLength(p))); };
    LblPauses->onReset = [this] {
        Text11->setText(QStringLiteral("1"));
        LblPauses->setThumbOffset(LblPauses->freeLength());
    };
    LblFileSpeed->onMoved = [this](double p) { Text12->setText(realText(slidervalue::compression(p))); };
    LblFileSpeed->onReset = [this] {
        Text12->setText(QStringLiteral("2.5"));
        LblFileSpeed->setThumbOffset(LblFileSpeed->freeLength() * 2.5 / 7.0);
    };
}

// ---------------------------------------------------------------- life cycle

void FrmSynth::Form_Load()
{
    SynthOpen = true;
    frmsynth().install(this);
    // Songs folder (created when missing).
    const QString songs = SongsFolder();
    QDir().mkpath(songs);
    OpenFolder = SaveFolder = songs;
    // Key preview: the window sees the keys before its controls.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    // Device, channel defaults, scheme, device list, volume, instrument.
    engine.startUp();
    Picture1->setKeyPlaces(initialKeyLayout());
    // Placement.
    auto number = [](const QString& key, int fallback) {
        const QString t = GetSetting(SettingsSection, key, QString::number(fallback));
        const auto v = toInt32(Val(t));
        return v ? *v : fallback;
    };
    const int sw = screenW();
    const LoadPlace place = loadPlacement(sw, number(FormLeftKey, 100), number(FormTopKey, 200),
                                          number(FormWidthKey, sw - 200));
    if (place.moved) {
        SaveSetting(SettingsSection, FormLeftKey, QString::number(place.left));
        SaveSetting(SettingsSection, FormTopKey, QString::number(place.top));
        SaveSetting(SettingsSection, FormWidthKey, QString::number(place.width));
    }
    ShowPlayPosition = textToBool(GetSetting(SettingsSection, PlayingPositionKey, QStringLiteral("True")), true);
    // Panels: the page area starts below the window.
    const int edgeTop = Winedge[1] ? std::max(Winedge[1]->height(), 28) : 28;
    Picture6->move(Picture6->x(), edgeTop);
    const int height = loadHeightTwips(edgeTop + Picture6Height);
    // A place off every screen comes back onto the primary screen.
    const QSize size(twipsToPixels(place.width), twipsToPixels(height));
    setGeometry(QRect(StoredPlacement(FormLeftKey, FormTopKey, QPoint(twipsToPixels(place.left), twipsToPixels(place.top)),
                                      size),
                      size));
    Picture2->hide();
    ApplySkin(*this, true);
    LoadSkinButtons(*this);
    for (auto& [i, f] : faces_) setFace(i, f);
    Imgmnubak_MouseMove();
    FormActiveFlag = true;
    ResetColors();
    KeyboardDocked = textToBool(GetSetting(SettingsSection, SynthupKey, QStringLiteral("False")), false);
}

void FrmSynth::Form_Unload()
{
    if (unloaded_) return;
    unloaded_ = true;
    hide();
    // Nothing of the keyboard runs on after it: recorder, playback and
    // metronome stop before the device is silenced.
    recorder.shutDown();
    cMetronome1.StopMetronome();
    engine.shutDown();
    auto single = [](int v) { return QString::number(double(float(v)), 'g', 7); };
    SaveSetting(SettingsSection, FormLeftKey, single(pixelsToTwips(x())));
    SaveSetting(SettingsSection, FormTopKey, single(pixelsToTwips(y())));
    SaveSetting(SettingsSection, FormWidthKey, single(pixelsToTwips(width())));
    SaveSetting(SettingsSection, FormHeightKey, single(pixelsToTwips(height())));
    SynthOpen = false;
    frmsynth().forget(this);
    emit unloaded();
}

void FrmSynth::Form_Activate()
{
    FormActiveFlag = true;
    ApplySkin(*this, true);
}

void FrmSynth::Form_Deactivate()
{
    FormActiveFlag = false;
    ApplySkin(*this, true);
}

void FrmSynth::resizeEvent(QResizeEvent* e)
{
    SkinnedWindow::resizeEvent(e);
    Form_Resize();
}

void FrmSynth::Form_Resize()
{
    if (!isVisible()) return;
    // A size change made by the layout itself (skin, pull-up) lays out once
    // more after this pass, never inside it.
    if (inLayout_) return;
    inLayout_ = true;
    ++layoutRuns_;
    const int eL = Winedge[7] ? Winedge[7]->width() : 0;
    const int eR = Winedge[3] ? Winedge[3]->width() : 0;
    const int eT = Winedge[1] ? std::max(Winedge[1]->height(), 28) : 28;
    const SynthPanels P = layoutPanels(width(), eL, eR, eT);
    Picture6->setGeometry(P.Picture6);
    Picture5->setGeometry(P.Picture5);
    Picture1->setGeometry(P.Picture1);
    Picture2->setGeometry(P.Picture2);
    Image1->resize(P.Image1Width, Image1->height());
    for (QWidget* pg : {Picture4, Picture17, Picture16, Picture19}) pg->setGeometry(P.page);
    // Panic bar and toolbar strip follow the width of the top panel.
    const int stripW = 5 * 28 + 4;
    PB2->setGeometry(std::max(440, P.Picture6.width() - stripW - 4), 0, stripW, 23);
    const int barLeft = LblOctave->x() + 150;
    Label4->setGeometry(barLeft, 26, std::max(40, P.Picture6.width() - barLeft - 4), 22);
    // Keys.
    Picture1->setKeyPlaces(layoutKeys(pixelsToTwips(P.Picture1.width()), P.Picture1.height()));
    ApplySkin(*this, true);
    ArrangeTitleBar(*this, SkinType);
    const int top = pulledUpTop(screenH(), pixelsToTwips(height()), pixelsToTwips(y()));
    if (top != pixelsToTwips(y())) move(x(), twipsToPixels(top));
    inLayout_ = false;
}

void FrmSynth::Command3_Click()
{
    const PageAreaToggle t = togglePageArea(Picture2->y(), height());
    resize(width(), twipsToPixels(t.heightTwips));
    Picture2->setVisible(t.shown);
    Form_Resize();
    FormActiveFlag = true;
}

void FrmSynth::showToolPage(int Page)
{
    QWidget* pages[5] = {nullptr, Picture16, Picture17, Picture19, Picture4};
    if (Page < 1 || Page > 4) return;
    resize(width(), twipsToPixels((Picture2->y() + Picture2->height() + 10) * 15));
    Picture2->show();
    pages[Page]->raise();
    frontPage_ = pages[Page];
    Form_Resize();
}

void FrmSynth::ResetColors()
{
    // Between beats the first lamp is dark green, the others dark red.
    for (size_t i = 0; i < pctBeat.size(); ++i) {
        QPalette pal = pctBeat[i]->palette();
        pal.setColor(QPalette::Window, vbColour(i == 0 ? 0x8000 : 0x80));
        pctBeat[i]->setPalette(pal);
    }
}

void FrmSynth::closeEvent(QCloseEvent* e)
{
    Form_Unload();
    e->accept();
}

void FrmSynth::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) Form_Activate();
        else Form_Deactivate();
    }
    SkinnedWindow::changeEvent(e);
}

// ---------------------------------------------------------------- PC keys

void FrmSynth::keyPressEvent(QKeyEvent* e)
{
    if (engine.editing()) {
        // Text typed into a text box of the window is that box's alone.
        QWidget* f = focusWidget();
        if (!qobject_cast<QLineEdit*>(f) && !qobject_cast<QComboBox*>(f)) editKeyTyped(*e);
        return;
    }
    const PcKeyEvent k = PcKeyEvent::from(*e);
    engine.Form_KeyDown(k);
    if (!k.text.isEmpty()) engine.Form_KeyPress(k.text.at(0));
    // A recording waiting for its first PC key starts sampling now, with the
    // row this key wrote.
    if (engine.PcKeyDown != 0) recorder.pcKeyDown();
}

void FrmSynth::keyReleaseEvent(QKeyEvent* e) { engine.Form_KeyUp(PcKeyEvent::from(*e)); }

void FrmSynth::focusOutEvent(QFocusEvent* e)
{
    SkinnedWindow::focusOutEvent(e);
}

// ---------------------------------------------------------------- panels

bool FrmSynth::somethingSounds() const
{
    for (int i = 0; i < KeyCount; ++i)
        if (engine.keyHeld(i)) return true;
    return engine.pendingStrumTones() > 0;
}

void FrmSynth::quietPanel(void (KeyboardEngine::*panicOf)())
{
    // Only a held key can still sound: the device is reset when one does,
    // else only the bar's colour changes.
    if (somethingSounds()) (engine.*panicOf)();
    else setPanicBarTextColour(KeyboardEngine::PanicBarRest);
}

void FrmSynth::Picture5_MouseMove()
{
    if (!overFrame_) {
        overFrame_ = true;
        if (somethingSounds()) {
            midiOutReset(hMidiOut);
            engine.releaseAllKeys();
            engine.ResetKeyColors();
        }
    }
    setFocus();
}

// ---------------------------------------------------------------- toolbar

FrmSynth::Face FrmSynth::face(int Index) const
{
    auto it = faces_.find(Index);
    return it == faces_.end() ? Face::Normal : it->second;
}

void FrmSynth::setFace(int Index, Face f)
{
    auto it = faces_.find(Index);
    if (it == faces_.end()) return;
    it->second = f;
    QLabel* b = btn(Index);
    QLabel* tmpl = f == Face::Normal ? btn(0) : f == Face::Hover ? Btnup : Btndn;
    if (b && tmpl) b->setPixmap(tmpl->pixmap());
}

void FrmSynth::setToolbarEnabled(int from, int to, bool on)
{
    for (int i = from; i <= to; ++i)
        if (auto it = Lb1.find(i); it != Lb1.end()) it->second->setEnabled(on);
}

void FrmSynth::Lb1_Click(int Index)
{
    pressWithoutClick_ = 0;
    if (IsBusy) return;
    switch (Index) {
    case 1: engine.Command1_Click(); break;
    case 2: engine.Command6_Click(); break;
    case 3: CmdEd_Click(); break;
    case 4:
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
    case 10: case 13: midiOutReset(hMidiOut); engine.ResetKeyColors(); break;
    case 11: Command3_Click(); break;
    case 12: Record().load().showForKeyboard(this); break;
    case 14: openHelp(); break;
    case 15: {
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
    pressWithoutClick_ = Index;
    faceBeforePress_ = face(Index);
    setFace(Index, Face::Pressed);
    if (QLabel* i = Ipic.count(Index) ? Ipic[Index] : nullptr) i->move(i->pos() + QPoint(1, 1));
    LastHintIndex = 0;
}

void FrmSynth::Lb1_MouseUp(int Index)
{
    if (QLabel* i = Ipic.count(Index) ? Ipic[Index] : nullptr) i->move(i->pos() - QPoint(1, 1));
    Timer1->start();
}

void FrmSynth::Lb1_MouseMove(int Index, int Button)
{
    if (IsPlaying || Button != 0 || Index == LastHintIndex) return;
    if (Index >= 4 && Index <= 9) {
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
        setFace(Index, faceBeforePress_ == Face::Pressed ? Face::Pressed : Face::Normal);
    }
    const bool recorder = Index >= 4 && Index <= 9;
    if (face(Index) == Face::Hover || (!recorder && face(Index) == Face::Pressed)) setFace(Index, Face::Normal);
    if (LastHintIndex == Index) LastHintIndex = 0;
    TipText.clear();
    TipShowing = false;
}

void FrmSynth::Timer1_Timer()
{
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

void FrmSynth::Btnbc_MouseMove()
{
    TipText.clear();
    Timer1->start();
}

void FrmSynth::Lmnu_MouseDown(int Index)
{
    if (Index < 1 || Index > 7) return;
    QLabel* l = Lmnu[size_t(Index)];
    l->move(l->x() + 1, 4);
    const QPixmap dn = frmskins().picture(QStringLiteral("mnuBtndn"));
    if (!dn.isNull()) mnuBtn[size_t(Index)]->setPixmap(dn);
    mnuBtn[size_t(Index)]->setButtonState(MouseLabel::ButtonState::Down);
    Lmnu_Click(Index);
}

void FrmSynth::Lmnu_MouseMove(int Index, int Button)
{
    if (Button != 0 || Index < 1 || Index > 7) return;
    const QPixmap up = frmskins().picture(QStringLiteral("mnuBtnup"));
    const QPixmap normal = frmskins().picture(QStringLiteral("mnuBtnnormal"));
    if (!up.isNull()) mnuBtn[size_t(Index)]->setPixmap(up);
    mnuBtn[size_t(Index)]->setButtonState(MouseLabel::ButtonState::Up);
    for (int n : {Index - 1, Index + 1}) {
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
        if (popupMenu) popupMenu(Index + 3);
        break;
    default: break;
    }
    if (unloadMenuHolder) unloadMenuHolder();
}

void FrmSynth::mnuDockKeyboard_Click()
{
    KeyboardDocked = !KeyboardDocked;
    SaveSetting(SettingsSection, SynthupKey, boolText(KeyboardDocked));
}

void FrmSynth::mnuClose_Click() { close(); }

void FrmSynth::openHelp()
{
    // The program's folder names the file; the process's working folder stays.
    ShowHelpTopic(joinPath(ProgramFolder(), QStringLiteral("melvora.chm")));
}

// ---------------------------------------------------------------- chrome

void FrmSynth::imgTitleClose_Click() { close(); }
void FrmSynth::imgTitleHelp_Click() { openHelp(); }
void FrmSynth::imgTitleMaximize_Click() { setWindowState(Qt::WindowNoState); }
void FrmSynth::imgTitleMinimize_Click() { setWindowState(Qt::WindowMinimized); }

void FrmSynth::Winedge_MouseDown(int)
{
    const QPoint p = QCursor::pos();
    GripStart = {p.x(), p.y()};
    DragForm(*this);
}

void FrmSynth::Resizer_MouseDown(int)
{
    raise();
    const QPoint p = QCursor::pos();
    GripStart = {p.x(), p.y()};
}

void FrmSynth::Resizer_MouseUp(int Index)
{
    if (Index != 0 && Index != 1) return;
    const QPoint p = QCursor::pos();
    GripEnd = {p.x(), p.y()};
    ResizeFromGrip(*this, GripStart, GripEnd, Index);
}

void FrmSynth::Resizer_MouseMove(int)
{
    if (KeyboardDocked) {
        QRect c;
        if (composerGeometryTwips) c = composerGeometryTwips();
        else if (QWidget* w = composerWidget())
            c = QRect(pixelsToTwips(w->x()), pixelsToTwips(w->y()), pixelsToTwips(w->width()), pixelsToTwips(w->height()));
        if (c.isValid()) {
            const DockPlace d = dockPlacement(screenH(), c, heightTwips());
            if (d.kind == DockPlace::TopOnly) moveTopTwips(d.top);
            else moveTwips(d.left, d.top, d.width);
        }
    }
    YieldIfInput();
}

bool FrmSynth::eventFilter(QObject* o, QEvent* e)
{
    const QEvent::Type t = e->type();
    // Key preview: every key reaches the keyboard first; text boxes and the
    // device box still get theirs.
    if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
        auto* ke = static_cast<QKeyEvent*>(e);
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
        if (Picture1->keyAtPixel(me->position()) >= 0) overBare_ = false;
        return false;
    }
    if (o == Image1) {
        if (t == QEvent::MouseMove && !overImage1_) {
            overImage1_ = true;
            quietPanel(&KeyboardEngine::Image1_MouseMove);
        } else if (t == QEvent::Leave) overImage1_ = false;
        return false;
    }
    if (o == PB2 && t == QEvent::MouseMove) { PB2_MouseMove(); return false; }
    for (QWidget* pg : {Picture16, Picture17, Picture19, Picture4})
        if (o == pg && t == QEvent::MouseMove) { Image4_MouseMove(); return false; }
    for (const auto& [i, cell] : Btnbc)
        if (o == cell && t == QEvent::MouseMove) { Btnbc_MouseMove(); return false; }
    // Title bar images: press shifts, release shifts back, click acts.
    struct TitleImage { QLabel* img; void (FrmSynth::*click)(); };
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
            if (ti.img->rect().contains(me->position().toPoint())) (this->*ti.click)();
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

// ---------------------------------------------------------------- SynthWindow

void FrmSynth::showOwnedByComposer()
{
    if (QWidget* owner = composerWidget()) {
        if (parentWidget() != owner) {
            const QPoint at = pos();
            setParent(owner, windowFlags() | Qt::Window);
            move(at);
        }
    }
    show();
    raise();
    Form_Resize();
    if (QWidget* owner = composerWidget()) owner->show();
}

void FrmSynth::SetFocus()
{
    activateWindow();
    setFocus();
}

void FrmSynth::selectOptChord(int ChordType)
{
    if (ChordType < 0 || ChordType > 10) return;
    const QSignalBlocker b(optChord[size_t(ChordType)]);
    optChord[size_t(ChordType)]->setChecked(true);
}

int FrmSynth::heightTwips() const { return pixelsToTwips(height()); }

void FrmSynth::moveTwips(int left, int top, int w)
{
    setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(w), height());
}

void FrmSynth::moveTopTwips(int top) { move(x(), twipsToPixels(top)); }

// ---------------------------------------------------------------- KeyboardDisplay

void FrmSynth::showKeyHeld(int Key, bool Held) { Picture1->setHeld(Key, Held); }
void FrmSynth::setKeyText(int Key, const QString& Text) { Picture1->setLabel(Key, Text); }
void FrmSynth::setKeyRowText(const QString& Text) { Text7->setText(Text); }
void FrmSynth::setSpaceCaption(const QString& Text) { Label5->setText(Text); }

void FrmSynth::setModeSwitches(bool a, bool b, bool c)
{
    const QSignalBlocker b1(Check10), b2(Check2), b3(Check8);
    Check10->setChecked(a);
    Check2->setChecked(b);
    Check8->setChecked(c);
}

void FrmSynth::setOctaveCaption(const QString& Text)
{
    LblOctave->setText(Text);
    // The octave buttons show the shift the keys play with; it outlives the
    // window, so a reopened window selects the button of the shift in force
    // (none when the slider left a shift of whole semitones between octaves).
    const int shift = SynthOctaveShift;
    const int index = shift % 12 == 0 ? shift / 12 + 2 : -1;
    for (int i = 0; i < 6; ++i) {
        QRadioButton* o = Option5[size_t(i)];
        if (!o || o->isChecked() == (i == index)) continue;
        o->setAutoExclusive(false);
        o->setChecked(i == index);
        o->setAutoExclusive(true);
    }
}

void FrmSynth::setPanicBarTextColour(uint32_t Colour)
{
    panicColour_ = Colour;
    QPalette pal = Label4->palette();
    pal.setColor(QPalette::Window, QColor(0x23, 0x67, 0xCD));
    pal.setColor(QPalette::WindowText, vbColour(Colour));
    Label4->setPalette(pal);
}

void FrmSynth::setSchemeCaption(const QString& Text) { Label3->setText(Text); }
void FrmSynth::setChannelCaption(const QString& Text) { LblChannel->setText(Text); }
void FrmSynth::setVolumeCaption(const QString& Text) { Label11->setText(Text); }
void FrmSynth::setInstrumentCaption(const QString& Text) { LblInstrument->setText(Text); }

void FrmSynth::setEffectCaptions(const QString& Pan, const QString& Reverb, const QString& Chorus, const QString& Modulation)
{
    LPan->setText(Pan);
    LReverb->setText(Reverb);
    LChorus->setText(Chorus);
    LMod->setText(Modulation);
}

void FrmSynth::setDeviceList(const QStringList& Entries, int Current)
{
    const QSignalBlocker b(Combo1);
    Combo1->clear();
    Combo1->addItems(Entries);
    Combo1->setCurrentIndex(Current);
}

void FrmSynth::setDeviceIndex(int Current)
{
    const QSignalBlocker b(Combo1);
    Combo1->setCurrentIndex(Current);
}

// ---------------------------------------------------------------- creator

// Opening and closing the keyboard hold the UI thread (which also sends the
// song the composer plays) only briefly: the window an opening loads is one
// built ahead while the program idles, a part per turn of the event loop,
// and a closed window is taken apart a panel per turn. Each opening still
// gets a fresh window, loaded when it opens.
namespace {

// The first spare is built once the program has settled with the composer shown.
constexpr int SpareRetryMs = 2000;

struct Spare {
    QPointer<FrmSynth> window;
    int polished = 0;
};

Spare& spare()
{
    static Spare s;
    return s;
}

bool composerShown()
{
    if (!composerWindow().loaded()) return false;
    auto* w = dynamic_cast<QWidget*>(&composerWindow().get());
    return w && w->isVisible();
}

void buildSpareStep()
{
    Spare& s = spare();
    FrmSynth* w = s.window;
    if (!w) return;
    if (!w->built()) w->buildNextPart();
    else if (s.polished < FrmSynth::ReadyParts) w->readyPart(s.polished++);
    else return;
    QTimer::singleShot(0, w, buildSpareStep);
}

void startSpare()
{
    if (spare().window || QCoreApplication::closingDown()) return;
    if (!composerShown()) {
        QTimer::singleShot(SpareRetryMs, qApp, startSpare);
        return;
    }
    prepareNextKeyboard();
}

// A closed keyboard is deleted once control is back in the event loop, as a
// deferred delete would delete it (whoever follows its end, such as a studio
// it owned, hears of it then), but its pages and panels are put aside first
// and deleted one per turn; then the next keyboard is built.
void deleteOnePerTurn(QList<QPointer<QWidget>> parts)
{
    while (!parts.isEmpty() && parts.front().isNull()) parts.pop_front();
    if (parts.isEmpty()) {
        QTimer::singleShot(0, qApp, startSpare);
        return;
    }
    delete parts.takeFirst().data();
    QTimer::singleShot(0, qApp, [parts] { deleteOnePerTurn(parts); });
}

void takeApart(QPointer<FrmSynth> w)
{
    if (!w) return;
    auto* aside = new QWidget;
    QList<QPointer<QWidget>> parts{w->Picture16, w->Picture17, w->Picture19, w->Picture4};
    for (QWidget* panel : {w->Picture2, w->Picture6, w->Picture5}) {
        panel->setParent(aside);
        parts << panel;
    }
    parts << aside;
    delete w.data();
    QTimer::singleShot(0, qApp, [parts] { deleteOnePerTurn(parts); });
}

void takeApartLater(FrmSynth* w)
{
    w->Timer1->stop();
    // Begun once control is back in the event loop: a close from a handler
    // inside a loop of the window (its take playback) must not pull the
    // window from under it.
    auto* start = new QObject;
    QObject::connect(start, &QObject::destroyed, w, [p = QPointer<FrmSynth>(w)] { takeApart(p); });
    start->deleteLater();
}

} // namespace

void prepareNextKeyboard()
{
    Spare& s = spare();
    if (s.window) return;
    s.window = new FrmSynth(FrmSynth::InParts{});
    s.polished = 0;
    QTimer::singleShot(0, s.window.data(), buildSpareStep);
}

bool nextKeyboardReady()
{
    const Spare& s = spare();
    return s.window && s.window->built() && s.polished >= FrmSynth::ReadyParts;
}

void registerKeyboardWindow()
{
    frmsynth().setCreator([] {
        Spare& s = spare();
        FrmSynth* w = s.window;
        s.window = nullptr;
        if (!w) w = new FrmSynth();
        while (!w->built()) w->buildNextPart();
        QObject::connect(w, &FrmSynth::unloaded, w, [w] { takeApartLater(w); });
        w->Form_Load();
    });
    if (QCoreApplication::instance()) QTimer::singleShot(SpareRetryMs, qApp, startSpare);
}

} // namespace melvora
