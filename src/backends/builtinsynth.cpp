#include "backends/builtinsynth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include "backends/fluidlib.h"
#include "backends/soundlog.h"
#include "platform/faultpoint.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <malloc.h>
#include <map>
#include <set>
#include <utility>
#include <thread>

namespace melvora {

constexpr int DrumKitBank = 128;

namespace {
const char* const SoundFontFolder = "/usr/share/sounds/sf2";
const char* const DefaultSoundFont = "default-GM.sf2";

// Samples load when an instrument is first selected, and go when no channel
// and no preparation holds it any more. Both synthesizers below share
// FluidSynth's sample cache, which tells equal samples by file and position.
//
// FluidSynth counts the selections of a sample per SoundFont object: the
// selection that takes a sample's count from 0 to 1 opens the file, reads its
// header, looks the sample up in the cache (a stat, under the cache's lock)
// and allocates; the one that takes it back to 0 frees it. The playing
// synthesizer therefore keeps every instrument in use selected on a spare
// channel of its own (beyond the 16 a MIDI device has; they are never
// played): a program change on channels 1 to 16 then only moves counts that
// stay above 0.
void residentSamplesOnly(fluid_settings_t* settings)
{
    fluid::lib().fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid::lib().fluid_settings_setint(settings, "synth.lock-memory", 0);
}
} // namespace

// The keeper: a second, silent synthesizer on the same SoundFont that holds
// the instruments' samples. Loading a preset's samples takes the lock of the
// synthesizer that selects it; done here, the lock is the keeper's, and the
// playing synthesizer (whose lock the audio thread takes for every block)
// later finds the samples in the shared cache. Its own copy of the SoundFont's
// tables costs memory, so it opens when something first asks for an
// instrument, on that caller's thread, and closes again once it has held
// nothing for a while (a channel keeps the samples of its own instrument).
struct SampleKeeper {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int font = -1;

    ~SampleKeeper()
    {
        if (synth) fluid::lib().delete_fluid_synth(synth);
        if (settings) fluid::lib().delete_fluid_settings(settings);
    }

    bool open(const QByteArray& path, double rate)
    {
        settings = fluid::lib().new_fluid_settings();
        fluid::lib().fluid_settings_setnum(settings, "synth.sample-rate", rate);
        fluid::lib().fluid_settings_setint(settings, "synth.polyphony", 16);
        fluid::lib().fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid::lib().fluid_settings_setint(settings, "synth.chorus.active", 0);
        residentSamplesOnly(settings);
        synth = fluid::lib().new_fluid_synth(settings);
        if (!synth) return false;
        font = fluid::lib().fluid_synth_sfload(synth, path.constData(), 0);
        if (font == FLUID_FAILED) return false;
        // The keeper's channels select nothing: it holds only what is pinned.
        for (int chan = 0; chan < fluid::lib().fluid_synth_count_midi_channels(synth); ++chan)
            fluid::lib().fluid_synth_unset_program(synth, chan);
        return true;
    }

    bool pin(int id) { return fluid::lib().fluid_synth_pin_preset(synth, font, id / 128, id % 128) == FLUID_OK; }
    void unpin(int id) { fluid::lib().fluid_synth_unpin_preset(synth, font, id / 128, id % 128); }
};

// Two locks: keeperM is held only for bookkeeping and for a program change
// whose samples are resident, never while samples load; loadM serialises the
// slow work (opening the keeper, pinning, selecting on the spare channels,
// letting go, closing). loadM is taken before keeperM. The keeper's own
// synthesizer is touched under loadM only.
//
// The playing synthesizer's own calls (FluidSynth takes its lock in each)
// are made in turns: the renderer takes its turn without waiting (when a
// thread of the ordinary class has it, the renderer's messages wait for its
// next block; its rendering goes on, it takes no lock), every other thread
// waits for its turn. So the renderer never meets FluidSynth's lock held.
struct BuiltinSynth::Impl {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sfont_t* font = nullptr;   // the playing synthesizer's SoundFont
    double rate = 44100.0;
    QString soundFont;
    QByteArray localPath;
    bool loaded = false;

    std::mutex loadM;
    mutable std::mutex keeperM;
    std::shared_ptr<SampleKeeper> keeper;
    bool keeperFailed = false;
    // Resident on the playing synthesizer: selected on a spare channel.
    std::set<int> pinned;
    std::map<int, int> spareOf;       // instrument -> its spare channel
    std::vector<int> freeSpares;
    std::set<int> permanent;          // the instruments every channel starts with
    // What each of the 16 channels has selected (-1: nothing resident).
    std::array<int, 16> playing{};
    // The turn at the playing synthesizer: 0 free, 1 the renderer, 2 another thread.
    std::atomic<int> turn{0};
    int fontId = -1;
    std::set<int> prepared;           // asked for by the last prepare()
    // Loaded for program changes not yet made. A change made takes its
    // count down in place (the audio callback frees nothing); the entries
    // down to 0 go in settle(), on an ordinary thread.
    std::map<int, int> loading;
    std::vector<int> toUnpin;         // no longer wanted; the closer lets them go
    int busy = 0;                     // loads under way (the keeper stays open)
    // Each channel's bank select (controller 0): set by whoever plays the
    // messages in (the audio callback among them) without a lock.
    std::array<std::atomic<int>, 16> bank{};
    // Closes the keeper when it has held nothing for KeeperLinger.
    std::condition_variable keeperCv;
    std::chrono::steady_clock::time_point keeperUsed;
    bool stopping = false;
    NormalThread closer;   // never real-time: a song run's thread may open the keeper

    static constexpr std::chrono::seconds KeeperLinger{2};
    static constexpr int Channels = 16;
    static constexpr int AllChannels = 256;   // the rest are spare

    // The renderer's turns ended, and the steady time of the last.
    std::atomic<uint64_t> turnsEnded{0};
    std::atomic<int64_t> lastTurnNs{0};
    static int64_t steadyNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // A thread other than the renderer waits for its turn (the renderer holds
    // it for one block's messages at most). While a renderer runs, the turn
    // is taken just after one of its blocks, so that a call of a few
    // milliseconds ends before the next block and holds no message back.
    struct OtherTurn {
        explicit OtherTurn(Impl& d) : d(d)
        {
            constexpr int64_t Rendering = 50'000'000, MostWait = 25'000'000;
            const int64_t start = steadyNs();
            if (start - d.lastTurnNs.load(std::memory_order_relaxed) < Rendering) {
                const uint64_t seen = d.turnsEnded.load(std::memory_order_acquire);
                while (d.turnsEnded.load(std::memory_order_acquire) == seen && steadyNs() - start < MostWait)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            for (;;) {
                int free = 0;
                if (d.turn.compare_exchange_weak(free, 2, std::memory_order_acquire)) return;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        ~OtherTurn() { d.turn.store(0, std::memory_order_release); }
        Impl& d;
    };

    // With loadM held: `id` selected on a spare channel of the playing
    // synthesizer (loading its samples, from the cache when the keeper has
    // them). False when it could not be.
    bool holdOnSpare(int id)
    {
        int chan;
        {
            std::lock_guard<std::mutex> lock(keeperM);
            if (spareOf.count(id)) return true;
            if (freeSpares.empty()) {
                soundLog(QStringLiteral("Built-in synthesizer: no spare channel left for instrument %1").arg(id));
                return false;
            }
            chan = freeSpares.back();
            freeSpares.pop_back();
        }
        int ok;
        {
            OtherTurn t(*this);
            ok = fluid::lib().fluid_synth_program_select(synth, chan, fontId, id / 128, id % 128);
        }
        std::lock_guard<std::mutex> lock(keeperM);
        if (ok != FLUID_OK) {
            freeSpares.push_back(chan);
            return false;
        }
        spareOf[id] = chan;
        return true;
    }

    // With loadM held: the spare channels of instruments nobody wants, no
    // channel plays and the preparations let go are cleared, while nothing
    // sounds (a voice still sounding holds its samples; its end would free
    // them on the renderer's next call). Those kept wait in `toUnpin`.
    void letGo(std::vector<int> ids)
    {
        std::lock_guard<std::mutex> lock(keeperM);   // keeperM before a turn, as everywhere
        OtherTurn t(*this);
        const bool quiet = fluid::lib().fluid_synth_get_active_voice_count(synth) == 0;
        for (int id : ids) {
            const auto it = spareOf.find(id);
            if (it == spareOf.end() || pinned.count(id) || permanent.count(id)) continue;
            if (!quiet || std::find(playing.begin(), playing.end(), id) != playing.end()) {
                toUnpin.push_back(id);
                continue;
            }
            fluid::lib().fluid_synth_unset_program(synth, it->second);
            freeSpares.push_back(it->second);
            spareOf.erase(it);
        }
    }

    // The instrument a program change of the playing synthesizer selects,
    // falling back as FluidSynth does when the SoundFont lacks it: a melodic
    // program to bank 0, a drum kit to kit 0. -1 when there is none.
    int resolve(int id) const
    {
        if (!font || id < 0 || id > DrumKitBank * 128 + 127) return -1;
        const int bank = id / 128, program = id % 128;
        const auto has = [this](int b, int p) { return fluid::lib().fluid_sfont_get_preset(font, b, p) != nullptr; };
        if (has(bank, program)) return id;
        if (bank == DrumKitBank) return has(DrumKitBank, 0) ? DrumKitBank * 128 : -1;
        return has(0, program) ? program : -1;
    }

    int instrumentOf(int chan, int program) const
    {
        // The drum channel plays kits whatever the bank select says.
        const int b = chan == 9 ? DrumKitBank : bank[static_cast<size_t>(chan)].load(std::memory_order_relaxed);
        return resolve(b * 128 + program);
    }

    // With keeperM held: whether a program change finds the samples of `id`
    // resident. Pinned, or the instrument of a channel: an instrument let go
    // keeps its spare channel as long as a channel plays it (letGo looks at
    // `playing` under keeperM too), so selecting it there only counts.
    bool resident(int id) const
    {
        if (pinned.count(id)) return true;
        return spareOf.count(id) && std::find(playing.begin(), playing.end(), id) != playing.end();
    }

    // With keeperM held: an instrument nobody wants any more goes.
    void release(int id)
    {
        if (prepared.count(id) || loading.count(id) || permanent.count(id) || !pinned.erase(id)) return;
        toUnpin.push_back(id);
        keeperCv.notify_all();
    }

    // With keeperM held: the instruments whose program changes are all made
    // are no longer kept for them.
    void settle()
    {
        for (auto it = loading.begin(); it != loading.end();) {
            if (it->second > 0) {
                ++it;
                continue;
            }
            const int id = it->first;
            it = loading.erase(it);
            release(id);
        }
    }

    void touched()
    {
        keeperUsed = std::chrono::steady_clock::now();
        keeperCv.notify_all();
    }

    // With loadM held (not keeperM): the keeper, opened when missing.
    std::shared_ptr<SampleKeeper> openKeeper()
    {
        {
            std::lock_guard<std::mutex> lock(keeperM);
            if (keeper || keeperFailed || !loaded) return keeper;
        }
        auto k = std::make_shared<SampleKeeper>();
        const bool ok = k->open(localPath, rate);
        std::lock_guard<std::mutex> lock(keeperM);
        if (!ok) {
            keeperFailed = true;
            qWarning("Built-in synthesizer: instruments load on the playing synthesizer's spare channels");
        } else {
            keeper = k;
        }
        if (!closer.joinable()) {
            try {
                closer = NormalThread("melvora-samples", [this] { closeWhenIdle(); }, [](const QString& what) {
                    reportSoundDeviceFailure(
                        QStringLiteral("Built-in synthesizer: instruments no longer unload (%1)").arg(what));
                });
            } catch (const std::exception& e) {
                // Without it the keeper stays open: instruments still load.
                soundLog(QStringLiteral("Built-in synthesizer: instruments will not unload (%1)")
                             .arg(QString::fromLocal8Bit(e.what())));
            }
        }
        return keeper;
    }

    // With loadM held: makes what is listed and not yet resident resident.
    // The keeper loads the samples (into the cache, under its own lock), the
    // playing synthesizer selects them on a spare channel (from the cache, in
    // a turn of a few milliseconds) and the keeper lets its hold go again.
    // Without a keeper the spare channel's selection loads them itself.
    void pinAll(const std::vector<int>& ids, const std::atomic<bool>* stop = nullptr)
    {
        std::vector<int> todo;
        {
            std::lock_guard<std::mutex> lock(keeperM);
            for (int id : ids)
                if (id >= 0 && !pinned.count(id)) todo.push_back(id);
        }
        if (todo.empty()) return;
        std::shared_ptr<SampleKeeper> k;
        try {
            faultPoint("synth keeper");
            k = openKeeper();
        } catch (const std::exception& e) {
            soundLog(QStringLiteral("Built-in synthesizer: the sample keeper is not there (%1)")
                         .arg(QString::fromLocal8Bit(e.what())));
        }
        std::vector<int> done;
        for (int id : todo) {
            if (stop && stop->load()) break;
            const bool kept = k && k->pin(id);
            if (holdOnSpare(id)) done.push_back(id);
            if (kept) k->unpin(id);
        }
        std::lock_guard<std::mutex> lock(keeperM);
        pinned.insert(done.begin(), done.end());
        touched();
    }

    void closeWhenIdle()
    {
        faultPoint("synth sample closer");
        auto retryAt = std::chrono::steady_clock::now();
        for (;;) {
            std::vector<int> unpin;
            std::shared_ptr<SampleKeeper> closing;
            {
                std::unique_lock<std::mutex> lock(keeperM);
                for (;;) {
                    if (stopping) return;
                    settle();
                    if (!toUnpin.empty() && std::chrono::steady_clock::now() >= retryAt) {
                        unpin.swap(toUnpin);
                        // What must stay for now is looked at again later.
                        retryAt = std::chrono::steady_clock::now() + KeeperLinger;
                        break;
                    }
                    if (!keeper || busy > 0) {
                        // Now and then: the audio callback makes program changes without a word.
                        keeperCv.wait_for(lock, KeeperLinger);
                        continue;
                    }
                    const auto due = keeperUsed + KeeperLinger;
                    if (std::chrono::steady_clock::now() < due) {
                        keeperCv.wait_until(lock, due);
                        continue;
                    }
                    closing = std::move(keeper);
                    break;
                }
            }
            std::lock_guard<std::mutex> slow(loadM);
            if (!unpin.empty()) letGo(std::move(unpin));
            if (closing) {
                closing.reset();
                malloc_trim(0);   // the tables were many small blocks: give the pages back
            }
        }
    }
};

BuiltinSynth::BuiltinSynth(double sampleRate) : d(std::make_unique<Impl>())
{
    d->rate = sampleRate;
    if (!fluid::library()) return;   // said once by the loader
    d->settings = fluid::lib().new_fluid_settings();
    fluid::lib().fluid_settings_setnum(d->settings, "synth.sample-rate", sampleRate);
    fluid::lib().fluid_settings_setint(d->settings, "synth.midi-channels", Impl::AllChannels);
    residentSamplesOnly(d->settings);
    d->synth = fluid::lib().new_fluid_synth(d->settings);
    if (!d->synth) {
        qWarning("Built-in synthesizer: FluidSynth could not be created; the device stays silent");
        return;
    }
    const QString path = soundFontPath();
    if (path.isEmpty()) {
        qWarning("Built-in synthesizer: no SoundFont found in %s; the device stays silent", SoundFontFolder);
        return;
    }
    const QByteArray local = QFile::encodeName(path);
    const int font = fluid::lib().fluid_synth_sfload(d->synth, local.constData(), 1);
    if (font == FLUID_FAILED) {
        qWarning("Built-in synthesizer: the SoundFont %s could not be loaded; the device stays silent",
                 qPrintable(path));
        return;
    }
    d->font = fluid::lib().fluid_synth_get_sfont_by_id(d->synth, font);
    d->fontId = font;
    d->soundFont = path;
    d->localPath = local;
    d->loaded = true;
    // Every channel starts with the piano (the drum channel with the kit):
    // two spare channels keep them, the rest select nothing.
    d->playing.fill(-1);
    const int piano = d->resolve(0), kit = d->resolve(DrumKitBank * 128);
    for (int chan = Impl::Channels; chan < Impl::AllChannels; ++chan) {
        if (chan == Impl::Channels && piano >= 0) {
            d->spareOf[piano] = chan;
        } else if (chan == Impl::Channels + 1 && kit >= 0) {
            fluid::lib().fluid_synth_program_select(d->synth, chan, font, kit / 128, kit % 128);
            d->spareOf[kit] = chan;
        } else {
            fluid::lib().fluid_synth_unset_program(d->synth, chan);
            d->freeSpares.push_back(chan);
        }
    }
    std::reverse(d->freeSpares.begin(), d->freeSpares.end());
    for (int id : {piano, kit}) {
        if (id < 0) continue;
        d->permanent.insert(id);
        d->pinned.insert(id);
    }
    for (int chan = 0; chan < Impl::Channels; ++chan) d->playing[static_cast<size_t>(chan)] = chan == 9 ? kit : piano;
    qInfo("Built-in synthesizer: loaded SoundFont %s", qPrintable(path));
}

BuiltinSynth::~BuiltinSynth()
{
    // The keeper's samples go before the synthesizer's SoundFont.
    {
        std::lock_guard<std::mutex> lock(d->keeperM);
        d->stopping = true;
    }
    d->keeperCv.notify_all();
    if (d->closer.joinable()) d->closer.join();
    d->keeper.reset();
    if (d->synth) fluid::lib().delete_fluid_synth(d->synth);
    if (d->settings) fluid::lib().delete_fluid_settings(d->settings);
}

void BuiltinSynth::holdLocks(const std::function<void()>& whileHeld)
{
    std::lock_guard<std::mutex> slow(d->loadM);
    std::lock_guard<std::mutex> lock(d->keeperM);
    whileHeld();
}

bool BuiltinSynth::valid() const { return d->loaded; }
double BuiltinSynth::sampleRate() const { return d->rate; }
QString BuiltinSynth::soundFont() const { return d->soundFont; }
fluid_synth_t* BuiltinSynth::handle() const { return d->synth; }

void BuiltinSynth::send(uint8_t status, uint8_t data1, uint8_t data2)
{
    if (!d->synth || status < 0x80 || status >= 0xF0) return;   // no system or running-status bytes
    if ((status & 0xF0) == 0xC0) {
        programChange(status & 0x0F, data1 & 0x7F);
        return;
    }
    Impl::OtherTurn turn(*d);
    playInTurn(status, data1, data2);
}

bool BuiltinSynth::takeTurn()
{
    int free = 0;
    return d->turn.compare_exchange_strong(free, 1, std::memory_order_acquire);
}

void BuiltinSynth::endTurn()
{
    d->turn.store(0, std::memory_order_release);
    d->lastTurnNs.store(Impl::steadyNs(), std::memory_order_relaxed);
    d->turnsEnded.fetch_add(1, std::memory_order_release);
}

void BuiltinSynth::playInTurn(uint8_t status, uint8_t data1, uint8_t data2)
{
    if (!d->synth || status < 0x80 || status >= 0xF0) return;
    const int chan = status & 0x0F;
    const int key = data1 & 0x7F;
    const int value = data2 & 0x7F;
    switch (status & 0xF0) {
    case 0x80: fluid::lib().fluid_synth_noteoff(d->synth, chan, key); break;
    case 0x90:
        if (value == 0) fluid::lib().fluid_synth_noteoff(d->synth, chan, key);
        else fluid::lib().fluid_synth_noteon(d->synth, chan, key, value);
        break;
    case 0xA0: fluid::lib().fluid_synth_key_pressure(d->synth, chan, key, value); break;
    case 0xB0:
        if (key == 0) d->bank[static_cast<size_t>(chan)].store(value, std::memory_order_relaxed);
        fluid::lib().fluid_synth_cc(d->synth, chan, key, value);
        break;
    case 0xC0: break;   // through selectWithoutWaiting
    case 0xD0: fluid::lib().fluid_synth_channel_pressure(d->synth, chan, key); break;
    case 0xE0: fluid::lib().fluid_synth_pitch_bend(d->synth, chan, key | (value << 7)); break;
    default: break;
    }
}

// The instrument is made resident first (a spare channel holds it), so the
// channel's own selection loads nothing.
void BuiltinSynth::programChange(int chan, int program)
{
    if (selectIfReady(chan, program)) return;
    load(chan, program);
    if (selectIfReady(chan, program)) return;
    selectAnyway(chan, program);
}

void BuiltinSynth::selectAnyway(int chan, int program)
{
    if (!d->synth || chan < 0 || chan > 15) return;
    // It could not be made resident (no spare channel left): the channel
    // loads it as it selects it, here, off the renderer.
    std::lock_guard<std::mutex> lock(d->keeperM);
    Impl::OtherTurn turn(*d);
    fluid::lib().fluid_synth_program_change(d->synth, chan, program & 0x7F);
    d->playing[static_cast<size_t>(chan)] = -1;
}

bool BuiltinSynth::selectIfReady(int chan, int program)
{
    if (!d->synth || chan < 0 || chan > 15) return true;
    std::unique_lock<std::mutex> lock(d->keeperM);
    Impl::OtherTurn turn(*d);
    const bool made = selectLocked(chan, program);
    d->settle();
    return made;
}

// With the renderer's turn held.
BuiltinSynth::Selection BuiltinSynth::selectWithoutWaiting(int chan, int program)
{
    if (!d->synth || chan < 0 || chan > 15) return Selection::Made;
    std::unique_lock<std::mutex> lock(d->keeperM, std::try_to_lock);
    if (!lock.owns_lock()) return Selection::Busy;
    return selectLocked(chan, program) ? Selection::Made : Selection::NotResident;
}

// With keeperM and a turn held. Frees, allocates, loads and wakes nothing:
// the audio callback selects through it.
bool BuiltinSynth::selectLocked(int chan, int program)
{
    program &= 0x7F;
    const int id = d->instrumentOf(chan, program);
    if (id >= 0 && !d->resident(id)) return false;
    // Resident (or nothing to load): a spare channel holds its samples, so
    // the channel's selection only counts them.
    fluid::lib().fluid_synth_program_change(d->synth, chan, program);
    d->playing[static_cast<size_t>(chan)] = id;
    if (id < 0) return true;
    // The channel holds the samples now; a load made for this change is done
    // (settle() lets the instrument go unless a preparation wants it).
    if (auto it = d->loading.find(id); it != d->loading.end() && it->second > 0) --it->second;
    return true;
}

void BuiltinSynth::load(int chan, int program)
{
    if (!d->synth || !d->loaded || chan < 0 || chan > 15) return;
    int id;
    {
        std::lock_guard<std::mutex> lock(d->keeperM);
        id = d->instrumentOf(chan, program & 0x7F);
        if (id < 0) return;
        ++d->loading[id];
        ++d->busy;
    }
    {
        std::lock_guard<std::mutex> slow(d->loadM);
        d->pinAll({id});
    }
    std::lock_guard<std::mutex> lock(d->keeperM);
    d->settle();
    --d->busy;
    d->touched();
}

void BuiltinSynth::prepare(const std::vector<int>& instruments, const std::atomic<bool>* stop)
{
    {
        std::lock_guard<std::mutex> lock(d->keeperM);
        // Nothing asked for and nothing held: no need to open the keeper.
        if (instruments.empty() && !d->keeper) return;
        ++d->busy;
    }
    std::set<int> wanted;
    for (int id : instruments)
        if (const int r = d->resolve(id); r >= 0) wanted.insert(r);
    {
        std::lock_guard<std::mutex> slow(d->loadM);
        d->pinAll(std::vector<int>(wanted.begin(), wanted.end()), stop);
    }
    // What is no longer wanted goes after the new ones are in: an instrument
    // in both lists is never unloaded and loaded again.
    std::lock_guard<std::mutex> lock(d->keeperM);
    d->settle();
    const std::set<int> before = std::exchange(d->prepared, wanted);
    for (int id : before)
        if (!wanted.count(id)) d->release(id);
    --d->busy;
    d->touched();
}

bool BuiltinSynth::isResidentFor(int chan, int program) const
{
    if (!d->synth || chan < 0 || chan > 15) return true;
    std::lock_guard<std::mutex> lock(d->keeperM);
    const int id = d->instrumentOf(chan, program & 0x7F);
    return id < 0 || d->resident(id);
}

bool BuiltinSynth::isPrepared(int instrument) const
{
    std::lock_guard<std::mutex> lock(d->keeperM);
    const int r = d->resolve(instrument);
    return r >= 0 && d->pinned.count(r) > 0;
}

void BuiltinSynth::allSoundOff()
{
    if (!d->synth) return;
    Impl::OtherTurn turn(*d);
    allSoundOffInTurn();
}

void BuiltinSynth::allSoundOffInTurn()
{
    if (!d->synth) return;
    for (int chan = 0; chan < 16; ++chan) {
        fluid::lib().fluid_synth_all_notes_off(d->synth, chan);
        fluid::lib().fluid_synth_all_sounds_off(d->synth, chan);
    }
}

void BuiltinSynth::render(float* interleaved, int frames)
{
    if (frames <= 0 || !interleaved) return;
    if (!d->synth) {
        std::fill(interleaved, interleaved + 2 * static_cast<size_t>(frames), 0.0f);
        return;
    }
    fluid::lib().fluid_synth_write_float(d->synth, frames, interleaved, 0, 2, interleaved, 1, 2);
}

float BuiltinSynth::discardRendered(int frames)
{
    constexpr int Block = 256;
    float scratch[2 * Block];
    float peak = 0.0f;
    while (frames > 0) {
        const int n = std::min(frames, Block);
        render(scratch, n);
        for (int i = 0; i < 2 * n; ++i) peak = std::max(peak, std::abs(scratch[i]));
        frames -= n;
    }
    return peak;
}

QString BuiltinSynth::soundFontPath()
{
    const QDir dir(QString::fromLatin1(SoundFontFolder));
    const QFileInfo preferred(dir.filePath(QString::fromLatin1(DefaultSoundFont)));
    if (preferred.isFile() && preferred.isReadable()) return preferred.absoluteFilePath();
    const auto entries = dir.entryInfoList({QStringLiteral("*.sf2"), QStringLiteral("*.SF2")},
                                           QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& fi : entries)
        if (fi.isFile()) return fi.absoluteFilePath();
    return {};
}

// ------------------------------------------------------------------ SynthGate

void SynthGate::pass(const SynthMessage& m)
{
    std::lock_guard<std::mutex> lock(m_);
    if (sink_) {
        sink_(m);
        return;
    }
    // A reset while waiting: the notes before it would only be silenced again.
    if (m.soundOff) {
        std::erase_if(queue_, [](const SynthMessage& q) { return !q.soundOff && (q.status & 0xF0) == 0x90; });
    }
    if (queue_.size() >= MaxWaiting) queue_.pop_front();
    queue_.push_back(m);
}

void SynthGate::send(uint8_t status, uint8_t data1, uint8_t data2) { pass({status, data1, data2, false}); }
void SynthGate::allSoundOff() { pass({0, 0, 0, true}); }

void SynthGate::open(Sink sink)
{
    std::lock_guard<std::mutex> lock(m_);
    for (const SynthMessage& m : queue_) sink(m);
    queue_.clear();
    sink_ = std::move(sink);
}

bool SynthGate::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<bool>(sink_);
}

void SynthGate::holdLock(const std::function<void()>& whileHeld)
{
    std::lock_guard<std::mutex> lock(m_);
    whileHeld();
}

size_t SynthGate::waiting() const
{
    std::lock_guard<std::mutex> lock(m_);
    return queue_.size();
}

// ----------------------------------------------------------- InstrumentLoader

InstrumentLoader::InstrumentLoader(Target& target) : target_(target) {}

InstrumentLoader::~InstrumentLoader()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void InstrumentLoader::send(const SynthMessage& m)
{
    std::lock_guard<std::mutex> lock(m_);
    if (m.soundOff) {
        // The notes held back would only be silenced: they go. What selects
        // instruments and sets controllers still follows in order.
        for (auto& q : held_)
            std::erase_if(q, [](const SynthMessage& h) { return (h.status & 0xF0) == 0x90; });
        target_.deliver(m);
        return;
    }
    if (m.status < 0x80 || m.status >= 0xF0) return;
    const int chan = m.status & 0x0F;
    auto& q = held_[static_cast<size_t>(chan)];
    if (!q.empty()) {
        q.push_back(m);
        return;
    }
    if ((m.status & 0xF0) != 0xC0 || target_.selectIfReady(chan, m.data1 & 0x7F)) {
        if ((m.status & 0xF0) != 0xC0) target_.deliver(m);
        return;
    }
    q.push_back(m);
    jobs_.emplace_back(chan, m.data1 & 0x7F);
    if (!worker_.joinable()) {
        try {
            worker_ = NormalThread("melvora-instr", [this] { work(); });
        } catch (const std::exception& e) {
            // No worker: the channel's messages go out now, and the
            // synthesizer loads the instrument as it selects it.
            soundLog(QStringLiteral("Built-in synthesizer: instruments load as they are selected (%1)")
                         .arg(QString::fromLocal8Bit(e.what())));
            jobs_.clear();
            std::deque<SynthMessage> waiting;
            waiting.swap(q);
            for (const SynthMessage& w : waiting) target_.deliver(w);
            return;
        }
    }
    wake_.notify_all();
}

size_t InstrumentLoader::held(int chan) const
{
    std::lock_guard<std::mutex> lock(m_);
    return chan >= 0 && chan < 16 ? held_[static_cast<size_t>(chan)].size() : 0;
}

void InstrumentLoader::holdLock(const std::function<void()>& whileHeld)
{
    std::lock_guard<std::mutex> lock(m_);
    whileHeld();
}

void InstrumentLoader::settle()
{
    std::unique_lock<std::mutex> lock(m_);
    settled_.wait(lock, [this] {
        return stopping_ || std::all_of(held_.begin(), held_.end(), [](const auto& q) { return q.empty(); });
    });
}

void InstrumentLoader::work()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        const auto [chan, program] = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        try {
            faultPoint("synth instrument worker");
            target_.load(chan, program);
        } catch (const std::exception& e) {
            // The instrument did not load here: the change below selects it
            // as the synthesizer can, and the channel's messages go on. The
            // user hears of it once, as of a device that fails.
            const QString what = QStringLiteral("Built-in synthesizer: program %1 of channel %2 did not load (%3)")
                                     .arg(program)
                                     .arg(chan + 1)
                                     .arg(QString::fromLocal8Bit(e.what()));
            soundLog(what);
            if (!toldLoadFailure_.exchange(true)) reportSoundDeviceFailure(what);
        }
        lock.lock();
        if (stopping_) return;
        auto& q = held_[static_cast<size_t>(chan)];
        // The change the load was for goes out now, loaded or not (an
        // instrument that cannot load is selected as the synthesizer can).
        if (!q.empty() && (q.front().status & 0xF0) == 0xC0) {
            if (!target_.selectIfReady(chan, program)) {
                // Not resident after all: the synthesizer loads it itself,
                // on this thread, while the other channels pass.
                const SynthMessage change = q.front();
                lock.unlock();
                target_.deliver(change);
                lock.lock();
            }
            q.pop_front();
        }
        drain(chan);
        settled_.notify_all();
    }
}

void InstrumentLoader::drain(int chan)
{
    auto& q = held_[static_cast<size_t>(chan)];
    while (!q.empty()) {
        const SynthMessage m = q.front();
        if ((m.status & 0xF0) == 0xC0) {
            if (!target_.selectIfReady(chan, m.data1 & 0x7F)) {
                // The next instrument of the channel loads in turn.
                jobs_.emplace_back(chan, m.data1 & 0x7F);
                return;
            }
        } else {
            target_.deliver(m);
        }
        q.pop_front();
    }
}

} // namespace melvora
