// The keyboard window's construction: the bare window, then its parts top
// down, each after the part that holds it (chrome, top panel with the menu
// bar and playing modes, toolbar, the page area and its four pages "Setup",
// "Compose", "Sound 1", "Sound 2"), the value sliders' wiring, and the
// readying of a window built ahead.
#include "synth/synthwindow.h"

#include "composer/menuholder.h"
#include "framework/controls.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "song/chords.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "synth/slidervalues.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace melvora {

namespace {

// Hands back the pointer it was given, with its own type, so a widget can be made, named and
// stored in one expression. The name is read as Latin-1, so keep it to plain characters.
template <typename T>
T* named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Places by fixed pixels in the parent's coordinates; no layout is involved. The parent owns the
// label, so a caller with a fixed caption may drop the returned pointer.
QLabel* label(QWidget* parent, const char* name, const QString& text, QRect r)
{
    auto* l = named(new QLabel(text, parent), name);
    l->setGeometry(r);
    return l;
}

// The text goes in through the constructor, before a caller can connect to the box, so a starting
// text never sets off a change handler.
QLineEdit* textBox(QWidget* parent, const char* name, const QString& text, QRect r, const QString& tip = QString())
{
    auto* t = named(new QLineEdit(text, parent), name);
    t->setGeometry(r);
    t->setToolTip(tip);
    return t;
}

// Knows nothing of the value the slider stands for. Thumb positions are set by the page builders,
// and the handlers in wireSliders turn a position into a value.
ValueSlider* slider(QWidget* parent, const char* name, Qt::Orientation o, QRect r)
{
    auto* s = named(new ValueSlider(o, parent), name);
    s->setGeometry(r);
    return s;
}

// Decimal text of a real value as a text box shows it ("2.5", "13", "7.25").
QString realText(double v) { return QString::number(v, 'g', 7); }

// Icons of the toolbar buttons: our own small glyphs.
QPixmap toolbarIcon(int Index, const QColor& ink)
{
    QPixmap pm(16, 16);
    // A new pixmap holds undefined pixels, so it must be cleared before the painter starts.
    // Transparent, because the icon lies over the button's face, which has to show around the
    // glyph.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.5));
    // The ink is both pen and fill by default; a case that wants an outline or a fixed colour
    // overrides it for itself.
    p.setBrush(ink);
    switch (Index) {
    case 1: p.setBrush(QColor(0xE8, 0xC0, 0x50)); p.drawRect(2, 5, 12, 8); p.drawRect(2, 3, 5, 2); break;
    // Buttons 2 and 5 share one glyph.
    case 2: case 5: p.setBrush(QColor(0x50, 0x70, 0xC0)); p.drawRect(2, 2, 12, 12); p.setBrush(Qt::white); p.drawRect(5, 3, 6, 4); break;
    case 3: p.drawLine(3, 13, 13, 3); p.drawLine(3, 13, 5, 13); break;
    case 4: p.setBrush(QColor(0xD0, 0x20, 0x20)); p.setPen(Qt::NoPen); p.drawEllipse(3, 3, 10, 10); break;
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from the right. This starts at
    // 30 degrees and sweeps 300, so a gap of 60 degrees stays open at the right, from 330 to 30.
    case 6: p.setBrush(Qt::NoBrush); p.drawArc(3, 3, 10, 10, 30 * 16, 300 * 16); break;
    case 7: { const QPointF t[3] = {{4, 2}, {13, 8}, {4, 14}}; p.drawPolygon(t, 3); break; }
    case 8: p.drawRect(4, 3, 2, 10); p.drawRect(10, 3, 2, 10); break;
    case 9: p.drawRect(4, 4, 8, 8); break;
    case 11: p.setBrush(Qt::NoBrush); p.drawRect(2, 3, 12, 10); p.drawLine(2, 7, 14, 7); break;
    case 12: p.setBrush(Qt::NoBrush); p.drawEllipse(2, 2, 12, 12); p.setBrush(ink); p.drawEllipse(6, 6, 4, 4); break;
    case 13: p.drawLine(3, 3, 13, 13); p.drawLine(13, 3, 3, 13); break;
    case 14: p.setFont(QFont(QStringLiteral("Sans"), 10, QFont::Bold)); p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?")); break;
    case 15: p.setPen(QPen(QColor(0xB0, 0x10, 0x10), 2)); p.drawLine(4, 4, 12, 12); p.drawLine(12, 4, 4, 12); break;
    // An index without a glyph, such as 10, gives a fully transparent icon. The toolbar builders
    // place 1 to 9 and 11 to 15, so none of their buttons ends up here.
    default: break;
    }
    return pm;
}

} // namespace

// Builds the bare window first, then runs the steps one after another until built() says they are
// done, so the caller gets a finished window. The InParts constructor leaves those steps to its
// caller, who can spread them out.
FrmSynth::FrmSynth() : FrmSynth(InParts{})
{
    while (!built()) buildNextPart();
}

// Sets up the bare window alone. The panels, labels and sliders come into being in buildNextPart,
// so nothing that reaches for them may run before the step that makes them.
FrmSynth::FrmSynth(InParts) : SkinnedWindow(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmsynth"));
    // Closing must leave the object alive, with its parts and their state, so that it can be shown
    // again.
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
        // The holder is fetched anew for each command. It is unloaded after use, so a reference
        // kept from an earlier call could point to a holder that is gone. Numbers other than 8, 9
        // and 10 run nothing.
        MenuHolder& m = Frmmenu();
        if (Command == 8) m.Command8_Click();
        else if (Command == 9) m.Command9_Click();
        else if (Command == 10) m.Command10_Click();
    };
    unloadMenuHolder = [] { unloadFrmmenu(); };
}

// Does one step per call and moves the counter on before the step's code runs. Steps 0 to 8 do
// work: 0 makes the chrome, 4 the Setup page, 8 the final wiring. Further calls change nothing but
// the counter.
void FrmSynth::buildNextPart()
{
    // Top down, each part after the one that holds it: chrome, top panel,
    // toolbar, the page area and its four pages, the sliders' wiring. A spare
    // built ahead also gets its style polish here, a part at a time, instead
    // of at its first show.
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
        // Of sibling widgets the one made last lies on top, which here is Picture4. The Setup page
        // is therefore raised once the four exist, and frontPage_ is set with it so that the
        // record matches what is seen.
        Picture16->raise();
        frontPage_ = Picture16;
        // Comes last because the handlers reach across parts: the octave slider on Picture19
        // writes LblOctave in the top panel, for example. It also means that thumbs placed by the
        // page builders cannot set off a handler.
        wireSliders();
        break;
    default: break;
    }
}

// Takes one piece of work per call, chosen by Part: 0 to 5 are the six panels in the array, 6 is
// the owner, the native window and the remaining children, and from 7 on come the DrawnBands
// bands. The panels must have been built, since their pointers are used unchecked.
void FrmSynth::readyPart(int Part)
{
    // Style polish, and the part drawn once off screen: the fonts' glyphs
    // and the style's pictures are cached before the first show draws them
    // all at once.
    QWidget* parts[] = {Picture6, Picture5, Picture16, Picture17, Picture19, Picture4};
    const auto draw = [](QWidget* w) {
        // isHidden is true for a widget hidden on purpose, whereas isVisible would be false for
        // everything in a window not yet shown. An empty size is skipped because no image can be
        // made for it.
        if (w->isHidden() || w->size().isEmpty()) return;
        QImage picture(w->size(), QImage::Format_ARGB32_Premultiplied);
        w->render(&picture);
    };
    if (Part >= 0 && Part < int(std::size(parts))) {
        parts[Part]->ensurePolished();
        draw(parts[Part]);
        return;
    }
    if (Part == int(std::size(parts))) {
        // Owned by the composer and given its window now, as the first show
        // would do it (a new owner means a new native window).
        if (QWidget* owner = composerWidget(); owner && parentWidget() != owner) {
            // setParent puts a window back to the origin, so its position is kept here and
            // restored afterwards.
            const QPoint at = pos();
            // The flags must be passed along: setParent without them would turn the window into a
            // plain child embedded in the composer.
            setParent(owner, windowFlags() | Qt::Window);
            move(at);
        }
        CreateNativeWindow(*this);
        ensurePolished();
        // Covers the window's direct children that steps 0 to 5 did not draw, such as those of the
        // chrome. Picture2 is left out because its four pages were already drawn one by one.
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (std::find(std::begin(parts), std::end(parts), w) == std::end(parts) && w != Picture2) draw(w);
        return;
    }
    // Then the whole window, a band at a time, as a first show draws it.
    const int band = Part - int(std::size(parts)) - 1;
    // Part 7 gives band 0. A negative Part also lands here, with a negative band, so out-of-range
    // numbers at either end do nothing.
    if (band < 0 || band >= DrawnBands) return;
    const int h = height();
    // Whole-number division can drop rows, and the extra row makes up for them. With a height of
    // 103 and, say, 4 bands, the starts are 0, 25, 51 and 77 and each band is 26 high, so the last
    // one ends exactly at row 102.
    const QRect r(0, h * band / DrawnBands, width(), h / DrawnBands + 1);
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    // The target offset equals the band's own corner, so the band lands at its true place in the
    // full-size image, and the region keeps the drawing to that band.
    render(&picture, r.topLeft(), QRegion(r));
}

// ---------------------------------------------------------------- building

void FrmSynth::buildChrome()
{
    createResizableChrome(QStringLiteral("Melvora  Keyboard"), QStringLiteral("Close"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(100);
    Timer1->stop();
    // Drops whatever was connected to the timer before, so that a timeout runs Timer1_Timer once
    // and nothing else. It must stay ahead of the connect below, which it would otherwise undo.
    disconnect(Timer1, nullptr, nullptr, nullptr);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

void FrmSynth::buildTopPanel()
{
    const QColor strip(0xD4, 0xDA, 0xE6);
    Picture6 = colouredPanel(this, "Picture6", strip);
    Picture6->setGeometry(4, 28, 700, Picture6Height);
    // Menu bar (left of the first row).
    Imgmnubak = named(new MouseLabel(Picture6), "Imgmnubak");
    // Made before the menu buttons, so it lies beneath them and gets the mouse moves that fall in
    // the gaps around them.
    Imgmnubak->setGeometry(0, 0, 440, 22);
    // Without tracking, Qt reports moves only while a mouse button is held down. The same goes for
    // the other hover areas in this window.
    Imgmnubak->setMouseTracking(true);
    Imgmnubak->onMove = [this](int, int, double, double) { Imgmnubak_MouseMove(); };
    // Slot 0 is a filler so that the index equals the menu number, 1 to 7, which the Lmnu handlers
    // receive.
    const char* menus[8] = {nullptr, "Setup", "Compose", "Sound 1", "Sound 2", "Tools", "Help", "Close"};
    for (int j = 1; j <= 7; ++j) {
        mnuBtn[size_t(j)] = new MouseLabel(Picture6);
        mnuBtn[size_t(j)]->setObjectName(QStringLiteral("mnuBtn%1").arg(j));
        mnuBtn[size_t(j)]->setLook(MouseLabel::Look::MenuButton);
        // Buttons are 58 wide at steps of 62, leaving 4 pixels between them. The seventh runs from
        // 376 to 434, still inside the 440 of Imgmnubak; an eighth would not fit.
        mnuBtn[size_t(j)]->setGeometry(4 + (j - 1) * 62, 2, 58, 18);
        auto* l = new MouseLabel(Picture6);
        l->setObjectName(QStringLiteral("Lmnu%1").arg(j));
        l->setText(QString::fromLatin1(menus[j]));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The caption is a second label over the button's face. Being made later it lies on top,
        // so it is the caption that carries the mouse handlers.
        l->setGeometry(mnuBtn[size_t(j)]->x(), 3, 58, 16);
        l->setMouseTracking(true);
        l->onDown = [this, j](int b, int, double, double) { Lmnu_MouseDown(j, b); };
        l->onMove = [this, j](int b, int, double, double) { Lmnu_MouseMove(j, b); };
        l->onUp = [this, j](int, int, double, double) { Lmnu_MouseUp(j); };
        l->onLeave = [this, j] { Lmnu_MouseLeave(j); };
        Lmnu[size_t(j)] = l;
    }
    // Second row: the playing modes, the octave buttons, the panic bar.
    Image1 = named(new MouseLabel(Picture6), "Image1");
    // Wider than the panel's starting 700, so the row stays covered if the panel grows, up to 922.
    // Made before the controls of this row, so that they lie above it.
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
    // Uses clicked, which fires for the user's clicks but not for setChecked, so code can set
    // these boxes without running the engine's handler again. Focus then goes back to the window,
    // where the computer keys are received.
    connect(Check10, &QCheckBox::clicked, this, [this](bool on) { engine.Check10_Click(on); setFocus(); });
    connect(Check2, &QCheckBox::clicked, this, [this](bool on) { engine.Check2_Click(on); setFocus(); });
    connect(Check8, &QCheckBox::clicked, this, [this](bool on) { engine.Check8_Click(on); setFocus(); });
    const char* octs[6] = {"-2", "-1", "0", "1", "2", "3"};
    x = 118;
    for (int i = 0; i < 6; ++i) {
        // Radio buttons with the same parent exclude one another by themselves, so these six need
        // no button group. A further radio button put straight on Picture6 would join them.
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
    // After the loop x is 118 + 6 * 38 = 346, so the caption starts at 350 and follows along if
    // the number or width of the buttons changes.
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

    Picture5 = colouredPanel(this, "Picture5", QColor(0x50, 0x58, 0x68));
    Picture5->setMouseTracking(true);
    Picture5->installEventFilter(this);
    Picture1 = named(new KeyBox(Picture5), "Picture1");
    Picture1->onKeyDown = [this](int k, int b, int s, double x, double y) { engine.CmdKey_MouseDown(k, b, s, x, y); };
    Picture1->onKeyUp = [this](int k, int b, int s, double x, double y) { engine.CmdKey_MouseUp(k, b, s, x, y); };
    Picture1->toolTipOf = [this](int k) { return engine.keyToolTip(k); };
    Picture1->onLabelMove = [this](int k) { NoteX_MouseMove(k); };
    Picture1->onBareMove = [this] {
        // Mouse moves come in streams; the flag lets the first one over the bare area through and
        // holds back the rest. The panel is quieted again only after overBare_ has been set back
        // to false.
        if (!overBare_) quietPanel(&KeyboardEngine::Picture1_MouseMove);
        overBare_ = true;
    };
    Picture1->installEventFilter(this);
    // The key captions are read from the engine's key map once, at this point. A later change of
    // the map has to set them again.
    for (int i = 0; i < KeyCount; ++i) Picture1->setLabel(i, engine.keyMap().text(i));
}

void FrmSynth::skinButtonsLoaded()
{
    // The icons take an ink that stands out on the loaded faces.
    const QColor ink = ButtonInk(*this);
    // Redraws the icons placed so far. Buttons placed later ask for the ink themselves in
    // placeToolbarButton, so it does not matter whether the faces load before or after a page is
    // built.
    for (auto& [i, icon] : Ipic)
        if (icon) icon->setPixmap(toolbarIcon(i, ink));
}

// Stacks three layers in a cell: the face, the icon, and a clear label that takes the mouse. The
// label must be made last to lie on top. The index i ties the layers, the handlers and the glyph
// together, so it must be used once: a second call would replace the stored pointers and leave the
// first button out of reach.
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
    // The face picture is stretched to the 26 by 22 cell whatever its own size is.
    face->setScaledContents(true);
    Btn[i] = face;
    auto* icon = new QLabel(cell);
    icon->setObjectName(QStringLiteral("Ipic%1").arg(i));
    icon->setPixmap(toolbarIcon(i, ButtonInk(*this)));
    // Centres the 16-pixel icon: (26 - 16) / 2 = 5 across and (22 - 16) / 2 = 3 down.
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
    PB2 = colouredPanel(Picture6, "PB2", QColor(0xD4, 0xDA, 0xE6));
    // Starts past the menu bar, which ends at 440, and stops where the second row begins, at 23.
    // The five buttons reach 2 + 4 * 28 + 26 = 140 of its 150 pixels.
    PB2->setGeometry(450, 0, 150, 23);
    PB2->setMouseTracking(true);
    PB2->installEventFilter(this);
    for (int i = 11; i <= 15; ++i) placeToolbarButton(i, PB2, 2 + (i - 11) * 28, 0);
}

void FrmSynth::buildPageArea()
{
    Picture2 = colouredPanel(this, "Picture2", QColor(0xC0, 0xC6, 0xD2));
    const QColor page(0xDC, 0xE0, 0xE8);
    // The four pages are siblings in one area, so bringing a page to the front is a matter of
    // stacking order. They get no geometry here.
    Picture16 = colouredPanel(Picture2, "Picture16", page);
    Picture17 = colouredPanel(Picture2, "Picture17", page);
    Picture19 = colouredPanel(Picture2, "Picture19", page);
    Picture4 = colouredPanel(Picture2, "Picture4", page);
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
    // activated fires when the user picks an entry, not when code fills the list or sets the
    // current one, so filling the box does not select a device.
    connect(Combo1, &QComboBox::activated, this, [this](int i) { engine.Combo1_Click(i); });
    Check1 = named(new QCheckBox(QStringLiteral("Edit"), p), "Check1");
    Check1->setToolTip(QStringLiteral("Edit Keyboard setup"));
    Check1->setGeometry(390, 6, 60, 20);
    Check1->setFocusPolicy(Qt::NoFocus);
    // toggled rather than clicked, so Check1_Click also runs when code changes the box.
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
}

void FrmSynth::buildComposePage()
{
    QWidget* p = Picture17;
    P20 = colouredPanel(p, "P20", QColor(0xC8, 0xCE, 0xDA));
    P20->setGeometry(4, 4, 200, 28);
    // Buttons 4 to 9 step by 28, and the last ends at 2 + 5 * 28 + 26 = 168, inside the 200 of
    // P20.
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
    // Hidden, these boxes take no clicks. They serve as switches that code flips with setChecked,
    // which is why the connections below listen to toggled.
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
    // Connected after the boxes have their starting texts, so "13" and "10" do not run the change
    // handlers while the page is still being built.
    connect(Text11, &QLineEdit::textChanged, this, [this] { Text11_Change(); });
    connect(Text2, &QLineEdit::textChanged, this, [this] { Text2_Change(); });
    // Start places of the thumbs.
    LblSpeed->setThumbFraction(0.25);
    // The left end goes with the starting "13", just as the slider's reset pairs the right end
    // with "1".
    LblPauses->setThumbFraction(0.0);
    // 50 / 125 = 0.4 of the way, the same place the slider's reset returns to. Change both
    // together.
    LblTempo->setThumbFraction(50.0 / 125.0);
    // The thumb follows compressionInUse_, while the box beside it starts with a fixed "2.5". The
    // two agree as long as that member also starts at 2.5.
    LblFileSpeed->setThumbFraction(slidervalue::compressionFraction(compressionInUse_));
    // editingFinished comes on Return or when the box loses focus, so a half-typed number such as
    // "2." is not taken up. Setting the text from code does not raise it, so showCompression can
    // write the box without coming back here.
    connect(Text12, &QLineEdit::editingFinished, this, [this] { Text12_LostFocus(); });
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
    // The instrument's name, and the small button beside it that chooses
    // another (a double-click on the name does the same).
    LblInstrument = label(p, "LblInstrument", QStringLiteral("Nylon Guitar"), QRect(6, 44, 134, 18));
    Command5 = named(new QPushButton(QStringLiteral("..."), p), "Command5");
    Command5->setGeometry(142, 44, 22, 18);
    Command5->setToolTip(QStringLiteral("Instrument:  Click to select"));
    Command5->setFocusPolicy(Qt::NoFocus);   // the keys keep playing
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    ChkSustain = named(new QCheckBox(QStringLiteral("Hold"), p), "ChkSustain");
    ChkSustain->setGeometry(168, 44, 60, 18);
    ChkMute = named(new QCheckBox(QStringLiteral("Mute"), p), "ChkMute");
    ChkMute->setGeometry(168, 62, 60, 16);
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
        // The marks only display; the mouse passes through them. The chord type is changed through
        // the slider or Text4.
        o->setAttribute(Qt::WA_TransparentForMouseEvents);
        o->setFocusPolicy(Qt::NoFocus);
        optChord[size_t(i)] = o;
    }
    optChord[0]->setChecked(true);
    ChkStrum = named(new QCheckBox(QStringLiteral("Strum"), p), "ChkStrum");
    ChkStrum->setGeometry(232, 54, 60, 18);
    // toggled here, unlike Hold and Mute above, so the engine also hears of a change made by code.
    connect(ChkStrum, &QCheckBox::toggled, this, [this](bool on) { engine.setStrum(on); });
    LblStrum = slider(p, "LblStrum", Qt::Horizontal, QRect(294, 56, 80, 16));
    Text1 = textBox(p, "Text1", QStringLiteral("1"), QRect(378, 52, 30, 20));
    label(p, "LblOctCap", QStringLiteral("Octave"), QRect(420, 4, 60, 16));
    LblOct = slider(p, "LblOct", Qt::Horizontal, QRect(420, 20, 110, 16));
    LblOct->setThumbFraction(0.5);
    lblVolume->setThumbFraction(1.0);
    // From here on a changed text in Text4 is what tells the engine the chord type. The chord
    // slider relies on this: it writes the box and makes no engine call of its own. Setting the
    // same text again raises no signal.
    connect(Text4, &QLineEdit::textChanged, this, [this](const QString& t) { engine.setChordType(t); });
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString& t) { engine.setStrumDelay(t); });
}

void FrmSynth::buildSound2Page()
{
    QWidget* p = Picture4;
    const char* caps[4] = {"Pan", "Rev", "Cho", "Mod"};
    // Pointers to the members, so that one loop can make and store the four groups. The arrays run
    // in step: index 1 is "Rev", LblReverb and LReverb in each, so an entry must be moved in all
    // of them at once.
    ValueSlider** tracks[4] = {&LblPan, &LblReverb, &LblChorus, &LblMod};
    QLabel** values[4] = {&LPan, &LReverb, &LChorus, &LMod};
    const char* names[4] = {"LblPan", "LblReverb", "LblChorus", "LblMod"};
    const char* vnames[4] = {"LPan", "LReverb", "LChorus", "LMod"};
    const char* startTexts[4] = {"00", "000", "000", "000"};
    for (int i = 0; i < 4; ++i) {
        label(p, "cap", QString::fromLatin1(caps[i]), QRect(6 + i * 44, 2, 40, 14));
        *tracks[i] = slider(p, names[i], Qt::Vertical, QRect(10 + i * 44, 16, 16, 44));
        *values[i] = label(p, vnames[i], QString::fromLatin1(startTexts[i]), QRect(6 + i * 44, 60, 40, 14));
    }
    // Pan rests in the middle, the same 0.5 its reset restores.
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
    // Index 2 is "120", matching the text in txtValue. It is checked before the connections below
    // are made, so Optbeat_Click does not run during the build.
    Optbeat[2]->setChecked(true);
    LblBeats = slider(p, "LblBeats", Qt::Horizontal, QRect(190, 52, 140, 16));
    // 140 * 120 / 300 = 56, so the thumb's far end stands at pixel 56 of the track. The 140
    // repeats the slider's width from the line above; the reset reads trackLength() instead.
    LblBeats->setThumbOffset(140 * 120 / 300 - LblBeats->thumbLength());
    txtValue = textBox(p, "txtValue", QStringLiteral("120"), QRect(334, 48, 40, 20));
    Picmetro = colouredPanel(p, "Picmetro", QColor(0x20, 0x20, 0x20));
    Picmetro->setGeometry(384, 48, 92, 22);
    Picmetro->hide();
    const char* lit[4] = {"65280", "255", "255", "255"};
    for (int i = 0; i < 4; ++i) {
        auto* b = label(Picmetro, "pctBeat", QString(), QRect(4 + i * 22, 4, 18, 14));
        // label() gave the four boxes the same name; this replaces it with a numbered one.
        b->setObjectName(QStringLiteral("pctBeat%1").arg(i));
        b->setProperty("Tag", QString::fromLatin1(lit[i]));
        b->setAutoFillBackground(true);
        pctBeat[size_t(i)] = b;
    }
    connect(chkRunning, &QCheckBox::toggled, this, [this] { chkRunning_Click(); });
    // Picking a beat raises toggled twice, once for the button going off and once for the one
    // coming on. Acting on the second alone runs Optbeat_Click once per choice.
    for (int i = 0; i < 5; ++i)
        connect(Optbeat[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) { if (on) Optbeat_Click(i); });
    cMetronome1.onBeat = [this](int Beat) { cMetronome1_onBeat(Beat); };
}

void FrmSynth::wireSliders()
{
    // Channel sound (the engine owns their values).
    LblCh->onMoved = [this](double p) { engine.channelSliderMoved(p); };
    // A reset has two halves: the thumb is moved here and the engine is told separately. Leave out
    // either one and the slider and the sound disagree.
    LblCh->onReset = [this] { LblCh->setThumbOffset(0); engine.channelSliderReset(); };
    lblVolume->onMoved = [this](double p) { engine.volumeSliderMoved(p); };
    lblVolume->onReset = [this] { lblVolume->setThumbFraction(1.0); engine.volumeSliderReset(); };
    const std::array<std::pair<ValueSlider*, KeyboardEngine::Effect>, 4> fx{
        {{LblPan, KeyboardEngine::Pan}, {LblReverb, KeyboardEngine::Reverb}, {LblChorus, KeyboardEngine::Chorus},
         {LblMod, KeyboardEngine::Modulation}}};
    for (auto [s, e] : fx) {
        // Plain copies, because C++17 does not let a lambda capture the names of a structured
        // binding. They are captured by value, so the handlers outlive this loop.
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
        // Writing the box is what passes the type on, through the textChanged connection made in
        // buildSound1Page, so a drag and a typed number take the same path.
        Text4->setText(QString::number(v));
    };
    LblCrd->onReset = [this] {
        LblCrd->setThumbOffset(0);
        LblChord->setText(ShowChordName(0));
        Text4->setText(QStringLiteral("0"));
    };
    LblCrd->onHover = [this](double X) {
        // The tip depends on where the pointer is, so it is worked out again on each hover from
        // the pointer's place and the current track and thumb lengths.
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
        // The slider sets the song's tempo too; the setup window shows it.
        Tempo = slidervalue::fileTempo(p);
        frmsetupValues().setTempoLabel(QString::number(Tempo));
        Text8->setText(QString::number(Tempo));
    };
    LblTempo->onReset = [this] {
        Text8->setText(QStringLiteral("200"));
        // 50 / 125 is 0.4 of the thumb's free travel: with 80 pixels free, the offset is 32.
        LblTempo->setThumbOffset(LblTempo->freeLength() * 50.0 / 125.0);
    };
    // Metronome beats.
    LblBeats->onMoved = [this](double p) { txtValue->setText(QString::number(slidervalue::beatsPerMinute(p))); };
    // Releasing the slider restarts a running metronome at the new tempo.
    LblBeats->onReleased = [this] {
        // A drag changes only the number in txtValue. On release the handler is called directly,
        // since the box's state has not changed and toggled would not fire.
        if (chkRunning->isChecked()) chkRunning_Click();
    };
    LblBeats->onReset = [this] {
        txtValue->setText(QStringLiteral("120"));
        // The same place as at the start: on a track of 140 the thumb's far end comes to 56.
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
        // The full free length puts the thumb at the right end, where the value 1 belongs on this
        // backwards slider.
        LblPauses->setThumbOffset(LblPauses->freeLength());
    };
    // The thumb stands where its value lies (2.5 at a quarter of the track).
    LblFileSpeed->onMoved = [this](double p) { showCompression(slidervalue::compression(p), false); };
    LblFileSpeed->onReset = [this] { showCompression(2.5, true); };
}

// The one place in these handlers that changes the compression, so that the stored value, the text
// and, if asked, the thumb stay in step. The box shows at most 7 significant digits, while
// compressionInUse_ keeps C in full.
void FrmSynth::showCompression(double C, bool moveThumb)
{
    compressionInUse_ = C;
    Text12->setText(realText(C));
    if (moveThumb) LblFileSpeed->setThumbFraction(slidervalue::compressionFraction(C));
}

void FrmSynth::Text12_LostFocus()
{
    // The value in use goes along with the typed text. The result is written back to the box and
    // the thumb follows, so after editing both show the value that is now in use.
    showCompression(slidervalue::typedCompression(Text12->text(), compressionInUse_), true);
}

} // namespace melvora
