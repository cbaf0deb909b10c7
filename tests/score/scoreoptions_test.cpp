// The score options: channel buttons with the five-staff limit, "Write all
// channels", staff counts giving way, percussion marks, staff positions and
// the slider arithmetic.
#include "score/scoreoptions.h"

#include "platform/basic.h"
#include "platform/settings.h"
#include "song/songstate.h"
#include "test_support.h"

#include <set>

using namespace melvora;

namespace {

// Every test presses controls through the setters of a fresh o and then reads its public fields
// back. ChannelActive and the settings are globals outside o, so a test that checks one of them
// for a missing change first gives it a known value.
class ScoreOptionsTest : public test::MelvoraTest {
protected:
    // Returns channel numbers, which count from 1, while chkChannel is indexed from 0: a down
    // chkChannel[9] appears as 10. A set hides the order in which the buttons were pressed.
    std::set<int> down() const
    {
        std::set<int> out;
        for (int i = 0; i < ScoreOptions::ChannelButtons; ++i)
            if (o.chkChannel[i]) out.insert(i + 1);
        return out;
    }
    // Releases through setChannel instead of writing chkChannel, so whatever a release does
    // besides raising the button happens too.
    void allUp()
    {
        for (int i = 0; i < ScoreOptions::ChannelButtons; ++i) o.setChannel(i, false);
    }
    ScoreOptions o;
};

} // namespace

// Buttons already down stay down, and the lowest free ones are added until five are reached. From
// {4, 9, 12} that adds 1 and 2 and leaves 3 up.
TEST_F(ScoreOptionsTest, WriteAllChannelsPutsDownUpToFiveInIndexOrder)
{
    struct Case { std::set<int> before; std::set<int> after; };
    const Case cases[] = {
        {{}, {1, 2, 3, 4, 5}},
        {{10, 11}, {1, 2, 3, 10, 11}},
        {{1}, {1, 2, 3, 4, 5}},
        {{4, 9, 12}, {1, 2, 4, 9, 12}},
    };
    for (const Case& c : cases) {
        // One o serves all the cases, so the buttons left by the previous case must go up before
        // this case's own are pressed.
        o.setWriteAll(false);
        allUp();
        for (int b : c.before) o.setChannel(b - 1, true);
        o.setWriteAll(true);
        EXPECT_EQ(down(), c.after);
        int treble = 0, drums = 0;
        // Channels 1 to 8 count as treble staves here, as no clef is set to bass, and 9 to 12 as
        // drums: {1, 2, 4, 9, 12} gives 3 and 2.
        for (int b : c.after) (b <= 8 ? treble : drums)++;
        EXPECT_EQ(o.lblTreb, QString::number(treble));
        EXPECT_EQ(o.Lbldrums, QString::number(drums));
        // Drum channels stay out of ScoreStaffCount: with five buttons down in the last case it is
        // 3.
        EXPECT_EQ(o.ScoreStaffCount, treble);
    }
}

TEST_F(ScoreOptionsTest, SixthChannelButtonGoesUpAgainAndKeepsTheFive)
{
    // Starts at index 1 because a new ScoreOptions already has channel 1 down; the ASSERT below
    // depends on that.
    for (int i = 1; i < 5; ++i) o.setChannel(i, true);
    ASSERT_EQ(down(), (std::set<int>{1, 2, 3, 4, 5}));
    // Cleared by hand so that the check below can tell a refused press from one that still
    // activated the channel.
    ChannelActive[6] = vbFalse;
    o.setChannel(6, true);
    EXPECT_FALSE(o.chkChannel[6]);
    EXPECT_EQ(down(), (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(o.lblTreb, QStringLiteral("5"));
    EXPECT_EQ(ChannelActive[6], vbFalse);
    EXPECT_EQ(ChannelActive[4], vbTrue);
}

TEST_F(ScoreOptionsTest, WriteAllUpClearsEveryButtonAndOnlyTheirFlags)
{
    // With channel 1 down from the start and 4 pressed here, write-all adds 2, 3 and 5, which
    // makes indices 0 to 4 the ones to be cleared.
    o.setChannel(3, true);
    o.setWriteAll(true);
    ChannelActive[7] = vbTrue;   // not a button that was down
    o.setWriteAll(false);
    EXPECT_TRUE(down().empty());
    EXPECT_EQ(o.lblTreb, QStringLiteral("0"));
    for (int i : {0, 1, 2, 3, 4}) EXPECT_EQ(ChannelActive[i], vbFalse) << i;
    EXPECT_EQ(ChannelActive[7], vbTrue);
}

TEST_F(ScoreOptionsTest, ClefButtonMovesAStaffButTheCaptionFollowsTheSetupBoxes)
{
    o.setChannel(1, true);
    bool bassBox = false;
    // bassBox is captured by reference, so the test can tick the box later without installing a
    // new hook.
    o.setupBassChecked = [&] { return bassBox; };
    o.setupTrebleChecked = [] { return true; };
    // Channels 1 and 2 begin as two treble staves; the clef turns the second into a bass staff,
    // giving 1 and 1. The caption still says T because only the treble box is ticked.
    o.setClef(1, true);
    EXPECT_EQ(o.lblTreb, QStringLiteral("1"));
    EXPECT_EQ(o.LblBass, QStringLiteral("1"));
    EXPECT_EQ(o.clefCaption[1], QStringLiteral("T"));
    // The clef is released and pressed again so that its handler runs with the bass box ticked.
    // Both boxes are ticked by then, and bass wins.
    o.setClef(1, false);
    bassBox = true;
    o.setClef(1, true);
    EXPECT_EQ(o.clefCaption[1], QStringLiteral("B"));
}

TEST_F(ScoreOptionsTest, StaffTotalsNeverPassFiveTheLastChangedGivesWay)
{
    // The arrays hold treble, bass and percussion in that order. The changed bar gets at most five
    // less the other two: with bass 2 and percussion 2, a treble of 5 becomes 1.
    struct Case { std::array<int, 3> start; int bar; int value; std::array<int, 3> end; };
    const Case cases[] = {
        {{1, 2, 2}, ScoreOptions::Treble, 5, {1, 2, 2}},
        {{1, 0, 0}, ScoreOptions::Bass, 5, {1, 4, 0}},
        {{2, 2, 0}, ScoreOptions::Percussion, 3, {2, 2, 1}},
        {{1, 1, 1}, ScoreOptions::Treble, 3, {3, 1, 1}},
    };
    for (const Case& c : cases) {
        ScoreOptions x;
        // Written directly, so no default count takes room from the start values while they are
        // set one by one.
        for (int b = 0; b < 3; ++b) x.staffBars[b] = 0;
        for (int b = 0; b < 3; ++b) x.setStaffBar(b, c.start[b]);
        x.setStaffBar(c.bar, c.value);
        EXPECT_EQ(x.staffBars, c.end);
        EXPECT_EQ(x.lblTreb, QString::number(c.end[0]));
        EXPECT_EQ(x.LblBass, QString::number(c.end[1]));
        EXPECT_EQ(x.Lbldrums, QString::number(c.end[2]));
    }
    // Values outside 0 to 5 are refused with false, unlike the 5 in the cases above, which is
    // lowered to fit.
    EXPECT_FALSE(o.setStaffBar(ScoreOptions::Bass, 6));
    EXPECT_FALSE(o.setStaffBar(ScoreOptions::Bass, -1));
}

TEST_F(ScoreOptionsTest, PercussionCountRebuildsTheMarksAndSavesNumDrums)
{
    // Going through 2 first shows that the marks are rebuilt: a list that only grew would keep the
    // mark at index 2 beside the new one at 3.
    o.setStaffBar(ScoreOptions::Percussion, 2);
    o.setStaffBar(ScoreOptions::Percussion, 3);
    ASSERT_EQ(o.ScoreOptChecked.size(), 4u);
    EXPECT_EQ(o.ScoreOptChecked, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(o.ScoreOptValues, (std::vector<int16_t>{0, 0, 0, 0}));
    EXPECT_EQ(GetSetting(ScoreSettingsSection, QStringLiteral("NumDrums"), QString()), QStringLiteral("3"));
    // Zero staves leave both lists empty, without even the spare entry at index 0, yet the setting
    // is still written.
    o.setStaffBar(ScoreOptions::Percussion, 0);
    EXPECT_TRUE(o.ScoreOptChecked.empty());
    EXPECT_TRUE(o.ScoreOptValues.empty());
    EXPECT_EQ(GetSetting(ScoreSettingsSection, QStringLiteral("NumDrums"), QString()), QStringLiteral("0"));
}

TEST_F(ScoreOptionsTest, StaffPositionMarksThePercussionStaffItNames)
{
    o.setStaffBar(ScoreOptions::Bass, 1);     // two melody staves
    o.setStaffBar(ScoreOptions::Percussion, 2);
    // Changing the count marks the last percussion staff, so the marks are wiped before the
    // positions are tried.
    o.ScoreOptChecked.assign(3, false);
    o.setStaffPosition(2);
    EXPECT_EQ(o.ScoreOptChecked, (std::vector<bool>{false, false, false}));
    // Position 3 less the two melody staves is percussion staff 1, hence index 1; index 0 stands
    // for no staff.
    o.setStaffPosition(3);
    EXPECT_EQ(o.ScoreOptChecked, (std::vector<bool>{false, true, false}));
}

TEST_F(ScoreOptionsTest, CheckingNewScoreSelectsStaffPositionOne)
{
    // Unticked first, so that ticking it below is a real change made while position 4 is selected.
    o.setNewScore(false);
    o.setStaffPosition(4);
    o.setNewScore(true);
    EXPECT_EQ(o.staffPosition, 1);
}

TEST_F(ScoreOptionsTest, SliderStepsCapsAndKnobRescaling)
{
    const SliderGeometry vertical{80, 10};
    int bar = 0;
    int total = 4;   // bass and percussion
    auto setTreble = [&](int v) { bar = std::max(1, std::min(v, 5 - total)); };
    // Highest step with four other staves: value 5 lowered to 1, knob / 5.
    const double p = 1180;   // twips: knob 78.67 - 5 -> clamped to 70; s = 16 -> value 5
    const int knob = sliderLeftButton(OptionSlider::Treble, p, vertical, setTreble, [&] { return bar; });
    EXPECT_EQ(bar, 1);
    EXPECT_EQ(knob, 70 / 17);   // v / (s + 1) * knob, s + 1 = 17
    // Above the track: bass gets 0 and the knob stays at 0.
    int bass = 3;
    // The setter stores whatever it is handed, so the 0 comes from sliderLeftButton itself and not
    // from a limit in the bar.
    EXPECT_EQ(sliderLeftButton(OptionSlider::Bass, -200, vertical, [&](int v) { bass = v; }, [&] { return bass; }), 0);
    EXPECT_EQ(bass, 0);
    // Bar width refuses 1 (range 2..20) and keeps 6: knob rescaled by 6.
    int width = 6;
    const SliderGeometry horizontal{100, 2};
    const int k = sliderLeftButton(OptionSlider::Horizontal, 30, horizontal,   // knob 30 / 15 - 1 = 1, s = 0
                                   [&](int v) { if (v >= 2 && v <= 20) width = v; }, [&] { return width; });
    EXPECT_EQ(width, 6);
    EXPECT_EQ(k, 6);
}

TEST_F(ScoreOptionsTest, AnOpenedSongsStavesBecomeTheControls)
{
    // Bars and boxes from before: five treble staves, channels 1..5 down.
    o.setStaffBar(ScoreOptions::Treble, 5);
    for (int i = 0; i < 5; ++i) o.setChannel(i, true);
    o.setClef(3, true);
    o.setNewScore(false);
    o.setStaffPosition(3);
    // With every flag set beforehand, a false one afterwards can only come from a button that was
    // released.
    ChannelActive.fill(vbTrue);
    int notified = 0;
    o.changed = [&] { ++notified; };

    ScoreStaffChoice choice;
    // Indices count from 0: these are channels 2 and 3 for the melody, the latter in bass, and 9
    // and 10 for percussion.
    choice.channels[1] = choice.channels[2] = choice.channels[8] = choice.channels[9] = true;
    choice.bass[2] = true;
    choice.trebleCount = 1;
    choice.bassCount = 1;
    choice.drumCount = 2;
    o.applyStaffChoice(choice);

    // With channels 1 to 5 still down, 9 and 10 would be a sixth and seventh button, so the old
    // ones have to give way first.
    EXPECT_EQ(down(), (std::set<int>{2, 3, 9, 10}));
    for (int c = 0; c < 8; ++c) EXPECT_EQ(o.ChkNotetype[c], c == 2) << c;
    // Had the old treble count of 5 still stood when bass and percussion were set, the limit of
    // five would have cut both to 0.
    EXPECT_EQ(o.staffBars, (std::array<int, 3>{1, 1, 2}));   // no bar gave way
    EXPECT_EQ(o.lblTreb, QStringLiteral("1"));
    EXPECT_EQ(o.LblBass, QStringLiteral("1"));
    EXPECT_EQ(o.Lbldrums, QStringLiteral("2"));
    EXPECT_TRUE(o.Check1);
    EXPECT_EQ(o.staffPosition, 1);
    // The boxes' handlers ran for the boxes that changed: chosen channels
    // active, channels 1, 4 and 5 (down before, cleared now) not; the
    // boxes that stayed up leave their channels as they were.
    for (int c = 0; c < 12; ++c) {
        const bool cleared = c == 0 || c == 3 || c == 4;
        EXPECT_EQ(ChannelActive[c], cleared ? vbFalse : vbTrue) << c;
    }
    EXPECT_GT(notified, 0);
    // The layout reads the same.
    ScoreSettings s;
    o.applyTo(s);
    EXPECT_EQ(s.channelChecked, choice.channels);
    EXPECT_EQ(s.channelBass, choice.bass);
    EXPECT_EQ(s.drumCount, 2);
}
