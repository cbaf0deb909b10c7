// The composer window `form1`: the program's main window.
//
// How it is organised:
// - ComposerWindow is the widget side of form1. The song side (song fields and
//   operations: FirstStep, PlayPosition, ClearAll, FindEndOfSong, file
//   commands, playback, note sounding) stays in `Composer`, reached through
//   form1(); this window implements the `ComposerView` that the song side
//   calls for drawing, layout and captions, and installs itself with
//   form1().setView(this) on load (setView(nullptr) when it goes).
// - It is also the `Form1Window` that the opener's "Start Program" loads: the
//   program registers registerComposerWindow() and composerWindow().load()
//   creates the window and runs Form_Load.
// - Life cycle (composerwindow.cpp): Form_Load, Form_Activate, Form_Deactivate,
//   Form_GotFocus, Form_MouseDown/Move, Command3_Click (exit), Form_Unload.
// - Layout (composerwindow_layout.cpp): Form_Resize applies layoutComposer()
//   (composerlayout.h, a pure function) to the controls and redraws;
//   LayoutChannelPanel toggles the bottom panel; the title bar, edges, resize
//   grips and the splitter between the grids are handled there as well.
// - The grids are their own widgets: MelodyGrid (`MusicBox`, melodygrid.h) and
//   PercussionGrid (`Beatbox`, percussiongrid.h), each a PictureBox with a
//   persistent image. The pitch legend `PicX`, the top bar `Pictop`, the
//   note indicator `Pic2a` and the polynote selector `Pic3` are PictureBoxes
//   drawn here in a plain form until their own drawing code arrives.
// - Regions (controls named as everywhere in the program): `toolbMenu` (menu
//   strip `PB1` with `Image1`, `mnuBtn`, `Lmnu`; toolbar `PB2`), `Picmain`
//   (the grid area), `Pic2` (bottom panel: channel bar `TB6` with the channel
//   labels `Label8` and their indicators `LblActiveChannel`, column `Pt1`,
//   toolbars `TB1`, `TB2`, `TB4`), `Label9` (splitter), `P1` (splitter bar).
//   Toolbars, menus and the channel panel's own behaviour are built on top of
//   these placeholders.
#pragma once

#include "composer/composerlayout.h"
#include "composer/melodygrid.h"
#include "composer/percussiongrid.h"
#include "composer/picturebox.h"
#include "framework/controls.h"
#include "framework/skinnedwindow.h"
#include "platform/clocktimer.h"
#include "song/composerview.h"
#include "song/neighbours.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRgb>
#include <QScrollBar>
#include <array>
#include <functional>
#include <map>
#include <vector>

class QTimer;
class QPainter;
class QPushButton;

namespace melvora {

class ComposerToolbars;
class EffectSliders;

class ComposerWindow : public SkinnedWindow, public ComposerView, public Form1Window {
    Q_OBJECT
public:
    ComposerWindow();
    ~ComposerWindow() override;

    // ------------------------------------------------------------ controls
    QWidget* toolbMenu = nullptr;
    QWidget* PB1 = nullptr;                  // menu strip
    MouseLabel* Image1 = nullptr;            // its background
    std::array<MouseLabel*, 5> mnuBtn{};     // 1..4: menu entry backgrounds
    std::array<MouseLabel*, 5> Lmnu{};       // 1..4: menu labels
    QWidget* PB2 = nullptr;                  // main toolbar
    QWidget* Picmain = nullptr;              // grid area
    PictureBox* Pictop = nullptr;            // information bar
    QLabel* TB5 = nullptr;                   // note information line
    PercussionGrid* Beatbox = nullptr;
    QLabel* Label9 = nullptr;                // splitter between the grids
    QWidget* P1 = nullptr;                   // splitter bar shown while dragging
    MelodyGrid* MusicBox = nullptr;
    QImage SwapScreen;                       // work surfaces of the grid drawing
    QImage BlueBox, GreenBox, RedBox;
    PictureBox* PicX = nullptr;              // pitch legend
    QLabel* SideBar = nullptr;
    PictureBox* Pic2a = nullptr;             // note indicator
    PictureBox* Pic3 = nullptr;              // polynote selector
    QScrollBar* HScroll1 = nullptr;
    QScrollBar* VScroll1 = nullptr;
    QWidget* P51 = nullptr;                  // skinned scroll strips
    QWidget* P52 = nullptr;
    QLabel* Picture1 = nullptr;
    QWidget* Pic2 = nullptr;                 // bottom panel
    QWidget* TB6 = nullptr;                  // channel bar
    std::array<QLabel*, 13> Label8{};        // channel labels (no 9)
    std::array<QLabel*, 13> LblActiveChannel{};
    QWidget* Pt1 = nullptr;
    QWidget* TB1 = nullptr;
    QWidget* TB2 = nullptr;
    QWidget* TB4 = nullptr;
    QWidget* P3 = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* Combo3 = nullptr;             // chord list
    QCheckBox* Check7 = nullptr;             // notation style
    QLineEdit* Text5 = nullptr;              // instrument box
    QLabel* LblNumnotes = nullptr;           // note counter
    QLabel* Label7 = nullptr;                // chord caption
    // The hover-reset timers (hover.cpp): 10 ms on the program clock, one tick
    // per enabling. This Timer1 stands in for the skinned window's QTimer of
    // the same name: when the framework starts that one (a new button style),
    // it enables this one.
    ClockTimer* Timer1 = nullptr;
    ClockTimer* Timer2 = nullptr;

    // ------------------------------------------------------ window fields
    int RowSpan = 0;
    int HalfRowSpan = 0;
    int FirstRow = 42;
    int LastRow = 42;
    int DragReach = 0;
    bool ResizeInProgress = false;
    std::array<QRgb, 16> ChannelColor{};
    QRgb ActiveColor = 0;
    std::array<QRgb, 16> PaleChannelColors{};
    uint32_t OverlayBlend = 0;
    bool ShowAccidentals = true;
    int16_t MenuHotIndex = 0;
    int16_t LastTip = -1;
    int16_t PercussionSlot = 0;
    int16_t LastChannelLabel = 0;
    // The last layout pass, as applied.
    const ComposerLayout& layout() const { return layout_; }

    // ---------------------------------------------------------- life cycle
    void Form_Initialize();
    void Form_Load();
    void Form_Activate();
    void Form_Deactivate();
    void Form_GotFocus();
    void Form_MouseDown(int Button, int Shift, double X, double Y);
    void Form_MouseMove(int Button, int Shift, double X, double Y);
    // The shutdown. False when the user chose to stay (the window stays open).
    // `byQuitSignal`: the program was asked to end by a signal (see
    // endProgramOnSignal): a changed song is not asked about, and the undo
    // snapshot stays on disk as after a crash.
    bool Form_Unload(bool byQuitSignal = false);
    void Command3_Click();

    // -------------------------------------------------------------- layout
    void Form_Resize() override;
    void LayoutChannelPanel();
    void Resizer_MouseDown(int Index, int Button, int Shift, double X, double Y);
    void Resizer_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void Resizer_MouseUp(int Index, int Button, int Shift, double X, double Y);
    void Label9_MouseDown(int Button, int Shift, double X, double Y);
    void Label9_MouseMove(int Button, int Shift, double X, double Y);
    void Label9_MouseUp(int Button, int Shift, double X, double Y);

    // ------------------------------------------------- title bar and edges
    void imgTitleClose_Click();
    void imgTitleHelp_Click();
    void imgTitleMinimize_Click();
    void imgTitleMaxRestore_Click();
    void imgTitleMinimize_MouseMove(int Button, int Shift, double X, double Y);
    void Ibak2_MouseMove(int Button, int Shift, double X, double Y);
    void Winedge_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void Picmain_MouseDown(int Button, int Shift, double X, double Y);
    void Image1_MouseMove(int Button, int Shift, double X, double Y);
    void Cmdhelp_Click();
    // Restores the three title buttons' rest pictures.
    void RestoreTitleButtons();
    // Moves the window with the mouse; a top above the screen is put back to 0
    // and stored.
    void DragWindow();
    // Places a docked keyboard against the window (below, else above, else at
    // the screen's bottom).
    void DockKeyboard(bool belowOnly);

    // -------------------------------------------------- drawing (plain forms)
    void DrawPitchLegend();
    void DrawNoteIndicator() override;
    void ClearIndicators();

    // ---------------------------------------------------------- ComposerView
    void DrawNoteArray() override;
    void DrawBeatArray() override;
    void PrintTopBar() override;
    void repaintGrids() override;
    void setGridsEnabled(bool enabled) override;
    void GetColumn(int Col) override;
    void PutColumn(int Col) override;
    void drawPlayMarker(int Col) override;
    void domodgraph() override;
    int gridInnerWidth() const override;
    void setScrollMax(int max) override;
    void setScrollValue(int value) override;
    int beatboxHeight() const override;
    void setBeatboxHeight(int h) override;
    void setBeatboxVisible(bool visible) override;
    void setNoteCountCaption(const QString& text) override;
    void setChannelIndicator(int c, bool shown) override;
    void setChannelLabelMark(int c, int style) override;
    void setChordCaption(const QString& text) override;
    void setChordListIndex(int index) override;
    void setText5(const QString& text) override;
    void paintChordSelector(uint32_t rgb) override;
    void Combo1_Click() override;
    void Combo3_Click() override;
    void Combo5_Click() override;
    void TrackSel_Click(int Index) override;
    QWidget* dialogOwner() override { return this; }
    void bringToFront() override;
    void setBusyPointer(bool busy) override;
    bool focusNoteGrid() override;
    void setGridPointer(int code) override;
    void setDrawModeTools(bool drawMode) override;  // toolbars.cpp
    void ResetAll() override;
    void DrawPolySelector() override;        // polyselector.cpp
    void Isnotes() override;                 // notationnotes.cpp

    // ------------------------------------------- toolbars and command dispatch
    // (toolbars.cpp, dispatch.h): the clicks of the command buttons.
    ComposerToolbars* toolbars = nullptr;
    void buildToolbars();
    void Cmd2_Click(int Index);
    void Lb1_Click(int Index);
    void Lmnu_Click(int Index);

    // ----------------------------------------------------------- tableaux
    // Staff line y (0..4 treble, 5..9 bass), in MusicBox and PicX pixels.
    std::array<int, 10> StaffLineY{};
    int SelBandLeft = 0, SelBandRight = 0, SelBandWidth = 0;
    int16_t NoteSpan = 0;                    // steps of the note last drawn in notation style
    QLabel* TopBarOverlay = nullptr;         // the metre caption over Pictop
    // Saves into SwapScreen and puts back a row strip, a column or the whole
    // melody grid (tableaux.cpp).
    void GetRow(int Row);
    void PutRow(int Row);
    void GetBox();
    void PutBox();
    // Notation-style note at (X, Y), NoteSpan steps long, its sign from
    // NoteName (notationnotes.cpp; the pictures are black, C is unused).
    void DrawRealNote(QPainter& p, int X, int Y, const QColor& C);
    void HScroll1_Change();
    void HScroll1_Scroll() { HScroll1_Change(); }
    void VScroll1_Change();
    void VScroll1_Scroll() { VScroll1_Change(); }

    // ------------------------------------------ grid mouse editing (gridmouse.cpp)
    int16_t MouseRow = 0;                    // row of the last press (listen: the pitch sounded)
    int16_t DragColumn = 0, LastDragColumn = 0;
    bool TableauButtonDown = false;          // a press on a grid awaits its release
    QString LastTableauTip;
    int16_t LastBeatRow = 0;
    // Percussion sound of a hit (code - 128) by slot 0..4 and step 0..15.
    std::array<std::array<int16_t, 16>, 5> ChannelInstSlots{};
    void MusicBox_MouseDown(int Button, int Shift, double X, double Y);
    void MusicBox_MouseMove(int Button, int Shift, double X, double Y);
    void MusicBox_MouseUp(int Button, int Shift, double X, double Y);
    // The focus comes to or leaves a grid (a click on it or on another
    // control): each grid remembers the last channel of its kind.
    void MusicBox_GotFocus();
    void MusicBox_LostFocus();
    void backToMelodyChannel();
    void Beatbox_MouseDown(int Button, int Shift, double X, double Y);
    void Beatbox_MouseMove(int Button, int Shift, double X, double Y);
    void Beatbox_MouseUp(int Button, int Shift, double X, double Y);
    void Beatbox_GotFocus();
    void Beatbox_LostFocus();
    // Skinned scroll strips over HScroll1 / VScroll1 (scrollthumbs.cpp):
    // track lines, thumbs and the labels that take the mouse (pixels).
    QWidget* Shape2 = nullptr;
    QLabel* P15 = nullptr;
    MouseLabel* Label10 = nullptr;
    QWidget* Shape3 = nullptr;
    QLabel* P16 = nullptr;
    MouseLabel* Label13 = nullptr;
    void Label10_MouseMove(int Button, int Shift, double X, double Y);
    void Label13_MouseDown(int Button, int Shift, double X, double Y);
    void Label13_MouseMove(int Button, int Shift, double X, double Y);
    // Builds the strips' parts (once) and places them for the current layout.
    void placeScrollThumbs();
    // Connects the grids' mouse events to the handlers above (once, on build).
    void connectGridMouse();

    // ------------------------------ channel panel (channelpanel.cpp)
    // Channel badge, channel switches and the instrument button; see channelpanel.h.
    QLabel* LblTrk = nullptr;                // active-channel badge
    std::array<QCheckBox*, 13> chkChannel{}; // channel switches (no 9)
    QCheckBox* Chkmelody = nullptr;
    QCheckBox* Chkperc = nullptr;
    QPushButton* CmdInst = nullptr;          // single-note instrument choice
    QLabel* LblNote = nullptr;               // one-based step of the indicated note
    int16_t BeatTrack = 1;                   // active channel + 1
    int16_t LastInstrument = 0;              // instrument or percussion sound chosen last
    int16_t LastDrum = 0;                    // percussion sound chosen last
    void Label8_Click(int Index);
    void Label8_MouseDown(int Index, int Button, int Shift, double X, double Y);
    void Label8_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void chkChannel_Click(int Index);
    void chkChannel_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void Chkmelody_Click();
    void Chkperc_Click();
    void Chkmelody_MouseMove(int Button, int Shift, double X, double Y);
    void Chkperc_MouseMove(int Button, int Shift, double X, double Y);
    void LblTrk_MouseMove(int Button, int Shift, double X, double Y);
    void LblActiveChannel_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void Command9_Click();
    void Text5_DblClick();
    void CmdInst_Click();
    void Text5_MouseDown(int Button, int Shift, double X, double Y);
    void Text5_MouseMove(int Button, int Shift, double X, double Y);
    void CmdInst_MouseMove(int Button, int Shift, double X, double Y);
    void Combo3_GotFocus();
    // The channel panel's hover tips 9..37 (title, text, anchor by number).
    void SetChannelTips(int Number);
    // Places the channel bar's controls for its width (layoutChannelBar).
    void placeChannelBar();

    // --------------------------- single-note effects (effectsliders.cpp)
    EffectSliders* Effects = nullptr;        // the sliders, graphs and buttons of TB2
    void doNotemod(int Index);
    void CmdUndo_Click();
    void Check4_Click();
    void SetEffectsTips(int Number);

    // ------- note indicator, polynote selector, notation-style notes
    // (noteindicator.cpp, polyselector.cpp, polynotes.cpp, notationnotes.cpp)
    QLabel* LblNoteName = nullptr;           // plain name of the indicated note
    QLabel* LblVol = nullptr;                // its velocity
    QLabel* LblInst = nullptr;               // its instrument or percussion sound
    QLabel* Label5 = nullptr;                // the status line built from them
    // Strip Pic2a: X in pixels; the column's step is shown, a right click
    // applies the current instrument, velocity, chord type and effects.
    void Pic2a_MouseDown(int Button, int Shift, double X, double Y);
    void Pic2a_MouseMove(int Button, int Shift, double X, double Y);
    void Pic2a_MouseUp(int Button, int Shift, double X, double Y);
    void TB5_MouseDown(int Button, int Shift, double X, double Y);
    // NoteName = the plain name of a row (or held value 1000 + row).
    void GetNoteNamePlain(int Value);
    // Strip Pic3: left button marks the column's step with the chosen chord
    // type, right button erases it.
    void Pic3_MouseDown(int Button, int Shift, double X, double Y);
    void Pic3_MouseMove(int Button, int Shift, double X, double Y);
    void Pic3_MouseUp(int Button, int Shift, double X, double Y);
    // The marks of held notes in view brought in line with the chord type of
    // the step where each note starts: GetNoteLength marks the held steps of
    // chord notes and erases those of single notes, DrawPolynote marks.
    void GetNoteLength();
    void DrawPolynote();
    // Open whole-note head and augmentation dot on the melody grid.
    void DrawRealNoteHead(QPainter& p, int X, int Y);
    void DrawRealNoteDots(QPainter& p, int X, double Y);
    // Pic3's move filter: the x last handled (negative: none since the press).
    double SelectorLastX = -1;
    // Hands the strips' mouse events to the handlers above (once, on build).
    void connectNoteStrips();

    // ---------------------------------------------------------- Form1Window
    void Show() override;

    // ------------------------------- menus, context help, skin (menuholder.h)
    // Right click in context-help mode: the help text of control Index in the
    // tip window, placed near the control (contexthelp.cpp).
    void dotips(int Index);
    // Clears the tooltip texts of both grids.
    void Check3_Click();
    // Stores the button style and re-skins the toolbar buttons of every
    // visible window; stores the skin and re-skins every visible window
    // (skinchoice.cpp).
    void Btnstyle_Click();
    void Skintype_Click();

    // ------------------------------- hover effects and their reset (hover.cpp)
    void Timer1_Timer();
    void Timer2_Timer();
    void Ibac2_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void PB1_MouseMove(int Button, int Shift, double X, double Y);
    void PB2_MouseMove(int Button, int Shift, double X, double Y);
    void PB4_MouseMove(int Button, int Shift, double X, double Y);
    void PB5_MouseMove(int Button, int Shift, double X, double Y);
    void PB7_MouseMove(int Button, int Shift, double X, double Y);
    void Picture1_MouseMove(int Button, int Shift, double X, double Y);
    void Pback1_Click(int Index);
    void Picmain_MouseMove(int Button, int Shift, double X, double Y);
    void Pictop_MouseMove(int Button, int Shift, double X, double Y);
    void Pt1_MouseMove(int Button, int Shift, double X, double Y);
    void toolbMenu_MouseMove(int Button, int Shift, double X, double Y);
    void toolbMenu_GotFocus();
    void toolbMenu_MouseDown(int Button, int Shift, double X, double Y);
    void PB10_MouseDown(int Button, int Shift, double X, double Y);
    void PicX_MouseDown(int Button, int Shift, double X, double Y);
    void Pt1_MouseDown(int Button, int Shift, double X, double Y);
    // Installs the hover and context-help wiring on the controls (once).
    void buildHover();
    int16_t Timer1Ticks = 0;                 // Timer1's tick counter
    QPointF PB4LastMouse, PB5LastMouse;      // last positions seen over PB4, PB5

    // The composer's chord list items, in order (trailing blanks belong to them).
    static const QStringList& chordItems();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void deleteAfterRuns();
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildControls();
    void buildChrome();
    void buildChannelPanel();      // channelpanel.cpp
    void buildEffectSliders();     // effectsliders.cpp
    void readSettings();
    void restorePlacement();
    void applyLayout(const ComposerLayout& L);
    void clampTopToScreen();
    void openMidiOnActivation();
    bool storedPercussionVisible() const;
    void showStartupSetup();   // the setup window of the start, once this window is on screen

    ComposerLayout layout_;
    bool firstPass_ = true;
    bool unloading_ = false;
    // Loading ahead of "Start Program": the opener stays until the click.
    bool loadingAhead_ = false;
    struct Ahead {};
    explicit ComposerWindow(Ahead);
    std::vector<std::function<void()>> buildSteps();
    std::vector<std::function<void()>> formLoadSteps();
    // The named steps of the load (in formLoadSteps' order).
    void loadStartValues();
    void loadChannelColours();
    void loadLooksAndInstruments();
    void loadPlaceAndToolbar();
    ComposerLayoutInput layoutInput() const;
    void readyGridPictures(int part, int parts);
    std::pair<QSize, QSize> comingGridSizes_;   // the melody and percussion grids'
    struct Preparation;
    Preparation* preparation_ = nullptr;
    void runPreparationSlice();
    // Runs what is left of the preparation (the off-screen first frame too
    // unless the window is about to show) and makes the window the composer.
    void finishPreparation(bool showing);
    friend void prepareComposerWindow();
    friend ComposerWindow& loadComposerWindow();
    friend bool composerPreparing();
    bool deviceFailureTold_ = false;
    bool showSetupWithWindow_ = false;
    QPoint titlePressOffset_;
    QImage playColumn_;
};

// One name of the pitch legend: the row it names, its text and where its
// letters stand in the legend (pixels).
struct LegendLabel {
    int row = 0;
    QString text;
    QPoint at;        // top-left of the text line
    QRect ink;        // the letters' own box
    bool staffRow = false;
};
// The names the pitch legend prints for rows firstRow..firstRow+rowSpan of
// `lineHeight` pixels in a legend `height` pixels high, in `font`: every
// row's name while the rows are tall enough, otherwise only those whose
// letters stay clear of the names already placed (staff-line rows, then the
// other naturals, then sharps and flats, from the top down).
std::vector<LegendLabel> layoutPitchLegend(int firstRow, int rowSpan, int lineHeight, int height, const QFont& font);

// The composer window while it is loaded, else nullptr.
ComposerWindow* composerForm();
// Creates the composer window and runs its load (once; later calls return it).
ComposerWindow& loadComposerWindow();
// Creates and loads the composer window hidden while the opener waits for
// "Start Program", and readies its first frame (its window, its grids and
// every control painted once off screen), so that the click only shows it.
// The work runs in short slices from the event loop; the opener stays on
// screen meanwhile and is answered between two slices: a click finishes
// what is left at once and shows the window, with its setup window.
void prepareComposerWindow();
// The window made ahead is not ready yet.
bool composerPreparing();
// How composerWindow().load() creates the window (the program calls it once).
void registerComposerWindow();
// The program's quit road for a quit signal (SIGTERM, SIGINT, SIGHUP; see
// platform/quitsignals.h), on the UI thread: a song playing stops first
// (its last notes off), then every note is switched off, the composer
// unloads as by its close box (settings saved, windows unloaded) without
// asking about a changed song, and the program ends.
void endProgramOnSignal();

} // namespace melvora
