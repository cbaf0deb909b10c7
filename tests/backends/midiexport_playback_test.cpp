// An exported song played by FluidSynth's own MIDI file player through the
// built-in synthesizer: the file is read as a whole and sounds.
#include "backends/builtinsynth.h"
#include "platform/folders.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QFile>
#include <cmath>
#include "backends/fluidlib.h"
#include <memory>
#include <vector>

namespace melvora {
namespace {

// Writes a small song into the composer's global arrays, exports it with MidiFile(), then has
// FluidSynth's player read the result while the test pulls audio block by block and sums its
// energy.
class MidiExportPlaybackTest : public test::MelvoraTest {};

TEST_F(MidiExportPlaybackTest, FluidSynthPlaysTheExportedFile)
{
    CurrentFileName = joinPath(folder(), QStringLiteral("song.mid"));
    Tempo = 120;
    for (int s = 0; s < 40; s += 2) {
        NoteArray(0, s) = 60 + s % 7;
        NoteInstArray(0, s) = 0;
        NoteVolArray(0, s + 1) = 110;
    }
    PolyArray(1, 4) = 1;
    NoteArray(8, 2) = 50;
    NoteInstArray(8, 2) = 131;
    ChannelInUse[0] = ChannelInUse[8] = -1;
    form1().MidiFile();

    BuiltinSynth synth(44100.0);
    // Comes after the export, so MidiFile() still runs where no SoundFont is installed.
    if (!synth.valid()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    // Declared after synth, so it is deleted first, while the synthesizer it plays into still
    // exists.
    const std::unique_ptr<fluid_player_t, void (*)(fluid_player_t*)> player(fluid::lib().new_fluid_player(synth.handle()),
                                                                              fluid::lib().delete_fluid_player);
    ASSERT_NE(player, nullptr);
    const QByteArray path = QFile::encodeName(CurrentFileName);
    ASSERT_EQ(fluid::lib().fluid_player_add(player.get(), path.constData()), FLUID_OK);
    ASSERT_EQ(fluid::lib().fluid_player_play(player.get()), FLUID_OK);
    std::vector<float> block(2 * 1024);
    double energy = 0;
    long blocks = 0;
    // Rendering moves the player forward, so no real time is waited for; the cap of 1291 blocks,
    // about 30 seconds of audio, ends a song that never finishes.
    while (fluid::lib().fluid_player_get_status(player.get()) == FLUID_PLAYER_PLAYING && blocks < 44100 * 30 / 1024) {
        synth.render(block.data(), 1024);
        for (float v : block) energy += double(v) * v;
        ++blocks;
    }
    EXPECT_EQ(fluid::lib().fluid_player_get_status(player.get()), FLUID_PLAYER_DONE);
    // 44100 / 1024 truncates to 43, so at least 44 blocks, or 45056 frames, are needed.
    EXPECT_GT(blocks, 44100 / 1024);            // at least a second of music
    EXPECT_GT(std::sqrt(energy / (blocks * 2048.0)), 1e-3);
}

} // namespace
} // namespace melvora
