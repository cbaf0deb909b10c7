#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/contexthelp.h"
#include "composer/menuholder.h"
#include "framework/framework.h"
#include "platform/settings.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "composer_fixture.h"
#include "test_support.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace melvora {
namespace {

// A score editor that records what the menus ask of it.
struct FakeScoreEditor : ScoreEditorWindow {
    // Both selectKey and keyIndex use this field, so a key chosen in the menu is what the menu
    // reads back when it marks its entries.
    int key = 0;
    std::vector<QString> calls;
    void Lb1_Click(int i) override { calls.push_back(QStringLiteral("Lb1_Click(%1)").arg(i)); }
    void Lmnu_Click(int i) override { calls.push_back(QStringLiteral("Lmnu_Click(%1)").arg(i)); }
    void selectKey(int p) override { key = p; calls.push_back(QStringLiteral("selectKey(%1)").arg(p)); }
    int keyIndex() const override { return key; }
};

struct PanelKeyboard : SynthWindow {
    // Panel numbers in the order they were asked for, so a test can check the sequence as well as
    // the values.
    std::vector<int> panels;
    std::vector<int> buttons;
    void showToolbarPanel(int p) override { panels.push_back(p); }
    void Lb1_Click(int i) override { buttons.push_back(i); }
};

class MenuHolderTest : public test::ComposerFixture {
protected:
    void SetUp() override
    {
        ComposerFixture::SetUp();
        // The function captures this, so each test installs its own one for its own choose and
        // chooseIndex.
        MenuHolder::popupRunner() = [this](QMenu* m) {
            shown.push_back(m->objectName());
            // With no choice set the menu counts as opened and dismissed, which is enough for
            // tests that look only at marks.
            if (choose.isEmpty()) return;
            QAction* a = m->findChild<QAction*>(choose);
            if (!a) {
                // findChild sees only entries owned somewhere below the menu. An entry may be
                // listed in a submenu but owned by another object, so the submenus' action lists
                // are searched too; the first match wins.
                for (QMenu* sub : m->findChildren<QMenu*>())
                    for (QAction* s : sub->actions())
                        if (s->objectName() == choose && (!a)) a = s;
            }
            // A failed ASSERT leaves only this function: the test is marked as failed but carries
            // on after the popup.
            ASSERT_NE(a, nullptr) << choose.toStdString();
            if (chooseIndex >= 0) {
                // Grouped entries share a name: take the one with this caption position.
                QList<QAction*> same;
                // Children come back in creation order, so chooseIndex counts entries from 0 in
                // the order they were made. An index beyond the group falls back to the entry
                // already found.
                for (QAction* s : a->parent()->findChildren<QAction*>())
                    if (s->objectName() == choose) same.push_back(s);
                a = same.value(chooseIndex, a);
            }
            a->trigger();
        };
    }
    QString stored(const QString& key) { return store().value(SettingsSection, key, QStringLiteral("<none>")); }
    // Looks the entry up in the current holder on every call. A pointer kept across an unload
    // would dangle, so call this again instead of storing the result.
    QAction* act(const char* name) { return Frmmenu().findChild<QAction*>(QString::fromLatin1(name)); }

    // Stays in force for every later popup until it is changed or cleared.
    QString choose;
    // -1 picks by name alone; 0 and up picks within a group of entries that share a name.
    int chooseIndex = -1;
};

// One line per entry: name|caption|checked|enabled|visible (separators "-").
QStringList describe(QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions()) {
        // Stops here for separators, so they never carry marks.
        if (a->isSeparator()) { out << QStringLiteral("-"); continue; }
        QString line = a->text();
        if (a->isChecked()) line += QStringLiteral(" [x]");
        // A hidden entry gets only the [hidden] mark, whatever its enabled state.
        if (a->isVisible() && !a->isEnabled()) line += QStringLiteral(" [off]");
        if (!a->isVisible()) line += QStringLiteral(" [hidden]");
        out << line;
        // Submenus follow their parent entry, indented by two blanks per level, so a separator
        // inside a submenu reads "  -".
        if (a->menu()) for (const QString& s : describe(a->menu())) out << QStringLiteral("  ") + s;
    }
    return out;
}

TEST_F(MenuHolderTest, EveryMenuHasItsCaptionsAndStatesAtLoad)
{
    // Caption blanks count, as in "Save  Lyrics" with two. The outer order matters as well,
    // because menus are compared with topMenus() by position.
    const std::vector<std::pair<const char*, QStringList>> expected = {
        {"mnupopup6", {"Open File", "Save as", "Save", "-", "Exit"}},
        {"mnupopup7", {"Clear All", "-", "Cut selection [off]", "Copy selection [off]", "Paste (insert) [off]",
                       "Paste (overwrite) [off]", "-", "Erase on Right-click [x]", "Menu on Right-Click",
                       "Show Tips on Right-Click"}},
        {"mnupopup9", {"Setup Toolbar", "Editing Toolbar", "Recording Toolbar", "Percussion Tableau", "-",
                       "Notation Style", "  Colorful Line [x]", "  Traditional Notation [x]",
                       "  Accidentals [hidden]", "  No Accidentals [hidden]", "-", "Appearance", "  XP (Blue)",
                       "  3D stylized", "  Blue Steel", "  Riveted", "  Gray Steel", "  Gunmetal", "  Win 98",
                       "  XP (Silver)", "Button Styles", "  Rectangular", "  Rounded", "  Hidden", "  Flat", "  Round",
                       "Tooltext Style", "  Rectangular Tooltext", "  Balloon Tooltext", "  Win 98 Style Tooltext"}},
        {"mnupopup10", {"Tutorial", "Help"}},
        {"mnukeybdpopup1", {"Dock Keyboard", "Toolbars", "  Setup", "  Keyboard Composer", "  Sound 1 Toolbar",
                            "  Sound 2 Toolbar"}},
        {"mnukeybdpopup2", {"Help"}},
        {"mnukeybdpopup3", {"Close"}},
        {"mnulyravexPopup1", {"New Score", "Open Score", "Save Score As", "Open Lyrics", "Save  Lyrics", "-",
                              "Close Lyravex"}},
        {"mnulyravexPopup2", {"Current Notes", "Add Page", "Key", "  C [x]", "  G", "  D", "  A", "  E", "  B", "  F",
                              "  B Flat", "  E Flat", "  A Flat", "  D Flat", "  G Flat", "Text/Lyrics",
                              "  Add New Text/Lyrics", "  Edit Text/Lyrics", "  ReSet Score/Lyrics", "  -",
                              "  Print Score"}},
        {"mnulyravexPopup3", {"Setup Toolbar", "Score Setup [off]", "Channel Setup [off]", "Text [off]"}},
    };
    std::vector<QMenu*> menus = Frmmenu().topMenus();
    // Must come before the loop, which uses one index for both lists.
    ASSERT_EQ(menus.size(), expected.size());
    for (size_t i = 0; i < menus.size(); ++i) {
        EXPECT_EQ(menus[i]->objectName(), QString::fromLatin1(expected[i].first));
        EXPECT_EQ(describe(menus[i]), expected[i].second) << expected[i].first;
    }
    // Loading the holder and reading its menus must not bring it up on screen.
    EXPECT_FALSE(Frmmenu().isVisible());
}

TEST_F(MenuHolderTest, ClipboardEntriesFollowSelectModeAndMarksFollowRightClickMode)
{
    struct Case { int editMode, rightClick; bool clip, erase, menu, tips; };
    // Only edit mode 2 enables the clipboard entries. Right-click modes 0, 1 and 4 mark erase,
    // menu and tips; mode 2 marks none of the three.
    const Case cases[] = {
        {0, 0, false, true, false, false}, {1, 1, false, false, true, false},
        {2, 2, true, false, false, false}, {2, 4, true, false, false, true},
    };
    for (const Case& c : cases) {
        EditMode = static_cast<int16_t>(c.editMode);
        RightClickMode = c.rightClick;
        // Opening the menu is what brings its states in line with the two globals set above, so
        // the checks have to follow it.
        Frmmenu().Command2_Click();
        for (const char* n : {"mnuCut", "mnuCopy", "mnuPasteInsert", "mnuPasteoverwrite"})
            EXPECT_EQ(act(n)->isEnabled(), c.clip) << n << " mode " << c.editMode;
        EXPECT_EQ(act("mnuerase")->isChecked(), c.erase);
        EXPECT_EQ(act("mnuMenu")->isChecked(), c.menu);
        EXPECT_EQ(act("mnuTips")->isChecked(), c.tips);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), QStringLiteral("mnupopup7"));
}

TEST_F(MenuHolderTest, ShowTipsTwiceEndsInEraseMode)
{
    choose = QStringLiteral("mnuTips");
    Frmmenu().Command2_Click();
    EXPECT_EQ(RightClickMode, 4);
    // The tips entry is a toggle: the second choice goes back to 0, the erase mode, and not to the
    // mode before it.
    Frmmenu().Command2_Click();
    EXPECT_EQ(RightClickMode, 0);
    // Menu mode, then erase mode also drops the painting instrument.
    choose = QStringLiteral("mnuMenu");
    Frmmenu().Command2_Click();
    EXPECT_EQ(RightClickMode, 1);
    // Set after the menu choice, so that only the erase choice below can be what clears it.
    UseNoteInstrument = 1;
    choose = QStringLiteral("mnuerase");
    Frmmenu().Command2_Click();
    EXPECT_EQ(RightClickMode, 0);
    EXPECT_EQ(UseNoteInstrument, 0);
}

TEST_F(MenuHolderTest, ToolsMenuMarksStoredChoices)
{
    // Defaults: skin 1, no button style mark, balloon tips, colourful line only.
    Frmmenu().Command4_Click();
    EXPECT_TRUE(Frmmenu().mnuSkin[1]->isChecked());
    // The array index is the button style number itself, and the styles run from 2 to 6.
    for (int i = 2; i <= 6; ++i) EXPECT_FALSE(Frmmenu().mnuButton[i]->isChecked());
    EXPECT_TRUE(Frmmenu().mnuXPtooltext[1]->isChecked());
    EXPECT_TRUE(act("mnuNotestyle1")->isChecked());
    EXPECT_FALSE(act("mnuNotestyle2")->isChecked());
    EXPECT_FALSE(act("mnuAccidentals")->isVisible());
    // Drops the holder so that the marks below come from a newly loaded one and the stored values,
    // not from the first half of the test.
    unloadFrmmenu();
    // Stored style "1" marks the second notation entry and also makes the two accidentals entries
    // visible; by default they are hidden.
    SaveSetting(keys::NotationStyle, QStringLiteral("1"));
    SaveSetting(keys::Accidentals, QStringLiteral("False"));
    SaveSetting(SkinButtonsKey, QStringLiteral("4"));
    Frmmenu().Command4_Click();
    EXPECT_TRUE(Frmmenu().mnuButton[4]->isChecked());
    EXPECT_FALSE(act("mnuNotestyle1")->isChecked());
    EXPECT_TRUE(act("mnuNotestyle2")->isChecked());
    EXPECT_TRUE(act("mnuAccidentals")->isVisible());
    EXPECT_FALSE(act("mnuAccidentals")->isChecked());
    EXPECT_TRUE(act("mnuNoAccidentals")->isChecked());
}

TEST_F(MenuHolderTest, ChoicesAreStoredInTheSettings)
{
    ComposerWindow& w = loadComposerWindow();
    w.Show();
    QApplication::processEvents();
    // Percussion has to be showing first, or the first toggle below would prove nothing.
    ASSERT_FALSE(w.Beatbox->isHidden());
    choose = QStringLiteral("mnuPercussion");
    popupComposerMenu(4);
    EXPECT_TRUE(w.Beatbox->isHidden());
    EXPECT_EQ(stored(keys::Percussion), QStringLiteral("False"));
    // The same choice again reverses the first, for both the widget and the stored text.
    popupComposerMenu(4);
    EXPECT_FALSE(w.Beatbox->isHidden());
    EXPECT_EQ(stored(keys::Percussion), QStringLiteral("True"));

    choose = QStringLiteral("mnuSkin");
    // Positions count from 0 but skin numbers from 1, so position 2 gives skin 3.
    chooseIndex = 2;  // "Blue Steel"
    popupComposerMenu(4);
    EXPECT_EQ(SkinType, 3);
    EXPECT_EQ(stored(SkinTypeKey), QStringLiteral("3"));

    choose = QStringLiteral("mnuButton");
    // Button styles start at 2, so position 3 gives style 5.
    chooseIndex = 3;  // "Flat"
    popupComposerMenu(4);
    EXPECT_EQ(ButtonStyle, 5);
    EXPECT_EQ(stored(SkinButtonsKey), QStringLiteral("5"));

    choose = QStringLiteral("mnuXPtooltext");
    chooseIndex = 0;
    // Opened directly instead of through popupComposerMenu, so the holder stays loaded and its
    // marks can be counted below.
    Frmmenu().Command4_Click();
    EXPECT_EQ(stored(ToolTextTypeKey), QStringLiteral("0"));
    EXPECT_EQ(ToolTextType, 0);
    // Counting the marks proves that the old choice was cleared and not just the new one set.
    int marked = 0;
    for (QAction* a : Frmmenu().mnuXPtooltext) marked += a->isChecked();
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(Frmmenu().mnuXPtooltext[0]->isChecked());

    choose = QStringLiteral("mnuNotestyle2");
    // This entry has a name of its own, so the position is switched off again.
    chooseIndex = -1;
    popupComposerMenu(4);
    EXPECT_EQ(stored(keys::NotationStyle), QStringLiteral("1"));
    EXPECT_TRUE(w.Check7->isChecked());
    // The composer's popups leave no holder behind.
    EXPECT_FALSE(FrmmenuLoaded());
}

TEST_F(MenuHolderTest, ScoreKeyLivesInTheEditorAndSurvivesTheHolder)
{
    FakeScoreEditor editor;
    // From here the menus reach this editor through scoreWindow(). It is a local object, so
    // forget() has to run before the test ends.
    scoreWindow().install(&editor);
    choose = QStringLiteral("mnuDLX");
    Frmmenu().Cmdlyravex2_Click();
    // The key entries count C, G, D from 0, so D is 2.
    EXPECT_EQ(editor.key, 2);
    int marked = 0;
    for (QAction* a : Frmmenu().keyEntry) marked += a->isChecked();
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(Frmmenu().keyEntry[2]->isChecked());
    // A composer menu unloads the holder; the key stays D.
    choose.clear();
    popupComposerMenu(1);
    // Loads a new holder, whose default mark would be C. Finding D marked shows that it asked the
    // editor for the key.
    Frmmenu().Cmdlyravex2_Click();
    EXPECT_TRUE(Frmmenu().keyEntry[2]->isChecked());
    EXPECT_FALSE(Frmmenu().keyEntry[0]->isChecked());
    scoreWindow().forget(&editor);
}

TEST_F(MenuHolderTest, ScoreSetupToolbarTogglesItsPanelEntries)
{
    FakeScoreEditor editor;
    scoreWindow().install(&editor);
    choose = QStringLiteral("mnulyravexSetup");
    Frmmenu().Cmdlyravex3_Click();
    EXPECT_TRUE(act("mnuScoreSetup")->isEnabled());
    EXPECT_TRUE(act("mnuTextSetup")->isEnabled());
    // The setup entry is still chosen, so opening the menu again switches the panel entries back
    // off.
    Frmmenu().Cmdlyravex3_Click();
    EXPECT_FALSE(act("mnuChannelSetup")->isEnabled());
    choose = QStringLiteral("mnuSaveLyricsLX");
    Frmmenu().Cmdlyravex1_Click();
    choose = QStringLiteral("mnuPrinttLX");
    Frmmenu().Cmdlyravex2_Click();
    // The whole list is compared, so an extra, missing or reordered call fails. Four choices were
    // made in this test, yet exactly three calls must have arrived.
    EXPECT_EQ(editor.calls, (std::vector<QString>{"Lmnu_Click(8)", "Lmnu_Click(4)", "Lb1_Click(10)"}));
    scoreWindow().forget(&editor);
}

TEST_F(MenuHolderTest, KeyboardMenusDockRaiseTheirPanelAndOpenHelp)
{
    PanelKeyboard keyboard;
    frmsynth().install(&keyboard);
    // A global that outlives single tests, so the starting state is set explicitly before the
    // toggle is checked.
    KeyboardDocked = false;
    choose = QStringLiteral("mnukeybdDock");
    Frmmenu().Command8_Click();
    EXPECT_TRUE(KeyboardDocked);
    EXPECT_EQ(stored(keys::Synthup), QStringLiteral("True"));
    Frmmenu().Command8_Click();
    EXPECT_FALSE(KeyboardDocked);
    EXPECT_EQ(stored(keys::Synthup), QStringLiteral("False"));
    for (const char* n : {"mnuKeybdsetup", "mnuKeybdCompose", "mnukeybdSound1toolbar", "mnukeybdSound2toolbar"}) {
        choose = QString::fromLatin1(n);
        Frmmenu().Command8_Click();
    }
    // One panel per entry, in loop order. The two docking choices before the loop must not have
    // raised a panel.
    EXPECT_EQ(keyboard.panels, (std::vector<int>{0, 1, 2, 3}));
    choose = QStringLiteral("mnukeybdHelp");
    Frmmenu().Command9_Click();
    EXPECT_EQ(program().helpPages.size(), 1u);
    frmsynth().forget(&keyboard);
}

TEST(ContextHelp, TextsKeepTheirSpellingAndBlanks)
{
    // The trailing blank belongs to the text, as do the odd spelling and double blank checked
    // below; tidying the strings would break these checks.
    EXPECT_TRUE(contextHelpText(1).endsWith(QStringLiteral("from Left to Right ")));
    EXPECT_TRUE(contextHelpText(1).contains(QStringLiteral("curser")));
    EXPECT_TRUE(contextHelpText(2).contains(QStringLiteral("Left to Right If you need")));
    EXPECT_TRUE(contextHelpText(3).contains(QStringLiteral("octave number  for all notes ")));
    EXPECT_TRUE(contextHelpText(11).contains(QStringLiteral("Use the select selectors")));
    // Numbers without a text give an empty string.
    EXPECT_TRUE(contextHelpText(6).isEmpty());
    EXPECT_TRUE(contextHelpText(12).isEmpty());
}

TEST(ContextHelp, PlacementOffsets)
{
    // Control positions go in as pixels, while the window height and the resulting offsets are in
    // twips, 15 to a pixel. A music box top of 40 therefore counts as 600, a Picmain top of 50 as
    // 750 and a Pic2 top of 300 as 4500.
    ContextHelpGeometry g;
    g.musicBoxTop = 40;
    g.picmainTop = 50;
    g.pic2Top = 300;
    g.text5Left = 10;
    g.pb10Left = 200;
    g.cmdUndoLeft = 100;
    g.windowHeightTwips = 9000;
    EXPECT_EQ(contextHelpOffset(1, g), QPoint(1500, 600 + 3500));
    EXPECT_EQ(contextHelpOffset(2, g), QPoint(1500, 600 + 1900));
    EXPECT_EQ(contextHelpOffset(4, g), QPoint(1900, 750 + 1800));
    EXPECT_EQ(contextHelpOffset(7, g), QPoint(3100, 4500 + 500));
    EXPECT_EQ(contextHelpOffset(8, g), QPoint(900, 5000));
    // Tip 9 is measured from the window's height: 9000 - 3000 = 6000.
    EXPECT_EQ(contextHelpOffset(9, g), QPoint(500, 6000));
}

TEST_F(MenuHolderTest, DotipsPlacesTheTipWindowNearTheControl)
{
    ComposerWindow& w = loadComposerWindow();
    w.move(200, 40);  // 3000, 600 twips
    w.resize(w.width(), 600);  // 9000 twips
    w.dotips(1);
    ASSERT_TRUE(frminfoLoaded());
    EXPECT_EQ(frminfo().Label1->text(), contextHelpText(1));
    // 3000 for the window plus the offset of 1500 gives 4500 twips, or 300 pixels. The vertical
    // place is not checked, since it depends on where the music box sits in the real window.
    EXPECT_EQ(frminfo().x() * 15, 4500);
    w.dotips(9);
    EXPECT_EQ(frminfo().Label1->text(), contextHelpText(9));
    // The window's 600 plus 9000 - 3000 gives 6600 twips, or 440 pixels.
    EXPECT_EQ(frminfo().y() * 15, 6600);
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

// Pictures of the composer with a menu open, for looking at (set
// MELVORA_SHOTS to a folder and run under a real display).
TEST_F(MenuHolderTest, ScreenshotsOfOpenMenus)
{
    // Without the folder the test is skipped, so ordinary runs need no real display.
    const QString folder = qEnvironmentVariable("MELVORA_SHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "MELVORA_SHOTS not set";
    ComposerWindow& w = loadComposerWindow();
    w.Show();
    w.move(20, 20);
    QApplication::processEvents();
    struct Shot { int skin; int style; int command; const char* name; };
    const Shot shots[] = {{1, 2, 4, "skin1_tools"}, {5, 5, 2, "skin5_edit"}, {3, 3, 1, "skin3_file"}};
    for (const Shot& s : shots) {
        // The global has to be set before the click handler that applies it; the button style
        // below works the same way.
        SkinType = static_cast<int16_t>(s.skin);
        w.Skintype_Click();
        ButtonStyle = static_cast<int16_t>(s.style);
        w.Btnstyle_Click();
        // Replaces the fixture's function for this shot. It refers to the loop's own s, so it is
        // installed anew on each pass and used by the popupComposerMenu call of that pass.
        MenuHolder::popupRunner() = [&](QMenu* m) {
            m->popup(w.mapToGlobal(QPoint(40, 40)));
            if (s.command == 4) {
                QAction* a = m->actions().value(11);  // Appearance
                m->setActiveAction(a);
                if (a && a->menu()) a->menu()->popup(m->mapToGlobal(QPoint(m->width(), 200)));
            }
            // popup() returns at once, so events are processed by hand until the menu has been
            // drawn.
            for (int i = 0; i < 20; ++i) QApplication::processEvents();
            // Window 0 stands for the whole screen, which brings in the menu as well; it is a
            // separate top-level window.
            QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/%1.png").arg(QString::fromLatin1(s.name)));
            m->close();
        };
        popupComposerMenu(s.command);
    }
}

} // namespace
} // namespace melvora
