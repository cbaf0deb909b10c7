#include "song/notesound.h"

#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/chords.h"
#include "song/composer.h"
#include "song/mididevice.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

namespace melvora {

int16_t scaledVelocity(int velocity, double factor)
{
    return static_cast<int16_t>(roundHalfEven(velocity * factor));
}

SongSource liveSongSource()
{
    SongSource song{NoteArray, NoteInstArray, NoteVolArray, PolyArray, NoteModArray, NotePanArray,
                    NoteReverbArray, NoteChorusArray, TrackHidden};
    for (int c = 0; c < 8; ++c) {
        song.chordBoxes[static_cast<size_t>(c)] = static_cast<int16_t>(frmsetupValues().ChValue(c));
        song.strumBoxes[static_cast<size_t>(c)] = static_cast<int16_t>(frmsetupValues().ChkstrumValue(c));
    }
    return song;
}

void SoundingPlace::chordChosen(int index, SoundingState& state)
{
    if (index < 0 || index >= ChordTypeCount) return;
    const ChordType& t = ChordTable[static_cast<size_t>(index)];
    state.interval1 = t.interval1;
    state.interval2 = t.interval2;
    state.interval3 = t.interval3;
}

namespace {
bool validChannel(int c) { return c >= 0 && c < ChannelCount; }
} // namespace

void NoteSounder::send(int status, int data1, int data2)
{
    place_.send(packShortMsg(status, data1, data2));
}

// The four per-note controller values stored for channel k at index `at`; a
// note at the last step has no cell there and sends none. A channel outside
// 0..15 would turn a message into another kind of message: nothing is sent.
void NoteSounder::sendNoteControllers(int k, long at)
{
    if (!validChannel(k)) return;
    if (song_.modulation.contains(k, at)) send(0xB0 + k, 1, song_.modulation(k, at));
    if (song_.pan.contains(k, at)) send(0xB0 + k, 10, song_.pan(k, at));
    if (song_.reverb.contains(k, at)) send(0xB0 + k, 91, song_.reverb(k, at));
    if (song_.chorus.contains(k, at)) send(0xB0 + k, 93, song_.chorus(k, at));
}

// Note-offs for the three chord tones above `root` with the intervals as they
// stand (a chord box checked, or a chord that was never recorded as sounding).
void NoteSounder::stopChordByIntervals(int k, int root)
{
    for (int interval : {st_.interval1, st_.interval2, st_.interval3}) {
        const int tone = root + interval;
        if (tone >= 0 && tone <= 127) send(0x80 + (k & 0x0F), tone, 0);
    }
}

// Chord tones of a polynote at `velocity` on MIDI channel k, strummed when the
// strum box of channel c is checked. The strum gaps are deadlines counted from
// the chord's start; a release of the channel's note meanwhile (the composer's
// waits run the event loop) ends the strum, and the tones already sounded are
// released by it.
void NoteSounder::soundChordTones(int c, int k, int root, int velocity)
{
    const size_t ch = static_cast<size_t>(c);
    const bool strum = strumBox(c);
    const int i1 = st_.interval1, i2 = st_.interval2, i3 = st_.interval3;
    const uint32_t releases = st_.releases[ch];
    const auto notReleased = [this, ch, releases] { return st_.releases[ch] == releases; };
    double due = place_.now();
    auto gap = [&](double seconds) {
        if (!strum) return true;
        due += seconds;
        return place_.waitUntil(due, notReleased) && notReleased();
    };
    auto tone = [&](int key) {
        if (key < 0 || key > 127) return;   // no such key: the tone is dropped
        // No room to remember it (chords struck again and again without a
        // release): it does not sound, rather than hang.
        if (!st_.chordKeys[ch].push(static_cast<int16_t>(key))) return;
        send(0x90 + (k & 0x0F), key, velocity);
    };
    if (!gap(StrumFirstGap)) return;
    tone(root + i1);
    if (!gap(StrumGap)) return;
    if (i2 > 0) {
        tone(root + i2);
        if (!gap(StrumGap)) return;
    }
    if (i3 > 0) tone(root + i3);
}

void NoteSounder::releaseChordTones(int c)
{
    auto& keys = st_.chordKeys[static_cast<size_t>(c)];
    for (int16_t k : keys)
        if (k >= 0 && k <= 127) send(0x80 + (c & 0x0F), k, 0);
    keys.clear();
}

void NoteSounder::pickKeyAndChannel(int c, int row)
{
    // A melody note sounds its row's key on its own channel; percussion
    // sounds the channel's percussion key on MIDI channel 9.
    if (st_.percFlag[static_cast<size_t>(c)] == vbFalse) {
        key = 127 - row;
        midiChannel = c;
    } else {
        key = st_.percKey[static_cast<size_t>(c)];
        midiChannel = PercussionMidiChannel;
    }
}

// A release of the note that channel c sounded on `row` names the key and MIDI
// channel it was sounded with (a new instrument or drum of the channel may
// have been sent since); the record is then used up.
void NoteSounder::keyOfSoundingNote(int c, int row)
{
    auto& note = st_.sounding[static_cast<size_t>(c)];
    if (note.row < 0 || note.row != row) return;
    key = note.key;
    midiChannel = note.midiChannel;
    note = {};
}

void NoteSounder::start(long s, int row, int c)
{
    if (!validChannel(c)) return;
    const size_t ch = static_cast<size_t>(c);
    if (c > 7) st_.percFlag[ch] = vbTrue;
    pickKeyAndChannel(c, row);
    if (song_.volumes.contains(c, s + 1)) st_.volume[ch] = song_.volumes(c, s + 1);
    soundNote(s, row, c, 0.8, 0.8, false);
}

void NoteSounder::startPressed(long s, int row, int c)
{
    if (!validChannel(c)) return;
    pickKeyAndChannel(c, row);
    soundNote(s, row, c, 0.85, 0.65, true);
}

// The note of `row` on the key and MIDI channel just picked: the step's
// controllers, the note-on at the channel's volume (scaled by `rootFactor`
// for a chord) and the chord tones of a polynote at that volume scaled by
// `chordFactor`. A song's note takes the polynote's chord type; a pressed
// note lets input in after its note-on and keeps the intervals of the chord
// last chosen or sounded.
void NoteSounder::soundNote(long s, int row, int c, double rootFactor, double chordFactor, bool pressed)
{
    const size_t ch = static_cast<size_t>(c);
    // Keep our own copies: the strum waits may sound other notes through
    // this sounder's fields.
    const int root = key;
    const int k = midiChannel;
    auto& volume = st_.volume[ch];
    const int poly = song_.polys(c + 1, s);
    if (c < 8 && (poly > 0 || chordBox(c))) volume = scaledVelocity(volume, rootFactor);
    sendNoteControllers(k, s + 1);
    if (root >= 0 && root <= 127) send(0x90 + (k & 0x0F), root, volume);
    st_.sounding[ch] = {static_cast<int16_t>(row), static_cast<int16_t>(root), static_cast<int16_t>(k)};
    if (pressed) place_.yieldToInput();
    if (k == PercussionMidiChannel || poly == 0) return;
    if (!pressed) place_.chordChosen(poly, st_);
    volume = scaledVelocity(volume, chordFactor);
    soundChordTones(c, k, root, volume);
    volume = 127;
    key = root;
    midiChannel = k;
}

void NoteSounder::stop(long s, int row, int c)
{
    stopNote(s, row, c, false);
}

void NoteSounder::stopPressed(long s, int row, int c)
{
    stopNote(s, row, c, true);
}

// The note-off of `row` on channel `c` and the release of its chord tones.
// A song's note also ends a chord its previous step started and lets input
// in after the chord's note-offs; a pressed note does neither.
void NoteSounder::stopNote(long s, int row, int c, bool pressed)
{
    if (!validChannel(c)) return;
    const size_t ch = static_cast<size_t>(c);
    ++st_.releases[ch];
    pickKeyAndChannel(c, row);
    keyOfSoundingNote(c, row);
    const int k = midiChannel;
    if (key >= 0 && key <= 127) send(0x80 + (k & 0x0F), key, 0);
    if (k == PercussionMidiChannel || c >= 8) return;
    if (!st_.chordKeys[ch].empty()) {
        // The chord tones this channel actually sounded, whatever the step
        // or the chord intervals are now.
        releaseChordTones(c);
    } else if (song_.polys(c + 1, s) != 0 || (!pressed && song_.polys(c + 1, s - 1) != 0) || chordBox(c)) {
        stopChordByIntervals(k, key);
    } else {
        return;
    }
    if (!pressed) place_.yieldToInput();
}

void NoteSounder::changeInstrument(int program, int c)
{
    if (!validChannel(c)) return;
    const size_t ch = static_cast<size_t>(c);
    if (program < 128) {
        send(0xB0 + c, 0, 0);    // bank select
        send(0xB0 + c, 32, 0);   // bank select, fine
        send(0xC0 + c, program, 0);
        st_.percFlag[ch] = vbFalse;
    } else if (c >= FirstPercussionChannel) {
        st_.percFlag[ch] = vbTrue;
        st_.percKey[ch] = static_cast<int16_t>(program - 93);
    } else {
        st_.percFlag[ch] = vbFalse;
    }
}

void NoteSounder::takeStepVolume(long s, int c)
{
    if (validChannel(c) && song_.volumes.contains(c, s + 1))
        st_.volume[static_cast<size_t>(c)] = song_.volumes(c, s + 1);
}

bool playChannelStep(NoteSounder& sounder, const SongSource& song, long s, int c, int16_t& last,
                     int16_t& lastInstrument)
{
    if (song.hidden[static_cast<size_t>(c)] != vbFalse) return false;
    const int p = last;
    const int v = song.notes(c, s);
    if (p < 0 && v < 0) return false;
    sounder.takeStepVolume(s, c);
    const bool struck = v >= 0 && v < 1000;
    const bool empty = v < 0;
    const int instrument = song.instruments(c, s);
    if (struck && instrument != lastInstrument) sounder.changeInstrument(instrument, c);
    if (struck) {
        if (p >= 0) sounder.stop(s, p % 1000, c);
        sounder.start(s, v % 1000, c);
    } else if (empty) {
        if (p >= 0) sounder.stop(s, p % 1000, c);
    }
    // A held value goes on sounding whatever came before it. After a note
    // that sounded, the channel keeps that note's value, whatever row the
    // held cells name: its note-off ends the key its note-on sounded.
    if (struck || empty || p < 0) last = static_cast<int16_t>(v);
    if (struck) lastInstrument = static_cast<int16_t>(instrument);
    return true;
}

// ---- The composer's notes: the song as it stands, the composer's own record.

namespace {
// The composer's sounding place: the open output, the program clock, strum
// gaps that run the event loop, and the chord shown in the composer.
class ComposerPlace : public SoundingPlace {
public:
    explicit ComposerPlace(Composer& f) : f_(f) {}
    HMIDIOUT output() const override { return hMidiOut; }
    double now() const override { return programClock().now(); }
    bool waitUntil(double due, KeepGoing keepGoing) override
    {
        WaitUntil(due, keepGoing);
        return keepGoing();
    }
    void yieldToInput() override { YieldIfInput(); }
    void chordChosen(int index, SoundingState&) override { f_.SelectChord(index); }
private:
    Composer& f_;
};

template <class Body>
void withComposerSounder(Composer& f, Body body)
{
    const SongSource song = liveSongSource();
    SoundingState state{f.PercFlag,      f.PercKey,      ChannelVolume,  f.SoundingChordKeys, f.SoundingNotes,
                        f.NoteReleases, ChordInterval1, ChordInterval2, ChordInterval3};
    ComposerPlace place(f);
    NoteSounder sounder(song, state, place);
    sounder.key = f.NoteKey;
    sounder.midiChannel = f.SendChannel;
    body(sounder, song);
    f.NoteKey = static_cast<int16_t>(sounder.key);
    f.SendChannel = static_cast<int16_t>(sounder.midiChannel);
}
} // namespace

void Composer::Startnote(int Row, int Channel)
{
    withComposerSounder(*this, [&](NoteSounder& s, const SongSource&) { s.start(PlayStep, Row, Channel); });
}

void Composer::StartNoteBtnDn(int Row)
{
    const long s = static_cast<long>(FirstStep) + MouseColumn;
    withComposerSounder(*this, [&](NoteSounder& n, const SongSource&) { n.startPressed(s, Row, PlayChannel); });
}

void Composer::StopNote(int Row)
{
    withComposerSounder(*this, [&](NoteSounder& s, const SongSource&) { s.stop(PlayStep, Row, PlayChannel); });
}

void Composer::StopNoteBtnUp(int Row)
{
    const long s = static_cast<long>(FirstStep) + MouseColumn;
    withComposerSounder(*this, [&](NoteSounder& n, const SongSource&) { n.stopPressed(s, Row, PlayChannel); });
}

void Composer::ChangeInstrument(int Program, int Channel)
{
    withComposerSounder(*this, [&](NoteSounder& s, const SongSource&) { s.changeInstrument(Program, Channel); });
}

void Composer::StopNoteAt()
{
    const long s = static_cast<long>(FirstStep) + SoundColumn;
    for (int c = 0; c < SongChannels; ++c) {
        if (ChannelInUse[static_cast<size_t>(c)] != vbTrue) continue;
        if (TrackHidden[static_cast<size_t>(c)] != vbFalse) continue;
        const int v = NoteArray(c, s);
        const int row = v % 1000;
        if (row < 1) continue;
        PlayChannel = static_cast<int16_t>(c);
        ChangeInstrument(NoteInstArray(c, s), c);
        StopNote(row);
    }
}

} // namespace melvora
