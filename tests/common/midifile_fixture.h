// MIDI files as notation programs write them, made here, and what a test
// listens for in their sound.
#pragma once

#include "platform/media.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace melvora::test {

// A standard MIDI file of the given tracks (each the bytes of its events,
// end of track included).
inline QByteArray smfOfTracks(int ticksPerQuarter, const std::vector<QByteArray>& tracks, int format = 1)
{
    QByteArray d("MThd");
    d.append(QByteArray::fromHex("00000006"));
    d.append(char(0)).append(char(format));
    d.append(char(tracks.size() >> 8)).append(char(tracks.size() & 0xFF));
    d.append(char(ticksPerQuarter >> 8)).append(char(ticksPerQuarter & 0xFF));
    for (const QByteArray& t : tracks) {
        d.append("MTrk");
        const auto n = static_cast<uint32_t>(t.size());
        d.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        d.append(t);
    }
    return d;
}

// A track's events from absolute ticks: each (tick, bytes), in order.
struct TrackEvent {
    uint32_t tick;
    QByteArray bytes;
};
inline QByteArray trackOf(const std::vector<TrackEvent>& events)
{
    QByteArray t;
    uint32_t last = 0;
    const auto varLen = [&t](uint32_t v) {
        QByteArray b;
        b.prepend(char(v & 0x7F));
        while (v >>= 7) b.prepend(char(0x80 | (v & 0x7F)));
        t.append(b);
    };
    for (const TrackEvent& e : events) {
        varLen(e.tick - last);
        t.append(e.bytes);
        last = e.tick;
    }
    t.append(QByteArray::fromHex("00FF2F00"));
    return t;
}
// A file at the player's size bound (MaxMidiFileBytes) of one track holding
// nothing but program changes, all at tick 0: bank after bank (a bank
// select, then programs 0 to 127 by running status), over and over, so
// every one of the 16,384 bank and program numbers is met again and again
// (about four million changes).
inline QByteArray programChangeFile(qsizetype maxBytes)
{
    QByteArray bank;
    QByteArray track;
    const qsizetype room = maxBytes - 22 - 4;   // the header chunk, the track's header, its end
    for (int b = 0;; b = (b + 1) % 128) {
        bank = QByteArray::fromHex("00B000") + char(b) + QByteArray::fromHex("00C000");
        for (int p = 1; p < 128; ++p) bank.append(char(0)).append(char(p));
        if (track.size() + bank.size() > room) break;
        track.append(bank);
    }
    track.append(QByteArray::fromHex("00FF2F00"));
    return smfOfTracks(480, {track}, 0);
}

inline QByteArray bytes3(int a, int b, int c)
{
    const char d[] = {char(a), char(b), char(c)};
    return QByteArray(d, 3);
}
inline QByteArray bytes2(int a, int b)
{
    const char d[] = {char(a), char(b)};
    return QByteArray(d, 2);
}

// Four tracks, one channel each, as a notation program writes a quartet at
// 120 beats a minute, 480 ticks a quarter: each track opens at tick 0 with
// its instrument and a note held a quarter second, and plays that note again
// later, alone; the last track's is the file's last note, held half a
// second. Instruments that strike (their onsets are sharp) with clear pitches.
struct QuartetVoice {
    int channel, program, key;
    double againMs, againLengthMs;
};
inline const std::vector<QuartetVoice>& quartetVoices()
{
    static const std::vector<QuartetVoice> voices = {
        {0, 6, 60, 600, 150},      // harpsichord C4
        {1, 13, 72, 1100, 150},    // xylophone C5
        {2, 12, 55, 1600, 150},    // marimba G3
        {3, 4, 67, 2100, 500},     // electric piano G4: the last note
    };
    return voices;
}
constexpr double QuartetFirstLengthMs = 250;
inline QByteArray quartetFile()
{
    std::vector<QByteArray> tracks;
    const auto tick = [](double ms) { return static_cast<uint32_t>(std::lround(ms * 0.96)); };   // 960 a second
    for (const QuartetVoice& v : quartetVoices()) {
        std::vector<TrackEvent> events;
        if (tracks.empty()) events.push_back({0, QByteArray::fromHex("FF510307A120")});   // 120 bpm
        events.push_back({0, bytes3(0xB0 | v.channel, 121, 0)});
        events.push_back({0, bytes2(0xC0 | v.channel, v.program)});
        events.push_back({0, bytes3(0xB0 | v.channel, 7, 100)});
        events.push_back({0, bytes3(0x90 | v.channel, v.key, 100)});
        events.push_back({tick(QuartetFirstLengthMs), bytes3(0x80 | v.channel, v.key, 0)});
        events.push_back({tick(v.againMs), bytes3(0x90 | v.channel, v.key, 100)});
        events.push_back({tick(v.againMs + v.againLengthMs), bytes3(0x80 | v.channel, v.key, 0)});
        tracks.push_back(trackOf(events));
    }
    return smfOfTracks(480, tracks);
}
inline double keyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// The power at `hz` of interleaved stereo `samples` from frame `from` to
// `to`, against the power of the whole stretch: about (to - from) / 2 for a
// pure tone at that pitch, near 0 where nothing sounds at it.
inline double pitchShare(const std::vector<float>& samples, double rate, double hz, size_t from, size_t to)
{
    std::complex<double> sum = 0;
    double power = 0;
    to = std::min(to, samples.size() / 2);
    for (size_t f = from; f < to; ++f) {
        const double v = 0.5 * (samples[2 * f] + samples[2 * f + 1]);
        sum += v * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(f - from) / rate);
        power += v * v;
    }
    const double n = static_cast<double>(to > from ? to - from : 1);
    return power > 0 ? std::norm(sum) / n / (power / n) : 0.0;
}

// Files named ".mid" the player refuses, each with what it says: one over
// 8 MB, one cut short in its header, one of division 0, one of words.
struct RefusedMidiFile {
    const char* name;
    QByteArray bytes;
    QString refusal;
};
inline std::vector<RefusedMidiFile> refusedMidiFiles()
{
    QByteArray large("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14);
    large.append(QByteArray(MaxMidiFileBytes + 1 - large.size(), '\0'));
    const QString damaged = QStringLiteral("Error: Can't open this file: it is damaged. Try another file.");
    return {
        {"over 8 MB.mid", large, QStringLiteral("Error: Can't open this file: it is larger than 8 MB. Try another file.")},
        {"cut short.mid", QByteArray("MThd\0\0\0\x06", 8), damaged},
        {"division 0.mid", QByteArray("MThd\0\0\0\x06\0\0\0\x01\0\0MTrk\0\0\0\x04\0\xFF\x2F\0", 26), damaged},
        {"words.mid", "These are words, not a tune.\n",
         QStringLiteral("Error: Can't open this file: it is not a MIDI file. Try another file.")},
    };
}

} // namespace melvora::test
