// The composer's toolbars: the skinned function buttons 1..42 (face `Btn(i)`,
// icon `Ipic(i)`, mouse label `Lb1(i)` in the container `Btnbc(i)`), the
// editing command buttons `Cmd2(1..17)`, the toolbar switches, the Melody
// Maker panel `TB1` with its drag spinners, the Single Note Effects toolbar
// `TB2` and the score-editing toolbar `TB4` with its duplicate inputs.
//
// Where they sit: buttons 1..17 on the main strip `PB2`, switches 18..20 on
// the column `Pt1`, 21..22 on `TB2`, 23..24 on `TB1`, the rest on `TB4`.
// Clicks go to the command dispatch (dispatch.h); the toolbars redraw from
// its state. Faces: normal (Btn(0)), raised on hover (Btnup), pressed
// (Btndn), all filled by LoadSkinButtons for the chosen button style.
#pragma once

#include "framework/controls.h"

#include <QObject>
#include <QPointer>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QToolButton;
class QWidget;

namespace melvora {

class ComposerWindow;

// The face a toolbar button shows: at rest, raised under the pointer, pressed.
namespace ToolbarFace {
constexpr int Normal = 0, Raised = 1, Pressed = 2;
}

class ComposerToolbars : public QObject {
    Q_OBJECT
public:
    explicit ComposerToolbars(ComposerWindow& w);
    ~ComposerToolbars() override;

    // ------------------------------------------------------------- controls
    std::array<QWidget*, 43> Btnbc{};       // 1..42 (no 40)
    std::array<QLabel*, 43> Ipic{};
    std::array<MouseLabel*, 43> Lb1{};
    QLabel* Imgdown = nullptr;              // select-mode icon on button 25
    std::array<QToolButton*, 18> Cmd2{};    // 1..17; 9..17 on TB4
    std::array<QLabel*, 3> Label12{};       // toolbar titles
    // Score-editing toolbar: duplicate and insert inputs.
    QLineEdit* Txtspc = nullptr;
    QLineEdit* Txtnotes = nullptr;
    QLineEdit* Txtbeats = nullptr;
    QLineEdit* Txtrepeat = nullptr;
    QScrollBar* VScroll4 = nullptr;
    std::array<QLabel*, 2> Label6{};
    QCheckBox* Check1 = nullptr;            // "Single Note"
    QCheckBox* Check2 = nullptr;            // "Edit All Tracks"
    QCheckBox* Check4 = nullptr;            // static note test (hidden)
    QCheckBox* Check5 = nullptr;            // "Melody"
    // Melody Maker panel.
    std::array<QWidget*, 5> Pback1{};       // 1..4
    MouseLabel* IStart1 = nullptr;
    MouseLabel* ILength = nullptr;
    MouseLabel* IRepeat = nullptr;
    MouseLabel* INotes = nullptr;
    QScrollBar* vcrStart = nullptr;
    QScrollBar* VSLen = nullptr;
    QScrollBar* VSrep = nullptr;
    QScrollBar* VSnt = nullptr;
    QLineEdit* txtStart = nullptr;
    QLineEdit* Txtlen = nullptr;
    QLineEdit* TxtRep = nullptr;
    QLineEdit* TxtNt = nullptr;

    // Face shown by button i (a ToolbarFace).
    int face(int i) const { return i >= 0 && i <= 42 ? faces_[static_cast<size_t>(i)] : -1; }

    // --------------------------------------------------- handlers (looks)
    void Lb1_MouseDown(int Index, int Button, int Shift, double X, double Y);
    void Lb1_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void Lb1_MouseUp(int Index, int Button, int Shift, double X, double Y);
    void Lb1_MouseLeave(int Index);
    void Btn_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void Btnbc_MouseMove(int Index, int Button, int Shift, double X, double Y);
    void Label12_MouseMove(int Index, int Button, int Shift, double X, double Y);
    // Drag spinners of the Melody Maker: k 1 IStart1, 2 ILength, 3 IRepeat, 4 INotes.
    void Spinner_MouseMove(int k, int Button, int Shift, double X, double Y);
    void SetToolbarTips(int Index);
    void SetMelodyMakerTips(int Index);
    // The hover reset of the composer's Timer1 and Timer2: every function
    // button shows its normal face again, but button `spare` (-1: none); the
    // static note test button stays pressed while the test is on.
    void restFaces(int spare);

    // Redraws pictures, enabled states and the front toolbar from the dispatch.
    void sync();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void build();
    void buildButton(int i, QWidget* parent, int x, int y);
    void buildEditingToolbar();
    void buildMelodyMaker();
    void setFace(int i, int f);
    void showTip(QWidget* control, QWidget* window);

    ComposerWindow& w_;
    std::array<int, 43> faces_{};
    std::array<double, 5> spinnerLastX_{};
};

} // namespace melvora
