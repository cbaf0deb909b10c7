/*
 * Lays grid values out as song rows and hands them to the song writer. The rows start as those of
 * the current song, so whatever is not replaced here is written from it. Most replaced rows are
 * views of local arrays, which therefore have to live until the write returns.
 */
#include "synth/takesong.h"

#include "song/songfile.h"
#include "song/songstate.h"
#include "synth/take.h"

#include <QBuffer>
#include <algorithm>

namespace melvora {

namespace {
// Narrows a grid value to 16 bits: 1060 and -1 pass unchanged, 40000 becomes 32767.
int16_t cell(int v)
{
    if (v == takelist::Empty) return 0;
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}
} // namespace

bool writeTakeSong(QIODevice& out, const std::vector<int>& grid, int instrument, int tempo, QString* error)
{
    const size_t m = grid.size();
    const auto P = static_cast<int16_t>(std::clamp(instrument, -32768, 32767));
    std::vector<int16_t> notes(m);
    std::transform(grid.begin(), grid.end(), notes.begin(), cell);
    // At least one element even for an empty grid, because the channels after the first view one
    // instrument cell.
    const std::vector<int16_t> instruments(std::max<size_t>(m, 1), P);
    static const int16_t noNote = -1;
    const std::vector<int16_t> zeros(m + 2, 0), full(m + 2, 127), centre(m + 2, 64);

    SongRows song = SongFile::currentRows();
    song.lastStep = static_cast<long>(m);
    for (size_t c = 0; c < song.notes.size(); ++c) {
        song.notes[c] = c == 0 ? std::span<const int16_t>(notes) : std::span<const int16_t>(&noNote, 1);
        song.instruments[c] = c == 0 ? std::span<const int16_t>(instruments) : std::span<const int16_t>(instruments.data(), 1);
        song.channelInstruments[c] = P;
        song.effects[0][c] = full;
        song.effects[1][c] = zeros;
        song.effects[2][c] = centre;
        song.effects[3][c] = zeros;
        song.effects[4][c] = zeros;
    }
    for (auto& row : song.poly) row = zeros;
    song.tempo = tempo;
    return SongFile::write(out, song, error);
}

QByteArray takeSongBytes(const std::vector<int>& grid, int instrument, int tempo)
{
    QByteArray bytes;
    // The buffer writes through a pointer to bytes, so bytes is declared first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeTakeSong(buffer, grid, instrument, tempo);
    return bytes;
}

} // namespace melvora
