// The keyboard window as the program and its engine see it: the SynthWindow
// calls of the composer and the studio (show, focus, docking moves, the
// chord mark) and the KeyboardDisplay setters the keyboard engine calls.
#include "synth/synthwindow.h"

#include "framework/framework.h"
#include "platform/basic.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "synth/synthwindow_internal.h"

#include <QPointer>
#include <QSignalBlocker>

namespace melvora {

using namespace synthwindow;

// ---------------------------------------------------------------- SynthWindow

void FrmSynth::showOwnedByComposer()
{
    if (QWidget* owner = composerWidget()) {
        if (parentWidget() != owner) {
            const QPoint at = pos();
            setParent(owner, windowFlags() | Qt::Window);
            move(at);
        }
    }
    show();
    raise();
    Form_Resize();
    if (QWidget* owner = composerWidget()) owner->show();
}

// ----------------------------------------------------------------- instrument

void FrmSynth::LblInstrument_DblClick()
{
    if (!engine.canChooseInstrument()) return;
    FrmInstWindow& picker = FrmInst();
    QPointer<FrmInstWindow> alive(&picker);
    // A picker the setup window left open beside it comes back modal.
    if (picker.isVisible() && !picker.isModal()) picker.hide();
    picker.showModal();
    // Only a melody instrument confirmed in the picker counts: Cancel, the
    // close image or a percussion sound leave the keyboard's channel as it is.
    if (alive && alive->Choice == FrmInstWindow::ProgramChosen) engine.instrumentChosen();
}

void FrmSynth::Command5_Click()
{
    LblInstrument_DblClick();
    engine.UpdateControls();
}

void FrmSynth::SetFocus()
{
    activateWindow();
    setFocus();
}

void FrmSynth::selectOptChord(int ChordType)
{
    if (ChordType < 0 || ChordType > 10) return;
    const QSignalBlocker b(optChord[size_t(ChordType)]);
    optChord[size_t(ChordType)]->setChecked(true);
}

int FrmSynth::heightTwips() const { return pixelsToTwips(height()); }

void FrmSynth::moveTwips(int left, int top, int w)
{
    setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(w), height());
}

void FrmSynth::moveTopTwips(int top) { move(x(), twipsToPixels(top)); }

// ---------------------------------------------------------------- KeyboardDisplay

void FrmSynth::showKeyHeld(int Key, bool Held) { Picture1->setHeld(Key, Held); }
void FrmSynth::setKeyText(int Key, const QString& Text) { Picture1->setLabel(Key, Text); }
void FrmSynth::setKeyRowText(const QString& Text) { Text7->setText(Text); }
void FrmSynth::setSpaceCaption(const QString& Text) { Label5->setText(Text); }

void FrmSynth::setModeSwitches(bool a, bool b, bool c)
{
    const QSignalBlocker b1(Check10), b2(Check2), b3(Check8);
    Check10->setChecked(a);
    Check2->setChecked(b);
    Check8->setChecked(c);
}

void FrmSynth::setOctaveCaption(const QString& Text)
{
    LblOctave->setText(Text);
    // The octave buttons show the shift the keys play with; it outlives the
    // window, so a reopened window selects the button of the shift in force
    // (none when the slider left a shift of whole semitones between octaves).
    const int shift = SynthOctaveShift;
    const int index = shift % 12 == 0 ? shift / 12 + 2 : -1;
    for (int i = 0; i < 6; ++i) {
        QRadioButton* o = Option5[size_t(i)];
        if (!o || o->isChecked() == (i == index)) continue;
        o->setAutoExclusive(false);
        o->setChecked(i == index);
        o->setAutoExclusive(true);
    }
}

void FrmSynth::setPanicBarTextColour(uint32_t Colour)
{
    panicColour_ = Colour;
    QPalette pal = Label4->palette();
    pal.setColor(QPalette::Window, QColor(0x23, 0x67, 0xCD));
    pal.setColor(QPalette::WindowText, vbColour(Colour));
    Label4->setPalette(pal);
}

void FrmSynth::setSchemeCaption(const QString& Text) { Label3->setText(Text); }
void FrmSynth::setChannelCaption(const QString& Text) { LblChannel->setText(Text); }
void FrmSynth::setVolumeCaption(const QString& Text) { Label11->setText(Text); }
void FrmSynth::setInstrumentCaption(const QString& Text) { LblInstrument->setText(Text); }

void FrmSynth::setEffectCaptions(const QString& Pan, const QString& Reverb, const QString& Chorus, const QString& Modulation)
{
    LPan->setText(Pan);
    LReverb->setText(Reverb);
    LChorus->setText(Chorus);
    LMod->setText(Modulation);
}

void FrmSynth::setDeviceList(const QStringList& Entries, int Current)
{
    const QSignalBlocker b(Combo1);
    Combo1->clear();
    Combo1->addItems(Entries);
    Combo1->setCurrentIndex(Current);
}

void FrmSynth::setDeviceIndex(int Current)
{
    const QSignalBlocker b(Combo1);
    Combo1->setCurrentIndex(Current);
}

} // namespace melvora
