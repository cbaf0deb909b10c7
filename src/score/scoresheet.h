// A page window of the score editor (`ScoreSheet`): the page picture `Pic1`
// with the engine's notation and the page's text items, a title strip with
// the page title `L1` and a close image, scroll bars, the movable text-entry
// frame `T3` with its box `Text1`, and the text panel `Picture1` with
// `Text2`. A page window shows one page of the ScoreDocument; it keeps no
// page data of its own.
#pragma once

#include "scorelayout/notationpage.h"
#include "scorelayout/pagerenderer.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <cstdint>
#include <vector>

class QMdiSubWindow;

namespace melvora {

class ScoreDocument;
struct ScoreDocPage;

// The page picture: paints the page's notation and its text items.
//
// The notation is kept drawn in a picture of the whole page; a paint copies
// the exposed part of it and draws the text items over it. While a score is
// written the page gains marks turn by turn, and drawLater() draws them in
// turns of their own, so that the window's paints (the first paint of a new
// page window among them) find them drawn. A paint draws what the picture
// still lacks only for a moment and leaves the rest to such turns, which show
// the marks as they draw them. A few pages keep their pictures (those painted
// or drawn on last); another page draws its picture again when painted.
class PagePicture : public QWidget {
    Q_OBJECT
public:
    PagePicture(ScoreDocument& doc, int page, QWidget* parent);
    ~PagePicture() override;
    QSize sizeHint() const override;

    // Draws the marks the page gained into the kept picture in a later turn
    // (as many turns as it takes, a few milliseconds each); a page without a
    // picture takes one only when `mayTakeFresh` (a page being written, or
    // painted).
    void drawLater(bool mayTakeFresh);
    // Draws marks the picture lacks for up to `seconds` (at least a few
    // marks, once it has a picture); true when it holds every mark of the
    // page. A fresh picture is taken only when `mayTakeFresh`.
    bool drawMarks(double seconds, bool mayTakeFresh);
    // Whether the window shows every mark of the page (a blank page needs
    // no picture).
    bool pictureHoldsThePage() const;
    static constexpr int KeptPictures = 12;
    // The page window is going (its page has gone, and the window may
    // outlive the document): the picture is let go and nothing more is
    // drawn or read from the document.
    void detach();

signals:
    void rightPressed(QPoint pagePos);
    void leftPressed(QPoint globalPos);
protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
private:
    // Gives the picture the page's size and starts it again for the page's
    // present drawing when it holds another; false when that needs a fresh
    // picture and `mayTakeFresh` is false.
    bool matchPicture(const NotationPage& sheet, bool mayTakeFresh);
    void dropPicture();
    // Makes the picture white, for a while ending at `until` (seconds of
    // programClock()); true once it is white all over.
    bool whitenPicture(double until);
    // Whether the picture is of the page's present drawing and white under its marks.
    bool showsPicture(const NotationPage& sheet) const;
    // The picture was drawn on or shown: it is kept before those used longer ago.
    void usePicture();
    ScoreDocument& doc_;
    int page_;
    QImage picture_;
    std::uint64_t pictureDrawing_ = 0;
    size_t pictureMarks_ = 0;
    int whiteRows_ = 0;           // rows made white since the picture was (re)started
    bool drawQueued_ = false;
    bool drawFresh_ = false;      // the queued turn may take a fresh picture
    bool shownShort_ = false;     // painted while marks were left undrawn
    bool detached_ = false;
};

// Draws a page (notation, then the text items) with a painter in page pixels;
// the page window, printing and the screenshots use it.
void paintScorePage(const ScoreDocPage& page, QPainter& p, const RenderOptions& options = {});
// Draws the page's text items alone.
void paintScoreItems(const ScoreDocPage& page, QPainter& p);

class ScoreSheet : public QWidget {
    Q_OBJECT
public:
    ScoreSheet(ScoreDocument& doc, int page, QWidget* parent = nullptr);

    int pageNumber() const { return page_; }
    ScoreDocPage* docPage() const;

    QWidget* Pic2 = nullptr;            // title strip
    QLabel* L1 = nullptr;               // page title
    QLabel* imgTitleClose = nullptr;
    QScrollArea* scroller = nullptr;    // HScroll1 / VScroll1 around the picture
    PagePicture* Pic1 = nullptr;
    QWidget* T3 = nullptr;              // text-entry frame (inside Pic1: page pixels)
    QLineEdit* Text1 = nullptr;
    QWidget* Picture1 = nullptr;        // text panel
    QPlainTextEdit* Text2 = nullptr;

    // The font new texts are committed in (the editor's text options).
    NotationFont textFont{false, 12, QStringLiteral("DejaVu Serif")};

    // Refreshes title and picture from the document.
    void refresh();

    // ---- handlers
    // Commits the typed text at the frame's place on the page.
    void Text1_KeyPress(int KeyAscii);
    // Shows the frame at (0, 55 twips) and gives the entry the focus, or hides it.
    void toggleTextFrame();
    // Moves the frame to a point of the page (right press on the page).
    void moveTextFrame(QPoint pagePos);
    // Writes the panel's lines back into the items and saves the score text.
    void Text2_DblClick();
    void showTextPanel(bool on);
    void imgTitleClose_Click();

signals:
    // The page window wants to close (close image).
    void closeRequested(int page);
    // The panel was applied: every page hides its panel.
    void panelApplied();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void startDrag(QPoint globalPos);
    ScoreDocument& doc_;
    int page_;
    bool dragging_ = false;
    QPoint dragAnchor_, dragOrigin_;
};

} // namespace melvora
