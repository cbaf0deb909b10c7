// The song setup window: device list, channel selection and hiding,
// instruments and the channel mixer.
#include "song/settingkeys.h"
#include "framework/framework.h"
#include "framework/modwindow.h"
#include "songui/setupwindow.h"

#include "platform/basic.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "songui/instrumentpicker.h"
#include "song/mididevice.h"
#include "song/songstate.h"

#include <algorithm>
#include <cmath>

namespace melvora {

namespace {
// Packs the status and data bytes into one short message and writes it straight to the open output
// handle. The result is not checked, so a failed send goes unnoticed by the callers.
void sendShort(int status, int data1, int data2)
{
    midiOutShortMsg(hMidiOut, packShortMsg(status, data1, data2));
}
} // namespace

// Shifts the slider range up by 64: -64 gives 0 and the centre 0 gives 64. The top value 64 would
// give 128, which no longer fits a 7-bit data byte, so it is clamped to 127.
int panDataByte(int sliderValue)
{
    return std::clamp(sliderValue + 64, 0, 127);
}

// ------------------------------------------------------------- device list

void FrmSetupWindow::fillDeviceList()
{
    deviceCount_ = midiOutGetNumDevs();
    {
        // Clearing and refilling the box changes its current index. Blocking its signals keeps
        // handlers from taking those interim states for a user's choice.
        const QSignalBlocker block(Combo2);
        Combo2->clear();
        Combo2->addItem(QStringLiteral("MIDI Mapper"));
        Combo2->setCurrentIndex(0);
        for (int d = 0; d < deviceCount_; ++d) {
            MIDIOUTCAPS caps;
            if (midiOutGetDevCapsA(d, &caps) == MMSYSERR_NOERROR) {
                // The device name may be followed by a NUL and padding, so it is cut at the first
                // NUL.
                const qsizetype nul = caps.szPname.indexOf(QChar(0));
                Combo2->addItem(nul >= 0 ? caps.szPname.left(nul) : caps.szPname);
            }
        }
    }
    // Only an id of a listed device is taken; any other stored value selects nothing.
    const double stored = Val(GetSetting(SettingsSection, keys::Devices, QStringLiteral("0")));
    // The limit passed is the number of listed devices, leaving out the mapper entry. An id sits
    // one row below its number: id 1 selects row 2. The blocker's scope has ended, so this index
    // change does emit its signal.
    if (const auto id = DeviceIdInRange(stored, Combo2->count() - 1)) {
        deviceId_ = *id;
        Combo2->setCurrentIndex(*id + 1);
    }
    // Row 0, the mapper, is stored as -1. Writing back here also replaces a stored value that was
    // not accepted.
    SaveSetting(keys::Devices, QString::number(Combo2->currentIndex() - 1));
}

void FrmSetupWindow::Combo2_Click()
{
    SaveSetting(keys::Devices, QString::number(Combo2->currentIndex() - 1));
    form1().Device_Click(0);
}

// -------------------------------------------------------- channel selection

void FrmSetupWindow::TrackSel_Click(int Index)
{
    if (Index < 0 || Index > 12) return;
    // The view's handlers run before this function updates ActiveChannel and setupChannel_, so
    // code added there must take the new channel from Index.
    form1().view().TrackSel_Click(Index);
    if (Index > 7) Combo5_Click();
    else Combo1_Click();
    // The selected channel cannot be hidden: its hide box is disabled, after the box of the former
    // selection has been released along with the rest.
    for (QCheckBox* h : TrackHide) h->setEnabled(true);
    TrackHide[Index]->setEnabled(false);
    ChannelActive[Index] = TrackSel[Index]->isChecked() ? vbTrue : vbFalse;
    ActiveChannel = Index;
    setupChannel_ = Index;
}

void FrmSetupWindow::resetChannelChoices()
{
    TrackSel_MouseDown(0, MouseButton::Left, ShiftKey::None, 0, 0);
    TrackSel_Click(0);   // also when the option was checked already
    // Only the eight melody channels have chord and strum boxes; options 8 to 12 are percussion.
    for (int i = 0; i < 8; ++i) {
        setChValue(i, 0);
        setChkstrumValue(i, 0);
    }
}

void FrmSetupWindow::TrackSel_MouseDown(int Index, int, int, double, double)
{
    if (Index < 0 || Index > 12) return;
    for (int j = 0; j <= 12; ++j) {
        // The options are cleared silently, so that the only signal of the whole switch comes from
        // checking the new one below.
        const QSignalBlocker block(TrackSel[j]);
        TrackSel[j]->setChecked(false);
        TrackHide[j]->setIcon(QIcon());
    }
    TrackSel[Index]->setChecked(true);   // runs TrackSel_Click
}

void FrmSetupWindow::TrackSel_MouseMove(int Index, int, int, double, double)
{
    if (Index < 0 || Index > 12) return;
    // Both groups are numbered from 1: index 7 reads "Channel 8" and index 8 reads "Percussion
    // Channel 1".
    QString tip = Index < 8 ? QStringLiteral("Channel %1").arg(Index + 1)
                            : QStringLiteral("Percussion Channel %1").arg(Index - 7);
    if (TrackSel[Index]->isChecked()) tip += QStringLiteral(" (Active)");
    TrackSel[Index]->setToolTip(tip);
}

void FrmSetupWindow::TrackHide_Click(int Index)
{
    if (Index < 0 || Index > 12) return;
    QCheckBox* box = TrackHide[Index];
    if (box->isChecked()) {
        box->setStyleSheet(QStringLiteral("QCheckBox{background:black;}"));
        box->setIcon(QIcon());
        TrackHidden[Index] = vbTrue;
    } else {
        box->setStyleSheet(QStringLiteral("QCheckBox{background:white;}"));
        TrackHidden[Index] = vbFalse;
    }
    // The redraw comes last, after the TrackHidden flag has been set. Hiding changes only that
    // flag and the box's look here; no MIDI message is sent.
    form1().view().DrawNoteArray();
}

// ------------------------------------------------------------- instruments

void FrmSetupWindow::Combo1_Click()
{
    // TrackSel_Click also leads here, so the guard keeps a selection made while the window loads
    // from reaching the view.
    if (!loading_) form1().view().Combo1_Click();
}

void FrmSetupWindow::Combo5_Click()
{
    if (!loading_) form1().view().Combo5_Click();
}

void FrmSetupWindow::setLblInst1(const QString& caption)
{
    LblInst1->setText(caption);
}

void FrmSetupWindow::setLblInst2(const QString& caption)
{
    LblInst2->setText(caption);
}

void FrmSetupWindow::LblInst1_DblClick()
{
    FrmInst().showModeless(this);
    // Values 0 to 127 are MIDI program numbers; 128 and above stand for percussion and are refused
    // here.
    if (Instrument1 < 128) {
        if (!InstrumentName.isEmpty()) {
            // The channel is added into the low bits of the status byte, for example 0xC2 for
            // channel index 2, so it has to be in range before it is used.
            if (ActiveChannel >= 0 && ActiveChannel < ChannelCount) sendShort(0xC0 + ActiveChannel, Instrument1, 0);
            setLblInst1(InstrumentName);
            form1().view().Combo1_Click();
        }
        UpdateEffectSliders();
    } else {
        MsgBox(QStringLiteral("This is a percussion instrument"));
    }
}

void FrmSetupWindow::LblInst2_DblClick()
{
    FrmInst().showModeless(this);
    // The reverse of the test in LblInst1_DblClick: a melody program is refused before the
    // caption, the view or the sliders are touched.
    if (Instrument2 < 128) {
        MsgBox(QStringLiteral("This is Not a percussion instrument"));
        return;
    }
    if (!Instrument2Name.isEmpty()) {
        // A percussion code is no program number: the percussion sound is
        // chosen by the note's key, so no program change goes out here.
        setLblInst2(Instrument2Name);
        form1().view().setText5(Instrument2Name);
        form1().view().Combo5_Click();
        UpdateEffectSliders();
    }
}

// ------------------------------------------------------------------- mixer

void FrmSetupWindow::ResetChannels()
{
    for (int ch = 0; ch <= 12; ++ch) {
        ChannelSetting& r = ChannelSettings[ch];
        r.Program = static_cast<int16_t>(ch < FirstPercussionChannel ? Instrument1 : Instrument2);
        r.Volume = 100;
        r.Pan = 64;
        r.Reverb = r.Chorus = r.Modulation = r.Sustain = r.Spare = 0;
        // MIDI channel 9 is the drum channel: a melody program there would
        // change its drum kit.
        if (ch != 9) sendShort(0xC0 + ch, Instrument1, 0);
        // Controllers 10, 91, 93 and 1 are pan, reverb, chorus and modulation. The values sent
        // match those just stored in the record.
        sendShort(0xB0 + ch, 10, 64);
        sendShort(0xB0 + ch, 91, 0);
        sendShort(0xB0 + ch, 93, 0);
        sendShort(0xB0 + ch, 1, 0);
    }
    UpdateEffectSliders();
}

void FrmSetupWindow::UpdateEffectSliders()
{
    // Shows the setup channel's mixer values. A per-note effect array is
    // written only when the user moves its slider (writeEffectArrays).
    if (setupChannel_ < 0 || setupChannel_ >= ChannelCount) return;
    const ChannelSetting& r = ChannelSettings[setupChannel_];
    // Only the captions are refreshed; the slider pointers are not moved here.
    LPan->setText(QString::number(r.Pan));
    LReverb->setText(QString::number(r.Reverb));
    LChorus->setText(QString::number(r.Chorus));
    LMod->setText(QString::number(r.Modulation));
}

void FrmSetupWindow::writeEffectArrays(Effect e)
{
    // Only the effect whose slider was moved goes into the song: the record's
    // other values may still be the reset values (Pan 64 as a centre byte),
    // which are no slider numbers and would turn every note hard right.
    const int ch = setupChannel_;
    if (ch < 0 || ch >= ChannelCount) return;
    const ChannelSetting& r = ChannelSettings[ch];
    SongArray* array = nullptr;
    int value = 0;
    switch (e) {
    case Mod: array = &NoteModArray; value = r.Modulation; break;
    // The pan slider's -64..64 goes into the song as the data byte it sends.
    case Pan: array = &NotePanArray; value = panDataByte(r.Pan); break;
    case Reverb: array = &NoteReverbArray; value = r.Reverb; break;
    case Chorus: array = &NoteChorusArray; value = r.Chorus; break;
    }
    if (!array) return;
    // Step NumNotes is included, so a length of 128 writes 129 entries. Any per-note differences
    // on this channel are overwritten.
    for (long s = 0; s <= NumNotes; ++s) array->set(ch, s, value);
}

FrmSetupWindow::EffectControls FrmSetupWindow::effectControls(Effect e) const
{
    switch (e) {
    case Mod: return {LblMod, lblModPtr, LMod};
    case Pan: return {LblPan, LblPanPtr, LPan};
    case Reverb: return {LblReverb, LblReverbPtr, LReverb};
    case Chorus: return {LblChorus, LblChorusPtr, LChorus};
    }
    // Reached only by a value without a case. The mouse handlers use the pointers unchecked, so a
    // new effect needs its own case above.
    return {};
}

void FrmSetupWindow::Effect_MouseDown(Effect e, int Button, int Shift, double X, double Y)
{
    // Tag "1" marks a drag in progress, and Effect_MouseMove ignores the mouse without it. Calling
    // that handler at once makes a plain click set the value too.
    effectControls(e).track->Tag = QStringLiteral("1");
    Effect_MouseMove(e, Button, Shift, X, Y);
}

void FrmSetupWindow::Effect_MouseMove(Effect e, int Button, int, double, double Y)
{
    const EffectControls controls = effectControls(e);
    MouseLabel* track = controls.track;
    MouseLabel* ptr = controls.pointer;
    QLabel* value = controls.value;
    if (track->Tag != QLatin1String("1")) return;
    const double travel = track->height() - ptr->height();
    if (Button & MouseButton::Left) {
        // Centres the pointer on the mouse and keeps it within the track. With a track of 110 and
        // a pointer of 10, travel is 100; Y = 55 gives y = 50 and f = 0.5, which is pan 0 or, for
        // the other effects, 63.
        const double y = std::clamp(Y - ptr->height() / 2.0, 0.0, std::max(0.0, travel));
        ptr->move(ptr->x(), track->y() + int(y));
        const double f = travel > 0 ? y / travel : 0.0;
        // floor rounds downwards on both sides of the centre: -0.5 becomes -1, where a plain cast
        // would give 0 and make the centre step wider.
        const int v = e == Pan ? int(std::floor(f * 128 - 64)) : int(f * 127);
        value->setText(QString::number(v));
    } else if (Button & MouseButton::Right) {
        // The right button resets the effect to 0, which for pan lies in the middle of the track
        // and for the others at its top.
        if (e == Pan) ptr->move(ptr->x(), track->y() + track->height() / 2 - ptr->height() / 2);
        else ptr->move(ptr->x(), track->y());
        value->setText(QStringLiteral("0"));
    }
    if (setupChannel_ < 0 || setupChannel_ >= ChannelCount) return;
    ChannelSetting& r = ChannelSettings[setupChannel_];
    // Reading the caption back serves both buttons. A move with neither button held during a drag
    // resends the value shown.
    const int v = int(Val(value->text()));
    const auto ch = static_cast<int16_t>(setupChannel_);
    switch (e) {
    case Mod: r.Modulation = static_cast<int16_t>(v); SendModulation(r.Modulation, ch); break;
    // The record keeps the slider number while the device gets the data byte, so 0 is stored and
    // 64 is sent.
    case Pan: r.Pan = static_cast<int16_t>(v); SendPan(static_cast<int16_t>(panDataByte(v)), ch); break;
    case Reverb: r.Reverb = static_cast<int16_t>(v); SendReverb(r.Reverb, ch); break;
    case Chorus: r.Chorus = static_cast<int16_t>(v); SendChorus(r.Chorus, ch); break;
    }
}

void FrmSetupWindow::Effect_MouseUp(Effect e, int, int, double, double)
{
    MouseLabel* track = effectControls(e).track;
    // Read before the tag is cleared. The song arrays are filled once, on release, instead of
    // running through the whole song at every mouse move.
    const bool wasDragging = track->Tag == QLatin1String("1");
    track->Tag = QStringLiteral("0");
    UpdateEffectSliders();
    if (wasDragging) writeEffectArrays(e);
}

void FrmSetupWindow::lblVolume_MouseDown(int Button, int Shift, double X, double Y)
{
    lblVolume->Tag = QStringLiteral("1");
    lblVolume_MouseMove(Button, Shift, X, Y);
}

void FrmSetupWindow::lblVolume_MouseMove(int Button, int, double X, double)
{
    if (lblVolume->Tag != QLatin1String("1")) return;
    // Volume follows ActiveChannel, while the effect sliders follow setupChannel_; TrackSel_Click
    // sets both to the same index.
    if (ActiveChannel < 0 || ActiveChannel >= ChannelCount) return;
    const double travel = lblVolume->width() - lblVolumePtr->width();
    if (Button & MouseButton::Left) {
        const double x = std::clamp(X - lblVolumePtr->width() / 2.0, 0.0, std::max(0.0, travel));
        lblVolumePtr->move(lblVolume->x() + int(x), lblVolumePtr->y());
        // The result runs from 0 to 127 and is truncated: half of the travel gives 63. A track
        // with no travel gives 0 rather than a division by zero.
        ChannelVolume[ActiveChannel] = static_cast<int16_t>(travel > 0 ? int(x / travel * 127) : 0);
    } else if (Button & MouseButton::Right) {
        // The right button sets full volume, with the pointer at the right end.
        lblVolumePtr->move(lblVolume->x() + int(travel), lblVolumePtr->y());
        ChannelVolume[ActiveChannel] = 127;
    } else {
        return;
    }
    // ChannelVolume has changed already, but the song and the captions follow only if the
    // channel's option is checked. The limit of 12 protects the index into TrackSel. Unlike the
    // effects, volume is written to every step during the drag.
    if (ActiveChannel <= 12 && TrackSel[ActiveChannel]->isChecked()) {
        for (long s = 0; s <= NumNotes; ++s) NoteVolArray(ActiveChannel, s) = ChannelVolume[ActiveChannel];
        Label2->setText(QString::number(ChannelVolume[ActiveChannel]));
        Label15->setText(QStringLiteral("Ch #%1 Volume").arg(ActiveChannel + 1));
    }
}

void FrmSetupWindow::lblVolume_MouseUp(int, int, double, double)
{
    // Only the drag mark needs clearing, as the moves have already stored the volume.
    lblVolume->Tag = QStringLiteral("0");
}

} // namespace melvora
