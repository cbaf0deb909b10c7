/*
 * Keeps the program's one replaceable burner and implements the scripted one, which acts out a
 * drive without hardware. Until setBurner installs another, burner() hands out a scripted burner
 * that reports no interfaces. In the scripted burner, OpenDevice picks the drive that the identity
 * texts and capabilities are then read from, so it has to come first. BurnDisc replays the
 * scripted steps as events on the caller's thread.
 */
#include "platform/burner.h"

#include "platform/slot.h"

namespace melvora {

namespace {
// Before a burner is installed: no device interfaces.
class NoBurner : public ScriptedBurner {
public:
    NoBurner() { interfaces = false; }
};

BackendSlot<Burner>& slot()
{
    static BackendSlot<Burner> s;
    return s;
}
} // namespace

Burner& burner()
{
    return slot().get([] { return std::make_unique<NoBurner>(); });
}

std::unique_ptr<Burner> setBurner(std::unique_ptr<Burner> b)
{
    return slot().replace(std::move(b));
}

// ---- Track list: out-of-range indexes and moves past either end do nothing.

void BurnTrackList::remove(int i)
{
    if (i >= 0 && i < count()) tracks_.erase(tracks_.begin() + i);
}

void BurnTrackList::moveUp(int i)
{
    if (i > 0 && i < count()) std::swap(tracks_[i], tracks_[i - 1]);
}

void BurnTrackList::moveDown(int i)
{
    if (i >= 0 && i + 1 < count()) std::swap(tracks_[i], tracks_[i + 1]);
}

int BurnTrackList::length(int i) const
{
    return i >= 0 && i < count() ? tracks_[i].seconds : 0;
}

QString BurnTrackList::file(int i) const
{
    return i >= 0 && i < count() ? tracks_[i].file : QString();
}

// ---- Scripted burner

QStringList ScriptedBurner::DriveLetters()
{
    QStringList l;
    for (const auto& d : drives) l << d.text;
    return l;
}

QString ScriptedBurner::DeviceOf(const QString& drive)
{
    if (drive.isEmpty()) return {};
    // Just the first character counts, so "E" and "E: Writer" both give "dev:E", and the letter
    // alone is enough to match a drive's full text.
    return QStringLiteral("dev:") + drive.left(1);
}

bool ScriptedBurner::OpenDevice(const QString& address)
{
    log << QStringLiteral("OpenDevice ") + address;
    // Forgetting the earlier drive first means that a failed open leaves none selected: the
    // identity texts then come back empty and the capabilities 0.
    open_ = -1;
    for (size_t i = 0; i < drives.size(); ++i) {
        if (DeviceOf(drives[i].text) == address && drives[i].opens) open_ = static_cast<int>(i);
    }
    return open_ >= 0;
}

QString ScriptedBurner::IdText1() { return open_ >= 0 ? drives[open_].id1 : QString(); }
QString ScriptedBurner::IdText2() { return open_ >= 0 ? drives[open_].id2 : QString(); }
QString ScriptedBurner::IdText3() { return open_ >= 0 ? drives[open_].id3 : QString(); }
uint32_t ScriptedBurner::Capabilities() { return open_ >= 0 ? drives[open_].capabilities : 0; }

std::vector<int> ScriptedBurner::WriteSpeeds(const QString& address)
{
    for (const auto& d : drives)
        if (DeviceOf(d.text) == address) return d.speeds;
    return {};
}

bool ScriptedBurner::SetSpeed(const QString& address, int readSpeed, int writeSpeed)
{
    log << QStringLiteral("SetSpeed %1 %2 %3").arg(address).arg(readSpeed).arg(writeSpeed);
    return speedSets;
}

bool ScriptedBurner::AddTrack(const QString& file)
{
    // An empty `refuse` has to be tested apart: every string contains the empty one, so no file
    // could be added.
    if (!refuse.isEmpty() && file.contains(refuse)) return false;
    tracks.add(file, trackSeconds);
    return true;
}

int ScriptedBurner::BurnDisc(const QString& address, BurnEvents& events)
{
    log << QStringLiteral("BurnDisc ") + address;
    abandoned = false;
    int n = 0;
    for (const Step& s : steps) {
        // Looked at before each step and once more after the last: if AbandonBurn is called inside
        // duringBurn(2), the third step is never sent and the scripted `result` is not returned.
        if (abandoned) return BURN_ABANDONED;
        switch (s.kind) {
        case Step::CacheProgress: events.CacheProgress(s.a, s.b); break;
        case Step::ClosingSession: events.ClosingSession(); break;
        case Step::ClosingTrack: events.ClosingTrack(); break;
        case Step::Finished: events.Finished(); break;
        case Step::StartCaching: events.StartCaching(); break;
        case Step::StartWriting: events.StartWriting(); break;
        case Step::WriteProgress: events.WriteProgress(s.a, s.b); break;
        }
        if (duringBurn) duringBurn(++n);
    }
    return abandoned ? BURN_ABANDONED : result;
}

} // namespace melvora
