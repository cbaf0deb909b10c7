// The tutorial window `Wiz`: eight lessons on the tabs of a tab control, each
// a column of numbered step labels. A click on a step label performs that step
// on the program's real windows (composer, song setup window, instrument
// picker, recording studio) through their public handlers and operations,
// after an optional tip in the tip window.
//
// Where things are:
// - wizard.cpp: the window itself (controls, load and unload, placement and
//   "Show tips" settings, drag, close button, hover highlight of the labels).
// - lessonstep.h / lessonstep.cpp: the common procedure of a step (the runner)
//   and pause1. Read its header before writing a lesson.
// - demoroutines.cpp: Drawnotes1, InstRoutine1/2.
// - one file per lesson: composition.cpp (L1_Click), polyphonics.cpp
//   (L2_Click), percussion.cpp (Lp1_Click), editing.cpp (L1E_Click),
//   recordinglesson.cpp (L1R_Click), midilesson.cpp (L1M_Click),
//   setuplesson.cpp (L1S_Click), aduvolesson.cpp (LQ1_Click).
//
// The window is opened only by the menu holder's Tutorial entry, through the
// `Wiz()` slot (song/neighbours.h); registerTutorialWindow() tells the slot how
// to create it. Closing unloads it; the next opening builds it anew.
#pragma once

#include "framework/skinnedwindow.h"
#include "song/neighbours.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <array>
#include <map>
#include <vector>

namespace melvora {

class LessonTabs;
class SkinImage;

// Settings of the window (section "Settings").
inline const QString WizLeftKey = QStringLiteral("Wiz left");
inline const QString WizTopKey = QStringLiteral("Wiz top");
inline const QString ShowTipsKey = QStringLiteral("Show tips");

// The eight step-label arrays, one per lesson (L1Rx and L1M2 look like steps
// but belong to no lesson).
enum class Lesson { Composition, Polyphonics, Percussion, Editing, Recording, Midi, Setup, DudorAduvo };
constexpr int LessonCount = 8;

// A step label's BackStyle: transparent, or opaque when highlighted.
namespace LabelBack {
constexpr int Transparent = 0, Opaque = 1;
}

// A step label: transparent until highlighted, then painted light red. It
// remembers its top as built (twips inside its box), which places the tip.
class StepLabel : public QLabel {
    Q_OBJECT
public:
    StepLabel(const QString& caption, QWidget* parent);
    int TopTwips = 0;
    // A LabelBack value.
    int BackStyle() const { return backStyle_; }
    void setBackStyle(int style);
signals:
    void MouseDown(int Button);
    void MouseMove(int Button);
    void Click();
protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
private:
    int backStyle_ = LabelBack::Transparent;
    bool pressed_ = false;
};

class WizardWindow : public SkinnedWindow, public WizWindow {
    Q_OBJECT
public:
    WizardWindow();
    ~WizardWindow() override;

    // Size of the client area as built (twips).
    static constexpr int WidthTwips = 5115;
    static constexpr int HeightTwips = 5865;

    // ------------------------------------------------------------- controls
    SkinImage* Image1 = nullptr;             // background picture (drags)
    std::map<int, QLabel*> Image3;           // icons 0..10 (drag)
    QLabel* Image2 = nullptr;                // plate behind the close button
    QLabel* Label2 = nullptr;                // " Tutorial Wizard"
    QCheckBox* Check1 = nullptr;             // "Show Tips"
    LessonTabs* SSTab1 = nullptr;
    std::map<int, QFrame*> FrameStep;        // 0, 1, 2, 3, 4, 5, 8
    QFrame* Picbac1 = nullptr;               // lesson boxes
    QFrame* Picbac2 = nullptr;
    std::map<int, QFrame*> Picture1;         // 0 (Dudor Aduvo), 1 (Midi)
    std::map<int, QFrame*> Picture2;         // 1 (Setup)
    QFrame* Picture3 = nullptr;
    QFrame* Picture4 = nullptr;
    QFrame* Picture5 = nullptr;
    std::array<QLabel*, 8> Ltit{};          // Ltit1..Ltit7 at [1..7]; [0] unused
    QLabel* Label7 = nullptr;                // Dudor Aduvo title
    std::map<int, QLabel*> Label4;           // hint labels
    QLabel* Label5 = nullptr;                // hint inside the Percussion box
    QLabel* Label6 = nullptr;                // hint inside the Editing box
    QLabel* Label1 = nullptr;                // backdrop of the Recording tab
    // The step-label arrays by lesson; the index is the label's index.
    std::map<int, StepLabel*> L1, L2, LP1, L1E, L1R, L1M, L1S, LQ1;
    std::map<int, QLabel*> L1Rx;             // step look, no handler
    QLabel* L1M2 = nullptr;                  // heading, no handler

    std::map<int, StepLabel*>& steps(Lesson l);
    // The tab that holds lesson `l`.
    static int tabOf(Lesson l);

    // --------------------------------------------------- public members
    void Drawnotes1();
    void InstRoutine1();
    void InstRoutine2();
    void Form_Activate() {}
    void pause1();

    // The lessons (a click on step label Index).
    void L1_Click(int Index);     // Composition
    void L2_Click(int Index);     // Polyphonics
    void Lp1_Click(int Index);    // Percussion
    void L1E_Click(int Index);    // Editing
    void L1R_Click(int Index);    // Recording
    void L1M_Click(int Index);    // Midi
    void L1S_Click(int Index);    // Setup
    void LQ1_Click(int Index);    // Dudor Aduvo
    // The click handler of a lesson's array.
    void stepClick(Lesson l, int Index);

    // ------------------------------------------------------------ handlers
    void Form_Load();
    void Form_Unload();
    void Check1_Click();
    void imgTitleClose_Click();
    void imgTitleClose_MouseDown();
    void imgTitleClose_MouseUp();
    void Image1_MouseDown();
    void Image3_MouseDown(int Index);
    void Label2_MouseDown();
    // Hover: a press highlights the label; a move clears the other labels of
    // its array and highlights it; a move on a tab's background clears the
    // whole array of that tab.
    void Step_MouseDown(Lesson l, int Index);
    void Step_MouseMove(Lesson l, int Index);
    void clearSteps(Lesson l);

    // Tips are on while "Show Tips" is checked.
    bool tipsOn() const;
    // Whether the place is kept for the next opening: the user has dragged
    // the window away from where it opened.
    bool placeChosenByUser() const;
    // Window left and top in twips (screen).
    int LeftTwips() const;
    int TopTwips() const;

    // ------------------------------------------------------------ WizWindow
    void Hide() override;
    void showOwnedByComposer() override;

    // Steps running now (nested ones included), innermost last.
    struct RunningStep { Lesson lesson; int index; };
    const std::vector<RunningStep>& runningSteps() const { return running_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    friend class LessonStep;
    void buildControls();
    void buildTab(int tab);
    QFrame*& lessonBox(Lesson l);
    QLabel*& lessonTitle(Lesson l);
    QFrame* buildStepFrame(QWidget* page, int index, int top);
    QLabel* buildHint(QWidget* parent, int index, int left = 645, int top = 3705);
    void buildLessonIcon(QWidget* box, int index, const QColor& tint);
    QLabel* buildHiddenBoxHint(Lesson l, QWidget* box, const QString& name, int top, int height);
    void buildLessonPieces(Lesson l, QWidget* page, QFrame* box);
    void buildRecordingBackdrop(QWidget* page);
    void buildRecordingPieces(QWidget* page, QFrame* box);
    void fitTitles(QWidget* page);
    StepLabel* addStep(Lesson l, int index, QWidget* box, const QString& caption, int left, int top, int width,
                       int height = 270);
    void watchBackground(QWidget* w, Lesson l);
    void muteLabel(QLabel* l);
    void hideOwnedWindows();
    // Unload that waits for the running steps to end (a step must never find
    // its window gone under it).
    void finishUnload();

    // A drag by the user's pointer that starts on the window's background,
    // title or icons.
    void userDrag();

    std::vector<RunningStep> running_;
    bool unloadPending_ = false;
    bool unloaded_ = false;
    // Where the window was placed at load, and whether the user has dragged
    // it since: only a place the user chose is kept for the next opening.
    QPoint placedAt_;
    bool userDragged_ = false;
    std::map<QObject*, Lesson> backgrounds_;
};

// The tutorial window while it is loaded, else nullptr.
WizardWindow* wizForm();
// Creates the window and runs its load (once; later calls return it).
WizardWindow& loadWizardWindow();
// How Wiz().load() creates the window (the program calls it once).
void registerTutorialWindow();

// Pauses of pause1 are 0.5 s times this scale (1 unless a test or a preview
// speeds the lessons up).
double tutorialTimeScale();
void setTutorialTimeScale(double scale);

} // namespace melvora
