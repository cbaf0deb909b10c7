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

#include "platform/atomicsave.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "platform/msgbox.h"
#include "platform/quitsignals.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/songstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <unistd.h>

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
    failureSaid_.clear();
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
    recMp3_ = ChangeExtension(recWav_, QStringLiteral("mp3"));
    priorInputPath_ = InputPath->text();
    priorOutPutPath_ = OutPutPath->text();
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
    // Failed while the file played: the box says so again over the play
    // loop's last word.
    if (!failureSaid_.isEmpty()) say(failureSaid_);
    // A file the player refused (too large, damaged, not MIDI) never
    // played: what the capture holds is no take of it.
    if (capturing_ && !playerPlayed_) {
        const QString refusal = erboxText();
        failEmptyRecording(QStringLiteral("Recording failed: the file could not be played, so nothing was recorded."),
                           refusal);
    }
    if (capturing_) CmdStopRecording_Click();
    finishRecording();
}

// The recording's capture let go without a save (it holds no take): stopped,
// its data deleted, the device closed, a file that still plays stopped and
// closed, and the path boxes as they were before the recording named its
// files there. Told as a failure (`failure`, in the message box and the
// log), never as a stop or a save; the message box keeps `why` above the end
// of the recording.
void RecordStudio::failEmptyRecording(const QString& failure, const QString& why)
{
    recordingFailed_ = true;
    captureWatch_->stop();
    if (captureOpen_) {
        mciSendCommand(capture::stop());
        mciSendCommand(capture::deleteData());
        mciSendCommand(capture::close());
        captureOpen_ = false;
    }
    RecordingActive = false;
    IsPlaying = false;
    StopPlayback = true;
    capturing_ = false;
    Label8->clear();
    InputPath->setText(priorInputPath_);
    OutPutPath->setText(priorOutPutPath_);
    if (recSource_ == Source::Midi && playLoopRunning_ && !MusicStopped) {
        StopMP3();
        CloseMP3();
    }
    sayAndLog(failure);
    EnableRecording();
    PicBtn[0]->raise();
    failureSaid_ = why + QStringLiteral("\nRecording Cancelled");
    say(failureSaid_);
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
    // A capture that ran and took no sound at all (a source that never gave
    // any, a stop before its first block) holds no take.
    if (rc == MCIERR_NOERROR && mciCaptureFailure(capture::Alias).isEmpty()
        && mciCaptureLengthMs(capture::Alias) == 0) {
        const QString failure =
            QStringLiteral("Recording failed: no sound came to the recording before it stopped, so nothing was recorded.");
        failEmptyRecording(failure, failure);
        return;
    }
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
        recMp3_ = recWav_.isEmpty() ? QString() : ChangeExtension(recWav_, QStringLiteral("mp3"));
    }
    QString why;
    MCIERROR saved = recWav_.isEmpty() ? MCIERR_FILE_NOT_SAVED : mciSendCommand(capture::saveNew(recWav_), &why);
    // The save never replaces a file: a name another instance took while
    // this one saved draws another number.
    for (int tries = 0; saved == MCIERR_FILE_EXISTS && tries < 100; ++tries) {
        recWav_ = freshRecordingName(QFileInfo(recWav_).absolutePath());
        recMp3_ = recWav_.isEmpty() ? QString() : ChangeExtension(recWav_, QStringLiteral("mp3"));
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
    recMp3_ = ChangeExtension(file, QStringLiteral("mp3"));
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
    // The dialog adds ".wav" to a name typed without it.
    const QString chosen = StripNull(clsDialog().SaveDialog1(this, QStringLiteral("Wave Audio (*.wav)|*.wav"),
                                                             QStringLiteral("Save As"), start, SplitFilePath(start)))
                               .trimmed();
    if (chosen.isEmpty()) {
        say(QStringLiteral("Cancelled"));
        return SaveAsOutcome::Cancelled;
    }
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

namespace {

// The lines of the setting the next start reads (studiokeys::Recovered): a
// path alone is a recording kept there; "left" names one left in the folder
// for temporary files, with why no other folder took it; "lost" says why one
// was lost.
const QString LeftTag = QStringLiteral("left");
const QString LostTag = QStringLiteral("lost");

// The folders a kept recording may go to, in order, each once.
QStringList recoveryFolders()
{
    QStringList folders;
    for (const QString& f : {ProgramFolder(), settings().folder(), QDir::homePath()}) {
        const QString clean = f.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(f).absoluteFilePath());
        if (!clean.isEmpty() && !folders.contains(clean)) folders << clean;
    }
    return folders;
}

QString recoveryName(const QString& folder, int n)
{
    return joinPath(folder, n == 1 ? QStringLiteral("Recovered recording.wav")
                                   : QStringLiteral("Recovered recording %1.wav").arg(n));
}

// The folder the open file Fd lies in ("" when unknown).
QString folderOfOpenFile(int fd)
{
    const QString path = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

// The recording Fd saved under a free recovery name in Folder: by a link
// to Fd itself (Link: where Folder lies on Fd's filesystem, else nothing is
// tried) or by a copy. The name, or "" with *Why (empty when a link could
// not be tried there).
QString keepIn(const QString& folder, int fd, bool link, QString* why)
{
    why->clear();
    for (int n = 1; n <= 999; ++n) {
        const QString name = recoveryName(folder, n);
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink()) continue;
        AtomicSave save(name);
        save.keepExistingFile();
        const bool opened = link ? save.openOn(fd) : save.open() && save.writeFrom(fd);
        if (opened && save.commit()) return name;
        if (save.nameTaken()) continue;   // taken meanwhile: the next number
        *why = save.error();
        return QString();
    }
    *why = QStringLiteral("no free name");
    return QString();
}

// Written out at once, as a step of the work the program's end waits for:
// the deadline gives the write its whole period (a slow settings folder)
// and counts its end, so the next start finds the note.
void rememberRecovery(const QStringList& earlier, const QString& line)
{
    quitDeadlineProgress();
    SaveSetting(studiokeys::Recovered, (QStringList(earlier) << line).join(QLatin1Char('\n')));
    settings().sync();
    quitDeadlineProgress();
}

} // namespace

bool RecordStudio::recoverKeptRecording()
{
    if (!captureKept_) return false;
    // Nothing is written before this moment that the next start reads.
    QStringList earlier = GetSetting(studiokeys::Recovered).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList folders = recoveryFolders();
    const int fd = mciCaptureRecordingFile(capture::Alias);
    QStringList refusals;
    QString kept;
    QString left;   // the scratch file's own name, while the copy is made
    if (fd < 0) {
        refusals << QStringLiteral("the recording could not be read back");
    } else {
        // First where the scratch file itself can take a name: no copy, no time.
        QString why;
        for (const QString& folder : folders) {
            kept = keepIn(folder, fd, true, &why);
            if (!kept.isEmpty()) break;
            if (!why.isEmpty()) refusals << folder + QStringLiteral(": ") + why;
        }
        if (kept.isEmpty()) {
            // The scratch file named where it lies, and remembered, before
            // a copy that may take long: whatever ends the program while it
            // is made, the next start finds the recording.
            const QString scratchFolder = folderOfOpenFile(fd);
            if (!scratchFolder.isEmpty()) left = keepIn(scratchFolder, fd, true, &why);
            rememberRecovery(earlier, left.isEmpty()
                                          ? LostTag + QLatin1Char('\t')
                                                + QStringLiteral("the program was ended while it was copied to %1")
                                                      .arg(folders.join(QStringLiteral(", ")))
                                          : LeftTag + QLatin1Char('\t')
                                                + QStringLiteral("the program was ended while it was copied to %1")
                                                      .arg(folders.join(QStringLiteral(", ")))
                                                + QLatin1Char('\t') + left);
            refusals.clear();
            for (const QString& folder : folders) {
                sayAndLog(QStringLiteral("Keeping the recording in ") + folder + QStringLiteral("..."));
                kept = keepIn(folder, fd, false, &why);
                if (!kept.isEmpty()) break;
                refusals << folder + QStringLiteral(": ") + why;
            }
        }
        ::close(fd);
    }
    if (!kept.isEmpty()) {
        if (!left.isEmpty()) QFile::remove(left);
        recWav_ = kept;
        recMp3_ = ChangeExtension(kept, QStringLiteral("mp3"));
        sayAndLog(QStringLiteral("The recording that could not be saved was kept as ") + kept);
        qWarning("Melvora: the recording that could not be saved was kept as %s", qPrintable(kept));
        // Told at the next start; written out now, before anything of the
        // end can hang.
        rememberRecovery(earlier, kept);
        Text6->setText(kept);
        InputPath->setText(kept);
        OutPutPath->setText(recMp3_);
        releaseCapture();
        return true;
    }
    const QString why = refusals.join(QStringLiteral("; "));
    if (!left.isEmpty()) {
        rememberRecovery(earlier, LeftTag + QLatin1Char('\t') + why + QLatin1Char('\t') + left);
        sayAndLog(QStringLiteral("The recording could be kept only as ") + left + QStringLiteral(" (") + why
                  + QStringLiteral(")"));
        qWarning("Melvora: the recording that could not be saved could be kept only as %s (%s)", qPrintable(left),
                 qPrintable(why));
    } else {
        rememberRecovery(earlier, LostTag + QLatin1Char('\t') + why);
        sayAndLog(QStringLiteral("The recording could not be kept: ") + why);
        qWarning("Melvora: the recording that could not be saved could not be kept: %s", qPrintable(why));
    }
    return false;
}

namespace {

// A take's audio a killed save left under its temporary name, named where it
// lies as a recovered recording (never over a file): the name, or "".
QString nameCutTake(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    for (int n = 1; n <= 999; ++n) {
        const QString name = recoveryName(folder, n);
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink()) continue;
        if (QFile::rename(file, name)) return name;
        if (!QFileInfo::exists(file)) return QString();
    }
    return QString();
}

} // namespace

void keepCutTakesAndSweep()
{
    QStringList kept;
    RemoveStaleTemporaries([&kept](const QString& file) {
        const QString name = nameCutTake(file);
        if (name.isEmpty()) return false;
        qWarning("Melvora: a recording whose save was cut off was kept as %s", qPrintable(name));
        kept << name;
        return true;
    });
    QCoreApplication* app = QCoreApplication::instance();
    if (kept.isEmpty() || !app) return;
    QMetaObject::invokeMethod(
        app,
        [kept] {
            rememberRecovery(GetSetting(studiokeys::Recovered).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                             kept.join(QLatin1Char('\n')));
            tellRecoveredRecordings();
        },
        Qt::QueuedConnection);
}

void tellRecoveredRecordings()
{
    const QStringList lines = GetSetting(studiokeys::Recovered).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return;
    QStringList kept, told;
    bool lost = false;
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 3 && f[0] == LeftTag && QFileInfo::exists(f[2])) {
            lost = true;
            told << QStringLiteral("A recording that could not be saved could be kept only in the folder for "
                                   "temporary files, as:\n%1\n(%2)\nMove it where you want to keep it before the "
                                   "computer restarts: that folder may be emptied then.")
                        .arg(f[2], f[1]);
        } else if (f.size() == 3 && f[0] == LeftTag) {
            lost = true;
            told << QStringLiteral("A recording that could not be saved was left in the folder for temporary files "
                                   "as %1, and is no longer there (that folder is emptied when the computer "
                                   "restarts). It is lost.\n(%2)")
                        .arg(f[2], f[1]);
        } else if (f.size() == 2 && f[0] == LostTag) {
            lost = true;
            told << QStringLiteral("A recording that could not be saved was lost: %1.").arg(f[1]);
        } else {
            kept << line;
        }
    }
    if (!kept.isEmpty())
        told.prepend(QStringLiteral("A recording that could not be saved was kept as:\n%1\n"
                                    "Move it where you want to keep it.")
                         .arg(kept.join(QLatin1Char('\n'))));
    MsgBox(QStringLiteral("When the program last ended:\n\n") + told.join(QStringLiteral("\n\n")),
           lost ? vbExclamation : vbInformation);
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
