#include "song/songfile.h"

#include "platform/atomicsave.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/settingkeys.h"
#include "song/setupvalues.h"
#include "song/songlength.h"
#include "song/songstate.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <optional>
#include <array>
#include <functional>
#include <limits>
#include <vector>

namespace melvora {

static_assert(SongChannels == 13, "song files hold channels 0..12");

namespace {

// ------------------------------------------------------------------ writing

struct DigitPairs {
    char d[200];
    constexpr DigitPairs() : d()
    {
        for (int i = 0; i < 100; ++i) {
            d[2 * i] = static_cast<char>('0' + i / 10);
            d[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kPairs;

// Writes v in decimal at p; returns the end. At most 6 characters.
inline char* putNumber(char* p, int v)
{
    unsigned u;
    if (v < 0) {
        *p++ = '-';
        u = static_cast<unsigned>(-v);
    } else {
        u = static_cast<unsigned>(v);
    }
    if (u < 10) {
        *p = static_cast<char>('0' + u);
        return p + 1;
    }
    if (u < 100) {
        std::memcpy(p, kPairs.d + 2 * u, 2);
        return p + 2;
    }
    if (u < 1000) {
        *p = static_cast<char>('0' + u / 100);
        std::memcpy(p + 1, kPairs.d + 2 * (u % 100), 2);
        return p + 3;
    }
    if (u < 10000) {
        std::memcpy(p, kPairs.d + 2 * (u / 100), 2);
        std::memcpy(p + 2, kPairs.d + 2 * (u % 100), 2);
        return p + 4;
    }
    *p = static_cast<char>('0' + u / 10000);
    u %= 10000;
    std::memcpy(p + 1, kPairs.d + 2 * (u / 100), 2);
    std::memcpy(p + 2 + 1, kPairs.d + 2 * (u % 100), 2);
    return p + 5;
}

// Formats lines into a reusable buffer and hands it to the device in large
// pieces, so a long song costs no allocation after the first write.
class LineWriter {
public:
    explicit LineWriter(QIODevice& out) : out_(out), buf_(buffer())
    {
        if (buf_.size() < kChunk) buf_.resize(kChunk);
        p_ = buf_.data();
    }

    // Values first..last (both included) of one row, comma-separated, then CR LF.
    void row(std::span<const int16_t> r, long first, long last)
    {
        const long top = std::min<long>(last, static_cast<long>(r.size()) - 1);
        const long from = std::max(0L, first);
        if (top >= from) {
            reserve(static_cast<size_t>(top - from + 1) * 7 + 2);
            char* p = p_;
            p = putNumber(p, r[static_cast<size_t>(from)]);
            for (long s = from + 1; s <= top; ++s) {
                *p++ = ',';
                p = putNumber(p, r[static_cast<size_t>(s)]);
            }
            p_ = p;
        }
        endLine();
    }
    template <typename It>
    void list(It begin, It end)
    {
        reserve(static_cast<size_t>(end - begin) * 7 + 2);
        for (It it = begin; it != end; ++it) {
            if (it != begin) *p_++ = ',';
            p_ = putNumber(p_, *it);
        }
        endLine();
    }
    void text(const QByteArray& t)
    {
        reserve(static_cast<size_t>(t.size()) + 2);
        std::memcpy(p_, t.constData(), static_cast<size_t>(t.size()));
        p_ += t.size();
        endLine();
    }
    // Hands everything to the device; false when it did not take every byte.
    bool flush()
    {
        const qint64 n = p_ - buf_.data();
        p_ = buf_.data();
        if (n == 0) return ok_;
        if (ok_ && !WriteAllBytes(out_, buf_.data(), n)) ok_ = false;
        return ok_;
    }

private:
    static constexpr size_t kChunk = size_t(1) << 20;
    static std::vector<char>& buffer()
    {
        thread_local std::vector<char> b;
        return b;
    }
    void reserve(size_t n)
    {
        n += 2;
        if (static_cast<size_t>(buf_.data() + buf_.size() - p_) >= n) return;
        flush();
        if (buf_.size() < n) {
            buf_.resize(n);
            p_ = buf_.data();
        }
    }
    void endLine()
    {
        reserve(0);
        *p_++ = '\r';
        *p_++ = '\n';
    }
    QIODevice& out_;
    std::vector<char>& buf_;
    char* p_ = nullptr;
    bool ok_ = true;
};

// The number a control's text begins with, as the file writes it.
QString measureText(const QString& controlText)
{
    const double v = Val(controlText);
    if (!std::isfinite(v)) return QStringLiteral("0");
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<long long>(v));
    return QString::number(v, 'g', 15);
}

// Last step of a note row holding a note, looking no further than step n; 0 when none.
long lastNote(std::span<const int16_t> r, long n)
{
    for (long s = std::min<long>(n, static_cast<long>(r.size()) - 1); s >= 0; --s)
        if (r[static_cast<size_t>(s)] > -1) return s;
    return 0;
}

// ------------------------------------------------------------------ reading

// Splits the file into lines. Besides its own bytes, a line knows how far the
// file goes on after it, so the number reader may look a few bytes ahead.
class LineReader {
public:
    explicit LineReader(const QByteArray& bytes) : end_(bytes.constData() + bytes.size()), p_(bytes.constData()) {}
    bool atEnd() const { return p_ >= end_; }
    // b..e: the line without its line end; b..fileEnd may be read.
    struct Line { const char* b; const char* e; const char* fileEnd; };
    // The next line; nullopt past the end of the file.
    std::optional<Line> next()
    {
        if (atEnd()) return std::nullopt;
        const char* nl = static_cast<const char*>(std::memchr(p_, '\n', static_cast<size_t>(end_ - p_)));
        const char* e = nl ? nl : end_;
        Line line{p_, e, end_};
        if (line.e > line.b && line.e[-1] == '\r') --line.e;
        p_ = nl ? nl + 1 : end_;
        return line;
    }
private:
    const char* end_;
    const char* p_;
};

// The value of one field of a list, by the full permissive parse: the number
// it begins with (0 when none), rounded to a whole number, halves to even;
// nullopt when that does not fit 16 bits.
std::optional<int16_t> slowValue(const char* b, const char* e)
{
    const ParsedNumber n = parseNumber(QString::fromLatin1(b, e - b));
    if (!n.hasNumber) return int16_t(0);
    return toInt16(n.value);
}

// The common field: "-" and one to five digits, ended by "," or by the line
// end e. Returns the field's end with its value in `value`, or nullptr for any
// other field. Seven bytes from p must be readable; the byte at e, when
// readable, is a line end, so the digits never run past it.
inline const char* unsignedNumber(const char* q, const char* e, int& value)
{
    auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; };
    unsigned d = digit(q[0]);
    if (d >= 10) return nullptr;
    unsigned v = d;
    int n = 1;
    // Unrolled, each length leaves through its own branch with its own end.
#pragma GCC unroll 5
    for (; n < 6; ++n) {
        d = digit(q[n]);
        if (d >= 10) break;
        v = v * 10 + d;
    }
    if (n > 5) return nullptr;
    q += n;
    if (q != e && *q != ',') return nullptr;
    value = static_cast<int>(v);
    return q;
}

// The sign is a branch rather than arithmetic on the field's start: that way
// where the next field begins never waits for a byte to be loaded, and the
// processor can read several fields at once. This alone halves the read time.
inline const char* plainNumber(const char* p, const char* e, int& value)
{
    if (*p != '-') return unsignedNumber(p, e, value);
    const char* end = unsignedNumber(p + 1, e, value);
    value = -value;
    return end;
}

// Calls store(k, value) for the values k = 0..maxIndex of a comma-separated
// line; values that do not fit 16 bits are skipped. An empty line holds no
// values. Plain numbers are read on the spot; any other field goes through the
// full permissive parse. A run of one field written over and over (the
// untouched cells of a row) is found eight bytes at a time and handed on
// whole: fill(k, n, value) stores the value at k .. k + n - 1.
template <typename Store, typename Fill>
void forEachValue(const LineReader::Line& line, long maxIndex, Store&& store, Fill&& fill)
{
    const char* p = line.b;
    const char* const e = line.e;
    if (p == e || maxIndex < 0) return;
    // Fields starting before fastEnd have seven readable bytes.
    const char* const fastEnd = line.fileEnd - p >= 7 ? line.fileEnd - 6 : p;
    int last = 1 << 20;         // the value of the field before (none yet)
    for (long k = 0; k <= maxIndex; ++k) {
        int v = 0;
        const char* end = p < fastEnd ? plainNumber(p, e, v) : nullptr;
        if (end) {
            const bool fits = v >= -32768 && v <= 32767;
            if (fits) store(k, static_cast<int16_t>(v));
            // The same field again: the bytes from here repeat with the
            // field's length (comma included) as far as the run goes; the
            // whole fields in that stretch are copies of this one.
            const ptrdiff_t length = end + 1 - p;
            if (v == last && end != e && length <= 8) {
                const char* q = p;
                while (e - q >= length + 8) {
                    uint64_t a, b;
                    std::memcpy(&a, q, sizeof a);
                    std::memcpy(&b, q + length, sizeof b);
                    if (a != b) break;
                    q += 8;
                }
                const long copies = std::min<long>((q - p) / length, maxIndex - k);
                if (copies > 0) {
                    if (fits) fill(k + 1, copies, static_cast<int16_t>(v));
                    k += copies;
                    end += copies * length;
                }
            }
            last = v;
        } else {
            const void* comma = std::memchr(p, ',', static_cast<size_t>(e - p));
            end = comma ? static_cast<const char*>(comma) : e;
            if (const auto val = slowValue(p, end)) store(k, *val);
            last = 1 << 20;
        }
        if (end == e) return;
        p = end + 1;
    }
}

template <typename Store>
void forEachValue(const LineReader::Line& line, long maxIndex, Store&& store)
{
    forEachValue(line, maxIndex, store, [&store](long k, long n, int16_t v) {
        for (long i = 0; i < n; ++i) store(k + i, v);
    });
}

long lastIndex(const SongArray& a)
{
    return std::min<long>(NumNotes, a.lastStep());
}

// A row of the song arrays, values k stored at (c, k + offset); seen(v) is
// told every value stored.
template <typename Seen>
void readRow(const LineReader::Line& line, SongArray& a, int c, int offset, Seen&& seen)
{
    int16_t* r = a.row(c);
    if (!r) return;
    const long maxIndex = lastIndex(a) - offset;
    forEachValue(
        line, maxIndex, [&](long k, int16_t v) { r[k + offset] = v; seen(v); },
        [&](long k, long n, int16_t v) { std::fill_n(r + k + offset, n, v); seen(v); });
}

void readRow(const LineReader::Line& line, SongArray& a, int c, int offset)
{
    readRow(line, a, c, offset, [](int16_t) {});
}

bool lineHasComma(const LineReader::Line& line)
{
    return std::memchr(line.b, ',', static_cast<size_t>(line.e - line.b)) != nullptr;
}

} // namespace

// -------------------------------------------------------------------- write

bool SongFile::write(QIODevice& out, QString* error)
{
    return write(out, currentRows(), error);
}

SongRows SongFile::currentRows()
{
    SongRows song;
    song.lastStep = NumNotes;
    auto span = [](const SongArray& a, int c) {
        const int16_t* r = a.row(c);
        return r ? std::span<const int16_t>(r, static_cast<size_t>(a.lastStep() + 1)) : std::span<const int16_t>();
    };
    for (int c = 0; c < SongChannels; ++c) {
        const auto ci = static_cast<size_t>(c);
        song.notes[ci] = span(NoteArray, c);
        song.instruments[ci] = span(NoteInstArray, c);
        const SongArray* effects[] = {&NoteVolArray, &NoteModArray, &NotePanArray, &NoteReverbArray, &NoteChorusArray};
        for (size_t e = 0; e < 5; ++e) song.effects[e][ci] = span(*effects[e], c);
        song.channelInstruments[ci] = form1().ChannelInstrument[ci];
    }
    for (int r = 0; r <= 8; ++r) song.poly[static_cast<size_t>(r)] = span(PolyArray, r);
    song.tempo = Tempo;
    const SetupValues& setup = frmsetupValues();
    song.notesPerMeasure = measureText(setup.TxBeats()).toLatin1();
    song.beatsPerMeasure = measureText(setup.TxtMeter()).toLatin1();
    song.noteValue = measureText(setup.NoteX()).toLatin1();
    return song;
}

bool SongFile::write(QIODevice& out, const SongRows& song, QString* error)
{
    const long n = song.lastStep;
    std::array<long, SongChannels> last{};
    long m = 0;
    for (int c = 0; c < SongChannels; ++c) {
        last[static_cast<size_t>(c)] = lastNote(song.notes[static_cast<size_t>(c)], n);
        m = std::max(m, last[static_cast<size_t>(c)]);
    }
    LineWriter w(out);
    for (int c = 0; c < SongChannels; ++c) {
        w.row(song.notes[static_cast<size_t>(c)], 0, last[static_cast<size_t>(c)]);
        w.row(song.instruments[static_cast<size_t>(c)], 0, last[static_cast<size_t>(c)]);
    }
    w.list(song.channelInstruments.begin(), song.channelInstruments.end());

    const long top = std::min(m + 1, n);
    w.text("Polyphonics");
    for (int r = 0; r <= 8; ++r) w.row(song.poly[static_cast<size_t>(r)], 0, top);
    const char* headers[] = {"Volume", "Modulation_Change", "Pan_Change", "Reverb_Change", "Chorus_Change"};
    for (size_t e = 0; e < 5; ++e) {
        w.text(headers[e]);
        for (int c = 0; c < SongChannels; ++c) w.row(song.effects[e][static_cast<size_t>(c)], 1, top);
    }
    w.text("Tempo=" + QByteArray::number(song.tempo));
    w.text("Notes per measure=" + song.notesPerMeasure);
    w.text("Beats per measure=" + song.beatsPerMeasure);
    w.text("Note Value=" + song.noteValue);
    if (!w.flush()) {
        if (error) *error = WriteFailureText(out);
        return false;
    }
    return true;
}

QByteArray SongFile::toBytes()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    return bytes;
}

// --------------------------------------------------------------------- read

bool SongFile::looksLikeSong(const QByteArray& bytes)
{
    // NUL bytes may only follow the last line (some demo songs carry one to
    // three there); a file of nothing but NUL bytes is no song.
    qsizetype end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0') --end;
    if (end < bytes.size() && (end == 0 || bytes[end - 1] != '\n')) return false;
    if (std::memchr(bytes.constData(), '\0', static_cast<size_t>(end)) != nullptr) return false;
    // The first line is the notes of channel 0: numbers joined by commas.
    qsizetype lineEnd = bytes.indexOf('\n');
    if (lineEnd < 0) lineEnd = end;
    QByteArray first = bytes.left(lineEnd);
    if (first.endsWith('\r')) first.chop(1);
    bool digit = false;
    for (const char c : first) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (!std::strchr(",-+. \t", c)) {
            return false;
        }
    }
    // A file cut inside its first line is a piece of a song as long as it
    // holds a number; an empty file, or one of blanks and line ends only,
    // holds nothing of a song.
    return digit;
}

SongFile::NoteReach SongFile::noteReach(const QByteArray& bytes, long beyond)
{
    NoteReach reach;
    LineReader lines(bytes);
    constexpr long Unbounded = std::numeric_limits<long>::max() / 4;
    for (int c = 0; c < SongChannels; ++c) {
        const auto notes = lines.next();
        if (!notes) break;
        const auto seen = [&](long k, long n, int16_t v) {
            if (v < 0) return;
            reach.lastStep = std::max(reach.lastStep, k + n - 1);
            if (v <= 999) reach.notesAfter += std::max(0L, k + n - 1 - std::max(beyond, k - 1));
        };
        forEachValue(
            *notes, Unbounded, [&](long k, int16_t v) { seen(k, 1, v); }, seen);
        if (!lines.next()) break;   // the channel's instruments
    }
    return reach;
}

void SongFile::load(const QByteArray& bytes)
{
    Composer& f = form1();
    f.ClearNoteArrays();
    LineReader lines(bytes);

    // Channel pairs. A line the file lacks stays as cleared.
    for (int c = 0; c < SongChannels; ++c) {
        const auto ci = static_cast<size_t>(c);
        if (const auto line = lines.next()) {
            bool note = false;
            readRow(*line, NoteArray, c, 0, [&note](int16_t v) { note |= (v >= 0); });
            if (note) ChannelInUse[ci] = -1;
        }
        if (const auto line = lines.next()) {
            if (c >= FirstPercussionChannel) {
                bool tall = false;
                readRow(*line, NoteInstArray, c, 0, [&tall](int16_t v) { if (v >= 1) tall = true; });
                if (tall) f.view().setBeatboxHeight(24);
            } else {
                readRow(*line, NoteInstArray, c, 0);
            }
        }
    }

    auto instrumentsFromStepZero = [&f] {
        for (int c = 0; c < SongChannels; ++c)
            f.ChannelInstrument[static_cast<size_t>(c)] = NoteInstArray.get(c, 0);
    };
    auto readChannelLine = [&f](const LineReader::Line& line) {
        forEachValue(line, SongChannels - 1,
                     [&f](long k, int16_t v) { f.ChannelInstrument[static_cast<size_t>(k)] = v; });
    };

    bool keys = true;
    if (lines.atEnd()) {
        instrumentsFromStepZero();
        keys = false;
    } else {
        const auto line = lines.next();
        if (!lineHasComma(*line)) {
            // The bare tempo line of the older layouts.
            const ParsedNumber t = parseNumber(QString::fromLatin1(line->b, line->e - line->b));
            if (t.hasNumber) {
                if (const auto v = toInt16(std::min(t.value, 400.0))) Tempo = *v;
            }
            if (lines.atEnd()) {
                instrumentsFromStepZero();
                keys = false;
            } else {
                readChannelLine(*lines.next());
            }
        } else {
            readChannelLine(*line);
        }
    }

    if (keys) {
        // Sections: a header, then its rows; the end of the file ends the reading of them.
        auto section = [&lines](int rowCount, const std::function<void(int, const LineReader::Line&)>& row) {
            if (lines.atEnd()) return;
            lines.next();   // the header is not compared with anything
            if (lines.atEnd()) return;
            for (int r = 0; r < rowCount; ++r)
                if (const auto line = lines.next()) row(r, *line);
        };
        section(9, [](int r, const LineReader::Line& line) { readRow(line, PolyArray, r, 0); });
        for (SongArray* a : {&NoteVolArray, &NoteModArray, &NotePanArray, &NoteReverbArray, &NoteChorusArray})
            section(SongChannels, [a](int c, const LineReader::Line& line) { readRow(line, *a, c, 1); });

        // Key lines.
        SetupValues& setup = frmsetupValues();
        int notesPer = 0, beats = 0, noteValue = 0;
        for (long i = 0; i <= NumNotes && !lines.atEnd(); ++i) {
            const auto line = lines.next();
            const QByteArray text = QByteArray::fromRawData(line->b, line->e - line->b);
            const qsizetype eq = text.indexOf('=');
            std::optional<int16_t> value;
            bool isNumber = false;
            if (eq >= 0) {
                const ParsedNumber n = parseNumber(QString::fromLatin1(text.mid(eq + 1)));
                isNumber = n.hasNumber && n.wholeText;
                if (isNumber) value = toInt16(n.value);
            }
            auto measure = [&](void (SetupValues::*set)(const QString&), int& seen) {
                if (!isNumber) {
                    (setup.*set)(QStringLiteral("0"));
                    seen = 0;
                } else if (value) {
                    (setup.*set)(QString::number(*value));
                    seen = *value;
                }
            };
            if (text.contains("Notes per measure=")) measure(&SetupValues::setTxBeats, notesPer);
            if (text.contains("Beats per measure=")) measure(&SetupValues::setTxtMeter, beats);
            if (text.contains("Note Value=")) measure(&SetupValues::setNoteX, noteValue);
            if (text.contains("Tempo=") && value) Tempo = *value;
            if (notesPer >= 1 && beats >= 1 && noteValue >= 1) break;
        }
        setup.keepSavedNotesPerMeasure(notesPer);
    }
}

// ------------------------------------------------------ the composer's side

namespace {
// The song file read last, when the song could not hold all its notes
// (absolute path; empty otherwise): saving over it asks first. And how many
// notes the last song read left out.
QString& partlyReadFile()
{
    static QString f;
    return f;
}
long notesLeftOut = 0;
} // namespace

void Composer::SavePoliFile()
{
    if (CurrentFileName.isEmpty()) return;
    // The file holds notes this song could not load: writing over it loses them.
    if (!partlyReadFile().isEmpty() && QFileInfo(CurrentFileName).absoluteFilePath() == partlyReadFile()) {
        const int answer =
            MsgBox(QStringLiteral("\"%1\" holds notes after step %2 that were not loaded into the song. Saving the "
                                  "song over this file removes them.\nDo you want to replace the file?")
                       .arg(CurrentFileName)
                       .arg(LongestNumNotes),
                   vbYesNo | vbQuestion);
        if (answer != vbYes) return;
        partlyReadFile().clear();
    }
    // Whole or not at all: the old file stays until the new one is complete.
    QString error;
    if (!SaveFileAtomically(CurrentFileName, SongFile::toBytes(), &error)) {
        MsgBox(QStringLiteral("The song could not be saved to \"%1\".\n%2\nThe file on disk was not changed.")
                   .arg(CurrentFileName, error),
               vbExclamation);
    }
}

bool Composer::OpenPoliFile(const QString& FileName)
{
    const auto bytes = ReadPoliFile(FileName);
    if (!bytes) return false;
    LoadPoliText(*bytes);
    partlyReadFile().clear();
    if (notesLeftOut > 0) {
        partlyReadFile() = QFileInfo(FileName).absoluteFilePath();
        MsgBox(QStringLiteral("\"%1\" is longer than the longest song Melvora can hold (%2 notes): %3 of its "
                              "notes after step %2 were not loaded.\nSaving the song over this file would lose them.")
                   .arg(FileName)
                   .arg(LongestNumNotes)
                   .arg(notesLeftOut),
               vbExclamation);
    }
    return true;
}

std::optional<QByteArray> Composer::ReadPoliFile(const QString& FileName)
{
    // Only a regular file is read, and no more of it than a song can be: a
    // pipe or a device would block or never end.
    QString error;
    auto bytes = ReadRegularFile(FileName, SongFile::MaxFileSize, &error);
    if (!bytes) {
        MsgBox(QStringLiteral("The song \"%1\" could not be opened.\n%2\nThe current song was kept.")
                   .arg(FileName, error),
               vbExclamation);
        return std::nullopt;
    }
    if (!SongFile::looksLikeSong(*bytes)) {
        MsgBox(QStringLiteral("\"%1\" is not a song file; it was not opened.\nThe current song was kept.").arg(FileName),
               vbExclamation);
        return std::nullopt;
    }
    return bytes;
}

void Composer::LoadPoliText(const QByteArray& bytes)
{
    // A song longer than the song length makes the song longer, with room to
    // see its last note, rather than lose its notes; the longest song length
    // is the limit.
    const SongFile::NoteReach reach = SongFile::noteReach(bytes, LongestNumNotes);
    notesLeftOut = reach.notesAfter;
    if (reach.lastStep >= NumNotes && NumNotes < LongestNumNotes) {
        const long wanted = (reach.lastStep + 10) / 100 * 100 + 100;
        const int length = static_cast<int>(std::min<long>(wanted, LongestNumNotes));
        resizeSongArrays(length);
        SaveSetting(keys::NumNotes, QString::number(length));
        view().Form_Resize();
    }
    SongFile::load(bytes);

    IsBusy = true;
    frmsetupValues().setTempoLabel(QString::number(Tempo));
    IsBusy = false;

    FirstStep = 0;
    FindEndOfSong();
    const long span = intDiv(view().gridInnerWidth() - 70, 12) - 1;
    StepSpan = static_cast<int>(std::max(span, 0L));
    HalfStepSpan = static_cast<int>(intDiv(StepSpan + 1, 2));
    LastStep = std::min(FirstStep + StepSpan, std::max(NumNotes - 10, 0));
    view().setScrollMax(2 * StepSpan + SongLength);
    PlayPosition = 0;

    if (view().beatboxHeight() > 2) {
        view().setBeatboxVisible(true);
        view().Form_Resize();
    }
    // Both grids are drawn before they are shown.
    view().DrawNoteArray();
    view().DrawBeatArray();
    view().repaintGrids();
    DoEvents();
}

} // namespace melvora
