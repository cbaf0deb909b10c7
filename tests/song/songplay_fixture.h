// The set-up shared by the tests that play a song: a composer view of the
// test's own installed, the play watch started, a window of 40 steps, the
// MIDI port open with nothing sent yet; and notes placed in the song.
#pragma once

#include "test_support.h"

#include "song/composer.h"
#include "song/neighbours.h"
#include "song/songstate.h"

namespace melvora::test {

class SongPlayFixture : public MelvoraTest {
protected:
    // The view the run draws on (the test fixture's own).
    virtual FakeComposerView& playView() = 0;

    void SetUp() override
    {
        MelvoraTest::SetUp();
        installView(&playView());
        form1().PlayWatch = StopWatchNew();
        form1().StepSpan = 39;
        form1().HalfStepSpan = 20;
        form1().LastStep = 39;
        midiOutOpen(&hMidiOut, 0);
        midi().clear();
    }

    // A note struck at `step` and held for `held` more steps.
    static void note(int c, int step, int row, int held = 0, int instrument = 0)
    {
        NoteArray(c, step) = row;
        NoteInstArray(c, step) = instrument;
        for (int i = 1; i <= held; ++i) {
            NoteArray(c, step + i) = 1000 + row;
            NoteInstArray(c, step + i) = instrument;
        }
        ChannelInUse[static_cast<size_t>(c)] = -1;
    }
};

} // namespace melvora::test
