/*
 * Exercises the composer window's channel labels, group switches, tips, instrument choices, chord
 * list and effect sliders. The tests call the window's handlers directly, with the button and
 * position as plain numbers, then read the result back from widgets, from the song's global arrays
 * and flags, and from the recorded MIDI output. Much of that state is shared and carries over from
 * step to step, so the order of the calls inside a test matters. The instrument picker is modal
 * and is driven from a timer that fires while it is open.
 */
#include "composer/channelpanel.h"
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "platform/midiout.h"
#include "song/composer.h"
#include "song/settingkeys.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "composer_fixture.h"
#include "test_support.h"

#include <QApplication>
#include <QTimer>
#include <functional>

namespace melvora {
namespace {

// Gives the tests a loaded, activated composer window with an empty MIDI record, and collects the
// help topics asked for.
class ChannelPanelTest : public test::ComposerFixture {
protected:
    // The MIDI record is cleared last, after loading and activation, so that a test counts only
    // the messages its own steps cause.
    void SetUp() override
    {
        ComposerFixture::SetUp();
        load();
        w->Form_Activate();   // opens the MIDI output
        midi().clear();
        setContextHelpHandler([this](int topic) { helpTopics.push_back(topic); });
    }
    // The program changes sent, as "channel:program".
    std::vector<QString> programChanges() const
    {
        std::vector<QString> out;
        // The status byte is the lowest one: its high nibble C marks a program change and its low
        // nibble is the channel; the program is in the next byte. For example 0x1EC2 gives "2:30".
        for (uint32_t m : const_cast<ChannelPanelTest*>(this)->midi().messages())
            if ((m & 0xF0) == 0xC0) out.push_back(QStringLiteral("%1:%2").arg(m & 0x0F).arg((m >> 8) & 0x7F));
        return out;
    }
    // Counts the recorded reset events, which are kept apart from the plain messages; each
    // comparison adds 1 or 0.
    int resets() { 
        int n = 0;
        for (const MidiEvent& e : midi().events()) n += e.kind == MidiEvent::Reset;
        return n;
    }
    // Runs the picker modally; `choose` acts in it once it shows.
    void pickWith(std::function<void(FrmInstWindow&)> choose, void (ComposerWindow::*open)() = &ComposerWindow::Text5_DblClick)
    {
        // The timer has to be queued before the picker opens, because the opening call returns
        // only once the picker is closed. The picker's own event loop fires it, so `choose` must
        // end by closing the picker.
        QTimer::singleShot(0, [choose] { choose(FrmInst()); });
        ComposerWindow& window = *w;
        (window.*open)();
    }
    EffectSliders& fx() { return *w->Effects; }
    // Topics in the order the help handler received them; an empty list proves that a click asked
    // for no help.
    std::vector<int> helpTopics;
};

TEST_F(ChannelPanelTest, LabelsShowDisplayNumbersAndColours)
{
    struct Row { int channel; const char* caption; QRgb colour; };
    // Channels count from 0 and captions from 1, but channel 9 is left out. Channel 8 therefore
    // reads "9", and from channel 10 on the caption equals the index.
    const Row rows[] = {{0, "1", 0xFF0000}, {1, "2", 0x0000FF}, {2, "3", 0x00FF00}, {3, "4", 0xFF00FF},
                        {4, "5", 0x00FFFF}, {5, "6", 0xFF8000}, {6, "7", 0xFFFF80}, {7, "8", 0xC0C0FF},
                        {8, "9", 0xA891B3}, {10, "10", 0xC04000}, {11, "11", 0x5FA6BA}, {12, "12", 0xC0C000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.channel);
        EXPECT_EQ(w->Label8[static_cast<size_t>(r.channel)]->text(), QString::fromLatin1(r.caption));
        EXPECT_EQ(w->chkChannel[static_cast<size_t>(r.channel)]->text(), QString::fromLatin1(r.caption));
        EXPECT_EQ(channelpanel::labelColour(r.channel), r.colour);
        // The arguments are the channel, the button (1 left, 2 right), the shift state and the
        // position. A left press makes the channel active.
        w->Label8_MouseDown(r.channel, 1, 0, 0, 0);
        EXPECT_EQ(w->LblTrk->text(), QString::fromLatin1(r.caption));
        EXPECT_TRUE(w->LblTrk->styleSheet().contains(QColor::fromRgb(r.colour).name()));
        EXPECT_EQ(ActiveChannel, r.channel);
        // BeatTrack is the index plus one even past the gap: channel 10 gives 11, though its
        // caption is "10".
        EXPECT_EQ(w->BeatTrack, r.channel + 1);
        EXPECT_EQ(w->LastChannelLabel, r.channel);
    }
    // Channel 9 has no selector.
    EXPECT_EQ(w->Label8[9], nullptr);
    EXPECT_EQ(w->chkChannel[9], nullptr);
    // A click on the missing channel must change nothing, so the caption is still that of the last
    // row, channel 12.
    w->Label8_Click(9);
    EXPECT_EQ(w->LblTrk->text(), QStringLiteral("12"));
}

TEST_F(ChannelPanelTest, PercussionSlotsAndHighestChannel)
{
    // Pairs of channel and percussion slot. Slots run from 1 to 4 without a gap, although channel
    // 9 is missing between the first two.
    const int slotMap[][2] = {{8, 1}, {10, 2}, {11, 3}, {12, 4}};
    for (const auto& s : slotMap) {
        w->TrackSel_Click(s[0]);
        EXPECT_EQ(w->PercussionSlot, s[1]);
        EXPECT_EQ(form1().PercussionGroup, s[1]);
    }
    // Going from slot 4 back to channel 8 shows that the slot follows the choice downwards too,
    // unlike HighestChannel below.
    w->TrackSel_Click(12);
    w->TrackSel_Click(8);
    EXPECT_EQ(w->PercussionSlot, 1);
    // Melody channels raise HighestChannel, never lower it; percussion leaves it.
    form1().HighestChannel = 1;
    // From 1, these two choices raise the mark to 2 and then to 5.
    w->TrackSel_Click(2);
    w->TrackSel_Click(5);
    EXPECT_EQ(form1().HighestChannel, 5);
    w->TrackSel_Click(2);
    // Channel 11 is above 5, so an unchanged mark shows that percussion is left out by kind and
    // not by size.
    w->TrackSel_Click(11);
    EXPECT_EQ(form1().HighestChannel, 5);
    EXPECT_EQ(form1().PlayChannel, 11);
    EXPECT_EQ(w->ActiveColor, w->ChannelColor[11]);
}

TEST_F(ChannelPanelTest, RightClickHidesAndShowsAgain)
{
    // Channel 3 is made active first so that it is in use when channel 5 takes over; hiding it
    // later then has a flag to clear.
    w->Label8_MouseDown(3, 1, 0, 0, 0);
    ASSERT_EQ(ActiveChannel, 3);
    w->Label8_MouseDown(5, 1, 0, 0, 0);
    // Hiding the active channel keeps it active and in use.
    w->Label8_MouseDown(5, 2, 0, 0, 0);
    EXPECT_EQ(TrackHidden[5], vbTrue);
    EXPECT_EQ(ActiveChannel, 5);
    EXPECT_EQ(ChannelInUse[5], vbTrue);
    EXPECT_TRUE(w->LblActiveChannel[5]->isHidden());
    // Hiding another channel takes its in-use flag; channel 0 keeps it.
    w->Label8_MouseDown(3, 2, 0, 0, 0);
    EXPECT_EQ(ChannelInUse[3], vbFalse);
    w->Label8_MouseDown(0, 2, 0, 0, 0);
    EXPECT_EQ(ChannelInUse[0], vbTrue);
    EXPECT_EQ(TrackHidden[0], vbTrue);
    // A right click on a hidden channel shows it and makes it active.
    w->Label8_MouseDown(3, 2, 0, 0, 0);
    EXPECT_EQ(TrackHidden[3], vbFalse);
    EXPECT_EQ(ActiveChannel, 3);
    EXPECT_EQ(ChannelInUse[3], vbTrue);
    EXPECT_FALSE(w->LblActiveChannel[3]->isHidden());
    // The setup window follows the choice.
    EXPECT_TRUE(frmsetup().TrackSel[3]->isChecked());
    // The setup window's caption counts from 1, so channel 3 reads "Ch #4".
    EXPECT_EQ(frmsetup().Label15->text(), QStringLiteral("Ch #4 Volume"));
    EXPECT_TRUE(helpTopics.empty());
}

TEST_F(ChannelPanelTest, BusyOrHelpModeClicksDoNotToggle)
{
    // Busy and help mode are set together to show that busy wins: neither button changes the
    // channel, and no help topic is sent either.
    IsBusy = true;
    RightClickMode = 4;
    w->Label8_MouseDown(4, 2, 0, 0, 0);
    w->Label8_MouseDown(4, 1, 0, 0, 0);
    EXPECT_EQ(ActiveChannel, 0);
    EXPECT_TRUE(helpTopics.empty());
    IsBusy = false;
    // In help mode a right click only shows help.
    w->Label8_MouseDown(4, 2, 0, 0, 0);
    EXPECT_EQ(TrackHidden[4], vbFalse);
    EXPECT_EQ(ActiveChannel, 0);
    EXPECT_EQ(helpTopics, std::vector<int>{4});
}

TEST_F(ChannelPanelTest, GroupSwitchesRunEachChangedBoxOnce)
{
    // Both flag arrays start true everywhere, so a false found later can only come from one of the
    // switches.
    ChannelActive.fill(vbTrue);
    ChannelEditable.fill(vbTrue);
    w->chkChannel[10]->setChecked(false);
    // Box 10 is already unchecked, so the group switch has nothing to change there. Setting its
    // flag back by hand makes an extra run of its handler visible, as that would clear the flag
    // again.
    ChannelActive[10] = vbTrue;   // an unchanged box is left alone
    w->Chkperc->setChecked(false);
    for (int c : {8, 11, 12}) {
        EXPECT_FALSE(w->chkChannel[static_cast<size_t>(c)]->isChecked());
        EXPECT_EQ(ChannelActive[static_cast<size_t>(c)], vbFalse) << c;
        EXPECT_EQ(ChannelEditable[static_cast<size_t>(c)], vbFalse) << c;
    }
    EXPECT_EQ(ChannelActive[10], vbTrue);
    // Channel 9 has no box and channel 7 is a melody channel, so the percussion switch must reach
    // neither.
    EXPECT_EQ(ChannelActive[9], vbTrue);
    EXPECT_EQ(ChannelActive[7], vbTrue);
    w->Chkmelody->setChecked(false);
    for (int c = 0; c <= 7; ++c) EXPECT_EQ(ChannelEditable[static_cast<size_t>(c)], vbFalse) << c;
    w->Chkmelody->setChecked(true);
    for (int c = 0; c <= 7; ++c) EXPECT_EQ(ChannelActive[static_cast<size_t>(c)], vbTrue) << c;
}

TEST_F(ChannelPanelTest, ChannelTipsShowOnceUntilTheIndicatorClearsThem)
{
    // Type 2 is the plain tooltip style. The setting has to be stored before GetToolTextType()
    // reads it.
    store().setValue(SettingsSection, ToolTextTypeKey, QStringLiteral("2"));
    GetToolTextType();
    w->Label8_MouseMove(10, 0, 0, 0, 0);
    EXPECT_EQ(w->LastTip, 19);
    EXPECT_EQ(TipTitle, QStringLiteral("Select Channel"));
    EXPECT_EQ(TipText, QStringLiteral("Left Click to activate Channel 10\r\nRight click to Activate/Deactivate Channel 10"));
    w->Chkperc_MouseMove(0, 0, 0, 0);
    EXPECT_EQ(TipText, QStringLiteral("Click to Select  All Percussion Channels"));
    w->LblTrk_MouseMove(0, 0, 0, 0);
    // The active channel is 0, shown to the user as 1.
    EXPECT_EQ(TipText, QStringLiteral("Channel 1 is the current active channel"));
    // The same tip again shows nothing new; the indicator's hover resets.
    TipText = QStringLiteral("x");
    // Hovering LblTrk has just shown this tip, so asking for it again must return early; the
    // marker "x" would be overwritten otherwise.
    w->SetChannelTips(37);
    EXPECT_EQ(TipText, QStringLiteral("x"));
    w->LblActiveChannel_MouseMove(2, 0, 0, 0, 0);
    EXPECT_EQ(w->LastTip, 0);
    EXPECT_FALSE(TipShowing);
    // A channel switch gives the shared tip in this style too, beside its own.
    w->chkChannel_MouseMove(8, 0, 0, 0, 0);
    EXPECT_EQ(TipText, QStringLiteral("Click to Select Channel 9"));
    EXPECT_EQ(w->chkChannel[8]->toolTip(), TipText);
    ASSERT_NE(SharedToolTip, nullptr);
    EXPECT_EQ(SharedToolTip->owner(), w->chkChannel[8]);
    w->LblActiveChannel_MouseMove(2, 0, 0, 0, 0);
    // A held button asks for nothing.
    w->Chkmelody_MouseMove(1, 0, 0, 0);
    // The indicator's hover had set LastTip to 0, and a move with button 1 down must leave it
    // there.
    EXPECT_EQ(w->LastTip, 0);
}

// ------------------------------------------------------------ instruments

TEST_F(ChannelPanelTest, SelectionTakesTheInstrumentExceptEmptySteps)
{
    w->TrackSel_Click(10);
    // Four steps cover the cases: a note, an empty step (-1), a value above the usual note range
    // that still counts as filled, and a note just past the end.
    NoteArray(10, 10) = 40;
    NoteArray(10, 11) = -1;
    NoteArray(10, 12) = 1040;
    NoteArray(10, 13) = 41;              // SelEnd itself is not selected
    // The selection is half open: 10 to 13 covers steps 10, 11 and 12.
    SelStart = 10;
    SelEnd = 13;
    Instrument2 = 150;
    midi().clear();
    w->Command9_Click();
    EXPECT_EQ(NoteInstArray(10, 10), 150);
    EXPECT_EQ(NoteInstArray(10, 11), 0);
    EXPECT_EQ(NoteInstArray(10, 12), 150);
    EXPECT_EQ(NoteInstArray(10, 13), 0);
    EXPECT_EQ(form1().ChannelInstrument[10], 150);
    // A percussion code forms no program change: nothing is sent.
    EXPECT_TRUE(midi().messages().empty());
    EXPECT_EQ(form1().PercFlag[10], vbTrue);
    // The percussion key is the instrument code less 93, here 57.
    EXPECT_EQ(form1().PercKey[10], 150 - 93);
}

TEST_F(ChannelPanelTest, MelodyAndPercussionChoicesByChannelKind)
{
    // Percussion channel: Combo1 only remembers the instrument.
    w->TrackSel_Click(8);
    midi().clear();
    InstrumentName.clear();
    // The click handlers take the instrument from the settings store, so the test chooses one by
    // writing the setting first.
    store().setValue(SettingsSection, keys::MelodyInstrument, QStringLiteral("30"));
    NoteArray(8, 0) = 50;
    SelStart = 0;
    SelEnd = 1;
    w->Combo1_Click();
    EXPECT_EQ(Instrument1, 30);
    EXPECT_EQ(w->LastInstrument, 30);
    EXPECT_NE(NoteInstArray(8, 0), 30);
    EXPECT_TRUE(programChanges().empty());
    // Melody channel: Combo5 only remembers the sound.
    w->TrackSel_Click(2);
    midi().clear();
    Instrument2Name.clear();
    store().setValue(SettingsSection, keys::PercussionInstrument, QStringLiteral("131"));
    w->Combo5_Click();
    EXPECT_EQ(Instrument2, 131);
    EXPECT_EQ(w->LastDrum, 131);
    // Combo5 records the sound in LastInstrument as well as LastDrum, replacing the 30 left by
    // Combo1.
    EXPECT_EQ(w->LastInstrument, 131);
    EXPECT_TRUE(midi().messages().empty());
    // Melody channel: Combo1 sends the program to the channel.
    w->Combo1_Click();
    // Combo5 sent nothing after the record was cleared, so this single entry comes from Combo1
    // alone.
    EXPECT_EQ(programChanges(), std::vector<QString>{QStringLiteral("2:30")});
    EXPECT_EQ(form1().ChannelInstrument[2], 30);
    // A setting that holds no number, or no program, keeps the instrument.
    for (const char* bad : {"abc", "300", "-2"}) {
        store().setValue(SettingsSection, keys::MelodyInstrument, QString::fromLatin1(bad));
        w->Combo1_Click();
        EXPECT_EQ(Instrument1, 30) << bad;
    }
}

TEST_F(ChannelPanelTest, SingleNoteInstrumentOnlyAfterOk)
{
    w->TrackSel_Click(1);
    NoteArray(1, 4) = 60;
    // The note label counts from 1, so "5" points at step 4 of the array.
    w->LblNote->setText(QStringLiteral("5"));
    NoteInstArray(1, 4) = 24;
    midi().clear();
    pickWith([](FrmInstWindow& p) {
        // Rows of the melody list are the program numbers themselves: row 40 is instrument 40.
        p.LstInstruments->setCurrentRow(40);
        p.CmdOk_Click();
    });
    EXPECT_FALSE(PickNoteInstrument);
    EXPECT_EQ(NoteInstrument, 40);
    EXPECT_EQ(NoteInstArray(1, 4), 40);
    EXPECT_EQ(w->Text5->text(), NoteInstrumentName);
    EXPECT_EQ(programChanges(), std::vector<QString>{QStringLiteral("1:40")});
    EXPECT_EQ(resets(), 1);
    EXPECT_EQ(Instrument1, 24);   // the channel's instrument is not touched
    // Cancel applies nothing, although a note instrument was chosen before.
    NoteInstArray(1, 4) = 24;
    // With an empty record, the check below rules out a reset as well as a program change.
    midi().clear();
    pickWith([](FrmInstWindow& p) { p.cmdCancel_Click(); }, &ComposerWindow::CmdInst_Click);
    // Lets anything the cancel may have queued run before the checks, so a late change would be
    // caught.
    QApplication::processEvents();
    EXPECT_EQ(NoteInstArray(1, 4), 24);
    EXPECT_TRUE(midi().events().empty());
}

TEST_F(ChannelPanelTest, PercussionChoiceForTheIndicatedNote)
{
    w->TrackSel_Click(10);
    NoteArray(10, 2) = 50;
    w->LblNote->setText(QStringLiteral("3"));
    midi().clear();
    pickWith([](FrmInstWindow& p) {
        p.LstInstruments2->setCurrentRow(5);
        // A double-click both chooses the row and closes the picker, with no OK needed.
        p.LstInstruments2_DblClick();
    });
    // Percussion codes start at 128, so row 5 gives 133.
    EXPECT_EQ(Instrument2, 133);
    EXPECT_EQ(NoteInstArray(10, 2), 133);
    EXPECT_EQ(w->LastDrum, 133);           // Combo5_Click ran
    EXPECT_EQ(form1().ChannelInstrument[10], 133);
    EXPECT_TRUE(programChanges().empty());
    EXPECT_EQ(resets(), 1);
}

TEST_F(ChannelPanelTest, ChordListSetsTheIntervals)
{
    // One row for each list entry, in semitones above the played note. -1 means no tone, while -12
    // is a real interval, an octave down.
    const int table[8][3] = {{-1, -1, -1}, {4, 7, 12}, {3, 7, 12}, {4, 7, 11},
                             {3, 7, 10},   {3, 6, 10}, {-12, -1, -1}, {-12, 12, -1}};
    ASSERT_EQ(w->Combo3->count(), 8);
    // Runs backwards so that each step changes the index. Starting at 0, where the list may
    // already stand, could raise no change signal and leave the first row untested.
    for (int i = 7; i >= 0; --i) {
        w->Combo3->setCurrentIndex(i);
        EXPECT_EQ(ChordInterval1, table[i][0]) << i;
        EXPECT_EQ(ChordInterval2, table[i][1]) << i;
        EXPECT_EQ(ChordInterval3, table[i][2]) << i;
    }
    // ResetAll: list on "Single Note", tones cleared even when it already was.
    ChordInterval1 = 3;
    // The list already stands at index 0, so resetting it raises no change; the tones have to be
    // cleared separately.
    w->ResetAll();
    EXPECT_EQ(w->Combo3->currentText(), QStringLiteral("Single Note"));
    EXPECT_EQ(ChordInterval1, -1);
    EXPECT_EQ(ChordInterval3, -1);
}

// ------------------------------------------------------------ effects

TEST_F(ChannelPanelTest, SliderExtremesAndClamping)
{
    struct Case { EffectSliders::Kind kind; int top, bottom; };
    // Values at the top and bottom of each track. Volume alone falls on the way down, and pan is
    // centred on 0, from -64 to 63.
    const Case cases[] = {{EffectSliders::Volume, 127, 0}, {EffectSliders::Modulation, 0, 127},
                          {EffectSliders::Pan, -64, 63}, {EffectSliders::Reverb, 0, 127},
                          {EffectSliders::Chorus, 0, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto& s = fx().sliders[static_cast<size_t>(c.kind)];
        const int H = s.track->height(), P = s.pointer->height();
        fx().sliderDown(c.kind, 1, 0, 2, 0);
        EXPECT_EQ(fx().value(c.kind), c.top);
        EXPECT_EQ(s.pointer->y(), s.track->y());
        fx().sliderMove(c.kind, 1, 0, 2, H);
        EXPECT_EQ(fx().value(c.kind), c.bottom);
        fx().sliderMove(c.kind, 1, 0, 2, H + 500);   // below the track
        EXPECT_EQ(fx().value(c.kind), c.bottom);
        // The pointer's travel is the track height less its own height, so it stops with its lower
        // edge at the track's end.
        EXPECT_EQ(s.pointer->y(), s.track->y() + H - P);
        fx().sliderMove(c.kind, 1, 0, 2, -300);      // above it
        EXPECT_EQ(fx().value(c.kind), c.top);
        // The release ends the drag, so the next move, though it reports a held button, must be
        // ignored.
        fx().sliderUp(c.kind, 1, 0, 2, 0);
        // A held button that did not start on the track changes nothing.
        fx().sliderMove(c.kind, 1, 0, 2, H);
        EXPECT_EQ(fx().value(c.kind), c.top);
    }
    // Pan at the middle shows 0 (stored as 64 by the note indicator).
    EXPECT_EQ(EffectSliders::valueAt(EffectSliders::Pan, 17, 34), 0);   // 63.5 - 64 rounds to even 0
    EXPECT_EQ(EffectSliders::valueAt(EffectSliders::Pan, 17, 34) + 64, 64);
}

TEST_F(ChannelPanelTest, RightClickResetsAndVolumeRestoresTheChannel)
{
    w->TrackSel_Click(3);
    // Starts away from 127 so that the value restored by the right click can be told apart.
    ChannelVolume[3] = 20;
    auto& pan = fx().sliders[EffectSliders::Pan];
    fx().sliderDown(EffectSliders::Pan, 1, 0, 0, 100);
    // A left press at y 0 would give -64; the result 0 shows that the right button resets whatever
    // the position.
    fx().sliderDown(EffectSliders::Pan, 2, 0, 0, 0);
    EXPECT_EQ(fx().value(EffectSliders::Pan), 0);
    EXPECT_EQ(pan.pointer->y(), pan.track->y() + (pan.track->height() - pan.pointer->height()) / 2);
    fx().sliderDown(EffectSliders::Volume, 1, 0, 0, 100);
    EXPECT_EQ(fx().value(EffectSliders::Volume), 0);
    fx().sliderDown(EffectSliders::Volume, 2, 0, 0, 0);
    EXPECT_EQ(fx().value(EffectSliders::Volume), 127);
    EXPECT_EQ(ChannelVolume[3], 127);
    // ResetAll puts every slider back.
    fx().sliderDown(EffectSliders::Chorus, 1, 0, 0, 100);
    w->ResetAll();
    EXPECT_EQ(fx().value(EffectSliders::Chorus), 0);
    EXPECT_EQ(fx().vol3->text(), QStringLiteral("127"));
}

TEST_F(ChannelPanelTest, GraphsShowTheStoredEffects)
{
    w->TrackSel_Click(2);
    NoteModArray(2, 6) = 0;
    NotePanArray(2, 6) = 64;
    NoteReverbArray(2, 6) = 127;
    NoteChorusArray(2, 6) = 10;
    w->doNotemod(6);
    EXPECT_EQ(fx().L1a->text(), QStringLiteral("0"));
    // The label shows the stored pan less 64, so the middle reads 0.
    EXPECT_EQ(fx().L2a->text(), QStringLiteral("0"));
    EXPECT_EQ(fx().L3a->text(), QStringLiteral("127"));
    EXPECT_EQ(fx().L4a->text(), QStringLiteral("10"));
    // Each bar stands on the bottom of its picture, so its top is at h for value 0 and at 0 for
    // value 127. The pan bar uses the stored 64, not the 0 on its label.
    const int h = fx().Picture6[0]->height();
    EXPECT_EQ(fx().S1->y(), h);            // no bar
    EXPECT_EQ(fx().S3->y(), 0);            // full bar
    EXPECT_EQ(fx().S2->y(), qRound(h - 64 * h / 127.0));
    // An index outside the arrays leaves what is shown.
    w->doNotemod(NumNotes + 5);
    EXPECT_EQ(fx().L3a->text(), QStringLiteral("127"));
    // domodgraph() takes the step from PlayStep, where doNotemod() is given it.
    form1().PlayStep = 6;
    NoteModArray(2, 6) = 99;
    w->domodgraph();
    EXPECT_EQ(fx().L1a->text(), QStringLiteral("99"));
}

TEST_F(ChannelPanelTest, EffectTipsAndHelp)
{
    store().setValue(SettingsSection, ToolTextTypeKey, QStringLiteral("2"));
    GetToolTextType();
    fx().sliderMove(EffectSliders::Pan, 0, 0, 0, 0);
    EXPECT_EQ(w->LastTip, 7);
    EXPECT_EQ(TipText, QStringLiteral("Select Single note Pan"));
    EXPECT_EQ(fx().LblPan->toolTip(), QStringLiteral("Select Single note Pan"));
    TipText.clear();
    // Tip 7 is already the last one, so the cleared text must stay empty.
    w->SetEffectsTips(7);
    EXPECT_TRUE(TipText.isEmpty());
    // Number 11 is remembered in LastTip but brings no text of its own.
    w->SetEffectsTips(11);
    EXPECT_EQ(w->LastTip, 11);
    EXPECT_TRUE(TipText.isEmpty());
    w->Combo3_GotFocus();
    EXPECT_EQ(TipTitle, QStringLiteral("Chord"));
    w->Check4_Click();
    EXPECT_EQ(w->Label7->text(), QStringLiteral("-"));
}

TEST_F(ChannelPanelTest, UndoEffectsKeepsPercussionInstruments)
{
    // Undo gives melody notes this current instrument, so the note at step 4 of channel 0 goes
    // from 5 to 33.
    Instrument1 = 33;
    NoteArray(11, 3) = 50;
    NoteInstArray(11, 3) = 140;
    NoteArray(12, 4) = 50;
    // A percussion note with instrument 0 must keep it and not be given 33 either.
    NoteInstArray(12, 4) = 0;
    NoteArray(0, 4) = 60;
    NoteInstArray(0, 4) = 5;
    // The test places no note at step 5, so this shows that effects are cleared by step, whether
    // or not a note was put there.
    NoteModArray(0, 5) = 90;
    w->CmdUndo_Click();
    EXPECT_EQ(NoteInstArray(11, 3), 140);
    EXPECT_EQ(NoteInstArray(12, 4), 0);
    EXPECT_EQ(NoteInstArray(0, 4), 33);
    EXPECT_EQ(NoteModArray(0, 5), 0);
}

} // namespace
} // namespace melvora
