// The Melody Maker: a block of steps repeated over the song, and the rules of
// its number boxes and of the duplicate toolbar's.
#include "platform/basic.h"
#include "song/clipbuffer.h"
#include "song/composer.h"
#include "song/edits.h"

#include <algorithm>
#include <utility>

namespace melvora {

void Composer::CopyMelody(int& Start, int FromChannel, int ToChannel)
{
    // The block must begin at a step of the song: without a start (no
    // selection, -1) or past the end there is nothing to repeat.
    if (Start < 0 || Start > NumNotes) return;
    std::bitset<SongChannels> channels;
    for (int c = std::max(FromChannel, 0); c <= std::min(ToChannel, SongChannels - 1); ++c)
        if (ChannelEditable[static_cast<size_t>(c)] != 0) channels.set(static_cast<size_t>(c));
    takeUndo(channels);

    const long notes = std::clamp<long>(MelodyNotes, 0, NumNotes);
    emptyClip(NumNotes, notes + 1);
    SelEnd = static_cast<int>(Start + notes);
    ClipSpan = static_cast<int16_t>(notes);
    const StepArrays song = StepArrays::song();
    const StepArrays clip = StepArrays::clip();
    for (int c = 0; c < SongChannels; ++c) {
        if (!channels[static_cast<size_t>(c)]) continue;
        song.copySteps(c, Start, clip, c, 0, notes + 1);
        clip.strikeHeldNote(c, 0);
        ClipCaptured.set(static_cast<size_t>(c));
    }
    const long cursor = long(PlayPosition) + Start;
    PlayPosition = static_cast<int16_t>(std::clamp<long>(cursor, -32768, 32767));
    Start = -1;
    SelEnd = -1;
    CopyCycle(channels, StepArrays::AllValues);
    // Channels of the range that hold notes are switched on for drawing.
    for (int c = std::max(FromChannel, 0); c <= std::min(ToChannel, SongChannels - 1); ++c) {
        const int16_t* row = std::as_const(NoteArray).row(c);
        if (!row) continue;
        const long last = std::min<long>(NumNotes, NoteArray.lastStep());
        if (std::any_of(row, row + last + 1, [](int16_t n) { return n >= 0; })) {
            ChannelInUse[static_cast<size_t>(c)] = vbTrue;
            ChannelActive[static_cast<size_t>(c)] = vbTrue;
        }
    }
    // The song's end and the note count follow the repeated block.
    FindEndOfSong();
    view().DrawNoteArray();
    view().DrawBeatArray();
    PlayPosition = 0;
}

void Composer::Cmdo_Click(const QString& txtStart)
{
    view().setBusyPointer(true);
    CopyFromChannel = 0;
    CopyToChannel = 12;
    if (const auto start = boxNumber(txtStart)) {
        SelStart = *start;
        CopyMelody(SelStart, CopyFromChannel, CopyToChannel);
    }
    view().setBusyPointer(false);
}

void Composer::DuplicateMelody(bool MelodyChecked)
{
    // Repeats the block at the selection: nothing to do without one.
    if (SelStart < 0) return;
    CopyFromChannel = MelodyChecked ? 0 : 8;
    CopyToChannel = UseNoteInstrument == 1 ? 12 : 7;
    SelEnd = SelStart + MelodyNotes;
    CopyMelody(SelStart, CopyFromChannel, CopyToChannel);
}

namespace {
// The rounded number of a box for comparisons (0 when it holds none).
double boxValue(const QString& text)
{
    return roundHalfEven(Val(text));
}
} // namespace

std::optional<QString> Composer::txtStart_Change(const QString& txtStart, const QString& Txtlen)
{
    const auto n = boxNumber(txtStart);
    if (!n || *n == -32768) return std::nullopt;   // the start would leave 16 bits
    SelStart = *n - 1;
    if (boxValue(Txtlen) <= SelStart) {
        const QString text = QString::number(SelStart + 1);
        Txtlen_Change(text);
        return text;
    }
    return std::nullopt;
}

void Composer::Txtlen_Change(const QString& Txtlen)
{
    if (const auto n = boxNumber(Txtlen)) MelodyLength = *n;
}

void Composer::Txtnotes_Change(const QString& Txtnotes)
{
    Txtlen_Change(Txtnotes);
}

std::optional<QString> Composer::TxtRep_Change(const QString& TxtRep, const QString& TxtNt)
{
    std::optional<QString> newNotes;
    if (boxValue(TxtRep) < boxValue(TxtNt)) {
        newNotes = TxtRep;
        if (const auto n = boxNumber(TxtRep)) MelodyNotes = *n;
    }
    if (const auto n = boxNumber(TxtRep)) MelodyLoop = *n;
    return newNotes;
}

std::optional<QString> Composer::TxtNt_Change(const QString& TxtNt, const QString& TxtRep)
{
    std::optional<QString> own;
    QString notes = TxtNt;
    if (boxValue(TxtRep) < boxValue(TxtNt)) {
        own = TxtRep;
        notes = TxtRep;
    }
    if (const auto n = boxNumber(notes)) MelodyNotes = *n;
    return own;
}

std::optional<QString> Composer::Txtbeats_Change(const QString& Txtbeats, const QString& Txtrepeat)
{
    return TxtRep_Change(Txtbeats, Txtrepeat);
}

std::optional<QString> Composer::Txtrepeat_Change(const QString& Txtrepeat, const QString& Txtbeats)
{
    return TxtNt_Change(Txtrepeat, Txtbeats);
}

} // namespace melvora
