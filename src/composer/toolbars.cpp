/*
 * Builds the composer's toolbars, lights and rests their button faces, shows their tips and keeps
 * the widgets in step with the dispatcher's state. A click goes from a button through the window
 * to composerDispatch(), whose changed hook calls sync to copy the state back onto the widgets.
 * The number boxes send their text to form1() or into the state and may rewrite one another.
 * Hovering runs through the mouse handlers, which share the window's LastTip and the TipShowing
 * flag to decide whether a tip has to be set up again. The constructor builds first and syncs
 * last, since sync uses the widgets without checking that they exist.
 */
#include "composer/toolbars.h"

#include "composer/composerwindow.h"
#include "composer/dispatch.h"
#include "composer/tiptexts.h"
#include "composer/toolbaricons.h"
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/skinstore.h"
#include "framework/tooltip.h"
#include "song/chords.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/songstate.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <map>

namespace melvora {

namespace {

// The chord list's width: at least its built width, and room beside the
// arrow for its longest name in the list's own font and style.
int chordListWidth(QComboBox& box)
{
    // Measures with the box's own font, so the font must be set before this is called. The style
    // then adds its frame and arrow to the widest name, and 120 is the floor when the names are
    // short.
    const QFontMetrics fm(box.font());
    int text = 0;
    for (const QString& item : ComposerWindow::chordItems()) text = std::max(text, fm.horizontalAdvance(item.trimmed()));
    QStyleOptionComboBox opt;
    opt.initFrom(&box);
    opt.frame = true;
    const QSize need = box.style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(text + 4, fm.height()), &box);
    return std::max(120, need.width());
}
constexpr int FaceW = 26;
constexpr int FaceH = 22;
// One pixel more than FaceW, which leaves a gap of one pixel between neighbouring buttons.
constexpr int Pitch = 27;

// The tip icon handle of a function button's picture (registered once each).
int32_t iconHandle(int i, const QPixmap& pm)
{
    // Keyed by button number alone, so the picture passed on the first call is the one registered
    // and later ones for that number are not looked at.
    static std::map<int, int32_t> handles;
    auto it = handles.find(i);
    if (it != handles.end()) return it->second;
    const int32_t h = registerTipIcon(pm);
    handles[i] = h;
    return h;
}

QLabel* caption(QWidget* parent, const QString& text, int x, int y, int w = 60)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 18);
    return l;
}

// The text goes in through the constructor, before the builders connect textChanged, so the
// starting value sets off no handler. No validator is set: whoever receives the text has to cope
// with an empty or non-numeric one.
QLineEdit* numberBox(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* t = new QLineEdit(text, parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setGeometry(x, y, 44, 20);
    return t;
}

// Enabling and colour are separate choices: a box can be enabled and still take the application's
// button colour as its background.
void setBoxLook(QLineEdit* t, bool enabled, bool white)
{
    t->setEnabled(enabled);
    QPalette pal = t->palette();
    pal.setColor(QPalette::Base, white ? QColor(Qt::white) : QApplication::palette().color(QPalette::Button));
    t->setPalette(pal);
}
} // namespace

ComposerToolbars::ComposerToolbars(ComposerWindow& w) : QObject(&w), w_(w)
{
    build();
    // The hook captures this object, and the destructor has to clear it or the dispatcher would
    // call into a destroyed one. It is set after build so that no sync can meet half-built
    // toolbars.
    composerDispatch().changed = [this] { sync(); };
    sync();
}

ComposerToolbars::~ComposerToolbars()
{
    composerDispatch().changed = nullptr;
}

// ------------------------------------------------------------- building

void ComposerToolbars::buildButton(int i, QWidget* parent, int x, int y)
{
    // The children are stacked in the order they are made: face, icon, then a mouse label over the
    // whole cell. That last label takes the presses and clicks, so it must stay the last one
    // created.
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("Btnbc%1").arg(i));
    box->setGeometry(x, y, FaceW, FaceH);
    // Without tracking, Qt reports moves only while a mouse button is held, and hovering would
    // neither light a face nor raise a tip.
    box->setMouseTracking(true);
    Btnbc[static_cast<size_t>(i)] = box;
    auto* faceLabel = new MouseLabel(box);
    faceLabel->setObjectName(QStringLiteral("Btn%1").arg(i));
    faceLabel->setScaledContents(true);
    faceLabel->setGeometry(0, 0, FaceW, FaceH);
    faceLabel->setMouseTracking(true);
    faceLabel->onMove = [this, i](int b, int s, double x2, double y2) { Btn_MouseMove(i, b, s, x2, y2); };
    w_.Btn[i] = faceLabel;
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("Ipic%1").arg(i));
    // Centres the 16 by 16 picture in the 26 by 22 face: (26 - 16) / 2 = 5 and (22 - 16) / 2 = 3.
    // Lb1_MouseUp and Lb1_MouseLeave put the icon back with the same two numbers.
    icon->setGeometry(5, 3, 16, 16);
    icon->setPixmap(functionIcon(i));
    Ipic[static_cast<size_t>(i)] = icon;
    // Button 25 carries two pictures in the same place, the pencil in Ipic and the selection in
    // Imgdown; sync shows one and hides the other.
    if (i == 25) {
        Imgdown = new QLabel(box);
        Imgdown->setObjectName(QStringLiteral("Imgdown"));
        Imgdown->setGeometry(5, 3, 16, 16);
        Imgdown->setPixmap(functionIcon(25, false));
        Imgdown->hide();
    }
    auto* label = new MouseLabel(box);
    label->setObjectName(QStringLiteral("Lb1_%1").arg(i));
    label->setGeometry(0, 0, FaceW, FaceH);
    label->setMouseTracking(true);
    label->onDown = [this, i](int b, int s, double x2, double y2) { Lb1_MouseDown(i, b, s, x2, y2); };
    label->onMove = [this, i](int b, int s, double x2, double y2) { Lb1_MouseMove(i, b, s, x2, y2); };
    label->onUp = [this, i](int b, int s, double x2, double y2) { Lb1_MouseUp(i, b, s, x2, y2); };
    label->onClick = [this, i] { w_.Lb1_Click(i); };
    label->onLeave = [this, i] { Lb1_MouseLeave(i); };
    Lb1[static_cast<size_t>(i)] = label;
    box->installEventFilter(this);
}

void ComposerToolbars::build()
{
    // Main strip: buttons 1..17, the instrument box and chord list after them.
    for (int i = 1; i <= 17; ++i) buildButton(i, w_.PB2, 4 + (i - 1) * Pitch, 3);
    // 4 + 17 * 27 + 6 = 469, while button 17 starts at 436 and ends at 462, so the instrument box
    // stands clear of it.
    const int after = 4 + 17 * Pitch + 6;
    // Room for the longest instrument name (the box loses 26 pixels to its
    // "..." button) and for the longest chord name beside the chord list.
    w_.Text5->setGeometry(after, 3, 186, 22);
    w_.Combo3->setGeometry(after + 192, 3, chordListWidth(*w_.Combo3), 22);
    // The chord caption shows the chord list's names and, while a song
    // plays, the tones of the chord sounding ("4 note chord: 5C 5D# 5F# 5A#").
    int chordWidth = 112;
    const QFontMetrics chordFont(w_.Label7->font());
    for (const ChordType& t : ChordTable)
        for (const char* caption : {t.listCaption, t.chordCaption})
            chordWidth = std::max(chordWidth, chordFont.horizontalAdvance(QString::fromLatin1(caption)) + 6);
    // Placed from the right edge of the chord list, whose width depends on font and style.
    // QRect::right() is the last pixel inside, so adding 7 leaves 6 free pixels.
    w_.Label7->setGeometry(w_.Combo3->geometry().right() + 7, 5, chordWidth, 18);
    w_.LblNumnotes->setGeometry(w_.Label7->geometry().right() + 7, 5, 80, 18);
    // Toolbar switches on the column beside the toolbars.
    for (int i = 18; i <= 20; ++i) buildButton(i, w_.Pt1, 4, 2 + (i - 18) * Pitch);

    // Titles.
    const char* titles[3] = {"Melody Maker", "Single Note Effects", "Score Editor"};
    QWidget* hosts[3] = {w_.TB1, w_.TB2, w_.TB4};
    for (int k = 0; k < 3; ++k) {
        auto* t = new MouseLabel(hosts[k]);
        t->setObjectName(QStringLiteral("Label12_%1").arg(k));
        t->setText(QString::fromLatin1(titles[k]));
        t->setGeometry(4, 1, 140, 16);
        QFont f = t->font();
        f.setBold(true);
        t->setFont(f);
        t->setMouseTracking(true);
        t->onMove = [this, k](int b, int s, double x, double y) { Label12_MouseMove(k, b, s, x, y); };
        Label12[static_cast<size_t>(k)] = t;
    }
    // Single Note Effects: undo effects and the static note test.
    buildButton(21, w_.TB2, 150, 0);
    buildButton(22, w_.TB2, 150 + Pitch, 0);
    // Not shown to the user; sync sets its check mark from the state.
    Check4 = new QCheckBox(w_.TB2);
    Check4->setObjectName(QStringLiteral("Check4"));
    Check4->hide();

    buildMelodyMaker();
    buildEditingToolbar();
    w_.TB1->raise();
}

void ComposerToolbars::buildMelodyMaker()
{
    QWidget* tb = w_.TB1;
    const char* captions[5] = {nullptr, "Start at", "Total Length", "Cycle Length", "Notes in cycle"};
    // Addresses of the member pointers let one loop create the four groups and still fill the
    // named members. Slot 0 is empty so that the group number is also the index.
    struct Spin { MouseLabel** image; QScrollBar** bar; QLineEdit** box; const char* boxName; int max; int value; };
    Spin spins[5] = {{},
                     {&IStart1, &vcrStart, &txtStart, "txtStart", 15000, 0},
                     {&ILength, &VSLen, &Txtlen, "Txtlen", 15000, 100},
                     {&IRepeat, &VSrep, &TxtRep, "TxtRep", 1000, 16},
                     {&INotes, &VSnt, &TxtNt, "TxtNt", 1000, 16}};
    for (int k = 1; k <= 4; ++k) {
        auto* host = new QWidget(tb);
        host->setObjectName(QStringLiteral("Pback1_%1").arg(k));
        host->setGeometry(4 + (k - 1) * 120, 20, 114, 60);
        Pback1[static_cast<size_t>(k)] = host;
        caption(host, QString::fromLatin1(captions[k]), 0, 0, 110);
        auto* box = numberBox(host, spins[k].boxName, QString::number(spins[k].value), 0, 18);
        auto* bar = new QScrollBar(Qt::Horizontal, host);
        bar->setObjectName(QString::fromLatin1(spins[k].boxName) + QStringLiteral("Bar"));
        // The range has to come before the value: a new scroll bar runs from 0 to 99 and would cut
        // the length's 100 down to 99. The bar stays hidden and holds the number that
        // Spinner_MouseMove steps.
        bar->setRange(0, spins[k].max);
        bar->setValue(spins[k].value);
        bar->hide();
        auto* image = new MouseLabel(host);
        image->setObjectName(QStringLiteral("Spinner%1").arg(k));
        image->setLook(MouseLabel::Look::HSpinner);
        image->setGeometry(48, 18, 56, 20);
        image->setMouseTracking(true);
        image->setCursor(Qt::SizeHorCursor);
        image->onMove = [this, k](int b, int s, double x, double y) { Spinner_MouseMove(k, b, s, x, y); };
        *spins[k].image = image;
        *spins[k].bar = bar;
        *spins[k].box = box;
        // Boxes 1..4 take tips 5..8, since 1..4 belong to their spinners. The number travels as a
        // property that eventFilter reads back and passes to SetMelodyMakerTips.
        const int tipIndex = 4 + k;
        box->installEventFilter(this);
        box->setProperty("tipIndex", tipIndex);
    }
    // The boxes carry their numbers into the Melody Maker's values.
    connect(txtStart, &QLineEdit::textChanged, this, [this](const QString& t) {
        composerDispatch().state.txtStart = t;
        if (const auto len = form1().txtStart_Change(t, Txtlen->text())) Txtlen->setText(*len);
    });
    connect(Txtlen, &QLineEdit::textChanged, this, [](const QString& t) { form1().Txtlen_Change(t); });
    connect(TxtRep, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (const auto nt = form1().TxtRep_Change(t, TxtNt->text())) TxtNt->setText(*nt);
    });
    connect(TxtNt, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (const auto own = form1().TxtNt_Change(t, TxtRep->text())) TxtNt->setText(*own);
    });
    buildButton(23, tb, 4 + 4 * 120, 36);
    buildButton(24, tb, 4 + 4 * 120 + Pitch, 36);
}

void ComposerToolbars::buildEditingToolbar()
{
    QWidget* tb = w_.TB4;
    int x = 4;
    // The gaps are deliberate stops in the row: 30 and 31 stand in the second row beside the
    // inputs they go with, and 40 gets no button here.
    for (int i : {25, 26, 27, 28, 29, 32, 33, 34, 35, 36, 37, 38, 39, 41, 42}) {
        buildButton(i, tb, x, 18);
        x += Pitch;
    }
    // Fifteen buttons take x from 4 to 409, so the command buttons 9..17 start at 419 and follow
    // every 25 pixels, the last at 619.
    x += 10;
    for (int i = 1; i <= 17; ++i) {
        auto* b = new QToolButton(i >= 9 ? tb : w_.PB2);
        b->setObjectName(QStringLiteral("Cmd2_%1").arg(i));
        b->setIcon(commandIcon(i));
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, i] { w_.Cmd2_Click(i); });
        if (i >= 9) {
            b->setGeometry(x, 18, 24, 22);
            x += 25;
        } else {
            // Commands 1..8 are made and connected like the others, so sync and other code can
            // address the whole array by number.
            b->hide();   // the main strip's skinned buttons stand for these
        }
        Cmd2[static_cast<size_t>(i)] = b;
    }
    // Second row: insertion and duplicate inputs.
    int y = 48;
    caption(tb, QStringLiteral("Spaces"), 4, y + 1, 44);
    Txtspc = numberBox(tb, "Txtspc", QStringLiteral("1"), 48, y);
    // The button is 22 high and the boxes 20, so one pixel up centres it on the row.
    buildButton(30, tb, 96, y - 1);
    caption(tb, QStringLiteral("Notes"), 134, y + 1, 36);
    Txtnotes = numberBox(tb, "Txtnotes", QStringLiteral("100"), 170, y);
    caption(tb, QStringLiteral("Cycle"), 220, y + 1, 36);
    Txtbeats = numberBox(tb, "Txtbeats", QStringLiteral("16"), 256, y);
    caption(tb, QStringLiteral("Play"), 306, y + 1, 30);
    Txtrepeat = numberBox(tb, "Txtrepeat", QStringLiteral("16"), 336, y);
    VScroll4 = new QScrollBar(Qt::Vertical, tb);
    VScroll4->setObjectName(QStringLiteral("VScroll4"));
    VScroll4->setGeometry(381, y, 14, 20);
    VScroll4->setRange(0, 1000);
    VScroll4->setValue(16);
    // Puts the maximum at the top, so that dragging upward raises the number.
    VScroll4->setInvertedAppearance(true);
    // Both words share one place, and the second starts hidden.
    Label6[0] = caption(tb, QStringLiteral("Melody"), 402, y + 1, 46);
    Label6[1] = caption(tb, QStringLiteral("Percussion"), 402, y + 1, 70);
    Label6[1]->hide();
    Check1 = new QCheckBox(QStringLiteral("Single Note"), tb);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(452, y, 96, 20);
    Check2 = new QCheckBox(QStringLiteral("All Tracks"), tb);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check2->setToolTip(QStringLiteral("Edit All Tracks"));
    Check2->setGeometry(550, y, 90, 20);
    Check5 = new QCheckBox(QStringLiteral("Melody"), tb);
    Check5->setObjectName(QStringLiteral("Check5"));
    Check5->setChecked(true);
    Check5->setGeometry(642, y, 70, 20);
    buildButton(31, tb, 714, y - 1);

    connect(Txtspc, &QLineEdit::textChanged, this, [](const QString& t) { composerDispatch().state.Txtspc = t; });
    connect(Txtnotes, &QLineEdit::textChanged, this, [](const QString& t) { form1().Txtnotes_Change(t); });
    connect(Txtbeats, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (const auto r = form1().Txtbeats_Change(t, Txtrepeat->text())) Txtrepeat->setText(*r);
    });
    connect(Txtrepeat, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (const auto own = form1().Txtrepeat_Change(t, Txtbeats->text())) Txtrepeat->setText(*own);
    });
    // A scrolled number goes through the box, whose textChanged handler then treats it just like a
    // typed one.
    connect(VScroll4, &QScrollBar::valueChanged, this, [this](int v) { Txtrepeat->setText(QString::number(v)); });
    // These toggles write straight into the state without calling the changed hook, so a check
    // mark set by sync does not start another sync.
    connect(Check2, &QCheckBox::toggled, this, [](bool on) { composerDispatch().state.Check2 = on; });
    connect(Check5, &QCheckBox::toggled, this, [](bool on) { composerDispatch().state.Check5 = on; });
}

// ------------------------------------------------------------- faces

void ComposerToolbars::setFace(int i, int f)
{
    QLabel* faceLabel = w_.btn(i);
    // Lb1_MouseMove asks for the numbers on either side of a button, so 0 and 43 do arrive.
    // Turning 0 away matters doubly: btn(0) holds the plain face that the next line copies from.
    if (i < 1 || i > 42 || !faceLabel) return;   // neighbours that do not exist are skipped
    const QLabel* source = f == ToolbarFace::Raised ? w_.Btnup : f == ToolbarFace::Pressed ? w_.Btndn : w_.btn(0);
    faceLabel->setPixmap(source ? source->pixmap() : QPixmap());
    // Remembered because the mouse handlers and sync decide by the face last set, not by the
    // picture.
    faces_[static_cast<size_t>(i)] = f;
}

// Returns the buttons to the plain face, apart from `spare`, the one that may keep its look; a
// number outside 1..42 spares none.
void ComposerToolbars::restFaces(int spare)
{
    for (int i = 1; i <= 42; ++i)
        if (i != spare) setFace(i, ToolbarFace::Normal);
    // Put back after the loop, which has just rested button 22 although the static note test may
    // still be on.
    if (composerDispatch().state.btn22Pressed) setFace(22, ToolbarFace::Pressed);
}

// ------------------------------------------------------------- tips

void ComposerToolbars::showTip(QWidget* control, QWidget* window)
{
    ShowHoverTip(control, window);
}

void ComposerToolbars::SetToolbarTips(int Index)
{
    // LastTip is shared with SetMelodyMakerTips and both number from 1, so equal numbers count as
    // the same tip until something resets it to 0.
    if (Index == w_.LastTip) return;
    // The mode, the two flags and the box are read at each call, so the words fit the present
    // state. Txtspc is checked because the box is built late, after the first buttons.
    if (const auto t = toolbarTip(Index, form1().DrawModeFlag == DrawToggle::Draw, ShowPlayPosition, LoopPlay,
                                  Txtspc ? Txtspc->text() : QString())) {
        TipText = t->text;
        TipTitle = t->title;
    }
    // Recorded even when the index has no words; the tip below then appears with the previous
    // title and text.
    w_.LastTip = static_cast<int16_t>(Index);
    if (Index < 1 || Index > 42 || !Lb1[static_cast<size_t>(Index)]) return;
    showTip(Lb1[static_cast<size_t>(Index)], Btnbc[static_cast<size_t>(Index)]);
}

void ComposerToolbars::SetMelodyMakerTips(int Index)
{
    if (Index == w_.LastTip) return;
    // Hints of the Melody Maker, the channels and the note effects carry the
    // information sign (the number 3 they once held drew the error sign).
    TipHwnd = TipIcon::Information;
    // Channels 0..8 are shown one higher and later ones as they stand: 3 reads "4", 10 reads "10".
    const auto t = melodyMakerTip(Index, QString::number(ActiveChannel <= 8 ? ActiveChannel + 1 : ActiveChannel));
    w_.LastTip = static_cast<int16_t>(Index);
    // An index without words stops here, already recorded in LastTip, so further moves over the
    // same control return at the top.
    if (!t) return;
    TipText = t->text;
    TipTitle = t->title;
    QWidget* control = nullptr;
    QWidget* window = nullptr;
    // A spinner's tip belongs to the panel around it, while a number box serves as both control
    // and window.
    switch (Index) {
    case 1: control = IStart1; window = Pback1[1]; break;
    case 2: control = ILength; window = Pback1[2]; break;
    case 3: control = IRepeat; window = Pback1[3]; break;
    case 4: control = INotes; window = Pback1[4]; break;
    case 5: control = window = txtStart; break;
    case 6: control = window = Txtlen; break;
    case 7: control = window = TxtRep; break;
    case 8: control = window = TxtNt; break;
    default: control = window = w_.TB6; break;   // the channel controls belong to the channel panel
    }
    showTip(control, window);
}

// ------------------------------------------------------------- mouse

void ComposerToolbars::Lb1_MouseMove(int Index, int Button, int, double, double)
{
    // While a song plays, hovering changes neither faces nor tips. The LastTip check makes the
    // repeated moves over one button cost nothing.
    if (IsPlaying || Button != MouseButton::None || Index == w_.LastTip) return;
    if (faces_[static_cast<size_t>(Index)] != ToolbarFace::Raised) {
        setFace(Index, ToolbarFace::Raised);
        setFace(Index - 1, ToolbarFace::Normal);
        setFace(Index + 1, ToolbarFace::Normal);
    }
    // Sets up the tip just when none is alive or showing. The picture handle is chosen before
    // SetToolbarTips brings the tip up, so that it carries this button's icon.
    if (!SharedToolTip || !SharedToolTip->Alive() || !TipShowing) {
        TipShowing = true;
        InitToolTip();
        TipHwnd = iconHandle(Index, Ipic[static_cast<size_t>(Index)]->pixmap());
    }
    SetToolbarTips(Index);
}

void ComposerToolbars::Lb1_MouseDown(int Index, int, int, double, double)
{
    setFace(Index, ToolbarFace::Pressed);
    // Shifts the icon from (5, 3) to (6, 4), so it seems to sink with the face. Clearing LastTip
    // lets the next move show the tip again.
    if (QLabel* icon = Ipic[static_cast<size_t>(Index)]) icon->move(icon->pos() + QPoint(1, 1));
    w_.LastTip = 0;
}

void ComposerToolbars::Lb1_MouseUp(int Index, int, int, double, double)
{
    setFace(Index, ToolbarFace::Raised);
    // Set to a fixed place rather than moved back by one, so an unmatched press or release cannot
    // make the icon drift.
    if (QLabel* icon = Ipic[static_cast<size_t>(Index)]) icon->move(5, 3);
    if (w_.Timer1) w_.Timer1->setEnabled(true);
}

void ComposerToolbars::Lb1_MouseLeave(int Index)
{
    // The pointer has left the button, whichever way (onto a neighbour, out
    // of the window in one jump, released after a press elsewhere): its face
    // rests at once, as the cell around it would have it rest, and the next
    // visit lights it and arms its tip again.
    const bool held = Index == 22 && composerDispatch().state.btn22Pressed;   // the static note test stays down
    if (faces_[static_cast<size_t>(Index)] != ToolbarFace::Normal)
        setFace(Index, held ? ToolbarFace::Pressed : ToolbarFace::Normal);
    if (QLabel* icon = Ipic[static_cast<size_t>(Index)]) icon->move(5, 3);
    // Cleared only while the number is still this button's own, so a tip that another control has
    // meanwhile recorded is left alone.
    if (w_.LastTip == Index) w_.LastTip = 0;
    TipShowing = false;
    TipText.clear();
}

// Marks the tip as gone, so the next move over a button sets it up afresh.
void ComposerToolbars::Btn_MouseMove(int, int, int, double, double) { TipShowing = false; }

void ComposerToolbars::Btnbc_MouseMove(int, int, int, double, double)
{
    TipShowing = false;
    TipText.clear();
    if (w_.Timer1) w_.Timer1->setEnabled(true);
}


void ComposerToolbars::Label12_MouseMove(int, int, int, double, double)
{
    // Moves keep coming while the pointer rests on a title; a tip already showing is left as it is
    // instead of being restarted.
    if (SharedToolTip && SharedToolTip->Alive() && TipShowing) return;
    TipShowing = true;
    // The effects toolbar's tip routine belongs to the channel panel; its words:
    TipTitle = QStringLiteral("To create Effects");
    TipText = QStringLiteral("Hold down Right Mouse button over Note to add Effects");
    showTip(Label12[1], w_.TB2);
}

// With no button held this raises the tip; with the left one held it works as a drag that steps
// the hidden bar and copies its value into the box.
void ComposerToolbars::Spinner_MouseMove(int k, int Button, int, double X, double)
{
    MouseLabel* images[5] = {nullptr, IStart1, ILength, IRepeat, INotes};
    QScrollBar* bars[5] = {nullptr, vcrStart, VSLen, VSrep, VSnt};
    QLineEdit* boxes[5] = {nullptr, txtStart, Txtlen, TxtRep, TxtNt};
    const int steps[5] = {0, 1, 10, 1, 1};
    if (k < 1 || k > 4) return;
    // A reference, so the assignment at the end is kept for the next move. Each spinner has its
    // own.
    double& lastX = spinnerLastX_[static_cast<size_t>(k)];
    if (Button == MouseButton::None) {
        if (!SharedToolTip || !SharedToolTip->Alive() || !TipShowing) {
            TipShowing = true;
            InitToolTip();
            if (SharedToolTip) SharedToolTip->setIconSize(16);
            SetMelodyMakerTips(k);
            return;
        }
    } else if (Button == MouseButton::Left) {
        QScrollBar* bar = bars[k];
        int v = bar->value();
        // The direction counts, not the distance: one move event is one step. With the length at
        // 100, going from X 20 to 25 gives 110, and so does going from 20 to 21.
        if (X > lastX) v += steps[k];
        else if (X < lastX) v -= steps[k];
        // setValue would clamp to the nearest end; the test refuses the step instead. A length of
        // 5 dragged left would be -5 and stays 5.
        if (v >= bar->minimum() && v <= bar->maximum()) bar->setValue(v);   // outside: refused
        // Applies to all four values: with 60 notes, a length of 100 drops to 60 on the first
        // drag.
        if (bar->value() > NumNotes) bar->setValue(NumNotes);
        // Writing the box fires its textChanged handler, which is how a dragged value reaches
        // form1().
        boxes[k]->setText(QString::number(bar->value()));
    }
    // Spinner 1 takes its reference from moves with a button held; the other three also take it
    // from hover moves that get this far.
    if (k != 1 || Button != MouseButton::None) lastX = X;
    (void)images;
}

// Watches mouse moves on the button cells and on the Melody Maker's number boxes. It returns false
// throughout, so the widgets still receive their events.
bool ComposerToolbars::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseMove) {
        for (int i = 1; i <= 42; ++i) {
            if (o == Btnbc[static_cast<size_t>(i)]) {
                Btnbc_MouseMove(i, MouseButton::None, ShiftKey::None, 0, 0);
                return false;
            }
        }
        const QVariant tip = o->property("tipIndex");
        if (tip.isValid()) SetMelodyMakerTips(tip.toInt());
    }
    return false;
}

// ------------------------------------------------------------- state

void ComposerToolbars::sync()
{
    // Data flows from the state to the widgets here. It runs after each change the dispatcher
    // reports, so it must give the same result when repeated.
    const CommandPanelState& s = composerDispatch().state;
    switch (s.front) {
    case FrontToolbar::MelodyMaker: w_.TB1->raise(); break;
    case FrontToolbar::Effects: w_.TB2->raise(); break;
    case FrontToolbar::Editing: w_.TB4->raise(); break;
    }
    for (QLineEdit* t : {Txtspc, Txtnotes, Txtbeats, Txtrepeat}) setBoxLook(t, s.editInputsEnabled, s.editInputsWhite);
    // The casts give the list a single element type, without which the loop would not compile.
    for (QWidget* c : {static_cast<QWidget*>(Label6[0]), static_cast<QWidget*>(Label6[1]),
                       static_cast<QWidget*>(Check1), static_cast<QWidget*>(Check2),
                       static_cast<QWidget*>(VScroll4)})
        c->setEnabled(s.editInputsEnabled);
    Ipic[25]->setVisible(s.drawIconShown);
    Imgdown->setVisible(!s.drawIconShown);
    Ipic[41]->setPixmap(functionIcon(41, ShowPlayPosition));
    Ipic[42]->setPixmap(functionIcon(42, LoopPlay));
    Cmd2[9]->setIcon(commandIcon(9, ShowPlayPosition));
    Cmd2[10]->setIcon(commandIcon(10, LoopPlay));
    Cmd2[11]->setIcon(commandIcon(11, s.cmd2DrawPicture));
    for (int i = 12; i <= 17; ++i) Cmd2[static_cast<size_t>(i)]->setIcon(commandIcon(i, true, s.editButtonsActive));
    if (Check2->isChecked() != s.Check2) Check2->setChecked(s.Check2);
    if (Check5->isChecked() != s.Check5) Check5->setChecked(s.Check5);
    {
        // Blocks the signals of Check4, so copying the state is not mistaken for a user's click.
        const QSignalBlocker block(Check4);
        Check4->setChecked(s.Check4);
    }
    // When the static note test ends, its button goes from pressed to raised; if it was not
    // pressed, it keeps the face it has, so a sync during hovering does not put out its light.
    setFace(22, s.btn22Pressed ? ToolbarFace::Pressed
                : faces_[22] == ToolbarFace::Pressed ? ToolbarFace::Raised
                : faces_[22]);
}

} // namespace melvora

namespace melvora {

// Not deleted by hand: the constructor passes the window to QObject as parent, which deletes the
// toolbars with it.
void ComposerWindow::buildToolbars() { toolbars = new ComposerToolbars(*this); }
void ComposerWindow::Cmd2_Click(int Index) { composerDispatch().Cmd2_Click(Index); }
void ComposerWindow::Lb1_Click(int Index) { composerDispatch().Lb1_Click(Index); }
void ComposerWindow::Lmnu_Click(int Index) { composerDispatch().Lmnu_Click(Index); }
void ComposerWindow::setDrawModeTools(bool drawMode) { composerDispatch().setDrawModeTools(drawMode); }

} // namespace melvora
