// A take's grid values written as a song file through the song core's
// writer, in its current layout: channel 0 holds the take with the melody
// instrument on every step, channels 1..12 are empty, every channel has the
// instrument, the effects have their defaults, the tempo is the file tempo and
// the measure lines are the song setup's. The composer reads it back to the
// same notes.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

class QIODevice;

namespace melvora {

bool writeTakeSong(QIODevice& out, const std::vector<int>& grid, int instrument, int tempo, QString* error = nullptr);
QByteArray takeSongBytes(const std::vector<int>& grid, int instrument, int tempo);

} // namespace melvora
