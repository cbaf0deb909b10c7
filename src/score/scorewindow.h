// The score editor window `MDIScore`: a borderless frame with its own title
// strip, edge strips with resize grips, the setup band with the layout value
// bars and the key list, and the page area where the page windows of the
// score lie. It keeps its own look: the skins leave it alone.
//
// The composer opens it through scoreWindow().load().Show(); the menu holder's score
// entries call the public handlers below.
#pragma once

#include "framework/controls.h"
#include "framework/skinnedwindow.h"
#include "score/scoredocument.h"
#include "score/scoreoptions.h"
#include "score/printwindow.h"
#include "song/neighbours.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QMdiArea>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <array>
#include <map>

class QGridLayout;

namespace melvora {

class ScoreSheet;

class MDIScore : public SkinnedWindow, public ScoreEditorWindow {
    Q_OBJECT
public:
    // Inner area of a new window, twips.
    static constexpr int StartInnerWidth = 10020;
    static constexpr int StartInnerHeight = 5925;
    static constexpr int TitleHeightTwips = 330;
    static constexpr int BandCollapsedTwips = 690;
    static constexpr int BandExpandedTwips = 1845;
    static constexpr int EdgePixels = 6;

    MDIScore();
    ~MDIScore() override;

    ScoreDocument doc;
    ScoreOptions opts;

    // ---- toolbar and menu bar (setup band)
    static constexpr int ToolButtons = 9;
    QWidget* PB2 = nullptr;                       // toolbar strip
    std::array<QLabel*, ToolButtons + 1> Btn{};   // faces 1..9 (0 unused)
    std::array<QLabel*, ToolButtons + 1> Lb1{};   // the buttons' mouse labels
    QWidget* Picture19 = nullptr;                 // menu bar
    std::array<QLabel*, 7> Lmnu{};                // 1..6 (4..6 hidden)
    QTimer* Timer1 = nullptr;
    // The toolbar button under the pointer as last handled, and the one whose
    // tip was shown last: 1..9, or NoToolButton.
    static constexpr int16_t NoToolButton = 0;
    int16_t LastHoverButton = NoToolButton;
    int16_t LastTipButton = NoToolButton;
    // Option panels.
    QWidget* Pic2 = nullptr;   // score setup
    QWidget* Pic3 = nullptr;   // channels and staves
    QWidget* Pic4 = nullptr;   // text
    std::array<QPushButton*, 12> chkChannel{};
    std::array<QPushButton*, 8> ChkNotetype{};
    QPushButton* Check3 = nullptr;
    QLabel* lblTreb = nullptr;
    QLabel* LblBass = nullptr;
    QLabel* Lbldrums = nullptr;
    QScrollBar* VScroll3 = nullptr;
    QScrollBar* VScroll4 = nullptr;
    QScrollBar* VScroll6 = nullptr;
    std::array<QRadioButton*, 6> Opt{};          // 1..5
    // The six option sliders: a track and its knob in a holder of their own;
    // the value bars behind them (VScroll3/4/6, HScroll1/2/3) are not shown.
    MouseLabel* LblTreble = nullptr;
    MouseLabel* lblTrebPtr = nullptr;
    MouseLabel* LblBasC = nullptr;
    MouseLabel* lblBassPtr = nullptr;
    MouseLabel* LblPerc = nullptr;
    MouseLabel* lblPercPtr = nullptr;
    MouseLabel* LblHeader = nullptr;
    MouseLabel* LblHeaderPtr = nullptr;
    MouseLabel* LblHeight = nullptr;
    MouseLabel* LblHeightPtr = nullptr;
    MouseLabel* LblWidth = nullptr;
    MouseLabel* LblWidthPtr = nullptr;
    QRadioButton* Option1 = nullptr;   // beams of 2, 3, 4 notes
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QRadioButton* Optspc1 = nullptr;   // "Symmetrical"
    QRadioButton* Optspc2 = nullptr;   // "Proportional"
    QCheckBox* Check4 = nullptr;
    QCheckBox* Check5 = nullptr;
    QLineEdit* Title = nullptr;
    QComboBox* lstFontName = nullptr;
    QComboBox* lstFontSize = nullptr;
    QWidget* frontPanel() const { return front_; }
    bool bandExpanded() const;

    // Toolbar command Index (1..10); other indexes only turn the pointer.
    // The menu holder's score entries call it too.
    void Lb1_Click(int Index) override;
    // Menu-label command Index (1..8): 1..3 pop up the menu holder's score
    // menus, 4..8 collapse or expand the band and bring a panel to the front.
    void Lmnu_Click(int Index) override;
    void ShowToolbarTip(int Index);
    // The picture of toolbar button Index as its tip shows it.
    static QPixmap toolbarPicture(int Index);
    void Lb1_MouseMove(int Index);
    void Lb1_MouseDown(int Index);
    void Lb1_MouseUp(int Index);
    void Lb1_MouseLeave(int Index);
    void Timer1_Timer();
    void ToggleTextStrips();
    // The six sliders: a press runs the move handler with the same arguments.
    // Button 1 drags the knob and sets the value bar; button 2 puts the knob
    // back at the track's start and the value at 1.
    void LblTreble_MouseDown(int Button, int Shift, double X, double Y) { LblTreble_MouseMove(Button, Shift, X, Y); }
    void LblTreble_MouseMove(int Button, int Shift, double X, double Y);
    void LblBasC_MouseDown(int Button, int Shift, double X, double Y) { LblBasC_MouseMove(Button, Shift, X, Y); }
    void LblBasC_MouseMove(int Button, int Shift, double X, double Y);
    void LblPerc_MouseDown(int Button, int Shift, double X, double Y) { LblPerc_MouseMove(Button, Shift, X, Y); }
    void LblPerc_MouseMove(int Button, int Shift, double X, double Y);
    void LblHeader_MouseDown(int Button, int Shift, double X, double Y) { LblHeader_MouseMove(Button, Shift, X, Y); }
    void LblHeader_MouseMove(int Button, int Shift, double X, double Y);
    void LblHeight_MouseDown(int Button, int Shift, double X, double Y) { LblHeight_MouseMove(Button, Shift, X, Y); }
    void LblHeight_MouseMove(int Button, int Shift, double X, double Y);
    void LblWidth_MouseDown(int Button, int Shift, double X, double Y) { LblWidth_MouseMove(Button, Shift, X, Y); }
    void LblWidth_MouseMove(int Button, int Shift, double X, double Y);
    // Knob position along its track, pixels from the track's start.
    int knobPosition(const MouseLabel* knob) const;
    // The print window, when open.
    PrintWindow* printWindow() const { return fPrint_; }

    // ---- strips and band
    QWidget* P1 = nullptr;            // title strip
    QWidget* Picture18 = nullptr;     // setup band
    QWidget* P7 = nullptr;            // left edge strip
    QWidget* P3 = nullptr;            // right edge strip
    QWidget* P5 = nullptr;            // bottom edge strip
    QMdiArea* pageArea = nullptr;     // where the page windows lie

    // ---- layout value bars and their readouts
    QScrollBar* HScroll1 = nullptr;   // "Bar Width" -> Lbar
    QScrollBar* HScroll2 = nullptr;   // "Page Header" -> Label2
    QScrollBar* HScroll3 = nullptr;   // "Line Height" -> Label3
    QLabel* Lbar = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* Combo1 = nullptr;      // key list
    QLineEdit* Text4 = nullptr;       // first measure
    QCheckBox* Check1 = nullptr;      // "New Score"
    QCheckBox* Check2 = nullptr;      // "Join Notes"

    // ---- pages
    ScoreSheet* sheet(int n) const;
    ScoreSheet* activeSheet() const;
    std::vector<int> openSheets() const;

    // Shows the editor owned by the composer window, in front.
    void Show() override;

    // ---- handlers
    void MDIForm_Load();
    void MDIForm_Resize();
    void MDIForm_Activate();
    void MDIForm_Unload();
    void HScroll1_Change();
    void HScroll2_Change();
    void HScroll3_Change();
    void Combo1_Click();
    void Resizer_MouseDown(int Index);
    void Resizer_MouseUp(int Index);

    // ---- title images, menu-bar background, Start and End grips
    void imgTitleClose_Click() { mnuClose_Click(); }
    void imgTitleHelp_Click();
    void imgTitleMaxRestore_Click();
    void imgTitleMinimize_Click();
    void Imgmnubak_MouseDown();
    void Imgmnubak_MouseMove();
    void Lmnu_MouseDown(int Index);
    void Lmnu_MouseMove(int Index, int Button);
    void Lmnu_MouseUp(int Index);
    void Lmnu_MouseLeave(int Index);
    // Dragging over a grip with the left button steps its value bar by one
    // per move: up lowers, down raises. Moving over the End grip also lifts
    // End to Start when Start is the greater.
    void Image7_MouseMove(int Button, int Shift, double X, double Y);
    void Image8_MouseMove(int Button, int Shift, double X, double Y);
    void VScroll2_Change();   // Start -> Text4
    void VScroll1_Change();   // End -> Text5
    QWidget* Imgmnubak = nullptr;                 // menu-bar background
    std::array<MouseLabel*, 7> mnuBtn{};          // menu faces 1..6 (4..6 hidden)
    QScrollBar* VScroll2 = nullptr;               // "Start": 0..15000
    QScrollBar* VScroll1 = nullptr;               // "End": 0..15000, bounded by the song's length
    QLineEdit* Text5 = nullptr;                   // "End"
    MouseLabel* Image7 = nullptr;                 // Start grip
    MouseLabel* Image8 = nullptr;                 // End grip
    float StartGripY = 0;
    float EndGripY = 0;

    // ---- document commands the toolbar and the menu holder call
    void NewScore() { doc.newScore(); }                 // "New Score"
    void OpenScore() { doc.OpenScoreSong(); }           // "Open Score"
    void SaveScoreAs();                                 // "Save Score As"
    void Cmdopen_Click() { doc.Cmdopen_Click(); }       // "Open Lyrics"
    void Cmdsave_Click() { doc.Cmdsave_Click(); }       // "Save  Lyrics"
    void CmdReset() { doc.CmdReset(); }                 // "ReSet Score/Lyrics"
    void mnuNotes_Click() override { doc.mnuNotes_Click(); }     // "Current Notes"
    void mnuAddPage_Click() override { doc.mnuAddPage_Click(); } // "Add Page"
    void mnuAddText_Click() override;                            // "Add New Text/Lyrics"
    void mnuText_Click() override;                               // "Edit Text/Lyrics"
    void mnuClose_Click() override;                              // "Close Lyravex"
    // The twelve key entries.
    void mnuC_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::C)); }
    void mnuG_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::G)); }
    void mnuD_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::D)); }
    void mnuA_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::A)); }
    void mnuE_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::E)); }
    void mnuB_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::B)); }
    void mnuF_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::F)); }
    void mnuBFlat_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::BFlat)); }
    void mnuEFlat_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::EFlat)); }
    void mnuAFlat_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::AFlat)); }
    void mnuDFlat_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::DFlat)); }
    void mnuGFlat_Click() { doc.setKeyIndex(keyListIndex(ScoreKey::GFlat)); }

    // What the menu holder's key entries call (scoremenus.cpp).
    void selectKey(int position) override;
    int keyIndex() const override { return doc.keyIndex; }

    // The menu holder's key entries follow the key list: called with the
    // index whenever it changes (the menu holder installs it).
    std::function<void(int)> keyEntryChecked;

    // Whether the text panels are shown.
    bool textPanelsShown() const { return panelsShown_; }

signals:
    void unloaded();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildStrips();
    void buildBand();
    void buildToolbar(QWidget* band);
    void buildPanels(QWidget* band);
    void buildChannelPanel();
    QWidget* buildStaffConfiguration();
    void buildScoreSetupPanel();
    void buildScoreChoices(QGridLayout* g2);
    void buildKeyAndLength(QGridLayout* g2);
    void buildLayoutSizes(QGridLayout* g2);
    void buildNoteSpacing(QGridLayout* g2);
    QScrollBar* addLayoutSlider(QGridLayout* g2, const char* name, const char* caption, int lo, int hi, int value,
                                QLabel*& readout, const char* readoutName, MouseLabel*& track, MouseLabel*& knob,
                                const char* trackName, void (MDIScore::*move)(int, int, double, double), int row);
    void buildTextPanel();
    void mirrorOptions();
    void bringToFront(QWidget* panel);
    // Builds one slider (track, knob and holder) into `parent`.
    QWidget* makeSlider(QWidget* parent, bool vertical, MouseLabel*& track, MouseLabel*& knob,
                        void (MDIScore::*move)(int, int, double, double));
    enum class Knob { Treble, Bass, Percussion, Header, Height, Width };
    void sliderMouse(Knob k, int Button, double X, double Y);
    // Knobs where their bars' values lie (the window's load).
    void placeKnobs();
    // Page windows follow the document's page list.
    void syncSheets();
    void setPanels(bool on);
    QWidget* makeEdge(const char* name, int grip, Qt::CursorShape cursor);

    std::map<int, QPointer<ScoreSheet>> sheets_;
    bool panelsShown_ = false;
    bool unloaded_ = false;
    std::map<QObject*, int> grips_;
    QWidget* front_ = nullptr;
    QPointer<PrintWindow> fPrint_;
    QSize pageAreaSize_;   // the page area's size at the last layout
    bool mirroring_ = false;
};

// The editor, created and loaded on first use.
MDIScore& scoreEditor();
bool scoreEditorLoaded();
// Closes the editor when it is loaded.
void unloadScoreEditor();
// Lets the composer's score button open the editor through scoreWindow().
void installScoreEditorCreator();

} // namespace melvora
