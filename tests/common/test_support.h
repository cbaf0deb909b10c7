// Test fixtures: every test runs on the test backends (in-memory settings,
// virtual clock, scripted message boxes and file dialogs, recording MIDI
// output, media devices and program services, a temporary program folder) with the song
// state back at its start values and a recording composer view installed.
#pragma once

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/media.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/program.h"
#include "platform/settings.h"
#include "song/composerview.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace melvora::test {

// The composer window as the song core sees it, recording what it was asked.
// `calls` lists the drawing and layout calls in order ("DrawNoteArray",
// "GetColumn 3", ...). Tests derive from it to add behaviour.
class FakeComposerView : public ComposerView {
public:
    void DrawNoteArray() override { log("DrawNoteArray"); }
    void DrawBeatArray() override { log("DrawBeatArray"); }
    void PrintTopBar() override { log("PrintTopBar"); }
    void repaintGrids() override { log("repaintGrids"); }
    void setGridsEnabled(bool enabled) override { gridsEnabled = enabled; }
    void GetColumn(int Col) override { log("GetColumn", Col); }
    void PutColumn(int Col) override { log("PutColumn", Col); }
    void drawPlayMarker(int Col) override { markers.push_back(Col); }
    void domodgraph() override { log("domodgraph"); }
    void Form_Resize() override { log("Form_Resize"); }
    int gridInnerWidth() const override { return innerWidth; }
    void setScrollMax(int max) override { scrollMax = max; }
    void setScrollValue(int value) override { scrollValues.push_back(value); }
    int beatboxHeight() const override { return beatboxHeight_; }
    void setBeatboxHeight(int h) override { beatboxHeight_ = h; }
    void setBeatboxVisible(bool visible) override { beatboxVisible = visible; }
    void setNoteCountCaption(const QString& text) override { noteCountCaption = text; }
    void setChannelIndicator(int c, bool shown) override { indicator[c] = shown; }
    void setChannelLabelMark(int c, int style) override { labelMark[c] = style; }
    void setChordCaption(const QString& text) override { chordCaption = text; }
    void setChordListIndex(int index) override { chordListIndex = index; }
    void setText5(const QString& text) override { Text5 = text; }
    void paintChordSelector(uint32_t rgb) override { chordSelectorColour = rgb; }
    void Combo1_Click() override { log("Combo1_Click"); }
    void Combo3_Click() override { log("Combo3_Click"); }
    void Combo5_Click() override { log("Combo5_Click"); }
    void TrackSel_Click(int Index) override { log("TrackSel_Click", Index); }
    bool focusNoteGrid() override { log("focusNoteGrid"); return gridFocusable; }
    void setGridPointer(int code) override { gridPointer = code; }
    void setDrawModeTools(bool drawMode) override { log("setDrawModeTools", drawMode ? 1 : 0); }
    void ResetAll() override { log("ResetAll"); }
    void DrawNoteIndicator() override { log("DrawNoteIndicator"); }
    void DrawPolySelector() override { log("DrawPolySelector"); }
    void Isnotes() override { log("Isnotes"); }
    QWidget* dialogOwner() override { return nullptr; }
    void bringToFront() override {}
    void setBusyPointer(bool) override {}

    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

    QStringList calls;
    std::vector<int> markers, scrollValues;
    bool gridsEnabled = true;
    bool gridFocusable = true;
    int gridPointer = -1;
    bool beatboxVisible = false;
    int innerWidth = 1000;
    int scrollMax = 0;
    QString noteCountCaption, chordCaption, Text5;
    int chordListIndex = -100;
    uint32_t chordSelectorColour = 0xFFFFFFFF;
    std::map<int, bool> indicator;
    std::map<int, int> labelMark;

protected:
    void log(const char* call) { calls << QString::fromLatin1(call); }
    void log(const char* call, int arg) { calls << QStringLiteral("%1 %2").arg(QLatin1String(call)).arg(arg); }
    int beatboxHeight_ = 0;
};

// The pointer's buttons as the window tests see them, installed by their
// entry point (the model tests have no pointer): `release` lets go of every
// button still held, `held` names them ("" when none is).
struct PointerButtons {
    std::function<void()> release;
    std::function<std::string()> held;
};
void setPointerButtons(PointerButtons buttons);

// Every test starts with no mouse button held, and fails when it leaves one
// held: a held button would turn the next test's moves into drags.
class MelvoraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    VirtualClock& vclock() { return *clock_; }
    MemorySettingsStore& store() { return *settings_; }
    ScriptedMessageService& msgs() { return *messages_; }
    RecordingMidiSystem& midi() { return *midi_; }
    ScriptedFileDialogService& dialogs() { return *dialogs_; }
    RecordingProgramServices& program() { return *program_; }
    TestMediaSystem& media() { return *media_; }
    // The composer view installed for this test; installView() puts another.
    FakeComposerView& view() { return *view_; }
    void installView(FakeComposerView* v);
    QString folder() const { return dir_->path(); }

private:
    VirtualClock* clock_ = nullptr;
    MemorySettingsStore* settings_ = nullptr;
    ScriptedMessageService* messages_ = nullptr;
    RecordingMidiSystem* midi_ = nullptr;
    ScriptedFileDialogService* dialogs_ = nullptr;
    RecordingProgramServices* program_ = nullptr;
    TestMediaSystem* media_ = nullptr;
    FakeComposerView ownView_;
    FakeComposerView* view_ = &ownView_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// The left mouse button held down on `w` (through the window system, as a
// real press) while it lives; drags only start with a held button.
class HeldLeftButton {
public:
    explicit HeldLeftButton(QWidget* w);
    ~HeldLeftButton();
private:
    QWidget* w_;
};

// The window tests' pointer buttons (test_gui_support.cpp): what Qt's test
// library and the window system still hold, and the release of all of it.
// The buttons held, "left", "right and middle", "" when none is.
std::string heldButtons();
void releaseHeldButtons();

// For looking at (test_gui_support.cpp): with MELVORA_SCREENSHOT_DIR set,
// the whole screen as the user sees it (every window, tips and menus
// included; run under Xvfb with a window manager and QT_QPA_PLATFORM=xcb)
// goes to <dir>/<name>.png. Does nothing otherwise.
void screenshot(const QString& name);

// Runs `f` while a watchdog looks every 1.5 s whether anything holds the
// reading end of the named pipe `pipe` (a writer opened without blocking
// finds a reader only then, and frees an open stuck on the pipe, so that
// such a fault fails the test instead of hanging it). Whether it found one:
// the pipe was opened for reading while `f` ran, however long `f` took.
bool readFromPipe(const QString& pipe, const std::function<void()>& f);

// Reads a whole file (empty when it cannot be read).
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// "90 3C 50" for a packed short message.
QString hex(uint32_t msg);

// A note message (note on or note off, as packed short message without its
// velocity) and when it sounds, in seconds from the first one of its list.
struct TimedNote {
    double seconds = 0;
    uint32_t msg = 0;
};
// The note events of channel `channel`'s track in the MIDI export of the
// current song, timed by the export's ticks: at the file's own tempo when
// `fileTempo` (the microseconds per quarter note in its conductor track),
// else at the song's Tempo exactly (60 / Tempo seconds per 48 ticks).
std::vector<TimedNote> exportedNotes(int channel, bool fileTempo);
// The note events sent on MIDI channel `channel` of the recording device.
std::vector<TimedNote> playedNotes(const RecordingMidiSystem& midi, int channel);

} // namespace melvora::test
