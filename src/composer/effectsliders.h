// The "Single Note Effects" panel of the composer window (in toolbar TB2):
// five vertical sliders (volume, modulation, pan, reverb, chorus) that set the
// current effect values for single notes, four bar graphs with value labels
// that show the effects stored for one step of the active channel, the button
// that resets the effects of the whole song and two check boxes.
//
// The sliders write no song data: the current values live in the value labels
// (vol3, T1..T4); the note indicator stores them into the note it is given
// (pan stored as value + 64, so 0..127 with 64 in the middle).
#pragma once

#include "framework/controls.h"

#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <array>

namespace melvora {

class ComposerWindow;

class EffectSliders : public QObject {
    Q_OBJECT
public:
    enum Kind { Volume = 0, Modulation = 1, Pan = 2, Reverb = 3, Chorus = 4 };

    EffectSliders(ComposerWindow& w, QWidget* panel);

    // One slider: the track, its pointer, its value label and caption.
    struct Slider {
        MouseLabel* track = nullptr;
        MouseLabel* pointer = nullptr;
        QLabel* value = nullptr;
        QLabel* caption = nullptr;
        int tip = 0;
    };
    std::array<Slider, 5> sliders;

    // Controls, named as everywhere in the program.
    QWidget* PB9 = nullptr;           // volume slider box
    QWidget* PB10 = nullptr;          // the other four sliders and the graphs
    MouseLabel *lblVolume = nullptr, *lblVolumePtr = nullptr;
    MouseLabel *LblMod = nullptr, *lblModPtr = nullptr;
    MouseLabel *LblPan = nullptr, *LblPanPtr = nullptr;
    MouseLabel *LblReverb = nullptr, *LblReverbPtr = nullptr;
    MouseLabel *LblChorus = nullptr, *LblChorusPtr = nullptr;
    QLabel *vol3 = nullptr, *T1 = nullptr, *T2 = nullptr, *T3 = nullptr, *T4 = nullptr;
    std::array<QLabel*, 5> Label3{};  // captions: Modulation, Pan, Reverb, Chorus, Volume
    std::array<QWidget*, 4> Picture6{};   // graph boxes
    QLabel *S1 = nullptr, *S2 = nullptr, *S3 = nullptr, *S4 = nullptr;   // their bars
    QLabel *L1a = nullptr, *L2a = nullptr, *L3a = nullptr, *L4a = nullptr;
    QPushButton* CmdUndo = nullptr;
    QCheckBox* Check1 = nullptr;      // "Single Note"
    QCheckBox* Check4 = nullptr;      // static note test
    QLabel* Label12_1 = nullptr;      // heading "Single Note Effects"

    // The family's handlers; X and Y in pixels inside the track.
    void sliderDown(Kind k, int Button, int Shift, double X, double Y);
    void sliderMove(Kind k, int Button, int Shift, double X, double Y);
    void sliderUp(Kind k, int Button, int Shift, double X, double Y);

    void lblVolume_MouseDown(int B, int S, double X, double Y) { sliderDown(Volume, B, S, X, Y); }
    void lblVolume_MouseMove(int B, int S, double X, double Y) { sliderMove(Volume, B, S, X, Y); }
    void lblVolume_MouseUp(int B, int S, double X, double Y) { sliderUp(Volume, B, S, X, Y); }
    void LblMod_MouseDown(int B, int S, double X, double Y) { sliderDown(Modulation, B, S, X, Y); }
    void LblMod_MouseMove(int B, int S, double X, double Y) { sliderMove(Modulation, B, S, X, Y); }
    void LblMod_MouseUp(int B, int S, double X, double Y) { sliderUp(Modulation, B, S, X, Y); }
    void LblPan_MouseDown(int B, int S, double X, double Y) { sliderDown(Pan, B, S, X, Y); }
    void LblPan_MouseMove(int B, int S, double X, double Y) { sliderMove(Pan, B, S, X, Y); }
    void LblPan_MouseUp(int B, int S, double X, double Y) { sliderUp(Pan, B, S, X, Y); }
    void LblReverb_MouseDown(int B, int S, double X, double Y) { sliderDown(Reverb, B, S, X, Y); }
    void LblReverb_MouseMove(int B, int S, double X, double Y) { sliderMove(Reverb, B, S, X, Y); }
    void LblReverb_MouseUp(int B, int S, double X, double Y) { sliderUp(Reverb, B, S, X, Y); }
    void LblChorus_MouseDown(int B, int S, double X, double Y) { sliderDown(Chorus, B, S, X, Y); }
    void LblChorus_MouseMove(int B, int S, double X, double Y) { sliderMove(Chorus, B, S, X, Y); }
    void LblChorus_MouseUp(int B, int S, double X, double Y) { sliderUp(Chorus, B, S, X, Y); }
    void vol3_MouseMove(int Button, int Shift, double X, double Y);
    void vol3_Change() {}

    // The current value a slider shows (its value label as a whole number).
    int value(Kind k) const;
    // Pointers to their rest places, labels to 127, 0, 0, 0, 0.
    void reset();
    // Shows the active channel's effect entries at effect-array index Index.
    // False when Index lies outside the effect arrays (what was shown stays).
    bool showEffects(int Index);

    // Value shown for a pointer offset y on a track with travel H - P.
    static int valueAt(Kind k, int y, int travel);

private:
    void resetSlider(Kind k);
    ComposerWindow& w_;
};

} // namespace melvora
