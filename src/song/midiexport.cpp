#include "song/midiexport.h"

#include "platform/atomicsave.h"
#include "song/settingkeys.h"
#include "platform/basic.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cstring>

namespace melvora {

std::vector<uint8_t> MidiBytes;
long MidiBytesCapacity = 0;

namespace {

constexpr long MaxVariableLength = 0x0FFFFFFF;      // four 7-bit groups
constexpr long MaxStartCapacity = 64L * 1024 * 1024;
constexpr long GrowMargin = 1000;
constexpr int MaxBytesPerStep = 32;                 // program change + note off + 00 + note on, with deltas

int clamp7(int v) { return std::clamp(v, 0, 127); }

// The variable-length quantity of ticks, most significant group first; returns its length.
int encodeVariableLength(long ticks, uint8_t out[4])
{
    long t = std::clamp(ticks, 0L, MaxVariableLength);
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(t & 0x7F);
        t >>= 7;
    } while (t > 0);
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(groups[n - 1 - i] | (i < n - 1 ? 0x80 : 0));
    return n;
}

// NoteVolArray value x 0.65, to the nearest integer, halves to the even one.
int16_t chordVelocity(int v)
{
    const long scaled = static_cast<long>(v) * 65;   // hundredths
    long q = scaled / 100, r = scaled % 100;
    if (r < 0) { r += 100; --q; }
    if (r > 50 || (r == 50 && (q & 1))) ++q;
    return static_cast<int16_t>(std::clamp<long>(q, INT16_MIN, INT16_MAX));
}

// One channel's rows as the exporter reads them: the song's own, or a private
// copy that also holds the chord tones of a lower channel.
struct TrackRows {
    const int16_t* note = nullptr;
    const int16_t* inst = nullptr;
    const int16_t* vol = nullptr;
    long size = 0;          // valid steps of note/inst/vol
    int16_t noteAt(long s) const { return s < size ? note[s] : int16_t(-1); }
    int16_t instAt(long s) const { return s < size ? inst[s] : int16_t(0); }
    int16_t volAt(long s) const { return s < size ? vol[s] : int16_t(127); }
};

// Event writers on a cursor with room for them; each returns the cursor after its bytes.
inline uint8_t* putDelta(uint8_t* p, long steps)
{
    const long ticks = steps * MidiTicksPerStep;
    if (ticks >= 0 && ticks < 128) {
        *p++ = static_cast<uint8_t>(ticks);
        return p;
    }
    const int n = encodeVariableLength(ticks, p);
    return p + n;
}
inline uint8_t* putNoteOn(uint8_t* p, int channel, int key, int velocity)
{
    p[0] = static_cast<uint8_t>(0x90 | channel);
    p[1] = static_cast<uint8_t>(clamp7(key));
    p[2] = static_cast<uint8_t>(clamp7(velocity));
    return p + 3;
}
inline uint8_t* putNoteOff(uint8_t* p, int channel, int key)
{
    p[0] = static_cast<uint8_t>(0x80 | channel);
    p[1] = static_cast<uint8_t>(clamp7(key));
    p[2] = 0;
    return p + 3;
}

class ImageWriter {
public:
    explicit ImageWriter(std::vector<uint8_t>& buf) : buf_(buf) {}

    long pos() const { return pos_; }
    bool grew() const { return grew_; }
    uint8_t* cursor() { return buf_.data() + pos_; }
    uint8_t* limit() { return buf_.data() + buf_.size(); }
    void setCursor(uint8_t* p) { pos_ = p - buf_.data(); }

    void ensure(long extra)
    {
        const long need = pos_ + extra;
        if (need <= static_cast<long>(buf_.size())) return;
        buf_.resize(static_cast<size_t>(std::max(need + GrowMargin, static_cast<long>(buf_.size()) * 2)));
        grew_ = true;
    }
    void put(uint8_t b) { buf_[static_cast<size_t>(pos_++)] = b; }
    void put(std::initializer_list<uint8_t> bytes)
    {
        ensure(static_cast<long>(bytes.size()));
        for (uint8_t b : bytes) put(b);
    }
    void putBig(uint32_t v, int bytes)
    {
        ensure(bytes);
        for (int i = bytes - 1; i >= 0; --i) put(static_cast<uint8_t>(v >> (8 * i)));
    }
    void setBig(long at, uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i) buf_[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
    }
    // Space is ensured by the caller.
    void WriteDeltaTime(long steps)
    {
        uint8_t bytes[4];
        const int n = encodeVariableLength(steps * MidiTicksPerStep, bytes);
        for (int i = 0; i < n; ++i) put(bytes[i]);
    }
private:
    std::vector<uint8_t>& buf_;
    long pos_ = 0;
    bool grew_ = false;
};

class Exporter {
public:
    explicit Exporter(int endStep) : E_(std::max(endStep, 0)), writer_(MidiBytes)
    {
        for (int c = 0; c < SongChannels; ++c) {
            rows_[c] = songRows(c);
            const TrackRows& r = rows_[c];
            const long top = std::min(E_ + 1L, r.size - 1);
            songNotes_[c] = r.note && std::any_of(r.note, r.note + top + 1, [](int16_t v) { return v > -1; });
        }
    }

    long run()
    {
        writeHeader();
        for (int t = 0; t < SongChannels; ++t) writeTrack(t);
        return writer_.pos();
    }

    bool grew() const { return writer_.grew(); }

private:
    static TrackRows songRows(int c)
    {
        TrackRows r;
        r.note = NoteArray.row(c);
        r.inst = NoteInstArray.row(c);
        r.vol = NoteVolArray.row(c);
        r.size = (r.note && r.inst && r.vol)
            ? std::min({NoteArray.lastStep(), NoteInstArray.lastStep(), NoteVolArray.lastStep()}) + 1L
            : 0L;
        return r;
    }

    // Row r becomes a private copy (steps 0..E+1) that chord tones can be written to.
    void makePrivate(int r)
    {
        auto& p = private_[r];
        if (!p.note.empty()) return;
        const long n = E_ + 2L;
        const TrackRows src = rows_[r];
        p.note.resize(n);
        p.inst.resize(n);
        p.vol.resize(n);
        for (long s = 0; s < n; ++s) {
            p.note[s] = src.noteAt(s);
            p.inst[s] = src.instAt(s);
            p.vol[s] = src.volAt(s);
        }
        rows_[r] = {p.note.data(), p.inst.data(), p.vol.data(), n};
    }

    void writeHeader()
    {
        writer_.put({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, MidiTrackCount, 0, 48});
        writer_.put({'M', 'T', 'r', 'k', 0, 0, 0, 19, 0, 0xFF, 0x51, 0x03});
        writer_.putBig(midiTempoMicros(Tempo), 3);
        // The song's own meter, so that a sequencer draws its bars; 24 clocks
        // per metronome click and 8 thirty-second notes per quarter note.
        const MidiMeter meter = songMidiMeter();
        writer_.put({0, 0xFF, 0x58, 0x04, meter.numerator, meter.denominatorPower, 0x18, 0x08, 0, 0xFF, 0x2F, 0});
    }

    // The chord row of tone k of channel t's polynotes.
    static int chordRow(int t, int k) { return form1().HighestChannel + t + k; }

    // A chord row carries tones in a track of its own only when it is a melody
    // channel above the root that holds no notes of the song and is not hidden:
    // tones in a percussion row would sound as drums on MIDI channel 9, tones
    // in a row of the song would replace its notes, and a hidden or missing
    // row has no events.
    bool toneRow(int t, int r) const
    {
        return r > t && r < FirstPercussionChannel && !songNotes_[r] && !TrackHidden[r];
    }

    // Chord tones of the polynote struck at step s of channel t, held as long
    // as its root is held: a note's chord is the chord type of the step where
    // it starts, whatever its held steps are marked with, as playback sounds
    // it. A tone goes into its chord row when the row is free over the whole
    // note (a cell may hold another channel's tone); otherwise into ownTones_,
    // which channel t's own track sounds with its root on its own MIDI
    // channel and ends with it.
    void fillChordTones(int t, long s, int chordType)
    {
        if (chordType != selectedChord_) {
            form1().SelectChord(chordType);
            selectedChord_ = chordType;
        }
        const TrackRows& root = rows_[t];
        long last = s;   // the root's last held step
        while (last < E_ && root.noteAt(last + 1) >= 1000) ++last;
        const int16_t value = root.noteAt(s);
        const int16_t inst = root.instAt(s);
        const int intervals[3] = {ChordInterval1, ChordInterval2, ChordInterval3};
        for (int k = 0; k < 3; ++k) {
            if (k > 0 && intervals[k] <= 0) continue;
            const int toneValue = value - intervals[k];
            // A tone above the highest key or below the lowest has no note:
            // it is dropped, as playback drops it (rows 0..127 are keys
            // 127..0).
            if (toneValue < 0 || toneValue > 127) continue;
            const int r = chordRow(t, k);
            if (toneRow(t, r)) {
                auto& p = private_[r];
                if (p.note.empty()) makePrivate(r);
                if (std::all_of(p.note.begin() + s, p.note.begin() + last + 1, [](int16_t v) { return v == -1; })) {
                    for (long u = s; u <= last; ++u) {
                        p.note[u] = static_cast<int16_t>(u == s ? toneValue : 1000 + toneValue);
                        p.inst[u] = u == s ? inst : root.instAt(u);
                        p.vol[u + 1] = chordVelocity(root.volAt(u + 1));
                    }
                    continue;
                }
            }
            ownTones_.push_back({clamp7(127 - toneValue), chordVelocity(root.volAt(s + 1))});
        }
    }

    void writeTrack(int t)
    {
        writer_.put({'M', 'T', 'r', 'k', 0, 0, 0, 0});
        const long lengthAt = writer_.pos() - 4;
        const long firstEvent = writer_.pos();
        long lastEventStep = 0;

        if (!TrackHidden[t]) {
            // The polynotes of every melody channel sound as chords, as
            // playback sounds them: a song read from a file has its chords
            // on whichever channels it was written with. A row that holds
            // only the chord tones of a lower channel has no polynotes.
            const bool chords = t < FirstPercussionChannel && songNotes_[t];
            if (chords) {
                // Rows that may receive this channel's chord tones become private
                // before the walk, so the pointers read below stay valid.
                bool any = false;
                for (long s = 0; s <= E_ && !any; ++s) any = PolyArray.get(t + 1, s) >= 1;
                if (any)
                    for (int k = 0; k < 3; ++k) {
                        const int r = chordRow(t, k);
                        if (toneRow(t, r)) makePrivate(r);
                    }
            }
            const int16_t* poly = PolyArray.row(t + 1);
            const long polySize = poly ? PolyArray.lastStep() + 1L : 0L;

            int prev = -1;                 // P
            int lastInst = -1;
            bool percussion = false;
            int drumKey = 0;
            bool soundingHit = false;      // the sounding note is a percussion hit
            int soundingKey = -1;          // the key its note-on sounded; -1 none
            // Bytes go through a local cursor: stores through a byte pointer
            // would otherwise make the compiler reload every member.
            uint8_t* p = writer_.cursor();
            uint8_t* end = writer_.limit();
            std::vector<int> toneOffs;     // keys of this track's own chord tones that sound
            for (long s = 0; s <= E_; ++s) {
                ownTones_.clear();
                const int v0 = rows_[t].noteAt(s);
                if (chords && v0 >= 0 && v0 <= 999 && s < polySize && poly[s] >= 1) fillChordTones(t, s, poly[s]);
                const long room = MaxBytesPerStep + 8L * static_cast<long>(ownTones_.size() + toneOffs.size());
                if (end - p < room) {
                    writer_.setCursor(p);
                    writer_.ensure(room);
                    p = writer_.cursor();
                    end = writer_.limit();
                }
                const TrackRows& rows = rows_[t];
                const int v = rows.noteAt(s);
                const bool vStruck = v >= 0 && v <= 999, vEmpty = v < 0;
                const bool pSounds = prev >= 0;
                if (!vStruck && !(pSounds && vEmpty)) {   // nothing to write at this step
                    prev = vEmpty ? -1 : v;
                    continue;
                }
                const int inst = rows.instAt(s);

                if (vStruck && inst != lastInst) {
                    if (inst >= 128) {
                        percussion = true;
                        drumKey = inst - 93;
                    } else {
                        p = putDelta(p, s - lastEventStep);
                        *p++ = static_cast<uint8_t>(0xC0 | t);
                        *p++ = static_cast<uint8_t>(clamp7(inst));
                        percussion = false;
                        lastEventStep = s;
                    }
                }
                // The step's first event carries the delta time, every further one delta 0.
                bool firstEvent = true;
                const auto delta = [&] {
                    if (firstEvent) {
                        p = putDelta(p, s - lastEventStep);
                        lastEventStep = s;
                        firstEvent = false;
                    } else {
                        *p++ = 0;
                    }
                };
                if (pSounds && (vStruck || vEmpty)) {   // note off of the sounding note
                    // The key its note-on sounded, whatever the held cells
                    // after it say; a cell that sounded no key ends nothing.
                    if (soundingKey >= 0) {
                        delta();
                        p = putNoteOff(p, soundingHit ? 9 : t, soundingKey);
                    }
                    soundingHit = false;
                    soundingKey = -1;
                    // Own chord tones end with their root.
                    for (int key : toneOffs) {
                        delta();
                        p = putNoteOff(p, t, key);
                    }
                    toneOffs.clear();
                }
                if (vStruck) {
                    const int velocity = rows.volAt(s + 1);
                    if (percussion) {
                        delta();
                        soundingKey = clamp7(drumKey);
                        p = putNoteOn(p, 9, soundingKey, velocity);
                        soundingHit = true;
                    } else {
                        // A row outside 0..127 has no key: playback sounds
                        // no root there, and neither does the file (its
                        // chord tones on real keys still sound, as played).
                        if (v <= 127) {
                            delta();
                            soundingKey = 127 - v;
                            p = putNoteOn(p, t, soundingKey, velocity);
                        }
                        // A drum hit has no pitch: its chord tones would be the
                        // hit again, so only a melody root sounds them here.
                        for (const OwnTone& tone : ownTones_) {
                            delta();
                            p = putNoteOn(p, t, tone.key, tone.velocity);
                            toneOffs.push_back(tone.key);
                        }
                    }
                    lastInst = inst;
                }
                prev = vEmpty ? -1 : v;
            }
            if (!toneOffs.empty()) {   // tones of a root still held at the end end with the track
                writer_.setCursor(p);
                writer_.ensure(8L + 4L * static_cast<long>(toneOffs.size()));
                p = writer_.cursor();
                p = putDelta(p, E_ + 1L - lastEventStep);
                lastEventStep = E_ + 1L;
                for (size_t i = 0; i < toneOffs.size(); ++i) {
                    if (i > 0) *p++ = 0;
                    p = putNoteOff(p, t, toneOffs[i]);
                }
            }
            writer_.setCursor(p);
        }

        writer_.ensure(8);
        writer_.WriteDeltaTime(E_ + 1L - lastEventStep);
        writer_.put(0xFF);
        writer_.put(0x2F);
        writer_.put(0);
        writer_.setBig(lengthAt, static_cast<uint32_t>(writer_.pos() - firstEvent), 4);
    }

    struct PrivateRows {
        std::vector<int16_t> note, inst, vol;
    };

    struct OwnTone {
        int key;
        int velocity;
    };

    const long E_;
    ImageWriter writer_;
    std::array<TrackRows, SongChannels> rows_{};
    std::array<bool, SongChannels> songNotes_{};   // the song's row holds notes
    std::array<PrivateRows, SongChannels> private_{};
    std::vector<OwnTone> ownTones_;                // tones of this step for the root's own track
    int selectedChord_ = -1;
};

long startCapacity()
{
    const auto v = toInt32(Val(GetSetting(SettingsSection, keys::NumBytes, QString::number(DefaultMidiBytes))));
    if (!v || *v < 1) return DefaultMidiBytes;
    return std::min<long>(*v, MaxStartCapacity);
}

} // namespace

QByteArray midiVariableLength(long ticks)
{
    uint8_t bytes[4];
    const int n = encodeVariableLength(ticks, bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), n);
}

uint32_t midiTempoMicros(int tempo)
{
    // Below 4 beats per minute the quotient no longer fits in three bytes;
    // a tempo of 0 (or less) has no quotient at all.
    const long bpm = std::max(tempo, 4);
    return static_cast<uint32_t>(std::max(60000000L / bpm, 1L));
}

MidiMeter midiTimeSignature(int beatsPerMeasure, int noteValue)
{
    MidiMeter meter;
    if (beatsPerMeasure >= 1 && beatsPerMeasure <= 255) meter.numerator = static_cast<uint8_t>(beatsPerMeasure);
    for (uint8_t power = 0; power <= 5; ++power)
        if (noteValue == (1 << power)) meter.denominatorPower = power;
    return meter;
}

MidiMeter songMidiMeter()
{
    const SetupValues& setup = frmsetupValues();
    const auto whole = [](const QString& text) {
        const auto v = toInt32(Val(text));
        return v ? *v : 0;
    };
    return midiTimeSignature(whole(setup.TxtMeter()), whole(setup.NoteX()));
}

long BuildMidiImage(int endStep)
{
    if (static_cast<long>(MidiBytes.size()) != MidiBytesCapacity) MidiBytes.resize(static_cast<size_t>(MidiBytesCapacity));
    Exporter exporter(endStep);
    const long size = exporter.run();
    if (exporter.grew()) {
        MidiBytesCapacity = size + GrowMargin;
        MidiBytes.resize(static_cast<size_t>(MidiBytesCapacity));
        SaveSetting(SettingsSection, keys::NumBytes, QString::number(MidiBytesCapacity));
    }
    return size;
}

void Composer::MidiFile()
{
    MidiBytesCapacity = startCapacity();
    MidiBytes.resize(static_cast<size_t>(MidiBytesCapacity));

    FindEndOfSong();
    const int endStep = SongLength;
    SongLength = endStep + 1;

    MidiPos = BuildMidiImage(endStep);

    // The old file stays until the new one is complete. A file that cannot
    // be written is said so, as for a song file: the user must not take the
    // export for done.
    if (CurrentFileName.isEmpty()) return;
    QString error;
    const qint64 size = std::clamp<qint64>(MidiPos, 0, qint64(MidiBytes.size()));
    const QByteArray bytes(reinterpret_cast<const char*>(MidiBytes.data()), qsizetype(size));
    if (!SaveFileAtomically(CurrentFileName, bytes, &error)) {
        MsgBox(QStringLiteral("The MIDI file could not be saved to \"%1\".\n%2\nThe file on disk was not changed.")
                   .arg(CurrentFileName, error),
               vbExclamation);
    }
}

} // namespace melvora
