// Faults found by trying the song core: chord tones of an exported song on the
// drum channel, a drum hit released with the wrong key, readers that hang on a
// pipe or read a device without end, a stored device id that overflows, and a
// failed save that could not say why.
#include "test_support.h"

#include "platform/basic.h"
#include "platform/dialogs.h"
#include "platform/midiout.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/mididevice.h"
#include "song/midiexport.h"
#include "song/setupvalues.h"
#include "song/songfile.h"
#include "song/songstate.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <climits>
#include <csignal>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>

namespace melvora {
namespace {

QByteArray hexBytes(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// One channel event of a MIDI file: track, absolute tick, status, data.
struct MidiEv {
    int track;
    long tick;
    int status, d1, d2;
};

// The channel events of a Standard MIDI File as this program writes it
// (every event with its status byte; meta events skipped).
std::vector<MidiEv> midiEvents(const QByteArray& file)
{
    std::vector<MidiEv> out;
    const auto* b = reinterpret_cast<const uint8_t*>(file.constData());
    const long size = file.size();
    long at = 14;   // after the header chunk
    int track = -1;
    while (at + 8 <= size) {
        const long len = (long(b[at + 4]) << 24) | (b[at + 5] << 16) | (b[at + 6] << 8) | b[at + 7];
        long p = at + 8;
        const long end = p + len;
        long tick = 0;
        for (;;) {
            if (p >= end) break;
            long delta = 0;
            while (p < end && (b[p] & 0x80)) delta = (delta << 7) | (b[p++] & 0x7F);
            delta = (delta << 7) | b[p++];
            tick += delta;
            const int status = b[p];
            if (status == 0xFF) {
                p += 3 + b[p + 2];
                continue;
            }
            const int n = (status & 0xF0) == 0xC0 ? 2 : 3;
            out.push_back({track, tick, status, b[p + 1], n == 3 ? b[p + 2] : 0});
            p += n;
        }
        at = end;
        ++track;   // the conductor track is -1, channel 0's track 0
    }
    return out;
}

class SongFaultsTest : public test::MelvoraTest {
protected:
    static void note(int c, int s, int value, int inst, int vel)
    {
        NoteArray(c, s) = value;
        NoteInstArray(c, s) = inst;
        NoteVolArray(c, s + 1) = vel;
        ChannelInUse[c] = -1;
    }

    // The song of the export's worked example: a note and a Major chord on
    // channel 0, a snare hit on channel 8.
    static void workedExample()
    {
        Tempo = 120;
        NotesPerMeasure = 16;
        frmsetupValues().setTxBeats(QStringLiteral("16"));
        note(0, 0, 67, 24, 100);
        NoteArray(0, 1) = 1067;
        NoteInstArray(0, 1) = 24;
        note(0, 3, 67, 24, 100);
        PolyArray(1, 3) = 1;
        note(8, 2, 50, 131, 127);
        form1().ChannelInstrument[0] = 24;
        form1().ChannelInstrument[8] = 131;
    }

    static QByteArray workedExampleFile()
    {
        const QByteArray empty = hexBytes("4D54726B00000004 3CFF2F00");
        // 4/4 as the song's meter (04 02), not 4/16 from the steps per measure.
        QByteArray expected = hexBytes("4D546864000000060001000E0030"
                                       "4D54726B00000013 00FF510307A120 00FF580404021808 00FF2F00"
                                       "4D54726B00000017 00C018 00903C64 18803C00 0C903C64 0C803C00 0CFF2F00"
                                       "4D54726B0000000F 24C118 00914041 0C814000 0CFF2F00"
                                       "4D54726B0000000F 24C218 00924341 0C824300 0CFF2F00"
                                       "4D54726B0000000F 24C318 00934841 0C834800 0CFF2F00");
        for (int i = 0; i < 4; ++i) expected += empty;
        expected += hexBytes("4D54726B0000000C 1899267F 0C892600 18FF2F00");
        for (int i = 0; i < 4; ++i) expected += empty;
        return expected;
    }

    QByteArray exportTo(const QString& name)
    {
        CurrentFileName = folder() + QLatin1Char('/') + name;
        form1().MidiFile();
        return test::readFile(CurrentFileName);
    }

    struct SongCopy {
        SongArray notes, inst, vol, poly;
        int tempo;
        static SongCopy take() { return {NoteArray, NoteInstArray, NoteVolArray, PolyArray, Tempo}; }
        bool operator==(const SongCopy&) const = default;
    };

    // Note-on and note-off messages sent, in order, as text.
    QStringList notesSent()
    {
        QStringList out;
        for (uint32_t m : midi().messages()) {
            const uint32_t kind = m & 0xF0;
            if (kind == 0x80 || kind == 0x90) out << test::hex(m);
        }
        return out;
    }

    void play()
    {
        midiOutOpen(&hMidiOut, 0);
        midi().clear();
        form1().PlayAndStop_Click(0);
    }
};

// ------------------------------------------------------------ export chords

TEST_F(SongFaultsTest, WorkedExampleExportsTheSameBytesBeforeAndAfterASaveAndOpen)
{
    workedExample();
    const QByteArray expected = workedExampleFile();
    ASSERT_EQ(expected.size(), 257);
    EXPECT_EQ(exportTo(QStringLiteral("before.mid")).toHex(' '), expected.toHex(' '));

    CurrentFileName = folder() + QStringLiteral("/example.sng");
    form1().SavePoliFile();
    const QString saved = CurrentFileName;
    resetSongState();
    resetForm1();
    ASSERT_TRUE(form1().OpenPoliFile(saved));
    EXPECT_EQ(form1().HighestChannel, 1);   // reading a song leaves the export's chord row alone
    NotesPerMeasure = static_cast<int>(Val(frmsetupValues().TxBeats()));
    EXPECT_EQ(exportTo(QStringLiteral("after.mid")).toHex(' '), expected.toHex(' '));
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(SongFaultsTest, ChordTonesNeverGoToTheDrumChannelAndNoneIsLost)
{
    // Channel 0: key 60 at step 0 and a Major chord on key 60 at step 3.
    // Channels 1..3 hold notes of their own, one of them at the chord's step;
    // channel 8 a snare hit. Whatever the first chord row, every tone sounds
    // once, on a melody channel, and the song is unchanged.
    workedExample();
    note(1, 3, 77, 5, 90);    // key 50
    note(2, 0, 70, 6, 80);    // key 57
    note(3, 4, 75, 7, 70);    // key 52
    form1().HighestChordChannel = 0;
    const SongCopy before = SongCopy::take();

    for (int first : {1, 2, 6, 8, 11, 14, 0}) {
        SCOPED_TRACE(first);
        form1().HighestChannel = static_cast<int16_t>(first);
        const auto events = midiEvents(exportTo(QStringLiteral("chords.mid")));
        // Note-ons by (channel, key) at tick 36 (step 3), and every note-on of channel 9.
        std::multiset<int> tonesAt36;
        int drumOns = 0;
        std::map<std::pair<int, int>, int> sounding;   // (MIDI channel, key): notes on less notes off
        for (const MidiEv& e : events) {
            const int kind = e.status & 0xF0, ch = e.status & 0x0F;
            if (kind == 0x90) {
                if (ch == 9) ++drumOns;
                if (e.tick == 36 && e.d2 == 65) tonesAt36.insert(e.d1);
                EXPECT_FALSE(ch == 9 && e.d1 != 38) << "tone on the drum channel, key " << e.d1;
                ++sounding[std::make_pair(ch, e.d1)];
            } else if (kind == 0x80) {
                int& n = sounding[std::make_pair(ch, e.d1)];
                EXPECT_GT(n, 0) << "note off of a key that does not sound";
                --n;
            }
        }
        EXPECT_EQ(drumOns, 1);   // the snare alone
        EXPECT_EQ(tonesAt36, (std::multiset<int>{64, 67, 72}));
        for (const auto& [key, n] : sounding) EXPECT_EQ(n, 0) << "left sounding: " << key.first << " " << key.second;
        EXPECT_TRUE(SongCopy::take() == before);
    }
}

TEST_F(SongFaultsTest, TonesWhoseRowsHoldTheSongsNotesSoundInTheRootsOwnTrack)
{
    workedExample();
    note(1, 0, 77, 5, 90);
    note(2, 0, 70, 6, 80);
    note(3, 0, 75, 7, 70);
    const QByteArray file = exportTo(QStringLiteral("own.mid"));
    // Channel 0's track: the root and its three tones at step 3, all released at step 4.
    EXPECT_TRUE(file.contains(hexBytes("4D54726B0000002F 00C018 00903C64 18803C00"
                                       "0C903C64 00904041 00904341 00904841"
                                       "0C803C00 00804000 00804300 00804800 0CFF2F00")))
        << file.toHex(' ').toStdString();
    // Channel 1's own note, alone in its track.
    EXPECT_TRUE(file.contains(hexBytes("4D54726B0000000F 00C105 0091325A 0C813200 30FF2F00")))
        << file.toHex(' ').toStdString();
}

// ---------------------------------------------------------- note releases

TEST_F(SongFaultsTest, DrumHitIsReleasedWithTheKeyItStartedWith)
{
    note(8, 0, 50, 131, 127);   // snare, key 38
    note(8, 1, 50, 128, 127);   // bass drum, key 35
    play();
    EXPECT_EQ(notesSent(), QStringList({"99 26 7F", "89 26 00", "99 23 7F", "89 23 00"}));
}

TEST_F(SongFaultsTest, PressedNoteIsReleasedWithItsKeyAfterANewInstrument)
{
    // A press on the grid, a new instrument chosen while it is held, then the
    // release: the release names the key and MIDI channel of the press.
    const struct { const char* name; int before, after; QStringList sent; } cases[] = {
        {"drum to drum", 131, 128, {"99 26 7F", "89 26 00"}},
        {"melody to drum", -1, 131, {"98 57 7F", "88 57 00"}},   // channel 8 before it has a drum
    };
    midiOutOpen(&hMidiOut, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetForm1();
        midi().clear();
        if (c.before >= 0) form1().ChangeInstrument(c.before, 8);
        form1().PlayChannel = 8;
        form1().StartNoteBtnDn(40);
        form1().ChangeInstrument(c.after, 8);
        form1().StopNoteBtnUp(40);
        EXPECT_EQ(notesSent(), c.sent);
    }
}

// --------------------------------------------------------------- playback

TEST_F(SongFaultsTest, AnOpenedSongPlaysAllItsChannels)
{
    std::set<std::pair<int, int>> expected;
    for (int c = 0; c < SongChannels; ++c) {
        if (c < FirstPercussionChannel) {
            note(c, c, 67 - c, 0, 100);
            expected.insert({c, 60 + c});
        } else {
            note(c, c, 50, 128 + c, 100);
            expected.insert({9, 35 + c});
        }
    }
    const QString path = folder() + QStringLiteral("/all.sng");
    CurrentFileName = path;
    form1().SavePoliFile();
    resetSongState();
    resetForm1();
    ASSERT_TRUE(form1().OpenPoliFile(path));
    play();
    std::set<std::pair<int, int>> played;
    for (uint32_t m : midi().messages())
        if ((m & 0xF0) == 0x90) played.insert({int(m & 0x0F), int((m >> 8) & 0xFF)});
    EXPECT_EQ(played, expected);
}

// ---------------------------------------------------------------- readers

TEST_F(SongFaultsTest, PipesDevicesAndOversizedFilesAreRefusedAtOnce)
{
    const QString fifo = folder() + QStringLiteral("/pipe.sng");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = folder() + QStringLiteral("/huge.sng");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(SongFile::MaxFileSize + 1));   // sparse: costs no disk
    }

    NoteArray(0, 3) = 60;
    NoteArray(2, 40) = 52;
    Tempo = 90;
    const QString goodName = folder() + QStringLiteral("/current.sng");
    CurrentFileName = goodName;

    struct Reader { const char* name; std::function<void(const QString&)> open; };
    const Reader readers[] = {
        {"song", [](const QString& p) { EXPECT_FALSE(form1().OpenPoliFile(p)); }},
        {"undo snapshot", [](const QString& p) {
             form1().UndoFileName = p;
             form1().UndoChannel = 2;
             form1().OpenforUndo(p);
         }},
        {"Open command", [this](const QString& p) {
             dialogs().queueAnswer(p);
             form1().Command33_Click();
         }},
    };
    struct Path { QString path; const char* reason; };
    const Path paths[] = {
        {fifo, "not a regular file"},
        {QStringLiteral("/dev/zero"), "not a regular file"},
        {huge, "too large"},
        {folder(), "folder"},
    };
    const SongCopy before = SongCopy::take();
    for (const Reader& r : readers) {
        for (const Path& p : paths) {
            SCOPED_TRACE(std::string(r.name) + " " + p.path.toStdString());
            msgs().clear();
            r.open(p.path);
            EXPECT_TRUE(SongCopy::take() == before);
            EXPECT_EQ(CurrentFileName, goodName);
            ASSERT_EQ(msgs().shown().size(), 1u);
            EXPECT_TRUE(msgs().shown()[0].text.contains(QLatin1String(p.reason))) << msgs().shown()[0].text.toStdString();
            EXPECT_TRUE(msgs().shown()[0].text.contains(p.path));
        }
    }
}

TEST_F(SongFaultsTest, OpenKeepsTheSongsNameUnlessASongWasRead)
{
    NoteArray(0, 3) = 60;
    const QString good = folder() + QStringLiteral("/good.sng");
    CurrentFileName = good;
    form1().SavePoliFile();

    dialogs().queueCancel();
    form1().Command33_Click();
    EXPECT_EQ(CurrentFileName, good);

    dialogs().queueAnswer(folder() + QStringLiteral("/missing.sng"));
    form1().Command33_Click();
    EXPECT_EQ(CurrentFileName, good);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains(QLatin1String("missing.sng")));

    const QString other = folder() + QStringLiteral("/other.sng");
    ASSERT_TRUE(QFile::copy(good, other));
    dialogs().queueAnswer(QStringLiteral("  ") + other + QStringLiteral(" "));
    form1().Command33_Click();
    EXPECT_EQ(CurrentFileName, other);
    EXPECT_EQ(OpenFolder, good);
}

TEST_F(SongFaultsTest, ReadRegularFileReadsUpToItsLimit)
{
    const QString path = folder() + QStringLiteral("/ten.txt");
    ASSERT_TRUE(test::writeFile(path, "0123456789"));
    QString error;
    EXPECT_EQ(ReadRegularFile(path, 10, &error), std::optional<QByteArray>("0123456789"));
    EXPECT_FALSE(ReadRegularFile(path, 9, &error));
    EXPECT_TRUE(error.contains(QLatin1String("too large"))) << error.toStdString();
    const QString empty = folder() + QStringLiteral("/empty.txt");
    ASSERT_TRUE(test::writeFile(empty, QByteArray()));
    EXPECT_EQ(ReadRegularFile(empty, 0), std::optional<QByteArray>(QByteArray()));
}

// ------------------------------------------------------------ device setting

TEST_F(SongFaultsTest, StoredDeviceIdsAreTakenOnlyWithinTheList)
{
    const struct { double value; int count; std::optional<int> id; } ids[] = {
        {-1, 2, -1}, {0, 2, 0}, {1, 2, 1}, {2, 2, std::nullopt}, {-2, 2, std::nullopt},
        {2147483647.0, 2, std::nullopt}, {-2147483648.0, 2, std::nullopt}, {1e12, 2, std::nullopt},
        {0, 0, std::nullopt}, {-1, 0, -1}, {0.5, 2, 0}, {1.5, 2, std::nullopt},
    };
    for (const auto& c : ids)
        EXPECT_EQ(DeviceIdInRange(c.value, c.count), c.id) << c.value << " of " << c.count;
}

// ------------------------------------------------------------- failed saves

// Takes `room` bytes, then fails as a full disk does.
struct FullDisk : QIODevice {
    qint64 room;
    explicit FullDisk(qint64 r) : room(r) { open(QIODevice::WriteOnly); }
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        if (room == 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 n = std::min(len, room);
        room -= n;
        return n;
    }
};

TEST_F(SongFaultsTest, FailedSavesNameTheCause)
{
    FullDisk disk(100);
    QString error;
    EXPECT_FALSE(SongFile::write(disk, &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("The disk is full"))) << error.toStdString();

    // A file-size limit stops the song file and the MIDI export part-way (the
    // MIDI file is small enough to sit in a write buffer, whose flush at
    // commit would cut it short without a word).
    for (int s = 0; s < 200; ++s) note(0, s, 60, 0, 100);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 256;
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    CurrentFileName = folder() + QStringLiteral("/limit.sng");
    form1().SavePoliFile();
    CurrentFileName = folder() + QStringLiteral("/limit.mid");
    form1().MidiFile();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(msgs().shown().size(), 2u);
    for (const auto& shown : msgs().shown()) {
        EXPECT_TRUE(shown.text.contains(QLatin1String("larger than this system allows"))) << shown.text.toStdString();
        EXPECT_FALSE(shown.text.contains(QLatin1String("Unknown error")));
    }
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace melvora
