// The keyboard window's recorder, take playback, saving a take as a song,
// metronome panel, key editing and studio button, on the virtual clock with
// the recording MIDI backend.
#include "synth_test_support.h"
#include "window_pointer.h"

#include "composer/menuholder.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/playback.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "synth/synthwindow.h"
#include "synth/take.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

namespace melvora {
namespace {

using test::KeyboardTest;

class StudioStandIn : public RecordWindow {
public:
    void showForKeyboard(QWidget*) override { ++shown; }
    int shown = 0;
};

class RecorderTest : public KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        closeSongDevice();
        w = openKeyboard();
        midi().clear();
    }
    void TearDown() override
    {
        delete w;
        KeyboardTest::TearDown();
    }
    void key(int qtKey, const QString& text, bool down)
    {
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &e);
    }
    // Lets `seconds` of virtual time pass, everything due on the way running at its own time.
    void advance(double seconds) { WaitUntil(vclock().now() + seconds); }
    // A take as the recorder would have it.
    void setTake(std::vector<int> rows, std::vector<int> counts)
    {
        w->recorder.take.rows = std::move(rows);
        w->recorder.take.counts = std::move(counts);
    }
    FrmSynth* w = nullptr;
};

TEST_F(RecorderTest, RecordsSamplesFromTheFirstPcKeyOn)
{
    w->CmdRec_Click();
    EXPECT_EQ(w->Label8->text(), "ON");
    advance(0.5);
    EXPECT_EQ(w->recorder.take.size(), 0) << "waits for a PC key";
    // A mouse press neither starts the sampling nor changes the row.
    w->engine.CmdKey_MouseDown(5, 1, 0, 0, 0);
    w->engine.CmdKey_MouseUp(5, 1, 0, 0, 0);
    EXPECT_EQ(w->recorder.take.size(), 0);

    key(Qt::Key_Z, "z", true);           // key 0, row 91: the first sample at once
    advance(0.045);                      // samples at 10, 20, 30, 40 ms
    key(Qt::Key_Z, "z", false);
    advance(0.010);                      // 50 ms: nothing held
    key(Qt::Key_M, "m", true);           // key 11, row 80
    advance(0.010);                      // 60 ms: another character held
    w->CmdRec_Click();
    EXPECT_EQ(w->Label8->text(), "OFF");
    advance(1.0);
    EXPECT_EQ(w->recorder.take.rows, (std::vector<int>{91, 91, 91, 91, 91, 91, 80}));
    EXPECT_EQ(w->recorder.take.counts, (std::vector<int>{1, 2, 3, 4, 5, 0, 0}));
}

TEST_F(RecorderTest, RecordAgainBeforeAnyKeyTakesNoSample)
{
    w->CmdRec_Click();
    w->CmdRec_Click();
    key(Qt::Key_Z, "z", true);
    advance(0.1);
    EXPECT_EQ(w->recorder.take.size(), 0);
}

TEST_F(RecorderTest, ZeroSampleIntervalIsOneMillisecond)
{
    w->Text2->setText("0");
    w->CmdRec_Click();
    key(Qt::Key_Z, "z", true);
    advance(0.0095);
    w->CmdRec_Click();
    advance(0.1);
    EXPECT_EQ(w->recorder.take.size(), 10);
}

TEST_F(RecorderTest, SampleIntervalEditPutsAZeroStrumBackToOne)
{
    struct Case {
        const char* strum;
        const char* interval;
        const char* strumAfter;
    };
    const Case cases[] = {
        {"0", "20", "1"}, // the zero strum is mended
        {"0", "0", "1"},  // also by an interval of 0, which stays as typed
        {"5", "20", "5"}, // any other strum is left alone
        {"", "20", ""},
        {"0", "10", "0"}, // "10" is already there: no edit, no change
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.strum) + " / " + c.interval);
        w->Text2->setText("10");
        w->Text1->setText(c.strum);
        w->Text2->setText(c.interval);
        EXPECT_EQ(w->Text1->text(), c.strumAfter);
        EXPECT_EQ(w->Text2->text(), c.interval);
        EXPECT_EQ(w->engine.strumDelayMs(), Val(w->Text1->text()) * 10);
    }
}

TEST_F(RecorderTest, TakesGrowPast16BitSizes)
{
    w->Text2->setText("1");
    w->CmdRec_Click();
    key(Qt::Key_Z, "z", true);
    advance(39.9995);
    w->CmdRec_Click();
    advance(0.1);
    EXPECT_EQ(w->recorder.take.size(), 40000);
    EXPECT_EQ(w->recorder.take.counts.back(), 40000);
}

TEST_F(RecorderTest, OverwriteNoKeepsTheTakeAndRevertsTheToolbar)
{
    setTake({91, 91, 91, 91}, {1, 2, 3, 4});
    msgs().queueAnswer(vbNo);
    w->Lb1_Click(4);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "Recording has not been saved. Overwrite?");
    EXPECT_EQ(msgs().shown()[0].title, "Erase Recording");
    EXPECT_EQ(w->recorder.take.size(), 4);
    EXPECT_EQ(w->Label8->text(), "OFF");
    EXPECT_EQ(w->face(4), FrmSynth::Face::Normal);
    for (int i = 5; i <= 9; ++i) EXPECT_TRUE(w->Lb1[i]->isEnabled()) << i;

    msgs().queueAnswer(vbYes);
    w->Lb1_Click(4);
    EXPECT_EQ(w->recorder.take.size(), 0);
    EXPECT_EQ(w->Label8->text(), "ON");
    EXPECT_EQ(w->face(4), FrmSynth::Face::Pressed);
    // A take of two samples is overwritten without the question.
    w->Lb1_Click(4);
    setTake({91, 91}, {1, 2});
    msgs().clear();
    w->Lb1_Click(4);
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(RecorderTest, PlaybackMessagesAndTimes)
{
    // Plain build: 91, 91, 91, 80, 80, then the empty end item.
    w->Check3->setChecked(false);
    setTake({91, 91, 91, 91, 80, 80}, {1, 2, 3, 4, 5, 6});
    w->Lb1_Click(7);
    EXPECT_TRUE(w->Check7->isChecked());
    EXPECT_TRUE(w->Picture1->held(0));
    advance(1.0);
    // 12 ms per item: the 91 sounds for five waits; the item its run stopped
    // on (the first 80) is passed over; the 80 sounds for three.
    EXPECT_EQ(timedNotes(), (QStringList{"90 24 64 @0", "80 24 00 @60", "90 2F 64 @72", "80 2F 00 @108"}));
    EXPECT_FALSE(w->Check7->isChecked());
    EXPECT_FALSE(w->recorder.playing());
    EXPECT_FALSE(w->Picture1->held(0));
    EXPECT_EQ(w->face(7), FrmSynth::Face::Normal);
}

TEST_F(RecorderTest, PlaybackTableWithPausesAndOctaveShift)
{
    // Pauses at 10: the 38-item run keeps 37 items and ends with a rest.
    w->Text11->setText("10");
    SynthOctaveShift = 12;
    SynthChannel = 2;
    setTake(std::vector<int>(40, 91), [] {
        std::vector<int> c(40);
        for (int i = 0; i < 40; ++i) c[size_t(i)] = i + 1;
        return c;
    }());
    w->Lb1_Click(7);
    advance(2.0);
    // Note-on, 37 run items and the two waits around them: 39 x 12 ms.
    EXPECT_EQ(timedNotes(), (QStringList{"92 30 64 @0", "82 30 00 @468"}));
}

TEST_F(RecorderTest, StopWhileIdleDoesNotEndTheNextPlay)
{
    setTake({91, 91, 91, 91, 80, 80}, {1, 2, 3, 4, 5, 6});
    w->Check3->setChecked(false);
    w->Lb1_Click(9);
    EXPECT_FALSE(w->Check4->isChecked());
    EXPECT_EQ(w->face(9), FrmSynth::Face::Normal);
    w->Lb1_Click(7);
    advance(1.0);
    EXPECT_EQ(timedNotes().size(), 4);
}

TEST_F(RecorderTest, PauseHoldsAndStopEndsAfterTheCurrentItem)
{
    w->Check3->setChecked(false);
    setTake({91, 91, 91, 91, 80, 80}, {1, 2, 3, 4, 5, 6});
    w->Lb1_Click(7);
    advance(0.065);                 // the 91 is over at 60 ms; at 72 the next item
    w->Lb1_Click(8);                // pause
    advance(5.0);
    EXPECT_EQ(timedNotes(), (QStringList{"90 24 64 @0", "80 24 00 @60"}));
    EXPECT_TRUE(w->recorder.paused());
    w->Lb1_Click(9);                // stop at 5065 ms: the item it stood at is played first
    advance(1.0);
    EXPECT_EQ(timedNotes(), (QStringList{"90 2F 64 @5065", "80 2F 00 @5101"}));
    EXPECT_FALSE(w->recorder.playing());
    EXPECT_FALSE(w->Check4->isChecked());
    EXPECT_FALSE(w->Check7->isChecked());
}

TEST_F(RecorderTest, LoopRepeatsUntilStop)
{
    w->Check3->setChecked(false);
    setTake({91, 91, 91, 91, 80, 80}, {1, 2, 3, 4, 5, 6});
    w->Lb1_Click(6);
    w->Lb1_Click(7);
    advance(0.3);   // passes of 132 ms and one wait between them
    const QStringList notes = timedNotes();
    EXPECT_EQ(notes.size(), 9);
    EXPECT_TRUE(notes.contains("90 24 64 @144"));
    EXPECT_TRUE(notes.contains("90 24 64 @288"));
    w->Lb1_Click(9);
    advance(1.0);
    EXPECT_FALSE(w->recorder.playing());
}

TEST_F(RecorderTest, PlayWhileRecordingDoesNothing)
{
    setTake({91, 91, 91, 91}, {1, 2, 3, 4});
    msgs().queueAnswer(vbYes);
    w->CmdRec_Click();
    w->Check7->setChecked(true);
    advance(1.0);
    EXPECT_FALSE(w->recorder.playing());
    EXPECT_TRUE(timedNotes().isEmpty());
}

TEST_F(RecorderTest, ClosingStopsRecorderPlaybackAndMetronome)
{
    w->Check3->setChecked(false);
    setTake({91, 91, 91, 91, 80, 80}, {1, 2, 3, 4, 5, 6});
    w->Check9->setChecked(true);
    w->chkRunning->setChecked(true);
    w->Lb1_Click(7);
    advance(0.03);
    midi().clear();
    w->close();
    EXPECT_EQ(resets(), 1);
    const QStringList offs = sent();
    EXPECT_TRUE(offs.contains("80 24 00")) << offs.join('|').toStdString();
    delete w;
    w = nullptr;
    advance(5.0);
    EXPECT_TRUE(sent().isEmpty());
}

// ------------------------------------------------------------------ saving

TEST_F(RecorderTest, ATakeRecordedOnTheKeyboardOpensInTheComposer)
{
    w->CmdRec_Click();
    key(Qt::Key_Z, "z", true);
    advance(0.1995);
    key(Qt::Key_Z, "z", false);
    key(Qt::Key_M, "m", true);
    advance(0.2);
    w->CmdRec_Click();
    ASSERT_EQ(w->recorder.take.size(), 40);
    const std::vector<int> grid = w->ConvertTakeToGrid();

    const QString path = folder() + "/my take";
    dialogs().queueAnswer(path);
    w->Lb1_Click(5);
    ASSERT_EQ(dialogs().shown().size(), 1u);
    const FileDialogRequest& r = dialogs().shown()[0];
    EXPECT_EQ(r.kind, FileDialogRequest::Save);
    EXPECT_EQ(r.title, "Save As SNG score");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.initDir, SaveFolder);
    ASSERT_TRUE(QFile::exists(path + ".sng"));
    EXPECT_EQ(w->recorder.take.size(), 0);
    EXPECT_EQ(Tempo, 200);

    Tempo = 90;
    ASSERT_TRUE(form1().OpenPoliFile(path + ".sng"));
    std::vector<int> opened;
    for (size_t s = 0; s < grid.size(); ++s) opened.push_back(NoteArray.get(0, long(s)));
    EXPECT_EQ(opened, grid);
    EXPECT_EQ(grid.front(), 91);
    EXPECT_NE(std::find(grid.begin(), grid.end(), 80), grid.end());
    EXPECT_EQ(Tempo, 200);

    // The take is gone: a second save has nothing.
    w->Lb1_Click(5);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "Nothing to save");
}

TEST_F(RecorderTest, AShortNoteStruckBeforeALongOneIsSaved)
{
    // At compression 1, a quick touch of z (12 samples) and a long m.
    w->Text12->setText("1");
    w->CmdRec_Click();
    key(Qt::Key_Z, "z", true);
    advance(0.12);
    key(Qt::Key_Z, "z", false);
    key(Qt::Key_M, "m", true);
    advance(1.1);
    w->CmdRec_Click();
    key(Qt::Key_M, "m", false);
    ASSERT_GT(w->recorder.take.size(), 100);

    const QString path = folder() + "/touch.sng";
    dialogs().queueAnswer(path);
    w->CmdRecord_Click();
    ASSERT_TRUE(QFile::exists(path));
    ASSERT_TRUE(form1().OpenPoliFile(path));
    std::vector<int> struck;
    for (long s = 0; s <= NoteArray.lastStep(); ++s) {
        const int v = NoteArray.get(0, s);
        if (v >= 0 && v <= 127) struck.push_back(v);
    }
    EXPECT_EQ(struck, (std::vector<int>{91, 80})) << "the z, then the m";
}

TEST_F(RecorderTest, ATakeWithoutNotesIsToldAndNothingIsWritten)
{
    struct Case {
        const char* what;
        std::vector<int> rows, counts;
        int shift;
    };
    const Case cases[] = {
        {"every sample a new start", {91, 91, 91, 91, 91, 91}, {1, 1, 1, 1, 1, 1}, 0},
        {"every note off the grid", {20, 20, 20, 20, 20, 20, 20, 20}, {1, 2, 3, 4, 5, 6, 7, 8}, 36},
    };
    for (const Case& c : cases) {
        SynthOctaveShift = static_cast<int16_t>(c.shift);
        setTake(c.rows, c.counts);
        msgs().clear();
        dialogs().clear();
        w->CmdRecord_Click();
        ASSERT_EQ(msgs().shown().size(), 1u) << c.what;
        EXPECT_EQ(msgs().shown()[0].text, "The recording holds no notes to save.") << c.what;
        EXPECT_TRUE(dialogs().shown().empty()) << c.what << ": no file name is asked for";
        EXPECT_EQ(w->recorder.take.size(), long(c.rows.size())) << c.what << ": the take stays";
        EXPECT_TRUE(QDir(folder()).entryList({"*.sng"}, QDir::Files).isEmpty()) << c.what;
    }
    SynthOctaveShift = 0;
}

TEST_F(RecorderTest, SaveNamesAndRefusals)
{
    struct Case { const char* answer; const char* file; };
    const Case names[] = {{"/a.SNG", "/a.SNG"}, {"/b", "/b.sng"}, {"/c.sng\u0000", "/c.sng"}};
    for (const Case& c : names) {
        setTake({91, 91, 91, 91, 91, 91, 91, 91}, {1, 2, 3, 4, 5, 6, 7, 8});
        dialogs().queueAnswer(folder() + QString::fromUtf8(c.answer));
        w->CmdRecord_Click();
        EXPECT_TRUE(QFile::exists(folder() + c.file)) << c.file;
    }
    // Two samples hold no note.
    setTake({91, 91}, {1, 2});
    msgs().clear();
    dialogs().clear();
    w->CmdRecord_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "Nothing to save");
    EXPECT_TRUE(dialogs().shown().empty());
    // A file tempo of 0 is refused before the dialog.
    setTake({91, 91, 91, 91}, {1, 2, 3, 4});
    w->Text8->setText("0");
    msgs().clear();
    w->CmdRecord_Click();
    EXPECT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(dialogs().shown().empty());
    EXPECT_EQ(w->recorder.take.size(), 4);
    // Cancel changes nothing.
    w->Text8->setText("200");
    dialogs().queueCancel();
    w->CmdRecord_Click();
    EXPECT_EQ(w->recorder.take.size(), 4);
}

TEST_F(RecorderTest, AFailedSaveIsReportedAndTheTakeKept)
{
    setTake({91, 91, 91, 91, 91, 91}, {1, 2, 3, 4, 5, 6});
    const QString bad = folder() + "/no such folder/take.sng";
    dialogs().queueAnswer(bad);
    CurrentFileName = "song.sng";
    Tempo = 120;
    w->CmdRecord_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains("could not be saved")) << msgs().shown()[0].text.toStdString();
    EXPECT_EQ(w->recorder.take.size(), 6);
    EXPECT_EQ(Tempo, 120);
    EXPECT_EQ(CurrentFileName, "song.sng");
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(RecorderTest, ASongLongerThanTheComposersSaysSo)
{
    sizeSongArrays(20);
    std::vector<int> rows, counts;
    w->Text12->setText("7");
    for (int n = 0; n < 12; ++n)
        for (int i = 0; i < 20; ++i) {
            rows.push_back(60 + n);
            counts.push_back(0);
        }
    setTake(rows, counts);
    const std::vector<int> grid = w->ConvertTakeToGrid();
    ASSERT_GT(grid.size(), 21u);
    dialogs().queueAnswer(folder() + "/long.sng");
    w->CmdRecord_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    const QByteArray file = test::readFile(folder() + "/long.sng");
    EXPECT_TRUE(msgs().shown()[0].text.startsWith(
        QStringLiteral("The song is %1 steps long").arg(file.left(file.indexOf('\r')).split(',').size())))
        << msgs().shown()[0].text.toStdString();
    // The whole take is in the file all the same.
    EXPECT_TRUE(test::readFile(folder() + "/long.sng").startsWith(QByteArray::number(grid[0]) + ","));
}

// A take that ends in a long silence: the file ends at its last note, and
// the note tells the file's length, not the take's.
TEST_F(RecorderTest, TheLengthToldIsTheSavedFiles)
{
    sizeSongArrays(20);
    w->Text12->setText("1");
    w->CmdRec_Click();
    key(Qt::Key_M, "m", true);
    advance(2.0);
    key(Qt::Key_M, "m", false);
    advance(6.0);
    w->CmdRec_Click();
    const std::vector<int> grid = w->ConvertTakeToGrid();
    const QString path = folder() + "/quiet end.sng";
    dialogs().queueAnswer(path);
    w->CmdRecord_Click();
    const QByteArray file = test::readFile(path);
    const long fileSteps = long(file.left(file.indexOf('\r')).split(',').size());
    ASSERT_GT(fileSteps, 21) << "longer than the composer's song";
    ASSERT_GT(long(grid.size()), fileSteps + 10) << "the take ends in a silence";
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text,
              QStringLiteral("The song is %1 steps long; the composer's song holds 21. Lengthen the song in the song "
                             "setup window before you open it, or only its first 21 steps are read.")
                  .arg(fileSteps));
}

TEST_F(RecorderTest, FileTempoBoundsAndNotesLeftOutAreTold)
{
    // A tempo above the largest the song file holds names the real bounds.
    setTake({91, 91, 91, 91}, {1, 2, 3, 4});
    w->Text8->setText("40000");
    w->CmdRecord_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, "The file tempo must be a whole number from 1 to 32767.");
    EXPECT_TRUE(dialogs().shown().empty());

    // A note pushed off the grid by the octave shift is left out, and the
    // save says so; the file holds no cell outside the grid.
    msgs().clear();
    w->Text8->setText("200");
    w->Text12->setText("10");
    SynthOctaveShift = 36;
    setTake({60, 60, 60, 34, 34, 34, 34}, {0, 0, 0, 0, 0, 0, 0});
    dialogs().queueAnswer(folder() + "/shifted.sng");
    w->CmdRecord_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.startsWith("1 of the recording's notes")) << msgs().shown()[0].text.toStdString();
    ASSERT_TRUE(form1().OpenPoliFile(folder() + "/shifted.sng"));
    EXPECT_EQ(NoteArray.get(0, 0), 24);
    for (long s = 1; s < 8; ++s) EXPECT_EQ(NoteArray.get(0, s), -1) << s;
}

TEST_F(RecorderTest, SavingWhileRecordingDoesNothing)
{
    setTake({91, 91, 91, 91}, {1, 2, 3, 4});
    msgs().queueAnswer(vbYes);
    w->CmdRec_Click();
    msgs().clear();
    w->CmdRecord_Click();
    EXPECT_TRUE(msgs().shown().empty());
    EXPECT_TRUE(dialogs().shown().empty());
}

// A song set to 120 in the setup window, then a take saved at the keyboard's
// file tempo 200: the song's tempo is 200 from then on, the setup window says
// so, and the song plays at 200. The keyboard's tempo slider does the same.
TEST_F(RecorderTest, ASavedTakesTempoIsTheTempoShownAndPlayed)
{
    for (int s = 0; s < 4; ++s) NoteArray(0, s) = 60;
    ChannelInUse[0] = -1;
    w->Form_Resize();
    w->showToolPage(2);   // "Compose": the recorder bar
    QApplication::processEvents();
    FrmSetupWindow& setup = frmsetup();
    setup.move(w->x(), w->frameGeometry().bottom() + 20);
    setup.show();
    setup.Lmnu_Click(2);   // "Timing"
    setup.activateWindow();
    QApplication::processEvents();
    test::WindowPointer p;
    p.click(setup.TempoLabelCtl);
    ASSERT_EQ(setup.focusWidget(), setup.TempoLabelCtl);
    test::retype(setup.windowHandle(), "120");
    QTest::keyClick(setup.windowHandle(), Qt::Key_Return);
    ASSERT_EQ(Tempo, 120);

    setTake({91, 91, 91, 91}, {1, 2, 3, 4});
    ASSERT_EQ(w->Text8->text(), "200");
    dialogs().queueAnswer(folder() + "/take.sng");
    p.leaveWindow();
    p.click(w->Lb1[5]);   // save
    ASSERT_TRUE(QFile::exists(folder() + "/take.sng"));
    EXPECT_EQ(Tempo, 200);
    EXPECT_EQ(setup.TempoLabelCtl->text(), "200");

    // Four steps of 15 / 200 seconds.
    form1().PlayWatch = StopWatchNew();
    midi().clear();
    form1().PlayAndStop_Click(0);
    std::vector<double> onsets;
    for (const MidiEvent& e : midi().events())
        if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) onsets.push_back(e.time);
    ASSERT_EQ(onsets.size(), 4u);
    for (size_t k = 1; k < onsets.size(); ++k) EXPECT_NEAR(onsets[k] - onsets[k - 1], 15.0 / 200, 1e-9) << k;

    // The file tempo slider: whatever it sets, the setup window shows.
    p.click(w->LblTempo, QPoint(w->LblTempo->width() / 4, w->LblTempo->height() / 2));
    EXPECT_NE(Tempo, 200);
    EXPECT_EQ(w->Text8->text(), QString::number(Tempo));
    EXPECT_EQ(setup.TempoLabelCtl->text(), QString::number(Tempo));
    unloadFrmsetup();
    unloadFrmInst();
}

// The keyboard's tempo slider pressed at its left end: the song's tempo is
// the first step the setup window's slider gives too, and the song plays.
TEST_F(RecorderTest, TheTempoSlidersLeftEndLeavesTheSongPlayable)
{
    for (int s = 0; s < 2; ++s) NoteArray(0, s) = 60;
    ChannelInUse[0] = -1;
    w->Form_Resize();
    w->showToolPage(2);   // "Compose"
    QApplication::processEvents();
    FrmSetupWindow& setup = frmsetup();
    test::WindowPointer p;
    p.click(w->LblTempo, QPoint(0, w->LblTempo->height() / 2));
    EXPECT_EQ(Tempo, LowestSliderTempo);
    EXPECT_TRUE(tempoPlayable(Tempo));
    EXPECT_EQ(w->Text8->text(), QString::number(LowestSliderTempo));
    EXPECT_EQ(setup.TempoLabel(), QString::number(LowestSliderTempo));

    form1().PlayWatch = StopWatchNew();
    midi().clear();
    form1().PlayAndStop_Click(0);
    EXPECT_TRUE(msgs().shown().empty());
    std::vector<double> onsets;
    for (const MidiEvent& e : midi().events())
        if (e.kind == MidiEvent::Message && (e.msg & 0xF0) == 0x90) onsets.push_back(e.time);
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_NEAR(onsets[1] - onsets[0], 15.0 / LowestSliderTempo, 1e-9);
    unloadFrmsetup();
    unloadFrmInst();
}

// ------------------------------------------------------------------ metronome

TEST_F(RecorderTest, MetronomeBeatsLampsAndTone)
{
    w->Check9->setChecked(true);
    w->chkRunning->setChecked(true);
    EXPECT_FALSE(w->Picmetro->isHidden());
    advance(0.499);
    EXPECT_EQ(w->cMetronome1.beat(), 0);
    EXPECT_TRUE(sent().isEmpty());
    advance(0.001);
    EXPECT_EQ(w->cMetronome1.beat(), 1);
    EXPECT_EQ(sent(), (QStringList{"8E 48 00", "9E 36 64"}));
    EXPECT_EQ(w->pctBeat[0]->palette().color(QPalette::Window), QColor(0, 0xFF, 0));
    EXPECT_EQ(w->pctBeat[1]->palette().color(QPalette::Window), QColor(0x80, 0, 0));
    advance(0.5);
    EXPECT_EQ(w->cMetronome1.beat(), 2);
    EXPECT_EQ(sent(), (QStringList{"8E 36 00", "9E 40 64"}));
    EXPECT_EQ(w->pctBeat[1]->palette().color(QPalette::Window), QColor(0xFF, 0, 0));
    EXPECT_EQ(w->pctBeat[0]->palette().color(QPalette::Window), QColor(0, 0x80, 0));

    // A preset while running restarts at the new tempo and keeps counting.
    w->Optbeat[4]->setChecked(true);
    EXPECT_EQ(w->txtValue->text(), "240");
    advance(0.25);
    EXPECT_EQ(w->cMetronome1.beat(), 3);
    // Off and on again: beat 1 after one interval.
    w->chkRunning->setChecked(false);
    EXPECT_TRUE(w->Picmetro->isHidden());
    w->chkRunning->setChecked(true);
    advance(0.25);
    EXPECT_EQ(w->cMetronome1.beat(), 1);
}

TEST_F(RecorderTest, MetronomeCatchesUpAfterBeingHeldBack)
{
    w->chkRunning->setChecked(true);   // 120: beats at 0.5, 1.0, ...
    std::vector<std::pair<double, int>> beats;
    w->cMetronome1.onBeat = [&](int b) {
        beats.push_back({vclock().now(), b});
        w->cMetronome1_onBeat(b);
    };
    const double t0 = vclock().now();
    vclock().advance(2.2);             // held back past four beat times
    advance(0.3);
    advance(0.5);
    ASSERT_EQ(beats.size(), 3u);
    EXPECT_DOUBLE_EQ(beats[0].first - t0, 2.2);
    EXPECT_EQ(beats[0].second, 4);     // beats 1..3 were missed, counted
    EXPECT_DOUBLE_EQ(beats[1].first - t0, 2.5);
    EXPECT_EQ(beats[1].second, 1);
    EXPECT_DOUBLE_EQ(beats[2].first - t0, 3.0);
}

TEST_F(RecorderTest, MetronomeRefusesATempoBelowOne)
{
    w->txtValue->setText("0");
    w->chkRunning->setChecked(true);
    EXPECT_FALSE(w->chkRunning->isChecked());
    EXPECT_FALSE(w->cMetronome1.running());
    ASSERT_EQ(msgs().shown().size(), 1u);
    // The beats slider at its left end, released while running: refused too.
    w->txtValue->setText("60");
    w->chkRunning->setChecked(true);
    w->LblBeats->MouseDown(1, 0);
    w->LblBeats->MouseUp();
    EXPECT_EQ(w->txtValue->text(), "0");
    EXPECT_FALSE(w->cMetronome1.running());
}

TEST_F(RecorderTest, TempoSliderRightClickShows200AndKeepsTempo)
{
    w->LblTempo->MouseDown(1, 1000);
    EXPECT_EQ(Tempo, 500);
    EXPECT_EQ(w->Text8->text(), "500");
    w->LblTempo->MouseUp();
    w->LblTempo->MouseDown(2, 10);
    w->LblTempo->MouseUp();
    EXPECT_EQ(w->Text8->text(), "200");
    EXPECT_EQ(Tempo, 500);
}

// ------------------------------------------------------------------ keys and studio

TEST_F(RecorderTest, KeyEditingChangesAKeyText)
{
    w->Lb1_Click(3);
    EXPECT_TRUE(w->Check1->isChecked());
    EXPECT_TRUE(w->engine.editing());
    w->NoteX_MouseMove(5);
    key(Qt::Key_A, "a", true);
    key(Qt::Key_A, "a", false);
    EXPECT_EQ(w->Picture1->label(5), "a");
    EXPECT_TRUE(sent().isEmpty()) << "typing while editing plays nothing";
    key(Qt::Key_W, "w", true);        // adds to the text now
    EXPECT_EQ(w->Picture1->label(5), "aw");
    key(Qt::Key_Backspace, QString(), true);
    EXPECT_EQ(w->Picture1->label(5), "a");
    // Typing into a text box of the window leaves the key texts alone.
    w->showToolPage(2);
    w->activateWindow();
    w->Text2->setFocus();
    ASSERT_EQ(w->focusWidget(), w->Text2);
    QKeyEvent five(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5");
    QCoreApplication::sendEvent(w->Text2, &five);
    EXPECT_EQ(w->Picture1->label(5), "a");
    EXPECT_EQ(w->Text2->text(), "105");
    w->Lb1_Click(3);
    EXPECT_FALSE(w->engine.editing());
    // Key 5 now plays from "a".
    midi().clear();
    key(Qt::Key_A, "a", true);
    EXPECT_TRUE(sent().contains("90 29 64"));
}

TEST_F(RecorderTest, StudioButtonOpensTheStudioForTheKeyboard)
{
    StudioStandIn studio;
    Record().install(&studio);
    w->Lb1_Click(12);
    EXPECT_EQ(studio.shown, 1);
    Record().forget(&studio);
}

TEST_F(RecorderTest, MenuBarPopsUpTheKeyboardMenusOfTheMenuHolder)
{
    QStringList popped;
    const MenuHolder::PopupRunner saved = MenuHolder::popupRunner();
    MenuHolder::popupRunner() = [&](QMenu* m) { popped << m->objectName(); };
    for (int j : {5, 6, 7}) w->Lmnu_Click(j);
    MenuHolder::popupRunner() = saved;
    EXPECT_EQ(popped, (QStringList{"mnukeybdpopup1", "mnukeybdpopup2", "mnukeybdpopup3"}));
    EXPECT_FALSE(FrmmenuLoaded());
}

TEST_F(RecorderTest, MenuHolderReachesTheKeyboard)
{
    SynthWindow& k = frmsynth().get();
    k.showToolbarPanel(1);
    EXPECT_EQ(w->frontPage(), w->Picture17);
    EXPECT_TRUE(w->Picture2->isVisible());
    k.Unload();
    EXPECT_FALSE(SynthOpen);
}

} // namespace
} // namespace melvora
