// The built-in synthesizer: FluidSynth playing the General MIDI SoundFont the
// system installs. It renders on demand, so the same object serves the audio
// output (which pulls blocks from its callback) and tests (which render
// offline and look at the samples).
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

typedef struct _fluid_synth_t fluid_synth_t;

namespace melvora {

class BuiltinSynth {
public:
    // Creates a synthesizer at the given sample rate and loads the SoundFont
    // (see soundFontPath()). valid() is false when no SoundFont could be loaded;
    // the synthesizer then accepts messages and renders silence.
    explicit BuiltinSynth(double sampleRate = 44100.0);
    ~BuiltinSynth();
    BuiltinSynth(const BuiltinSynth&) = delete;
    BuiltinSynth& operator=(const BuiltinSynth&) = delete;

    bool valid() const;
    double sampleRate() const;
    QString soundFont() const;          // the file loaded, empty when none

    // One short message (status with channel nibble, two data bytes).
    // Thread-safe: the audio callback may be rendering meanwhile.
    void send(uint8_t status, uint8_t data1, uint8_t data2);
    // Silences every sounding note on all 16 channels.
    void allSoundOff();

    // Renders frames of interleaved stereo float samples.
    void render(float* interleaved, int frames);

    fluid_synth_t* handle() const;      // for FluidSynth's own MIDI file player

    // The General MIDI SoundFont: default-GM.sf2 in the system sf2 folder, else
    // the first .sf2 file there (by name); empty when there is none.
    static QString soundFontPath();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace melvora
