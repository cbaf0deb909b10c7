// The walk over the lead channel's steps (rests, notes, bar lines, line
// breaks), the bar lines and the layout index of bar positions.
//
// The walk is a state machine over a read-only view of the song. Every stage
// either moves the step on or hands over to a stage that does, and the whole
// walk runs on a step budget, so no song (however odd its cells, its measure
// or its spacing) can keep it going.
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/songstate.h"

#include <QRect>
#include <algorithm>
#include <climits>
#include <cmath>

namespace melvora {

int ScoreEngine::cell(int channel, long step) const
{
    if (step < 0 || step > NumNotes) return -1;
    return NoteArray.get(channel, step);
}

// ------------------------------------------------------------ system helpers

void ScoreEngine::alignToLead(int32_t step)
{
    const auto it = leadOnsetX_.find(step);
    if (it != leadOnsetX_.end() && it->second > ColumnX) ColumnX = it->second;
}

std::optional<int32_t> ScoreEngine::leadStepX(int32_t step) const
{
    const auto next = leadOnsetX_.lower_bound(step);
    if (next != leadOnsetX_.end() && next->first == step) return next->second;
    if (next == leadOnsetX_.begin() || next == leadOnsetX_.end()) return std::nullopt;
    const auto prev = std::prev(next);
    const double f = double(step - prev->first) / double(next->first - prev->first);
    return static_cast<int32_t>(roundHalfEven(prev->second + f * (next->second - prev->second)));
}

int ScoreEngine::measureWidthEstimate(int32_t from, bool proportional) const
{
    const int npm = NotesPerMeasure;
    if (npm < 1) return 0;
    const double MW = MeasureWidth;
    // What one note or rest of `len` steps moves the column on, as the
    // painters and the spacing do it, a little more rather than less.
    auto spacing = [&](int len) { return proportional ? MW / npm * len : 0.1 * MW + 0.5 * MW * len / 4.0; };
    // A note's spacing counts its whole length (up to a measure) also when
    // only part of it falls in the measure; a note of several tied pieces
    // may need a little more room for them.
    const double whole = wholeSteps();
    auto noteAdvance = [&](int len, int fullLen) {
        const size_t pieces = splitIntoValues(len, whole).size();
        return 5 + 4.0 * len + 7 + spacing(std::min(fullLen, npm)) + 12.0 * (pieces > 1 ? pieces - 1 : 0);
    };
    // A rest's symmetrical spacing counts from the start of the note before it.
    auto restAdvance = [&](int len, int noteBefore) {
        return 14 + (2 * len >= npm ? 0.25 * MW : 0) + (proportional ? MW / npm * len : 4.0 + len + noteBefore);
    };

    std::vector<int> channels;
    if (planInForce_) {
        for (const PlannedStaff& st : Plan.staves)
            if (st.channel >= 0) channels.push_back(st.channel);
    } else {
        channels.push_back(ActiveChannel);
    }
    const int32_t to = from + npm;
    double widest = 0;
    for (int ch : channels) {
        double w = 0;
        int noteBefore = 0;
        for (int32_t s = from; s < to;) {
            const int v = cell(ch, s);
            int32_t e = s + 1;
            if (v < 0) {
                while (e < to && cell(ch, e) < 0) ++e;
                w += restAdvance(e - s, noteBefore);
                noteBefore = 0;
            } else {
                while (e < to && cell(ch, e) >= 1000) ++e;
                int full = e;
                while (full < to + npm && cell(ch, full) >= 1000) ++full;
                w += noteAdvance(e - s, full - s);
                noteBefore = e - s;
            }
            s = e;
        }
        widest = std::max(widest, w);
    }
    // The bar stands 10 px right of the widest staff, the next measure 20.
    return static_cast<int>(std::ceil(widest)) + 20;
}

int ScoreEngine::busierStavesRoom(int32_t from, int32_t to) const
{
    if (!planInForce_ || to <= from) return 0;
    // A hit or note with the rest after it needs about this much.
    constexpr int MarkRoom = 26;
    int most = 0;
    for (const PlannedStaff& st : Plan.staves) {
        if (st.channel < 0 || st.channel == ActiveChannel) continue;
        int marks = 0;
        for (int32_t s = from; s < to; ++s) {
            const int v = cell(st.channel, s);
            const bool noteStart = v >= 0 && v < 1000;
            const bool restStart = v < 0 && (s == from || cell(st.channel, s - 1) >= 0);
            if (noteStart || restStart) ++marks;
        }
        most = std::max(most, marks);
    }
    return most * MarkRoom;
}

void ScoreEngine::barSpan(int& y1, int& y2, int top, int bottom) const
{
    y1 = top;
    y2 = bottom;
    if (!planInForce_ || Plan.staves.empty()) return;
    if (Plan.staves.front().kind == StaffKind::Percussion) y1 -= 8;
    if (Plan.staves.back().kind == StaffKind::Percussion) y2 += 8;
}

namespace {

// How far right of its top-left corner a glyph's ink reaches.
int glyphInkRight(GlyphId g)
{
    switch (g) {
    case GlyphId::Note8Up: case GlyphId::Note16Up: return 26;
    case GlyphId::Note2Up: case GlyphId::Note4Up: return 19;
    case GlyphId::Note2Dn: case GlyphId::Note4Dn: case GlyphId::Note8Dn: case GlyphId::Note16Dn: return 21;
    case GlyphId::Pause4: case GlyphId::Pause8: case GlyphId::Pause16: return 21;
    default: return glyphSize(g).width();
    }
}

} // namespace

int ScoreEngine::inkRightSince(const NotationPage* page, size_t from, int none)
{
    if (!page) return none;
    int right = none;
    const auto& ops = page->ops();
    for (size_t i = from; i < ops.size(); ++i) {
        const NotationOp& op = ops[i];
        if (const auto* g = std::get_if<GlyphOp>(&op)) right = std::max(right, g->x + glyphInkRight(g->glyph));
        else if (const auto* l = std::get_if<LineOp>(&op)) right = std::max(right, std::max(l->x1, l->x2) + l->width / 2 + 1);
        else if (const auto* e = std::get_if<EllipseOp>(&op)) right = std::max(right, e->cx + static_cast<int>(e->rx) + 1);
        else if (const auto* d = std::get_if<DotOp>(&op)) right = std::max(right, d->cx + static_cast<int>(d->radius) + 1);
        // Ties end at heads (or leave the line's last one): they set no limit.
    }
    return right;
}

namespace {

// A conservative box around the ink of a mark, for keeping bar numbers clear.
std::optional<QRect> inkBox(const NotationOp& op)
{
    if (const auto* g = std::get_if<GlyphOp>(&op)) {
        switch (g->glyph) {
        case GlyphId::Sharp: case GlyphId::Flat: case GlyphId::Natural:
            return QRect(g->x + 11, g->y + 5, 10, 22);
        case GlyphId::TrebleClef: case GlyphId::BassClef:
            return QRect(QPoint(g->x, g->y), glyphSize(g->glyph));
        default:
            return QRect(g->x + 7, g->y, 21, 32);
        }
    }
    if (const auto* e = std::get_if<EllipseOp>(&op))
        return QRect(e->cx - int(e->rx) - 1, e->cy - int(e->ry) - 1, 2 * int(e->rx) + 3, 2 * int(e->ry) + 3);
    if (const auto* l = std::get_if<LineOp>(&op)) {
        // Ledger lines and beams; bar and staff lines are what the number stands by.
        if (l->y1 != l->y2 || std::abs(l->x2 - l->x1) > 40) return std::nullopt;
        return QRect(std::min(l->x1, l->x2), l->y1 - l->width, std::abs(l->x2 - l->x1) + 1, 2 * l->width + 1);
    }
    if (const auto* t = std::get_if<TieOp>(&op)) return QRect(t->x1, t->y - 6, t->x2 - t->x1 + 1, 13);
    return std::nullopt;
}

} // namespace

void ScoreEngine::printBarNumber(int x, int systemTop, double number)
{
    NotationPage* page = sheet();
    if (!page) return;
    // Above the system at the bar, raised until no head, sign, ledger line
    // or tie of the page is in its way.
    const QString text = printedNumber(number);
    const int h = NotationPage::textLineHeight(page->Font);
    const int w = static_cast<int>(std::ceil(page->Font.size * 96.0 / 72.0 * 0.6 * text.size()));
    QRect box(x - w / 2, systemTop - h - 2, w, h);
    const auto& ops = page->ops();
    for (int tries = 0; tries < 12; ++tries) {
        bool clear = true;
        for (const NotationOp& op : ops)
            if (const auto ink = inkBox(op); ink && ink->intersects(box)) {
                clear = false;
                box.moveBottom(std::min(box.bottom() - 4, ink->top() - 2));
                break;
            }
        if (clear) break;
    }
    page->CurrentX = box.left();
    page->CurrentY = box.top();
    page->PrintNumber(number);
}

int ScoreEngine::barX(int x, int pageWidth, int inset) const
{
    if (pageWidth <= 0) return x;
    return std::min(x, pageWidth - inset);
}

// ------------------------------------------------------------ bar lines

void ScoreEngine::DrawBarLine()
{
    NotationPage* page = sheet();
    const ScoreSettings s = port_.settings();
    const int npm = NotesPerMeasure;
    store16(BarLineY2, double(BarLineY1) + StaffRef4);
    ++BarStaffCount;
    if (ColumnX > BarLineX) BarLineX = ColumnX;
    if (BarStaffCount >= LayoutStaffCount) {
        BarStaffCount = 0;
        const double barNumber = npm != 0 ? roundHalfEven(double(BarBase - NoteStepsLeft) / npm) : 0;
        const int pageW = page ? page->width() : 0;
        int y1 = BarLineY1, y2 = BarLineY2;
        barSpan(y1, y2, BarLineY1, BarLineY2);
        auto barLine = [&](int x) {
            if (page) page->Line(x, y1, x, y2);
        };
        if (BarBase - NoteStepsLeft <= SongLength - npm) {
            barLine(barX(BarLineX + 10, pageW));
            store16(LayoutFound, double(BarLineX) + 10);
            if (s.numberBars) printBarNumber(barX(BarLineX + 10, pageW), y1, barNumber);
        } else if (BarBase > SongLength - 2 && !s.repeatSigns) {
            barLine(barX(BarLineX + 35, pageW, 5));
            barLine(barX(BarLineX + 38, pageW, 2));
            if (s.numberBars) printBarNumber(barX(BarLineX + 38, pageW, 2), y1, barNumber);
        }
        BarStaffCount = 0;
        store32(ColumnX, double(BarLineX) + 20);
        BarLineX = 0;
    }
    const int W = page ? page->width() : 0;
    if (W == 0) return;
    const double SB = MeasureWidth;
    const double st = npm != 0 ? SB / npm : SB;
    auto LC = [&](int k) -> int { return layoutCol(k, LayoutLine).value_or(0); };
    auto pushOff = [&] {
        NewLineFlag = vbTrue;
        ColumnX = W + 500;
    };
    auto breakLine = [&] {
        store32(ColumnX, W + 3 * SB);
        ++LayoutLine;
        growLayoutCols(LayoutLine);
        NewLineFlag = vbTrue;
    };

    if (writtenStaff() != leadStaffIndex()) {
        // Alignment of a further staff to the positions the first staff recorded.
        bool toSecond = false;
        for (int k = 1; k <= 10 && !toSecond; ++k) {
            int v = LC(k);
            if (v == 0) {
                v = k > 1 ? LC(k - 1) : 0;
                store16(LayoutFrom, v);
                if (LayoutFrom + SB > W - SB) return pushOff();
            } else if (v > ColumnX && v + SB < W - SB) {
                return;
            }
            if (ColumnX <= v) {
                store16(LayoutFrom, v);
                if (v + SB > W - SB) return pushOff();
                toSecond = true;
            } else if (LayoutFrom == v) {
                toSecond = true;
            }
        }
        if (!toSecond) return;
        for (int k = 1; k <= 10; ++k) {
            const int v = LC(k);
            if (v == 0) return;
            if (k == 10) {
                store32(ColumnX, v + st);
                return;
            }
            const int n = LC(k + 1);
            if (ColumnX + st < n && ColumnX > v) {
                store32(ColumnX, v + st);
                return;
            }
            if (ColumnX + st >= W || ColumnX <= n) {
                if (ColumnX > W) return breakLine();
                continue;
            }
            if (n <= 0) continue;
            for (int j = k + 1; j <= 10; ++j) {
                const int u = LC(j);
                if (u == 0) return;
                if (u > 0) {
                    const int p = LC(j - 1);
                    if (j > 2) {
                        store16(LayoutFrom, LC(j - 2));
                        store16(LayoutFound, p);
                    }
                    if (ColumnX > p) return;
                    store32(ColumnX, p + st);
                    if (LayoutFound + SB > W - SB) return breakLine();
                }
            }
            return;
        }
        return;
    }

    // Recording: the first staff notes where its bars stand.
    if (MeasureStep > 0) {
        int k = 1;
        while (k <= 10 && LC(k) >= 1) ++k;
        if (k <= 10) {
            int16_t v = 0;
            if (store16(v, ColumnX + 0.2 * SB) && setLayoutCol(k, LayoutLine, v)) {
                LayoutFrom = LayoutFound;
                LayoutFound = v;
                if (LayoutFrom > LayoutFound) LayoutFrom = 0;
            }
        } else {
            LayoutFrom = LayoutFound;
        }
    }
    if (LayoutFound + SB > W - SB) NewLineFlag = vbTrue;
    if (ColumnX + SB >= W - SB) NewLineFlag = vbTrue;
}

void ScoreEngine::FindLayoutColumn()
{
    for (int k = 1; k <= 10; ++k) {
        const int v = layoutCol(k, LayoutLine).value_or(0);
        if (v == 0) {
            LayoutFound = 0;
            return;
        }
        if (v > LayoutFrom) {
            LayoutFound = static_cast<int16_t>(v);
            return;
        }
    }
    if (auto v = layoutCol(10, LayoutLine)) LayoutFound = *v;
}

// ------------------------------------------------------------ the walk

ScoreEngine::WalkEnd ScoreEngine::walkColumns()
{
    const ScoreSettings s = port_.settings();
    NotationPage* page = sheet();
    const int W = page ? page->width() : 0;
    const int H = page ? page->height() : 0;
    const int npm = NotesPerMeasure;
    const double MW = MeasureWidth;
    const int channel = ActiveChannel;
    const int drums = std::clamp(static_cast<int>(Val(s.drumCount)), 0, 5);
    // The lead's staff decides where its notes stand: on a bass staff a
    // pitch stands twelve staff steps higher than on a treble staff; on a
    // percussion staff every note stands on the line.
    const StaffKind leadKind = writtenKind();
    const bool percussionLead = leadKind == StaffKind::Percussion;
    const int leadStaff = WriteStaff;

    float RestLength = 0;
    int NoteRow = 0;
    int32_t StartTime = 0;
    int16_t StepY = 0, NoteY = 0;
    int lineCounter = 1;
    int c = -1;                 // the cell being walked
    int32_t lineStartX = 0;     // where the notes of the current line begin
    int32_t measureChecked = INT_MIN;   // the last measure whose width was weighed
    // How far right the lead's marks on the current line reach: the next
    // note or rest keeps clear of them.
    constexpr int NoMarks = INT_MIN / 2;
    int markRight = NoMarks;
    auto opCount = [&] { return page ? page->ops().size() : size_t(0); };
    leadOnsetX_.clear();
    partialFrom_ = -1;
    columnMeasureStep_ = 0;

    // The step budget: every stage visit costs one; a song range of n steps
    // needs a few visits per step and per line.
    const long range = std::max<long>(0, long(SongLength) - BeatCount) + npm;
    long budget = 64 * range + 4096;
    // No-progress guard: the same step read again with no fewer steps left.
    int32_t lastRead = INT_MIN;
    int lastLeft = INT_MAX;

    // A note painted at a column reaches this far right of it.
    constexpr int NoteRoom = 24;
    auto nearest = [](double v) { return static_cast<int32_t>(roundHalfEven(v)); };
    // A step's time in twelfths, held within 32 bits however far the step lies.
    auto twelfths = [](int32_t step) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t(step) * 12, INT32_MIN, INT32_MAX));
    };
    auto heldLength = [&](int32_t from) {
        int32_t e = from;
        do ++e;
        while (cell(channel, e) >= 1000 && e <= SongLength);
        return e - from;
    };
    auto stopAt = [&](WalkEnd how) {
        stoppedAt_.stepsLeft = NoteStepsLeft > 0 ? NoteStepsLeft : int16_t(0);
        stoppedAt_.readStep = stoppedAt_.stepsLeft > 0 ? BeatCount : BeatCount + 1;
        stoppedAt_.measureStart = stoppedAt_.stepsLeft > 0 ? BarBase - stoppedAt_.stepsLeft : stoppedAt_.readStep;
        return how;
    };

    // The lead staff's place, kept while the further staves of the system
    // write the same measure.
    struct Lead {
        int channel;
        int32_t beatCount, barBase;
        int16_t stepsLeft, measureStep;
    };
    auto keepLead = [&] {
        return Lead{ActiveChannel, BeatCount, BarBase, NoteStepsLeft, MeasureStep};
    };
    // The staves of the system other than the lead's, in order; a staff the
    // plan leaves empty is passed over (it only takes part in the bar).
    auto otherStaves = [&] {
        std::vector<int> ks;
        const int n = std::min<int>(LayoutStaffCount, 5);
        for (int k = 1; k <= n; ++k)
            if (k != leadStaffIndex()) ks.push_back(k);
        return ks;
    };
    auto furtherStaff = [&](int k) {
        MeasureStep = 0;
        NoteStepsLeft = 0;
        WriteStaff = k;
        ReadChosenStaffOffset();
        const int ch = Plan.channelOf(k);
        if (ch < 0) return;
        ActiveChannel = ch;
        int16_t y = 0;
        store16(y, double(StaffTopY) + 32 + StaffRef3);
        RenderColumn(ActiveChannel, MeasureStartStep, MeasureEndStep, y);
        // The staff's own group ends with its measure.
        closeHeldGroup(0);
        if (HeldNoteCount > 0) flushHeldNotesAbsorbed();
    };
    // Every staff has reached the bar: it is drawn through the system where
    // the lead's measure ends.
    // The further staves of a measure the lead broke over two lines go on
    // from the break.
    auto takeUpBrokenMeasure = [&] {
        columnMeasureStep_ = 0;
        if (partialFrom_ > MeasureStartStep && partialFrom_ < MeasureEndStep) {
            columnMeasureStep_ = static_cast<int16_t>(partialFrom_ - MeasureStartStep);
            MeasureStartStep = partialFrom_;
        }
    };
    auto closeSystemBar = [&](const Lead& lead) {
        partialFrom_ = -1;
        columnMeasureStep_ = 0;
        BarStaffCount = LayoutStaffCount;
        leadOnsetX_.clear();
        BarBase = lead.barBase;
        NoteStepsLeft = lead.stepsLeft;
        DrawBarLine();
        MeasureStartStep = MeasureEndStep;
    };
    auto backToLead = [&](const Lead& lead) {
        ActiveChannel = lead.channel;
        BeatCount = lead.beatCount;
        BarBase = lead.barBase;
        NoteStepsLeft = lead.stepsLeft;
        MeasureStep = lead.measureStep;
        WriteStaff = leadStaffIndex();
        ReadChosenStaffOffset();
    };

    enum class St {
        Entry, SystemStart, Step, RestRun, BarAfterRest, Note, BarAfterNote, AfterNote, AfterNoteLine,
        LineCheck, NewLine, WalkEnd, EndOfSong
    };
    St st = St::Entry;
    for (;;) {
        if (--budget < 0) {
            trace(QStringLiteral("Walk stopped at step %1: step budget spent").arg(BeatCount));
            return WalkEnd::BudgetSpent;
        }
        switch (st) {
        case St::Entry: {
            const bool chosen = channel >= 0 && channel < 12 && s.channelChecked[static_cast<size_t>(channel)];
            if (!chosen || channel >= SongChannels || ChannelInUse[static_cast<size_t>(channel)] != vbTrue
                || ChannelActive[static_cast<size_t>(channel)] != vbTrue) {
                if (page) page->DrawWidth = 1;
                flushHeldNotesAbsorbed();
                return WalkEnd::NothingWalked;
            }
            int32_t readStep = BarBase;
            if (resume_) {
                readStep = resume_->readStep;
                NoteStepsLeft = resume_->stepsLeft;
            } else if (NoteStepsLeft == 0 && cell(channel, readStep) >= 1000) {
                // The range begins inside a held note: its rest is written here.
                store16(NoteStepsLeft, heldLength(readStep));
            }
            BeatCount = NoteStepsLeft > 0 ? readStep : readStep - 1;
            // Rest spacing counts from the last note met; before any note,
            // from where the walk begins.
            StartTime = twelfths(readStep);
            st = St::SystemStart;
            break;
        }

        case St::SystemStart:
            BarLineY1 = StaffTopY;
            if (StaffTopY + StaffRef4 > H - StaffRef4 && BeatCount < SongLength) return stopAt(WalkEnd::PageFull);
            if (LayoutFrom == 0) store16(LayoutFrom, LineIndentX + 0.2 * MW);
            NewLineFlag = vbFalse;
            if (BeatCount > -1) ColumnX = nearest(LineIndentX + 0.2 * MW);
            lineStartX = ColumnX;
            markRight = NoMarks;
            // A measure broken off by the line break goes on at the new line's start.
            if (MeasureStep > 0 && MeasureStep < npm) MeasureStartX = static_cast<int16_t>(std::clamp(ColumnX, -32768, 32767));
            st = St::Step;
            break;

        case St::Step:
            if (NoteStepsLeft != 0) {
                // A remainder is placed from the same step; read again with no
                // fewer steps left, it can never be placed and is let go.
                if (BeatCount == lastRead && NoteStepsLeft >= lastLeft) NoteStepsLeft = 0;
            }
            if (NoteStepsLeft == 0) ++BeatCount;
            lastLeft = (BeatCount == lastRead) ? std::min<int>(lastLeft, NoteStepsLeft > 0 ? NoteStepsLeft : INT_MAX)
                                               : (NoteStepsLeft > 0 ? NoteStepsLeft : INT_MAX);
            lastRead = BeatCount;
            PlaceArg = 12 * BeatCount;
            c = cell(channel, BeatCount);
            if (c < 0) NoteStepsLeft = 0;       // the tied note is over: nothing of it remains
            if (MeasureStep % npm == 0 && MeasureStep >= npm && BeatCount > 0) {
                // A group still held at the bar is painted, never dropped.
                if (HeldNoteCount > 0) flushHeldNotesAbsorbed();
                HeldNoteCount = 0;
                MeasureStep = 0;
                if (ColumnX > 0.9 * W) {
                    if (NoteStepsLeft == 0) --BeatCount;    // the new line reads this step
                    lastRead = INT_MIN;                     // and a tied rest is read again there
                    st = St::NewLine;
                    break;
                }
            }
            if (MeasureStep == 0 && W > 0 && ColumnX > lineStartX && BeatCount <= SongLength) {
                // A measure that would run past the page's edge begins the next line.
                const int32_t from = (BeatCount + (NoteStepsLeft > 0 ? 1 : 0)) / npm * npm;
                if (from != measureChecked) {
                    measureChecked = from;
                    if (ColumnX + measureWidthEstimate(from, s.proportionalSpacing) > W - 6) {
                        if (NoteStepsLeft == 0) --BeatCount;
                        lastRead = INT_MIN;     // a tied rest is placed on the new line
                        st = St::NewLine;
                        break;
                    }
                }
            }
            st = c == -1 ? St::RestRun : c >= 0 ? St::Note : St::LineCheck;
            break;

        case St::RestRun: {
            const int32_t restStep = BeatCount;
            if (BeatCount <= SongLength) {
                // The run ends at the bar line.
                const int room = std::max(1, npm - MeasureStep);
                do {
                    ++BeatCount;
                    RestLength += 1;
                    PlaceArg = 12 * BeatCount;
                    c = cell(channel, BeatCount);
                } while (RestLength < room && c < 0 && BeatCount < SongLength);
            }
            if (BeatCount > SongLength) {
                RestLength = 0;
                st = St::LineCheck;
                break;
            }
            if (MeasureStep == 0) MeasureStartX = static_cast<int16_t>(std::clamp(ColumnX, -32768, 32767));
            if (RestLength == 0) {
                st = St::LineCheck;
                break;
            }
            trace(QStringLiteral("Pause: ") + joinedNumber(RestLength));
            if (ColumnX + MW > 0.9 * W) NewLineFlag = vbTrue;
            // A rest ends the held group: beamed when it can be (before the
            // rest is drawn), the rest of it flagged by the flush below.
            closeHeldGroup(NoteY);
            // A rest's ink begins 9 px right of its column.
            if (ColumnX < markRight - 7) ColumnX = markRight - 7;
            leadOnsetX_[restStep] = ColumnX;
            const size_t restMark = opCount();
            if (percussionLead) {
                if (BarBase <= SongLength)
                    drawRestsAbsorbed(static_cast<int16_t>(nearest(RestLength)), ColumnX,
                                      percussionRestY(percussionLineY(leadStaff)));
            } else if (BarBase <= SongLength) {
                drawRestsAbsorbed(static_cast<int16_t>(nearest(RestLength)), ColumnX, static_cast<int16_t>(ChosenStaffOffset + StaffRef2));
            }
            markRight = inkRightSince(page, restMark, markRight);
            if (s.proportionalSpacing) store32(ColumnX, ColumnX + MW / npm * RestLength);
            else store32(ColumnX, ColumnX + double(PlaceArg - StartTime) / 12);
            if (LayoutStaffCount > 1) {
                const int need = busierStavesRoom(restStep, BeatCount);
                if (ColumnX + 5 < leadOnsetX_[restStep] + need) ColumnX = leadOnsetX_[restStep] + need - 5;
            }
            store16(MeasureStep, MeasureStep + double(RestLength));
            RestLength = 0;
            flushHeldNotesAbsorbed();
            HeldNoteCount = 0;
            BarBase = BeatCount;
            --BeatCount;
            st = MeasureStep >= npm ? St::BarAfterRest : St::LineCheck;
            break;
        }

        case St::BarAfterRest: {
            const int32_t saved = BeatCount;
            if (markRight > NoMarks && ColumnX < markRight - 4) ColumnX = markRight - 4;
            // Where the lead's measure ends: the further staves place their
            // last steps between its last column and this one.
            leadOnsetX_.emplace(BarBase, ColumnX);
            DrawBarLine();
            BeatCount = BarBase - 1;
            if (LayoutStaffCount > 1) {
                const Lead lead = keepLead();
                for (int k : otherStaves()) {
                    MeasureStartStep = lead.barBase - npm;
                    MeasureEndStep = MeasureStartStep + npm;
                    ColumnX = nearest(LayoutFrom + 0.2 * MW);
                    takeUpBrokenMeasure();
                    furtherStaff(k);
                    // The bar stands right of what every staff wrote.
                    if (ColumnX > BarLineX) BarLineX = ColumnX;
                }
                closeSystemBar(lead);
                backToLead(lead);
            }
            MeasureStep = 0;
            BeatCount = saved;
            if (BeatCount + 1 < SongLength) {
                if (ColumnX + MW > 0.9 * W) NewLineFlag = vbTrue;
                MeasureStep = 0;
            }
            st = St::LineCheck;
            break;
        }

        case St::Note: {
            NoteRow = c % 1000;
            BarBase = BeatCount;
            do ++BarBase;
            while (cell(channel, BarBase) >= 1000 && BarBase <= SongLength);
            StartTime = twelfths(BeatCount);
            GetNoteName(c);
            PitchToStaffStep(static_cast<int16_t>(NoteRow), StepY);
            StepY = static_cast<int16_t>(StepY + StaffRef2);
            PlaceArg = 12 * BarBase;
            if (c >= 1000 && NoteStepsLeft <= 0) {
                st = St::AfterNoteLine;        // placed when its first step was walked
                break;
            }
            if (ColumnX + MW > 0.9 * W && (MeasureStep == 0 || MeasureStep == npm)) NewLineFlag = vbTrue;
            NoteY = StepY;
            if (leadKind == StaffKind::Bass) NoteY = static_cast<int16_t>(StepY - 48);
            if (NoteName.endsWith(QLatin1Char('b'))) NoteY = static_cast<int16_t>(NoteY - 4);
            trace(QStringLiteral("Beat: ") + QString::number(BeatCount));
            bool placed = false;
            if (BarBase <= SongLength) {
                if (MeasureStep == 0) MeasureStartX = static_cast<int16_t>(std::clamp(ColumnX, -32768, 32767));
                if (!percussionLead) keepClearOf(markRight);
                else if (ColumnX + 5 < markRight + 7) ColumnX = markRight + 2;
                ColumnX += 5;
                leadOnsetX_[BeatCount] = ColumnX;
                const size_t noteMark = opCount();
                const int16_t stepBefore = MeasureStep;
                const int16_t leftBefore = NoteStepsLeft;
                if (percussionLead) {
                    // The line's y moves with the system the walk is on.
                    placePercussionNote(PlaceArg, StartTime, percussionLineY(leadStaff), NoteStepsLeft > 0);
                } else if (s.joinNotes) {
                    PlaceNote(PlaceArg, StartTime, NoteY);
                } else {
                    PlaceNoteTraced(PlaceArg, StartTime, NoteY);
                }
                placed = true;
                markRight = inkRightSince(page, noteMark, markRight);
                if (MeasureStep == stepBefore && NoteStepsLeft == leftBefore && NoteStepsLeft > 0) {
                    // Nothing of the note fitted: the measure is filled with it
                    // and the rest goes on after the bar, or is let go when
                    // not even an empty measure takes it.
                    if (MeasureStep > 0 && MeasureStep < npm) {
                        const int fill = npm - MeasureStep;
                        NoteStepsLeft = static_cast<int16_t>(std::max(0, NoteStepsLeft - fill));
                        MeasureStep = static_cast<int16_t>(npm);
                    } else {
                        store16(MeasureStep, std::min(npm, MeasureStep + NoteStepsLeft));
                        NoteStepsLeft = 0;
                    }
                }
            }
            if (placed) {
                if (LastMeasureStep == 0) LastMeasureStep = 1;
                if (LastMeasureStep == npm) LastMeasureStep = 0;
                if (LastMeasureStep > MeasureStep) LastMeasureStep = static_cast<int16_t>(MeasureStep - 1);
                if (LastMeasureStep == MeasureStep) LastMeasureStep = static_cast<int16_t>(MeasureStep - 1);
                if (LastMeasureStep < 0) LastMeasureStep = 0;
                ColumnX += 4 * (MeasureStep - LastMeasureStep);
            }
            const double d = double(PlaceArg - StartTime) / 12;
            if (percussionLead && c >= 1000) {
                // The rest of a drum note held over the bar is not painted:
                // it takes no more than a little room.
                store32(ColumnX, ColumnX + 10);
            } else if (s.proportionalSpacing) {
                if (d > npm) store32(ColumnX, ColumnX + MW);
                else if (NoteStepsLeft == 0) store32(ColumnX, ColumnX + MW / npm * d);
            } else {
                // A note held over several measures takes the room of one
                // measure here; its rest takes its own room after the bar.
                store32(ColumnX, ColumnX + 0.1 * MW + 0.5 * MW * std::min<double>(d, npm) / 4);
            }
            if (placed && LayoutStaffCount > 1) {
                // Room for what the other staves hold under this note.
                const int32_t measureEnd = (StartTime / 12 / npm + 1) * npm;
                const auto at = leadOnsetX_.find(StartTime / 12);
                if (at != leadOnsetX_.end()) {
                    const int need = busierStavesRoom(StartTime / 12, std::min<int32_t>(BarBase, measureEnd));
                    if (ColumnX + 5 < at->second + need) ColumnX = at->second + need - 5;
                }
            }
            LastMeasureStep = MeasureStep;
            st = MeasureStep >= npm ? St::BarAfterNote : St::AfterNote;
            break;
        }

        case St::BarAfterNote: {
            // The group held at the bar closes on what it holds now.
            const size_t closeMark = opCount();
            closeHeldGroup(NoteY);
            if (HeldNoteCount > 0) flushHeldNotesAbsorbed();
            // The bar (10 px right of the column) stands clear of the
            // measure's last head, its flag and its dot.
            markRight = inkRightSince(page, closeMark, markRight);
            if (markRight > NoMarks && ColumnX < markRight - 4) ColumnX = markRight - 4;
            leadOnsetX_.emplace(BarBase - NoteStepsLeft, ColumnX);
            DrawBarLine();
            BeatCount = BarBase - 1 - NoteStepsLeft;
            if (LayoutStaffCount > 1) {
                const Lead lead = keepLead();
                for (int k : otherStaves()) {
                    ++BarStaffCount;
                    // The measure the lead staff has just closed.
                    MeasureEndStep = lead.barBase - lead.stepsLeft;
                    MeasureStartStep = MeasureEndStep - npm;
                    ColumnX = MeasureStartX;
                    takeUpBrokenMeasure();
                    furtherStaff(k);
                    if (ColumnX > BarLineX) BarLineX = ColumnX;
                }
                closeSystemBar(lead);
                ColumnX = nearest(LayoutFound + 0.2 * MW);
                backToLead(lead);
            }
            MeasureStep = 0;
            st = St::AfterNote;
            break;
        }

        case St::AfterNote:
            if (BarBase > SongLength) {
                st = St::EndOfSong;
                break;
            }
            if (NoteStepsLeft < 0) NoteStepsLeft = 0;
            st = St::AfterNoteLine;
            break;

        case St::AfterNoteLine:
            st = ((MeasureStep == 0 || MeasureStep >= npm) && NewLineFlag == vbTrue) ? St::NewLine : St::LineCheck;
            break;

        case St::LineCheck:
            if (ColumnX + MW > 0.9 * W && (MeasureStep == 0 || MeasureStep >= npm)) NewLineFlag = vbTrue;
            if (NewLineFlag == vbTrue && (MeasureStep >= npm || MeasureStep == 0)) st = St::NewLine;
            // A column that has left the page (a measure wider than the
            // line, or a bar pushed off) goes on at the start of the next line.
            else if (W > 0 && ColumnX > W - NoteRoom) st = St::NewLine;
            else st = BeatCount <= SongLength ? St::Step : St::WalkEnd;
            break;

        case St::NewLine: {
            if (HeldNoteCount > 0) {
                closeHeldGroup(NoteY);
                if (HeldNoteCount > 0) flushHeldNotesAbsorbed();
                HeldPos1 = HeldPos2 = HeldPos3 = 0;
                HeldNoteCount = 0;
            }
            NewLineFlag = vbFalse;
            if (LayoutStaffCount > 1 && MeasureStep > 0 && MeasureStep < npm && writtenStaff() == leadStaffIndex()) {
                // The lead breaks the line inside a measure: the further
                // staves write the same steps of it on this line first.
                const Lead lead = keepLead();
                const int32_t breakStep = MeasureStartStep + MeasureStep;
                const int32_t start = MeasureStartStep, end = MeasureEndStep;
                for (int k : otherStaves()) {
                    MeasureStartStep = start;
                    MeasureEndStep = breakStep;
                    ColumnX = MeasureStartX;
                    columnMeasureStep_ = 0;
                    furtherStaff(k);
                }
                MeasureStartStep = start;
                MeasureEndStep = end;
                partialFrom_ = breakStep;
                columnMeasureStep_ = 0;
                backToLead(lead);
            }
            leadOnsetX_.clear();
            const int staves = ScoreStaffCount + BassStaffCount + static_cast<int>(Val(s.drumCount));
            if (BarBase >= SongLength && NoteStepsLeft <= 0) {
                if (staves < 2) {
                    if (Val(s.measureWidth) > ColumnX) ColumnX = nearest(Val(s.measureWidth));
                    if (writtenStaff() == leadStaffIndex()) {
                        FindLayoutColumn();
                        if (LayoutFrom > ColumnX) {
                            int y1 = 0, y2 = 0;
                            barSpan(y1, y2, StaffTopY, StaffTopY + StaffRef4);
                            const int x = barX(LayoutFrom, W, 5);
                            line(x, y1, x, y2);
                            line(x + 3, y1, x + 3, y2);
                        }
                    }
                    if (page) page->DrawWidth = 1;
                    MeasureStep = 0;
                    return WalkEnd::Finished;
                }
                if (BarBase > SongLength) return WalkEnd::Finished;
            }
            if (page) page->DrawWidth = 1;
            ReadChosenStaffOffset();
            const int fiveLine = std::clamp(static_cast<int>(roundHalfEven(Val(s.trebleCount))), 0, 5)
                + std::clamp(static_cast<int>(roundHalfEven(Val(s.bassCount))), 0, 5);
            for (int k = 0; k < fiveLine; ++k)
                store16(StaffTopY, double(StaffTopY) + 32 + StaffRef3);
            for (int k = 1; k <= drums; ++k) {
                store16(StaffTopY, double(StaffTopY) + StaffRef3);
                if (k < static_cast<int>(ScoreOptChecked.size()) && ScoreOptChecked[static_cast<size_t>(k)] != vbFalse)
                    store16(ScoreOptValues[static_cast<size_t>(k)], double(ScoreOptValues[static_cast<size_t>(k)]) + StaffRef3 + StaffRef4);
            }
            if (writtenStaff() == leadStaffIndex()) store16(StaffRef1, double(StaffTopY) - StaffRef2 - 40);
            else StaffRef1 = StaffTopY;
            // A note tied over the line break keeps its rest: the new line
            // starts with it. Otherwise the line starts at the bar.
            if (MeasureStep == 0 && NoteStepsLeft <= 0) {
                if (BeatCount != BarBase) BeatCount = BarBase - 1;
                NoteStepsLeft = 0;
            }
            // The next system must fit above the page's bottom edge.
            if (StaffTopY + StaffRef4 > H) return stopAt(WalkEnd::PageFull);
            ChosenStaffOffset = StaffRef1;
            if (BeatCount >= SongLength && NoteStepsLeft <= 0) return WalkEnd::Finished;
            ++lineCounter;
            trace(QStringLiteral("Line ") + QString::number(lineCounter));
            if (BarBase < SongLength) {
                ++LayoutLine;
                growLayoutCols(LayoutLine);
            }
            st = St::SystemStart;
            break;
        }

        case St::WalkEnd:
            if (page) page->DrawWidth = 1;
            closeHeldGroup(NoteY);
            flushHeldNotesAbsorbed();
            if (LayoutStaffCount > 1 && MeasureStep > 0 && MeasureStep < npm && MeasureStartStep < SongLength
                && writtenStaff() == leadStaffIndex()) {
                // The song ends before the lead's last measure is full: the
                // further staves write that measure too, and the bar closes it.
                const Lead lead = keepLead();
                for (int k : otherStaves()) {
                    MeasureEndStep = MeasureStartStep + npm;
                    const int32_t start = MeasureStartStep;
                    ColumnX = MeasureStartX;
                    takeUpBrokenMeasure();
                    furtherStaff(k);
                    MeasureStartStep = start;
                    if (ColumnX > BarLineX) BarLineX = ColumnX;
                }
                closeSystemBar(Lead{lead.channel, lead.beatCount, MeasureStartStep + npm, 0, lead.measureStep});
                backToLead(lead);
            }
            if (BeatCount < SongLength) return WalkEnd::Finished;
            if (s.trebleCount != QLatin1String("0")) BarLineY1 = StaffTopY;
            else if (s.bassCount != QLatin1String("0")) store16(BarLineY1, double(StaffTopY) + 88);
            if (Val(s.measureWidth) > ColumnX) ColumnX = nearest(Val(s.measureWidth));
            st = St::EndOfSong;
            break;

        case St::EndOfSong:
            if (LayoutFrom < ColumnX) store16(LayoutFrom, ColumnX);
            if (s.repeatSigns)
            {
                int y1 = 0, y2 = 0;
                barSpan(y1, y2, BarLineY1, BarLineY1 + StaffRef4);
                const int x = barX(LayoutFrom, W, 6);
                for (int dx : {0, 2, 3, 4}) line(x + dx, y1, x + dx, y2);
            }
            MeasureStep = 0;
            return WalkEnd::Finished;
        }
    }
}

} // namespace melvora
