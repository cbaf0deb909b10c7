// The score engine's settings of one build, shared by the engine and the
// engraving stages.
#pragma once

#include "scorelayout/scoreport.h"

#include <QString>
#include <array>
#include <cstdint>

namespace melvora {

// The score settings of one build as numbers, read once when it starts: the
// staff counts, sizes and measure range from the editor's captions, the
// measure from the setup window and the song, and the editor's choices.
struct LayoutSettings {
    // Staves per system, never negative.
    int trebleStaves = 0, bassStaves = 0, drumStaves = 0;
    int16_t headerHeight = 0;               // the first staff's top line is 40 below it
    int16_t staffGap = 0;                   // below a staff and between systems (px)
    float measureWidth = 0;                 // px per measure
    double firstMeasure = 0;                // counted from 0
    double lastMeasure = 0;                 // 0: to the song's end
    int stepsPerMeasure = 0;                // the song's steps in a measure
    double meterBeats = 0, meterNote = 0;   // the time signature, rounded
    double wholeSteps = 16;                 // steps in a whole note
    ScoreKey key = ScoreKey::C;
    bool proportionalSpacing = false, joinNotes = false, repeatSigns = false, numberBars = false;
    bool newScore = true;
    int joinSize = 0;                       // notes a beam joins (2..4); 0 when none is chosen
    NotationFont titleFont;
    QString title, songPath;
    std::array<bool, 12> channels{};        // the channels chosen for the score
    // Melody channels written on bass staves (none while the setup window
    // does not show bass staves).
    std::array<bool, 8> bassChannels{};

    static LayoutSettings read(const ScoreSettings& s);
};

} // namespace melvora
