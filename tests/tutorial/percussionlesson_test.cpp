// The Percussion lesson run on the real composer and setup window: its tips in
// order, the hits each step presses on the percussion grid, the motif
// repeated by the Melody Maker, the playback, and the play-position display
// given back as the user had it.
#include "composer/composerwindow.h"
#include "composer/dispatch.h"
#include "platform/basic.h"
#include "platform/midiout.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonstep.h"
#include "tutorial_harness.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <map>

namespace melvora {
namespace {

using test::PickerAnswer;
using test::TutorialTest;

// Hit values: the grid's top row in view (42 after the composer's load) plus
// the row pressed.
constexpr int Row1 = 43, Row2 = 44, Row3 = 45, Row4 = 46;

// step -> value of every hit (struck note) of channel c up to `last`.
std::map<int, int> hits(int c, int last = 40)
{
    std::map<int, int> m;
    for (int s = 0; s <= last; ++s)
        if (NoteArray(c, s) >= 0) m[s] = NoteArray(c, s);
    return m;
}

class PercussionLessonTest : public TutorialTest {};

TEST_F(PercussionLessonTest, WholeLessonBuildsTheRhythmRepeatsItAndPlaysIt)
{
    WizardWindow& wiz = openTutorial();
    // Something to clear first.
    NoteArray(3, 5) = 60;
    ShowPlayPosition = true;

    wiz.Lp1_Click(1);
    EXPECT_EQ(NoteArray(3, 5), -1);
    EXPECT_EQ(ActiveChannel, 0);
    EXPECT_EQ(composer().beatboxHeight(), 36);
    EXPECT_TRUE(composer().Beatbox->isVisible());
    EXPECT_EQ(composer().LblTrk->text(), QStringLiteral("9"));   // channel 8 shown, channel 0 active
    EXPECT_EQ(EditMode, 0);

    modals().queuePicker(PickerAnswer::percussion(2));
    wiz.Lp1_Click(2);
    // The routine ran with channel 0 active: a percussion choice lands on no melody step.
    EXPECT_LT(NoteInstArray(0, 0), 128);
    EXPECT_EQ(NoteInstArray(8, 0), 0);

    wiz.Lp1_Click(3);
    EXPECT_EQ(ActiveChannel, 8);   // the first press opened the remembered percussion channel
    EXPECT_EQ(hits(8), (std::map<int, int>{{1, Row1}, {2, Row1}, {4, Row1}, {5, Row1}, {7, Row1}}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    wiz.Lp1_Click(4);
    EXPECT_EQ(composer().beatboxHeight(), 48);
    EXPECT_EQ(ActiveChannel, 10);
    EXPECT_EQ(composer().LblTrk->text(), QStringLiteral("10"));

    modals().queuePicker(PickerAnswer::percussion(5));
    wiz.Lp1_Click(5);
    EXPECT_EQ(Instrument2, 133);
    EXPECT_EQ(NoteInstArray(10, 0), 133);

    wiz.Lp1_Click(6);
    EXPECT_EQ(hits(10), (std::map<int, int>{{2, Row3}, {3, Row3}, {4, Row4}, {5, Row4},
                                            {7, Row2}, {8, Row2}, {10, Row2}, {11, Row2}}));
    EXPECT_EQ(NoteInstArray(10, 7), 133);
    // Channel 8 kept its hits.
    EXPECT_EQ(hits(8).size(), 5u);

    wiz.Lp1_Click(7);
    EXPECT_EQ(ActiveChannel, 11);
    EXPECT_EQ(composer().beatboxHeight(), 48);

    modals().queuePicker(PickerAnswer::percussion(7));
    wiz.Lp1_Click(8);
    wiz.Lp1_Click(9);
    EXPECT_EQ(hits(11), (std::map<int, int>{{3, Row3}, {4, Row3}, {5, Row3}, {10, Row3}, {11, Row3},
                                            {12, Row3}, {17, Row3}, {18, Row3}}));
    EXPECT_EQ(NoteInstArray(11, 17), 135);

    // Step 10: Create Melody with the Melody Maker's boxes as they stand
    // (start 0, a block of 16 steps every 16 steps), then the percussion
    // channels follow the "Duplicate All Percussion channels" box (ticked,
    // as the composer starts).
    ASSERT_TRUE(composer().Chkperc->isChecked());
    wiz.Lp1_Click(10);
    EXPECT_EQ(UseNoteInstrument, 1);
    EXPECT_EQ(EditMode, 0);
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(SelEnd, -1);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(NoteArray(8, 1 + 16 * k), Row1) << k;
        EXPECT_EQ(NoteArray(8, 7 + 16 * k), Row1) << k;
        EXPECT_EQ(NoteArray(10, 4 + 16 * k), Row4) << k;
        EXPECT_EQ(NoteArray(11, 3 + 16 * k), Row3) << k;
    }
    // Channel 11's hit at step 17 sat past the block: the repeats overwrite it.
    EXPECT_EQ(NoteArray(11, 17), NoteArray(11, 1));
    for (int c : {8, 10, 11, 12}) {
        EXPECT_TRUE(composer().chkChannel[static_cast<size_t>(c)]->isChecked()) << c;
        EXPECT_EQ(ChannelEditable[static_cast<size_t>(c)], vbTrue) << c;
    }

    // Step 11 plays the song and gives the display setting back.
    midi().clear();
    wiz.Lp1_Click(11);
    EXPECT_FALSE(IsPlaying);
    EXPECT_TRUE(ShowPlayPosition);
    EXPECT_EQ(form1().FirstStep, 0);
    bool drumNote = false;
    for (uint32_t m : midi().messages())
        if ((m & 0xF0) == 0x90 && (m & 0x0F) == 9 && ((m >> 16) & 0x7F) > 0) drumNote = true;
    EXPECT_TRUE(drumNote) << "the rhythm sounded on the percussion channel";

    const QStringList tips = modals().tipTexts();
    ASSERT_EQ(tips.size(), 11);
    for (const QString& t : tips) EXPECT_TRUE(t.endsWith(CRLF + test::CloseToContinue)) << t.toStdString();
    EXPECT_EQ(tips[0],
              QStringLiteral("Click the first button on the toolbar to clear all notes from the music tablet..\r\n"
                             "With your left mousebutton, click the Percussion section (the light green area in the "
                             "upper part of the music tablet). This is the simplest way to activate Percussion "
                             "Channel 1. Place your cursor on the bar along the lower edge of the Percussion "
                             "section, hold down the left mouse button, and drag the bar downward. This will enlarge "
                             "the Percussion tableau, to give you all the space you need to work in it.\r\nClick "
                             "Button #1 (Percussion Group) "
                             "in the Setup Toolbar to activate Percussion Channel 1. \r\n") +
                  test::CloseToContinue);
    const QString select =
        QStringLiteral("Select a percussion instrument using the drop-down selector in the setup toolbar.\r\n") + test::CloseToContinue;
    EXPECT_EQ(tips[1], select);
    EXPECT_EQ(tips[7], select);
    EXPECT_EQ(tips[2], QStringLiteral("Now you add notes on Percussion Channel 1 in the same way you did on Channel 1, "
                                      "to create a rythm.\r\n") +
                           test::CloseToContinue);
    EXPECT_EQ(tips[3], QStringLiteral("On the Setup toolbar (Button #9 on the main toolbar)\r\nClick Channel 2 in the "
                                      "Percussion group, to open it.\r\n") +
                           test::CloseToContinue);
    EXPECT_EQ(tips[4], QStringLiteral("Draw percussion notes in the light green area in the upper part of the music "
                                      "tablet.In this instance, we'll use the default percussion instrument (Nylon "
                                      "Guitar). \r\nNow you must add notes on other channels to create a melody. "
                                      "First, open Channel 2.\r\n") +
                           test::CloseToContinue);
    EXPECT_EQ(tips[5], QStringLiteral("Now you add notes on Channel 2 in the same way you did on Channel 1, to create "
                                      "a melody.\r\n") +
                           test::CloseToContinue);
    EXPECT_TRUE(tips[6].contains(QStringLiteral("Click Channel 3 in the Percussion group, to open it.")));
    EXPECT_TRUE(tips[8].startsWith(QStringLiteral("Now you add notes on Channel 3 ")));
    EXPECT_EQ(tips[9],
              QStringLiteral("You can create a rhythmic motif by duplicating a sequence of notes over and over. To "
                             "duplicate or clone a sequence of notes many times over, create the motif you want to "
                             "duplicate first.. \r\nNext, set the total number of notes in the completed sequence "
                             "in the window labelled 'Notes'. \r\nEnter the length of the sequence in the window "
                             "labelled 'Repeat'. \r\nEnter the number of playable notes in the sequence in the "
                             "window labelled 'Beats. \r\nIf this seems confusing, use the following example: You "
                             "want to create a motif having 60 notes. It has a beat of 8 notes, which are repeated "
                             "every 12th note. Thus, there is a silence having a 4 note duration.  \r\n") +
                  test::CloseToContinue);
    EXPECT_EQ(tips[10], QStringLiteral("To play the composition, click button #5 (Play). \r\n") + test::CloseToContinue);
    EXPECT_EQ(modals().unscriptedPickers(), 0);
}

TEST_F(PercussionLessonTest, PlayStepGivesThePlayPositionDisplayBack)
{
    WizardWindow& wiz = openTutorial(false);
    for (bool before : {false, true}) {
        ShowPlayPosition = before;
        NoteArray(0, 2) = 60;
        wiz.Lp1_Click(11);
        EXPECT_EQ(ShowPlayPosition, before);
        EXPECT_FALSE(IsPlaying);
    }
}

TEST_F(PercussionLessonTest, PlayStepLeavesNoStrayColumnOnTheMelodyGrid)
{
    // The melody grid while the play step plays, against the grid as the
    // playback drew it at its start: with the position hidden (the lesson's
    // own setting) every column stays as drawn; with it shown only the
    // marker's own column differs.
    WizardWindow& wiz = openTutorial(false);
    for (int i = 1; i <= 10; ++i) wiz.Lp1_Click(i);
    // The swap image holds something else first, as after other drawing.
    composer().GetColumn(3);
    composer().DrawNoteArray();
    const QImage start = composer().MusicBox->image().copy();
    const int columns = start.width() / 12;
    ASSERT_GT(columns, 12);
    struct Case { bool shown; const char* what; };
    for (const Case c : {Case{false, "hidden"}, Case{true, "shown"}}) {
        ShowPlayPosition = c.shown;
        std::vector<QImage> seen;
        std::vector<int> markers;
        const double t0 = vclock().now();
        for (int k = 1; k <= 8; ++k)
            vclock().at(t0 + 0.1 * k, [&] {
                seen.push_back(composer().MusicBox->image().copy());
                markers.push_back(form1().MarkerColumn);
            });
        // The step itself when the position is hidden; the user's play
        // button otherwise (the step would hide it).
        if (c.shown) form1().PlayAndStop_Click(0);
        else wiz.Lp1_Click(11);
        ASSERT_EQ(seen.size(), 8u) << c.what;
        for (size_t k = 0; k < seen.size(); ++k) {
            ASSERT_EQ(seen[k].size(), start.size());
            for (int col = 0; col < columns - 1; ++col) {
                if (c.shown && (col == markers[k] || col + 1 == markers[k])) continue;
                const QRect r(col * 12 + 1, 0, 11, start.height());
                EXPECT_TRUE(seen[k].copy(r) == start.copy(r)) << c.what << " sample " << k << " column " << col;
            }
        }
    }
}

TEST_F(PercussionLessonTest, PlayStepDuringPlaybackStopsItAndRewinds)
{
    WizardWindow& wiz = openTutorial(false);
    for (int s = 0; s < 200; s += 4) NoteArray(0, s) = 60;
    ShowPlayPosition = false;
    // The user plays the song; a second into it the play step is clicked.
    const double t0 = vclock().now();
    vclock().at(t0 + 1.0, [&] { wiz.Lp1_Click(11); });
    form1().PlayAndStop_Click(0);
    EXPECT_FALSE(IsPlaying);
    EXPECT_LT(vclock().now() - t0, 2.0) << "the playback was stopped, not played to its end";
    EXPECT_FALSE(ShowPlayPosition);
    EXPECT_EQ(form1().FirstStep, 0);
}

TEST_F(PercussionLessonTest, HitsGoToThePercussionChannelAlreadyActive)
{
    WizardWindow& wiz = openTutorial(false);
    wiz.Lp1_Click(1);
    Instrument2 = 130;
    frmsetup().TrackSel_Click(12);
    ASSERT_EQ(ActiveChannel, 12);
    wiz.Lp1_Click(3);
    EXPECT_EQ(ActiveChannel, 12);
    EXPECT_EQ(hits(12), (std::map<int, int>{{1, Row1}, {2, Row1}, {4, Row1}, {5, Row1}, {7, Row1}}));
    EXPECT_TRUE(hits(8).empty());
    // Repeating the step leaves the same hits.
    wiz.Lp1_Click(3);
    EXPECT_EQ(hits(12).size(), 5u);
}

TEST_F(PercussionLessonTest, WithoutTipsStepsActAtOnceAndUnknownStepsDoNothing)
{
    WizardWindow& wiz = openTutorial(false);
    NoteArray(0, 1) = 60;
    for (int i : {0, 12, -1}) wiz.Lp1_Click(i);
    EXPECT_EQ(NoteArray(0, 1), 60);
    const double t0 = vclock().now();
    wiz.Lp1_Click(1);
    EXPECT_TRUE(modals().tips().empty());
    EXPECT_EQ(NoteArray(0, 1), -1);
    // Only the step's two pauses passed.
    EXPECT_DOUBLE_EQ(vclock().now() - t0, 1.0);
}

TEST_F(PercussionLessonTest, DuplicateAllPercussionBoxDecidesTheSecondRunsChannels)
{
    struct Case { bool boxTicked; bool channelsTicked; int16_t editable; };
    const Case cases[] = {
        {true, false, vbTrue},    // clear channels come into editing
        {false, true, vbFalse},   // ticked channels leave it
        {true, true, vbTrue},     // already as wanted: nothing changes
    };
    WizardWindow& wiz = openTutorial(false);
    for (const Case& k : cases) {
        wiz.Lp1_Click(1);
        wiz.Lp1_Click(3);   // hits on channel 8 (default percussion sound)
        ASSERT_EQ(hits(8).size(), 5u);
        for (int c : {8, 10, 11, 12}) composer().chkChannel[static_cast<size_t>(c)]->setChecked(k.channelsTicked);
        {
            const QSignalBlocker block(composer().Chkperc);
            composer().Chkperc->setChecked(k.boxTicked);
        }
        wiz.Lp1_Click(10);
        for (int c : {8, 10, 11, 12}) EXPECT_EQ(ChannelEditable[static_cast<size_t>(c)], k.editable) << c;
        // Channel 8 took part in one of the runs at least: its motif is repeated,
        // and a channel holding notes is switched on by the run.
        EXPECT_EQ(NoteArray(8, 17), Row1);
        EXPECT_EQ(ChannelActive[8], vbTrue);
    }
}

// The composer after the three percussion channels got their hits, for
// looking at: run with MELVORA_SCREENSHOT_DIR set (under Xvfb for real fonts).
TEST_F(PercussionLessonTest, Screenshot)
{
    const QString dir = qEnvironmentVariable("MELVORA_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "MELVORA_SCREENSHOT_DIR not set";
    WizardWindow& wiz = openTutorial(false);
    for (int i = 1; i <= 9; ++i) wiz.Lp1_Click(i);
    QApplication::processEvents();
    composer().grab().save(dir + QStringLiteral("/percussion-lesson.png"));
}

} // namespace
} // namespace melvora
