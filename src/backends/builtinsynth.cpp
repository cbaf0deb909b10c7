#include "backends/builtinsynth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

namespace melvora {

namespace {
const char* const SoundFontFolder = "/usr/share/sounds/sf2";
const char* const DefaultSoundFont = "default-GM.sf2";
} // namespace

struct BuiltinSynth::Impl {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    double rate = 44100.0;
    QString soundFont;
    bool loaded = false;
};

BuiltinSynth::BuiltinSynth(double sampleRate) : d(std::make_unique<Impl>())
{
    d->rate = sampleRate;
    d->settings = new_fluid_settings();
    fluid_settings_setnum(d->settings, "synth.sample-rate", sampleRate);
    fluid_settings_setint(d->settings, "synth.midi-channels", 16);
    d->synth = new_fluid_synth(d->settings);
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
    if (fluid_synth_sfload(d->synth, local.constData(), 1) == FLUID_FAILED) {
        qWarning("Built-in synthesizer: the SoundFont %s could not be loaded; the device stays silent",
                 qPrintable(path));
        return;
    }
    d->soundFont = path;
    d->loaded = true;
    qInfo("Built-in synthesizer: loaded SoundFont %s", qPrintable(path));
}

BuiltinSynth::~BuiltinSynth()
{
    if (d->synth) delete_fluid_synth(d->synth);
    if (d->settings) delete_fluid_settings(d->settings);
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
    case 0x80: fluid_synth_noteoff(d->synth, chan, key); break;
    case 0x90:
        if (value == 0) fluid_synth_noteoff(d->synth, chan, key);
        else fluid_synth_noteon(d->synth, chan, key, value);
        break;
    case 0xA0: fluid_synth_key_pressure(d->synth, chan, key, value); break;
    case 0xB0: fluid_synth_cc(d->synth, chan, key, value); break;
    case 0xC0: fluid_synth_program_change(d->synth, chan, key); break;
    case 0xD0: fluid_synth_channel_pressure(d->synth, chan, key); break;
    case 0xE0: fluid_synth_pitch_bend(d->synth, chan, key | (value << 7)); break;
    default: break;
    }
}

void BuiltinSynth::allSoundOff()
{
    if (!d->synth) return;
    for (int chan = 0; chan < 16; ++chan) {
        fluid_synth_all_notes_off(d->synth, chan);
        fluid_synth_all_sounds_off(d->synth, chan);
    }
}

void BuiltinSynth::render(float* interleaved, int frames)
{
    if (frames <= 0 || !interleaved) return;
    if (!d->synth) {
        std::fill(interleaved, interleaved + 2 * static_cast<size_t>(frames), 0.0f);
        return;
    }
    fluid_synth_write_float(d->synth, frames, interleaved, 0, 2, interleaved, 1, 2);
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
