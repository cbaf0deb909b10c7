// The song file (".sng"): plain text, CR LF line ends.
//
// write() produces the full layout (111 lines: 13 channel pairs, the channel
// line, the chord block, five effect blocks and four key lines). load() takes
// any of the three layouts: the full one, the keyboard's section layout and the
// 28-line layout of the demo songs. Both work on the current song (the song
// arrays, the composer's channel instruments, Tempo and the setup window's
// measure values); write() reports a device failure to the caller, which
// decides on the message. The composer opens a file through a safe open of at
// most MaxFileSize bytes, then looksLikeSong() and load().
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <span>

class QIODevice;

namespace melvora {

// A song given as rows of values instead of the current song (a keyboard
// take on its way to a file). Each row holds the values of steps 0, 1, ...;
// the effect rows, like the effect arrays, hold step s at index s + 1.
struct SongRows {
    long lastStep = 0;                                        // the song's last step (NumNotes)
    std::array<std::span<const int16_t>, 13> notes, instruments;
    std::array<std::span<const int16_t>, 9> poly;
    // Volume, modulation, pan, reverb, chorus.
    std::array<std::array<std::span<const int16_t>, 13>, 5> effects;
    std::array<int16_t, 13> channelInstruments{};
    int tempo = 0;
    QByteArray notesPerMeasure, beatsPerMeasure, noteValue;
};

class SongFile {
public:
    // Larger files are refused as not being songs.
    static constexpr qint64 MaxFileSize = qint64(256) * 1024 * 1024;

    // Writes the current song in the full layout. False, with `error` set,
    // when the device does not take every byte.
    static bool write(QIODevice& out, QString* error = nullptr);
    // Writes a song given by its rows in the same layout.
    static bool write(QIODevice& out, const SongRows& song, QString* error = nullptr);
    // The rows of the current song (views into the song arrays).
    static SongRows currentRows();
    // The full layout of the current song as bytes.
    static QByteArray toBytes();

    // Whether Bytes can be the text of a song file of any layout, or a cut
    // piece of one: text without NUL bytes (save for the run that ends some
    // demo songs), whose first line is a list of numbers. A MIDI file, a
    // binary file, a text of another kind, or one with no number at all (an
    // empty file, blanks and line ends) is not.
    static bool looksLikeSong(const QByteArray& bytes);
    // Loads the text of a song file of any layout: clears channels 0..12, reads
    // what the text holds and skips what it lacks or cannot convert.
    static void load(const QByteArray& bytes);

    // Where the notes of a song file's text lie: the last step holding a note
    // (struck or held) in channels 0..12, -1 when none; and how many notes
    // start after step `beyond`.
    struct NoteReach {
        long lastStep = -1;
        long notesAfter = 0;
    };
    static NoteReach noteReach(const QByteArray& bytes, long beyond);
};

} // namespace melvora
