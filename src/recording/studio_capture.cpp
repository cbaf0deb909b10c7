// The studio's recordings: the capture device's commands around a source
// that plays (the composer's song, a MIDI file on the player, or the
// keyboard), the stop and the save of the capture, and the hand-over to the
// MP3 encoder.
//
// A recording keeps its own state (capturing_, the names it drew, whether
// the capture device is open): the stop and the save run from that state,
// write only to the WAV name this recording drew, and close the device on
// every failure.
#include "recording/studio.h"

#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/songstate.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace melvora {

namespace {
// A recording's WAV name in `folder`: a number from 1 to 99999 whose WAV and
// MP3 names are both free, so no earlier recording is ever replaced (a
// number is drawn again while it is taken, then the first free one is
// taken); "" when every number is taken.
QString freshRecordingName(const QString& folder)
{
    auto freeName = [&](int n) {
        const QString wav = joinPath(folder, QString::number(n) + QStringLiteral(".wav"));
        const QString mp3 = joinPath(folder, QString::number(n) + QStringLiteral(".mp3"));
        return !QFileInfo::exists(wav) && !QFileInfo::exists(mp3) ? wav : QString();
    };
    const std::function<int()>& draw = RecordStudio::recordingNumberDraw();
    for (int tries = 0; tries < 200; ++tries) {
        const QString name = freeName(draw ? draw() : QRandomGenerator::global()->bounded(1, 100000));
        if (!name.isEmpty()) return name;
    }
    for (int n = 1; n <= 99999; ++n) {
        const QString name = freeName(n);
        if (!name.isEmpty()) return name;
    }
    return QString();
}
} // namespace

std::function<int()>& RecordStudio::recordingNumberDraw()
{
    static std::function<int()> draw;
    return draw;
}

void RecordStudio::CmdrecordSNG_Click()
{
    // One recording at a time: a start while another runs, or while an
    // earlier start still waits in its file dialog or encodes its recording,
    // is refused (a second capture would take the device from the first).
    // The start button is disabled meanwhile; the tutorial calls this
    // handler directly, so the refusal is silent here too.
    if (capturing_ || starting_) return;
    // A recording kept after a failed save is saved before a new one can
    // take the capture device; while it cannot be saved it stays.
    if (captureKept_) {
        Recordcontrol2();
        if (captureKept_) return;
        closeDevices();
    }
    starting_ = true;
    QPointer<RecordStudio> self(this);
    struct Done {
        QPointer<RecordStudio>& s;
        ~Done() { if (s) s->starting_ = false; }
    } done{self};
    PicBtn[1]->raise();
    if (Optsourcemid->isChecked()) {
        say(QStringLiteral("Recording source is 'File'. Opening File..."));
        RecordWavFromMid();
    } else {
        RecordWav();
    }
}

void RecordStudio::cancelRecording()
{
    say(QStringLiteral("Recording Cancelled"));
    EnableRecording();
    PicBtn[0]->raise();
}

// A failure after the recording started: the capture is stopped and closed
// and the recording forgotten, so nothing runs on without a way to stop it.
void RecordStudio::failRecording(bool fromMidi)
{
    recordingFailed_ = true;
    captureWatch_->stop();
    if (fromMidi) {
        StopMP3();
        CloseMP3();
    }
    if (captureOpen_) {
        mciSendCommand(capture::stop());
        mciSendCommand(capture::close());
        captureOpen_ = false;
    }
    RecordingActive = false;
    capturing_ = false;
    Label8->clear();
    say(QStringLiteral("An error occurred."));
    logTimed(erboxText());
    cancelRecording();
}

bool RecordStudio::prepareRecording(bool fromMidi)
{
    recordingFailed_ = false;
    if (fromMidi) {
        if (!Text6->text().toLower().contains(QLatin1String(".mid"))) OpenMidiFile();
        if (!Text6->text().toLower().contains(QLatin1String(".mid")) || !FileCanOpen(Text6->text().trimmed())) {
            say(QStringLiteral("You must enter a File Name to start recording"));
            cancelRecording();
            return false;
        }
    }
    const QString folder = SongsFolder();
    if (!QDir(folder).exists()) {
        say(QStringLiteral("Can't find input directory. Recording Cancelled"));
        PicBtn[0]->raise();
        return false;
    }
    recWav_ = freshRecordingName(folder);
    if (recWav_.isEmpty()) {
        // No recording is ever replaced to make room.
        sayAndLog(QStringLiteral("The Songs folder holds a recording under every number from 1 to 99999: "
                                 "move some elsewhere to record more. Recording Cancelled"));
        PicBtn[0]->raise();
        return false;
    }
    recMp3_ = recWav_.left(recWav_.size() - 3) + QStringLiteral("mp3");
    say(QStringLiteral("Recording to a Temp file: \n") + recWav_);
    InputPath->setText(recWav_);
    if (!fromMidi) Text6->setText(recWav_);
    OutPutPath->setText(recMp3_);
    DoEvents();

    recSource_ = fromMidi ? Source::Midi : Optsourcekeyboard->isChecked() ? Source::Keyboard : Source::Song;
    RecordingActive = true;
    StopPlayback = false;
    capturing_ = true;
    Label8->setText(QStringLiteral("Recording"));
    Status->clear();
    if (!fromMidi) say(QStringLiteral("Recording"));
    ShowPlayPosition = Check4->isChecked();
    DisableRecording();
    if (!StartTrackRecording()) {
        // The device did not open or take the format: nothing is recorded,
        // so the source does not play either.
        RecordingActive = false;
        capturing_ = false;
        Label8->clear();
        logTimed(erboxText());
        cancelRecording();
        return false;
    }
    captureWatch_->start();
    return true;
}

bool RecordStudio::StartTrackRecording()
{
    StopPlayback = false;
    form1().Command32_Click();
    const WaveFormat format = capture::formatForItem(cbxFormat->currentText());
    if (mciSendCommand(capture::open()) != MCIERR_NOERROR) {
        MsgBox(QStringLiteral("Error opening waveaudio"), vbCritical, AppTitle);
        say(QStringLiteral("Error opening waveaudio"));
        return false;
    }
    captureOpen_ = true;
    if (mciSendCommand(capture::setFormat(format)) != MCIERR_NOERROR) {
        say(QStringLiteral("Error setting recording paramaters"));
        logTimed(erboxText());
        CloseCap();
        captureOpen_ = false;
        return false;
    }
    if (mciSendCommand(capture::record()) != MCIERR_NOERROR) {
        mciSendCommand(capture::close());
        captureOpen_ = false;
        say(QStringLiteral("Recording error"));
        return false;
    }
    return true;
}

void RecordStudio::finishRecording()
{
    IsPlaying = false;
    StopPlayback = true;
    Label8->clear();
    if (Check2->isChecked() && !recordingFailed_) AutoEncode();
}

void RecordStudio::RecordWav()
{
    if (!prepareRecording(false)) return;
    if (recSource_ == Source::Keyboard) {
        // The keyboard window is shown first, then it takes the focus; the
        // capture runs until "Stop Recording".
        SynthWindow& keyboard = frmsynth().load();
        if (!frmsynth().loaded()) {
            failRecording(false);
            return;
        }
        keyboard.showOwnedByComposer();
        keyboard.SetFocus();
        return;
    }
    logTimed(QStringLiteral("Started playing notes"));
    QPointer<RecordStudio> self(this);
    form1().PlayAndStop_Click(0);
    if (!self || unloading_) return;
    // However the run ended (its last step, a stop, a tempo it cannot play),
    // a capture still running is stopped and saved now.
    if (capturing_) CmdStopRecording_Click();
    finishRecording();
}

void RecordStudio::RecordWavFromMid()
{
    if (!prepareRecording(true)) return;
    QPointer<RecordStudio> self(this);
    PlayMidiThroughMci();
    if (!self || unloading_) return;
    if (capturing_) CmdStopRecording_Click();
    finishRecording();
}

void RecordStudio::CmdStopRecording_Click()
{
    PicBtn[0]->raise();
    IsPlaying = false;
    StopPlayback = true;
    RecordingActive = false;
    if (!capturing_) {
        // Nothing records: there is no capture to stop or save.
        EnableRecording();
        return;
    }
    DisableRecording();
    const MCIERROR rc = mciSendCommand(capture::stop());
    sayAndLog(rc == MCIERR_NOERROR ? QStringLiteral("Recording Stopped!") : QStringLiteral("Stopping recording failed!"));
    if (endBrokenRecording()) return;
    if (recSource_ == Source::Midi && playLoopRunning_ && !MusicStopped) {
        // The file still plays: stop it; the play loop ends and the MIDI
        // source's second pass saves the capture.
        StopMP3();
        CloseMP3();
        return;
    }
    SaveCaptureIfPossible();
    capturing_ = false;
    captureWatch_->stop();
    EnableRecording();
    Label8->clear();
    say(QStringLiteral("Recording Stopped!"));
}

// A capture that broke while it ran holds no take: the recording ends on the
// failure road ("An error occurred.", "Recording Cancelled") with its cause
// in the log, and nothing of it is saved, encoded or kept. False while the
// capture is whole.
bool RecordStudio::endBrokenRecording()
{
    const QString why = mciCaptureFailure(capture::Alias);
    if (why.isEmpty()) return false;
    sayAndLog(why);
    mciSendCommand(capture::deleteData());
    failRecording(recSource_ == Source::Midi);
    MciCloseAll();
    return true;
}

void RecordStudio::SaveCaptureIfPossible()
{
    QString reply;
    mciSendCommand(capture::canSave(), &reply);
    sayAndLog(reply.left(4) == QLatin1String("true") ? QStringLiteral("File Can be saved")
                                                     : QStringLiteral("File Cannot be saved"));
    Recordcontrol2();
    closeDevices();
}

void RecordStudio::closeDevices()
{
    if (captureKept_) MciCloseAllExcept(capture::Alias);
    else MciCloseAll();
}

void RecordStudio::Recordcontrol2()
{
    // The save goes to this recording's own name, whatever the path box says
    // now; a file that appeared under that name meanwhile is left alone.
    if (!recWav_.isEmpty() && QFileInfo::exists(recWav_)) {
        recWav_ = freshRecordingName(QFileInfo(recWav_).absolutePath());
        recMp3_ = recWav_.isEmpty() ? QString() : recWav_.left(recWav_.size() - 3) + QStringLiteral("mp3");
    }
    QString why;
    MCIERROR saved = recWav_.isEmpty() ? MCIERR_FILE_NOT_SAVED : mciSendCommand(capture::saveNew(recWav_), &why);
    // The save never replaces a file: a name another instance took while
    // this one saved draws another number.
    for (int tries = 0; saved == MCIERR_FILE_EXISTS && tries < 100; ++tries) {
        recWav_ = freshRecordingName(QFileInfo(recWav_).absolutePath());
        recMp3_ = recWav_.isEmpty() ? QString() : recWav_.left(recWav_.size() - 3) + QStringLiteral("mp3");
        why.clear();
        saved = recWav_.isEmpty() ? MCIERR_FILE_NOT_SAVED : mciSendCommand(capture::saveNew(recWav_), &why);
    }
    if (saved == MCIERR_NOERROR) {
        // A WAV of our own: the encoder may delete it once its MP3 is complete.
        noteStudioRecording(recWav_);
        sayAndLog(QStringLiteral("File was saved as ") + recWav_);
        Text6->setText(recWav_);
        InputPath->setText(recWav_);
        OutPutPath->setText(recMp3_);
    } else {
        sayAndLog(QStringLiteral("File was NOT saved"));
        if (why.isEmpty()) why = mciGetErrorString(saved);
        sayAndLog(why);
        // The recording stays in the open capture device until a save succeeds.
        captureKept_ = true;
        Label8->clear();
        // At an end where nobody answers, it goes where it survives.
        if (quietEnd_) {
            recoverKeptRecording();
            return;
        }
        MsgBox(QStringLiteral("The recording could not be saved to \"%1\".\n%2\nThe file on disk was not changed. "
                              "The recording is kept: save it elsewhere with Save As.")
                   .arg(recWav_, why),
               vbExclamation);
        return;
    }
    releaseCapture();
}

bool RecordStudio::saveKeptRecording(const QString& file)
{
    if (!captureKept_) return false;
    QString why;
    const MCIERROR saved = file.trimmed().isEmpty() ? MCIERR_FILE_NOT_SAVED : mciSendCommand(capture::save(file), &why);
    if (saved != MCIERR_NOERROR) {
        sayAndLog(QStringLiteral("File was NOT saved"));
        if (why.isEmpty()) why = mciGetErrorString(saved);
        sayAndLog(why);
        if (!quietEnd_)
            MsgBox(QStringLiteral("The recording could not be saved to \"%1\".\n%2\nThe file on disk was not changed. "
                                  "The recording is kept: save it elsewhere with Save As.")
                       .arg(file, why),
                   vbExclamation);
        return false;
    }
    recWav_ = file;
    recMp3_ = file.left(file.size() - 3) + QStringLiteral("mp3");
    sayAndLog(QStringLiteral("File was saved as ") + file);
    Text6->setText(file);
    InputPath->setText(file);
    OutPutPath->setText(recMp3_);
    releaseCapture();
    return true;
}

RecordStudio::SaveAsOutcome RecordStudio::SaveKeptRecordingAs()
{
    const QString start = recWav_.isEmpty() ? SongsFolder() : recWav_;
    QString chosen = StripNull(clsDialog().SaveDialog1(this, QStringLiteral("Wave Audio (*.wav)|*.wav"),
                                                       QStringLiteral("Save As"), start, SplitFilePath(start)))
                         .trimmed();
    if (chosen.isEmpty()) {
        say(QStringLiteral("Cancelled"));
        return SaveAsOutcome::Cancelled;
    }
    if (!chosen.toLower().endsWith(QLatin1String(".wav"))) chosen += QStringLiteral(".wav");
    if (!saveKeptRecording(chosen)) return SaveAsOutcome::Failed;
    closeDevices();
    return SaveAsOutcome::Saved;
}

bool RecordStudio::keepRecordingBeforeEnd()
{
    return keepRecordingBeforeClose(true);
}

bool RecordStudio::keepRecordingBeforeClose(bool programEnds)
{
    if (quietEnd_ || unloading_) return true;
    // A recording still running is stopped and saved while the user can
    // still be asked about it (a MIDI file that still plays takes a second
    // pass, as after the file's end).
    for (int pass = 0; capturing_ && pass < 2; ++pass) CmdStopRecording_Click();
    while (captureKept_) {
        const QString question =
            programEnds ? QStringLiteral("The recording could not be saved. It is kept only until the program ends.\n\n"
                                         "OK: save it elsewhere now with Save As.\n"
                                         "Cancel: the program stays open with the recording.")
                        : QStringLiteral("The recording could not be saved. It is kept only while the recording "
                                         "studio is open.\n\n"
                                         "OK: save it elsewhere now with Save As.\n"
                                         "Cancel: the studio stays open with the recording.");
        if (MsgBox(question, vbOKCancel | vbExclamation) != vbOK) return false;
        // A failed save (told in its own box) asks again; a cancelled
        // dialog stays.
        if (SaveKeptRecordingAs() == SaveAsOutcome::Cancelled) return false;
    }
    return true;
}

void RecordStudio::keepRecordingAtQuitSignal()
{
    quietEnd_ = true;
    for (int pass = 0; capturing_ && pass < 2; ++pass) CmdStopRecording_Click();
    if (captureKept_) recoverKeptRecording();
}

bool RecordStudio::recoverKeptRecording()
{
    if (!captureKept_) return false;
    const QString folder = ProgramFolder();
    QString why;
    for (int n = 1; n <= 999; ++n) {
        const QString name = joinPath(folder, n == 1 ? QStringLiteral("Recovered recording.wav")
                                                     : QStringLiteral("Recovered recording %1.wav").arg(n));
        if (QFileInfo::exists(name)) continue;
        why.clear();
        const MCIERROR saved = mciSendCommand(capture::saveNew(name), &why);
        if (saved == MCIERR_FILE_EXISTS) continue;   // taken meanwhile: the next number
        if (saved != MCIERR_NOERROR) {
            if (why.isEmpty()) why = mciGetErrorString(saved);
            break;
        }
        recWav_ = name;
        recMp3_ = name.left(name.size() - 3) + QStringLiteral("mp3");
        sayAndLog(QStringLiteral("The recording that could not be saved was kept as ") + name);
        qWarning("Melvora: the recording that could not be saved was kept as %s", qPrintable(name));
        // Told at the next start; written out now, before anything of the
        // end can hang.
        const QString earlier = GetSetting(studiokeys::Recovered).trimmed();
        SaveSetting(studiokeys::Recovered, earlier.isEmpty() ? name : earlier + QLatin1Char('\n') + name);
        settings().sync();
        Text6->setText(name);
        InputPath->setText(name);
        OutPutPath->setText(recMp3_);
        releaseCapture();
        return true;
    }
    if (why.isEmpty()) why = QStringLiteral("no free name");
    sayAndLog(QStringLiteral("The recording could not be kept in ") + folder + QStringLiteral(": ") + why);
    qWarning("Melvora: the recording that could not be saved could not be kept in %s either: %s", qPrintable(folder),
             qPrintable(why));
    return false;
}

void tellRecoveredRecordings()
{
    const QString kept = GetSetting(studiokeys::Recovered).trimmed();
    if (kept.isEmpty()) return;
    MsgBox(QStringLiteral("When the program last ended, a recording that could not be saved was kept as:\n%1\n"
                          "Move it where you want to keep it.")
               .arg(kept),
           vbInformation);
    settings().remove(SettingsSection, studiokeys::Recovered);
    settings().sync();
}

// The capture's recording is saved: its buffer is deleted and the device closed.
void RecordStudio::releaseCapture()
{
    captureKept_ = false;
    const MCIERROR deleted = mciSendCommand(capture::deleteData());
    if (deleted == MCIERR_NOERROR)
        sayAndLog(QStringLiteral("Recording buffer Deleted! ") + mciResultText(deleted));
    else
        sayAndLog(QStringLiteral("Deleting Recording buffer failed!") + mciResultText(deleted));
    const MCIERROR closed = mciSendCommand(capture::close());
    sayAndLog(closed == MCIERR_NOERROR ? QStringLiteral("Recording Closed ")
                                       : QStringLiteral("Closing Recording  failed! "));
    captureOpen_ = false;
    Label8->clear();
}

// ------------------------------------------------------------- the encoder's call points

void RecordStudio::Command20_Click()
{
    melvora::Command20_Click(*this);
}

void RecordStudio::AutoEncode()
{
    melvora::AutoEncode(*this);
}

} // namespace melvora
