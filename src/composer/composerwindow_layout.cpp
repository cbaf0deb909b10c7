// The composer window: controls, layout pass, bottom panel, resize grips,
// title bar and edges, the splitter between the grids, and the plain drawing
// of the strips around the grids.
#include "composer/composerwindow.h"
#include "composer/menuholder.h"

#include "composer/composerstate.h"
#include "framework/controls.h"
#include "framework/framework.h"
#include "framework/modwindow.h"
#include "framework/skinstore.h"
#include "framework/tooltip.h"
#include "framework/trackscrollbar.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/program.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace melvora {

using namespace composersize;

namespace {
// A frame piece's size, 0 while the skin has given it no picture.
int pieceWidth(const QLabel* l) { return l && !l->pixmap().isNull() ? l->width() : 0; }
int pieceHeight(const QLabel* l) { return l && !l->pixmap().isNull() ? l->height() : 0; }

// Caption of the channel label of channel c: "1".."9" for 0..8, "10".."12" for 10..12.
QString channelCaption(int c) { return QString::number(c <= 8 ? c + 1 : c); }
} // namespace

// ---------------------------------------------------------------- controls

void ComposerWindow::buildChrome()
{
    // The lines below use lblTitle, the Ibak labels, fpic and the edges, so this call has to come
    // first.
    createResizableChrome(QStringLiteral("Melvora Composer"), QStringLiteral("Exit"));
    lblTitle->setToolTip(QStringLiteral("Move"));
    for (QLabel* l : {Ibak1, Ibak2}) l->setToolTip(QStringLiteral("Move"));
    fpic->setPixmap(QPixmap());
    for (QLabel* e : Winedge) {
        e->setToolTip(QStringLiteral("Move"));
        // Qt sends moves without a held button only to widgets that track the mouse.
        // Winedge_MouseMove needs those moves to put the title buttons back to their rest
        // pictures.
        e->setMouseTracking(true);
    }
    // Both timers belong to the window and are deleted with it. A move over a resize grip enables
    // Timer1, and a move over Image1 enables Timer2.
    Timer1 = new ClockTimer(10, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &ClockTimer::Timer, this, [this] { Timer1_Timer(); });
    Timer2 = new ClockTimer(10, this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    connect(Timer2, &ClockTimer::Timer, this, [this] { Timer2_Timer(); });
}

// Creates the controls parent first. Most sizes given here are provisional, as applyLayout() sets
// the final ones, but the heights of Beatbox and Pic2 matter: layoutInput() reads them back as the
// starting point of the first layout.
void ComposerWindow::buildControls()
{
    const QColor strip(0xD4, 0xDA, 0xE6);
    toolbMenu = colouredPanel(this, "toolbMenu", strip);
    PB1 = colouredPanel(toolbMenu, "PB1", strip);
    PB1->setGeometry(4, 0, 600, 20);
    Image1 = new MouseLabel(PB1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setMouseTracking(true);
    Image1->onDown = [this](int, int, double, double) { DragWindow(); };
    Image1->onMove = [this](int b, int s, double x, double y) { Image1_MouseMove(b, s, x, y); };
    // The menus are numbered from 1, so slot 0 is a filler that the loop never reads.
    const char* menus[5] = {nullptr, "File", "Edit", "Tools", "Help"};
    for (int i = 1; i <= 4; ++i) {
        mnuBtn[i] = new MouseLabel(PB1);
        mnuBtn[i]->setObjectName(QStringLiteral("mnuBtn%1").arg(i));
        mnuBtn[i]->setLook(MouseLabel::Look::MenuButton);
        // Buttons stand 62 pixels apart and are 58 wide, so x runs 2, 64, 126, 188 with a gap of 4
        // between neighbours.
        mnuBtn[i]->setGeometry(2 + (i - 1) * 62, 1, 58, 18);
        Lmnu[i] = new MouseLabel(PB1);
        Lmnu[i]->setObjectName(QStringLiteral("Lmnu%1").arg(i));
        Lmnu[i]->setText(QString::fromLatin1(menus[i]));
        Lmnu[i]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        Lmnu[i]->setGeometry(mnuBtn[i]->x(), 3, 58, 16);
        Lmnu[i]->setMouseTracking(true);
    }
    wireComposerMenus(*this);
    PB2 = colouredPanel(toolbMenu, "PB2", strip);
    PB2->setGeometry(4, 21, 600, 28);
    // The filter turns a press that reaches the bare toolbar into a window drag.
    PB2->installEventFilter(this);
    // Toolbar placeholders: the instrument box, the chord list, the note counter.
    Text5 = new QLineEdit(PB2);
    Text5->setObjectName(QStringLiteral("Text5"));
    Text5->setReadOnly(true);
    Text5->setGeometry(4, 3, 190, 22);
    Combo3 = new QComboBox(PB2);
    Combo3->setObjectName(QStringLiteral("Combo3"));
    Combo3->setGeometry(200, 3, 150, 22);
    // This signal also fires when code changes the index, so setChordListIndex() runs
    // Combo3_Click() too whenever the index really changes.
    connect(Combo3, &QComboBox::currentIndexChanged, this, [this] { Combo3_Click(); });
    Label7 = new QLabel(PB2);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setGeometry(356, 5, 150, 18);
    LblNumnotes = new QLabel(QStringLiteral("0 Notes"), PB2);
    LblNumnotes->setObjectName(QStringLiteral("LblNumnotes"));
    LblNumnotes->setGeometry(510, 5, 90, 18);
    Check7 = new QCheckBox(QStringLiteral("Notation"), PB2);
    Check7->setObjectName(QStringLiteral("Check7"));
    Check7->hide();

    Picmain = colouredPanel(this, "Picmain", QColor(0xE6, 0xE9, 0xF0));
    Picmain->setToolTip(QStringLiteral("Right click for menu"));
    Picmain->installEventFilter(this);
    SideBar = new QLabel(Picmain);
    SideBar->setObjectName(QStringLiteral("SideBar"));
    Pictop = new PictureBox(Picmain);
    Pictop->setObjectName(QStringLiteral("Pictop"));
    Pictop->BackColor = QColor(0xF4, 0xF5, 0xF8);
    Beatbox = new PercussionGrid(*this, Picmain);
    // Only the height counts here. It is the grid's stored state between layouts: layoutInput()
    // passes it on, and the splitter changes it.
    Beatbox->resize(100, DefaultBeatboxHeight);
    MusicBox = new MelodyGrid(*this, Picmain);
    PicX = new PictureBox(Picmain);
    PicX->setObjectName(QStringLiteral("PicX"));
    PicX->BackColor = QColor(0xF4, 0xF5, 0xF8);
    Pic2a = new PictureBox(Picmain);
    Pic2a->setObjectName(QStringLiteral("Pic2a"));
    Pic3 = new PictureBox(Picmain);
    Pic3->setObjectName(QStringLiteral("Pic3"));
    HScroll1 = new TrackKeepingScrollBar(Qt::Horizontal, Picmain);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    VScroll1 = new TrackKeepingScrollBar(Qt::Vertical, Picmain);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    // valueChanged comes from code as well as from the user, so the scroll handlers can also run
    // in the middle of applyLayout().
    connect(HScroll1, &QScrollBar::valueChanged, this, [this] { HScroll1_Scroll(); });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Scroll(); });
    connectGridMouse();
    P51 = new QWidget(Picmain);
    P51->setObjectName(QStringLiteral("P51"));
    P51->hide();
    P52 = new QWidget(Picmain);
    P52->setObjectName(QStringLiteral("P52"));
    P52->hide();
    Picture1 = new QLabel(Picmain);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Label9 = new QLabel(Picmain);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setCursor(Qt::SplitVCursor);
    // Tracking lets Label9_MouseMove see moves with no button held, which is where it hides the
    // drag bar P1.
    Label9->setMouseTracking(true);
    Label9->installEventFilter(this);
    P1 = colouredPanel(Picmain, "P1", QGuiApplication::palette().color(QPalette::Highlight));
    P1->hide();
    TB5 = new QLabel(Picmain);
    TB5->setObjectName(QStringLiteral("TB5"));
    TB5->hide();
    connectNoteStrips();

    Pic2 = colouredPanel(this, "Pic2", strip);
    // The panel's height doubles as its open or closed state. LayoutChannelPanel() compares it
    // with PanelBoundary to decide which way to switch.
    Pic2->resize(100, PanelClosed);
    TB6 = colouredPanel(Pic2, "TB6", QColor(0xC8, 0xCF, 0xDD));
    TB6->setGeometry(5, 2, 600, TB6Height);
    for (int c = 0; c <= 12; ++c) {
        if (c == 9) continue;
        // Channel 9 gets no label, and the slot closes the gap it would leave: channel 8 sits in
        // slot 8 at x 276, channel 10 in slot 9 at x 310, channel 12 in slot 11 at x 378. Entry 9
        // of both arrays is not filled here.
        const int slot = c <= 8 ? c : c - 1;
        auto* l = new QLabel(channelCaption(c), TB6);
        l->setObjectName(QStringLiteral("Label8_%1").arg(c));
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(4 + slot * 34, 2, 30, 16);
        Label8[static_cast<size_t>(c)] = l;
        auto* ind = new QLabel(TB6);
        ind->setObjectName(QStringLiteral("LblActiveChannel_%1").arg(c));
        ind->setGeometry(4 + slot * 34, 17, 30, 2);
        // A child label does not paint its background by itself. Without this the black window
        // colour set below would not show.
        ind->setAutoFillBackground(true);
        QPalette pal = ind->palette();
        pal.setColor(QPalette::Window, Qt::black);
        ind->setPalette(pal);
        ind->hide();
        LblActiveChannel[static_cast<size_t>(c)] = ind;
    }
    Pt1 = colouredPanel(Pic2, "Pt1", strip.darker(106));
    Pt1->setGeometry(2, 24, Pt1Width, 84);
    TB1 = colouredPanel(Pic2, "TB1", strip);
    TB2 = colouredPanel(Pic2, "TB2", strip);
    TB4 = colouredPanel(Pic2, "TB4", strip);
    // The three panels share one rectangle beside Pt1, four pixels from its right edge, so they
    // cover each other when shown together.
    for (QWidget* t : {TB1, TB2, TB4}) t->setGeometry(Pt1Width + 6, 24, 600, 84);
    P3 = new QWidget(this);
    P3->setObjectName(QStringLiteral("P3"));
    P3->hide();
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    // The size comes last because a resize leads to Form_Resize(), which works on nearly all the
    // controls made above.
    resize(900, 600);
}

// --------------------------------------------------------------- the layout

void ComposerWindow::Form_Resize()
{
    // A hidden window is laid out only while loadingAhead_ is set. Skipping the other cases loses
    // nothing for a hidden or minimized window, since showEvent() and changeEvent() call this
    // again when it comes back.
    if ((!isVisible() && !loadingAhead_) || isMinimized() || IsBusy) return;
    clampTopToScreen();
    // Stays set until both grids are drawn, so code run by the scroll bars' signals in between can
    // tell a layout from a user's scrolling.
    ResizeInProgress = true;
    Composer& f = form1();
    // The layout is computed in one go from a snapshot of the present state, and only then
    // applied. applyLayout() writes values such as LineHeight and FirstRow back, so each pass
    // starts from the result of the one before.
    const ComposerLayout L = layoutComposer(layoutInput());
    applyLayout(L);
    // A layout made ahead, while hidden, leaves the first pass to the show.
    if (!loadingAhead_) firstPass_ = false;
    ArrangeTitleBar(*this, SkinType);
    // Redraw: legend, indicator strips, top bar, both grids.
    DrawPitchLegend();
    DrawNoteIndicator();
    ClearIndicators();
    PrintTopBar();
    f.GridRedrawn = true;
    DrawNoteArray();
    DrawBeatArray();
    ResizeInProgress = false;
    Label4->lower();
    P3->hide();
    // The window's final size is known by now, so a docked keyboard can be put straight below it,
    // without the test for screen room.
    if (KeyboardDocked) DockKeyboard(true);
    ApplySkin(*this, true);
    Picmain->setVisible(true);
}

ComposerLayoutInput ComposerWindow::layoutInput() const
{
    const Composer& f = form1();
    ComposerLayoutInput in;
    in.W = width();
    in.H = height();
    // An edge the skin has given no picture counts as 0, so the layout reserves no room for it.
    // The side edges give their widths, the top and bottom ones their heights.
    in.eL = pieceWidth(Winedge[7]);
    in.eR = pieceWidth(Winedge[3]);
    in.eT = pieceHeight(Winedge[1]);
    in.eB = pieceHeight(Winedge[5]);
    in.panelHeight = Pic2->height();
    in.panelTop = Pic2->y();
    in.beatboxHeight = Beatbox->height();
    // The stored setting decides, not the grid's present visibility. applyLayout() asks the same
    // function, so the room reserved and the grid shown agree.
    in.beatboxVisible = storedPercussionVisible();
    in.firstPass = firstPass_;
    in.lineHeight = LineHeight;
    // A loaded setup window supplies its row height as the raw text of its box. Otherwise the
    // current LineHeight is passed as text, so the layout gets the same kind of input either way.
    in.rowHeightText = isFrmsetupLoaded() ? frmsetup().Text3->text() : QString::number(LineHeight);
    in.numNotes = NumNotes;
    in.songLength = SongLength;
    in.notesPerMeasure = NotesPerMeasure;
    in.firstStep = f.FirstStep;
    in.firstRow = FirstRow;
    in.rowSpan = RowSpan;
    in.dragReach = DragReach;
    return in;
}

// The grids' pictures sized as the coming layout gives them and cleared, one
// of `parts` bands of rows a call: the layout's drawing then finds them ready.
void ComposerWindow::readyGridPictures(int part, int parts)
{
    // A run of calls must begin with part 0, which drops the sizes of an earlier run. The layout
    // is then computed once and kept, so the bands cleared by later calls belong to pictures of
    // the same size. With parts 4, the calls are 0, 1, 2 and 3.
    if (part == 0) comingGridSizes_ = {};
    if (comingGridSizes_.first.isEmpty()) {
        const ComposerLayout L = layoutComposer(layoutInput());
        comingGridSizes_ = {L.MusicBox.size(), L.Beatbox.size()};
    }
    MusicBox->clsPart(comingGridSizes_.first, part, parts);
    Beatbox->clsPart(comingGridSizes_.second, part, parts);
}

bool ComposerWindow::storedPercussionVisible() const
{
    // With nothing stored the percussion grid is shown.
    if (!settings().contains(SettingsSection, keys::Percussion)) return true;
    return textToBool(GetSetting(keys::Percussion), true);
}

void ComposerWindow::applyLayout(const ComposerLayout& L)
{
    // Copies a computed layout onto the controls and into the shared scroll and row state. The
    // state is written before the scroll bars are set, because their signals can run the scroll
    // handlers at once, and those should find the new values.
    layout_ = L;
    Composer& f = form1();
    Pic2->setGeometry(L.Pic2);
    // P3 takes only its left edge and width from the layout and keeps its own top and height.
    P3->setGeometry(L.P3.left(), P3->y(), L.P3.width(), P3->height());
    toolbMenu->setGeometry(L.toolbMenu);
    PB1->setGeometry(4, 0, L.PB1Width, 20);
    Image1->setGeometry(0, 0, L.PB1Width, 20);
    // Image1 covers the whole menu strip. It goes behind the menu buttons and captions so that
    // they get the mouse first.
    Image1->lower();
    PB2->setGeometry(4, 21, L.PB2Width, 28);
    Picmain->setGeometry(L.Picmain);
    HScroll1->setGeometry(L.HScroll1);
    Pic3->setGeometry(L.Pic3);
    Pic2a->setGeometry(L.Pic2a);
    Beatbox->setGeometry(L.Beatbox);
    Beatbox->setVisible(storedPercussionVisible());
    for (QWidget* t : {TB1, TB2, TB4}) t->resize(L.TBWidth, t->height());
    TB5->resize(L.TBWidth, TB5Height);
    TB6->resize(L.TB6Width, TB6->height());
    MusicBox->setGeometry(L.MusicBox);
    PicX->setGeometry(L.PicX);
    SideBar->setGeometry(L.SideBar);
    SideBar->lower();
    P51->setGeometry(L.P51);
    Picture1->setGeometry(L.Picture1);
    // The top bar ends two pixels above BeatboxTop: it starts at y 1 and is BeatboxTop - 3 high.
    Pictop->setGeometry(GridLeft, 1, L.MusicBox.width(), BeatboxTop - 3);
    LineHeight = L.LineHeight;
    f.StepSpan = L.StepSpan;
    DragReach = L.DragReach;
    RowSpan = L.RowSpan;
    // The strip is as high as the melody grid. The minimum of 1 matters because a QImage of height
    // 0 is a null image that cannot be painted on.
    SwapScreen = QImage(QSize(13, std::max(1, L.MusicBox.height())), QImage::Format_RGB32);
    VScroll1->setGeometry(L.VScroll1);
    f.HalfStepSpan = L.HalfStepSpan;
    HalfRowSpan = L.HalfRowSpan;
    f.FirstStep = L.FirstStep;
    f.LastStep = L.LastStep;
    FirstRow = L.FirstRow;
    LastRow = L.LastRow;
    // The range goes first and the value last. QScrollBar clamps a value to the range in force, so
    // with an old range of 0 to 10 a new value of 50 set too early would end up as 10.
    HScroll1->setRange(L.hscroll.min, L.hscroll.max);
    HScroll1->setPageStep(L.hscroll.largeChange);
    HScroll1->setSingleStep(L.hscroll.smallChange);
    HScroll1->setValue(L.hscroll.value);
    VScroll1->setRange(L.vscroll.min, L.vscroll.max);
    VScroll1->setPageStep(L.vscroll.largeChange);
    VScroll1->setValue(L.vscroll.value);
    P52->setGeometry(L.P52);
    Label4->setGeometry(L.Label4);
    Label9->setGeometry(L.Label9);
    // isHidden() tells whether the grid itself was hidden. isVisible() would also be false while
    // the window is not yet on screen, and a layout made ahead would lose the splitter.
    Label9->setVisible(!Beatbox->isHidden());
    P1->setGeometry(L.P1);
    // The splitter goes on top of its neighbours, or they could take the mouse where they overlap
    // it.
    Label9->raise();
}

void ComposerWindow::LayoutChannelPanel()
{
    const int eB = pieceHeight(Winedge[5]);
    // Switches the panel: a height below PanelBoundary opens it, and otherwise one above
    // PanelClosed closes it.
    if (Pic2->height() < PanelBoundary) {
        Pic2->resize(Pic2->width(), PanelOpen);
        // The window grows when the grids would keep too little room; it never shrinks.
        const int needed = PanelRoom + PanelOpen + eB;
        if (height() < needed) resize(width(), needed);
    } else if (Pic2->height() > PanelClosed) {
        Pic2->resize(Pic2->width(), PanelClosed);
    }
    // The panel stands on the bottom edge piece. With a window 600 high, a panel of 110 and an
    // edge of 4, its top is 486. This comes before Form_Resize(), which reads the panel's top and
    // height as layout input.
    Pic2->move(Pic2->x(), height() - Pic2->height() - eB);
    Form_Resize();
}

// ------------------------------------------------------------ resize grips

void ComposerWindow::Resizer_MouseDown(int, int, int, double, double)
{
    // Screen coordinates are used because the grip moves with the window, so positions relative to
    // it at press and release could not be compared.
    const QPoint p = QCursor::pos();
    GripStart = {p.x(), p.y()};
}

void ComposerWindow::Resizer_MouseMove(int, int, int, double, double)
{
    // This handler does not resize by itself; the release passes the start and end points to
    // ResizeFromGrip(). A docked keyboard is placed again here, with the choice of going above the
    // window.
    RestoreTitleButtons();
    if (KeyboardDocked) DockKeyboard(false);
    if (Timer1) Timer1->setEnabled(true);
}

void ComposerWindow::Resizer_MouseUp(int Index, int, int, double, double)
{
    const QPoint p = QCursor::pos();
    GripEnd = {p.x(), p.y()};
    ResizeFromGrip(*this, GripStart, GripEnd, Index);
    Form_Resize();
    lower();
}

void ComposerWindow::DockKeyboard(bool belowOnly)
{
    // Only an open keyboard follows: docking never opens it.
    if (!frmsynth().loaded()) return;
    SynthWindow& kb = frmsynth().get();
    // Without a primary screen the rectangle is empty and its height counts as 0.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    const int kbH = kb.heightTwips();
    const int left = pixelsToTwips(x()), top = pixelsToTwips(y());
    const int w = pixelsToTwips(width()), h = pixelsToTwips(height());
    if (belowOnly) {
        kb.moveTwips(left, top + h, w);
        return;
    }
    const int screenH = pixelsToTwips(screen.height());
    // Below the window is tried first, then above it, then the bottom of the screen, over the
    // window if need be. In twips, with a screen of 16200 and a keyboard of 3000: top 3000 and
    // height 9000 leave 4200, so it goes below. Top 6000 leaves 1200, so it goes above, at 3000.
    // Top 2000 with height 13000 fits neither way, and the keyboard's top becomes 13200.
    if (screenH - top - h > kbH) kb.moveTwips(left, top + h, w);
    else if (top > kbH) kb.moveTwips(left, top - kbH, w);
    else kb.moveTopTwips(screenH - kbH);
}

// ------------------------------------------------------ title bar and edges

void ComposerWindow::RestoreTitleButtons()
{
    // Undoes the hover picture set by imgTitleMinimize_MouseMove(). It is called from moves over
    // the parts around the buttons. A picture the skin lacks is skipped, as setting a null pixmap
    // would blank the button.
    SkinStore& st = frmskins();
    if (!st.I1.isNull()) imgTitleMinimize->setPixmap(st.I1);
    if (!st.I2.isNull()) imgTitleMaxRestore->setPixmap(st.I2);
    if (!st.I3.isNull()) imgTitleClose->setPixmap(st.I3);
}

void ComposerWindow::DragWindow()
{
    DragForm(*this);
    clampTopToScreen();
}

void ComposerWindow::imgTitleClose_Click() { Command3_Click(); }

void ComposerWindow::imgTitleHelp_Click() { Cmdhelp_Click(); }

void ComposerWindow::Cmdhelp_Click()
{
    ShowHelpTopic(joinPath(ProgramFolder(), QStringLiteral("melvora.chm")));
}

// Adding the flag to the present state keeps a maximized window marked as maximized, so it comes
// back that way.
void ComposerWindow::imgTitleMinimize_Click() { setWindowState(windowState() | Qt::WindowMinimized); }

void ComposerWindow::imgTitleMaxRestore_Click()
{
    ResizeInProgress = true;
    ToggleMaximize(*this);
    ResizeInProgress = false;
}

void ComposerWindow::imgTitleMinimize_MouseMove(int Button, int, double, double)
{
    // The hover picture appears only with no button held and only if the skin has one.
    if (Button == MouseButton::None && !frmskins().Iminup.isNull()) imgTitleMinimize->setPixmap(frmskins().Iminup);
}

void ComposerWindow::Ibak2_MouseMove(int, int, double, double) { RestoreTitleButtons(); }

void ComposerWindow::Winedge_MouseMove(int, int Button, int, double, double)
{
    RestoreTitleButtons();
    // FormActiveFlag makes this happen once: the first move with the left button held marks the
    // window active and applies the skin, and later moves skip that costly step.
    if (Button == MouseButton::Left && !FormActiveFlag) {
        FormActiveFlag = true;
        ApplySkin(*this, true);
    }
}

void ComposerWindow::Picmain_MouseDown(int Button, int, double, double)
{
    // The right button brings the File menu (with the menu holder); any other moves the window.
    if (Button == MouseButton::Right) popupComposerMenu(1);
    else DragWindow();
}

void ComposerWindow::Image1_MouseMove(int, int, double, double)
{
    // Image1 lies behind the menu buttons, so a move arriving here means the mouse is beside them.
    TipShowing = false;
    // The labels go back onto their backgrounds; Timer2 gives these their rest picture.
    for (int i = 1; i <= 4; ++i) Lmnu[i]->move(mnuBtn[i]->x(), mnuBtn[i]->y() + 1);
    if (Timer2) Timer2->setEnabled(true);
}

// ---------------------------------------------------------------- splitter

void ComposerWindow::Label9_MouseDown(int, int, double, double)
{
    if (Beatbox->isHidden()) return;
    // B is the lower edge of the percussion grid. The splitter and the bar are both set to it, so
    // a click without a drag leaves P1 at B and the release finds the old height.
    const int B = Beatbox->y() + Beatbox->height();
    P1->raise();
    Label9->move(Label9->x(), B);
    P1->move(P1->x(), B);
}

void ComposerWindow::Label9_MouseMove(int Button, int, double, double Y)
{
    if (Beatbox->isHidden()) return;
    const int B = Beatbox->y() + Beatbox->height();
    if (Button == MouseButton::Left || Button == MouseButton::Right) {
        P1->show();
        P1->raise();
        // Y counts from the top of Label9, which stays at B during the drag, so B + Y is the
        // mouse's place in Picmain. With the grid at y 60 and 120 high, B is 180; Y 25 puts the
        // bar at 205, and Y -30 puts it at 150.
        P1->move(P1->x(), B + static_cast<int>(Y));
    } else {
        P1->hide();
    }
}

void ComposerWindow::Label9_MouseUp(int, int, double, double)
{
    if (Beatbox->isHidden()) return;
    const int B = Beatbox->y() + Beatbox->height();
    P1->hide();
    // P1's position is the result of the drag and stays readable after the bar is hidden. A bar at
    // 205 over a grid at y 60 gives a new height of 145.
    int top = P1->y();
    if (top < 0) top = 0;
    if (top > height() - 100) top = height() - 100;
    // The melody grid keeps room for a few rows.
    const int limit = Pic2a->y() - 3 - 4 * std::max<int>(2, LineHeight);
    // With Pic2a at y 500 and LineHeight 10 the limit is 500 - 3 - 40 = 457. A LineHeight of 1
    // counts as 2, which gives 489.
    if (top > limit) top = limit;
    // In a Picmain lower than 200 pixels the drag is dropped: the top returns to B and the height
    // stays as it was.
    if (Picmain->height() < 200) top = B;
    const int h = top - Beatbox->y();
    // A negative height, from a bar left above the grid's top, is ignored and the old height
    // stays.
    if (h >= 0) Beatbox->resize(Beatbox->width(), h);
    MusicBox->move(MusicBox->x(), Beatbox->y() + Beatbox->height() + 3);
    // The new height takes full effect here, as layoutInput() reads it from Beatbox.
    Form_Resize();
}

// ------------------------------------------------------------------ events

void ComposerWindow::resizeEvent(QResizeEvent* e)
{
    SkinnedWindow::resizeEvent(e);
    Form_Resize();
}

void ComposerWindow::showEvent(QShowEvent* e)
{
    SkinnedWindow::showEvent(e);
    Form_Resize();
    // The setup window shown with the composer waits until the composer is on
    // screen: a window manager keeps an owned window above its owner only when
    // it knows the owner at the moment the owned window is mapped.
    if (showSetupWithWindow_) WhenOnScreen(*this, [this] { showStartupSetup(); });
}

void ComposerWindow::showStartupSetup()
{
    // The flag makes this a one-time step. If the window was shown more than once before the wait
    // ended, later calls stop here.
    if (!showSetupWithWindow_) return;
    showSetupWithWindow_ = false;
    if (!isFrmsetupLoaded()) return;
    FrmSetupWindow& setup = frmsetup();
    // Passing the flags with Qt::Window keeps the setup a window of its own; setParent() with a
    // parent alone would turn it into a child inside the composer. setParent() also hides the
    // widget, so show() has to follow.
    if (setup.parentWidget() != this) setup.setParent(this, setup.windowFlags() | Qt::Window);
    SetWindowOwner(setup, this);
    setup.show();
    setup.raise();
}

void ComposerWindow::changeEvent(QEvent* e)
{
    SkinnedWindow::changeEvent(e);
    // Restoring a minimized window can leave its size unchanged and bring no resize event, so the
    // state change starts a layout too.
    if (e->type() == QEvent::WindowStateChange) Form_Resize();
}

bool ComposerWindow::eventFilter(QObject* o, QEvent* e)
{
    const auto type = e->type();
    // Only presses, releases and moves are handled below; the cast to QMouseEvent relies on this
    // test.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return SkinnedWindow::eventFilter(o, e);
    auto* me = static_cast<QMouseEvent*>(e);
    // Qt reports no single button for a move, so the held buttons are used there. Presses and
    // releases give the button that changed.
    const int button = type == QEvent::MouseMove ? vbButton(me->buttons()) : vbButton(me->button());
    const int shift = vbShift(me->modifiers());
    const double X = me->position().x(), Y = me->position().y();
    const bool press = type == QEvent::MouseButtonPress, release = type == QEvent::MouseButtonRelease;

    // Title buttons: pressed look while held, the action on a release over them.
    struct TitleButton { QLabel* img; void (ComposerWindow::*click)(); };
    const TitleButton buttons[] = {{imgTitleClose, &ComposerWindow::imgTitleClose_Click},
                                   {imgTitleMaxRestore, &ComposerWindow::imgTitleMaxRestore_Click},
                                   {imgTitleMinimize, &ComposerWindow::imgTitleMinimize_Click},
                                   {imgTitleHelp, &ComposerWindow::imgTitleHelp_Click}};
    for (const TitleButton& b : buttons) {
        if (o != b.img) continue;
        if (press) b.img->move(b.img->pos() + QPoint(1, 1));
        else if (release) {
            b.img->move(b.img->pos() - QPoint(1, 1));
            // The action needs the left button and a release inside the picture, so sliding off
            // before letting go cancels the click.
            if (me->button() == Qt::LeftButton && b.img->rect().contains(me->position().toPoint())) (this->*b.click)();
        } else if (b.img == imgTitleMinimize) {
            imgTitleMinimize_MouseMove(button, shift, X, Y);
        }
        return true;
    }
    // Grips and edges share the indexes 0 to 7, so one loop serves both. An edge moves the window
    // on a press, and its release is taken without any action.
    for (int i = 0; i < 8; ++i) {
        if (o == Resizer[i]) {
            if (press) Resizer_MouseDown(i, button, shift, X, Y);
            else if (release) Resizer_MouseUp(i, button, shift, X, Y);
            else Resizer_MouseMove(i, button, shift, X, Y);
            return true;
        }
        if (o == Winedge[i]) {
            if (press) DragWindow();
            else if (!release) Winedge_MouseMove(i, button, shift, X, Y);
            return true;
        }
    }
    if (o == Ibak2 && type == QEvent::MouseMove) { Ibak2_MouseMove(button, shift, X, Y); return true; }
    if ((o == lblTitle || o == fpic || o == PB2) && press) { DragWindow(); return true; }
    // Only the press is taken here; Picmain's moves and releases go on to the base class.
    if (o == Picmain && press) { Picmain_MouseDown(button, shift, X, Y); return true; }
    if (o == Label9) {
        if (press) Label9_MouseDown(button, shift, X, Y);
        else if (release) Label9_MouseUp(button, shift, X, Y);
        else Label9_MouseMove(button, shift, X, Y);
        return true;
    }
    return SkinnedWindow::eventFilter(o, e);
}

// ------------------------------------------------------- strips around grids

// DrawNoteIndicator, ClearIndicators: noteindicator.cpp.

// ---------------------------------------------------------- ComposerView

void ComposerWindow::DrawNoteArray() { MusicBox->draw(); }
void ComposerWindow::DrawBeatArray() { Beatbox->draw(); }

void ComposerWindow::repaintGrids()
{
    // repaint() paints before it returns, where update() would leave the painting to the event
    // loop.
    MusicBox->repaint();
    Beatbox->repaint();
}

void ComposerWindow::setGridsEnabled(bool enabled)
{
    // A value being typed into a box (the setup window's tempo, a keyboard
    // value) takes effect before the song plays: the box loses the focus.
    if (!enabled) {
        // The cast gives null when nothing has the focus or when it is not a line edit, and then
        // nothing happens. Losing the focus makes a QLineEdit report that editing has finished.
        if (auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget())) box->clearFocus();
    }
    MusicBox->setEnabled(enabled);
    Beatbox->setEnabled(enabled);
    HScroll1->setEnabled(enabled);
    VScroll1->setEnabled(enabled);
}

int ComposerWindow::gridInnerWidth() const { return MusicBox->width(); }

// QScrollBar lowers its minimum when given a smaller maximum. Raising max to the minimum first
// keeps the lower end in place: with a minimum of 1, a max of 0 becomes 1.
void ComposerWindow::setScrollMax(int max) { HScroll1->setMaximum(std::max(HScroll1->minimum(), max)); }
void ComposerWindow::setScrollValue(int value) { HScroll1->setValue(value); }
int ComposerWindow::beatboxHeight() const { return Beatbox->height(); }
void ComposerWindow::setBeatboxHeight(int h) { if (h >= 0) Beatbox->resize(Beatbox->width(), h); }
// This holds until the next layout, when applyLayout() sets the visibility from the stored setting
// again.
void ComposerWindow::setBeatboxVisible(bool visible) { Beatbox->setVisible(visible); }
void ComposerWindow::setNoteCountCaption(const QString& text)
{
    // The status line ends with the count it was given: it shows the new one.
    const QString old = LblNumnotes->text();
    LblNumnotes->setText(text);
    // With "12 Notes" replaced by "13 Notes", a status line "Piano 12 Notes" becomes "Piano 13
    // Notes". The empty test is needed because every text ends with an empty string, and the new
    // count would just be appended.
    if (Label5 && !old.isEmpty() && old != text && Label5->text().endsWith(old))
        Label5->setText(Label5->text().left(Label5->text().size() - old.size()) + text);
}

void ComposerWindow::setChannelIndicator(int c, bool shown)
{
    // The pointer is tested as well as the range, because buildControls() makes no indicator for
    // channel 9.
    if (c >= 0 && c <= 12 && LblActiveChannel[static_cast<size_t>(c)]) LblActiveChannel[static_cast<size_t>(c)]->setVisible(shown);
}

// setChannelLabelMark: channelpanel.cpp.

void ComposerWindow::setChordCaption(const QString& text) { Label7->setText(text); }
void ComposerWindow::setChordListIndex(int index) { Combo3->setCurrentIndex(index); }
void ComposerWindow::setText5(const QString& text) { Text5->setText(text); }

// paintChordSelector: polyselector.cpp.

// Combo1_Click, Combo3_Click, Combo5_Click and TrackSel_Click: channelpanel.cpp.

void ComposerWindow::bringToFront()
{
    raise();
    activateWindow();
}

bool ComposerWindow::focusNoteGrid()
{
    // The false result tells the caller that the focus did not move: there is no grid,
    // setGridsEnabled(false) has switched it off, or the window is hidden.
    if (!MusicBox || !MusicBox->isEnabled() || !isVisible()) return false;
    MusicBox->setFocus(Qt::OtherFocusReason);
    return true;
}

void ComposerWindow::setGridPointer(int code)
{
    if (!MusicBox) return;
    switch (code) {
    // Without a cursor of its own the grid shows that of its parents, so the wait cursor from
    // setBusyPointer() can appear over it.
    case GridPointer::Default: MusicBox->unsetCursor(); break;
    case GridPointer::Arrows: MusicBox->setCursor(Qt::SizeAllCursor); break;
    default: MusicBox->setCursor(Qt::CrossCursor); break;
    }
}

void ComposerWindow::setBusyPointer(bool busy)
{
    // This sets the window's own cursor. Children with one of their own, such as the splitter or a
    // grid given the cross, keep theirs.
    if (busy) setCursor(Qt::WaitCursor);
    else unsetCursor();
}

} // namespace melvora
