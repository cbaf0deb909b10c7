// The menu holder `Frmmenu`: a window that is never shown and owns the popup
// menus of the composer, the keyboard and the score editor (the recording
// studio builds its two menus itself). Each window pops a menu up through one
// of the entry points below (CommandN_Click, CmdlyravexN_Click); the chosen entry's
// handler runs before the entry point returns and calls back into the window
// the menu belongs to.
//
// Marks and enabled states live only while the holder is loaded: Frmmenu()
// loads it on first use, unloadFrmmenu() discards it, and the next use starts
// again from the states the menus are built with. The score editor's key is
// not kept here: it lives in the editor, and the key entries only mirror it
// each time that menu opens.
#pragma once

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <array>
#include <functional>

namespace melvora {

class ComposerWindow;

class MenuHolder : public QWidget {
    Q_OBJECT
public:
    MenuHolder();
    ~MenuHolder() override;

    // How a menu is popped up: modal, at the mouse position; the chosen
    // entry is triggered before it returns. Tests replace it to choose an
    // entry (or none) without a real menu.
    using PopupRunner = std::function<void(QMenu*)>;
    static PopupRunner& popupRunner();

    // ---- composer, File
    QMenu* mnupopup6 = nullptr;
    QAction* mnuOpen = nullptr;
    QAction* mnuSaveAs2 = nullptr;
    QAction* mnuSave2 = nullptr;
    QAction* mnuExit = nullptr;
    // ---- composer, Edit
    QMenu* mnupopup7 = nullptr;
    QAction* mnuNew = nullptr;
    QAction* mnuCut = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* mnuPasteInsert = nullptr;
    QAction* mnuPasteoverwrite = nullptr;
    QAction* mnuerase = nullptr;
    QAction* mnuMenu = nullptr;
    QAction* mnuTips = nullptr;
    // ---- composer, Tools
    QMenu* mnupopup9 = nullptr;
    QAction* mnuSetup = nullptr;
    QAction* mnuEdit = nullptr;
    QAction* mnuRecordtool = nullptr;
    QAction* mnuPercussion = nullptr;
    QMenu* mnuNotestyle = nullptr;
    QAction* mnuNotestyle1 = nullptr;
    QAction* mnuNotestyle2 = nullptr;
    QAction* mnuAccidentals = nullptr;
    QAction* mnuNoAccidentals = nullptr;
    QMenu* mnuInterface = nullptr;
    std::array<QAction*, 9> mnuSkin{};        // 1..8
    QMenu* mnuButtons = nullptr;
    std::array<QAction*, 7> mnuButton{};      // 2..6
    QMenu* mnuXPtooltextstyle = nullptr;
    std::array<QAction*, 3> mnuXPtooltext{};  // 0..2
    // ---- composer, Help
    QMenu* mnupopup10 = nullptr;
    QAction* mnuTutorial = nullptr;
    QAction* mnuHelpfile = nullptr;
    // ---- keyboard
    QMenu* mnukeybdpopup1 = nullptr;
    QAction* mnukeybdDock = nullptr;
    QMenu* mnukeybdtoolbars = nullptr;
    QAction* mnuKeybdsetup = nullptr;
    QAction* mnuKeybdCompose = nullptr;
    QAction* mnukeybdSound1toolbar = nullptr;
    QAction* mnukeybdSound2toolbar = nullptr;
    QMenu* mnukeybdpopup2 = nullptr;
    QAction* mnukeybdHelp = nullptr;
    QMenu* mnukeybdpopup3 = nullptr;
    QAction* mnukeybdclose = nullptr;
    // ---- score editor
    QMenu* mnulyravexPopup1 = nullptr;
    QAction* mnuNewscoreLX = nullptr;
    QAction* mnuOpenscoreLX = nullptr;
    QAction* mnuSavescoreASLX = nullptr;
    QAction* mnuOpenLyricsLX = nullptr;
    QAction* mnuSaveLyricsLX = nullptr;
    QAction* mnuCloseLX = nullptr;
    QMenu* mnulyravexPopup2 = nullptr;
    QAction* mnuCurrentNotesLX = nullptr;
    QAction* mnuAddPageLX = nullptr;
    QMenu* mnuKeyLX = nullptr;
    std::array<QAction*, 12> keyEntry{};      // mnuCLX .. mnuGflatLX, in key-list order
    QMenu* mnuTextLX = nullptr;
    QAction* mnuAddTextLX = nullptr;
    QAction* mnuEditTextLX = nullptr;
    QAction* mnuResetTextLX = nullptr;
    QAction* mnuPrinttLX = nullptr;
    QMenu* mnulyravexPopup3 = nullptr;
    QAction* mnulyravexSetup = nullptr;
    QAction* mnuScoreSetup = nullptr;
    QAction* mnuChannelSetup = nullptr;
    QAction* mnuTextSetup = nullptr;

    // ---- entry points
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command8_Click();
    void Command9_Click();
    void Command10_Click();
    void Cmdlyravex1_Click();
    void Cmdlyravex2_Click();
    void Cmdlyravex3_Click();
    void Closekeys();
    void Form_Load();

    // ---- composer menu handlers
    void mnuOpen_Click();
    void mnuSave_Click();
    void mnuExit_Click();
    void mnuNew_Click();
    void mnuCut_Click();
    void mnuCopy_Click();
    void mnuPasteInsert_Click();
    void mnuPasteoverwrite_Click();
    void mnuerase_Click();
    void mnuMenu_Click();
    void mnuTips_Click();
    void mnuSetup_Click();
    void mnuEdit_Click();
    void mnuRecordtool_Click();
    void mnuPercussion_Click();
    void mnuNotestyle1_Click();
    void mnuNotestyle2_Click();
    void mnuAccidentals_Click();
    void mnuNoAccidentals_Click();
    void mnuSkin_Click(int Index);
    void mnuButton_Click(int Index);
    void mnuXPtooltext_Click(int Index);
    void mnuTutorial_Click();
    void mnuHelpfile_Click();
    // ---- keyboard and score editor handlers
    void mnukeybdDock_Click();
    void keyboardPanel_Click(int panel);
    void mnukeybdHelp_Click();
    void mnukeybdclose_Click();
    void keyEntry_Click(int position);
    void mnulyravexSetup_Click();

    // Every top-level menu, left to right as the menu bar shows them (tests
    // and screenshots).
    std::vector<QMenu*> topMenus() const;

private:
    void build();
    void popup(QMenu* menu);
    ComposerWindow* composer() const;
};

// The holder, loaded on first use.
MenuHolder& Frmmenu();
bool FrmmenuLoaded();
// Discards the holder with all its marks; the next use loads it afresh.
void unloadFrmmenu();

} // namespace melvora

namespace melvora {

// A composer menu popped up the way the composer's labels and right clicks do
// it: the tip window closed, the holder loaded, its entry point N
// (CommandN_Click: 1 File, 2 Edit, 3 Help, 4 Tools) run, the holder unloaded.
void popupComposerMenu(int command);
// Wires the composer's menu labels (a click runs the window's Lmnu_Click,
// hover lights the label's background) and the menu strip (moving over it
// unloads the holder).
void wireComposerMenus(ComposerWindow& w);
// The menu labels' hover handler.
void Lmnu_MouseMove(ComposerWindow& w, int Index, int Button);

} // namespace melvora
