// The demo note routines: fixed input on the composer's grids and the
// instrument choice, performed through the windows' own handlers. They absorb
// no failure: a missing composer or a failing call ends the routine and the
// calling step skips it.
#include "composer/composerwindow.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessonstep.h"
#include "tutorial/tutorialops.h"

#include <algorithm>
#include <stdexcept>

namespace melvora {

namespace {

ComposerWindow& requireComposer()
{
    ComposerWindow* w = composerForm();
    if (!w) throw std::runtime_error("the composer window is not loaded");
    return *w;
}

// Each statement fetches the composer afresh: it may go while a routine waits.
// What the instrument routines share: the instrument picker (`hint` says on
// the tutorial's hint line what it waits for), the chosen melody instrument
// sent to the active channel and shown in the setup window, then after the
// caller's own part (`between`) the composer's instrument box and the choice
// given to steps 0..35 of the active channel.
void chooseAndApply(const QString& hint, const std::function<void()>& between)
{
    requireComposer();
    showPickerModal(hint);
    if (Instrument1 > 127) {
        MsgBox(QStringLiteral("This is a percussion instrument"));
        return;
    }
    if (!InstrumentName.isEmpty()) {
        sendProgramChange(ActiveChannel, Instrument1);
        frmsetup().setLblInst1(InstrumentName);
    }
    between();
    requireComposer().Combo1_Click();
    requireComposer().Text5->setText(melodyInstrumentName());
    applyPickerToSteps(35);
}

} // namespace

void WizardWindow::Drawnotes1()
{
    requireComposer().setBeatboxHeight(12);
    requireComposer().Form_Resize();
    requireComposer().Cmd2_Click(1);
    pause1();
    BusyPointer busy;
    const auto& notes = demoMelodyPoints();
    for (int n = 0; n < 9; ++n) {
        const QPointF at = notes[static_cast<size_t>(n)];
        requireComposer().MusicBox_MouseDown(MouseButton::Left, ShiftKey::None, at.x(), at.y());
        YieldIfInput();
        requireComposer().MusicBox_MouseUp(MouseButton::Left, ShiftKey::None, at.x(), at.y());
        if (n == 3) pause1();
        else YieldIfInput();
    }
}

void WizardWindow::InstRoutine1()
{
    FrmSetupWindow& setup = frmsetup();
    showOwnedBy(setup, this);
    placeForLesson(&setup);
    pause1();
    setup.Lmnu_Click(SetupPage::Channels);
    pause1();
    chooseAndApply(PickerWaitHint, [this, &setup] {
        pause1();
        setup.hide();
    });
}

void WizardWindow::InstRoutine2()
{
    frmsetup().hide();
    requireComposer().Lb1_Click(19);
    pause1();
    // The percussion lesson's routine: it waits for a percussion sound.
    chooseAndApply(PercussionPickerWaitHint, [this] { pause1(); });
}

} // namespace melvora
