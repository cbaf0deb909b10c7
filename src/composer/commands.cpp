/*
 * Default bodies for the composer's command table. Most entries forward straight to form1() or its
 * view(); the others open neighbouring windows or adjust the composer window itself.
 * composerCommands() chooses between the installed table and the built-in one on each call, so a
 * replacement takes effect from the next call on. Entries that go through composerForm() test it
 * for null first and leave the window step out when there is none.
 */
#include "composer/commands.h"

#include "composer/composerlayout.h"
#include "composer/composerwindow.h"
#include "composer/menuhook.h"
#include "platform/basic.h"
#include "song/composer.h"
#include "song/mididevice.h"
#include "song/neighbours.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"

namespace melvora {

namespace {
// Returns a reference to the pointer, so the getter and setter below share one slot.
ComposerCommands*& installedTable()
{
    static ComposerCommands* t = nullptr;
    return t;
}
} // namespace

ComposerCommands& composerCommands()
{
    static ComposerCommands defaults;
    return installedTable() ? *installedTable() : defaults;
}

// Only the pointer is stored: the caller keeps ownership, and the table must outlive its
// installation or be replaced by nullptr first.
void setComposerCommands(ComposerCommands* table) { installedTable() = table; }

// Handed out by reference so that a handler can be installed by assignment; it stays empty until
// then.
std::function<void(int)>& menuPopupHook()
{
    static std::function<void(int)> hook;
    return hook;
}

void ComposerCommands::SaveforUndo() { form1().SaveforUndo(); }
void ComposerCommands::OpenforUndo() { form1().OpenforUndo(form1().UndoFileName); }
void ComposerCommands::Command33_Click() { form1().Command33_Click(); }
void ComposerCommands::mSaveAs_Click() { form1().mSaveAs_Click(); }
void ComposerCommands::PlayAndStop_Click(int Index) { form1().PlayAndStop_Click(Index); }
void ComposerCommands::PlaySelection() { form1().PlaySelection(); }
void ComposerCommands::RewindBut_Click() { form1().RewindBut_Click(); }
void ComposerCommands::Command32_Click() { form1().Command32_Click(); }
void ComposerCommands::EnableControls() { form1().EnableControls(); }
// The namespace qualifier is needed: the bare name would find this member and call itself without
// end.
void ComposerCommands::OpenSynthesizer() { melvora::OpenSynthesizer(); }

void ComposerCommands::FunctionBut_Click(int Index) { form1().FunctionBut_Click(Index); }
void ComposerCommands::copyIt() { form1().copyIt(); }
void ComposerCommands::CutBut_Click() { form1().CutBut_Click(); }
void ComposerCommands::PasteBut_Click() { form1().PasteBut_Click(); }
void ComposerCommands::PasteIntoBut_Click() { form1().PasteIntoBut_Click(); }
void ComposerCommands::InsertColumnBut_Click(const QString& Txtspc) { form1().InsertColumnBut_Click(Txtspc); }
void ComposerCommands::ClearAll() { form1().ClearAll(); }
void ComposerCommands::ClearEffects() { form1().ClearEffects(); }
void ComposerCommands::CopyNotes(int FromChannel, int ToChannel) { form1().CopyNotes(FromChannel, ToChannel); }
void ComposerCommands::DuplicateMelody(bool MelodyChecked) { form1().DuplicateMelody(MelodyChecked); }
void ComposerCommands::Cmdo_Click(const QString& txtStart) { form1().Cmdo_Click(txtStart); }

void ComposerCommands::Label8_Click(int Index) { form1().view().TrackSel_Click(Index); }
void ComposerCommands::DrawNoteArray() { form1().view().DrawNoteArray(); }

void ComposerCommands::LayoutChannelPanel()
{
    if (ComposerWindow* w = composerForm()) w->LayoutChannelPanel();
}

void ComposerCommands::Check4_Click()
{
    form1().view().setChordCaption(QStringLiteral("-"));
}

void ComposerCommands::showSetup()
{
    FrmSetupWindow& setup = frmsetup();
    if (ComposerWindow* w = composerForm()) {
        // Passing the flags with Qt::Window keeps the setup a separate window; setParent() with
        // the parent alone would embed it in the composer. Reparenting also hides a widget, so
        // show() has to come afterwards.
        setup.setParent(w, setup.windowFlags() | Qt::Window);
    }
    setup.show();
    setup.raise();
}

void ComposerCommands::showRecord()
{
    // The studio is created on first use and shown over the composer.
    Record().load().showOwnedByComposer();
}

void ComposerCommands::showTutorial() { Wiz().load().showOwnedByComposer(); }

void ComposerCommands::showScoreEditor()
{
    // The editor's load closes the page windows of an earlier score.
    scoreWindow().load().Show();
}

void ComposerCommands::prepareForKeyboard()
{
    ComposerWindow* w = composerForm();
    if (!w) return;
    const bool fold = w->Pic2->height() > 50;
    // A window already high enough keeps its place and size and at most folds its panel. At 15
    // twips per pixel the limit is 40 pixels: y = 40 stays, y = 41 (615 twips) moves.
    if (pixelsToTwips(w->y()) <= 600) {
        if (fold) w->LayoutChannelPanel();
        return;
    }
    // Folded and moved up with one layout (laying the window out and drawing
    // its grids holds the UI thread for several milliseconds): the layout of
    // the new size puts the folded panel at the bottom.
    if (fold) w->Pic2->resize(w->Pic2->width(), composersize::PanelClosed);
    const QSize before = w->size();
    w->setGeometry(w->x(), twipsToPixels(600), twipsToPixels(10000), twipsToPixels(4000));
    // An unchanged size brings no resize event, so the layout for the folded panel is run by hand;
    // when the size did change, this would only lay out twice.
    if (fold && w->size() == before) w->Form_Resize();
}

void ComposerCommands::unloadFrminfo() { melvora::unloadFrminfo(); }

void ComposerCommands::popupMenu(int n)
{
    // Calling an empty std::function throws, so without a handler the request is dropped.
    if (menuPopupHook()) menuPopupHook()(n);
}

void ComposerCommands::unloadComposer()
{
    // close() sends a close event that the window may refuse, so the composer can still be open
    // afterwards.
    if (ComposerWindow* w = composerForm()) w->close();
}

} // namespace melvora
