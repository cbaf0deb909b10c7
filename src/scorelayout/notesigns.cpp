// What stands around a note head: the augmentation dot, the sharp, flat or
// natural in front of it, its ledger lines, and the octave sign over a note
// written nearer its staff than it sounds.
#include "scorelayout/paintersteps.h"
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"

#include <algorithm>
#include <cmath>

namespace melvora {

using namespace painting;

// ------------------------------------------------------------ dots, signs, ledger lines

void ScoreEngine::DrawAugmentationDot(int32_t X, int16_t NoteY)
{
    NotationPage* page = sheet();
    if (!page) return;
    page->FillColor = 0;
    page->Circle(X + 11, NoteY + 3 + NoteStaffOffset, 1);
    page->Circle(X + 11, NoteY + 2 + NoteStaffOffset, 1);
    page->FillStyle = Fill::Solid;
    page->FillColor = 0;
    page->DrawWidth = 1;
}

bool ScoreEngine::noteNeedsSign() const
{
    static const char* const signed_[12] = {"", "F#", "C#", "G#", "D#", "A#", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};
    for (int i = 1; i <= 11; ++i)
        if (NoteName == QLatin1String(signed_[i]) && KeySig[static_cast<size_t>(i)] == vbTrue) return false;
    if (NoteName.endsWith(QLatin1Char('#')) || NoteName.endsWith(QLatin1Char('b'))) return true;
    if (NoteName.size() == 1)
        for (int i = 1; i <= 11; ++i)
            if (KeySig[static_cast<size_t>(i)] == vbTrue && QLatin1Char(signed_[i][0]) == NoteName.at(0)) return true;
    return false;
}

void ScoreEngine::keepClearOf(int markRight)
{
    // The head (centred at ColumnX + 5, two further right with the stem
    // down) reaches 4 px left, a sign 12.
    const int need = markRight + (noteNeedsSign() ? 14 : 6) - 5;
    if (ColumnX < need) ColumnX = need;
}

void ScoreEngine::DrawAccidental(int16_t NoteY, int16_t Offset, int16_t Sharp, int16_t Flat)
{
    static const char* const signed_[12] = {"", "F#", "C#", "G#", "D#", "A#", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};
    for (int i = 1; i <= 11; ++i)
        if (NoteName == QLatin1String(signed_[i]) && KeySig[static_cast<size_t>(i)] == vbTrue) return;
    if (Sharp == vbTrue) {
        glyph(GlyphId::Sharp, ColumnX - 23, NoteY - 11 + Offset);
        return;
    }
    if (Flat == vbTrue) {
        glyph(GlyphId::Flat, ColumnX - 25, NoteY - 12 + Offset);
        return;
    }
    // A plain letter that the key signature sharpens or flattens gets a natural.
    if (NoteName.size() == 1) {
        const QChar letter = NoteName.at(0);
        for (int i = 1; i <= 11; ++i)
            if (KeySig[static_cast<size_t>(i)] == vbTrue && QLatin1Char(signed_[i][0]) == letter) {
                glyph(GlyphId::Natural, ColumnX - 23, NoteY - 11 + Offset);
                return;
            }
    }
}

void ScoreEngine::DrawLedgerLines(int32_t X, int16_t NoteY, int16_t Offset)
{
    NotationPage* page = sheet();
    if (page) page->DrawWidth = 1;
    // Every line between the staff and the head, the head's own line
    // included, 15 pixels long through the head at column X.
    const int top = StaffRef2 + 40 + Offset;
    const int bottom = top + 32;
    const int head = NoteY + 5 + Offset;
    constexpr int MaxLines = 16;
    for (int k = 1; k <= MaxLines && top - 8 * k >= head; ++k)
        if (page) page->Line(X - 5, top - 8 * k, X + 10, top - 8 * k);
    for (int k = 1; k <= MaxLines && bottom + 8 * k <= head; ++k)
        if (page) page->Line(X - 6, bottom + 8 * k, X + 9, bottom + 8 * k);
}

int16_t ScoreEngine::keepInStaffRoom(int16_t NoteY)
{
    // Only a build lays out systems whose staves must keep apart.
    if (!planInForce_ || writtenKind() == StaffKind::Percussion) return NoteY;
    // The staff's room reaches into the gap to the next staff, short of its
    // middle, so that a head is always nearer its own staff than the next;
    // an octave is seven staff steps (28 pixels).
    const int room = std::max(8, StaffRef3 / 2 - 2);
    const int top = StaffRef2 + 40, bottom = top + 32;
    const int head = NoteY + 5;
    int shift = 0;
    while (head + shift > bottom + room && shift > -28 * 4) shift -= 28;
    while (head + shift < top - room && shift < 28 * 4) shift += 28;
    if (shift == 0) return NoteY;
    int16_t y = NoteY;
    if (!store16(y, double(NoteY) + shift)) return NoteY;
    if (NotationPage* page = sheet()) {
        // The sign: below a note written higher than it sounds, above one
        // written lower; "15" for two octaves.
        const NotationFont font = page->Font;
        page->Font = NotationFont{false, 7, font.name};
        const int octaves = std::abs(shift) / 28;
        const QString sign = octaves >= 2 ? QStringLiteral("15") : QStringLiteral("8");
        const int headY = y + 5 + NoteStaffOffset;
        const int h = NotationPage::textLineHeight(page->Font);
        page->CurrentX = ColumnX - 8;
        page->CurrentY = shift < 0 ? headY + 6 : headY - 6 - h;
        page->Print(sign + (shift < 0 ? QStringLiteral("vb") : QStringLiteral("va")));
        page->Font = font;
    }
    return y;
}

} // namespace melvora
