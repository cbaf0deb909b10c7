// The keyboard window's recorder bar (record, save as a song, play, pause,
// stop, loop), its metronome panel and key editing.
#include "synth/synthwindow.h"

#include "platform/atomicsave.h"
#include "platform/basic.h"
#include "platform/dialogs.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "song/fileutil.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "synth/slidervalues.h"
#include "synth/takesong.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>

namespace melvora {

namespace {
QColor lampColour(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

void setBack(QWidget* w, uint32_t colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, lampColour(colour));
    w->setPalette(pal);
}
} // namespace

// ------------------------------------------------------------------ panel

int FrmSynth::keyRow() const
{
    const double v = roundHalfEven(Val(Text7->text()));
    return std::isfinite(v) ? int(std::clamp(v, -1e9, 1e9)) : 0;
}

void FrmSynth::setRecorderLamp(bool on)
{
    Label8->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    setBack(Label8, on ? 0xFF00 : 0xFF);
}

void FrmSynth::showPlayItem(long Index) { Text9->setText(QString::number(Index)); }

void FrmSynth::playerFacesNormal()
{
    for (int i : {7, 9, 8}) setFace(i, Face::Normal);
}

void FrmSynth::playbackFinished()
{
    Check4->setChecked(false);
    Check7->setChecked(false);
    playerFacesNormal();
}

// ------------------------------------------------------------------ recording

void FrmSynth::CmdRec_Click()
{
    if (!recorder.lampOn()) RecordTake();
    else recorder.StopRecordingState();
}

void FrmSynth::RecordTake()
{
    if (recorder.take.size() > 2) {
        const int answer = MsgBox(QStringLiteral("Recording has not been saved. Overwrite?"), vbYesNo | vbQuestion,
                                  QStringLiteral("Erase Recording"));
        if (answer != vbYes) {
            // The take stays; the toolbar leaves its recording look.
            setFace(4, Face::Normal);
            setToolbarEnabled(5, 9, true);
            return;
        }
    }
    engine.PcKeyDown = vbFalse;
    recorder.startRecording();
}

void FrmSynth::Text11_Change()
{
    if (Val(Text11->text()) < 1) Text11->setText(QStringLiteral("1"));
}

// An edit of the sample interval puts a strum box left at "0" back to "1".
// The interval itself stays as typed: the recorder and the play pass read
// it through sampleIntervalMs(), which never waits less than 1 ms.
void FrmSynth::Text2_Change()
{
    if (Text1 && Text1->text() == QLatin1String("0")) Text1->setText(QStringLiteral("1"));
}

// ------------------------------------------------------------------ playback

void FrmSynth::Check7_Click()
{
    if (recorder.lampOn()) return;
    if (!Check7->isChecked()) {
        recorder.StopRecordingState();
        playerFacesNormal();
        return;
    }
    if (recorder.playing()) return;
    recorder.StopRecordingState();
    // A stop pressed while nothing played is over: it does not end this play.
    if (Check4->isChecked()) {
        const QSignalBlocker b(Check4);
        Check4->setChecked(false);
    }
    const std::vector<int> list = Check3->isChecked() ? takelist::insertPauses(recorder.take, Val(Text11->text()))
                                                      : takelist::plainList(recorder.take);
    recorder.startPlayback(list);
}

void FrmSynth::Check4_Click()
{
    if (recorder.lampOn()) return;
    recorder.StopRecordingState();
    Check7->setChecked(false);
    playerFacesNormal();
    if (recorder.playing()) {
        recorder.switchesChanged();   // a paused pass goes on to its stop
        return;
    }
    // Nothing plays: the stop is done at once and leaves nothing behind.
    if (Check4->isChecked()) {
        const QSignalBlocker b(Check4);
        Check4->setChecked(false);
    }
}

void FrmSynth::Check6_Click()
{
    if (!recorder.lampOn()) recorder.StopRecordingState();
    recorder.switchesChanged();
}

// ------------------------------------------------------------------ take -> song

std::vector<int> FrmSynth::ConvertTakeToGrid(long* leftOut) const
{
    const double C = Val(Text12->text());
    return takelist::convertToGrid(takelist::insertPauses(recorder.take, C), C, NumNotes, SynthOctaveShift, leftOut);
}

void FrmSynth::CmdRecord_Click()
{
    if (recorder.lampOn()) return;
    // A take of two samples or fewer holds no note.
    if (recorder.take.size() <= 2) {
        MsgBox(QStringLiteral("Nothing to save"), vbOKOnly);
        return;
    }
    const std::optional<int> tempo = slidervalue::songTempo(Text8->text());
    if (!tempo) {
        MsgBox(QStringLiteral("The file tempo must be a whole number from 1 to 32767."), vbExclamation);
        return;
    }
    // A take that gives no note at all is no song: nothing is asked or written.
    long leftOut = 0;
    const std::vector<int> grid = ConvertTakeToGrid(&leftOut);
    if (std::none_of(grid.begin(), grid.end(), [](int v) { return v >= 0 && v < 1000; })) {
        MsgBox(QStringLiteral("The recording holds no notes to save."), vbExclamation);
        return;
    }
    const QString answer = clsDialog().SaveDialog(this, QStringLiteral("SNG(*.sng)|*.sng"),
                                                  QStringLiteral("Save As SNG score"), SaveFolder);
    if (answer.isEmpty()) return;
    const QString name = StripNull(answer.trimmed());   // ends with ".sng": the dialog adds it

    recorder.StopRecordingState();
    raise();

    QString error;
    const QByteArray bytes = takeSongBytes(grid, Instrument1, *tempo);
    if (!SaveFileAtomically(name, bytes, &error)) {
        MsgBox(QStringLiteral("The recording could not be saved as \"%1\".\n%2\nThe recording was kept.").arg(name, error),
               vbExclamation);
        return;
    }
    // The song's tempo becomes the file's, and the setup window's tempo box
    // says so: the tempo shown is the tempo played.
    Tempo = *tempo;
    frmsetupValues().setTempoLabel(QString::number(Tempo));
    recorder.take.clear();
    if (leftOut > 0)
        MsgBox(QStringLiteral("%1 of the recording's notes lay outside the song's range after the octave shift and were "
                              "left out.")
                   .arg(leftOut),
               vbInformation);
    // The file's length: the values of its first line, the take's notes up
    // to the last one (a silence after it is not written).
    const qsizetype firstLineEnd = bytes.indexOf('\r');
    const long steps = long(bytes.left(firstLineEnd < 0 ? bytes.size() : firstLineEnd).count(',')) + 1;
    if (steps > long(NumNotes) + 1)
        MsgBox(QStringLiteral("The song is %1 steps long; the composer's song holds %2. Lengthen the song in the song "
                              "setup window before you open it, or only its first %2 steps are read.")
                   .arg(steps)
                   .arg(NumNotes + 1),
               vbInformation);
}

// ------------------------------------------------------------------ metronome

void FrmSynth::chkRunning_Click()
{
    if (!chkRunning->isChecked()) {
        Picmetro->hide();
        cMetronome1.StopMetronome();
        ResetColors();
        return;
    }
    const std::optional<int> bpm = slidervalue::metronomeTempo(txtValue->text());
    if (!bpm) {
        cMetronome1.StopMetronome();
        MsgBox(QStringLiteral("The metronome needs a tempo of at least 1 beat per minute."), vbExclamation);
        chkRunning->setChecked(false);
        return;
    }
    Picmetro->show();
    cMetronome1.setBeatsPerMinute(*bpm);
    cMetronome1.StartMetronome();
}

void FrmSynth::Optbeat_Click(int Index)
{
    if (Index < 0 || Index > 4 || !Optbeat[size_t(Index)]->isChecked()) return;
    const QString caption = Optbeat[size_t(Index)]->text();
    txtValue->setText(caption);
    LblBeats->setThumbOffset(LblBeats->trackLength() * Val(caption) / 300.0 - LblBeats->thumbLength());
    if (chkRunning->isChecked()) chkRunning_Click();
}

void FrmSynth::cMetronome1_onBeat(int Beat)
{
    ResetColors();
    if (Beat >= 1 && Beat <= int(pctBeat.size())) {
        QLabel* lamp = pctBeat[size_t(Beat - 1)];
        setBack(lamp, uint32_t(Val(lamp->property("Tag").toString())));
    }
    if (!Check9->isChecked() || Beat < 1 || Beat > 4) return;
    const int S = SynthOctaveShift;
    const int keys[4] = {54 + S, 64 + S, 70 + S, 72 + S};
    const int previous = keys[(Beat + 2) % 4];
    const int now = keys[Beat - 1];
    auto send = [](int status, int key, int velocity) {
        if (key >= 0 && key <= 127) midiOutShortMsg(hMidiOut, packShortMsg(status, key, velocity));
    };
    send(0x8E, previous, 0);
    // A click sounding from before a change of the octave shift is stopped too.
    if (lastClickNote_ >= 0 && lastClickNote_ != previous) send(0x8E, lastClickNote_, 0);
    send(0x9E, now, 100);
    lastClickNote_ = now >= 0 && now <= 127 ? now : -1;
}

// ------------------------------------------------------------------ key editing

void FrmSynth::CmdEd_Click() { Check1->setChecked(!Check1->isChecked()); }

void FrmSynth::Check1_Click()
{
    const bool on = Check1->isChecked();
    engine.setEditing(on);
    Picture1->setEditing(on);
    if (on) setFocus();
}

void FrmSynth::NoteX_MouseMove(int Index)
{
    if (!Picture1->editing()) return;
    Picture1->selectForEditing(Index);
    setFocus();
}

void FrmSynth::editKeyTyped(const QKeyEvent& e)
{
    const int k = Picture1->editKey();
    if (k < 0) return;
    QString text = Picture1->label(k);
    if (e.key() == Qt::Key_Backspace) {
        text = Picture1->editTextSelected() ? QString() : text.left(std::max<qsizetype>(0, text.size() - 1));
    } else {
        QString typed;
        for (QChar c : e.text())
            if (c.isPrint()) typed += c;
        if (typed.isEmpty()) return;
        text = Picture1->editTextSelected() ? typed : text + typed;
    }
    Picture1->clearSelection();
    engine.NoteX_Change(k, text);
    Picture1->setLabel(k, engine.keyMap().text(k));
}

} // namespace melvora
