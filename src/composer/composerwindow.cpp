// The composer window: construction, load, activation and shutdown.
#include "composer/composerwindow.h"

#include "composer/composerstate.h"
#include "composer/menuholder.h"
#include "composer/toolbaricons.h"
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "framework/skinstore.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/msgbox.h"
#include "platform/nestedwaits.h"
#include "platform/program.h"
#include "platform/quitsignals.h"
#include "platform/settings.h"
#include "platform/timingthread.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/fileutil.h"
#include "song/mididevice.h"
#include "song/neighbours.h"
#include "song/settingkeys.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace melvora {

namespace {
QPointer<ComposerWindow>& formSlot()
{
    static QPointer<ComposerWindow> w;
    return w;
}

// A stored number, or nullopt when the setting is absent or holds no number.
std::optional<double> storedNumber(const QString& key)
{
    if (!settings().contains(SettingsSection, key)) return std::nullopt;
    const ParsedNumber n = parseNumber(GetSetting(key));
    if (!n.hasNumber || !std::isfinite(n.value)) return std::nullopt;
    return n.value;
}

// A whole-number setting: the default when absent or no number, else rounded.
// A number outside [lo, hi] gives the default, or the nearer bound with `clamp`.
int storedInt(const QString& key, int dflt, int lo, int hi, bool clamp = false)
{
    const auto v = storedNumber(key);
    if (!v) return dflt;
    const double r = roundHalfEven(*v);
    if (r < lo) return clamp ? lo : dflt;
    if (r > hi) return clamp ? hi : dflt;
    return static_cast<int>(r);
}

bool storedBool(const QString& key, bool dflt)
{
    if (!settings().contains(SettingsSection, key)) return dflt;
    return textToBool(GetSetting(key), dflt);
}

// The melody grid's pale channel colours (0xRRGGBB).
constexpr QRgb PaleColours[13] = {0xC0C0FF, 0xFFC0FF, 0xFFC0C0, 0xC0FFC0, 0xC0FFFF, 0xC0C0FF, 0xFFC0FF,
                                  0xEECCAA, 0xFFC0C0, 0xFFFFC0, 0xB8FAD2, 0xC0FFFF, 0xC0FFFF};

QRect primaryScreenArea()
{
    if (const QScreen* s = QGuiApplication::primaryScreen()) return s->geometry();
    return QRect(0, 0, 1024, 768);
}

// True when at least a grip-sized part of the title bar lies on some screen.
bool onSomeScreen(const QRect& r)
{
    const QRect title(r.left(), r.top(), r.width(), 24);
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->availableGeometry().intersected(title);
        if (common.width() >= 40 && common.height() >= 8) return true;
    }
    return false;
}
} // namespace

ComposerWindow* composerForm()
{
    return formSlot().data();
}

ComposerWindow& loadComposerWindow()
{
    if (ComposerWindow* w = formSlot()) {
        // Made ahead and not finished: what is left is done now.
        if (w->preparation_) w->finishPreparation(true);
        return *w;
    }
    auto* w = new ComposerWindow;
    w->Form_Load();
    return *w;
}

// The composer made while the opener waits for "Start Program", in slices
// run from the event loop: between two slices the user's input is handled,
// so a click waits at most one slice. A slice holds the input back, so that
// nothing it yields to enters the half-made window.
struct ComposerWindow::Preparation : QObject {
    std::deque<std::function<void()>> steps;   // the construction and the load
    std::deque<std::function<void()>> frame;   // the first frame readied off screen
    bool inSlice = false;
    bool showAsked = false;   // a click came while a slice ran
    QTimer tick;
    // MELVORA_SLICE_TIMES set: each slice's duration goes to the standard
    // error, one line a slice ("composer slice N: T ms").
    bool timed = qEnvironmentVariableIsSet("MELVORA_SLICE_TIMES");
    int done = 0;
};

void prepareComposerWindow()
{
    if (formSlot()) return;
    auto* w = new ComposerWindow(ComposerWindow::Ahead{});
    auto* p = new ComposerWindow::Preparation;
    w->preparation_ = p;
    w->loadingAhead_ = true;
    // The toolbar pictures, a few at a time.
    for (int first = 0; first <= FunctionIconCount; first += 6)
        p->steps.push_back([first] {
            for (int i = first; i < std::min(first + 6, FunctionIconCount + 1); ++i) {
                functionIcon(i, true);
                functionIcon(i, false);
            }
        });
    for (auto& step : w->buildSteps()) p->steps.push_back(std::move(step));
    p->steps.push_back([w] { form1().setView(w); });
    for (auto& step : w->formLoadSteps()) p->steps.push_back(std::move(step));
    // The window exists on the window system, its frame buffer has its size
    // and holds a first frame: showing it paints into memory already in use.
    p->frame.push_back([w] { w->winId(); });
    p->frame.push_back([w] {
        if (QBackingStore* store = w->backingStore()) store->resize(w->size());
    });
    // The frame is drawn in bands, one a slice.
    constexpr int Bands = 8;
    for (int band = 0; band < Bands; ++band)
        p->frame.push_back([w, band] {
            QBackingStore* store = w->backingStore();
            if (!store) return;
            const int h = w->height();
            const int top = h * band / Bands, bottom = h * (band + 1) / Bands;
            if (bottom <= top) return;
            const QRect part(0, top, w->width(), bottom - top);
            store->beginPaint(QRegion(part));
            if (QPaintDevice* device = store->paintDevice())
                w->render(device, part.topLeft(), QRegion(part), QWidget::DrawWindowBackground | QWidget::DrawChildren);
            store->endPaint();
        });
    p->tick.setSingleShot(false);
    p->tick.setInterval(0);
    QObject::connect(&p->tick, &QTimer::timeout, w, [w] { w->runPreparationSlice(); });
    p->tick.start();
}

bool composerPreparing()
{
    ComposerWindow* w = formSlot();
    return w && w->preparation_;
}

void ComposerWindow::runPreparationSlice()
{
    Preparation* p = preparation_;
    if (!p || p->inSlice) return;
    auto& queue = p->steps.empty() ? p->frame : p->steps;
    if (queue.empty()) {
        finishPreparation(false);
        return;
    }
    auto step = std::move(queue.front());
    queue.pop_front();
    {
        const HoldUserInput hold;
        p->inSlice = true;
        QElapsedTimer clock;
        clock.start();
        step();
        if (p->timed)
            std::fprintf(stderr, "composer slice %d: %.2f ms\n", ++p->done,
                         static_cast<double>(clock.nsecsElapsed()) / 1e6);
        p->inSlice = false;
    }
    if (p->showAsked) {
        // "Start Program" was pressed meanwhile: it is answered now.
        finishPreparation(true);
        if (OpenerWindow* o = openerF()) o->Command2_Click();
        return;
    }
    if (p->steps.empty() && p->frame.empty()) finishPreparation(false);
}

void ComposerWindow::finishPreparation(bool showing)
{
    Preparation* p = preparation_;
    if (!p) return;
    if (p->inSlice) {
        // Asked from inside a slice (something it ran yielded to the click):
        // the slice ends first, then the window shows.
        p->showAsked = true;
        return;
    }
    p->tick.stop();
    {
        const HoldUserInput hold;
        p->inSlice = true;
        QElapsedTimer clock;
        clock.start();
        const size_t left = p->steps.size() + (showing ? 0 : p->frame.size());
        while (!p->steps.empty()) {
            auto step = std::move(p->steps.front());
            p->steps.pop_front();
            step();
        }
        // A window about to show draws its first frame on the screen anyway.
        if (!showing)
            while (!p->frame.empty()) {
                auto step = std::move(p->frame.front());
                p->frame.pop_front();
                step();
            }
        if (p->timed)
            std::fprintf(stderr, "composer finish: %.2f ms, %zu slices left\n",
                         static_cast<double>(clock.nsecsElapsed()) / 1e6, left);
        p->inSlice = false;
    }
    const bool clicked = p->showAsked && !showing;
    preparation_ = nullptr;
    p->deleteLater();
    loadingAhead_ = false;
    composerWindow().install(this);
    if (clicked)
        if (OpenerWindow* o = openerF()) o->Command2_Click();
}

void registerComposerWindow()
{
    composerWindow().setCreator([] { loadComposerWindow(); });
}

const QStringList& ComposerWindow::chordItems()
{
    static const QStringList items = {QStringLiteral("Single Note"), QStringLiteral("Major"), QStringLiteral("Minor "),
                                      QStringLiteral("Major 7th "),  QStringLiteral("Minor 7th "),
                                      QStringLiteral("Minor 7th -5 "), QStringLiteral("2 Octave combo "),
                                      QStringLiteral("3 Octave combo ")};
    return items;
}

// ------------------------------------------------------------- construction

ComposerWindow::ComposerWindow() : ComposerWindow(Ahead{})
{
    for (auto& step : buildSteps()) step();
    form1().setView(this);
}

ComposerWindow::ComposerWindow(Ahead) : SkinnedWindow(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("form1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Melvora"));
    formSlot() = this;
    Form_Initialize();
}

std::vector<std::function<void()>> ComposerWindow::buildSteps()
{
    return {[this] { buildChrome(); },
            [this] { buildControls(); },
            [this] { buildToolbars(); },
            [this] { buildChannelPanel(); },
            [this] {
                buildEffectSliders();
                buildHover();
                MinimumGripSize = QSize(composersize::MinWindowWidth, composersize::MinWindowHeight);
                setSizable(true);
            }};
}

ComposerWindow::~ComposerWindow()
{
    if (preparation_) {
        delete preparation_;
        preparation_ = nullptr;
    }
    if (&form1().view() == static_cast<ComposerView*>(this)) form1().setView(nullptr);
    composerWindow().forget(this);
    if (formSlot() == this) formSlot() = nullptr;
}

void ComposerWindow::Form_Initialize()
{
    // Nothing to prepare: Qt's controls need no library initialisation.
}

void ComposerWindow::Show()
{
    show();
    raise();
    activateWindow();
    // The setup window it owns stays above it.
    if (isFrmsetupLoaded() && frmsetup().isVisible()) frmsetup().raise();
}

// ---------------------------------------------------------------- the load

// The window is the composer the opener starts once it is loaded: a click
// on "Start Program" that a step yields to finds it not loaded yet.
void ComposerWindow::Form_Load()
{
    for (auto& step : formLoadSteps()) step();
    composerWindow().install(this);
}

std::vector<std::function<void()>> ComposerWindow::formLoadSteps()
{
    std::vector<std::function<void()>> steps;
    steps.push_back([this] {
        // The thread that will play the song starts now and asks for its
        // priority while the window loads, so the first Play does not wait
        // for the answer. Where it cannot start, Play says so.
        if (!programClock().virtualTime()) {
            try {
                TimingThread::prepare();
            } catch (const std::exception&) {
            }
        }
        // The shared tooltip and its picture; the skin store stays loaded.
        CreateSharedToolTip();
        loadStartValues();
    });
    steps.push_back([this] { loadChannelColours(); });
    steps.push_back([this] { loadLooksAndInstruments(); });
    steps.push_back([this] { loadPlaceAndToolbar(); });
    steps.push_back([this] { ApplySkin(*this, true); });
    steps.push_back([this] {
        // The setup window beside the composer, or loaded and invisible.
        // (It shows once this window does, so that it lies above it.)
        FrmSetupWindow& setup = frmsetup();
        setup.setParent(this, setup.windowFlags() | Qt::Window);
        setup.hide();
        showSetupWithWindow_ = storedBool(keys::SetupShown, true);
        // Accidentals as stored; the window is no longer busy.
        ShowAccidentals = storedBool(keys::Accidentals, true);
        IsBusy = false;
    });
    // Made ahead, the grids' pictures are made ready a band a slice first.
    if (loadingAhead_) {
        constexpr int Parts = 4;
        for (int part = 0; part < Parts; ++part) steps.push_back([this, part] { readyGridPictures(part, Parts); });
    }
    // The layout runs again when the window first shows.
    steps.push_back([this] { Form_Resize(); });
    steps.push_back([this] {
        Image1_MouseMove(MouseButton::None, ShiftKey::None, 1, 1);
        unsetCursor();
    });
    return steps;
}

void ComposerWindow::loadStartValues()
{
    // Relative paths start in the program's folder; the window is busy
    // until its load ends.
    QDir::setCurrent(ProgramFolder());
    IsBusy = true;
    Composer& f = form1();
    readSettings();
    // Song arrays and their clip twins: channels 0..15, steps 0..NumNotes.
    sizeSongArrays(NumNotes);
    BlackKeyRows.assign(static_cast<size_t>(NumNotes) + 1, false);
    // The highest melody and chord channels at their start values; the
    // first percussion set.
    f.HighestChannel = 1;
    f.HighestChordChannel = 0;
    PercussionSlot = 0;
    // A new, empty song.
    f.ClearAll();
    // The Songs folder: an absolute path in the user's data folder.
    const QString songs = SongsFolder();
    CurrentFileName = songs;
    OpenFolder = songs;
    SaveFolder = songs;
    // Channel 0 plays; the melody channels at full volume; the chord is a
    // minor third, a fifth and an octave above its root.
    f.PlayChannel = 0;
    for (int c = 0; c <= 11; ++c) ChannelVolume[static_cast<size_t>(c)] = 127;
    ChordInterval1 = 3;
    ChordInterval2 = 7;
    ChordInterval3 = 12;
    // The chord list; selecting item 0 runs Combo3_Click.
    {
        const QSignalBlocker block(Combo3);
        Combo3->clear();
        Combo3->addItems(chordItems());
        Combo3->setCurrentIndex(-1);
    }
    Combo3->setCurrentIndex(0);
    // Channel 0 selected, as a click on its label selects it.
    TrackSel_Click(0);
    // First spans (the layout replaces them), the drawing tool, the view at
    // the song's start.
    f.StepSpan = stepSpanFor(width());
    RowSpan = LineHeight;
    f.HalfStepSpan = (f.StepSpan + 1) / 2;
    HalfRowSpan = (RowSpan + 1) / 2;
    EditMode = EditTool::Draw;
    f.PlayPosition = 0;
    f.FirstStep = 0;
    f.LastStep = f.StepSpan;
    FirstRow = 42;
    LastRow = 42 + RowSpan;
    // Nothing selected; tempo 100; channel 0 active and in use.
    SelStart = SelEnd = -1;
    Tempo = 100;
    ActiveChannel = 0;
    ChannelInUse[0] = vbTrue;
}

void ComposerWindow::loadChannelColours()
{
    // Channel colours from the setup window's channel options (this loads
    // the setup window, hidden); channel 0 shown as in use.
    const int measure = NotesPerMeasure;
    const int16_t rowHeight = LineHeight;
    frmsetup();
    // The setup window reads these settings too; what it cannot use stays ours.
    if (NotesPerMeasure < 1) NotesPerMeasure = measure;
    if (LineHeight < composersize::MinRowHeight || LineHeight > composersize::MaxRowHeight) LineHeight = rowHeight;
    for (int c = 0; c <= 12; ++c) {
        ChannelColor[static_cast<size_t>(c)] = TrackSelBackColor(c);
        if (c == 9) continue;
        setChannelLabelMark(c, LabelBorder::None);
        setChannelIndicator(c, false);
    }
    setChannelLabelMark(0, LabelBorder::Single);
    setChannelIndicator(0, true);
    ActiveColor = ChannelColor[0];
}

void ComposerWindow::loadLooksAndInstruments()
{
    // The channels' pale colours, the overlay's blend and the rows' note names.
    for (int c = 0; c <= 12; ++c) PaleChannelColors[static_cast<size_t>(c)] = PaleColours[c];
    OverlayBlend = 0x640000;
    buildRowNoteNames();
    // The note indicator and the channel indicators drawn empty.
    DrawNoteIndicator();
    ClearIndicators();
    // The play stopwatch exists from the composer's creation.
    ShowPlayPosition = true;
    // The skin and its buttons' look as stored.
    SkinType = static_cast<int16_t>(storedInt(SkinTypeKey, Skin::XpBlue, Skin::XpBlue, SkinCount));
    ButtonStyle = static_cast<int16_t>(
        storedInt(SkinButtonsKey, ButtonLook::Standard, ButtonLook::Standard, ButtonStyleCount));
    // The skin pieces read the setting itself: one that names no skin is put right.
    if (readSkinTypeSetting() != SkinType) SaveSetting(SkinTypeKey, QString::number(SkinType));
    // The stored instruments go to their channels.
    Combo1_Click();
    Combo5_Click();
    setText5(FrmInst().programName(Instrument1));
    // The first two channels switched on.
    ChannelActive[0] = vbTrue;
    ChannelActive[1] = vbTrue;
}

void ComposerWindow::loadPlaceAndToolbar()
{
    // The opener goes (it closes itself once this window shows). Made ahead,
    // the window yields between its steps instead.
    if (!loadingAhead_) {
        if (OpenerWindow* o = openerF()) o->hide();
        YieldIfInput();
    }
    restorePlacement();
    ShowPlayPosition = storedBool(keys::PlayingPosition, true);
    // The percussion grid shown or hidden as stored.
    Beatbox->setVisible(storedBool(keys::Percussion, true));
    // The skin's toolbar buttons and the stored look of the tooltips.
    LoadSkinButtons(*this);
    GetToolTextType();
    FormActiveFlag = true;
}

void ComposerWindow::readSettings()
{
    // Garbage gives the default; numbers out of range are brought into it.
    Instrument1 = storedInt(keys::MelodyInstrument, 24, 0, 127);
    Instrument2 = storedInt(keys::PercussionInstrument, 128, 128, 174);
    CopyOnlyOneTrack = storedBool(keys::CopyOnlyOneTrack, false);
    NumNotes = storedInt(keys::NumNotes, DefaultNumNotes, 1, FrmSetupWindow::MaxNumNotes);
    if (storedNumber(keys::NumNotes).value_or(0) > FrmSetupWindow::MaxNumNotes) NumNotes = FrmSetupWindow::MaxNumNotes;
    HScroll1->setMaximum(std::max(0, NumNotes - 10));
    NotesPerMeasure = storedInt(keys::NotesPerMeasure, 16, 1, 256);
    LineHeight = static_cast<int16_t>(storedInt(keys::LineHeight, 8, composersize::MinRowHeight, composersize::MaxRowHeight));
    ShowSharpGuides = static_cast<int16_t>(storedInt(keys::ShowSharpGuides, 1, 0, 1));
    Check7->setChecked(storedInt(keys::NotationStyle, GridNotation::ColorfulLine, GridNotation::ColorfulLine,
                                 GridNotation::Traditional) == GridNotation::Traditional);
}

void ComposerWindow::restorePlacement()
{
    const QRect screen = primaryScreenArea();
    const int swT = pixelsToTwips(screen.width()), shT = pixelsToTwips(screen.height());
    constexpr int Huge = 1 << 24;
    int left = storedInt(keys::Form1Left, 100, -Huge, Huge, true);
    int top = storedInt(keys::Form1Top, 200, -Huge, Huge, true);
    int w = storedInt(keys::Form1Width, swT - 200, 0, Huge, true);
    int h = storedInt(keys::Form1Height, shT - 400, 0, Huge, true);
    // Too small a window (or a size no screen holds) opens at the standard place.
    if (w < swT / 2 || h < 0.4 * shT || w > 4 * swT || h > 4 * shT) {
        left = 500;
        top = 1000;
        w = swT - 1000;
        h = shT - 2000;
        SaveSetting(keys::Form1Left, QString::number(left));
        SaveSetting(keys::Form1Top, QString::number(top));
        SaveSetting(keys::Form1Width, QString::number(w));
        SaveSetting(keys::Form1Height, QString::number(h));
    }
    QRect r(twipsToPixels(left), twipsToPixels(top), std::max(composersize::MinWindowWidth, twipsToPixels(w)),
            std::max(composersize::MinWindowHeight, twipsToPixels(h)));
    // A place that lies off every screen comes back onto the primary screen.
    if (!onSomeScreen(r)) {
        r.setSize(r.size().boundedTo(screen.size()));
        r.moveTopLeft(screen.topLeft() + QPoint(std::max(0, (screen.width() - r.width()) / 2),
                                                std::max(0, (screen.height() - r.height()) / 2)));
    }
    setGeometry(r);
}

// ---------------------------------------------------------- activation

void ComposerWindow::Form_Activate()
{
    if (IsBusy || unloading_) return;
    FormActiveFlag = true;
    clampTopToScreen();
    ApplySkin(*this, true);
    Label4->lower();
    openMidiOnActivation();
    // Notes per measure from the setup window.
    const auto beats = toInt16(Val(frmsetupValues().TxBeats()));
    if (beats && *beats > 0) NotesPerMeasure = *beats;
}

void ComposerWindow::openMidiOnActivation()
{
    Composer& f = form1();
    // "Stop all sound": playback ends, the device is reopened, the melody
    // instrument is sent again.
    f.Command32_Click();
    f.MidiDeviceId = storedInt(melvora::keys::Devices, -1, -1, 1 << 16);
    if (f.MidiOpenResult == MMSYSERR_NOERROR) {
        midiOutShortMsg(hMidiOut, packShortMsg(0xC9, 0, 0));
        deviceFailureTold_ = false;
        return;
    }
    // The chosen device once more, then the default one.
    for (int id : {f.MidiDeviceId, int(MIDI_MAPPER)}) {
        midiOutClose(hMidiOut);
        hMidiOut = 0;
        f.MidiOpenResult = midiOutOpen(&hMidiOut, id);
        if (f.MidiOpenResult == MMSYSERR_NOERROR) {
            deviceFailureTold_ = false;
            return;
        }
    }
    // No device opens: say so once, not on every activation.
    if (!deviceFailureTold_) {
        deviceFailureTold_ = true;
        MsgBox(QStringLiteral("No MIDI output device could be opened, so notes will not sound.\n"
                              "Choose a device on the Midi page of the setup window."),
               vbExclamation);
    }
}

void ComposerWindow::Form_Deactivate()
{
    FormActiveFlag = false;
}

void ComposerWindow::Form_GotFocus()
{
    FormActiveFlag = true;
    if (Timer1) Timer1->setEnabled(true);
}

void ComposerWindow::Form_MouseMove(int, int, double, double)
{
    if (Timer1) Timer1->setEnabled(true);
    if (TipShowing) TipShowing = false;
}

void ComposerWindow::Form_MouseDown(int Button, int, double, double)
{
    // Right: the File menu. Left: move the window.
    if (Button == MouseButton::Right) popupComposerMenu(1);
    else if (Button == MouseButton::Left) DragWindow();
}

void ComposerWindow::clampTopToScreen()
{
    if (y() >= 0) return;
    move(x(), 0);
    SaveSetting(keys::Form1Top, QStringLiteral("0"));
}

// ------------------------------------------------------------ shutdown

void ComposerWindow::Command3_Click()
{
    close();
}

bool ComposerWindow::Form_Unload(bool byQuitSignal)
{
    Composer& f = form1();
    // The question comes first: the user may still choose to stay, and a
    // cancelled or failed save keeps the program open with the song.
    if (!byQuitSignal && !Record().get().keepRecordingBeforeEnd()) return false;
    if (!byQuitSignal && !f.AskToSaveChanges()) return false;
    unloading_ = true;
    // Nothing keeps the program from here on: its shutdown is bounded by the
    // quit deadline, as a quit signal's is, whatever it waits for.
    if (!byQuitSignal) programServices().boundTheShutdown();
    // Placement (twips) and the two display options, written out before
    // anything that may wait on a device or a thread.
    const QRect g = normalGeometry().isValid() && isMaximized() ? normalGeometry() : geometry();
    SaveSetting(keys::Form1Left, QString::number(pixelsToTwips(g.x())));
    SaveSetting(keys::Form1Top, QString::number(pixelsToTwips(g.y())));
    SaveSetting(keys::Form1Width, QString::number(pixelsToTwips(g.width())));
    SaveSetting(keys::Form1Height, QString::number(pixelsToTwips(g.height())));
    SaveSetting(keys::Percussion, boolText(!Beatbox->isHidden()));
    SaveSetting(keys::NotationStyle,
                QString::number(Check7->isChecked() ? GridNotation::Traditional : GridNotation::ColorfulLine));
    settings().sync();
    // A song playing or looping ends here and now: its notes stop and the
    // device it holds is let go before the device closes.
    f.endRun();
    CloseMidiOut();
    f.ClearNoteArrays();
    // Working files this run made: the demo songs it wrote, the undo snapshot.
    RemoveMediaFiles();
    // Each demo file removed waits 0.2 s: a step of the shutdown.
    quitDeadlineProgress();
    f.finishUndoSnapshot();
    if (!byQuitSignal && !f.UndoFileName.isEmpty() && QFile::exists(f.UndoFileName)) QFile::remove(f.UndoFileName);
    // Every other window: each saves its own placement and options.
    unloadFrmsetup();
    if (isFrmInstLoaded()) unloadFrmInst();
    if (frminfoLoaded()) unloadFrminfo();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible()) w->close();
    return true;
}

namespace {
// Runs `f` from the event loop once no handler waits under itself (no
// nested wait on the stack, no song run under way); nothing when `context`
// is given and gone by then.
void whenNothingWaits(QObject* context, std::function<void()> f)
{
    const bool hasContext = context != nullptr;
    whenNoNestedWait(context, [hasContext, context = QPointer<QObject>(context), f = std::move(f)]() mutable {
        if (form1().RunDepth == 0) {
            f();
            return;
        }
        // A run's handler is still under way: after it, and again out of
        // every wait.
        form1().afterRuns([hasContext, context, f]() mutable {
            if (hasContext && !context) return;
            whenNothingWaits(context.data(), std::move(f));
        });
    });
}

// An Exit from a handler that waits under itself: a song playing stops now,
// as the Exit stops it; a write to a device goes on to its end and says
// that the program ends after it; the window is closed again once nothing
// waits.
QPointer<ComposerWindow>& closeWaits()
{
    static QPointer<ComposerWindow> w;
    return w;
}
void closeWhenNothingWaits(ComposerWindow* w)
{
    if (closeWaits() == w) return;   // asked already
    closeWaits() = w;
    form1().endRun();
    tellDeviceWritesTheEndWaits();
    whenNothingWaits(w, [w] {
        closeWaits() = nullptr;
        w->close();
    });
}

} // namespace

void ComposerWindow::closeEvent(QCloseEvent* e)
{
    if (unloading_) {
        // The quit-signal road: the unload has run already; the window goes
        // as after the close box, only once a run under way has returned.
        e->accept();
        deleteAfterRuns();
        return;
    }
    // Exit from a handler that waits under itself (a CD being written, an
    // encoding, a song playing): the program ends once those have returned,
    // never from under them.
    if (nestedWaitDepth() > 0 || form1().RunDepth > 0) {
        e->ignore();
        closeWhenNothingWaits(this);
        return;
    }
    if (!Form_Unload()) {
        e->ignore();
        return;
    }
    e->accept();
    deleteAfterRuns();
    programServices().endProgram();
}

// Closed while a run's handler (Play, waiting for its instruments or
// following the song) is still under way: the window goes only once that
// handler has returned to the event loop, never in an event loop the run
// itself turns.
void ComposerWindow::deleteAfterRuns()
{
    if (form1().RunDepth == 0) return;   // the close's own deletion is late enough
    setAttribute(Qt::WA_DeleteOnClose, false);
    form1().afterRuns([window = QPointer<ComposerWindow>(this)] {
        if (window) window->deleteLater();
    });
}

namespace {
// The questions and menus open now are answered as their Cancel or No
// would answer them, so the handlers that wait on them return.
void closeOpenQuestions()
{
    for (int tries = 0; tries < 16; ++tries) {
        QWidget* open = QApplication::activePopupWidget();
        if (!open) open = QApplication::activeModalWidget();
        if (!open) return;
        if (auto* dialog = qobject_cast<QDialog*>(open)) dialog->reject();
        else open->close();
        if (open->isVisible()) open->hide();
    }
}
} // namespace

void endProgramOnSignal()
{
    // The same road as the close box, without the question: a song playing
    // ends at once (its last notes stopped, its device let go when the run is
    // over), whatever a held key still sounds stops, and the program ends.
    form1().endRun();
    if (hMidiOut) midiOutReset(hMidiOut);
    // A recording the studio holds is put where it survives, without a question.
    Record().get().keepRecordingAtQuitSignal();
    // What waits under a handler returns (no question is asked from here on,
    // an encoding stops and leaves nothing); a CD being written is written
    // to its end. The windows go only once all of them have returned.
    closeOpenQuestions();
    tellDeviceWritesTheEndWaits();
    whenNothingWaits(nullptr, [] {
        ComposerWindow* w = composerForm();
        if (w && !composerPreparing() && w->Form_Unload(true)) w->close();
        programServices().endProgram();
    });
}

// ------------------------------------------------------------- events

bool ComposerWindow::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate: Form_Activate(); break;
    case QEvent::WindowDeactivate: Form_Deactivate(); break;
    case QEvent::FocusIn: Form_GotFocus(); break;
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        Form_MouseDown(vbButton(me->button()), vbShift(me->modifiers()), me->position().x(), me->position().y());
        break;
    }
    case QEvent::MouseMove: {
        // Only a move over the bare window is the window's own: a move a
        // control leaves unhandled (a check box, a push button) comes up here
        // too, and must not take that control's tip away while it arms.
        auto* me = static_cast<QMouseEvent*>(e);
        if (!childAt(me->position().toPoint()))
            Form_MouseMove(vbButton(me->buttons()), vbShift(me->modifiers()), me->position().x(), me->position().y());
        break;
    }
    default: break;
    }
    return SkinnedWindow::event(e);
}

void ComposerWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintDialogPanel(p, rect());
}

} // namespace melvora
