/*
 * Drives the real windows through their states and calls the visitor synchronously at each one.
 * Each part opens its window, applies a page, panel or size, lets Qt process the result, reports
 * the state under a path-like name and then closes the window. The composer is opened first and
 * deleted last, because the other windows are opened from it or shown as owned by it. Settings,
 * the skin global and the composer dispatch are shared state, so they are set or reset around the
 * tour.
 */
#include "window_tour.h"

#include "layout_check.h"

#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/dispatch.h"
#include "composer/menuholder.h"
#include "framework/framework.h"
#include "platform/settings.h"
#include "recording/studio.h"
#include "score/printwindow.h"
#include "score/scorewindow.h"
#include "song/chords.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "synth/synthwindow.h"
#include "tutorial/lessontabs.h"
#include "tutorial/wizard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QListWidget>

namespace melvora::test {

namespace {

// Called before each visit, so that the visitor sees the window after pending layout and paint
// work rather than half updated.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

void flushDeletes()
{
    // Deferred deletes have to be asked for by type: processEvents alone doesn't carry out a
    // deleteLater made at this same event loop level, and the closed window would linger into the
    // next part.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

} // namespace

namespace {

// Opens the program's windows in one skin: the composer first, with every
// window the tour opens registered.
ComposerWindow& openComposer(int skin)
{
    SaveSetting(SettingsSection, QStringLiteral("Skin type"), QString::number(skin));
    SkinType = int16_t(skin);
    resetComposerState();
    resetFrameworkState();
    resetComposerDispatch();
    // Set again after the resets, so the composer loads in this skin whatever they leave in the
    // global.
    SkinType = int16_t(skin);
    installScoreEditorCreator();
    registerStudioCreator();
    registerKeyboardWindow();
    registerTutorialWindow();
    ComposerWindow& f = loadComposerWindow();
    f.Show();
    settle();
    return f;
}

// The composer: the toolbar panel closed, then open with each side page. The
// toolbar boxes show the longest names they may: an instrument and a chord.
// Returns the instrument names.
QStringList tourComposer(ComposerWindow& f, bool smallest, const TourVisitor& visit)
{
    // Qt raises a requested size to the widget's minimum, so the window may end up larger than
    // this.
    if (smallest) f.resize(500, 200);
    auto longest = [&f](const QStringList& names) { return widestText(f.Text5->font(), names); };
    QStringList instruments, chords;
    for (int i = 0; i < FrmInst().LstInstruments->count(); ++i) instruments << FrmInst().LstInstruments->item(i)->text();
    // Both sources count: a caption found only in ChordTable can be wider than each entry of the
    // combo box.
    for (int i = 0; i < f.Combo3->count(); ++i) chords << f.Combo3->itemText(i);
    // Playback shows the tones of the chord sounding there.
    for (const ChordType& t : ChordTable) chords << QString::fromLatin1(t.chordCaption);
    f.setText5(longest(instruments));
    f.setChordCaption(longest(chords));
    settle();
    visit(QStringLiteral("composer"), &f);
    f.Lb1_Click(4);   // the editing toolbar
    settle();
    // Button index and state name: 19 is clicked and then visited as "composer/effects".
    const std::pair<int, const char*> sides[] = {{18, "melody maker"}, {19, "effects"}, {20, "score editing"}};
    for (const auto& [button, name] : sides) {
        f.Lb1_Click(button);
        settle();
        visit(QStringLiteral("composer/") + QLatin1String(name), &f);
    }
    f.LayoutChannelPanel();   // the panel closed again
    settle();
    visit(QStringLiteral("composer/panel closed"), &f);
    f.LayoutChannelPanel();
    settle();
    return instruments;
}

// The song setup window, each page, and the instrument picker.
void tourSetupAndPicker(ComposerWindow& f, const TourVisitor& visit)
{
    FrmSetupWindow& setup = frmsetup();
    setup.show();
    settle();
    const char* const setupPages[] = {"", "Midi", "Timing", "Sound", "Channels", "Polyphonics"};
    // Pages count from 1, so entry 0 of setupPages is never read; page 2 is visited as
    // "setup/Timing".
    for (int page = 1; page <= 5; ++page) {
        setup.Lmnu_Click(page);
        settle();
        visit(QStringLiteral("setup/") + QLatin1String(setupPages[page]), &setup);
    }
    unloadFrmsetup();
    flushDeletes();

    FrmInst().showModeless(&f);
    settle();
    visit(QStringLiteral("picker"), &FrmInst());
    unloadFrmInst();
    flushDeletes();
}

// The keyboard window, each page, the longest instrument name beside its
// instrument button.
void tourKeyboard(bool smallest, const QStringList& instruments, const TourVisitor& visit)
{
    frmsynth().load().showOwnedByComposer();
    settle();
    auto* k = dynamic_cast<FrmSynth*>(&frmsynth().get());
    if (!k) return;
    // A minimum of 0 in either direction becomes 1, so 0 by 300 gives 1 by 300 and the window
    // never gets an empty size.
    if (smallest) k->resize(k->minimumSize().expandedTo(QSize(1, 1)));
    k->setInstrumentCaption(widestText(k->LblInstrument->font(), instruments));
    settle();
    visit(QStringLiteral("keyboard"), k);
    for (int page = 1; page <= 4; ++page) {
        k->showToolPage(page);
        settle();
        visit(QStringLiteral("keyboard/page %1").arg(page), k);
    }
    k->close();
    flushDeletes();
}

// The studio has a single state here, visited as it opens.
void tourStudio(const TourVisitor& visit)
{
    RecordStudio& st = studio();
    st.showOwnedByComposer();
    settle();
    visit(QStringLiteral("studio"), &st);
    unloadStudio();
    flushDeletes();
}

// The score editor with its setup band, and (with the fixed-size windows)
// the print window.
void tourScore(bool smallest, bool fixedToo, const TourVisitor& visit)
{
    scoreWindow().load().Show();   // the composer's score button
    settle();
    MDIScore& sc = scoreEditor();
    if (smallest) sc.resize(sc.minimumSize().expandedTo(QSize(1, 1)));
    settle();
    visit(QStringLiteral("score"), &sc);
    // The clicks build on each other, so the order matters: each name describes the band after its
    // own click and those before it.
    const std::pair<int, const char*> bands[] = {{8, "band expanded"}, {5, "band panel 2"}, {7, "band panel 4"},
                                                 {4, "band collapsed"}};
    for (const auto& [index, name] : bands) {
        sc.Lmnu_Click(index);
        settle();
        visit(QStringLiteral("score/") + QLatin1String(name), &sc);
    }
    if (fixedToo) {
        sc.Lb1_Click(8);
        settle();
        // The print window is visited only if the click really left it showing; otherwise the
        // state is left out.
        if (PrintWindow* pw = sc.printWindow(); pw && pw->isVisible()) visit(QStringLiteral("print"), pw);
    }
    unloadScoreEditor();
    flushDeletes();
}

// The tutorial, each tab.
void tourTutorial(const TourVisitor& visit)
{
    Frmmenu().mnuTutorial_Click();
    settle();
    WizardWindow* wiz = wizForm();
    if (!wiz) return;
    // Tabs count from 0 but state names from 1: t = 0 is visited as "tutorial/tab 1".
    for (int t = 0; t < LessonCount; ++t) {
        wiz->SSTab1->setTab(t);
        settle();
        visit(QStringLiteral("tutorial/tab %1").arg(t + 1), wiz);
    }
    wiz->imgTitleClose_Click();
    flushDeletes();
}

// The tip gets a long sample text before it is shown, so its layout is seen with wrapped content.
// Pending deletes are left to the flush at the end of tourWindows.
void tourTip(ComposerWindow& f, const TourVisitor& visit)
{
    TipWindow& tip = frminfo();
    tip.Label1->setCaption(QStringLiteral("Now we select the Tempo. This is the speed at which single notes are "
                                          "played. The range is between 10 and 100. The default setting is 80."));
    tip.showModeless(&f);
    settle();
    visit(QStringLiteral("tip"), &tip);
    unloadFrminfo();
}

} // namespace

// The visitor must not keep the window pointer, since windows are destroyed as the tour goes on.
void tourWindows(int skin, TourSize size, const TourVisitor& visit)
{
    const bool smallest = size == TourSize::Smallest;
    // Fixed-size windows look the same at either size: they are walked once.
    const bool fixedToo = !smallest;
    ComposerWindow& f = openComposer(skin);
    // The names are copied out of the picker's list here, before tourSetupAndPicker unloads it;
    // tourKeyboard still needs them.
    const QStringList instruments = tourComposer(f, smallest, visit);
    if (fixedToo) tourSetupAndPicker(f, visit);
    tourKeyboard(smallest, instruments, visit);
    if (fixedToo) tourStudio(visit);
    tourScore(smallest, fixedToo, visit);
    // Must precede the tutorial, which reads this setting as it opens; "0" leaves its tips check
    // box off.
    SaveSetting(SettingsSection, ShowTipsKey, QStringLiteral("0"));
    if (fixedToo) tourTutorial(visit);
    if (fixedToo) tourTip(f, visit);

    // These two may or may not be loaded by now, hence the checks; f is dangling once the composer
    // is deleted below.
    if (FrmmenuLoaded()) unloadFrmmenu();
    if (isFrmsetupLoaded()) unloadFrmsetup();
    delete composerForm();
    flushDeletes();
    resetComposerDispatch();
}

} // namespace melvora::test
