// Playing keys: single notes, chords struck at once and strummed, releases
// that stop exactly what their press sounded, modes, shift and panic.
#include "synth_test_support.h"

#include "platform/clock.h"

namespace melvora {
namespace {

using test::KeyboardTest;

// The note is 36 plus the key's index plus the shift, and button b shifts by (b - 2) * 12
// semitones: button 5 with key 43 gives 36 + 43 + 36 = 115, hex 73. Reading sent() also empties
// the log, so each round sees just its own press and release.
TEST_F(KeyboardTest, MouseKeysSoundTheirShiftedNote)
{
    struct Case { int shiftButton; int key; const char* on; const char* off; };
    const Case cases[] = {
        {2, 0, "90 24 64", "80 24 00"},    // no shift: key 0 = note 36
        {2, 43, "90 4F 64", "80 4F 00"},   // key 43 = note 79
        {5, 43, "90 73 64", "80 73 00"},   // button "3": 79 + 36 = 115
        {0, 0, "90 0C 64", "80 0C 00"},    // button "-2": 36 - 24 = 12
    };
    for (const Case& c : cases) {
        engine.Option5_Click(c.shiftButton);
        engine.CmdKey_MouseDown(c.key, 1, 0, 0, 0);
        EXPECT_TRUE(shown.held[size_t(c.key)]);
        engine.CmdKey_MouseUp(c.key, 1, 0, 0, 0);
        EXPECT_FALSE(shown.held[size_t(c.key)]);
        EXPECT_EQ(sent(), (QStringList{c.on, c.off})) << c.key;
    }
    // This relies on the last row of the table having pressed button 0; a row added after it with
    // another button changes the caption expected here.
    EXPECT_EQ(shown.LblOctave, " Octave Shift -2");
    engine.Option5_Click(5);
    EXPECT_EQ(shown.LblOctave, " Octave Shift 3");
}

TEST_F(KeyboardTest, RightButtonPlaysNothingAndMousePlaysSingleNotesInEveryMode)
{
    // Button 2 is the right one. The key must not light either, since a lit key would suggest a
    // note waiting for its release.
    engine.CmdKey_MouseDown(3, 2, 0, 0, 0);
    EXPECT_FALSE(shown.held[3]);
    engine.CmdKey_MouseUp(3, 2, 0, 0, 0);
    EXPECT_TRUE(sent().isEmpty());

    // Chord mode and a major chord are both set, yet the mouse path still strikes the root alone.
    engine.Check8_Click(true);
    engine.setChordType("1");
    engine.CmdKey_MouseDown(0, 1, 0, 0, 0);
    engine.CmdKey_MouseUp(0, 1, 0, 0, 0);
    EXPECT_EQ(sent(), (QStringList{"90 24 64", "80 24 00"}));
}

TEST_F(KeyboardTest, AMousePressSoundsBeforeAnyWaitingReleaseRuns)
{
    // A release already waiting when the press is handled runs after it.
    vclock().at(vclock().now(), [this] { engine.CmdKey_MouseUp(0, 1, 0, 0, 0); });
    // If the press let waiting events run before it sent its note, the release would come first,
    // find nothing to stop, and leave the note sounding.
    engine.CmdKey_MouseDown(0, 1, 0, 0, 0);
    vclock().advance(0);
    EXPECT_EQ(sent(), (QStringList{"90 24 64", "80 24 00"}));
}

TEST_F(KeyboardTest, AlwaysPolynotesChordStruckAtOnceAndReleased)
{
    engine.Check8_Click(true);
    engine.setChordType("1");
    engine.NoteDown3(0);
    // Type 1 adds 0, 4, 7 and 12 to the root, so key 0 gives 36, 40, 43 and 48. All carry time 0
    // because nothing has moved the virtual clock.
    EXPECT_EQ(timedNotes(), (QStringList{"90 24 64 @0", "90 28 64 @0", "90 2B 64 @0", "90 30 64 @0"}));
    for (int k : {0, 4, 7, 12}) EXPECT_TRUE(shown.held[size_t(k)]) << k;
    EXPECT_EQ(shown.Text7, "91");   // 127 - 36
    int key = 0;
    engine.ReleaseNote(key);
    EXPECT_EQ(sent(), (QStringList{"80 24 00", "80 28 00", "80 2B 00", "80 30 00"}));
    EXPECT_EQ(shown.heldCount(), 0);
}

TEST_F(KeyboardTest, ChordTableStruckAtOnce)
{
    // Types that are zero, empty or not a number fall back to the root alone. The notes are listed
    // in the order they are struck, and the releases follow that same order.
    struct Case { const char* type; QStringList notes; };
    const Case cases[] = {
        {"0", {"24"}},
        {"", {"24"}},
        {"x", {"24"}},
        {"2", {"24", "27", "2B", "30"}},
        {"3", {"24", "28", "2B", "2F"}},
        {"4", {"24", "27", "2B", "2E"}},
        {"5", {"24", "27", "2A", "2E"}},
        {"6", {"24", "27", "2A", "2D"}},
        {"7", {"24", "28", "2B", "2E"}},
        {"8", {"24", "24", "28", "2B", "2F", "32"}},   // the root again with four tones
        {"9", {"24", "24", "27", "2B", "2E", "32"}},
        {"10", {"24", "30"}},
    };
    engine.Check8_Click(true);
    for (const Case& c : cases) {
        engine.setChordType(c.type);
        engine.NoteDown3(0);
        int key = 0;
        engine.ReleaseNote(key);
        QStringList ons, offs;
        for (const QString& n : c.notes) {
            ons << "90 " + n + " 64";
            offs << "80 " + n + " 00";
        }
        // Where the root is struck twice, as in types 8 and 9, it must also be stopped twice:
        // there is one note-off for each note-on, not one for each pitch.
        EXPECT_EQ(sent(), ons + offs) << c.type;
    }
}

TEST_F(KeyboardTest, StrumsRunFromTheTopDownToTheRootAtTheirDelay)
{
    struct Case { const char* type; const char* delay; QStringList notes; };
    // The root sounds at once, then the tones follow from the top down, ending with the root
    // again. A delay unit is 10 ms, so delay 3 puts the tones after the top one at 30, 60 and 90
    // ms.
    const Case cases[] = {
        {"1", "1", {"90 24 64 @0", "90 30 64 @0", "90 2B 64 @10", "90 28 64 @20", "90 24 64 @30"}},
        {"4", "3", {"90 24 64 @0", "90 2E 64 @0", "90 2B 64 @30", "90 27 64 @60", "90 24 64 @90"}},
        {"10", "11", {"90 24 64 @0", "90 30 64 @0", "90 24 64 @110"}},
        // A ninth chord strums all five of its tones.
        {"8", "1", {"90 24 64 @0", "90 32 64 @0", "90 2F 64 @10", "90 2B 64 @20", "90 28 64 @30",
                    "90 24 64 @40"}},
    };
    engine.Check8_Click(true);
    engine.setStrum(true);
    for (const Case& c : cases) {
        midi().clear();
        // The clock runs on from case to case, so the times in the table are offsets from this
        // moment.
        const double start = vclock().now();
        engine.setChordType(c.type);
        engine.setStrumDelay(c.delay);
        engine.NoteDown3(0);
        // 0.2 s outlasts the longest strum here, whose last tone is due at 110 ms.
        WaitUntil(start + 0.2);
        QStringList expected;
        for (const QString& n : c.notes) {
            const int at = n.section('@', 1).toInt() + qRound(start * 1000);
            expected << n.section('@', 0, 0) + "@" + QString::number(at);
        }
        EXPECT_EQ(timedNotes(), expected) << c.type;
        int key = 0;
        engine.ReleaseNote(key);
        // Every note-on is paired with its note-off.
        EXPECT_EQ(midi().messages().size(), size_t(c.notes.size())) << c.type;
        EXPECT_EQ(engine.pendingStrumTones(), 0);
    }
}

TEST_F(KeyboardTest, ReleaseDuringAStrumStopsWhatSoundedAndCancelsTheRest)
{
    engine.Check8_Click(true);
    engine.setStrum(true);
    engine.setChordType("1");
    engine.setStrumDelay("5");   // 50 ms
    engine.NoteDown3(0);
    vclock().advance(0.06);      // root, octave, fifth have sounded
    int key = 0;
    engine.ReleaseNote(key);
    // The remaining tones were due at 100 and 150 ms. Waiting well past them shows that the
    // release cancelled them and did not merely come before them.
    WaitUntil(vclock().now() + 0.5);
    EXPECT_EQ(sent(), (QStringList{"90 24 64", "90 30 64", "90 2B 64", "80 24 00", "80 30 00", "80 2B 00"}));
}

TEST_F(KeyboardTest, SpacebarModePlaysChordsStrummedOnlyWhileSpaceIsHeld)
{
    engine.Check2_Click(true);
    engine.setChordType("1");
    engine.setStrumDelay("1");
    // Space up: the root alone.
    engine.NoteDown3(0);
    int key = 0;
    engine.ReleaseNote(key);
    EXPECT_EQ(sent(), (QStringList{"90 24 64", "80 24 00"}));

    engine.Form_KeyDown(test::pcKey(Qt::Key_Space, " ", 57));
    EXPECT_EQ(shown.Label5, "32");
    engine.Form_KeyDown(test::pcKey(Qt::Key_Z, "z", 44));   // key 0, strummed although "Strum" is off
    WaitUntil(vclock().now() + 0.1);
    EXPECT_EQ(sent(), (QStringList{"90 24 64", "90 30 64", "90 2B 64", "90 28 64", "90 24 64"}));
    // Space goes up before the note key on purpose: the key's release must still stop all five
    // notes, though the mode would now play the root alone.
    engine.Form_KeyUp(test::pcKey(Qt::Key_Space, " ", 57));
    EXPECT_EQ(shown.Label5, "0");
    engine.Form_KeyUp(test::pcKey(Qt::Key_Z, "z", 44));
    EXPECT_EQ(sent(), (QStringList{"80 24 00", "80 30 00", "80 2B 00", "80 28 00", "80 24 00"}));
}

TEST_F(KeyboardTest, ReleaseStopsThePressedNotesWhateverChangedMeanwhile)
{
    engine.Check8_Click(true);
    engine.setChordType("1");
    engine.NoteDown3(5);   // F: 41, 45, 48, 53
    sent();
    // Shift, chord type, mode and channel all change while the key is down. The release has to use
    // the notes and channel remembered from the press, since working them out again would stop
    // other notes and leave these sounding.
    engine.Option5_Click(5);      // shift +36
    engine.setChordType("9");
    engine.Check10_Click(true);
    SynthChannel = 3;
    int key = 5;
    engine.ReleaseNote(key);
    EXPECT_EQ(sent(), (QStringList{"80 29 00", "80 2D 00", "80 30 00", "80 35 00"}));
}

TEST_F(KeyboardTest, NotesBeyondTheMidiRangeAreSkipped)
{
    engine.Option5_Click(5);   // +36: key 43 = 115, its ninth 129
    engine.Check8_Click(true);
    engine.setChordType("8");
    // The tones are 115, 115, 119, 122, 126 and 129. Only the last exceeds 127, so five are struck
    // and the same five are stopped.
    engine.NoteDown3(43);
    int key = 43;
    engine.ReleaseNote(key);
    EXPECT_EQ(sent(), (QStringList{"90 73 64", "90 73 64", "90 77 64", "90 7A 64", "90 7E 64", "80 73 00",
                                   "80 73 00", "80 77 00", "80 7A 00", "80 7E 00"}));

    engine.Option5_Click(0);   // -24: key 0 = 12
    engine.setOctaveShift(-40);   // key 0 = -4: nothing
    engine.CmdKey_MouseDown(0, 1, 0, 0, 0);
    engine.CmdKey_MouseUp(0, 1, 0, 0, 0);
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(KeyboardTest, AHeldKeyIsNotStruckAgainUntilReleased)
{
    engine.NoteDown3(5);
    // A second key pressed and released in between shows that key 5 is remembered as held in its
    // own right, not just as the latest key pressed.
    engine.NoteDown3(7);
    int seven = 7;
    engine.ReleaseNote(seven);
    sent();
    engine.NoteDown3(5);   // still held
    EXPECT_TRUE(sent().isEmpty());
    int five = 5;
    engine.ReleaseNote(five);
    engine.NoteDown3(5);
    EXPECT_EQ(sent(), (QStringList{"80 29 00", "90 29 64"}));
    // Keys run from 0 to 43, so 44 is the first index past the end.
    engine.NoteDown3(44);   // no key
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(KeyboardTest, KeyColoursFollowWhatIsReallyHeld)
{
    engine.Check8_Click(true);
    engine.setChordType("1");
    engine.NoteDown3(0);   // lights 0, 4, 7, 12
    engine.NoteDown3(3);   // lights 3, 7, 10, 15
    int key = 0;
    engine.ReleaseNote(key);
    // Key 7 belongs to both chords and stays lit until the last chord holding it is released; the
    // first release darkens just 0, 4 and 12.
    for (int k : {3, 7, 10, 15}) EXPECT_TRUE(shown.held[size_t(k)]) << k;
    for (int k : {0, 4, 12}) EXPECT_FALSE(shown.held[size_t(k)]) << k;
    // A chord tone above the last key sounds, without a key to light.
    midi().clear();
    engine.NoteDown3(39);   // 39 + 4 = 43; the fifth and octave have no key
    EXPECT_TRUE(shown.held[39]);
    EXPECT_TRUE(shown.held[43]);
    EXPECT_EQ(midi().messages().size(), 4u);
}

TEST_F(KeyboardTest, ModeSwitchesAreExclusive)
{
    engine.Check2_Click(true);
    EXPECT_EQ(shown.modes, (std::array<bool, 3>{false, true, false}));
    engine.Check8_Click(true);
    EXPECT_EQ(shown.modes, (std::array<bool, 3>{false, false, true}));
    // Switching off the active mode does not bring another one back, and the chord type set below
    // is then ignored.
    engine.Check8_Click(false);   // none checked: single notes
    EXPECT_EQ(shown.modes, (std::array<bool, 3>{false, false, false}));
    engine.setChordType("1");
    engine.NoteDown3(0);
    EXPECT_EQ(sent(), (QStringList{"90 24 64"}));
    EXPECT_EQ(KeyboardEngine::OptOctToolTip(0), "Single Note");
    EXPECT_EQ(KeyboardEngine::OptOctToolTip(7), "Octave");
    EXPECT_EQ(KeyboardEngine::OptOctToolTip(8), "");
}

TEST_F(KeyboardTest, PanicSurfacesResetTheDeviceAndTheKeys)
{
    struct Case { void (KeyboardEngine::*move)(); uint32_t colour; };
    const Case cases[] = {
        {&KeyboardEngine::Label4_MouseMove, 0xFFFF80},
        {&KeyboardEngine::Image1_MouseMove, 0x8000000F},
        {&KeyboardEngine::Picture1_MouseMove, 0x8000000F},
    };
    engine.Check8_Click(true);
    engine.setStrum(true);
    engine.setChordType("1");
    for (const Case& c : cases) {
        engine.NoteDown3(0);
        // Emptying the log after the strike leaves just what the pointer move causes, so the reset
        // count is 1 in each round.
        midi().clear();
        (engine.*c.move)();
        EXPECT_EQ(resets(), 1);
        EXPECT_EQ(shown.panicColour, c.colour);
        EXPECT_EQ(shown.heldCount(), 0);
        // The strum's remaining tones do not start again after the reset.
        WaitUntil(vclock().now() + 0.1);
        // The reset alone silences the notes: no separate note-offs are sent, either by the move
        // or later.
        EXPECT_TRUE(midi().messages().empty());
        int key = 0;
        engine.ReleaseNote(key);
        midi().clear();
    }
}

TEST_F(KeyboardTest, StrumTonesOfADestroyedEngineNeverSound)
{
    {
        // This engine lives only inside the inner block, while its strum tones wait on the clock
        // that outlives it. Its destruction must cancel them, or they would run on an object that
        // is gone.
        KeyboardEngine other;
        other.Check8_Click(true);
        other.setStrum(true);
        other.setChordType("1");
        other.NoteDown3(0);
    }
    // Drops the notes struck at once and whatever the destruction sent, so anything logged from
    // here on could only be a late strum tone.
    midi().clear();
    WaitUntil(vclock().now() + 0.1);
    EXPECT_TRUE(midi().messages().empty());
}

} // namespace
} // namespace melvora
