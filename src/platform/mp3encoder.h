// MP3 encoding without a window: the encoder settings chosen in the recording
// studio, the PCM WAV reader, and the chunk loop that feeds an MP3 stream and
// writes its output, with cancel and progress.
//
// The stream itself comes from an Mp3Library. The program installs the LAME
// library (backends/); tests install ScriptedMp3Library, which records the
// settings and chunks it was given and can be told to fail. Before anything
// is installed the library is missing (available() is false).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace melvora {

// ---- The encoder configuration record, as the studio fills it.
constexpr int BE_CONFIG_LAME = 256;
constexpr int BE_MP3_MODE_STEREO = 0, BE_MP3_MODE_JSTEREO = 1, BE_MP3_MODE_DUALCHANNEL = 2, BE_MP3_MODE_MONO = 3;
constexpr int MPEG1 = 1;
constexpr int VBR_METHOD_NONE = -1;
// Quality presets.
constexpr int LQP_NORMAL_QUALITY = 0, LQP_LOW_QUALITY = 1, LQP_HIGH_QUALITY = 2, LQP_VOICE_QUALITY = 3,
              LQP_PHONE = 1000, LQP_RADIO = 6000, LQP_TAPE = 7000, LQP_HIFI = 8000, LQP_CD = 9000,
              LQP_STUDIO = 10000;

struct BeConfig {
    int dwConfig = 0;
    int dwStructVersion = 0;
    int dwStructSize = 0;
    int dwSampleRate = 0;
    int dwReSampleRate = 0;
    int nMode = 0;
    int dwBitrate = 0;
    int nPreset = 0;
    int dwMpegVersion = 0;
    int dwPsyModel = 0;
    int dwEmphasis = 0;
    int bOriginal = 0;
    int nVbrMethod = 0;
};

// The studio's lists, in their order.
struct RecordingFormat {
    QString item;       // the text of the format list
    int sampleRate;
    int bits;
    int channels;
    int mode;           // nMode given to the encoder
};
const std::vector<RecordingFormat>& recordingFormats();
// "Low", "Normal", ... "Studio" and their presets.
const QStringList& mp3QualityNames();
int mp3QualityPreset(int qualityIndex);   // -1 for an index outside the list

// The configuration record for a format text, a quality index (-1: none
// chosen) and a bitrate text. An unknown format is taken as 44.1 kHz stereo.
// The number at the start of the bitrate text is the bitrate (0 when none).
BeConfig mp3ConfigFor(const QString& formatText, int qualityIndex, const QString& bitrateText);

// ---- The record mapped to the LAME library's settings, in one table:
// the preset chooses the algorithm quality (0 best .. 9 fastest) and the
// bitrate used when none was chosen; a chosen bitrate always wins over the
// preset's. Input rate and channels are those of the WAV itself; a mono WAV
// is always written mono.
struct LameSettings {
    int inSampleRate = 44100;
    int channels = 2;
    int mode = BE_MP3_MODE_JSTEREO;   // BE_MP3_MODE_*
    int bitrate = 128;                // kbit/s, constant bitrate
    int quality = 5;                  // LAME's algorithm quality
    bool copyright = false;
    bool original = true;
};
struct Mp3PresetRow {
    int preset;
    int quality;
    int bitrate;    // used when the bitrate list gave none
};
const std::vector<Mp3PresetRow>& mp3PresetTable();
LameSettings lameSettingsFor(const BeConfig& config, int wavSampleRate, int wavChannels);

// ---- The stream interface.
class Mp3Stream {
public:
    virtual ~Mp3Stream() = default;
    // 16-bit samples (all channels counted) the stream wants per chunk.
    virtual int chunkSamples() const = 0;
    // Encodes `count` interleaved samples; appends the output to `out`.
    virtual bool encodeChunk(const int16_t* samples, int count, QByteArray& out) = 0;
    // Flushes what the stream still holds; appends it to `out`.
    virtual bool finish(QByteArray& out) = 0;
    // After finish(): bytes to write over the start of the output (the
    // stream's information frame), empty when there are none.
    virtual QByteArray headerFrame() { return {}; }
};

class Mp3Library {
public:
    virtual ~Mp3Library() = default;
    virtual bool available() const = 0;
    // The library's name in messages.
    virtual QString name() const = 0;
    // nullptr when the settings are refused.
    virtual std::unique_ptr<Mp3Stream> open(const LameSettings& settings) = 0;
};

Mp3Library& mp3Library();
std::unique_ptr<Mp3Library> setMp3Library(std::unique_ptr<Mp3Library> l);

// Test backend: output is one byte 'F' per chunk plus the chunk's sample count
// as text ("F1152;"), 'E' at the end; records settings and chunk sizes.
class ScriptedMp3Library : public Mp3Library {
public:
    bool available() const override { return available_; }
    QString name() const override { return QStringLiteral("libmp3lame"); }
    std::unique_ptr<Mp3Stream> open(const LameSettings& settings) override;

    void setAvailable(bool on) { available_ = on; }
    void failOpen(bool on) { failOpen_ = on; }
    void failChunk(int n) { failChunk_ = n; }        // the n-th chunk (1-based) of a stream fails
    void setChunkSamples(int n) { chunkSamples_ = n; }
    // Called after every chunk with its number in its stream (1-based).
    std::function<void(int)> onChunk;

    std::vector<LameSettings> opened;
    std::vector<int> chunks;          // sample counts given, in order
    std::vector<int16_t> samples;     // every sample given, in order
    int finished = 0, closed = 0;

private:
    bool available_ = true, failOpen_ = false;
    int failChunk_ = 0, chunkSamples_ = 2304;
};

// ---- PCM WAV files.
struct PcmWavInfo {
    int formatTag = 0;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;          // 8, 16, 24 or 32 (integer PCM)
    int blockAlign = 0;
    qint64 dataOffset = 0; // where the data chunk's samples start
    qint64 dataBytes = 0;  // whole frames only
};
// Reads the RIFF header up to the data chunk. False, with a reason, for a file
// that is not integer PCM (plain or extensible), is truncated, or whose header
// does not agree with itself or with the file's length.
bool readPcmWavHeader(QIODevice& in, PcmWavInfo& info, QString* why = nullptr);
// Converts `bytes` of `bits`-bit PCM to 16-bit samples (8-bit is unsigned).
void pcmTo16(const char* bytes, qint64 count, int bits, std::vector<int16_t>& out);

// ---- The chunk loop.
enum class Mp3Outcome {
    Finished,      // the whole data was encoded and the MP3 written
    Stopped,       // cancelled; what was encoded is kept when the MP3 was new
    NotWave,       // the source is missing or not a PCM WAV file
    Mp3Exists,     // the MP3 exists and was not to be replaced
    LibraryFailed, // the stream refused the settings or a chunk
    WriteFailed,   // the MP3 could not be written
    NotStarted,    // refused before the encoder was asked (no quality chosen)
};

struct Mp3Job {
    QString wavFile;
    QString mp3File;
    BeConfig config;
    bool replaceExisting = false;       // replace an existing MP3 (when complete)
    std::function<bool()> cancelled;     // asked after every chunk
    // Asked when the encoding was cancelled: true keeps nothing of it (the
    // program is ending), false keeps the part encoded as a new file.
    std::function<bool()> keepNothingWhenCancelled;
    std::function<void(const QString&)> progress;   // "25.00%" after every chunk
    QString* error = nullptr;            // why the source or the MP3 failed, for the user
};
Mp3Outcome encodeWavToMp3File(const Mp3Job& job);

// bytes / total × 100 as "00.00" followed by "%".
QString mp3ProgressText(qint64 done, qint64 total);

} // namespace melvora
