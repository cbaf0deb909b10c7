// The skinned-window contract: a borderless window that carries the named
// pieces the window framework dresses (title backdrop, caption, caption
// buttons, frame pieces, resize grips). A window creates the pieces it has and
// leaves the others null; the framework skips what a window lacks.
//
// The framework's routines are reached through SkinLink, which the framework
// installs at start-up, so the song core's own windows (setup, instrument
// picker, tip window, opener) can wear skins without depending on it.
#pragma once

#include <QLabel>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

namespace melvora {

class SkinnedWindow : public QWidget {
    Q_OBJECT
public:
    explicit SkinnedWindow(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::FramelessWindowHint);
    ~SkinnedWindow() override;

    // Contract pieces; null where the window has none.
    QLabel* Ibak1 = nullptr;                 // title backdrop
    QLabel* Ibak2 = nullptr;                 // caption buttons' backdrop
    std::vector<QLabel*> Ibak5;              // panel tiles (elements 0..7 are skinned)
    QLabel* lblTitle = nullptr;              // caption
    QLabel* fpic = nullptr;                  // icon
    QLabel* imgTitleClose = nullptr;
    QLabel* imgTitleMaxRestore = nullptr;
    QLabel* imgTitleMinimize = nullptr;
    QLabel* imgTitleHelp = nullptr;
    QLabel* imgTitleRestore = nullptr;
    std::array<QLabel*, 8> Winedge{};        // frame: TL, top, TR, right, BR, bottom, BL, left
    std::array<QLabel*, 8> Resizer{};        // grips: left, right, top, bottom, BR, BL, TR, TL
    QLabel* I1 = nullptr;                    // copies of the caption-button pictures
    QLabel* I2 = nullptr;
    QLabel* I3 = nullptr;

    // Whether the window is resizable by grips (composer, keyboard).
    bool sizable() const { return sizable_; }
    void setSizable(bool s) { sizable_ = s; }

    // Creates every contract piece named in `pieces` as a child label, e.g.
    // {"Ibak1","Ibak2","lblTitle","fpic","imgTitleClose","Winedge"}.
    void createContractPieces(const QStringList& pieces);

protected:
    bool sizable_ = false;
};

// The window framework's routines, as the song core's windows call them.
struct SkinLink {
    std::function<void(SkinnedWindow&, bool sizable)> ApplySkin;
    std::function<void(SkinnedWindow&, int skinType)> ArrangeTitleBar;
    std::function<void(SkinnedWindow&)> ArrangeFixedTitleBar;
    std::function<void(SkinnedWindow&)> LoadSkinButtons;
    std::function<void(QWidget&)> DragForm;
};

// The installed routines; each is a no-op until the framework installs it.
SkinLink& skinLink();
void ApplySkin(SkinnedWindow& w, bool sizable);
void ArrangeTitleBar(SkinnedWindow& w, int skinType);
void ArrangeFixedTitleBar(SkinnedWindow& w);
void LoadSkinButtons(SkinnedWindow& w);
void DragForm(QWidget& w);

} // namespace melvora
