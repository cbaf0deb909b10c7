/*
 * Holds the composer's shared row names and note-drawing state; the names stay empty until built
 * from the twelve-name list, and a reset empties them again.
 */
#include "composer/composerstate.h"

#include <QStringList>

namespace melvora {

std::array<QString, 128> RowNoteNames;
std::vector<bool> BlackKeyRows;
QString NoteName;
int16_t NoteGlyphOffset = 0;

const std::array<QString, 12>& noteNameList()
{
    static const std::array<QString, 12> names = [] {
        std::array<QString, 12> n;
        const QStringList parts = QStringLiteral("C,C#,D,Eb,E,F,F#,G,Ab,A,Bb,B").split(QLatin1Char(','));
        for (int i = 0; i < 12; ++i) n[static_cast<size_t>(i)] = parts[i];
        return n;
    }();
    return names;
}

void buildRowNoteNames()
{
    for (int o = 0; o <= 11; ++o)
        for (int n = 0; n <= 11; ++n) {
            const int key = 12 * o + n;
            // Twelve octaves reach key 143, past the array; the last key kept, 127, is "10G" in
            // row 0.
            if (key >= 128) continue;
            RowNoteNames[static_cast<size_t>(127 - key)] = QString::number(o) + noteNameList()[static_cast<size_t>(n)];
        }
}

void resetComposerState()
{
    RowNoteNames.fill(QString());
    // Leaves no rows at all, so it must be sized again before indexing.
    BlackKeyRows.clear();
    NoteName.clear();
    NoteGlyphOffset = 0;
}

} // namespace melvora
