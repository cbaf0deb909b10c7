// The Composition, Polyphonics, Setup and Dudor Aduvo lessons, each run whole
// with tips on: the tips in order, and the song, instruments and messages
// after the key steps.
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "composer/toolbars.h"
#include "platform/basic.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/midiout.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/songfile.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/lessonstep.h"
#include "tutorial_harness.h"
#include "window_pointer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <functional>

namespace melvora {
namespace {

using test::PickerAnswer;
using test::TutorialTest;

const std::vector<int> Channel0Notes = {60, 60, 60, 60, 58, 58, 58, 58, 60, 60, 60, 60, 62, 62, 62, 62, 63, 63, 63,
                                        63, 60, 1060, 1060, 58, 1058, 62, 1062, 63, 65, 67, 1067, 1067, 1067, 1067,
                                        1067, 1067, 1067};
const std::vector<int> Channel1Notes = {63, 1063, 1063, 1063, 62, 1062, 1062, 1062, 63, 1063, 1063, 1063, 65,
                                        1065, 1065, 1065, 67, 1067, 1067, 1067, 65, 1065, 1065, 63, 1063, 67,
                                        1067, 67, 68, 70, 1070, 1070, 1070, 1070, 1070, 1070, 1070};

// Note-ons sent (status 0x90..0x9F with a velocity), as (channel, key).
std::vector<std::pair<int, int>> noteOns(const RecordingMidiSystem& midi)
{
    std::vector<std::pair<int, int>> v;
    for (uint32_t m : midi.messages())
        if ((m & 0xF0) == 0x90 && ((m >> 16) & 0xFF) != 0) v.emplace_back(int(m & 0x0F), int((m >> 8) & 0xFF));
    return v;
}

bool contains(const std::vector<std::pair<int, int>>& v, std::pair<int, int> x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Every tip text is the step's sentences, then the lesson's closing sentence,
// without a leading line break.
void expectTipShape(const QStringList& tips, const QString& closing)
{
    for (const QString& t : tips) {
        EXPECT_TRUE(t.endsWith(closing)) << t.toStdString();
        EXPECT_FALSE(t.startsWith(CRLF)) << t.toStdString();
    }
}

TEST_F(TutorialTest, CompositionLessonBuildsPlaysAndSavesTheSong)
{
    WizardWindow& wiz = openTutorial();
    wiz.move(300, 100);
    const QString song = folder() + QStringLiteral("/lesson.sng");
    dialogs().queueAnswer(song, 1);
    midi().clear();
    for (int i = 0; i <= 7; ++i) {
        wiz.L1_Click(i);
        switch (i) {
        case 0:
            EXPECT_EQ(SongLength, 0);
            EXPECT_EQ(ActiveChannel, 0);
            break;
        case 1:
            // The setup window stood beside the tip.
            EXPECT_TRUE(modals().tips()[1].setupVisible);
            EXPECT_EQ(notes(0, 36), Channel0Notes);
            EXPECT_EQ(NoteInstArray(0, 36), 24);
            // The demo song's bare tempo line is its tempo, not channel 0's instrument.
            EXPECT_EQ(Tempo, 70);
            EXPECT_EQ(form1().ChannelInstrument[0], 24);
            break;
        case 2:
            EXPECT_EQ(ActiveChannel, 1);
            EXPECT_TRUE(frmsetup().TrackSel[1]->isChecked());
            EXPECT_NE(ChannelActive[1], 0);
            EXPECT_EQ(composer().LblTrk->text(), QStringLiteral("2"));
            break;
        case 3:
            EXPECT_EQ(notes(0, 36), Channel0Notes);
            EXPECT_EQ(notes(1, 36), Channel1Notes);
            break;
        case 4:
            EXPECT_EQ(composer().Beatbox->height(), 36);
            EXPECT_TRUE(composer().Beatbox->isVisible());
            EXPECT_EQ(ActiveChannel, 8);
            EXPECT_TRUE(frmsetup().TrackSel[8]->isChecked());
            EXPECT_FALSE(frmsetup().TrackSel[1]->isChecked());
            EXPECT_EQ(composer().LblTrk->text(), QStringLiteral("9"));
            break;
        case 5:
            EXPECT_EQ(NoteArray(2, 0), 67);
            for (int s = 0; s <= 36; ++s) {
                const bool hit = s % 4 == 0 || s % 4 == 3;
                EXPECT_EQ(NoteArray(8, s), hit ? (s % 4 == 0 ? 56 : 55) : -1) << s;
                EXPECT_EQ(NoteInstArray(8, s), hit ? 128 : 0) << s;
            }
            EXPECT_EQ(composer().Beatbox->height(), 24);
            break;
        case 6: {
            EXPECT_FALSE(IsPlaying);
            const auto on = noteOns(midi());
            EXPECT_TRUE(contains(on, {0, 127 - 60}));
            EXPECT_TRUE(contains(on, {2, 127 - 67}));
            // The percussion channel's hits go out on the percussion channel.
            EXPECT_TRUE(std::any_of(on.begin(), on.end(), [](const std::pair<int, int>& n) { return n.first == 9; }));
            break;
        }
        case 7:
            EXPECT_TRUE(QFileInfo::exists(song));
            break;
        }
    }
    const QStringList tips = modals().tipTexts();
    ASSERT_EQ(tips.size(), 8);
    expectTipShape(tips, CloseThisWindow);
    EXPECT_EQ(tips[0], QStringLiteral("Click the first button on the toolbar to clear all notes from the music "
                                      "tablet..\r\nClose this window to continue. (Double-click on it or click the X "
                                      "button).This step will then be performed automatically."));
    EXPECT_TRUE(tips[2].startsWith(QStringLiteral("Select channels using the Setup toolbar (Button #9 on the main "
                                                  "toolbar), which is normally always open.\r\nClick Channel 2")));
    EXPECT_TRUE(tips[5].contains(QStringLiteral("tablet.In this instance")));
    // Tip tops: the window's top + label top + 1500 twips (1845 for step 0, 3840 for step 7).
    // (The tutorial may have stepped aside for the setup window on a small screen.)
    EXPECT_EQ(modals().tips()[0].posPixels.y(), twipsToPixels(100 * 15 + 1845));
    EXPECT_EQ(modals().tips()[7].posPixels.y(), twipsToPixels(100 * 15 + 3840));
    EXPECT_EQ(modals().tips()[7].posPixels.x(), twipsToPixels(pixelsToTwips(wiz.x()) - 500));
    // The demo songs were loaded and deleted again.
    for (const char* name : {"101.sng", "102.sng", "104.sng"})
        EXPECT_FALSE(QFileInfo::exists(mediaFile(QString::fromLatin1(name)))) << name;
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(TutorialTest, ASongSavedAfterALessonsDemoLoadSurvivesTheProgramsEnd)
{
    // The user's own songs under two demo names in the media folder: the
    // lessons' demos go to a folder of this run's own.
    const QByteArray own = "60,60,1060\r\n24,24,24\r\n";
    QDir().mkpath(MediaFolder());
    for (const char* name : {"101.sng", "102.sng"})
        ASSERT_TRUE(test::writeFile(mediaFile(QString::fromLatin1(name)), own));
    WizardWindow& wiz = openTutorial(false);
    wiz.L1_Click(1);
    ASSERT_TRUE(IsDemoScratchPath(CurrentFileName)) << qPrintable(CurrentFileName);
    EXPECT_EQ(NoteArray(0, 0), 60);

    // Step 8's save, and the composer's own Save after the lesson's next demo
    // load: both offer the user's Songs folder.
    const QString songs = QFileInfo(SongsFolder()).absoluteFilePath();
    const QString lessonSave = joinPath(SongsFolder(), QStringLiteral("keepme.sng"));
    dialogs().queueAnswer(lessonSave, 1);
    wiz.L1_Click(7);
    wiz.L1_Click(3);
    ASSERT_TRUE(IsDemoScratchPath(CurrentFileName)) << qPrintable(CurrentFileName);
    const QString ownSave = joinPath(SongsFolder(), QStringLiteral("mine too.sng"));
    dialogs().queueAnswer(ownSave, 1);
    QWidget* saveButton = composer().toolbars->Lb1[3];
    test::WindowPointer p;
    p.moveTo(saveButton);
    ASSERT_EQ(p.widgetUnder(), saveButton) << "no other window over the composer's Save";
    p.click(saveButton);
    ASSERT_EQ(dialogs().shown().size(), 2u);
    for (const FileDialogRequest& r : dialogs().shown()) {
        EXPECT_EQ(r.title, QStringLiteral("Save music file"));
        EXPECT_EQ(QFileInfo(r.initDir).absolutePath(), songs) << qPrintable(r.initDir);
    }

    // The program's end keeps what the user saved, and their own files.
    const QStringList kept = {lessonSave, ownSave, mediaFile(QStringLiteral("101.sng")),
                              mediaFile(QStringLiteral("102.sng"))};
    composer().Command3_Click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString& path : kept) EXPECT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
    EXPECT_EQ(test::readFile(mediaFile(QStringLiteral("101.sng"))), own);
}

TEST_F(TutorialTest, CompositionSaveOfAnEmptySongAsksNothing)
{
    WizardWindow& wiz = openTutorial(false);
    wiz.L1_Click(0);
    wiz.L1_Click(7);
    EXPECT_TRUE(dialogs().shown().empty());
}

TEST_F(TutorialTest, CompositionPlayStepStopsAPlaybackStartedInTheComposer)
{
    WizardWindow& wiz = openTutorial(false);
    wiz.L1_Click(1);
    bool clicked = false;
    vclock().at(vclock().now() + 2.0, [&] {
        ASSERT_TRUE(IsPlaying);
        wiz.L1_Click(6);
        clicked = true;
    });
    const double t0 = vclock().now();
    composer().Lb1_Click(7);   // the composer's Play
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(IsPlaying);
    EXPECT_LT(vclock().now() - t0, 3.0);
}

TEST_F(TutorialTest, SecondClickOnThePlayingStepIsIgnoredAndAnotherStepStopsIt)
{
    WizardWindow& wiz = openTutorial(false);
    wiz.L1_Click(1);
    // The 37 steps at tempo 70 last about 8 s.
    double t0 = vclock().now();
    vclock().at(t0 + 2.0, [&] { wiz.L1_Click(6); });
    wiz.L1_Click(6);
    EXPECT_GT(vclock().now() - t0, 7.0);
    // The Polyphonics lesson's last step, clicked while the song plays, stops
    // the playback instead of playing again.
    t0 = vclock().now();
    vclock().at(t0 + 2.0, [&] { wiz.L2_Click(7); });
    wiz.L1_Click(6);
    EXPECT_FALSE(IsPlaying);
    EXPECT_LT(vclock().now() - t0, 4.0);
}

TEST_F(TutorialTest, PolyphonicsLessonPlaysChordsThenSingleNotes)
{
    WizardWindow& wiz = openTutorial();
    NoteArray(3, 5) = 40;
    const int top = composer().FirstRow;
    for (int i = 0; i <= 7; ++i) {
        midi().clear();
        wiz.L2_Click(i);
        switch (i) {
        case 0:
            EXPECT_EQ(NoteArray(3, 5), -1);
            EXPECT_TRUE(frmsetup().isVisible());
            break;
        case 1:
            // The picker is left open for the user; the stored instrument applies.
            EXPECT_TRUE(FrmInst().isVisible());
            EXPECT_FALSE(FrmInst().isModal());
            EXPECT_FALSE(frmsetup().isVisible());
            EXPECT_EQ(form1().ChannelInstrument[0], 24);
            EXPECT_EQ(frmsetup().frontPage(), 4);
            FrmInst().cmdCancel_Click();
            break;
        case 2:
            EXPECT_EQ(NoteArray(0, 0), top + 10);
            EXPECT_EQ(NoteArray(0, 9), top + 20);
            break;
        case 3:
            EXPECT_EQ(composer().Combo3->currentIndex(), 1);
            EXPECT_EQ(ChordInterval1, 4);
            EXPECT_EQ(ChordInterval2, 7);
            EXPECT_EQ(ChordInterval3, 12);
            EXPECT_EQ(frmsetup().frontPage(), 4);   // the page in front did not change
            break;
        case 4:
            // The setup list's chord after its load: entry 1, "Minor".
            EXPECT_TRUE(frmsetup().Ch[0]->isChecked());
            EXPECT_EQ(PolyArray(1, 0), 2);
            EXPECT_EQ(PolyArray(1, NumNotes), 2);
            EXPECT_EQ(RightClickMode, 2);
            break;
        case 5:
            for (long s : {0L, 9L, 500L, long(NumNotes)}) EXPECT_EQ(PolyArray(1, s), 1) << s;
            break;
        case 6: {
            // Every note sounds with its major chord tones.
            const auto on = noteOns(midi());
            const int key = 127 - (top + 10);
            for (int d : {0, 4, 7, 12}) EXPECT_TRUE(contains(on, {0, key + d})) << d;
            EXPECT_EQ(on.size(), 36u);   // nine notes of four tones
            EXPECT_FALSE(frmsetup().isVisible());
            break;
        }
        case 7: {
            EXPECT_FALSE(frmsetup().Ch[0]->isChecked());
            EXPECT_EQ(PolyArray(1, 0), 0);
            EXPECT_EQ(NoteVolArray(0, 0), 127);
            const auto on = noteOns(midi());
            EXPECT_TRUE(contains(on, {0, 127 - (top + 10)}));
            EXPECT_EQ(on.size(), 9u);    // single notes
            break;
        }
        }
    }
    const QStringList tips = modals().tipTexts();
    ASSERT_EQ(tips.size(), 8);
    expectTipShape(tips, PerformedWhenClosed);
    EXPECT_TRUE(tips[0].startsWith(QStringLiteral("Polyphonics means multiple sounds played simultaneously \r\nChords "
                                                  "are combinations of notes played simultaneously on a single "
                                                  "instrument.The only trick")));
    EXPECT_TRUE(tips[1].contains(QStringLiteral("play chords.This step will be performed")));
    EXPECT_EQ(tips[2], QStringLiteral("Draw a few notes on the staff, on Channel 1.\r\n") + PerformedWhenClosed);
    // No tip was shown together with the setup window of this lesson.
    EXPECT_FALSE(modals().tips()[0].setupVisible);
}

TEST_F(TutorialTest, PolyphonicsInstrumentBoxNamesTheInstrumentBeforeAndAfterThePickersChoice)
{
    // A fresh user: no instrument name known yet, the stored instrument (or
    // the default, Nylon Guitar) sounds. Steps 1 and 2 leave the picker open;
    // the user's choice there then shows in the composer's box.
    struct Case { const char* stored; const char* before; int pick; const char* after; };
    const Case cases[] = {{nullptr, "Nylon Guitar", 40, "Violin"}, {"0", "Acoustic Grand Piano", 73, "Flute"}};
    for (const Case& c : cases) {
        InstrumentName.clear();
        if (c.stored) SaveSetting(QStringLiteral("Intrumentval"), QLatin1String(c.stored));
        WizardWindow& wiz = openTutorial(false);
        wiz.L2_Click(0);
        wiz.L2_Click(1);
        EXPECT_EQ(composer().Text5->text(), QLatin1String(c.before)) << c.before;
        wiz.L2_Click(2);
        EXPECT_EQ(composer().Text5->text(), QLatin1String(c.before)) << c.before;
        ASSERT_TRUE(FrmInst().isVisible());
        FrmInst().LstInstruments->setCurrentRow(c.pick);
        FrmInst().CmdOk_Click();
        EXPECT_EQ(composer().Text5->text(), QLatin1String(c.after)) << c.before;
        EXPECT_EQ(frmsetup().LblInst1->text(), QLatin1String(c.after)) << c.before;
        closeTutorial();
        unloadFrmInst();
    }
}

TEST_F(TutorialTest, PolyphonicsChordFillCoversTheWholeSongOfTheActiveChannelOnly)
{
    WizardWindow& wiz = openTutorial(false);
    frmsetup().TrackSel_Click(2);
    wiz.L2_Click(5);
    EXPECT_EQ(PolyArray(3, 0), 1);
    EXPECT_EQ(PolyArray(3, NumNotes), 1);
    EXPECT_EQ(PolyArray(1, 0), 0);   // channel 1's box is not ticked
    // On a percussion channel there is no chord row to fill.
    frmsetup().TrackSel_Click(8);
    wiz.L2_Click(5);
    EXPECT_EQ(PolyArray(9, 0), 0);
}

TEST_F(TutorialTest, SetupLessonWalksThroughTheSetupWindow)
{
    WizardWindow& wiz = openTutorial();
    modals().queuePicker(PickerAnswer::program(40));
    for (int i = 1; i <= 7; ++i) {
        midi().clear();
        wiz.L1S_Click(i);
        switch (i) {
        case 1:
            EXPECT_TRUE(frmsetup().isVisible());
            EXPECT_EQ(frmsetup().frontPage(), 1);
            break;
        case 2:
            EXPECT_EQ(Tempo, 70);
            EXPECT_EQ(frmsetup().TempoLabel(), QStringLiteral("70"));
            EXPECT_EQ(frmsetup().frontPage(), 2);
            break;
        case 3:
            EXPECT_EQ(ActiveChannel, 1);
            EXPECT_TRUE(frmsetup().TrackSel[1]->isChecked());
            EXPECT_FALSE(frmsetup().TrackSel[0]->isChecked());
            EXPECT_EQ(composer().LblTrk->text(), QStringLiteral("2"));
            EXPECT_EQ(frmsetup().frontPage(), 4);
            break;
        case 4: {
            EXPECT_EQ(Instrument1, 40);
            bool sent = false;
            for (uint32_t m : midi().messages()) sent |= m == packShortMsg(0xC1, 40, 0);
            EXPECT_TRUE(sent);
            for (int s = 0; s <= 35; ++s) ASSERT_EQ(NoteInstArray(1, s), 40) << s;
            EXPECT_EQ(NoteInstArray(7, 0), 0);
            EXPECT_FALSE(frmsetup().isVisible());
            break;
        }
        case 5:
            // The picker waits for the user's percussion choice.
            EXPECT_TRUE(FrmInst().isVisible());
            EXPECT_FALSE(FrmInst().isModal());
            EXPECT_FALSE(frmsetup().isVisible());
            FrmInst().LstInstruments2->setCurrentRow(2);
            FrmInst().LstInstruments2_DblClick();
            EXPECT_EQ(Instrument2, 130);
            break;
        case 6:
            EXPECT_EQ(Tempo, 100);   // the clear
            EXPECT_EQ(ActiveChannel, 0);
            EXPECT_EQ(NoteArray(0, 0), composer().FirstRow + 10);
            EXPECT_EQ(composer().LblTrk->text(), QStringLiteral("2"));
            for (int s = 0; s <= 35; ++s) ASSERT_EQ(NoteInstArray(0, s), 40) << s;
            // Channel 7 is a melody channel: no percussion list index goes there.
            for (int s = 0; s <= 35; ++s) ASSERT_EQ(NoteInstArray(7, s), 0) << s;
            break;
        case 7:
            EXPECT_FALSE(IsPlaying);
            EXPECT_FALSE(noteOns(midi()).empty());
            break;
        }
    }
    EXPECT_EQ(modals().pickersShown(), 1);
    EXPECT_EQ(modals().unscriptedPickers(), 0);
    const QStringList tips = modals().tipTexts();
    ASSERT_EQ(tips.size(), 7);
    expectTipShape(tips, PerformedWhenClosed);
    EXPECT_EQ(tips[2], QStringLiteral("When you open the program, the default channel is always Channel 1.  Draw a few "
                                      "notes on the staff, with Channel 1 open.\r\nTo change channels, Click Channel "
                                      "2 in the Instrument group, to open it.\r\n") +
                           PerformedWhenClosed);
    EXPECT_TRUE(msgs().shown().empty());
}

// A song the user opened and changed is not cleared by a lesson step without
// the question Open asks: Cancel keeps it, Yes saves it (a cancelled save
// keeps it), No goes on. The user is asked once for their changes; the
// lesson's own changes are never asked about.
class LessonSongTest : public TutorialTest {
protected:
    // A saved song with a few notes, opened through the composer's Open.
    QString openSavedSong()
    {
        const QString path = joinPath(SongsFolder(), QStringLiteral("mine.sng"));
        form1().SongChanged = false;
        for (int s = 20; s <= 24; ++s) NoteArray(0, s) = 70;
        ChannelInUse[0] = -1;
        EXPECT_TRUE(test::writeFile(path, SongFile::toBytes()));
        resetSongState();
        dialogs().queueAnswer(path);
        composer().Cmd2_Click(2);
        EXPECT_EQ(NoteArray(0, 22), 70);
        EXPECT_FALSE(form1().SongChanged);
        return path;
    }
    // The user draws a note on the melody grid with the mouse.
    void userDrawsANote(int column)
    {
        const QByteArray before = SongFile::toBytes();
        test::WindowPointer p;
        QWidget* grid = composer().MusicBox;
        const QPoint at(column * 12 + 6, 60);
        p.moveTo(grid, at);
        ASSERT_EQ(p.widgetUnder(), grid) << "the grid is covered";
        p.click(grid, at);
        ASSERT_NE(SongFile::toBytes(), before) << "no note was drawn";
        ASSERT_TRUE(form1().SongChanged);
    }
    int questions()
    {
        int n = 0;
        for (const auto& m : msgs().shown())
            n += m.text == QLatin1String("Do you want to save your composition?");
        return n;
    }
};

TEST_F(LessonSongTest, AddNotesAsksBeforeItClearsASongTheUserChanged)
{
    const struct {
        const char* name;
        int answer;
        const char* savedAs;   // the save dialog's answer after Yes ("" cancels it)
        bool cleared;          // the step went on
    } cases[] = {
        {"Cancel", vbCancel, nullptr, false},
        {"Yes, save cancelled", vbYes, "", false},
        {"Yes, saved", vbYes, "kept.sng", true},
        {"No", vbNo, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        openSavedSong();
        userDrawsANote(3);
        const QByteArray mine = SongFile::toBytes();
        WizardWindow& wiz = openTutorial(false);
        msgs().clear();
        msgs().queueAnswer(c.answer);
        QString saved;
        if (c.savedAs) {
            if (*c.savedAs) {
                saved = joinPath(SongsFolder(), QLatin1String(c.savedAs));
                dialogs().queueAnswer(saved, 1);
            } else {
                dialogs().queueCancel();
            }
        }
        wiz.L1S_Click(6);
        EXPECT_EQ(questions(), 1);
        if (c.cleared) {
            EXPECT_EQ(NoteArray(0, 22), -1);
            EXPECT_EQ(NoteArray(0, 0), composer().FirstRow + 10);   // the demo melody
        } else {
            EXPECT_EQ(SongFile::toBytes(), mine) << "the user's song stays as it was";
            EXPECT_TRUE(form1().SongChanged);
        }
        if (!saved.isEmpty()) {
            EXPECT_EQ(test::readFile(saved), mine);
        }
        // Asked once: the next step that clears the song asks nothing more,
        // neither for the user's answered changes nor for the lesson's notes.
        if (c.cleared) {
            msgs().clear();
            wiz.L1S_Click(6);
            wiz.L1_Click(1);   // a demo song loaded
            EXPECT_EQ(questions(), 0);
        }
        closeTutorial();
    }
}

TEST_F(LessonSongTest, ALessonRunOnASavedSongAsksNothingUntilTheUserChangesIt)
{
    openSavedSong();
    WizardWindow& wiz = openTutorial(false);
    msgs().clear();
    wiz.L1S_Click(6);   // clears and draws
    wiz.L1S_Click(6);
    wiz.L1_Click(1);    // loads a demo song
    wiz.L2_Click(2);    // draws again
    dialogs().queueCancel();
    wiz.L1M_Click(1);   // the composer's Open, then a demo song
    EXPECT_EQ(questions(), 0);
    EXPECT_EQ(dialogs().shown().back().title, QStringLiteral("Open Score File"));

    // A change of the user's own is asked about again.
    closeTutorial();
    userDrawsANote(30);
    WizardWindow& again = openTutorial(false);
    msgs().queueAnswer(vbNo);
    again.L1S_Click(6);
    EXPECT_EQ(questions(), 1);
}

TEST_F(TutorialTest, SetupChannelStepOnAHiddenSetupWindowLeavesItHidden)
{
    WizardWindow& wiz = openTutorial(false);
    ASSERT_FALSE(frmsetup().isVisible());
    wiz.L1S_Click(3);
    EXPECT_FALSE(frmsetup().isVisible());
    EXPECT_EQ(ActiveChannel, 1);
}

TEST_F(TutorialTest, SetupAddNotesWithNothingSelectedWritesNoInstrument)
{
    WizardWindow& wiz = openTutorial(false);
    FrmInst().LstInstruments->clearSelection();
    FrmInst().LstInstruments->setCurrentRow(-1);
    FrmInst().LstInstruments2->setCurrentRow(-1);
    wiz.L1S_Click(6);
    for (int c = 0; c < 13; ++c)
        for (int s = 0; s <= 35; ++s) ASSERT_GE(NoteInstArray(c, s), 0) << c << " " << s;
}

TEST_F(TutorialTest, NoteCountOfToolbarAndStatusLineFollowTheStepsThatWriteNotes)
{
    // After each of these steps the toolbar counts the song's steps up to its
    // last note, and the status line beside it says the same.
    struct Case { const char* what; std::function<void(WizardWindow&)> run; };
    const Case cases[] = {
        {"setup lesson, add notes", [](WizardWindow& w) { w.L1S_Click(6); }},
        {"percussion lesson, duplicate",
         [](WizardWindow& w) { for (int i = 1; i <= 10; ++i) w.Lp1_Click(i); }},
        {"polyphonics lesson, add notes", [](WizardWindow& w) { w.L2_Click(0); w.L2_Click(2); }},
    };
    WizardWindow& wiz = openTutorial(false);
    for (const Case& c : cases) {
        composer().Cmd2_Click(1);
        if (FrmInst().isVisible()) FrmInst().cmdCancel_Click();
        c.run(wiz);
        if (FrmInst().isVisible()) FrmInst().cmdCancel_Click();
        long end = 0;
        for (int ch = 0; ch < 13; ++ch)
            for (long s = 0; s <= NumNotes; ++s)
                if (NoteArray(ch, s) >= 0) end = std::max(end, s + 1);
        ASSERT_GT(end, 8) << c.what;
        const QString count = QString::number(end) + QStringLiteral(" Notes");
        EXPECT_EQ(composer().LblNumnotes->text().toStdString(), count.toStdString()) << c.what;
        EXPECT_TRUE(composer().Label5->text().endsWith(count)) << c.what << ": " << composer().Label5->text().toStdString();
    }
}

TEST_F(TutorialTest, DudorAduvoLessonGivesFifteenNotesTheToolbarsValues)
{
    WizardWindow& wiz = openTutorial();
    modals().queuePicker(PickerAnswer::program(73));
    for (int i = 0; i <= 8; ++i) {
        midi().clear();
        wiz.LQ1_Click(i);
        switch (i) {
        case 1:
            EXPECT_EQ(notes(0, 36), Channel0Notes);
            break;
        case 2:
            EXPECT_EQ(ActiveChannel, 1);
            EXPECT_EQ(notes(1, 36), Channel1Notes);
            EXPECT_EQ(composer().LblTrk->text(), QStringLiteral("2"));
            break;
        case 3:
            EXPECT_EQ(UseNoteInstrument, 1);
            EXPECT_EQ(NoteInstrument, 73);
            EXPECT_EQ(composer().Text5->text(), NoteInstrumentName);
            break;
        case 4:
            EXPECT_EQ(composer().Effects->vol3->text(), QStringLiteral("95"));
            break;
        case 5:
            EXPECT_EQ(composer().Combo3->currentIndex(), 1);
            break;
        case 6: {
            const EffectSliders::Slider& pan = composer().Effects->sliders[EffectSliders::Pan];
            EXPECT_EQ(pan.pointer->y() + pan.pointer->height(), pan.track->y() + pan.track->height());
            // The tip promises all four controls at their maximum values.
            for (const QLabel* v : {composer().Effects->T1, composer().Effects->T2, composer().Effects->T3,
                                    composer().Effects->T4})
                EXPECT_EQ(v->text(), QStringLiteral("127")) << v->objectName().toStdString();
            break;
        }
        case 7:
            for (int s = 1; s <= 15; ++s) {
                EXPECT_EQ(NoteInstArray(1, s), Instrument1) << s;
                EXPECT_EQ(PolyArray(2, s), 1) << s;
                EXPECT_EQ(NoteVolArray(1, s + 1), 95) << s;
                EXPECT_EQ(NoteModArray(1, s + 1), 127) << s;
                EXPECT_EQ(NoteReverbArray(1, s + 1), 127) << s;
                EXPECT_EQ(NoteChorusArray(1, s + 1), 127) << s;
                // Pan at its maximum is stored as the largest controller value.
                EXPECT_EQ(NotePanArray(1, s + 1), 127) << s;
            }
            EXPECT_EQ(PolyArray(2, 0), 0);    // column 0 is not pressed
            EXPECT_EQ(PolyArray(2, 16), 0);
            break;
        case 8:
            EXPECT_FALSE(IsPlaying);
            for (uint32_t m : midi().messages()) {
                ASSERT_LE((m >> 8) & 0xFF, 0x7Fu) << test::hex(m).toStdString();
                ASSERT_LE((m >> 16) & 0xFF, 0x7Fu) << test::hex(m).toStdString();
            }
            break;
        }
    }
    const QStringList tips = modals().tipTexts();
    ASSERT_EQ(tips.size(), 9);
    expectTipShape(tips, CloseThisWindow);
    EXPECT_EQ(tips[2], QStringLiteral("Select channels using the Color-coded Channel buttons on the Quick compose bar."
                                      "\r\nClick Channel 2  (Blue)  to open it. Then add some notes on channel 2.\r\n") +
                           CloseThisWindow);
    EXPECT_EQ(Tempo, 70);
}

TEST_F(TutorialTest, NoteIndicatorStoresOnlyControllerValues)
{
    openTutorial(false);
    ComposerWindow& f = composer();
    struct Case { const char* label; int stored; };
    const Case pans[] = {{"127", 127}, {"64", 127}, {"0", 64}, {"-64", 0}, {"-200", 0}, {"abc", 64}};
    for (const Case& c : pans) {
        f.Effects->T2->setText(QString::fromLatin1(c.label));
        f.Effects->vol3->setText(QString::fromLatin1(c.label));
        f.Pic2a_MouseDown(2, 0, 25, 1);
        EXPECT_EQ(NotePanArray(0, 3), c.stored) << c.label;
        EXPECT_GE(NoteVolArray(0, 3), 0) << c.label;
        EXPECT_LE(NoteVolArray(0, 3), 127) << c.label;
    }
    EXPECT_EQ(f.LblNote->text(), QStringLiteral("3"));
}

TEST_F(TutorialTest, DudorAduvoNotesFollowTheScrolledView)
{
    WizardWindow& wiz = openTutorial(false);
    wiz.LQ1_Click(1);
    wiz.LQ1_Click(4);
    wiz.LQ1_Click(5);
    form1().FirstStep = 10;
    wiz.LQ1_Click(7);
    // Steps shown first + 1 to + 15: 11..25 (their volume entries at 12..26).
    EXPECT_EQ(PolyArray(1, 10), 0);
    EXPECT_EQ(PolyArray(1, 11), 1);
    EXPECT_EQ(PolyArray(1, 25), 1);
    EXPECT_EQ(PolyArray(1, 26), 0);
    EXPECT_EQ(NoteVolArray(0, 11), 127);
    EXPECT_EQ(NoteVolArray(0, 12), 95);
    EXPECT_EQ(NoteVolArray(0, 26), 95);
}

} // namespace
} // namespace melvora
