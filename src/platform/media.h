// Audio devices behind the media-control commands (platform/mci.h): a player
// for one file and a capture device that records into a PCM WAV file.
//
// A MediaSystem makes the devices. The real one (backends/) plays WAV and MP3
// through libsndfile and MIDI files through FluidSynth into PortAudio, and
// captures the default input or the built-in synthesizer's own output; tests
// install a TestMediaSystem whose devices run on the program clock (the
// virtual clock in tests) and whose capture is fed from a buffer.
//
// Time on every device is counted in milliseconds; the layer's time format
// "frames" is the same unit (one frame = one millisecond).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace melvora {

// Result codes of the media-control layer: 0 is success, the others have a
// text through mciGetErrorString().
using MCIERROR = int;
constexpr MCIERROR MCIERR_NOERROR = 0;
constexpr MCIERROR MCIERR_BASE = 256;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;   // alias not open
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
constexpr MCIERROR MCIERR_BAD_INTEGER = MCIERR_BASE + 14;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19;
constexpr MCIERROR MCIERR_DEVICE_OPEN = MCIERR_BASE + 9;           // alias already in use
constexpr MCIERROR MCIERR_INVALID_DEVICE_TYPE = MCIERR_BASE + 24;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18;
constexpr MCIERROR MCIERR_OUTOFRANGE = MCIERR_BASE + 26;
constexpr MCIERROR MCIERR_INVALID_FILE = MCIERR_BASE + 48;         // unreadable or unknown format
constexpr MCIERROR MCIERR_FILE_NOT_SAVED = MCIERR_BASE + 30;
constexpr MCIERROR MCIERR_HARDWARE = MCIERR_BASE + 6;              // the audio device failed
constexpr MCIERROR MCIERR_WAVE_SETINPUTUNSUITABLE = MCIERR_BASE + 69;   // capture format refused
constexpr MCIERROR MCIERR_NONAPPLICABLE_FUNCTION = MCIERR_BASE + 46;     // e.g. resume while playing
constexpr MCIERROR MCIERR_FILE_EXISTS = MCIERR_BASE + 31;   // a save that keeps existing files found one there
// A file of a known kind refused all the same: larger than its kind's bound
// (a MIDI file over MaxMidiFileBytes), or damaged past reading (a MIDI file
// whose header gives no time).
constexpr MCIERROR MCIERR_FILE_TOO_LARGE = MCIERR_BASE + 100;
constexpr MCIERROR MCIERR_FILE_DAMAGED = MCIERR_BASE + 101;
// The open was given up before it ended (the program is ending).
constexpr MCIERROR MCIERR_OPEN_CANCELLED = MCIERR_BASE + 102;

// The largest MIDI file the player reads: far more than any piece takes; a
// larger file is not read into memory.
constexpr qint64 MaxMidiFileBytes = 8 << 20;

// The text of a result code ("" for success): what the layer returns in place
// of "Success" when a command fails.
QString mciGetErrorString(MCIERROR code);

// A PCM capture format. alignment = bits * channels / 8, bytes per second =
// alignment * rate.
struct WaveFormat {
    int rate = 0;
    int bits = 0;
    int channels = 0;
    int alignment = 0;
    int bytesPerSecond = 0;
    static WaveFormat pcm(int rate, int bits, int channels);
    // What a capture device can record: 8 or 16 bits, 1 or 2 channels, a rate of
    // 8000..192000 Hz, and alignment and bytes per second that agree with them.
    bool valid() const;
    bool operator==(const WaveFormat&) const = default;
};

// Writes interleaved float samples (-1..1) as a PCM WAV with a 44-byte header
// (8-bit unsigned or 16-bit signed, as the format says). Samples outside -1..1
// are clipped. Used by the test backend; the real one writes with libsndfile,
// which converts the same way.
bool writePcmWav(QIODevice& out, const WaveFormat& format, const std::vector<float>& interleaved);
int16_t floatToPcm16(float v);
uint8_t floatToPcm8(float v);

// One opened file. Times in milliseconds.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    virtual int64_t lengthMs() const = 0;
    virtual int64_t positionMs() = 0;
    // Plays from..to (to <= length); returns at once. A play while playing
    // starts again at `from`.
    virtual MCIERROR play(int64_t fromMs, int64_t toMs) = 0;
    virtual MCIERROR pause() = 0;
    virtual MCIERROR resume() = 0;
    // Stops and keeps the position.
    virtual MCIERROR stop() = 0;
};

// One capture: the format is set, recording runs between record() and stop(),
// save() writes what was recorded as a PCM WAV (replacing the file only when
// the write is complete), remove() forgets the recorded data.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual MCIERROR setFormat(const WaveFormat& format) = 0;
    virtual MCIERROR record() = 0;
    virtual MCIERROR stop() = 0;
    virtual MCIERROR save(const QString& path) = 0;
    // As save(), never over a file: MCIERR_FILE_EXISTS when Path is taken,
    // also by a file that appears there while the save writes.
    virtual MCIERROR saveNew(const QString& path) = 0;
    // Why the last save failed, as the user should read it ("The disk is full (...)").
    virtual QString saveError() const { return {}; }
    // A new descriptor, at its start, of the recording as the complete WAV
    // file a save writes (recording stops), for a caller that keeps it by
    // other means than a save; the caller closes it. Where it is the
    // device's own scratch file with no name, a link gives it one without
    // a copy. -1 when there is nothing to keep.
    virtual int recordingFile() { return -1; }
    virtual MCIERROR remove() = 0;
    virtual bool canSave() const = 0;
    // Milliseconds recorded so far.
    virtual int64_t lengthMs() = 0;
    // What broke the recording while it ran (the sound it was fed stopped
    // coming, or what came could not be written), as the user should read
    // it; empty while the recording is whole. A broken recording is never
    // saved as if it were the take.
    virtual QString failure() const { return {}; }
};

// A player whose position runs on the program clock: the test backend's
// player, and the real backend's when it plays silent.
class ClockedPlayer : public MediaPlayer {
public:
    explicit ClockedPlayer(int64_t lengthMs) : length_(lengthMs) {}
    int64_t lengthMs() const override { return length_; }
    int64_t positionMs() override;
    MCIERROR play(int64_t fromMs, int64_t toMs) override;
    MCIERROR pause() override;
    MCIERROR resume() override;
    MCIERROR stop() override;
    bool playing() { positionMs(); return state_ == Playing; }
protected:
    enum State { Stopped, Playing, Paused } state_ = Stopped;
    int64_t length_;
    int64_t from_ = 0, to_ = 0, pos_ = 0;
    double startedAt_ = 0;
};

// Where a capture takes its sound from: setting CaptureSourceKey in the
// "Settings" section, read when a capture device opens. "Synthesizer" (the
// default): the built-in synthesizer's own output, tapped digitally, so what
// plays through it records bit-exact with or without a sound card; "Sound Card":
// the default input device.
inline const QString CaptureSourceKey = QStringLiteral("Capture Source");
inline const QString CaptureFromSynthesizer = QStringLiteral("Synthesizer");
inline const QString CaptureFromSoundCard = QStringLiteral("Sound Card");
bool captureFromSoundCard();

class MciCommand;

class MediaSystem {
public:
    virtual ~MediaSystem() = default;
    // Opens a file for the device type asked for ("MPEGVideo": WAV, MP3 and
    // MIDI files). The layer has checked that the file exists.
    virtual std::unique_ptr<MediaPlayer> openFile(const QString& path, const QString& deviceType,
                                                  MCIERROR& err) = 0;
    // Opens a new capture device ("waveaudio").
    virtual std::unique_ptr<CaptureDevice> openCapture(MCIERROR& err) = 0;
    // Every command passes here before it runs. A test backend answers with a
    // scripted result (and reply) to replace running the command; a real one
    // answers nothing.
    struct Scripted {
        MCIERROR code = MCIERR_NOERROR;
        QString reply;
    };
    virtual std::optional<Scripted> intercept(const MciCommand& /*command*/) { return std::nullopt; }
};

// The system in use: the one the program (or a test) installed; a system that
// refuses every open before that.
MediaSystem& mediaSystem();
std::unique_ptr<MediaSystem> setMediaSystem(std::unique_ptr<MediaSystem> s);

// ---- Test backend

// What a test capture records: `tone` Hz (0 for silence) at `amplitude`, the
// same on every channel; or, when `samples` is not empty, those interleaved
// stereo float samples (at the capture rate) over and over. With `failure`
// set, a capture breaks as soon as it records, with that text.
struct CaptureFeed {
    double tone = 0;
    double amplitude = 0.5;
    std::vector<float> samples;
    QString failure;
    // When set: what a capture recorded is this WAV file as it stands (a long
    // take made beforehand), whatever the time recorded.
    QString recording;
    // When set: no sound at all comes to a capture (not even silence), as
    // from a source that never renders: it records nothing, however long.
    bool nothingComes = false;
};

class TestMediaSystem : public MediaSystem {
public:
    TestMediaSystem();
    std::unique_ptr<MediaPlayer> openFile(const QString& path, const QString& deviceType, MCIERROR& err) override;
    std::unique_ptr<CaptureDevice> openCapture(MCIERROR& err) override;
    std::optional<Scripted> intercept(const MciCommand& command) override;

    // Every command's text, in order.
    const QStringList& trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }
    // The next command whose text is `text` (exactly) answers `code` and
    // `reply` instead of running; the scripts are used in order, once each.
    void script(const QString& text, MCIERROR code, const QString& reply = {});
    // Runs `action` just before the next command whose text is `text` runs
    // (once): what happens meanwhile elsewhere (another instance's file).
    void beforeCommand(const QString& text, std::function<void()> action);
    // The length of a file opened from now on (default 10 000 ms); the file must
    // exist all the same.
    void setFileLength(const QString& path, int64_t ms);
    void setDefaultLength(int64_t ms) { defaultLength_ = ms; }
    void failOpen(bool on) { failOpen_ = on; }
    CaptureFeed& feed() { return feed_; }

private:
    QStringList trace_;
    struct Script { QString text; Scripted answer; };
    std::vector<Script> scripts_;
    std::vector<std::pair<QString, std::function<void()>>> before_;
    std::vector<std::pair<QString, int64_t>> lengths_;
    int64_t defaultLength_ = 10000;
    bool failOpen_ = false;
    CaptureFeed feed_;
};

} // namespace melvora
