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

void settle()
{
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

} // namespace

void tourWindows(int skin, TourSize size, const TourVisitor& visit)
{
    const bool smallest = size == TourSize::Smallest;
    SaveSetting(SettingsSection, QStringLiteral("Skin type"), QString::number(skin));
    SkinType = int16_t(skin);
    resetComposerState();
    resetFrameworkState();
    resetComposerDispatch();
    SkinType = int16_t(skin);
    installScoreEditorCreator();
    registerStudioCreator();
    registerKeyboardWindow();
    registerTutorialWindow();

    // ---- composer: the toolbar panel closed, then open with each side page
    ComposerWindow& f = loadComposerWindow();
    f.Show();
    settle();
    if (smallest) f.resize(500, 200);
    // The longest names the toolbar boxes show: an instrument and a chord.
    auto longest = [&f](const QStringList& names) { return widestText(f.Text5->font(), names); };
    QStringList instruments, chords;
    for (int i = 0; i < FrmInst().LstInstruments->count(); ++i) instruments << FrmInst().LstInstruments->item(i)->text();
    for (int i = 0; i < f.Combo3->count(); ++i) chords << f.Combo3->itemText(i);
    // Playback shows the tones of the chord sounding there.
    for (const ChordType& t : ChordTable) chords << QString::fromLatin1(t.chordCaption);
    f.setText5(longest(instruments));
    f.setChordCaption(longest(chords));
    settle();
    visit(QStringLiteral("composer"), &f);
    f.Lb1_Click(4);   // the editing toolbar
    settle();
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

    // Fixed-size windows look the same at either size: they are walked once.
    const bool fixedToo = !smallest;

    // ---- song setup window, each page
    if (fixedToo) {
        FrmSetupWindow& setup = frmsetup();
        setup.show();
        settle();
        const char* const setupPages[] = {"", "Midi", "Timing", "Sound", "Channels", "Polyphonics"};
        for (int page = 1; page <= 5; ++page) {
            setup.Lmnu_Click(page);
            settle();
            visit(QStringLiteral("setup/") + QLatin1String(setupPages[page]), &setup);
        }
        unloadFrmsetup();
        flushDeletes();

        // ---- instrument picker
        FrmInst().showModeless(&f);
        settle();
        visit(QStringLiteral("picker"), &FrmInst());
        unloadFrmInst();
        flushDeletes();
    }

    // ---- keyboard window, each page
    frmsynth().load().showOwnedByComposer();
    settle();
    if (auto* k = dynamic_cast<FrmSynth*>(&frmsynth().get())) {
        if (smallest) k->resize(k->minimumSize().expandedTo(QSize(1, 1)));
        // The longest instrument name beside the instrument button.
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

    // ---- recording studio
    if (fixedToo) {
        RecordStudio& st = studio();
        st.showOwnedByComposer();
        settle();
        visit(QStringLiteral("studio"), &st);
        unloadStudio();
        flushDeletes();
    }

    // ---- score editor with its setup band, and the print window
    scoreWindow().load().Show();   // the composer's score button
    settle();
    MDIScore& sc = scoreEditor();
    if (smallest) sc.resize(sc.minimumSize().expandedTo(QSize(1, 1)));
    settle();
    visit(QStringLiteral("score"), &sc);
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
        if (PrintWindow* pw = sc.printWindow(); pw && pw->isVisible()) visit(QStringLiteral("print"), pw);
    }
    unloadScoreEditor();
    flushDeletes();

    // ---- tutorial, each tab
    SaveSetting(SettingsSection, ShowTipsKey, QStringLiteral("0"));
    if (fixedToo) {
        Frmmenu().mnuTutorial_Click();
        settle();
    }
    if (WizardWindow* wiz = fixedToo ? wizForm() : nullptr) {
        for (int t = 0; t < LessonCount; ++t) {
            wiz->SSTab1->setTab(t);
            settle();
            visit(QStringLiteral("tutorial/tab %1").arg(t + 1), wiz);
        }
        wiz->imgTitleClose_Click();
        flushDeletes();
    }

    // ---- tip window
    if (fixedToo) {
        TipWindow& tip = frminfo();
        tip.Label1->setCaption(QStringLiteral("Now we select the Tempo. This is the speed at which single notes are "
                                              "played. The range is between 10 and 100. The default setting is 80."));
        tip.showModeless(&f);
        settle();
        visit(QStringLiteral("tip"), &tip);
        unloadFrminfo();
    }

    if (FrmmenuLoaded()) unloadFrmmenu();
    if (isFrmsetupLoaded()) unloadFrmsetup();
    delete composerForm();
    flushDeletes();
    resetComposerDispatch();
}

} // namespace melvora::test
