// The score's systems as an engraver sets them, page by page.
//
// A page is built in stages handed one layout context: the measures of every
// staff are read and share one column grid (scorecolumns.cpp), the columns
// are spaced and the measures that fit the line make a system, each staff of
// the system is drawn on its own sheet (scorestaff.cpp), and the sheets are
// stacked as far apart as their marks reach and put on the page with the
// staff lines and bar lines, until the page is full or the song ends.
#include "platform/clock.h"
#include "scorelayout/engraving.h"
#include "scorelayout/scoreengine.h"

#include <algorithm>
#include <cmath>

namespace melvora {

using namespace engraving;

namespace engraving {

StaffStack stackStaves(const LayoutContext& lc, const SystemLine& sys, const std::vector<NotationPage>& sheets,
                       int topLimit, const StaffStack* aboveSystem)
{
    const bool firstOnPage = !aboveSystem;
    const size_t nStaves = lc.engrave.staves.size();
    StaffStack st;
    st.tops.assign(nStaves, 0);
    st.heights.assign(nStaves, 0);
    std::vector<int> above(nStaves), below(nStaves);
    for (size_t k = 0; k < nStaves; ++k) {
        const bool perc = lc.engrave.staves[k].kind == StaffKind::Percussion;
        st.heights[k] = perc ? 0 : StaffHeight;
        const int topEdge = perc ? -StaffSpace : 0, bottomEdge = perc ? StaffSpace : StaffHeight;
        const int t = topOfInk(sheets[k], -100000, 100000, topEdge);
        const int b = bottomOfInk(sheets[k], -100000, 100000, bottomEdge);
        above[k] = std::max(0, -std::min(t, topEdge));
        below[k] = std::max(0, b - st.heights[k]);
    }
    // Heads written above or below a staff stay nearer to it than to its
    // neighbour: the gap is at least twice as deep as they reach into it.
    std::vector<int> headAbove(nStaves, 0), headBelow(nStaves, 0);
    for (size_t k = 0; k < nStaves; ++k)
        for (const MeasureContent* mc : sys.measures)
            for (const Mark& mk : mc->staves[k].marks)
                if (!mk.rest) {
                    headAbove[k] = std::max(headAbove[k], -mk.headY + 4);
                    headBelow[k] = std::max(headBelow[k], mk.headY - st.heights[k] + 4);
                }
    // So do beams that lie more than four staff spaces outside it (over or
    // under notes far apart): they stay nearer their own staff's lines.
    std::vector<int> beamAbove(nStaves, 0), beamBelow(nStaves, 0);
    for (size_t k = 0; k < nStaves; ++k)
        for (const NotationOp& op : sheets[k].ops())
            if (const auto* l = std::get_if<LineOp>(&op); l && l->x1 != l->x2 && (l->width == 2 || l->width == 3)) {
                const int above = -std::min(l->y1, l->y2) + 1, below = std::max(l->y1, l->y2) + 1 - st.heights[k];
                if (above > 4 * StaffSpace) beamAbove[k] = std::max(beamAbove[k], above);
                if (below > 4 * StaffSpace) beamBelow[k] = std::max(beamBelow[k], below);
            }
    const int gap = std::max(lc.staffGap, StaffSpace);
    st.tops[0] = topLimit + above[0];
    if (firstOnPage) st.tops[0] = std::max(st.tops[0], lc.headerHeight + HeaderToStaff);
    else if (beamAbove[0] > 0) st.tops[0] = std::max(st.tops[0], topLimit - gap + 2 * beamAbove[0] + 2);
    // Heads between two systems stay nearer their own staff, as they do
    // between two staves of a system.
    if (aboveSystem) {
        const int line = aboveSystem->tops.back() + aboveSystem->heights.back();
        st.tops[0] = std::max({st.tops[0], line + 2 * headAbove[0] + 6, line + 2 * aboveSystem->headsBelow + 6});
    }
    for (size_t k = 1; k < nStaves; ++k)
        st.tops[k] = st.tops[k - 1] + st.heights[k - 1]
            + std::max({gap, below[k - 1] + above[k] + StaffSpace, 2 * headBelow[k - 1] + 6, 2 * headAbove[k] + 6,
                        2 * beamBelow[k - 1] + 2, 2 * beamAbove[k] + 2});
    st.inkBottom = st.tops[nStaves - 1] + st.heights[nStaves - 1] + below[nStaves - 1];
    st.headsBelow = headBelow[nStaves - 1];
    return st;
}

QStringList leadStaffTrace(const LayoutContext& lc, const SystemLine& sys, int leadStaff)
{
    // A note where it begins (or where a line, page or the score takes it
    // up), a run of rests by its length in the measure.
    QStringList out;
    if (leadStaff < 1) return out;
    const size_t lead = static_cast<size_t>(leadStaff - 1);
    for (size_t slot = 0; slot < sys.measures.size(); ++slot) {
        int restRun = 0;
        for (const Mark& mk : sys.measures[slot]->staves[lead].marks) {
            if (mk.rest) {
                restRun += mk.piece.len;
                continue;
            }
            if (restRun > 0) out << QStringLiteral("Pause: %1").arg(restRun);
            restRun = 0;
            const bool takenUp = mk.tieIn && mk.piece.at == 0 && slot == 0;
            if (!mk.tieIn || takenUp) out << QStringLiteral("Beat: %1").arg(sys.measures[slot]->index * lc.npm + mk.piece.at);
        }
        if (restRun > 0) out << QStringLiteral("Pause: %1").arg(restRun);
    }
    return out;
}

void placeSystem(NotationPage& page, const LayoutContext& lc, const SystemLine& sys, const StaffStack& stack,
                 const std::vector<NotationPage>& sheets, bool startRepeat)
{
    const auto& staves = lc.engrave.staves;
    const bool repeatSigns = lc.settings.repeatSigns;
    page.DrawWidth = 1;
    const bool firstPerc = staves.front().kind == StaffKind::Percussion;
    const bool lastPerc = staves.back().kind == StaffKind::Percussion;
    const int sysTop = stack.tops.front() - (firstPerc ? StaffSpace : 0);
    const int sysBottom = stack.tops.back() + stack.heights.back() + (lastPerc ? StaffSpace : 0);
    for (size_t k = 0; k < staves.size(); ++k) {
        const int lines = staves[k].kind == StaffKind::Percussion ? 1 : 5;
        for (int l = 0; l < lines; ++l) page.Line(3, stack.tops[k] + StaffSpace * l, sys.right, stack.tops[k] + StaffSpace * l);
    }
    page.Line(3, sysTop, 3, sysBottom);
    if (startRepeat)
        for (int x : {4, 5, 7}) page.Line(x, sysTop, x, sysBottom);
    for (size_t slot = 0; slot < sys.measures.size(); ++slot) {
        const int x = static_cast<int>(std::lround(sys.barX[slot + 1]));
        if (sys.measures[slot]->endsMeasure && sys.measures[slot]->index + 1 >= lc.measureCount) {
            // The song's end: a double bar, or the closing repeat.
            if (repeatSigns) {
                for (int dx : {-4, -2, -1, 0}) page.Line(x + dx, sysTop, x + dx, sysBottom);
            } else {
                page.Line(x - 4, sysTop, x - 4, sysBottom);
                page.DrawWidth = 3;
                page.Line(x - 1, sysTop, x - 1, sysBottom);
                page.DrawWidth = 1;
            }
        } else {
            page.Line(x, sysTop, x, sysBottom);
        }
    }
    for (size_t k = 0; k < staves.size(); ++k) page.append(sheets[k], 0, stack.tops[k]);
    page.DrawWidth = 1;
}

EngraveContext engraveContextOf(const LayoutSettings& s, const std::vector<PlannedStaff>& staves, int32_t notatedLength)
{
    EngraveContext cx;
    const int npm = s.stepsPerMeasure;
    cx.meter = meterGrid(npm, s.wholeSteps, static_cast<int>(s.meterBeats), static_cast<int>(s.meterNote));
    cx.staves = staves;
    cx.keyAlter = keyAlterations(s.key);
    cx.flats = keyLayout(s.key).flats;
    cx.join = s.joinNotes;
    cx.joinSize = s.joinSize > 0 ? s.joinSize : 4;
    cx.songEnd = notatedLength;
    return cx;
}

} // namespace engraving

// ------------------------------------------------------------ the page

int64_t ScoreEngine::mostBuildMeasures()
{
    NotationPage* page = sheet();
    if (!page) return 0;
    return int64_t(PageLimit) * (page->height() / StaffHeight + 1) * (page->width() / MinMeasureWidth + 1);
}

bool ScoreEngine::chooseNextRegisters()
{
    if (!run_ || run_->registers || run_->pass > 0 || State.resume) return false;
    const LayoutSettings& s = run_->settings;
    const int npm = s.stepsPerMeasure;
    if (npm < 1 || !sheet() || Plan.staves.empty() || Plan.leadStaff == 0) return false;
    const int32_t length = notatedLengthOf(s, run_->song);
    // Here only when the pages could hold the whole song, wherever the
    // build starts: the first page weighs the same notes then.
    if (length <= 0 || mostBuildMeasures() * npm < length) return false;
    const double until = programClock().now() + RegisterTurnSeconds;
    while (run_->registerStaff < Plan.staves.size()) {
        const PlannedStaff& st = Plan.staves[run_->registerStaff];
        if (st.channel < 0 || st.kind == StaffKind::Percussion) {
            ++run_->registerStaff;
            continue;
        }
        if (!run_->choosing)
            run_->choosing = std::make_unique<RegisterChoice>(engraveContextOf(s, Plan.staves, length), st.channel, st.kind, run_->song, length);
        if (run_->choosing->advance([until] { return programClock().now() < until; })) {
            run_->registersSoFar[st.channel] = run_->choosing->registers();
            run_->choosing.reset();
            ++run_->registerStaff;
        }
        return true;
    }
    run_->registers = std::move(run_->registersSoFar);
    return false;
}

ScoreEngine::PageEnd ScoreEngine::engravePage(const LayoutSettings& s, const ScoreSong& song, const StaffPlan& plan)
{
    const std::unique_ptr<PageEngraving> pe = beginPage(s, song, plan);
    if (!pe) return PageEnd::NothingEngraved;
    std::optional<PageEnd> end;
    while (!(end = engraveSystems(*pe, [] { return true; }))) {
    }
    return *end;
}

std::unique_ptr<PageEngraving> ScoreEngine::beginPage(const LayoutSettings& s, const ScoreSong& song, const StaffPlan& plan)
{
    NotationPage* page = sheet();
    if (!page) return nullptr;
    const int npm = s.stepsPerMeasure;
    if (npm < 1 || plan.staves.empty()) return nullptr;

    auto pe = std::make_unique<PageEngraving>(s, song);
    LayoutContext& lc = pe->lc;
    lc.engrave = engraveContextOf(s, plan.staves, State.notatedLength);
    lc.npm = npm;
    lc.measureCount = State.notatedLength / npm;
    lc.pageWidth = page->width();
    lc.pageHeight = page->height();
    lc.right = lc.pageWidth - 6;
    lc.lineStart = State.lineIndentX + 2;
    lc.available = lc.right - lc.lineStart;
    lc.headerHeight = State.headerHeight;
    lc.staffGap = State.staffGap;
    lc.timeSigX = State.timeSigX;
    lc.scoreStart = !State.resume;
    lc.lastStretch = State.lastSpread;
    lc.baseRoom = std::clamp(double(State.measureWidth) / 8, 10.0, 40.0);
    lc.pageFont = page->Font;
    lc.numberFont = NotationFont{false, 10, s.titleFont.name};
    if (!run_ || !run_->registers) {
        // No build shows more measures than its pages hold at the narrowest.
        const int64_t most = mostBuildMeasures();
        const int32_t to = static_cast<int32_t>(std::min<int64_t>(State.notatedLength, (State.firstStep / npm + most) * npm));
        for (const PlannedStaff& st : plan.staves)
            if (st.channel >= 0 && st.kind != StaffKind::Percussion)
                pe->chosen[st.channel] = chooseRegisters(lc.engrave, st.channel, st.kind, song, to);
        if (run_) run_->registers = std::move(pe->chosen);
    }
    lc.engrave.registers = run_ ? &*run_->registers : &pe->chosen;
    pe->leadStaff = plan.leadStaff;

    pe->measure = std::clamp(State.firstStep / npm, 0, std::max(0, lc.measureCount));
    // The first system keeps below the title.
    pe->nextTopLimit = std::max(lc.headerHeight, TitleDepth);
    // A page may go on inside a measure that was set in parts.
    const int m = pe->measure;
    if (State.resume && State.resume->readStep > State.resume->measureStart && State.resume->measureStart == int32_t(m) * npm
        && m < lc.measureCount) {
        const std::vector<int> shared = sharedColumns(measureAt(lc, m));
        const int at = State.resume->readStep - State.resume->measureStart;
        if (std::find(shared.begin(), shared.end(), at) != shared.end()) pe->partFrom = at;
    }
    // A line without the time signature begins its notes a staff space after
    // the clef and key signature: a staff space of paper before the first
    // ink (which keeps the blank pixels any ink keeps from where its line's
    // columns begin).
    pe->laterLineStart
        = std::max(keySignatureRight(s.key, StaffKind::Treble), keySignatureRight(s.key, StaffKind::Bass)) + StaffSpace - ClearPixels;
    return pe;
}

std::optional<ScoreEngine::PageEnd> ScoreEngine::engraveSystems(PageEngraving& pe, const std::function<bool()>& goOn)
{
    NotationPage* page = sheet();
    if (!page) return PageEnd::NothingEngraved;
    LayoutContext& lc = pe.lc;
    const int npm = lc.npm;
    int& m = pe.measure;
    int& partFrom = pe.partFrom;
    const int laterLineStart = pe.laterLineStart;
    while (m < lc.measureCount) {
        lc.lineStart = lc.scoreStart && pe.systems == 0 ? State.lineIndentX + 2 : std::min<int>(State.lineIndentX + 2, laterLineStart);
        lc.available = lc.right - lc.lineStart;
        SystemLine sys = setSystem(lc, m, partFrom);
        // No measure alone on the score's last line: when the line after
        // this one would be the last and hold a single measure, the two
        // lines share their measures as evenly as the line takes them.
        // (Not on the last page the build may add: where the page limit cuts
        // the score does not hang on how long the song goes on.)
        const bool lastPage = LastBuild.pagesRendered + 1 >= PageLimit;
        if (!lastPage && !sys.last && partFrom == 0 && sys.measures.size() >= 3 && sys.measures.back()->endsMeasure) {
            const double stretch = lc.lastStretch;
            const int lineStart = lc.lineStart;
            auto nextLine = [&](const SystemLine& line) {
                lc.lineStart = std::min<int>(State.lineIndentX + 2, laterLineStart);
                lc.available = lc.right - lc.lineStart;
                SystemLine after = setSystem(lc, line.measures.back()->index + 1, 0);
                lc.lineStart = lineStart;
                lc.available = lc.right - lc.lineStart;
                return after;
            };
            const SystemLine after = nextLine(sys);
            const int total = static_cast<int>(sys.measures.size()) + 1;
            if (after.last && after.measures.size() == 1 && after.measures.back()->endsMeasure) {
                for (int k = (total + 1) / 2; k < total - 1; ++k) {
                    lc.lastStretch = stretch;
                    SystemLine shorter = setSystem(lc, m, 0, k);
                    const double kept = lc.lastStretch;
                    if (nextLine(shorter).last) {
                        sys = std::move(shorter);
                        lc.lastStretch = kept;
                        break;
                    }
                }
            }
            if (sys.measures.size() + 1 == static_cast<size_t>(total)) lc.lastStretch = stretch;
        }
        std::vector<NotationPage> sheets;
        for (size_t k = 0; k < lc.engrave.staves.size(); ++k) sheets.push_back(drawStaff(lc, sys, k, pe.systems));
        StaffStack stack = stackStaves(lc, sys, sheets, pe.nextTopLimit, pe.systems == 0 ? nullptr : &pe.above);
        if (pe.systems > 0 && stack.inkBottom > lc.pageHeight - 4) {
            State.stoppedAt.measureStart = int32_t(m) * npm;
            State.stoppedAt.readStep = State.stoppedAt.measureStart + partFrom;
            return PageEnd::PageFull;
        }
        State.lastSpread = lc.lastStretch;
        trace(QStringLiteral("Line %1").arg(pe.systems + 1));
        for (const QString& l : leadStaffTrace(lc, sys, pe.leadStaff)) trace(l);
        placeSystem(*page, lc, sys, stack, sheets, lc.settings.repeatSigns && m == 0);
        pe.nextTopLimit = stack.inkBottom + std::max(lc.staffGap, StaffSpace);
        pe.above = std::move(stack);
        LastBuild.systemMeasures.push_back(static_cast<int>(sys.measures.size()));
        ++pe.systems;
        const MeasureContent& last = *sys.measures.back();
        partFrom = last.endsMeasure ? 0 : last.to;
        m = last.index + (last.endsMeasure ? 1 : 0);
        if (m < lc.measureCount && !goOn()) return std::nullopt;
    }
    return PageEnd::Finished;
}

} // namespace melvora
