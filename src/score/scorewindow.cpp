/*
 * Builds and runs the score editor's frame window and keeps its page windows in step with a
 * ScoreDocument. The constructor creates the widgets, hangs callbacks on the document and then
 * loads, which starts a new score; from then on the document reports page changes through those
 * callbacks and syncSheets opens, drops and refreshes the page windows. Mouse input on the strips,
 * title pictures and toolbar labels comes in through eventFilter, which passes it to the handlers.
 * Closing or deleting the window runs MDIForm_Unload, whose work is done once: it saves the
 * placement and layout values and closes the pages. One instance at a time is held here, made on
 * first use.
 */
#include "score/scorewindow.h"

#include "framework/placement.h"
#include "framework/modwindow.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "score/scoresheet.h"
#include "scorelayout/scorenumbers.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/songstate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace melvora {

namespace {

// The QPointer turns null by itself when the window is deleted, so after a close the next
// scoreEditor() call makes a new window instead of using a dead one.
QPointer<MDIScore>& instance()
{
    static QPointer<MDIScore> w;
    return w;
}

// The fraction of a pixel is dropped, so a positive size never comes out larger than the exact
// value.
constexpr int px(int twips) { return twips / TwipsPerPixel; }

// The title buttons' pictures, in the order of the buttons.
enum class TitleGlyph { Help, Minimize, Maximize, Close };

QPixmap titleButton(TitleGlyph kind)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QColor(40, 58, 84));
    p.setBrush(kind == TitleGlyph::Close ? QColor(214, 96, 84) : QColor(226, 232, 240));
    // The half-pixel corners centre the one-pixel outline on 0.5 and 13.5, so it fills pixels 0
    // and 13 and stays whole inside the 14-pixel picture.
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
    p.setPen(QPen(kind == TitleGlyph::Close ? Qt::white : QColor(30, 40, 60), 1.6));
    switch (kind) {
    case TitleGlyph::Help: {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case TitleGlyph::Minimize: p.drawLine(QPointF(4, 10), QPointF(10, 10)); break;
    case TitleGlyph::Maximize: p.setBrush(Qt::NoBrush); p.drawRect(QRectF(4, 4, 6, 6)); break;
    case TitleGlyph::Close: p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5)); p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5)); break;
    }
    return pm;
}

QPixmap windowIcon16()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QColor(250, 250, 250));
    // Six staff lines, at y = 3, 5, 7, 9, 11 and 13.
    for (int y = 3; y <= 13; y += 2) p.drawLine(1, y, 15, y);
    p.setBrush(QColor(250, 250, 250));
    p.drawEllipse(QRectF(4, 9, 5, 4));
    p.drawLine(8, 11, 8, 2);
    return pm;
}

// A 16-bit setting value inside [lo, hi]; nullopt for anything else.
std::optional<int> settingIn(const QString& key, const QString& fallback, int lo, int hi)
{
    // Three things give nullopt: text without a number, a number toInt16 refuses, and one outside
    // the bounds. For HeaderHeight, with bounds 1 to 12, "6" gives 6 and "15" gives nullopt, and
    // the caller then leaves its control as it was built.
    const ParsedNumber n = parseNumber(GetSetting(ScoreSettingsSection, key, fallback));
    if (!n.hasNumber) return std::nullopt;
    const auto v = toInt16(n.value);
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return *v;
}

} // namespace

MDIScore::MDIScore() : SkinnedWindow(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("MDIScore"));
    setWindowTitle(QStringLiteral("Melvora Lyravex"));
    // close() also frees the window, so pointers kept across a close must be guarded ones.
    setAttribute(Qt::WA_DeleteOnClose, true);
    KeepsOwnLook = true;
    setSizable(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(58, 74, 98));
    setPalette(pal);
    setAutoFillBackground(true);
    // The window is still hidden, so Qt holds the resize event back until it is shown.
    // MDIForm_Resize therefore does not run here, before the strips, band and page area it lays
    // out exist.
    resize(px(StartInnerWidth), px(StartInnerHeight));

    buildStrips();
    buildBand();

    pageArea = new QMdiArea(this);
    pageArea->setObjectName(QStringLiteral("pageArea"));
    pageArea->setBackground(QColor(128, 136, 148));
    pageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets eventFilter see presses on the bare page area, which drag the whole window.
    pageArea->viewport()->installEventFilter(this);
    connect(pageArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        // Qt sends a null window when no page window is active any more; the document then keeps
        // its last active page.
        if (!sub) return;
        if (auto* s = qobject_cast<ScoreSheet*>(sub->widget())) doc.setActive(s->pageNumber());
    });

    doc.dialogOwner = this;
    // These callbacks capture this window, and the document is a member that outlives the
    // destructor's body, so the destructor has to clear the ones that could still be called.
    doc.pagesChanged = [this] { syncSheets(); };
    // The page picture draws what the turn added in a turn of its own.
    doc.pageGrew = [this](int n) {
        if (ScoreSheet* s = sheet(n)) s->Pic1->drawLater(true);
    };
    doc.keyChanged = [this](int index) {
        // With its signals blocked, the list shows the new key without reporting it as a user's
        // choice, which would send the key back to the document.
        const QSignalBlocker block(Combo1);
        Combo1->setCurrentIndex(index);
        if (keyEntryChecked) keyEntryChecked(index);
    };
    doc.setScoreWidth = [this](double twips) {
        // A maximized window keeps its size. Otherwise the resize leads to MDIForm_Resize, which
        // writes the new width back to the document in twips.
        if (!(windowState() & Qt::WindowMaximized)) resize(qRound(twips / TwipsPerPixel), height());
    };
    doc.setPageWidth = [this](double twips) {
        for (QMdiSubWindow* sub : pageArea->subWindowList())
            sub->resize(qRound(twips / TwipsPerPixel), sub->height());
    };
    // A score written from the notes goes a few systems a turn: the window
    // paints and answers the pointer between them.
    doc.later = [this](std::function<void()> work) { QTimer::singleShot(0, this, std::move(work)); };
    // Qt stacks override cursors, so each push needs one pop. The flag lets repeated calls through
    // once: on, on, off pushes one cursor and pops it at the first off. Calls are not counted, so
    // nested users share that single cursor.
    doc.busy = [this](bool on) {
        static bool shown = false;
        if (on && !shown) QApplication::setOverrideCursor(Qt::WaitCursor);
        if (!on && shown) QApplication::restoreOverrideCursor();
        shown = on;
    };

    scoreWindow().install(this);
    // Comes last because loading lays out the widgets made above and starts a score, whose pages
    // get their windows through the callbacks just set.
    MDIForm_Load();
}

MDIScore::~MDIScore()
{
    scoreWindow().forget(this);
    // After a normal close the unloading has been done by closeEvent; this covers a window deleted
    // without one. pagesChanged is still set at this point, so it is there while the pages are
    // closed.
    if (!unloaded_) MDIForm_Unload();
    doc.pagesChanged = nullptr;
    doc.pageGrew = nullptr;
    doc.later = nullptr;
    doc.stopBuilding();
    // Must come before the callback is cleared: a build stopped halfway could otherwise leave the
    // wait cursor on for the whole application.
    doc.busy(false);
    doc.busy = nullptr;
}

QWidget* MDIScore::makeEdge(const char* name, int grip, Qt::CursorShape cursor)
{
    auto* w = new QWidget(this);
    w->setObjectName(QLatin1String(name));
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(72, 92, 122));
    w->setPalette(p);
    w->setCursor(cursor);
    w->setToolTip(QStringLiteral("Move"));
    w->installEventFilter(this);
    // eventFilter finds the strip in this map and hands the number on to the resize handlers, so a
    // strip without an entry would not resize anything.
    grips_[w] = grip;
    return w;
}

void MDIScore::buildStrips()
{
    P1 = new QWidget(this);
    P1->setObjectName(QStringLiteral("P1"));
    P1->setAutoFillBackground(true);
    QPalette tp = P1->palette();
    tp.setColor(QPalette::Window, QColor(44, 62, 92));
    P1->setPalette(tp);
    P1->installEventFilter(this);

    fpic = new QLabel(P1);
    fpic->setObjectName(QStringLiteral("fpic"));
    fpic->setPixmap(windowIcon16());
    // The icon and the title let the mouse through to the strip P1 beneath them, so a press on
    // either drags the window.
    fpic->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblTitle = new QLabel(windowTitle(), P1);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont tf(QStringLiteral("DejaVu Sans"));
    tf.setPixelSize(12);
    tf.setBold(true);
    lblTitle->setFont(tf);
    QPalette lp = lblTitle->palette();
    lp.setColor(QPalette::WindowText, QColor(236, 240, 246));
    lblTitle->setPalette(lp);
    lblTitle->setToolTip(QStringLiteral("Move"));
    lblTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    Ibak2 = new QLabel(P1);
    Ibak2->setObjectName(QStringLiteral("Ibak2"));
    Ibak2->setAutoFillBackground(true);
    QPalette bp = Ibak2->palette();
    bp.setColor(QPalette::Window, QColor(30, 44, 68));
    Ibak2->setPalette(bp);
    // The three arrays and TitleGlyph share one order, because index i picks the member, the name,
    // the tip and the picture. A new button has to go into the same place in all four.
    QLabel** buttons[] = {&imgTitleHelp, &imgTitleMinimize, &imgTitleMaxRestore, &imgTitleClose};
    const char* names[] = {"imgTitleHelp", "imgTitleMinimize", "imgTitleMaxRestore", "imgTitleClose"};
    const char* tips[] = {"Help", "Minimize", "Maximize", "Exit"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QLabel(P1);
        b->setObjectName(QLatin1String(names[i]));
        b->setPixmap(titleButton(static_cast<TitleGlyph>(i)));
        b->setFixedSize(14, 14);
        b->setToolTip(QLatin1String(tips[i]));
        b->setCursor(Qt::PointingHandCursor);
        b->installEventFilter(this);
        *buttons[i] = b;
    }

    // Grip numbers as ResizeFromGrip receives them: 0 for the left edge, 1 for the right, 3 for
    // the bottom.
    P7 = makeEdge("P7", 0, Qt::SizeHorCursor);
    P3 = makeEdge("P3", 1, Qt::SizeHorCursor);
    P5 = makeEdge("P5", 3, Qt::SizeVerCursor);
}

// ------------------------------------------------------------ life cycle

void MDIScore::MDIForm_Load()
{
    doc.busy(true);
    // A place off every screen comes back onto the primary screen.
    RestorePlacement(*this, QStringLiteral("frmscore left"), QStringLiteral("frmscore top"), QPoint(px(100), px(200)));
    // Set before the layout call, which reads the band's height to place the page area beneath it.
    Picture18->setFixedHeight(px(BandCollapsedTwips));
    // Called directly because a hidden window gets no resize event yet.
    MDIForm_Resize();

    // The first page is drawn with the layout's start values.
    NewScore();

    // A missing or unusable value leaves the bar at its present setting. The bounds count tens: a
    // stored 6 stands for 60 in the document's options.
    if (auto v = settingIn(QStringLiteral("HeaderHeight"), QStringLiteral("6"), 1, 12)) HScroll2->setValue(*v);
    if (auto v = settingIn(QStringLiteral("SpacerHeight"), QStringLiteral("6"), 1, 12)) HScroll3->setValue(*v);
    if (auto v = settingIn(QStringLiteral("BarWidth"), QStringLiteral("6"), 2, 20)) HScroll1->setValue(*v);
    // Any 16-bit number other than 0 ticks the box, so -1 counts as on just like 1.
    if (auto v = settingIn(QStringLiteral("NewScore"), QStringLiteral("1"), -32768, 32767)) Check1->setChecked(*v != 0);
    if (auto v = settingIn(QStringLiteral("JoinNotes"), QStringLiteral("0"), -32768, 32767)) Check2->setChecked(*v != 0);
    placeKnobs();

    ScoreOpen = true;
    // A new window starts without a grip drag: nothing carries over from
    // the last time the editor was open.
    GripStart = POINT{};
    GripEnd = POINT{};
    doc.busy(false);
}

// Places everything by hand from the window's size, as no Qt layout manages these parts. The
// max(0, ...) calls keep a very small window from giving negative sizes. With a width of 600 and
// 6-pixel edges, the band is 588 wide and the right strip starts at 594.
void MDIScore::MDIForm_Resize()
{
    const int W = width(), H = height();
    const int title = px(TitleHeightTwips);
    const int band = Picture18->height() > 0 ? Picture18->height() : px(BandCollapsedTwips);
    P1->setGeometry(0, 0, W, title);
    Picture18->setGeometry(EdgePixels, title, std::max(0, W - 2 * EdgePixels), band);
    P7->setGeometry(0, title, EdgePixels, std::max(0, H - title));
    P3->setGeometry(W - EdgePixels, title, EdgePixels, std::max(0, H - title));
    P5->setGeometry(EdgePixels, H - EdgePixels, std::max(0, W - 2 * EdgePixels), EdgePixels);
    pageArea->setGeometry(EdgePixels, title + band, std::max(0, W - 2 * EdgePixels),
                          std::max(0, H - title - band - EdgePixels));
    // The page windows follow the editor: each grows or shrinks with the page
    // area, so a maximized editor shows as much of the page as it can hold,
    // and a page window sized with its grip keeps its margins.
    const QSize area = pageArea->size();
    // The stored size is invalid until the first layout, which therefore only records it. Later
    // the page windows take on the difference: an area going from 600 x 400 to 700 x 350 makes
    // each 100 wider and 50 lower, but not under 100 either way.
    if (pageAreaSize_.isValid() && area != pageAreaSize_) {
        const QSize change = area - pageAreaSize_;
        for (QMdiSubWindow* sub : pageArea->subWindowList())
            sub->resize(std::max(100, sub->width() + change.width()), std::max(100, sub->height() + change.height()));
    }
    pageAreaSize_ = area;
    // Pulls in windows that hang over the lower edge. In an area 400 high, a window at y = 350 and
    // 200 high moves up to 300 and is cut to 100, the least height allowed.
    for (QMdiSubWindow* sub : pageArea->subWindowList())
        if (sub->y() + sub->height() > pageArea->height())
            sub->setGeometry(sub->x(), std::max(0, std::min(sub->y(), pageArea->height() - 100)), sub->width(),
                             std::max(100, pageArea->height() - std::max(0, std::min(sub->y(), pageArea->height() - 100))));

    // The plate holds four 14-pixel buttons with 2-pixel gaps: they start 4, 20, 36 and 52 pixels
    // in and the last ends at 66 of 69. Changing a button's size or the count means changing these
    // numbers too.
    Ibak2->setGeometry(W - 79, 2, 69, 18);
    int x = Ibak2->x() + 4;
    for (QLabel* b : {imgTitleHelp, imgTitleMinimize, imgTitleMaxRestore, imgTitleClose}) {
        b->move(x, 4);
        b->raise();
        x += b->width() + 2;
    }
    fpic->setGeometry(16, 3, 16, 16);
    // The title ends 84 pixels from the right edge, 5 short of the button plate.
    lblTitle->setGeometry(36, 2, std::max(0, W - 36 - 84), 18);
    doc.scoreWidthTwips = W * TwipsPerPixel;
}

void MDIScore::MDIForm_Activate()
{
    // The active page's width is stored before the lyrics header is built; without an active page
    // window the previous width stands.
    if (QMdiSubWindow* sub = pageArea->activeSubWindow()) doc.pageWidthTwips = sub->width() * TwipsPerPixel;
    doc.BuildLyricsHeader();
}

void MDIScore::MDIForm_Unload()
{
    // closeEvent and the destructor both come here, and a closed window goes through both. The
    // flag is set before any work, so the pages are closed and the signal is sent once.
    if (unloaded_) return;
    unloaded_ = true;
    // Pixel values are stored as twips, the unit the document's widths use as well.
    SaveSetting(QStringLiteral("frmscore left"), QString::number(x() * TwipsPerPixel));
    SaveSetting(QStringLiteral("frmscore top"), QString::number(y() * TwipsPerPixel));
    SaveSetting(QStringLiteral("frmscore Width"), QString::number(width() * TwipsPerPixel));
    SaveSetting(QStringLiteral("frmscore Height"), QString::number(height() * TwipsPerPixel));
    SaveSetting(ScoreSettingsSection, QStringLiteral("HeaderHeight"), QString::number(HScroll2->value()));
    SaveSetting(ScoreSettingsSection, QStringLiteral("SpacerHeight"), QString::number(HScroll3->value()));
    SaveSetting(ScoreSettingsSection, QStringLiteral("BarWidth"), QString::number(HScroll1->value()));
    doc.closeAll();
    ScoreOpen = false;
    emit unloaded();
}

// The three layout bars count in tens: a bar value of 6 shows 60 and sets the option to 60. The
// settings hold the bar's own value, so the factor must not be applied again when saving or
// loading.
void MDIScore::HScroll1_Change()
{
    Lbar->setText(QString::number(10 * HScroll1->value()));
    doc.options.measureWidth = 10 * HScroll1->value();
}

void MDIScore::HScroll2_Change()
{
    Label2->setText(QString::number(10 * HScroll2->value()));
    doc.options.headerHeight = 10 * HScroll2->value();
}

void MDIScore::HScroll3_Change()
{
    Label3->setText(QString::number(10 * HScroll3->value()));
    doc.options.staffGap = 10 * HScroll3->value();
}

void MDIScore::Combo1_Click() { doc.setKeyIndex(Combo1->currentIndex()); }

void MDIScore::Resizer_MouseDown(int)
{
    raise();
    const QPoint c = QCursor::pos();
    // Screen coordinates are used so that the start and end points can be compared whatever
    // happens to the strip itself. Nothing is resized during the drag; the release does it in one
    // step.
    GripStart = POINT{c.x(), c.y()};
}

void MDIScore::Resizer_MouseUp(int Index)
{
    const QPoint c = QCursor::pos();
    GripEnd = POINT{c.x(), c.y()};
    // The band's own edge pieces move the same edges as the side strips.
    ResizeFromGrip(*this, GripStart, GripEnd, Index == 8 ? 0 : Index == 9 ? 1 : Index);
}

// ------------------------------------------------------------ title images and grips

void MDIScore::imgTitleHelp_Click()
{
    ShowHelpTopic(joinPath(ProgramFolder(), QStringLiteral("melvora.chm")));
}

void MDIScore::imgTitleMaxRestore_Click() { ToggleMaximize(*this); }

// The maximized flag is taken out while minimizing, so the requested state is plain minimized.
void MDIScore::imgTitleMinimize_Click() { setWindowState((windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized); }

void MDIScore::Imgmnubak_MouseDown() { DragForm(*this); }

// The pointer over the bar's background means it has left the captions, so entries 1 to 4 go back
// to their resting look. Entries not built are skipped.
void MDIScore::Imgmnubak_MouseMove()
{
    for (int i = 1; i <= 4; ++i) {
        if (!Lmnu[i] || !mnuBtn[i]) continue;
        Lmnu[i]->move(mnuBtn[i]->x(), mnuBtn[i]->y() + 1);
        mnuBtn[i]->setButtonState(MouseLabel::ButtonState::Normal);
    }
}

void MDIScore::Lmnu_MouseDown(int Index)
{
    if (Index < 1 || Index > 6) return;
    // The pressed caption sits one pixel right and at y = 3; release and leave put it back at the
    // face's left edge and y = 2.
    Lmnu[Index]->move(Lmnu[Index]->x() + 1, 3);
    mnuBtn[Index]->setButtonState(MouseLabel::ButtonState::Down);
}

void MDIScore::Lmnu_MouseMove(int Index, int Button)
{
    // While a button is held nothing changes, so a pressed face keeps its pressed look.
    if (Index < 1 || Index > 6 || Button != MouseButton::None) return;
    mnuBtn[Index]->setButtonState(MouseLabel::ButtonState::Up);
    // Only the direct neighbours are reset: for entry 3 these are 2 and 4, for entry 1 only 2.
    for (int k : {Index - 1, Index + 1})
        if (k >= 1 && k <= 6) mnuBtn[k]->setButtonState(MouseLabel::ButtonState::Normal);
}

void MDIScore::Lmnu_MouseUp(int Index)
{
    if (Index < 1 || Index > 6) return;
    // One pixel back left of the pressed place: the face's left edge, where
    // the caption rests (also when a leave has put it back already).
    Lmnu[Index]->move(mnuBtn[Index]->x(), 2);
}

void MDIScore::Lmnu_MouseLeave(int Index)
{
    if (Index < 1 || Index > 6) return;
    mnuBtn[Index]->setButtonState(MouseLabel::ButtonState::Normal);
    Lmnu[Index]->move(mnuBtn[Index]->x(), 2);
}

namespace {
// One step of a value bar; a step past either end is refused.
void stepBar(QScrollBar* bar, int delta)
{
    const int v = bar->value() + delta;
    if (v >= bar->minimum() && v <= bar->maximum()) bar->setValue(v);
}
} // namespace

// Only the direction since the last move counts, not the distance: going from Y = 40 to 25 lowers
// the value by one. An unchanged Y does nothing.
void MDIScore::Image7_MouseMove(int Button, int, double, double Y)
{
    if (Button == MouseButton::Left) {
        if (Y < StartGripY) stepBar(VScroll2, -1);
        else if (Y > StartGripY) stepBar(VScroll2, 1);
    }
    // Stored on moves without a button too, so a drag's first move is compared with where the
    // pointer last was and not with an old drag.
    StartGripY = static_cast<float>(Y);
}

void MDIScore::Image8_MouseMove(int Button, int, double, double Y)
{
    if (Button == MouseButton::Left) {
        if (Y < EndGripY) stepBar(VScroll1, -1);
        else if (Y > EndGripY) stepBar(VScroll1, 1);
    }
    EndGripY = static_cast<float>(Y);
    const double start = Val(Text4->text());
    if (start > Val(Text5->text())) Text5->setText(QString::number(start));
}

void MDIScore::VScroll2_Change() { Text4->setText(QString::number(VScroll2->value())); }

void MDIScore::VScroll1_Change() { Text5->setText(QString::number(VScroll1->value())); }

// ------------------------------------------------------------ pages

ScoreSheet* MDIScore::sheet(int n) const
{
    const auto it = sheets_.find(n);
    // Null both for an unknown page number and for a window that has been deleted but is still
    // listed.
    return it == sheets_.end() ? nullptr : it->second.data();
}

ScoreSheet* MDIScore::activeSheet() const
{
    if (QMdiSubWindow* sub = pageArea->activeSubWindow())
        if (auto* s = qobject_cast<ScoreSheet*>(sub->widget())) return s;
    // With no active page window in the area, the document's own active page decides; the result
    // can still be null.
    return sheet(doc.activeIndex());
}

// The numbers come out in ascending order because the map is sorted by page number.
std::vector<int> MDIScore::openSheets() const
{
    std::vector<int> out;
    for (const auto& [n, s] : sheets_)
        if (s) out.push_back(n);
    return out;
}

// Brings the page windows in line with the document in three passes: drop windows without a page,
// open windows for new pages, then refresh all of them and the readouts. Dropping comes first so
// that a page number used again gets a new window in the second pass.
void MDIScore::syncSheets()
{
    // Page windows whose page has gone.
    for (auto it = sheets_.begin(); it != sheets_.end();) {
        const ScoreDocPage* p = doc.page(it->first);
        // Comparing the page objects as well as the number catches a number that now belongs to
        // another page.
        if (it->second && (!p || it->second->docPage() != p)) {
            // The sheet's parent is the frame that addSubWindow put around it, and it is this
            // frame that must leave the area.
            QWidget* sub = it->second->parentWidget();
            // The window is deleted later, perhaps after the document.
            it->second->Pic1->detach();
            it->second->hide();
            if (sub) {
                pageArea->removeSubWindow(sub);
                // Deleting waits for the event loop, since this can run inside the sheet's own
                // closeRequested signal, by way of doc.closePage.
                sub->deleteLater();
            }
            // erase returns the next entry; advancing the erased iterator would be invalid.
            it = sheets_.erase(it);
        } else if (!it->second) {
            it = sheets_.erase(it);
        } else {
            ++it;
        }
    }
    // New pages get a window: at the top left of the page area, in front.
    for (int n : doc.pageNumbers()) {
        if (sheet(n)) continue;
        auto* s = new ScoreSheet(doc, n);
        connect(s, &ScoreSheet::closeRequested, this, [this](int page) { doc.closePage(page); });
        connect(s, &ScoreSheet::panelApplied, this, [this] { setPanels(false); });
        QMdiSubWindow* sub = pageArea->addSubWindow(s, Qt::FramelessWindowHint | Qt::SubWindow);
        // addSubWindow turns this attribute on for the frames it makes. With it off, a frame's end
        // is left to the first pass above.
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        // A page window paints all of itself: the windows it covers are not
        // painted for nothing while pages are added and refreshed.
        sub->setAutoFillBackground(true);
        // As tall as the page area: the page scrolls in its own window, so
        // the area shows no second vertical scroll bar beside the page's.
        sub->setGeometry(0, 0, std::max(100, width() - px(300)), std::max(100, pageArea->height()));
        // A page added later opens with the same text panel state as the others.
        s->showTextPanel(panelsShown_);
        sub->show();
        sheets_[n] = s;
        if (n == doc.activeIndex()) pageArea->setActiveSubWindow(sub);
    }
    for (const auto& [n, s] : sheets_)
        if (s) s->refresh();
    // The readouts are taken from the document's options, not from the bars, so a change made by
    // the document shows here too.
    Label2->setText(QString::number(doc.options.headerHeight));
    Label3->setText(QString::number(doc.options.staffGap));
    Lbar->setText(joinedNumber(doc.options.measureWidth));
    {
        // The box keeps what the user typed while it stands for the same number.
        const QSignalBlocker block(Text4);
        if (Val(Text4->text()) != doc.options.firstMeasure) Text4->setText(joinedNumber(doc.options.firstMeasure));
    }
    // The End spinner reaches as far as the song the score was built from.
    if (doc.scrollMinimum > 0 && VScroll1->maximum() != doc.scrollMinimum) VScroll1->setMaximum(doc.scrollMinimum);
}

void MDIScore::setPanels(bool on)
{
    // Remembered for pages that do not exist yet; syncSheets applies it when it opens them.
    panelsShown_ = on;
    for (const auto& [n, s] : sheets_)
        if (s) s->showTextPanel(on);
}

// ------------------------------------------------------------ commands

void MDIScore::SaveScoreAs() { form1().mSaveAs_Click(); }

void MDIScore::mnuAddText_Click()
{
    if (ScoreSheet* s = activeSheet()) s->toggleTextFrame();
}

void MDIScore::mnuText_Click() { ToggleTextStrips(); }

void MDIScore::mnuClose_Click() { close(); }

// ------------------------------------------------------------ events

void MDIScore::resizeEvent(QResizeEvent* e)
{
    SkinnedWindow::resizeEvent(e);
    MDIForm_Resize();
}

void MDIScore::closeEvent(QCloseEvent* e)
{
    // Runs before the close is accepted, while the window and its pages are still there to be
    // saved and closed.
    MDIForm_Unload();
    e->accept();
}

void MDIScore::changeEvent(QEvent* e)
{
    SkinnedWindow::changeEvent(e);
    // Qt sends this event when the window loses activation as well; only gaining it counts here.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) MDIForm_Activate();
}

// Takes the toolbar labels first, then the toolbar strip, and after that only presses and releases
// for the title buttons, edge strips and drag areas. Returning true keeps the event from the
// widget itself; whatever is not handled goes to the base class.
bool MDIScore::eventFilter(QObject* o, QEvent* e)
{
    const auto type = e->type();
    for (int i = 1; i <= ToolButtons; ++i) {
        if (o != Lb1[i]) continue;
        if (type == QEvent::MouseMove) Lb1_MouseMove(i);
        else if (type == QEvent::Leave) Lb1_MouseLeave(i);
        else if (type == QEvent::MouseButtonPress) {
            Lb1_MouseDown(i);
        } else if (type == QEvent::MouseButtonRelease) {
            // The button is put back up on any release, but the command runs only for the left
            // button let go inside the label, so dragging off cancels it.
            Lb1_MouseUp(i);
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
                Lb1[i]->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
                Lb1_Click(i);
        }
        // Moves and leaves still reach the label, while presses and releases end here.
        return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease;
    }
    // Movement on the strip itself, off the labels, empties the tip text and restarts the timer.
    if (o == PB2 && type == QEvent::MouseMove) {
        TipText.clear();
        Timer1->start();
        TipShowing = false;
    }
    // Past this point the event is known to be a press or release, which the cast to QMouseEvent
    // below relies on.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return SkinnedWindow::eventFilter(o, e);
    const bool press = type == QEvent::MouseButtonPress;
    auto* me = static_cast<QMouseEvent*>(e);
    for (QLabel* b : {imgTitleHelp, imgTitleMinimize, imgTitleMaxRestore, imgTitleClose}) {
        if (o != b) continue;
        // The picture shifts one pixel down and right while pressed, for instance from y = 4 to 5,
        // and the release takes the same step back.
        b->move(b->pos() + (press ? QPoint(1, 1) : QPoint(-1, -1)));
        if (!press && me->button() == Qt::LeftButton && b->rect().contains(me->position().toPoint())) {
            // close() leaves the deletion to the event loop, so this filter can still finish on a
            // living window.
            if (b == imgTitleClose) imgTitleClose_Click();
            else if (b == imgTitleMinimize) imgTitleMinimize_Click();
            else if (b == imgTitleMaxRestore) imgTitleMaxRestore_Click();
            else if (b == imgTitleHelp) imgTitleHelp_Click();
        }
        return true;
    }
    if (auto it = grips_.find(o); it != grips_.end()) {
        if (press) Resizer_MouseDown(it->second);
        else Resizer_MouseUp(it->second);
        return true;
    }
    if (press && (o == P1 || o == pageArea->viewport())) {
        DragForm(*this);
        return true;
    }
    return SkinnedWindow::eventFilter(o, e);
}

// ------------------------------------------------------------ the one editor

MDIScore& scoreEditor()
{
    // The constructor also loads the window, so the caller gets it ready for use.
    // scoreEditorLoaded() stays false until the constructor has returned.
    if (!instance()) instance() = new MDIScore();
    return *instance();
}

bool scoreEditorLoaded() { return !instance().isNull(); }

void MDIScore::Show()
{
    QWidget* owner = form1().view().dialogOwner();
    // The owner is set only while the window is hidden, because setParent hides a widget. Passing
    // the flags again with Qt::Window keeps it a window of its own instead of a child inside the
    // owner.
    if (!isVisible() && owner && parentWidget() != owner) setParent(owner, windowFlags() | Qt::Window);
    show();
    raise();
    activateWindow();
}

void installScoreEditorCreator()
{
    // Only the way to make the editor is registered here; no window is created until the creator
    // is called.
    scoreWindow().setCreator([] { scoreEditor(); });
}

void unloadScoreEditor()
{
    if (MDIScore* w = instance()) {
        // close() saves and unloads, and asks for a later deletion. The delete that follows frees
        // the window at once, and Qt drops the pending request along with the object.
        w->close();
        delete w;
    }
}

} // namespace melvora
