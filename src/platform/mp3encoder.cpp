/*
 * Encodes a PCM WAV file to MP3 through a replaceable library, and supplies the format, quality
 * and bitrate choices for it. mp3ConfigFor turns the chosen texts into a BeConfig;
 * encodeWavToMp3File reads the WAV header, lets lameSettingsFor merge that record with the file's
 * own rate and channels, and opens a stream from the library in the slot. Samples then go from the
 * file through pcmTo16 into encodeChunk, and the bytes that come back go to an AtomicSave. The
 * order of calls matters: chunks first, then finish, then headerFrame, then commit.
 */
#include "platform/mp3encoder.h"

#include "platform/atomicsave.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/safeopen.h"
#include "platform/slot.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

namespace melvora {

// ---- Lists and the configuration record

const std::vector<RecordingFormat>& recordingFormats()
{
    // mp3ConfigFor finds a row by the exact item text, so a changed text no longer matches what a
    // caller kept and falls back to 44100 Hz joint stereo.
    static const std::vector<RecordingFormat> formats = {
        {QStringLiteral("44.100Hz, 8bit Mono, 43k/sec"), 44100, 8, 1, BE_MP3_MODE_MONO},
        {QStringLiteral("44.100Hz, 8bit Stereo, 86k/sec"), 44100, 8, 2, BE_MP3_MODE_JSTEREO},
        {QStringLiteral("44.100Hz, 16bit Mono, 86k/sec"), 44100, 16, 1, BE_MP3_MODE_MONO},
        {QStringLiteral("44.100Hz, 16bit Stereo, 172k/sec"), 44100, 16, 2, BE_MP3_MODE_JSTEREO},
        {QStringLiteral("48.000Hz, 16bit Stereo, 192k/sec"), 48000, 16, 2, BE_MP3_MODE_JSTEREO},
    };
    return formats;
}

namespace {
struct Quality { const char* name; int preset; };
// The position here is the quality index shared by mp3QualityNames and mp3QualityPreset. It is not
// the preset value: index 1 is "Normal", whose preset is 0.
const Quality qualities[] = {
    {"Low", LQP_LOW_QUALITY}, {"Normal", LQP_NORMAL_QUALITY}, {"High", LQP_HIGH_QUALITY},
    {"Voice", LQP_VOICE_QUALITY}, {"Phone", LQP_PHONE}, {"Radio", LQP_RADIO}, {"Tape", LQP_TAPE},
    {"Hifi", LQP_HIFI}, {"CD", LQP_CD}, {"Studio", LQP_STUDIO},
};
} // namespace

const QStringList& mp3QualityNames()
{
    static const QStringList names = [] {
        QStringList l;
        for (const auto& q : qualities) l << QString::fromLatin1(q.name);
        return l;
    }();
    return names;
}

int mp3QualityPreset(int qualityIndex)
{
    // -1 cannot be mistaken for a preset, as the presets in the table start at 0.
    if (qualityIndex < 0 || qualityIndex >= static_cast<int>(std::size(qualities))) return -1;
    return qualities[qualityIndex].preset;
}

BeConfig mp3ConfigFor(const QString& formatText, int qualityIndex, const QString& bitrateText)
{
    BeConfig c;
    c.dwConfig = BE_CONFIG_LAME;
    c.dwStructVersion = 1;
    c.dwStructSize = 331;
    c.dwSampleRate = 44100;
    c.nMode = BE_MP3_MODE_JSTEREO;
    // The rate and mode set above stay when no item matches.
    for (const auto& f : recordingFormats()) {
        if (f.item == formatText) {
            c.dwSampleRate = f.sampleRate;
            c.nMode = f.mode;
        }
    }
    c.dwReSampleRate = 0;
    // The number at the start of the text.
    int i = 0;
    const QString t = bitrateText.trimmed();
    while (i < t.size() && t.at(i).isDigit()) ++i;
    // "128 kbit/s" gives 128. A text without a leading number gives 0, which lameSettingsFor takes
    // as no choice.
    c.dwBitrate = i > 0 ? t.left(i).toInt() : 0;
    // An index outside the list becomes 0, which is LQP_NORMAL_QUALITY, so having chosen nothing
    // encodes as Normal.
    c.nPreset = qMax(0, mp3QualityPreset(qualityIndex));
    c.dwMpegVersion = MPEG1;
    c.dwPsyModel = 0;
    c.dwEmphasis = 0;
    c.bOriginal = vbTrue;
    c.nVbrMethod = VBR_METHOD_NONE;
    return c;
}

const std::vector<Mp3PresetRow>& mp3PresetTable()
{
    static const std::vector<Mp3PresetRow> rows = {
        {LQP_NORMAL_QUALITY, 5, 128}, {LQP_LOW_QUALITY, 7, 96}, {LQP_HIGH_QUALITY, 2, 192},
        {LQP_VOICE_QUALITY, 5, 56},   {LQP_PHONE, 7, 32},       {LQP_RADIO, 5, 112},
        {LQP_TAPE, 5, 128},           {LQP_HIFI, 2, 160},       {LQP_CD, 2, 192},
        {LQP_STUDIO, 2, 256},
    };
    return rows;
}

LameSettings lameSettingsFor(const BeConfig& config, int wavSampleRate, int wavChannels)
{
    LameSettings s;
    // The WAV's own rate wins over the one in the record, because the samples are passed on
    // without resampling here. The record's rate serves only when the caller has no positive one.
    s.inSampleRate = wavSampleRate > 0 ? wavSampleRate : config.dwSampleRate;
    s.channels = wavChannels == 1 ? 1 : 2;
    s.mode = s.channels == 1 ? BE_MP3_MODE_MONO : config.nMode;
    if (s.channels == 2 && s.mode == BE_MP3_MODE_MONO) s.mode = BE_MP3_MODE_MONO;   // downmixed by the library
    // Used as it stands when the preset has no row: quality 5 at 128 kbit/s.
    Mp3PresetRow row{config.nPreset, 5, 128};
    for (const auto& r : mp3PresetTable())
        if (r.preset == config.nPreset) row = r;
    s.quality = row.quality;
    // With LQP_CD and no bitrate chosen the result is 192; with 128 chosen it is 128, while the
    // quality stays 2 either way.
    s.bitrate = config.dwBitrate > 0 ? config.dwBitrate : row.bitrate;
    s.original = config.bOriginal != 0;
    return s;
}

// ---- Library slot and the scripted library

namespace {
// Its open() gives nullptr, so an encoding ends as LibraryFailed before any output is opened.
class MissingMp3Library : public Mp3Library {
public:
    bool available() const override { return false; }
    QString name() const override { return QStringLiteral("libmp3lame"); }
    std::unique_ptr<Mp3Stream> open(const LameSettings&) override { return nullptr; }
};

BackendSlot<Mp3Library>& slot()
{
    static BackendSlot<Mp3Library> s;
    return s;
}

// Logs straight into the library that opened it, also from its destructor, so the library must
// outlive its streams.
class ScriptedStream : public Mp3Stream {
public:
    explicit ScriptedStream(ScriptedMp3Library& lib) : lib_(lib) {}
    ~ScriptedStream() override { ++lib_.closed; }
    int chunkSamples() const override { return chunk_; }
    bool encodeChunk(const int16_t* samples, int count, QByteArray& out) override
    {
        lib_.chunks.push_back(count);
        lib_.samples.insert(lib_.samples.end(), samples, samples + count);
        // Counting starts at 1, so a failAt_ of 0 matches no chunk.
        const int n = ++count_;
        // Runs after the chunk is logged but before the failure test, so a chunk set to fail is
        // recorded and reported as well.
        if (lib_.onChunk) lib_.onChunk(n);
        if (n == failAt_) return false;
        out += "F" + QByteArray::number(count) + ";";
        return true;
    }
    bool finish(QByteArray& out) override
    {
        ++lib_.finished;
        out += "E";
        return true;
    }
    int chunk_ = 0, failAt_ = 0, count_ = 0;
private:
    ScriptedMp3Library& lib_;
};
} // namespace

Mp3Library& mp3Library()
{
    return slot().get([] { return std::make_unique<MissingMp3Library>(); });
}

std::unique_ptr<Mp3Library> setMp3Library(std::unique_ptr<Mp3Library> l)
{
    return slot().replace(std::move(l));
}

std::unique_ptr<Mp3Stream> ScriptedMp3Library::open(const LameSettings& settings)
{
    // Logged before the refusal below, so refused settings appear in the list too.
    opened.push_back(settings);
    if (failOpen_ || !available_) return nullptr;
    auto s = std::make_unique<ScriptedStream>(*this);
    s->chunk_ = chunkSamples_;
    s->failAt_ = failChunk_;
    return s;
}

// ---- WAV reader

namespace {
quint32 le32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint16 le16(const char* p) { return qFromLittleEndian<quint16>(p); }
bool fail(QString* why, const char* text)
{
    if (why) *why = QString::fromLatin1(text);
    return false;
}
} // namespace

// Walks the chunks from byte 12, skipping unknown ones, until it meets "data". On success the
// device stands at the first sample, and encodeWavToMp3File reads on from there without seeking.
// On failure info may be partly filled.
bool readPcmWavHeader(QIODevice& in, PcmWavInfo& info, QString* why)
{
    info = PcmWavInfo{};
    const qint64 size = in.size();
    if (!in.seek(0)) return fail(why, "cannot read");
    const QByteArray riff = in.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") return fail(why, "not RIFF WAVE");
    qint64 pos = 12;
    bool haveFmt = false;
    while (true) {
        if (!in.seek(pos)) return fail(why, "truncated");
        const QByteArray head = in.read(8);
        if (head.size() < 8) return fail(why, haveFmt ? "no data chunk" : "no fmt chunk");
        const QByteArray id = head.left(4);
        // Held in 64 bits, so that adding a length near 4 GiB to a position cannot overflow in the
        // checks below.
        const qint64 len = le32(head.constData() + 4);
        const qint64 body = pos + 8;
        if (id == "fmt ") {
            // 16 bytes cover the fields read below. Comparing with the file size first keeps a
            // false length from asking for a huge read.
            if (len < 16 || body + len > size) return fail(why, "bad fmt chunk");
            const QByteArray f = in.read(len);
            if (f.size() < len) return fail(why, "truncated fmt chunk");
            info.formatTag = le16(f.constData());
            info.channels = le16(f.constData() + 2);
            info.sampleRate = static_cast<int>(le32(f.constData() + 4));
            info.blockAlign = le16(f.constData() + 12);
            info.bits = le16(f.constData() + 14);
            if (info.formatTag == 0xFFFE) {
                // Extensible: the sub-format's first two bytes are the real tag.
                if (len < 40) return fail(why, "bad extensible fmt chunk");
                info.formatTag = le16(f.constData() + 24);
            }
            haveFmt = true;
        } else if (id == "data") {
            if (!haveFmt) return fail(why, "data before fmt");
            if (info.formatTag != 1) return fail(why, "not PCM");
            if (info.channels < 1 || info.channels > 2) return fail(why, "unsupported channel count");
            if (info.bits != 8 && info.bits != 16 && info.bits != 24 && info.bits != 32)
                return fail(why, "unsupported sample size");
            if (info.sampleRate < 8000 || info.sampleRate > 48000) return fail(why, "unsupported sample rate");
            // For 16-bit stereo this is 2 * 16 / 8 = 4. With the checks above it also ensures that
            // blockAlign is not zero in the division below.
            if (info.blockAlign != info.channels * info.bits / 8) return fail(why, "block size disagrees");
            if (body + len > size) return fail(why, "data chunk longer than the file");
            info.dataOffset = body;
            // Drops an incomplete last frame: 1003 bytes with a blockAlign of 4 become 1000.
            info.dataBytes = len - len % info.blockAlign;
            return in.seek(body) || fail(why, "cannot read");
        }
        // RIFF pads chunks to an even length, so a chunk of 5 bytes is followed by one filler byte
        // that its length does not count.
        pos = body + len + (len & 1);
        // A position exactly at the end passes; the next read then comes back short and names the
        // chunk that is absent.
        if (pos > size) return fail(why, "truncated");
    }
}

// count is in bytes, not samples; bytes left over after the last whole sample are ignored.
void pcmTo16(const char* bytes, qint64 count, int bits, std::vector<int16_t>& out)
{
    const int width = bits / 8;
    const qint64 n = count / width;
    out.resize(static_cast<size_t>(n));
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    switch (bits) {
    case 8:
        // Moves the unsigned midpoint to zero: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        for (qint64 i = 0; i < n; ++i) out[i] = static_cast<int16_t>((b[i] - 128) << 8);
        break;
    case 16:
        for (qint64 i = 0; i < n; ++i) out[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
        break;
    default:   // 24 and 32: the top 16 bits
        // Little-endian samples end with their highest bytes: bytes 1 and 2 of a 24-bit sample, 2
        // and 3 of a 32-bit one. The lower bits are cut off, not rounded.
        for (qint64 i = 0; i < n; ++i)
            out[i] = static_cast<int16_t>(b[width * i + width - 2] | (b[width * i + width - 1] << 8));
        break;
    }
}

QString mp3ProgressText(qint64 done, qint64 total)
{
    const double pct = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
    // The width of 5 includes the point, so a twentieth reads "05.00%" and the end "100.00%".
    return QString::asprintf("%05.2f", pct) + QLatin1Char('%');
}

// ---- The chunk loop

Mp3Outcome encodeWavToMp3File(const Mp3Job& job)
{
    const auto failed = [&job](Mp3Outcome outcome, const QString& why) {
        if (job.error) *job.error = why;
        return outcome;
    };
    QFile wav;
    QString why;
    if (!OpenRegularFile(wav, job.wavFile, NoSizeBound, &why)) return failed(Mp3Outcome::NotWave, why);
    PcmWavInfo info;
    if (!readPcmWavHeader(wav, info)) return Mp3Outcome::NotWave;
    // Noted before the output is opened, because it decides at the end whether a cancelled part
    // may be kept.
    const bool existed = QFileInfo::exists(job.mp3File);
    if (existed && !job.replaceExisting) return Mp3Outcome::Mp3Exists;

    const LameSettings settings = lameSettingsFor(job.config, info.sampleRate, info.channels);
    std::unique_ptr<Mp3Stream> stream = mp3Library().open(settings);
    if (!stream) return Mp3Outcome::LibraryFailed;

    // The MP3 goes to a file of its own and replaces the target only when complete.
    AtomicSave out(job.mp3File);
    if (!out.open()) return failed(Mp3Outcome::WriteFailed, out.error());

    const int width = info.bits / 8;
    // chunkSamples counts all channels, so 2304 samples of 16 bits make 4608 bytes.
    qint64 chunkBytes = qint64(stream->chunkSamples()) * width;
    // Keeps frames whole across chunks: 2305 samples of 24-bit stereo make 6915 bytes, cut to 6912
    // for frames of 6.
    chunkBytes -= chunkBytes % info.blockAlign;
    // A stream asking for less than one frame would otherwise leave 0 bytes to read, and the loop
    // would not advance.
    if (chunkBytes <= 0) chunkBytes = info.blockAlign;

    QByteArray raw(static_cast<int>(chunkBytes), Qt::Uninitialized);
    QByteArray mp3;
    std::vector<int16_t> samples;
    qint64 done = 0;
    bool stopped = false;
    while (done < info.dataBytes) {
        const qint64 want = qMin(chunkBytes, info.dataBytes - done);
        const qint64 got = wav.read(raw.data(), want);
        if (got != want) return Mp3Outcome::NotWave;   // shrank while we read it
        done += got;
        pcmTo16(raw.constData(), got, info.bits, samples);
        mp3.clear();
        if (!stream->encodeChunk(samples.data(), static_cast<int>(samples.size()), mp3))
            return Mp3Outcome::LibraryFailed;
        if (!mp3.isEmpty() && !out.write(mp3)) return failed(Mp3Outcome::WriteFailed, out.error());
        if (job.progress) job.progress(mp3ProgressText(done, info.dataBytes));
        if (job.cancelled && job.cancelled()) {
            stopped = true;
            break;
        }
        // Lets waiting events run, among them one that cancels; asking again afterwards stops
        // before another chunk is encoded.
        DoEvents();
        if (job.cancelled && job.cancelled()) {
            stopped = true;
            break;
        }
    }
    mp3.clear();
    // Also done after a cancel, so a part that is kept includes what the stream still held and
    // gets its header frame.
    if (!stream->finish(mp3)) return Mp3Outcome::LibraryFailed;
    if (!mp3.isEmpty() && !out.write(mp3)) return failed(Mp3Outcome::WriteFailed, out.error());
    const QByteArray header = stream->headerFrame();
    if (!header.isEmpty() && !out.writeAt(0, header)) return failed(Mp3Outcome::WriteFailed, out.error());
    if (stopped && (existed || (job.keepNothingWhenCancelled && job.keepNothingWhenCancelled()))) {
        // Never put a part of an encoding over a file that was complete, nor
        // leave a part behind a program that ends.
        out.cancel();
        return Mp3Outcome::Stopped;
    }
    if (!out.commit()) return failed(Mp3Outcome::WriteFailed, out.error());
    // A cancel noticed after the very last chunk still counts as Stopped, though all the data was
    // encoded.
    return stopped ? Mp3Outcome::Stopped : Mp3Outcome::Finished;
}

} // namespace melvora
