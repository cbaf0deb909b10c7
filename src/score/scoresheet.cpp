#include "score/scoresheet.h"

#include "score/scoredocument.h"
#include "framework/trackscrollbar.h"
#include "platform/clock.h"
#include "scorelayout/pagerenderer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <utility>

namespace melvora {

namespace {

QPixmap closeImage()
{
    QPixmap pm(13, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(90, 98, 98));
    p.setBrush(QColor(232, 238, 238));
    p.drawRect(0, 0, 12, 12);
    p.setPen(QPen(QColor(150, 30, 30), 2));
    p.drawLine(3, 3, 9, 9);
    p.drawLine(9, 3, 3, 9);
    return pm;
}

// What the page windows' scroll bars keep drawn, shared while any page window lives.
std::shared_ptr<TrackKeepingScrollBar::KeptGrooves> pageWindowGrooves(Qt::Orientation o)
{
    static std::weak_ptr<TrackKeepingScrollBar::KeptGrooves> kept[2];
    std::weak_ptr<TrackKeepingScrollBar::KeptGrooves>& slot = kept[o == Qt::Vertical ? 1 : 0];
    auto grooves = slot.lock();
    if (!grooves) {
        grooves = std::make_shared<TrackKeepingScrollBar::KeptGrooves>();
        // Every page window's bars stand at the same place until scrolled.
        grooves->wholeBars = true;
        slot = grooves;
    }
    return grooves;
}

// Committed texts are printed 15 twips per pixel: frame positions are page pixels already.
constexpr int TextFrameTop = 55 / 15;

} // namespace

void paintScorePage(const ScoreDocPage& page, QPainter& p, const RenderOptions& options)
{
    renderNotationPage(page.sheet, p, options);
    paintScoreItems(page, p);
}

void paintScoreItems(const ScoreDocPage& page, QPainter& p)
{
    p.save();
    p.setPen(Qt::black);
    for (const LyricsItem& item : page.items) {
        QFont font(item.fontName.isEmpty() ? QStringLiteral("DejaVu Serif") : item.fontName);
        font.setPixelSize(fontPixelSize(NotationFont{false, item.fontSize, item.fontName}));
        p.setFont(font);
        p.drawText(QRect(qRound(item.x), qRound(item.y), 4 * page.sheet.width(), 4 * font.pixelSize()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, item.text);
    }
    p.restore();
}

// ------------------------------------------------------------ PagePicture

namespace {

// The page pictures kept, the one painted or drawn on last at the back, and
// pictures let go, which the next pages draw on: the system takes a few
// milliseconds to hand over a fresh picture's memory, as long as a turn may
// take. At most KeptPictures in all (fewer on a screen of more device
// pixels), and none once no page window is left.
struct PagePictures {
    std::vector<PagePicture*> kept;
    std::vector<QImage> spare;
    int windows = 0;
};

PagePictures& pagePictures()
{
    static PagePictures p;
    return p;
}

// How many pictures of this one's size are kept: KeptPictures at a device
// pixel a page pixel, fewer where a page pixel takes more.
size_t keptLimit(const QImage& picture)
{
    const qint64 onePage = qint64(ScoreDocument::PageSize.width()) * ScoreDocument::PageSize.height() * 4;
    const qint64 bytes = std::max<qint64>(1, picture.sizeInBytes());
    return std::max<size_t>(2, static_cast<size_t>(PagePicture::KeptPictures * onePage / bytes));
}

// How long a turn that draws marks into a page picture may take, and how
// long a paint draws marks the picture lacks before it shows the picture.
constexpr double MarksTurnSeconds = 0.003;
constexpr double MarksPaintSeconds = 0.0015;

} // namespace

PagePicture::PagePicture(ScoreDocument& doc, int page, QWidget* parent) : QWidget(parent), doc_(doc), page_(page)
{
    setObjectName(QStringLiteral("Pic1"));
    setFixedSize(ScoreDocument::PageSize);
    setCursor(Qt::UpArrowCursor);
    // Every pixel comes from the page: nothing behind it needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ++pagePictures().windows;
}

PagePicture::~PagePicture()
{
    dropPicture();
    PagePictures& all = pagePictures();
    if (--all.windows == 0) all.spare.clear();
}

QSize PagePicture::sizeHint() const { return ScoreDocument::PageSize; }

void PagePicture::dropPicture()
{
    PagePictures& all = pagePictures();
    all.kept.erase(std::remove(all.kept.begin(), all.kept.end(), this), all.kept.end());
    if (!picture_.isNull() && all.kept.size() + all.spare.size() < keptLimit(picture_))
        all.spare.push_back(std::move(picture_));
    picture_ = QImage();
    pictureDrawing_ = 0;
    pictureMarks_ = 0;
    whiteRows_ = 0;
}

bool PagePicture::matchPicture(const NotationPage& sheet, bool mayTakeFresh)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(sheet.size()) * ratio).toSize();
    PagePictures& all = pagePictures();
    const bool fits = !picture_.isNull() && picture_.size() == pixels && picture_.devicePixelRatio() == ratio;
    if (!fits) {
        dropPicture();
        // A picture let go of this size, else a fresh one.
        auto spare = std::find_if(all.spare.begin(), all.spare.end(),
                                  [&](const QImage& i) { return i.size() == pixels && i.devicePixelRatio() == ratio; });
        if (spare == all.spare.end() && !mayTakeFresh) return false;
        if (spare != all.spare.end()) {
            picture_ = std::move(*spare);
            all.spare.erase(spare);
        } else {
            // Opaque, as a window's backing store: the marks blend onto it
            // as they do when drawn on the window.
            picture_ = QImage(pixels, QImage::Format_RGB32);
            picture_.setDevicePixelRatio(ratio);
        }
        pictureDrawing_ = 0;
        usePicture();
    }
    if (pictureDrawing_ != sheet.drawing() || pictureMarks_ > sheet.ops().size()) {
        pictureDrawing_ = sheet.drawing();
        pictureMarks_ = 0;
        whiteRows_ = 0;
    }
    return true;
}

bool PagePicture::whitenPicture(double until)
{
    // A band of rows at a time: the first touch of a fresh picture's memory
    // is what takes the system its while.
    constexpr int Band = 64;
    const int height = picture_.height();
    const qsizetype perLine = picture_.bytesPerLine();
    while (whiteRows_ < height) {
        const int rows = std::min(Band, height - whiteRows_);
        // White is every byte set in an opaque 32-bit picture.
        std::memset(picture_.scanLine(whiteRows_), 0xFF, static_cast<size_t>(rows * perLine));
        whiteRows_ += rows;
        if (whiteRows_ < height && programClock().now() >= until) return false;
    }
    return true;
}

void PagePicture::usePicture()
{
    PagePictures& all = pagePictures();
    all.kept.erase(std::remove(all.kept.begin(), all.kept.end(), this), all.kept.end());
    all.kept.push_back(this);
    while (all.kept.size() > keptLimit(picture_)) all.kept.front()->dropPicture();
}

bool PagePicture::showsPicture(const NotationPage& sheet) const
{
    return !picture_.isNull() && pictureDrawing_ == sheet.drawing() && whiteRows_ >= picture_.height();
}

void PagePicture::detach()
{
    detached_ = true;
    dropPicture();
}

bool PagePicture::pictureHoldsThePage() const
{
    if (detached_) return false;
    const ScoreDocPage* pg = doc_.page(page_);
    if (!pg) return false;
    const NotationPage& sheet = pg->sheet;
    return sheet.ops().empty() || (showsPicture(sheet) && pictureMarks_ == sheet.ops().size());
}

bool PagePicture::drawMarks(double seconds, bool mayTakeFresh)
{
    if (detached_) return true;
    const ScoreDocPage* pg = doc_.page(page_);
    if (!pg) return true;
    const NotationPage& sheet = pg->sheet;
    const size_t total = sheet.ops().size();
    // A blank page needs no picture.
    if (total == 0) return true;
    const double until = programClock().now() + seconds;
    if (!matchPicture(sheet, mayTakeFresh) || !whitenPicture(until)) return false;
    if (pictureMarks_ >= total) return true;
    usePicture();
    QPainter p(&picture_);
    // A few marks at a time between looks at the clock; at least a few a call.
    constexpr size_t Batch = 4;
    do {
        const size_t last = std::min(total, pictureMarks_ + Batch);
        renderNotationMarks(sheet, p, pictureMarks_, last);
        pictureMarks_ = last;
    } while (pictureMarks_ < total && programClock().now() < until);
    return pictureMarks_ >= total;
}

void PagePicture::drawLater(bool mayTakeFresh)
{
    drawFresh_ = drawFresh_ || mayTakeFresh;
    if (drawQueued_) return;
    drawQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        drawQueued_ = false;
        const bool fresh = std::exchange(drawFresh_, false);
        // A page without its picture takes one when it is painted or written.
        if (!fresh && picture_.isNull()) return;
        const size_t before = pictureMarks_;
        const bool done = drawMarks(MarksTurnSeconds, true);
        // A paint that found marks undrawn showed the page without them.
        if (shownShort_ && pictureMarks_ != before) {
            shownShort_ = !done;
            update();
        }
        if (!done) drawLater(true);
    });
}

void PagePicture::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const ScoreDocPage* pg = detached_ ? nullptr : doc_.page(page_);
    const QRect r = e->rect();
    if (!pg) {
        p.fillRect(r, Qt::white);
        return;
    }
    // Marks the picture lacks are drawn now for a short while, on a picture
    // at hand; the rest (a page written in this turn, a page whose picture
    // was let go) are drawn in turns of their own, which show them as they
    // draw them.
    if (!drawMarks(MarksPaintSeconds, false)) {
        shownShort_ = true;
        drawLater(true);
    }
    const QRect onPage = r & QRect(QPoint(0, 0), pg->sheet.size());
    if (!showsPicture(pg->sheet)) {
        p.fillRect(r, Qt::white);
    } else {
        usePicture();
        if (onPage != r) p.fillRect(r, Qt::white);
        const qreal ratio = picture_.devicePixelRatio();
        p.drawImage(onPage, picture_, QRectF(QPointF(onPage.topLeft()) * ratio, QSizeF(onPage.size()) * ratio));
    }
    // The text items lie over the notation.
    paintScoreItems(*pg, p);
}

void PagePicture::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        emit rightPressed(e->position().toPoint());
        setCursor(Qt::ArrowCursor);
    } else if (e->button() == Qt::LeftButton) {
        emit leftPressed(e->globalPosition().toPoint());
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

// ------------------------------------------------------------ ScoreSheet

ScoreSheet::ScoreSheet(ScoreDocument& doc, int page, QWidget* parent) : QWidget(parent), doc_(doc), page_(page)
{
    setObjectName(QStringLiteral("ScoreSheet"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(239, 239, 239));
    setPalette(pal);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    Pic2 = new QWidget(this);
    Pic2->setObjectName(QStringLiteral("Pic2"));
    Pic2->setFixedHeight(19);
    Pic2->setAutoFillBackground(true);
    QPalette tp = Pic2->palette();
    tp.setColor(QPalette::Window, QColor(205, 211, 211));
    Pic2->setPalette(tp);
    Pic2->setCursor(Qt::SizeAllCursor);
    Pic2->installEventFilter(this);
    auto* strip = new QHBoxLayout(Pic2);
    strip->setContentsMargins(4, 2, 4, 2);
    L1 = new QLabel(Pic2);
    L1->setObjectName(QStringLiteral("L1"));
    QFont lf(QStringLiteral("DejaVu Sans"));
    lf.setPixelSize(11);
    lf.setBold(true);
    L1->setFont(lf);
    L1->setAutoFillBackground(true);
    QPalette lp = L1->palette();
    lp.setColor(QPalette::Window, QColor(211, 224, 224));
    L1->setPalette(lp);
    L1->installEventFilter(this);
    imgTitleClose = new QLabel(Pic2);
    imgTitleClose->setObjectName(QStringLiteral("imgTitleClose"));
    imgTitleClose->setPixmap(closeImage());
    imgTitleClose->setFixedSize(13, 13);
    imgTitleClose->setToolTip(QStringLiteral("Close"));
    imgTitleClose->setCursor(Qt::PointingHandCursor);
    imgTitleClose->installEventFilter(this);
    strip->addWidget(L1);
    strip->addStretch(1);
    strip->addWidget(imgTitleClose);
    box->addWidget(Pic2);

    scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The page windows' bars share their kept drawings: a new page
    // window's bars are not drawn again.
    scroller->setHorizontalScrollBar(new TrackKeepingScrollBar(Qt::Horizontal, nullptr, pageWindowGrooves(Qt::Horizontal)));
    scroller->setVerticalScrollBar(new TrackKeepingScrollBar(Qt::Vertical, nullptr, pageWindowGrooves(Qt::Vertical)));
    for (QScrollBar* bar : {scroller->horizontalScrollBar(), scroller->verticalScrollBar()}) {
        bar->setSingleStep(100 / 15);
        bar->setPageStep(200 / 15);
    }
    // The corner grip resizes the page window inside the editor.
    auto* grip = new QSizeGrip(scroller);
    grip->setObjectName(QStringLiteral("Resizer4"));
    scroller->setCornerWidget(grip);
    Pic1 = new PagePicture(doc_, page_, scroller);
    scroller->setWidget(Pic1);
    box->addWidget(scroller, 1);

    T3 = new QWidget(Pic1);
    T3->setObjectName(QStringLiteral("T3"));
    T3->hide();
    Text1 = new QLineEdit(T3);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFocusPolicy(Qt::ClickFocus);
    QPalette ep = Text1->palette();
    ep.setColor(QPalette::Base, QColor(255, 255, 192));
    Text1->setPalette(ep);
    Text1->move(1, 1);
    Text1->resize(663, 21);
    T3->resize(554, 23);
    Text1->installEventFilter(this);
    connect(Text1, &QLineEdit::returnPressed, this, [this] { Text1_KeyPress(13); });

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    auto* panel = new QVBoxLayout(Picture1);
    panel->setContentsMargins(2, 0, 0, 0);
    Text2 = new QPlainTextEdit(Picture1);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setFixedHeight(57);
    QPalette pp = Text2->palette();
    pp.setColor(QPalette::Base, pp.color(QPalette::ToolTipBase));
    Text2->setPalette(pp);
    Text2->setToolTip(QStringLiteral("One line per text; double-click to apply"));
    Text2->viewport()->installEventFilter(this);
    panel->addWidget(Text2);
    Picture1->hide();
    box->addWidget(Picture1);

    connect(Pic1, &PagePicture::rightPressed, this, &ScoreSheet::moveTextFrame);
    connect(Pic1, &PagePicture::leftPressed, this, &ScoreSheet::startDrag);
    refresh();
}

ScoreDocPage* ScoreSheet::docPage() const { return doc_.page(page_); }

void ScoreSheet::refresh()
{
    if (const ScoreDocPage* p = docPage()) {
        L1->setText(p->caption);
        setWindowTitle(p->caption);
        // The panel is laid out again only when its text changed.
        const QString text = QString(p->Text2).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (!Text2->hasFocus() && Text2->toPlainText() != text) Text2->setPlainText(text);
    }
    // A page shown without its picture takes one when it is painted.
    Pic1->drawLater(false);
    Pic1->update();
}

void ScoreSheet::Text1_KeyPress(int KeyAscii)
{
    if (KeyAscii != '\r') return;   // Enter
    // The frame lies on the page picture: its position is a page position,
    // however far the page is scrolled.
    doc_.commitText(page_, T3->x(), T3->y(), textFont, Text1->text());
}

void ScoreSheet::toggleTextFrame()
{
    if (T3->isVisible()) {
        T3->hide();
        return;
    }
    T3->move(0, TextFrameTop);
    T3->show();
    T3->raise();
    Text1->setFocus();
}

void ScoreSheet::moveTextFrame(QPoint pagePos)
{
    if (!T3->isVisible()) return;
    T3->move(pagePos);
    T3->raise();
    Text1->setFocus();
}

void ScoreSheet::Text2_DblClick()
{
    if (ScoreDocPage* p = docPage()) {
        QString t = Text2->toPlainText();
        t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        p->Text2 = t;
    }
    doc_.applyTextPanel(page_);
    doc_.Cmdsave_Click();
    emit panelApplied();
}

void ScoreSheet::showTextPanel(bool on) { Picture1->setVisible(on); }

void ScoreSheet::imgTitleClose_Click() { emit closeRequested(page_); }

bool ScoreSheet::eventFilter(QObject* o, QEvent* e)
{
    const auto type = e->type();
    // Events that arrive while the window is still being built.
    if (!Text1 || !Text2) return QWidget::eventFilter(o, e);
    if (o == imgTitleClose && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)) {
        const bool press = type == QEvent::MouseButtonPress;
        imgTitleClose->move(imgTitleClose->pos() + (press ? QPoint(1, 1) : QPoint(-1, -1)));
        const auto* me = static_cast<QMouseEvent*>(e);
        if (!press && me->button() == Qt::LeftButton && imgTitleClose->rect().contains(me->position().toPoint()))
            imgTitleClose_Click();
        return true;
    }
    if ((o == Pic2 || o == L1) && type == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) startDrag(me->globalPosition().toPoint());
        return true;
    }
    if (o == Text2->viewport() && type == QEvent::MouseButtonDblClick) {
        Text2_DblClick();
        return true;
    }
    if (o == Text1 && type == QEvent::MouseButtonPress) {
        // A right press on the entry drags the frame over the page.
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
            dragging_ = false;
            Text1->grabMouse();
            dragAnchor_ = me->globalPosition().toPoint();
            dragOrigin_ = T3->pos();
            Text1->setProperty("framedrag", true);
            return true;
        }
    }
    if (o == Text1 && Text1->property("framedrag").toBool()) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (type == QEvent::MouseMove) {
            T3->move(dragOrigin_ + me->globalPosition().toPoint() - dragAnchor_);
            return true;
        }
        if (type == QEvent::MouseButtonRelease) {
            Text1->releaseMouse();
            Text1->setProperty("framedrag", false);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// The page window moves inside the editor while the left button is held.
void ScoreSheet::startDrag(QPoint globalPos)
{
    QWidget* frame = parentWidget() ? parentWidget() : this;
    dragging_ = true;
    dragAnchor_ = globalPos;
    dragOrigin_ = frame->pos();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame)) sub->raise();
    grabMouse();
}

void ScoreSheet::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) startDrag(e->globalPosition().toPoint());
}

void ScoreSheet::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_) return;
    QWidget* frame = parentWidget() ? parentWidget() : this;
    frame->move(dragOrigin_ + e->globalPosition().toPoint() - dragAnchor_);
}

void ScoreSheet::mouseReleaseEvent(QMouseEvent*)
{
    if (dragging_) {
        dragging_ = false;
        releaseMouse();
    }
}

} // namespace melvora
