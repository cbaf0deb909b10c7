// The song setup window: tempo, measure, song length, staff display, chord
// and strum channels.
#include "song/settingkeys.h"
#include "framework/framework.h"
#include "framework/modwindow.h"
#include "songui/setupwindow.h"

#include "platform/basic.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/songlength.h"
#include "song/songstate.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace melvora {

namespace {
// A text whose number does not fit an int32 counts as 0, so callers can calculate with the result
// without testing it first.
int wholeValue(const QString& text)
{
    return toInt32(Val(text)).value_or(0);
}
} // namespace

// Each item holds the list text and three intervals in semitones from the base note: 4, 7, 12 on a
// C gives E, G and the next C, and -12 is an octave down. The order matters: Combo3_Click finds
// the intervals by list index, and Ch_Click stores index + 1 as the chord type in PolyArray.
const std::array<FrmSetupWindow::ChordItem, 7>& FrmSetupWindow::chordItems()
{
    static const std::array<ChordItem, 7> items = {{
        {"Major (4 note chord: 5C 5E 5G 6C )", 4, 7, 12},
        {"Minor (4 note chord: 5C 5D#  5G 6C )", 3, 7, 12},
        {"Major 7th (4 note chord: 5C 5E 5G  5B )", 4, 7, 11},
        {"Minor 7th (4 note chord: 5C 5D# 5G 5A# )", 3, 7, 10},
        {"Minor 7th -5 (4 note chord: 5C 5D 5F# 5A# )", 3, 6, 10},
        {"2 Octave combo (2 notes: 5C 4C )", -12, 0, 0},
        {"3 Octave combo (3 notes: 5C 4C 6C )", -12, 12, 0},
    }};
    return items;
}

// ------------------------------------------------------ shown measure values

void FrmSetupWindow::showTempoLabel(const QString& v)
{
    if (TempoLabelCtl && TempoLabelCtl->text() != v) TempoLabelCtl->setText(v);
    placeTempoPointer();
}

void FrmSetupWindow::placeTempoPointer()
{
    // While the slider is dragged its pointer follows the mouse.
    if (!LblTempo || !LblTempoPtr || LblTempo->Tag == QLatin1String("1")) return;
    const int travel = std::max(0, LblTempo->width() - LblTempoPtr->width());
    // With a travel of 200 pixels a tempo of 120 lands 120 / 500 * 200 = 48 pixels right of the
    // slider's left edge. A tempo above 500 stays at the right end.
    const double tempo = std::clamp<double>(wholeValue(tempoLabel_), 0, 500);
    LblTempoPtr->move(LblTempo->x() + int(roundHalfEven(tempo / 500.0 * travel)), LblTempoPtr->y());
}

void FrmSetupWindow::showTxBeats(const QString& v) { if (TxBeatsCtl) TxBeatsCtl->setText(v); }
void FrmSetupWindow::showTxtMeter(const QString& v)
{
    if (TxtMeterCtl && TxtMeterCtl->text() != v) TxtMeterCtl->setText(v);
}
void FrmSetupWindow::showNoteX(const QString& v)
{
    if (NoteXCtl && NoteXCtl->text() != v) NoteXCtl->setText(v);
}

void FrmSetupWindow::TempoLabel_Change() { SetupValues::TempoLabel_Change(); }
void FrmSetupWindow::TxBeats_Change() { SetupValues::TxBeats_Change(); }
void FrmSetupWindow::TxtMeter_Change() { SetupValues::TxtMeter_Change(); }
void FrmSetupWindow::NoteX_Change() { SetupValues::NoteX_Change(); }

// ------------------------------------------------------------------- tempo

void FrmSetupWindow::LblTempo_MouseDown(int Button, int Shift, double X, double Y)
{
    // Setting the tag first makes the move handler accept the press, so a plain click already
    // takes pointer and tempo to the mouse. The same tag keeps placeTempoPointer from moving the
    // pointer until the button is released.
    LblTempo->Tag = QStringLiteral("1");
    LblTempo_MouseMove(Button, Shift, X, Y);
}

void FrmSetupWindow::LblTempo_MouseMove(int, int, double X, double)
{
    if (LblTempo->Tag != QLatin1String("1")) return;
    const double travel = LblTempo->width() - LblTempoPtr->width();
    // Subtracting half the pointer's width centres it under the mouse. std::clamp must not get an
    // upper bound below the lower one, which a pointer wider than the slider would give without
    // the std::max.
    const double x = std::clamp(X - LblTempoPtr->width() / 2.0, 0.0, std::max(0.0, travel));
    LblTempoPtr->move(LblTempo->x() + int(x), LblTempoPtr->y());
    const int steps = HighestSliderTempo / SliderTempoStep;
    // The position becomes a step number first and is then multiplied, so the result is a multiple
    // of SliderTempoStep. A slider without travel counts as step 0.
    const int tempo = int(roundHalfEven(travel > 0 ? x / travel * steps : 0)) * SliderTempoStep;
    // Playback and the MIDI export divide by the tempo: the slider's left end
    // gives its first step instead of 0.
    Tempo = std::max(tempo, LowestSliderTempo);
    setTempoLabel(QString::number(Tempo));
}

void FrmSetupWindow::LblTempo_MouseUp(int, int, double, double)
{
    LblTempo->Tag = QStringLiteral("0");
}

// ----------------------------------------------------------------- measure

void FrmSetupWindow::VScroll1_Change()
{
    const int p = VScroll1->value();
    int b = 0;
    // Positions 1 to 6 stand for themselves, and 7 to 10 skip to 8, 10, 12 and 16. Another
    // position gives 0, which LblBeats_MouseMove raises to 1 before it divides.
    if (p >= 1 && p <= 6) b = p;
    else if (p == 7) b = 8;
    else if (p == 8) b = 10;
    else if (p == 9) b = 12;
    else if (p == 10) b = 16;
    setTxtMeter(QString::number(b));
}

void FrmSetupWindow::VScroll2_Change()
{
    static const int values[] = {1, 2, 4, 8, 16, 32};
    const int p = VScroll2->value();
    setNoteX(QString::number(p >= 1 && p <= 6 ? values[p - 1] : 32));
}

void FrmSetupWindow::LblBeats_MouseDown(int Button, int Shift, double X, double Y)
{
    LblBeats->Tag = QStringLiteral("1");
    LblBeats_MouseMove(Button, Shift, X, Y);
}

void FrmSetupWindow::LblBeats_MouseMove(int Button, int, double, double Y)
{
    if (!(Button & MouseButton::Left) || LblBeats->Tag != QLatin1String("1")) return;
    const int travel = LblBeats->height() - LblBeatsPtr->height();
    const double y = std::clamp(Y - LblBeatsPtr->height() / 2.0, 0.0, double(std::max(0, travel)));
    LblBeatsPtr->move(LblBeatsPtr->x(), LblBeats->y() + int(y));
    // k is the tenth of the travel the pointer stands in: y = 70 of 200 gives 3. The two ends, 0
    // and 10, have no case, so the last choice stays there.
    const int k = travel > 0 ? int(y / travel * 10) : 0;
    switch (k) {
    case 1: case 2: chosenNotes_ = 2; break;
    case 3: chosenNotes_ = 3; break;
    case 4: case 5: chosenNotes_ = 4; break;
    case 6: case 7: chosenNotes_ = 6; break;
    case 8: chosenNotes_ = 8; break;
    case 9: chosenNotes_ = 16; break;
    default: break;
    }
    if (chosenNotes_ < 1) return;   // nothing chosen yet
    // At least one beat per measure, so the division below is safe.
    const int m = std::max(1, wholeValue(TxtMeter()));
    // Fits the choice to a multiple of the beats m. It is first raised to at least m, so the
    // countdown stops at m at the latest: with 3 beats a choice of 8 becomes 6, with 5 beats a
    // choice of 4 becomes 5. The result replaces chosenNotes_, so the release shows the same
    // number.
    if (chosenNotes_ < m) chosenNotes_ = m;
    while (chosenNotes_ % m != 0) --chosenNotes_;
    setTxBeats(QString::number(chosenNotes_));
}

void FrmSetupWindow::LblBeats_MouseUp(int, int, double, double)
{
    LblBeats->Tag = QStringLiteral("0");
    // A release before any value was chosen leaves the notes per measure.
    if (chosenNotes_ >= 1) setTxBeats(QString::number(chosenNotes_));
}

// ------------------------------------------------------------- song length

static_assert(FrmSetupWindow::MaxNumNotes == LongestNumNotes && FrmSetupWindow::MinNumNotes == ShortestNumNotes);

// A refused length leaves the song as it is and puts NumNotes back into Text1, whether the song is
// playing, the length is outside the limits or the answer is not Yes.
void FrmSetupWindow::changeSongLength(long newLength)
{
    if (IsPlaying) {
        MsgBox(QStringLiteral("Stop the song before you change its length."), vbExclamation);
        Text1->setText(QString::number(NumNotes));
        return;
    }
    if (newLength < MinNumNotes || newLength > MaxNumNotes) {
        MsgBox(QStringLiteral("The song length must be between %1 and %2 notes.").arg(MinNumNotes).arg(MaxNumNotes),
               vbExclamation);
        Text1->setText(QString::number(NumNotes));
        return;
    }
    // Steps that go hold notes: the user says first whether they may go.
    if (newLength < NumNotes) {
        // Finds the last note after newLength over the channels; a negative entry is no note. Each
        // channel is searched backwards, down to the best find so far: going from 400 to 300 with
        // a note at 350 in the first channel, the next one is searched from 400 to 351. If
        // lastNote stays -1, nothing would be lost and no question is asked.
        long lastNote = -1;
        for (int c = 0; c < ChannelCount; ++c)
            for (long s = NumNotes; s > std::max<long>(newLength, lastNote); --s)
                if (NoteArray.get(c, s) >= 0) {
                    lastNote = s;
                    break;
                }
        if (lastNote >= 0) {
            const int answer = MsgBox(QStringLiteral("The song has notes up to step %1. Shortening it to %2 notes "
                                                     "removes every note after step %2.\nDo you want to shorten "
                                                     "the song?")
                                          .arg(lastNote)
                                          .arg(newLength),
                                      vbYesNo | vbQuestion);
            if (answer != vbYes) {
                Text1->setText(QString::number(NumNotes));
                return;
            }
        }
    }
    SaveSetting(keys::NumNotes, QString::number(newLength));
    resizeSongArrays(int(newLength));
    Text1->setText(QString::number(newLength));
    form1().view().Form_Resize();
}

void FrmSetupWindow::Command1_Click()
{
    changeSongLength(std::lround(roundHalfEven(Val(Text1->text()) + Val(Text2->text()))));
}

void FrmSetupWindow::Command4_Click()
{
    changeSongLength(std::lround(roundHalfEven(Val(Text1->text()) - Val(Text2->text()))));
}

void FrmSetupWindow::Image2_MouseDown(int, int, double X, double)
{
    Text2->setText(QStringLiteral("0"));
    pendingTotal_ = NumNotes;
    lastX2_ = X;
}

void FrmSetupWindow::Image2_MouseMove(int Button, int, double X, double)
{
    if (Button & MouseButton::Left) {
        if (X > lastX2_) {
            Text2->setText(QString::number(wholeValue(Text2->text()) + 10));
            pendingTotal_ = wholeValue(Text1->text()) + wholeValue(Text2->text());
        } else if (X < lastX2_) {
            Text2->setText(QString::number(wholeValue(Text2->text()) - 10));
            pendingTotal_ = wholeValue(Text1->text()) - wholeValue(Text2->text());
        }
    }
    lastX2_ = X;
}

void FrmSetupWindow::Image2_MouseUp(int, int, double, double)
{
    if (pendingTotal_ < 0) pendingTotal_ = NumNotes;
    if (wholeValue(Text1->text()) >= pendingTotal_) Command4_Click();
    else Command1_Click();
    pendingTotal_ = -1;
}

// Takes one step per move event, by direction and not by distance: down raises the value, up
// lowers it, and a step beyond the bar's range is dropped. lastY follows the mouse without the
// button too, so a new drag does not compare with the end of the last one.
static void stepScroll(QScrollBar* bar, double Y, double& lastY, int Button)
{
    if (Button & MouseButton::Left) {
        const int v = bar->value() + (Y > lastY ? 1 : (Y < lastY ? -1 : 0));
        if (v >= bar->minimum() && v <= bar->maximum()) bar->setValue(v);
    }
    lastY = Y;
}

void FrmSetupWindow::Image3_MouseMove(int Button, int, double, double Y) { stepScroll(VScroll3, Y, lastY3_, Button); }
void FrmSetupWindow::Image4_MouseMove(int Button, int, double, double Y) { stepScroll(VScroll1, Y, lastY4_, Button); }
void FrmSetupWindow::Image5_MouseMove(int Button, int, double, double Y) { stepScroll(VScroll2, Y, lastY5_, Button); }

// ----------------------------------------------------------- line spacing

void FrmSetupWindow::VScroll3_Change()
{
    Text3->setText(QString::number(VScroll3->value()));
}

void FrmSetupWindow::Text3_Change()
{
    const ParsedNumber n = parseNumber(Text3->text());
    const auto v = toInt16(n.value);
    // A spacing the scroll bar cannot show is not taken.
    if (!n.hasNumber || !v || *v < VScroll3->minimum() || *v > VScroll3->maximum()) return;
    LineHeight = *v;
    SaveSetting(keys::LineHeight, QString::number(LineHeight));
    VScroll3->setValue(LineHeight);
    form1().view().Form_Resize();
}

void FrmSetupWindow::VScroll3_LostFocus()
{
    form1().view().DrawNoteArray();
    form1().view().DrawBeatArray();
}

// ----------------------------------------------------------- staff display

void FrmSetupWindow::ChTreble_Click()
{
    if (!IsBusy) form1().view().DrawNoteArray();
}

void FrmSetupWindow::ChBass_Click()
{
    form1().view().DrawNoteArray();
}

void FrmSetupWindow::Check1_Click()
{
    ShowSharpGuides = Check1->isChecked() ? 1 : 0;
    SaveSetting(keys::ShowSharpGuides, QString::number(ShowSharpGuides));
    form1().view().DrawNoteArray();
}

// ------------------------------------------------------------------ chords

void FrmSetupWindow::fillChordList()
{
    {
        // Signals are blocked while the list is rebuilt, so nothing reacts to a half-filled list.
        // Leaving the index at -1 makes the selection of item 1 after the block a real change,
        // whose signal goes out.
        const QSignalBlocker block(Combo3);
        Combo3->clear();
        for (const ChordItem& c : chordItems()) Combo3->addItem(QString::fromLatin1(c.text));
        Combo3->setCurrentIndex(-1);
    }
    Combo3->setCurrentIndex(1);
}

void FrmSetupWindow::Combo3_Click()
{
    const int i = Combo3->currentIndex();
    if (i >= 0 && i < int(chordItems().size())) {
        ChordInterval1 = chordItems()[i].i1;
        ChordInterval2 = chordItems()[i].i2;
        ChordInterval3 = chordItems()[i].i3;
    }
    // PolyArray holds the chord type per step, so the checked channels must be written again:
    // choosing item 2 sets the intervals 4, 7, 11 and stores type 3 for them.
    for (int j = 0; j < 8; ++j)
        if (Ch[j]->isChecked()) Ch_Click(j);
}

void FrmSetupWindow::Ch_Click(int Index)
{
    if (Index < 0 || Index > 7) return;
    chValue_[std::size_t(Index)] = Ch[Index]->isChecked() ? 1 : 0;
    // The channel colour (0xRRGGBB) of the chord box.
    static const uint32_t colours[8] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFF00FF, 0x00FFFF, 0xFF8000, 0xFFFF00, 0xC0C0FF};
    uint32_t colour = colours[Index];
    int type = 0;
    if (Ch[Index]->isChecked()) {
        RightClickMode = RightClick::PolyNote;
        // Type 0 means no chord, so a list item is stored as its index + 1 to keep item 0 distinct
        // from it.
        type = Combo3->currentIndex() >= 0 ? Combo3->currentIndex() + 1 : 0;
    } else {
        colour = 0x000000;
    }
    // Rewrites the channel's whole row, step NumNotes included. Rows count from 1 here, while Ch
    // and ActiveChannel count from 0.
    for (long s = 0; s <= NumNotes; ++s) PolyArray(Index + 1, s) = type;
    if (Index == ActiveChannel) form1().view().paintChordSelector(colour);
    form1().view().DrawNoteArray();
}

int FrmSetupWindow::ChValue(int c) const
{
    return (c >= 0 && c < 8 && Ch[c]) ? (Ch[c]->isChecked() ? 1 : 0) : 0;
}

int FrmSetupWindow::ChkstrumValue(int c) const
{
    return (c >= 0 && c < 8 && Chkstrum[c]) ? (Chkstrum[c]->isChecked() ? 1 : 0) : 0;
}

void FrmSetupWindow::setChValue(int c, int v)
{
    if (c < 0 || c >= 8 || !Ch[c]) return;
    Ch[c]->setChecked(v == 1);   // runs Ch_Click when it changes
}

void FrmSetupWindow::setChkstrumValue(int c, int v)
{
    if (c < 0 || c >= 8 || !Chkstrum[c]) return;
    Chkstrum[c]->setChecked(v == 1);
    chkstrumValue_[std::size_t(c)] = v == 1 ? 1 : 0;
}

} // namespace melvora
