// The real media devices.
//
// Player: WAV and MP3 files are decoded by libsndfile (MP3 through its mpg123
// support) on a decoder thread into a ring that the PortAudio output callback
// drains; the position is the frame at the output's DAC, so it follows what is
// heard. Without an output device (or with audioOutput off) such a file
// plays silent, timed on the program clock. MIDI files are read by the
// program's own reader and sent into the built-in synthesizer on the song's
// road (midifilesender.h), into its output or its tap.
//
// Capture: from the built-in synthesizer's tap (default) or the default input
// device through PortAudio; the blocks go through a ring to a writer thread
// that converts them to the capture format and writes a PCM WAV with libsndfile
// into a scratch file that has no name (nothing is left of it however the
// program ends); "save" copies it to the chosen name through a temporary file
// in that folder, renamed only when complete; recordingFile() hands the
// scratch file itself out (to be named where it lies, without a copy).
#include "backends/backends.h"
#include "backends/builtinsynth.h"
#include "backends/dacposition.h"
#include "backends/midifilesender.h"
#include "backends/midifiletiming.h"
#include "backends/portaudioinit.h"
#include "backends/soundlog.h"
#include "backends/streampriority.h"
#include "backends/synthhost.h"
#include "platform/atomicsave.h"
#include "platform/clock.h"
#include "platform/faultpoint.h"
#include "platform/mci.h"
#include "platform/midiout.h"
#include "platform/normalthread.h"
#include "platform/quitsignals.h"
#include "platform/uiwake.h"
#include "platform/safeopen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <portaudio.h>
#include "backends/sndfilelib.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace melvora {

namespace {

// ---- A ring of stereo float frames, one producer and one consumer thread.
class FrameRing {
public:
    explicit FrameRing(size_t minFrames)
    {
        size_t n = 1;
        while (n < minFrames) n <<= 1;
        buf_.assign(n * 2, 0.0f);
        mask_ = n - 1;
    }
    size_t push(const float* stereo, size_t frames)
    {
        const size_t head = head_.load(std::memory_order_relaxed);
        const size_t tail = tail_.load(std::memory_order_acquire);
        const size_t n = std::min(frames, capacity() - (head - tail));
        for (size_t i = 0; i < n; ++i) {
            const size_t at = ((head + i) & mask_) * 2;
            buf_[at] = stereo[2 * i];
            buf_[at + 1] = stereo[2 * i + 1];
        }
        head_.store(head + n, std::memory_order_release);
        return n;
    }
    size_t pop(float* stereo, size_t maxFrames)
    {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t head = head_.load(std::memory_order_acquire);
        const size_t n = std::min(maxFrames, head - tail);
        for (size_t i = 0; i < n; ++i) {
            const size_t at = ((tail + i) & mask_) * 2;
            stereo[2 * i] = buf_[at];
            stereo[2 * i + 1] = buf_[at + 1];
        }
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }
    size_t available() const { return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire); }
    size_t capacity() const { return mask_ + 1; }
    void clear() { tail_.store(head_.load()); }
private:
    std::vector<float> buf_;
    size_t mask_ = 0;
    std::atomic<size_t> head_{0}, tail_{0};
};

// Ends of streams whose callback's priority request has no answer yet: each
// is stopped and closed here, in turn, once the request is answered, so
// that the thread that ends the stream (the window's, at Stop or Pause)
// never waits on it (a RealtimeKit that does not answer takes its whole
// timeout).
class StreamEnds {
public:
    ~StreamEnds() { finish(); }
    void add(std::function<void()> end)
    {
        {
            const std::lock_guard lock(m_);
            if (!thread_.joinable()) {
                try {
                    thread_ = NormalThread("melvora-streamend", [this] { work(); });
                } catch (const std::exception&) {
                    // No thread: the end waits here, as it would have.
                }
            }
            if (thread_.joinable()) {
                jobs_.push_back(std::move(end));
                end = nullptr;
            }
        }
        if (end) end();
        cv_.notify_all();
    }
    // Every end handed over is done.
    void finish()
    {
        {
            const std::lock_guard lock(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
private:
    void work()
    {
        for (;;) {
            std::function<void()> end;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                end = std::move(jobs_.front());
                jobs_.erase(jobs_.begin());
            }
            end();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::function<void()>> jobs_;
    bool stopping_ = false;
    NormalThread thread_;
};

class PortAudioUser {
public:
    PortAudioUser() : ok_((routeSoundLibraryMessages(), startPortAudio() == paNoError)) {}
    ~PortAudioUser()
    {
        ends_.finish();
        if (ok_) endPortAudio();
    }
    bool ok() const { return ok_; }
    // Stops and closes `stream` (whose callback's priority is `priority`)
    // without waiting for the priority request: at once where it has its
    // answer, else once it has (the stream's callback thread lives on
    // meanwhile, and `keep` with it, which the callback reads).
    void endStream(PaStream* stream, StreamPriority& priority, std::shared_ptr<void> keep)
    {
        if (priority.answered()) {
            Pa_AbortStream(stream);
            Pa_CloseStream(stream);
            priority.closed();
            return;
        }
        ends_.add([stream, &priority, keep = std::move(keep)] {
            priority.closed();
            Pa_AbortStream(stream);
            Pa_CloseStream(stream);
        });
    }
private:
    bool ok_;
    StreamEnds ends_;
};

// ---- Capture

class RealCapture : public CaptureDevice, public SynthTap {
public:
    RealCapture(bool soundCard, std::shared_ptr<PortAudioUser> pa) : soundCard_(soundCard), pa_(std::move(pa)) {}
    ~RealCapture() override
    {
        stop();
        closeFile();
        dropScratch();
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    MCIERROR setFormat(const WaveFormat& f) override
    {
        if (recording_ || written_ > 0 || file_) return MCIERR_NONAPPLICABLE_FUNCTION;
        format_ = f;
        return MCIERR_NOERROR;
    }

    MCIERROR record() override
    {
        if (recording_) return MCIERR_NOERROR;
        // A synthesizer that could not be started has nothing to record (one
        // still loading its SoundFont is not waited for: see started()).
        if (!soundCard_ && builtinSynthFailed()) return MCIERR_HARDWARE;
        if (!openFile()) return MCIERR_FILE_NOT_SAVED;
        ring_.clear();
        sourceRate_ = format_.rate;
        running_ = true;
        try {
            // Whatever the writer throws breaks the recording: what came
            // later was not written, so what is there is not the take.
            writer_ = NormalThread("melvora-recwrite", [this] { writeLoop(); }, [this](const QString& what) {
                fail(QStringLiteral("The recording could not be written (%1).").arg(what));
            });
        } catch (const std::exception& e) {
            running_ = false;
            soundLog(QStringLiteral("Recording: no writer could be started (%1)").arg(QString::fromLocal8Bit(e.what())));
            return MCIERR_HARDWARE;
        }
        if (soundCard_) {
            if (!startInput()) {
                running_ = false;
                writer_.join();
                return MCIERR_HARDWARE;
            }
        } else {
            attachSynthTap(this);
        }
        recording_ = true;
        return MCIERR_NOERROR;
    }

    MCIERROR stop() override
    {
        if (!recording_) return MCIERR_NOERROR;
        if (soundCard_) stopInput();
        else detachSynthTap(this);
        running_ = false;   // the writer drains the ring, then ends
        wakeWriter();
        if (writer_.joinable()) writer_.join();
        recording_ = false;
        return MCIERR_NOERROR;
    }

    MCIERROR save(const QString& path) override { return saveTo(path, false); }
    MCIERROR saveNew(const QString& path) override { return saveTo(path, true); }
    MCIERROR saveTo(const QString& path, bool keepExisting)
    {
        stop();
        if (const QString broken = failure(); !broken.isEmpty()) {
            saveError_ = broken;
            return MCIERR_FILE_NOT_SAVED;
        }
        if (!file_ && scratch_ < 0 && !openFile()) return MCIERR_FILE_NOT_SAVED;
        closeFile();   // completes the header
        saveError_.clear();
        QFile in;
        const int fd = scratchDescriptor();
        if (fd < 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0) ::close(fd);
            saveError_ = in.errorString();
            return MCIERR_FILE_NOT_SAVED;
        }
        // The capture itself must be whole: a recording cut short on its way
        // to the temporary file is not passed off as saved.
        const qint64 dataBytes = written_.load() * format_.channels * (format_.bits == 8 ? 1 : 2);
        if (in.size() < dataBytes) {
            saveError_ = QStringLiteral("The recording could not be kept whole while it was made (the disk "
                                        "for temporary files may be full).");
            return MCIERR_FILE_NOT_SAVED;
        }
        AtomicSave out(path);
        if (keepExisting) out.keepExistingFile();
        out.keepIfCutOff();   // a take's audio: a start after a kill keeps it
        if (!out.open()) {
            saveError_ = out.error();
            return out.nameTaken() ? MCIERR_FILE_EXISTS : MCIERR_FILE_NOT_SAVED;
        }
        if (!out.writeFrom(in.handle())) {
            saveError_ = out.error();
            return MCIERR_FILE_NOT_SAVED;
        }
        if (!out.commit(dataBytes)) {
            saveError_ = out.error();
            return out.nameTaken() ? MCIERR_FILE_EXISTS : MCIERR_FILE_NOT_SAVED;
        }
        return MCIERR_NOERROR;
    }
    int recordingFile() override
    {
        stop();
        if (!failure().isEmpty() || (!file_ && scratch_ < 0)) return -1;
        closeFile();   // completes the header
        const int fd = scratchDescriptor();
        if (fd < 0) return -1;
        struct stat st {};
        const qint64 dataBytes = written_.load() * format_.channels * (format_.bits == 8 ? 1 : 2);
        if (::fstat(fd, &st) != 0 || st.st_size < dataBytes) {
            ::close(fd);
            return -1;
        }
        // The caller may give the scratch file a name: more recording goes
        // to a copy of it.
        scratchGiven_ = true;
        return fd;
    }
    QString saveError() const override { return saveError_; }

    MCIERROR remove() override
    {
        stop();
        closeFile();
        dropScratch();
        written_ = 0;
        return MCIERR_NOERROR;
    }

    bool canSave() const override { return true; }
    int64_t lengthMs() override { return written_.load() * 1000 / std::max(1, format_.rate); }
    QString failure() const override
    {
        {
            std::lock_guard<std::mutex> lock(failureM_);
            if (!failure_.isEmpty()) return failure_;
        }
        // Frames the ring refused (the writer fell behind by more than the
        // ring holds): the take has a hole.
        if (const int64_t lost = lost_.load(); lost > 0)
            return QStringLiteral("The recording could not be written fast enough: %1 s of sound were lost (the disk "
                                  "for temporary files may be slow).")
                .arg(static_cast<double>(lost) / std::max(1.0, sourceRate_.load()), 0, 'f', 1);
        return {};
    }
    // The synthesizer stopped rendering for the recording (on its thread).
    void renderingFailed(const QString& what) override
    {
        fail(QStringLiteral("The sound for the recording stopped coming (%1).").arg(what));
    }

    // The synthesizer's rate, before its first block comes.
    void started(double sampleRate) override { sourceRate_ = sampleRate; }

    // Called on the rendering thread (a sound card's callback): takes no
    // lock and never waits. A source faster than real time (tests pumping the
    // synthesizer) wakes the writer with one write to its eventfd once the
    // ring holds a good part of what it can.
    void rendered(const float* interleaved, int frames) override
    {
        const size_t n = ring_.push(interleaved, static_cast<size_t>(frames));
        if (ring_.available() >= WakeFrames() && !wakeSent_.exchange(true)) wakeWriter();
        received_ += frames;
        if (n < static_cast<size_t>(frames)) lost_ += static_cast<int64_t>(frames) - static_cast<int64_t>(n);
    }

private:
    // The first failure stands.
    void fail(const QString& text)
    {
        std::lock_guard<std::mutex> lock(failureM_);
        if (failure_.isEmpty()) failure_ = text;
    }

    bool openFile()
    {
        if (file_) return true;
        SF_INFO info{};
        info.samplerate = format_.rate;
        info.channels = format_.channels;
        info.format = SF_FORMAT_WAV | (format_.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
        if (scratch_ >= 0 && scratchGiven_ && !copyScratch()) return false;
        const bool fresh = scratch_ < 0;
        if (fresh) {
            scratch_ = OpenScratchFile(QDir::tempPath());
            if (scratch_ < 0) return false;
        }
        // libsndfile closes its own descriptor (also when the open fails).
        const int fd = scratchDescriptor();
        if (fd < 0) return false;
        if (fresh) {
            file_ = sndfile::lib().sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        } else {
            // More recording after a save: append to what is there.
            file_ = sndfile::lib().sf_open_fd(fd, SFM_RDWR, &info, SF_TRUE);
            if (file_) sndfile::lib().sf_seek(file_, 0, SEEK_END);
        }
        if (!file_) return false;
        sndfile::lib().sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        return true;
    }

    void closeFile()
    {
        if (file_) sndfile::lib().sf_close(file_);
        file_ = nullptr;
    }

    // A new descriptor of the scratch file, at its start; -1 when there is none.
    int scratchDescriptor() const
    {
        if (scratch_ < 0) return -1;
        const int fd = ::fcntl(scratch_, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void dropScratch()
    {
        if (scratch_ >= 0) ::close(scratch_);
        scratch_ = -1;
        scratchGiven_ = false;
    }

    // The scratch file, which may have been given a name, replaced by a copy
    // of its own that has none.
    bool copyScratch()
    {
        const int copy = OpenScratchFile(QDir::tempPath());
        if (copy < 0) return false;
        std::vector<char> buffer(1 << 20);
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(scratch_, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) break;
            if (n < 0 || ::pwrite(copy, buffer.data(), static_cast<size_t>(n), at) != n) {
                ::close(copy);
                return false;
            }
            at += n;
        }
        ::close(scratch_);
        scratch_ = copy;
        scratchGiven_ = false;
        return true;
    }

    void writeLoop()
    {
        faultPoint("recording writer");
        constexpr size_t Chunk = 4096;
        std::vector<float> in(Chunk * 2), out;
        out.reserve(Chunk * 4 + 16);
        bool toldLost = false;
        for (;;) {
            holdPoint("recording writer");
            if (!toldLost && lost_.load() > 0) {
                toldLost = true;
                soundLog(QStringLiteral("Recording: the writer fell behind by more than the ring holds; frames were lost"));
            }
            const bool more = running_.load();
            const size_t n = ring_.pop(in.data(), Chunk);
            if (n == 0) {
                if (!more) break;
                // The ring holds seconds: waking a few times a second keeps
                // the writer's cost to the writing itself. A source faster
                // than real time (tests pumping the synthesizer) wakes it
                // early, before the ring could fill.
                waitForWake(50);
                continue;
            }
            convert(in.data(), n, out);
            const sf_count_t frames = static_cast<sf_count_t>(out.size()) / format_.channels;
            if (frames <= 0) continue;
            const sf_count_t done = sndfile::lib().sf_writef_float(file_, out.data(), frames);
            written_ += std::max<sf_count_t>(done, 0);
            if (done != frames) {
                // A short write (the disk full, a size limit) or a write
                // error: what comes later would not follow what is there.
                const QString why = QString::fromLocal8Bit(sndfile::lib().sf_strerror(file_));
                soundLog(QStringLiteral("Recording: writing the scratch file failed (%1)").arg(why));
                fail(QStringLiteral("The recording could not be written to the disk for temporary files (%1).").arg(why));
                holdPoint("recording writer failed");
                return;
            }
        }
    }

    // To the capture's rate (linear interpolation when it differs from the
    // source's, none when it is the same) and channel count.
    void convert(const float* in, size_t frames, std::vector<float>& out)
    {
        out.clear();
        step_ = sourceRate_.load() / format_.rate;
        const auto put = [&](float l, float r) {
            if (format_.channels == 1) out.push_back((l + r) * 0.5f);
            else {
                out.push_back(l);
                out.push_back(r);
            }
        };
        if (step_ == 1.0) {
            for (size_t i = 0; i < frames; ++i) put(in[2 * i], in[2 * i + 1]);
            return;
        }
        for (size_t i = 0; i < frames; ++i) {
            const float l = in[2 * i], r = in[2 * i + 1];
            while (phase_ < 1.0) {
                const auto t = static_cast<float>(phase_);
                put(prevL_ + (l - prevL_) * t, prevR_ + (r - prevR_) * t);
                phase_ += step_;
            }
            phase_ -= 1.0;
            prevL_ = l;
            prevR_ = r;
        }
    }

    static int inputCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                             PaStreamCallbackFlags, void* user)
    {
        auto* self = static_cast<RealCapture*>(user);
        self->inputPriority_.inCallback();
        const auto* in = static_cast<const float*>(input);
        if (!in) return paContinue;
        if (self->inputChannels_ == 2) {
            self->rendered(in, static_cast<int>(frames));
            return paContinue;
        }
        float stereo[512];
        for (unsigned long done = 0; done < frames;) {
            const unsigned long n = std::min<unsigned long>(256, frames - done);
            for (unsigned long i = 0; i < n; ++i) stereo[2 * i] = stereo[2 * i + 1] = in[done + i];
            self->rendered(stereo, static_cast<int>(n));
            done += n;
        }
        return paContinue;
    }

    bool startInput()
    {
        if (!pa_->ok()) return false;
        const PaDeviceIndex dev = Pa_GetDefaultInputDevice();
        if (dev == paNoDevice) return false;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(dev);
        PaStreamParameters p{};
        p.device = dev;
        p.channelCount = info && info->maxInputChannels >= 2 ? 2 : 1;
        p.sampleFormat = paFloat32;
        p.suggestedLatency = info ? info->defaultHighInputLatency : 0.1;
        inputChannels_ = p.channelCount;
        PaError err = Pa_OpenStream(&input_, &p, nullptr, format_.rate, paFramesPerBufferUnspecified, paNoFlag,
                                    &RealCapture::inputCallback, this);
        if (err == paNoError) inputPriority_.opened(input_, p.device);
        if (err == paNoError) err = Pa_StartStream(input_);
        if (err != paNoError) {
            reportSoundDeviceFailure(QStringLiteral("Capture: the input device cannot record (%1)")
                                         .arg(QString::fromLocal8Bit(Pa_GetErrorText(err))));
            if (input_) Pa_CloseStream(input_);
            input_ = nullptr;
            inputPriority_.closed();
            return false;
        }
        return true;
    }

    void stopInput()
    {
        if (!input_) return;
        Pa_StopStream(input_);
        Pa_CloseStream(input_);
        input_ = nullptr;
        inputPriority_.closed();
    }

    const bool soundCard_;
    std::shared_ptr<PortAudioUser> pa_;
    WaveFormat format_ = WaveFormat::pcm(11025, 8, 1);
    bool recording_ = false;
    SNDFILE* file_ = nullptr;
    int scratch_ = -1;   // the recording so far: a file with no name
    bool scratchGiven_ = false;   // handed out by recordingFile()
    FrameRing ring_{1 << 18};   // about 5 s at 48 kHz
    size_t WakeFrames() const { return ring_.capacity() / 8; }
    // The writer's wake: an eventfd (a condition variable's signal would take
    // the lock inside it that a waiter whose wait timed out holds).
    void wakeWriter()
    {
        if (wakeFd_ < 0) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    void waitForWake(int ms)
    {
        if (wakeFd_ < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        pollfd p{wakeFd_, POLLIN, 0};
        if (::poll(&p, 1, ms) > 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        wakeSent_ = false;
    }
    int wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> wakeSent_{false};
    NormalThread writer_;
    mutable std::mutex failureM_;
    QString failure_;
    std::atomic<bool> running_{false};
    std::atomic<int64_t> written_{0}, received_{0}, lost_{0};
    QString saveError_;
    std::atomic<double> sourceRate_{44100.0};   // the rate the source delivers at
    double step_ = 1.0, phase_ = 0.0;
    float prevL_ = 0, prevR_ = 0;
    PaStream* input_ = nullptr;
    StreamPriority inputPriority_{"Capture"};
    int inputChannels_ = 2;
};

// ---- WAV and MP3 files

class SoundFilePlayer : public ClockedPlayer {
public:
    SoundFilePlayer(SNDFILE* file, const SF_INFO& info, bool output, std::shared_ptr<PortAudioUser> pa)
        : ClockedPlayer(info.samplerate > 0 ? info.frames * 1000 / info.samplerate : 0), file_(file), info_(info),
          output_(output && pa->ok() && Pa_GetDefaultOutputDevice() != paNoDevice), pa_(std::move(pa))
    {
    }
    ~SoundFilePlayer() override
    {
        halt();
        sndfile::lib().sf_close(file_);
    }

    int64_t positionMs() override
    {
        if (!output_ || state_ != Playing) return ClockedPlayer::positionMs();
        const double heard = heardFrames();
        pos_ = std::min(to_, from_ + static_cast<int64_t>(heard * 1000.0 / info_.samplerate));
        if (out_ && out_->finished.load() && pos_ >= to_) {
            halt();
            state_ = Stopped;
        }
        return pos_;
    }
    MCIERROR play(int64_t from, int64_t to) override
    {
        if (!output_) return ClockedPlayer::play(from, to);
        halt();
        ClockedPlayer::play(from, to);
        return start() ? MCIERR_NOERROR : MCIERR_HARDWARE;
    }
    MCIERROR pause() override
    {
        if (!output_) return ClockedPlayer::pause();
        if (state_ == Playing) {
            positionMs();
            halt();
            if (state_ == Playing) state_ = Paused;
        }
        return MCIERR_NOERROR;
    }
    MCIERROR resume() override
    {
        if (!output_ || state_ != Paused) return ClockedPlayer::resume();
        const int64_t at = pos_;
        ClockedPlayer::play(at, to_);
        return start() ? MCIERR_NOERROR : MCIERR_HARDWARE;
    }
    MCIERROR stop() override
    {
        if (output_ && state_ == Playing) {
            positionMs();
            halt();
        }
        state_ = Stopped;
        return MCIERR_NOERROR;
    }

private:
    // What the stream's callback reads, kept until the stream is closed
    // (which may come after the player has gone).
    struct Output {
        PaStream* stream = nullptr;
        StreamPriority priority{"Player"};
        FrameRing ring{1 << 15};
        DacPosition dac;
        std::atomic<bool> decoded{false}, finished{false}, ended{false};
    };

    bool start()
    {
        const sf_count_t first = static_cast<sf_count_t>(from_) * info_.samplerate / 1000;
        last_ = static_cast<sf_count_t>(to_) * info_.samplerate / 1000;
        if (sndfile::lib().sf_seek(file_, first, SEEK_SET) < 0) return false;
        next_ = first;
        out_ = std::make_shared<Output>();
        out_->dac.reset();
        decoding_ = true;
        decode(*out_);   // the first half second before the output starts
        decoder_ = std::thread([this, out = out_.get()] {
            try {
                while (decoding_ && next_ < last_) {
                    if (!decode(*out)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            } catch (const std::exception& e) {
                // The player plays what was decoded and ends there.
                soundLog(QStringLiteral("Player: decoding ended on an error: %1").arg(QString::fromLocal8Bit(e.what())));
            }
            out->decoded = true;
        });
        PaStreamParameters p{};
        p.device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = Pa_GetDeviceInfo(p.device);
        p.channelCount = 2;
        p.sampleFormat = paFloat32;
        p.suggestedLatency = info ? info->defaultLowOutputLatency : 0.02;
        PaError err = Pa_OpenStream(&out_->stream, nullptr, &p, info_.samplerate, paFramesPerBufferUnspecified,
                                    paNoFlag, &SoundFilePlayer::callback, out_.get());
        if (err == paNoError) out_->priority.opened(out_->stream, p.device);
        if (err == paNoError) err = Pa_StartStream(out_->stream);
        if (err != paNoError) {
            reportSoundDeviceFailure(QStringLiteral("Player: the output device cannot play (%1)")
                                     .arg(QString::fromLocal8Bit(Pa_GetErrorText(err))));
            halt();
            return false;
        }
        return true;
    }

    // Decodes what fits into the ring; false when nothing fitted.
    bool decode(Output& out)
    {
        FrameRing& ring = out.ring;
        const size_t room = ring.capacity() - ring.available();
        if (room < 1024 || next_ >= last_) return false;
        const auto want = static_cast<sf_count_t>(std::min<size_t>(room, 1 << 14));
        const sf_count_t n = std::min(want, last_ - next_);
        std::vector<float> in(static_cast<size_t>(n) * static_cast<size_t>(info_.channels)),
            stereo(static_cast<size_t>(n) * 2);
        const sf_count_t got = sndfile::lib().sf_readf_float(file_, in.data(), n);
        if (got <= 0) {
            last_ = next_;   // the file ends early
            return false;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            const float l = in[static_cast<size_t>(i * info_.channels)];
            const float r = info_.channels > 1 ? in[static_cast<size_t>(i * info_.channels + 1)] : l;
            stereo[2 * static_cast<size_t>(i)] = l;
            stereo[2 * static_cast<size_t>(i) + 1] = r;
        }
        ring.push(stereo.data(), static_cast<size_t>(got));
        next_ += got;
        return true;
    }

    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags, void* user)
    {
        auto* self = static_cast<Output*>(user);
        self->priority.inCallback();
        auto* out = static_cast<float*>(output);
        // Stopped, its end waiting for the priority request: silence.
        const size_t got = self->ended.load(std::memory_order_relaxed) ? 0 : self->ring.pop(out, frames);
        std::fill(out + 2 * got, out + 2 * frames, 0.0f);
        // This block starts sounding at outputBufferDacTime. The UI thread
        // reads the position without a lock this thread could wait on.
        self->dac.handedOver(static_cast<int64_t>(got), time ? time->outputBufferDacTime : 0.0);
        if (got < frames && self->decoded) self->finished = true;
        return paContinue;
    }

    // Frames that have reached the DAC by now.
    double heardFrames() const
    {
        return out_ ? out_->dac.heard(out_->stream ? Pa_GetStreamTime(out_->stream) : 0.0, info_.samplerate) : 0.0;
    }

    // Stops the sound at once; the stream itself is closed without waiting
    // for its priority request (PortAudioUser::endStream).
    void halt()
    {
        decoding_ = false;
        if (decoder_.joinable()) decoder_.join();
        if (!out_) return;
        out_->ended = true;
        if (out_->stream) {
            PaStream* stream = out_->stream;
            StreamPriority& priority = out_->priority;
            pa_->endStream(stream, priority, std::move(out_));
        } else {
            out_->priority.closed();
        }
        out_.reset();
    }

    SNDFILE* file_;
    SF_INFO info_;
    const bool output_;
    std::shared_ptr<PortAudioUser> pa_;
    std::shared_ptr<Output> out_;
    std::thread decoder_;
    std::atomic<bool> decoding_{false};
    sf_count_t next_ = 0, last_ = 0;
};

// ---- MIDI files

// A MIDI file read once by the program's own reader, its messages sent into
// the built-in synthesizer on the song's road (midifilesender.h): through its
// inbox, each with its time, the renderer playing them at that time plus the
// card's latency. Its instruments (and those the channels start from) are
// made resident first, on the MIDI layer's preparation worker, as a song's
// Play does; play() returns at once meanwhile, and the position stays at its
// start until the file has started, which the preparation's report does (or,
// on virtual time, the first look at the position). The position runs on the
// program clock from the file's time 0. Its length is the file's end (its
// last message, or its last event where that comes later) and ReleaseMs.
// Past the file's end the player plays on until the sound has died away:
// until what the synthesizer renders has stayed below
// SynthHost::QuietLevel (-60 dBFS) for QuietSeconds, or TailBoundMs after
// the end, whichever comes first; the position then jumps to the length,
// and stands just short of it while a long release still sounds there.
// With nobody hearing the synthesizer (no audio output, no tap) it ends at
// its length.
class MidiFilePlayer : public ClockedPlayer {
    static constexpr double QuickPreparationSeconds = 0.5;
public:
    static constexpr int64_t ReleaseMs = 1000;
    static constexpr int64_t TailBoundMs = 10000;
    static constexpr double QuietSeconds = 0.2;

    explicit MidiFilePlayer(std::shared_ptr<const MidiFileTiming> file)
        : ClockedPlayer(playingLength(*file)), file_(file), sender_(file)
    {
        instruments_ = file->instruments;
        for (int id : MidiFileSender::startingInstruments())
            if (std::find(instruments_.begin(), instruments_.end(), id) == instruments_.end()) instruments_.push_back(id);
        shared_->player = this;
    }
    ~MidiFilePlayer() override
    {
        const std::lock_guard lock(shared_->m);
        shared_->player = nullptr;
        halt();
    }

    // The file's length to its last event, or to its last message's release.
    static int64_t playingLength(const MidiFileTiming& file)
    {
        int64_t length = file.lengthMs();
        if (!file.messages.empty())
            length = std::max<int64_t>(length, std::llround(file.messages.back().ms) + ReleaseMs);
        return length;
    }

    int64_t positionMs() override
    {
        const std::lock_guard lock(shared_->m);
        startWhenReady();
        follow();
        return pos_;
    }
    MCIERROR play(int64_t from, int64_t to) override
    {
        const std::lock_guard lock(shared_->m);
        halt();
        from_ = pos_ = from;
        to_ = to;
        startedAt_ = programClock().now();
        state_ = Playing;
        // On the real clock the report starts the file, on the worker; on
        // virtual time (tests) the clock is the UI thread's alone.
        const bool startThere = !programClock().virtualTime();
        preparation_ = midiOutPrepareDeviceAsync(0, instruments_, [shared = shared_, startThere] {
            if (!startThere) return;
            const std::lock_guard lock(shared->m);
            if (shared->player) shared->player->startWhenReady();
        });
        // Virtual time stands still while a test's device answers (at once):
        // the file then starts exactly as if prepared here.
        if (!startThere) preparation_->waitFor(QuickPreparationSeconds);
        startWhenReady();
        return MCIERR_NOERROR;
    }
    MCIERROR pause() override
    {
        const std::lock_guard lock(shared_->m);
        follow();
        if (state_ != Playing) return MCIERR_NOERROR;
        state_ = Paused;
        stopSending();
        return MCIERR_NOERROR;
    }
    MCIERROR resume() override
    {
        const std::lock_guard lock(shared_->m);
        if (state_ != Paused) return MCIERR_NONAPPLICABLE_FUNCTION;
        from_ = pos_;
        startedAt_ = programClock().now();
        state_ = Playing;
        if (!preparation_) begin();   // else its report starts the file
        return MCIERR_NOERROR;
    }
    MCIERROR stop() override
    {
        const std::lock_guard lock(shared_->m);
        follow();
        halt();
        state_ = Stopped;
        return MCIERR_NOERROR;
    }

private:
    // What the preparation's report reaches the player through, while it lives.
    struct Shared {
        // The player's state (its report comes on the worker); the player's
        // own steps ask for the position again under it.
        std::recursive_mutex m;
        MidiFilePlayer* player = nullptr;
    };

    // Once the preparation is ready the file starts at the position the play
    // asked for (under shared_->m).
    void startWhenReady()
    {
        if (!preparation_ || !preparation_->ready()) return;
        preparation_.reset();
        if (state_ == Playing) begin();   // paused meanwhile: the resume starts it
    }
    void begin()
    {
        sender_.start(static_cast<double>(from_), static_cast<double>(to_));
        // Where the tail starts: the last message sent, or the file's own end.
        tailFrom_ = std::max<double>(static_cast<double>(file_->lengthMs()), sender_.lastMs());
        tailMark_ = -1;
        startedAt_ = programClock().now();
        sending_ = true;
    }
    // The position, from the start on the program clock; at the end the
    // player stops.
    void follow()
    {
        if (state_ != Playing || preparation_) return;
        const double elapsed = programClock().now() - startedAt_;
        const int64_t ran = from_ + static_cast<int64_t>(std::llround(elapsed * 1000.0));
        pos_ = std::clamp(ran, from_, to_);
        const bool heard = SynthHost::instance().rendersForSomeone();
        if (!heard || !diedAway(ran)) {
            if (pos_ < to_) return;
            // The end of the file played to its end waits for a release
            // still sounding, up to the bound.
            if (heard && to_ == length_ && static_cast<double>(ran) < tailFrom_ + TailBoundMs) {
                pos_ = to_ - 1;
                return;
            }
        }
        pos_ = to_;
        state_ = Stopped;
        halt();
    }
    // Once the file has run to `ranMs`, past its end, whether its sound has
    // died away: every frame rendered for the last QuietSeconds (all of
    // them after the end) below the quiet level.
    bool diedAway(int64_t ranMs)
    {
        if (static_cast<double>(ranMs) < tailFrom_) return false;
        const SynthHost& host = SynthHost::instance();
        const double rendered = host.renderedSeconds();
        if (tailMark_ < 0) tailMark_ = rendered;
        return rendered >= tailMark_ + QuietSeconds && host.quietSeconds() >= QuietSeconds;
    }
    // No further message, and what sounds stops.
    void stopSending()
    {
        if (!sending_) return;
        sender_.stop();
        sending_ = false;
        SynthHost::instance().post({0, 0, 0, true});
    }
    void halt()
    {
        // A preparation under way is not needed any more.
        if (preparation_) preparation_->stop();
        preparation_.reset();
        stopSending();
    }

    std::shared_ptr<const MidiFileTiming> file_;
    std::vector<int> instruments_;
    MidiFileSender sender_;
    bool sending_ = false;
    double tailFrom_ = 0;    // the file's end, in ms (its tail follows)
    double tailMark_ = -1;   // seconds rendered when the end was passed (-1: not yet)
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<const MidiOutPreparation> preparation_;   // until the instruments are ready
};

// ---- The system

class RealMediaSystem : public MediaSystem {
public:
    explicit RealMediaSystem(RealMediaOptions options)
        : options_(options)
    {
        // The devices (a capture on the synthesizer's tap) live in the layer's
        // state, made after this: the synthesizer's holder must outlive them.
        reserveSynthHost();
    }

    std::unique_ptr<MediaPlayer> openFile(const QString& path, const QString& deviceType, MCIERROR& err) override
    {
        if (deviceType.compare(QLatin1String("MPEGVideo"), Qt::CaseInsensitive) != 0) {
            err = MCIERR_INVALID_DEVICE_TYPE;
            return nullptr;
        }
        QFile f;
        if (!OpenRegularFile(f, path)) {
            err = MCIERR_FILE_NOT_FOUND;
            return nullptr;
        }
        if (f.peek(4) == "MThd") {
            // Read here, once: the player only sends what was read.
            const qint64 size = f.size();
            f.close();
            if (size > MaxMidiFileBytes) {
                err = MCIERR_FILE_TOO_LARGE;
                return nullptr;
            }
            auto file = readMidiFile(path, err);
            if (!file) return nullptr;
            err = MCIERR_NOERROR;
            return std::make_unique<MidiFilePlayer>(std::make_shared<const MidiFileTiming>(std::move(*file)));
        }
        f.close();
        SF_INFO info{};
        SNDFILE* file = sndfile::lib().sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (!file || info.samplerate <= 0 || info.channels <= 0) {
            if (file) sndfile::lib().sf_close(file);
            err = MCIERR_INVALID_FILE;
            return nullptr;
        }
        err = MCIERR_NOERROR;
        return std::make_unique<SoundFilePlayer>(file, info, options_.audioOutput, portAudio());
    }

    std::unique_ptr<CaptureDevice> openCapture(MCIERROR& err) override
    {
        const bool soundCard = captureFromSoundCard();
        if (soundCard && (!portAudio()->ok() || Pa_GetDefaultInputDevice() == paNoDevice)) {
            err = MCIERR_HARDWARE;
            return nullptr;
        }
        err = MCIERR_NOERROR;
        return std::make_unique<RealCapture>(soundCard, portAudio());
    }

private:
    // A MIDI file read on a thread of its own while the UI thread's event
    // loop turns (the window answers, a quit signal is heard): a read takes
    // time linear in the file's size, and at the bound a good part of a
    // second on a slow machine. A quit signal meanwhile gives the read up
    // (MCIERR_OPEN_CANCELLED). On virtual time (tests) it is read here.
    static std::optional<MidiFileTiming> readMidiFile(const QString& path, MCIERROR& err)
    {
        struct Read {
            std::atomic<bool> cancel{false}, done{false};
            bool readable = false;   // the bytes were read (then only the reader refused them)
            std::optional<MidiFileTiming> file;
        };
        const auto read = std::make_shared<Read>();
        const auto body = [read, path] {
            const auto data = ReadRegularFile(path, MaxMidiFileBytes);
            read->readable = data.has_value();
            if (data) read->file = readMidiFileTiming(*data, &read->cancel);
        };
        const auto outcome = [&]() -> std::optional<MidiFileTiming> {
            if (read->file) return std::move(read->file);
            err = read->cancel ? MCIERR_OPEN_CANCELLED : read->readable ? MCIERR_FILE_DAMAGED : MCIERR_FILE_NOT_FOUND;
            return std::nullopt;
        };
        if (programClock().virtualTime()) {
            body();
            read->done = true;
            return outcome();
        }
        UiWake wake([] {});
        NormalThread reader;
        try {
            reader = NormalThread("melvora-midread", [read, body, &wake] {
                body();
                read->done = true;
                wake.wake();
            }, [read, &wake](const QString& what) {
                soundLog(QStringLiteral("Player: the MIDI file could not be read (%1)").arg(what));
                read->done = true;
                wake.wake();
            });
        } catch (const std::exception&) {
            body();   // no thread to be had: read here
            read->done = true;
            return outcome();
        }
        // The wake's event ends the wait; a look every half second besides,
        // in case the eventfd could not be made.
        while (!read->done && !quitSignalled())
            WaitUntil(programClock().now() + 0.5, [&] { return !read->done && !quitSignalled(); });
        if (!read->done) read->cancel = true;
        reader.join();
        return outcome();
    }
    // PortAudio starts with the first device that needs it (its start probes
    // every sound card, which the program's start need not wait for).
    const std::shared_ptr<PortAudioUser>& portAudio()
    {
        if (!pa_) pa_ = std::make_shared<PortAudioUser>();
        return pa_;
    }
    RealMediaOptions options_;
    std::shared_ptr<PortAudioUser> pa_;
};

} // namespace

std::unique_ptr<MediaSystem> createRealMediaSystem(RealMediaOptions options)
{
    return std::make_unique<RealMediaSystem>(options);
}

} // namespace melvora
