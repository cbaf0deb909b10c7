// The meter and the reading of a measure: the beat groups of the meter, a
// span of steps cut into plain or dotted values that keep the beats in view,
// and one channel's measure read as marks with their pitches, signs, stems,
// ties and beams.
#include "scorelayout/engraving.h"
#include "scorelayout/scorenumbers.h"

#include <cmath>
#include <map>

namespace melvora::engraving {

namespace {

constexpr double Eps = 1e-6;

std::vector<int> boundsOf(const std::vector<double>& sizes, int npm)
{
    double total = 0;
    for (double s : sizes) total += s;
    std::vector<int> b{0};
    if (!(total > 0)) return {0, npm};
    double at = 0;
    for (double s : sizes) {
        at += s;
        const int v = static_cast<int>(std::lround(at * npm / total));
        if (v > b.back()) b.push_back(v);
    }
    if (b.back() != npm) b.push_back(npm);
    return b;
}

// The span [s, e) of a measure as plain or dotted values in time order, none
// hiding a beat: a piece stays inside its beat group unless it starts one and
// ends on a later group's start; rests start on their own subdivision (a half
// rest only on a half-measure's start) and are never dotted.
std::vector<Piece> splitSpan(const MeterGrid& m, int s, int e, bool rest)
{
    static const struct { int denom; bool dotted; } values[] = {
        {1, true}, {1, false}, {2, true}, {2, false}, {4, true}, {4, false}, {8, true}, {8, false}, {16, false},
    };
    std::vector<Piece> out;
    int p = s;
    for (int guard = 0; p < e && guard < 4096; ++guard) {
        const int gi = m.groupAt(p, m.bounds);
        const int gs = m.bounds[static_cast<size_t>(gi)], ge = m.bounds[static_cast<size_t>(gi + 1)];
        bool found = false;
        for (const auto& v : values) {
            const double L = m.whole / v.denom * (v.dotted ? 1.5 : 1.0);
            const int Li = static_cast<int>(std::lround(L));
            if (Li < 1 || std::abs(L - Li) > Eps || p + Li > e) continue;
            if (rest && v.dotted) continue;
            const int base = v.dotted ? static_cast<int>(std::lround(L / 1.5)) : Li;
            bool ok;
            if (p + Li <= ge) {
                // Inside its beat group a note may start anywhere (a 16th,
                // an 8th and a 16th show the beat well enough); a rest keeps
                // to its own subdivision.
                ok = !rest || (p - gs) % std::max(1, std::min(base, m.align)) == 0;
            } else if (rest) {
                ok = p == gs && m.isBound(p + Li) && p % Li == 0;
            } else {
                ok = p == gs && (m.isBound(p + Li) || (v.dotted && m.isBound(p + base)));
            }
            if (!ok) continue;
            out.push_back(Piece{p, Li, v.denom, v.dotted});
            p += Li;
            found = true;
            break;
        }
        if (!found) {
            out.push_back(Piece{p, 1, 16, false});
            ++p;
        }
    }
    return out;
}

// Letter (C = 0 .. B = 6) and alteration of each pitch class.
constexpr int SharpLetter[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr int SharpAlter[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
constexpr int FlatLetter[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
constexpr int FlatAlter[12] = {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0};

// Written heads keep within four ledger lines of a five-line staff.
constexpr int HighestHead = -36, LowestHead = 68;

} // namespace

// ------------------------------------------------------------ the meter

MeterGrid meterGrid(int npm, double whole, int beats, int value)
{
    MeterGrid m;
    m.npm = npm;
    m.whole = whole;
    const double eighth = whole / 8;
    std::vector<double> sizes;
    if (beats <= 0 || value <= 0) {
        m.bounds = {0, npm};
        m.beamBounds = m.bounds;
        m.align = std::max(1, npm);
        return m;
    }
    if (value == 8 && beats > 3 && beats % 3 == 0) {
        sizes.assign(static_cast<size_t>(beats / 3), 3 * eighth);        // 6/8, 9/8, 12/8
    } else if (value == 8 && beats >= 5 && beats % 2 == 1) {
        sizes.assign(static_cast<size_t>((beats - 3) / 2), 2 * eighth);  // 5/8, 7/8: twos, then a three
        sizes.push_back(3 * eighth);
    } else if (value == 8 && beats % 2 == 0) {
        sizes.assign(static_cast<size_t>(beats / 2), 2 * eighth);
    } else {
        sizes.assign(static_cast<size_t>(beats), whole / value);
    }
    m.bounds = boundsOf(sizes, npm);
    const double a = value >= 8 ? eighth : whole / value;
    m.align = std::max(1, static_cast<int>(std::lround(a)));
    // Eighths of a simple meter are beamed by half measures when the beats pair up.
    if (value <= 4 && beats % 2 == 0 && beats >= 4) {
        std::vector<double> halves(static_cast<size_t>(beats / 2), 2 * whole / value);
        m.beamBounds = boundsOf(halves, npm);
    } else {
        m.beamBounds = m.bounds;
    }
    return m;
}

// ------------------------------------------------------------ the key

std::array<int, 7> keyAlterations(ScoreKey k)
{
    std::array<int, 7> a{};
    const KeyLayout kl = keyLayout(k);
    static const int sharpOrder[] = {3, 0, 4, 1, 5, 2, 6};
    static const int flatOrder[] = {6, 2, 5, 1, 4, 0, 3};
    const int n = static_cast<int>(kl.accidentals.size());
    for (int i = 0; i < n && i < 7; ++i) {
        if (kl.flats) a[static_cast<size_t>(flatOrder[i])] = -1;
        else a[static_cast<size_t>(sharpOrder[i])] = 1;
    }
    return a;
}

// ------------------------------------------------------------ reading a measure

namespace {

// The notes and rests of one channel's measure as marks of plain or dotted
// values, tied where a note goes on; false for a measure without notes (a
// measure rest).
bool readMarks(StaffMeasure& sm, const EngraveContext& cx, int channel, bool percussion, int32_t from,
               const ScoreSong& song)
{
    const MeterGrid& m = cx.meter;
    const int npm = m.npm;
    // A drum is struck, not held: on a percussion staff the steps a hit is
    // held over are rests, so a hit is never tied.
    auto cellAt = [&](long step) {
        const int v = step >= cx.songEnd ? -1 : song.cell(channel, step);
        return percussion && v >= 1000 ? -1 : v;
    };
    // A continuation carries on the note before it when that note has its row.
    auto continues = [&](long step) {
        const int v = cellAt(step);
        if (v < 1000) return false;
        const int before = step > 0 ? cellAt(step - 1) : -1;
        return before >= 0 && before % 1000 == v % 1000;
    };
    bool anyNote = false;
    for (int p = 0; p < npm; ++p)
        if (cellAt(from + p) >= 0) anyNote = true;
    if (!anyNote) {
        Mark mk;
        mk.rest = mk.measureRest = true;
        mk.piece = Piece{0, npm, 1, false};
        sm.marks.push_back(mk);
        return false;
    }
    int p = 0;
    while (p < npm) {
        const int v = cellAt(from + p);
        int e = p + 1;
        if (v < 0) {
            while (e < npm && cellAt(from + e) < 0) ++e;
            for (const Piece& pc : splitSpan(m, p, e, true)) {
                Mark mk;
                mk.rest = true;
                mk.piece = pc;
                sm.marks.push_back(mk);
            }
        } else {
            const int row = v % 1000;
            while (e < npm && continues(from + e)) ++e;
            // A drum sounds no longer for being held: a short hit inside a
            // beat is written on towards the next hit or the beat's end, as
            // drummers read it, instead of being followed by rests, as long
            // as it stays one plain or dotted value.
            if (percussion && !continues(from + p)) {
                const int g = m.groupAt(p, m.bounds);
                const int groupEnd = m.bounds[static_cast<size_t>(g + 1)];
                if (e <= groupEnd && splitSpan(m, p, e, false).size() == 1) {
                    int limit = e;
                    while (limit < groupEnd && cellAt(from + limit) < 0) ++limit;
                    for (int longer = limit; longer > e; --longer)
                        if (splitSpan(m, p, longer, false).size() == 1) {
                            e = longer;
                            break;
                        }
                }
            }
            // Where the note began: earlier when it is held over from before.
            long start = from + p;
            while (start > 0 && continues(start) && start > from + p - 100000) --start;
            const bool tieIn = p == 0 && continues(from);
            const bool tieOut = e == npm && continues(from + npm);
            const std::vector<Piece> pieces = splitSpan(m, p, e, false);
            for (size_t i = 0; i < pieces.size(); ++i) {
                Mark mk;
                mk.piece = pieces[i];
                mk.row = row;
                mk.note = static_cast<int>(start);
                mk.tieIn = i == 0 ? tieIn : true;
                mk.tieOut = i + 1 < pieces.size() ? true : tieOut;
                sm.marks.push_back(mk);
            }
        }
        p = e;
    }
    return true;
}

// A row's pitch as a letter position (C0 = 0, one per diatonic step) and
// alteration, spelt with sharps or flats as the key is.
struct Spelling {
    int letter = 0, alter = 0, position = 0;
};
Spelling spell(int row, bool flats)
{
    const int key = 127 - row;
    const int pc = ((key % 12) + 12) % 12;
    const int octave = (key - pc) / 12 - 1;
    Spelling sp;
    sp.letter = flats ? FlatLetter[pc] : SharpLetter[pc];
    sp.alter = flats ? FlatAlter[pc] : SharpAlter[pc];
    sp.position = octave * 7 + sp.letter;
    return sp;
}

// A head's centre at its sounding pitch, below the top line of a staff of `kind`.
int soundingY(int position, StaffKind kind)
{
    const int ref = kind == StaffKind::Bass ? 26 : 38;    // the top line: A3 or F5
    return (ref - position) * 4;
}

// The octaves a head at sounding height y0 is written away from its sound
// when it is taken note by note: the fewest that keep it within four ledger
// lines, four at most ("29ma", "29mb"; beyond them, more ledger lines).
int nearestRegister(int y0)
{
    int k = 0;
    if (y0 < HighestHead) k = (HighestHead - y0 + 27) / 28;
    else if (y0 > LowestHead) k = -((y0 - LowestHead + 27) / 28);
    return std::clamp(k, -4, 4);
}

// The ledger lines a head written at y stands on or beyond.
int ledgerLines(int y) { return y <= -StaffSpace ? -y / StaffSpace : y >= StaffHeight + StaffSpace ? (y - StaffHeight) / StaffSpace : 0; }

// Pitches, signs and stems: each head on its line or space (an octave sign
// over a passage too far from the staff), a sign where the key or the
// measure has the letter altered otherwise.
void writePitches(StaffMeasure& sm, const EngraveContext& cx, const Registers* regs, StaffKind kind)
{
    const bool percussion = kind == StaffKind::Percussion;
    std::map<int, int> altered;     // written letter position -> alteration in force
    for (Mark& mk : sm.marks) {
        if (mk.rest) continue;
        if (percussion) {
            mk.headY = 0;
            mk.stemUp = true;
            continue;
        }
        const Spelling sp = spell(mk.row, cx.flats);
        const int letter = sp.letter, alter = sp.alter, d = sp.position;
        const int y0 = soundingY(d, kind);
        int k = nearestRegister(y0);
        if (regs)
            if (const auto it = regs->find(mk.note); it != regs->end()) k = it->second;
        mk.octaves = k;
        mk.headY = y0 + 28 * k;
        const int written = d - 7 * k;
        const auto it = altered.find(written);
        const int inForce = it != altered.end() ? it->second : cx.keyAlter[static_cast<size_t>(letter)];
        const bool continued = mk.tieIn && mk.piece.at == 0;
        const bool firstPiece = mk.piece.at == 0 || !mk.tieIn;
        if (!continued && firstPiece && alter != inForce)
            mk.sign = alter > 0 ? GlyphId::Sharp : alter < 0 ? GlyphId::Flat : GlyphId::Natural;
        altered[written] = alter;
        mk.stemUp = mk.headY > 16;
    }
}

// Which way the stems of the beamed group [i, j) go, and how far each
// reaches towards its beam. Heads within an octave of each other take the
// way of the head farthest from the middle line. Further apart, the beam
// goes over or under them all where it stays within three staff spaces of
// the staff, else between them (kneed: the stems of the high notes down, of
// the low notes up) where every stem keeps its length there, else the way
// that keeps it nearest the staff. A tied note beyond the first ledger line
// keeps its stem towards the staff, so that its tie, on the other side,
// stays clear of its ledger lines; false when no way lets every such note
// keep it.
bool setGroupStems(std::vector<Mark>& marks, size_t i, size_t j, bool percussion)
{
    int lo = 1 << 20, hi = -(1 << 20);
    for (size_t k = i; k < j; ++k) {
        lo = std::min(lo, marks[k].headY);
        hi = std::max(hi, marks[k].headY);
    }
    auto setAll = [&](bool up) {
        for (size_t k = i; k < j; ++k) marks[k].stemUp = up;
    };
    const bool natural = percussion || hi - 16 > 16 - lo;
    if (percussion || hi - lo <= 28) {
        setAll(natural);
        return true;
    }
    constexpr int GlyphStem = 3 * StaffSpace;
    bool upOk = true, downOk = true;
    for (size_t k = i; k < j; ++k) {
        const Mark& mk = marks[k];
        const bool tied = mk.tieIn || mk.tieOut;
        if (tied && mk.headY <= -3 * StaffSpace / 2) upOk = false;
        if (tied && mk.headY >= StaffHeight + 3 * StaffSpace / 2) downOk = false;
    }
    // How far a beam over (under) the heads would lie outside the staff,
    // and how far the beam of the other way would go.
    const int outUp = std::max(0, GlyphStem - lo), outDown = std::max(0, hi + GlyphStem + 1 - StaffHeight);
    const int bestOut = upOk && downOk ? std::min(outUp, outDown) : upOk ? outUp : downOk ? outDown : 1 << 20;
    // A knee at the widest gap between the heads, high notes down, low notes up.
    std::vector<int> ys;
    for (size_t k = i; k < j; ++k) ys.push_back(marks[k].headY);
    std::sort(ys.begin(), ys.end());
    int split = ys.front(), gap = 0;
    for (size_t k = 1; k < ys.size(); ++k)
        if (ys[k] - ys[k - 1] > gap) {
            gap = ys[k] - ys[k - 1];
            split = ys[k - 1];
        }
    std::vector<BeamNote> knee;
    for (size_t k = i; k < j; ++k) {
        BeamNote n;
        n.headY = marks[k].headY;
        n.value = marks[k].piece.value;
        n.dotted = marks[k].piece.dotted;
        n.up = marks[k].headY > split;
        knee.push_back(n);
    }
    if (bestOut > GlyphStem && kneeFits(knee)) {
        int lowestHigh = -(1 << 20), highestLow = 1 << 20;
        for (const BeamNote& n : knee) {
            if (n.up) highestLow = std::min(highestLow, n.headY);
            else lowestHigh = std::max(lowestHigh, n.headY);
        }
        for (size_t k = i; k < j; ++k) {
            Mark& mk = marks[k];
            mk.stemUp = knee[k - i].up;
            // The beam lies between the high heads and the low ones.
            mk.stemReach = mk.stemUp ? mk.headY - lowestHigh : highestLow - mk.headY;
        }
        return true;
    }
    if (!upOk && !downOk) return false;
    const bool up = upOk && (!downOk || outUp < outDown || (outUp == outDown && natural));
    setAll(up);
    // The beam beyond the farthest head by a glyph's stem, its slant and its lines.
    for (size_t k = i; k < j; ++k)
        marks[k].stemReach = std::max(marks[k].stemReach, (up ? marks[k].headY - lo : hi - marks[k].headY) + GlyphStem + 2 * StaffSpace);
    return true;
}

// Beams: eighths, dotted eighths and sixteenths of one beat group (plain
// eighths of a half measure in simple meters), no rest between, up to the
// join size, however far apart their heads. The end of the group that mark i
// starts (i itself when it cannot start one).
size_t beamEnd(const std::vector<Mark>& marks, size_t i, const EngraveContext& cx, bool byRegister = false)
{
    const MeterGrid& m = cx.meter;
    auto beamable = [](const Mark& mk) { return !mk.rest && (mk.piece.value == 8 || (mk.piece.value == 16 && !mk.piece.dotted)); };
    auto plainEighth = [](const Mark& mk) { return mk.piece.value == 8 && !mk.piece.dotted; };
    if (i >= marks.size() || !beamable(marks[i])) return i;
    const Mark& a = marks[i];
    size_t j = i + 1;
    bool eighthsOnly = plainEighth(a);
    while (j < marks.size() && static_cast<int>(j - i) < cx.joinSize) {
        const Mark& n = marks[j];
        if (!beamable(n)) break;
        const bool eighths = eighthsOnly && plainEighth(n);
        const std::vector<int>& b = eighths ? m.beamBounds : m.bounds;
        if (m.groupAt(n.piece.at, b) != m.groupAt(a.piece.at, b)) break;
        // (A beam ends where an octave sign starts or ends.)
        if (byRegister && n.octaves != marks[j - 1].octaves) break;
        eighthsOnly = eighths;
        ++j;
    }
    return j;
}

void joinBeams(StaffMeasure& sm, const EngraveContext& cx, bool percussion, bool byRegister)
{
    size_t i = 0;
    while (i < sm.marks.size()) {
        size_t j = beamEnd(sm.marks, i, cx, byRegister);
        if (j == i) {
            ++i;
            continue;
        }
        // (Tied notes far above and far below the staff that no stem
        // directions suit end the group before the last of them.)
        while (j - i >= 2 && !setGroupStems(sm.marks, i, j, percussion)) --j;
        if (j - i >= 2) {
            BeamGroup bg;
            bg.sixteenths = true;
            for (size_t k = i; k < j; ++k) {
                bg.marks.push_back(static_cast<int>(k));
                bg.sixteenths = bg.sixteenths && sm.marks[k].piece.value == 16;
                bg.kneed = bg.kneed || sm.marks[k].stemUp != sm.marks[i].stemUp;
            }
            bg.up = sm.marks[i].stemUp;
            std::vector<bool> sixteenth, dotted;
            for (size_t k = i; k < j; ++k) {
                sm.marks[k].beam = static_cast<int>(sm.beams.size());
                sixteenth.push_back(sm.marks[k].piece.value >= 16);
                dotted.push_back(sm.marks[k].piece.dotted);
            }
            for (size_t k = i; k < j; ++k) sm.marks[k].stub = stubSide(sixteenth, dotted, k - i);
            sm.beams.push_back(bg);
        } else {
            // A note left alone keeps its flag, its stem by its own pitch.
            sm.marks[i].stemUp = percussion || sm.marks[i].headY > 16;
            sm.marks[i].stemReach = Mark{}.stemReach;
            j = i + 1;
        }
        i = j;
    }
}

} // namespace

StaffMeasure readStaffMeasure(const EngraveContext& cx, int channel, StaffKind kind, int32_t from,
                              const ScoreSong& song)
{
    StaffMeasure sm;
    const bool percussion = kind == StaffKind::Percussion;
    if (!readMarks(sm, cx, channel, percussion, from, song)) return sm;
    const Registers* regs = nullptr;
    if (cx.registers)
        if (const auto it = cx.registers->find(channel); it != cx.registers->end()) regs = &it->second;
    writePitches(sm, cx, regs, kind);
    if (cx.join) joinBeams(sm, cx, percussion, regs != nullptr);
    for (Mark& mk : sm.marks) measureMark(mk, percussion);
    return sm;
}

// ------------------------------------------------------------ registers

namespace {

// A song note of a staff as its register is chosen: where it begins and
// ends, its letter position, and whether it goes on one passage with the
// note before it.
struct PassageNote {
    int32_t start = 0, end = 0;     // its steps [start, end)
    int position = 0;
    bool quick = false;             // shorter than a quarter
    bool joined = false;            // beamed, in a run or tied with the note before it
    bool held = false;              // one register holds its passage within four ledger lines
};

// What a choice costs: a ledger line each, a little for each note written an
// octave away from its sound and more for each further octave (so that "8va"
// is preferred to "15ma"), more for each end of an octave sign, the more the
// more octaves it shifts (so that a high register, once taken, holds and a
// sign covers a passage while the melody stays near the threshold). A
// register broken inside a passage costs far more (a passage too wide for one
// register is broken rather than that); written notes that stop rising and
// falling with the sounding ones where a sign starts or ends cost more still
// (a beam group is split at the sign rather than that, its beam ending
// there); a head beyond four ledger lines that a sign could bring nearer most.
constexpr double AwayCost = 1, SignEndCost = 4, WideSplitCost = 1e2, SplitCost = 1e4, ReversedCost = 1e5, BeyondCost = 1e6;
constexpr int MostOctaves = 4;
constexpr int RegisterCount = 2 * MostOctaves + 1;
// Notes weighed in one part of the choice.
constexpr size_t NotesAtATime = 64;

int sgn(int v) { return (v > 0) - (v < 0); }

} // namespace

// The register choice of one staff: its notes and passages, and where the
// stages have got to. The stages run in this order: the passages (the staff
// read note by note), the beams read note by note, then rounds of the choice
// and the beams its registers draw, until the beams settle; where they do
// not, the choices tried are weighed with the beams their own registers
// draw.
struct RegisterChoice::Work {
    enum class Stage { Passages, Beams, Choice, Done };
    enum class Reading { NoteByNote, Round, Weighing };

    EngraveContext cx;
    int channel = 0;
    StaffKind kind = StaffKind::Treble;
    const ScoreSong& song;
    int32_t to = 0;

    // The passages.
    std::vector<PassageNote> notes;
    std::map<int32_t, size_t> byStart;
    std::vector<StaffMeasure> measures;     // the measures where a beam may start
    std::vector<bool> run;                  // a run goes on from the note before
    int32_t readFrom = 0;

    // The stage at work and how far it is.
    Stage stage = Stage::Passages;
    size_t at = 0;
    // The beams read again: in the registers `drawing` (note by note without).
    Reading reading = Reading::NoteByNote;
    const Registers* drawing = nullptr;
    std::vector<bool> linked;
    // The choice: the least cost of each register at each note, the register before.
    std::vector<std::array<double, RegisterCount>> best;
    std::vector<std::array<int8_t, RegisterCount>> from;
    bool fromSeen = false;
    // The rounds.
    std::vector<bool> beamed, seen;
    std::vector<Registers> tried;
    int round = 0;
    double least = 1e300;
    Registers out;

    Work(const EngraveContext& c, int ch, StaffKind k, const ScoreSong& s, int32_t t) : cx(c), channel(ch), kind(k), song(s), to(t) {}
};

namespace {

using Work = RegisterChoice::Work;

// ---- the passages

// One measure more of the staff read as song notes; kept when a beam may
// start in it.
void readPassageMeasure(Work& w)
{
    const int32_t from = w.readFrom;
    w.readFrom += w.cx.meter.npm;
    StaffMeasure sm;
    if (!readMarks(sm, w.cx, w.channel, false, from, w.song)) return;
    for (const Mark& mk : sm.marks) {
        if (mk.rest) continue;
        const int32_t end = from + mk.piece.at + mk.piece.len;
        const auto it = w.byStart.find(mk.note);
        if (it != w.byStart.end()) {
            w.notes[it->second].end = std::max(w.notes[it->second].end, end);
            continue;
        }
        PassageNote n;
        n.start = mk.note;
        n.end = end;
        n.position = spell(mk.row, w.cx.flats).position;
        w.byStart.emplace(mk.note, w.notes.size());
        w.notes.push_back(n);
    }
    bool beams = false;
    for (size_t i = 0; i < sm.marks.size() && w.cx.join && !beams; ++i) beams = beamEnd(sm.marks, i, w.cx) > i + 1;
    if (beams) w.measures.push_back(std::move(sm));
}

bool passagesRead(const Work& w) { return w.readFrom >= std::min(w.cx.songEnd, w.to); }

// A run: quick notes by step (a third at most), no rest between.
void findRuns(Work& w)
{
    const double quarter = w.cx.meter.whole / 4;
    for (PassageNote& pn : w.notes) pn.quick = pn.end - pn.start < quarter - 1e-9;
    w.run.assign(w.notes.size(), false);
    for (size_t i = 1; i < w.notes.size(); ++i) {
        const PassageNote &a = w.notes[i - 1], &b = w.notes[i];
        w.run[i] = a.quick && b.quick && a.end == b.start && std::abs(b.position - a.position) <= 2;
    }
}

// Written within four ledger lines `k` octaves away from its sound.
bool holds(const Work& w, const PassageNote& pn, int k)
{
    const int y = soundingY(pn.position, w.kind) + 28 * k;
    return y >= HighestHead && y <= LowestHead;
}

// The passages that the beams `beamed` and the runs make. A passage that no
// one register holds within four ledger lines changes its register where it
// costs least, rather than draw notes against their sound.
void markPassages(Work& w, const std::vector<bool>& beamed)
{
    const size_t n = w.notes.size();
    for (size_t i = 0; i < n; ++i) w.notes[i].joined = i > 0 && (w.run[i] || beamed[i]);
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && w.notes[j].joined) ++j;
        bool held = false;
        for (int k = -MostOctaves; k <= MostOctaves && !held; ++k) {
            held = true;
            for (size_t q = i; q < j; ++q) held = held && holds(w, w.notes[q], k);
        }
        for (size_t q = i; q < j; ++q) w.notes[q].held = held;
        i = j;
    }
}

// ---- their costs

// What writing a note `k` octaves away from its sound costs.
double noteCost(const Work& w, const PassageNote& pn, int k)
{
    const int y = soundingY(pn.position, w.kind) + 28 * k;
    double c = ledgerLines(y) + AwayCost * (std::abs(k) + 2 * std::max(0, std::abs(k) - 1));
    if (!holds(w, pn, k)) c += BeyondCost + std::max(HighestHead - y, y - LowestHead);
    return c;
}

// What a change of register from kp to k before note i costs. Written notes
// rise and fall with the sounding ones across a change of register (a
// repeated written height where the sound leaps an octave is no rise),
// unless a measure's rest or more parts them.
double changeCost(const Work& w, size_t i, int kp, int k)
{
    if (k == kp) return 0.0;
    const PassageNote &a = w.notes[i - 1], &b = w.notes[i];
    const bool adjacent = b.start - a.end < w.cx.meter.npm;
    double c = SignEndCost * (std::abs(kp) + std::abs(k));
    if (b.joined) c += b.held ? SplitCost : WideSplitCost;
    if (adjacent && sgn(b.position - a.position) != sgn((b.position - 7 * k) - (a.position - 7 * kp))) c += ReversedCost;
    return c;
}

// What the registers `regs` cost over the passages as marked.
double costOf(const Work& w, const Registers& regs)
{
    double c = 0;
    int kp = 0;
    for (size_t i = 0; i < w.notes.size(); ++i) {
        const auto it = regs.find(w.notes[i].start);
        const int k = it != regs.end() ? it->second : 0;
        c += noteCost(w, w.notes[i], k) + (i == 0 ? SignEndCost * std::abs(k) : changeCost(w, i, kp, k));
        kp = k;
    }
    return c + SignEndCost * std::abs(kp);
}

// ---- the beams read again

void startBeams(Work& w, const Registers* drawing, Work::Reading reading)
{
    w.stage = Work::Stage::Beams;
    w.reading = reading;
    w.drawing = drawing;
    w.at = 0;
    w.linked.assign(w.notes.size(), false);
}

// The notes that the beams of one measure more join to the note before
// them, the heads written as `drawing` has them: a group whose tied notes
// far above and below the staff no stem directions suit ends early.
void readBeamsOfMeasure(Work& w)
{
    StaffMeasure sm = w.measures[w.at++];
    writePitches(sm, w.cx, w.drawing, w.kind);
    joinBeams(sm, w.cx, false, w.drawing != nullptr);
    for (const BeamGroup& bg : sm.beams)
        for (size_t k = 1; k < bg.marks.size(); ++k) {
            const Mark& a = sm.marks[static_cast<size_t>(bg.marks[k - 1])];
            const Mark& b = sm.marks[static_cast<size_t>(bg.marks[k])];
            if (a.note != b.note) w.linked[w.byStart.at(b.note)] = true;
        }
}

// ---- the choice

// The cheapest registers over the staff, note by note (k: octaves away),
// with the passages that the beams `beamed` and the runs make.
void startChoice(Work& w, const std::vector<bool>& beamed, bool fromSeen)
{
    w.stage = Work::Stage::Choice;
    w.fromSeen = fromSeen;
    markPassages(w, beamed);
    w.best.assign(w.notes.size(), {});
    w.from.assign(w.notes.size(), {});
    for (int k = -MostOctaves; k <= MostOctaves; ++k)
        w.best[0][static_cast<size_t>(k + MostOctaves)] = noteCost(w, w.notes[0], k) + SignEndCost * std::abs(k);
    w.at = 1;
}

void weighNote(Work& w)
{
    const size_t i = w.at++;
    for (int k = -MostOctaves; k <= MostOctaves; ++k) {
        double least = 1e300;
        int8_t pick = 0;
        for (int kp = -MostOctaves; kp <= MostOctaves; ++kp) {
            const double c = w.best[i - 1][static_cast<size_t>(kp + MostOctaves)] + changeCost(w, i, kp, k);
            if (c < least) {
                least = c;
                pick = static_cast<int8_t>(kp);
            }
        }
        w.best[i][static_cast<size_t>(k + MostOctaves)] = least + noteCost(w, w.notes[i], k);
        w.from[i][static_cast<size_t>(k + MostOctaves)] = pick;
    }
}

// The registers of the cheapest way through, from the last note back.
Registers cheapestWay(const Work& w)
{
    const size_t n = w.notes.size();
    int k = 0;
    double least = 1e300;
    for (int kk = -MostOctaves; kk <= MostOctaves; ++kk) {
        const double c = w.best[n - 1][static_cast<size_t>(kk + MostOctaves)] + SignEndCost * std::abs(kk);
        if (c < least) {
            least = c;
            k = kk;
        }
    }
    Registers regs;
    for (size_t i = n; i-- > 0;) {
        regs[w.notes[i].start] = k;
        if (i > 0) k = w.from[i][static_cast<size_t>(k + MostOctaves)];
    }
    return regs;
}

// ---- the rounds: the beams as the chosen registers draw them, chosen
// again until they stay the same (a few rounds at most). Where they do not
// settle (a note is beamed in one register and not in the other), the
// choice of every round and the one that keeps every beam seen together are
// weighed with the passages their own beams make, and the cheapest stands.

constexpr int MostRounds = 4;

void afterBeams(Work& w)
{
    switch (w.reading) {
    case Work::Reading::NoteByNote:
        w.beamed = w.seen = w.linked;
        startChoice(w, w.beamed, false);
        return;
    case Work::Reading::Round:
        ++w.round;
        if (w.linked == w.beamed) {
            w.stage = Work::Stage::Done;
            return;
        }
        for (size_t i = 0; i < w.linked.size(); ++i) w.seen[i] = w.seen[i] || w.linked[i];
        w.beamed = w.linked;
        startChoice(w, w.beamed, false);
        return;
    case Work::Reading::Weighing: {
        markPassages(w, w.linked);
        const size_t weighed = static_cast<size_t>(w.drawing - w.tried.data());
        if (const double c = costOf(w, *w.drawing); c < w.least) {
            w.least = c;
            w.out = *w.drawing;
        }
        if (weighed + 1 < w.tried.size()) startBeams(w, &w.tried[weighed + 1], Work::Reading::Weighing);
        else w.stage = Work::Stage::Done;
        return;
    }
    }
}

void afterChoice(Work& w)
{
    Registers regs = cheapestWay(w);
    w.best.clear();
    w.from.clear();
    if (w.fromSeen) {
        w.tried.push_back(std::move(regs));
        startBeams(w, &w.tried.front(), Work::Reading::Weighing);
        return;
    }
    w.out = regs;
    w.tried.push_back(std::move(regs));
    if (!w.cx.join) w.stage = Work::Stage::Done;
    else if (w.round < MostRounds) startBeams(w, &w.out, Work::Reading::Round);
    else startChoice(w, w.seen, true);
}

// One part of the choice: a measure read, a measure's beams, or a few notes weighed.
void doPart(Work& w)
{
    switch (w.stage) {
    case Work::Stage::Passages:
        if (!passagesRead(w)) {
            readPassageMeasure(w);
        } else if (w.notes.empty()) {
            w.stage = Work::Stage::Done;
        } else {
            findRuns(w);
            startBeams(w, nullptr, Work::Reading::NoteByNote);
        }
        return;
    case Work::Stage::Beams:
        if (w.at < w.measures.size()) readBeamsOfMeasure(w);
        else afterBeams(w);
        return;
    case Work::Stage::Choice:
        for (size_t k = 0; k < NotesAtATime && w.at < w.notes.size(); ++k) weighNote(w);
        if (w.at >= w.notes.size()) afterChoice(w);
        return;
    case Work::Stage::Done:
        return;
    }
}

} // namespace

RegisterChoice::RegisterChoice(const EngraveContext& cx, int channel, StaffKind kind, const ScoreSong& song, int32_t to)
    : work_(std::make_unique<Work>(cx, channel, kind, song, to))
{
    work_->cx.registers = nullptr;
    if (kind == StaffKind::Percussion || cx.meter.npm < 1) work_->stage = Work::Stage::Done;
}

RegisterChoice::~RegisterChoice() = default;
RegisterChoice::RegisterChoice(RegisterChoice&&) noexcept = default;
RegisterChoice& RegisterChoice::operator=(RegisterChoice&&) noexcept = default;

bool RegisterChoice::advance(const std::function<bool()>& goOn)
{
    while (work_->stage != Work::Stage::Done) {
        doPart(*work_);
        if (!goOn()) break;
    }
    return done();
}

bool RegisterChoice::done() const { return work_->stage == Work::Stage::Done; }

const Registers& RegisterChoice::registers() const { return work_->out; }

Registers chooseRegisters(const EngraveContext& cx, int channel, StaffKind kind, const ScoreSong& song, int32_t to)
{
    RegisterChoice choice(cx, channel, kind, song, to);
    choice.advance([] { return true; });
    return choice.registers();
}

} // namespace melvora::engraving
