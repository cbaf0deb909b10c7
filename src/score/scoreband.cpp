// The score editor's setup band: the toolbar and its tips and faces, the
// menu bar with its popups, and the three option panels mirroring the
// ScoreOptions model.
#include "composer/menuholder.h"
#include "score/printwindow.h"
#include "score/scoresheet.h"
#include "score/scorewindow.h"

#include "framework/controls.h"
#include "framework/framework.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "songui/setupwindow.h"
#include "song/songstate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace melvora {

namespace {

// The result is a whole number of pixels with the fraction dropped. Code that sets the band's
// height and code that tests it both go through this conversion, so bandExpanded can compare the
// two heights directly.
constexpr int px(int twips) { return twips / TwipsPerPixel; }

struct ToolTip { const char* text; const char* title; };
// Indexed by toolbar button number, so entry 0 is an empty placeholder that lets button 1 sit at
// index 1. ShowToolbarTip reads it for each number up to ToolButtons, so a new button needs its
// own row here in the same position.
constexpr ToolTip toolTips[] = {
    {"", ""},
    {"Open a Blank Score Sheet", "Blank"},
    {"Open a Music Score (sng)", "Open"},
    {"Save the music score and/or lyrics", "Save"},
    {"Edit or Create Keyboard File", "Edit"},
    {"Write Score from Current Notes", "Write Score"},
    {"Play Continuous Loop", "Loop"},
    {"ReWrite Score and Lyrics from Current Notes", "Write Score"},
    {"Print Music Score", "Print"},
    {"Close Melvora Lyravex", "Close"},
};

// The value is kept as an int in each button's "face" property, because the state cannot be read
// back from the pixmap. Whoever changes the picture must set the property with it. Pressed
// outranks the others: hovering and the timer leave a pressed face alone.
enum Face { Rest, Raised, Pressed };

// Button `button`'s picture, drawn in face coordinates (the face is 30 x 26).
void drawToolGlyph(QPainter& p, int button)
{
    p.setPen(QPen(QColor(36, 52, 80), 1.4));
    p.setBrush(Qt::NoBrush);
    switch (button) {
    case 1: p.drawRect(QRectF(9, 5, 12, 16)); for (int y = 9; y <= 17; y += 2) p.drawLine(QPointF(11, y), QPointF(19, y)); break;
    case 2: p.drawRect(QRectF(6, 9, 18, 11)); p.drawLine(QPointF(6, 9), QPointF(10, 6)); p.drawLine(QPointF(10, 6), QPointF(15, 6)); break;
    case 3: p.drawRect(QRectF(7, 6, 16, 15)); p.drawRect(QRectF(10, 6, 10, 5)); break;
    case 4: p.drawLine(QPointF(8, 20), QPointF(20, 8)); p.drawLine(QPointF(8, 20), QPointF(11, 20)); break;
    // The brush is set only after the four staff lines, and only the note head needs it, since an
    // ellipse is filled with the current brush.
    case 5: for (int y = 8; y <= 18; y += 3) p.drawLine(QPointF(6, y), QPointF(24, y)); p.setBrush(QColor(36, 52, 80)); p.drawEllipse(QRectF(10, 14, 5, 4)); break;
    case 6: p.drawEllipse(QRectF(8, 7, 14, 12)); break;
    // Qt takes arc angles in sixteenths of a degree. Starting at 30 degrees and spanning 300 ends
    // at 330, which leaves a 60 degree gap on the right where the short vertical stroke stands.
    case 7: p.drawArc(QRectF(8, 7, 14, 13), 30 * 16, 300 * 16); p.drawLine(QPointF(21, 6), QPointF(21, 11)); break;
    case 8: p.drawRect(QRectF(7, 11, 16, 8)); p.drawRect(QRectF(10, 5, 10, 6)); p.drawRect(QRectF(10, 16, 10, 6)); break;
    // Button 9 lands here, and so would a number without a case of its own. The pen is replaced
    // because this cross is red and thicker than the other glyphs.
    default: p.setPen(QPen(QColor(180, 60, 50), 2)); p.drawLine(QPointF(10, 8), QPointF(20, 18)); p.drawLine(QPointF(20, 8), QPointF(10, 18)); break;
    }
}

// Paints a fresh pixmap on each call: a rounded gradient plate first, then the button's glyph on
// top. A resting or raised face runs from light to darker downwards, while a pressed one runs from
// dark to lighter, which makes it look sunk.
QPixmap toolFace(int button, Face face)
{
    QPixmap pm(30, 26);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 0, 26);
    const QColor top = face == Pressed ? QColor(170, 184, 204) : face == Raised ? QColor(255, 255, 255) : QColor(236, 240, 246);
    g.setColorAt(0, top);
    g.setColorAt(1, face == Pressed ? QColor(210, 220, 232) : QColor(200, 210, 224));
    p.setBrush(g);
    p.setPen(face == Rest ? QColor(170, 180, 196) : QColor(70, 100, 150));
    // The half-pixel inset centres the one-pixel outline on pixel centres. On whole coordinates
    // antialiasing would smear it over two rows, and its outer half would fall off the pixmap.
    p.drawRoundedRect(QRectF(0.5, 0.5, 29, 25), 4, 4);
    const int d = face == Pressed ? 1 : 0;
    // Shifted after the plate is painted, so only the glyph moves by one pixel when the button is
    // pressed.
    p.translate(d, d);
    drawToolGlyph(p, button);
    return pm;
}

// The tip handle of button `button`'s picture, registered once.
int32_t toolPictureHandle(int button)
{
    // Zero means not registered yet, so each picture is drawn and registered on the first request
    // for its button and the handle is reused for the rest of the run. Slot 0 is unused because
    // buttons count from 1.
    static std::array<int32_t, MDIScore::ToolButtons + 1> handles{};
    if (button < 1 || button > MDIScore::ToolButtons) return TipIcon::None;
    int32_t& h = handles[static_cast<size_t>(button)];
    if (h == 0) h = registerTipIcon(MDIScore::toolbarPicture(button));
    return h;
}

QPushButton* toggle(const QString& caption, QWidget* parent, const QColor& colour)
{
    auto* b = new QPushButton(caption, parent);
    b->setCheckable(true);
    b->setFixedSize(22, 18);
    // The given colour shows only while the button is up. The :checked rule is more specific and
    // paints every pressed toggle the same dark blue, whatever its colour.
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid #6b7a90;font-size:10px;}"
                                    "QPushButton:checked{background:#3c5a8c;color:white;}")
                         .arg(colour.name()));
    return b;
}

QLabel* small(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(10);
    l->setFont(f);
    return l;
}

// One of the band's option panels, under the toolbar, as tall as the open
// band leaves room for.
QWidget* makePanel(QWidget* band, const char* name)
{
    auto* w = new QWidget(band);
    w->setObjectName(QLatin1String(name));
    // All option panels get this same rectangle, so they lie on top of each other and visibility
    // decides which one is seen. The height is the difference between the open and the closed
    // band, less two pixels.
    w->setGeometry(4, px(MDIScore::BandCollapsedTwips), 900,
                   px(MDIScore::BandExpandedTwips - MDIScore::BandCollapsedTwips) - 2);
    w->setAutoFillBackground(true);
    return w;
}

// A measure box of the score setup panel in row `row`: `caption`, the box,
// its spinner bar (page step `largeStep`) and its drag grip.
void addSpinRow(QGridLayout* g2, const char* caption, QLineEdit*& box, const char* boxName, QScrollBar*& bar,
                const char* barName, int largeStep, MouseLabel*& grip, const char* gripName, int row)
{
    // The grid must already be installed on its panel, since the parent of every new widget is
    // taken from the layout. A grid without a widget would give null here.
    QWidget* panel = g2->parentWidget();
    g2->addWidget(small(QLatin1String(caption), panel), row, 1, Qt::AlignRight);
    auto* w = new QWidget(panel);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(1);
    // The box, bar and grip are handed back through the reference parameters. Callers connect
    // their handlers only after this function returns, so the starting text and the range set here
    // trigger none of them.
    box = new QLineEdit(QStringLiteral("0"), w);
    box->setObjectName(QLatin1String(boxName));
    box->setFixedSize(48, 17);
    QFont bf = box->font();
    bf.setPixelSize(11);
    box->setFont(bf);
    bar = new QScrollBar(Qt::Vertical, w);
    bar->setObjectName(QLatin1String(barName));
    bar->setRange(0, 15000);
    bar->setPageStep(largeStep);
    // A spinner: its up arrow raises the value.
    bar->setInvertedAppearance(true);
    bar->setInvertedControls(true);
    bar->setFixedSize(14, 17);
    grip = new MouseLabel(w);
    grip->setObjectName(QLatin1String(gripName));
    grip->setLook(MouseLabel::Look::Spinner);
    grip->setFixedSize(11, 17);
    grip->setMouseTracking(true);
    grip->setCursor(Qt::SizeVerCursor);
    grip->setToolTip(QStringLiteral("Drag up or down"));
    h->addWidget(box);
    h->addWidget(bar);
    h->addWidget(grip);
    // Takes up the spare width on the right, so the box, bar and grip stay packed together at the
    // left of the cell.
    h->addStretch(1);
    g2->addWidget(w, row, 2);
}

} // namespace

QPixmap MDIScore::toolbarPicture(int Index)
{
    // The picture alone, without the face, square for the tip.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The glyphs are drawn for the 30 x 26 face and use about x 6 to 24 and y 5 to 22. Moving them
    // by (-3, -1) brings that to x 3 to 21 and y 4 to 21, which fits the 24 pixel square with a
    // margin all round.
    p.translate(-3, -1);
    drawToolGlyph(p, Index);
    return pm;
}

// Builds the widgets first and hooks up the model afterwards. mirrorOptions touches nearly every
// control in the panels, so it must not run until buildPanels has finished. The same holds for the
// callbacks that lead to it.
void MDIScore::buildBand()
{
    Picture18 = new QWidget(this);
    Picture18->setObjectName(QStringLiteral("Picture18"));
    Picture18->setAutoFillBackground(true);
    QPalette bp = Picture18->palette();
    bp.setColor(QPalette::Window, QColor(222, 228, 236));
    Picture18->setPalette(bp);
    buildToolbar(Picture18);
    buildPanels(Picture18);

    Timer1 = new QTimer(this);
    // In milliseconds. The timer is not started here: Lb1_MouseMove and Lb1_MouseUp start it, and
    // Timer1_Timer stops it on its first tick, so each start yields one tick.
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &MDIScore::Timer1_Timer);

    // The setup window is asked at the moment of the call, so the answer follows its current
    // state. While a check box does not exist the answer is false, the same as unchecked.
    opts.setupBassChecked = [] { return frmsetup().ChBass && frmsetup().ChBass->isChecked(); };
    opts.setupTrebleChecked = [] { return frmsetup().ChTreble && frmsetup().ChTreble->isChecked(); };
    // A change reported while mirrorOptions is already running is dropped by its own guard, so
    // this cannot recurse.
    opts.changed = [this] { mirrorOptions(); };
    doc.staffChoiceMade = [this](const ScoreStaffChoice& choice) { opts.applyStaffChoice(choice); };
    // Brings the fresh controls into line with the model's starting values and passes those on to
    // the document's options.
    mirrorOptions();
    // Makes the channel panel the chosen one. With the band still closed it stays hidden, because
    // bringToFront shows a panel only in an open band.
    bringToFront(Pic3);
}

void MDIScore::buildToolbar(QWidget* band)
{
    PB2 = new QWidget(band);
    PB2->setObjectName(QStringLiteral("PB2"));
    PB2->setGeometry(4, 2, 9 * 32 + 4, 28);
    PB2->setMouseTracking(true);
    PB2->installEventFilter(this);
    int x = 2;
    for (int i = 1; i <= ToolButtons; ++i) {
        Btn[i] = new QLabel(PB2);
        Btn[i]->setObjectName(QStringLiteral("Btn%1").arg(i));
        Btn[i]->setPixmap(toolFace(i, Rest));
        // Stored together with the matching picture, since the mouse handlers read the property to
        // decide what may be repainted.
        Btn[i]->setProperty("face", Rest);
        // An empty label of the same size lies over the face and receives the mouse through the
        // event filter, while the picture and the face state stay on the button beneath it.
        Lb1[i] = new QLabel(Btn[i]);
        Lb1[i]->setObjectName(QStringLiteral("Lb1_%1").arg(i));
        Lb1[i]->setGeometry(0, 0, 30, 26);
        Lb1[i]->setCursor(Qt::PointingHandCursor);
        Lb1[i]->setMouseTracking(true);
        Lb1[i]->installEventFilter(this);
        // The skipped buttons still exist, so loops over all the button numbers need no null test.
        // The running x is not advanced for them, and the visible buttons close up without a gap.
        if (i == 4 || i == 6) {
            // Reached through the menus only: below the strip's visible part.
            Btn[i]->setGeometry(0, 40, 30, 26);
            continue;
        }
        Btn[i]->setGeometry(x, 1, 30, 26);
        x += 32;
    }
    // Replaces the provisional width now that the number of visible buttons is known. With nine
    // buttons and two of them tucked away, x ends at 2 + 7 * 32 = 226 and the strip becomes 228
    // wide.
    PB2->setFixedWidth(x + 2);

    Picture19 = new QWidget(band);
    Picture19->setObjectName(QStringLiteral("Picture19"));
    // Placed from the toolbar strip's right edge, so this must come after the strip has got its
    // final width.
    Picture19->setGeometry(PB2->x() + PB2->width() + 12, 5, 280, 22);
    // Created before the menu captions, so it lies beneath them: they take the mouse over their
    // own area and this label gets the rest of the bar.
    auto* back = new MouseLabel(Picture19);
    back->setObjectName(QStringLiteral("Imgmnubak"));
    back->setGeometry(0, 0, Picture19->width(), Picture19->height());
    back->setMouseTracking(true);
    back->setToolTip(QStringLiteral("Move"));
    back->onDown = [this](int b, int, double, double) { if (b == MouseButton::Left) Imgmnubak_MouseDown(); };
    back->onMove = [this](int, int, double, double) { Imgmnubak_MouseMove(); };
    Imgmnubak = back;
    const char* captions[] = {"", " File  ", " Write  ", " Score Setup ", " Note Setup ", " Channels ", " Text  "};
    QFont mf = font();
    mf.setPixelSize(11);
    const QFontMetrics fm(mf);
    int mx = 2;
    for (int i = 1; i <= 6; ++i) {
        const QString caption = QLatin1String(captions[i]);
        // Short captions share a minimum width. A 40 pixel text would give 54 and is raised to 56,
        // while a 60 pixel text gives 74. The next entry starts four pixels after that.
        const int w = std::max(56, fm.horizontalAdvance(caption) + 14);
        mnuBtn[i] = new MouseLabel(Picture19);
        mnuBtn[i]->setObjectName(QStringLiteral("mnuBtn%1").arg(i));
        mnuBtn[i]->setLook(MouseLabel::Look::MenuButton);
        mnuBtn[i]->setGeometry(mx, 1, w, 18);
        auto* l = new MouseLabel(Picture19);
        l->setObjectName(QStringLiteral("Lmnu%1").arg(i));
        l->setText(caption);
        l->setFont(mf);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setGeometry(mx, 2, w, 16);
        l->setCursor(Qt::PointingHandCursor);
        l->setMouseTracking(true);
        l->onDown = [this, i](int, int, double, double) { Lmnu_MouseDown(i); };
        l->onMove = [this, i](int b, int, double, double) { Lmnu_MouseMove(i, b); };
        l->onLeave = [this, i] { Lmnu_MouseLeave(i); };
        // A release counts as a click only for the left button and only while the pointer is still
        // over the caption, so pressing and then sliding off cancels the command. Lmnu_MouseUp
        // runs in either case.
        l->onUp = [this, i](int b, int, double x, double y) {
            Lmnu_MouseUp(i);
            if (b == MouseButton::Left && Lmnu[i]->rect().contains(QPoint(int(x), int(y)))) Lmnu_Click(i);
        };
        Lmnu[i] = l;
        mx += w + 4;
        // Entries 4 to 6 stay hidden: their panels are reached through " Score Setup ".
        mnuBtn[i]->setVisible(i <= 3);
        l->setVisible(i <= 3);
    }
}

// The band's three option panels, stacked under the toolbar (all hidden
// until the band opens on one).
void MDIScore::buildPanels(QWidget* band)
{
    // Each panel pointer is set before its builder runs, because the builders use it as the parent
    // of their controls.
    Pic3 = makePanel(band, "Pic3");
    buildChannelPanel();
    Pic2 = makePanel(band, "Pic2");
    buildScoreSetupPanel();
    Pic4 = makePanel(band, "Pic4");
    buildTextPanel();
    // An explicit hide is needed. Otherwise Qt would show the panels as children as soon as the
    // band itself becomes visible.
    for (QWidget* w : {Pic2, Pic3, Pic4}) w->hide();
}

// Channels and staves: a button per channel, a clef per melody channel,
// "Write all channels", the staff configuration and the staff position.
void MDIScore::buildChannelPanel()
{
    auto* g3 = new QGridLayout(Pic3);
    g3->setContentsMargins(6, 2, 6, 2);
    g3->setHorizontalSpacing(2);
    g3->setVerticalSpacing(1);
    g3->addWidget(small(QStringLiteral("Channel  #"), Pic3), 0, 0);
    for (int i = 0; i < 12; ++i) {
        // The first eight buttons are melody channels and get the yellow background. The last four
        // are percussion, get the orange one, and have no clef button below them.
        chkChannel[i] = toggle(QString::number(i + 1), Pic3, i < 8 ? QColor(250, 236, 140) : QColor(246, 180, 100));
        g3->addWidget(chkChannel[i], 0, 1 + i);
        // The signal is clicked, which only a user action raises. The setChecked calls in
        // mirrorOptions therefore do not come back here. Mirroring after the change shows whatever
        // else the model altered in response.
        connect(chkChannel[i], &QPushButton::clicked, this, [this, i](bool on) { opts.setChannel(i, on); mirrorOptions(); });
    }
    g3->addWidget(small(QStringLiteral("Bass/Treble"), Pic3), 1, 0);
    for (int i = 0; i < 8; ++i) {
        ChkNotetype[i] = toggle(QStringLiteral("T"), Pic3, QColor(236, 240, 246));
        g3->addWidget(ChkNotetype[i], 1, 1 + i);
        connect(ChkNotetype[i], &QPushButton::clicked, this, [this, i](bool on) { opts.setClef(i, on); mirrorOptions(); });
    }
    // Covers columns 9 to 12, which puts it under channel buttons 9 to 12, where the clef row has
    // ended.
    g3->addWidget(small(QStringLiteral("|--------Percussion------|"), Pic3), 1, 9, 1, 4);
    Check3 = toggle(QString(), Pic3, QColor(236, 240, 246));
    g3->addWidget(small(QStringLiteral("Write all channels"), Pic3), 2, 0);
    g3->addWidget(Check3, 2, 1);
    connect(Check3, &QPushButton::clicked, this, [this](bool on) { opts.setWriteAll(on); mirrorOptions(); });
    g3->addWidget(buildStaffConfiguration(), 0, 14, 4, 6, Qt::AlignLeft | Qt::AlignTop);
    g3->addWidget(small(QStringLiteral("Staff Position"), Pic3), 3, 0);
    auto* group = new QButtonGroup(Pic3);
    for (int n = 1; n <= 5; ++n) {
        Opt[n] = new QRadioButton(QString::number(n), Pic3);
        Opt[n]->setToolTip(QStringLiteral("Write on Staff #%1").arg(n));
        // The button's id is the staff number itself, so the group's signal can pass it straight
        // to setStaffPosition.
        group->addButton(Opt[n], n);
        // Each choice spans two channel columns: staff 1 takes columns 1 and 2, staff 5 takes 9
        // and 10.
        g3->addWidget(Opt[n], 3, 2 * n - 1, 1, 2);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int n) { opts.setStaffPosition(n); mirrorOptions(); });
    // The staff box fills columns 14 to 19, so column 20 is the first free one. It absorbs the
    // spare width and keeps the others tight.
    g3->setColumnStretch(20, 1);
}

// Staff configuration: three sliders over hidden value bars.
QWidget* MDIScore::buildStaffConfiguration()
{
    auto* staffBox = new QWidget(Pic3);
    auto* sg = new QGridLayout(staffBox);
    sg->setContentsMargins(0, 0, 0, 0);
    sg->setHorizontalSpacing(4);
    sg->setVerticalSpacing(0);
    sg->addWidget(small(QStringLiteral("Staff configuration (5 Maximum)"), staffBox), 0, 0, 1, 6);
    const char* staffNames[] = {"Treble", "Bass", "Percussion"};
    // These parallel tables let one loop create the members for all three staves. Their order must
    // stay treble, bass, percussion, because k is also the index into opts.staffBars, and
    // mirrorOptions relies on the same numbering.
    QLabel** readouts[] = {&lblTreb, &LblBass, &Lbldrums};
    QScrollBar** bars[] = {&VScroll3, &VScroll4, &VScroll6};
    MouseLabel** tracks[] = {&LblTreble, &LblBasC, &LblPerc};
    MouseLabel** knobs[] = {&lblTrebPtr, &lblBassPtr, &lblPercPtr};
    void (MDIScore::*moves[])(int, int, double, double) = {&MDIScore::LblTreble_MouseMove, &MDIScore::LblBasC_MouseMove,
                                                            &MDIScore::LblPerc_MouseMove};
    const char* trackNames[] = {"LblTreble", "LblBasC", "LblPerc"};
    const char* readoutNames[] = {"lblTreb", "LblBass", "Lbldrums"};
    for (int k = 0; k < 3; ++k) {
        sg->addWidget(small(QLatin1String(staffNames[k]), staffBox), 1, 2 * k, 1, 2, Qt::AlignLeft);
        // Fills in the track and knob members through its reference parameters, so the track can
        // be named only after this call.
        QWidget* holder = makeSlider(staffBox, true, *tracks[k], *knobs[k], moves[k]);
        (*tracks[k])->setObjectName(QLatin1String(trackNames[k]));
        sg->addWidget(holder, 2, 2 * k, Qt::AlignLeft | Qt::AlignTop);
        *readouts[k] = small(QString(), staffBox);
        (*readouts[k])->setObjectName(QLatin1String(readoutNames[k]));
        (*readouts[k])->setMinimumWidth(14);
        QFont rf = (*readouts[k])->font();
        rf.setPixelSize(13);
        rf.setBold(true);
        (*readouts[k])->setFont(rf);
        sg->addWidget(*readouts[k], 2, 2 * k + 1, Qt::AlignLeft | Qt::AlignVCenter);
        *bars[k] = new QScrollBar(Qt::Horizontal, Pic3);
        (*bars[k])->setRange(0, ScoreOptions::MaxStaves);
        (*bars[k])->setValue(opts.staffBars[k]);
        (*bars[k])->hide();
        // Unlike clicked, valueChanged also fires when code sets the value. Without the mirroring_
        // test, the setValue calls in mirrorOptions would write back into the model halfway
        // through copying it.
        connect(*bars[k], &QScrollBar::valueChanged, this, [this, k](int v) {
            if (mirroring_) return;
            opts.setStaffBar(k, v);
            mirrorOptions();
        });
    }
    // Columns 1 and 3 hold the first two readouts. A fixed minimum keeps the next staff's slider
    // from moving when a readout is empty or changes its width.
    sg->setColumnMinimumWidth(1, 22);
    sg->setColumnMinimumWidth(3, 22);
    return staffBox;
}

// Score setup: the score's choices, its key and length, the layout sizes and
// the note spacing, in columns.
void MDIScore::buildScoreSetupPanel()
{
    auto* g2 = new QGridLayout(Pic2);
    g2->setContentsMargins(6, 2, 6, 2);
    g2->setHorizontalSpacing(6);
    g2->setVerticalSpacing(0);
    // The four builders share one grid and divide it by columns: choices in 0, key and length in 1
    // and 2, layout sizes in 3 to 5, note spacing in 6. Column 7 takes the slack.
    buildScoreChoices(g2);
    buildKeyAndLength(g2);
    buildLayoutSizes(g2);
    buildNoteSpacing(g2);
    g2->setColumnStretch(7, 1);
}

// Repeat signs, bar numbers, joined notes (by 2, 3 or 4) and "New Score".
void MDIScore::buildScoreChoices(QGridLayout* g2)
{
    Check4 = new QCheckBox(QStringLiteral("Insert \"Repeat\"  Signs"), Pic2);
    Check4->setToolTip(QStringLiteral("Draw Repeat Notation"));
    Check5 = new QCheckBox(QStringLiteral("Number Bars and Lines"), Pic2);
    Check5->setChecked(true);
    Check2 = new QCheckBox(QStringLiteral("Join Notes"), Pic2);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check1 = new QCheckBox(QStringLiteral("New Score"), Pic2);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setChecked(true);
    auto* joinRow = new QWidget(Pic2);
    auto* jl = new QHBoxLayout(joinRow);
    jl->setContentsMargins(0, 0, 0, 0);
    jl->setSpacing(2);
    jl->addWidget(Check2);
    auto* joinGroup = new QButtonGroup(joinRow);
    QRadioButton** joins[] = {&Option1, &Option2, &Option3};
    for (int k = 0; k < 3; ++k) {
        *joins[k] = new QRadioButton(QString::number(k + 2), joinRow);
        joinGroup->addButton(*joins[k]);
        jl->addWidget(*joins[k]);
        // toggled fires for the button being switched off as well as for the one switched on, so
        // only the latter writes. Index 0 stands for joining by 2 and index 2 for joining by 4.
        connect(*joins[k], &QRadioButton::toggled, this, [this, k](bool on) { if (on) doc.options.joinSize = k + 2; });
    }
    Option1->setChecked(true);
    doc.options.joinSize = 2;
    jl->addStretch(1);
    for (QCheckBox* c : {Check4, Check5, Check2, Check1}) {
        QFont f = c->font();
        f.setPixelSize(11);
        c->setFont(f);
    }
    for (QRadioButton* r : {Option1, Option2, Option3}) {
        QFont f = r->font();
        f.setPixelSize(11);
        r->setFont(f);
    }
    g2->addWidget(Check4, 0, 0);
    g2->addWidget(Check5, 1, 0);
    g2->addWidget(joinRow, 2, 0);
    g2->addWidget(Check1, 3, 0);
    connect(Check4, &QCheckBox::toggled, this, [this](bool on) { doc.options.repeatSigns = on; });
    connect(Check5, &QCheckBox::toggled, this, [this](bool on) { doc.options.numberBars = on; });
    // Check5 was ticked before its signal was connected, so the handler did not see it and the
    // option has to be set by hand.
    doc.options.numberBars = true;
    // The document keeps its own copy of this choice, but the options model must hear of it too.
    // The mirror then shows anything the model changed as a result.
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        doc.options.newScore = on;
        opts.setNewScore(on);
        mirrorOptions();
    });
    connect(Check2, &QCheckBox::toggled, this, [this](bool on) { doc.options.joinNotes = on; });
}

// The key list and the score's first and last measures, each a box with a
// spinner and a drag grip.
void MDIScore::buildKeyAndLength(QGridLayout* g2)
{
    g2->addWidget(small(QStringLiteral("Key:"), Pic2), 0, 1, Qt::AlignRight);
    Combo1 = new QComboBox(Pic2);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    // Filled before the signal is connected. Adding the first entry to an empty box selects it and
    // emits currentIndexChanged, which would otherwise run Combo1_Click during construction.
    for (int i = 0; i < ScoreKeyCount; ++i) Combo1->addItem(ScoreDocument::keyListEntry(i));
    Combo1->setCurrentIndex(0);
    Combo1->setFixedHeight(18);
    QFont cf = Combo1->font();
    cf.setPixelSize(11);
    Combo1->setFont(cf);
    connect(Combo1, &QComboBox::currentIndexChanged, this, &MDIScore::Combo1_Click);
    g2->addWidget(Combo1, 0, 2);
    g2->addWidget(small(QStringLiteral("Score Length"), Pic2), 1, 2);
    // The numbering of the controls is crossed: the start measure pairs Text4 with VScroll2, the
    // end measure pairs Text5 with VScroll1. The page steps are 10 and 8.
    addSpinRow(g2, "Start", Text4, "Text4", VScroll2, "VScroll2", 10, Image7, "Image7", 2);
    addSpinRow(g2, "End", Text5, "Text5", VScroll1, "VScroll1", 8, Image8, "Image8", 3);
    // textChanged fires for typing and for text set by code alike, so the option follows the box
    // whichever way it was changed.
    connect(Text4, &QLineEdit::textChanged, this, [this](const QString& t) { doc.options.firstMeasure = Val(t); });
    connect(VScroll2, &QScrollBar::valueChanged, this, &MDIScore::VScroll2_Change);
    connect(VScroll1, &QScrollBar::valueChanged, this, &MDIScore::VScroll1_Change);
    Image7->onMove = [this](int b, int sh, double x, double y) { Image7_MouseMove(b, sh, x, y); };
    Image8->onMove = [this](int b, int sh, double x, double y) { Image8_MouseMove(b, sh, x, y); };
}

// Layout sizes: three sliders over hidden value bars.
void MDIScore::buildLayoutSizes(QGridLayout* g2)
{
    HScroll2 = addLayoutSlider(g2, "HScroll2", "Page Header", 1, 12, 4, Label2, "Label2", LblHeader, LblHeaderPtr,
                               "LblHeader", &MDIScore::LblHeader_MouseMove, 0);
    HScroll3 = addLayoutSlider(g2, "HScroll3", "Line Height", 1, 12, 3, Label3, "Label3", LblHeight, LblHeightPtr,
                               "LblHeight", &MDIScore::LblHeight_MouseMove, 1);
    HScroll1 = addLayoutSlider(g2, "HScroll1", "Bar Width", 2, 20, 10, Lbar, "Lbar", LblWidth, LblWidthPtr, "LblWidth",
                               &MDIScore::LblWidth_MouseMove, 2);
    // Connected last, so the starting values 10, 4 and 3 do not run the change handlers while the
    // panel is still being built.
    connect(HScroll1, &QScrollBar::valueChanged, this, &MDIScore::HScroll1_Change);
    connect(HScroll2, &QScrollBar::valueChanged, this, &MDIScore::HScroll2_Change);
    connect(HScroll3, &QScrollBar::valueChanged, this, &MDIScore::HScroll3_Change);
}

// Symmetrical or proportional note spacing.
void MDIScore::buildNoteSpacing(QGridLayout* g2)
{
    auto* spacing = new QButtonGroup(Pic2);
    Optspc1 = new QRadioButton(QStringLiteral("Symmetrical"), Pic2);
    Optspc1->setToolTip(QStringLiteral("Symmetrical spacing"));
    Optspc2 = new QRadioButton(QStringLiteral("Proportional"), Pic2);
    Optspc2->setToolTip(QStringLiteral("Proportional spacing"));
    Optspc2->setChecked(true);
    for (QRadioButton* r : {Optspc1, Optspc2}) {
        QFont f = r->font();
        f.setPixelSize(11);
        r->setFont(f);
    }
    // The proportional button was checked before its signal was connected, so the option is set
    // directly to agree with it.
    doc.options.proportionalSpacing = true;
    spacing->addButton(Optspc1);
    spacing->addButton(Optspc2);
    // One connection serves both buttons. They exclude each other, so choosing the symmetrical one
    // switches this one off and arrives here as false.
    connect(Optspc2, &QRadioButton::toggled, this, [this](bool on) { doc.options.proportionalSpacing = on; });
    g2->addWidget(small(QStringLiteral("Note Spacing "), Pic2), 0, 6);
    g2->addWidget(Optspc1, 1, 6);
    g2->addWidget(Optspc2, 2, 6);
}

// One layout size: `caption`, the hidden value bar `name` (lo..hi, at
// `value`), the slider over it and the readout (ten times the value), in row
// `row` of the score setup panel.
QScrollBar* MDIScore::addLayoutSlider(QGridLayout* g2, const char* name, const char* caption, int lo, int hi, int value,
                                      QLabel*& readout, const char* readoutName, MouseLabel*& track, MouseLabel*& knob,
                                      const char* trackName, void (MDIScore::*move)(int, int, double, double), int row)
{
    g2->addWidget(small(QLatin1String(caption), Pic2), row, 3, Qt::AlignRight);
    auto* b = new QScrollBar(Qt::Horizontal, Pic2);
    b->setObjectName(QLatin1String(name));
    b->setRange(lo, hi);
    b->setPageStep(2);
    b->setValue(value);
    b->hide();
    // The hidden bar holds the value, and the slider is only its visible handle. Track and knob
    // come back through the references, so the naming below depends on this call.
    QWidget* holder = makeSlider(Pic2, false, track, knob, move);
    track->setObjectName(QLatin1String(trackName));
    g2->addWidget(holder, row, 4, Qt::AlignLeft | Qt::AlignVCenter);
    // The bar counts in steps and the label shows ten times that: a page header value of 4 reads
    // "40".
    readout = small(QString::number(value * 10), Pic2);
    readout->setObjectName(QLatin1String(readoutName));
    readout->setMinimumWidth(26);
    g2->addWidget(readout, row, 5);
    return b;
}

// The text panel: the title's text, font and size, "Line Text" and the title
// on each page.
void MDIScore::buildTextPanel()
{
    auto* g4 = new QGridLayout(Pic4);
    g4->setContentsMargins(6, 2, 6, 2);
    g4->addWidget(small(QStringLiteral("Title Text"), Pic4), 0, 0);
    Title = new QLineEdit(Pic4);
    Title->setObjectName(QStringLiteral("Title"));
    QFont tf(QStringLiteral("DejaVu Serif"));
    tf.setPointSizeF(11.25);
    tf.setBold(true);
    Title->setFont(tf);
    connect(Title, &QLineEdit::textChanged, this, [this](const QString& t) { doc.options.title = t; });
    g4->addWidget(Title, 1, 0);
    g4->addWidget(small(QStringLiteral("Font"), Pic4), 0, 1);
    lstFontName = new QComboBox(Pic4);
    lstFontName->addItems(QFontDatabase::families());
    // This box is not editable, so the call selects a matching entry if there is one. On a system
    // without that family the selection stays on the first font in the list.
    lstFontName->setCurrentText(QStringLiteral("DejaVu Serif"));
    g4->addWidget(lstFontName, 1, 1);
    g4->addWidget(small(QStringLiteral("Size"), Pic4), 0, 2);
    lstFontSize = new QComboBox(Pic4);
    for (const char* s : {"8", "10", "12", "14", "18", "24", "36"}) lstFontSize->addItem(QLatin1String(s));
    // The box starts at a size that is not in the list; only picking an entry
    // changes the page's text.
    lstFontSize->setEditable(true);
    lstFontSize->setInsertPolicy(QComboBox::NoInsert);
    lstFontSize->setCurrentIndex(-1);
    // Must follow the two settings above it: edit text is accepted only by an editable box, and
    // setting the index to -1 clears whatever the text field held.
    lstFontSize->setEditText(QStringLiteral("11"));
    g4->addWidget(lstFontSize, 1, 2);
    // Any pick writes the whole font, not just the part that changed. Choosing a new family while
    // the size box still reads "11" also sets the size to 11, and the weight is taken from the
    // title box. With no active sheet nothing is stored.
    auto applyFont = [this] {
        if (ScoreSheet* s = activeSheet()) {
            s->textFont.name = lstFontName->currentText();
            s->textFont.bold = Title->font().bold();
            s->textFont.size = lstFontSize->currentText().toDouble();
        }
    };
    // Connected after both lists are filled and preset, so building the panel does not touch the
    // active sheet's font.
    connect(lstFontName, &QComboBox::currentIndexChanged, this, applyFont);
    connect(lstFontSize, &QComboBox::currentIndexChanged, this, applyFont);
    auto* com1 = new QPushButton(QStringLiteral("Line Text"), Pic4);
    connect(com1, &QPushButton::clicked, this, &MDIScore::mnuAddText_Click);
    g4->addWidget(com1, 1, 3);
    auto* check6 = new QCheckBox(QStringLiteral("Print Title and Page No. On Each Page"), Pic4);
    check6->setChecked(true);
    g4->addWidget(check6, 2, 0, 1, 3);
    g4->setColumnStretch(4, 1);
}

// Copies the model into the controls and then into the document's options, so a handler changes
// only the model and calls this. The slider knobs are not moved here; placeKnobs does that from
// the same values.
void MDIScore::mirrorOptions()
{
    // The flag stops re-entry from signals raised by the setters below, and the null test covers
    // calls made before the panels exist. Nothing between setting and clearing the flag may return
    // early, or every later mirroring would be skipped.
    if (mirroring_ || !Pic3) return;
    mirroring_ = true;
    for (int i = 0; i < 12; ++i) chkChannel[i]->setChecked(opts.chkChannel[i]);
    for (int i = 0; i < 8; ++i) {
        ChkNotetype[i]->setChecked(opts.ChkNotetype[i]);
        ChkNotetype[i]->setText(opts.clefCaption[i]);
    }
    Check3->setChecked(opts.Check3);
    lblTreb->setText(opts.lblTreb);
    LblBass->setText(opts.LblBass);
    Lbldrums->setText(opts.Lbldrums);
    VScroll3->setValue(opts.staffBars[0]);
    VScroll4->setValue(opts.staffBars[1]);
    VScroll6->setValue(opts.staffBars[2]);
    // The range test protects the array index. A position outside 1 to 5 leaves the current choice
    // as it is.
    if (opts.staffPosition >= 1 && opts.staffPosition <= 5) Opt[opts.staffPosition]->setChecked(true);
    // Runs while the flag is still set, so a change reported from here would not start a second
    // pass.
    opts.applyTo(doc.options);
    mirroring_ = false;
}

// ------------------------------------------------------------ sliders

namespace {
// Track and knob sizes in pixels: the staff tracks hold five steps of
// 72 twips, the layout tracks twelve of 60 twips, with room for the knob.
constexpr QSize VerticalTrack(14, 30), VerticalKnob(14, 8);
// A knob can travel the track's length less its own: 56 - 8 = 48 pixels here and 30 - 8 = 22 on
// the vertical tracks. placeKnobs clamps to the same limits.
constexpr QSize HorizontalTrack(56, 12), HorizontalKnob(8, 12);
} // namespace

// Stacks a knob on a track inside a fixed-size holder, which the caller puts into its own layout.
// The slider keeps no value of its own: presses and moves on the track go to the given member
// function, which updates the value and places the knob.
QWidget* MDIScore::makeSlider(QWidget* parent, bool vertical, MouseLabel*& track, MouseLabel*& knob,
                              void (MDIScore::*move)(int, int, double, double))
{
    auto* holder = new QWidget(parent);
    const QSize t = vertical ? VerticalTrack : HorizontalTrack;
    holder->setFixedSize(t);
    track = new MouseLabel(holder);
    track->setLook(vertical ? MouseLabel::Look::VTrack : MouseLabel::Look::HTrack);
    track->setGeometry(QRect(QPoint(0, 0), t));
    track->setCursor(Qt::PointingHandCursor);
    knob = new MouseLabel(holder);
    knob->setLook(vertical ? MouseLabel::Look::VPointer : MouseLabel::Look::HPointer);
    // Mouse events pass through the knob to the track, so grabbing the knob works too, and the
    // coordinates are always relative to the track.
    knob->setAttribute(Qt::WA_TransparentForMouseEvents);
    knob->setGeometry(QRect(QPoint(0, 0), vertical ? VerticalKnob : HorizontalKnob));
    // A press runs the move handler with the same arguments.
    track->onDown = [this, move](int b, int sh, double x, double y) { (this->*move)(b, sh, x, y); };
    track->onMove = [this, move](int b, int sh, double x, double y) { (this->*move)(b, sh, x, y); };
    return holder;
}

// Reads the coordinate along which the knob slides: y for the three staff knobs, x for the rest. A
// knob that does not exist yet counts as standing at 0.
int MDIScore::knobPosition(const MouseLabel* knob) const
{
    if (!knob) return 0;
    return knob == lblTrebPtr || knob == lblBassPtr || knob == lblPercPtr ? knob->y() : knob->x();
}

// The common handler of all six sliders. The left button sets the value from the pointer position,
// the right button sends the slider to its start, and a move without either does nothing.
void MDIScore::sliderMouse(Knob k, int Button, double X, double Y)
{
    struct Slider { MouseLabel* track; MouseLabel* knob; OptionSlider kind; int staffBar; QScrollBar* bar; };
    // The row is picked by the numeric value of the Knob, so the rows must stay in the order of
    // that enum. A null bar marks a staff slider, whose value lives in opts.staffBars instead of a
    // layout bar.
    const Slider sliders[] = {
        {LblTreble, lblTrebPtr, OptionSlider::Treble, ScoreOptions::Treble, nullptr},
        {LblBasC, lblBassPtr, OptionSlider::Bass, ScoreOptions::Bass, nullptr},
        {LblPerc, lblPercPtr, OptionSlider::Percussion, ScoreOptions::Percussion, nullptr},
        {LblHeader, LblHeaderPtr, OptionSlider::Horizontal, -1, HScroll2},
        {LblHeight, LblHeightPtr, OptionSlider::Horizontal, -1, HScroll3},
        {LblWidth, LblWidthPtr, OptionSlider::Horizontal, -1, HScroll1},
    };
    const Slider& s = sliders[static_cast<int>(k)];
    const bool vertical = s.kind != OptionSlider::Horizontal;
    auto placeKnob = [&](int pos) {
        if (vertical) s.knob->move(s.knob->x(), pos);
        else s.knob->move(pos, s.knob->y());
    };
    // The bar refuses a value outside its range and keeps its own.
    auto setBar = [&](int v) {
        if (s.bar) {
            // Tested by hand because setValue alone would clamp. On a range of 1 to 12, a 13 is
            // dropped and the old value stays, whereas setValue would have moved the bar to 12.
            if (v >= s.bar->minimum() && v <= s.bar->maximum()) s.bar->setValue(v);
        } else if (opts.setStaffBar(s.staffBar, v)) {
            mirrorOptions();
        }
    };
    // Passed as a callable, not as a number, so sliderLeftButton can read the value that is really
    // in force after it has called setBar, including when the new one was refused.
    auto barValue = [&] { return s.bar ? s.bar->value() : opts.staffBars[static_cast<size_t>(s.staffBar)]; };
    if (Button == MouseButton::Left) {
        // Mind the units: the lengths here are pixels along the sliding axis, while the pointer
        // position is converted to twips. The result goes to placeKnob and so is in pixels again.
        const SliderGeometry g{vertical ? s.track->height() : s.track->width(),
                               vertical ? s.knob->height() : s.knob->width()};
        placeKnob(sliderLeftButton(s.kind, (vertical ? Y : X) * TwipsPerPixel, g, setBar, barValue));
    } else if (Button == MouseButton::Right) {
        placeKnob(0);
        if (!s.bar) {
            QString& readout = s.staffBar == ScoreOptions::Treble ? opts.lblTreb
                             : s.staffBar == ScoreOptions::Bass   ? opts.LblBass
                                                                  : opts.Lbldrums;
            // Set and mirrored separately, so the label shows 1 even when the setBar call below
            // has nothing to change and does not mirror.
            readout = QStringLiteral("1");
            mirrorOptions();
        }
        setBar(1);
    }
}

// These wrappers give each slider the handler signature that makeSlider expects. They drop the
// shift state and name the slider for sliderMouse.
void MDIScore::LblTreble_MouseMove(int Button, int, double X, double Y) { sliderMouse(Knob::Treble, Button, X, Y); }
void MDIScore::LblBasC_MouseMove(int Button, int, double X, double Y) { sliderMouse(Knob::Bass, Button, X, Y); }
void MDIScore::LblPerc_MouseMove(int Button, int, double X, double Y) { sliderMouse(Knob::Percussion, Button, X, Y); }
void MDIScore::LblHeader_MouseMove(int Button, int, double X, double Y) { sliderMouse(Knob::Header, Button, X, Y); }
void MDIScore::LblHeight_MouseMove(int Button, int, double X, double Y) { sliderMouse(Knob::Height, Button, X, Y); }
void MDIScore::LblWidth_MouseMove(int Button, int, double X, double Y) { sliderMouse(Knob::Width, Button, X, Y); }

// Needs the panels to be built, since tracks, knobs and bars are used without a null test.
void MDIScore::placeKnobs()
{
    // Where a press would put the knob for each bar's value: the middle of its step.
    auto place = [](MouseLabel* track, MouseLabel* knob, bool vertical, int value, double stepTwips) {
        const int trackSize = vertical ? track->height() : track->width();
        const int knobSize = vertical ? knob->height() : knob->width();
        // The middle of a step, measured in twips. A staff value of 3 gives 2.5 * 72 = 180, and a
        // page header of 4 gives 3.5 * 60 = 210. Zero has no step of its own and stays at the
        // start.
        const double p = value <= 0 ? 0 : (value - 0.5) * stepTwips;
        // Subtracting half the knob centres it on the point. The clamp catches the ends: value 0
        // would give a negative position, and a high value could push the knob past the track.
        const int pos = std::clamp(static_cast<int>(p / TwipsPerPixel - knobSize / 2.0), 0, trackSize - knobSize);
        if (vertical) knob->move(knob->x(), pos);
        else knob->move(pos, knob->y());
    };
    place(LblTreble, lblTrebPtr, true, opts.staffBars[0], 72);
    place(LblBasC, lblBassPtr, true, opts.staffBars[1], 72);
    place(LblPerc, lblPercPtr, true, opts.staffBars[2], 72);
    place(LblHeader, LblHeaderPtr, false, HScroll2->value(), 60);
    place(LblHeight, LblHeightPtr, false, HScroll3->value(), 60);
    place(LblWidth, LblWidthPtr, false, HScroll1->value(), 60);
}

// Remembers the chosen panel even when the band is closed, but shows it only when the band is
// open, and hides the other two. The band's height must therefore be set before this call. A null
// panel hides all three.
void MDIScore::bringToFront(QWidget* panel)
{
    front_ = panel;
    for (QWidget* w : {Pic2, Pic3, Pic4}) w->setVisible(w == panel && bandExpanded());
    if (panel) panel->raise();
}

bool MDIScore::bandExpanded() const { return Picture18 && Picture18->height() >= px(BandExpandedTwips); }

// ------------------------------------------------------------ commands

void MDIScore::Lb1_Click(int Index)
{
    // Qt keeps override cursors on a stack, so this one must be taken off again exactly once on
    // every way out of the function.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    switch (Index) {
    case 1: doc.NewBlankScore(); doc.engine().RedrawScorePage(); syncSheets(); break;
    case 2: OpenScore(); break;
    case 3: SaveScoreAs(); break;
    case 4: Cmdopen_Click(); break;
    case 5: mnuNotes_Click(); break;
    case 6: ToggleTextStrips(); break;
    case 7: CmdReset(); break;
    case 8:
        // The print window is created on the first request and kept, while Form_Load runs on every
        // request, including the first.
        if (!fPrint_) fPrint_ = new PrintWindow(doc, this);
        fPrint_->Form_Load();
        break;
    case 9:
        // This case returns without reaching the restore at the end, so it takes the wait cursor
        // off itself before the window closes.
        QApplication::restoreOverrideCursor();
        close();
        return;
    case 10: Cmdsave_Click(); break;
    default: break;
    }
    QApplication::restoreOverrideCursor();
}

void MDIScore::Lmnu_Click(int Index)
{
    switch (Index) {
    // The menus are the menu holder's; their entries call back into this window.
    case 1: Frmmenu().Cmdlyravex1_Click(); break;
    case 2: Frmmenu().Cmdlyravex2_Click(); break;
    case 3: Frmmenu().Cmdlyravex3_Click(); break;
    case 4:
        // Closing the band: the height changes first, so bringToFront finds it closed and hides
        // every panel while still noting the channel panel as the chosen one.
        Picture18->setFixedHeight(px(BandCollapsedTwips));
        MDIForm_Resize();
        bringToFront(Pic3);
        break;
    // The panel commands 5 to 7 do not open the band. In a closed band they only record which
    // panel is wanted.
    case 5: bringToFront(Pic2); break;
    case 6: bringToFront(Pic3); break;
    case 7: bringToFront(Pic4); break;
    case 8:
        // Must come before bringToFront, which would otherwise still measure the closed height and
        // leave the panel hidden.
        Picture18->setFixedHeight(px(BandExpandedTwips));
        MDIForm_Resize();
        bringToFront(Pic3);
        break;
    default: break;
    }
}

void MDIScore::ToggleTextStrips()
{
    // Each sheet flips its own strip. isVisibleTo asks whether the strip would show if the sheet
    // did, so the answer is also right for a sheet that is itself hidden at the moment.
    for (const auto& [n, s] : sheets_)
        if (s) s->showTextPanel(!s->Picture1->isVisibleTo(s));
    panelsShown_ = !panelsShown_;
}

// ------------------------------------------------------------ toolbar faces and tips

void MDIScore::ShowToolbarTip(int Index)
{
    // A repeated call for the same button changes nothing. An index outside the toolbar is still
    // recorded below, which makes the next real button count as new.
    if (Index == LastHoverButton) return;
    if (Index >= 1 && Index <= ToolButtons) {
        TipText = QLatin1String(toolTips[Index].text);
        TipTitle = QLatin1String(toolTips[Index].title);
    }
    LastHoverButton = static_cast<int16_t>(Index);
    if (Index < 1 || Index > ToolButtons) return;
    if (ToolTextType != TipLook::Standard) {
        // Clears Qt's own tip, so it does not pop up beside the one drawn by ShowHoverTip.
        Lb1[Index]->setToolTip(QString());
        ShowHoverTip(Lb1[Index], Btn[Index]);
    } else {
        Lb1[Index]->setToolTip(TipText);
    }
}

// The index is not checked here, so callers must pass 1 to ToolButtons. Nothing is lit while music
// plays or while a mouse button is held.
void MDIScore::Lb1_MouseMove(int i)
{
    if (IsPlaying || QApplication::mouseButtons() != Qt::NoButton || i == LastHoverButton) return;
    auto face = [&](int k) { return Btn[k]->property("face").toInt(); };
    auto setFace = [&](int k, int f) {
        Btn[k]->setProperty("face", f);
        Btn[k]->setPixmap(toolFace(k, static_cast<Face>(f)));
    };
    if (face(i) != Raised) {
        if (face(i) != Pressed) setFace(i, Raised);
        // Only the direct neighbours are put to rest. The range test is for the ends: button 1 has
        // no button 0 beside it.
        for (int k : {i - 1, i + 1})
            if (k >= 1 && k <= ToolButtons && face(k) != Pressed) setFace(k, Rest);
    }
    if (i != LastTipButton) {
        LastTipButton = static_cast<int16_t>(i);
        TipShowing = true;
        // The tip carries this button's own picture, whatever tip came before.
        TipHwnd = toolPictureHandle(i);
        // Must run before LastHoverButton takes this number, because ShowToolbarTip returns at
        // once when the two are equal.
        ShowToolbarTip(i);
        LastHoverButton = static_cast<int16_t>(i);
        // Entering button 3 raises it and starts the timer, whose tick lays it flat again and
        // clears LastHoverButton. The next move over button 3 raises it once more, but
        // LastTipButton is still 3, so neither tip nor timer restarts and the face stays raised.
        Timer1->start();
    }
}

void MDIScore::Lb1_MouseDown(int i)
{
    if (i < 1 || i > ToolButtons) return;
    Btn[i]->setProperty("face", Pressed);
    Btn[i]->setPixmap(toolFace(i, Pressed));
}

void MDIScore::Lb1_MouseUp(int i)
{
    if (i < 1 || i > ToolButtons) return;
    // Raised only if it is still pressed. A button that has meanwhile gone to rest keeps its
    // resting face.
    if (Btn[i]->property("face").toInt() == Pressed) {
        Btn[i]->setProperty("face", Raised);
        Btn[i]->setPixmap(toolFace(i, Raised));
    }
    Timer1->start();
}

void MDIScore::Lb1_MouseLeave(int i)
{
    // The pointer has left button i, however fast: its face rests (a press
    // released elsewhere has already raised it), and the next visit lights
    // it again.
    if (i < 1 || i > ToolButtons) return;
    Btn[i]->setProperty("face", Rest);
    Btn[i]->setPixmap(toolFace(i, Rest));
    // Cleared only if it still names this button, since the pointer may already have entered
    // another one and recorded that.
    if (LastHoverButton == i) LastHoverButton = NoToolButton;
    TipText.clear();
    TipShowing = false;
}

void MDIScore::Timer1_Timer()
{
    for (int k = 1; k <= ToolButtons; ++k) {
        // A held button keeps its pressed look until the mouse is released.
        if (Btn[k]->property("face").toInt() == Pressed) continue;
        Btn[k]->setProperty("face", Rest);
        Btn[k]->setPixmap(toolFace(k, Rest));
    }
    TipText.clear();
    // Lets the next move over the same button past the test at the top of Lb1_MouseMove, so the
    // button can light up again.
    LastHoverButton = NoToolButton;
    // Makes the repeating timer act once per start; without it the faces would be reset on every
    // interval.
    Timer1->stop();
}

} // namespace melvora
