#include "scorelayout/scoreengine.h"

#include "scorelayout/scorenumbers.h"
#include "song/fileutil.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace melvora {

namespace {

// The staff counts as numbers, never negative (a caption that is no number is 0).
int countOf(const QString& caption)
{
    const double v = Val(caption);
    if (!(v > 0)) return 0;
    const auto r = toInt16(v);
    return r ? *r : 0;
}

} // namespace

// ============================================================ key tables

KeyLayout keyLayout(ScoreKey k)
{
    static const KeyAccidental sharps[5] = {
        {GlyphId::Sharp, 16, -16}, {GlyphId::Sharp, 26, -4}, {GlyphId::Sharp, 34, -20},
        {GlyphId::Sharp, 42, -8}, {GlyphId::Sharp, 50, 4},
    };
    static const KeyAccidental flats[6] = {
        {GlyphId::Flat, 16, -2}, {GlyphId::Flat, 22, -14}, {GlyphId::Flat, 26, 2},
        {GlyphId::Flat, 32, -10}, {GlyphId::Flat, 36, 6}, {GlyphId::Flat, 42, -6},
    };
    struct Row { int tsX, indent, count; bool flats; };
    static const Row rows[ScoreKeyCount] = {
        {30, 40, 0, false}, {34, 48, 1, false}, {44, 52, 2, false}, {52, 60, 3, false},
        {60, 68, 4, false}, {68, 76, 5, false}, {32, 40, 1, true}, {40, 48, 2, true},
        {46, 54, 3, true}, {50, 60, 4, true}, {58, 68, 5, true}, {62, 72, 6, true},
    };
    const int i = std::clamp(static_cast<int>(k), 0, ScoreKeyCount - 1);
    const Row& r = rows[i];
    KeyLayout out{r.tsX, r.indent, r.flats, {}};
    for (int a = r.count - 1; a >= 0; --a) out.accidentals.push_back(r.flats ? flats[a] : sharps[a]);
    return out;
}

// ============================================================ engine

ScoreEngine::ScoreEngine(ScoreEditorPort& port) : port_(port) {}

void ScoreEngine::dimLayoutCols(int lastLine)
{
    layoutCols_.assign(static_cast<size_t>(std::max(lastLine, 0) + 1), std::array<int16_t, 11>{});
}

void ScoreEngine::growLayoutCols(int lastLine)
{
    if (lastLine + 1 > static_cast<int>(layoutCols_.size()))
        layoutCols_.resize(static_cast<size_t>(lastLine + 1), std::array<int16_t, 11>{});
}

bool ScoreEngine::setLayoutCol(int slot, int line, int16_t v)
{
    if (slot < 1 || slot > 10 || line < 0 || line >= static_cast<int>(layoutCols_.size())) return false;
    layoutCols_[static_cast<size_t>(line)][static_cast<size_t>(slot)] = v;
    return true;
}

std::optional<int16_t> ScoreEngine::layoutCol(int slot, int line) const
{
    if (slot < 1 || slot > 10 || line < 0 || line >= static_cast<int>(layoutCols_.size())) return std::nullopt;
    return layoutCols_[static_cast<size_t>(line)][static_cast<size_t>(slot)];
}

NotationPage* ScoreEngine::sheet()
{
    ScorePage* p = port_.activePage();
    return p ? &p->sheet : nullptr;
}

void ScoreEngine::line(int x1, int y1, int x2, int y2)
{
    if (auto* s = sheet()) s->Line(x1, y1, x2, y2);
}

void ScoreEngine::glyph(GlyphId g, int x, int y)
{
    if (auto* s = sheet()) s->PaintGlyph(g, x, y);
}

void ScoreEngine::printNumberAt(int x, int y, double v)
{
    if (auto* s = sheet()) {
        s->CurrentX = x;
        s->CurrentY = y;
        s->PrintNumber(v);
    }
}

void ScoreEngine::printTextAt(int x, int y, const QString& text)
{
    if (auto* s = sheet()) {
        s->CurrentX = x;
        s->CurrentY = y;
        s->Print(text);
    }
}

void ScoreEngine::printTimeSignature(int top)
{
    NotationPage* page = sheet();
    if (!page) return;
    // The page font, no larger than the two numbers can take between the lines.
    const NotationFont pageFont = page->Font;
    page->Font.size = std::min(page->Font.size, MaxTimeSignatureSize);
    printNumberAt(timeSigX_, top - 2, beatsPerMeasure_);
    printNumberAt(timeSigX_, top + 10, noteValue_);
    page->Font = pageFont;
}

QString ScoreEngine::blankPaperReason(int notesPerMeasure)
{
    return QStringLiteral("No notes: %1 steps per measure, at least 1 needed").arg(notesPerMeasure);
}

// ------------------------------------------------------------ staff positions

int16_t ScoreEngine::staffStepOf(int Row)
{
    if (Row < 39) return 11;     // E6 and above
    if (Row > 92) return 135;    // B1 and below
    const int key = 127 - Row;
    // Diatonic index of the white key at or below each pitch class.
    static const int white[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    const int diatonic = (key / 12 - 1) * 7 + white[key % 12];
    constexpr int middleC = 4 * 7;
    return static_cast<int16_t>(75 - 4 * (diatonic - middleC));
}

void ScoreEngine::PitchToStaffStep(int16_t Row, int16_t& Step)
{
    Step = staffStepOf(Row);
}

void ScoreEngine::GetNoteName(int Row)
{
    if (Row >= 1000) Row -= 1000;
    long n = static_cast<long>(Row) + 1;
    if (n < 9) n += 12 * ((9 - n + 11) / 12);    // up into 9..20 without a long loop
    if (n >= 21) n = 9 + (n - 9) % 12;
    const bool flats = UseFlats == vbTrue;
    switch (n) {
    case 9: NoteName = QStringLiteral("B"); break;
    case 10: NoteName = flats ? QStringLiteral("Bb") : QStringLiteral("A#"); break;
    case 11: NoteName = QStringLiteral("A"); break;
    case 12: NoteName = flats ? QStringLiteral("Ab") : QStringLiteral("G#"); break;
    case 13: NoteName = QStringLiteral("G"); break;
    case 14: NoteName = flats ? QStringLiteral("Gb") : QStringLiteral("F#"); break;
    case 15: NoteName = QStringLiteral("F"); break;
    case 16: NoteName = QStringLiteral("E"); break;
    case 17: NoteName = flats ? QStringLiteral("Eb") : QStringLiteral("D#"); break;
    case 18: NoteName = QStringLiteral("D"); break;
    case 19: NoteName = flats ? QStringLiteral("Db") : QStringLiteral("C#"); break;
    case 20: NoteName = QStringLiteral("C"); break;
    default: break;
    }
}

// ------------------------------------------------------------ key signature

void ScoreEngine::ReadKeySignature()
{
    const ScoreKey k = port_.settings().key;
    const int i = static_cast<int>(k);
    if (i >= 1 && i <= 5) {
        for (int a = 1; a <= i; ++a) KeySig[static_cast<size_t>(a)] = vbTrue;
    } else if (i >= 6 && i <= 11) {
        for (int a = 6; a <= i; ++a) KeySig[static_cast<size_t>(a)] = vbTrue;
    }
}

void ScoreEngine::DrawKeySignature(int16_t Y, bool bassStaff)
{
    const KeyLayout kl = keyLayout(port_.settings().key);
    const int shift = bassStaff ? 8 : 0;
    for (const auto& a : kl.accidentals) glyph(a.glyph, a.x, Y + a.dy + shift);
}

void ScoreEngine::ReadChosenStaffOffset()
{
    const int chosen = writtenStaff();
    if (planInForce_ && Plan.staff(chosen)) {
        // The staff's own place in the system of the plan.
        store16(ChosenStaffOffset, double(StaffRef1) + staffOffsetInSystem(chosen));
        return;
    }
    int16_t s[5] = {StaffRef1, 0, 0, 0, 0};
    for (int i = 1; i < 5; ++i) {
        s[i] = s[i - 1];
        if (!store16(s[i], double(s[i - 1]) + 32 + StaffRef3)) return;   // overflow: offset kept
    }
    for (int n = 1; n <= 5; ++n)
        if (LayoutStaffCount == n || chosen == n) {
            ChosenStaffOffset = s[n - 1];
            return;
        }
}

// ------------------------------------------------------------ staff pass

int ScoreEngine::systemHeight(int treble, int bass, int drums) const
{
    const int staves = treble + bass + drums;
    if (staves <= 0) return 0;
    return (treble + bass) * 32 + (staves - 1) * StaffRef3;
}

void ScoreEngine::keySetUp(const ScoreSettings& s)
{
    // The key decides where the time signature stands, where notes begin and
    // how black keys are spelled, whatever kinds of staves the score has.
    const KeyLayout kl = keyLayout(s.key);
    timeSigX_ = static_cast<int16_t>(kl.timeSigX);
    LineIndentX = static_cast<int16_t>(kl.lineIndentX);
    if (kl.flats) UseFlats = vbTrue;
}

bool ScoreEngine::staffPass(Pass pass, const ScoreSettings& s)
{
    NotationPage* page = sheet();
    const int pageWidth = page ? page->width() : 0;
    const int pageHeight = page ? page->height() : 0;
    const int right = pageWidth - 6;
    const int treble = countOf(s.trebleCount);
    const int bass = countOf(s.bassCount);
    const int drums = countOf(s.drumCount);
    // The page-fill test and the repeat sign use the height of a system of the
    // counts being drawn now, not that of a page drawn before.
    const int h = systemHeight(treble, bass, drums);

    if (page) page->DrawWidth = 1;
    store16(StaffTopY, double(StaffRef2) + 40);
    if (pass == Pass::Render) {
        ReadChosenStaffOffset();
        if (s.repeatSigns)
            for (int x : {3, 4, 5, 7}) line(x, StaffTopY, x, StaffTopY + h);
    } else {
        LayoutLine = 1;
        if (s.staffPosition == 1) eraseLayoutCols();
        setLayoutCol(1, LayoutLine, 0);
    }
    MeasureWidth = static_cast<float>(Val(s.measureWidth));

    if (treble + bass + drums == 0) {
        trace(QStringLiteral("No staves: the staff counts are 0"));
        StaffTopY = static_cast<int16_t>(std::clamp(StaffRef2 + 40, -32768, 32767));
        return true;
    }

    const int limit = pass == Pass::Render ? MaxRenderSystems : MaxBlankSystems;
    int systems = 0;
    for (;;) {
        const bool firstSystem = systems == 0;
        bool fits = true;   // every y of the system stayed within 16 bits
        BarLineY1 = StaffTopY;

        // One staff: time signature on the page's first system, clef, lines,
        // key signature; then the next staff's top line.
        auto fiveLineStaff = [&](bool isBass) {
            if (firstSystem) printTimeSignature(StaffTopY);
            if (isBass) glyph(GlyphId::BassClef, 10, StaffTopY);
            else glyph(GlyphId::TrebleClef, 10, StaffTopY - 5);
            for (int l = 0; l <= 32; l += 8) line(3, StaffTopY + l, right, StaffTopY + l);
            DrawKeySignature(StaffTopY, isBass);
            fits = fits && store16(BarLineY2, double(StaffTopY) + 32)
                && store16(StaffTopY, double(BarLineY2) + StaffRef3);
        };
        for (int k = 1; k <= treble && fits; ++k) fiveLineStaff(false);
        for (int k = 1; k <= bass && fits; ++k) fiveLineStaff(true);
        for (int k = 1; k <= drums && fits; ++k) {
            if (k < static_cast<int>(ScoreOptValues.size()) && ScoreOptValues[static_cast<size_t>(k)] == 0)
                ScoreOptValues[static_cast<size_t>(k)] = StaffTopY;
            // The single line runs between the two numbers.
            if (firstSystem) printTimeSignature(StaffTopY - 12);
            line(3, StaffTopY, right, StaffTopY);
            BarLineY2 = StaffTopY;
            fits = store16(StaffTopY, double(BarLineY2) + StaffRef3);
        }

        line(3, BarLineY1, 3, BarLineY2);
        if (pass == Pass::Blank && BarLineY1 == 60) line(6, BarLineY1, 6, BarLineY2);
        if (page) {
            page->Font.bold = false;
            page->Font.size = 10;
        }
        if (pass == Pass::Render && s.numberBars) printNumberAt(10, BarLineY1 - 18, systems + 1);
        if (page) {
            page->CurrentX = 32;
            page->CurrentY = BarLineY2 + 4;
        }
        fits = fits && store16(StaffTopY, double(BarLineY2) + StaffRef3);
        ++systems;
        if (!fits) break;
        if (pass == Pass::Blank) {
            if (systems >= limit) return false;
            if (StaffTopY > pageHeight - h - 10) break;
        } else {
            if (systems >= limit) break;
            if (StaffTopY + h > pageHeight - h) break;
        }
    }
    StaffRef4 = static_cast<int16_t>(std::clamp(BarLineY2 - BarLineY1, -32768, 32767));
    store16(StaffTopY, double(StaffRef2) + 40);
    return true;
}

// ------------------------------------------------------------ full renderer

void ScoreEngine::RenderScore()
{
    const ScoreSettings s = port_.settings();

    // Reset of the drawing state.
    StemEnd1 = StemEnd2 = StemEnd3 = 0;
    BeamEnd1 = BeamEnd2 = BeamEnd3 = BeamEnd4 = 0;
    HeldX1 = HeldX2 = HeldX3 = HeldX4 = 0;
    BeamState = EighthInGroup::First;
    LayoutFrom = LayoutFound = BarStaffCount = 0;
    UseFlats = vbFalse;
    KeySig.fill(vbFalse);

    // Page geometry, staff counts, clearing.
    ScorePage* pg = port_.activePage();
    NotationPage* page = pg ? &pg->sheet : nullptr;
    const int pageWidth = page ? page->width() : 0;
    store16(ScoreStaffCount, Val(s.trebleCount));
    store16(BassStaffCount, Val(s.bassCount));
    HeldNoteCount = 0;
    ColumnX = 0;
    HoldSlots.fill(std::nullopt);
    if (s.newScore && page) page->Cls();

    // Layout values and the meter.
    store16(StaffRef2, Val(s.headerHeight));
    store16(StaffRef3, Val(s.staffGap));
    StaffRef1 = 0;
    const int drums = countOf(s.drumCount);
    for (int k = 1; k <= drums && k < static_cast<int>(ScoreOptValues.size()); ++k)
        ScoreOptValues[static_cast<size_t>(k)] = 0;
    port_.clearTrace();
    if (page) {
        page->FillStyle = Fill::Solid;
        page->FillColor = 0;
    }
    noteValue_ = roundHalfEven(Val(frmsetupValues().NoteX()));
    beatsPerMeasure_ = roundHalfEven(Val(frmsetupValues().TxtMeter()));

    // Title, caption, page number.
    if (page) {
        page->Font = s.titleFont;
        page->CurrentX = 32;
        page->CurrentY = 20;
    }
    QString title;
    auto isSongFile = [](const QString& path) { return path.right(3).toLower() == QLatin1String("sng"); };
    auto titleOf = [](const QString& path) {
        try {
            return FileTitleNoExt(path);
        } catch (const std::exception&) {
            return QString();
        }
    };
    if (FileCanOpen(CurrentFileName) && isSongFile(CurrentFileName)) {
        title = titleOf(CurrentFileName);
    } else if (FileCanOpen(s.songPath)) {
        if (isSongFile(s.songPath)) title = titleOf(s.songPath);
    } else if (!s.title.isEmpty()) {
        title = s.title;
    }
    if (title.isEmpty()) title = QStringLiteral("Untitled Score");
    title[0] = title[0].toUpper();
    port_.setTitleText(title);
    // Every page shows its own number, also a page that a build added.
    const int pageNumber = pg ? pg->number : 0;
    if (pg) pg->caption = title + QStringLiteral("         Page ") + QString::number(pageNumber);
    if (page) page->Print(title);
    trace(title + QStringLiteral(" , Page ") + QString::number(pageNumber));
    trace(QStringLiteral("A:%1 B:%2 N:%3 M:%4 Bt:%5")
              .arg(StaffRef2).arg(StaffRef3)
              .arg(joinedNumber(noteValue_), joinedNumber(beatsPerMeasure_))
              .arg(NotesPerMeasure));
    printTextAt(pageWidth - 99, 20, QStringLiteral("Page ") + QString::number(pageNumber));

    // Key and the song range.
    ReadKeySignature();
    keySetUp(s);
    MeasureStep = 0;
    NoteStepsLeft = 0;
    NewLineFlag = vbFalse;
    if (NotesPerMeasure < 1) {
        // Without a measure there is nothing to lay notes out in: the page
        // keeps its blank staves.
        staffPass(Pass::Render, s);
        trace(blankPaperReason(NotesPerMeasure));
        return;
    }
    const int npm = NotesPerMeasure;
    SongLength = measureSongEnd();
    const double lastMeasure = Val(s.lastMeasure);
    if (lastMeasure > 0 && lastMeasure * npm < SongLength) store32(SongLength, lastMeasure * npm);
    if (SongLength % npm != 0) SongLength += npm - ((SongLength % npm) + npm) % npm;
    if (resume_) {
        // A later page of a build goes on where the page before it stopped.
        BeatCount = resume_->measureStart;
    } else {
        // The first measure asked for, also when its first step continues a
        // note held from before it (the score writes that note's rest there).
        const double firstMeasure = Val(s.firstMeasure);
        if (firstMeasure > 0) store32(BeatCount, firstMeasure * npm);
        if (BeatCount < 0) BeatCount = 0;
        if (BeatCount % npm != 0 && BeatCount <= INT32_MAX - npm) BeatCount += npm - BeatCount % npm;
        // A first measure past the song's end shows the song's last measure,
        // not a page of empty staves.
        if (BeatCount >= SongLength) BeatCount = std::max(0, SongLength - npm);
    }
    BarBase = BeatCount;
    MeasureStartStep = BeatCount;
    port_.setScrollMinimum(SongLength);
    MeasureWidth = static_cast<float>(Val(s.measureWidth));
    trace(QStringLiteral("Length: %1 Pg: %2 SB:%3 TR:%4 Bas:%5 Dr:%6")
              .arg(SongLength).arg(port_.pageCount())
              .arg(joinedNumber(MeasureWidth), joinedNumber(Val(s.trebleCount)),
                   joinedNumber(Val(s.bassCount)), joinedNumber(Val(s.drumCount))));
    // The staves the systems hold: the build's plan, or (for a page rendered
    // on its own) the plan of the editor's present choice.
    StaffPlan plan = Plan;
    if (!planInForce_) {
        std::array<bool, 8> bassBox = s.channelBass;
        if (frmsetupValues().ChBassValue() != 1) bassBox.fill(false);
        plan = planStaves(countOf(s.trebleCount), countOf(s.bassCount), countOf(s.drumCount), s.channelChecked, bassBox,
                          ChannelActive);
    }
    if (SongLength <= 0 || plan.leadStaff == 0) {
        // Nothing to write: blank staff paper.
        staffPass(Pass::Render, s);
        LastWalk = WalkEnd::Finished;
        return;
    }
    LastWalk = engravePage(plan);
}

// ------------------------------------------------------------ blank staff paper

void ScoreEngine::RedrawScorePage()
{
    const ScoreSettings s = port_.settings();

    // Reset.
    StemEnd1 = StemEnd2 = StemEnd3 = 0;
    BeamEnd1 = BeamEnd2 = BeamEnd3 = BeamEnd4 = 0;
    UseFlats = vbFalse;
    KeySig.fill(vbFalse);
    HeldNoteCount = 0;
    ColumnX = 0;
    LayoutLine = 0;
    LayoutIndex = 0;
    HoldSlots.fill(std::nullopt);

    // Clearing.
    NotationPage* page = sheet();
    if (s.newScore && page) page->Cls();

    // Layout values, trace list, fill and font.
    BeatCount = 0;
    store16(StaffRef2, Val(s.headerHeight));
    store16(StaffRef3, Val(s.staffGap));
    StaffRef1 = 0;
    const int drums = countOf(s.drumCount);
    for (int k = 1; k <= drums && k < static_cast<int>(ScoreOptValues.size()); ++k)
        ScoreOptValues[static_cast<size_t>(k)] = 0;
    port_.clearTrace();
    if (page) {
        page->FillStyle = Fill::Solid;
        page->FillColor = 0;
        page->Font = s.titleFont;
    }
    noteValue_ = roundHalfEven(Val(frmsetupValues().NoteX()));
    beatsPerMeasure_ = roundHalfEven(Val(frmsetupValues().TxtMeter()));

    // Key, staff counts, time signature, line indent.
    ReadKeySignature();
    store16(ScoreStaffCount, Val(s.trebleCount));
    store16(BassStaffCount, Val(s.bassCount));
    store16(DrumStaffCount, Val(s.drumCount));
    keySetUp(s);
    if (page) page->DrawWidth = 1;

    // Staves.
    if (!staffPass(Pass::Blank, s)) return;

    // Closing state.
    if (BarLineY2 == 0) return;
    MeasureStep = 0;
    NoteStepsLeft = 0;
    NewLineFlag = vbFalse;
    if (NotesPerMeasure >= 1)
        store32(ColumnX, double(ColumnX) + LineIndentX + double(MeasureWidth) / (double(NotesPerMeasure) / 2));
    else
        trace(blankPaperReason(NotesPerMeasure));
    ReadChosenStaffOffset();
    setLayoutCol(1, LayoutLine, 0);
    if (page) page->DrawWidth = 1;
}

// ------------------------------------------------------------ score building

QString ScoreEngine::pageLimitNotice(int lastMeasure, int songMeasures)
{
    QString text = QStringLiteral("The score is cut short at %1 pages: it stops at measure %2").arg(PageLimit).arg(lastMeasure);
    if (songMeasures > lastMeasure) text += QStringLiteral(" of %1").arg(songMeasures);
    return text + QLatin1Char('.');
}

int32_t ScoreEngine::measureSongEnd() const
{
    int32_t end = 0;
    for (int c = 0; c < SongChannels; ++c) {
        const bool counted = c == ActiveChannel
            || (ChannelInUse[static_cast<size_t>(c)] == vbTrue && TrackHidden[static_cast<size_t>(c)] == 0);
        if (!counted) continue;
        for (int st = std::min(NumNotes, NoteArray.lastStep()); st >= end; --st)
            if (NoteArray.get(c, st) > -1) {
                end = st + 1;
                break;
            }
    }
    return end;
}

int ScoreEngine::NextScoreTrack()
{
    if (ActiveChannel < 0 || ActiveChannel > 12) return 0;
    for (int c = ActiveChannel + 1; c <= 12; ++c)
        if (ChannelInUse[static_cast<size_t>(c)] == vbTrue && ChannelActive[static_cast<size_t>(c)] == vbTrue) {
            ActiveChannel = c;
            return c;
        }
    return 0;
}

void ScoreEngine::ChooseChannelClef(int Channel)
{
    const int npm = NotesPerMeasure;
    if (npm >= 1 && SongLength % npm != 0) SongLength += npm - ((SongLength % npm) + npm) % npm;
    if (Channel < 0 || Channel >= SongChannels || ChannelInUse[static_cast<size_t>(Channel)] != vbTrue) return;
    double sum = 0;
    int count = 0;
    for (int32_t st = 0; st <= SongLength && count < 10; ++st) {
        const int v = cell(Channel, st);
        if (v < 0 || v >= 1000) continue;
        sum += staffStepOf(v);
        ++count;
    }
    if (count == 0) return;
    const double mean = roundHalfEven(sum / count);
    if (mean > 90) BassClefFlag = vbTrue;
    else if (mean >= 1) TrebleClefFlag = vbTrue;
}

ScoreEngine::StaffPlan ScoreEngine::LoadSongIntoScore()
{
    port_.removeInactivePages();
    // The channels that hold notes, as the song marks them; the engine's copy.
    for (int c = 0; c < SongChannels; ++c) ChannelInUse[static_cast<size_t>(c)] = melvora::ChannelInUse[static_cast<size_t>(c)];
    SongLength = melvora::SongLength;
    ScoreStaffChoice choice;
    LayoutStaffCount = 0;
    for (int c = 0; c <= 7; ++c) {
        if (ChannelInUse[static_cast<size_t>(c)] != vbTrue || TrackHidden[static_cast<size_t>(c)] != 0 || LayoutStaffCount >= 5)
            continue;
        ChooseChannelClef(c);
        if (TrebleClefFlag == vbTrue) {
            TrebleClefFlag = vbFalse;
            choice.channels[static_cast<size_t>(c)] = true;
            ++choice.trebleCount;
            ++LayoutStaffCount;
        } else if (BassClefFlag == vbTrue) {
            BassClefFlag = vbFalse;
            choice.channels[static_cast<size_t>(c)] = true;
            choice.bass[static_cast<size_t>(c)] = true;
            ++choice.bassCount;
            ++LayoutStaffCount;
        }
    }
    for (int c = 8; c <= 11; ++c) {
        if (ChannelInUse[static_cast<size_t>(c)] != vbTrue || TrackHidden[static_cast<size_t>(c)] != 0 || LayoutStaffCount >= 5)
            continue;
        choice.channels[static_cast<size_t>(c)] = true;
        ++choice.drumCount;
        ++LayoutStaffCount;
    }
    ScoreStaffCount = static_cast<int16_t>(choice.trebleCount);
    BassStaffCount = static_cast<int16_t>(choice.bassCount);
    DrumStaffCount = static_cast<int16_t>(choice.drumCount);
    LayoutStaffCount = static_cast<int16_t>(ScoreStaffCount + BassStaffCount + DrumStaffCount);
    port_.setStaffChoice(choice);
    BuildScore();
    return Plan;
}

// ------------------------------------------------------------ score building

void ScoreEngine::BuildScore()
{
    // The plan holds while this build runs; blank pages and single painters
    // called from outside a build keep the editor's "Write on Staff" choice.
    struct PlanScope {
        bool& flag;
        ~PlanScope() { flag = false; }
    } planScope{planInForce_};
    planInForce_ = false;
    Plan = StaffPlan{};
    port_.removeInactivePages();
    LastBuild = BuildReport{};
    resume_.reset();
    carriedStepsLeft_.fill(0);
    tieStart_.fill(TieStart{});

    const ScoreSettings first = port_.settings();
    LayoutStaffCount = 0;
    BarBase = 0;
    BarLineX = 0;
    eraseLayoutCols();
    store32(BeatCount, Val(first.firstMeasure));
    MeasureStartStep = BeatCount;
    MeasureEndStep = 0;
    ActiveChannel = 0;
    LayoutLine = 1;
    dimLayoutCols(LayoutLine);
    setLayoutCol(1, LayoutLine, 0);

    // Whole-number captions only; anything else leaves the count as it was.
    auto readCount = [](int16_t& count, const QString& caption) {
        const ParsedNumber n = parseNumber(caption);
        if (n.hasNumber && n.wholeText) store16(count, n.value);
    };

    for (int pass = 0; pass < PageLimit; ++pass) {
        const ScoreSettings s = port_.settings();
        readCount(ScoreStaffCount, s.trebleCount);
        readCount(BassStaffCount, s.bassCount);
        readCount(DrumStaffCount, s.drumCount);
        store16(LayoutStaffCount, double(ScoreStaffCount) + BassStaffCount + DrumStaffCount);
        // The engine's own channel choice: the song's flags stay as they are.
        for (int c = 0; c < 12; ++c)
            ChannelInUse[static_cast<size_t>(c)] = s.channelChecked[static_cast<size_t>(c)] ? vbTrue : vbFalse;
        ChannelInUse[12] = vbFalse;
        if (LayoutStaffCount <= 0) return;

        // One plan for the whole build: which channel each staff holds.
        if (pass == 0) {
            // The staves the staff pass draws, in its order.
            // A channel's bass box counts only while the setup window's
            // "Show Bass staff" box is ticked; otherwise it is a treble channel.
            std::array<bool, 8> bassBox = s.channelBass;
            if (frmsetupValues().ChBassValue() != 1) bassBox.fill(false);
            Plan = planStaves(countOf(s.trebleCount), countOf(s.bassCount), countOf(s.drumCount), s.channelChecked,
                              bassBox, ChannelActive);
            planInForce_ = true;
        }
        const int lead = Plan.leadChannel();
        if (lead < 0) return;
        ActiveChannel = lead;
        RenderScore();
        ++LastBuild.pagesRendered;
        resume_.reset();

        if (LastWalk == WalkEnd::BudgetSpent) {
            LastBuild.budgetSpent = true;
            return;
        }
        if (LastWalk != WalkEnd::PageFull) return;       // the song is complete
        // Notes remain: the next page goes on where this one stopped.
        const int n = port_.pageUpperBound() + 1;
        if (n > PageLimit || pass + 1 >= PageLimit) {
            LastBuild.cutShort = true;
            const int npm = std::max(1, NotesPerMeasure);
            LastBuild.lastMeasure = std::max<int>(0, stoppedAt_.measureStart) / npm;
            LastBuild.songMeasures = static_cast<int>((std::max<int32_t>(0, SongLength) + npm - 1) / npm);
            trace(pageLimitNotice(LastBuild.lastMeasure, LastBuild.songMeasures));
            return;
        }
        port_.setPageCount(n);
        if (!port_.addPage()) {
            LastBuild.cutShort = true;
            return;
        }
        resume_ = stoppedAt_;
    }
}

} // namespace melvora
