// The composer's file commands: Save As, Open, the demo-song reader and the
// one-channel undo snapshot.
#include "song/filecommands.h"

#include "platform/atomicsave.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/msgbox.h"
#include "song/composer.h"
#include "song/demomedia.h"
#include "song/fileutil.h"
#include "song/setupvalues.h"
#include "song/songfile.h"
#include "song/songstate.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace melvora {

namespace {

const QByteArray CRLF("\r\n");

// A whole-number value of a list item: the number the text begins with
// (0 when none), rounded half to even; nullopt when it does not fit 16 bits.
std::optional<int16_t> listValue(QStringView item)
{
    return toInt16(Val(item));
}

// The number a measure control's text begins with, as the song file writes it.
QString measureText(const QString& text)
{
    const double v = Val(text);
    if (!std::isfinite(v)) return QStringLiteral("0");
    if (v == std::floor(v) && std::abs(v) < 1e15) return QString::number(static_cast<long long>(v));
    return QString::number(v, 'g', 15);
}

// Lines of a text file with CR LF or LF ends; nullopt, with the reason in
// `error`, when it cannot be read. Only a regular file no larger than a song
// file may be is read.
std::optional<QStringList> readLines(const QString& path, QString* error)
{
    const auto bytes = ReadRegularFile(path, SongFile::MaxFileSize, error);
    if (!bytes) return std::nullopt;
    const QByteArray& all = *bytes;
    QStringList lines = QString::fromLatin1(all).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return lines;
}

// Identity of a file on disk, to tell whether a save replaced it.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    long long size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path)
{
    FileStamp s;
    struct stat st {};
    const QByteArray p = QFile::encodeName(path);
    if (::stat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.exists = true;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

} // namespace

void appendSongListLine(QByteArray& out, const SongArray& a, int c, long i0, long i1)
{
    i0 = std::max<long>(i0, 0);
    i1 = std::min<long>(i1, a.lastStep());
    if (i1 < i0) return;
    // At most "-32768," per value; the buffer is cut to what was written.
    const qsizetype start = out.size();
    out.resize(start + static_cast<qsizetype>(i1 - i0 + 1) * 7);
    char* const begin = out.data() + start;
    char* p = begin;
    const int16_t* row = a.row(c);
    for (long i = i0; i <= i1; ++i) {
        const int16_t v = row ? row[i] : a.get(c, i);
        p = std::to_chars(p, p + 6, v).ptr;
        *p++ = ',';
    }
    out.resize(start + (p - begin) - 1);   // no comma after the last value
}

int readSongListLine(SongArray& a, int c, const QString& line, long first)
{
    // Counts the values that are notes (0 and up: a note on row 0 is a note).
    int notes = 0;
    if (line.isEmpty()) return 0;   // an empty line holds no values
    const auto items = QStringView(line).split(QLatin1Char(','));
    long k = first;
    for (const QStringView item : items) {
        if (const auto v = listValue(item)) {
            if (a.set(c, k, *v) && *v >= 0) ++notes;
        }
        ++k;
    }
    return notes;
}

QByteArray songKeyLines()
{
    SetupValues& s = frmsetupValues();
    QByteArray out;
    out += "Tempo=" + QByteArray::number(Tempo) + CRLF;
    out += "Notes per measure=" + measureText(s.TxBeats()).toLatin1() + CRLF;
    out += "Beats per measure=" + measureText(s.TxtMeter()).toLatin1() + CRLF;
    out += "Note Value=" + measureText(s.NoteX()).toLatin1() + CRLF;
    return out;
}

void applySongKeyLines(const QStringList& lines)
{
    SetupValues& s = frmsetupValues();
    int beats = 0, meter = 0, noteValue = 0;
    long count = 0;
    for (const QString& line : lines) {
        if (line.isEmpty() || ++count > long(NumNotes) + 1) break;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString valueText = eq >= 0 ? line.mid(eq + 1) : QString();
        const ParsedNumber n = parseNumber(valueText);
        const bool isNumber = n.hasNumber && n.wholeText;
        // As the song-file reader: a number that does not fit 16 bits changes nothing.
        std::optional<int16_t> whole;
        if (isNumber) whole = toInt16(n.value);
        auto measure = [&](void (SetupValues::*set)(const QString&), int& seen) {
            if (!isNumber) {
                (s.*set)(QStringLiteral("0"));
                seen = 0;
            } else if (whole) {
                (s.*set)(QString::number(*whole));
                seen = *whole;
            }
        };
        if (line.contains(QLatin1String("Notes per measure="))) measure(&SetupValues::setTxBeats, beats);
        if (line.contains(QLatin1String("Beats per measure="))) measure(&SetupValues::setTxtMeter, meter);
        if (line.contains(QLatin1String("Note Value="))) measure(&SetupValues::setNoteX, noteValue);
        if (line.contains(QLatin1String("Tempo=")) && whole) Tempo = *whole;
        if (beats >= 1 && meter >= 1 && noteValue >= 1) break;
    }
    s.keepSavedNotesPerMeasure(beats);
}

long undoLastStep(int c)
{
    const long start = SongLength > 0 ? long(SongLength) + 100 : long(NumNotes);
    if (start > NumNotes) return start;
    for (long s = start; s >= 0; --s)
        if (NoteArray.get(c, s) > -1) return s;
    return 0;
}

// ------------------------------------------------------------------ Save As

void Composer::mSaveAs_Click()
{
    // The changed mark is cleared only once the song file is really written,
    // so a cancelled or failed save still has the exit prompt ask. An empty song is
    // neither saved nor exported: there is nothing left to ask about.
    FindEndOfSong();
    if (SongLength < 1) {
        SongChanged = false;
        return;
    }
    SaveFolder = CurrentFileName;
    // A demo copied into this run's own folder is offered for saving in the
    // Songs folder: that folder goes with the run.
    if (IsDemoScratchPath(SaveFolder)) SaveFolder = joinPath(SongsFolder(), QFileInfo(SaveFolder).fileName());
    clsDialog dlg;
    const QString chosen = dlg.SaveDialog(view().dialogOwner(), QStringLiteral("Melvora Score(*.sng)|*.sng|Midi(*.mid)|*.mid"),
                                          QStringLiteral("Save music file"), SaveFolder);
    if (chosen.isEmpty()) return;
    view().setBusyPointer(true);
    // The dialog hands back the name with the chosen file type's extension,
    // asked about when that file exists.
    CurrentFileName = chosen.trimmed();
    const bool midi = SaveFilterFirst != SavedFilter::First;
    const QString target = CurrentFileName;
    const FileStamp before = stampOf(target);
    if (midi) {
        MidiFile();
    } else {
        view().bringToFront();
        DoEvents();
        SavePoliFile();
    }
    // Only the song file holds the song: an export leaves the changed mark
    // as it was, so Exit still offers to save the song itself.
    const FileStamp after = stampOf(target);
    if (!midi && after.exists && !(after == before)) SongChanged = false;
    view().setBusyPointer(false);
}

void Composer::Command34_Click()
{
    mSaveAs_Click();
}

// --------------------------------------------------------------------- Open

bool Composer::AskToSaveChanges()
{
    if (!SongChanged) return true;
    FindEndOfSong();
    if (SongLength < 1) return true;
    const int answer = MsgBox(QStringLiteral("Do you want to save your composition?"), vbYesNoCancel | vbQuestion);
    if (answer == vbCancel) return false;
    if (answer != vbYes) return true;
    mSaveAs_Click();
    // A cancelled or failed save keeps the song, and the command stops.
    return !SongChanged;
}

bool Composer::AskToSaveUserChanges()
{
    if (SongChanged.userChanges()) {
        FindEndOfSong();
        if (SongLength >= 1) {
            const int answer = MsgBox(QStringLiteral("Do you want to save your composition?"), vbYesNoCancel | vbQuestion);
            if (answer == vbCancel) return false;
            if (answer == vbYes) {
                mSaveAs_Click();
                if (SongChanged) return false;   // cancelled or failed: the song stays, the step stops
            }
        }
    }
    // Nothing of the user's is at stake any more: the song is saved, given
    // up, or holds only what a lesson made. The step's own commands (an Open
    // it shows) do not ask again.
    SongChanged = false;
    return true;
}

void Composer::Command33_Click()
{
    // Open cannot be undone: a changed song is offered for saving first.
    if (!AskToSaveChanges()) return;
    // The song's name changes only with the song: a cancelled Open, or a file
    // that is refused, leaves both as they were, so Save As never offers the
    // name of a file that was not read.
    OpenFolder = CurrentFileName;
    clsDialog dlg;
    const QString chosen = dlg.OpenDialog(view().dialogOwner(), QStringLiteral("Score Files (*.sng) |*.sng|"),
                                          QStringLiteral("Open Score File"), OpenFolder);
    // The path keeps its case: file names on this system are case-sensitive.
    const QString path = chosen.trimmed();
    if (path.isEmpty()) return;
    view().setBusyPointer(true);
    view().bringToFront();
    DoEvents();
    // The reader says why a path that is no readable song file is refused.
    if (OpenPoliFile(path)) {
        CurrentFileName = path;
        SongChanged = false;   // the song is what the file holds
    }
    view().setBusyPointer(false);
}

// ------------------------------------------------------------ Undo snapshot

QByteArray undoSnapshotText(int c, long L)
{
    QByteArray text;
    if (c < 0 || c >= SongChannels) return text;
    // Nine list lines of up to L + 2 values each, and a few short lines.
    text.reserve(static_cast<qsizetype>(9) * (std::max<long>(L, 0) + 2) * 7 + 256);
    const auto line = [&](const SongArray& a, int row, long i0, long i1) {
        appendSongListLine(text, a, row, i0, i1);
        text += CRLF;
    };
    line(NoteArray, c, 0, L);
    line(NoteInstArray, c, 0, L);
    text += QByteArray::number(form1().ChannelInstrument[c]) + CRLF;
    text += "Polyphonics" + CRLF;
    if (c < FirstPercussionChannel) line(PolyArray, c + 1, 0, L + 1);
    const std::pair<const char*, const SongArray*> effects[] = {
        {"Volume", &NoteVolArray}, {"Modulation_Change", &NoteModArray}, {"Pan_Change", &NotePanArray},
        {"Reverb_Change", &NoteReverbArray}, {"Chorus_Change", &NoteChorusArray}};
    for (const auto& [header, array] : effects) {
        text += QByteArray(header) + CRLF;
        line(*array, c, 1, L + 1);
    }
    text += songKeyLines();
    return text;
}

void Composer::SaveforUndo()
{
    // This snapshot is the newest now: an older edit snapshot is dropped.
    dropEditSnapshot();
    UndoFileName = joinPath(SongsFolder(), QStringLiteral("temp.sng"));
    const int c = ActiveChannel;
    if (c < 0 || c >= SongChannels) {
        // Channels above 12 are not kept in song files: nothing to undo.
        UndoChannel = -1;
        return;
    }
    // The song as it is now; the disk is the worker's (a song playing must
    // not wait on it). Written to a temporary file and renamed over the old
    // snapshot, so a snapshot is either complete or not there.
    if (!undoWrites_) undoWrites_ = std::make_unique<SaveQueue>();
    undoWriteError_.clear();
    undoWrites_->save(UndoFileName, undoSnapshotText(c, undoLastStep(c)));
    UndoChannel = static_cast<int16_t>(c);
}

void Composer::finishUndoSnapshot()
{
    if (!undoWrites_) return;
    QString error;
    if (undoWrites_->wait(&error)) return;
    UndoChannel = -1;
    undoWriteError_ = error;
}

void Composer::endUndoWrites()
{
    finishUndoSnapshot();
    undoWrites_.reset();
}

void Composer::OpenforUndo(const QString& /*FileName*/)
{
    // An editing command's snapshot, when it is the newest, is restored instead.
    if (restoreEditSnapshot()) return;
    finishUndoSnapshot();
    if (!undoWriteError_.isEmpty()) {
        // The snapshot this undo would restore was never written.
        MsgBox(QStringLiteral("The undo snapshot could not be saved, so there is nothing to undo.\n%1\n"
                              "The song was not changed.")
                   .arg(std::exchange(undoWriteError_, QString())),
               vbExclamation);
        return;
    }
    if (UndoChannel < 0 || UndoChannel >= SongChannels) return;
    const int c = UndoChannel;
    // Read the whole snapshot first: a snapshot that does not read leaves the
    // channel as it is.
    const QString path = UndoFileName.isEmpty() ? joinPath(SongsFolder(), QStringLiteral("temp.sng")) : UndoFileName;
    QString error;
    const auto read = readLines(path, &error);
    if (!read) {
        MsgBox(QStringLiteral("The undo snapshot \"%1\" could not be read.\n%2\nThe song was not changed.")
                   .arg(path, error),
               vbExclamation);
        return;
    }
    if (read->size() < 2) return;
    const QStringList& lines = *read;

    ClearThisArray();
    qsizetype next = 0;
    if (readSongListLine(NoteArray, c, lines[next++]) > 0) ChannelInUse[c] = vbTrue;
    readSongListLine(NoteInstArray, c, lines[next++]);
    if (c >= FirstPercussionChannel) {
        for (long s = 0; s <= NoteInstArray.lastStep(); ++s)
            if (NoteInstArray.get(c, s) >= 1) { view().setBeatboxHeight(36); break; }
    }
    if (next >= lines.size()) {
        ChannelInstrument[c] = NoteInstArray.get(c, 0);
    } else if (const auto v = listValue(lines[next++])) {
        ChannelInstrument[c] = *v;
    }
    if (next < lines.size()) {
        ++next;   // "Polyphonics"
        if (next < lines.size() && c < FirstPercussionChannel) readSongListLine(PolyArray, c + 1, lines[next++]);
    }
    for (SongArray* a : {&NoteVolArray, &NoteModArray, &NotePanArray, &NoteReverbArray, &NoteChorusArray}) {
        if (next >= lines.size()) break;
        ++next;   // header
        if (next >= lines.size()) break;
        readSongListLine(*a, c, lines[next++], 1);
    }
    if (next < lines.size()) applySongKeyLines(lines.mid(next));
    IsBusy = true;
    frmsetupValues().setTempoLabel(QString::number(Tempo));
    IsBusy = false;

    FirstStep = 0;
    FindEndOfSong();
    StepSpan = static_cast<int>(intDiv(view().gridInnerWidth() - 70, 12) - 1);
    LastStep = std::min(FirstStep + StepSpan, NumNotes - 10);
    PlayPosition = 0;
    view().DrawNoteArray();
    view().DrawBeatArray();
    UndoChannel = -1;
}

} // namespace melvora
