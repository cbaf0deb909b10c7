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
#include <set>
#include <utility>
#include <thread>

namespace melvora {

constexpr int DrumKitBank = 128;

namespace {
const char* const SoundFontFolder = "/usr/share/sounds/sf2";
const char* const DefaultSoundFont = "default-GM.sf2";

// Every instrument a SoundFont can hold: banks 0 to 127 and the drum kits.
constexpr int InstrumentIds = (DrumKitBank + 1) * 128;

// Samples load when an instrument is first selected, and go when nothing
// selects it any more. Both synthesizers below share FluidSynth's sample
// cache, which tells equal samples by file and position.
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

// The keeper: a second, silent synthesizer on the same SoundFont that reads
// the instruments' samples from the file. Loading a preset's samples takes
// the lock of the synthesizer that selects it; done here, the lock is the
// keeper's, and the playing synthesizer (whose lock the renderer takes for
// its messages) then finds the samples in the shared cache. Reading the
// SoundFont's tables takes tens of milliseconds, so the keeper reads them
// once, just after the playing synthesizer, and stays open until the
// synthesizer is deleted: an instrument is resident a few milliseconds after
// its load begins.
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

// Which instruments' samples are resident on the playing synthesizer and who
// wants each kept: the one account of residency.
//
// An instrument is resident while a spare channel selects it. It is wanted
// while every channel starts with it (the piano, the drum kit), while the
// last preparation listed it, while a load under way makes it resident,
// while a channel has it selected, and from its load for a channel's program
// change until that channel selects it. Resident and no longer wanted, it is
// let go by the synthesizer's own thread when nothing sounds (a voice still
// sounding holds its samples; its end would free them on the renderer) and
// nothing was played or prepared for a second.
//
// What the renderer reads and writes (in its turn, without a lock) are
// atomics; spare channels are selected and let go in turns only, so the
// renderer sees a spare channel's instrument whole or not at all. The rest
// is kept under `m`, which no thread holds while it waits for a turn, for a
// block or for a load.
struct Residency {
    Residency()
    {
        for (auto& chan : spareChannelOf) chan.store(NoChannel, std::memory_order_relaxed);
        for (auto& id : channelSelects) id.store(-1, std::memory_order_relaxed);
        for (auto& id : awaitedBy) id.store(-1, std::memory_order_relaxed);
    }
    static constexpr int16_t NoChannel = -1;
    static constexpr int Channels = 16;

    // Per instrument id: the spare channel selecting it (NoChannel: not resident).
    std::array<std::atomic<int16_t>, InstrumentIds> spareChannelOf;
    // Per MIDI channel: the resident instrument it has selected (-1: none,
    // or one it loaded itself).
    std::array<std::atomic<int>, Channels> channelSelects;
    // Per MIDI channel: the instrument loaded for its next program change (-1: none).
    std::array<std::atomic<int>, Channels> awaitedBy;

    std::mutex m;
    std::condition_variable changed;            // a load ended, a want went, the end
    std::set<int> startInstruments;             // every channel starts with them
    std::set<int> preparedInstruments;          // listed by the last prepare()
    std::set<int> loadingInstruments;           // a load under way makes them resident
    std::vector<int> freeSpareChannels;
    bool keeperKnown = false;                   // the keeper has opened, or will not
    bool lookNow = false;                       // a want went: look for what to let go
    bool stopping = false;

    bool resident(int id) const
    {
        return id >= 0 && id < InstrumentIds && spareChannelOf[static_cast<size_t>(id)].load(std::memory_order_acquire) >= 0;
    }
    static bool heldBy(const std::array<std::atomic<int>, Channels>& channels, int id)
    {
        return std::any_of(channels.begin(), channels.end(),
                           [id](const std::atomic<int>& c) { return c.load(std::memory_order_relaxed) == id; });
    }
    // With m held.
    bool wanted(int id) const
    {
        return startInstruments.count(id) || preparedInstruments.count(id) || loadingInstruments.count(id)
            || heldBy(channelSelects, id) || heldBy(awaitedBy, id);
    }
    // With m held: resident and wanted by nobody.
    std::vector<int> unwanted() const
    {
        std::vector<int> ids;
        for (int id = 0; id < InstrumentIds; ++id)
            if (resident(id) && !wanted(id)) ids.push_back(id);
        return ids;
    }
};
} // namespace

// The turn at the playing synthesizer: its own calls (FluidSynth takes its
// lock in each) are made in turns. The renderer takes its turn without
// waiting (when a thread of the ordinary class has it, the renderer's
// messages wait for its next block; its rendering goes on, it takes no
// lock), every other thread waits for its turn. So the renderer never meets
// FluidSynth's lock held.
//
// Locks: `letGoM` is the sample thread's while it lets instruments go (and a
// test's); it may wait for a turn. Residency's `m` is taken inside a turn or
// outside, never held while waiting for one.
struct BuiltinSynth::Impl {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sfont_t* font = nullptr;   // the playing synthesizer's SoundFont
    double rate = 44100.0;
    QString soundFont;
    QByteArray localPath;
    bool loaded = false;
    int fontId = -1;

    Residency residency;
    std::unique_ptr<SampleKeeper> keeper;   // set once (see keeperKnown), then kept
    std::mutex letGoM;
    std::mutex keeperM;   // one pin or unpin at a time; never held while waiting for a turn
    NormalThread samples;   // opens the keeper, then lets go; never real-time

    // The turn at the playing synthesizer: 0 free, 1 the renderer, 2 another thread.
    std::atomic<int> turn{0};
    // Each channel's bank select (controller 0): set by whoever plays the
    // messages in (the renderer among them) without a lock.
    std::array<std::atomic<int>, 16> bank{};
    // The renderer's turns ended, the steady time of the last, and the voices
    // sounding then.
    std::atomic<uint64_t> turnsEnded{0};
    std::atomic<int64_t> lastTurnNs{0};
    std::atomic<int> voicesSounding{0};
    // The steady time of the last note played in or instrument prepared:
    // a song, a file or a take is under way or about to start.
    std::atomic<int64_t> lastBusyNs{0};

    // How often the sample thread looks for instruments to let go, and how
    // recent the renderer's count of sounding voices must be to stand for
    // a look of its own.
    static constexpr std::chrono::milliseconds LookEvery{500};
    static constexpr int64_t RendererCountFresh = 1'000'000'000;
    // Nothing is let go sooner than this after a note or a preparation.
    static constexpr int64_t QuietBeforeLettingGo = 1'000'000'000;
    static constexpr int Channels = Residency::Channels;
    static constexpr int AllChannels = 256;   // the rest are spare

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

    // The instrument a program change of the playing synthesizer selects,
    // falling back as FluidSynth does when the SoundFont lacks it: a melodic
    // program to bank 0, a drum kit to kit 0. -1 when there is none.
    int resolve(int id) const
    {
        if (!font || id < 0 || id >= InstrumentIds) return -1;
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

    // Waits until the keeper has opened or is known not to (a load made
    // before reads the samples on the playing synthesizer's spare channel).
    SampleKeeper* waitForKeeper()
    {
        std::unique_lock<std::mutex> lock(residency.m);
        residency.changed.wait(lock, [this] { return residency.keeperKnown || residency.stopping; });
        return keeper.get();
    }

    void openKeeper()
    {
        auto k = std::make_unique<SampleKeeper>();
        bool ok = false;
        try {
            faultPoint("synth keeper open");
            ok = k->open(localPath, rate);
        } catch (const std::exception& e) {
            soundLog(QStringLiteral("Built-in synthesizer: the sample keeper did not open (%1)")
                         .arg(QString::fromLocal8Bit(e.what())));
        }
        if (!ok) qWarning("Built-in synthesizer: instruments load on the playing synthesizer's spare channels");
        {
            std::lock_guard<std::mutex> lock(residency.m);
            if (ok) keeper = std::move(k);
            residency.keeperKnown = true;
        }
        residency.changed.notify_all();
    }

    void keeperKnownAnyway()
    {
        {
            std::lock_guard<std::mutex> lock(residency.m);
            residency.keeperKnown = true;
        }
        residency.changed.notify_all();
    }

    // Makes `id` resident: the keeper loads the samples (into the cache,
    // under its own lock), the playing synthesizer selects them on a spare
    // channel (from the cache, in a turn of a few milliseconds) and the
    // keeper lets its hold go again. Without a keeper the spare channel's
    // selection loads them itself. False when it could not be made resident.
    bool makeResident(int id, SampleKeeper* k)
    {
        int chan;
        {
            std::unique_lock<std::mutex> lock(residency.m);
            // Another thread loading it: its load is this one.
            residency.changed.wait(lock, [&] { return !residency.loadingInstruments.count(id) || residency.stopping; });
            if (residency.stopping) return false;
            if (residency.resident(id)) return true;
            if (residency.freeSpareChannels.empty()) {
                soundLog(QStringLiteral("Built-in synthesizer: no spare channel left for instrument %1").arg(id));
                return false;
            }
            chan = residency.freeSpareChannels.back();
            residency.freeSpareChannels.pop_back();
            residency.loadingInstruments.insert(id);
        }
        bool kept = false;
        try {
            faultPoint("synth keeper");
            std::lock_guard<std::mutex> keeping(keeperM);
            kept = k && k->pin(id);
        } catch (const std::exception& e) {
            soundLog(QStringLiteral("Built-in synthesizer: the sample keeper is not there (%1)")
                         .arg(QString::fromLocal8Bit(e.what())));
        }
        bool selected;
        {
            OtherTurn t(*this);
            selected = fluid::lib().fluid_synth_program_select(synth, chan, fontId, id / 128, id % 128) == FLUID_OK;
            if (selected) residency.spareChannelOf[static_cast<size_t>(id)].store(static_cast<int16_t>(chan), std::memory_order_release);
        }
        if (kept) {
            std::lock_guard<std::mutex> keeping(keeperM);
            k->unpin(id);
        }
        {
            std::lock_guard<std::mutex> lock(residency.m);
            residency.loadingInstruments.erase(id);
            if (!selected) residency.freeSpareChannels.push_back(chan);
        }
        residency.changed.notify_all();
        return selected;
    }

    // The sample thread: opens the keeper, then lets go of what nobody wants
    // whenever a want goes, and now and then (the renderer's program
    // changes let instruments go without a word).
    void lookAfterSamples()
    {
        openKeeper();
        faultPoint("synth sample closer");
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(residency.m);
                residency.changed.wait_for(lock, LookEvery, [this] { return residency.stopping || residency.lookNow; });
                if (residency.stopping) return;
                residency.lookNow = false;
            }
            letGoUnwanted();
        }
    }

    void busyNow() { lastBusyNs.store(steadyNs(), std::memory_order_relaxed); }

    // Quiet: no note played and nothing prepared for a second (a song, a
    // file or a take starts with its preparation, its first notes follow
    // at once), and nothing sounding by the renderer's count, when fresh.
    bool quiet() const
    {
        const int64_t now = steadyNs();
        if (now - lastBusyNs.load(std::memory_order_relaxed) < QuietBeforeLettingGo) return false;
        const bool rendering = now - lastTurnNs.load(std::memory_order_relaxed) < RendererCountFresh;
        return !(rendering && voicesSounding.load(std::memory_order_relaxed) > 0);
    }

    // What nobody wants goes while all is quiet, one instrument a turn (a
    // turn taken just after one of the renderer's blocks, and ended well
    // before the next), so that no block's messages wait for more than one.
    void letGoUnwanted()
    {
        std::lock_guard<std::mutex> going(letGoM);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(residency.m);
                if (residency.unwanted().empty()) return;
            }
            if (!quiet()) return;   // the next look tries again
            holdPoint("synth let go");
            OtherTurn t(*this);
            if (fluid::lib().fluid_synth_get_active_voice_count(synth) > 0) return;
            holdPoint("synth let go in turn");
            std::lock_guard<std::mutex> lock(residency.m);
            // Not beside a load: the keeper's reading and this letting go meet in
            // FluidSynth's sample cache (the next look comes soon).
            if (!residency.loadingInstruments.empty()) return;
            const std::vector<int> ids = residency.unwanted();
            if (ids.empty()) return;
            auto& spare = residency.spareChannelOf[static_cast<size_t>(ids.front())];
            const int chan = spare.load(std::memory_order_relaxed);
            spare.store(Residency::NoChannel, std::memory_order_release);
            fluid::lib().fluid_synth_unset_program(synth, chan);
            residency.freeSpareChannels.push_back(chan);
        }
    }
};

BuiltinSynth::BuiltinSynth(double sampleRate) : d(std::make_unique<Impl>())
{
    d->rate = sampleRate;
    d->residency.keeperKnown = true;   // until there is a SoundFont to keep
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
    Residency& r = d->residency;
    const int piano = d->resolve(0), kit = d->resolve(DrumKitBank * 128);
    for (int chan = Impl::Channels; chan < Impl::AllChannels; ++chan) {
        if (chan == Impl::Channels && piano >= 0) {
            r.spareChannelOf[static_cast<size_t>(piano)].store(static_cast<int16_t>(chan));
        } else if (chan == Impl::Channels + 1 && kit >= 0) {
            fluid::lib().fluid_synth_program_select(d->synth, chan, font, kit / 128, kit % 128);
            r.spareChannelOf[static_cast<size_t>(kit)].store(static_cast<int16_t>(chan));
        } else {
            fluid::lib().fluid_synth_unset_program(d->synth, chan);
            r.freeSpareChannels.push_back(chan);
        }
    }
    std::reverse(r.freeSpareChannels.begin(), r.freeSpareChannels.end());
    for (int id : {piano, kit})
        if (id >= 0) r.startInstruments.insert(id);
    for (int chan = 0; chan < Impl::Channels; ++chan) r.channelSelects[static_cast<size_t>(chan)].store(chan == 9 ? kit : piano);
    // The keeper reads the SoundFont's tables on the sample thread, while the
    // synthesizer already plays.
    r.keeperKnown = false;
    try {
        d->samples = NormalThread("melvora-samples", [this] { d->lookAfterSamples(); }, [this](const QString& what) {
            d->keeperKnownAnyway();
            reportSoundDeviceFailure(QStringLiteral("Built-in synthesizer: instruments no longer unload (%1)").arg(what));
        });
    } catch (const std::exception& e) {
        // Without it the keeper opens here, and nothing is let go.
        soundLog(QStringLiteral("Built-in synthesizer: instruments will not unload (%1)")
                     .arg(QString::fromLocal8Bit(e.what())));
        d->openKeeper();
    }
    qInfo("Built-in synthesizer: loaded SoundFont %s", qPrintable(path));
}

BuiltinSynth::~BuiltinSynth()
{
    // The keeper's samples go before the synthesizer's SoundFont.
    {
        std::lock_guard<std::mutex> lock(d->residency.m);
        d->residency.stopping = true;
    }
    d->residency.changed.notify_all();
    if (d->samples.joinable()) d->samples.join();
    d->keeper.reset();
    if (d->synth) fluid::lib().delete_fluid_synth(d->synth);
    if (d->settings) fluid::lib().delete_fluid_settings(d->settings);
}

void BuiltinSynth::holdLocks(const std::function<void()>& whileHeld)
{
    std::lock_guard<std::mutex> going(d->letGoM);
    std::lock_guard<std::mutex> lock(d->residency.m);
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

void BuiltinSynth::waitForTurn()
{
    while (!takeTurn()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void BuiltinSynth::endTurn()
{
    // What sounds now, for the sample thread (it lets go only when nothing does).
    if (d->synth) d->voicesSounding.store(fluid::lib().fluid_synth_get_active_voice_count(d->synth), std::memory_order_relaxed);
    d->turn.store(0, std::memory_order_release);
    d->lastTurnNs.store(Impl::steadyNs(), std::memory_order_relaxed);
    d->turnsEnded.fetch_add(1, std::memory_order_release);
}

void BuiltinSynth::playInTurn(uint8_t status, uint8_t data1, uint8_t data2)
{
    if (!d->synth || status < 0x80 || status >= 0xF0) return;
    d->busyNow();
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
    if (!d->synth || chan < 0 || chan >= Impl::Channels) return;
    // It could not be made resident (no spare channel left): the channel
    // loads it as it selects it, here, off the renderer.
    const int id = d->instrumentOf(chan, program & 0x7F);
    Impl::OtherTurn turn(*d);
    fluid::lib().fluid_synth_program_change(d->synth, chan, program & 0x7F);
    d->residency.channelSelects[static_cast<size_t>(chan)].store(-1, std::memory_order_relaxed);
    int awaited = id;
    d->residency.awaitedBy[static_cast<size_t>(chan)].compare_exchange_strong(awaited, -1, std::memory_order_relaxed);
}

bool BuiltinSynth::selectIfReady(int chan, int program)
{
    if (!d->synth || chan < 0 || chan >= Impl::Channels) return true;
    Impl::OtherTurn turn(*d);
    return selectResident(chan, program);
}

// With the renderer's turn held.
BuiltinSynth::Selection BuiltinSynth::selectWithoutWaiting(int chan, int program)
{
    if (!d->synth || chan < 0 || chan >= Impl::Channels) return Selection::Made;
    return selectResident(chan, program) ? Selection::Made : Selection::NotResident;
}

// With a turn held. Takes no lock; frees, allocates, loads and wakes
// nothing: the renderer selects through it.
bool BuiltinSynth::selectResident(int chan, int program)
{
    program &= 0x7F;
    const int id = d->instrumentOf(chan, program);
    if (id >= 0 && !d->residency.resident(id)) return false;
    // Resident (or nothing to load): a spare channel holds its samples, so
    // the channel's selection only counts them.
    fluid::lib().fluid_synth_program_change(d->synth, chan, program);
    d->residency.channelSelects[static_cast<size_t>(chan)].store(id, std::memory_order_relaxed);
    // A load made for this change is done: the channel holds the instrument now.
    int awaited = id;
    if (id >= 0) d->residency.awaitedBy[static_cast<size_t>(chan)].compare_exchange_strong(awaited, -1, std::memory_order_relaxed);
    return true;
}

void BuiltinSynth::load(int chan, int program)
{
    if (!d->synth || !d->loaded || chan < 0 || chan >= Impl::Channels) return;
    const int id = d->instrumentOf(chan, program & 0x7F);
    if (id < 0) return;
    Residency& r = d->residency;
    // Kept for the change from now on, until the channel selects it (under
    // the lock: the sample thread, letting instruments go, sees the want, or
    // has let it go before and it loads again).
    {
        std::lock_guard<std::mutex> lock(r.m);
        r.awaitedBy[static_cast<size_t>(chan)].store(id, std::memory_order_relaxed);
    }
    d->makeResident(id, d->waitForKeeper());
}

void BuiltinSynth::prepare(const std::vector<int>& instruments, const std::atomic<bool>* stop)
{
    if (!d->loaded) return;
    d->busyNow();
    std::set<int> wanted;
    for (int id : instruments)
        if (const int r = d->resolve(id); r >= 0) wanted.insert(r);
    // The new list is wanted before the old one goes: an instrument in both
    // is never let go and loaded again.
    {
        std::lock_guard<std::mutex> lock(d->residency.m);
        d->residency.preparedInstruments = wanted;
        d->residency.lookNow = true;
    }
    d->residency.changed.notify_all();
    SampleKeeper* k = d->waitForKeeper();
    std::set<int> reached;
    for (int id : wanted) {
        if (stop && stop->load()) break;
        d->makeResident(id, k);
        reached.insert(id);
    }
    d->busyNow();
    if (reached.size() == wanted.size()) return;
    // Stopped: what it did not reach loads when a program change selects it,
    // and is not kept for this list.
    std::lock_guard<std::mutex> lock(d->residency.m);
    if (d->residency.preparedInstruments == wanted) d->residency.preparedInstruments = reached;
}

bool BuiltinSynth::isResidentFor(int chan, int program) const
{
    if (!d->synth || chan < 0 || chan >= Impl::Channels) return true;
    const int id = d->instrumentOf(chan, program & 0x7F);
    return id < 0 || d->residency.resident(id);
}

bool BuiltinSynth::isPrepared(int instrument) const
{
    const int id = d->resolve(instrument);
    if (id < 0 || !d->residency.resident(id)) return false;
    std::lock_guard<std::mutex> lock(d->residency.m);
    return d->residency.startInstruments.count(id) || d->residency.preparedInstruments.count(id)
        || Residency::heldBy(d->residency.awaitedBy, id);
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
