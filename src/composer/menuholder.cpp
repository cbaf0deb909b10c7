// The menu holder: building the menus, the entry points and every entry's handler.
#include "composer/menuholder.h"

#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/channelpanel.h"
#include "composer/dispatch.h"
#include "composer/menuhook.h"
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "platform/nestedwaits.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/neighbours.h"
#include "song/settingkeys.h"
#include "song/songstate.h"
#include "platform/basic.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"

#include <QCursor>
#include <memory>

namespace melvora {

namespace {

// The one holder lives in this function-local static. It is empty until Frmmenu() fills it and
// empty again after unloadFrmmenu(), so a reference to the holder must not be kept across an
// unload.
std::unique_ptr<MenuHolder>& holderPtr()
{
    static std::unique_ptr<MenuHolder> p;
    return p;
}

const QString EditingToolbarKey = QStringLiteral("Editing Toolbar");

// This is the text form in which the menu handlers store yes/no settings. Command4_Click compares
// the accidentals setting with the same "True", so the two spellings must stay in step.
QString truth(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// An entry: a menu action named like its control. A checkable entry keeps its
// mark when chosen: only its handler changes marks.
QAction* entry(QMenu* menu, const char* name, const QString& caption, std::function<void()> handler,
               bool checkable = false)
{
    // The menu owns the action, so the returned pointer is valid only as long as the menu, and
    // through it the holder, exists.
    auto* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    // The menu is the context object, so the connection ends with it. The lambda keeps its own
    // copy of the handler.
    QObject::connect(a, &QAction::triggered, menu, [a, handler] {
        if (a->isCheckable()) {
            // Qt has already flipped the mark when triggered arrives, so flipping it again
            // restores the state from before the click. Handlers such as mnuTips_Click and
            // mnulyravexSetup_Click depend on reading that old state. The blocker keeps the
            // correction from sending signals of its own, and its scope ends before the handler
            // runs.
            const QSignalBlocker block(a);
            a->setChecked(!a->isChecked());
        }
        // Passing nullptr as handler gives an empty std::function, and calling that would throw.
        if (handler) handler();
    });
    return a;
}

QMenu* submenu(QMenu* parent, const char* name, const QString& caption)
{
    QMenu* m = parent->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    // A submenu is reachable both as a QMenu and as the action that stands for it in its parent,
    // so both carry the name.
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
}

void separator(QMenu* menu, const char* name)
{
    QAction* s = menu->addSeparator();
    s->setObjectName(QString::fromLatin1(name));
}

} // namespace

// Returning a reference to the static runner lets a caller replace how menus are shown. The
// default blocks in exec() at the mouse position until the menu closes.
MenuHolder::PopupRunner& MenuHolder::popupRunner()
{
    static PopupRunner run = [](QMenu* menu) { menu->exec(QCursor::pos()); };
    return run;
}

// The holder is built on first use and handed out from then on. It is stored in the pointer before
// Form_Load runs, so a nested call to Frmmenu() during loading finds it instead of building a
// second one.
MenuHolder& Frmmenu()
{
    auto& p = holderPtr();
    if (!p) {
        p = std::make_unique<MenuHolder>();
        p->Form_Load();
    }
    return *p;
}

// Asking here does not create the holder, unlike a call to Frmmenu().
bool FrmmenuLoaded() { return holderPtr() != nullptr; }

// Deleting the holder deletes its menus and their actions too, and with them every mark and
// enabled state. The next Frmmenu() starts again from what build() sets.
void unloadFrmmenu() { holderPtr().reset(); }

MenuHolder::MenuHolder()
{
    setObjectName(QStringLiteral("Frmmenu"));
    // The holder is a widget only so that it can own the menus; this attribute keeps it off the
    // screen itself.
    setAttribute(Qt::WA_DontShowOnScreen);
    // All actions must exist before Form_Load, which sets a mark on one of them.
    build();
}

MenuHolder::~MenuHolder() = default;

// The result can be null, so handlers that use it test it first and do without the window's part
// of the work.
ComposerWindow* MenuHolder::composer() const { return composerForm(); }

// The list holds plain pointers into the holder and becomes stale when the holder is unloaded.
std::vector<QMenu*> MenuHolder::topMenus() const
{
    return {mnupopup6, mnupopup7, mnupopup9, mnupopup10, mnukeybdpopup1, mnukeybdpopup2, mnukeybdpopup3,
            mnulyravexPopup1, mnulyravexPopup2, mnulyravexPopup3};
}

void MenuHolder::build()
{
    auto top = [this](const char* name) {
        // Each top menu is a child of the holder, which therefore deletes it.
        auto* m = new QMenu(this);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };

    // ---- composer, File
    mnupopup6 = top("mnupopup6");
    mnuOpen = entry(mnupopup6, "mnuOpen", QStringLiteral("Open File"), [this] { mnuOpen_Click(); });
    mnuSaveAs2 = entry(mnupopup6, "mnuSaveAs2", QStringLiteral("Save as"), [this] { mnuSave_Click(); });
    mnuSave2 = entry(mnupopup6, "mnuSave2", QStringLiteral("Save"), [this] { mnuSave_Click(); });
    separator(mnupopup6, "mnuspc11");
    mnuExit = entry(mnupopup6, "mnuExit", QStringLiteral("Exit"), [this] { mnuExit_Click(); });

    // ---- composer, Edit
    mnupopup7 = top("mnupopup7");
    mnuNew = entry(mnupopup7, "mnuNew", QStringLiteral("Clear All"), [this] { mnuNew_Click(); });
    separator(mnupopup7, "mnuspc12");
    mnuCut = entry(mnupopup7, "mnuCut", QStringLiteral("Cut selection"), [this] { mnuCut_Click(); });
    mnuCopy = entry(mnupopup7, "mnuCopy", QStringLiteral("Copy selection"), [this] { mnuCopy_Click(); });
    mnuPasteInsert = entry(mnupopup7, "mnuPasteInsert", QStringLiteral("Paste (insert)"),
                           [this] { mnuPasteInsert_Click(); });
    mnuPasteoverwrite = entry(mnupopup7, "mnuPasteoverwrite", QStringLiteral("Paste (overwrite)"),
                              [this] { mnuPasteoverwrite_Click(); });
    separator(mnupopup7, "mnuspc13");
    mnuerase = entry(mnupopup7, "mnuerase", QStringLiteral("Erase on Right-click"), [this] { mnuerase_Click(); }, true);
    mnuMenu = entry(mnupopup7, "mnuMenu", QStringLiteral("Menu on Right-Click"), [this] { mnuMenu_Click(); }, true);
    mnuTips = entry(mnupopup7, "mnuTips", QStringLiteral("Show Tips on Right-Click"), [this] { mnuTips_Click(); }, true);
    // The clipboard entries start disabled. Command2_Click sets them anew each time the Edit menu
    // opens.
    for (QAction* a : {mnuCut, mnuCopy, mnuPasteInsert, mnuPasteoverwrite}) a->setEnabled(false);
    mnuerase->setChecked(true);

    // ---- composer, Tools
    mnupopup9 = top("mnupopup9");
    mnuSetup = entry(mnupopup9, "mnuSetup", QStringLiteral("Setup Toolbar"), [this] { mnuSetup_Click(); });
    mnuEdit = entry(mnupopup9, "mnuEdit", QStringLiteral("Editing Toolbar"), [this] { mnuEdit_Click(); }, true);
    mnuRecordtool = entry(mnupopup9, "mnuRecordtool", QStringLiteral("Recording Toolbar"), [this] { mnuRecordtool_Click(); });
    mnuPercussion = entry(mnupopup9, "mnuPercussion", QStringLiteral("Percussion Tableau"),
                          [this] { mnuPercussion_Click(); }, true);
    separator(mnupopup9, "mnuSpc24");
    mnuNotestyle = submenu(mnupopup9, "mnuNotestyle", QStringLiteral("Notation Style"));
    mnuNotestyle1 = entry(mnuNotestyle, "mnuNotestyle1", QStringLiteral("Colorful Line"), [this] { mnuNotestyle1_Click(); }, true);
    mnuNotestyle2 = entry(mnuNotestyle, "mnuNotestyle2", QStringLiteral("Traditional Notation"),
                          [this] { mnuNotestyle2_Click(); }, true);
    mnuAccidentals = entry(mnuNotestyle, "mnuAccidentals", QStringLiteral("Accidentals"),
                           [this] { mnuAccidentals_Click(); }, true);
    mnuNoAccidentals = entry(mnuNotestyle, "mnuNoAccidentals", QStringLiteral("No Accidentals"),
                             [this] { mnuNoAccidentals_Click(); }, true);
    mnuNotestyle1->setChecked(true);
    mnuNotestyle2->setChecked(true);
    // The accidentals entries only make sense with traditional notation, so Command4_Click decides
    // at each opening whether they show.
    mnuAccidentals->setVisible(false);
    mnuNoAccidentals->setVisible(false);
    separator(mnupopup9, "mnuspc14");
    mnuInterface = submenu(mnupopup9, "mnuInterface", QStringLiteral("Appearance"));
    // Captions are indexed by the skin number itself, so slot 0 is only padding. A new skin needs
    // a caption at its own number and a slot in mnuSkin.
    const char* skins[9] = {nullptr, "XP (Blue)", "3D stylized", "Blue Steel", "Riveted", "Gray Steel", "Gunmetal",
                            "Win 98", "XP (Silver)"};
    // All skin entries share one object name, so code that looks them up must tell them apart by
    // slot, not by name. The lambda copies i, which gives each entry its own number.
    for (int i = Skin::XpBlue; i <= Skin::XpSilver; ++i)
        mnuSkin[i] = entry(mnuInterface, "mnuSkin", QString::fromLatin1(skins[i]), [this, i] { mnuSkin_Click(i); }, true);
    mnuButtons = submenu(mnupopup9, "mnuButtons", QStringLiteral("Button Styles"));
    // Slots 0 and 1 have no caption, because the entries begin at ButtonLook::Rectangular. Loops
    // over mnuButton therefore test each slot for null.
    const char* styles[7] = {nullptr, nullptr, "Rectangular", "Rounded", "Hidden", "Flat", "Round"};
    for (int i = ButtonLook::Rectangular; i <= ButtonLook::Round; ++i)
        mnuButton[i] = entry(mnuButtons, "mnuButton", QString::fromLatin1(styles[i]), [this, i] { mnuButton_Click(i); }, true);
    mnuXPtooltextstyle = submenu(mnupopup9, "mnuXPtooltextstyle", QStringLiteral("Tooltext Style"));
    const char* tips[3] = {"Rectangular Tooltext", "Balloon Tooltext", "Win 98 Style Tooltext"};
    for (int i = TipLook::Rectangle; i <= TipLook::Standard; ++i)
        mnuXPtooltext[i] = entry(mnuXPtooltextstyle, "mnuXPtooltext", QString::fromLatin1(tips[i]),
                                 [this, i] { mnuXPtooltext_Click(i); }, true);

    // ---- composer, Help
    mnupopup10 = top("mnupopup10");
    mnuTutorial = entry(mnupopup10, "mnuTutorial", QStringLiteral("Tutorial"), [this] { mnuTutorial_Click(); });
    mnuHelpfile = entry(mnupopup10, "mnuHelpfile", QStringLiteral("Help"), [this] { mnuHelpfile_Click(); });

    // ---- keyboard
    mnukeybdpopup1 = top("mnukeybdpopup1");
    mnukeybdDock = entry(mnukeybdpopup1, "mnukeybdDock", QStringLiteral("Dock Keyboard"), [this] { mnukeybdDock_Click(); }, true);
    mnukeybdtoolbars = submenu(mnukeybdpopup1, "mnukeybdtoolbars", QStringLiteral("Toolbars"));
    // The number handed to keyboardPanel_Click is the panel to show: 0 for setup, 1 for the
    // composer, 2 and 3 for the two sound toolbars.
    mnuKeybdsetup = entry(mnukeybdtoolbars, "mnuKeybdsetup", QStringLiteral("Setup"), [this] { keyboardPanel_Click(0); });
    mnuKeybdCompose = entry(mnukeybdtoolbars, "mnuKeybdCompose", QStringLiteral("Keyboard Composer"),
                            [this] { keyboardPanel_Click(1); });
    mnukeybdSound1toolbar = entry(mnukeybdtoolbars, "mnukeybdSound1toolbar", QStringLiteral("Sound 1 Toolbar"),
                                  [this] { keyboardPanel_Click(2); });
    mnukeybdSound2toolbar = entry(mnukeybdtoolbars, "mnukeybdSound2toolbar", QStringLiteral("Sound 2 Toolbar"),
                                  [this] { keyboardPanel_Click(3); });
    mnukeybdpopup2 = top("mnukeybdpopup2");
    mnukeybdHelp = entry(mnukeybdpopup2, "mnukeybdHelp", QStringLiteral("Help"), [this] { mnukeybdHelp_Click(); });
    mnukeybdpopup3 = top("mnukeybdpopup3");
    mnukeybdclose = entry(mnukeybdpopup3, "mnukeybdclose", QStringLiteral("Close"), [this] { mnukeybdclose_Click(); });

    // ---- score editor
    mnulyravexPopup1 = top("mnulyravexPopup1");
    // The score entries capture nothing and fetch the score window only when chosen, so building
    // the menus does not touch it.
    mnuNewscoreLX = entry(mnulyravexPopup1, "mnuNewscoreLX", QStringLiteral("New Score"), [] { scoreWindow().get().Lb1_Click(1); });
    mnuOpenscoreLX = entry(mnulyravexPopup1, "mnuOpenscoreLX", QStringLiteral("Open Score"), [] { scoreWindow().get().Lb1_Click(2); });
    mnuSavescoreASLX = entry(mnulyravexPopup1, "mnuSavescoreASLX", QStringLiteral("Save Score As"),
                             [] { scoreWindow().get().Lb1_Click(3); });
    mnuOpenLyricsLX = entry(mnulyravexPopup1, "mnuOpenLyricsLX", QStringLiteral("Open Lyrics"), [] { scoreWindow().get().Lb1_Click(4); });
    mnuSaveLyricsLX = entry(mnulyravexPopup1, "mnuSaveLyricsLX", QStringLiteral("Save  Lyrics"),
                            [] { scoreWindow().get().Lb1_Click(10); });
    separator(mnulyravexPopup1, "mnuSpc22");
    mnuCloseLX = entry(mnulyravexPopup1, "mnuCloseLX", QStringLiteral("Close Lyravex"), [] { scoreWindow().get().mnuClose_Click(); });

    mnulyravexPopup2 = top("mnulyravexPopup2");
    mnuCurrentNotesLX = entry(mnulyravexPopup2, "mnuCurrentNotesLX", QStringLiteral("Current Notes"),
                              [] { scoreWindow().get().mnuNotes_Click(); });
    mnuAddPageLX = entry(mnulyravexPopup2, "mnuAddPageLX", QStringLiteral("Add Page"), [] { scoreWindow().get().mnuAddPage_Click(); });
    mnuKeyLX = submenu(mnulyravexPopup2, "mnuKeyLX", QStringLiteral("Key"));
    // Names, captions and keyEntry share one order: C and the sharp keys by rising fifths, then F
    // and the flat keys. The position is also what selectKey() receives and what keyIndex() is
    // matched against, so position 7 must stay B Flat in all of them.
    const char* keyNames[12] = {"mnuCLX", "mnuGLX", "mnuDLX", "mnuALX", "mnuELX", "mnuBLX",
                                "mnuFLX", "mnuBflatLX", "mnuEflatLX", "mnuAflatLX", "mnuDflatLX", "mnuGflatLX"};
    const char* keyCaptions[12] = {"C", "G", "D", "A", "E", "B", "F", "B Flat", "E Flat", "A Flat", "D Flat", "G Flat"};
    for (int i = 0; i < 12; ++i)
        keyEntry[i] = entry(mnuKeyLX, keyNames[i], QString::fromLatin1(keyCaptions[i]), [this, i] { keyEntry_Click(i); }, true);
    keyEntry[0]->setChecked(true);
    mnuTextLX = submenu(mnulyravexPopup2, "mnuTextLX", QStringLiteral("Text/Lyrics"));
    mnuAddTextLX = entry(mnuTextLX, "mnuAddTextLX", QStringLiteral("Add New Text/Lyrics"), [] { scoreWindow().get().mnuAddText_Click(); });
    mnuEditTextLX = entry(mnuTextLX, "mnuEditTextLX", QStringLiteral("Edit Text/Lyrics"), [] { scoreWindow().get().mnuText_Click(); });
    mnuResetTextLX = entry(mnuTextLX, "mnuResetTextLX", QStringLiteral("ReSet Score/Lyrics"), [] { scoreWindow().get().Lb1_Click(7); });
    separator(mnuTextLX, "mnuSpc23");
    mnuPrinttLX = entry(mnuTextLX, "mnuPrinttLX", QStringLiteral("Print Score"), nullptr);

    mnulyravexPopup3 = top("mnulyravexPopup3");
    mnulyravexSetup = entry(mnulyravexPopup3, "mnulyravexSetup", QStringLiteral("Setup Toolbar"),
                            [this] { mnulyravexSetup_Click(); }, true);
    mnuScoreSetup = entry(mnulyravexPopup3, "mnuScoreSetup", QStringLiteral("Score Setup"), [] { scoreWindow().get().Lmnu_Click(5); });
    mnuChannelSetup = entry(mnulyravexPopup3, "mnuChannelSetup", QStringLiteral("Channel Setup"),
                            [] { scoreWindow().get().Lmnu_Click(6); });
    mnuTextSetup = entry(mnulyravexPopup3, "mnuTextSetup", QStringLiteral("Text"), [] { scoreWindow().get().Lmnu_Click(7); });
    // These three stay disabled until mnulyravexSetup_Click ticks the setup entry above them.
    for (QAction* a : {mnuScoreSetup, mnuChannelSetup, mnuTextSetup}) a->setEnabled(false);
}

void MenuHolder::Form_Load()
{
    // isHidden() reports the panel's own state, so the mark is right even while the composer
    // window around it is not on screen.
    if (ComposerWindow* w = composer()) mnuPercussion->setChecked(w->Beatbox && !w->Beatbox->isHidden());
}

void MenuHolder::popup(QMenu* menu)
{
    // The menu's own loop turns under the handler that popped it up.
    const NestedWait inside;
    // An empty runner is allowed and means that no menu is shown.
    if (PopupRunner& run = popupRunner()) run(menu);
}

// ------------------------------------------------------------ entry points

void MenuHolder::Command1_Click() { popup(mnupopup6); }

void MenuHolder::Command2_Click()
{
    // The right-click marks are refreshed first, because a newly built holder ticks Erase whatever
    // the current mode is.
    Command5_Click();
    const bool select = EditMode == EditTool::Select;
    for (QAction* a : {mnuCut, mnuCopy, mnuPasteInsert, mnuPasteoverwrite}) a->setEnabled(select);
    popup(mnupopup7);
}

void MenuHolder::Command3_Click() { popup(mnupopup10); }

// Brings the Tools menu in line with the window and the saved settings before showing it. The
// marks are taken from there at each opening, so the handlers need not leave them right for the
// next one.
void MenuHolder::Command4_Click()
{
    ComposerWindow* w = composer();
    if (w && w->Beatbox && w->Pictop && w->MusicBox) {
        const bool shown = !w->Beatbox->isHidden();
        mnuPercussion->setChecked(shown);
        // Pictop is placed directly on top of whichever panel comes first: the percussion tableau
        // if shown, else the melody grid. With that panel at y = 100 and a Pictop 20 high, it
        // lands at y = 80.
        const int gridTop = shown ? w->Beatbox->y() : w->MusicBox->y();
        w->Pictop->setGeometry(30, gridTop - w->Pictop->height(), w->MusicBox->width(), w->Pictop->height());
    }
    // The editing toolbar counts as open from a height of 20 pixels; a lower Pic2 counts as folded
    // away.
    if (w && w->Pic2) mnuEdit->setChecked(w->Pic2->height() >= 20);
    // Adds one mark and clears none. A number outside the group, or one whose slot has no entry,
    // is ignored, so an odd setting leaves the group without a new mark.
    auto mark = [](auto& group, int n) {
        if (n >= 0 && n < static_cast<int>(group.size()) && group[n]) group[n]->setChecked(true);
    };
    mark(mnuSkin, Val(GetSetting(SettingsSection, SkinTypeKey, QString::number(Skin::XpBlue))));
    mark(mnuButton, Val(GetSetting(SettingsSection, SkinButtonsKey, QString::number(ButtonLook::Standard))));
    mark(mnuXPtooltext, Val(GetSetting(SettingsSection, ToolTextTypeKey, QString::number(TipLook::Balloon))));
    // A missing setting counts as Colorful Line. The two style entries then get opposite marks,
    // and the accidentals pair shows only for the other style.
    const bool colorful = Val(GetSetting(SettingsSection, keys::NotationStyle,
                                         QString::number(GridNotation::ColorfulLine))) == GridNotation::ColorfulLine;
    mnuNotestyle1->setChecked(colorful);
    mnuNotestyle2->setChecked(!colorful);
    mnuAccidentals->setVisible(!colorful);
    mnuNoAccidentals->setVisible(!colorful);
    // A missing setting counts as accidentals on. The comparison ignores case, and any text other
    // than "True" means off.
    const bool accidentals = GetSetting(SettingsSection, keys::Accidentals, QStringLiteral("True")).compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    mnuAccidentals->setChecked(accidentals);
    mnuNoAccidentals->setChecked(!accidentals);
    // Pending events, such as the repaint after Pictop moved, are handled before the menu's own
    // loop starts. The window pointer is not used after this point.
    DoEvents();
    popup(mnupopup9);
}

// Derives the three marks from RightClickMode. PolyNote has no entry of its own, so it clears all
// three; an unknown mode leaves the marks as they are.
void MenuHolder::Command5_Click()
{
    switch (RightClickMode) {
    case RightClick::Erase: mnuerase->setChecked(true); mnuMenu->setChecked(false); mnuTips->setChecked(false); break;
    case RightClick::Menu: mnuerase->setChecked(false); mnuMenu->setChecked(true); mnuTips->setChecked(false); break;
    case RightClick::PolyNote: mnuerase->setChecked(false); mnuMenu->setChecked(false); mnuTips->setChecked(false); break;
    case RightClick::ContextHelp: mnuerase->setChecked(false); mnuMenu->setChecked(false); mnuTips->setChecked(true); break;
    default: break;
    }
}

void MenuHolder::Command8_Click()
{
    // mnukeybdDock_Click changes only the flag, so the mark is brought up to date here.
    mnukeybdDock->setChecked(KeyboardDocked);
    popup(mnukeybdpopup1);
}

void MenuHolder::Command9_Click() { popup(mnukeybdpopup2); }
void MenuHolder::Command10_Click() { popup(mnukeybdpopup3); }
void MenuHolder::Cmdlyravex1_Click() { popup(mnulyravexPopup1); }

void MenuHolder::Cmdlyravex2_Click()
{
    // The key entries show the editor's key, whatever the holder went through.
    Closekeys();
    const int k = scoreWindow().get().keyIndex();
    // A key index outside 0 to 11 leaves the whole group unticked, since Closekeys() has just
    // cleared it.
    if (k >= 0 && k < 12) keyEntry[k]->setChecked(true);
    popup(mnulyravexPopup2);
}

void MenuHolder::Cmdlyravex3_Click() { popup(mnulyravexPopup3); }

void MenuHolder::Closekeys()
{
    for (QAction* a : keyEntry) a->setChecked(false);
}

// ------------------------------------------------------- composer, File/Edit

void MenuHolder::mnuOpen_Click() { form1().Command33_Click(); }
void MenuHolder::mnuSave_Click() { form1().Command34_Click(); }

void MenuHolder::mnuExit_Click()
{
    // Exit goes through the window's own button handler rather than ending the program here.
    // Without a composer window it does nothing.
    if (ComposerWindow* w = composer()) w->Command3_Click();
}

void MenuHolder::mnuNew_Click() { composerDispatch().Cmd2_Click(1); }

void MenuHolder::mnuCut_Click()
{
    // Selecting the tool comes first so that the cut runs in select mode even when this handler is
    // called without the Edit menu, which offers the entry only in that mode. Copy and both pastes
    // do the same.
    form1().FunctionBut_Click(EditTool::Select);
    form1().CutBut_Click();
}

void MenuHolder::mnuCopy_Click()
{
    form1().FunctionBut_Click(EditTool::Select);
    form1().copyIt();
}

void MenuHolder::mnuPasteInsert_Click()
{
    form1().FunctionBut_Click(EditTool::Select);
    form1().PasteIntoBut_Click();
}

void MenuHolder::mnuPasteoverwrite_Click()
{
    form1().FunctionBut_Click(EditTool::Select);
    form1().PasteBut_Click();
}

void MenuHolder::mnuerase_Click()
{
    // No mark is changed here: the entry's wrapper has undone Qt's flip, and Command5_Click ticks
    // the right entry from this mode at the next opening.
    RightClickMode = RightClick::Erase;
    UseNoteInstrument = 0;
    if (ComposerWindow* w = composer()) w->Check3_Click();
}

void MenuHolder::mnuMenu_Click()
{
    RightClickMode = RightClick::Menu;
    if (ComposerWindow* w = composer()) w->Check3_Click();
}

void MenuHolder::mnuTips_Click()
{
    // The mark still shows the state before the click. Switching tips off goes back to Erase, not
    // to the earlier mode: Menu, then tips on, then tips off ends in Erase.
    if (mnuTips->isChecked()) {
        mnuTips->setChecked(false);
        RightClickMode = RightClick::Erase;
    } else {
        mnuTips->setChecked(true);
        RightClickMode = RightClick::ContextHelp;
    }
}

// ------------------------------------------------------------ Tools

void MenuHolder::mnuSetup_Click()
{
    FrmSetupWindow& setup = frmsetup();
    setup.show();
    // show() does not bring forward a window that is already visible behind others, so raise()
    // follows.
    setup.raise();
}

void MenuHolder::mnuEdit_Click()
{
    const bool shownMark = mnuEdit->isChecked();
    composerDispatch().Lb1_Click(4);
    SaveSetting(EditingToolbarKey, truth(shownMark));
}

void MenuHolder::mnuRecordtool_Click() { Record().load().showOwnedByComposer(); }

void MenuHolder::mnuPercussion_Click()
{
    ComposerWindow* w = composer();
    if (!w || !w->Beatbox) return;
    // The tableau's real state decides the direction, not the mark, and the mark is then set to
    // match. The saved value is read from that mark, so it must be set before saving.
    if (!w->Beatbox->isHidden()) {
        w->setBeatboxVisible(false);
        mnuPercussion->setChecked(false);
    } else {
        w->setBeatboxVisible(true);
        mnuPercussion->setChecked(true);
        w->setBeatboxHeight(15);
    }
    SaveSetting(keys::Percussion, truth(mnuPercussion->isChecked()));
    // The layout is redone only after visibility and height are final.
    w->Form_Resize();
    // Yielding may let other handlers run, so it stays last, when nothing here depends on the
    // window any more.
    YieldIfInput();
}

void MenuHolder::mnuNotestyle1_Click()
{
    // The setting is saved even without a composer window. With one, clearing Check7 makes
    // MelodyGrid::draw() use plain bars and heads instead of real notes.
    SaveSetting(keys::NotationStyle, QString::number(GridNotation::ColorfulLine));
    if (ComposerWindow* w = composer()) {
        w->Check7->setChecked(false);
        w->Form_Resize();
    }
}

void MenuHolder::mnuNotestyle2_Click()
{
    SaveSetting(keys::NotationStyle, QString::number(GridNotation::Traditional));
    if (ComposerWindow* w = composer()) w->Check7->setChecked(true);
}

void MenuHolder::mnuAccidentals_Click()
{
    // Choosing either accidentals entry also turns on traditional notation through Check7. Only
    // the accidentals setting is written here, and ShowAccidentals is set before the check box
    // changes so that anything the change sets off sees the new value.
    SaveSetting(keys::Accidentals, truth(true));
    if (ComposerWindow* w = composer()) {
        w->ShowAccidentals = true;
        w->Check7->setChecked(true);
        w->Form_Resize();
    }
}

void MenuHolder::mnuNoAccidentals_Click()
{
    SaveSetting(keys::Accidentals, truth(false));
    if (ComposerWindow* w = composer()) {
        w->ShowAccidentals = false;
        w->Check7->setChecked(true);
        w->Form_Resize();
    }
}

void MenuHolder::mnuSkin_Click(int Index)
{
    // Slots without an entry, such as slot 0, are null and skipped.
    for (QAction* a : mnuSkin)
        if (a) a->setChecked(false);
    if (Index >= Skin::XpBlue && Index <= Skin::XpSilver) mnuSkin[Index]->setChecked(true);
    // The shared value is set before the window's handler runs. Without a window there is no such
    // handler, so the setting is saved here instead.
    SkinType = static_cast<int16_t>(Index);
    if (ComposerWindow* w = composer()) w->Skintype_Click();
    else SaveSetting(SkinTypeKey, QString::number(SkinType));
}

void MenuHolder::mnuButton_Click(int Index)
{
    for (QAction* a : mnuButton)
        if (a) a->setChecked(false);
    // An index outside the menu's range ticks nothing but is still stored as the style.
    if (Index >= ButtonLook::Rectangular && Index <= ButtonLook::Round) mnuButton[Index]->setChecked(true);
    ButtonStyle = static_cast<int16_t>(Index);
    if (ComposerWindow* w = composer()) w->Btnstyle_Click();
    else SaveSetting(SkinButtonsKey, QString::number(ButtonStyle));
}

void MenuHolder::mnuXPtooltext_Click(int Index)
{
    for (QAction* a : mnuXPtooltext)
        if (a) a->setChecked(false);
    if (Index >= TipLook::Rectangle && Index <= TipLook::Standard) mnuXPtooltext[Index]->setChecked(true);
    // The setting is saved first, with or without a window, so that it already holds the new
    // choice when GetToolTextType() and the window's handler run.
    SaveSetting(ToolTextTypeKey, QString::number(Index));
    GetToolTextType();
    if (ComposerWindow* w = composer()) w->Btnstyle_Click();
}

// ------------------------------------------------------------ Help

void MenuHolder::mnuTutorial_Click() { Wiz().load().showOwnedByComposer(); }

void MenuHolder::mnuHelpfile_Click()
{
    HideRecordAndWizard();
    if (ComposerWindow* w = composer()) w->Cmdhelp_Click();
}

// ------------------------------------------------------------ keyboard

void MenuHolder::mnukeybdDock_Click()
{
    KeyboardDocked = !KeyboardDocked;
    SaveSetting(keys::Synthup, truth(KeyboardDocked));
}

// The panel number is passed on without a range test; the menu supplies 0 to 3.
void MenuHolder::keyboardPanel_Click(int panel) { frmsynth().get().showToolbarPanel(panel); }

void MenuHolder::mnukeybdHelp_Click()
{
    // The keyboard's help button: the program's help file.
    ShowHelpTopic(joinPath(ProgramFolder(), QStringLiteral("melvora.chm")));
}

void MenuHolder::mnukeybdclose_Click() { frmsynth().get().Unload(); }

// ------------------------------------------------------------ score editor

void MenuHolder::keyEntry_Click(int position)
{
    // Clearing the group before ticking one entry makes the twelve keys behave like radio buttons.
    // The position indexes keyEntry directly and must be 0 to 11, which the entries made in
    // build() guarantee.
    Closekeys();
    keyEntry[position]->setChecked(true);
    scoreWindow().get().selectKey(position);
}

void MenuHolder::mnulyravexSetup_Click()
{
    // The mark still shows the state before the click, so a ticked entry means the toolbar is
    // being switched off. Mark, the three dependent entries and the call to the score window
    // change together: 4 when switching off, 8 when switching on.
    if (mnulyravexSetup->isChecked()) {
        mnulyravexSetup->setChecked(false);
        for (QAction* a : {mnuScoreSetup, mnuChannelSetup, mnuTextSetup}) a->setEnabled(false);
        scoreWindow().get().Lmnu_Click(4);
    } else {
        mnulyravexSetup->setChecked(true);
        for (QAction* a : {mnuScoreSetup, mnuChannelSetup, mnuTextSetup}) a->setEnabled(true);
        scoreWindow().get().Lmnu_Click(8);
    }
}

} // namespace melvora

namespace melvora {

// Runs one composer menu from start to finish: closes the tip window if it is open, builds or
// reuses the holder, shows the menu and drops the holder. Command 3 is Help and 4 is Tools, the
// reverse of the label order.
void popupComposerMenu(int command)
{
    if (frminfoLoaded()) unloadFrminfo();
    MenuHolder& h = Frmmenu();
    switch (command) {
    case 1: h.Command1_Click(); break;
    case 2: h.Command2_Click(); break;
    case 3: h.Command3_Click(); break;
    case 4: h.Command4_Click(); break;
    default: break;
    }
    // This must wait until the menu call has returned, because the menu and the lambdas behind its
    // entries belong to the holder. What has to outlast a menu is therefore kept in settings,
    // shared variables or the window.
    unloadFrmmenu();
}

void Lmnu_MouseMove(ComposerWindow& w, int Index, int Button)
{
    if (Index < 1 || Index > 4) return;
    // The comparison needs the old hot index, so it comes before the assignment. The timer is
    // started only on entering another label, not on every move within one.
    if (Index != w.MenuHotIndex && w.Timer1) w.Timer1->setEnabled(true);
    w.MenuHotIndex = static_cast<int16_t>(Index);
    // With a mouse button held, the hot index still follows the pointer but the backgrounds keep
    // their look.
    if (Button != MouseButton::None) return;
    w.mnuBtn[Index]->setButtonState(MouseLabel::ButtonState::Up);
    // The neighbours go back to rest, with tests for the ends of the row: at label 2 these are 1
    // and 3, at label 1 only 2, at label 4 only 3.
    if (Index - 1 >= 1) w.mnuBtn[Index - 1]->setButtonState(MouseLabel::ButtonState::Normal);
    if (Index + 1 <= 4) w.mnuBtn[Index + 1]->setButtonState(MouseLabel::ButtonState::Normal);
}

void wireComposerMenus(ComposerWindow& w)
{
    // The menu labels and the toolbars' menu button (1 File, 2 Edit, 3 Tools,
    // 4 Help) and the channel panel's context help reach the holder and the
    // tip window here.
    menuPopupHook() = [](int n) {
        // Turns a label number into a popupComposerMenu() command. Labels 3 (Tools) and 4 (Help)
        // map to 4 and 3; slot 0 is unused.
        static const int entryPoints[5] = {0, 1, 2, 4, 3};
        if (n >= 1 && n <= 4) popupComposerMenu(entryPoints[n]);
    };
    setContextHelpHandler([](int Index) {
        // The window is looked up at each call instead of being captured, so the handler does
        // nothing once there is no composer window.
        if (ComposerWindow* c = composerForm()) c->dotips(Index);
    });
    // The labels (File, Edit, Tools, Help) and their backgrounds run the
    // window's menu-label handler, which closes the tip window first.
    for (int i = 1; i <= 4; ++i) {
        // A missing label skips its background as well, so that one gets no click handler either.
        if (!w.Lmnu[i]) continue;
        // The lambdas keep this raw pointer, so the window must live at least as long as the
        // labels can call them.
        ComposerWindow* pw = &w;
        w.Lmnu[i]->onClick = [pw, i] { pw->Lmnu_Click(i); };
        w.Lmnu[i]->onMove = [pw, i](int b, int, double, double) { Lmnu_MouseMove(*pw, i, b); };
        // Leaving a menu label, however fast, puts its background back to rest.
        w.Lmnu[i]->onLeave = [pw, i] {
            if (pw->mnuBtn[i]) pw->mnuBtn[i]->setButtonState(MouseLabel::ButtonState::Normal);
            // The hot index is cleared only if it still names this label, so a neighbour that has
            // already become hot keeps its place.
            if (pw->MenuHotIndex == i) pw->MenuHotIndex = 0;
        };
        if (w.mnuBtn[i]) w.mnuBtn[i]->onClick = [pw, i] { pw->Lmnu_Click(i); };
    }
}

} // namespace melvora
