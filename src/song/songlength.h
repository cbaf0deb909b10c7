// The song lengths (NumNotes, the last step of the song arrays) that the
// song setup window offers.
#pragma once

namespace melvora {

constexpr int ShortestNumNotes = 128;
constexpr int LongestNumNotes = 32000;

} // namespace melvora
