#include "song/notesound.h"

#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/composer.h"
#include "song/mididevice.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

namespace melvora {

int16_t scaledVelocity(int velocity, double factor)
{
    return static_cast<int16_t>(roundHalfEven(velocity * factor));
}

bool chordBoxChecked(int c)
{
    return c >= 0 && c < 8 && frmsetupValues().ChValue(c) == 1;
}

bool strumBoxChecked(int c)
{
    return c >= 0 && c < 8 && frmsetupValues().ChkstrumValue(c) == 1;
}

void sendNoteOn(int channel, int key, int velocity)
{
    if (key < 0 || key > 127) return;
    midiOutShortMsg(hMidiOut, packShortMsg(0x90 + (channel & 0x0F), key, velocity));
}

void sendNoteOff(int channel, int key)
{
    if (key < 0 || key > 127) return;
    midiOutShortMsg(hMidiOut, packShortMsg(0x80 + (channel & 0x0F), key, 0));
}

namespace {

bool validChannel(int c) { return c >= 0 && c < ChannelCount; }

// The four per-note controller values stored for channel k at index `at`; a
// note at the last step has no cell there and sends none.
void sendNoteControllers(int k, long at)
{
    if (NoteModArray.contains(k, at)) SendModulation(NoteModArray(k, at), k);
    if (NotePanArray.contains(k, at)) SendPan(NotePanArray(k, at), k);
    if (NoteReverbArray.contains(k, at)) SendReverb(NoteReverbArray(k, at), k);
    if (NoteChorusArray.contains(k, at)) SendChorus(NoteChorusArray(k, at), k);
}

// Note-offs for the three chord tones above `root` with the intervals as they
// stand (a chord box checked, or a chord that was never recorded as sounding).
void stopChordByIntervals(int k, int root)
{
    for (int interval : {ChordInterval1, ChordInterval2, ChordInterval3})
        sendNoteOff(k, root + interval);
}

} // namespace

// Chord tones of a polynote at `velocity` on MIDI channel k, strummed when the
// strum box of channel c is checked. The strum gaps are deadlines counted from
// the chord's start; the event loop runs while they pass, and a release of the
// channel's note handled meanwhile ends the strum (the tones already sounded
// are released by it).
void Composer::soundChordTones(int c, int k, int root, int velocity)
{
    const size_t ch = static_cast<size_t>(c);
    const bool strum = strumBoxChecked(c);
    const int i1 = ChordInterval1, i2 = ChordInterval2, i3 = ChordInterval3;
    const uint32_t releases = NoteReleases[ch];
    const auto notReleased = [this, ch, releases] { return NoteReleases[ch] == releases; };
    double due = programClock().now();
    auto gap = [&](double seconds) {
        if (!strum) return true;
        due += seconds;
        WaitUntil(due, notReleased);
        return notReleased();
    };
    auto tone = [&](int key) {
        if (key < 0 || key > 127) return;   // no such key: the tone is dropped
        sendNoteOn(k, key, velocity);
        SoundingChordKeys[ch].push_back(static_cast<int16_t>(key));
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

void Composer::releaseChordTones(int c)
{
    auto& keys = SoundingChordKeys[static_cast<size_t>(c)];
    for (int16_t key : keys) sendNoteOff(c, key);
    keys.clear();
}

void Composer::pickKeyAndChannel(int c, int Row)
{
    // A melody note sounds its row's key on its own channel; percussion
    // sounds the channel's percussion key on MIDI channel 9.
    if (PercFlag[static_cast<size_t>(c)] == vbFalse) {
        NoteKey = static_cast<int16_t>(127 - Row);
        SendChannel = static_cast<int16_t>(c);
    } else {
        NoteKey = PercKey[static_cast<size_t>(c)];
        SendChannel = PercussionMidiChannel;
    }
}

// A release of the note that channel c sounded on Row names the key and MIDI
// channel it was sounded with (a new instrument or drum of the channel may
// have been sent since); the record is then used up.
void Composer::keyOfSoundingNote(int c, int Row)
{
    auto& note = SoundingNotes[static_cast<size_t>(c)];
    if (note.row < 0 || note.row != Row) return;
    NoteKey = note.key;
    SendChannel = note.midiChannel;
    note = {};
}

void Composer::Startnote(int Row, int Channel)
{
    if (!validChannel(Channel)) return;
    const size_t ch = static_cast<size_t>(Channel);
    const long s = PlayStep;
    if (Channel > 7) PercFlag[ch] = vbTrue;
    pickKeyAndChannel(Channel, Row);
    // Keep our own copies: the strum waits run the event loop, whose handlers
    // may sound other notes through the same fields.
    const int key = NoteKey;
    const int k = SendChannel;
    if (NoteVolArray.contains(Channel, s + 1)) ChannelVolume[ch] = NoteVolArray(Channel, s + 1);
    const int poly = PolyArray(Channel + 1, s);
    if (Channel < 8 && (poly > 0 || chordBoxChecked(Channel)))
        ChannelVolume[ch] = scaledVelocity(ChannelVolume[ch], 0.8);
    sendNoteControllers(k, s + 1);
    sendNoteOn(k, key, ChannelVolume[ch]);
    SoundingNotes[ch] = {static_cast<int16_t>(Row), static_cast<int16_t>(key), static_cast<int16_t>(k)};
    if (k == PercussionMidiChannel || poly == 0) return;
    SelectChord(poly);
    ChannelVolume[ch] = scaledVelocity(ChannelVolume[ch], 0.8);
    soundChordTones(Channel, k, key, ChannelVolume[ch]);
    ChannelVolume[ch] = 127;
}

void Composer::StartNoteBtnDn(int Row)
{
    const int c = PlayChannel;
    if (!validChannel(c)) return;
    const size_t ch = static_cast<size_t>(c);
    const long s = static_cast<long>(FirstStep) + MouseColumn;
    pickKeyAndChannel(c, Row);
    const int key = NoteKey;
    const int k = SendChannel;
    const int poly = PolyArray(c + 1, s);
    if (c < 8 && (poly > 0 || chordBoxChecked(c)))
        ChannelVolume[ch] = scaledVelocity(ChannelVolume[ch], 0.85);
    sendNoteControllers(k, s + 1);
    sendNoteOn(k, key, ChannelVolume[ch]);
    SoundingNotes[ch] = {static_cast<int16_t>(Row), static_cast<int16_t>(key), static_cast<int16_t>(k)};
    YieldIfInput();
    if (k == PercussionMidiChannel || poly == 0) return;
    // No chord type is looked up: the intervals of the chord last chosen or sounded.
    ChannelVolume[ch] = scaledVelocity(ChannelVolume[ch], 0.65);
    soundChordTones(c, k, key, ChannelVolume[ch]);
    ChannelVolume[ch] = 127;
}

void Composer::StopNote(int Row)
{
    const int c = PlayChannel;
    if (!validChannel(c)) return;
    const size_t ch = static_cast<size_t>(c);
    ++NoteReleases[ch];
    const long s = PlayStep;
    pickKeyAndChannel(c, Row);
    keyOfSoundingNote(c, Row);
    const int key = NoteKey;
    const int k = SendChannel;
    sendNoteOff(k, key);
    if (k == PercussionMidiChannel) return;
    if (c >= 8) return;
    if (!SoundingChordKeys[ch].empty()) {
        // The chord tones this channel actually sounded, whatever the step
        // or the chord intervals are now.
        releaseChordTones(c);
        YieldIfInput();
    } else if (PolyArray(c + 1, s) != 0 || PolyArray(c + 1, s - 1) != 0 || chordBoxChecked(c)) {
        stopChordByIntervals(k, key);
        YieldIfInput();
    }
}

void Composer::StopNoteBtnUp(int Row)
{
    const int c = PlayChannel;
    if (!validChannel(c)) return;
    const size_t ch = static_cast<size_t>(c);
    ++NoteReleases[ch];
    const long s = static_cast<long>(FirstStep) + MouseColumn;
    pickKeyAndChannel(c, Row);
    keyOfSoundingNote(c, Row);
    const int key = NoteKey;
    const int k = SendChannel;
    sendNoteOff(k, key);
    if (k == PercussionMidiChannel || c >= 8) return;
    if (!SoundingChordKeys[ch].empty())
        releaseChordTones(c);
    else if (PolyArray(c + 1, s) != 0 || chordBoxChecked(c))
        stopChordByIntervals(k, key);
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
