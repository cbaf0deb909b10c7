/*
 * Runs one command that both starts and stops an MP3 encoding, the automatic encoding after a
 * take, and the record of which WAV files the studio made itself. Command20_Click checks the
 * source, then ChooseMP3AndEncode settles the target name and EncodeWavToMP3 builds the job and
 * turns its outcome into a message. The button's caption is the state that tells a start from a
 * stop, and the shared flag EncodeCancel carries the stop to the running job. A source WAV is
 * deleted only after a finished encoding, with the box ticked and the path in the record.
 */
#include "recording/mp3encoding.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "platform/quitsignals.h"
#include "song/fileutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace melvora {

namespace {
// The set lives in memory as long as the process, so a take from an earlier run no longer counts
// as the studio's own and is not deleted.
QSet<QString>& recorded()
{
    static QSet<QString> s;
    return s;
}
// Relative and absolute spellings of one file must give the same entry, otherwise a lookup would
// miss a take noted under the other spelling.
QString key(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The command's last step: the window back in its idle state.
void endCommand(EncodeStudio& s)
{
    s.setText(StudioText::Label8, QString());
    s.setText(StudioText::Status, QString());
    s.setText(StudioText::Command20, EncodeFileCaption);
    s.EnableRecording();
}

// Reads only the header, so a file merely named .wav is turned down before the encoder is asked
// for.
bool isPcmWave(const QString& path)
{
    // Never a pipe or a device: the check must not wait on what it reads.
    QFile f;
    if (!OpenRegularFile(f, path)) return false;
    PcmWavInfo info;
    return readPcmWavHeader(f, info);
}
} // namespace

void noteStudioRecording(const QString& wavFile) { recorded().insert(key(wavFile)); }
bool isStudioRecording(const QString& wavFile) { return recorded().contains(key(wavFile)); }
void resetStudioRecordings() { recorded().clear(); }

// While an encoding runs, a second click enters here again and takes the stop branch; the first
// call is still inside ChooseMP3AndEncode and does its own clean-up when the job returns.
void Command20_Click(EncodeStudio& s)
{
    if (s.text(StudioText::Command20) == StopEncodingCaption) {
        EncodeCancel = true;
        s.setText(StudioText::Command20, EncodeFileCaption);
        endCommand(s);
        return;
    }
    // Clears what an earlier stop or a finished command left behind; the job's cancelled callback
    // would otherwise answer true from the start.
    EncodeCancel = false;
    QString source = s.text(StudioText::Text6).trimmed();
    if (source.isEmpty()) {
        endCommand(s);
        return;
    }
    // Our paths need no short form; an existing file is named absolutely.
    if (QFileInfo::exists(source)) source = QFileInfo(source).absoluteFilePath();
    s.setText(StudioText::Text6, source);
    s.setText(StudioText::InputPath, source);
    // Another extension ends the command without a message; the header check below covers files
    // that have the right name but the wrong content.
    if (!source.toLower().endsWith(QLatin1String(".wav"))) {
        endCommand(s);
        return;
    }
    if (!isPcmWave(source)) {
        s.setText(StudioText::Erbox, NotAWaveMessage);
    } else if (!mp3Library().available()) {
        s.setText(StudioText::Erbox, QStringLiteral("Encoding library \"%1\" is not found...can't encode.")
                                         .arg(mp3Library().name()));
    } else {
        s.setText(StudioText::Label8, QStringLiteral("Encoding"));
        s.setText(StudioText::Erbox, QStringLiteral("Encoding in progress"));
        // The order matters: the stop button is enabled after the general disabling, so it stays
        // usable whatever that call switched off.
        s.DisableRecording();
        s.setText(StudioText::Command20, StopEncodingCaption);
        s.setCommand20Enabled(true);
        s.setCmdStopRecordingEnabled(false);

        // An empty result means the name choice was cancelled. It compares unequal to Finished, so
        // it takes the same path as a failed encoding and the source name goes back into Text6.
        const std::optional<Mp3Outcome> outcome = ChooseMP3AndEncode(s, source);

        // The source WAV goes only when a complete MP3 exists, and only when
        // the studio recorded it.
        if (outcome == Mp3Outcome::Finished) {
            // OutPutPath is read back rather than derived from the source, because the user may
            // have chosen another name in the save dialog.
            s.setText(StudioText::Text6, s.text(StudioText::OutPutPath));
            if (s.Check3Value() && isStudioRecording(source) && FileCanOpen(source)) {
                try {
                    p_DestroyFile(source);
                    // Reached only when the deletion did not throw. A later file of the same name
                    // that the studio did not record is then not taken for its own.
                    recorded().remove(key(source));
                } catch (const FileOpError&) {
                    // The WAV stays; the MP3 is complete either way.
                }
            }
        } else {
            s.setText(StudioText::Text6, source);
        }
    }
    // Set between encodings too: a job starts only after this flag has been cleared.
    EncodeCancel = true;
    s.setText(StudioText::Command20, EncodeFileCaption);
    endCommand(s);
}

void AutoEncode(EncodeStudio& s)
{
    // The idle caption shows that no encoding is running; without this test the click below would
    // take the stop branch.
    if (s.Check2Value() && s.text(StudioText::Command20) == EncodeFileCaption) {
        s.DisableRecording();
        s.setText(StudioText::Erbox, QString());
        WaitSeconds(2.0);
        // A program that is ending leaves the take as it is: no encoding starts.
        if (!quitSignalled()) {
            s.setText(StudioText::Label8, QStringLiteral("Encoding"));
            DoEvents();
            // DoEvents may have handled a quit in the meantime, so the signal is asked for a
            // second time right before the start.
            if (!quitSignalled()) Command20_Click(s);
        }
    }
    // Also runs when nothing was encoded, so the recording controls come back after every take.
    endCommand(s);
}

std::optional<Mp3Outcome> ChooseMP3AndEncode(EncodeStudio& s, const QString& WavFile)
{
    // The first proposal sits beside the source: "take.wav" gives "take.mp3". If no such file can
    // be opened, it is used without a question and `replace` stays false.
    QString mp3 = ChangeExtension(WavFile, QStringLiteral("mp3"));
    s.setText(StudioText::OutPutPath, mp3);
    bool replace = false;
    if (FileCanOpen(mp3)) {
        const int answer = MsgBox(mp3 + QStringLiteral(" already exists. Do you want to replace the file?"),
                                  vbYesNo | vbQuestion);
        if (answer == vbYes) {
            // Replaced when the new file is complete, not deleted beforehand.
            replace = true;
        } else {
            QString start = QFileInfo(WavFile).absolutePath();
            if (!start.endsWith(QLatin1Char('/'))) start += QLatin1Char('/');
            clsDialog dlg;
            // The dialog adds ".mp3" to a name typed without it.
            const QString chosen = StripNull(dlg.SaveDialog1(s.dialogOwner(), QStringLiteral("MP3 (*.mp3)|*.mp3"),
                                                             QStringLiteral("Save As"), start,
                                                             QStringLiteral("audio.mp3")));
            if (chosen.isEmpty()) {
                s.setText(StudioText::Erbox, QStringLiteral("Encoding Cancelled "));
                s.setText(StudioText::Text6, WavFile);
                // Text6 and the message are already set here; the empty result tells the caller
                // that no job was started.
                return std::nullopt;
            }
            mp3 = chosen;
            s.setText(StudioText::OutPutPath, mp3);
            // The save dialog asked before it returned an existing name.
            replace = true;
        }
    }
    s.bringToFront();
    DoEvents();
    return EncodeWavToMP3(s, mp3, WavFile, replace);
}

Mp3Outcome EncodeWavToMP3(EncodeStudio& s, const QString& Mp3File, const QString& WavFile, bool replace)
{
    const QString wav = WavFile.trimmed();
    // Checked again because this function can be called without Command20_Click and its header
    // test.
    if (!FileCanOpen(wav)) {
        s.setText(StudioText::Erbox, QStringLiteral("Source File not found..."));
        endCommand(s);
        return Mp3Outcome::NotWave;
    }
    EncodeCancel = false;
    const int quality = s.Combo3Index();
    // A negative preset means that no usable quality is chosen, for example index -1, and nothing
    // is written.
    if (mp3QualityPreset(quality) < 0) {
        MsgBox(QStringLiteral("You didn't select quality..."), vbOKOnly);
        return Mp3Outcome::NotStarted;
    }
    if (s.text(StudioText::Combo4).isEmpty()) MsgBox(QStringLiteral("You didn't select Bitrate..."), vbOKOnly);

    Mp3Job job;
    job.wavFile = wav;
    job.mp3File = Mp3File;
    job.config = mp3ConfigFor(s.text(StudioText::cbxFormat), quality, s.text(StudioText::Combo4));
    job.replaceExisting = replace;
    // A quit signal ends the encoding, and nothing of it is left.
    job.cancelled = [] { return EncodeCancel || quitSignalled(); };
    // Tells the two ways of cancelling apart: a quit answers true here, while a click on the stop
    // button alone answers false.
    job.keepNothingWhenCancelled = [] { return quitSignalled(); };
    job.progress = [&s](const QString& p) { s.setText(StudioText::Status, p); };
    QString error;
    // The job holds only a pointer, so `error` must outlive the call; its text is shown when
    // writing fails.
    job.error = &error;
    const Mp3Outcome outcome = encodeWavToMp3File(job);

    const QString name = s.text(StudioText::Text6);
    switch (outcome) {
    case Mp3Outcome::Finished:
        s.setText(StudioText::Erbox, QStringLiteral("Finished Encoding ") + name);
        break;
    case Mp3Outcome::Stopped:
        s.setText(StudioText::Erbox, QStringLiteral("Encoding Stopped ") + name);
        break;
    case Mp3Outcome::NotWave:
        s.setText(StudioText::Erbox, NotAWaveMessage);
        break;
    case Mp3Outcome::Mp3Exists:
        // The name in the way is the MP3's, so this message names the target and not the source
        // held in Text6.
        s.setText(StudioText::Erbox, QStringLiteral("Encoding Cancelled ") + Mp3File);
        break;
    case Mp3Outcome::WriteFailed:
        s.setText(StudioText::Erbox, QStringLiteral("Encoding Failed ") + name);
        MsgBox(QStringLiteral("The MP3 file could not be saved to \"%1\".\n%2\nThe file on disk was not changed.")
                   .arg(Mp3File, error),
               vbExclamation);
        break;
    case Mp3Outcome::LibraryFailed:
    case Mp3Outcome::NotStarted:
        s.setText(StudioText::Erbox, QStringLiteral("Encoding Failed ") + name);
        break;
    }
    return outcome;
}

} // namespace melvora
