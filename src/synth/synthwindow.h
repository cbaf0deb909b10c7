// The keyboard window `frmsynth`: a borderless skinned window with the 44-key
// keyboard, its top panel (playing modes, octave buttons, panic bar, toolbar,
// menu bar) and the page area with the four tool pages. The sound side is the
// KeyboardEngine it owns; the window shows what the engine reports, hands it
// the mouse and PC keys and owns the controls.
//
// The composer opens it through frmsynth().load() (registerKeyboardWindow
// sets the creator); the menu holder's keyboard entries call the public
// handlers below.
#pragma once

#include "framework/controls.h"
#include "framework/skinnedwindow.h"
#include "song/neighbours.h"
#include "synth/keybox.h"
#include "synth/keyboarddisplay.h"
#include "synth/keyboardengine.h"
#include "synth/keyboardlayout.h"
#include "synth/metronome.h"
#include "synth/takerecorder.h"
#include "synth/valueslider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <array>
#include <functional>
#include <map>

namespace melvora {

class FrmSynth : public SkinnedWindow, public SynthWindow, public KeyboardDisplay, public RecorderPanel {
    Q_OBJECT
public:
    enum class Face { Normal, Hover, Pressed };

    FrmSynth();
    ~FrmSynth() override;
    // A window built a part at a time (the next keyboard, made ahead while
    // the program idles): the bare window first, then buildNextPart() until
    // built(); readyPart(0..ReadyParts - 1) readies the first drawing of one
    // part each, then of one band of the whole window each.
    struct InParts {};
    static constexpr int PartCount = 9;
    static constexpr int DrawnBands = 8;
    static constexpr int ReadyParts = 7 + DrawnBands;
    explicit FrmSynth(InParts);
    void buildNextPart();
    bool built() const { return builtParts_ >= PartCount; }
    void readyPart(int Part);

    KeyboardEngine engine{this};
    TakeRecorder recorder{*this};
    cMetronome cMetronome1;

    // ---- panels
    QWidget* Picture6 = nullptr;      // top panel
    QWidget* Picture5 = nullptr;      // frame of the key box
    KeyBox* Picture1 = nullptr;       // key box
    QWidget* Picture2 = nullptr;      // page area
    QWidget* Picture16 = nullptr;     // "Setup"
    QWidget* Picture17 = nullptr;     // "Compose"
    QWidget* Picture19 = nullptr;     // "Sound 1"
    QWidget* Picture4 = nullptr;      // "Sound 2"
    MouseLabel* Image1 = nullptr;     // background of the mode strip
    QWidget* PB2 = nullptr;           // toolbar strip (buttons 11..15)
    MouseLabel* Imgmnubak = nullptr;  // menu bar background

    // ---- top panel
    QCheckBox* Check10 = nullptr;     // "1" Single Notes
    QCheckBox* Check2 = nullptr;      // "2" Spacebar Polynotes
    QCheckBox* Check8 = nullptr;      // "3" Always Polynotes
    std::array<QRadioButton*, 6> Option5{};
    QLabel* LblOctave = nullptr;
    MouseLabel* Label4 = nullptr;     // panic bar
    QLabel* Label5 = nullptr;         // space-bar state
    QLineEdit* Text7 = nullptr;       // row of the last PC press (hidden)

    // ---- toolbar and menu bar
    std::map<int, QWidget*> Btnbc;
    std::map<int, QLabel*> Ipic;
    std::map<int, MouseLabel*> Lb1;
    std::array<MouseLabel*, 8> mnuBtn{};
    std::array<QLabel*, 8> Lmnu{};

    // ---- "Setup" page
    QLabel* Label3 = nullptr;         // scheme file name
    QCheckBox* Check1 = nullptr;      // "Edit": key texts editable
    QComboBox* Combo1 = nullptr;      // MIDI device
    // ---- "Compose" page: recorder bar and its values
    QWidget* P20 = nullptr;
    QLabel* Label8 = nullptr;         // recorder lamp, "OFF" while no recording runs
    QCheckBox* Check4 = nullptr;      // stop
    QCheckBox* Check5 = nullptr;      // loop
    QCheckBox* Check6 = nullptr;      // pause
    QCheckBox* Check7 = nullptr;      // play
    QCheckBox* Check3 = nullptr;      // "Pauses": playback inserts pauses
    QLineEdit* Text9 = nullptr;       // play-list item being played (hidden)
    ValueSlider* LblSpeed = nullptr;
    ValueSlider* LblPauses = nullptr;
    ValueSlider* LblTempo = nullptr;
    ValueSlider* LblFileSpeed = nullptr;
    QLineEdit* Text2 = nullptr;       // "10" playing speed
    QLineEdit* Text11 = nullptr;      // "13" length of pauses
    QLineEdit* Text8 = nullptr;       // "200" file tempo
    QLineEdit* Text12 = nullptr;      // "2.5" compression
    // ---- "Sound 1" page: channel, volume, instrument, chord, strum, octave
    ValueSlider* LblCh = nullptr;
    QLabel* LblChannel = nullptr;
    ValueSlider* lblVolume = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* LblInstrument = nullptr;
    QPushButton* Command5 = nullptr;  // beside LblInstrument: choose the instrument
    QCheckBox* ChkSustain = nullptr;
    QCheckBox* ChkMute = nullptr;
    ValueSlider* LblCrd = nullptr;
    QLabel* LblChord = nullptr;
    QLineEdit* Text4 = nullptr;       // chord type
    std::array<QRadioButton*, 11> optChord{};
    QCheckBox* ChkStrum = nullptr;
    ValueSlider* LblStrum = nullptr;
    QLineEdit* Text1 = nullptr;       // strum delay
    ValueSlider* LblOct = nullptr;
    // ---- "Sound 2" page: effects and metronome
    ValueSlider* LblPan = nullptr;
    ValueSlider* LblReverb = nullptr;
    ValueSlider* LblChorus = nullptr;
    ValueSlider* LblMod = nullptr;
    QLabel* LPan = nullptr;
    QLabel* LReverb = nullptr;
    QLabel* LChorus = nullptr;
    QLabel* LMod = nullptr;
    QCheckBox* chkRunning = nullptr;
    QCheckBox* Check9 = nullptr;      // "Tone"
    std::array<QRadioButton*, 5> Optbeat{};
    ValueSlider* LblBeats = nullptr;
    QLineEdit* txtValue = nullptr;    // beats per minute
    QWidget* Picmetro = nullptr;
    std::array<QLabel*, 4> pctBeat{};

    // ---- life cycle
    void Form_Load();
    void Form_Unload();
    void Form_Activate();
    void Form_Deactivate();
    void Form_Resize();
    void Command3_Click();                // page area open / closed
    void ResetColors();                   // beat lamps dark

    // ---- toolbar and menu bar
    void Lb1_Click(int Index) override;
    void Lb1_MouseDown(int Index);
    void Lb1_MouseMove(int Index, int Button);
    void Lb1_MouseUp(int Index);
    void Lmnu_Click(int Index);
    // Presses the label: "Tools", "Help" and "Close" open their menu on any
    // button's press; the four page labels, which act at once, bring their
    // page to the front for the left button only.
    void Lmnu_MouseDown(int Index, int Button);
    void Lmnu_MouseMove(int Index, int Button);
    void Lmnu_MouseUp(int Index);
    void Lmnu_MouseLeave(int Index);
    void Lb1_MouseLeave(int Index);
    void Imgmnubak_MouseMove();
    void Image4_MouseMove();
    void PB2_MouseMove();
    void Btnbc_MouseMove();
    void Timer1_Timer();
    Face face(int Index) const;
    void setFace(int Index, Face f);
    int LastHintIndex = 0;
    int pressWithoutClick_ = 0;            // the button pressed, until its click comes
    Face faceBeforePress_ = Face::Normal;

    // ---- recorder and take playback
    void CmdRec_Click();                  // record on / off
    void CmdRecord_Click();               // save the take as a song
    void Check4_Click();                  // stop switch
    void Check6_Click();                  // pause switch
    void Check7_Click();                  // play switch
    void Text11_Change();
    // The compression box left (Enter, a click elsewhere): the typed value,
    // brought into 1..7, becomes the value in use and the slider shows it.
    void Text12_LostFocus();
    void Text2_Change();                  // sample interval edited
    // The play list of the take with pauses at the compression value, turned
    // into the grid values of a song.
    std::vector<int> ConvertTakeToGrid(long* leftOut = nullptr) const;

    // ---- instrument of the keyboard's channel
    // Shows the instrument picker modally (not on the percussion channel 9);
    // a melody instrument chosen there goes to the keyboard's channel, its
    // label and the settings.
    void LblInstrument_DblClick();
    // The button beside the label: the same, then the channel's values shown.
    void Command5_Click();

    // ---- metronome panel
    void chkRunning_Click();
    void Optbeat_Click(int Index);
    void cMetronome1_onBeat(int Beat);

    // ---- key editing
    void CmdEd_Click();
    void Check1_Click();
    void NoteX_MouseMove(int Index);
    // A key typed while editing: replaces the selected text of the letter box
    // being edited, or adds to it; Backspace takes its last character.
    void editKeyTyped(const QKeyEvent& e);

    // ---- the menu holder's way in
    // Lmnu 5..7: pops up the keyboard's "Tools", "Help" or "Close" menu (the
    // menu holder installs it; it receives 8, 9 or 10, its Command number).
    std::function<void(int Command)> popupMenu;
    std::function<void()> unloadMenuHolder;
    void mnuHelp_Click() { Lb1_Click(14); }
    // "Setup", "Keyboard Composer", "Sound 1 Toolbar", "Sound 2 Toolbar":
    // page area opened, page 1..4 in front.
    void showToolPage(int Page);
    QWidget* frontPage() const { return frontPage_; }

    // ---- chrome
    void imgTitleClose_Click();
    void imgTitleHelp_Click();
    void imgTitleMaximize_Click();
    void imgTitleMinimize_Click();
    void Resizer_MouseDown(int Index);
    void Resizer_MouseMove(int Index);
    void Resizer_MouseUp(int Index);
    void Winedge_MouseDown(int Index);
    // Pointer onto the frame around the keys: stops what sounds (once per
    // entry) and takes the keyboard focus.
    void Picture5_MouseMove();
    void openHelp();

    // ---- SynthWindow
    void showOwnedByComposer() override;
    void SetFocus() override;
    void showToolbarPanel(int panel) override { showToolPage(panel + 1); }
    void Unload() override { close(); }
    void selectOptChord(int ChordType) override;
    int heightTwips() const override;
    void moveTwips(int left, int top, int width) override;
    void moveTopTwips(int top) override;

    // ---- KeyboardDisplay
    void showKeyHeld(int Key, bool Held) override;
    void setKeyText(int Key, const QString& Text) override;
    void setKeyRowText(const QString& Text) override;
    void setSpaceCaption(const QString& Text) override;
    void setModeSwitches(bool SingleNotes, bool SpacebarPolynotes, bool AlwaysPolynotes) override;
    void setOctaveCaption(const QString& Text) override;
    void setPanicBarTextColour(uint32_t Colour) override;
    void setSchemeCaption(const QString& Text) override;
    void setChannelCaption(const QString& Text) override;
    void setVolumeCaption(const QString& Text) override;
    void setInstrumentCaption(const QString& Text) override;
    void setEffectCaptions(const QString& Pan, const QString& Reverb, const QString& Chorus,
                           const QString& Modulation) override;
    void setDeviceList(const QStringList& Entries, int Current) override;
    void setDeviceIndex(int Current) override;
    QWidget* dialogOwner() override { return this; }

    // ---- RecorderPanel
    int keyRow() const override;
    QString heldKeyChar() const override { return engine.HeldKeyChar; }
    QString sampleSpeed() const override { return Text2->text(); }
    bool stopChecked() const override { return Check4->isChecked(); }
    bool loopChecked() const override { return Check5->isChecked(); }
    bool pauseChecked() const override { return Check6->isChecked(); }
    void setRecorderLamp(bool on) override;
    void showPlayItem(long Index) override;
    void showKeyPlaying(int Key, bool On) override { Picture1->setHeld(Key, On); }
    void playbackFinished() override;

    // For tests: how often the layout ran, and the composer the docking follows.
    int layoutRuns() const { return layoutRuns_; }
    std::function<QRect()> composerGeometryTwips;
    std::function<int()> screenHeightTwips;
    std::function<int()> screenWidthTwips;
    uint32_t panicBarColour() const { return panicColour_; }

signals:
    void unloaded();

protected:
    void skinButtonsLoaded() override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    double compressionInUse_ = 2.5;
    void showCompression(double C, bool moveThumb);
    // The skin as the window shows it: what ApplySkin draws depends on these.
    struct SkinShown {
        int skin = -1;
        bool active = false;
        QSize size;
        int titleWidth = 0;
        bool operator==(const SkinShown&) const = default;
    };
    SkinShown skinNow() const;
    // ApplySkin, remembering what it drew.
    void applySkin();
    SkinShown skinShown_;
    void buildChrome();
    void buildTopPanel();
    void buildToolbar();
    void buildPageArea();
    void buildSetupPage();
    void buildComposePage();
    void buildSound1Page();
    void buildSound2Page();
    void wireSliders();
    void placeToolbarButton(int Index, QWidget* parent, int x, int y);
    void setToolbarEnabled(int from, int to, bool on);
    bool somethingSounds() const;
    void quietPanel(void (KeyboardEngine::*panic)());
    void RecordTake();
    void playerFacesNormal();
    int screenH() const;
    int screenW() const;
    QWidget* composerWidget() const;

    std::map<int, Face> faces_;
    QWidget* frontPage_ = nullptr;
    bool inLayout_ = false;
    bool loaded_ = false;     // Form_Load ran: only a loaded window has an unload
    bool unloaded_ = false;
    bool overFrame_ = false;
    bool overBare_ = false;
    bool overImage1_ = false;
    int layoutRuns_ = 0;
    int builtParts_ = 0;
    uint32_t panicColour_ = KeyboardEngine::PanicBarStart;
    int lastClickNote_ = -1;
};

// Sets frmsynth()'s creator: a fresh keyboard window, loaded. The window
// an opening takes is built ahead, a part per turn of the event loop, once
// the composer is shown and again after each close; a closed window is
// taken apart a panel per turn.
void registerKeyboardWindow();
// Starts building the next keyboard window now (when none is waiting), and
// whether it is ready.
void prepareNextKeyboard();
bool nextKeyboardReady();

} // namespace melvora
