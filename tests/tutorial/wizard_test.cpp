// The tutorial window: opening from the composer's Help menu, its settings,
// the demo songs it refreshes, the hover highlight, closing.
#include "composer/composerwindow.h"
#include "composer/menuholder.h"
#include "song/demomedia.h"
#include "song/fileutil.h"
#include "platform/basic.h"
#include "platform/folders.h"
#include "song/songstate.h"
#include "tutorial/lessontabs.h"
#include "tutorial_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace melvora {
namespace {

using test::TutorialTest;

TEST_F(TutorialTest, HelpTutorialOpensTheWindowOwnedByTheComposerOnItsSetupTab)
{
    WizardWindow& wiz = openTutorial();
    EXPECT_TRUE(wiz.isVisible());
    // Kept above the composer, without being its child.
    ASSERT_NE(wiz.windowHandle(), nullptr);
    EXPECT_EQ(wiz.windowHandle()->transientParent(), composer().windowHandle());
    EXPECT_EQ(wiz.parentWidget(), nullptr);
    EXPECT_TRUE(WizOpen);
    EXPECT_TRUE(Wiz().loaded());
    EXPECT_EQ(wiz.SSTab1->Tab(), 6);
    EXPECT_EQ(wiz.SSTab1->caption(6), QStringLiteral("Setup    "));
    EXPECT_EQ(wiz.size(), QSize(341, 391));
    // A second opening shows the same window.
    Frmmenu().mnuTutorial_Click();
    EXPECT_EQ(wizForm(), &wiz);
}

TEST_F(TutorialTest, TabCaptionsTitlesAndHeadingsFitTheirPlaces)
{
    WizardWindow& wiz = openTutorial();
    LessonTabs& tabs = *wiz.SSTab1;
    const QFontMetrics tabText(tabs.tabFont());
    for (int t = 0; t < LessonCount; ++t) {
        tabs.setTab(t);
        // Every caption (the widest, "Dudor Aduvo", included) inside its tab
        // with room on both sides, every tab inside the control.
        for (int k = 0; k < LessonCount; ++k) {
            const QRect r = tabs.tabRect(k);
            const QString caption = tabs.caption(k).trimmed();
            EXPECT_LE(tabText.horizontalAdvance(caption) + 2 * LessonTabs::CaptionMargin, r.width() - 2)
                << "tab " << k << " " << caption.toStdString();
            EXPECT_TRUE(tabs.rect().contains(r)) << "tab " << k;
            if (k % LessonTabs::TabsPerRow != 0) {
                EXPECT_EQ(tabs.tabRect(k - 1).right() + 1, r.left()) << "tab " << k;
            }
        }
        // A lesson's title ends before its icon and is drawn whole.
        std::vector<QLabel*> titles(wiz.Ltit.begin(), wiz.Ltit.end());
        titles.push_back(wiz.Label7);
        for (QLabel* title : titles) {
            if (!title || !title->isVisibleTo(&wiz)) continue;
            EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width())
                << title->text().toStdString();
            for (const auto& [i, icon] : wiz.Image3)
                if (icon && icon->parentWidget() == title->parentWidget() && icon->isVisibleTo(&wiz)) {
                    EXPECT_LT(title->geometry().right(), icon->x()) << title->text().toStdString();
                }
        }
    }
    // The Midi heading starts clear of its box's border, in line with the steps.
    ASSERT_NE(wiz.L1M2, nullptr);
    EXPECT_GT(wiz.L1M2->x(), 1);
    EXPECT_EQ(wiz.L1M2->x(), wiz.L1M.at(1)->x());
}

TEST_F(TutorialTest, EveryTabShowsOneHintClearOfTheStepsAndBoxesInsideTheirFrames)
{
    WizardWindow& wiz = openTutorial();
    const QString hint = QStringLiteral("*Click on each step to perform the function");
    for (int t = 0; t < LessonCount; ++t) {
        wiz.SSTab1->setTab(t);
        QWidget* page = wiz.SSTab1->page(t);
        const auto inWizard = [&](const QWidget* w) { return QRect(w->mapTo(&wiz, QPoint(0, 0)), w->size()); };
        std::vector<QRect> hints;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->text() == hint && l->isVisibleTo(&wiz)) hints.push_back(inWizard(l));
        ASSERT_EQ(hints.size(), 1u) << "tab " << t;
        for (const auto& [i, step] : wiz.steps(static_cast<Lesson>(t))) {
            // Where the text is drawn: the label's height, as wide as its caption.
            QRect text = inWizard(step);
            text.setWidth(step->fontMetrics().horizontalAdvance(step->text()));
            EXPECT_FALSE(text.intersects(hints[0])) << "tab " << t << " step " << i;
            // The lesson's icon is drawn over a step's highlight, not under it.
            for (const auto& [k, icon] : wiz.Image3) {
                if (!icon || icon->parentWidget() != step->parentWidget() || !icon->geometry().intersects(step->geometry()))
                    continue;
                const QObjectList& order = step->parentWidget()->children();
                EXPECT_GT(order.indexOf(icon), order.indexOf(step)) << "tab " << t << " step " << i;
            }
        }
        // A lesson box shows its right edge inside the frame that holds it.
        for (QFrame* box : page->findChildren<QFrame*>()) {
            if (box->frameShape() != QFrame::Box || !box->parentWidget()) continue;
            EXPECT_LT(box->geometry().right(), box->parentWidget()->width() - 1)
                << "tab " << t << " " << box->objectName().toStdString();
        }
    }
    // The check box is as large as its caption needs.
    EXPECT_GE(wiz.Check1->width(), wiz.Check1->sizeHint().width());
    EXPECT_GE(wiz.Check1->height(), wiz.Check1->sizeHint().height());
    EXPECT_TRUE(wiz.rect().contains(wiz.Check1->geometry()));
}

TEST_F(TutorialTest, FirstOpeningIsCentredWithTipsOnAndClosingKeepsOnlyAPlaceTheUserChose)
{
    WizardWindow& wiz = openTutorial();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(wiz.x(), screen.width() / 2 - wiz.width() / 2);
    EXPECT_EQ(wiz.y(), screen.height() / 2 - wiz.height() / 2);
    EXPECT_TRUE(wiz.Check1->isChecked());
    // Moved by the program, not by the user: no place is kept.
    wiz.move(150, 120);
    closeTutorial();
    EXPECT_EQ(wizForm(), nullptr);
    EXPECT_FALSE(WizOpen);
    EXPECT_FALSE(Wiz().loaded());
    EXPECT_FALSE(store().contains(SettingsSection, WizLeftKey));
    EXPECT_FALSE(store().contains(SettingsSection, WizTopKey));
    // Built anew, centred again; a place the user chose earlier is kept as it was.
    WizardWindow& again = openTutorial();
    EXPECT_EQ(again.pos(), QPoint(screen.width() / 2 - again.width() / 2, screen.height() / 2 - again.height() / 2));
    closeTutorial();
    store().setValue(SettingsSection, WizLeftKey, QStringLiteral("2250"));
    store().setValue(SettingsSection, WizTopKey, QStringLiteral("1800"));
    EXPECT_EQ(openTutorial().pos(), QPoint(150, 120));
    closeTutorial();
    EXPECT_EQ(store().value(SettingsSection, WizLeftKey, {}), QStringLiteral("2250"));
    EXPECT_EQ(store().value(SettingsSection, WizTopKey, {}), QStringLiteral("1800"));
}

TEST_F(TutorialTest, StoredPlaceOffTheScreenIsBroughtBack)
{
    store().setValue(SettingsSection, WizLeftKey, QStringLiteral("900000"));
    store().setValue(SettingsSection, WizTopKey, QStringLiteral("-90000"));
    WizardWindow& wiz = openTutorial();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.intersects(wiz.frameGeometry()));
}

TEST_F(TutorialTest, ShowTipsIsSavedOnEveryClickAndReadBack)
{
    struct Case { const char* stored; bool checked; };
    const Case cases[] = {{"1", true}, {"0", false}, {"abc", true}, {" 0 ", false}, {"2", false}};
    registerTutorialWindow();
    for (const Case& c : cases) {
        store().setValue(SettingsSection, ShowTipsKey, QString::fromLatin1(c.stored));
        Frmmenu().mnuTutorial_Click();
        ASSERT_NE(wizForm(), nullptr);
        EXPECT_EQ(wizForm()->Check1->isChecked(), c.checked) << c.stored;
        closeTutorial();
    }
    WizardWindow& wiz = openTutorial(true);
    QTest::mouseClick(wiz.Check1, Qt::LeftButton);
    EXPECT_EQ(store().value(SettingsSection, ShowTipsKey, {}), QStringLiteral("0"));
    closeTutorial();
    WizardWindow& again = openTutorial(false);
    EXPECT_FALSE(again.Check1->isChecked());
    QTest::mouseClick(again.Check1, Qt::LeftButton);
    EXPECT_EQ(store().value(SettingsSection, ShowTipsKey, {}), QStringLiteral("1"));
}

TEST_F(TutorialTest, OpeningWritesTheMissingMediaAndKeepsTheUsersFiles)
{
    QDir().mkpath(MediaFolder());
    // 101 was changed by the user, 105 is a song of the user's own; 201 too.
    ASSERT_TRUE(test::writeFile(mediaFile(QStringLiteral("101.sng")), "changed"));
    ASSERT_TRUE(test::writeFile(mediaFile(QStringLiteral("105.sng")), "my own song"));
    ASSERT_TRUE(test::writeFile(mediaFile(QStringLiteral("201.sng")), "mine"));
    openTutorial();
    EXPECT_EQ(test::readFile(mediaFile(QStringLiteral("101.sng"))), QByteArray("changed"));
    EXPECT_EQ(test::readFile(mediaFile(QStringLiteral("105.sng"))), QByteArray("my own song"));
    EXPECT_EQ(test::readFile(mediaFile(QStringLiteral("201.sng"))), QByteArray("mine"));
    // A lesson that opens demo 101 gets the demo's own bytes from elsewhere,
    // and leaves the user's file as it was when it is done with it.
    QFile res(QStringLiteral(":/demo/101.sng"));
    ASSERT_TRUE(res.open(QIODevice::ReadOnly));
    const QByteArray demo = res.readAll();
    const QString path = DemoFilePath(QStringLiteral("101.sng"));
    EXPECT_NE(path, mediaFile(QStringLiteral("101.sng")));
    EXPECT_EQ(test::readFile(path), demo);
    RemoveDemoFile(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    RemoveDemoFile(mediaFile(QStringLiteral("101.sng")));
    EXPECT_EQ(test::readFile(mediaFile(QStringLiteral("101.sng"))), QByteArray("changed"));
    // A demo this run wrote is renewed when the tutorial opens again.
    ASSERT_TRUE(QFile::remove(mediaFile(QStringLiteral("101.sng"))));
    closeTutorial();
    openTutorial();
    EXPECT_EQ(test::readFile(mediaFile(QStringLiteral("101.sng"))), demo);
    for (const char* name : {"102.sng", "105.sng", "104a.sng", "333.mid", "301.sng"})
        EXPECT_TRUE(QFileInfo::exists(mediaFile(QString::fromLatin1(name)))) << name;
    // The MIDI demo keeps its lower-case name.
    EXPECT_FALSE(QFileInfo::exists(mediaFile(QStringLiteral("333.MID"))));
}

TEST_F(TutorialTest, EveryLessonHasItsTitleAndStepsWithTheirCaptions)
{
    WizardWindow& wiz = openTutorial();
    struct Case { Lesson lesson; int first, last; const char* firstCaption; };
    const Case cases[] = {
        {Lesson::Composition, 0, 7, "1. Open a blank music tablet...."},
        {Lesson::Polyphonics, 0, 7, "1. Open a blank music tablet...."},
        {Lesson::Percussion, 1, 11, "1. Open Percussion Channel 1........"},
        {Lesson::Editing, 1, 12, "1. Draw a few notes...."},
        {Lesson::Recording, 1, 9, "1. Open the Recording Module......."},
        {Lesson::Midi, 1, 5, "1. Open a score file (*.scr)...."},
        {Lesson::Setup, 1, 7, "1. Open Setup...."},
        {Lesson::DudorAduvo, 0, 8, "9. Play the composition"},
    };
    for (const Case& c : cases) {
        const auto& labels = wiz.steps(c.lesson);
        EXPECT_EQ(labels.begin()->first, c.first);
        EXPECT_EQ(labels.rbegin()->first, c.last);
        const QString caption = c.lesson == Lesson::DudorAduvo ? labels.at(8)->text() : labels.at(c.first)->text();
        EXPECT_EQ(caption, QString::fromUtf8(c.firstCaption));
        // Each array lies on the page of its own tab.
        EXPECT_TRUE(wiz.SSTab1->page(WizardWindow::tabOf(c.lesson))->isAncestorOf(labels.begin()->second));
    }
    EXPECT_EQ(wiz.steps(Lesson::Recording).count(6), 0u);
    EXPECT_EQ(wiz.L1S.at(4)->TopTwips, 1245);
    EXPECT_EQ(wiz.L2.at(5)->text(), QStringLiteral("6. Select chord name - \"Major\"........"));
    EXPECT_EQ(wiz.Label7->text(), QStringLiteral("Using the \"Dudor Aduvo\" Toolbarbar"));
}

// Moves the mouse (no button) to the middle of `w`.
void hover(QWidget* w)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(w->rect().center()), w->mapToGlobal(QPointF(w->rect().center())),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

TEST_F(TutorialTest, HoverLeavesOneLabelHighlightedUntilTheMousePassesTheTabsBackground)
{
    WizardWindow& wiz = openTutorial();
    auto highlighted = [&](Lesson l) {
        std::vector<int> on;
        for (const auto& [i, s] : wiz.steps(l))
            if (s->BackStyle() == 1) on.push_back(i);
        return on;
    };
    for (int i = 1; i <= 7; ++i) hover(wiz.L1S.at(i));
    EXPECT_EQ(highlighted(Lesson::Setup), std::vector<int>{7});
    // A press highlights without clearing the others.
    wiz.Step_MouseDown(Lesson::Setup, 2);
    EXPECT_EQ(highlighted(Lesson::Setup), (std::vector<int>{2, 7}));
    // Another lesson's labels keep their state; changing the tab clears nothing.
    wiz.SSTab1->setTab(0);
    hover(wiz.L1.at(3));
    EXPECT_EQ(highlighted(Lesson::Composition), std::vector<int>{3});
    EXPECT_EQ(highlighted(Lesson::Setup), (std::vector<int>{2, 7}));
    // The hint label has no hover handling: the box behind it sees nothing.
    hover(wiz.Label4.at(8));
    EXPECT_EQ(highlighted(Lesson::Composition), std::vector<int>{3});
    hover(wiz.Ltit[1]);
    EXPECT_TRUE(highlighted(Lesson::Composition).empty());
    wiz.SSTab1->setTab(6);
    hover(wiz.Picture2.at(1));
    EXPECT_TRUE(highlighted(Lesson::Setup).empty());
}

TEST_F(TutorialTest, LabelsThatAreNoStepsNeverHighlightNorAct)
{
    WizardWindow& wiz = openTutorial();
    wiz.SSTab1->setTab(4);
    QTest::mouseClick(wiz.L1Rx.at(6), Qt::LeftButton);
    hover(wiz.L1Rx.at(10));
    for (const auto& [i, s] : wiz.L1R) EXPECT_EQ(s->BackStyle(), 0);
    wiz.SSTab1->setTab(5);
    QTest::mouseClick(wiz.L1M2, Qt::LeftButton);
    EXPECT_TRUE(modals().tips().empty());
    EXPECT_TRUE(wiz.runningSteps().empty());
}

TEST_F(TutorialTest, ClickOnAStepLabelRunsItsStep)
{
    WizardWindow& wiz = openTutorial(false);
    Tempo = 100;
    wiz.SSTab1->setTab(6);
    QTest::mouseClick(wiz.L1S.at(2), Qt::LeftButton);
    EXPECT_EQ(Tempo, 70);
    EXPECT_EQ(wiz.L1S.at(2)->BackStyle(), 1);
}

TEST_F(TutorialTest, CloseButtonUnloadsAndTheNextOpeningBuildsAFreshWindow)
{
    WizardWindow& wiz = openTutorial();
    wiz.L1S.at(3)->setBackStyle(1);
    wiz.SSTab1->setTab(2);
    QTest::mousePress(wiz.imgTitleClose, Qt::LeftButton);
    QTest::mouseRelease(wiz.imgTitleClose, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(wizForm(), nullptr);
    EXPECT_FALSE(WizOpen);
    WizardWindow& again = openTutorial();
    EXPECT_EQ(again.SSTab1->Tab(), 6);
    EXPECT_EQ(again.L1S.at(3)->BackStyle(), 0);
}

TEST_F(TutorialTest, HelpEntriesHideTheTutorial)
{
    WizardWindow& wiz = openTutorial();
    HideRecordAndWizard();
    EXPECT_FALSE(wiz.isVisible());
    EXPECT_TRUE(WizOpen);
}

} // namespace
} // namespace melvora
