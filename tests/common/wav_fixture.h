// Small WAV files for the encoder tests, built in memory.
#pragma once

#include <QByteArray>
#include <QtEndian>
#include <cmath>
#include <cstdint>
#include <functional>

namespace melvora::test {

// Describes one file for makeWav. `bits` has to be 8 or 16: makeWav writes one byte a sample for 8
// and two for anything else, while the header states `bits` as given.
struct WavSpec {
    int rate = 44100;
    int channels = 2;
    int bits = 16;
    bool extensible = false;
    int formatTag = 1;          // 1 PCM, 3 float ...
    QByteArray extraChunk;      // a whole chunk put between "fmt " and "data" (e.g. "LIST")
};

// Appends the low `bytes` bytes of `v`, lowest first: 44100 (0xAC44) in four bytes becomes 44 AC
// 00 00. `bytes` is at most 4, the width of `v`.
inline void putLe(QByteArray& b, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A WAV whose sample i of channel c is sample(i, c) in -1..1.
inline QByteArray makeWav(const WavSpec& s, int frames, const std::function<double(int, int)>& sample)
{
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < s.channels; ++c) {
            const double v = sample ? sample(i, c) : 0.0;
            // 8-bit samples are unsigned around 128: -1 gives 1, 0 gives 128 and 1 gives 255.
            if (s.bits == 8) {
                putLe(data, static_cast<quint32>(std::lround(v * 127.0) + 128), 1);
            } else {
                putLe(data, static_cast<quint32>(static_cast<int32_t>(std::lround(v * 32767.0))), 2);
            }
        }
    }
    const int block = s.channels * s.bits / 8;
    QByteArray fmt;
    putLe(fmt, s.extensible ? 0xFFFE : static_cast<quint32>(s.formatTag), 2);
    putLe(fmt, s.channels, 2);
    putLe(fmt, s.rate, 4);
    putLe(fmt, s.rate * block, 4);
    putLe(fmt, block, 2);
    putLe(fmt, s.bits, 2);
    if (s.extensible) {
        // The 22 bytes counted here are the valid bits (2), the speaker mask (4) and the
        // sub-format (2 + 14), which carries the real format tag.
        putLe(fmt, 22, 2);
        putLe(fmt, s.bits, 2);
        putLe(fmt, s.channels == 1 ? 4 : 3, 4);
        putLe(fmt, static_cast<quint32>(s.formatTag), 2);
        fmt.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    QByteArray out("RIFF");
    QByteArray body("WAVE");
    body.append("fmt ");
    putLe(body, static_cast<quint32>(fmt.size()), 4);
    body.append(fmt);
    body.append(s.extraChunk);
    body.append("data");
    putLe(body, static_cast<quint32>(data.size()), 4);
    body.append(data);
    // The RIFF size counts what follows it, "WAVE" included, so the body has to be complete first.
    putLe(out, static_cast<quint32>(body.size()), 4);
    out.append(body);
    return out;
}

inline std::function<double(int, int)> tone(double hz, int rate, double amp = 0.5)
{
    return [=](int i, int) { return amp * std::sin(2.0 * M_PI * hz * i / rate); };
}

} // namespace melvora::test
