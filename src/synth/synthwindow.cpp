// The keyboard window's life cycle: load (settings, placement, the engine's
// start), unload (recorder and metronome stopped, keys silenced, placement
// saved), activation, layout, the page area, the PC keys, the panels that
// silence the keys; and how the program opens it: a window built ahead while
// the program idles, a closed one taken apart a panel per turn.
#include "synth/synthwindow.h"

#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "framework/placement.h"
#include "framework/windowahead.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/midiout.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/composerview.h"
#include "song/fileutil.h"
#include "song/songstate.h"
#include "synth/synthwindow_internal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace melvora {

using namespace synthwindow;

FrmSynth::~FrmSynth()
{
    // A window built ahead and never loaded saves nothing: the scheme and
    // place stored are those of the last keyboard the user saw.
    if (loaded_ && !unloaded_) Form_Unload();
}

int FrmSynth::screenH() const
{
    if (screenHeightTwips) return screenHeightTwips();
    QScreen* s = QGuiApplication::primaryScreen();
    return pixelsToTwips(s ? s->geometry().height() : 768);
}

int FrmSynth::screenW() const
{
    if (screenWidthTwips) return screenWidthTwips();
    QScreen* s = QGuiApplication::primaryScreen();
    return pixelsToTwips(s ? s->geometry().width() : 1024);
}

QWidget* FrmSynth::composerWidget() const
{
    if (!composerWindow().loaded()) return nullptr;
    return dynamic_cast<QWidget*>(&composerWindow().get());
}

// ---------------------------------------------------------------- life cycle

void FrmSynth::Form_Load()
{
    loaded_ = true;
    SynthOpen = true;
    frmsynth().install(this);
    // Songs folder (created when missing).
    const QString songs = SongsFolder();
    QDir().mkpath(songs);
    OpenFolder = SaveFolder = songs;
    // Key preview: the window sees the keys before its controls.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    // Device, channel defaults, scheme, device list, volume, instrument.
    engine.startUp();
    Picture1->setKeyPlaces(initialKeyLayout());
    // Placement.
    auto number = [](const QString& key, int fallback) {
        const QString t = GetSetting(SettingsSection, key, QString::number(fallback));
        const auto v = toInt32(Val(t));
        return v ? *v : fallback;
    };
    const int sw = screenW();
    const LoadPlace place = loadPlacement(sw, number(FormLeftKey, 100), number(FormTopKey, 200),
                                          number(FormWidthKey, sw - 200));
    if (place.moved) {
        SaveSetting(SettingsSection, FormLeftKey, QString::number(place.left));
        SaveSetting(SettingsSection, FormTopKey, QString::number(place.top));
        SaveSetting(SettingsSection, FormWidthKey, QString::number(place.width));
    }
    ShowPlayPosition = textToBool(GetSetting(SettingsSection, PlayingPositionKey, QStringLiteral("True")), true);
    // Panels: the page area starts below the window.
    const int edgeTop = Winedge[1] ? std::max(Winedge[1]->height(), 28) : 28;
    Picture6->move(Picture6->x(), edgeTop);
    const int height = loadHeightTwips(edgeTop + Picture6Height);
    // A place off every screen comes back onto the primary screen.
    const QSize size(twipsToPixels(place.width), twipsToPixels(height));
    setGeometry(QRect(StoredPlacement(FormLeftKey, FormTopKey, QPoint(twipsToPixels(place.left), twipsToPixels(place.top)),
                                      size),
                      size));
    Picture2->hide();
    applySkin();
    LoadSkinButtons(*this);
    for (auto& [i, f] : faces_) setFace(i, f);
    Imgmnubak_MouseMove();
    FormActiveFlag = true;
    ResetColors();
    KeyboardDocked = textToBool(GetSetting(SettingsSection, SynthupKey, QStringLiteral("False")), false);
}

void FrmSynth::Form_Unload()
{
    if (!loaded_ || unloaded_) return;
    unloaded_ = true;
    hide();
    // The place first: what follows may wait on a thread or a device.
    auto single = [](int v) { return QString::number(double(float(v)), 'g', 7); };
    SaveSetting(SettingsSection, FormLeftKey, single(pixelsToTwips(x())));
    SaveSetting(SettingsSection, FormTopKey, single(pixelsToTwips(y())));
    SaveSetting(SettingsSection, FormWidthKey, single(pixelsToTwips(width())));
    SaveSetting(SettingsSection, FormHeightKey, single(pixelsToTwips(height())));
    // Nothing of the keyboard runs on after it: recorder, playback and
    // metronome stop before the device is silenced.
    recorder.shutDown();
    cMetronome1.StopMetronome();
    engine.shutDown();
    SynthOpen = false;
    frmsynth().forget(this);
    emit unloaded();
}

// An activation re-applies the skin only when the window does not show it
// already (the skin, the active look, the size and the caption are the same):
// under a window manager the keyboard is activated as it first shows, right
// after its load applied the skin.
void FrmSynth::Form_Activate()
{
    FormActiveFlag = true;
    if (skinNow() == skinShown_) return;
    applySkin();
}

void FrmSynth::Form_Deactivate()
{
    FormActiveFlag = false;
    applySkin();
}

FrmSynth::SkinShown FrmSynth::skinNow() const
{
    return {readSkinTypeSetting(), FormActiveFlag, size(), lblTitle ? lblTitle->width() : 0};
}

void FrmSynth::applySkin()
{
    ApplySkin(*this, true);
    skinShown_ = skinNow();
}

void FrmSynth::resizeEvent(QResizeEvent* e)
{
    SkinnedWindow::resizeEvent(e);
    Form_Resize();
}

void FrmSynth::Form_Resize()
{
    if (!isVisible()) return;
    // A size change made by the layout itself (skin, pull-up) lays out once
    // more after this pass, never inside it.
    if (inLayout_) return;
    inLayout_ = true;
    ++layoutRuns_;
    const int eL = Winedge[7] ? Winedge[7]->width() : 0;
    const int eR = Winedge[3] ? Winedge[3]->width() : 0;
    const int eT = Winedge[1] ? std::max(Winedge[1]->height(), 28) : 28;
    const SynthPanels P = layoutPanels(width(), eL, eR, eT);
    Picture6->setGeometry(P.Picture6);
    Picture5->setGeometry(P.Picture5);
    Picture1->setGeometry(P.Picture1);
    Picture2->setGeometry(P.Picture2);
    Image1->resize(P.Image1Width, Image1->height());
    for (QWidget* pg : {Picture4, Picture17, Picture16, Picture19}) pg->setGeometry(P.page);
    // Panic bar and toolbar strip follow the width of the top panel.
    const int stripW = 5 * 28 + 4;
    PB2->setGeometry(std::max(440, P.Picture6.width() - stripW - 4), 0, stripW, 23);
    const int barLeft = LblOctave->x() + 150;
    Label4->setGeometry(barLeft, 26, std::max(40, P.Picture6.width() - barLeft - 4), 22);
    // Keys.
    Picture1->setKeyPlaces(layoutKeys(pixelsToTwips(P.Picture1.width()), P.Picture1.height()));
    applySkin();
    ArrangeTitleBar(*this, SkinType);
    const int top = pulledUpTop(screenH(), pixelsToTwips(height()), pixelsToTwips(y()));
    if (top != pixelsToTwips(y())) move(x(), twipsToPixels(top));
    inLayout_ = false;
}

void FrmSynth::Command3_Click()
{
    const PageAreaToggle t = togglePageArea(Picture2->y(), height());
    resize(width(), twipsToPixels(t.heightTwips));
    Picture2->setVisible(t.shown);
    Form_Resize();
    FormActiveFlag = true;
}

void FrmSynth::showToolPage(int Page)
{
    QWidget* pages[5] = {nullptr, Picture16, Picture17, Picture19, Picture4};
    if (Page < 1 || Page > 4) return;
    resize(width(), twipsToPixels((Picture2->y() + Picture2->height() + 10) * 15));
    Picture2->show();
    pages[Page]->raise();
    frontPage_ = pages[Page];
    Form_Resize();
}

void FrmSynth::ResetColors()
{
    // Between beats the first lamp is dark green, the others dark red.
    for (size_t i = 0; i < pctBeat.size(); ++i) {
        QPalette pal = pctBeat[i]->palette();
        pal.setColor(QPalette::Window, vbColour(i == 0 ? 0x8000 : 0x80));
        pctBeat[i]->setPalette(pal);
    }
}

void FrmSynth::closeEvent(QCloseEvent* e)
{
    Form_Unload();
    e->accept();
}

void FrmSynth::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) Form_Activate();
        else Form_Deactivate();
    }
    SkinnedWindow::changeEvent(e);
}

// ---------------------------------------------------------------- PC keys

void FrmSynth::keyPressEvent(QKeyEvent* e)
{
    if (engine.editing()) {
        // Text typed into a text box of the window is that box's alone.
        QWidget* f = focusWidget();
        if (!qobject_cast<QLineEdit*>(f) && !qobject_cast<QComboBox*>(f)) editKeyTyped(*e);
        return;
    }
    const PcKeyEvent k = PcKeyEvent::from(*e);
    engine.Form_KeyDown(k);
    if (!k.text.isEmpty()) engine.Form_KeyPress(k.text.at(0));
    // A recording waiting for its first PC key starts sampling now, with the
    // row this key wrote.
    if (engine.PcKeyDown != vbFalse) recorder.pcKeyDown();
}

void FrmSynth::keyReleaseEvent(QKeyEvent* e) { engine.Form_KeyUp(PcKeyEvent::from(*e)); }

void FrmSynth::focusOutEvent(QFocusEvent* e)
{
    SkinnedWindow::focusOutEvent(e);
}

// ---------------------------------------------------------------- panels

bool FrmSynth::somethingSounds() const
{
    for (int i = 0; i < KeyCount; ++i)
        if (engine.keyHeld(i)) return true;
    return engine.pendingStrumTones() > 0;
}

void FrmSynth::quietPanel(void (KeyboardEngine::*panicOf)())
{
    // Only a held key can still sound: the device is reset when one does,
    // else only the bar's colour changes.
    if (somethingSounds()) (engine.*panicOf)();
    else setPanicBarTextColour(KeyboardEngine::PanicBarRest);
}

void FrmSynth::Picture5_MouseMove()
{
    if (!overFrame_) {
        overFrame_ = true;
        if (somethingSounds()) {
            midiOutResetLive(hMidiOut);
            engine.releaseAllKeys();
            engine.ResetKeyColors();
        }
    }
    setFocus();
}

// ---------------------------------------------------------------- creator

// Opening and closing the keyboard hold the UI thread (which also sends the
// song the composer plays) only briefly: the window an opening loads is one
// built ahead while the program idles, a part per turn of the event loop,
// and a closed window is taken apart a panel per turn. Each opening still
// gets a fresh window, loaded when it opens.
namespace {

// How far the keyboard built ahead has been readied (FrmSynth::readyPart).
int readiedParts = 0;

WindowAhead& nextKeyboard()
{
    static WindowAhead ahead({
        [] {
            readiedParts = 0;
            return new FrmSynth(FrmSynth::InParts{});
        },
        [](QWidget* w) {
            auto* k = static_cast<FrmSynth*>(w);
            if (!k->built()) k->buildNextPart();
            else if (readiedParts < FrmSynth::ReadyParts) k->readyPart(readiedParts++);
            else return false;
            return true;
        },
        [] { return form1().view().dialogOwner(); },
    });
    return ahead;
}

// A closed keyboard is deleted once control is back in the event loop, as a
// deferred delete would delete it (whoever follows its end, such as a studio
// it owned, hears of it then), but its pages and panels are put aside first
// and deleted one per turn; then the next keyboard is built.
void deleteOnePerTurn(QList<QPointer<QWidget>> parts)
{
    while (!parts.isEmpty() && parts.front().isNull()) parts.pop_front();
    if (parts.isEmpty()) {
        nextKeyboard().prepareOnceSettled();
        return;
    }
    delete parts.takeFirst().data();
    RunWhenRoom(qApp, [parts] { deleteOnePerTurn(parts); });
}

void takeApart(QPointer<FrmSynth> w)
{
    if (!w) return;
    auto* aside = new QWidget;
    QList<QPointer<QWidget>> parts{w->Picture16, w->Picture17, w->Picture19, w->Picture4};
    for (QWidget* panel : {w->Picture2, w->Picture6, w->Picture5}) {
        panel->setParent(aside);
        parts << panel;
    }
    parts << aside;
    delete w.data();
    RunWhenRoom(qApp, [parts] { deleteOnePerTurn(parts); });
}

void takeApartLater(FrmSynth* w)
{
    w->Timer1->stop();
    // Begun once control is back in the event loop: a close from a handler
    // inside a loop of the window (its take playback) must not pull the
    // window from under it.
    auto* start = new QObject;
    QObject::connect(start, &QObject::destroyed, w, [p = QPointer<FrmSynth>(w)] { takeApart(p); });
    start->deleteLater();
}

} // namespace

void prepareNextKeyboard()
{
    nextKeyboard().prepare();
}

bool nextKeyboardReady()
{
    return nextKeyboard().ready();
}

void registerKeyboardWindow()
{
    frmsynth().setCreator([] {
        auto* w = static_cast<FrmSynth*>(nextKeyboard().take());
        if (!w) w = new FrmSynth();
        while (!w->built()) w->buildNextPart();
        QObject::connect(w, &FrmSynth::unloaded, w, [w] { takeApartLater(w); });
        w->Form_Load();
    });
    nextKeyboard().startWhenSettled();
}

} // namespace melvora
