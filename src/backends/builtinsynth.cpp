#include "backends/builtinsynth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include "backends/fluidlib.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <malloc.h>
#include <set>
#include <thread>

namespace melvora {

constexpr int DrumKitBank = 128;

namespace {
const char* const SoundFontFolder = "/usr/share/sounds/sf2";
const char* const DefaultSoundFont = "default-GM.sf2";

// Samples load when an instrument is first selected, and go when no channel
// and no preparation holds it any more. Both synthesizers below share
// FluidSynth's sample cache, which tells equal samples by file and position.
void residentSamplesOnly(fluid_settings_t* settings)
{
    fluid::lib().fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid::lib().fluid_settings_setint(settings, "synth.lock-memory", 0);
}
} // namespace

// The keeper: a second, silent synthesizer on the same SoundFont that holds
// the prepared instruments. Loading a preset's samples takes the lock of the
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
    std::set<int> kept;    // instrument ids pinned on the keeper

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

    // The instrument a program change of the playing synthesizer selects,
    // falling back as FluidSynth does when the SoundFont lacks it: a melodic
    // program to bank 0, a drum kit to kit 0. -1 when there is none.
    int resolve(int id) const
    {
        fluid_sfont_t* sf = fluid::lib().fluid_synth_get_sfont_by_id(synth, font);
        if (!sf) return -1;
        const int bank = id / 128, program = id % 128;
        const auto has = [sf](int b, int p) { return fluid::lib().fluid_sfont_get_preset(sf, b, p) != nullptr; };
        if (has(bank, program)) return id;
        if (bank == DrumKitBank) return has(DrumKitBank, 0) ? DrumKitBank * 128 : -1;
        return has(0, program) ? program : -1;
    }

    // Pins one instrument (loading its samples); the lock is held by the caller.
    void keep(int id)
    {
        id = resolve(id);
        if (id < 0 || kept.count(id)) return;
        if (fluid::lib().fluid_synth_pin_preset(synth, font, id / 128, id % 128) == FLUID_OK) kept.insert(id);
    }
};

struct BuiltinSynth::Impl {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    double rate = 44100.0;
    QString soundFont;
    QByteArray localPath;
    bool loaded = false;
    // Guards the keeper (its opening, its pins) and the bank selects.
    mutable std::mutex keeperM;
    std::unique_ptr<SampleKeeper> keeper;
    bool keeperFailed = false;
    std::array<int, 16> bank{};   // each channel's bank select (controller 0)
    // Closes the keeper when it has held nothing for KeeperLinger.
    std::condition_variable keeperCv;
    std::chrono::steady_clock::time_point keeperUsed;
    bool stopping = false;
    std::thread closer;

    static constexpr std::chrono::seconds KeeperLinger{2};

    void closeWhenIdle()
    {
        std::unique_lock<std::mutex> lock(keeperM);
        while (!stopping) {
            if (!keeper || !keeper->kept.empty()) {
                keeperCv.wait(lock);
                continue;
            }
            const auto due = keeperUsed + KeeperLinger;
            if (std::chrono::steady_clock::now() < due) {
                keeperCv.wait_until(lock, due);
                continue;
            }
            keeper.reset();
            malloc_trim(0);   // the tables were many small blocks: give the pages back
        }
    }
};

BuiltinSynth::BuiltinSynth(double sampleRate) : d(std::make_unique<Impl>())
{
    d->rate = sampleRate;
    if (!fluid::library()) return;   // said once by the loader
    d->settings = fluid::lib().new_fluid_settings();
    fluid::lib().fluid_settings_setnum(d->settings, "synth.sample-rate", sampleRate);
    fluid::lib().fluid_settings_setint(d->settings, "synth.midi-channels", 16);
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
    if (fluid::lib().fluid_synth_sfload(d->synth, local.constData(), 1) == FLUID_FAILED) {
        qWarning("Built-in synthesizer: the SoundFont %s could not be loaded; the device stays silent",
                 qPrintable(path));
        return;
    }
    d->soundFont = path;
    d->localPath = local;
    d->loaded = true;
    qInfo("Built-in synthesizer: loaded SoundFont %s", qPrintable(path));
}

SampleKeeper* BuiltinSynth::openKeeper()
{
    if (d->keeper || d->keeperFailed || !d->loaded) return d->keeper.get();
    auto keeper = std::make_unique<SampleKeeper>();
    if (keeper->open(d->localPath, d->rate)) {
        d->keeper = std::move(keeper);
        if (!d->closer.joinable()) d->closer = std::thread([impl = d.get()] { impl->closeWhenIdle(); });
    } else {
        d->keeperFailed = true;
        qWarning("Built-in synthesizer: instruments load as they are selected");
    }
    return d->keeper.get();
}

BuiltinSynth::~BuiltinSynth()
{
    // The keeper's samples go before the synthesizer's SoundFont.
    {
        std::lock_guard<std::mutex> lock(d->keeperM);
        d->stopping = true;
        d->keeper.reset();
    }
    d->keeperCv.notify_all();
    if (d->closer.joinable()) d->closer.join();
    if (d->synth) fluid::lib().delete_fluid_synth(d->synth);
    if (d->settings) fluid::lib().delete_fluid_settings(d->settings);
}

bool BuiltinSynth::valid() const { return d->loaded; }
double BuiltinSynth::sampleRate() const { return d->rate; }
QString BuiltinSynth::soundFont() const { return d->soundFont; }
fluid_synth_t* BuiltinSynth::handle() const { return d->synth; }

void BuiltinSynth::send(uint8_t status, uint8_t data1, uint8_t data2)
{
    if (!d->synth || status < 0x80 || status >= 0xF0) return;   // no system or running-status bytes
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
        if (key == 0) {
            std::lock_guard<std::mutex> lock(d->keeperM);
            d->bank[static_cast<size_t>(chan)] = value;
        }
        fluid::lib().fluid_synth_cc(d->synth, chan, key, value);
        break;
    case 0xC0: programChange(chan, key); break;
    case 0xD0: fluid::lib().fluid_synth_channel_pressure(d->synth, chan, key); break;
    case 0xE0: fluid::lib().fluid_synth_pitch_bend(d->synth, chan, key | (value << 7)); break;
    default: break;
    }
}

// The keeper loads the samples first, so the synthesizer's own selection finds
// them in the cache and never loads under the lock the audio thread waits on.
// Once the channel holds them, the keeper lets go of what was not prepared.
void BuiltinSynth::programChange(int chan, int program)
{
    std::lock_guard<std::mutex> lock(d->keeperM);
    SampleKeeper* k = openKeeper();
    int pinned = -1;
    if (k) {
        // The drum channel plays kits whatever the bank select says.
        const int bank = chan == 9 ? DrumKitBank : d->bank[static_cast<size_t>(chan)];
        const int id = k->resolve(bank * 128 + program);
        if (id >= 0 && !k->kept.count(id)) pinned = id;
        k->keep(id);
    }
    fluid::lib().fluid_synth_program_change(d->synth, chan, program);
    if (k && pinned >= 0 && k->kept.erase(pinned))
        fluid::lib().fluid_synth_unpin_preset(k->synth, k->font, pinned / 128, pinned % 128);
    if (k) {
        d->keeperUsed = std::chrono::steady_clock::now();
        d->keeperCv.notify_all();
    }
}

void BuiltinSynth::prepare(const std::vector<int>& instruments)
{
    std::lock_guard<std::mutex> lock(d->keeperM);
    // Nothing asked for and nothing held: no need to open the keeper.
    if (instruments.empty() && !d->keeper) return;
    SampleKeeper* keeper = openKeeper();
    if (!keeper) return;
    SampleKeeper& k = *keeper;
    std::set<int> wanted;
    for (int id : instruments) {
        if (id < 0 || id > DrumKitBank * 128 + 127) continue;
        k.keep(id);
        if (const int r = k.resolve(id); r >= 0) wanted.insert(r);
    }
    // What is no longer wanted goes after the new ones are in: an instrument
    // in both lists is never unloaded and loaded again.
    for (auto it = k.kept.begin(); it != k.kept.end();) {
        if (wanted.count(*it)) {
            ++it;
            continue;
        }
        fluid::lib().fluid_synth_unpin_preset(k.synth, k.font, *it / 128, *it % 128);
        it = k.kept.erase(it);
    }
    d->keeperUsed = std::chrono::steady_clock::now();
    d->keeperCv.notify_all();
}

bool BuiltinSynth::isPrepared(int instrument) const
{
    std::lock_guard<std::mutex> lock(d->keeperM);
    if (!d->keeper) return false;
    const int r = d->keeper->resolve(instrument);
    return r >= 0 && d->keeper->kept.count(r) > 0;
}

void BuiltinSynth::allSoundOff()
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

size_t SynthGate::waiting() const
{
    std::lock_guard<std::mutex> lock(m_);
    return queue_.size();
}

} // namespace melvora
