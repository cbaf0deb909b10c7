// The song setup window: MIDI device, song length, staff display, tempo and
// measure, the channel mixer, channel selection and hiding, instruments, and
// the chord and strum channels, on five pages chosen from a bar of labels.
// It is loaded once and only hidden when closed. Many of its controls are
// read and set by other windows directly, so they are public here.
#pragma once

#include "song/neighbours.h"
#include "song/setupvalues.h"
#include "framework/controls.h"
#include "framework/skinnedwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRgb>
#include <QScrollBar>
#include <array>
#include <functional>
#include <map>

namespace melvora {

// The window's own settings: its place (twips) and whether it shows at start.
inline const QString SetupLeftKey = QStringLiteral("frmsetup left");
inline const QString SetupTopKey = QStringLiteral("frmsetup top");
inline const QString SetupShownKey = QStringLiteral("frmsetup");

// The setup window's pages, in the order of its menu bar ("Midi", "Timing",
// "Sound", "Channels", "Polyphonics"): Lmnu_Click(page) brings one to the front.
namespace SetupPage {
constexpr int Midi = 1, Timing = 2, Sound = 3, Channels = 4, Polyphonics = 5;
}

class FrmSetupWindow : public SkinnedWindow, public SetupValues, public SetupWindow {
    Q_OBJECT
public:
    FrmSetupWindow();
    ~FrmSetupWindow() override;
    // Selects "MIDI Mapper", the device list's first entry.
    void selectMidiMapper() override;
    // After the song was cleared: channel 1 chosen and active, no chord or
    // strum box of the melody channels checked.
    void resetChannelChoices() override;

    // Bounds of the song length the length buttons accept (16-bit step fields).
    static constexpr int MinNumNotes = 128;
    static constexpr int MaxNumNotes = 32000;

    // ------------------------------------------------------------- chrome
    QWidget* Picture10 = nullptr;          // body
    QWidget* PB1 = nullptr;                // menu bar
    MouseLabel* Image1 = nullptr;          // menu bar background
    std::array<MouseLabel*, 6> mnuBtn{};   // 1..5
    std::map<int, MouseLabel*> Lmnu;       // 1..5 menu labels; 0, 7, 8, 9 page headings
    std::array<QFrame*, 6> Fr{};           // pages 1..5

    // ---------------------------------------------------------- page "Midi"
    QGroupBox* Frame3 = nullptr;
    QComboBox* Combo2 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QPushButton* Command1 = nullptr;       // "+"
    QPushButton* Command4 = nullptr;       // "-"
    MouseLabel* Image2 = nullptr;          // amount spinner
    QLabel* Label3 = nullptr;
    std::array<QLabel*, 6> Label5{};
    std::array<QLabel*, 3> Label7{};
    QGroupBox* Frame5 = nullptr;
    QLineEdit* Text3 = nullptr;
    QScrollBar* VScroll3 = nullptr;
    MouseLabel* Image3 = nullptr;
    QCheckBox* ChTreble = nullptr;
    QCheckBox* ChBass = nullptr;
    QCheckBox* Check1 = nullptr;

    // -------------------------------------------------------- page "Timing"
    std::map<int, QLabel*> Label1;         // 2, 3, 5, 6, 8
    QLineEdit* TempoLabelCtl = nullptr;    // shows and edits TempoLabel()
    MouseLabel* LblTempo = nullptr;
    MouseLabel* LblTempoPtr = nullptr;
    MouseLabel* LblBeats = nullptr;
    MouseLabel* LblBeatsPtr = nullptr;
    QLineEdit* TxtMeterCtl = nullptr;      // shows TxtMeter()
    QScrollBar* VScroll1 = nullptr;
    MouseLabel* Image4 = nullptr;
    QLineEdit* NoteXCtl = nullptr;         // shows NoteX()
    QScrollBar* VScroll2 = nullptr;
    MouseLabel* Image5 = nullptr;
    QLabel* TxBeatsCtl = nullptr;          // shows TxBeats()
    std::array<QLabel*, 5> Label4{};

    // --------------------------------------------------------- page "Sound "
    MouseLabel* LblMod = nullptr;
    MouseLabel* LblPan = nullptr;
    MouseLabel* LblReverb = nullptr;
    MouseLabel* LblChorus = nullptr;
    MouseLabel* lblModPtr = nullptr;
    MouseLabel* LblPanPtr = nullptr;
    MouseLabel* LblReverbPtr = nullptr;
    MouseLabel* LblChorusPtr = nullptr;
    QLabel* LMod = nullptr;
    QLabel* LPan = nullptr;
    QLabel* LReverb = nullptr;
    QLabel* LChorus = nullptr;
    std::array<QLabel*, 4> Label6{};
    MouseLabel* lblVolume = nullptr;
    MouseLabel* lblVolumePtr = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label2 = nullptr;

    // ------------------------------------------------------ page "Channels"
    QGroupBox* Frame9 = nullptr;
    MouseLabel* LblInst1 = nullptr;
    MouseLabel* LblInst2 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    std::array<QGroupBox*, 2> Frame2{};
    std::map<int, QLabel*> Lblu;           // 0, 6
    std::array<QRadioButton*, 13> TrackSel{};
    std::array<QCheckBox*, 13> TrackHide{};

    // --------------------------------------------------- page "Polyphonics"
    std::array<QCheckBox*, 8> Ch{};
    std::array<QCheckBox*, 8> Chkstrum{};
    QComboBox* Combo3 = nullptr;

    // ------------------------------------------------------------ life cycle
    void Form_Load();
    void Form_Activate();
    void Form_Deactivate();
    void Form_Resize();
    void Form_Unload();
    void imgTitleClose_Click();
    void Lmnu_Click(int Index);
    void Lmnu_MouseDown(int Index, int Button, int Shift, double X, double Y);
    void Lmnu_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void Lmnu_MouseUp(int Index, int Button, int Shift, double X, double Y);
    void Image1_MouseMove(int Button, int Shift, double X, double Y);
    int frontPage() const { return frontPage_; }   // a SetupPage
    bool loading() const { return loading_; }

    // ------------------------------------------------ device, channels, mixer
    void Combo2_Click();
    void TrackSel_Click(int Index);
    void TrackSel_MouseDown(int Index, int Button, int Shift, double X, double Y);
    void TrackSel_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void TrackHide_Click(int Index);
    void Combo1_Click();
    void Combo5_Click();
    void LblInst1_DblClick();
    void LblInst2_DblClick();
    void Command2_Click() { LblInst1_DblClick(); }
    void Command3_Click() { LblInst2_DblClick(); }
    void setLblInst1(const QString& caption);
    void setLblInst2(const QString& caption);
    void lblVolume_MouseDown(int Button, int Shift, double X, double Y);
    void lblVolume_MouseMove(int Button, int Shift, double X, double Y);
    void lblVolume_MouseUp(int Button, int Shift, double X, double Y);
    // The four effect sliders share one implementation.
    enum Effect { Mod, Pan, Reverb, Chorus };
    void Effect_MouseDown(Effect e, int Button, int Shift, double X, double Y);
    void Effect_MouseMove(Effect e, int Button, int Shift, double X, double Y);
    void Effect_MouseUp(Effect e, int Button, int Shift, double X, double Y);
    void ResetChannels();
    void UpdateEffectSliders();
    int setupChannel() const { return setupChannel_; }
    int deviceCount() const { return deviceCount_; }

    // ------------------------------------- tempo, measure, length, display
    void TempoLabel_Change() override;
    void TxBeats_Change() override;
    void TxtMeter_Change() override;
    void NoteX_Change() override;
    void VScroll1_Change();
    void VScroll2_Change();
    void VScroll3_Change();
    void VScroll3_LostFocus();
    void Text3_Change();
    void LblTempo_MouseDown(int Button, int Shift, double X, double Y);
    void LblTempo_MouseMove(int Button, int Shift, double X, double Y);
    void LblTempo_MouseUp(int Button, int Shift, double X, double Y);
    void LblBeats_MouseDown(int Button, int Shift, double X, double Y);
    void LblBeats_MouseMove(int Button, int Shift, double X, double Y);
    void LblBeats_MouseUp(int Button, int Shift, double X, double Y);
    void Image2_MouseDown(int Button, int Shift, double X, double Y);
    void Image2_MouseMove(int Button, int Shift, double X, double Y);
    void Image2_MouseUp(int Button, int Shift, double X, double Y);
    void Image3_MouseMove(int Button, int Shift, double X, double Y);
    void Image4_MouseMove(int Button, int Shift, double X, double Y);
    void Image5_MouseMove(int Button, int Shift, double X, double Y);
    void Command1_Click();
    void Command4_Click();
    void ChTreble_Click();
    void ChBass_Click();
    void Check1_Click();
    void Ch_Click(int Index);
    void Combo3_Click();
    int chosenNotesPerMeasure() const { return chosenNotes_; }
    // The chord and strum boxes, as note sounding and the clearing commands use them.
    int ChValue(int c) const override;
    int ChkstrumValue(int c) const override;
    void setChValue(int c, int v) override;
    void setChkstrumValue(int c, int v) override;
    int ChBassValue() const override { return ChBass ? (ChBass->isChecked() ? 1 : 0) : 1; }
    void setChBassValue(int v) override { if (ChBass) ChBass->setChecked(v == 1); }

    // The chord list's items and their intervals.
    struct ChordItem { const char* text; int i1, i2, i3; };
    static const std::array<ChordItem, 7>& chordItems();

protected:
    void showTempoLabel(const QString& v) override;
    void showTxBeats(const QString& v) override;
    void showTxtMeter(const QString& v) override;
    void showNoteX(const QString& v) override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void buildChrome();
    void buildMidiPage();
    void buildTimingPage();
    void buildSoundPage();
    void buildChannelsPage();
    void buildPolyPage();
    // The tempo slider's pointer where the tempo box's value stands.
    void placeTempoPointer();
    void fillDeviceList();
    void fillChordList();
    void changeSongLength(long newLength);
    void writeEffectArrays(Effect e);
    // An effect's slider track, its pointer and its value caption.
    struct EffectControls {
        MouseLabel* track = nullptr;
        MouseLabel* pointer = nullptr;
        QLabel* value = nullptr;
    };
    EffectControls effectControls(Effect e) const;

    bool loading_ = false;
    int deviceCount_ = 0;
    int deviceId_ = 0;
    int setupChannel_ = 0;
    int chosenNotes_ = 0;
    int frontPage_ = SetupPage::Polyphonics;
    double lastX2_ = 0, lastY3_ = 0, lastY4_ = 0, lastY5_ = 0;
    long pendingTotal_ = -1;
};

// The setup window, loaded on first use; stays loaded until unloadFrmsetup().
FrmSetupWindow& frmsetup();
bool isFrmsetupLoaded();
// Runs the window's unload (saving its settings) and destroys it.
void unloadFrmsetup();

// Back colour of the channel option TrackSel(c), channels 0..12 (0xRRGGBB);
// the composer takes its channel colours from it.
QRgb TrackSelBackColor(int c);

// Pan slider value (-64..64) as the controller's data byte.
int panDataByte(int sliderValue);

} // namespace melvora
