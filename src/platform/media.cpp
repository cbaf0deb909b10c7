/*
 * Turns float samples into PCM WAV bytes and supplies a player and a capture device that move no
 * real sound. Both work out their progress from the program clock when a method asks, so nothing
 * runs in the background. The capture counts frames while it records and makes the samples from
 * its feed when a file is wanted, which then go through the WAV writer. The test system hands out
 * these devices, and its intercept step logs a command, runs an action queued for it and may
 * answer it from a script.
 */
#include "platform/media.h"

#include "platform/atomicsave.h"
#include "platform/clock.h"
#include "platform/mci.h"
#include "platform/settings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <fcntl.h>
#include <unistd.h>

namespace melvora {

// ---- Formats and WAV

WaveFormat WaveFormat::pcm(int rate, int bits, int channels)
{
    WaveFormat f;
    f.rate = rate;
    f.bits = bits;
    f.channels = channels;
    // Bytes in one frame: 16 bits in stereo give 16 * 2 / 8 = 4, so 44100 Hz needs 176400 bytes
    // per second.
    f.alignment = bits * channels / 8;
    f.bytesPerSecond = f.alignment * rate;
    return f;
}

bool WaveFormat::valid() const
{
    return (bits == 8 || bits == 16) && (channels == 1 || channels == 2) && rate >= 8000 && rate <= 192000
        && alignment == bits * channels / 8 && bytesPerSecond == alignment * rate;
}

// As libsndfile converts: to a clipped 32-bit sample (full scale 2^31), then
// its top 16 (or 8) bits, so both writers give the same bytes.
namespace {
int32_t floatToPcm32(float v)
{
    // Rounded in 64 bits because 1.0 scales to 2^31, one more than an int32_t holds; the clamp
    // then makes it INT32_MAX, while -1.0 fits exactly as INT32_MIN.
    const long long s = std::llrintf(v * 2147483648.0f);
    return static_cast<int32_t>(std::clamp<long long>(s, INT32_MIN, INT32_MAX));
}
} // namespace

int16_t floatToPcm16(float v)
{
    // 0.5 becomes 2^30, whose top half is 16384; 1.0 ends at 32767 and -1.0 at -32768.
    return static_cast<int16_t>(floatToPcm32(v) >> 16);
}

uint8_t floatToPcm8(float v)
{
    // 8-bit WAV samples are unsigned with silence at 128, so the signed top byte is moved up: -1.0
    // gives 0, 0.5 gives 192, 1.0 gives 255.
    return static_cast<uint8_t>((floatToPcm32(v) >> 24) + 128);
}

namespace {
void put32(QByteArray& b, uint32_t v)
{
    char x[4];
    qToLittleEndian(v, x);
    b.append(x, 4);
}
void put16(QByteArray& b, uint16_t v)
{
    char x[2];
    qToLittleEndian(v, x);
    b.append(x, 2);
}
} // namespace

bool writePcmWav(QIODevice& out, const WaveFormat& f, const std::vector<float>& samples)
{
    if (!f.valid()) return false;
    // The division drops an incomplete last frame: five samples in stereo give two frames, and the
    // fifth is not written.
    const size_t frames = samples.size() / static_cast<size_t>(f.channels);
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(f.alignment);
    // The RIFF size field is 32 bits wide and holds 36 + dataBytes; a larger take would wrap round
    // in the header.
    if (dataBytes > 0xFFFFFFFFull - 36) return false;
    QByteArray b;
    b.reserve(static_cast<qsizetype>(44 + dataBytes));
    b.append("RIFF", 4);
    // The size counts what follows this field: the 44-byte header less the 8 bytes of the tag and
    // the size itself.
    put32(b, static_cast<uint32_t>(36 + dataBytes));
    b.append("WAVEfmt ", 8);
    put32(b, 16);
    put16(b, 1);   // PCM
    put16(b, static_cast<uint16_t>(f.channels));
    put32(b, static_cast<uint32_t>(f.rate));
    put32(b, static_cast<uint32_t>(f.bytesPerSecond));
    put16(b, static_cast<uint16_t>(f.alignment));
    put16(b, static_cast<uint16_t>(f.bits));
    b.append("data", 4);
    put32(b, static_cast<uint32_t>(dataBytes));
    for (size_t i = 0; i < frames * static_cast<size_t>(f.channels); ++i) {
        if (f.bits == 8) b.append(static_cast<char>(floatToPcm8(samples[i])));
        else put16(b, static_cast<uint16_t>(floatToPcm16(samples[i])));
    }
    return out.write(b) == b.size();
}

// ---- Player on the program clock

int64_t ClockedPlayer::positionMs()
{
    if (state_ == Playing) {
        const double elapsed = programClock().now() - startedAt_;
        // A play from 2000 asked after 1.5 s is at 3500, and never past to_. The end of a play is
        // noticed here, so methods that depend on the state call this first.
        pos_ = std::min(to_, from_ + static_cast<int64_t>(std::llround(elapsed * 1000.0)));
        if (pos_ >= to_) state_ = Stopped;   // played to its end
    }
    return pos_;
}

// The range is taken as given. If `to` is not beyond `from`, the next position query answers `to`
// and the player is stopped.
MCIERROR ClockedPlayer::play(int64_t from, int64_t to)
{
    from_ = pos_ = from;
    to_ = to;
    startedAt_ = programClock().now();
    state_ = Playing;
    return MCIERR_NOERROR;
}

MCIERROR ClockedPlayer::pause()
{
    // Fixes pos_ at this moment, and turns a play that has already reached its end into Stopped,
    // so that it cannot be paused and resumed.
    positionMs();
    if (state_ == Playing) state_ = Paused;
    return MCIERR_NOERROR;
}

MCIERROR ClockedPlayer::resume()
{
    if (state_ != Paused) return MCIERR_NONAPPLICABLE_FUNCTION;
    // The start moves to the paused position and the clock count begins anew, so the time spent
    // paused is not counted; to_ stays as play() set it.
    from_ = pos_;
    startedAt_ = programClock().now();
    state_ = Playing;
    return MCIERR_NOERROR;
}

MCIERROR ClockedPlayer::stop()
{
    // Must come before the state changes: once stopped, positionMs() no longer reads the clock and
    // would keep an old position.
    positionMs();
    state_ = Stopped;
    return MCIERR_NOERROR;
}

bool captureFromSoundCard()
{
    // Any setting other than "Sound Card", in whatever letter case, means the synthesizer.
    return GetSetting(SettingsSection, CaptureSourceKey, CaptureFromSynthesizer)
               .compare(CaptureFromSoundCard, Qt::CaseInsensitive) == 0;
}

// ---- Test backend

namespace {

class TestCapture : public CaptureDevice {
public:
    explicit TestCapture(const CaptureFeed& feed) : feed_(feed) {}
    MCIERROR setFormat(const WaveFormat& f) override
    {
        // frames_ was counted at the current rate, so the format is fixed from the first recording
        // until remove() empties the take.
        if (recording_ || frames_ > 0) return MCIERR_NONAPPLICABLE_FUNCTION;
        format_ = f;
        return MCIERR_NOERROR;
    }
    MCIERROR record() override
    {
        // A second record() during a run keeps the first start time; resetting it would lose the
        // frames since then.
        if (!recording_) {
            recording_ = true;
            recorded_ = true;
            startedAt_ = programClock().now();
        }
        return MCIERR_NOERROR;
    }
    QString failure() const override { return recorded_ ? feed_.failure : QString(); }
    MCIERROR stop() override
    {
        if (!recording_) return MCIERR_NOERROR;
        // Runs add up: recording again after a stop extends the same take.
        frames_ += runningFrames();
        recording_ = false;
        return MCIERR_NOERROR;
    }
    MCIERROR save(const QString& path) override { return saveTo(path, false); }
    MCIERROR saveNew(const QString& path) override { return saveTo(path, true); }
    MCIERROR saveTo(const QString& path, bool keepExisting)
    {
        // Brings the last run into frames_, which is all that samples() looks at.
        stop();
        if (!failure().isEmpty()) {
            saveError_ = failure();
            return MCIERR_FILE_NOT_SAVED;
        }
        // An error left from an earlier save would otherwise hide this one's, as out.error() is
        // taken further down only when the text is empty.
        saveError_.clear();
        AtomicSave out(path);
        if (keepExisting) out.keepExistingFile();
        out.keepIfCutOff();   // a take's audio: a start after a kill keeps it
        bool saved = false;
        if (!feed_.recording.isEmpty()) {
            const int fd = recordingFile();
            saved = fd >= 0 && out.open() && out.writeFrom(fd) && out.commit();
            if (fd >= 0) ::close(fd);
            if (fd < 0) saveError_ = QStringLiteral("The recording cannot be read back.");
        } else {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            writePcmWav(buffer, format_, samples());
            saved = out.open() && out.write(bytes) && out.commit();
        }
        if (saved) return MCIERR_NOERROR;
        if (saveError_.isEmpty()) saveError_ = out.error();
        return out.nameTaken() ? MCIERR_FILE_EXISTS : MCIERR_FILE_NOT_SAVED;
    }
    int recordingFile() override
    {
        stop();
        if (!failure().isEmpty()) return -1;
        if (!feed_.recording.isEmpty())
            return ::open(QFile::encodeName(feed_.recording).constData(), O_RDONLY | O_CLOEXEC);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        writePcmWav(buffer, format_, samples());
        const int fd = OpenScratchFile(QDir::tempPath());
        if (fd < 0) return -1;
        // pwrite leaves the descriptor's own offset at 0, so the caller reads the WAV from its
        // start without seeking.
        if (::pwrite(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0) != bytes.size()) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    QString saveError() const override { return saveError_; }
    MCIERROR remove() override
    {
        stop();
        frames_ = 0;
        return MCIERR_NOERROR;
    }
    bool canSave() const override { return true; }
    int64_t lengthMs() override
    {
        // A take made beforehand: what it holds (a WAV of 44-byte header).
        if (!feed_.recording.isEmpty()) {
            QFile take(feed_.recording);
            if (!take.open(QIODevice::ReadOnly)) return 0;
            const QByteArray header = take.read(44);
            // Bytes 28 to 31 of the header hold the bytes per second. A short header counts as 0,
            // which gives length 0 instead of a division by zero.
            const quint32 bytesPerSecond = header.size() == 44 ? qFromLittleEndian<quint32>(header.constData() + 28) : 0;
            return bytesPerSecond ? (take.size() - 44) * 1000 / bytesPerSecond : 0;
        }
        const int64_t frames = frames_ + (recording_ ? runningFrames() : 0);
        return frames * 1000 / format_.rate;
    }
private:
    QString saveError_;
    bool recorded_ = false;
    int64_t runningFrames() const
    {
        if (feed_.nothingComes) return 0;
        // Half a second at 11025 Hz is 5512.5 frames, rounded to 5513.
        return std::llround((programClock().now() - startedAt_) * format_.rate);
    }
    std::vector<float> samples() const
    {
        const int ch = format_.channels;
        std::vector<float> out(static_cast<size_t>(frames_) * static_cast<size_t>(ch));
        for (int64_t i = 0; i < frames_; ++i) {
            float l = 0, r = 0;
            if (!feed_.samples.empty()) {
                const size_t n = feed_.samples.size() / 2;
                // The feed repeats from its start; the lower bound of 1 avoids a modulo by zero
                // when it holds a single sample, which then serves both channels.
                const size_t k = static_cast<size_t>(i) % std::max<size_t>(n, 1);
                l = feed_.samples[2 * k];
                r = feed_.samples[std::min(2 * k + 1, feed_.samples.size() - 1)];
            } else if (feed_.tone > 0) {
                // The phase follows the frame's place in the whole take, so the tone runs on
                // unbroken across a stop and a new record().
                l = r = static_cast<float>(feed_.amplitude
                                           * std::sin(2.0 * std::numbers::pi * feed_.tone * static_cast<double>(i)
                                                      / format_.rate));
            }
            if (ch == 1) out[static_cast<size_t>(i)] = (l + r) * 0.5f;
            else {
                out[2 * static_cast<size_t>(i)] = l;
                out[2 * static_cast<size_t>(i) + 1] = r;
            }
        }
        return out;
    }
    // A copy made at opening: later changes to the system's feed reach only captures opened after
    // them.
    CaptureFeed feed_;
    WaveFormat format_ = WaveFormat::pcm(11025, 8, 1);   // until a format is set
    bool recording_ = false;
    double startedAt_ = 0;
    int64_t frames_ = 0;
};

} // namespace

TestMediaSystem::TestMediaSystem() = default;

std::unique_ptr<MediaPlayer> TestMediaSystem::openFile(const QString& path, const QString&, MCIERROR& err)
{
    if (failOpen_) {
        err = MCIERR_INVALID_FILE;
        return nullptr;
    }
    int64_t length = defaultLength_;
    // The loop runs to the end, so the length set last for a path wins.
    for (const auto& [p, ms] : lengths_)
        if (p == path) length = ms;
    err = MCIERR_NOERROR;
    return std::make_unique<ClockedPlayer>(length);
}

std::unique_ptr<CaptureDevice> TestMediaSystem::openCapture(MCIERROR& err)
{
    if (failOpen_) {
        err = MCIERR_HARDWARE;
        return nullptr;
    }
    err = MCIERR_NOERROR;
    return std::make_unique<TestCapture>(feed_);
}

std::optional<MediaSystem::Scripted> TestMediaSystem::intercept(const MciCommand& command)
{
    trace_ << command.text();
    for (auto it = before_.begin(); it != before_.end(); ++it) {
        if (it->first == command.text()) {
            // Moved out and erased before it runs, since the action may queue another and so
            // invalidate the iterator; the break leaves the loop for the same reason.
            const auto action = std::move(it->second);
            before_.erase(it);
            action();
            break;
        }
    }
    // Searched after the action has run, so an action can still script the answer to the very
    // command it precedes.
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (it->text == command.text()) {
            const Scripted answer = it->answer;
            scripts_.erase(it);
            return answer;
        }
    }
    return std::nullopt;
}

void TestMediaSystem::script(const QString& text, MCIERROR code, const QString& reply)
{
    scripts_.push_back({text, {code, reply}});
}

void TestMediaSystem::beforeCommand(const QString& text, std::function<void()> action)
{
    before_.emplace_back(text, std::move(action));
}

void TestMediaSystem::setFileLength(const QString& path, int64_t ms)
{
    lengths_.emplace_back(path, ms);
}

} // namespace melvora
