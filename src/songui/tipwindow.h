// The tip window `frminfo`: a small borderless window with one text, used
// for the composer's context help and the tutorial's step instructions.
//
// Callers set frminfo().Label1->setCaption(text) (the window sizes itself to
// the text), move it where it belongs and show it modeless or modal. It goes
// away by itself 3000 ms after it has lost the focus, or at once on a click on
// its text or its close image; the close image also ends the composer's tip
// mode (RightClickMode back to RightClick::Erase). It exists at most once;
// unloadFrminfo() closes it.
#pragma once

#include "framework/controls.h"
#include "platform/clocktimer.h"

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace melvora {

class TipWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int StartWidth = 361;
    static constexpr int StartHeight = 131;
    static constexpr int LabelLeft = 27;
    static constexpr int LabelTop = 5;
    static constexpr int LabelWidth = 312;

    TipWindow();
    ~TipWindow() override;

    ChangeLabel* Label1 = nullptr;         // the text
    ChangeLabel* imgTitleClose = nullptr;  // "Don't show Tips"
    QRect Shape1;                       // the outline, in client pixels
    ClockTimer Timer1{3000};            // closes the window after lost focus

    // Outer position in twips, as the callers compute it.
    void Move(int leftTwips, int topTwips);
    // Shown modeless, owned by `owner` (the composer's context help).
    void showModeless(QWidget* owner);
    // Shown modal; returns when the window has been hidden or unloaded
    // (the tutorial goes on with its lesson then).
    void showModal(QWidget* owner);

    // The height the label takes for `text` at its fixed width.
    static int labelHeightFor(const QFont& font, const QString& text);

    // ---- handlers
    void Form_Load();
    void Label1_Change();
    void Form_LostFocus();
    void Timer1_Timer();
    void Form_Click();
    void Label1_Click();
    void Label1_DblClick();
    void imgTitleClose_Click();
    void imgTitleClose_MouseDown();
    void imgTitleClose_MouseUp();
    void Form_MouseDown();
    void Label1_MouseDown();
    void Form_Unload() {}

signals:
    void closedOrHidden();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    bool pressed_ = false;
};

// The window, created and loaded on first access (the load waits one second).
TipWindow& frminfo();
bool frminfoLoaded();
// Unloads the window; nothing when it is not loaded.
void unloadFrminfo();

// The close image's picture, our own art.
QPixmap tipCloseImage();

} // namespace melvora
