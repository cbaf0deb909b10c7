// The playing time of a standard MIDI file, read from its tracks' event times
// and tempo changes (the player needs it before anything plays).
#include "backends/midifiletiming.h"

#include <algorithm>
#include <array>
#include <cmath>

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
} // namespace

std::optional<MidiFileTiming> readMidiFileTiming(const QByteArray& d)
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
    qsizetype at = 8 + headerLength;
    int found = 0;
    std::array<int, 16> banks{};
    while (found < tracks && at + 8 <= d.size()) {
        const uint32_t length = be32(d, at + 4);
        const bool isTrack = d.mid(at, 4) == "MTrk";
        const qsizetype end = std::min<qsizetype>(d.size(), at + 8 + static_cast<qsizetype>(length));
        if (isTrack) {
            ++found;
            Reader r(d, at + 8, end);
            uint64_t tick = 0;
            int running = 0;
            // The instruments the track selects: bank select (controller 0)
            // and program changes, the drum channel's programs being kits.
            const auto channelMessage = [&](int status, int data1, int data2) {
                const int chan = status & 0x0F;
                if ((status & 0xF0) == 0xB0 && data1 == 0) banks[static_cast<size_t>(chan)] = data2 & 0x7F;
                if ((status & 0xF0) != 0xC0) return;
                const int bank = chan == 9 ? 128 : banks[static_cast<size_t>(chan)];
                const int id = bank * 128 + (data1 & 0x7F);
                if (std::find(t.instruments.begin(), t.instruments.end(), id) == t.instruments.end())
                    t.instruments.push_back(id);
            };
            while (!r.atEnd() && r.ok()) {
                tick += r.varLen();
                int status = r.byte();
                if (status < 0x80) {   // running status: this byte is data
                    if (!running) break;
                    const int data1 = status;
                    status = running;
                    const int data2 = (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0 ? r.byte() : 0;
                    if (r.ok()) channelMessage(status, data1, data2);
                } else if (status == 0xFF) {
                    const int type = r.byte();
                    const uint32_t n = r.varLen();
                    if (type == 0x51 && n == 3) {
                        const int a = r.byte(), b = r.byte(), c = r.byte();
                        t.tempos.push_back({tick, static_cast<uint32_t>((a << 16) | (b << 8) | c)});
                    } else {
                        r.skip(n);
                    }
                    if (type == 0x2F) break;   // end of track
                } else if (status == 0xF0 || status == 0xF7) {
                    r.skip(r.varLen());
                } else {
                    running = status;
                    const int data1 = r.byte();
                    const int data2 = (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0 ? r.byte() : 0;
                    if (r.ok()) channelMessage(status, data1, data2);
                }
                if (r.ok()) t.endTick = std::max(t.endTick, tick);
            }
        }
        at = end;
    }
    std::stable_sort(t.tempos.begin(), t.tempos.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    return t;
}

double MidiFileTiming::msAtTick(uint64_t tick) const
{
    if (ticksPerSecond > 0) return double(tick) * 1000.0 / ticksPerSecond;
    double ms = 0;
    uint64_t last = 0;
    uint32_t tempo = 500000;   // 120 beats per minute until told otherwise
    for (const auto& change : tempos) {
        if (change.tick >= tick) break;
        ms += double(change.tick - last) * tempo / 1000.0 / ticksPerQuarter;
        last = change.tick;
        tempo = change.usPerQuarter;
    }
    return ms + double(tick - last) * tempo / 1000.0 / ticksPerQuarter;
}

uint64_t MidiFileTiming::tickAtMs(double ms) const
{
    if (ticksPerSecond > 0) return static_cast<uint64_t>(std::llround(ms * ticksPerSecond / 1000.0));
    double at = 0;
    uint64_t last = 0;
    uint32_t tempo = 500000;
    for (const auto& change : tempos) {
        const double next = at + double(change.tick - last) * tempo / 1000.0 / ticksPerQuarter;
        if (next >= ms) break;
        at = next;
        last = change.tick;
        tempo = change.usPerQuarter;
    }
    return last + static_cast<uint64_t>(std::llround((ms - at) * 1000.0 * ticksPerQuarter / tempo));
}

int64_t MidiFileTiming::lengthMs() const
{
    return std::llround(msAtTick(endTick));
}

} // namespace melvora
