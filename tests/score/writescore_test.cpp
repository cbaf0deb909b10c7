// "Write Score" (and "ReWrite Score") on a long song: the pages are written
// one at a time while the window goes on with its other work, and they are
// the pages a score written at once holds; a new Write Score, a blank score,
// a page closed under the writing or the editor's close end the writing
// cleanly.
#include "score/scoredocument.h"
#include "score/scoresheet.h"
#include "score/scorewindow.h"

#include "busysong.h"
#include "song/songstate.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <map>

using namespace melvora;

namespace {

void chooseStaves(ScoreSettings& o)
{
    o.channelChecked.fill(true);
    o.trebleCount = 3;
    o.bassCount = 1;
    o.drumCount = 1;
    o.joinNotes = true;
    o.title = QStringLiteral("Long song");
}

using Pages = std::map<int, std::vector<NotationOp>>;

Pages pagesOf(const ScoreDocument& doc)
{
    Pages out;
    for (int n : doc.pageNumbers()) out[n] = doc.page(n)->sheet.ops();
    return out;
}

// The score written at once, by a document without a window, with the
// editor's options.
Pages writtenAtOnce(const ScoreDocument& editor)
{
    ScoreDocument doc;
    doc.pageReset();
    doc.options = editor.options;
    doc.keyIndex = editor.keyIndex;
    doc.mnuNotes_Click();
    EXPECT_FALSE(doc.building());
    return pagesOf(doc);
}

class WriteScoreTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        test::MelvoraTest::SetUp();
        bench::fillBusySong(400);
        ChannelActive.fill(-1);
    }
    void TearDown() override
    {
        unloadScoreEditor();
        test::MelvoraTest::TearDown();
    }
    MDIScore& openEditor()
    {
        MDIScore& w = scoreEditor();
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        chooseStaves(w.doc.options);
        expected = writtenAtOnce(w.doc);
        return w;
    }
    static bool waitUntilWritten(MDIScore& w)
    {
        return QTest::qWaitFor([&] { return !w.doc.building(); }, 30000);
    }
    Pages expected;
};

} // namespace

TEST_F(WriteScoreTest, PagesAreWrittenOneATurnWhileTheWindowGoesOn)
{
    // Both toolbar buttons that write the score from the notes; ReWrite
    // then asks for a lyrics file, once the pages are written.
    struct Road {
        const char* what;
        int button;
        const char* dialogAfter;
    };
    const Road roads[] = {{"Write Score", 5, nullptr}, {"ReWrite Score and Lyrics", 7, "Open Lyrics"}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        MDIScore& w = openEditor();
        ASSERT_EQ(expected.size(), 11u);   // the song fills every page a score has
        dialogs().queueCancel();
        const size_t dialogsBefore = dialogs().shown().size();
        test::WindowPointer pointer;
        pointer.click(w.Lb1[road.button]);
        // The click has returned before the score is written.
        EXPECT_TRUE(w.doc.building());
        EXPECT_EQ(dialogs().shown().size(), dialogsBefore);

        // A timer of the window's thread fires between the pages, and the
        // page windows come as their pages are written.
        int ticks = 0;
        std::vector<size_t> shownAtTick;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            shownAtTick.push_back(w.openSheets().size());
        });
        tick.start(0);
        ASSERT_TRUE(waitUntilWritten(w));
        tick.stop();
        EXPECT_GE(ticks, 5);
        EXPECT_TRUE(std::any_of(shownAtTick.begin(), shownAtTick.end(), [](size_t n) { return n > 1 && n < 11; }));

        EXPECT_EQ(w.openSheets().size(), expected.size());
        EXPECT_TRUE(pagesOf(w.doc) == expected);
        EXPECT_EQ(w.doc.activeIndex(), 11);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);   // the wait pointer has gone
        if (road.dialogAfter) {
            ASSERT_EQ(dialogs().shown().size(), dialogsBefore + 1);
            EXPECT_EQ(dialogs().shown().back().title, QLatin1String(road.dialogAfter));
        }
        unloadScoreEditor();
    }
}

TEST_F(WriteScoreTest, WhatComesDuringTheWritingEndsItCleanly)
{
    struct Case {
        const char* what;
        std::function<void(MDIScore&, test::WindowPointer&)> act;
        size_t pagesAfter;          // 0: the pages written at once
        bool sameAsAtOnce;
    };
    const Case cases[] = {
        {"Write Score again", [](MDIScore& w, test::WindowPointer& p) { p.click(w.Lb1[5]); }, 11, true},
        {"a blank score", [](MDIScore& w, test::WindowPointer& p) { p.click(w.Lb1[1]); }, 1, false},
        {"the page being written closed", [](MDIScore& w, test::WindowPointer&) { w.doc.closePage(w.doc.activeIndex()); }, 0, false},
        {"another page looked at", [](MDIScore& w, test::WindowPointer&) { w.doc.setActive(1); }, 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MDIScore& w = openEditor();
        test::WindowPointer pointer;
        pointer.click(w.Lb1[5]);
        // Let a few pages be written, then act.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.doc.pageNumbers().size() >= 3 || !w.doc.building(); }, 30000));
        ASSERT_TRUE(w.doc.building());
        const size_t before = w.doc.pageNumbers().size();
        c.act(w, pointer);
        ASSERT_TRUE(waitUntilWritten(w));
        QApplication::processEvents();
        if (c.pagesAfter) {
            EXPECT_EQ(w.doc.pageNumbers().size(), c.pagesAfter);
        } else {
            // The writing stopped: no page came after the one closed.
            EXPECT_LT(w.doc.pageNumbers().size(), before);
        }
        if (c.sameAsAtOnce) {
            EXPECT_TRUE(pagesOf(w.doc) == expected);
        }
        EXPECT_EQ(w.openSheets().size(), w.doc.pageNumbers().size());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        unloadScoreEditor();
    }
}

TEST_F(WriteScoreTest, ClosingTheEditorDuringTheWritingEndsIt)
{
    MDIScore& w = openEditor();
    test::WindowPointer pointer;
    pointer.click(w.Lb1[5]);
    ASSERT_TRUE(w.doc.building());
    unloadScoreEditor();
    // Turns still queued find no editor to write into.
    QTest::qWait(50);
    EXPECT_FALSE(scoreEditorLoaded());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

namespace {

// What a page window must show: the page drawn at once, its texts over it.
QImage drawnAtOnce(const ScoreDocPage& page)
{
    QImage img(page.sheet.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    paintScorePage(page, p);
    return img;
}

// The page window's picture as the window paints it, once it holds the whole page.
QImage shown(ScoreSheet& s)
{
    s.Pic1->grab();   // a paint asks for what the picture lacks
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.Pic1->pictureHoldsThePage(); }, 10000)) << "page " << s.pageNumber();
    return s.Pic1->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The page windows keep their pages drawn and copy them when they paint:
// whatever the pages went through (written in turns, a text added, written
// again with other staves, a picture let go among many pages), each window
// shows its page as it stands.
TEST_F(WriteScoreTest, EveryPageWindowShowsItsPageAsItStands)
{
    MDIScore& w = openEditor();
    test::WindowPointer pointer;
    const auto expectEveryPageShown = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int n : w.doc.pageNumbers()) {
            ScoreSheet* s = w.sheet(n);
            ASSERT_NE(s, nullptr) << n;
            EXPECT_TRUE(shown(*s) == drawnAtOnce(*w.doc.page(n))) << "page " << n;
        }
    };
    pointer.click(w.Lb1[5]);
    // The windows paint their pages while they are written.
    ASSERT_TRUE(waitUntilWritten(w));
    ASSERT_EQ(w.doc.pageNumbers().size(), 11u);
    expectEveryPageShown("written in turns");

    w.doc.commitText(11, 60, 300, NotationFont{}, QStringLiteral("da capo"));
    expectEveryPageShown("a text added");

    // Written again from the first page: every page is emptied and drawn anew.
    w.doc.setActive(1);
    w.doc.options.trebleCount = 1;
    w.doc.options.bassCount = 0;
    w.doc.options.drumCount = 0;
    pointer.click(w.Lb1[5]);
    ASSERT_TRUE(waitUntilWritten(w));
    expectEveryPageShown("written again with one staff");

    // More pages than pictures are kept. Each new page's window, in front,
    // paints it and takes a picture for it; the page shown longest ago lets
    // its picture go, and draws it again when its window paints.
    while (w.doc.pageNumbers().size() <= static_cast<size_t>(PagePicture::KeptPictures) + 1) {
        w.mnuAddPage_Click();
        const int last = w.doc.pageNumbers().back();
        ASSERT_FALSE(w.doc.page(last)->sheet.ops().empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.sheet(last)->Pic1->pictureHoldsThePage(); }, 10000));
    }
    EXPECT_FALSE(w.sheet(1)->Pic1->pictureHoldsThePage());
    expectEveryPageShown("more pages than pictures kept");
}

// A page window closed while its picture has a turn queued lives on until
// its deletion comes round; the editor (and its document) may go first.
TEST_F(WriteScoreTest, APageWindowClosedJustBeforeTheEditorDrawsNothingAfterIt)
{
    MDIScore& w = scoreEditor();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.mnuAddPage_Click();
    QApplication::processEvents();
    ASSERT_NE(w.sheet(2), nullptr);
    // Every page window queues a turn for its picture; then page 2 goes.
    w.doc.commitText(1, 10, 10, NotationFont{}, QStringLiteral("queued"));
    w.doc.closePage(2);
    unloadScoreEditor();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(scoreEditorLoaded());
}

// The page window scrolled with the pointer on its scroll bar shows the part
// of the page it scrolled to, drawn as the whole page is.
TEST_F(WriteScoreTest, AScrolledPageWindowShowsThePartOfThePageScrolledTo)
{
    MDIScore& w = openEditor();
    test::WindowPointer pointer;
    pointer.click(w.Lb1[5]);
    ASSERT_TRUE(waitUntilWritten(w));
    ScoreSheet* s = w.sheet(w.doc.pageNumbers().back());
    ASSERT_NE(s, nullptr);
    QScrollBar* bar = s->scroller->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    // Drag the thumb down from its middle.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = Qt::Vertical;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = opt.sliderValue = bar->value();
    opt.pageStep = bar->pageStep();
    opt.singleStep = bar->singleStep();
    const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    ASSERT_TRUE(thumb.isValid());
    pointer.drag(bar, thumb.center(), bar, thumb.center() + QPoint(0, 60));
    pointer.leaveWindow();
    ASSERT_GT(bar->value(), 0);
    const int x = s->scroller->horizontalScrollBar()->value(), y = bar->value();
    QWidget* view = s->scroller->viewport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->Pic1->pictureHoldsThePage(); }, 10000));
    const QImage seen = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage page = drawnAtOnce(*s->docPage()).copy(QRect(QPoint(x, y), view->size()));
    EXPECT_TRUE(seen == page) << "scrolled to " << x << ", " << y;
}
