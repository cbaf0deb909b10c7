// A standard MIDI file read into timed messages (see midifiletiming.h).
#include "backends/midifiletiming.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <sys/mman.h>

namespace melvora {

namespace {
class Reader {
public:
    Reader(const QByteArray& d, qsizetype at, qsizetype end) : d_(d), at_(at), end_(end) {}
    bool atEnd() const { return at_ >= end_; }
    bool ok() const { return ok_; }
    int byte()
    {
        if (at_ >= end_) {
            ok_ = false;
            return 0;
        }
        return static_cast<uint8_t>(d_[at_++]);
    }
    uint32_t varLen()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int b = byte();
            v = (v << 7) | static_cast<uint32_t>(b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        ok_ = false;   // more than four bytes
        return v;
    }
    void skip(uint32_t n)
    {
        if (static_cast<qsizetype>(n) > end_ - at_) {
            ok_ = false;
            at_ = end_;
        } else {
            at_ += n;
        }
    }
private:
    const QByteArray& d_;
    qsizetype at_, end_;
    bool ok_ = true;
};

uint32_t be32(const QByteArray& d, qsizetype at)
{
    return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) | (uint32_t(uint8_t(d[at + 2])) << 8)
         | uint32_t(uint8_t(d[at + 3]));
}

// Reads one track's channel messages and tempo changes; a damaged track ends
// where it breaks. The track's last well-read tick goes into `endTick`.
// Room for millions of messages is touched once, page by page, as they are
// read: where the system gives large pages on asking, it is asked for them
// (a few hundred page faults instead of tens of thousands).
void preferLargePages(void* at, size_t bytes)
{
    constexpr uintptr_t Large = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(at) + Large - 1) & ~(Large - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(at) + bytes) & ~(Large - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// A message as read carries its tick in `ms` (exact in a double) until the
// tempo map gives it its time.
void readTrack(Reader& r, std::vector<MidiFileMessage>& out, std::vector<MidiFileTiming::Tempo>& tempos, uint64_t& endTick,
               const std::atomic<bool>* cancel)
{
    uint64_t tick = 0;
    int running = 0;
    for (uint32_t events = 0; !r.atEnd() && r.ok(); ++events) {
        if ((events & 0xFFFF) == 0 && cancelled(cancel)) return;
        tick += r.varLen();
        int status = r.byte();
        if (!r.ok()) break;
        int data1 = 0;
        if (status < 0x80) {   // running status: this byte is data
            if (!running) break;
            data1 = status;
            status = running;
        } else if (status == 0xFF) {
            const int type = r.byte();
            const uint32_t n = r.varLen();
            if (type == 0x51 && n == 3) {
                const int a = r.byte(), b = r.byte(), c = r.byte();
                const auto usPerQuarter = static_cast<uint32_t>((a << 16) | (b << 8) | c);
                // A tempo of 0 would stop time: the tempo before it stands.
                if (r.ok() && usPerQuarter > 0) tempos.push_back({tick, usPerQuarter});
            } else {
                r.skip(n);
            }
            if (!r.ok()) break;
            endTick = std::max(endTick, tick);
            if (type == 0x2F) break;   // end of track
            continue;
        } else if (status == 0xF0 || status == 0xF7) {
            r.skip(r.varLen());   // system exclusive: not played
            if (!r.ok()) break;
            endTick = std::max(endTick, tick);
            continue;
        } else if (status > 0xF0) {
            break;   // no such event in a file: the track is damaged here
        } else {
            running = status;
            data1 = r.byte();
        }
        const int kind = status & 0xF0;
        const int data2 = kind != 0xC0 && kind != 0xD0 ? r.byte() : 0;
        if (!r.ok()) break;
        out.push_back({static_cast<double>(tick), static_cast<uint8_t>(status), static_cast<uint8_t>(data1 & 0x7F),
                       static_cast<uint8_t>(data2 & 0x7F)});
        endTick = std::max(endTick, tick);
    }
}
} // namespace

std::optional<MidiFileTiming> readMidiFileTiming(const QByteArray& d, const std::atomic<bool>* cancel)
{
    if (d.size() < 14 || !d.startsWith("MThd")) return std::nullopt;
    const uint32_t headerLength = be32(d, 4);
    if (headerLength < 6 || headerLength > static_cast<uint32_t>(d.size() - 8)) return std::nullopt;
    const int tracks = (uint8_t(d[10]) << 8) | uint8_t(d[11]);
    const int division = (uint8_t(d[12]) << 8) | uint8_t(d[13]);
    MidiFileTiming t;
    if (division & 0x8000) {
        const int fps = 256 - ((division >> 8) & 0xFF);
        const int perFrame = division & 0xFF;
        if (fps <= 0 || perFrame <= 0) return std::nullopt;
        t.ticksPerSecond = double(fps == 29 ? 29.97 : fps) * perFrame;
    } else {
        if (division == 0) return std::nullopt;
        t.ticksPerQuarter = division;
    }
    // Every track's messages, track after track: a stable sort by tick then
    // keeps, at one tick, the tracks' order and each track's own.
    std::vector<MidiFileMessage>& read = t.messages;
    read.reserve(static_cast<size_t>(d.size() / 2));   // a message takes two bytes at the least
    preferLargePages(read.data(), read.capacity() * sizeof(MidiFileMessage));
    qsizetype at = 8 + headerLength;
    int found = 0;
    while (found < tracks && at + 8 <= d.size()) {
        const uint32_t length = be32(d, at + 4);
        const bool isTrack = d.mid(at, 4) == "MTrk";
        const qsizetype end = std::min<qsizetype>(d.size(), at + 8 + static_cast<qsizetype>(length));
        if (isTrack) {
            ++found;
            Reader r(d, at + 8, end);
            readTrack(r, read, t.tempos, t.endTick, cancel);
        }
        at = end;   // an unknown chunk is passed over
        if (cancelled(cancel)) return std::nullopt;
    }
    // One track, or tracks one after the other, are in order already.
    const auto byTick = [](const MidiFileMessage& a, const MidiFileMessage& b) { return a.ms < b.ms; };
    if (!std::is_sorted(read.begin(), read.end(), byTick)) std::stable_sort(read.begin(), read.end(), byTick);
    std::stable_sort(t.tempos.begin(), t.tempos.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });

    // Their times, along the tempo map, in place; the instruments, in the
    // order they play.
    std::array<int, 16> banks{};
    // The instruments met so far: one flag per bank and program (the drum
    // channel's kits in bank 128), so a file of millions of program changes
    // costs one look each.
    std::vector<bool> met(129 * 128, false);
    size_t tempo = 0;
    double msAtLast = 0;
    uint64_t last = 0;
    uint32_t usPerQuarter = 500000;   // 120 beats per minute until told otherwise
    for (size_t i = 0; i < read.size(); ++i) {
        if ((i & 0xFFFF) == 0 && cancelled(cancel)) return std::nullopt;
        MidiFileMessage& m = read[i];
        const auto tick = static_cast<uint64_t>(m.ms);
        double ms = 0;
        if (t.ticksPerSecond > 0) {
            ms = double(tick) * 1000.0 / t.ticksPerSecond;
        } else {
            for (; tempo < t.tempos.size() && t.tempos[tempo].tick <= tick; ++tempo) {
                msAtLast += double(t.tempos[tempo].tick - last) * usPerQuarter / 1000.0 / t.ticksPerQuarter;
                last = t.tempos[tempo].tick;
                usPerQuarter = t.tempos[tempo].usPerQuarter;
            }
            ms = msAtLast + double(tick - last) * usPerQuarter / 1000.0 / t.ticksPerQuarter;
        }
        if (!(ms <= MidiFileTiming::MaxFileMs)) {   // damage: the rest lies beyond any piece
            read.resize(i);
            break;
        }
        m.ms = ms;
        const int chan = m.status & 0x0F;
        const int kind = m.status & 0xF0;
        if (kind == 0xB0 && m.data1 == 0) banks[static_cast<size_t>(chan)] = m.data2;
        if (kind != 0xC0) continue;
        const int bank = chan == 9 ? 128 : banks[static_cast<size_t>(chan)];
        const int id = bank * 128 + m.data1;
        if (met[static_cast<size_t>(id)]) continue;
        met[static_cast<size_t>(id)] = true;
        t.instruments.push_back(id);
    }
    return t;
}

double MidiFileTiming::msAtTick(uint64_t tick) const
{
    double ms = 0;
    if (ticksPerSecond > 0) {
        ms = double(tick) * 1000.0 / ticksPerSecond;
    } else if (ticksPerQuarter > 0) {
        uint64_t last = 0;
        uint32_t tempo = 500000;   // 120 beats per minute until told otherwise
        for (const auto& change : tempos) {
            if (change.tick >= tick) break;
            ms += double(change.tick - last) * tempo / 1000.0 / ticksPerQuarter;
            last = change.tick;
            tempo = change.usPerQuarter;
        }
        ms += double(tick - last) * tempo / 1000.0 / ticksPerQuarter;
    }
    return std::isfinite(ms) ? std::clamp(ms, 0.0, MaxFileMs) : MaxFileMs;
}

int64_t MidiFileTiming::lengthMs() const
{
    return std::llround(msAtTick(endTick));
}

} // namespace melvora
