#include "scorelayout/scoreengine.h"

#include "scorelayout/engraving.h"

#include "platform/clock.h"
#include "scorelayout/scorenumbers.h"
#include "scorelayout/staffspace.h"
#include "song/fileutil.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace melvora {

// ============================================================ key tables

KeyLayout keyLayout(ScoreKey k)
{
    // Heights of the signs from a treble staff's top line, in the order of
    // the circle of fifths (a bass staff carries them a staff space lower).
    static const int sharpDy[5] = {-16, -4, -20, -8, 4};
    static const int flatDy[6] = {-2, -14, 2, -10, 6, -6};
    struct Row { int count; bool flats; };
    static const Row rows[ScoreKeyCount] = {
        {0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false},
        {1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true},
    };
    // As engraved: the first sign's ink a quarter of a staff space after the
    // widest clef's (column 28), each next sign two blank pixels after the one
    // before (sharps three), the time signature most of a staff space after
    // the last, and the notes after a single-digit time signature.
    constexpr int FirstInk = 31, TimeGap = 6, ClefRight = 28, DigitWidth = 14, NotesGap = 4;
    const int i = std::clamp(static_cast<int>(k), 0, ScoreKeyCount - 1);
    const Row& r = rows[i];
    const GlyphId g = r.flats ? GlyphId::Flat : GlyphId::Sharp;
    const int inkLeft = r.flats ? 13 : 12, inkWidth = 7, step = inkWidth + (r.flats ? 2 : 3);
    std::vector<KeyAccidental> signs;
    for (int a = 0; a < r.count; ++a) signs.push_back({g, FirstInk + a * step - inkLeft, r.flats ? flatDy[a] : sharpDy[a]});
    const int keyRight = r.count > 0 ? FirstInk + (r.count - 1) * step + inkWidth - 1 : ClefRight;
    const int tsX = keyRight + TimeGap + 1;
    KeyLayout out{tsX, tsX + DigitWidth + NotesGap, r.flats, {}};
    // Painted the key's last sign first.
    for (auto it = signs.rbegin(); it != signs.rend(); ++it) out.accidentals.push_back(*it);
    return out;
}

// ============================================================ settings

LayoutSettings LayoutSettings::read(const ScoreSettings& s)
{
    LayoutSettings l;
    l.trebleStaves = std::clamp(s.trebleCount, 0, 32767);
    l.bassStaves = std::clamp(s.bassCount, 0, 32767);
    l.drumStaves = std::clamp(s.drumCount, 0, 32767);
    store16(l.headerHeight, s.headerHeight);
    store16(l.staffGap, s.staffGap);
    l.measureWidth = static_cast<float>(s.measureWidth);
    l.firstMeasure = s.firstMeasure;
    l.lastMeasure = s.lastMeasure;
    l.stepsPerMeasure = NotesPerMeasure;
    l.meterBeats = roundHalfEven(Val(frmsetupValues().TxtMeter()));
    l.meterNote = roundHalfEven(Val(frmsetupValues().NoteX()));
    l.wholeSteps = ScoreEngine::wholeSteps();
    l.key = s.key;
    l.proportionalSpacing = s.proportionalSpacing;
    l.joinNotes = s.joinNotes;
    l.repeatSigns = s.repeatSigns;
    l.numberBars = s.numberBars;
    l.newScore = s.newScore;
    l.joinSize = (s.joinSize >= 2 && s.joinSize <= 4) ? s.joinSize : 0;
    l.titleFont = s.titleFont;
    l.title = s.title;
    l.songPath = s.songPath;
    l.channels = s.channelChecked;
    // A channel's bass box counts only while the setup window's "Show Bass
    // staff" box is ticked; otherwise it is a treble channel.
    if (frmsetupValues().ChBassValue() == 1) l.bassChannels = s.channelBass;
    return l;
}

// ============================================================ engine

ScoreEngine::ScoreEngine(ScoreEditorPort& port) : port_(port) {}

ScoreEngine::~ScoreEngine() = default;

void ScoreEngine::stopBuild() { run_.reset(); }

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

void ScoreEngine::printTimeSignature(int mid)
{
    if (NotationPage* page = sheet()) engraving::paintTimeSignature(*page, State.timeSigX, mid, beatsPerMeasure_, noteValue_);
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

// ------------------------------------------------------------ key signature

void ScoreEngine::drawKeySignature(ScoreKey key, int16_t Y, bool bassStaff)
{
    const KeyLayout kl = keyLayout(key);
    const int shift = bassStaff ? StaffSpace : 0;
    for (const auto& a : kl.accidentals) glyph(a.glyph, a.x, Y + a.dy + shift);
}

// ------------------------------------------------------------ the song, note values

ScoreSong ScoreSong::take()
{
    ScoreSong song;
    song.notes = &NoteArray;
    song.lastStep = NumNotes;
    song.playing = ChannelActive;
    song.hidden = TrackHidden;
    return song;
}

int ScoreSong::cell(int channel, long step) const
{
    if (!notes || step < 0 || step > lastStep) return -1;
    return notes->get(channel, step);
}

int32_t ScoreSong::end(const std::function<bool(int)>& counted) const
{
    int32_t end = 0;
    if (!notes) return end;
    for (int c = 0; c < SongChannels; ++c) {
        if (!counted(c)) continue;
        for (int st = std::min(lastStep, notes->lastStep()); st >= end; --st)
            if (notes->get(c, st) > -1) {
                end = st + 1;
                break;
            }
    }
    return end;
}

double ScoreEngine::wholeSteps()
{
    const SetupValues& setup = frmsetupValues();
    const double beats = Val(setup.TxtMeter());
    const double value = Val(setup.NoteX());
    if (NotesPerMeasure >= 1 && beats > 0 && value > 0) {
        const double w = NotesPerMeasure * value / beats;
        if (w >= 1 && w <= 4096) return w;
    }
    return NotesPerMeasure >= 1 ? NotesPerMeasure : 16;
}

// ------------------------------------------------------------ the staff plan

ScoreEngine::StaffPlan ScoreEngine::planStaves(int treble, int bass, int drums, const std::array<bool, 12>& chosen,
                                               const std::array<bool, 8>& bassBox,
                                               const std::array<int16_t, 16>& playing)
{
    StaffPlan plan;
    auto add = [&](int n, StaffKind kind) {
        for (int i = 0; i < n && plan.staves.size() < 5; ++i) plan.staves.push_back(PlannedStaff{kind, -1});
    };
    add(std::max(0, treble), StaffKind::Treble);
    add(std::max(0, bass), StaffKind::Bass);
    add(std::max(0, drums), StaffKind::Percussion);

    auto take = [&](int channel, auto fits) {
        for (PlannedStaff& st : plan.staves)
            if (st.channel < 0 && fits(st.kind)) {
                st.channel = channel;
                return true;
            }
        return false;
    };
    std::vector<int> waiting;
    for (int c = 0; c < 12; ++c) {
        if (!chosen[static_cast<size_t>(c)] || playing[static_cast<size_t>(c)] != vbTrue) continue;
        StaffKind want = StaffKind::Percussion;
        if (c < FirstPercussionChannel) want = bassBox[static_cast<size_t>(c)] ? StaffKind::Bass : StaffKind::Treble;
        if (!take(c, [&](StaffKind k) { return k == want; }) && c < FirstPercussionChannel) waiting.push_back(c);
    }
    // Melody channels whose kind of staff is taken: any free five-line staff.
    for (int c : waiting) take(c, [](StaffKind k) { return k != StaffKind::Percussion; });
    for (size_t i = 0; i < plan.staves.size(); ++i)
        if (plan.staves[i].channel >= 0) {
            plan.leadStaff = static_cast<int>(i) + 1;
            break;
        }
    return plan;
}

// ------------------------------------------------------------ staff pass

int ScoreEngine::systemHeight(int treble, int bass, int drums) const
{
    const int staves = treble + bass + drums;
    if (staves <= 0) return 0;
    return (treble + bass) * StaffHeight + (staves - 1) * State.staffGap;
}

void ScoreEngine::keySetUp(const LayoutSettings& s)
{
    // The key decides where the time signature stands and where notes begin,
    // whatever kinds of staves the score has.
    const KeyLayout kl = keyLayout(s.key);
    State.timeSigX = static_cast<int16_t>(kl.timeSigX);
    // Notes begin after the time signature, however wide its numbers are.
    const int timeRight = kl.timeSigX + engraving::timeSignatureWidth(beatsPerMeasure_, noteValue_);
    State.lineIndentX = static_cast<int16_t>(std::max(kl.lineIndentX, timeRight + 5));
}

bool ScoreEngine::staffPass(Pass pass, const LayoutSettings& s)
{
    NotationPage* page = sheet();
    const int pageWidth = page ? page->width() : 0;
    const int pageHeight = page ? page->height() : 0;
    const int right = pageWidth - 6;
    const int treble = s.trebleStaves;
    const int bass = s.bassStaves;
    const int drums = s.drumStaves;
    // The page-fill test and the repeat sign use the height of a system of the
    // counts being drawn now, not that of a page drawn before.
    const int h = systemHeight(treble, bass, drums);

    if (page) page->DrawWidth = 1;
    store16(staffTopY_, double(State.headerHeight) + HeaderToStaff);
    if (pass == Pass::Render && s.repeatSigns)
        for (int x : {3, 4, 5, 7}) line(x, staffTopY_, x, staffTopY_ + h);
    State.measureWidth = s.measureWidth;

    if (treble + bass + drums == 0) {
        trace(QStringLiteral("No staves: the staff counts are 0"));
        staffTopY_ = static_cast<int16_t>(std::clamp(State.headerHeight + HeaderToStaff, -32768, 32767));
        return true;
    }

    const int limit = pass == Pass::Render ? MaxRenderSystems : MaxBlankSystems;
    int systems = 0;
    for (;;) {
        const bool firstSystem = systems == 0;
        bool fits = true;   // every y of the system stayed within 16 bits
        barLineY1_ = staffTopY_;

        // One staff: time signature on the page's first system, clef, lines,
        // key signature; then the next staff's top line.
        auto fiveLineStaff = [&](bool isBass) {
            if (firstSystem) printTimeSignature(staffTopY_ + StaffHeight / 2);
            if (isBass) glyph(GlyphId::BassClef, 10, staffTopY_);
            else glyph(GlyphId::TrebleClef, 10, staffTopY_ - 5);
            for (int l = 0; l <= StaffHeight; l += StaffSpace) line(3, staffTopY_ + l, right, staffTopY_ + l);
            drawKeySignature(s.key, staffTopY_, isBass);
            fits = fits && store16(barLineY2_, double(staffTopY_) + StaffHeight)
                && store16(staffTopY_, double(barLineY2_) + State.staffGap);
        };
        for (int k = 1; k <= treble && fits; ++k) fiveLineStaff(false);
        for (int k = 1; k <= bass && fits; ++k) fiveLineStaff(true);
        for (int k = 1; k <= drums && fits; ++k) {
            // The single line runs between the two numbers.
            if (firstSystem) printTimeSignature(staffTopY_);
            line(3, staffTopY_, right, staffTopY_);
            barLineY2_ = staffTopY_;
            fits = store16(staffTopY_, double(barLineY2_) + State.staffGap);
        }

        line(3, barLineY1_, 3, barLineY2_);
        if (pass == Pass::Blank && barLineY1_ == 60) line(6, barLineY1_, 6, barLineY2_);
        if (page) {
            page->Font.bold = false;
            page->Font.size = 10;
        }
        if (pass == Pass::Render && s.numberBars) printNumberAt(10, barLineY1_ - 18, systems + 1);
        if (page) {
            page->CurrentX = 32;
            page->CurrentY = barLineY2_ + 4;
        }
        fits = fits && store16(staffTopY_, double(barLineY2_) + State.staffGap);
        ++systems;
        if (!fits) break;
        if (pass == Pass::Blank) {
            if (systems >= limit) return false;
            if (staffTopY_ > pageHeight - h - 10) break;
        } else {
            if (systems >= limit) break;
            if (staffTopY_ + h > pageHeight - h) break;
        }
    }
    store16(staffTopY_, double(State.headerHeight) + HeaderToStaff);
    return true;
}

// ------------------------------------------------------------ full renderer

namespace {

// The score's title: the open song file's, the song the score was opened
// from, or the title box's; "Untitled Score" without any, first letter upper.
QString scoreTitle(const LayoutSettings& s)
{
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
    return title;
}

} // namespace

QString ScoreEngine::buildTitle(const LayoutSettings& s)
{
    return scoreTitle(s);
}

ScoreSong ScoreEngine::takeSong(const LayoutSettings& s)
{
    ScoreSong song = ScoreSong::take();
    song.title = scoreTitle(s);
    return song;
}

NotationPage* ScoreEngine::setUpPage(const LayoutSettings& s)
{
    NotationPage* page = sheet();
    if (s.newScore && page) page->Cls();
    State.headerHeight = s.headerHeight;
    State.staffGap = s.staffGap;
    port_.clearTrace();
    if (page) {
        page->FillStyle = Fill::Solid;
        page->FillColor = 0;
        page->Font = s.titleFont;
    }
    noteValue_ = s.meterNote;
    beatsPerMeasure_ = s.meterBeats;
    return page;
}

int32_t ScoreEngine::notatedLengthOf(const LayoutSettings& s, const ScoreSong& song) const
{
    const int npm = s.stepsPerMeasure;
    int32_t length = measureSongEnd(song);
    if (s.lastMeasure > 0 && s.lastMeasure * npm < length) store32(length, s.lastMeasure * npm);
    if (length % npm != 0) length += npm - ((length % npm) + npm) % npm;
    return length;
}

void ScoreEngine::renderPage(const LayoutSettings& s, const ScoreSong& song)
{
    ScorePage* pg = port_.activePage();
    NotationPage* page = setUpPage(s);
    const int pageWidth = page ? page->width() : 0;

    // Title, caption, page number.
    if (page) {
        page->CurrentX = 32;
        page->CurrentY = 20;
    }
    const QString& title = song.title;
    port_.setTitleText(title);
    // Every page shows its own number, also a page that a build added.
    const int pageNumber = pg ? pg->number : 0;
    if (pg) pg->caption = title + QStringLiteral("         Page ") + QString::number(pageNumber);
    if (page) page->Print(title);
    trace(title + QStringLiteral(" , Page ") + QString::number(pageNumber));
    trace(QStringLiteral("A:%1 B:%2 N:%3 M:%4 Bt:%5")
              .arg(State.headerHeight).arg(State.staffGap)
              .arg(joinedNumber(noteValue_), joinedNumber(beatsPerMeasure_))
              .arg(s.stepsPerMeasure));
    printTextAt(pageWidth - 99, 20, QStringLiteral("Page ") + QString::number(pageNumber));

    // Key and the song range.
    keySetUp(s);
    const int npm = s.stepsPerMeasure;
    if (npm < 1) {
        // Without a measure there is nothing to lay notes out in: the page
        // keeps its blank staves.
        staffPass(Pass::Render, s);
        trace(blankPaperReason(npm));
        return;
    }
    State.notatedLength = notatedLengthOf(s, song);
    if (State.resume) {
        // A later page of a build goes on where the page before it stopped.
        State.firstStep = State.resume->measureStart;
    } else {
        State.lastSpread = 0;
        // The first measure asked for, also when its first step continues a
        // note held from before it (the score writes that note's rest there).
        if (s.firstMeasure > 0) store32(State.firstStep, s.firstMeasure * npm);
        if (State.firstStep < 0) State.firstStep = 0;
        if (State.firstStep % npm != 0 && State.firstStep <= INT32_MAX - npm) State.firstStep += npm - State.firstStep % npm;
        // A first measure past the song's end shows the song's last measure,
        // not a page of empty staves.
        if (State.firstStep >= State.notatedLength) State.firstStep = std::max(0, State.notatedLength - npm);
    }
    port_.setScrollMinimum(State.notatedLength);
    State.measureWidth = s.measureWidth;
    trace(QStringLiteral("Length: %1 Pg: %2 SB:%3 TR:%4 Bas:%5 Dr:%6")
              .arg(State.notatedLength).arg(port_.pageCount())
              .arg(joinedNumber(State.measureWidth), joinedNumber(s.trebleStaves), joinedNumber(s.bassStaves),
                   joinedNumber(s.drumStaves)));
    // The staves the systems hold: the build's plan.
    if (State.notatedLength <= 0 || Plan.leadStaff == 0) {
        // Nothing to write: blank staff paper.
        staffPass(Pass::Render, s);
        LastPageEnd = PageEnd::Finished;
        return;
    }
    if (run_) {
        // A build's page goes on in the build's next turns.
        run_->page = beginPage(s, song, Plan);
        if (!run_->page) LastPageEnd = PageEnd::NothingEngraved;
        return;
    }
    LastPageEnd = engravePage(s, song, Plan);
}

// ------------------------------------------------------------ blank staff paper

void ScoreEngine::RedrawScorePage()
{
    const LayoutSettings s = LayoutSettings::read(port_.settings());

    State.firstStep = 0;
    NotationPage* page = setUpPage(s);

    // Time signature, line indent.
    keySetUp(s);
    if (page) page->DrawWidth = 1;

    // Staves.
    if (!staffPass(Pass::Blank, s)) return;

    // A page without a measure says why it stays blank.
    if (barLineY2_ == 0) return;
    if (s.stepsPerMeasure < 1) trace(blankPaperReason(s.stepsPerMeasure));
    if (page) page->DrawWidth = 1;
}

// ------------------------------------------------------------ score building

QString ScoreEngine::pageLimitNotice(int lastMeasure, int songMeasures)
{
    QString text = QStringLiteral("The score is cut short at %1 pages: it stops at measure %2").arg(PageLimit).arg(lastMeasure);
    if (songMeasures > lastMeasure) text += QStringLiteral(" of %1").arg(songMeasures);
    return text + QLatin1Char('.');
}

int32_t ScoreEngine::measureSongEnd(const ScoreSong& song) const
{
    return song.end([&](int c) {
        return c == LeadChannel
            || (ScoreChannels[static_cast<size_t>(c)] == vbTrue && song.hidden[static_cast<size_t>(c)] == 0);
    });
}

void ScoreEngine::ChooseChannelClef(int Channel, const ScoreSong& song, int32_t songLength)
{
    // The notes are looked for up to the end of the song's last measure.
    const int npm = NotesPerMeasure;
    int32_t end = songLength;
    if (npm >= 1 && end % npm != 0 && end <= INT32_MAX - npm) end += npm - ((end % npm) + npm) % npm;
    if (Channel < 0 || Channel >= SongChannels || ScoreChannels[static_cast<size_t>(Channel)] != vbTrue) return;
    double sum = 0;
    int count = 0;
    for (int32_t st = 0; st <= end && count < 10; ++st) {
        const int v = song.cell(Channel, st);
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
    chooseSongStaves();
    BuildScore();
    return Plan;
}

void ScoreEngine::chooseSongStaves()
{
    port_.removeInactivePages();
    // The channels that hold notes, as the song marks them; the engine's copy.
    for (int c = 0; c < SongChannels; ++c) ScoreChannels[static_cast<size_t>(c)] = melvora::ChannelInUse[static_cast<size_t>(c)];
    const ScoreSong song = ScoreSong::take();
    ScoreStaffChoice choice;
    int staves = 0;
    for (int c = 0; c <= 7; ++c) {
        if (ScoreChannels[static_cast<size_t>(c)] != vbTrue || song.hidden[static_cast<size_t>(c)] != 0 || staves >= 5)
            continue;
        ChooseChannelClef(c, song, melvora::SongLength);
        if (TrebleClefFlag == vbTrue) {
            TrebleClefFlag = vbFalse;
            choice.channels[static_cast<size_t>(c)] = true;
            ++choice.trebleCount;
            ++staves;
        } else if (BassClefFlag == vbTrue) {
            BassClefFlag = vbFalse;
            choice.channels[static_cast<size_t>(c)] = true;
            choice.bass[static_cast<size_t>(c)] = true;
            ++choice.bassCount;
            ++staves;
        }
    }
    for (int c = 8; c <= 11; ++c) {
        if (ScoreChannels[static_cast<size_t>(c)] != vbTrue || song.hidden[static_cast<size_t>(c)] != 0 || staves >= 5)
            continue;
        choice.channels[static_cast<size_t>(c)] = true;
        ++choice.drumCount;
        ++staves;
    }
    port_.setStaffChoice(choice);
}

// ------------------------------------------------------------ score building

void ScoreEngine::BuildScore()
{
    startBuild();
    while (buildNextPage()) {
    }
}

void ScoreEngine::startBuild()
{
    run_.reset();
    Plan = StaffPlan{};
    port_.removeInactivePages();
    LastBuild = BuildReport{};
    State.resume.reset();

    // The settings of the whole build, read once, and the song as it stands.
    auto run = std::make_unique<BuildRun>(BuildRun{LayoutSettings::read(port_.settings()), NoteArray, {}, 0, std::nullopt, {}, 0, nullptr, nullptr, 0});
    const LayoutSettings& s = run->settings;
    run->song = takeSong(s);
    run->song.notes = &run->notes;
    const ScoreSong& song = run->song;
    // The score takes the song's title from the build's start (a print
    // asked for while the pages are being written proposes it).
    port_.setTitleText(song.title);
    store32(State.firstStep, s.firstMeasure);
    LeadChannel = 0;
    // The engine's own channel choice: the song's flags stay as they are.
    for (int c = 0; c < 12; ++c) ScoreChannels[static_cast<size_t>(c)] = s.channels[static_cast<size_t>(c)] ? vbTrue : vbFalse;
    ScoreChannels[12] = vbFalse;
    if (s.trebleStaves + s.bassStaves + s.drumStaves <= 0) return;
    // One plan for the whole build: which channel each staff holds, the
    // staves in the staff pass's order.
    Plan = planStaves(s.trebleStaves, s.bassStaves, s.drumStaves, s.channels, s.bassChannels, song.playing);
    const int lead = Plan.leadChannel();
    if (lead < 0) return;
    LeadChannel = lead;
    run_ = std::move(run);
}

bool ScoreEngine::buildNextPage()
{
    if (!run_) return false;
    // A long song's octave registers are chosen before the first page, in
    // turns of a few milliseconds.
    if (chooseNextRegisters()) return true;
    if (run_->nextPage > 0) return addNextPage();
    const LayoutSettings& s = run_->settings;
    // A page is engraved a few systems a turn: the turn takes another
    // system while one more like the last still ends in time.
    double last = programClock().now();
    const double until = last + PageTurnSeconds;
    if (!run_->page) renderPage(s, run_->song);
    if (run_->page) {
        const auto goOn = [&last, until] {
            const double now = programClock().now();
            const bool more = now + (now - last) < until;
            last = now;
            return more;
        };
        const std::optional<PageEnd> end = engraveSystems(*run_->page, goOn);
        if (!end) return true;
        LastPageEnd = *end;
        run_->page.reset();
    }
    ++LastBuild.pagesRendered;
    State.resume.reset();
    const int pass = run_->pass++;

    if (LastPageEnd != PageEnd::PageFull) {                 // the song is complete
        run_.reset();
        return false;
    }
    // Notes remain: the next page goes on where this one stopped.
    const int n = port_.pageUpperBound() + 1;
    if (n > PageLimit || pass + 1 >= PageLimit) {
        LastBuild.cutShort = true;
        const int npm = std::max(1, s.stepsPerMeasure);
        LastBuild.lastMeasure = std::max<int>(0, State.stoppedAt.measureStart) / npm;
        LastBuild.songMeasures = static_cast<int>((std::max<int32_t>(0, State.notatedLength) + npm - 1) / npm);
        trace(pageLimitNotice(LastBuild.lastMeasure, LastBuild.songMeasures));
        run_.reset();
        return false;
    }
    // The next page is added in a turn of its own: its window takes a
    // while to make.
    run_->nextPage = n;
    return true;
}

bool ScoreEngine::addNextPage()
{
    const int n = run_->nextPage;
    run_->nextPage = 0;
    port_.setPageCount(n);
    if (!port_.addPage()) {
        LastBuild.cutShort = true;
        run_.reset();
        return false;
    }
    State.resume = State.stoppedAt;
    return true;
}

} // namespace melvora
