// Note sounding: velocities, per-note controllers, chord tones, strum timing,
// percussion on MIDI channel 9 and the release of chord tones.
#include "test_support.h"

#include "song/composer.h"
#include "song/notesound.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <QString>
#include <QStringList>
#include <set>

namespace melvora {
namespace {

using test::hex;

class NoteSoundTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        midiOutOpen(&hMidiOut, 0);
        midi().clear();
    }
    QStringList sent()
    {
        QStringList out;
        for (uint32_t m : midi().messages()) out << hex(m);
        return out;
    }
    // Note-on messages only.
    QStringList noteOns()
    {
        QStringList out;
        for (uint32_t m : midi().messages())
            if ((m & 0xF0) == 0x90) out << hex(m);
        return out;
    }
    std::vector<double> noteOnTimes()
    {
        std::vector<double> t;
        for (const auto& e : midi().events())
            if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) t.push_back(e.time);
        return t;
    }
};

TEST_F(NoteSoundTest, PolynoteSoundsRootAndChordTonesWithScaledVelocities)
{
    // Row 67 = key 60, velocity 100, chord type 1 (major: +4 +7 +12).
    NoteVolArray(0, 1) = 100;
    PolyArray(1, 0) = 1;
    form1().PlayStep = 0;
    form1().Startnote(67, 0);
    EXPECT_EQ(sent(), QStringList({"B0 01 00", "B0 0A 40", "B0 5B 00", "B0 5D 00",
                                   "90 3C 50", "90 40 40", "90 43 40", "90 48 40"}));
    EXPECT_EQ(ChannelVolume[0], 127);
}

TEST_F(NoteSoundTest, ChordShapesVelocitiesAndKeyRange)
{
    struct Case {
        const char* what;
        int row, poly, chordBox;
        QStringList noteOns;
    } cases[] = {
        {"octave below only", 67, 6, 0, {"90 3C 66", "90 30 52"}},
        {"single note, chord box checked", 67, 0, 1, {"90 3C 66"}},
        {"chord tones above key 127 dropped", 7, 1, 0, {"90 78 66", "90 7C 52", "90 7F 52"}},
        {"octave below key 0 dropped", 122, 6, 0, {"90 05 66"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        midi().clear();
        PolyArray(1, 0) = c.poly;
        frmsetupValues().setChValue(0, c.chordBox);
        form1().PlayStep = 0;
        form1().Startnote(c.row, 0);
        EXPECT_EQ(noteOns(), c.noteOns);
        form1().SoundingChordKeys[0].clear();
    }
}

TEST_F(NoteSoundTest, StrummedChordWaitsBetweenTonesWithoutDelayingAnythingElse)
{
    PolyArray(1, 0) = 1;
    frmsetupValues().setChkstrumValue(0, 1);
    vclock().advance(1.0);
    form1().PlayStep = 0;
    form1().Startnote(67, 0);
    const auto t = noteOnTimes();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_NEAR(t[0], 1.000, 1e-9);
    EXPECT_NEAR(t[1], 1.045, 1e-9);
    EXPECT_NEAR(t[2], 1.080, 1e-9);
    EXPECT_NEAR(t[3], 1.115, 1e-9);
    EXPECT_NEAR(vclock().now(), 1.115, 1e-9);   // nothing after the last tone
}

TEST_F(NoteSoundTest, PercussionHitGoesToChannel9WithChannel9Controllers)
{
    form1().ChangeInstrument(131, 10);
    midi().clear();
    NoteVolArray(10, 6) = 90;
    NotePanArray(9, 6) = 20;
    NotePanArray(10, 6) = 100;   // the percussion channel's own values are not used
    PolyArray(11, 5) = 1;        // a polynote on a percussion channel sounds no chord
    form1().PlayStep = 5;
    form1().Startnote(0, 10);
    EXPECT_EQ(sent(), QStringList({"B9 01 00", "B9 0A 14", "B9 5B 00", "B9 5D 00", "99 26 5A"}));
    form1().PlayChannel = 10;
    midi().clear();
    form1().StopNote(0);
    EXPECT_EQ(sent(), QStringList({"89 26 00"}));
}

TEST_F(NoteSoundTest, NoteOnTheLastStepSendsNoControllersAndKeepsVelocity)
{
    ChannelVolume[0] = 77;
    form1().PlayStep = NumNotes;
    form1().Startnote(67, 0);
    EXPECT_EQ(sent(), QStringList({"90 3C 4D"}));
}

TEST_F(NoteSoundTest, StopNoteReleasesTheChordTonesThatSoundedEvenAfterIntervalsChanged)
{
    PolyArray(1, 3) = 1;
    form1().PlayStep = 3;
    form1().Startnote(67, 0);
    // Another chord is chosen meanwhile and the note is stopped three steps
    // later, where neither that step nor the one before holds a polynote.
    ChordInterval1 = 3; ChordInterval2 = 6; ChordInterval3 = 10;
    midi().clear();
    form1().PlayChannel = 0;
    form1().PlayStep = 6;
    form1().StopNote(67);
    EXPECT_EQ(sent(), QStringList({"80 3C 00", "80 40 00", "80 43 00", "80 48 00"}));
    // Released once: a second stop sends only the root's note-off.
    midi().clear();
    form1().StopNote(67);
    EXPECT_EQ(sent(), QStringList({"80 3C 00"}));
}

TEST_F(NoteSoundTest, StopNoteOfAnUnrecordedNoteUsesTheIntervalsAsTheyStand)
{
    // Chord box checked on a single note: three chord note-offs anyway.
    frmsetupValues().setChValue(2, 1);
    ChordInterval1 = 4; ChordInterval2 = -1; ChordInterval3 = 12;
    form1().PlayChannel = 2;
    form1().PlayStep = 0;
    form1().StopNote(67);
    EXPECT_EQ(sent(), QStringList({"82 3C 00", "82 40 00", "82 3B 00", "82 48 00"}));
    // A channel above 7 never gets chord note-offs.
    midi().clear();
    PolyArray(12, 0) = 1;
    form1().PlayChannel = 11;
    form1().StopNote(67);
    EXPECT_EQ(sent(), QStringList({"8B 3C 00"}));
}

TEST_F(NoteSoundTest, PressAndReleaseOnTheGrid)
{
    // The press sounds the chord with the intervals as they stand, at 0.85
    // then 0.65 of the velocity the caller loaded.
    form1().FirstStep = 10;
    form1().MouseColumn = 2;
    PolyArray(1, 12) = 3;
    ChordInterval1 = 4; ChordInterval2 = 7; ChordInterval3 = 0;
    form1().PlayChannel = 0;
    ChannelVolume[0] = 127;
    form1().StartNoteBtnDn(67);
    EXPECT_EQ(noteOns(), QStringList({"90 3C 6C", "90 40 46", "90 43 46"}));
    EXPECT_EQ(ChannelVolume[0], 127);
    midi().clear();
    form1().StopNoteBtnUp(67);
    EXPECT_EQ(sent(), QStringList({"80 3C 00", "80 40 00", "80 43 00"}));
}

TEST_F(NoteSoundTest, ReleaseDuringAStrumLeavesNoToneSounding)
{
    // The strum waits let the event loop run, so the mouse release can come
    // in before the last chord tone of the press has sounded.
    const struct { const char* what; double releaseAfter; int tonesOn; } cases[] = {
        {"before the first chord tone", 0.010, 0},
        {"after the first chord tone", 0.060, 1},
        {"after the second chord tone", 0.090, 2},
        {"after the whole chord", 0.500, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        midi().clear();
        form1().FirstStep = 0;
        form1().MouseColumn = 0;
        PolyArray(1, 0) = 1;
        ChordInterval1 = 4; ChordInterval2 = 7; ChordInterval3 = 12;
        frmsetupValues().setChkstrumValue(0, 1);
        form1().PlayChannel = 0;
        ChannelVolume[0] = 127;
        vclock().at(vclock().now() + c.releaseAfter, [] { form1().StopNoteBtnUp(67); });
        form1().StartNoteBtnDn(67);
        vclock().advance(1.0);   // the release, when it comes after the press
        std::set<uint32_t> sounding;
        for (uint32_t m : midi().messages()) {
            const uint32_t key = (m >> 8) & 0x7F;
            if ((m & 0xF0) == 0x90) sounding.insert(key);
            if ((m & 0xF0) == 0x80) sounding.erase(key);
        }
        EXPECT_TRUE(sounding.empty()) << sounding.size() << " keys still sounding";
        EXPECT_EQ(noteOns().size(), static_cast<qsizetype>(1 + c.tonesOn));
    }
}

TEST_F(NoteSoundTest, StopNoteAtSkipsRowZeroHiddenAndUnusedChannels)
{
    form1().FirstStep = 0;
    form1().SoundColumn = 4;
    for (int c : {0, 1, 2, 3}) ChannelInUse[static_cast<size_t>(c)] = -1;
    NoteArray(0, 4) = 1067;   // held: row 67
    NoteArray(1, 4) = 0;      // row 0: passed over
    NoteArray(2, 4) = 50;     // hidden channel
    TrackHidden[2] = -1;
    NoteArray(4, 4) = 60;     // channel not in use
    NoteInstArray(0, 4) = 24;
    form1().StopNoteAt();
    EXPECT_EQ(sent(), QStringList({"B0 00 00", "B0 20 00", "C0 18 00", "80 3C 00"}));
}

} // namespace
} // namespace melvora
