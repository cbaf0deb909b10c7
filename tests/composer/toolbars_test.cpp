/*
 * Checks the composer's tip texts and the behaviour of its toolbars. The tip tests call two lookup
 * functions directly and need no window; the toolbar tests load a real composer window through the
 * fixture and drive it by simulated pointer events or by direct calls to its handlers. What a
 * click did is then read back from button faces, widget states and global variables such as
 * EditMode, TipTitle and IsPlaying, which the window code and the tests share. Commands pass
 * through a dispatcher, so one test can put a logging object in place of the real ones. Settings
 * have to be stored before the window is loaded, because loading reads them.
 */
#include "composer/commands.h"
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/dispatch.h"
#include "composer/menuhook.h"
#include "composer/tiptexts.h"
#include "composer/toolbars.h"
#include "framework/framework.h"
#include "layout_check.h"
#include "platform/settings.h"
#include "song/chords.h"
#include "framework/tooltip.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "composer_fixture.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>

namespace melvora {
namespace {

// ---------------------------------------------------------------- tip texts

TEST(TipTexts, FunctionButtonTipsAreExact)
{
    struct Row { int index; const char* title; const char* text; };
    const Row rows[] = {
        {1, "Clear", "Clear all notes"},
        {32, "Clear", "Clear all notes"},
        {2, "Open", "Open Score File (sng)"},
        {3, "Save", "Save as  Score (sng) or MIDI file (mid)"},
        {34, "Save Score", "Save as  Score (sng) or MIDI file (mid)"},
        {10, "Stop sound", "Stop all sound"},
        {15, "Tutorial ", "Tutorial Wizard"},
        {17, "Exit", "Exit Melvora Music Studio"},
        {18, "Melody Maker", "Show Melody MakerToolbar"},
        {20, "EditingToolbar", "Show Score EditingToolbar"},
        {22, "Static Note Test (Toggle)",
         "Click Button to perform Static Note Test. \r\nClick on Notes to Play, Not edit them"},
        {29, "Overwrite Notes",
         "Overwrite a score segment with Notes copied or cut from another segment.\r\nPlace cursor on the spot "
         "where selected notes are to be Inserted\r\nThen click this button to OVERWRITE"},
        {31, "Duplicate Notes",
         "Place cursor on the spot where Duplication is to begin\r\nThen click this button to DUPLICATE "},
        {36, "Play Segment", "Play a Selected Segment of the score"},
        {39, "Rewind", "Return to Start (Rewind)"},
        {40, "Open", "Open"},
        {0, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        // The rows leave out 25, 30, 41 and 42, whose texts depend on the flags or on the string
        // passed here; the next test covers those.
        const auto t = toolbarTip(r.index, true, true, true, QStringLiteral("1"));
        // ASSERT rather than EXPECT: the two lines below dereference the result, so a missing tip
        // has to end the test here.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->title, QString::fromLatin1(r.title));
        EXPECT_EQ(t->text, QString::fromLatin1(r.text));
    }
    // Numbers outside the table give no tip at all, unlike index 0 above, which gives a tip whose
    // title and text are both empty.
    EXPECT_FALSE(toolbarTip(43, true, true, true, {}));
    EXPECT_FALSE(toolbarTip(-1, true, true, true, {}));
}

TEST(TipTexts, StateTipsFollowTheirState)
{
    // For button 25 the first flag picks the text: true means draw mode, false select mode.
    EXPECT_EQ(toolbarTip(25, true, true, true, {})->text,
              QStringLiteral("Draw Mode is in effect. \r\nDraw notes by clicking mouse"));
    EXPECT_EQ(toolbarTip(25, false, true, true, {})->text,
              QStringLiteral("Select Mode is in effect.  \r\nUse mouse to select score sections for editing"));
    // Button 41 follows the second flag. This call and the next differ in that flag alone, which
    // turns "Show" into "Hide".
    EXPECT_EQ(toolbarTip(41, false, true, true, {})->text,
              QStringLiteral("Show playing position Indicator while playing notes"));
    EXPECT_EQ(toolbarTip(41, false, false, true, {})->text,
              QStringLiteral("Hide playing position Indicator while playing notes"));
    // Button 42 follows the third flag: true describes the loop, false a single run.
    EXPECT_EQ(toolbarTip(42, false, false, true, {})->text, QStringLiteral("Play Notes as continuous Loop"));
    EXPECT_EQ(toolbarTip(42, false, false, false, {})->text,
              QStringLiteral("Loop function is Off. Play Notes One time only"));
    const QString head = QStringLiteral("Place cursor on the spot where Spaces are to be Inserted \r\n"
                                        "Then click this button to INSERT  ");
    EXPECT_EQ(toolbarTip(30, true, true, true, QStringLiteral("3"))->text, head + "3 Spaces");
    // The count is read as a leading number. Text without one counts as 0, while " 12x" in the
    // next check gives 12: the blank in front is skipped and reading stops at the x.
    EXPECT_EQ(toolbarTip(30, true, true, true, QStringLiteral("abc"))->text, head + "0 Spaces");
    EXPECT_EQ(toolbarTip(30, true, true, true, QStringLiteral(" 12x"))->text, head + "12 Spaces");
}

TEST(TipTexts, MelodyMakerAndChannelTips)
{
    EXPECT_EQ(melodyMakerTip(1, {})->text, QStringLiteral("Select Starting Note Number  [-<<|>>+]"));
    EXPECT_EQ(melodyMakerTip(4, {})->title, QStringLiteral("Notes"));
    EXPECT_EQ(melodyMakerTip(8, {})->title, QStringLiteral("Playable Notes"));
    // Channel labels: 9..17 show 1..9, 18..21 show 9..12 (no label 9 itself).
    EXPECT_EQ(melodyMakerTip(9, {})->text,
              QStringLiteral("Left Click to activate Channel 1\r\nRight click to Activate/Deactivate Channel 1"));
    // From 18 on the number shown is the index less 9, so 21 gives 12; below that it is the index
    // less 8, so 9 gives 1.
    EXPECT_TRUE(melodyMakerTip(21, {})->text.endsWith(QStringLiteral("Channel 12")));
    EXPECT_EQ(melodyMakerTip(22, {})->text, QStringLiteral("Click to Select Channel 1"));
    // The second row of channel tips repeats the pattern from 22 on: 30 - 21 = 9 and 31 - 22 = 9,
    // so two neighbouring indexes name channel 9 and 34 ends at 12.
    EXPECT_EQ(melodyMakerTip(30, {})->text, QStringLiteral("Click to Select Channel 9"));
    EXPECT_EQ(melodyMakerTip(31, {})->text, QStringLiteral("Click to Select Channel 9"));
    EXPECT_EQ(melodyMakerTip(34, {})->text, QStringLiteral("Click to Select Channel 12"));
    // Tip 37 takes its channel number from the string argument, which the other calls here leave
    // empty.
    EXPECT_EQ(melodyMakerTip(37, QStringLiteral("4"))->text, QStringLiteral("Channel 4 is the current active channel"));
    EXPECT_EQ(melodyMakerTip(39, {})->title, QStringLiteral("Polynote Selector"));
    EXPECT_EQ(melodyMakerTip(38, {})->text,
              QStringLiteral("Run cursor along this line\r\n keeping your left mousebutton depressed"));
    // 40 and 0 lie just outside the valid indexes. Here 0 gives no tip, whereas toolbarTip answers
    // 0 with an empty one.
    EXPECT_FALSE(melodyMakerTip(40, {}));
    EXPECT_FALSE(melodyMakerTip(0, {}));
}

// ----------------------------------------------------------- the toolbars

class ToolbarsTest : public test::ComposerFixture {};

// The composer on a 1024 x 768 screen opens 1011 x 741 pixels: its top strip
// (menu row and toolbar row) shows every control whole in every skin, with
// the longest instrument and chord names and a status line describing a note
// of the longest instrument. A window wide enough keeps the note counter and
// the status line on the toolbar row.
TEST_F(ToolbarsTest, TheTopStripShowsWholeOnA1024By768ScreenInEverySkin)
{
    for (int skin = 1; skin <= 9; ++skin) {
        for (const QSize size : {QSize(1011, 741), QSize(1907, 1011)}) {
            SCOPED_TRACE("skin " + std::to_string(skin) + ", " + std::to_string(size.width()) + " wide");
            // The skin goes into the settings before the state is reset and the window loaded; the
            // ASSERT on SkinType below confirms that the load picked it up. Without it a pass
            // could measure the wrong skin unnoticed.
            SaveSetting(SettingsSection, QStringLiteral("Skin type"), QString::number(skin));
            resetComposerState();
            resetFrameworkState();
            ComposerWindow& w = loadAndShow();
            ASSERT_EQ(SkinType, skin);
            w.resize(size);
            QApplication::processEvents();
            // Width is measured in Label7's font, since the name with the most characters need not
            // be the widest one on screen.
            auto longest = [&w](const QStringList& names) { return test::widestText(w.Label7->font(), names); };
            QStringList instruments, chords;
            int longestProgram = 0;
            for (int i = 0; i < FrmInst().LstInstruments->count(); ++i) {
                instruments << FrmInst().LstInstruments->item(i)->text();
                // When the name just added is the widest so far, its row becomes longestProgram.
                // After the loop that is the program number to give the test note.
                if (longest(instruments) == instruments.last()) longestProgram = i;
            }
            for (const ChordType& t : ChordTable) chords << QString::fromLatin1(t.chordCaption);
            w.setText5(longest(instruments));
            w.setChordCaption(longest(chords));
            // Puts a note at step 2 and gives it the instrument with the widest name, so that the
            // status line has its longest text to show.
            NoteArray.set(0, 2, 60);
            NoteInstArray.set(0, 2, int16_t(longestProgram));
            // Lays the strip out again now that the long captions are in place; the resize above
            // ran before they were set.
            w.Form_Resize();
            test::WindowPointer pointer;
            // Steps are 12 pixels wide, so step 2 covers x 24 to 35 and 2 * 12 + 6 = 30 lands in
            // its middle, clear of both neighbours.
            pointer.moveTo(w.Pic2a, QPoint(2 * 12 + 6, 3));   // the status line tells step 2
            pointer.click(w.TB5);                             // and its long form
            // Makes sure the long name really reached the status line. Otherwise the layout checks
            // below could pass on a short text and prove nothing.
            EXPECT_TRUE(w.Label5->text().contains(longest(instruments))) << w.Label5->text().toStdString();
            // The check runs over the whole window, but faults count here only when the widget's
            // name starts with toolbMenu, the strip under test.
            for (const test::LayoutFault& f : test::checkLayout(&w))
                if (f.widget.startsWith(QLatin1String("toolbMenu"))) ADD_FAILURE() << f.text().toStdString();
            // Both rectangles are mapped to window coordinates, because the parts may sit in
            // different parents and their own positions could not be compared.
            const QRect strip(w.toolbMenu->mapTo(&w, QPoint(0, 0)), w.toolbMenu->size());
            for (QWidget* part : {static_cast<QWidget*>(w.LblNumnotes), static_cast<QWidget*>(w.TB5)}) {
                const QRect r(part->mapTo(&w, QPoint(0, 0)), part->size());
                EXPECT_TRUE(strip.contains(r)) << part->objectName().toStdString();
            }
            // Of the two sizes only the 1907 pixel one gets here; on the narrow window the
            // counter's parent is left open.
            if (size.width() > 1800) {
                EXPECT_EQ(w.LblNumnotes->parentWidget(), w.PB2) << "a wide window keeps the note count on PB2";
            }
            // The chord list shows each of its names whole, beside its arrow.
            for (int i = 0; i < w.Combo3->count(); ++i) {
                // The option is filled by hand for each entry, so the style can be asked for the
                // text field's size without selecting the entries one after another. The edit
                // field rectangle leaves out the arrow.
                QStyleOptionComboBox opt;
                opt.initFrom(w.Combo3);
                opt.frame = true;
                opt.currentText = w.Combo3->itemText(i);
                const QRect field =
                    w.Combo3->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, w.Combo3);
                EXPECT_LE(w.Combo3->fontMetrics().horizontalAdvance(opt.currentText.trimmed()), field.width())
                    << opt.currentText.toStdString();
            }
            // The pointer leaves while the window still exists. The window and the helper forms
            // are then removed, so that the next pass builds them anew in its own skin; the guards
            // skip forms that were not loaded.
            pointer.leaveWindow();
            delete composerForm();
            if (isFrmsetupLoaded()) unloadFrmsetup();
            if (isFrmInstLoaded()) unloadFrmInst();
            QApplication::processEvents();
        }
    }
}

TEST_F(ToolbarsTest, EveryFunctionButtonExistsButForty)
{
    ComposerWindow& w = loadAndShow();
    ComposerToolbars& t = *w.toolbars;
    for (int i = 1; i <= 42; ++i) {
        SCOPED_TRACE(i);
        // Number 40 has a tip text in the table but no button, so code that walks Lb1 by index
        // must expect a null pointer there.
        if (i == 40) {
            EXPECT_EQ(t.Lb1[40], nullptr);
            continue;
        }
        ASSERT_NE(t.Lb1[static_cast<size_t>(i)], nullptr);
        EXPECT_FALSE(t.Ipic[static_cast<size_t>(i)]->pixmap().isNull());
        EXPECT_NE(w.btn(i), nullptr);
    }
    // ASSERT stops at the first missing button of this second array, whose index also starts at 1.
    for (int i = 1; i <= 17; ++i) ASSERT_NE(t.Cmd2[static_cast<size_t>(i)], nullptr);
}

TEST_F(ToolbarsTest, HoverRaisesTheFaceAndSetsTheTipOnce)
{
    ComposerWindow& w = loadAndShow();
    ComposerToolbars& t = *w.toolbars;
    ToolTextType = 2;   // plain tooltips: the tip text lands on the label
    test::WindowPointer p;
    p.moveTo(t.Lb1[7], QPoint(3, 3));
    // Faces are numbers: 0 is the button at rest, 1 raised under the pointer, 2 pressed in.
    EXPECT_EQ(t.face(7), 1);
    EXPECT_EQ(w.LastTip, 7);
    EXPECT_EQ(TipTitle, QStringLiteral("Play"));
    EXPECT_EQ(t.Lb1[7]->toolTip(), QStringLiteral("Play notes from Start"));
    // Moving on within the same button changes nothing.
    TipTitle = QStringLiteral("untouched");
    // If this move set the tip again, it would overwrite the marker text put into TipTitle just
    // above.
    p.moveTo(t.Lb1[7], QPoint(4, 4));
    EXPECT_EQ(TipTitle, QStringLiteral("untouched"));
    // A neighbour takes the raised face, the first goes back to normal.
    p.moveTo(t.Lb1[8], QPoint(3, 3));
    EXPECT_EQ(t.face(8), 1);
    EXPECT_EQ(t.face(7), 0);
    EXPECT_EQ(TipText, QStringLiteral("Pause Playing Notes"));
    // No hover look while a song plays.
    IsPlaying = true;
    p.moveTo(t.Lb1[3], QPoint(3, 3));
    EXPECT_EQ(t.face(3), 0);
    // IsPlaying is a global, so it is put back before the test ends.
    IsPlaying = false;
}

TEST_F(ToolbarsTest, PressAndReleaseSinkTheIconAndRunTheCommand)
{
    ComposerWindow& w = loadAndShow();
    ComposerToolbars& t = *w.toolbars;
    // Starts from a known true, so that the toggle run by the click shows up as false at the end.
    ShowPlayPosition = true;
    QWidget* label = t.Lb1[41];
    const QPoint iconAt = t.Ipic[41]->pos();
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(t.face(41), 2);
    EXPECT_EQ(t.Ipic[41]->pos(), iconAt + QPoint(1, 1));
    // A press clears the remembered hover number, so LastTip no longer names a button although the
    // pointer is still over it.
    EXPECT_EQ(w.LastTip, 0);
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 5));
    // After the release the face is 1, not 0: the pointer is still on the button, so it returns to
    // the hover look.
    EXPECT_EQ(t.face(41), 1);
    EXPECT_EQ(t.Ipic[41]->pos(), iconAt);
    EXPECT_FALSE(ShowPlayPosition);   // the click ran Lb1_Click(41)
}

// Every command the buttons run, logged instead of run.
class LoggedCommands : public ComposerCommands {
public:
    // Holds the names in call order. Some handlers that take an index add it, as in
    // "PlayAndStop_Click 2"; the arguments of others, such as CopyNotes, are dropped.
    QStringList calls;
    void SaveforUndo() override { calls << "SaveforUndo"; }
    void OpenforUndo() override { calls << "OpenforUndo"; }
    void Command33_Click() override { calls << "Command33_Click"; }
    void mSaveAs_Click() override { calls << "mSaveAs_Click"; }
    void PlayAndStop_Click(int i) override { calls << QStringLiteral("PlayAndStop_Click %1").arg(i); }
    void PlaySelection() override { calls << "PlaySelection"; }
    void RewindBut_Click() override { calls << "RewindBut_Click"; }
    void Command32_Click() override { calls << "Command32_Click"; }
    void EnableControls() override { calls << "EnableControls"; }
    void OpenSynthesizer() override { calls << "OpenSynthesizer"; }
    void FunctionBut_Click(int i) override { calls << QStringLiteral("FunctionBut_Click %1").arg(i); }
    void copyIt() override { calls << "copyIt"; }
    void CutBut_Click() override { calls << "CutBut_Click"; }
    void PasteBut_Click() override { calls << "PasteBut_Click"; }
    void PasteIntoBut_Click() override { calls << "PasteIntoBut_Click"; }
    void InsertColumnBut_Click(const QString&) override { calls << "InsertColumnBut_Click"; }
    void ClearAll() override { calls << "ClearAll"; }
    void ClearEffects() override { calls << "ClearEffects"; }
    void CopyNotes(int, int) override { calls << "CopyNotes"; }
    void DuplicateMelody(bool) override { calls << "DuplicateMelody"; }
    void Cmdo_Click(const QString&) override { calls << "Cmdo_Click"; }
    void Label8_Click(int i) override { calls << QStringLiteral("Label8_Click %1").arg(i); }
    void Check4_Click() override { calls << "Check4_Click"; }
    void showSetup() override { calls << "showSetup"; }
    void showRecord() override { calls << "showRecord"; }
    void showScoreEditor() override { calls << "showScoreEditor"; }
    void showTutorial() override { calls << "showTutorial"; }
    void prepareForKeyboard() override { calls << "prepareForKeyboard"; }
    void popupMenu(int n) override { calls << QStringLiteral("popupMenu %1").arg(n); }
    void unloadComposer() override { calls << "unloadComposer"; }
};

// A right click on a skinned function button (press and release through the
// window, as the window system delivers them) runs no command: not Clear, not
// Play, not Exit; the button goes back to rest. A left click on the same
// button runs its command. Every button of the three toolbars of the bottom
// panel is tried with its toolbar in front.
TEST_F(ToolbarsTest, ARightClickOnAFunctionButtonRunsNoCommandALeftClickRunsIt)
{
    ComposerWindow& w = loadAndShow();
    ComposerToolbars& t = *w.toolbars;
    LoggedCommands logged;
    setComposerCommands(&logged);
    // Declared after logged and therefore destroyed before it: the dispatcher lets go of the
    // logger while that still exists, even if a failed ASSERT leaves the test early.
    struct Restore { ~Restore() { setComposerCommands(nullptr); } } restore;
    test::WindowPointer p;
    int tried = 0;
    for (const int front : {18, 19, 20}) {
        for (int i = 1; i <= 42; ++i) {
            // The toolbar of this round in front (a click may have put another there).
            composerDispatch().Lb1_Click(front);
            QApplication::processEvents();
            QWidget* label = t.Lb1[static_cast<size_t>(i)];
            // Skips number 40, which has no label, as well as buttons that are not visible at
            // present.
            if (!label || !label->isVisible()) continue;
            const QPoint middle = label->rect().center();
            p.moveTo(label, middle);
            // isVisible() is also true for a button covered by another toolbar, so the widget
            // actually found under the pointer decides.
            if (p.widgetUnder() != label) continue;   // behind the toolbar in front
            SCOPED_TRACE(QStringLiteral("button %1 with toolbar %2 in front").arg(i).arg(front).toStdString());
            ++tried;
            // Bringing the toolbar to the front, or an earlier left click, may have logged calls;
            // they must not be blamed on the right click.
            logged.calls.clear();
            p.click(label, middle, Qt::RightButton);
            QApplication::processEvents();
            EXPECT_TRUE(logged.calls.isEmpty()) << qPrintable(logged.calls.join(QLatin1String(", ")));
            // shown.front() is evaluated only when the check fails, that is when the list has an
            // entry.
            EXPECT_TRUE(shown.empty()) << "a menu popped up: " << qPrintable(shown.front());
            EXPECT_EQ(t.face(i), 1) << "the button did not go back to its raised face";
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(program().ends, 0);
            // The counterpart to the right click: it proves that this button is wired to
            // something, so the empty log above means more than a dead button.
            p.click(label, middle, Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_FALSE(logged.calls.isEmpty()) << "the left click ran nothing";
            p.leaveWindow();
        }
    }
    // The main strip's 17, the switches' 3 and the bottom toolbars' own.
    EXPECT_GE(tried, 30);
}

// The title bar's close image closes the composer on a left click only.
TEST_F(ToolbarsTest, ARightClickOnTheCloseImageDoesNotEndTheProgram)
{
    ComposerWindow& w = loadAndShow();
    test::WindowPointer p;
    p.click(w.imgTitleClose, QPoint(-1, -1), Qt::RightButton);
    QApplication::processEvents();
    // Asks composerForm() again instead of using w, which would dangle if the click had closed and
    // deleted the window.
    EXPECT_TRUE(composerForm() && composerForm()->isVisible());
    EXPECT_EQ(program().ends, 0);
    EXPECT_EQ(program().boundShutdowns, 0);
}

TEST_F(ToolbarsTest, ToolbarSwitchesBringTheirToolbarToTheFront)
{
    ComposerWindow& w = loadAndShow();
    // Qt keeps siblings in stacking order and raise() moves a widget to the end of its parent's
    // children. Walking the list backwards, the first of the three toolbars met is the one in
    // front.
    auto frontOf = [&w] {
        const QObjectList& kids = w.Pic2->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            if (*it == w.TB1 || *it == w.TB2 || *it == w.TB4) return static_cast<QWidget*>(*it);
        }
        return static_cast<QWidget*>(nullptr);
    };
    w.Lb1_Click(20);
    EXPECT_EQ(frontOf(), w.TB4);
    w.Lb1_Click(19);
    EXPECT_EQ(frontOf(), w.TB2);
    w.Lb1_Click(18);
    EXPECT_EQ(frontOf(), w.TB1);
    // isVisibleTo() looks at hidden flags and not at covering, so it stays true for a toolbar that
    // merely lies behind another.
    EXPECT_TRUE(w.TB4->isVisibleTo(&w));   // nothing is hidden
}

TEST_F(ToolbarsTest, DrawSelectTogglesEnableTheEditingInputs)
{
    ComposerWindow& w = loadAndShow();
    ComposerToolbars& t = *w.toolbars;
    // After the load's ClearAll: draw mode, inputs off.
    EXPECT_FALSE(t.Txtspc->isEnabled());
    EXPECT_FALSE(t.Check2->isEnabled());
    // Passes if the icon is shown or if the widget holding it is itself not visible; it fails only
    // when the icon alone is hidden.
    EXPECT_TRUE(t.Ipic[25]->isVisibleTo(&w) || !t.Ipic[25]->parentWidget()->isVisibleTo(&w));
    // Command button 11 switches to select mode, EditMode 2, which enables the inputs; draw mode
    // is 0.
    w.Cmd2_Click(11);
    EXPECT_EQ(EditMode, 2);
    EXPECT_TRUE(t.Txtspc->isEnabled());
    EXPECT_TRUE(t.VScroll4->isEnabled());
    EXPECT_EQ(t.Txtspc->palette().color(QPalette::Base), QColor(Qt::white));
    w.Lb1_Click(25);   // back to draw mode
    EXPECT_EQ(EditMode, 0);
    EXPECT_FALSE(t.Txtnotes->isEnabled());
    // Visibility is asked relative to the button, so it does not matter which toolbar is in front.
    // Imgdown shows in select mode and gives way to Ipic[25] in draw mode.
    EXPECT_FALSE(t.Imgdown->isVisibleTo(t.Btnbc[25]));
    w.Lb1_Click(25);
    EXPECT_EQ(EditMode, 2);
    EXPECT_TRUE(t.Imgdown->isVisibleTo(t.Btnbc[25]));
    EXPECT_FALSE(t.Ipic[25]->isVisibleTo(t.Btnbc[25]));
}

TEST_F(ToolbarsTest, StaticNoteTestButtonStaysPressedWhileOn)
{
    ComposerWindow& w = loadAndShow();
    ComposerToolbars& t = *w.toolbars;
    w.Lb1_Click(22);
    EXPECT_TRUE(t.Check4->isChecked());
    EXPECT_EQ(t.face(22), 2);
    EXPECT_EQ(w.Label7->text(), QStringLiteral("-"));
    w.Lb1_Click(22);
    EXPECT_FALSE(t.Check4->isChecked());
    // Only the pressed face is ruled out; whether the button ends at rest or raised is left open.
    EXPECT_NE(t.face(22), 2);
}

TEST_F(ToolbarsTest, SpinnersDragWithinRangeAndSong)
{
    ComposerWindow& w = loadAndShow();
    ComposerToolbars& t = *w.toolbars;
    // NumNotes is the upper limit for the length spinner: 995 + 10 would be 1005, so the drag
    // below stops at 1000.
    NumNotes = 1000;
    t.VSLen->setValue(995);
    t.Spinner_MouseMove(2, 1, 0, 10, 5);
    t.Spinner_MouseMove(2, 1, 0, 20, 5);   // right: +10, held at the song's end
    EXPECT_EQ(t.VSLen->value(), 1000);
    EXPECT_EQ(t.Txtlen->text(), QStringLiteral("1000"));
    t.VSrep->setValue(0);
    t.Spinner_MouseMove(3, 1, 0, 10, 5);
    t.Spinner_MouseMove(3, 1, 0, 5, 5);    // left at 0: refused
    EXPECT_EQ(t.VSrep->value(), 0);
    // From x 5 to x 9 is four pixels to the right, yet this spinner goes up by just one, from 0 to
    // 1.
    t.Spinner_MouseMove(3, 1, 0, 9, 5);
    EXPECT_EQ(t.VSrep->value(), 1);
    EXPECT_EQ(t.TxtRep->text(), QStringLiteral("1"));
}

TEST_F(ToolbarsTest, InsertSpacesTipReadsTheBox)
{
    ComposerWindow& w = loadAndShow();
    ComposerToolbars& t = *w.toolbars;
    ToolTextType = 2;
    t.Txtspc->setText(QStringLiteral("3"));
    t.Lb1_MouseMove(30, 0, 0, 1, 1);
    EXPECT_TRUE(TipText.endsWith(QStringLiteral("INSERT  3 Spaces")));
    // The box's text must also reach the dispatcher's own state.
    EXPECT_EQ(composerDispatch().state.Txtspc, QStringLiteral("3"));
}

TEST_F(ToolbarsTest, Timer1PutsFacesBackButTheLastHovered)
{
    ComposerWindow& w = loadAndShow();
    ComposerToolbars& t = *w.toolbars;
    ToolTextType = 2;
    t.Lb1_MouseMove(5, 0, 0, 1, 1);
    t.Lb1_MouseDown(9, 1, 0, 1, 1);
    // The press on 9 cleared LastTip, so it is set back to 5 by hand to make button 5 the last
    // hovered one when the timer runs.
    w.LastTip = 5;
    w.Timer1_Timer();
    EXPECT_EQ(t.face(9), 0);
    EXPECT_EQ(t.face(5), 1);
    // The tick also clears LastTip, so button 5 is no longer remembered as hovered.
    EXPECT_EQ(w.LastTip, 0);
}

TEST_F(ToolbarsTest, KeyboardButtonMovesALowWindowUp)
{
    ComposerWindow& w = loadAndShow();
    // At 600 twips (40 pixels) or less from the top the window stays put.
    w.setGeometry(100, 30, 900, 600);
    w.Lb1_Click(13);
    EXPECT_EQ(w.geometry(), QRect(100, 30, 900, 600));
    // Further down it moves to top 600 twips and takes 10000 x 4000 twips.
    w.setGeometry(100, 300, 900, 600);
    w.Lb1_Click(13);
    // At 15 twips to the pixel, 600 twips are 40 pixels, 10000 are 666.7 and 4000 are 266.7,
    // rounded to 667 and 267. The left edge stays at 100.
    EXPECT_EQ(w.geometry(), QRect(100, 40, 667, 267));
}

// The keyboard button folds an open channel panel and moves a low window up:
// the window shows the same whether it was low or not, laid out for its new
// size (folded panel at the bottom, the grids down to it).
TEST_F(ToolbarsTest, KeyboardButtonFoldsAnOpenPanelAndLaysTheWindowOutForItsNewPlace)
{
    ComposerWindow& w = loadAndShow();
    const struct { int top; QRect window; } cases[] = {{30, QRect(100, 30, 667, 267)}, {300, QRect(100, 40, 667, 267)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        // The window gets the keyboard size beforehand, so the two cases differ only in their top
        // edge.
        w.setGeometry(100, c.top, c.window.width(), c.window.height());
        // LayoutChannelPanel toggles the panel, so it is called only while the panel is closed;
        // the ASSERT below confirms that it is open.
        if (w.Pic2->height() < composersize::PanelBoundary) w.LayoutChannelPanel();
        const QRect opened = w.geometry();
        ASSERT_GE(w.Pic2->height(), composersize::PanelBoundary);
        w.Lb1_Click(13);
        // A top of 300 is beyond the 40 pixel limit, so the window takes the case's rectangle.
        // With a top of 30 it must keep the geometry it had after the panel was opened.
        EXPECT_EQ(w.geometry(), c.top > 40 ? c.window : opened);
        EXPECT_EQ(w.Pic2->height(), composersize::PanelClosed);
        // A fresh layout of the window as it stands moves nothing.
        const QList<QWidget*> parts{w.Pic2, w.MusicBox, w.Beatbox, w.HScroll1, w.VScroll1, w.PicX, w.Pictop};
        // Records where the click left the parts. If Form_Resize then moves none of them, the
        // click had already laid them out for the final window size.
        QList<QRect> shown;
        for (QWidget* p : parts) shown << p->geometry();
        w.Form_Resize();
        for (int i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i]->geometry(), shown[i]) << parts[i]->objectName().toStdString();
    }
}

TEST_F(ToolbarsTest, HelpButtonAndMenuLabelsPopUpTheMenuHoldersMenus)
{
    ComposerWindow& w = loadAndShow();
    std::vector<int> popped;
    menuPopupHook() = [&popped](int n) { popped.push_back(n); };
    w.Lb1_Click(16);
    for (int i = 1; i <= 4; ++i) w.Lmnu_Click(i);
    // The hook captures popped by reference, so it is removed before that vector goes out of
    // scope.
    menuPopupHook() = nullptr;
    // The leading 4 comes from the help button, the rest from the four menu labels: button 16 and
    // label 4 open the same menu.
    EXPECT_EQ(popped, (std::vector<int>{4, 1, 2, 3, 4}));
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

// Pictures of the composer with each toolbar in front, in two button styles,
// for looking at: run with MELVORA_SCREENSHOT_DIR set (under Xvfb for a real
// window system).
TEST_F(ToolbarsTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("MELVORA_SCREENSHOT_DIR");
    // Without a target directory the test is reported as skipped, so ordinary runs write no
    // pictures.
    if (dir.isEmpty()) GTEST_SKIP() << "MELVORA_SCREENSHOT_DIR not set";
    for (const char* style : {"1", "3"}) {
        // Stored before loadAndShow() so that the window is built with this button style.
        store().setValue(SettingsSection, SkinButtonsKey, QString::fromLatin1(style));
        ComposerWindow& w = loadAndShow();
        w.resize(1000, 620);
        w.LayoutChannelPanel();
        QApplication::processEvents();
        w.toolbars->Lb1_MouseMove(7, 0, 0, 2, 2);     // one button hovered
        w.toolbars->Lb1_MouseDown(3, 1, 0, 2, 2);     // one pressed
        for (int tb : {18, 19, 20}) {
            w.Lb1_Click(tb);
            // Toolbar 20 comes last in the list, so select mode does not show in the pictures of
            // the other two.
            if (tb == 20) w.Cmd2_Click(11);            // select mode: editing inputs on
            QApplication::processEvents();
            // Two styles by three toolbars give six files, for example composer-style1-tb18.png.
            // The directory must exist already, as saving does not create it.
            w.grab().save(QStringLiteral("%1/composer-style%2-tb%3.png").arg(dir, QLatin1String(style)).arg(tb));
        }
        // Removes the window and resets the dispatcher, so that the second style does not inherit
        // select mode or faces from the first.
        delete composerForm();
        resetComposerDispatch();
    }
}

} // namespace
} // namespace melvora
