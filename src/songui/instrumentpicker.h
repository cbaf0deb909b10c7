// The instrument picker: a skinned dialog with the General MIDI programs and
// the percussion sounds. Its two lists are also the program's tables of
// instrument names (item p of LstInstruments is program p, item c - 128 of
// LstInstruments2 percussion code c).
#pragma once

#include "framework/skinnedwindow.h"

#include <QListWidget>
#include <QPushButton>
#include <array>

namespace melvora {

// The program's string table (resources/text/strings.txt); "" for an unknown id.
QString LoadResString(int id);

class FrmInstWindow : public SkinnedWindow {
    Q_OBJECT
public:
    FrmInstWindow();
    ~FrmInstWindow() override;

    QListWidget* LstInstruments = nullptr;
    QListWidget* LstInstruments2 = nullptr;
    std::array<QLabel*, 2> Label1{};
    QPushButton* CmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;

    // What the last showing chose: nothing (Cancel or closed), a program or a
    // percussion sound.
    enum { NoChoice = 0, ProgramChosen = 1, PercussionChosen = 2 };
    int Choice = NoChoice;

    // Handlers.
    void Form_Load();
    void Form_Activate();
    void Form_Deactivate();
    // Takes the sound highlighted last: a program of the melody list, or a
    // percussion sound as its double-click takes it.
    void CmdOk_Click();
    void LstInstruments_DblClick();
    void LstInstruments2_DblClick();
    void cmdCancel_Click();
    void imgTitleClose_Click();

    // Shows the picker and returns when it is hidden or unloaded. Meanwhile
    // it waits in an event loop that sleeps until an event comes, so an open
    // picker costs no processor time and everything queued for the program
    // (a playing song's steps, timers, repaints) goes on beneath it.
    void showModal();
    // Shows it without blocking, owned by `owner` (kept above it).
    void showModeless(QWidget* owner);

    // Name of program p / percussion code c as the lists hold them ("" outside).
    QString programName(int p) const;
    QString percussionName(int code) const;

signals:
    // The picker went out of sight (a choice, Cancel, its close image, or
    // its owner hidden).
    void hidden();

protected:
    bool event(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void unloadLater();
    // The list the user highlighted an item in last while the picker is
    // shown; each showing starts with the melody list.
    QListWidget* highlightedList_ = nullptr;
};

// The picker, loaded (and filled) on first use.
FrmInstWindow& FrmInst();
bool isFrmInstLoaded();
// Unloads it now (the next FrmInst() loads it afresh).
void unloadFrmInst();

} // namespace melvora
