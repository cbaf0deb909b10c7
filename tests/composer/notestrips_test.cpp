// The strips under the melody grid (note indicator, polynote selector), the
// polynote passes, the notation-style notes as drawn and the lock of the
// setup window's measure controls.
#include "composer/channelpanel.h"
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "framework/framework.h"
#include "platform/basic.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "composer_fixture.h"
#include "note_spans.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QTest>

namespace melvora {
namespace {

// Drives the composer window's strip and grid handlers directly, then reads back the song arrays,
// the labels and the pixels of the pictures. A step is 12 pixels wide, so x / 12 gives the column
// and the first step in view is added to it. The arrays are indexed differently: notes and
// instruments sit at the step, volume and the effects at step + 1, and chords under channel + 1 at
// the step. Step 5 of channel 2 thus has its volume at (2, 6) and its chord at (3, 5).
class NoteStripsTest : public test::ComposerFixture {
protected:
    // The base fixture must be set up and the window shown before the first view() call, which
    // draws through w. With row 42 at the top, a row's y in the grid is (row - 42) * LineHeight,
    // and the drawing tests count on that.
    void SetUp() override
    {
        ComposerFixture::SetUp();
        loadAndShow(QSize(1200, 800));
        view(0, 42);
    }
    // Moves the view without the scroll bars. LastStep has to follow FirstStep by StepSpan, or the
    // passes that stop at the view's edge would work on the wrong range. The redraw covers the
    // legend, grid and chord selector, but not the note indicator.
    void view(int firstStep, int firstRow)
    {
        Composer& f = form1();
        f.FirstStep = static_cast<int16_t>(firstStep);
        f.LastStep = static_cast<int16_t>(firstStep + f.StepSpan);
        w->FirstRow = static_cast<int16_t>(firstRow);
        w->DrawPitchLegend();
        w->DrawNoteArray();
        w->DrawPolySelector();
    }
    // Makes c the active channel, marking it used and switched on before the label's click handler
    // runs, so that the handler finds the channel in a state where it can be shown.
    void channel(int c)
    {
        ActiveChannel = c;
        ChannelInUse[static_cast<size_t>(c)] = vbTrue;
        ChannelActive[static_cast<size_t>(c)] = vbTrue;
        w->Label8_Click(c);
    }
    // A note of `steps` steps on row `row` from step s of channel c.
    static void note(int c, int s, int row, int steps)
    {
        // The first step holds the plain row and each held step holds 1000 + row: row 66 over 3
        // steps from step 4 gives 66, 1066, 1066. With steps = 1 nothing is held. Only NoteArray
        // is written, so instrument, volume and chord keep what they had.
        NoteArray.set(c, s, row);
        for (int k = 1; k < steps; ++k) NoteArray.set(c, s + k, 1000 + row);
    }
    // The alpha byte is masked off here and in the other pixel readers, so expected colours must
    // be masked too or written as plain 0xRRGGBB.
    QRgb melody(int x, int y) const { return w->MusicBox->image().pixel(x, y) & 0xFFFFFF; }
    QRgb selector(int x, int y) const { return w->Pic3->image().pixel(x, y) & 0xFFFFFF; }
    QRgb indicator(int x, int y) const { return w->Pic2a->image().pixel(x, y) & 0xFFFFFF; }
    static QRgb colourOf(int c) { return channelpanel::labelColour(c) & 0xFFFFFF; }
    QString tip() const { return w->Pic2a->toolTip(); }
};

// ------------------------------------------------------------ note names

TEST_F(NoteStripsTest, PlainNamesOfRowsAndHeldSteps)
{
    // Rows run downwards in pitch, a semitone each: row 67 is C and row 66 above it C#. Names
    // repeat every 12 rows, so 127 = 67 + 60 is C again. The held values 1067 and 1057 must give
    // the names of rows 67 and 57.
    const struct {
        int value;
        const char* name;
    } cases[] = {{0, "G"}, {8, "B"}, {67, "C"}, {1067, "C"}, {66, "C#"}, {64, "Eb"}, {61, "F#"},
                 {59, "Ab"}, {57, "Bb"}, {1057, "Bb"}, {63, "E"}, {127, "C"}};
    for (const auto& c : cases) {
        w->GetNoteNamePlain(c.value);
        EXPECT_EQ(NoteName, QLatin1String(c.name)) << c.value;
    }
}

// ------------------------------------------------------------ indicator

TEST_F(NoteStripsTest, HoveringShowsABlankStepAndLeavesTheSongAlone)
{
    channel(0);
    // These differ from the values a left click resets to (0, 64, 0, 0), so a hover that wrote to
    // the song would show up below.
    NoteModArray.set(0, 6, 9);
    NotePanArray.set(0, 6, 20);
    NoteReverbArray.set(0, 6, 30);
    NoteChorusArray.set(0, 6, 40);
    w->Pic2a_MouseMove(0, 0, 64, 3);   // column 5: step 5, effects at index 6
    // The label counts steps from 1, so step 5 reads 6.
    EXPECT_EQ(w->LblNote->text(), QStringLiteral("6"));
    EXPECT_EQ(w->LblNoteName->text(), QStringLiteral(" -"));
    EXPECT_EQ(w->LblInst->text(), QStringLiteral("Blank Note"));
    EXPECT_EQ(w->Label7->text(), QStringLiteral("-"));
    EXPECT_EQ(NoteModArray.get(0, 6), 9);
    EXPECT_EQ(NotePanArray.get(0, 6), 20);
    EXPECT_EQ(NoteReverbArray.get(0, 6), 30);
    EXPECT_EQ(NoteChorusArray.get(0, 6), 40);
    EXPECT_FALSE(form1().SongChanged);
    // The column is marked in the badge's colour, the rest keeps its grid.
    EXPECT_EQ(indicator(5 * 12 + 6, 3), colourOf(0));
    EXPECT_EQ(indicator(4 * 12 + 6, 3), qRgb(255, 255, 255) & 0xFFFFFF);
    // The strip follows the mouse without a button.
    NoteModArray.set(0, 8, 9);
    // This goes through the widget's own mouse events rather than the handler: x = 87 is column 7,
    // shown as 8, with its effects at index 8.
    QTest::mouseMove(w->Pic2a, QPoint(7 * 12 + 3, 3));
    EXPECT_EQ(w->LblNote->text(), QStringLiteral("8"));
    EXPECT_EQ(NoteModArray.get(0, 8), 9);
    EXPECT_FALSE(form1().SongChanged);
}

// The reset puts pan at its centre, 64, and the other three effects at 0. Volume at index 6 and
// the instrument at index 5 both belong to the clicked step (65.5 / 12 is column 5) and must
// survive.
TEST_F(NoteStripsTest, LeftClickOnABlankStepResetsItsEffectsOnly)
{
    channel(0);
    NoteModArray.set(0, 6, 9);
    NotePanArray.set(0, 6, 20);
    NoteReverbArray.set(0, 6, 30);
    NoteChorusArray.set(0, 6, 40);
    NoteVolArray.set(0, 6, 77);
    NoteInstArray.set(0, 5, 12);
    w->Pic2a_MouseDown(1, 0, 65.5, 3);
    EXPECT_EQ(NoteModArray.get(0, 6), 0);
    EXPECT_EQ(NotePanArray.get(0, 6), 64);
    EXPECT_EQ(NoteReverbArray.get(0, 6), 0);
    EXPECT_EQ(NoteChorusArray.get(0, 6), 0);
    EXPECT_EQ(NoteVolArray.get(0, 6), 77);
    EXPECT_EQ(NoteInstArray.get(0, 5), 12);
    EXPECT_EQ(w->LblVol->text(), QStringLiteral("77"));
}

// The click falls on a held step, whose value is 1066, and must still give the note's name.
// Instrument, volume and chord are those stored for the clicked step itself, not for the start at
// step 4.
TEST_F(NoteStripsTest, LeftClickShowsTheNoteItsInstrumentAndChord)
{
    channel(2);
    note(2, 4, 66, 3);                 // 5C#
    NoteInstArray.set(2, 4, 40);
    NoteInstArray.set(2, 5, 40);
    NoteVolArray.set(2, 6, 90);
    // The first index is channel + 1, so this is the chord of channel 2. The tips asserted below
    // spell the chord from 5C although the note is a C#.
    PolyArray.set(3, 5, 7);
    w->Pic2a_MouseDown(1, 0, 5 * 12 + 3, 0);   // the held step 5
    EXPECT_EQ(w->LblNoteName->text(), QStringLiteral("C#"));
    EXPECT_EQ(w->LblInst->text(), FrmInst().programName(40));
    EXPECT_EQ(w->LblVol->text(), QStringLiteral("90"));
    EXPECT_EQ(w->LblTrk->text(), QStringLiteral("3"));
    EXPECT_EQ(w->Label7->text(), QStringLiteral("3 Octave combo "));
    EXPECT_EQ(tip(), QStringLiteral("3 Octave combo (3 notes: 5C 4C 6C )"));
    PolyArray.set(3, 5, 1);
    w->Pic2a_MouseDown(1, 0, 5 * 12 + 3, 0);
    EXPECT_EQ(w->Label7->text(), QStringLiteral("Major"));
    EXPECT_EQ(tip(), QStringLiteral("Major (4 note chord: 5C 5E 5G 6C )"));
    PolyArray.set(3, 5, 0);
    w->Pic2a_MouseDown(1, 0, 5 * 12 + 3, 0);
    EXPECT_EQ(w->Label7->text(), QStringLiteral("Single Note"));
    EXPECT_EQ(tip(), QStringLiteral("Single Note"));
    // The status line from the labels.
    EXPECT_EQ(w->Label5->text(), QStringLiteral("Note: 6      C#  Vol: 90  Inst: ") + FrmInst().programName(40)
                                     + QStringLiteral("  Single Note   ") + w->LblNumnotes->text());
}

// The step stores sound 140 but the label must name 131, the one in Instrument2. A percussion step
// also has no pitch name and no chord text, even though its row is set.
TEST_F(NoteStripsTest, PercussionStepShowsTheSoundChosenNow)
{
    channel(10);
    NoteArray.set(10, 3, 40);
    NoteInstArray.set(10, 3, 140);
    Instrument2 = 131;
    w->Pic2a_MouseDown(1, 0, 3 * 12, 0);
    EXPECT_EQ(w->LblNoteName->text(), QStringLiteral("-"));
    EXPECT_EQ(w->Label7->text(), QString());
    EXPECT_EQ(w->LblInst->text(), FrmInst().percussionName(131));
    EXPECT_EQ(w->LblTrk->text(), QStringLiteral("11"));   // channel + 1
}

// Channel 1 is melodic and channel 8 percussion, the border being c > 7. Percussion takes
// Instrument2 and gets chord 0 whatever the list says, while channel 1 takes Instrument1 and the
// list's index 4.
TEST_F(NoteStripsTest, RightClickAppliesTheCurrentValuesEvenToABlankStep)
{
    for (int c : {1, 8}) {
        channel(c);
        Instrument1 = 33;
        Instrument2 = 150;
        w->Combo3->setCurrentIndex(4);
        w->Effects->vol3->setText(QStringLiteral("100"));
        w->Effects->T1->setText(QStringLiteral("12"));
        // The text 0 is expected as pan 64, the centre, unlike the other effect texts, which are
        // stored as the number they show.
        w->Effects->T2->setText(QStringLiteral("0"));
        w->Effects->T3->setText(QStringLiteral("44.5"));
        w->Effects->T4->setText(QStringLiteral("55"));
        // Cleared on each pass, so the check at the end shows that this click alone marked the
        // song as changed.
        form1().SongChanged = false;
        // x = 95 is the last pixel of column 7, so the column must be rounded down. The step stays
        // blank (-1) while its other values are written.
        w->Pic2a_MouseDown(2, 0, 7 * 12 + 11, 0);   // step 7
        SCOPED_TRACE(c);
        EXPECT_EQ(NoteArray.get(c, 7), -1);
        EXPECT_EQ(NoteInstArray.get(c, 7), c > 7 ? 150 : 33);
        EXPECT_EQ(NoteVolArray.get(c, 8), 100);
        EXPECT_EQ(NoteModArray.get(c, 8), 12);
        EXPECT_EQ(NotePanArray.get(c, 8), 64);
        EXPECT_EQ(NoteReverbArray.get(c, 8), 44);    // half to even
        EXPECT_EQ(NoteChorusArray.get(c, 8), 55);
        EXPECT_EQ(PolyArray.get(c + 1, 7), c > 7 ? 0 : 4);
        EXPECT_EQ(w->Label7->text(), c > 7 ? QString() : w->Combo3->itemText(4));
        EXPECT_EQ(w->LblInst->text(), c > 7 ? FrmInst().percussionName(150) : FrmInst().programName(33));
        EXPECT_TRUE(form1().SongChanged);
    }
    // The chord reaches the MIDI export: channel 1 now counts as a chord channel.
    EXPECT_GE(form1().HighestChordChannel, 2);
}

// A move with the right button down applies the values by itself, with no press before it. The
// three positions are columns 1, 2 and 3, and step 4 shows that nothing spills past the last one.
TEST_F(NoteStripsTest, RightDragAppliesToEveryColumnPassed)
{
    channel(0);
    Instrument1 = 5;
    for (double x : {13.0, 25.0, 37.0}) w->Pic2a_MouseMove(2, 0, x, 0);
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(NoteInstArray.get(0, s), 5) << s;
    EXPECT_EQ(NoteInstArray.get(0, 4), 0);
}

// x = 30 is column 2, so with the view at step 100 the step is 102, shown as 103.
TEST_F(NoteStripsTest, StepCountsFromTheFirstStepInView)
{
    channel(0);
    view(100, 42);
    w->Pic2a_MouseDown(1, 0, 30, 0);
    EXPECT_EQ(w->LblNote->text(), QStringLiteral("103"));
}

// Release writes its own form of the status line, without the colons a press uses, and also names
// the channel on the setup window. x = 20 is column 1, shown as note 2.
TEST_F(NoteStripsTest, ReleaseShowsTheNoteAndNamesTheChannelVolume)
{
    frmsetup();
    channel(10);
    w->Pic2a_MouseUp(1, 0, 20, 0);
    EXPECT_EQ(w->LblNoteName->text(), QStringLiteral("-"));
    EXPECT_EQ(w->LblInst->text(), QStringLiteral("Blank Note"));
    EXPECT_EQ(frmsetup().Label15->text(), QStringLiteral("Ch #11 Volume"));
    EXPECT_EQ(w->Label5->text(), QStringLiteral("Note 2 -  Vol 127  Inst Blank Note  ") + w->Label7->text()
                                     + QStringLiteral("  |  ") + w->LblNumnotes->text());
    channel(0);
    note(0, 1, 60, 2);
    NoteInstArray.set(0, 1, 19);
    w->Pic2a_MouseUp(1, 0, 20, 0);
    EXPECT_EQ(w->LblNoteName->text(), QStringLiteral("G"));
    EXPECT_EQ(w->LblInst->text(), FrmInst().programName(19));
}

// The drag runs from x = 24, step 2, to x = 60, step 5. The indicator is expected to follow the
// last step drawn, shown as 6, and to mark column 5, not the note's start.
TEST_F(NoteStripsTest, DrawingANoteShowsItInTheIndicator)
{
    channel(0);
    EditMode = 0;
    const int y = (66 - 42) * LineHeight + 2;   // row 66: 5C#
    w->MusicBox_MouseDown(1, 1, 24, y);
    w->MusicBox_MouseMove(1, 1, 60, y);
    w->MusicBox_MouseUp(1, 1, 60, y);
    ASSERT_EQ(NoteArray.get(0, 2), 66);
    EXPECT_EQ(w->LblNote->text(), QStringLiteral("6"));
    EXPECT_EQ(w->LblNoteName->text(), QStringLiteral("C#"));
    EXPECT_EQ(indicator(5 * 12 + 6, 3), colourOf(0));
}

// Lines lie on the left edge of a column. Columns 0 and 16 carry the measure colour, which gives
// 16 steps to a measure here, and column 1 the plain step colour.
TEST_F(NoteStripsTest, StripGridsShowStepsAndMeasures)
{
    w->DrawNoteIndicator();
    w->ClearIndicators();
    const QRgb grid = qRgb(237, 237, 237) & 0xFFFFFF, measure = qRgb(68, 204, 255) & 0xFFFFFF;
    EXPECT_EQ(indicator(0, 2), measure);
    EXPECT_EQ(indicator(12, 2), grid);
    EXPECT_EQ(indicator(16 * 12, 2), measure);
    EXPECT_EQ(selector(16 * 12, 2), measure);
    EXPECT_EQ(selector(12, 2), grid);
    EXPECT_EQ(selector(6, 2), 0x000000u);   // the selector's ground is black
}

// ------------------------------------------------------------ selector

TEST_F(NoteStripsTest, LeftDragMarksEveryColumnEvenWhenTheMouseJumps)
{
    // Channel 1 stores its chords under index 2, and HighestChordChannel is expected in that same
    // count from 1. The jump from x = 6 to x = 65 passes columns 1 to 5 in one event, so the
    // handler has to fill the columns between.
    channel(1);
    w->Combo3->setCurrentIndex(2);
    w->Pic3_MouseDown(1, 0, 5, 3);
    w->Pic3_MouseMove(1, 0, 6, 3);      // a small move: nothing new
    w->Pic3_MouseMove(1, 0, 65, 3);     // columns 1..5 passed in one move
    for (int s = 0; s <= 5; ++s) {
        EXPECT_EQ(PolyArray.get(2, s), 2) << s;
        EXPECT_EQ(selector(s * 12 + 6, 4), colourOf(1)) << s;
    }
    EXPECT_EQ(PolyArray.get(2, 6), 0);
    EXPECT_EQ(selector(6 * 12 + 6, 4), 0x000000u);
    EXPECT_EQ(form1().HighestChordChannel, 2);
    EXPECT_GE(form1().HighestChannel, 2);
}

// x = 23 is column 1 and x = 24 is column 2. A press must count however near it is to the one
// before, or the second column would stay unmarked.
TEST_F(NoteStripsTest, AClickBesideTheLastOneStillMarksItsColumn)
{
    channel(0);
    w->Combo3->setCurrentIndex(1);
    w->Pic3_MouseDown(1, 0, 23, 3);
    w->Pic3_MouseDown(1, 0, 24, 3);     // one pixel on, next column
    EXPECT_EQ(PolyArray.get(1, 1), 1);
    EXPECT_EQ(PolyArray.get(1, 2), 1);
}

// The drag from x = 13 to x = 50 covers columns 1 to 4. Steps 0 and 5 keep their chord 3, which
// shows that the erasing stops at both ends of the drag.
TEST_F(NoteStripsTest, RightDragErasesToBlack)
{
    channel(0);
    for (int s = 0; s <= 6; ++s) PolyArray.set(1, s, 3);
    w->DrawPolySelector();
    EXPECT_EQ(selector(2 * 12 + 6, 4), colourOf(0));
    w->Pic3_MouseDown(2, 0, 13, 3);
    w->Pic3_MouseMove(2, 0, 50, 3);
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(PolyArray.get(1, s), 0) << s;
        EXPECT_EQ(selector(s * 12 + 6, 4), 0x000000u) << s;
    }
    EXPECT_EQ(PolyArray.get(1, 0), 3);
    EXPECT_EQ(PolyArray.get(1, 5), 3);
}

// Real mouse events take the path through the widget here. The block confines the held button to
// the drag, so the array is read once the helper is gone.
TEST_F(NoteStripsTest, RealMouseDragOverTheStrip)
{
    channel(0);
    w->Combo3->setCurrentIndex(1);
    {
        test::HeldLeftButton held(w->Pic3);   // pressed at (1, 1): column 0
        for (int x : {15, 27, 39}) QTest::mouseMove(w->Pic3, QPoint(x, 3));
    }
    for (int s = 0; s <= 3; ++s) EXPECT_EQ(PolyArray.get(1, s), 1) << s;
    EXPECT_EQ(PolyArray.get(1, 4), 0);
}

TEST_F(NoteStripsTest, MarksOfEachChordSource)
{
    // With rightClickMode 0 the stored chord is the composer list's index; with 2 it is the setup
    // list's index + 1, so 0 stores 1 and 6 stores 7. A setupIndex of -1 leaves the setup list
    // alone. raises tells whether HighestChordChannel goes up from 0.
    struct Case {
        const char* what;
        int channel, rightClickMode, composerIndex, setupIndex, stored;
        bool raises;
    };
    const Case cases[] = {
        {"single note paints but stores 0", 0, 0, 0, -1, 0, true},
        {"percussion stores, raises nothing", 8, 0, 3, -1, 3, false},
        {"setup list first entry", 0, 2, 0, 0, 1, true},
        {"setup list last entry", 0, 2, 0, 6, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        channel(c.channel);
        form1().HighestChordChannel = 0;
        form1().HighestChannel = 0;
        RightClickMode = static_cast<int16_t>(c.rightClickMode);
        w->Combo3->setCurrentIndex(c.composerIndex);
        if (c.setupIndex >= 0) frmsetup().Combo3->setCurrentIndex(c.setupIndex);
        // No case stores 9, so a stored 0 proves that the click wrote to the step. The column is
        // still painted in the channel's colour then.
        PolyArray.set(c.channel + 1, 4, 9);
        w->Pic3_MouseDown(1, 0, 4 * 12 + 2, 3);
        EXPECT_EQ(PolyArray.get(c.channel + 1, 4), c.stored);
        EXPECT_EQ(selector(4 * 12 + 6, 4), colourOf(c.channel));
        EXPECT_EQ(form1().HighestChordChannel > 0, c.raises);
    }
}

TEST_F(NoteStripsTest, ColumnsFollowTheViewAndTheRepaintShowsTheEntries)
{
    channel(0);
    view(100, 42);
    w->Combo3->setCurrentIndex(5);
    // x = 37 is column 3, which is step 103 in this view. Step 3 staying 0 shows that the column
    // was not taken for the step.
    w->Pic3_MouseDown(1, 0, 3 * 12 + 1, 3);
    EXPECT_EQ(PolyArray.get(1, 103), 5);
    EXPECT_EQ(PolyArray.get(1, 3), 0);
    PolyArray.set(1, 110, 1);
    w->DrawPolySelector();
    EXPECT_EQ(selector(3 * 12 + 6, 4), colourOf(0));
    EXPECT_EQ(selector(10 * 12 + 6, 4), colourOf(0));
    EXPECT_EQ(selector(11 * 12 + 6, 4), 0x000000u);
}

// ------------------------------------------------------------ polynote passes

TEST_F(NoteStripsTest, HeldStepsOfAChordNoteTakeTheChordTypeOfItsStart)
{
    // Two chord notes check that the passes run on release copy the start's chord over the held
    // steps: steps 3 and 4 take 2, step 7 takes 4. Steps 5 and 8 lie just past the notes and must
    // stay 0. The second note is on row 0, which must not be taken for a blank step, as blank is
    // -1.
    channel(0);
    note(0, 2, 60, 3);
    PolyArray.set(1, 2, 2);             // Minor where the note starts
    note(0, 6, 0, 2);                   // the top row is a row like any other
    PolyArray.set(1, 6, 4);
    w->Combo3->setCurrentIndex(1);      // Major chosen: other notes keep their own chords
    w->Pic3_MouseUp(1, 0, 300, 3);      // released far right of the notes
    EXPECT_EQ(PolyArray.get(1, 3), 2);
    EXPECT_EQ(PolyArray.get(1, 4), 2);
    EXPECT_EQ(PolyArray.get(1, 5), 0);
    EXPECT_EQ(PolyArray.get(1, 7), 4);
    EXPECT_EQ(PolyArray.get(1, 8), 0);
    for (int s : {3, 4, 7}) EXPECT_EQ(selector(s * 12 + 6, 4), colourOf(0)) << s;
}

TEST_F(NoteStripsTest, HeldMarksOfASingleNoteAreErased)
{
    channel(0);
    note(0, 2, 60, 3);
    for (int s = 3; s <= 4; ++s) PolyArray.set(1, s, 1);   // the start holds a single note
    // The marks are painted first, so the black pixels checked later come from GetNoteLength
    // erasing them and not from a selector that never showed them.
    w->DrawPolySelector();
    w->Combo3->setCurrentIndex(1);
    w->GetNoteLength();
    EXPECT_EQ(PolyArray.get(1, 2), 0);
    for (int s = 3; s <= 4; ++s) {
        EXPECT_EQ(PolyArray.get(1, s), 0) << s;
        EXPECT_EQ(selector(s * 12 + 6, 4), 0x000000u) << s;
    }
    // The start circle: white, as the note is no chord.
    const int y = (60 - 42) * LineHeight + 5;
    EXPECT_EQ(melody(2 * 12 + 5 + 7, y), 0xFFFFFFu);
    w->DrawPolynote();                  // no chord note: nothing
    EXPECT_EQ(PolyArray.get(1, 4), 0);
}

// A chord clicked on the selector where its note starts: the whole note
// sounds as that chord in the exported file, and the file plays as the
// composer plays the song.
TEST_F(NoteStripsTest, AChordClickedAtItsStartIsExportedAndPlayedWhole)
{
    channel(0);
    // At tempo 100 a beat lasts 0.6 s, and with four steps to the beat a step lasts 0.15 s, the
    // value of step below.
    Tempo = 100;
    note(0, 2, 60, 4);                  // key 67, steps 2..5
    note(0, 8, 62, 2);                  // key 65, steps 8..9, a single note
    // Volumes sit at step + 1, so these two belong to the starts at steps 2 and 8.
    NoteVolArray(0, 3) = NoteVolArray(0, 9) = 100;
    // The notes were written straight into the array, so the song's end is worked out by hand
    // before anything exports or plays it.
    form1().FindEndOfSong();
    w->DrawNoteArray();
    w->Combo3->setCurrentIndex(1);      // Major: 4, 7 and 12 semitones above
    {
        test::WindowPointer pointer;
        const QPoint column(2 * 12 + 6, 5);
        pointer.moveTo(w->Pic3, column);
        // Without this check a window lying over the strip could take the click, and the chord
        // checks would fail for an unrelated reason.
        ASSERT_EQ(pointer.widgetUnder(), w->Pic3);
        pointer.click(w->Pic3, column);
    }
    for (int s = 2; s <= 5; ++s) EXPECT_EQ(PolyArray.get(1, s), 1) << s;
    EXPECT_EQ(PolyArray.get(1, 6), 0);
    EXPECT_EQ(PolyArray.get(1, 8), 0);
    for (int s = 2; s <= 5; ++s) EXPECT_EQ(selector(s * 12 + 6, 4), colourOf(0)) << s;

    // The answer has to be queued before the export button asks for a name. It carries no
    // extension, and the file is read back as chord.mid.
    dialogs().queueAnswer(folder() + QStringLiteral("/chord"), 2);
    w->Lb1_Click(34);
    const auto file = test::fileNotes(test::readFile(folder() + QStringLiteral("/chord.mid")));
    const double step = 0.15;
    // Times count from the first note, so step 2 is 0 and the note at step 8 starts at 6 * 0.15 =
    // 0.9 s. Row 60 is key 127 - 60 = 67, and Major adds 71, 74 and 79, each as long as the whole
    // four-step note.
    const std::vector<test::NoteSpan> expected = {
        {67, 0, 4 * step}, {71, 0, 4 * step}, {74, 0, 4 * step}, {79, 0, 4 * step}, {65, 6 * step, 8 * step}};
    EXPECT_TRUE(test::sameNotes(file, expected));

    // What the device recorded so far is dropped, so only this playback is compared with the file.
    midi().clear();
    w->Lb1_Click(7);
    EXPECT_FALSE(IsPlaying);
    EXPECT_TRUE(test::sameNotes(test::sentNotes(midi()), file));
}

// Three kinds of note the passes must not touch: one on a percussion channel, one without held
// steps, whose neighbour keeps its own mark, and one that lies wholly past LastStep.
TEST_F(NoteStripsTest, PassesLeaveShortPercussionAndOutOfViewNotes)
{
    w->Combo3->setCurrentIndex(1);
    channel(8);
    note(8, 2, 40, 3);
    PolyArray.set(9, 3, 2);
    w->GetNoteLength();
    w->DrawPolynote();
    EXPECT_EQ(PolyArray.get(9, 4), 0);
    channel(0);
    note(0, 6, 60, 1);                  // one step: nothing held
    PolyArray.set(1, 6, 2);
    PolyArray.set(1, 7, 2);
    w->DrawPolynote();
    EXPECT_EQ(PolyArray.get(1, 7), 2);
    EXPECT_EQ(PolyArray.get(1, 8), 0);
    note(0, 900, 60, 3);                // beyond the view
    PolyArray.set(1, 901, 2);
    ASSERT_LT(form1().LastStep, 900);
    w->DrawPolynote();
    EXPECT_EQ(PolyArray.get(1, 902), 0);
}

// The note starts two steps left of the view, so the pass must go back to step 98 to find the
// chord. Step 99 is filled as well, though it is out of view.
TEST_F(NoteStripsTest, ANoteHeldIntoTheViewIsUpdatedToo)
{
    channel(0);
    note(0, 98, 60, 6);                 // 98..103, the view starts at 100
    PolyArray.set(1, 98, 1);
    view(100, 42);
    w->Combo3->setCurrentIndex(1);
    w->DrawPolynote();
    for (int s = 99; s <= 103; ++s) EXPECT_EQ(PolyArray.get(1, s), 1) << s;
    EXPECT_EQ(selector(0 * 12 + 6, 4), colourOf(0));
    EXPECT_EQ(selector(3 * 12 + 6, 4), colourOf(0));
}

// ------------------------------------------------------------ notation style

TEST_F(NoteStripsTest, NotationStyleNoteAsDrawn)
{
    channel(0);
    w->Check7->setChecked(true);
    // With 16 steps to a measure, 4 steps make a quarter, 2 an eighth and 16 a whole note. It is
    // set before the redraw, which picks the glyph by length.
    NotesPerMeasure = 16;
    note(0, 4, 66, 4);                  // a quarter 5C#, below the treble middle line
    w->DrawNoteArray();
    const int X = 4 * 12, Y = (66 - 42) * LineHeight;
    // y grows downwards, so this says the note is on or below the middle line. The pixels checked
    // next are those of the stem-up icon and would be wrong for a note above it.
    ASSERT_GE(Y, w->StaffLineY[2]);
    // Img4UP at (X + 17, Y - 18): stem in its column 18, head round (14, 24).
    const QPoint icon(X + 17, Y - 18);
    for (int row : {2, 10, 18}) EXPECT_EQ(melody(icon.x() + 18, icon.y() + row), 0x000000u) << row;
    EXPECT_EQ(melody(icon.x() + 14, icon.y() + 24), 0x000000u);
    // A spot of the icon away from stem and head must not be black, or a solid block would pass
    // the checks above.
    EXPECT_NE(melody(icon.x() + 4, icon.y() + 2), 0x000000u);
    // The sharp at (X + 8, Y - 12): its left upright in column 13.
    EXPECT_EQ(melody(X + 8 + 13, Y - 12 + 15), 0x000000u);
    EXPECT_NE(melody(X + 8 + 10, Y - 12 + 15), 0x000000u);
    EXPECT_EQ(NoteGlyphOffset, 20);

    // Without accidentals the sign is gone, the note stays where it was.
    SaveSetting(SettingsSection, keys::Accidentals, QStringLiteral("False"));
    w->DrawNoteArray();
    EXPECT_FALSE(w->ShowAccidentals);
    EXPECT_NE(melody(X + 8 + 13, Y - 12 + 15), 0x000000u);
    EXPECT_EQ(melody(icon.x() + 18, icon.y() + 10), 0x000000u);
}

TEST_F(NoteStripsTest, WholeNoteHeadAndDottedNoteAsDrawn)
{
    channel(0);
    w->Check7->setChecked(true);
    NotesPerMeasure = 16;
    note(0, 2, 67, 16);                 // a whole 5C
    note(0, 20, 70, 3);                 // a dotted eighth 4A
    w->DrawNoteArray();
    const int lh = LineHeight;
    // Whole note: open oval around (X + 90, Y + 5), 7 wide each side.
    const int X = 2 * 12, Y = (67 - 42) * lh;
    EXPECT_EQ(melody(X + 90 + 7, Y + 5), 0x000000u);
    EXPECT_EQ(melody(X + 90 - 7, Y + 5), 0x000000u);
    // The middle of the oval must not be black, which tells the open whole-note head from a filled
    // one.
    EXPECT_NE(melody(X + 90, Y + 5), 0x000000u);
    // Dotted eighth (spacing 17): the dot at (X + 32, Y + 2..3).
    const int X2 = 20 * 12, Y2 = (70 - 42) * lh;
    w->GetNoteNamePlain(70);
    // The dot is looked for next to a natural note, so no accidental can account for the black
    // pixels.
    ASSERT_EQ(NoteName, QStringLiteral("A"));
    EXPECT_EQ(melody(X2 + 17 + 15, Y2 + 2), 0x000000u);
    EXPECT_EQ(melody(X2 + 17 + 15, Y2 + 3), 0x000000u);
}

// ------------------------------------------------------------ measure lock

TEST_F(NoteStripsTest, MeasureControlsLockWhileTheSongHoldsNotes)
{
    FrmSetupWindow& setup = frmsetup();
    ASSERT_TRUE(SetupOpen);
    // Reads the three controls and reports a failure if they disagree, so that one returned value
    // can stand for the whole lock.
    auto locked = [&] {
        const bool a = !setup.VScroll1->isEnabled(), b = !setup.VScroll2->isEnabled(), c = !setup.LblBeats->isEnabled();
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, c);
        return a;
    };
    w->Isnotes();
    EXPECT_FALSE(locked());
    NoteArray.set(12, 3, 40);           // the last song channel, in view
    w->Isnotes();
    EXPECT_TRUE(locked());
    // Each note is taken out again, so the next check rests on a single note in a single place.
    NoteArray.set(12, 3, -1);
    // A note far beyond the view locks them as well.
    NoteArray.set(0, NumNotes, 60);
    ASSERT_LT(form1().LastStep, NumNotes);
    w->Isnotes();
    EXPECT_TRUE(locked());
    // Channels above the song's are no notes of it.
    NoteArray.set(0, NumNotes, -1);
    // Channel 12 locked the controls above and channel 13 must not, which pins the border of the
    // song's channels.
    NoteArray.set(13, 5, 40);
    w->Isnotes();
    EXPECT_FALSE(locked());
    // The redraw runs the check.
    NoteArray.set(2, 900, 40);
    w->DrawNoteArray();
    EXPECT_TRUE(locked());
}

// The check must cope with a closed setup window and must not load it merely to set its controls,
// although the song holds a note that would lock them.
TEST_F(NoteStripsTest, WithoutTheSetupWindowTheLockChangesNothing)
{
    NoteArray.set(0, 3, 40);
    if (isFrmsetupLoaded()) unloadFrmsetup();
    ASSERT_FALSE(SetupOpen);
    w->Isnotes();
    EXPECT_FALSE(isFrmsetupLoaded());
}

} // namespace
} // namespace melvora
