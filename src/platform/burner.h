// Writing audio CDs: the drives that can write, their speeds, a track list,
// and a blocking write whose progress arrives as events on the calling
// (user-interface) thread.
//
// The program installs the libburn burner (backends/); tests install
// ScriptedBurner, whose drives, answers and write events are scripted. Before
// anything is installed the burner finds no device interfaces.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace melvora {

// Result codes of BurnDisc.
enum BurnResult : int {
    BURN_ERR_WRITE_PARAMS = 0, BURN_ERR_WRITE = 1, BURN_ERR_FILE = 2, BURN_ERR_CLOSE_TRACK = 3,
    BURN_ERR_CLOSE_SESSION = 4, BURN_ERR_SYNC_CACHE = 5, BURN_ERR_MEDIUM = 6, BURN_ERR_NOT_EMPTY = 7,
    BURN_ERR_SILENT = 8, BURN_ERR_NEXT_ADDRESS = 9, BURN_FINISHED = 10,
    // The write was given up (AbandonBurn): the disc is not finished.
    BURN_ABANDONED = 11,
};
// Capability bits: the drive writes CD-R / CD-RW.
constexpr uint32_t BURN_CAP_WRITE_CDR = 1, BURN_CAP_WRITE_CDRW = 2;
constexpr int BURN_SPEED_MAX = 65535;
constexpr int BurnMaxTracks = 99;

// What the write reports while it runs.
class BurnEvents {
public:
    virtual ~BurnEvents() = default;
    virtual void CacheProgress(int percent, int unused) = 0;
    virtual void ClosingSession() = 0;
    virtual void ClosingTrack() = 0;
    virtual void Finished() = 0;
    virtual void StartCaching() = 0;
    virtual void StartWriting() = 0;
    virtual void WriteProgress(int trackPercent, int tracksDone) = 0;
};

class Burner {
public:
    virtual ~Burner() = default;
    // ---- devices
    virtual bool InitInterfaces() = 0;
    virtual void Shutdown() = 0;
    // One text per drive, beginning with its letter; every element is a drive.
    virtual QStringList DriveLetters() = 0;
    // The address of a drive given by its letter or its text ("" when unknown).
    virtual QString DeviceOf(const QString& drive) = 0;
    virtual bool OpenDevice(const QString& address) = 0;
    // Of the drive last opened.
    virtual QString IdText1() = 0;
    virtual QString IdText2() = 0;
    virtual QString IdText3() = 0;
    virtual uint32_t Capabilities() = 0;
    // KB/s, fastest first.
    virtual std::vector<int> WriteSpeeds(const QString& address) = 0;
    virtual bool SetSpeed(const QString& address, int readSpeed, int writeSpeed) = 0;
    // ---- tracks (indexes from 0)
    virtual bool AddTrack(const QString& file) = 0;
    virtual void RemoveTrack(int index) = 0;
    virtual void MoveTrackUp(int index) = 0;
    virtual void MoveTrackDown(int index) = 0;
    virtual int TrackCount() = 0;
    virtual int TrackLength(int index) = 0;   // seconds
    virtual QString TrackFile(int index) = 0;
    // ---- writing: every track to the disc in `address`; returns a BurnResult.
    virtual int BurnDisc(const QString& address, BurnEvents& events) = 0;
    // Gives up the write under way (called from its events' loop, at the
    // program's end when the drive has stopped moving): the drive is told to
    // stop, and BurnDisc returns BURN_ABANDONED soon after, whether or not
    // the drive answers.
    virtual void AbandonBurn() = 0;
    // Why the last write was refused, when the library said ("" otherwise).
    virtual QString lastError() { return {}; }
};

Burner& burner();
std::unique_ptr<Burner> setBurner(std::unique_ptr<Burner> b);

// The track list kept in memory, shared by the burners: files and lengths.
class BurnTrackList {
public:
    struct Track { QString file; int seconds; };
    void add(const QString& file, int seconds) { tracks_.push_back({file, seconds}); }
    void remove(int i);
    void moveUp(int i);
    void moveDown(int i);
    int count() const { return static_cast<int>(tracks_.size()); }
    int length(int i) const;
    QString file(int i) const;
    const std::vector<Track>& tracks() const { return tracks_; }
private:
    std::vector<Track> tracks_;
};

// Test backend.
class ScriptedBurner : public Burner {
public:
    struct Drive {
        QString text;          // "E" or "E: ..." : begins with the letter
        QString id1, id2, id3;
        uint32_t capabilities = BURN_CAP_WRITE_CDR | BURN_CAP_WRITE_CDRW;
        std::vector<int> speeds;
        bool opens = true;
    };
    // One step of a scripted write.
    struct Step { enum Kind { CacheProgress, ClosingSession, ClosingTrack, Finished, StartCaching,
                              StartWriting, WriteProgress } kind; int a = 0, b = 0; };

    bool InitInterfaces() override { log << "InitInterfaces"; return interfaces; }
    void Shutdown() override { log << "Shutdown"; }
    QStringList DriveLetters() override;
    QString DeviceOf(const QString& drive) override;
    bool OpenDevice(const QString& address) override;
    QString IdText1() override;
    QString IdText2() override;
    QString IdText3() override;
    uint32_t Capabilities() override;
    std::vector<int> WriteSpeeds(const QString& address) override;
    bool SetSpeed(const QString& address, int readSpeed, int writeSpeed) override;
    bool AddTrack(const QString& file) override;
    void RemoveTrack(int index) override { tracks.remove(index); }
    void MoveTrackUp(int index) override { tracks.moveUp(index); }
    void MoveTrackDown(int index) override { tracks.moveDown(index); }
    int TrackCount() override { return tracks.count(); }
    int TrackLength(int index) override { return tracks.length(index); }
    QString TrackFile(int index) override { return tracks.file(index); }
    int BurnDisc(const QString& address, BurnEvents& events) override;
    void AbandonBurn() override { log << QStringLiteral("AbandonBurn"); abandoned = true; }

    // Script.
    bool interfaces = true;
    std::vector<Drive> drives;
    bool speedSets = true;
    int result = BURN_FINISHED;
    std::vector<Step> steps;
    // Files whose name contains this are refused; others get `trackSeconds`.
    QString refuse = QStringLiteral("refused");
    int trackSeconds = 187;
    // Called between the steps of a write (a click during the write, a drive
    // that stops moving: it may wait for `abandoned`).
    std::function<void(int)> duringBurn;
    bool abandoned = false;   // AbandonBurn was called during the write

    BurnTrackList tracks;
    QStringList log;   // "OpenDevice dev:E", "SetSpeed dev:E 65535 1411", "BurnDisc dev:E" ...
private:
    int open_ = -1;
};

} // namespace melvora
