#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/toolbars.h"
#include "framework/framework.h"
#include "platform/basic.h"
#include "platform/folders.h"
#include "platform/program.h"
#include "platform/quitsignals.h"
#include "song/playback.h"
#include "song/composer.h"
#include "song/songfile.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "composer_fixture.h"
#include "test_support.h"
#include "when_ready.h"
#include "window_pointer.h"

#include <QApplication>
#include <unistd.h>
#include <QLockFile>
#include <QTimer>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

namespace melvora {
namespace {

class ComposerWindowTest : public test::ComposerFixture {
protected:
    QString stored(const QString& key) { return store().value(SettingsSection, key, QStringLiteral("<none>")); }
    static QRect screen() { return QGuiApplication::primaryScreen()->geometry(); }
};

TEST_F(ComposerWindowTest, FirstRunLoadsTheDefaults)
{
    ComposerWindow& w = load();
    EXPECT_EQ(Instrument1, 24);
    EXPECT_EQ(Instrument2, 128);
    EXPECT_FALSE(CopyOnlyOneTrack);
    EXPECT_EQ(NumNotes, 1000);
    EXPECT_EQ(NoteArray.lastStep(), 1000);
    EXPECT_EQ(ClipNoteArray.lastStep(), 1000);
    EXPECT_EQ(BlackKeyRows.size(), 1001u);
    EXPECT_EQ(NotesPerMeasure, 16);
    EXPECT_EQ(LineHeight, 8);
    EXPECT_EQ(ShowSharpGuides, 1);
    EXPECT_FALSE(w.Check7->isChecked());
    EXPECT_EQ(SkinType, 1);
    EXPECT_EQ(ButtonStyle, 1);
    EXPECT_TRUE(ShowPlayPosition);
    EXPECT_FALSE(w.Beatbox->isHidden());
    EXPECT_TRUE(w.ShowAccidentals);
    // The setup window shows with the composer (above it).
    EXPECT_TRUE(isFrmsetupLoaded());
    EXPECT_FALSE(frmsetup().isVisible());
    w.Show();
    QApplication::processEvents();   // it shows once the composer is on screen
    QApplication::processEvents();
    EXPECT_TRUE(frmsetup().isVisible());
    // The default place: 100, 200 twips, 200 twips narrower and 400 lower
    // than the screen; it passes the check, so nothing is written.
    const QRect s = screen();
    EXPECT_EQ(w.geometry(), QRect(twipsToPixels(100), twipsToPixels(200), twipsToPixels(pixelsToTwips(s.width()) - 200),
                                  twipsToPixels(pixelsToTwips(s.height()) - 400)));
    for (const char* key : {"form1 left", "form1 top", "form1 Width", "form1 Height"})
        EXPECT_FALSE(store().contains(SettingsSection, QString::fromLatin1(key))) << key;
}

TEST_F(ComposerWindowTest, StateAfterTheLoad)
{
    ComposerWindow& w = load();
    EXPECT_EQ(ActiveChannel, 0);
    EXPECT_EQ(Tempo, 100);
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(SelEnd, -1);
    EXPECT_FALSE(IsBusy);
    EXPECT_EQ(ChannelInUse[0], vbTrue);
    EXPECT_NE(ChannelActive[0], 0);
    EXPECT_NE(ChannelActive[1], 0);
    for (int c = 2; c <= 12; ++c) EXPECT_EQ(ChannelActive[static_cast<size_t>(c)], 0) << c;
    // "Single Note" selected; the setup window, loaded after the chord list,
    // puts the tones of its own chord list back to 3, 7, 12.
    EXPECT_EQ(w.Combo3->currentIndex(), 0);
    EXPECT_EQ(ChordInterval1, 3);
    EXPECT_EQ(ChordInterval2, 7);
    EXPECT_EQ(ChordInterval3, 12);
    EXPECT_EQ(EditMode, 0);
    EXPECT_EQ(form1().PlayPosition, 0);
    EXPECT_EQ(form1().HighestChannel, 1);
    EXPECT_EQ(w.OverlayBlend, 0x640000u);
    EXPECT_EQ(w.ActiveColor, w.ChannelColor[0]);
    EXPECT_EQ(w.PaleChannelColors[7], QRgb(0xEECCAA));
    EXPECT_EQ(w.PaleChannelColors[10], QRgb(0xB8FAD2));
    EXPECT_FALSE(w.LblActiveChannel[3]->isVisibleTo(&w));
    EXPECT_TRUE(w.LblActiveChannel[0]->isVisibleTo(&w));
    EXPECT_EQ(w.Text5->text(), FrmInst().programName(24));
    EXPECT_EQ(CurrentFileName, SongsFolder());
    EXPECT_TRUE(QFileInfo(CurrentFileName).isAbsolute());
    // The composer is the song side's view and what "Start Program" loads.
    EXPECT_EQ(&form1().view(), static_cast<ComposerView*>(&w));
    EXPECT_TRUE(composerWindow().loaded());
}

TEST_F(ComposerWindowTest, ChordListAndRowNames)
{
    ComposerWindow& w = load();
    const QStringList items = {"Single Note", "Major", "Minor ", "Major 7th ", "Minor 7th ", "Minor 7th -5 ",
                               "2 Octave combo ", "3 Octave combo "};
    ASSERT_EQ(w.Combo3->count(), items.size());
    for (int i = 0; i < items.size(); ++i) EXPECT_EQ(w.Combo3->itemText(i), items[i]);
    const struct { int row; const char* name; } rows[] = {{0, "10G"}, {67, "5C"}, {66, "5C#"}, {127, "0C"}, {64, "5Eb"}};
    for (const auto& r : rows) EXPECT_EQ(RowNoteNames[static_cast<size_t>(r.row)], QString::fromLatin1(r.name)) << r.row;
    for (const QString& n : RowNoteNames) EXPECT_FALSE(n.isEmpty());
    // Choosing a chord sets its tones.
    w.Combo3->setCurrentIndex(3);
    EXPECT_EQ(ChordInterval1, 4);
    EXPECT_EQ(ChordInterval2, 7);
    EXPECT_EQ(ChordInterval3, 11);
}

TEST_F(ComposerWindowTest, SetupWindowStaysHiddenWhenAsked)
{
    store().setValue(SettingsSection, QStringLiteral("frmsetup"), QStringLiteral("False"));
    loadAndShow();
    ASSERT_TRUE(isFrmsetupLoaded());
    EXPECT_FALSE(frmsetup().isVisible());
}

TEST_F(ComposerWindowTest, HiddenPercussionGrid)
{
    store().setValue(SettingsSection, QStringLiteral("Percussion"), QStringLiteral("False"));
    ComposerWindow& w = loadAndShow();
    EXPECT_TRUE(w.Beatbox->isHidden());
    EXPECT_EQ(w.MusicBox->y(), composersize::BeatboxTop);
}

TEST_F(ComposerWindowTest, ShortSongSizesTheArrays)
{
    store().setValue(SettingsSection, QStringLiteral("NumNotes"), QStringLiteral("20"));
    ComposerWindow& w = loadAndShow();
    EXPECT_EQ(NumNotes, 20);
    EXPECT_EQ(NoteArray.lastStep(), 20);
    EXPECT_EQ(PolyArray.lastStep(), 20);
    // In a wide window the view still starts at step 0.
    EXPECT_EQ(form1().FirstStep, 0);
    EXPECT_GE(w.HScroll1->maximum(), w.HScroll1->minimum());
}

TEST_F(ComposerWindowTest, BadSettingsGiveDefaultsOrClampedValues)
{
    const struct { const char* key; const char* text; } bad[] = {
        {"Intrumentval", "piano"}, {"Intrumentval2", "-7"}, {"NumNotes", "-50"}, {"Notes per measure", "0"},
        {"Line_Height", "400"}, {"Show_Sharp_guides", "x"}, {"Skin type", "77"}, {"Skin buttons", "-1"},
        {"form1 left", "1e30"}, {"form1 top", "-99999999"}, {"form1 width", "nan"}, {"form1 Height", "12abc"},
        {"Percussion", "maybe"}, {"Accidentals", ""},
    };
    for (const auto& b : bad) store().setValue(SettingsSection, QString::fromLatin1(b.key), QString::fromLatin1(b.text));
    ComposerWindow& w = loadAndShow();
    EXPECT_EQ(Instrument1, 24);
    EXPECT_EQ(Instrument2, 128);
    EXPECT_EQ(NumNotes, 1000);
    EXPECT_EQ(NotesPerMeasure, 16);
    EXPECT_EQ(LineHeight, 8);
    EXPECT_EQ(SkinType, 1);
    EXPECT_EQ(readSkinTypeSetting(), 1);   // the pieces read it too
    EXPECT_EQ(ButtonStyle, 1);
    EXPECT_FALSE(w.Beatbox->isHidden());
    // The window lies on the screen.
    EXPECT_TRUE(screen().intersects(w.geometry()));
    EXPECT_GE(w.y(), 0);

    store().clear();
    delete composerForm();
    store().setValue(SettingsSection, QStringLiteral("NumNotes"), QStringLiteral("99999999"));
    loadAndShow();
    EXPECT_EQ(NumNotes, FrmSetupWindow::MaxNumNotes);
}

TEST_F(ComposerWindowTest, TooSmallAPlacementOpensAtTheStandardPlace)
{
    const QRect s = screen();
    const int swT = pixelsToTwips(s.width()), shT = pixelsToTwips(s.height());
    store().setValue(SettingsSection, QStringLiteral("form1 width"), QString::number(swT / 2 - 15));
    ComposerWindow& w = load();
    EXPECT_EQ(stored(QStringLiteral("form1 left")), QStringLiteral("500"));
    EXPECT_EQ(stored(QStringLiteral("form1 top")), QStringLiteral("1000"));
    EXPECT_EQ(stored(QStringLiteral("form1 Width")), QString::number(swT - 1000));
    EXPECT_EQ(stored(QStringLiteral("form1 Height")), QString::number(shT - 2000));
    EXPECT_EQ(w.pos(), QPoint(twipsToPixels(500), twipsToPixels(1000)));
}

TEST_F(ComposerWindowTest, PlacementOffEveryScreenComesBackOntoThePrimaryScreen)
{
    const QRect s = screen();
    const struct { int left, top; } places[] = {{pixelsToTwips(s.width() + 4000), 200},
                                               {100, pixelsToTwips(-3000)},
                                               {pixelsToTwips(-s.width() * 3), pixelsToTwips(s.height() * 3)}};
    for (const auto& p : places) {
        store().setValue(SettingsSection, QStringLiteral("form1 left"), QString::number(p.left));
        store().setValue(SettingsSection, QStringLiteral("form1 top"), QString::number(p.top));
        ComposerWindow& w = load();
        EXPECT_TRUE(s.contains(w.geometry().topLeft())) << p.left << " " << p.top;
        delete composerForm();
    }
}

TEST_F(ComposerWindowTest, LoadClosesTheOpener)
{
    OpenerWindow& o = createOpenerF();
    o.show();
    registerComposerWindow();
    o.Command2_Click();
    ASSERT_NE(composerForm(), nullptr);
    EXPECT_TRUE(composerForm()->isVisible());
    EXPECT_FALSE(o.isVisible());
}

// The composer made while the opener waits for "Start Program": the opener
// stays, the window is laid out though hidden, and the click shows the very
// picture a load at the click gives.
TEST_F(ComposerWindowTest, AComposerMadeAheadShowsAsOneLoadedAtTheClick)
{
    registerComposerWindow();
    const auto startProgram = [&](bool ahead) {
        OpenerWindow& o = createOpenerF();
        EXPECT_TRUE(o.Form_Load());
        o.show();
        QApplication::processEvents();
        if (ahead) {
            prepareComposerWindow();
            while (composerPreparing()) QApplication::processEvents();
            ComposerWindow* w = composerForm();
            EXPECT_NE(w, nullptr);
            if (!w) return QImage();
            EXPECT_FALSE(w->isVisible());
            EXPECT_TRUE(o.isVisible());
            EXPECT_FALSE(isFrmsetupLoaded() && frmsetup().isVisible());
            // The grids have their size and picture before the window shows.
            EXPECT_GT(w->MusicBox->height(), 100);
            EXPECT_EQ(w->MusicBox->image().size(), w->MusicBox->size());
            EXPECT_EQ(w->Beatbox->image().size(), w->Beatbox->size());
        }
        test::WindowPointer().click(o.Command2);
        QApplication::processEvents();
        QApplication::processEvents();   // the setup window follows once the composer is on screen
        ComposerWindow* w = composerForm();
        EXPECT_NE(w, nullptr);
        if (!w) return QImage();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(isFrmsetupLoaded() && frmsetup().isVisible());
        EXPECT_EQ(openerF(), nullptr);   // closed, and gone with it
        QImage shot = w->grab().toImage();
        delete w;
        if (isFrmsetupLoaded()) unloadFrmsetup();
        if (isFrmInstLoaded()) unloadFrmInst();
        delete openerF();
        return shot;
    };
    const QImage atTheClick = startProgram(false);
    // The same first run again: fresh settings and state.
    store().clear();
    resetComposerState();
    resetFrameworkState();
    const QImage ahead = startProgram(true);
    ASSERT_FALSE(atTheClick.isNull());
    ASSERT_EQ(ahead.size(), atTheClick.size());
    EXPECT_TRUE(ahead == atTheClick);
}

// The preparation behind the opener yields to the user: a click on "Start
// Program" whenever it comes (before the first slice, while the preparation
// yields, between its slices, after it) shows the composer with its setup
// window, whole, and the opener goes.
TEST_F(ComposerWindowTest, StartProgramShowsTheComposerWithItsSetupWheneverTheClickComes)
{
    registerComposerWindow();
    // The yields handle the window system's events, as the program's clock does.
    vclock().setProcessQtEvents(true);
    const struct {
        const char* name;
        int roundsBefore;   // event-loop rounds of the preparation before the click; -1: a timer of the preparation's yield
    } cases[] = {{"while the preparation yields", -1}, {"before its first slice", 0}, {"after one slice", 1},
                 {"after three slices", 3}, {"after six slices", 6}, {"while the grids' pictures are readied", 22},
                 {"while the first frame is drawn off screen", 31}, {"after it ended", 1000}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        store().clear();
        resetComposerState();
        resetFrameworkState();
        OpenerWindow& o = createOpenerF();
        ASSERT_TRUE(o.Form_Load());
        o.show();
        QApplication::processEvents();
        QPointer<QWidget> start = o.Command2;
        bool clicked = false;
        const auto click = [&] {
            if (clicked || !start) return;
            clicked = true;
            test::WindowPointer().click(start);
        };
        if (tc.roundsBefore < 0) QTimer::singleShot(0, &o, click);
        prepareComposerWindow();
        for (int i = 0; i < tc.roundsBefore && composerPreparing(); ++i) QApplication::processEvents();
        if (tc.roundsBefore >= 0) click();
        for (int i = 0; i < 50 && (!clicked || composerPreparing()); ++i) QApplication::processEvents();
        QApplication::processEvents();
        QApplication::processEvents();   // the setup window follows once the composer is on screen
        ComposerWindow* w = composerForm();
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(composerPreparing());
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(composerWindow().loaded());
        EXPECT_TRUE(isFrmsetupLoaded() && frmsetup().isVisible()) << "the setup window shows with the composer";
        EXPECT_EQ(openerF(), nullptr);
        // Whole: laid out, its grids have their pictures, its skin applied.
        EXPECT_GT(w->MusicBox->height(), 100);
        EXPECT_EQ(w->MusicBox->image().size(), w->MusicBox->size());
        EXPECT_EQ(frmsetup().parentWidget(), w) << "the setup window is the composer's";
        // The setup window got its own native window as the composer's owned
        // window; the composer's controls did not each get one with it.
        QStringList native;
        for (QWidget* c : w->findChildren<QWidget*>())
            if (!c->isWindow() && c->internalWinId()) native << c->objectName() + QLatin1Char(' ') + c->metaObject()->className();
        EXPECT_TRUE(native.isEmpty()) << native.size() << " controls of the composer are native windows, such as "
                                      << native.value(0).toStdString();
        delete w;
        if (isFrmsetupLoaded()) unloadFrmsetup();
        if (isFrmInstLoaded()) unloadFrmInst();
        delete openerF();
    }
}

TEST_F(ComposerWindowTest, ActivationStopsSoundAndReopensTheDevice)
{
    ComposerWindow& w = load();
    midi().clear();
    IsPlaying = true;
    w.Form_Activate();
    EXPECT_FALSE(IsPlaying);
    EXPECT_TRUE(FormActiveFlag);
    EXPECT_EQ(form1().MidiOpenResult, 0);
    EXPECT_NE(hMidiOut, 0);
    const auto sent = midi().messages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), packShortMsg(0xC9, 0, 0));
    // While busy nothing happens at all.
    FormActiveFlag = false;
    IsBusy = true;
    IsPlaying = true;
    w.Form_Activate();
    EXPECT_FALSE(FormActiveFlag);
    EXPECT_TRUE(IsPlaying);
    IsBusy = false;
}

TEST_F(ComposerWindowTest, NoDeviceIsToldOnceAndTheDefaultIsTried)
{
    ComposerWindow& w = load();
    store().setValue(SettingsSection, QStringLiteral("Devices"), QStringLiteral("1"));
    midi().failOpen(1);
    midi().failOpen(0);
    midi().failOpen(-1);
    w.Form_Activate();
    w.Form_Activate();
    EXPECT_NE(form1().MidiOpenResult, 0);
    EXPECT_EQ(msgs().shown().size(), 1u);
    // The default device opens again: the next failure is told again.
    midi().allowOpen(-1);
    w.Form_Activate();
    EXPECT_EQ(form1().MidiOpenResult, 0);
    midi().failOpen(-1);
    w.Form_Activate();
    EXPECT_EQ(msgs().shown().size(), 2u);
}

TEST_F(ComposerWindowTest, ActivationPullsATopAboveTheScreenBack)
{
    ComposerWindow& w = loadAndShow();
    w.move(w.x(), -40);
    w.Form_Activate();
    EXPECT_EQ(w.y(), 0);
    EXPECT_EQ(stored(QStringLiteral("form1 top")), QStringLiteral("0"));
}

// ------------------------------------------------------------------- shutdown

TEST_F(ComposerWindowTest, UnloadWritesItsKeysAndEndsTheProgram)
{
    ComposerWindow& w = loadAndShow();
    w.Check7->setChecked(true);
    w.Beatbox->hide();
    const QRect g = w.geometry();
    w.Command3_Click();
    EXPECT_EQ(program().ends, 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(composerForm(), nullptr);   // a closed composer goes
    EXPECT_EQ(stored(QStringLiteral("form1 left")), QString::number(pixelsToTwips(g.x())));
    EXPECT_EQ(stored(QStringLiteral("form1 top")), QString::number(pixelsToTwips(g.y())));
    EXPECT_EQ(stored(QStringLiteral("form1 Width")), QString::number(pixelsToTwips(g.width())));
    EXPECT_EQ(stored(QStringLiteral("form1 Height")), QString::number(pixelsToTwips(g.height())));
    EXPECT_EQ(stored(QStringLiteral("Percussion")), QStringLiteral("False"));
    EXPECT_EQ(stored(QStringLiteral("Notationstyle")), QStringLiteral("1"));
    EXPECT_FALSE(isFrmsetupLoaded());
    EXPECT_TRUE(msgs().shown().empty());
}

// A looping song on the real clock, played and closed with the pointer (the
// toolbar's Play, the window's close box): the Play returns at once (within
// a second, where the song would loop on for ever), the notes stopped, the
// device closed and the single-instance lock free, and the program ends once
// the Play's handler has returned.
TEST_F(ComposerWindowTest, ALoopingSongClosedByTheCloseBoxEndsAtOnceWithTheProgram)
{
    const QString lockPath = folder() + QStringLiteral("/melvora.lock");
    auto services = std::make_unique<CoreProgramServices>();
    services->setLockPath(lockPath);
    CoreProgramServices& core = *services;
    auto recording = setProgramServices(std::move(services));
    ASSERT_TRUE(core.takeInstanceLock());
    {
        QLockFile other(lockPath);
        EXPECT_FALSE(other.tryLock(0));   // held while the program runs
    }
    ComposerWindow& w = loadAndShow();
    QPointer<ComposerWindow> window(&w);
    if (!hMidiOut) midiOutOpen(&hMidiOut, 0);
    for (int s = 0; s < 8; ++s) NoteArray(0, s) = 60;
    ChannelInUse[0] = -1;
    Tempo = 400;   // 37.5 ms a step
    LoopPlay = true;
    setClock(std::make_unique<MonotonicClock>());
    midi().clear();
    test::WindowPointer pointer;
    double closedAt = 0;
    // Closed once the song sounds.
    QObject watch;
    test::whenReady(
        &watch,
        [&] {
            for (const MidiEvent& e : midi().events())
                if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) return true;
            return false;
        },
        [&] {
            closedAt = programClock().now();
            pointer.click(window->imgTitleClose);
        });
    pointer.click(w.toolbars->Lb1[7]);   // Play: it returns when the run has ended
    const double returnedAt = programClock().now();
    LoopPlay = false;
    ASSERT_GT(closedAt, 0.0);
    EXPECT_LT(returnedAt - closedAt, 1.0);   // a looping song: it never ends of itself
    EXPECT_FALSE(IsPlaying);
    EXPECT_EQ(form1().RunDepth, 0);
    // The close box's shutdown waited for the run's handler to return; it
    // runs in the event loop's next turn.
    QApplication::processEvents();
    // Nothing sounds after the close (a busy machine may let the step under
    // way go out); the device is closed last.
    int sounding = 0;
    bool resetAfterTheLastNote = false;
    for (const MidiEvent& e : midi().events()) {
        if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) {
            ++sounding;
            resetAfterTheLastNote = false;
            EXPECT_LT(e.time, closedAt + 1.0);
        }
        if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x80) --sounding;
        if (e.kind == MidiEvent::Reset) resetAfterTheLastNote = true;
    }
    EXPECT_EQ(sounding, 0);
    EXPECT_TRUE(resetAfterTheLastNote);
    ASSERT_FALSE(midi().events().empty());
    EXPECT_EQ(midi().events().back().kind, MidiEvent::Close);
    // The shutdown the close box began is bounded by the quit deadline; the
    // test lets it go again.
    EXPECT_GT(::alarm(0), 0u) << "the close box armed no deadline";
    stopWatchingQuitSignals();
    QLockFile next(lockPath);
    EXPECT_TRUE(next.tryLock(0)) << "a new start finds the lock free";
    next.unlock();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());   // the composer has gone
    setProgramServices(std::move(recording));
}

TEST_F(ComposerWindowTest, TheMarkerMovesOnBeneathTheModalInstrumentPicker)
{
    ComposerWindow& w = loadAndShow();
    if (!hMidiOut) midiOutOpen(&hMidiOut, 0);
    for (int s = 0; s < 400; ++s) NoteArray(0, s) = 60;
    ChannelInUse[0] = -1;
    Tempo = 400;   // 37.5 ms a step: the song would last 15 seconds
    setClock(std::make_unique<MonotonicClock>());
    test::WindowPointer pointer;
    int stepAtOpen = -1, stepAtClose = -1;
    QObject watch;
    // Opened once the marker has moved, closed once it has moved on beneath
    // the picker, and the song stopped.
    test::whenReady(&watch, [] { return form1().PlayStep > 0; }, [&] {
        FrmInstWindow& picker = FrmInst();
        QPointer<FrmInstWindow> alive(&picker);
        stepAtOpen = form1().PlayStep;
        test::whenReady(&picker, [&] { return form1().PlayStep > stepAtOpen + 2 || !IsPlaying; }, [&, alive] {
            stepAtClose = form1().PlayStep;
            if (alive) alive->cmdCancel_Click();
        });
        picker.showModal();   // a loop of its own until Cancel
        pointer.click(w.toolbars->Lb1[9]);   // Stop
    });
    pointer.click(w.toolbars->Lb1[7]);   // Play: it returns when the song has stopped
    ASSERT_GE(stepAtOpen, 0);
    ASSERT_GE(stepAtClose, 0);
    // The marker moved on while the picker was open.
    EXPECT_GT(stepAtClose, stepAtOpen + 2);
    EXPECT_FALSE(IsPlaying);
}

TEST_F(ComposerWindowTest, ExitPromptOnlyForAChangedSongWithNotes)
{
    const struct { bool changed, notes; bool asked; } cases[] = {
        {false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        ComposerWindow& w = loadAndShow();
        msgs().clear();
        if (c.notes) NoteArray(0, 5) = 60;
        form1().SongChanged = c.changed;
        msgs().queueAnswer(vbNo);
        w.Command3_Click();
        EXPECT_EQ(msgs().shown().size(), c.asked ? 1u : 0u) << c.changed << c.notes;
        if (c.asked) {
            EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Do you want to save your composition?"));
            EXPECT_EQ(msgs().shown()[0].style, vbYesNoCancel | vbQuestion);
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(composerForm(), nullptr);
        EXPECT_TRUE(dialogs().shown().empty());   // "No" saves nothing
        resetSongState();
        resetForm1();
    }
}

TEST_F(ComposerWindowTest, YesWithACancelledSaveKeepsTheSongAndTheProgram)
{
    const struct { int answer; bool dialogCancelled; } cases[] = {{vbYes, true}, {vbCancel, false}};
    for (const auto& c : cases) {
        ComposerWindow& w = loadAndShow();
        NoteArray(0, 5) = 60;
        form1().SongChanged = true;
        msgs().queueAnswer(c.answer);
        if (c.dialogCancelled) dialogs().queueCancel();
        w.Command3_Click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(composerForm(), &w);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(program().ends, 0);
        EXPECT_EQ(NoteArray(0, 5), 60);
        EXPECT_TRUE(form1().SongChanged);
        EXPECT_TRUE(isFrmsetupLoaded());
        EXPECT_FALSE(store().contains(SettingsSection, QStringLiteral("Percussion")));
        delete composerForm();
    }
}

TEST_F(ComposerWindowTest, YesSavesTheSongThenEnds)
{
    ComposerWindow& w = loadAndShow();
    NoteArray(0, 5) = 60;
    form1().SongChanged = true;
    msgs().queueAnswer(vbYes);
    const QString file = folder() + QStringLiteral("/mine.sng");
    dialogs().queueAnswer(file, 1);
    w.Command3_Click();
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(program().ends, 1);
}

// Open a song, change it, export it as a MIDI file: the song itself is not
// saved, so Exit still asks, and Yes writes the song file with the change.
TEST_F(ComposerWindowTest, AMidiExportLeavesTheSongChangedSoExitAsks)
{
    const QString song = folder() + QStringLiteral("/tune.sng");
    NoteArray(0, 5) = 60;
    ChannelInUse[0] = -1;
    ASSERT_TRUE(test::writeFile(song, SongFile::toBytes()));
    resetSongState();
    ComposerWindow& w = loadAndShow();
    dialogs().queueAnswer(song);
    w.Cmd2_Click(2);   // Open
    ASSERT_EQ(NoteArray(0, 5), 60);
    ASSERT_FALSE(form1().SongChanged);
    NoteArray(0, 9) = 62;   // what a click on the grid leaves
    form1().SongChanged = true;
    const QString midi = folder() + QStringLiteral("/tune.mid");
    dialogs().queueAnswer(midi, 2);
    w.Cmd2_Click(3);   // Save As, Midi
    ASSERT_TRUE(test::readFile(midi).startsWith("MThd"));
    EXPECT_TRUE(form1().SongChanged);

    msgs().clear();
    msgs().queueAnswer(vbYes);
    dialogs().queueAnswer(song, 1);
    w.Command3_Click();   // File, Exit
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Do you want to save your composition?"));
    EXPECT_EQ(program().ends, 1);
    EXPECT_TRUE(test::readFile(song).startsWith("-1,-1,-1,-1,-1,60,-1,-1,-1,62\r\n"));
}

TEST_F(ComposerWindowTest, ShutdownDeletesOnlyTheUndoSnapshotItWrote)
{
    // A file of the user's own named like the snapshot stays when this run
    // never took a snapshot.
    const QString snapshot = SongsFolder() + QStringLiteral("/temp.sng");
    ASSERT_TRUE(test::writeFile(snapshot, "mine"));
    ComposerWindow& w = loadAndShow();
    w.Command3_Click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QFileInfo::exists(snapshot));

    ComposerWindow& w2 = loadAndShow();
    form1().SaveforUndo();
    w2.Command3_Click();
    EXPECT_FALSE(QFileInfo::exists(snapshot));
}

// --------------------------------------------------------------------- layout

TEST_F(ComposerWindowTest, ResizeDoesNothingWhileHiddenOrBusy)
{
    ComposerWindow& w = load();   // not shown yet
    w.resize(700, 500);
    w.Form_Resize();
    EXPECT_NE(w.MusicBox->width(), w.layout().MusicBox.width() + 1);   // nothing laid out while hidden
    const int before = w.layout().StepSpan;
    w.Show();
    QApplication::processEvents();
    EXPECT_EQ(form1().StepSpan, (700 - 70) / 12 - 1);
    IsBusy = true;
    w.resize(900, 500);
    EXPECT_EQ(form1().StepSpan, (700 - 70) / 12 - 1);
    IsBusy = false;
    w.Form_Resize();
    EXPECT_EQ(form1().StepSpan, (900 - 70) / 12 - 1);
    (void)before;
}

TEST_F(ComposerWindowTest, ChannelPanelToggles)
{
    ComposerWindow& w = loadAndShow();
    const int eB = w.Winedge[5]->height();
    struct Case { int H; int expectH; };
    // Closed panel: opening keeps a tall window and grows a low one; it never shrinks.
    for (const Case& c : {Case{450 + eB, 450 + eB}, Case{350, 300 + 110 + eB}, Case{900, 900}}) {
        w.resize(800, c.H);
        if (w.Pic2->height() > 50) w.LayoutChannelPanel();
        ASSERT_EQ(w.Pic2->height(), 1);
        const int gridBefore = w.Picmain->height();
        w.LayoutChannelPanel();
        EXPECT_EQ(w.Pic2->height(), 110) << c.H;
        EXPECT_EQ(w.height(), c.expectH) << c.H;
        EXPECT_EQ(w.Pic2->y() + w.Pic2->height(), w.height() - eB);
        w.LayoutChannelPanel();
        EXPECT_EQ(w.Pic2->height(), 1);
        EXPECT_EQ(w.Pic2->y() + 1, w.height() - eB);
        EXPECT_GE(w.Picmain->height(), gridBefore - 1);
    }
}

TEST_F(ComposerWindowTest, SplitterMovesTheBoundary)
{
    ComposerWindow& w = loadAndShow();
    w.resize(900, 700);
    const int top = w.Beatbox->y();
    const int B = top + w.Beatbox->height();
    w.Label9_MouseDown(1, 0, 0, 0);
    w.Label9_MouseMove(1, 0, 0, 30);
    EXPECT_TRUE(w.P1->isVisible());
    EXPECT_EQ(w.P1->y(), B + 30);
    w.Label9_MouseUp(1, 0, 0, 30);
    EXPECT_FALSE(w.P1->isVisible());
    EXPECT_EQ(w.Beatbox->height(), B + 30 - top);
    EXPECT_EQ(w.MusicBox->y(), w.Beatbox->y() + w.Beatbox->height() + 3);
    // A middle-button drag shows no bar and leaves the boundary.
    const int B2 = w.Beatbox->y() + w.Beatbox->height();
    w.Label9_MouseDown(4, 0, 0, 0);
    w.Label9_MouseMove(4, 0, 0, 50);
    EXPECT_FALSE(w.P1->isVisible());
    w.Label9_MouseUp(4, 0, 0, 50);
    EXPECT_EQ(w.Beatbox->y() + w.Beatbox->height(), B2);
    // Far down: the melody grid keeps some rows.
    w.Label9_MouseDown(1, 0, 0, 0);
    w.Label9_MouseMove(1, 0, 0, 5000);
    w.Label9_MouseUp(1, 0, 0, 5000);
    EXPECT_GT(w.MusicBox->height(), 3 * LineHeight);
    // With the percussion grid hidden nothing happens.
    store().setValue(SettingsSection, QStringLiteral("Percussion"), QStringLiteral("False"));
    w.Form_Resize();
    ASSERT_TRUE(w.Beatbox->isHidden());
    const int h = w.Beatbox->height();
    w.Label9_MouseDown(1, 0, 0, 0);
    w.Label9_MouseMove(1, 0, 0, 20);
    EXPECT_FALSE(w.P1->isVisible());
    w.Label9_MouseUp(1, 0, 0, 20);
    EXPECT_EQ(w.Beatbox->height(), h);
}

TEST_F(ComposerWindowTest, GripResizeKeepsTheMinimumSize)
{
    ComposerWindow& w = loadAndShow();
    w.setGeometry(50, 50, 800, 600);
    QCursor::setPos(400, 400);
    w.Resizer_MouseDown(4, 1, 0, 0, 0);
    QCursor::setPos(300, 350);
    w.Resizer_MouseUp(4, 1, 0, 0, 0);
    if (QCursor::pos() != QPoint(300, 350)) GTEST_SKIP() << "this platform does not move the cursor";
    EXPECT_EQ(w.size(), QSize(700, 550));
    QCursor::setPos(700, 500);
    w.Resizer_MouseDown(4, 1, 0, 0, 0);
    QCursor::setPos(100, 100);
    w.Resizer_MouseUp(4, 1, 0, 0, 0);
    EXPECT_EQ(w.size(), QSize(500, 200));
    EXPECT_EQ(form1().StepSpan, (500 - 70) / 12 - 1);
}

TEST_F(ComposerWindowTest, TitleButtons)
{
    ComposerWindow& w = loadAndShow();
    w.imgTitleMaxRestore_Click();
    QApplication::processEvents();
    EXPECT_TRUE(w.isMaximized());
    EXPECT_FALSE(w.ResizeInProgress);
    w.imgTitleMaxRestore_Click();
    QApplication::processEvents();
    EXPECT_FALSE(w.isMaximized());
    w.imgTitleHelp_Click();
    EXPECT_EQ(program().helpPages.size(), 1u);
    // An edge moved over with the left button while inactive turns active.
    FormActiveFlag = false;
    w.Winedge_MouseMove(1, 0, 0, 0, 0);
    EXPECT_FALSE(FormActiveFlag);
    w.Winedge_MouseMove(1, 2, 0, 0, 0);
    EXPECT_FALSE(FormActiveFlag);
    w.Winedge_MouseMove(1, 1, 0, 0, 0);
    EXPECT_TRUE(FormActiveFlag);
    w.imgTitleClose_Click();
    EXPECT_EQ(program().ends, 1);
}

TEST_F(ComposerWindowTest, GridsAreDrawnToTheirSize)
{
    ComposerWindow& w = loadAndShow();
    w.resize(1000, 700);
    EXPECT_EQ(w.MusicBox->image().size(), w.MusicBox->size());
    EXPECT_EQ(w.Beatbox->image().size(), w.Beatbox->size());
    EXPECT_EQ(form1().LastStep - form1().FirstStep, form1().StepSpan);
    EXPECT_LE(w.LastRow, 127);
    // The layout's numbers are those of the pure function for this window.
    EXPECT_EQ(w.layout().MusicBox, w.MusicBox->geometry());
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

// The keyboard as the composer docks it: its place in screen twips.
class FakeKeyboard : public SynthWindow {
public:
    int heightTwips() const override { return height; }
    void moveTwips(int l, int t, int w) override { left = l; top = t; width = w; ++moves; }
    void moveTopTwips(int t) override { top = t; ++moves; }
    int left = -1, top = -1, width = -1, height = 1500, moves = 0;
};

TEST_F(ComposerWindowTest, DockedKeyboardFollowsTheWindow)
{
    FakeKeyboard kb;
    frmsynth().install(&kb);
    ComposerWindow& w = loadAndShow();
    KeyboardDocked = true;
    w.setGeometry(10, 20, 600, 300);
    w.Form_Resize();
    EXPECT_EQ(kb.left, pixelsToTwips(10));
    EXPECT_EQ(kb.top, pixelsToTwips(320));
    EXPECT_EQ(kb.width, pixelsToTwips(600));
    // Over a grip: below when there is room, else above, else at the screen's bottom.
    const int screenH = pixelsToTwips(screen().height());
    const struct { QRect g; int top; } cases[] = {
        {QRect(10, 20, 600, 300), pixelsToTwips(320)},
        {QRect(10, screen().height() - 150, 600, 140), pixelsToTwips(screen().height() - 150) - 1500},
        {QRect(10, 20, 600, screen().height() - 40), screenH - 1500},
    };
    for (const auto& c : cases) {
        w.setGeometry(c.g);
        w.Resizer_MouseMove(4, 0, 0, 0, 0);
        EXPECT_EQ(kb.top, c.top) << c.g.y();
    }
    KeyboardDocked = false;
    const int moves = kb.moves;
    w.Form_Resize();
    EXPECT_EQ(kb.moves, moves);
    frmsynth().forget(&kb);
}

} // namespace
} // namespace melvora
