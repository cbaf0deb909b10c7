// The MP3 library on LAME (libmp3lame, linked).
#include "backends/backends.h"

#include <lame/lame.h>

namespace melvora {

namespace {

// Owns the LAME handle from construction until the destructor closes it. Encoding appends to the
// caller's array, so bytes already there stay.
class LameStream : public Mp3Stream {
public:
    explicit LameStream(lame_global_flags* gf) : gf_(gf) {}
    ~LameStream() override { lame_close(gf_); }

    // Counts samples over all channels: a frame size of 1152 gives 2304 in stereo.
    int chunkSamples() const override { return lame_get_framesize(gf_) * lame_get_num_channels(gf_); }

    bool encodeChunk(const int16_t* samples, int count, QByteArray& out) override
    {
        const int channels = lame_get_num_channels(gf_);
        // `count` covers all channels, so 2304 stereo samples are 1152 frames; an incomplete last
        // frame is dropped by the division.
        const int frames = count / channels;
        // Worst case from lame.h: 1.25 × samples + 7200.
        const int room = frames + frames / 4 + 7200;
        // The array grows by the worst case (8640 bytes for 1152 frames), then shrinks to what
        // LAME wrote. A negative `n` is an error and leaves the earlier contents alone; 0 is
        // success, as LAME may hold samples back.
        const qsizetype at = out.size();
        out.resize(at + room);
        auto* buf = reinterpret_cast<unsigned char*>(out.data() + at);
        int n;
        if (channels == 1) {
            n = lame_encode_buffer(gf_, samples, nullptr, frames, buf, room);
        } else {
            n = lame_encode_buffer_interleaved(gf_, const_cast<short*>(samples), frames, buf, room);
        }
        out.resize(at + qMax(n, 0));
        return n >= 0;
    }

    // Drains what LAME still buffers, so it comes after the last encodeChunk().
    bool finish(QByteArray& out) override
    {
        const int room = 7200;
        const qsizetype at = out.size();
        out.resize(at + room);
        const int n = lame_encode_flush(gf_, reinterpret_cast<unsigned char*>(out.data() + at), room);
        out.resize(at + qMax(n, 0));
        return n >= 0;
    }

    // Valid only after finish(), since the tag describes the whole stream; it takes the place of
    // the placeholder frame at the stream's start.
    QByteArray headerFrame() override
    {
        unsigned char buf[2880];
        const size_t n = lame_get_lametag_frame(gf_, buf, sizeof buf);
        // LAME returns 0 without a tag, and the size it needs when the buffer is too small.
        if (n == 0 || n > sizeof buf) return {};
        return QByteArray(reinterpret_cast<const char*>(buf), static_cast<qsizetype>(n));
    }

private:
    lame_global_flags* gf_;
};

MPEG_mode lameMode(int mode)
{
    switch (mode) {
    case BE_MP3_MODE_STEREO: return STEREO;
    case BE_MP3_MODE_DUALCHANNEL: return DUAL_CHANNEL;
    case BE_MP3_MODE_MONO: return MONO;
    default: return JOINT_STEREO;
    }
}

class LameMp3Library : public Mp3Library {
public:
    bool available() const override { return true; }
    QString name() const override { return QStringLiteral("libmp3lame"); }
    std::unique_ptr<Mp3Stream> open(const LameSettings& s) override
    {
        lame_global_flags* gf = lame_init();
        if (!gf) return nullptr;
        lame_set_in_samplerate(gf, s.inSampleRate);
        lame_set_num_channels(gf, s.channels);
        lame_set_mode(gf, lameMode(s.mode));
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, s.bitrate);
        lame_set_quality(gf, s.quality);
        lame_set_copyright(gf, s.copyright ? 1 : 0);
        lame_set_original(gf, s.original ? 1 : 0);
        // The information frame carries the length and the encoder delay, so
        // that players play exactly the samples that were encoded.
        lame_set_bWriteVbrTag(gf, 1);
        // Checks and applies the settings above, so they must come first. No LameStream owns the
        // handle yet, hence the close here.
        if (lame_init_params(gf) < 0) {
            lame_close(gf);
            return nullptr;
        }
        return std::make_unique<LameStream>(gf);
    }
};

} // namespace

std::unique_ptr<Mp3Library> createLameMp3Library()
{
    return std::make_unique<LameMp3Library>();
}

} // namespace melvora
