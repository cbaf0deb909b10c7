// The Percussion lesson: a rhythm on the percussion grid. The song is
// cleared, percussion channels 1, 2 and 3 (song channels 8, 10 and 11) are
// opened in turn, each gets a percussion sound and hits pressed on the grid at
// fixed points; the motif is then repeated over the song and played.
#include "composer/composerwindow.h"
#include "platform/clock.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonstep.h"
#include "tutorial/stepuses.h"

#include <QApplication>
#include <initializer_list>
#include <utility>

namespace melvora {

namespace {

// The application-wide pointer back to the default.
void defaultPointer()
{
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

// Left clicks on the percussion grid at the given points, a pause between two
// clicks; each press and release is its own statement.
void clickBeats(LessonStep& step, std::initializer_list<std::pair<int, int>> points)
{
    bool first = true;
    for (const auto& point : points) {
        const int X = point.first;
        const int Y = point.second;
        // The pause comes before each click but the first, so the five points of step 3 make four
        // pauses and none trails the last click.
        if (!first) step.pause();
        first = false;
        // X and Y are captured by value, so press and release hold their own copies of the same
        // point and don't depend on the loop's variables.
        step.onComposer([X, Y](ComposerWindow& f) { f.Beatbox_MouseDown(MouseButton::Left, ShiftKey::None, X, Y); });
        step.act([] { YieldIfInput(); });
        step.onComposer([X, Y](ComposerWindow& f) { f.Beatbox_MouseUp(MouseButton::Left, ShiftKey::None, X, Y); });
    }
    // Qt keeps override cursors on a stack, so defaultPointer pops until none is left; a single
    // restore would uncover the one beneath.
    step.act([] { defaultPointer(); });
}

} // namespace

// What each step draws on and points at: the percussion grid's columns where
// the beat goes throughout (the hits of steps 3, 6 and 9, as clickBeats gets
// them below).
namespace {
// Bounding boxes of the points clicked in steps 3, 6 and 9; change them together with those lists.
// QRect built from two points includes both corners, so Hits1, with y 12 at both ends, is 73 wide
// and 1 high, not empty.
constexpr QRect Hits1(QPoint(12, 12), QPoint(84, 12)), Hits2(QPoint(24, 24), QPoint(132, 48)),
    Hits3(QPoint(36, 36), QPoint(216, 36));
// One row for each case of Lp1_Click, 1 to 11. The fields go by position, which is why steps 3, 6
// and 9 fill the two before the rectangle with nullptr and {}.
constexpr StepUse PercussionUses[] = {
    {1, Draws::PercussionGrid | Draws::ClearButton},   // "1. Open Percussion Channel 1"
    {2, Draws::PercussionGrid},
    {3, Draws::PercussionGrid, nullptr, {}, Hits1},
    {4, Draws::PercussionGrid},
    {5, Draws::PercussionGrid},
    {6, Draws::PercussionGrid, nullptr, {}, Hits2},
    {7, Draws::PercussionGrid},
    {8, Draws::PercussionGrid},
    {9, Draws::PercussionGrid, nullptr, {}, Hits3},
    {10, Draws::PercussionGrid},
    {11, Draws::PercussionGrid | Draws::PlayButton},   // "5. Test the finished composition"
};
} // namespace

// The span owns nothing; it stays valid because the table has static storage.
std::span<const StepUse> percussionUses() { return PercussionUses; }

// Runs one step of the lesson. Each case sets its tip first and then queues or performs its work
// through the LessonStep. The steps build on each other: 1, 4 and 7 open a channel, 2, 5 and 8
// deal with its instrument, 3, 6 and 9 click its hits, and 10 and 11 work on the result. An Index
// outside 1 to 11 that passes runs() falls to the default and does nothing.
void WizardWindow::Lp1_Click(int Index)
{
    LessonStep step(*this, Lesson::Percussion, Index);
    if (!step.runs()) return;
    const QString close = CloseThisWindow;
    switch (Index) {
    case 1:
        step.tip(QStringLiteral("Click the first button on the toolbar to clear all notes from the music tablet..") +
                 CRLF +
                 QStringLiteral("With your left mousebutton, click the Percussion section (the light green area in "
                                "the upper part of the music tablet). This is the simplest way to activate "
                                "Percussion Channel 1. ") +
                 QStringLiteral("Place your cursor on the bar along the lower edge of the Percussion section, hold "
                                "down the left mouse button, and drag the bar downward. This will enlarge the "
                                "Percussion tableau, to give you all the space you need to work in it.") +
                 CRLF +
                 QStringLiteral("Click Button #1 (Percussion Group) in the Setup Toolbar to activate Percussion "
                                "Channel 1. ") +
                 CRLF + close);
        step.clearSong();
        step.pause();
        step.onComposer([](ComposerWindow& f) { f.setBeatboxVisible(true); });
        // The height is set before Form_Resize is called, so the layout pass finds the new value.
        // Step 4 raises it from 36 to 48 in the same order.
        step.onComposer([](ComposerWindow& f) { f.setBeatboxHeight(36); });
        step.onComposer([](ComposerWindow& f) { f.setBeatboxVisible(true); });
        step.onComposer([](ComposerWindow& f) { f.Form_Resize(); });
        step.pause();
        // The argument is the song channel, not the percussion channel's number: 8 here for
        // percussion channel 1, then 10 and 11 in steps 4 and 7.
        step.onComposer([](ComposerWindow& f) { f.Label8_Click(8); });
        step.onComposer([](ComposerWindow& f) { f.DrawBeatArray(); });
        break;
    case 2:
    case 5:
    case 8:
        if (Index == 5) {
            step.tip(QStringLiteral("Draw percussion notes in the light green area in the upper part of the music "
                                    "tablet.In this instance, we'll use the default percussion instrument (Nylon "
                                    "Guitar). ") +
                     CRLF +
                     QStringLiteral("Now you must add notes on other channels to create a melody. First, open "
                                    "Channel 2.") +
                     CRLF + close);
        } else {
            step.tip(QStringLiteral("Select a percussion instrument using the drop-down selector in the setup "
                                    "toolbar.") +
                     CRLF + close);
        }
        // InstRoutine2 gets neither step nor channel, so the one call serves all three channels.
        // Which channel it is meant for rests on the step before it: 1, 4 or 7.
        step.act([this] { InstRoutine2(); });
        break;
    case 3:
        step.tip(QStringLiteral("Now you add notes on Percussion Channel 1 in the same way you did on Channel 1, to "
                                "create a rythm.") +
                 CRLF + close);
        // All five hits lie at y 12, from x 12 to x 84, which is what Hits1 spans.
        clickBeats(step, {{12, 12}, {24, 12}, {48, 12}, {60, 12}, {84, 12}});
        break;
    case 4:
        step.tip(QStringLiteral("On the Setup toolbar (Button #9 on the main toolbar)") + CRLF +
                 QStringLiteral("Click Channel 2 in the Percussion group, to open it.") + CRLF + close);
        step.onComposer([](ComposerWindow& f) { f.setBeatboxHeight(48); });
        step.onComposer([](ComposerWindow& f) { f.setBeatboxVisible(true); });
        step.onComposer([](ComposerWindow& f) { f.Form_Resize(); });
        step.onComposer([](ComposerWindow& f) { f.Label8_Click(10); });
        step.act([] { frmsetup().TrackSel_Click(10); });
        // Set after both click handlers, so ActiveChannel ends as 10 whatever they leave in it.
        // Step 7 keeps the same order for channel 11.
        step.act([] { ActiveChannel = 10; });
        break;
    case 6:
        step.tip(QStringLiteral("Now you add notes on Channel 2 in the same way you did on Channel 1, to create a "
                                "melody.") +
                 CRLF + close);
        // The points are not in ascending order: the second click goes back from x 36 to x 24.
        // Hits2 therefore starts at the smallest x and y, 24 and 24, and not at the first point.
        clickBeats(step, {{36, 36}, {24, 36}, {48, 48}, {60, 48}, {84, 24}, {96, 24}, {120, 24}, {132, 24}});
        break;
    case 7:
        step.tip(QStringLiteral("On the Setup toolbar (Button #9 on the main toolbar)") + CRLF +
                 QStringLiteral("Click Channel 3 in the Percussion group, to open it.") + CRLF + close);
        // No height is set here; the grid keeps the 48 from step 4.
        step.onComposer([](ComposerWindow& f) { f.Label8_Click(11); });
        step.act([] { frmsetup().TrackSel_Click(11); });
        step.act([] { ActiveChannel = 11; });
        break;
    case 9:
        step.tip(QStringLiteral("Now you add notes on Channel 3 in the same way you did on Channel 1, to create a "
                                "melody.") +
                 CRLF + close);
        // Eight hits at y 36, from x 36 to x 216, matching Hits3.
        clickBeats(step, {{36, 36}, {48, 36}, {60, 36}, {120, 36}, {132, 36}, {144, 36}, {204, 36}, {216, 36}});
        break;
    case 10:
        step.tip(QStringLiteral("You can create a rhythmic motif by duplicating a sequence of notes over and over. "
                                "To duplicate or clone a sequence of notes many times over, create the motif you "
                                "want to duplicate first.. ") +
                 CRLF +
                 QStringLiteral("Next, set the total number of notes in the completed sequence in the window "
                                "labelled 'Notes'. ") +
                 CRLF + QStringLiteral("Enter the length of the sequence in the window labelled 'Repeat'. ") + CRLF +
                 QStringLiteral("Enter the number of playable notes in the sequence in the window labelled "
                                "'Beats. ") +
                 CRLF +
                 QStringLiteral("If this seems confusing, use the following example: You want to create a motif "
                                "having 60 notes. It has a beat of 8 notes, which are repeated every 12th note. "
                                "Thus, there is a silence having a 4 note duration.  ") +
                 CRLF + close);
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(19); });
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(23); });
        step.onComposer([](ComposerWindow& f) { f.Chkperc_Click(); });
        step.onComposer([](ComposerWindow& f) { f.Lb1_Click(23); });
        // Comes last, so that an override cursor set during the clicks above does not outlive the
        // step.
        step.act([] { defaultPointer(); });
        break;
    // The braces give followed its own scope. Without them the jump to default would cross its
    // initialisation, which C++ rejects.
    case 11: {
        step.tip(QStringLiteral("To play the composition, click button #5 (Play). ") + CRLF + close);
        // The view stays put while the song plays; the user's own choice of
        // following the play position comes back afterwards.
        const bool followed = ShowPlayPosition;
        // followed was read before this line clears the flag, and the restoring lambda holds a
        // copy, so true comes back as true and false as false.
        step.act([] { ShowPlayPosition = false; });
        step.act([] { form1().PlayAndStop_Click(0); });
        // Must stay behind the play call; moved above it, the song would start with the user's own
        // setting.
        step.act([followed] { ShowPlayPosition = followed; });
        step.act([] { form1().RewindBut_Click(); });
        break;
    }
    default: break;
    }
}

} // namespace melvora
