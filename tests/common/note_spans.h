// Notes as a listener hears them, whatever MIDI channel carries them: each
// key that sounds, from its note-on to its note-off, in seconds from the
// first note-on. One list from a Standard MIDI File (all tracks, timed at the
// file's own tempo), one from what was sent to the recording MIDI device, so
// a test can check that an export plays as the composer plays the song.
#pragma once

#include "platform/midiout.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace melvora::test {

struct NoteSpan {
    int key = 0;
    double on = 0, off = 0;
    friend bool operator<(const NoteSpan& a, const NoteSpan& b)
    {
        return std::tie(a.on, a.key, a.off) < std::tie(b.on, b.key, b.off);
    }
};

inline QString describe(const std::vector<NoteSpan>& spans)
{
    QString out;
    for (const NoteSpan& n : spans) out += QStringLiteral("key %1 %2-%3s\n").arg(n.key).arg(n.on).arg(n.off);
    return out;
}

namespace detail {
// Pairs note-ons and note-offs (a note-on of velocity 0 ends a note) given as
// (seconds, status, key, velocity); notes still sounding at the end get -1.
inline std::vector<NoteSpan> pairNotes(const std::vector<std::tuple<double, int, int, int>>& events)
{
    std::vector<NoteSpan> out;
    std::map<std::pair<int, int>, std::vector<size_t>> open;   // (channel, key) -> notes sounding
    double first = -1;
    for (const auto& [t, status, key, vel] : events) {
        const int kind = status & 0xF0, channel = status & 0x0F;
        if (kind == 0x90 && vel > 0) {
            if (first < 0) first = t;
            open[{channel, key}].push_back(out.size());
            out.push_back({key, t, -1});
        } else if (kind == 0x80 || kind == 0x90) {
            auto& sounding = open[{channel, key}];
            if (sounding.empty()) continue;
            out[sounding.front()].off = t;
            sounding.erase(sounding.begin());
        }
    }
    // To the microsecond, so that notes sounding together sort by key.
    const auto micro = [](double t) { return std::round(t * 1e6) / 1e6; };
    for (NoteSpan& n : out) {
        n.on = micro(n.on - first);
        if (n.off >= 0) n.off = micro(n.off - first);
    }
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace detail

// The note-ons and note-offs of a Standard MIDI File of one tempo (its first
// set-tempo event), every track's, in time order: (seconds, status, key, velocity).
inline std::vector<std::tuple<double, int, int, int>> fileNoteEvents(const QByteArray& file)
{
    const auto byte = [&](qsizetype at) { return at < file.size() ? uint8_t(file[at]) : uint8_t(0); };
    const auto big = [&](qsizetype at, int n) {
        long v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | byte(at + i);
        return v;
    };
    if (!file.startsWith("MThd")) return {};
    const long division = big(12, 2);
    double micros = 500000;
    std::vector<std::tuple<long, int, int, int>> ticks;   // (tick, status, key, velocity)
    qsizetype at = 8 + big(4, 4);
    while (at + 8 <= file.size()) {
        const qsizetype end = at + 8 + big(at + 4, 4);
        const bool track = file.mid(at, 4) == "MTrk";
        at += 8;
        long tick = 0;
        while (track && at < end) {
            long delta = 0;
            uint8_t b;
            do {
                b = byte(at++);
                delta = (delta << 7) | (b & 0x7F);
            } while ((b & 0x80) && at < end);
            tick += delta;
            const uint8_t status = byte(at++);
            if (status == 0xFF) {
                const uint8_t type = byte(at++);
                const uint8_t len = byte(at++);
                if (type == 0x51 && len == 3) micros = double(big(at, 3));
                at += len;
                if (type == 0x2F) break;
            } else if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) {
                at += 1;
            } else {
                if ((status & 0xF0) == 0x90 || (status & 0xF0) == 0x80)
                    ticks.emplace_back(tick, status, byte(at), byte(at + 1));
                at += 2;
            }
        }
        at = end;
    }
    std::stable_sort(ticks.begin(), ticks.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::vector<std::tuple<double, int, int, int>> events;
    for (const auto& [tick, status, key, vel] : ticks)
        events.emplace_back(tick * micros * 1e-6 / double(division), status, key, vel);
    return events;
}

// The notes of a Standard MIDI File of one tempo.
inline std::vector<NoteSpan> fileNotes(const QByteArray& file)
{
    return detail::pairNotes(fileNoteEvents(file));
}

// The notes sent to the recording MIDI device.
inline std::vector<NoteSpan> sentNotes(const RecordingMidiSystem& midi)
{
    std::vector<std::tuple<double, int, int, int>> events;
    for (const MidiEvent& e : midi.events()) {
        if (e.kind != MidiEvent::Message) continue;
        const int status = int(e.msg & 0xFF);
        if ((status & 0xF0) != 0x90 && (status & 0xF0) != 0x80) continue;
        events.emplace_back(e.time, status, int((e.msg >> 8) & 0x7F), int((e.msg >> 16) & 0x7F));
    }
    return detail::pairNotes(events);
}

// Whether two lists hold the same notes, times to within `tolerance` seconds.
inline ::testing::AssertionResult sameNotes(const std::vector<NoteSpan>& a, const std::vector<NoteSpan>& b,
                                            double tolerance = 1e-6)
{
    bool same = a.size() == b.size();
    for (size_t i = 0; same && i < a.size(); ++i)
        same = a[i].key == b[i].key && std::abs(a[i].on - b[i].on) <= tolerance
            && std::abs(a[i].off - b[i].off) <= tolerance;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n" << qPrintable(describe(a)) << "differ from\n" << qPrintable(describe(b));
}

} // namespace melvora::test
