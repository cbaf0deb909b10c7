// Keys of the song's settings (section "Settings"), read and written by the
// song core and the windows that change these values.
#pragma once

#include <QString>

namespace melvora::keys {

inline const QString Devices = QStringLiteral("Devices");                  // MIDI output device id
inline const QString NumBytes = QStringLiteral("NumBytes");                // size of the last MIDI export
inline const QString NumNotes = QStringLiteral("NumNotes");                // last step of the song arrays
inline const QString NotesPerMeasure = QStringLiteral("Notes per measure");
inline const QString BeatsPerMeasure = QStringLiteral("Beats per measure");
inline const QString TypeOfNote = QStringLiteral("Type of note");
inline const QString LineHeight = QStringLiteral("Line_Height");
inline const QString ShowSharpGuides = QStringLiteral("Show_Sharp_guides");
inline const QString ShowTrebleStaff = QStringLiteral("Show Treble staff");
inline const QString ShowBassStaff = QStringLiteral("Show Bass staff");
inline const QString Percussion = QStringLiteral("Percussion");              // percussion grid shown
inline const QString MelodyInstrument = QStringLiteral("Intrumentval");       // Instrument1 (spelling kept)
inline const QString PercussionInstrument = QStringLiteral("Intrumentval2");  // Instrument2

} // namespace melvora::keys
