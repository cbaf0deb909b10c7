// The score editor window: settings and readouts, page windows and their
// captions, committing text on a scrolled page, the text panel, reopening.
#include "score/scorewindow.h"
#include "score/scoresheet.h"

#include "platform/folders.h"
#include "song/songstate.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QSizeGrip>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>

using namespace melvora;

namespace {

// The tests share one pattern: store settings, call scoreEditor(), which loads the editor if none
// is loaded and otherwise returns the same one, then work its widgets and read back widgets,
// document or store. Settings written after that first call come too late for the load.
class ScoreWindowTest : public test::MelvoraTest {
protected:
    void TearDown() override
    {
        // Unloading writes the window's position and bars to the settings, so it has to happen
        // before the base class tears down.
        unloadScoreEditor();
        test::MelvoraTest::TearDown();
    }
    // Stores the raw text, so a test can also plant values that are out of range or not numbers.
    void score(const char* key, const char* value)
    {
        store().setValue(ScoreSettingsSection, QLatin1String(key), QLatin1String(value));
    }
};

} // namespace

TEST_F(ScoreWindowTest, LoadStartsOneBlankPageWithStartValuesThenAppliesSettings)
{
    score("HeaderHeight", "8");
    score("SpacerHeight", "13");   // out of range: the start value stays
    score("BarWidth", "abc");      // no number: the start value stays
    score("JoinNotes", "1");
    MDIScore& w = scoreEditor();
    EXPECT_TRUE(ScoreOpen);
    EXPECT_TRUE(w.KeepsOwnLook);
    EXPECT_EQ(w.openSheets(), (std::vector<int>{1}));
    EXPECT_EQ(w.sheet(1)->L1->text(), QStringLiteral(" Untitled Score -           Page 1"));
    EXPECT_EQ(w.HScroll2->value(), 8);
    EXPECT_EQ(w.Label2->text(), QStringLiteral("80"));
    // A refused setting leaves the start value 3, whereas a missing one gives the stored default
    // 6. The bar width below behaves likewise: 10 when refused, 6 when missing.
    EXPECT_EQ(w.HScroll3->value(), 3);
    EXPECT_EQ(w.Label3->text(), QStringLiteral("30"));
    EXPECT_EQ(w.HScroll1->value(), 10);
    EXPECT_EQ(w.Lbar->text(), QStringLiteral("100"));
    EXPECT_TRUE(w.Check1->isChecked());
    EXPECT_TRUE(w.Check2->isChecked());
    EXPECT_EQ(w.doc.options.headerHeight, 80);
    EXPECT_EQ(w.Picture18->height(), MDIScore::BandCollapsedTwips / 15);
}

TEST_F(ScoreWindowTest, ReadoutsAreTenTimesTheBars)
{
    MDIScore& w = scoreEditor();
    const struct { QScrollBar* bar; QLabel* label; int value; const char* text; } cases[] = {
        {w.HScroll1, w.Lbar, 2, "20"}, {w.HScroll1, w.Lbar, 20, "200"},
        {w.HScroll2, w.Label2, 6, "60"}, {w.HScroll3, w.Label3, 12, "120"},
        {w.HScroll3, w.Label3, 99, "120"},   // the bar keeps its range
    };
    for (const auto& c : cases) {
        c.bar->setValue(c.value);
        EXPECT_EQ(c.label->text(), QLatin1String(c.text));
    }
    // The last width set was 20, and moving the other two bars afterwards has not disturbed it.
    EXPECT_EQ(w.doc.options.measureWidth, 200);
}

TEST_F(ScoreWindowTest, UnloadWritesPositionSizeAndBars)
{
    // Positions are stored in twips, 15 to a pixel: 1500 and 3000 put the window at 100, 200.
    store().setValue(SettingsSection, QStringLiteral("frmscore left"), QStringLiteral("1500"));
    store().setValue(SettingsSection, QStringLiteral("frmscore top"), QStringLiteral("3000"));
    MDIScore& w = scoreEditor();
    EXPECT_EQ(w.pos(), QPoint(100, 200));
    w.HScroll2->setValue(5);
    w.resize(700, 420);
    // Unloaded here and not left to TearDown, because the values checked below are written at that
    // moment. The width of 700 pixels goes out as 10500 twips.
    unloadScoreEditor();
    EXPECT_FALSE(ScoreOpen);
    EXPECT_FALSE(scoreEditorLoaded());
    EXPECT_EQ(store().value(SettingsSection, QStringLiteral("frmscore left"), {}), QStringLiteral("1500"));
    EXPECT_EQ(store().value(SettingsSection, QStringLiteral("frmscore Width"), {}), QStringLiteral("10500"));
    EXPECT_EQ(store().value(ScoreSettingsSection, QStringLiteral("HeaderHeight"), {}), QStringLiteral("5"));
    EXPECT_EQ(store().value(ScoreSettingsSection, QStringLiteral("BarWidth"), {}), QStringLiteral("6"));   // the default
}

TEST_F(ScoreWindowTest, AReopenedEditorDoesNotWidenItself)
{
    MDIScore& w = scoreEditor();
    const int built = w.width();
    // Leaves the two grip points 160 pixels apart, as a drag would. The next editor must start
    // with equal points, or the old distance could count as a resize.
    w.GripStart = POINT{100, 100};
    w.GripEnd = POINT{260, 100};
    // w must not be used after this call, which is why the width was copied beforehand.
    unloadScoreEditor();
    MDIScore& again = scoreEditor();
    EXPECT_EQ(again.width(), built);
    EXPECT_EQ(again.GripStart.x, again.GripEnd.x);
}

TEST_F(ScoreWindowTest, PagesGetWindowsAndClosedPagesLoseThem)
{
    MDIScore& w = scoreEditor();
    w.mnuAddPage_Click();
    w.mnuAddPage_Click();
    EXPECT_EQ(w.openSheets(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(w.sheet(3)->L1->text(), QStringLiteral(" Untitled Score -           Page 3"));
    w.sheet(2)->imgTitleClose_Click();
    // Lets the closed window's pending events run before the list of open pages is read.
    QApplication::processEvents();
    // Closing a page does not renumber the rest: page 3 stays 3.
    EXPECT_EQ(w.openSheets(), (std::vector<int>{1, 3}));
    // This is 0 while pages 1 and 3 are open, so it cannot serve as a count of open windows.
    EXPECT_EQ(w.doc.ScorePageCount, 0);
    w.NewScore();
    EXPECT_EQ(w.openSheets(), (std::vector<int>{1}));
    // The page area is checked as well as openSheets(), so a window dropped from the list but left
    // on screen would show up.
    EXPECT_EQ(w.pageArea->subWindowList().size(), 1);
}

TEST_F(ScoreWindowTest, ThePageWindowFollowsTheEditorWhenItIsMaximizedAndRestored)
{
    // A score of a few lines to look at.
    NotesPerMeasure = 16;
    // Fills 24 measures of 16 steps with a note every fourth step, the pitches running from 48 to
    // 61 and starting over.
    for (int st = 0; st < 16 * 24; st += 4) NoteArray(0, st) = static_cast<int16_t>(48 + (st / 4) % 14);
    ChannelInUse[0] = -1;
    MDIScore& w = scoreEditor();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Only channel 1 is written, the one that holds the notes above.
    w.doc.options.channelChecked.fill(false);
    w.doc.options.channelChecked[0] = true;
    w.doc.mnuNotes_Click();
    // The score is built while events run, so the page windows are final only once building()
    // turns false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.doc.building(); }, 20000));
    QApplication::processEvents();
    // The page window in front: the last page of the score.
    ScoreSheet* page = w.activeSheet();
    ASSERT_NE(page, nullptr);
    QWidget* sub = page->parentWidget();
    ASSERT_NE(sub, nullptr);
    // Measured anew at each call: the room the page window leaves free in the page area, which
    // should be the same before, during and after maximizing.
    const auto margins = [&] {
        return QSize(w.pageArea->width() - sub->width(), w.pageArea->height() - sub->height());
    };
    // As opened (the page area but for a narrow strip), and after the user
    // made the page window smaller with its corner grip.
    struct Case { const char* name; QSize shrink; QSize margins; };
    // The grip case adds its shrink to the strip of 8 by 0: 8 + 120 = 128 and 0 + 90 = 90. An
    // empty shrink skips the drag.
    const Case cases[] = {{"as opened", {0, 0}, {8, 0}}, {"shrunk with its grip", {120, 90}, {128, 90}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WindowPointer pointer;
        if (!c.shrink.isEmpty()) {
            auto* grip = page->findChild<QSizeGrip*>(QStringLiteral("Resizer4"));
            ASSERT_NE(grip, nullptr);
            const QPoint from = grip->rect().center();
            pointer.drag(grip, from, grip, from - QPoint(c.shrink.width(), c.shrink.height()));
            QApplication::processEvents();
        }
        // Taken after the drag, so the second case must return to the shrunk size and not to the
        // size as opened.
        const QSize restored = sub->size();
        const int viewportHeight = page->scroller->viewport()->height();
        EXPECT_EQ(margins(), c.margins);

        pointer.click(w.imgTitleMaxRestore);
        QTRY_VERIFY(w.isMaximized());
        // The maximized state can be reported before the new size arrives, and the margins mean
        // nothing until the size has changed.
        QTRY_VERIFY(w.size() != w.normalGeometry().size());
        QApplication::processEvents();
        // The page window takes the room the maximized editor gives it.
        EXPECT_EQ(margins(), c.margins);
        EXPECT_GT(sub->height(), restored.height());
        EXPECT_GT(page->scroller->viewport()->height(), viewportHeight);
        // Equal margins compare sizes only; a page window of the right size could still lie partly
        // outside the visible area.
        EXPECT_TRUE(w.pageArea->viewport()->rect().contains(sub->geometry()))
            << sub->geometry().x() << "," << sub->geometry().y() << " " << sub->width() << "x" << sub->height();
        // Pictures are saved only when the variable names a folder. The distance of c from the
        // start of cases numbers the files 0 and 1.
        if (const QByteArray shots = qgetenv("MELVORA_SCREENSHOT_DIR"); !shots.isEmpty()) {
            QTest::qWait(200);
            w.screen()->grabWindow(0).save(QDir(QString::fromLocal8Bit(shots))
                                               .filePath(QStringLiteral("score-editor-maximized-%1.png").arg(&c - cases)));
        }

        pointer.click(w.imgTitleMaxRestore);
        QTRY_VERIFY(!w.isMaximized());
        // Waits for the size to come back, which also gives the next case the same starting point.
        QTRY_COMPARE(sub->size(), restored);
        EXPECT_EQ(margins(), c.margins);
    }
}

TEST_F(ScoreWindowTest, TextIsCommittedAtItsPlaceOnTheScrolledPage)
{
    MDIScore& w = scoreEditor();
    // Kept small so that the page is taller than its view and can be scrolled by 300 below.
    w.resize(500, 400);
    w.show();
    QApplication::processEvents();
    ScoreSheet* s = w.sheet(1);
    w.mnuAddText_Click();
    ASSERT_TRUE(s->T3->isVisibleTo(s));
    s->scroller->verticalScrollBar()->setValue(300);
    // The point is in page coordinates. The item must come out at y = 640 whatever the scroll
    // position, not at 640 less or plus 300.
    s->moveTextFrame(QPoint(120, 640));
    s->Text1->setText(QStringLiteral("la la la"));
    QTest::keyClick(s->Text1, Qt::Key_A);        // any other key commits nothing
    // Set again because the key press above may have changed the text in the box.
    s->Text1->setText(QStringLiteral("la la la"));
    QTest::keyClick(s->Text1, Qt::Key_Return);
    QTest::keyClick(s->Text1, Qt::Key_Return);   // twice: two equal items
    const auto& items = w.doc.page(1)->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].x, 120);
    EXPECT_EQ(items[0].y, 640);
    EXPECT_EQ(items[0].page, 1);
    EXPECT_EQ(items[1], items[0]);
    // The same menu entry that showed the text frame hides it again.
    w.mnuAddText_Click();
    EXPECT_FALSE(s->T3->isVisibleTo(s));
}

TEST_F(ScoreWindowTest, AppliedTextPanelUpdatesItemsSavesAndHidesEveryPanel)
{
    MDIScore& w = scoreEditor();
    w.mnuAddPage_Click();
    w.doc.commitText(1, 10, 10, NotationFont{}, QStringLiteral("old one"));
    w.doc.commitText(1, 10, 40, NotationFont{}, QStringLiteral("old two"));
    w.mnuText_Click();
    EXPECT_TRUE(w.sheet(2)->Picture1->isVisibleTo(w.sheet(2)));
    ScoreSheet* s = w.sheet(1);
    // Each line of the panel belongs to one text item in order, so the second line replaces
    // items[1].
    s->Text2->setPlainText(QStringLiteral("new one\nnew two"));
    s->Text2_DblClick();
    EXPECT_EQ(w.doc.page(1)->items[1].text, QStringLiteral("new two"));
    EXPECT_FALSE(w.textPanelsShown());
    // The panel was applied on page 1, but the one on page 2 has to close too.
    EXPECT_FALSE(w.sheet(2)->Picture1->isVisibleTo(w.sheet(2)));
    EXPECT_TRUE(test::readFile(ScoreDocument::defaultLyricsPath()).contains("Text= new two\r\n"));
}

TEST_F(ScoreWindowTest, FontSizeListShowsElevenAndOnlyAPickedEntrySetsThePageText)
{
    MDIScore& w = scoreEditor();
    QStringList entries;
    for (int i = 0; i < w.lstFontSize->count(); ++i) entries << w.lstFontSize->itemText(i);
    EXPECT_EQ(entries, (QStringList{"8", "10", "12", "14", "18", "24", "36"}));
    // 11 is not among the entries, so it stands only in the edit field and the index is -1.
    EXPECT_EQ(w.lstFontSize->currentText(), QStringLiteral("11"));
    EXPECT_EQ(w.lstFontSize->currentIndex(), -1);
    ScoreSheet* s = w.sheet(1);
    const double before = s->textFont.size;
    // Typing a size is not picking one.
    w.lstFontSize->setEditText(QStringLiteral("20"));
    EXPECT_EQ(s->textFont.size, before);
    // Index 4 is the entry 18; choosing it replaces the typed 20.
    w.lstFontSize->setCurrentIndex(4);
    EXPECT_EQ(s->textFont.size, 18.0);
    EXPECT_EQ(w.lstFontSize->currentText(), QStringLiteral("18"));
    // Still seven entries: the typed size was not added to the list.
    EXPECT_EQ(w.lstFontSize->count(), 7);
}

TEST_F(ScoreWindowTest, KeyListAndMenuEntriesFollowEachOther)
{
    MDIScore& w = scoreEditor();
    std::vector<int> checked;
    // Records each key index the editor reports, so the final list shows both the order and any
    // extra run.
    w.keyEntryChecked = [&](int i) { checked.push_back(i); };
    w.mnuEFlat_Click();
    EXPECT_EQ(w.Combo1->currentIndex(), 8);
    w.Combo1->setCurrentIndex(1);
    EXPECT_EQ(w.doc.keyIndex, 1);
    w.mnuG_Click();   // already chosen: nothing runs
    EXPECT_EQ(checked, (std::vector<int>{8, 1}));
}

TEST_F(ScoreWindowTest, ReadingLyricsSetsReadoutsButNotTheBars)
{
    MDIScore& w = scoreEditor();
    const QString path = joinPath(folder(), QStringLiteral("h.lyr"));
    // Values come with and without a space after the equals sign, and both forms must be read.
    test::writeFile(path, "Label3=70\r\nLbar= 150\r\nLabel2= 20\r\ntext4=3\r\nMDIScore.Width=9000\r\n");
    w.doc.readLyricsFile(path);
    EXPECT_EQ(w.Label3->text(), QStringLiteral("70"));
    EXPECT_EQ(w.Lbar->text(), QStringLiteral("150"));
    EXPECT_EQ(w.Label2->text(), QStringLiteral("20"));
    EXPECT_EQ(w.Text4->text(), QStringLiteral("3"));
    EXPECT_EQ(w.HScroll3->value(), 6);   // the stored default, untouched
    // The width in the file is in twips: 9000 / 15 = 600 pixels.
    EXPECT_EQ(w.width(), 600);
}

TEST_F(ScoreWindowTest, TheComposersScoreButtonOpensTheEditorThroughItsSlot)
{
    scoreWindow().load().Show();   // no creator yet: the stand-in does nothing
    EXPECT_FALSE(scoreEditorLoaded());
    installScoreEditorCreator();
    scoreWindow().load().Show();
    // Must be asserted before scoreEditor() is called, since that call would load an editor itself
    // and hide a button that did nothing.
    ASSERT_TRUE(scoreEditorLoaded());
    EXPECT_TRUE(scoreEditor().isVisible());
    EXPECT_TRUE(scoreWindow().loaded());
    MDIScore* first = &scoreEditor();
    scoreWindow().load().Show();   // a second press shows the same editor
    EXPECT_EQ(&scoreEditor(), first);
    unloadScoreEditor();
    // Unloading the editor empties the slot as well, so the composer does not go on believing that
    // it is loaded.
    EXPECT_FALSE(scoreWindow().loaded());
}
