// The CD burner on libburn. Drives are scanned and grabbed with the user's own
// rights (members of the "cdrom" group can write); each gets a letter from
// "D" on. Tracks are decoded with libsndfile to 44.1 kHz 16-bit stereo
// (little-endian, as libburn takes audio) in a temporary folder, and the write
// runs in libburn's own thread while this one polls it on the clock, so the
// window stays live.
#include "backends/backends.h"
#include "platform/clock.h"
#include "platform/safeopen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <libburn/libburn.h>
#include "backends/sndfilelib.h"

using namespace burn;   // libburn declares itself in this namespace for C++

namespace melvora {

namespace {

constexpr int CdRate = 44100;

// A sound file opened for libsndfile through the safe open (a regular file,
// opened without blocking), so a pipe named as a track never holds the burner.
struct SoundFile {
    QFile file;
    SNDFILE* f = nullptr;
    SF_INFO info{};
    explicit SoundFile(const QString& name)
    {
        if (OpenRegularFile(file, name)) f = sndfile::lib().sf_open_fd(file.handle(), SFM_READ, &info, 0);
    }
    ~SoundFile()
    {
        if (f) sndfile::lib().sf_close(f);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
};
constexpr int SectorBytes = 2352;
// The role libburn gives a real optical drive (a file standing in for a disc
// has another).
constexpr int BurnRoleOpticalDrive = 1;

// Decodes `file` to CD audio in `out`; false when libsndfile cannot read it.
bool decodeToCdAudio(const QString& file, const QString& out, const std::function<void(int)>& percent)
{
    SoundFile source(file);
    if (!source.f) return false;
    SNDFILE* f = source.f;
    const SF_INFO& info = source.info;
    QFile dst(out);
    if (!dst.open(QIODevice::WriteOnly)) return false;
    const int ch = info.channels;
    const double step = double(info.samplerate) / CdRate;   // source frames per CD frame
    std::vector<float> in(static_cast<size_t>(4096 * ch));
    std::vector<float> carry;   // source frames not yet consumed, interleaved
    double pos = 0;             // position in `carry`, in source frames
    sf_count_t readTotal = 0;
    QByteArray bytes;
    qint64 written = 0;
    for (;;) {
        const sf_count_t got = sndfile::lib().sf_readf_float(f, in.data(), 4096);
        if (got <= 0) break;
        readTotal += got;
        carry.insert(carry.end(), in.begin(), in.begin() + got * ch);
        const auto frames = static_cast<long>(carry.size() / ch);
        bytes.clear();
        while (pos + 1 < frames) {
            const long i = static_cast<long>(pos);
            const double t = pos - i;
            for (int c = 0; c < 2; ++c) {
                const int sc = std::min(c, ch - 1);
                const float a = carry[i * ch + sc], b = carry[(i + 1) * ch + sc];
                const double v = std::clamp(a + (b - a) * t, -1.0, 1.0);
                const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
                bytes.append(static_cast<char>(s & 0xFF));
                bytes.append(static_cast<char>((s >> 8) & 0xFF));
            }
            pos += step;
        }
        const long used = static_cast<long>(pos);
        carry.erase(carry.begin(), carry.begin() + used * ch);
        pos -= used;
        written += dst.write(bytes);
        if (percent && info.frames > 0) percent(static_cast<int>(readTotal * 100 / info.frames));
    }
    // Whole sectors only.
    const qint64 pad = (SectorBytes - written % SectorBytes) % SectorBytes;
    dst.write(QByteArray(static_cast<int>(pad), '\0'));
    return dst.error() == QFileDevice::NoError;
}

class LibburnBurner : public Burner {
public:
    explicit LibburnBurner(QStringList extra) : extra_(std::move(extra)) {}
    ~LibburnBurner() override { Shutdown(); }

    bool InitInterfaces() override
    {
        if (!initialized_) initialized_ = burn_initialize() == 1;
        if (initialized_) burn_msgs_set_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"),
                                                   const_cast<char*>("melvora: "));
        return initialized_;
    }

    void Shutdown() override
    {
        if (!initialized_) return;
        // A drive given up while it still wrote is left to libburn's thread,
        // and so is the library: the process is ending.
        if (stillWriting_) return;
        for (auto& d : drives_) {
            if (d.grabbed) burn_drive_release(d.info->drive, 0);
            if (d.own) burn_drive_info_free(d.info);
        }
        if (scanned_) burn_drive_info_free(scanned_);
        scanned_ = nullptr;
        drives_.clear();
        burn_finish();
        initialized_ = false;
    }

    QStringList DriveLetters() override
    {
        if (!initialized_) return {};
        if (drives_.empty()) scan();
        QStringList l;
        for (const auto& d : drives_) l << d.letter;
        return l;
    }

    QString DeviceOf(const QString& drive) override
    {
        for (const auto& d : drives_)
            if (!drive.isEmpty() && d.letter == drive.left(1)) return d.address;
        return {};
    }

    bool OpenDevice(const QString& address) override
    {
        open_ = find(address);
        return open_ && grab(*open_);
    }
    QString IdText1() override { return open_ ? QString::fromLatin1(open_->info->vendor).trimmed() : QString(); }
    QString IdText2() override { return open_ ? QString::fromLatin1(open_->info->product).trimmed() : QString(); }
    QString IdText3() override { return open_ ? QString::fromLatin1(open_->info->revision).trimmed() : QString(); }
    uint32_t Capabilities() override
    {
        if (!open_) return 0;
        uint32_t c = 0;
        if (open_->info->write_cdr) c |= BURN_CAP_WRITE_CDR;
        if (open_->info->write_cdrw) c |= BURN_CAP_WRITE_CDRW;
        // A file standing in for a disc writes whatever it is given.
        if (burn_drive_get_drive_role(open_->info->drive) != BurnRoleOpticalDrive) c |= BURN_CAP_WRITE_CDR;
        return c;
    }

    std::vector<int> WriteSpeeds(const QString& address) override
    {
        Drive* d = find(address);
        std::vector<int> speeds;
        if (!d || !grab(*d)) return speeds;
        burn_speed_descriptor* list = nullptr;
        if (burn_drive_get_speedlist(d->info->drive, &list) > 0) {
            for (auto* s = list; s; s = s->next)
                if (s->write_speed > 0) speeds.push_back(s->write_speed);
            burn_drive_free_speedlist(&list);
        }
        std::sort(speeds.begin(), speeds.end(), std::greater<>());
        speeds.erase(std::unique(speeds.begin(), speeds.end()), speeds.end());
        return speeds;
    }

    bool SetSpeed(const QString& address, int, int writeSpeed) override
    {
        Drive* d = find(address);
        if (!d || !grab(*d)) return false;
        burn_drive_set_speed(d->info->drive, 0, writeSpeed >= BURN_SPEED_MAX ? 0 : writeSpeed);
        return true;
    }

    bool AddTrack(const QString& file) override
    {
        SoundFile source(file);
        if (!source.f) return false;
        const SF_INFO& info = source.info;
        if (info.channels < 1 || info.samplerate <= 0 || info.frames <= 0) return false;
        tracks_.add(file, static_cast<int>(info.frames / info.samplerate));
        return true;
    }
    void RemoveTrack(int index) override { tracks_.remove(index); }
    void MoveTrackUp(int index) override { tracks_.moveUp(index); }
    void MoveTrackDown(int index) override { tracks_.moveDown(index); }
    int TrackCount() override { return tracks_.count(); }
    int TrackLength(int index) override { return tracks_.length(index); }
    QString TrackFile(int index) override { return tracks_.file(index); }

    int BurnDisc(const QString& address, BurnEvents& events) override
    {
        Drive* d = find(address);
        if (!d || !grab(*d) || tracks_.count() == 0) return BURN_ERR_WRITE_PARAMS;
        burn_drive* drive = d->info->drive;
        const burn_disc_status discStatus = burn_disc_get_status(drive);
        if (discStatus != BURN_DISC_BLANK) {
            lastRefusal_ = QStringLiteral("disc status %1").arg(int(discStatus));
            return BURN_ERR_NOT_EMPTY;
        }

        QTemporaryDir tmp;
        if (!tmp.isValid()) return BURN_ERR_FILE;
        burn_disc* disc = burn_disc_create();
        burn_session* session = burn_session_create();
        burn_disc_add_session(disc, session, BURN_POS_END);
        std::vector<burn_track*> made;
        const auto cleanUp = [&] {
            for (auto* t : made) burn_track_free(t);
            burn_session_free(session);
            burn_disc_free(disc);
        };
        for (int i = 0; i < tracks_.count(); ++i) {
            const QString pcm = tmp.filePath(QStringLiteral("track%1.cdda").arg(i + 1));
            events.StartCaching();
            if (!decodeToCdAudio(tracks_.file(i), pcm, [&](int p) { events.CacheProgress(p, 0); DoEvents(); })) {
                cleanUp();
                return BURN_ERR_FILE;
            }
            burn_track* t = burn_track_create();
            made.push_back(t);
            burn_track_define_data(t, 0, 0, 1, BURN_AUDIO);
            burn_source* src = burn_file_source_new(QFile::encodeName(pcm).constData(), nullptr);
            if (!src || burn_track_set_source(t, src) != BURN_SOURCE_OK) {
                if (src) burn_source_free(src);
                cleanUp();
                return BURN_ERR_FILE;
            }
            burn_source_free(src);
            burn_session_add_track(session, t, BURN_POS_END);
        }

        burn_write_opts* opts = burn_write_opts_new(drive);
        burn_write_opts_set_perform_opc(opts, 0);
        burn_write_opts_set_underrun_proof(opts, 1);
        char reasons[BURN_REASONS_LEN] = {};
        if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE) {
            lastRefusal_ = QString::fromLocal8Bit(reasons);
            burn_write_opts_free(opts);
            cleanUp();
            return BURN_ERR_WRITE_PARAMS;
        }
        abandon_ = false;
        burn_disc_write(opts, disc);
        burn_write_opts_free(opts);

        // Poll the write; the clock's wait keeps the window live. A write
        // given up is cancelled; when the drive has not gone idle a few
        // seconds later, libburn's thread keeps what it uses (the disc and
        // its tracks stay allocated, the drive grabbed) and the write is left.
        burn_progress p{};
        int lastTrack = -1;
        burn_drive_status last = BURN_DRIVE_IDLE;
        int cancelledPolls = -1;   // polls since the cancel
        constexpr int PollsAfterCancel = 30;
        while (burn_drive_get_status(drive, &p) == BURN_DRIVE_SPAWNING && !abandon_) WaitSeconds(0.05);
        for (;;) {
            const burn_drive_status st = burn_drive_get_status(drive, &p);
            if (st == BURN_DRIVE_IDLE) break;
            if (abandon_ && cancelledPolls < 0) {
                burn_drive_cancel(drive);
                cancelledPolls = 0;
            }
            if (cancelledPolls >= 0 && ++cancelledPolls > PollsAfterCancel) {
                stillWriting_ = true;
                return BURN_ABANDONED;
            }
            if (st == BURN_DRIVE_WRITING || st == BURN_DRIVE_WRITING_PREGAP || st == BURN_DRIVE_WRITING_LEADIN) {
                if (p.track != lastTrack) {
                    lastTrack = p.track;
                    events.StartWriting();
                }
                const int pct = p.sectors > 0 ? static_cast<int>(qint64(p.sector) * 100 / p.sectors) : 0;
                events.WriteProgress(std::clamp(pct, 0, 100), p.track);
            } else if (st != last && st == BURN_DRIVE_CLOSING_TRACK) {
                events.ClosingTrack();
            } else if (st != last && st == BURN_DRIVE_CLOSING_SESSION) {
                events.ClosingSession();
            }
            last = st;
            WaitSeconds(0.1);
        }
        const bool ok = burn_drive_wrote_well(drive) == 1;
        cleanUp();
        if (abandon_) return BURN_ABANDONED;
        if (!ok) return BURN_ERR_WRITE;
        events.Finished();
        return BURN_FINISHED;
    }

    void AbandonBurn() override { abandon_ = true; }

    QString lastError() override { return lastRefusal_; }

private:
    struct Drive {
        QString letter, address;
        burn_drive_info* info = nullptr;
        bool own = false;       // grabbed by address: its info is ours to free
        bool grabbed = false;
    };

    void scan()
    {
        unsigned int n = 0;
        int r;
        // The scan runs in libburn's thread; it is done when it answers non-zero.
        while ((r = burn_drive_scan(&scanned_, &n)) == 0) QThread::msleep(20);
        if (r < 0) n = 0;
        char letter = 'D';
        // Every drive is examined, the last one too.
        for (unsigned int i = 0; i < n && letter <= 'Z'; ++i) {
            char adr[BURN_DRIVE_ADR_LEN] = {};
            burn_drive_d_get_adr(scanned_[i].drive, adr);
            drives_.push_back({QString(QLatin1Char(letter++)), QString::fromLocal8Bit(adr), &scanned_[i]});
        }
        for (const QString& a : extra_) {
            if (letter > 'Z') break;
            burn_drive_info* info = nullptr;
            if (burn_drive_scan_and_grab(&info, QFile::encodeName(a).data(), 1) == 1)
                drives_.push_back({QString(QLatin1Char(letter++)), a, info, true, true});
        }
    }

    Drive* find(const QString& address)
    {
        for (auto& d : drives_)
            if (d.address == address) return &d;
        return nullptr;
    }

    bool grab(Drive& d)
    {
        if (!d.grabbed) d.grabbed = burn_drive_grab(d.info->drive, 1) == 1;
        return d.grabbed;
    }

    QStringList extra_;
    bool initialized_ = false;
    burn_drive_info* scanned_ = nullptr;
    std::vector<Drive> drives_;
    Drive* open_ = nullptr;
    BurnTrackList tracks_;
    QString lastRefusal_;
    bool abandon_ = false;        // the write under way is given up
    bool stillWriting_ = false;   // a write given up did not end
};

} // namespace

std::unique_ptr<Burner> createLibburnBurner(const QStringList& extraDrives)
{
    return std::make_unique<LibburnBurner>(extraDrives);
}

} // namespace melvora
