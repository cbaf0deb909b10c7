#include "song/midiexport.h"

#include "platform/folders.h"
#include "song/composer.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace melvora {
namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

class MidiExportTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        CurrentFileName = joinPath(folder(), QStringLiteral("song.mid"));
    }

    static void note(int c, int s, int value, int inst, int vel)
    {
        NoteArray(c, s) = value;
        NoteInstArray(c, s) = inst;
        NoteVolArray(c, s + 1) = vel;
    }

    // The song of the export's worked example.
    static void workedExample()
    {
        Tempo = 120;
        NotesPerMeasure = 16;
        form1().HighestChannel = 1;
        form1().HighestChordChannel = 0;
        note(0, 0, 67, 24, 100);
        NoteArray(0, 1) = 1067;
        note(0, 3, 67, 24, 100);
        PolyArray(1, 3) = 1;
        note(8, 2, 50, 131, 127);
        ChannelInUse[0] = -1;
        ChannelInUse[8] = -1;
    }

    QByteArray exportSong()
    {
        form1().MidiFile();
        return test::readFile(CurrentFileName);
    }

    // Splits a file into its chunks; fails the test on a malformed layout.
    static std::vector<QByteArray> chunks(const QByteArray& file)
    {
        std::vector<QByteArray> out;
        qsizetype at = 0;
        while (at + 8 <= file.size()) {
            const auto* p = reinterpret_cast<const uint8_t*>(file.constData() + at + 4);
            const qsizetype len = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
            EXPECT_LE(at + 8 + len, file.size());
            out.push_back(file.mid(at, 8 + len));
            at += 8 + len;
        }
        EXPECT_EQ(at, file.size());
        return out;
    }
};

TEST_F(MidiExportTest, WorkedExampleByteForByte)
{
    workedExample();
    const QByteArray empty = hex("4D54726B00000004 3CFF2F00");
    // The time signature is the song's meter, 4/4 from the setup (FF 58 04
    // 04 02 18 08): an earlier export wrote the denominator from the steps
    // per measure, 4/16, and sequencers drew four bars where the song has one.
    QByteArray expected = hex("4D546864000000060001000E0030"
                              "4D54726B00000013 00FF510307A120 00FF580404021808 00FF2F00"
                              "4D54726B00000017 00C018 00903C64 18803C00 0C903C64 0C803C00 0CFF2F00"
                              "4D54726B0000000F 24C118 00914041 0C814000 0CFF2F00"
                              "4D54726B0000000F 24C218 00924341 0C824300 0CFF2F00"
                              "4D54726B0000000F 24C318 00934841 0C834800 0CFF2F00");
    for (int i = 0; i < 4; ++i) expected += empty;
    expected += hex("4D54726B0000000C 1899267F 0C892600 18FF2F00");
    for (int i = 0; i < 4; ++i) expected += empty;
    ASSERT_EQ(expected.size(), 257);

    const QByteArray file = exportSong();
    EXPECT_EQ(file.toHex(' '), expected.toHex(' '));
    EXPECT_EQ(form1().MidiPos, 257);
    EXPECT_EQ(SongLength, 5);
    EXPECT_EQ(ChordInterval1, 4);   // the last exported chord type stays selected
}

TEST_F(MidiExportTest, SongUnchangedWhenChordRowsHoldSongNotes)
{
    workedExample();
    form1().HighestChordChannel = 2;
    // Channel 1, a chord row, holds notes of its own, and channel 1 has a
    // polynote whose tones land on channels 2..4.
    note(1, 0, 70, 5, 90);
    note(1, 3, 80, 5, 90);
    PolyArray(2, 3) = 7;
    note(2, 1, 60, 6, 80);
    ChannelInUse[1] = ChannelInUse[2] = -1;
    const SongArray notes = NoteArray, insts = NoteInstArray, vols = NoteVolArray, polys = PolyArray;

    const QByteArray first = exportSong();
    EXPECT_EQ(NoteArray, notes);
    EXPECT_EQ(NoteInstArray, insts);
    EXPECT_EQ(NoteVolArray, vols);
    EXPECT_EQ(PolyArray, polys);
    EXPECT_EQ(chunks(first).size(), 15u);
    // A second export of the unchanged song is identical.
    EXPECT_EQ(exportSong(), first);
    // Channel 1's own first note (key 57, program 5, velocity 90) is still in its track.
    EXPECT_TRUE(chunks(first)[3].contains(hex("00C105 0091395A")));
}

TEST_F(MidiExportTest, VariableLengthQuantities)
{
    const struct { long ticks; const char* bytes; } cases[] = {
        {0, "00"}, {12, "0C"}, {127, "7F"}, {128, "8100"}, {132, "8104"}, {16384, "818000"},
        {0x0FFFFFFF, "FFFFFF7F"}, {0x10000000, "FFFFFF7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(midiVariableLength(c.ticks).toHex(), QByteArray(c.bytes).toLower()) << c.ticks;
}

TEST_F(MidiExportTest, TempoAndMeasureBytes)
{
    const struct { int tempo; uint32_t micros; } tempos[] = {
        {100, 0x0927C0}, {400, 0x0249F0}, {120, 0x07A120}, {4, 15000000},
        {3, 15000000}, {0, 15000000}, {-7, 15000000}, {2000000000, 1},
    };
    for (const auto& t : tempos) EXPECT_EQ(midiTempoMicros(t.tempo), t.micros) << t.tempo;

    // Meters the file cannot carry fall back to 4 beats, respectively to a quarter-note beat.
    const struct { int beats, noteValue, numerator, power; } meters[] = {
        {4, 4, 4, 2}, {3, 4, 3, 2}, {6, 8, 6, 3}, {2, 2, 2, 1}, {7, 8, 7, 3}, {1, 1, 1, 0}, {12, 16, 12, 4},
        {5, 32, 5, 5}, {255, 4, 255, 2}, {0, 4, 4, 2}, {-3, 4, 4, 2}, {256, 4, 4, 2}, {3, 3, 3, 2}, {3, 64, 3, 2},
        {3, 0, 3, 2},
    };
    for (const auto& m : meters) {
        const MidiMeter meter = midiTimeSignature(m.beats, m.noteValue);
        EXPECT_EQ(meter.numerator, m.numerator) << m.beats << "/" << m.noteValue;
        EXPECT_EQ(meter.denominatorPower, m.power) << m.beats << "/" << m.noteValue;
    }

    // Tempo 0 exports (no division by zero) with the slowest tempo that fits.
    Tempo = 0;
    const QByteArray file = exportSong();
    EXPECT_EQ(file.mid(22, 7), hex("00FF5103E4E1C0"));
}

// The conductor track carries the meter set in the song setup, whatever the
// steps per measure; every other byte of it stays.
TEST_F(MidiExportTest, TimeSignatureIsTheSongsMeter)
{
    const struct { const char* beats; const char* noteValue; const char* steps; const char* bytes; } cases[] = {
        {"4", "4", "16", "00FF580404021808"},
        {"3", "4", "12", "00FF580403021808"},
        {"6", "8", "12", "00FF580406031808"},   // an eighth-note beat, 12 sixteenth steps a measure
        {"2", "2", "16", "00FF580402011808"},
        {"7", "8", "14", "00FF580407031808"},
    };
    workedExample();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.beats) + "/" + c.noteValue);
        frmsetupValues().setTxtMeter(QString::fromLatin1(c.beats));
        frmsetupValues().setNoteX(QString::fromLatin1(c.noteValue));
        frmsetupValues().setTxBeats(QString::fromLatin1(c.steps));
        ASSERT_EQ(NotesPerMeasure, QByteArray(c.steps).toInt());
        const QByteArray file = exportSong();
        EXPECT_EQ(file.left(29).toHex(), hex("4D546864000000060001000E0030 4D54726B00000013 00FF510307A120").toHex());
        EXPECT_EQ(file.mid(29, 8).toHex(), QByteArray(c.bytes).toLower());
        EXPECT_EQ(file.mid(37, 4).toHex(), QByteArray("00ff2f00"));
        EXPECT_EQ(file.size(), 257);
    }
}

TEST_F(MidiExportTest, EventOrderAtNoteBoundaries)
{
    ChannelInUse[0] = -1;
    note(0, 0, 67, 24, 100);    // key 60
    note(0, 1, 65, 30, 100);    // consecutive struck note, new instrument
    NoteArray(0, 2) = 1065;     // held to the end of the song
    note(8, 0, 1, 131, 127);    // drum 38
    note(8, 1, 1, 130, 127);    // drum 37 on the next step
    ChannelInUse[8] = -1;
    const auto tracks = chunks(exportSong());
    ASSERT_EQ(tracks.size(), 15u);   // header + 14 tracks
    // Program change first, then (delta 0) note off of the old note and note on of the new one;
    // the held note ends one step after the last step (E = 3).
    EXPECT_EQ(tracks[2].mid(8).toHex(' '),
              hex("00C018 00903C64 0CC01E 00803C00 00903E64 18803E00 0CFF2F00").toHex(' '));
    // Percussion: the note off carries the first hit's key, both on channel 9.
    EXPECT_EQ(tracks[10].mid(8).toHex(' '), hex("0099267F 0C892600 0099257F 0C892500 18FF2F00").toHex(' '));
}

TEST_F(MidiExportTest, HiddenChannelWritesOnlyEndOfTrack)
{
    ChannelInUse[0] = ChannelInUse[2] = -1;
    note(0, 9, 60, 0, 100);
    note(2, 3, 60, 0, 100);
    TrackHidden[2] = -1;
    const auto tracks = chunks(exportSong());
    ASSERT_EQ(tracks.size(), 15u);   // header + 14 tracks
    EXPECT_EQ(tracks[4], hex("4D54726B00000005 8104FF2F00"));   // (E + 1) x 12 = 132 ticks
}

TEST_F(MidiExportTest, AlwaysFourteenTracksWhateverTheChordChannels)
{
    workedExample();
    form1().HighestChordChannel = 6;
    form1().HighestChannel = 2;
    PolyArray(5, 3) = 3;
    note(4, 3, 60, 0, 100);
    ChannelInUse[4] = -1;
    const auto tracks = chunks(exportSong());
    EXPECT_EQ(tracks.size(), 15u);   // header + 14 tracks
}

TEST_F(MidiExportTest, LargeSongWrittenWholeAndNumBytesRaised)
{
    sizeSongArrays(6000);
    for (int c = 0; c < SongChannels; ++c) {
        ChannelInUse[c] = -1;
        for (int s = 0; s < 6000; ++s) note(c, s, 40 + (s % 20), c < 8 ? s % 3 : 128 + s % 5, 100);
    }
    const QByteArray file = exportSong();
    EXPECT_GT(file.size(), 32767 * 10);
    EXPECT_EQ(file.size(), form1().MidiPos);
    const auto tracks = chunks(file);
    EXPECT_EQ(tracks.size(), 15u);
    for (const auto& t : tracks) EXPECT_TRUE(t.startsWith("MThd") || t.startsWith("MTrk"));
    EXPECT_TRUE(tracks.back().endsWith(hex("FF2F00")));
    const long saved = store().value(SettingsSection, QStringLiteral("NumBytes"), QString()).toLong();
    EXPECT_GE(saved, file.size());
    EXPECT_LE(saved, file.size() + 1000);
    // The next export of the same song starts large enough and writes the same.
    store().clear();
    store().setValue(SettingsSection, QStringLiteral("NumBytes"), QString::number(saved));
    EXPECT_EQ(exportSong(), file);
    EXPECT_EQ(store().value(SettingsSection, QStringLiteral("NumBytes"), QString()).toLong(), saved);
}

TEST_F(MidiExportTest, LongerOldFileReplacedExactly)
{
    ASSERT_TRUE(test::writeFile(CurrentFileName, QByteArray(5000, 'x')));
    workedExample();
    EXPECT_EQ(exportSong().size(), 257);
}

TEST_F(MidiExportTest, FileThatCannotBeWrittenIsReportedAndTheSongKept)
{
    workedExample();
    const SongArray notes = NoteArray;
    ASSERT_TRUE(QDir(folder()).mkpath(QStringLiteral("taken.mid")));
    const struct { const char* what; QString path; } cases[] = {
        {"folder missing", joinPath(folder(), QStringLiteral("missing/song.mid"))},
        {"a folder of that name", joinPath(folder(), QStringLiteral("taken.mid"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        msgs().clear();
        CurrentFileName = c.path;
        form1().MidiFile();
        ASSERT_EQ(msgs().shown().size(), 1u);
        EXPECT_TRUE(msgs().shown()[0].text.startsWith(QStringLiteral("The MIDI file could not be saved to \"") + c.path));
        EXPECT_FALSE(QFileInfo(c.path).isFile());
        EXPECT_EQ(NoteArray, notes);
    }
    msgs().clear();
    CurrentFileName = joinPath(folder(), QStringLiteral("song.mid"));
    form1().MidiFile();
    EXPECT_TRUE(msgs().shown().empty());
}

} // namespace
} // namespace melvora
