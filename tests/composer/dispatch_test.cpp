/*
 * Drives the composer's two button dispatchers, Cmd2_Click and Lb1_Click, and its menu labels with
 * a command table that records calls instead of carrying them out. A test clicks a button by index
 * through d(), then compares rec.calls, the public dispatcher state and the song globals with what
 * that index must leave. The fixture installs the recorder before a test and removes it
 * afterwards. Flags and recorded calls carry over from one click to the next, so the table-driven
 * tests put both back between rows.
 */
#include "composer/commands.h"
#include "composer/dispatch.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QStringList>

namespace melvora {
namespace {

// The command table, recording each call by name (with its arguments).
class RecordingCommands : public ComposerCommands {
public:
    // Calls are kept in the order they arrive, because the tables check order as well as presence.
    // fresh() does not empty the list; a loop has to clear it itself.
    QStringList calls;
    void log(const QString& s) { calls << s; }
    void SaveforUndo() override { log("SaveforUndo"); }
    void OpenforUndo() override { log("OpenforUndo"); }
    void Command33_Click() override { log("Command33_Click"); }
    void mSaveAs_Click() override { log("mSaveAs_Click"); }
    void PlayAndStop_Click(int i) override
    {
        log(QStringLiteral("PlayAndStop_Click %1").arg(i));
        // The pause flag is sampled at the moment Play is requested, so a test can tell whether a
        // leftover pause reached the command, whatever happens to the flag afterwards.
        if (i == 0) playsWithPause = IsPaused;
        // Stands in for a real stop: the dispatcher sees IsPlaying drop as soon as the stop
        // command returns.
        if (i == 1) IsPlaying = false;
    }
    // The state of IsPlaying is part of the recorded text, since the dispatcher must raise the
    // flag before this call. Starting from rest, the tables expect "PlaySelection playing=1".
    void PlaySelection() override { log(QStringLiteral("PlaySelection playing=%1").arg(IsPlaying ? 1 : 0)); }
    void RewindBut_Click() override { log("RewindBut_Click"); }
    void Command32_Click() override { log("Command32_Click"); }
    void EnableControls() override { log("EnableControls"); }
    void OpenSynthesizer() override { log("OpenSynthesizer"); }
    void FunctionBut_Click(int i) override { log(QStringLiteral("FunctionBut_Click %1").arg(i)); }
    void copyIt() override { log("copyIt"); }
    void CutBut_Click() override { log("CutBut_Click"); }
    void PasteBut_Click() override { log("PasteBut_Click"); }
    void PasteIntoBut_Click() override { log("PasteIntoBut_Click"); }
    // The text is logged exactly as passed, so a test sees which string the dispatcher took from
    // its text box.
    void InsertColumnBut_Click(const QString& t) override { log("InsertColumnBut_Click " + t); }
    void ClearAll() override { log("ClearAll"); }
    void ClearEffects() override { log("ClearEffects"); }
    void CopyNotes(int a, int b) override { log(QStringLiteral("CopyNotes %1 %2").arg(a).arg(b)); }
    // The bool is formatted as a number, giving "DuplicateMelody 0" or "DuplicateMelody 1".
    void DuplicateMelody(bool m) override { log(QStringLiteral("DuplicateMelody %1").arg(m)); }
    void Cmdo_Click(const QString& t) override { log("Cmdo_Click " + t); }
    void Label8_Click(int i) override { log(QStringLiteral("Label8_Click %1").arg(i)); }
    void DrawNoteArray() override { log("DrawNoteArray"); }
    void LayoutChannelPanel() override { log("LayoutChannelPanel"); }
    void Check4_Click() override { log("Check4_Click"); }
    void showSetup() override { log("showSetup"); }
    void showRecord() override { log("showRecord"); }
    void showScoreEditor() override { log("showScoreEditor"); }
    void showTutorial() override { log("showTutorial"); }
    void prepareForKeyboard() override { log("prepareForKeyboard"); }
    void unloadFrminfo() override { log("unloadFrminfo"); }
    void popupMenu(int n) override { log(QStringLiteral("popupMenu %1").arg(n)); }
    void unloadComposer() override { log("unloadComposer"); }
    // Written by PlayAndStop_Click 0 alone; it stays false until a Play is recorded while IsPaused
    // is set.
    bool playsWithPause = false;
};

class DispatchTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        resetComposerDispatch();
        setComposerCommands(&rec);
        // Tests start in draw mode, which is flag value 1. The draw/select buttons toggle, so what
        // they record depends on this starting value.
        form1().DrawModeFlag = 1;
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture and dies with it, so the global pointer to it
        // must be cleared first.
        setComposerCommands(nullptr);
        resetComposerDispatch();
        MelvoraTest::TearDown();
    }
    CommandDispatch& d() { return composerDispatch(); }
    // Puts back the dispatcher state and the globals that decide which call a button makes. The
    // recorder stays installed through the reset, as the loops go on recording after it without
    // registering it again.
    void fresh()
    {
        resetComposerDispatch();
        form1().DrawModeFlag = 1;
        IsPlaying = IsPaused = false;
        // This value picks the second argument of CopyNotes: button 17 records "CopyNotes 8 7"
        // with 0 but "CopyNotes 8 12" with 1.
        UseNoteInstrument = 0;
    }
    RecordingCommands rec;
};

// Skipping empty parts turns "" into an empty list rather than a list holding one empty string, so
// a row that expects no call compares equal to an untouched recorder.
QStringList split(const char* s)
{
    return QString::fromLatin1(s).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

struct Case {
    int index;
    const char* calls;   // '|'-separated, in order
};

TEST_F(DispatchTest, EveryCmd2ButtonReachesItsCommand)
{
    // Rows with an empty string expect no command. Buttons 9 and 10 flip playback flags and button
    // 6 is a pause dropped at rest, while 0 and 18 lie just outside the button range.
    const Case cases[] = {
        {1, "SaveforUndo|ClearAll|Label8_Click 0"},
        {2, "Command33_Click"},
        {3, "mSaveAs_Click"},
        {4, "PlayAndStop_Click 0"},
        {5, "PlaySelection playing=1"},
        {6, ""},
        {7, "PlayAndStop_Click 1"},
        {8, "RewindBut_Click"},
        {9, ""},
        {10, ""},
        {11, "FunctionBut_Click 2"},   // from draw mode to select mode
        {12, "copyIt"},
        {13, "CutBut_Click"},
        {14, "PasteBut_Click"},
        {15, "PasteIntoBut_Click"},
        {16, "InsertColumnBut_Click 1"},
        {17, "CopyNotes 8 7"},
        {0, ""},
        {18, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        fresh();
        d().Cmd2_Click(c.index);
        EXPECT_EQ(rec.calls, split(c.calls));
        // Without this the next row would be compared with the calls of both rows.
        rec.calls.clear();
    }
}

TEST_F(DispatchTest, EveryLb1ButtonReachesItsCommandAndTheCommonEnding)
{
    // The rows leave out the common ending, which the loop appends. Where a row names
    // EnableControls itself, it is expected twice: 33 gives Command33_Click, EnableControls,
    // EnableControls. Index 15 is absent because it skips the ending. Rows 4 and 18 to 20 show no
    // Check4_Click, since the box is already clear after fresh().
    const Case cases[] = {
        {1, "FunctionBut_Click 0|SaveforUndo|ClearAll|Label8_Click 0"},
        {2, "Command33_Click"},
        {3, "mSaveAs_Click"},
        {4, "FunctionBut_Click 0|LayoutChannelPanel"},
        {5, "OpenforUndo"},
        {6, "RewindBut_Click"},
        {7, "PlayAndStop_Click 0"},
        {8, ""},
        {9, "PlayAndStop_Click 1"},
        {10, "Command32_Click"},
        {11, "showSetup"},
        {12, "showRecord"},
        {13, "prepareForKeyboard|OpenSynthesizer"},
        {14, "showScoreEditor"},
        {16, "unloadFrminfo|popupMenu 4"},
        {17, "unloadComposer"},
        {18, "FunctionBut_Click 0"},
        {19, "FunctionBut_Click 0"},
        {20, "FunctionBut_Click 0"},
        {21, "ClearEffects"},
        {22, "Check4_Click"},
        {23, "Cmdo_Click 0"},
        {24, "OpenforUndo"},
        {25, "FunctionBut_Click 2|DrawNoteArray"},
        {26, "FunctionBut_Click 2|copyIt"},
        {27, "FunctionBut_Click 2|CutBut_Click"},
        {28, "FunctionBut_Click 2|PasteIntoBut_Click|DrawNoteArray"},
        {29, "FunctionBut_Click 2|PasteBut_Click|DrawNoteArray"},
        {30, "InsertColumnBut_Click 1"},
        {31, ""},   // no selection: nothing to duplicate (with one: DuplicateChannelRanges)
        {32, "FunctionBut_Click 0|SaveforUndo|ClearAll|Label8_Click 0|EnableControls"},
        {33, "Command33_Click|EnableControls"},
        {34, "mSaveAs_Click|EnableControls"},
        {35, "PlayAndStop_Click 0|EnableControls"},
        {36, "PlaySelection playing=1"},
        {37, "EnableControls"},
        {38, "PlayAndStop_Click 1|EnableControls"},
        {39, "RewindBut_Click|EnableControls"},
        {40, ""},
        {41, ""},
        {42, ""},
        {43, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        fresh();
        d().Lb1_Click(c.index);
        QStringList want = split(c.calls);
        // Added to rows with no command too, so even the unused index 0 must end by enabling the
        // controls.
        want << QStringLiteral("EnableControls");
        EXPECT_EQ(rec.calls, want);
        rec.calls.clear();
    }
}

TEST_F(DispatchTest, TutorialButtonOpensTheTutorial)
{
    // Button 15 opens the tutorial its tip names, without the common ending.
    d().Lb1_Click(15);
    EXPECT_EQ(rec.calls, QStringList{QStringLiteral("showTutorial")});
}

TEST_F(DispatchTest, NothingRunsWhileBusy)
{
    IsBusy = true;
    // The range covers the whole function toolbar and also runs past the last Cmd2 button, 17. One
    // list checked after the loop is enough, because a single recorded call would make it
    // non-empty.
    for (int i = 0; i <= 43; ++i) {
        d().Cmd2_Click(i);
        d().Lb1_Click(i);
    }
    EXPECT_TRUE(rec.calls.isEmpty());
    // IsBusy is a global that neither fresh() nor this fixture's own TearDown puts back.
    IsBusy = false;
}

TEST_F(DispatchTest, ToolbarSwitchesSetFrontToolbarModeAndNoteInstrument)
{
    struct Row { int index; FrontToolbar front; int16_t useNote; int16_t drawMode; };
    const Row rows[] = {
        {4, FrontToolbar::MelodyMaker, 0, 0},
        {18, FrontToolbar::MelodyMaker, 0, 0},
        {19, FrontToolbar::Effects, 1, 0},
        {20, FrontToolbar::Editing, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        d().state.front = FrontToolbar::Effects;
        // The box starts ticked so that clearing it is a change, and that change must be the first
        // call recorded. With the box already clear, the same buttons record no Check4_Click.
        d().state.Check4 = true;
        // Neither 7 here nor 5 below is expected by a row, so a match shows that the click wrote
        // the value.
        UseNoteInstrument = 7;
        form1().DrawModeFlag = 5;
        rec.calls.clear();
        d().Lb1_Click(r.index);
        EXPECT_EQ(d().state.front, r.front);
        EXPECT_EQ(UseNoteInstrument, r.useNote);
        EXPECT_EQ(form1().DrawModeFlag, r.drawMode);
        EXPECT_FALSE(d().state.Check4);
        EXPECT_EQ(rec.calls.first(), QStringLiteral("Check4_Click"));   // the box changed
    }
}

TEST_F(DispatchTest, StaticNoteTestTogglesAndKeepsNoteInstrumentOn)
{
    d().Lb1_Click(22);
    EXPECT_TRUE(d().state.Check4);
    EXPECT_TRUE(d().state.btn22Pressed);
    EXPECT_EQ(UseNoteInstrument, 1);
    d().Lb1_Click(22);
    EXPECT_FALSE(d().state.Check4);
    EXPECT_FALSE(d().state.btn22Pressed);
    // Switching the test off again clears the box and the button's pressed look but does not put
    // UseNoteInstrument back to 0.
    EXPECT_EQ(UseNoteInstrument, 1);
    EXPECT_EQ(rec.calls.count(QStringLiteral("Check4_Click")), 2);
}

TEST_F(DispatchTest, PlaybackTogglesFlipTheirFlags)
{
    // Each flag has a button on both toolbars. The low index belongs to Cmd2_Click and the high
    // one to Lb1_Click, hence the choice inside the loop.
    for (int idx : {9, 41}) {
        ShowPlayPosition = false;
        if (idx == 9) d().Cmd2_Click(9); else d().Lb1_Click(41);
        EXPECT_TRUE(ShowPlayPosition);
        if (idx == 9) d().Cmd2_Click(9); else d().Lb1_Click(41);
        EXPECT_FALSE(ShowPlayPosition);
    }
    for (int idx : {10, 42}) {
        LoopPlay = false;
        if (idx == 10) d().Cmd2_Click(10); else d().Lb1_Click(42);
        EXPECT_TRUE(LoopPlay);
        if (idx == 10) d().Cmd2_Click(10); else d().Lb1_Click(42);
        EXPECT_FALSE(LoopPlay);
    }
}

TEST_F(DispatchTest, EditButtonToggleSetsTheInputsEnableStates)
{
    form1().DrawModeFlag = 1;
    // From draw mode the button goes to select mode, recorded as FunctionBut_Click 2, and opens
    // the edit inputs; the second click records FunctionBut_Click 0 and closes them.
    d().Cmd2_Click(11);
    EXPECT_EQ(form1().DrawModeFlag, 0);
    EXPECT_TRUE(d().state.editInputsEnabled);
    EXPECT_TRUE(d().state.editInputsWhite);
    EXPECT_TRUE(d().state.editButtonsActive);
    EXPECT_FALSE(d().state.cmd2DrawPicture);
    d().Cmd2_Click(11);
    EXPECT_EQ(form1().DrawModeFlag, 1);
    EXPECT_FALSE(d().state.editInputsEnabled);
    EXPECT_FALSE(d().state.editInputsWhite);
    EXPECT_FALSE(d().state.editButtonsActive);
    EXPECT_TRUE(d().state.cmd2DrawPicture);
    EXPECT_EQ(rec.calls, (QStringList{"FunctionBut_Click 2", "FunctionBut_Click 0"}));
}

TEST_F(DispatchTest, FunctionToolbarDrawSelectToggleEndsTheSelection)
{
    SelStart = 4;
    SelEnd = 9;
    form1().PlayPosition = 6;
    form1().DrawModeFlag = 1;
    // Set to false beforehand because the Cmd2 version of this toggle turns it true; the function
    // toolbar version must leave it alone.
    d().state.editInputsWhite = false;
    d().Lb1_Click(25);
    // -1 in both ends means no selection, so the old range 4 to 9 is gone and the play position
    // returns from 6 to 0.
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(SelEnd, -1);
    EXPECT_EQ(form1().PlayPosition, 0);
    EXPECT_EQ(form1().DrawModeFlag, 0);
    EXPECT_FALSE(d().state.drawIconShown);
    EXPECT_TRUE(d().state.editInputsEnabled);
    EXPECT_FALSE(d().state.editInputsWhite);   // colours stay as they were
    d().Lb1_Click(25);
    EXPECT_EQ(form1().DrawModeFlag, 1);
    EXPECT_TRUE(d().state.drawIconShown);
    EXPECT_FALSE(d().state.editInputsEnabled);
}

TEST_F(DispatchTest, DuplicateChannelRanges)
{
    struct Row { bool check; int16_t useNote; const char* call; };
    // The two settings act independently. Check2 chooses the first argument, 0 when ticked and 8
    // when not; UseNoteInstrument chooses the second, 12 when set and 7 when not.
    const Row rows[] = {{false, 0, "CopyNotes 8 7"}, {true, 0, "CopyNotes 0 7"},
                        {false, 1, "CopyNotes 8 12"}, {true, 1, "CopyNotes 0 12"}};
    for (const Row& r : rows) {
        rec.calls.clear();
        d().state.Check2 = r.check;
        UseNoteInstrument = r.useNote;
        d().Cmd2_Click(17);
        EXPECT_EQ(rec.calls, QStringList{QString::fromLatin1(r.call)});
    }
    d().state.Check5 = false;
    rec.calls.clear();
    // A start of 4 counts as a selection, so the undo point is saved before the melody is
    // duplicated.
    SelStart = 4;
    d().Lb1_Click(31);
    EXPECT_EQ(rec.calls, (QStringList{"SaveforUndo", "DuplicateMelody 0", "EnableControls"}));
    // Without a selection the duplicate does nothing, the undo point included.
    rec.calls.clear();
    SelStart = -1;
    d().Lb1_Click(31);
    EXPECT_EQ(rec.calls, QStringList{"EnableControls"});
}

TEST_F(DispatchTest, TextBoxesReachTheirCommands)
{
    // After a reset these boxes lead to "1" and "0", as rows 30 and 23 of the button table show,
    // so 3 and 12 can only have come from here.
    d().state.Txtspc = QStringLiteral("3");
    d().state.txtStart = QStringLiteral("12");
    d().Lb1_Click(30);
    d().Lb1_Click(23);
    EXPECT_TRUE(rec.calls.contains(QStringLiteral("InsertColumnBut_Click 3")));
    EXPECT_TRUE(rec.calls.contains(QStringLiteral("Cmdo_Click 12")));
}

TEST_F(DispatchTest, PauseCountsOnlyWhilePlaying)
{
    // A pause clicked at rest is dropped: the next Play starts afresh.
    IsPlaying = false;
    // Index 6 on one toolbar and 8 on the other are the same pause button.
    d().Cmd2_Click(6);
    d().Lb1_Click(8);
    EXPECT_FALSE(IsPaused);
    d().Cmd2_Click(4);
    EXPECT_FALSE(rec.playsWithPause);
    // While playing it is the pause request the play loop acts on.
    IsPlaying = true;
    d().Lb1_Click(8);
    EXPECT_TRUE(IsPaused);
    IsPlaying = false;
}

TEST_F(DispatchTest, StopAtRestDropsALeftoverPause)
{
    IsPlaying = false;
    IsPaused = true;
    // The recorder's stop does not touch IsPaused, so the dispatcher itself has to clear it.
    d().Lb1_Click(9);
    EXPECT_FALSE(IsPaused);
}

TEST_F(DispatchTest, PlaySelectionOnlyFromRest)
{
    IsPlaying = true;
    d().Cmd2_Click(5);
    d().Lb1_Click(36);
    EXPECT_TRUE(IsPlaying);   // the running playback goes on
    // The calls are joined into one string because the recorded entry carries a "playing=" suffix
    // and would not equal the bare name.
    EXPECT_FALSE(rec.calls.join(' ').contains(QStringLiteral("PlaySelection")));
    IsPlaying = false;
    d().Cmd2_Click(5);
    // The recorder leaves IsPlaying raised, so the dispatcher must lower it once the selection has
    // played.
    EXPECT_FALSE(IsPlaying);
}

TEST_F(DispatchTest, MenuLabelsPopUpTheirMenus)
{
    // Labels 1 to 4 first unload the tip window and then open the menu of the same number. Labels
    // 0 and 5 have no menu but still unload the tip, which makes ten calls for six clicks.
    for (int i = 0; i <= 5; ++i) d().Lmnu_Click(i);
    EXPECT_EQ(rec.calls, (QStringList{"unloadFrminfo", "unloadFrminfo", "popupMenu 1", "unloadFrminfo",
                                      "popupMenu 2", "unloadFrminfo", "popupMenu 3", "unloadFrminfo",
                                      "popupMenu 4", "unloadFrminfo"}));
}

TEST_F(DispatchTest, ClearAllLeavesTheDrawModeLook)
{
    // Leaves draw mode first, so that the second call has a changed state to bring back.
    d().setDrawModeTools(false);
    EXPECT_TRUE(d().state.editInputsEnabled);
    d().setDrawModeTools(true);
    EXPECT_FALSE(d().state.editInputsEnabled);
    EXPECT_TRUE(d().state.drawIconShown);
    EXPECT_TRUE(d().state.cmd2DrawPicture);
}

} // namespace
} // namespace melvora
