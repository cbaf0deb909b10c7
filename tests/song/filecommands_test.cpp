#include "song/filecommands.h"

#include "test_support.h"
#include "platform/basic.h"
#include "platform/dialogs.h"
#include "platform/faultpoint.h"
#include "platform/folders.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/settingkeys.h"
#include "song/composer.h"
#include "song/setupvalues.h"
#include "song/songfile.h"
#include "song/songlength.h"
#include "song/songstate.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace melvora {
namespace {

class FileCommandsTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        auto s = std::make_unique<ScriptedFileDialogService>();
        dialogs = s.get();
        previous = setFileDialogService(std::move(s));
    }
    void TearDown() override
    {
        setFileDialogService(std::move(previous));
        MelvoraTest::TearDown();
    }
    // A song with notes on channel 0 (steps 3..5) and channel 2 (up to `last2`).
    void makeSong(int last2 = 40)
    {
        for (int s = 3; s <= 5; ++s) { NoteArray(0, s) = 60; NoteInstArray(0, s) = 24; }
        NoteArray(2, 10) = 50;
        NoteArray(2, last2) = 52;
        NoteInstArray(2, last2) = 40;
        PolyArray(3, 10) = 2;
        NoteModArray(2, 11) = 33;
        ChannelInUse[0] = ChannelInUse[2] = vbTrue;
        form1().ChannelInstrument[2] = 40;
        form1().SongChanged = true;
    }
    QStringList snapshotLines() const
    {
        form1().finishUndoSnapshot();
        QString text = QString::fromLatin1(test::readFile(form1().UndoFileName));
        EXPECT_TRUE(text.endsWith(QLatin1String("\r\n")));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<FileDialogService> previous;
};

TEST_F(FileCommandsTest, SaveAsWritesByFilterAndAppendsOnlyAMissingExtension)
{
    struct Case { const char* typed; int filter; const char* written; bool midi; };
    const Case cases[] = {
        {"tune", 1, "tune.sng", false},
        {"Tune.SNG", 1, "Tune.SNG", false},
        {"tune.sng", 2, "tune.sng.mid", true},
        {"Song", 2, "Song.mid", true},
        {"Song.MID", 2, "Song.MID", true},
    };
    for (const Case& c : cases) {
        makeSong();
        const QString typed = folder() + QLatin1Char('/') + QLatin1String(c.typed);
        dialogs->queueAnswer(typed, c.filter);
        form1().mSaveAs_Click();
        const QString expected = folder() + QLatin1Char('/') + QLatin1String(c.written);
        EXPECT_EQ(CurrentFileName, expected) << c.typed;
        const QByteArray bytes = test::readFile(expected);
        ASSERT_FALSE(bytes.isEmpty()) << c.written;
        EXPECT_EQ(bytes.startsWith("MThd"), c.midi) << c.written;
        // Only the song file holds the song: an export leaves the mark.
        EXPECT_EQ(bool(form1().SongChanged), c.midi) << c.written;
        QFile::remove(expected);
    }
    ASSERT_FALSE(dialogs->shown().empty());
    EXPECT_EQ(dialogs->shown()[0].title, QStringLiteral("Save music file"));
    EXPECT_EQ(dialogs->shown()[0].filters.size(), 2u);
}

TEST_F(FileCommandsTest, CancelledSaveAsKeepsTheExitPrompt)
{
    makeSong();
    CurrentFileName = QStringLiteral("/Music/Old Tune.sng");
    dialogs->queueCancel();
    form1().mSaveAs_Click();
    EXPECT_TRUE(form1().SongChanged);
    EXPECT_EQ(SaveFolder, QStringLiteral("/Music/Old Tune.sng"));
    EXPECT_EQ(dialogs->shown().size(), 1u);
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());

    // An empty song shows no dialog and writes nothing; its changed mark is cleared.
    resetSongState();
    form1().SongChanged = true;
    form1().mSaveAs_Click();
    EXPECT_EQ(dialogs->shown().size(), 1u);
    EXPECT_FALSE(form1().SongChanged);
}

TEST_F(FileCommandsTest, FailedWriteLeavesTheOldFileByteIdentical)
{
    makeSong();
    const QString path = folder() + QStringLiteral("/tune.sng");
    const QByteArray old("old song\r\n");
    ASSERT_TRUE(test::writeFile(path, old));
    dialogs->queueAnswer(path, 1);
    msgs().queueAnswer(vbOK);
    // A file-size limit far below the song's size: the write fails.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    form1().mSaveAs_Click();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(test::readFile(path), old);
    EXPECT_TRUE(form1().SongChanged);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(QStringLiteral("larger than this system allows")));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("tune.sng")});
}

TEST_F(FileCommandsTest, OpenKeepsThePathsCaseAndCancelKeepsTheName)
{
    makeSong();
    const QString path = folder() + QStringLiteral("/Music Dir/Tune.SNG");
    QDir().mkpath(folder() + QStringLiteral("/Music Dir"));
    CurrentFileName = path;
    form1().SavePoliFile();
    resetSongState();
    CurrentFileName = QStringLiteral("/previous/Name.sng");

    dialogs->queueAnswer(path);
    form1().Command33_Click();
    EXPECT_EQ(CurrentFileName, path);
    EXPECT_EQ(OpenFolder, QStringLiteral("/previous/Name.sng"));
    EXPECT_EQ(NoteArray(2, 40), 52);
    EXPECT_EQ(dialogs->shown().back().title, QStringLiteral("Open Score File"));

    dialogs->queueCancel();
    form1().Command33_Click();
    EXPECT_EQ(CurrentFileName, path);
    EXPECT_EQ(OpenFolder, path);
}

// A song written while the song length was longer opens whole after the
// length was shortened: the song grows to hold its last note (and room to
// see it), the length is kept for the next start, and its next save holds
// every note.
TEST_F(FileCommandsTest, ASongLongerThanTheSongLengthOpensWithEveryNote)
{
    resizeSongArrays(2000);
    makeSong(1500);
    NoteArray(1, 1999) = 70;   // the last step of the longer song
    NoteVolArray(1, 2000) = 90;
    ChannelInUse[1] = vbTrue;
    const QString path = folder() + QStringLiteral("/long.sng");
    CurrentFileName = path;
    form1().SavePoliFile();
    const QByteArray written = test::readFile(path);
    resetSongState();           // the length back at 1000
    ASSERT_EQ(NumNotes, 1000);

    dialogs->queueAnswer(path);
    form1().Command33_Click();
    EXPECT_TRUE(msgs().shown().empty());
    EXPECT_GE(NumNotes, 2009);
    EXPECT_LE(NumNotes, LongestNumNotes);
    EXPECT_EQ(GetSetting(keys::NumNotes), QString::number(NumNotes));
    EXPECT_EQ(NoteArray(2, 1500), 52);
    EXPECT_EQ(NoteInstArray(2, 1500), 40);
    EXPECT_EQ(NoteArray(1, 1999), 70);
    EXPECT_EQ(NoteVolArray(1, 2000), 90);
    form1().FindEndOfSong();
    EXPECT_EQ(SongLength, 2000);

    // Its next save holds every note: the same bytes as the song it read.
    const QString again = folder() + QStringLiteral("/again.sng");
    CurrentFileName = again;
    form1().SavePoliFile();
    EXPECT_EQ(test::readFile(again), written);
}

// A song longer than the longest song length: what fits is read, the user is
// told how many notes were left out, and a save over that file asks first
// (No keeps the file byte for byte). A song shorter than the length leaves
// the length as it is.
TEST_F(FileCommandsTest, ASongLongerThanTheLongestLengthIsToldAndNotSavedOverUnasked)
{
    resizeSongArrays(LongestNumNotes + 600);
    NoteArray(0, 10) = 60;
    NoteArray(0, LongestNumNotes - 1) = 61;
    for (long s = LongestNumNotes + 100; s < LongestNumNotes + 103; ++s) NoteArray(0, s) = 62;   // three notes
    NoteArray(0, LongestNumNotes + 103) = 1062;                                                  // held: no new note
    ChannelInUse[0] = vbTrue;
    const QString path = folder() + QStringLiteral("/very long.sng");
    CurrentFileName = path;
    form1().SavePoliFile();
    const QByteArray written = test::readFile(path);
    resetSongState();

    ASSERT_TRUE(form1().OpenPoliFile(path));
    CurrentFileName = path;
    EXPECT_EQ(NumNotes, LongestNumNotes);
    EXPECT_EQ(NoteArray(0, LongestNumNotes - 1), 61);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(QStringLiteral("3 of its notes after step 32000 were not loaded")))
        << qPrintable(msgs().shown()[0].text);

    msgs().queueAnswer(vbNo);
    form1().SavePoliFile();
    ASSERT_EQ(msgs().shown().size(), 2u);
    EXPECT_EQ(msgs().shown()[1].style & 7, vbYesNo);
    EXPECT_EQ(test::readFile(path), written);

    msgs().queueAnswer(vbYes);
    form1().SavePoliFile();
    EXPECT_NE(test::readFile(path), written);
    // Once written, the file holds the song: no more question.
    form1().SavePoliFile();
    EXPECT_EQ(msgs().shown().size(), 3u);

    // A short song opens at the length there is.
    resetSongState();
    makeSong(40);
    const QString shortSong = folder() + QStringLiteral("/short.sng");
    CurrentFileName = shortSong;
    form1().SavePoliFile();
    resetSongState();
    ASSERT_TRUE(form1().OpenPoliFile(shortSong));
    EXPECT_EQ(NumNotes, 1000);
    EXPECT_EQ(NoteArray(2, 40), 52);
}

TEST_F(FileCommandsTest, AFileThatIsNoSongIsRefusedAndTheSongStays)
{
    QByteArray midi("MThd\0\0\0\x06\0\x01\0\x02\x01\xe0MTrk\0\0\0\x04\0\xff\x2f\0", 26);
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 37) % 256);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"tune.mid", midi},
        {"noise.sng", binary},
        {"zeros.sng", QByteArray(300, '\0')},
        {"numbers then nul.sng", QByteArray("60,60\r\n0\0\0garbage\r\n", 19)},
        {"letter.sng", "Dear friend,\r\n60,60\r\n"},
        {"blank first line.sng", "\r\n60,60,60\r\n"},
        {"empty.sng", QByteArray()},
        {"blanks.sng", "   \t "},
        {"blank lines.sng", " \r\n\r\n\t\r\n"},
        {"line ends.sng", "\n\n"},
        {"lone minus.sng", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        makeSong();
        const QString path = folder() + QLatin1Char('/') + QLatin1String(c.name);
        test::writeFile(path, c.bytes);
        CurrentFileName = folder() + QStringLiteral("/mine.sng");
        msgs().clear();
        form1().SongChanged = false;   // nothing to ask before the open
        dialogs->queueAnswer(path);
        form1().Command33_Click();
        ASSERT_EQ(msgs().shown().size(), 1u);
        EXPECT_TRUE(msgs().shown()[0].text.contains(path));
        EXPECT_TRUE(msgs().shown()[0].text.contains(QStringLiteral("is not a song file")));
        EXPECT_EQ(CurrentFileName, folder() + QStringLiteral("/mine.sng"));
        EXPECT_EQ(NoteArray(2, 40), 52);
        EXPECT_EQ(NoteArray(0, 3), 60);
        EXPECT_EQ(test::readFile(path), c.bytes) << "the file is left as it was";
    }
}

TEST_F(FileCommandsTest, EverySongTheProgramWroteStillOpensWholeOrCut)
{
    QStringList songs;
    for (const QString& name : QDir(QStringLiteral(MELVORA_TEST_DATA)).entryList({QStringLiteral("*.sng")}))
        songs << QStringLiteral(MELVORA_TEST_DATA "/") + name;
    for (const QString& name : QDir(QStringLiteral(":/demo")).entryList({QStringLiteral("*.sng")}))
        songs << QStringLiteral(":/demo/") + name;
    ASSERT_GE(songs.size(), 14);
    for (const QString& song : songs) {
        QFile f(song);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(song);
        const QByteArray bytes = f.readAll();
        // Whole, and cut anywhere (a file a crash or a full disk cut short)
        // once it holds a number: a piece with none holds nothing of a song.
        for (qsizetype cut = 0; cut <= bytes.size(); cut += cut < 64 ? 1 : 97) {
            const QByteArray piece = bytes.left(cut);
            const bool number = std::any_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
            EXPECT_EQ(SongFile::looksLikeSong(piece), number) << qPrintable(song) << " cut at " << cut;
        }
        EXPECT_TRUE(SongFile::looksLikeSong(bytes)) << qPrintable(song);
        const QString copy = folder() + QStringLiteral("/copy.sng");
        test::writeFile(copy, bytes);
        msgs().clear();
        EXPECT_TRUE(form1().OpenPoliFile(copy)) << qPrintable(song);
        EXPECT_TRUE(msgs().shown().empty()) << qPrintable(song);
    }
}

TEST_F(FileCommandsTest, SnapshotOfAMelodyChannelHas19LinesAndRestoresThatChannelOnly)
{
    makeSong(40);
    ActiveChannel = 2;
    form1().FindEndOfSong();
    ASSERT_EQ(SongLength, 41);
    form1().SaveforUndo();
    EXPECT_EQ(vclock().sleeps(), 0);   // no settle wait
    EXPECT_EQ(form1().UndoChannel, 2);
    EXPECT_EQ(form1().UndoFileName, joinPath(SongsFolder(), QStringLiteral("temp.sng")));
    const QStringList lines = snapshotLines();
    ASSERT_EQ(lines.size(), 19);
    EXPECT_EQ(lines[0].split(QLatin1Char(',')).size(), 41);
    EXPECT_EQ(lines[0].split(QLatin1Char(',')).last(), QStringLiteral("52"));
    EXPECT_EQ(lines[1].split(QLatin1Char(',')).size(), 41);
    EXPECT_EQ(lines[2], QStringLiteral("40"));
    EXPECT_EQ(lines[3], QStringLiteral("Polyphonics"));
    EXPECT_EQ(lines[4].split(QLatin1Char(',')).size(), 42);
    const char* headers[] = {"Volume", "Modulation_Change", "Pan_Change", "Reverb_Change", "Chorus_Change"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[5 + 2 * i], QLatin1String(headers[i]));
        EXPECT_EQ(lines[6 + 2 * i].split(QLatin1Char(',')).size(), 41);
    }
    EXPECT_EQ(lines[15], QStringLiteral("Tempo=100"));
    EXPECT_EQ(lines[16], QStringLiteral("Notes per measure=16"));
    EXPECT_EQ(lines[17], QStringLiteral("Beats per measure=4"));
    EXPECT_EQ(lines[18], QStringLiteral("Note Value=4"));

    // Edit channel 2 and channel 0, then undo: only channel 2 comes back.
    NoteArray(2, 10) = -1;
    NoteArray(2, 20) = 70;
    NoteModArray(2, 11) = 0;
    PolyArray(3, 10) = 0;
    NoteArray(0, 7) = 61;
    form1().OpenforUndo(QString());
    EXPECT_EQ(NoteArray(2, 10), 50);
    EXPECT_EQ(NoteArray(2, 20), -1);
    EXPECT_EQ(NoteArray(2, 40), 52);
    EXPECT_EQ(NoteInstArray(2, 40), 40);
    EXPECT_EQ(PolyArray(3, 10), 2);
    EXPECT_EQ(NoteModArray(2, 11), 33);
    EXPECT_EQ(NoteArray(0, 7), 61);
    EXPECT_EQ(ChannelInUse[2], vbTrue);
    EXPECT_EQ(form1().UndoChannel, -1);

    // A second undo does nothing.
    NoteArray(2, 10) = 99;
    form1().OpenforUndo(QString());
    EXPECT_EQ(NoteArray(2, 10), 99);
}

// The snapshot is written on a worker: the user's Undo right after the edit
// waits for it and restores it; a snapshot that could not be written (its
// name taken by a folder, or the writer's work failing) leaves nothing to
// undo and the song as it is, and the Undo says why.
TEST_F(FileCommandsTest, UndoWaitsForTheSnapshotBeingWrittenAndKeepsTheSongWhenItFailed)
{
    const struct {
        const char* name;
        bool folderInTheWay;
        bool writerFails;
        int16_t expected;   // channel 2, step 10 after Undo
        const char* told;   // in the message the Undo shows, if any
    } cases[] = {{"written", false, false, 50, nullptr},
                 {"could not be written", true, false, -1, "A folder of that name is in the way"},
                 {"the writer failed", false, true, -1, "injected failure: file writer"}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        msgs().clear();
        if (tc.writerFails) armFaultPoint(QStringLiteral("file writer"));
        resetSongState();
        makeSong(NumNotes - 1);
        const QString path = joinPath(SongsFolder(), QStringLiteral("temp.sng"));
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (tc.folderInTheWay) {
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
        }
        ActiveChannel = 2;
        form1().FindEndOfSong();
        form1().SaveforUndo();
        NoteArray(2, 10) = -1;
        form1().OpenforUndo(form1().UndoFileName);
        EXPECT_EQ(NoteArray(2, 10), tc.expected);
        EXPECT_EQ(form1().UndoChannel, -1);
        if (tc.told) {
            ASSERT_EQ(msgs().shown().size(), 1u);
            EXPECT_TRUE(msgs().shown()[0].text.startsWith(
                QStringLiteral("The undo snapshot could not be saved, so there is nothing to undo.")));
            EXPECT_TRUE(msgs().shown()[0].text.contains(QLatin1String(tc.told))) << qPrintable(msgs().shown()[0].text);
        } else {
            EXPECT_TRUE(msgs().shown().empty());
        }
        QDir(path).removeRecursively();
        disarmFaultPoints();
    }
}

TEST_F(FileCommandsTest, SnapshotOfAPercussionChannelHas18LinesAndRunsToNumNotesWhenNeeded)
{
    NoteArray(9, 990) = 5;
    NoteInstArray(9, 990) = 132;
    ChannelInUse[9] = vbTrue;
    ActiveChannel = 9;
    form1().FindEndOfSong();
    form1().SaveforUndo();
    const QStringList lines = snapshotLines();
    ASSERT_EQ(lines.size(), 18);
    EXPECT_EQ(lines[3], QStringLiteral("Polyphonics"));
    EXPECT_EQ(lines[4], QStringLiteral("Volume"));
    // SongLength + 100 lies beyond NumNotes: every step up to NumNotes is held.
    EXPECT_EQ(lines[0].split(QLatin1Char(',')).size(), NumNotes + 1);
    EXPECT_EQ(lines[5].split(QLatin1Char(',')).size(), NumNotes);

    NoteArray(9, 990) = -1;
    form1().OpenforUndo(QString());
    EXPECT_EQ(NoteArray(9, 990), 5);
    EXPECT_EQ(NoteInstArray(9, 990), 132);
}

TEST_F(FileCommandsTest, UndoOfAChannelWhoseOnlyNoteIsOnRowZeroMarksItInUse)
{
    NoteArray(4, 6) = 0;   // row 0: the highest key, a real note
    ActiveChannel = 4;
    form1().SaveforUndo();
    ASSERT_EQ(form1().UndoChannel, 4);
    ActiveChannel = 0;
    ChannelInUse[4] = vbFalse;
    form1().OpenforUndo(QString());
    EXPECT_EQ(NoteArray(4, 6), 0);
    EXPECT_EQ(ChannelInUse[4], vbTrue);
}

TEST_F(FileCommandsTest, UndoIsArmedOnlyByAWrittenSnapshotAndRestoresOnlyWhatReads)
{
    // Before any snapshot: nothing to undo.
    makeSong();
    form1().OpenforUndo(QString());
    EXPECT_EQ(NoteArray(2, 10), 50);

    // Channels above 12 are not snapshotted: nothing to undo afterwards.
    ActiveChannel = 2;
    form1().SaveforUndo();
    ASSERT_EQ(form1().UndoChannel, 2);
    ActiveChannel = 13;
    form1().SaveforUndo();
    EXPECT_EQ(form1().UndoChannel, -1);

    // A snapshot that no longer reads leaves the channel alone.
    ActiveChannel = 2;
    form1().SaveforUndo();
    form1().finishUndoSnapshot();
    ASSERT_TRUE(QFile::remove(form1().UndoFileName));
    NoteArray(2, 10) = 77;
    form1().OpenforUndo(QString());
    EXPECT_EQ(NoteArray(2, 10), 77);
    EXPECT_EQ(NoteArray(2, 40), 52);
}

TEST_F(FileCommandsTest, SnapshotKeyLinesAreWrittenAndReadAsInASongFile)
{
    // Written: the four key lines of the snapshot are those of SavePoliFile.
    struct Texts { const char* meter; const char* noteValue; const char* beats; };
    const Texts texts[] = {
        {"3", "4", "12"},
        {"1e400", "abc", "1.23456789"},
        {" 7 bars", "2.5", "-3"},
    };
    for (const Texts& t : texts) {
        SCOPED_TRACE(t.beats);
        resetFrmsetupValues();
        frmsetupValues().setTxtMeter(QLatin1String(t.meter));
        frmsetupValues().setNoteX(QLatin1String(t.noteValue));
        frmsetupValues().setTxBeats(QLatin1String(t.beats));
        const QList<QByteArray> song = SongFile::toBytes().split('\n');
        QByteArray songKeys;
        for (qsizetype i = song.size() - 5; i < song.size() - 1; ++i) songKeys += song[i] + '\n';
        EXPECT_EQ(songKeyLines(), songKeys);
    }

    // Read: the restore handles the key lines as the song-file reader does.
    const QList<QByteArray> empty = SongFile::toBytes().split('\n');
    QByteArray body;
    for (qsizetype i = 0; i < empty.size() - 5; ++i) body += empty[i] + '\n';
    const QStringList keyCases[] = {
        {"Tempo=40000", "Notes per measure=70000", "Beats per measure=abc", "Note Value= 8 "},
        {"Tempo= 90", "Notes per measure=2.5", "Beats per measure=-40000", "Note Value=x"},
        {"Note Value=3", "Beats per measure=3.5", "Notes per measure=12", "Tempo=77"},
        {"Tempo=90", "Notes per measure=12", "Beats per measure=6", "Note Value=8"},
        {"Tempo=90", "Notes per measure=0", "Beats per measure=6", "Note Value=8"},
    };
    for (const QStringList& keys : keyCases) {
        SCOPED_TRACE(keys.join(QLatin1Char('|')).toStdString());
        struct Result {
            int tempo; QString beats, meter, noteValue;
            bool operator==(const Result&) const = default;
        };
        auto result = [] {
            const SetupValues& v = frmsetupValues();
            return Result{Tempo, v.TxBeats(), v.TxtMeter(), v.NoteX()};
        };
        resetSongState();
        resetFrmsetupValues();
        SongFile::load(body + (keys.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
        const Result fromSong = result();
        resetSongState();
        resetFrmsetupValues();
        applySongKeyLines(keys);
        EXPECT_TRUE(result() == fromSong) << result().tempo << " " << result().beats.toStdString() << " "
                                          << result().meter.toStdString() << " " << result().noteValue.toStdString();
    }
}

} // namespace
} // namespace melvora
