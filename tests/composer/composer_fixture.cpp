/*
 * Brings shared global state to a known start before each composer test and closes the windows
 * afterwards. SetUp runs the base class first and TearDown runs it last, so the resets and closes
 * happen inside its lifetime. The prepared-play fixture adds a short song, a real clock and a gate
 * that blocks the device's preparation until released.
 */
#include "composer_fixture.h"

#include "composer/channelpanel.h"
#include "composer/commands.h"
#include "composer/composerstate.h"
#include "composer/dispatch.h"
#include "framework/framework.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"

#include <QApplication>
#include <QMenu>

namespace melvora::test {

void ComposerFixture::SetUp()
{
    MelvoraTest::SetUp();
    resetComposerState();
    resetFrameworkState();
    resetComposerDispatch();
    savedRunner_ = MenuHolder::popupRunner();
    // The lambda captures this fixture, so TearDown must put the saved runner back before the
    // fixture is destroyed.
    MenuHolder::popupRunner() = [this](QMenu* m) { shown.push_back(m->objectName()); };
}

void ComposerFixture::TearDown()
{
    MenuHolder::popupRunner() = savedRunner_;
    setContextHelpHandler(nullptr);
    setComposerCommands(nullptr);
    unloadFrmmenu();
    delete composerForm();
    w = nullptr;
    if (isFrmsetupLoaded()) unloadFrmsetup();
    if (isFrmInstLoaded()) unloadFrmInst();
    if (frminfoLoaded()) unloadFrminfo();
    delete openerF();
    resetComposerDispatch();
    MelvoraTest::TearDown();
}

ComposerWindow& ComposerFixture::load()
{
    w = &loadComposerWindow();
    return *w;
}

ComposerWindow& ComposerFixture::loadAndShow(QSize size)
{
    load();
    w->Show();
    // The default QSize is invalid, which leaves the window at the size it loaded with.
    if (size.isValid()) w->resize(size);
    QApplication::processEvents();
    if (size.isValid()) w->Form_Resize();
    return *w;
}

void ComposerFixture::wait(double seconds)
{
    vclock().advance(seconds);
    QApplication::processEvents();
}

void PreparedPlayFixture::SetUp()
{
    ComposerFixture::SetUp();
    loadAndShow();
    if (!hMidiOut) midiOutOpen(&hMidiOut, 0);
    for (int s = 0; s < 8; ++s) {
        NoteArray(0, s) = 60;
        NoteInstArray(0, s) = 40;
    }
    ChannelInUse[0] = -1;
    Tempo = 400;   // 37.5 ms a step
    setClock(std::make_unique<MonotonicClock>());
    midi().setPrepareHooks(gate.hook());
    midi().clear();
}

void PreparedPlayFixture::TearDown()
{
    // Release comes first, or a held hook would block the wait below. With no entries nothing
    // would ever signal a return, so the wait is skipped.
    gate.release();
    if (gate.entries() > 0) {
        EXPECT_TRUE(gate.waitReturned());
    }
    ComposerFixture::TearDown();
}

double PreparedPlayFixture::firstNoteOn()
{
    // The status is the low byte and the velocity bits 16 to 22: 0x403C90 is note 60 at velocity
    // 64. Velocity 0 means note-off in MIDI, so it is passed over.
    for (const MidiEvent& e : midi().events())
        if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90 && ((e.msg >> 16) & 0x7F) > 0) return e.time;
    return -1;
}

} // namespace melvora::test
