// State the composer window shares with its grids, toolbars and menus: the
// row names, the black-key rows of the pitch legend, and
// the keys of the composer's own settings (section "Settings").
#pragma once

#include "song/edits.h"
#include "song/settingkeys.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace melvora {

// Name of each grid row (row r = MIDI key 127 - r): octave digits and note
// name, "5C" for key 60 (row 67). Built by the composer's load.
extern std::array<QString, 128> RowNoteNames;
// True where a screen row of the melody grid is a sharp or flat (the pitch
// legend fills it; sized 0..NumNotes by the load).
extern std::vector<bool> BlackKeyRows;
// Name of the note named last (GetNoteNamePlain: C, C#, D, Eb, E, F, F#, G,
// Ab, A, Bb, B); the notation-style drawing takes its sign from it.
extern QString NoteName;
// Horizontal offset of the last notation-style note picture inside its span.
extern int16_t NoteGlyphOffset;

// The note names in a row name: "C", "C#", "D", "Eb", ... "B".
const std::array<QString, 12>& noteNameList();
// Fills RowNoteNames.
void buildRowNoteNames();
// Start values (tests).
void resetComposerState();

// The melody grid's notation styles that "Notationstyle" stores ("Colorful
// Line", "Traditional Notation"); Check7 ticked is the traditional one.
namespace GridNotation {
constexpr int ColorfulLine = 0, Traditional = 1;
}

namespace keys {
inline const QString CopyOnlyOneTrack = QStringLiteral("CopyonlyOneTrack");
inline const QString NotationStyle = QStringLiteral("Notationstyle");
inline const QString Form1Left = QStringLiteral("form1 left");
inline const QString Form1Top = QStringLiteral("form1 top");
inline const QString Form1Width = QStringLiteral("form1 Width");
inline const QString Form1Height = QStringLiteral("form1 Height");
inline const QString PlayingPosition = QStringLiteral("Playing position");
inline const QString SetupShown = QStringLiteral("frmsetup");
inline const QString Accidentals = QStringLiteral("Accidentals");
inline const QString Synthup = QStringLiteral("Synthup");
} // namespace keys

} // namespace melvora
