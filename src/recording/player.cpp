// The studio's player: opens the current file on the "MPEGVideo" device,
// shows its MPEG header, plays it with a half-second progress loop, pauses,
// stops, closes and saves it under another name; the window's normal and busy
// states and the capture device's close.
#include "recording/studio.h"

#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/mci.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/mididevice.h"
#include "song/playback.h"
#include "song/songstate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace melvora {

// ------------------------------------------------------------- displays

QString playerTimeText(double seconds)
{
    // Minutes come from the rounded total and seconds from the remainder, so that 60 never shows
    // in the seconds place. 125.4 gives 2 minutes and 5.4 left, shown as "02:05"; 59.7 rounds to
    // 60, gives 1 minute and -0.3 left, shown as "01:00".
    const long long minutes = static_cast<long long>(roundHalfEven(seconds)) / 60;
    long long secs = static_cast<long long>(roundHalfEven(seconds - 60.0 * static_cast<double>(minutes)));
    // A time of -1 gives 0 minutes and -1 seconds; it is shown as "00:00".
    if (secs == -1) secs = 0;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
}

QString playerPercentText(double fraction)
{
    return studioPercentText(fraction);
}

namespace {
// The size of an ID3v2 tag at the start of `head` (10 bytes or more), header
// and footer included; 0 when there is none, -1 for a damaged tag header.
qint64 id3TagSize(const QByteArray& head)
{
    // Fewer than ten bytes cannot hold a tag header, so a very short file counts as having no tag.
    if (head.size() < 10 || !head.startsWith("ID3")) return 0;
    const auto b = [&](int i) { return static_cast<unsigned char>(head[i]); };
    // The four size bytes carry seven bits each and their top bit must be clear; one that is set
    // marks the header as damaged.
    if ((b(6) | b(7) | b(8) | b(9)) & 0x80) return -1;
    // Seven bits per byte, with the ten header bytes added: size bytes 0, 0, 2, 1 give 2 * 128 + 1
    // = 257, so the tag takes 267 bytes.
    qint64 size = 10 + ((qint64(b(6)) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
    if (b(5) & 0x10) size += 10;   // footer
    return size;
}

// The channel mode of a frame header that carries one channel (stereo,
// joint stereo and dual channel are 0 to 2).
constexpr int FrameModeMono = 3;

// Decodes the bit fields of one frame header. The bytes FF FB 90 00 give bitrate index 9, rate
// index 0 and mode 0, which become "128", "44" and "stereo". Whatever is refused returns empty
// labels with `valid` unset.
MpegHeaderLabels labelsFromFrameHeader(const QByteArray& four)
{
    MpegHeaderLabels out;
    if (four.size() < 4) return out;
    const auto h = [&](int i) { return static_cast<unsigned char>(four[i]); };
    // A frame starts with eleven set bits: the whole first byte and the top three of the second.
    if (h(0) != 0xFF || (h(1) & 0xE0) != 0xE0) return out;   // no frame sync
    const int version = (h(1) >> 3) & 3, layer = (h(1) >> 1) & 3;
    const int bitrateIndex = h(2) >> 4, rateIndex = (h(2) >> 2) & 3, mode = h(3) >> 6;
    // These are reserved or forbidden values. The test also guards the tables below: bitrate index
    // 15 and rate index 3 would read past their ends.
    if (version == 1 || layer == 0 || bitrateIndex == 15 || rateIndex == 3) return out;
    static const char* rates[3] = {"44", "48", "32"};
    static const int kbits[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    out.valid = true;
    out.khz = QString::fromLatin1(rates[rateIndex]);
    out.bitrate = QString::number(kbits[bitrateIndex]);
    out.mode = mode == FrameModeMono ? QStringLiteral("mono") : QStringLiteral("stereo");
    return out;
}
} // namespace

// Looks only at the spot right after the tag and does not search further for a frame. The file
// must be seekable.
MpegHeaderLabels readMpegHeaderLabels(QIODevice& file)
{
    const qint64 tag = id3TagSize(file.read(10));
    // With no tag the size is 0 and the seek goes back over the ten bytes just read. A damaged tag
    // gives empty labels, since the start of the audio is then unknown.
    if (tag < 0 || !file.seek(tag)) return {};
    return labelsFromFrameHeader(file.read(4));
}

// The opening call reports its result as text, so the reason is found by comparing with the text
// of each known error code. An unknown reason gets the general message at the end.
QString openRefusal(const QString& FileName, const QString& result)
{
    const auto is = [&](MCIERROR code) { return result == mciGetErrorString(code); };
    if (is(MCIERR_FILE_TOO_LARGE))
        return QStringLiteral("Error: Can't open this file: it is larger than %1 MB. Try another file.")
            .arg(MaxMidiFileBytes >> 20);
    if (is(MCIERR_FILE_DAMAGED)) return QStringLiteral("Error: Can't open this file: it is damaged. Try another file.");
    if (is(MCIERR_INVALID_FILE)) {
        // The extension only chooses the wording: a .mid or .midi name is told that it is not a
        // MIDI file, other names get the list of playable types.
        const QString suffix = QFileInfo(FileName).suffix().toLower();
        if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi"))
            return QStringLiteral("Error: Can't open this file: it is not a MIDI file. Try another file.");
        return QStringLiteral("Error: Can't open this file: it is not a WAV, MP3 or MIDI file. Try another file.");
    }
    return QStringLiteral("Error: Can't open this file. Try another file.");
}

// The labels are written even when the file cannot be read, so the values of the file before it do
// not stay on view.
void RecordStudio::ReadMpegHeader(const QString& FileName)
{
    QFile f;
    MpegHeaderLabels labels;
    if (OpenRegularFile(f, FileName)) labels = readMpegHeaderLabels(f);
    lblKhz->setText(labels.khz);
    lblbitrate->setText(labels.bitrate);
    lblmode->setText(labels.mode);
}

// ------------------------------------------------------------- commands

void RecordStudio::Cmd2_Click(int Index)
{
    switch (Index) {
    case 1: Command2_Click(); break;
    case 2:
        // A new start is not paused; a flag left from the last file would make the next pause
        // click resume instead.
        IsPaused = false;
        PlayMidiThroughMci();
        break;
    case 3: TogglePause(); break;
    case 4:
        // Stop goes before close, because stopping addresses the device by its alias, which
        // closing gives up.
        StopMP3();
        CloseMP3();
        break;
    case 5:
        // A recording that is still kept has its own way of being saved; otherwise the file named
        // in Text6 is moved.
        if (captureKept_) SaveKeptRecordingAs();
        else RenameFile2(Text6->text());
        break;
    default: break;
    }
}

// Despite its name it takes every file type the player knows. Songs with the .sng extension go to
// the composer's own playback, the rest through OpenMP3 and PlayMP3.
void RecordStudio::PlayMidiThroughMci()
{
    playerPlayed_ = false;
    // The MIDI output is given up before anything is played; the .sng branch opens it again for
    // the composer.
    CloseMidiOut();
    const QString name = Text6->text().trimmed();
    if (name.isEmpty()) return;
    const QString shortName = GetShortPathName(name);
    if (shortName.isEmpty() || !FileCanOpen(shortName)) return;
    Picture5->show();
    if (shortName.toLower().endsWith(QLatin1String(".sng"))) {
        midiOutOpen(&hMidiOut, 0);
        playerPlayed_ = true;   // the composer's song plays it
        form1().PlayAndStop_Click(0);
        return;
    }
    if (OpenMP3(shortName, PlayerAlias)) PlayMP3();
}

void RecordStudio::TogglePause()
{
    if (!IsPaused) {
        PauseMP3();
        IsPaused = true;
    } else {
        ResumeMP3();
        IsPaused = false;
        Picture5->show();
    }
}

// Opens the file under the alias and collects what the progress loop needs: the frame rate and the
// length in frames. It doesn't start playing; on failure the message is set and the caller must
// not go on to PlayMP3.
bool RecordStudio::OpenMP3(const QString& FileName, const QString& Alias)
{
    // The device takes its window as a number, so the address of the picMP3 widget is passed as an
    // integer.
    const QString r = MciOpen(static_cast<qint64>(reinterpret_cast<quintptr>(picMP3)), Alias, FileName,
                              QStringLiteral("MPEGVideo"));
    const bool ok = r == QLatin1String("Success");
    if (!ok) {
        say(openRefusal(FileName, r));
    } else {
        ReadMpegHeader(FileName);
        const int32_t rate = MciFrameRate(Alias);
        // A rate of zero or less is not taken over: MusicFrameRate is the divisor for the elapsed
        // time.
        if (rate > 0) MusicFrameRate = rate;
        MusicLength = MciLengthFrames(Alias);
        say(QStringLiteral("File Opened"));
    }
    logLine(erboxText());
    return ok;
}

// Does not return while the file plays: the loop polls the device about every half second until
// the end, a stop request, a negative position or the closing of the window. The file must already
// be open under PlayerAlias.
void RecordStudio::PlayMP3()
{
    setL2Width(1);
    Status->clear();
    if (MciPlay(PlayerAlias, QStringLiteral("0"), QStringLiteral("0")) != QLatin1String("Success")) {
        say(QStringLiteral("Error: Can't play this file. Try another file."));
        logLine(erboxText());
        return;
    }
    MusicStopped = false;
    playerPlayed_ = true;
    say(QStringLiteral("Playing"));
    Picture5->show();
    // Cleared before the loop, since a request left from earlier playing would end it on the first
    // pass.
    StopPlayback = false;
    logLine(erboxText());

    // The wait in the loop can outlast the window; the QPointer turns null when the window is
    // destroyed, which `this` would not show.
    QPointer<RecordStudio> self(this);
    playLoopRunning_ = true;
    for (;;) {
        int32_t length = 0;
        // The end is handled like the stop command: the displays are reset, the device is stopped
        // and closed, and CloseMP3 enables the recording controls again.
        if (MciAtEnd(PlayerAlias, length)) {
            setL2Width(1);
            Status->clear();
            StopMP3();
            CloseMP3();
            playLoopRunning_ = false;
            return;
        }
        if (StopPlayback) {
            say(QStringLiteral("Cancelled"));
            playLoopRunning_ = false;
            return;
        }
        const int32_t position = MciPosition(PlayerAlias);
        // A negative value is no position, so the loop ends before it reaches the displays.
        if (position < 0) break;
        MusicPosition = position;
        // The share played drives both the percentage and the bar: frame 300 of 1200 gives 0.25,
        // and with a P2 width of 200 the bar is 50 wide. An unknown length counts as 0 and avoids
        // a division by zero.
        const double fraction = MusicLength > 0 ? static_cast<double>(MusicPosition) / MusicLength : 0.0;
        Status->setText(playerPercentText(fraction));
        // Frames divided by frames per second: 300 at a rate of 30 is 10 seconds, shown as
        // "00:10".
        MusicSeconds = MusicFrameRate > 0 ? static_cast<double>(MusicPosition) / MusicFrameRate : 0.0;
        setL2Width(static_cast<int>(fraction * P2Width()));
        lblTime->setText(playerTimeText(MusicSeconds));
        if (MusicSeconds < 0) Status->clear();
        WaitSeconds(0.5);
        // Must come right after the wait. `self` is tested first, because `unloading_` is itself a
        // member and can't be read once the window is gone.
        if (!self || unloading_) return;
    }
    playLoopRunning_ = false;
    logTimed(erboxText(), true);
}

// When the device refuses to pause, the message says "Playing", since the music goes on.
void RecordStudio::PauseMP3()
{
    say(MciPause(PlayerAlias) == QLatin1String("Success") ? QStringLiteral("Paused") : QStringLiteral("Playing"));
}

// A refusal leaves the earlier message standing.
void RecordStudio::ResumeMP3()
{
    if (MciResume(PlayerAlias) == QLatin1String("Success")) say(QStringLiteral("Playing"));
}

// Resets the displays before asking the device, so they are cleared even when nothing was playing.
// The alias stays open; CloseMP3 gives it up.
void RecordStudio::StopMP3()
{
    setL2Width(1);
    Status->clear();
    lblbitrate->clear();
    lblKhz->clear();
    lblmode->clear();
    lblTime->setText(QStringLiteral(":"));
    if (MciStop(PlayerAlias) == QLatin1String("Success")) {
        MusicStopped = true;
        say(QStringLiteral("Music Stopped"));
    } else {
        say(QStringLiteral("Music File was previously stopped."));
    }
    logTimed(erboxText(), true);
}

// The recording controls are enabled whatever the device answers, so a second close does no harm
// and cannot leave the window in its busy state.
void RecordStudio::CloseMP3()
{
    say(MciClose(PlayerAlias) == QLatin1String("Success") ? QStringLiteral("Music File closed.")
                                                          : QStringLiteral("Music File was previously closed."));
    logTimed(erboxText(), true);
    EnableRecording();
}

// ------------------------------------------------------------- save as

namespace {
// Moves `from` to `to`. An existing `to` is set aside first and put back when
// the move fails, so it is replaced only by a move that succeeded.
bool moveReplacing(const QString& from, const QString& to)
{
    const QFileInfo target(to);
    // exists() follows links and is false for one whose target is gone. The link test sends such a
    // name on to the next check, where it is refused instead of being treated as free.
    if (!target.exists() && !target.isSymLink()) return QFile::rename(from, to);
    if (!target.isFile()) return false;   // never a folder or anything but a file
    const QString aside = to + QStringLiteral(".melvora-old");
    // QFile::rename does not overwrite, so a leftover of the same name would block setting the
    // target aside.
    QFile::remove(aside);
    if (!QFile::rename(to, aside)) return false;
    if (QFile::rename(from, to)) {
        QFile::remove(aside);
        return true;
    }
    // The move failed, so the old file gets its name back and the caller reports the failure.
    QFile::rename(aside, to);
    return false;
}
} // namespace

// Moves the file rather than copying it: after a success the old name is gone, and the boxes that
// held it must be changed.
void RecordStudio::RenameFile2(const QString& FileName)
{
    const QString name = GetShortPathName(FileName.trimmed());
    Text6->setText(name);
    if (name.isEmpty() || !FileCanOpen(name)) {
        say(QStringLiteral("Invalid source file"));
        return;
    }
    // The file keeps its type: the dialog's one rule adds the type's
    // extension to a name typed without it.
    const QString suffix = QFileInfo(name).suffix().toLower();
    // Any other extension gets a filter built from itself: "flac" gives "FLAC (*.flac)|*.flac". A
    // name without an extension leaves the filter empty.
    QString filter;
    if (suffix == QLatin1String("wav")) filter = QStringLiteral("Wave Audio (*.wav)|*.wav");
    else if (suffix == QLatin1String("mid")) filter = QStringLiteral("MIDI (*.mid)|*.mid");
    else if (suffix == QLatin1String("mp3")) filter = QStringLiteral("MP3 (*.mp3)|*.mp3");
    else if (suffix == QLatin1String("sng")) filter = QStringLiteral("SNG (*.sng)|*.sng");
    else if (!suffix.isEmpty()) filter = QStringLiteral("%1 (*.%2)|*.%2").arg(suffix.toUpper(), suffix);
    const QString chosen = StripNull(clsDialog().SaveDialog1(this, filter, QStringLiteral("Save As"), name,
                                                             SplitFilePath(name)));
    if (chosen.isEmpty()) {
        say(QStringLiteral("Cancelled"));
        return;
    }
    const QFileInfo source(name), target(chosen);
    // Canonical paths resolve links and different spellings. Without this test moveReplacing would
    // set the source itself aside as the old target and then find nothing to move.
    if (target.exists() && target.canonicalFilePath() == source.canonicalFilePath()) {
        say(QStringLiteral("Can't rename as ") + SplitFilePath(chosen));
        return;
    }
    // A name that differs only in letter case is not carried out: it counts as cancelled when a
    // file opens under it, and the next test drops it without a message when none does.
    if (FileCanOpen(chosen) && chosen.compare(name, Qt::CaseInsensitive) == 0) {
        say(QStringLiteral("Cancelled"));
        return;
    }
    if (chosen.compare(name, Qt::CaseInsensitive) == 0) return;
    // Five characters is the length of the shortest usual name, such as "a.mp3".
    if (!chosen.contains(QLatin1Char('.')) || chosen.size() < 5) {
        say(QStringLiteral("Can't rename as ") + SplitFilePath(chosen));
        return;
    }
    if (!moveReplacing(name, chosen)) {
        say(QStringLiteral("Could not save ") + SplitFilePath(name) + QStringLiteral(" as ") + SplitFilePath(chosen));
        logTimed(erboxText());
        return;
    }
    DoEvents();
    Text6->setText(GetShortPathName(chosen));
    // The boxes of the last recording and encoding follow a file that moved.
    const QString moved = QFileInfo(name).absoluteFilePath();
    // The old path is compared in its absolute form, which Qt works out without the file being
    // there; a canonical path would be empty after the move. A box that names another file is left
    // alone.
    for (QLineEdit* box : {InputPath, OutPutPath}) {
        const QString held = box->text().trimmed();
        if (!held.isEmpty() && QFileInfo(held).absoluteFilePath() == moved) box->setText(GetShortPathName(chosen));
    }
    say(SplitFilePath(name) + QStringLiteral(" has been saved as ") + SplitFilePath(chosen));
}

// ------------------------------------------------------------- normal and busy

void RecordStudio::setActionEnabled(int i, bool on)
{
    // The label is greyed by hand along with its button, as its colour comes from a style sheet.
    PicBtn[static_cast<size_t>(i)]->setEnabled(on);
    Label1[static_cast<size_t>(i)]->setStyleSheet(on ? QStringLiteral("QLabel{color:black;}")
                                                     : QStringLiteral("QLabel{color:rgb(128,128,128);}"));
}

// The counterpart of DisableRecording. It may be called repeatedly, since it sets fixed states and
// counts nothing.
void RecordStudio::EnableRecording()
{
    for (int i = 0; i <= 5; ++i) setActionEnabled(i, true);
    for (int i = 1; i <= 3; ++i) {
        Lmnu[static_cast<size_t>(i)]->setEnabled(true);
        Lmnu[static_cast<size_t>(i)]->setStyleSheet(QStringLiteral("QLabel{color:black;}"));
    }
    for (QWidget* w : {Picture4, Picture6, Picture7}) w->setEnabled(true);
}

void RecordStudio::DisableRecording()
{
    // Action 1 is left out and keeps its state while the window is busy; EnableRecording covers
    // all six.
    for (int i : {0, 2, 3, 4, 5}) setActionEnabled(i, false);
    for (int i = 1; i <= 3; ++i) {
        Lmnu[static_cast<size_t>(i)]->setEnabled(false);
        Lmnu[static_cast<size_t>(i)]->setStyleSheet(QStringLiteral("QLabel{color:rgb(128,128,128);}"));
    }
    for (QWidget* w : {Picture4, Picture6, Picture7}) w->setEnabled(false);
}

// Only the message tells how it went; the caller gets no result.
void RecordStudio::CloseCap()
{
    say(MciCloseCapture() == QLatin1String("Success")
            ? QStringLiteral("Closed")
            : QStringLiteral("Error: Can't close recording device. Try restarting Melvora"));
}

// ------------------------------------------------------------- progress (song playback)

int RecordStudio::P2Width()
{
    return P2->width();
}

void RecordStudio::setL2Width(int width)
{
    // Keeps the bar inside P2 with two pixels to spare: at a P2 width of 200, a full 200 becomes
    // 198. The lower limit is applied last, so the width is at least 1 even when P2 is narrower
    // than that.
    L2->resize(std::max(1, std::min(width, P2->width() - 2)), L2->height());
}

void RecordStudio::setStatus(const QString& caption)
{
    Status->setText(caption);
}

} // namespace melvora
