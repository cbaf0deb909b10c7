// The composer's editing commands on the song arrays: edit mode, copy, cut,
// paste over and into, insert spaces, clearing, undo and the duplicate
// command. The Melody Maker is in melodymaker.cpp.
#include "song/edits.h"

#include "platform/basic.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/clipbuffer.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/settingkeys.h"
#include "song/setupvalues.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace melvora {

int16_t EditMode = EditTool::Draw;
int16_t MelodyLength = 100, MelodyLoop = 16, MelodyNotes = 16;
int16_t CopyFromChannel = 0, CopyToChannel = 12;

void resetEditState()
{
    EditMode = EditTool::Draw;
    MelodyLength = 100;
    MelodyLoop = 16;
    MelodyNotes = 16;
    CopyFromChannel = 0;
    CopyToChannel = 12;
    ClipCaptured.reset();
}

std::optional<int16_t> boxNumber(const QString& text)
{
    return toInt16(Val(text));
}

// ------------------------------------------------------------ undo snapshot

void EditSnapshot::take(std::bitset<SongChannels> channels)
{
    channels_ = channels;
    tempo_ = Tempo;
    const StepArrays song = StepArrays::song();
    Composer& f = form1();
    for (int c = 0; c < SongChannels; ++c) {
        if (!channels_[static_cast<size_t>(c)]) continue;
        const auto ci = static_cast<size_t>(c);
        for (int v = 0; v < StepArrays::Values; ++v) {
            const SongArray& a = song.array(v);
            const int16_t* row = a.row(StepArrays::rowOf(v, c));
            if (row) rows_[ci][static_cast<size_t>(v)].assign(row, row + a.lastStep() + 1);
        }
        instrument_[ci] = f.ChannelInstrument[ci];
        inUse_[ci] = ChannelInUse[ci];
        active_[ci] = ChannelActive[ci];
    }
    highestChannel_ = f.HighestChannel;
    highestChord_ = f.HighestChordChannel;
}

void EditSnapshot::restore() const
{
    const StepArrays song = StepArrays::song();
    Composer& f = form1();
    for (int c = 0; c < SongChannels; ++c) {
        if (!channels_[static_cast<size_t>(c)]) continue;
        const auto ci = static_cast<size_t>(c);
        for (int v = 0; v < StepArrays::Values; ++v) {
            SongArray& a = song.array(v);
            int16_t* row = a.row(StepArrays::rowOf(v, c));
            const auto& kept = rows_[ci][static_cast<size_t>(v)];
            if (!row) continue;
            const long n = std::min<long>(static_cast<long>(kept.size()), a.lastStep() + 1);
            std::copy_n(kept.begin(), n, row);
        }
        f.ChannelInstrument[ci] = instrument_[ci];
        ChannelInUse[ci] = inUse_[ci];
        ChannelActive[ci] = active_[ci];
    }
    f.HighestChannel = highestChannel_;
    f.HighestChordChannel = highestChord_;
    Tempo = tempo_;
    frmsetupValues().setTempoLabel(QString::number(Tempo));   // the tempo box shows the tempo played
}

void Composer::saveEditSnapshot(std::bitset<SongChannels> channels)
{
    if (!editUndo_) editUndo_ = spareUndo_ ? std::move(spareUndo_) : std::make_unique<EditSnapshot>();
    editUndo_->take(channels);
    // The one-channel snapshot on disk is older now: Undo must not reach it.
    UndoChannel = -1;
}

bool Composer::restoreEditSnapshot()
{
    if (!editUndo_) return false;
    editUndo_->restore();
    spareUndo_ = std::move(editUndo_);
    SongChanged = true;
    FindEndOfSong();
    view().DrawNoteArray();
    view().DrawBeatArray();
    return true;
}

void Composer::dropEditSnapshot()
{
    if (editUndo_) spareUndo_ = std::move(editUndo_);
}

void Composer::takeUndo(std::bitset<SongChannels> channels)
{
    // A command that can change no channel keeps the last edit's snapshot.
    if (channels.none()) return;
    saveEditSnapshot(channels);
    SongChanged = true;
}

// --------------------------------------------------------------- channel sets

namespace {
bool shown(int c)
{
    return c >= 0 && c < ChannelCount && TrackHidden[static_cast<size_t>(c)] == 0;
}
bool editable(int c)
{
    return c >= 0 && c < SongChannels && ChannelEditable[static_cast<size_t>(c)] != 0;
}
// The active channel alone, unless it is hidden (or not a song channel).
std::bitset<SongChannels> activeOnly()
{
    std::bitset<SongChannels> set;
    if (ActiveChannel >= 0 && ActiveChannel < SongChannels && shown(ActiveChannel))
        set.set(static_cast<size_t>(ActiveChannel));
    return set;
}
template <typename F> void forEach(std::bitset<SongChannels> set, F f)
{
    for (int c = 0; c < SongChannels; ++c)
        if (set[static_cast<size_t>(c)]) f(c);
}
long clampLong(long v, long lo, long hi)
{
    return std::max(lo, std::min(v, hi));
}
// The active channel alone in one-channel mode; else every song channel in
// `from`..`to` that `take` accepts.
template <typename Take> std::bitset<SongChannels> channelsWhere(int from, int to, Take take)
{
    if (CopyOnlyOneTrack) return activeOnly();
    std::bitset<SongChannels> set;
    for (int c = std::max(from, 0); c <= std::min(to, SongChannels - 1); ++c)
        if (take(c)) set.set(static_cast<size_t>(c));
    return set;
}
} // namespace

// Cut and insertion move every shown channel 0..12, editable or not.
std::bitset<SongChannels> Composer::movedChannels() const
{
    return channelsWhere(0, SongChannels - 1, shown);
}

// Copy and paste take every editable channel 0..12, hidden or not.
std::bitset<SongChannels> Composer::pastedChannels() const
{
    return channelsWhere(0, SongChannels - 1, editable);
}

// The duplicate command's channels: the active one in one-channel mode, else
// the editable channels of the range.
std::bitset<SongChannels> Composer::patternChannels(int FromChannel, int ToChannel) const
{
    return channelsWhere(FromChannel, ToChannel, editable);
}

// ------------------------------------------------------------ edit mode

void Composer::FunctionBut_Click(int Index)
{
    EditMode = static_cast<int16_t>(Index);
    switch (Index) {
    case EditTool::Draw: view().setGridPointer(GridPointer::Default); break;
    case EditTool::Position: view().setGridPointer(GridPointer::Arrows); break;
    case EditTool::Select: view().setGridPointer(GridPointer::Custom); break;
    default: break;
    }
}

// ------------------------------------------------------------ copy and cut

void Composer::CopySelectedArea()
{
    const StepArrays song = StepArrays::song();
    const StepArrays clip = StepArrays::clip();
    // The span counts only steps that exist from the selection's start: a
    // negative span (end before start) takes nothing.
    const long first = SelStart;
    const long span = (first < 0 || first > NumNotes) ? 0 : clampLong(long(SelEnd) - first, 0, long(NumNotes) + 1 - first);
    ClipSpan = static_cast<int16_t>(std::min<long>(span, 32767));
    emptyClip(NumNotes, span + 1);
    std::bitset<SongChannels> taken;
    if (CopyOnlyOneTrack) {
        if (span > 0) ClipChannel = static_cast<int16_t>(ActiveChannel);
        taken = activeOnly();
    } else {
        taken = pastedChannels();
    }
    if (span > 0) {
        forEach(taken, [&](int c) {
            song.copySteps(c, first, clip, c, 0, span);
            ClipCaptured.set(static_cast<size_t>(c));
        });
    }
    for (int c = 0; c < SongChannels; ++c) clip.strikeHeldNote(c, 0);
}

void Composer::copyIt()
{
    if (!view().focusNoteGrid()) return;
    if (SelStart <= -1) return;
    const long end = long(SelStart) + MelodyNotes;
    if (end > 32767 || end < -32768) return;
    SelEnd = static_cast<int>(end);
    CopySelectedArea();
    SelStart = SelEnd = -1;
    view().DrawNoteArray();
    view().DrawBeatArray();
}

void Composer::CutBut_Click()
{
    view().focusNoteGrid();   // a cut goes on without the focus
    if (SelStart <= -1) {
        view().DrawBeatArray();
        return;
    }
    const std::bitset<SongChannels> moved = movedChannels();
    takeUndo(moved);
    CopySelectedArea();
    const long first = SelStart;
    const long span = ClipSpan;   // already within the steps that exist from `first`
    const StepArrays song = StepArrays::song();
    if (first <= NumNotes) {
        forEach(moved, [&](int c) {
            song.copySteps(c, first + span, song, c, first, long(NumNotes) + 1 - span - first);
            song.strikeHeldNote(c, first);
            song.clearNotes(c, long(NumNotes) + 1 - span, span);
        });
    }
    SelStart = SelEnd = -1;
    FindEndOfSong();
    view().DrawNoteArray();
    view().DrawBeatArray();
}

// ----------------------------------------------------------- paste and insert

// Writes ClipSpan clip steps from the cursor into the channels the clip
// holds; returns the number of steps written.
int Composer::pasteClip()
{
    const long start = PlayPosition;
    if (start < 0 || start > NumNotes || ClipSpan < 1) return 0;
    const long last = std::min<long>(start + ClipSpan - 1, NumNotes);
    const long count = last - start + 1;
    const StepArrays song = StepArrays::song();
    const StepArrays clip = StepArrays::clip();
    std::bitset<SongChannels> written;
    if (CopyOnlyOneTrack) {
        // The clip is read from the channel it was copied from.
        if (activeOnly().any() && ClipChannel >= 0 && ClipChannel < 16 && ClipCaptured[static_cast<size_t>(ClipChannel)]) {
            clip.copySteps(ClipChannel, 0, song, ActiveChannel, start, count);
            written.set(static_cast<size_t>(ActiveChannel));
        }
    } else {
        forEach(pastedChannels(), [&](int c) {
            if (!ClipCaptured[static_cast<size_t>(c)]) return;
            clip.copySteps(c, 0, song, c, start, count);
            written.set(static_cast<size_t>(c));
        });
    }
    // A continuation right after the pasted block has lost its start.
    if (written.any() && last < NumNotes) forEach(written, [&](int c) { song.strikeHeldNote(c, last + 1); });
    return static_cast<int>(count);
}

void Composer::PasteBut_Click()
{
    view().focusNoteGrid();   // paste over goes on without the focus
    if (ClipSpan >= 1 && PlayPosition >= 0 && PlayPosition <= NumNotes) {
        takeUndo(pastedChannels());
        pasteClip();
        FindEndOfSong();   // the song's end and the note count follow the paste
    }
    view().DrawNoteArray();
    view().DrawBeatArray();
}

// True when the steps that inserting `count` steps at the cursor pushes off
// the end (or clears, when the room reaches past the end) hold notes.
bool Composer::tailHoldsNotes(std::bitset<SongChannels> channels, long count) const
{
    if (count < 1) return false;
    const long firstLost = std::max<long>(PlayPosition, long(NumNotes) + 1 - count);
    bool notes = false;
    forEach(channels, [&](int c) {
        const int16_t* row = NoteArray.row(c);
        if (!row || notes) return;
        for (long s = std::max<long>(firstLost, 0); s <= std::min<long>(NumNotes, NoteArray.lastStep()); ++s)
            if (row[s] >= 0) { notes = true; return; }
    });
    return notes;
}

// Opens Count empty steps at the cursor in the insertion's channels. A count
// below 0 counts as 0. Refuses, with a message and no change, when notes
// would be pushed off the end of the song; false then.
bool Composer::insertSteps(int Count)
{
    const long cursor = PlayPosition;
    if (cursor < 0 || cursor > NumNotes) return false;
    const long count = clampLong(Count, 0, long(NumNotes) + 1 - cursor);
    const long gapEnd = cursor + count;
    const std::bitset<SongChannels> moved = movedChannels();
    const StepArrays song = StepArrays::song();
    forEach(moved, [&](int c) {
        song.copySteps(c, cursor, song, c, gapEnd, long(NumNotes) + 1 - gapEnd);
        song.clearSteps(c, cursor, count);
        if (gapEnd <= NumNotes) song.strikeHeldNote(c, gapEnd);
    });
    return true;
}

namespace {
void refuseInsert(long count)
{
    MsgBox(QStringLiteral("There is no room to insert %1 steps here: the last steps of the song hold notes "
                          "that would be lost.\nMake the song longer in the song setup, or clear the end first.")
               .arg(count),
           vbExclamation);
}
} // namespace

void Composer::PasteIntoBut_Click()
{
    if (!view().focusNoteGrid()) return;
    const long count = ClipSpan;
    if (PlayPosition < 0 || PlayPosition > NumNotes) return;
    if (tailHoldsNotes(movedChannels(), std::max<long>(count, 0))) {
        refuseInsert(count);
        return;
    }
    takeUndo(movedChannels() | pastedChannels());
    insertSteps(ClipSpan);
    pasteClip();
    FindEndOfSong();   // the song's end and the note count follow the insertion
    view().DrawNoteArray();
    view().DrawBeatArray();
}

void Composer::InsertColumnBut_Click(const QString& Txtspc)
{
    if (!view().focusNoteGrid()) return;
    const auto count = boxNumber(Txtspc);
    if (!count) return;
    if (PlayPosition < 0 || PlayPosition > NumNotes) return;
    if (tailHoldsNotes(movedChannels(), std::max<int>(*count, 0))) {
        refuseInsert(*count);
        return;
    }
    takeUndo(movedChannels());
    insertSteps(*count);
    FindEndOfSong();
    view().DrawNoteArray();
    view().DrawBeatArray();
}

// ----------------------------------------------------------------- clearing

namespace {
std::bitset<SongChannels> allSongChannels()
{
    std::bitset<SongChannels> all;
    all.set();
    return all;
}

// Effect rows of channel c, indexes 0..NumNotes, back to their defaults.
void defaultEffects(int c)
{
    const StepArrays song = StepArrays::song();
    for (int v = StepArrays::Vol; v <= StepArrays::Chorus; ++v) {
        SongArray& a = song.array(v);
        if (int16_t* row = a.row(c)) std::fill(row, row + std::min<long>(NumNotes, a.lastStep()) + 1, StepArrays::emptyValue(v));
    }
}
} // namespace

void Composer::resetScroll()
{
    SuppressGridRedraw = true;
    FirstStep = 0;
    view().setScrollValue(0);
    SuppressGridRedraw = false;
}

void Composer::ClearAll()
{
    takeUndo(allSongChannels());
    UseNoteInstrument = 0;
    RightClickMode = RightClick::Erase;
    LastMelodyChannel = 0;
    ActiveChannel = 0;
    LastPercussionChannel = 8;
    SongChanged = false;   // a new, empty song
    SelStart = SelEnd = -1;
    PlayPosition = 0;
    ClearNoteArrays();
    HighestChannel = 1;
    HighestChordChannel = 0;
    PercussionGroup = 0;
    for (int c = 0; c < SongChannels; ++c) {
        ChannelInUse[static_cast<size_t>(c)] = 0;
        ChannelActive[static_cast<size_t>(c)] = 0;
        view().setChannelIndicator(c, false);
        view().setChannelLabelMark(c, LabelBorder::None);
        defaultEffects(c);
    }
    if (SetupOpen) {
        frmsetupWindow().get().resetChannelChoices();
        view().Isnotes();
        Tempo = 100;
        frmsetupValues().setTempoLabel(QString::number(Tempo));
    }
    InstrumentChannel = 0;
    PlayPosition = 0;
    resetScroll();
    LastStep = std::min(FirstStep + StepSpan, NumNotes - 10);
    SongLength = 0;
    view().setNoteCountCaption(QStringLiteral("0 Notes"));
    DrawModeFlag = DrawToggle::Draw;
    view().setDrawModeTools(true);
    FunctionBut_Click(EditTool::Draw);
    view().setBeatboxVisible(textToBool(GetSetting(QStringLiteral("Settings"), keys::Percussion, QStringLiteral("True")), true));
    view().Form_Resize();
    view().DrawNoteArray();
    view().DrawBeatArray();
    view().ResetAll();
    HighestChannel = 1;
    HighestChordChannel = 0;
    PercussionGroup = 0;
}

void Composer::clearChordTypes()
{
    for (int c = 0; c < SongChannels; ++c)
        if (int16_t* row = PolyArray.row(c + 1)) std::fill(row, row + std::min<long>(NumNotes, PolyArray.lastStep()) + 1, int16_t(0));
}

void Composer::ClearEffects()
{
    takeUndo(allSongChannels());
    IsBusy = true;
    SelStart = SelEnd = -1;
    PlayPosition = 0;
    clearChordTypes();
    HighestChannel = 1;
    HighestChordChannel = 0;
    PercussionGroup = 0;
    for (int c = 0; c < SongChannels; ++c) {
        defaultEffects(c);
        // Melody notes take the melody instrument; percussion codes stay, a
        // percussion channel never gets a melody program, and an empty step
        // keeps instrument 0 as every empty step has.
        int16_t* inst = NoteInstArray.row(c);
        const int16_t* notes = NoteArray.row(c);
        if (!inst || !notes) continue;
        const long last = std::min<long>({long(NumNotes), NoteInstArray.lastStep(), NoteArray.lastStep()});
        for (long s = 0; s <= last; ++s) {
            if (notes[s] < 0) inst[s] = 0;
            else if (inst[s] < 128 && c < FirstPercussionChannel) inst[s] = static_cast<int16_t>(Instrument1);
        }
    }
    if (SetupOpen) {
        frmsetupWindow().get().resetChannelChoices();
        Tempo = 100;
        frmsetupValues().setTempoLabel(QString::number(Tempo));
    }
    InstrumentChannel = 0;
    PlayPosition = 0;
    resetScroll();
    view().DrawNoteArray();
    view().DrawBeatArray();
    IsBusy = false;
    HighestChannel = 1;
    HighestChordChannel = 0;
    PercussionGroup = 0;
    view().DrawNoteIndicator();
    view().DrawPolySelector();
}

// ---------------------------------------------------------------- duplicate

// Writes the clip again from the cursor: one copy of ClipSpan + 1 steps every
// MelodyLoop steps while a copy's start lies at most MelodyLength past the
// first one's, cut at the end of the song. A negative cycle or length writes
// nothing.
void Composer::CopyCycle(std::bitset<SongChannels> channels, unsigned values)
{
    if (MelodyLength == 0) MelodyLength = 8;
    if (MelodyLoop == 0) MelodyLoop = 8;
    const StepArrays song = StepArrays::song();
    const StepArrays clip = StepArrays::clip();
    std::bitset<SongChannels> written;
    forEach(channels, [&](int c) {
        if (ClipCaptured[static_cast<size_t>(c)]) written.set(static_cast<size_t>(c));
    });
    const long first = PlayPosition;
    const long limit = first + MelodyLength;
    if (MelodyLoop <= 0 || first < 0) return;

    // The copies start at first, first + MelodyLoop, ... Where two overlap the
    // later one wins, so each copy writes only the steps before the next one
    // starts; and the held-note repair after a copy is needed only where no
    // later copy writes over it. The song ends as if every copy were written
    // whole in turn, at one step's cost per step with a short cycle.
    struct Copy {
        long start, count;
        bool strike;   // repair the step after the copy
    };
    std::vector<Copy> copies;
    const long span = std::max<int>(ClipSpan, 0);
    for (long s0 = first; s0 <= limit && s0 <= NumNotes; s0 += MelodyLoop) {
        const long last = std::min<long>(s0 + span, NumNotes);
        const long next = s0 + MelodyLoop;
        const bool nextCopy = next <= limit && next <= NumNotes;
        long count = last - s0 + 1;
        if (nextCopy) count = std::min(count, next - s0);
        const bool coveredByNext = nextCopy && next <= last + 1 && (values & (1u << StepArrays::Note));
        copies.push_back({s0, count, last < NumNotes && !coveredByNext});
    }
    forEach(written, [&](int c) {
        for (int v = 0; v < StepArrays::Values; ++v) {
            if (!(values & (1u << v))) continue;
            const SongArray& src = clip.array(v);
            SongArray& dst = song.array(v);
            const int16_t* srcRow = src.row(StepArrays::rowOf(v, c));
            int16_t* dstRow = dst.row(StepArrays::rowOf(v, c));
            if (!srcRow || !dstRow) continue;
            // Copies start at step 0 or later: only the arrays' ends can cut them.
            const long base = StepArrays::indexOf(v, 0);
            const long srcCount = src.lastStep() - base + 1;
            const int16_t* from = srcRow + base;
            for (const Copy& k : copies) {
                const long at = k.start + base;
                const long n = std::min({k.count, srcCount, dst.lastStep() - at + 1});
                if (n == 1) dstRow[at] = *from;
                else if (n > 1) std::memcpy(dstRow + at, from, static_cast<size_t>(n) * sizeof(int16_t));
            }
        }
        for (const Copy& k : copies)
            if (k.strike) song.strikeHeldNote(c, k.start + std::min(span, NumNotes - k.start) + 1);
    });
}

void Composer::CopyNotes(int FromChannel, int ToChannel)
{
    const std::bitset<SongChannels> channels = patternChannels(FromChannel, ToChannel);
    takeUndo(channels);
    const long notes = clampLong(MelodyNotes, 0, NumNotes);
    SelStart = 0;
    SelEnd = static_cast<int>(notes);
    CopySelectedArea();
    ClipSpan = static_cast<int16_t>(notes);
    const StepArrays song = StepArrays::song();
    const StepArrays clip = StepArrays::clip();
    forEach(channels, [&](int c) {
        song.copySteps(c, 0, clip, c, 0, notes + 1, StepArrays::NoteAndInstrument);
        clip.strikeHeldNote(c, 0);
        ClipCaptured.set(static_cast<size_t>(c));
    });
    SelStart = SelEnd = -1;
    CopyCycle(channels, StepArrays::NoteAndInstrument);
    EditMode = EditTool::Draw;
    view().DrawNoteArray();
    view().DrawBeatArray();
    PlayPosition = 0;
}

} // namespace melvora
