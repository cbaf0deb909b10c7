// FluidSynth, opened when the built-in synthesizer is first made (see
// lazylibrary.h): that happens once the opener shows. The header gives the
// types and the functions' signatures; the functions are called through
// fluid::lib().
#pragma once

#include <fluidsynth.h>

namespace melvora::fluid {

#define MELVORA_FLUID_FUNCTIONS(X)                                                                                 \
    X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setint) X(fluid_settings_setnum)              \
    X(fluid_settings_setstr) X(new_fluid_synth) X(delete_fluid_synth) X(fluid_synth_get_settings)                 \
    X(fluid_synth_sfload) X(fluid_synth_get_sfont_by_id) X(fluid_sfont_get_preset) X(fluid_synth_pin_preset)      \
    X(fluid_synth_unpin_preset) X(fluid_synth_count_midi_channels) X(fluid_synth_unset_program)                   \
    X(fluid_synth_program_change) X(fluid_synth_program_select) X(fluid_synth_noteon) X(fluid_synth_noteoff) X(fluid_synth_key_pressure)        \
    X(fluid_synth_get_program) X(fluid_synth_get_cc) X(fluid_synth_cc) X(fluid_synth_channel_pressure) X(fluid_synth_pitch_bend) X(fluid_synth_all_notes_off)      \
    X(fluid_synth_all_sounds_off) X(fluid_synth_write_float) X(fluid_synth_get_active_voice_count)                \
    X(new_fluid_player) X(delete_fluid_player) X(fluid_player_add) X(fluid_player_play) X(fluid_player_stop)      \
    X(fluid_player_join) X(fluid_player_seek) X(fluid_player_get_status) X(fluid_set_log_function)

struct Library {
#define MELVORA_FLUID_POINTER(name) decltype(&::name) name = nullptr;
    MELVORA_FLUID_FUNCTIONS(MELVORA_FLUID_POINTER)
#undef MELVORA_FLUID_POINTER
};

// The library, opened on the first call (thread-safe; its messages then go to
// the sound log). nullptr when it is not installed or lacks a function: the
// built-in synthesizer then stays silent, said once as a warning.
const Library* library();

// The library, where a synthesizer already exists (so library() succeeded).
inline const Library& lib() { return *library(); }

// FluidSynth's messages raised on a thread that renders for someone to hear
// (an audio callback, the pacing thread) go nowhere: the sound log takes a
// lock and allocates. They are only counted (a relaxed atomic). A renderer
// holds a Quiet for as long as it uses the synthesizer; FluidSynth's OpenMP
// region of one thread then runs on it without a team (fluidlib.cpp).
class Quiet {
public:
    Quiet();
    ~Quiet();
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    // Messages dropped so far on quiet threads.
    static long dropped();
private:
    bool was_;
};

} // namespace melvora::fluid
