// The score read as a musician reads it: songs generated in several meters,
// with one to five staves, both spacings and with and without beams, are
// built into scores, and a checker reads every page back from the display
// list alone: each head's pitch from its line, clef, key signature, the signs
// of its measure and the octave sign over it; note and rest values adding up
// to every measure in the song's order; what sounds together standing at one
// x on every staff of a system; nothing written over anything else; bar lines
// ending every system and within it; systems filled; bar numbers over their
// own bar in their own system's band; ties on both sides of every line and
// page break. Named fixtures below show single faults plainly.
//
// MELVORA_CHECK_SEEDS=n sweeps n seeds per meter (the suite runs a few);
// MELVORA_CHECK_SEED tries one by hand, MELVORA_CHECK_DUMP names a case
// (e.g. "7/8 melody+bass") whose song and display list are printed (set at
// all, it also prints the marks around where a staff stops matching its part).
#include "notationcheck.h"

#include "busysong.h"

#include "song/songfile.h"

#include <QDir>
#include <QFile>

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

using namespace melvora;
using namespace melvora::notationcheck;

TEST_F(NotationCheck, GeneratedSongsReadBackAsTheyWereWritten)
{
    const Meter meters[] = {{"4/4", 4, 4, 16}, {"3/4", 3, 4, 12}, {"2/2", 2, 2, 16}, {"6/8", 6, 8, 12}, {"7/8", 7, 8, 14},
                            {"2/4", 2, 4, 8}};
    struct Layout {
        const char* name;
        int treble, bass, drums;
        std::vector<int> channels;   // chosen channels; 2 is a bass channel, 1 sweeps every key
    };
    const Layout layouts[] = {
        {"melody", 1, 0, 0, {0}},
        {"melody+bass", 1, 1, 0, {0, 2}},
        {"melody+bass+percussion", 1, 1, 1, {0, 2, 9}},
        {"four staves", 2, 1, 1, {0, 1, 2, 8}},
        {"five channels", 2, 1, 2, {0, 1, 2, 8, 9}},
    };
    // A few seeds in the suite; MELVORA_CHECK_SEEDS sweeps more, MELVORA_CHECK_SEED tries one.
    std::vector<unsigned> seeds = {4242u, 1u, 2u};
    if (const int n = qEnvironmentVariableIntValue("MELVORA_CHECK_SEEDS"); n > 0) {
        seeds.clear();
        for (int i = 1; i <= n; ++i) seeds.push_back(static_cast<unsigned>(i));
    }
    if (const int chosen = qEnvironmentVariableIntValue("MELVORA_CHECK_SEED")) seeds = {static_cast<unsigned>(chosen)};
    // Every key in turn, case by case; each case single and joined by 2, 3 and 4.
    int failures = 0, caseNo = 0;
    for (const unsigned seed : seeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        caseNo = 0;
        for (const Meter& m : meters)
            for (const Layout& lay : layouts)
                for (int spacing = 0; spacing < 2; ++spacing)
                    for (int join = 0; join < 4; ++join) {    // single, then joined by 2, 3 and 4
                        resetSongState();
                        ChannelActive.fill(vbTrue);
                        meter(m);
                        const int measures = lay.channels.size() >= 4 ? 14 : 9;
                        const int steps = measures * m.steps;
                        std::map<int, Part> parts;
                        for (int ch : lay.channels) {
                            Part p = ch >= FirstPercussionChannel ? randomPart(rng, steps, 38, 38)
                                     : ch == 2                     ? randomPart(rng, steps, 24, 60)
                                     : ch == 1                     ? randomPart(rng, steps, 0, 127)
                                                                   : randomPart(rng, steps, 55, 96);
                            writePart(ch, p);
                            parts[ch] = p;
                        }
                        choose(lay.channels);
                        editor.config.channelBass.fill(false);
                        editor.config.channelBass[2] = true;
                        counts(lay.treble, lay.bass, lay.drums);
                        editor.config.proportionalSpacing = spacing == 1;
                        editor.config.joinNotes = join > 0;
                        editor.config.joinSize = join > 0 ? 1 + join : 2 + caseNo % 3;
                        editor.config.numberBars = (rng() % 2) == 0;
                        editor.config.key = static_cast<ScoreKey>((caseNo / 3) % ScoreKeyCount);
                        ++caseNo;
                        build();
                        const QString what = QStringLiteral("%1 %2 %3 %4 key %5:").arg(QLatin1String(m.name), QLatin1String(lay.name),
                                                                               spacing ? "proportional" : "symmetrical",
                                                                               join ? QStringLiteral("joined by %1").arg(1 + join) : QStringLiteral("single"),
                                                                               scoreKeyCaption(editor.config.key));
                        ASSERT_FALSE(e.LastBuild.cutShort) << qPrintable(what);
                        const QStringList problems = check(parts, what);
                        if (!problems.isEmpty() && what.startsWith(qEnvironmentVariable("MELVORA_CHECK_DUMP", QStringLiteral("-")))) {
                            for (const auto& [ch, p] : parts) {
                                QStringList notes;
                                for (const SongNote& n : p) notes << QStringLiteral("%1+%2:%3").arg(n.start).arg(n.length).arg(n.row);
                                std::printf("channel %d: %s\n", ch, qPrintable(notes.join(QLatin1Char(' '))));
                            }
                            for (int pg = 1; pg <= editor.pageUpperBound(); ++pg) {
                                for (const QString& o : describe(editor.page(pg)->sheet)) std::printf(" %d %s\n", pg, qPrintable(o));
                                pageImage(editor.page(pg)->sheet).save(QStringLiteral("/tmp/notationcheck_page%1.png").arg(pg));
                            }
                        }
                        if (!problems.isEmpty()) ++failures;
                        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
                        if (failures > 20) return;
                    }
    }
}

TEST_F(NotationCheck, AMeasureWiderThanTheLineGoesOnOnTheNextLine)
{
    // 16/4: two measures of 64 sixteenths on five staves, every other one
    // sharp, are far wider than a line: each is set over several lines, cut
    // between two columns and closed by a bar line on both sides, nothing
    // pressed together.
    meter({"16/4", 16, 4, 64});
    std::map<int, Part> parts;
    for (int ch : {0, 1, 2, 8, 9}) {
        Part p;
        for (int i = 0; i < 128; ++i) {
            const int key = ch == 9 ? 38 : ch == 2 ? 40 + i % 2 : 60 + 2 * ch + i % 2;
            p.push_back({i, 1, 127 - key});
        }
        writePart(ch, p);
        parts[ch] = p;
    }
    choose({0, 1, 2, 8, 9});
    editor.config.channelBass.fill(false);
    editor.config.channelBass[2] = true;
    counts(2, 1, 2);
    editor.config.numberBars = true;
    for (bool proportional : {false, true}) {
        editor.config.proportionalSpacing = proportional;
        build();
        const QStringList problems = check(parts, proportional ? "proportional" : "symmetrical");
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        EXPECT_GT(e.LastBuild.systemMeasures.size(), 2u);
    }
}

TEST_F(NotationCheck, EveryKeyReadsAtItsOwnPitch)
{
    // Keys 0..127 climbing in quarters on a treble and a bass staff: each
    // head, with its ledger lines and octave sign, reads the key it sounds.
    meter({"4/4", 4, 4, 16});
    Part up, down;
    for (int key = 0; key < 128; ++key) {
        up.push_back({4 * key, 4, 127 - key});
        down.push_back({4 * key, 4, key});
    }
    // Tied halves across bars far from the staff.
    up.push_back({512 + 12, 8, 127 - 100});
    down.push_back({512 + 12, 8, 127 - 20});
    writePart(0, up);
    writePart(2, down);
    choose({0, 2});
    editor.config.channelBass.fill(false);
    editor.config.channelBass[2] = true;
    counts(1, 1, 0);
    for (ScoreKey key : {ScoreKey::C, ScoreKey::D, ScoreKey::AFlat}) {
        editor.config.key = key;
        build();
        const QStringList problems = check({{0, up}, {2, down}}, scoreKeyCaption(key));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    }
}

// ------------------------------------------------------------------ named faults

namespace {

QList<GlyphOp> glyphsOf(const NotationPage& page, std::initializer_list<GlyphId> ids, int yFrom = -100000, int yTo = 100000)
{
    QList<GlyphOp> out;
    for (const NotationOp& op : page.ops())
        if (auto* g = std::get_if<GlyphOp>(&op); g && std::find(ids.begin(), ids.end(), g->glyph) != ids.end() && g->y >= yFrom
            && g->y <= yTo)
            out << *g;
    return out;
}

} // namespace

TEST_F(NotationCheck, PercussionHitsStandUnderTheMelodyWithNoRestOverThem)
{
    // Per beat on a drum: a 1-step hit, a 1-step rest, a 2-step hit; melody
    // quarters and eighths; bass halves.
    meter({"4/4", 4, 4, 16});
    Part melody, bass, drums;
    for (int m = 0; m < 4; ++m) {
        melody.push_back({16 * m, 4, 60});
        melody.push_back({16 * m + 4, 2, 62});
        melody.push_back({16 * m + 6, 2, 64});
        melody.push_back({16 * m + 8, 4, 60});
        melody.push_back({16 * m + 12, 4, 65});
        bass.push_back({16 * m, 8, 84});
        bass.push_back({16 * m + 8, 8, 88});
        for (int b = 0; b < 4; ++b) {
            drums.push_back({16 * m + 4 * b, 1, 89});
            drums.push_back({16 * m + 4 * b + 2, 2, 89});
        }
    }
    writePart(0, melody);
    writePart(2, bass);
    writePart(9, drums);
    choose({0, 2, 9});
    editor.config.channelBass[2] = true;
    counts(1, 1, 1);
    for (bool proportional : {false, true}) {
        editor.config.proportionalSpacing = proportional;
        build();
        const QStringList problems = check({{0, melody}, {2, bass}, {9, drums}}, proportional ? "proportional" : "symmetrical");
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        // Each hit stands at the x of the melody's note of its step.
        const NotationPage& page = editor.page(1)->sheet;
        const Reading rd = read();
        int matched = 0;
        for (const auto& [k, list] : rd.symbols) {
            if (rd.staves[static_cast<size_t>(k)].kind != Kind::Percussion) continue;
            for (const Symbol& hit : list) {
                if (hit.type != Symbol::Head) continue;
                for (const auto& [k2, list2] : rd.symbols)
                    if (rd.staves[static_cast<size_t>(k2)].kind == Kind::Treble && rd.staves[static_cast<size_t>(k2)].system == hit.system)
                        for (const Symbol& n : list2)
                            if (n.type == Symbol::Head && std::abs(n.x - hit.x) <= 2) ++matched;
            }
        }
        if (qEnvironmentVariableIsSet("MELVORA_CHECK_DUMP"))
            for (const QString& o : describe(page)) std::printf("  %s\n", qPrintable(o));
        // Hits on steps 0, 4, 8, 12 of every measure meet a melody note there.
        EXPECT_GE(matched, 16) << (proportional ? "proportional" : "symmetrical");
    }
}

TEST_F(NotationCheck, OneStepHitsInThreeFourAreDrawn)
{
    meter({"3/4", 3, 4, 12});
    Part melody, drums;
    for (int m = 0; m < 4; ++m) {
        melody.push_back({12 * m, 12, 60});
        for (int b = 0; b < 4; ++b) drums.push_back({12 * m + 3 * b, 1, 89});
    }
    writePart(0, melody);
    writePart(9, drums);
    choose({0, 9});
    counts(1, 0, 1);
    build();
    const QStringList problems = check({{0, melody}, {9, drums}}, "3/4 hits");
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    // Hits on steps 0, 3, 6 and 9 are written on to the next hit inside their
    // beat: a dotted eighth, a sixteenth, (an eighth rest,) an eighth, (a
    // sixteenth rest,) a dotted eighth in every measure.
    const NotationPage& page = editor.page(1)->sheet;
    EXPECT_EQ(glyphsOf(page, {GlyphId::Note16Up, GlyphId::Note16Dn}).size(), 4);
    EXPECT_EQ(glyphsOf(page, {GlyphId::Note8Up, GlyphId::Note8Dn}).size(), 12);
    EXPECT_EQ(glyphsOf(page, {GlyphId::Pause8}).size(), 4);
    EXPECT_EQ(glyphsOf(page, {GlyphId::Pause16}).size(), 4);
}

TEST_F(NotationCheck, LengthsOfNoSingleValueAreTiedPiecesSideBySide)
{
    meter({"4/4", 4, 4, 16});
    // 14 steps: a dotted half tied to an eighth; 8 steps from step 12 of a
    // measure: a quarter tied over the bar to a quarter.
    const Part melody = {{0, 14, 60}, {14, 2, 62}, {28, 8, 64}, {36, 12, 60}};
    writePart(0, melody);
    choose({0});
    counts(1, 0, 0);
    build();
    const NotationPage& page = editor.page(1)->sheet;
    const QStringList problems = check({{0, melody}}, "tied");
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    const QList<GlyphOp> halves = glyphsOf(page, {GlyphId::Note2Up, GlyphId::Note2Dn});
    const QList<GlyphOp> eighths = glyphsOf(page, {GlyphId::Note8Up, GlyphId::Note8Dn});
    ASSERT_FALSE(halves.isEmpty());
    ASSERT_FALSE(eighths.isEmpty());
    // The eighth stands right of the half, clear of its head and dot (the
    // dot ends 10 px right of its head's centre, a head reaches 5 px left).
    EXPECT_GE(eighths.first().x - halves.first().x, 16);
    int ties = 0;
    for (const NotationOp& op : page.ops()) ties += std::holds_alternative<TieOp>(op);
    // One tie joins the 14-step note's pieces, one (or a pair at a line
    // break) carries the note over the bar; the checker has matched them.
    EXPECT_GE(ties, 2);
}

TEST_F(NotationCheck, ValuesComeFromTheWholeNoteInEveryMeter)
{
    struct Case { Meter m; Part part; GlyphId want; bool dotted; };
    const Case cases[] = {
        // 3/4 with 12 steps: 3 steps are a dotted eighth, not a quarter.
        {{"3/4", 3, 4, 12}, {{0, 3, 55}, {3, 9, 57}}, GlyphId::Note8Dn, true},
        // 7/8 with 14 steps: 2 steps are an eighth, not a sixteenth.
        {{"7/8", 7, 8, 14}, {{0, 2, 55}, {2, 12, 57}}, GlyphId::Note8Dn, false},
        // 6/8 with 12 steps: a full measure is a dotted half.
        {{"6/8", 6, 8, 12}, {{0, 12, 55}}, GlyphId::Note2Dn, true},
    };
    for (const Case& c : cases) {
        resetSongState();
        ChannelActive.fill(vbTrue);
        meter(c.m);
        writePart(0, c.part);
        choose({0});
        counts(1, 0, 0);
        build();
        const NotationPage& page = editor.page(1)->sheet;
        const QList<GlyphOp> g = glyphsOf(page, {c.want});
        ASSERT_FALSE(g.isEmpty()) << c.m.name;
        const QStringList problems = check({{0, c.part}}, QLatin1String(c.m.name));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    }
    // A 2-step rest in 3/4 is an eighth rest.
    resetSongState();
    ChannelActive.fill(vbTrue);
    meter({"3/4", 3, 4, 12});
    const Part part = {{0, 8, 55}, {8, 2, 57}, {12, 12, 57}};
    writePart(0, part);
    build();
    EXPECT_EQ(glyphsOf(editor.page(1)->sheet, {GlyphId::Pause8}).size(), 1);
    const QStringList problems = check({{0, part}}, QStringLiteral("3/4 eighth rest"));
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
}

TEST_F(NotationCheck, LowNotesKeepToTheirSystemWithTheirLedgerLines)
{
    meter({"4/4", 4, 4, 16});
    // B2 and G2 on a treble staff get an octave sign, A5 its ledger line; an
    // eighth ending its measure with Join Notes (A3, two ledger lines) has
    // its ledger lines through its head.
    const Part melody = {{0, 4, 127 - 47}, {4, 4, 127 - 43}, {8, 4, 127 - 81}, {12, 2, 62}, {14, 2, 127 - 57}};
    writePart(0, melody);
    choose({0});
    counts(1, 0, 0);
    editor.config.joinNotes = true;
    build();
    const NotationPage& page = editor.page(1)->sheet;
    const QStringList problems = check({{0, melody}}, "low");
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    // Every head stays within its staff's room: above the next system's top line.
    const Reading rd = read();
    const int nextTop = rd.staves.size() > 1 ? rd.staves[1].top : rd.staves[0].bottom + 30 + 40;
    for (const auto& [k, list] : rd.symbols)
        for (const Symbol& s : list)
            if (s.type == Symbol::Head) {
                EXPECT_LT(s.y + 4, nextTop - 6) << s.x;
                EXPECT_GT(s.y - 4, 40) << s.x;
            }
    int signs = 0;
    for (const NotationOp& op : page.ops())
        if (auto* t = std::get_if<TextOp>(&op); t && (t->text.startsWith(QLatin1String("8vb")) || t->text.startsWith(QLatin1String("8va"))))
            ++signs;
    EXPECT_EQ(signs, 1);   // B2 and G2 written an octave up under one sign; A3 on its ledger lines
}

TEST_F(NotationCheck, BarNumbersStandClearOfSignsAndHeads)
{
    meter({"4/4", 4, 4, 16});
    Part melody;
    for (int m = 0; m < 8; ++m) {
        melody.push_back({16 * m, 12, 127 - 71});      // B4 in the staff
        melody.push_back({16 * m + 12, 4, 127 - 56});  // G#3 below the staff, with its sharp
    }
    writePart(0, melody);
    choose({0});
    counts(1, 0, 0);
    editor.config.numberBars = true;
    build();
    const NotationPage& page = editor.page(1)->sheet;
    std::vector<QRect> marks;
    for (const NotationOp& op : page.ops())
        if (auto* g = std::get_if<GlyphOp>(&op); g && g->glyph <= GlyphId::Natural) marks.push_back(inkOf(g->glyph).translated(g->x, g->y));
    int numbers = 0;
    for (const NotationOp& op : page.ops())
        if (auto* t = std::get_if<TextOp>(&op); t && t->x > 60 && t->text.trimmed().toInt() > 0) {
            ++numbers;
            const QRect box(t->x, t->y, 8 * static_cast<int>(t->text.size()), 14);
            for (const QRect& m : marks) EXPECT_FALSE(box.intersects(m)) << qPrintable(t->text) << " at " << t->x << "," << t->y;
        }
    EXPECT_GE(numbers, 7);
}

// ------------------------------------------------------------------ demo songs and engraving

namespace {

// A channel's notes as the song arrays hold them: a note where a cell holds
// a row, held on over the cells that continue it.
Part partOfChannel(int channel)
{
    Part part;
    for (int st = 0; st <= NumNotes; ++st) {
        const int v = NoteArray.get(channel, st);
        if (v < 0) continue;
        if (v >= 1000 && !part.empty() && part.back().start + part.back().length == st && part.back().row == v % 1000)
            ++part.back().length;
        else
            part.push_back({st, 1, v % 1000});
    }
    return part;
}

} // namespace

TEST_F(NotationCheck, EveryDemoSongReadsBackAsWritten)
{
    const QStringList songs = QDir(QStringLiteral(":/demo")).entryList({QStringLiteral("*.sng")});
    ASSERT_GE(songs.size(), 8);
    for (const QString& name : songs)
        for (bool join : {true, false}) {
            resetSongState();
            QFile f(QStringLiteral(":/demo/") + name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(name);
            const QByteArray bytes = f.readAll();
            ASSERT_TRUE(SongFile::looksLikeSong(bytes)) << qPrintable(name);
            SongFile::load(bytes);
            ChannelActive.fill(vbTrue);
            editor.config.joinNotes = join;
            editor.config.numberBars = true;
            editor.resetToFirstPage();
            e.LoadSongIntoScore();
            std::map<int, Part> parts;
            for (const auto& st : e.Plan.staves)
                if (st.channel >= 0) parts[st.channel] = partOfChannel(st.channel);
            ASSERT_FALSE(parts.empty()) << qPrintable(name);
            ASSERT_GE(e.LastBuild.pagesRendered, 1) << qPrintable(name);
            // A score the page limit cut short is read up to where it stops.
            if (e.LastBuild.cutShort)
                for (auto& [ch, p] : parts) {
                    const int end = e.LastBuild.lastMeasure * NotesPerMeasure;
                    Part shown;
                    for (SongNote n : p)
                        if (n.start < end) {
                            n.length = std::min(n.length, end - n.start);
                            shown.push_back(n);
                        }
                    p = shown;
                }
            const QString what = name + (join ? QStringLiteral(" joined:") : QStringLiteral(" single:"));
            const QStringList problems = check(parts, what);
            if (!problems.isEmpty() && what.startsWith(qEnvironmentVariable("MELVORA_CHECK_DUMP", QStringLiteral("-"))))
                for (int pg = 1; pg <= editor.pageUpperBound(); ++pg)
                    pageImage(editor.page(pg)->sheet).save(QStringLiteral("/tmp/notationcheck_demo_page%1.png").arg(pg));
            EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        }
}

TEST_F(NotationCheck, KeySignaturesAreSpacedInEveryKeyOnBothClefs)
{
    meter({"4/4", 4, 4, 16});
    Part melody, bass;
    for (int m = 0; m < 12; ++m) {
        melody.push_back({16 * m, 4, 127 - 72});
        melody.push_back({16 * m + 4, 12, 127 - 67});
        bass.push_back({16 * m, 16, 127 - 48});
    }
    writePart(0, melody);
    writePart(2, bass);
    choose({0, 2});
    editor.config.channelBass.fill(false);
    editor.config.channelBass[2] = true;
    counts(1, 1, 0);
    for (int k = 0; k < ScoreKeyCount; ++k) {
        editor.config.key = static_cast<ScoreKey>(k);
        build();
        const QStringList problems = check({{0, melody}, {2, bass}}, scoreKeyCaption(editor.config.key));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        // Every five-line staff of every system carries the key's signs.
        const Reading rd = read();
        const size_t signs = keyLayout(editor.config.key).accidentals.size();
        std::map<int, size_t> perStaff;
        for (const Ink& in : rd.ink)
            if (in.kind == Ink::KeySign) ++perStaff[in.staff];
        for (size_t s = 0; s < rd.staves.size(); ++s) EXPECT_EQ(perStaff[static_cast<int>(s)], signs) << scoreKeyCaption(editor.config.key).toStdString();
    }
}

TEST_F(NotationCheck, BeamsFollowTheNotesAndADottedEighthJoinsItsSixteenth)
{
    // Rising and falling eighths, a wide leap, and dotted eighths with their
    // sixteenths, Join Notes on.
    meter({"4/4", 4, 4, 16});
    const Part melody = {
        {0, 2, 127 - 60}, {2, 2, 127 - 64}, {4, 2, 127 - 67}, {6, 2, 127 - 72},        // rising
        {8, 2, 127 - 79}, {10, 2, 127 - 76}, {12, 2, 127 - 74}, {14, 2, 127 - 71},     // falling
        {16, 3, 127 - 67}, {19, 1, 127 - 69}, {20, 3, 127 - 71}, {23, 1, 127 - 72},    // dotted eighth and sixteenth
        {24, 2, 127 - 60}, {26, 2, 127 - 72}, {28, 1, 127 - 64}, {29, 3, 127 - 65},    // an octave leap; sixteenth, dotted eighth
    };
    writePart(0, melody);
    choose({0});
    counts(1, 0, 0);
    editor.config.joinNotes = true;
    editor.config.joinSize = 4;
    build();
    const QStringList problems = check({{0, melody}}, "beams");
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    const NotationPage& page = editor.page(1)->sheet;
    // Nothing is left with a flag: every eighth and sixteenth is beamed.
    EXPECT_TRUE(glyphsOf(page, {GlyphId::Note8Up, GlyphId::Note8Dn, GlyphId::Note16Up, GlyphId::Note16Dn}).isEmpty());
    // The rising and the falling group slant with their notes.
    int rising = 0, falling = 0;
    for (const NotationOp& op : page.ops())
        if (auto* l = std::get_if<LineOp>(&op); l && l->width >= 2 && l->x1 != l->x2 && l->y1 != l->y2)
            ((l->x2 > l->x1) == (l->y2 < l->y1) ? rising : falling)++;
    EXPECT_GT(rising, 0);
    EXPECT_GT(falling, 0);
}

TEST_F(NotationCheck, DrumsAreStruckNotTiedAndTheMeterIsWrittenOnce)
{
    // Drum hits held over beats and bars, on a five-staff score long enough
    // for several pages.
    meter({"4/4", 4, 4, 16});
    Part drums, melody;
    for (int m = 0; m < 40; ++m) {
        drums.push_back({16 * m, 6, 127 - 38});
        drums.push_back({16 * m + 6, 14, 127 - 38});
        melody.push_back({16 * m, 8, 127 - 67});
        melody.push_back({16 * m + 8, 8, 127 - 71});
    }
    writePart(9, drums);
    writePart(0, melody);
    writePart(1, melody);
    writePart(2, melody);
    writePart(3, melody);
    choose({0, 1, 2, 3, 9});
    counts(4, 0, 1);
    build();
    ASSERT_GE(editor.pageUpperBound(), 2);
    const QStringList problems = check({{0, melody}, {1, melody}, {2, melody}, {3, melody}, {9, drums}}, "drums");
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
}

TEST_F(NotationCheck, AShortLastLineKeepsTheSpacingOfTheLinesAbove)
{
    // Quarters in 4/4: lines of several measures, then one measure more (the
    // two lines share them) or a last line of many (justified).
    meter({"4/4", 4, 4, 16});
    editor.config.measureWidth = 160;
    counts(1, 0, 0);
    choose({0});
    for (int extra : {1, 4}) {
        resetSongState();
        ChannelActive.fill(vbTrue);
        meter({"4/4", 4, 4, 16});
        // Find how many measures a full line holds, then add `extra` more lines' worth.
        Part probe;
        for (int i = 0; i < 4 * 40; ++i) probe.push_back({4 * i, 4, 127 - 67});
        writePart(0, probe);
        build();
        ASSERT_GE(e.LastBuild.systemMeasures.size(), 2u);
        const int perLine = e.LastBuild.systemMeasures.front();
        resetSongState();
        ChannelActive.fill(vbTrue);
        meter({"4/4", 4, 4, 16});
        Part melody;
        const int measures = perLine + std::min(extra, perLine - 1);
        for (int i = 0; i < 4 * measures; ++i) melody.push_back({4 * i, 4, 127 - 67});
        writePart(0, melody);
        build();
        const QStringList problems = check({{0, melody}}, QStringLiteral("last line of %1").arg(extra));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        const Reading rd = read();
        ASSERT_EQ(rd.systems.size(), 2u);
        const SystemBox& last = rd.systems.back();
        if (extra == 1) {
            // No measure alone: the lines hold half the measures each, both justified.
            EXPECT_EQ(e.LastBuild.systemMeasures.front(), (measures + 1) / 2);
            EXPECT_EQ(e.LastBuild.systemMeasures.back(), measures / 2);
            EXPECT_EQ(last.right, rd.systems.front().right);
        } else {
            // Most of a line: justified to the margin like the others.
            EXPECT_EQ(last.right, rd.systems.front().right);
        }
    }
}

TEST_F(NotationCheck, ATieTakenUpOnANewLineKeepsClearOfTheKeySignature)
{
    // G flat major: a C5 tied over every bar, so that lines begin with half a
    // tie at the height of the key signature's C flat.
    meter({"4/4", 4, 4, 16});
    Part melody;
    for (int m = 0; m < 16; ++m) {
        melody.push_back({16 * m + 4, 8, 127 - 65});
        melody.push_back({16 * m + 12, 8, 127 - 72});
    }
    writePart(0, melody);
    choose({0});
    counts(1, 0, 0);
    for (ScoreKey key : {ScoreKey::GFlat, ScoreKey::DFlat, ScoreKey::E}) {
        editor.config.key = key;
        build();
        const QStringList problems = check({{0, melody}}, scoreKeyCaption(key));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        // Later lines begin with a tie.
        const Reading rd = read();
        ASSERT_GE(rd.systems.size(), 2u);
        int taken = 0;
        for (const auto& [pg, t] : rd.ties) taken += t.x1 < e.State.lineIndentX;
        EXPECT_GE(taken, 1) << qPrintable(scoreKeyCaption(key));
    }
}

TEST_F(NotationCheck, TheOnlyLineOfAShortScoreIsSpacedAsAFullLine)
{
    // Sixteenths in 3/4: one measure alone is spread as a line full of such
    // measures is, not kept at the narrowest nor stretched to the margin.
    meter({"3/4", 3, 4, 12});
    choose({0});
    counts(1, 0, 0);
    auto headGap = [&](int system) {
        std::vector<int> xs;
        const Reading rd = read();
        for (const auto& [k, list] : rd.symbols)
            for (const Symbol& s : list)
                if (s.system == system && s.type == Symbol::Head) xs.push_back(s.x);
        std::sort(xs.begin(), xs.end());
        return xs.size() >= 3 ? xs[2] - xs[1] : 0;
    };
    Part many, one;
    for (int i = 0; i < 12 * 16; ++i) many.push_back({i, 1, 127 - (67 + 2 * (i % 2))});
    for (int i = 0; i < 12; ++i) one.push_back({i, 1, 127 - (67 + 2 * (i % 2))});
    writePart(0, many);
    build();
    ASSERT_GE(e.LastBuild.systemMeasures.size(), 2u);
    const int full = headGap(0);
    resetSongState();
    ChannelActive.fill(vbTrue);
    meter({"3/4", 3, 4, 12});
    writePart(0, one);
    build();
    const QStringList problems = check({{0, one}}, QStringLiteral("one measure"));
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    const Reading rd = read();
    ASSERT_EQ(rd.systems.size(), 1u);
    EXPECT_NEAR(headGap(0), full, 2);
    EXPECT_GT(headGap(0), std::lround(e.State.measureWidth / 8) + 1);
    EXPECT_LT(rd.systems.front().right, e.State.lineIndentX + (editor.page(1)->sheet.width() - e.State.lineIndentX) / 2);
}

TEST_F(NotationCheck, AStemDrawnOnFromItsGlyphIsOneStrokeAtThreeTimesTheSize)
{
    // Notes far below and above the staff have their stems drawn on to the
    // middle line, beamed notes on to their beam: at three times the size
    // the drawn part stands in the glyph's own pixel columns.
    meter({"4/4", 4, 4, 16});
    const Part melody = {{0, 4, 127 - 40}, {4, 4, 127 - 96}, {8, 2, 127 - 43}, {10, 2, 127 - 47}, {12, 2, 127 - 84}, {14, 2, 127 - 88}};
    writePart(0, melody);
    choose({0});
    counts(1, 0, 0);
    editor.config.joinNotes = true;
    build();
    const NotationPage& page = editor.page(1)->sheet;
    constexpr int Scale = 3;
    QImage img(page.size() * Scale, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(Scale, Scale);
    RenderOptions o;
    o.glyphDpi = 96 * Scale;
    renderNotationPage(page, p, o);
    p.end();
    // The dark pixel columns around a stem in one row between y0 and y1 where
    // nothing else crosses it (no staff or ledger line).
    auto stemColumns = [&](int x, int y0, int y1) {
        for (int y = Scale * y0 + 1; y < Scale * y1 - 1; ++y) {
            std::vector<int> dark;
            for (int X = Scale * (x - 3); X < Scale * (x + 4); ++X)
                if (qGray(img.pixel(X, y)) < 128) dark.push_back(X);
            if (!dark.empty() && dark.size() <= Scale + 1) return dark;
        }
        return std::vector<int>{};
    };
    int stems = 0;
    for (const NotationOp& op : page.ops()) {
        const auto* l = std::get_if<LineOp>(&op);
        if (!l || l->width != 1 || l->x1 != l->x2 || std::abs(l->y2 - l->y1) < 3) continue;
        const int lo = std::min(l->y1, l->y2), hi = std::max(l->y1, l->y2);
        for (const NotationOp& gop : page.ops()) {
            const auto* g = std::get_if<GlyphOp>(&gop);
            if (!g || g->glyph > GlyphId::Note16Dn) continue;
            const bool up = static_cast<int>(g->glyph) % 2 == 0;
            if (g->x + (up ? StemColumnUp : StemColumnDn) != l->x1) continue;
            const int end = up ? g->y : g->y + 31;          // where the glyph's stem ends
            if (end < lo - 1 || end > hi + 1) continue;
            const std::vector<int> drawn = stemColumns(l->x1, lo, hi);
            const std::vector<int> glyph = up ? stemColumns(l->x1, g->y, g->y + NoteHeadUp.y() - 4)
                                              : stemColumns(l->x1, g->y + NoteHeadDn.y() + 4, g->y + 31);
            EXPECT_FALSE(drawn.empty());
            EXPECT_EQ(drawn, glyph) << "stem at x " << l->x1 << " from y " << lo << " to " << hi;
            ++stems;
        }
    }
    EXPECT_GE(stems, 3);
}

TEST_F(NotationCheck, NotesFarApartInPitchAreBeamedAsCloseOnesAre)
{
    // With Join Notes on, pairs and groups of eighths and sixteenths more
    // than an octave apart, over ledger lines above and below the staff, are
    // beamed: over or under them all where the beam stays near the staff,
    // else kneed (the high notes' stems down, the low notes' up, to a beam
    // between them). The checker reads every value and pitch back and finds
    // every mark clear of the others.
    struct Case {
        const char* name;
        Meter meter;
        ScoreKey key;
        int join;
        Part part;                  // rows are 127 - key
        bool kneed;
    };
    auto n = [](int start, int length, int key) { return SongNote{start, length, 127 - key}; };
    const Case cases[] = {
        // A dotted eighth and its sixteenth an octave and a third apart, in
        // G flat major, as the preview song's first two measures have them.
        {"G flat pairs", {"4/4", 4, 4, 16}, ScoreKey::GFlat, 2,
         {n(0, 4, 66), n(4, 2, 67), n(6, 2, 78), n(8, 3, 70), n(11, 1, 56), n(12, 8, 49), n(20, 2, 70), n(22, 2, 71), n(24, 3, 73),
          n(27, 1, 57), n(28, 4, 72)},
         false},
        // Two octaves and more, two ledger lines above and below.
        {"kneed eighths", {"4/4", 4, 4, 16}, ScoreKey::C, 4,
         {n(0, 2, 84), n(2, 2, 60), n(4, 2, 57), n(6, 2, 88), n(8, 3, 86), n(11, 1, 52), n(12, 4, 64)}, true},
        {"kneed sixteenths", {"4/4", 4, 4, 16}, ScoreKey::D, 4,
         {n(0, 1, 55), n(1, 1, 79), n(2, 1, 57), n(3, 1, 81), n(4, 2, 91), n(6, 2, 53), n(8, 8, 67)}, true},
        // A high note tied over the beat from a low one's group.
        {"tied far below", {"4/4", 4, 4, 16}, ScoreKey::EFlat, 3,
         {n(0, 3, 86), n(3, 3, 53), n(6, 2, 84), n(8, 2, 50), n(10, 6, 62)}, true},
        // An octave and a sixth from the staff's middle: stems down, the beam
        // under the staff.
        {"over the staff", {"3/4", 3, 4, 12}, ScoreKey::C, 3, {n(0, 2, 65), n(2, 2, 88), n(4, 2, 84), n(6, 6, 67)}, false},
        {"six-eight leaps", {"6/8", 6, 8, 12}, ScoreKey::A, 4,
         {n(0, 2, 50), n(2, 2, 74), n(4, 2, 91), n(6, 1, 86), n(7, 1, 55), n(8, 4, 60)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        ChannelActive.fill(vbTrue);
        meter(c.meter);
        writePart(0, c.part);
        choose({0});
        counts(1, 0, 0);
        editor.config.key = c.key;
        editor.config.joinNotes = true;
        editor.config.joinSize = c.join;
        build();
        const QStringList problems = check({{0, c.part}}, QLatin1String(c.name));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        const NotationPage& page = editor.page(1)->sheet;
        if (qEnvironmentVariableIsSet("MELVORA_CHECK_DUMP"))
            for (const QString& o : describe(page)) std::printf("  %s\n", qPrintable(o));
        // No eighth or sixteenth keeps its flag.
        EXPECT_TRUE(glyphsOf(page, {GlyphId::Note8Up, GlyphId::Note8Dn, GlyphId::Note16Up, GlyphId::Note16Dn, GlyphId::Flag8Up,
                                    GlyphId::Flag8Dn, GlyphId::Flag16Up, GlyphId::Flag16Dn})
                        .isEmpty());
        // A kneed beam lies under the heads of its stems down and over the
        // heads of its stems up, each of them three staff spaces away at least.
        constexpr int Space = 8;
        const Reading rd = read();
        int kneed = 0;
        for (const Ink& b : rd.ink) {
            if (b.kind != Ink::Beam) continue;
            int ups = 0, downs = 0;
            for (const Ink& h : rd.ink) {
                if (h.kind != Ink::Note || h.stemX < b.x1 - 1 || h.stemX > b.x2 + 1) continue;
                const double y = b.y1 + double(b.y2 - b.y1) * (h.stemX - b.x1) / std::max(1, b.x2 - b.x1);
                if (std::abs(h.hy - y) > 16 * Space) continue;
                (h.up ? ups : downs)++;
                EXPECT_GE(h.up ? h.hy - y : y - h.hy, 2.5 * Space) << "head at " << h.hx << "," << h.hy;
            }
            if (ups > 0 && downs > 0) ++kneed;
        }
        EXPECT_EQ(kneed > 0, c.kneed);
    }
}

TEST_F(NotationCheck, ABeamFarOutsideItsStaffStaysNearerItThanTheNextStaff)
{
    // C3, C5, C6, C4 eighths under one beam on the lower of two treble
    // staves: no knee fits between heads an octave apart each, so the beam
    // runs over them all, five staff spaces above the staff; the staves are
    // set apart so that it reads as the lower staff's.
    meter({"4/4", 4, 4, 16});
    auto n = [](int start, int length, int key) { return SongNote{start, length, 127 - key}; };
    Part upper, lower;
    for (int m = 0; m < 2; ++m) {
        upper.push_back(n(16 * m, 16, 67));
        for (const SongNote& s : {n(0, 2, 48), n(2, 2, 72), n(4, 2, 84), n(6, 2, 60), n(8, 8, 64)})
            lower.push_back({16 * m + s.start, s.length, s.row});
    }
    writePart(0, upper);
    writePart(1, lower);
    choose({0, 1});
    counts(2, 0, 0);
    editor.config.joinNotes = true;
    editor.config.joinSize = 4;
    build();
    const QStringList problems = check({{0, upper}, {1, lower}}, QStringLiteral("far beam"));
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    const Reading rd = read();
    ASSERT_GE(rd.staves.size(), 2u);
    const Staff& above = rd.staves[0];
    const Staff& own = rd.staves[1];
    int beams = 0;
    for (const NotationOp& op : editor.page(1)->sheet.ops())
        if (auto* l = std::get_if<LineOp>(&op); l && l->x1 != l->x2 && l->width == 3) {
            const int top = std::min(l->y1, l->y2);
            EXPECT_LT(top, own.top - 4 * 8);                 // far above its staff
            EXPECT_LT(own.top - top, top - above.bottom);     // and nearer it than the staff above
            ++beams;
        }
    EXPECT_GE(beams, 2);
}

namespace {

// The octave signs a page carries, by their text.
QStringList octaveSigns(const NotationPage& page)
{
    QStringList out;
    static const QRegularExpression sign(QStringLiteral("^(8|15|22|29)(va|vb|ma|mb)$"));
    for (const NotationOp& op : page.ops())
        if (auto* t = std::get_if<TextOp>(&op); t && sign.match(t->text).hasMatch()) out << t->text;
    return out;
}

} // namespace

TEST_F(NotationCheck, AnOctaveSignCoversAWholePassage)
{
    // Leaps across C6-C7, runs through E1-C1 and melodies alternating across
    // the threshold, beamed and not: each passage is written under one
    // sign, its heads rising and falling as they sound, and the checker
    // finds no register broken inside a beam group, run or tie, no note
    // drawn against its sound where a sign starts or ends, and no sign that
    // comes and goes note by note.
    auto n = [](int start, int length, int key) { return SongNote{start, length, 127 - key}; };
    auto repeat = [&](std::vector<int> keys, int length, int times) {
        Part p;
        int s = 0;
        for (int t = 0; t < times; ++t)
            for (int k : keys) {
                p.push_back(n(s, length, k));
                s += length;
            }
        return p;
    };
    struct Case {
        const char* name;
        bool bass, join;
        Part part;
        QStringList signs;          // the octave signs of the page, in order
    };
    const Case cases[] = {
        {"C6 C7 C7 C6 quarters", false, false, repeat({84, 96, 96, 84}, 4, 2), {"8va"}},
        {"C6 C7 C7 C6 eighths beamed", false, true, repeat({84, 96, 96, 84}, 2, 4), {"8va"}},
        {"C6 C7 leaps in halves", false, false, repeat({84, 96}, 8, 3), {"8va"}},
        // A run from G1 down to C1 and back, as sixteenths under beams and
        // as eighths without.
        {"run through E1-C1 beamed", true, true, repeat({31, 29, 28, 26, 24, 26, 28, 29}, 1, 4), {"8vb"}},
        {"run through E1-C1 single", true, false, repeat({29, 28, 26, 24, 26, 28}, 2, 3), {"8vb"}},
        // A6 needs four ledger lines, B6 a sign: one sign over them all.
        {"A6 B6 alternating quarters", false, false, repeat({93, 95}, 4, 8), {"8va"}},
        {"A6 C7 alternating eighths beamed", false, true, repeat({93, 96}, 2, 16), {"8va"}},
        {"E1 D1 alternating on the bass staff", true, false, repeat({28, 26}, 4, 8), {"8vb"}},
        // A melody that comes back into the staff leaves the sign there.
        {"up to C7 and back", false, false, {n(0, 4, 72), n(4, 4, 76), n(8, 4, 79), n(12, 4, 84), n(16, 4, 91), n(20, 4, 96),
                                             n(24, 4, 93), n(28, 4, 89), n(32, 4, 84), n(36, 4, 79), n(40, 4, 76), n(44, 4, 72)},
         {"8va"}},
        // C#6, B6 and C6 under a sign, the C6 beamed to an F4 whose beam
        // comes and goes with the F4's register: the sign and the beam end
        // before the F4, and the notes fall on to G3 as they sound.
        {"leap down from B6 out of a sign inside a beat", false, true,
         {n(9, 10, 85), n(19, 2, 95), n(21, 2, 84), n(23, 8, 65), n(31, 7, 60), n(38, 30, 55)}, {"8va"}},
    };
    meter({"4/4", 4, 4, 16});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList problems = buildAndCheckOnePart(c.part, c.bass, c.join ? 4 : 0, QLatin1String(c.name));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        EXPECT_EQ(octaveSigns(editor.page(1)->sheet), c.signs);
    }
}

TEST_F(NotationCheck, JoinedNotesAtAnOctaveSignsEdgeRiseAndFallAsTheySound)
{
    // With Join Notes on, a group that must take a sign beamed beside one
    // that cannot: the sign's edge never leaves a written note level with
    // one an octave away, nor below one it sounds above, in groups of two,
    // three and four. A treble bar of eighths from C3 up to C7 and back, a
    // bass bar leaping from C1 under one sign to D5 under the other, and one
    // beat of sixteenths from C2 to C7.
    auto n = [](int start, int length, int key) { return SongNote{start, length, 127 - key}; };
    auto eighths = [&](std::vector<int> keys) {
        Part p;
        for (size_t i = 0; i < keys.size(); ++i) p.push_back(n(2 * static_cast<int>(i), 2, keys[i]));
        return p;
    };
    struct Case {
        const char* name;
        bool bass;
        Part part;
    };
    const Case cases[] = {
        {"C3 C5 C6 C7 C7 C6 C5 C3 eighths", false, eighths({48, 72, 84, 96, 96, 84, 72, 48})},
        {"C1 C2, A#2 D5, C3 C3 on the bass staff", true, {n(0, 2, 24), n(2, 2, 36), n(4, 1, 46), n(5, 1, 74), n(6, 2, 48), n(8, 8, 48)}},
        {"C2 C4 C6 C7 sixteenths", false, {n(0, 1, 36), n(1, 1, 60), n(2, 1, 84), n(3, 1, 96), n(4, 12, 72)}},
    };
    for (const Case& c : cases)
        for (int size = 2; size <= 4; ++size) {
            const QString what = QStringLiteral("%1 joined by %2").arg(QLatin1String(c.name)).arg(size);
            SCOPED_TRACE(qPrintable(what));
            const QStringList problems = buildAndCheckOnePart(c.part, c.bass, size, what);
            EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
        }
}

TEST_F(NotationCheck, ABusyThirteenChannelSongKeepsItsSignsToItsPassages)
{
    // Thirteen channels of mixed lengths and leaps over four octaves, the
    // staves chosen as for a newly opened song, Join Notes on: every page
    // reads back as written, and the octave signs cover passages instead of
    // coming and going note by note.
    bench::fillBusySong(60);
    ChannelActive.fill(vbTrue);
    std::map<int, Part> parts;
    for (int c = 0; c < 13; ++c) parts[c] = partOfChannel(c);
    editor.config.numberBars = true;
    editor.config.joinNotes = true;
    editor.resetToFirstPage();
    e.LoadSongIntoScore();
    writePages();
    const QStringList problems = check(parts, QStringLiteral("thirteen channels"));
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    // (Its low melodies do need signs.)
    int signs = 0;
    for (int p = 1; p <= editor.pageUpperBound(); ++p) signs += static_cast<int>(octaveSigns(editor.page(p)->sheet).size());
    EXPECT_GT(signs, 0);
}

TEST_F(NotationCheck, BeamedNotesOnLedgerLinesReachTheMiddleLine)
{
    // With Join Notes on, eighths and sixteenths on two to four ledger lines,
    // beamed with notes nearer the staff and slanting either way, keep stems
    // that reach the staff's middle line as an unbeamed note's does (the
    // beam placed for it), above and below the staff, on both clefs.
    auto n = [](int start, int length, int key) { return SongNote{start, length, 127 - key}; };
    struct Case {
        const char* name;
        bool bass;
        std::vector<int> low, high;     // keys on ledger lines, and partners nearer the staff
    };
    const Case cases[] = {
        {"treble below", false, {57, 55, 53, 52}, {60, 64, 67}},
        {"treble above", false, {84, 86, 88, 89}, {79, 76, 74}},
        {"bass below", true, {36, 35, 33, 31}, {40, 43, 45}},
        {"bass above", true, {64, 65, 67, 69}, {60, 57, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        ChannelActive.fill(vbTrue);
        meter({"4/4", 4, 4, 16});
        // Every far note beside every near one and beside every other far
        // one, as eighths and as sixteenths, groups parted by quarters.
        Part part;
        int s = 0;
        for (int far : c.low) {
            for (int near : c.high) {
                part.push_back(n(s, 2, far));
                part.push_back(n(s + 2, 2, near));
                part.push_back(n(s + 4, 4, near));
                part.push_back(n(s + 8, 1, near));
                part.push_back(n(s + 9, 1, far));
                part.push_back(n(s + 10, 1, far));
                part.push_back(n(s + 11, 1, near));
                part.push_back(n(s + 12, 4, near));
                s += 16;
            }
            for (int other : c.low) {
                part.push_back(n(s, 2, far));
                part.push_back(n(s + 2, 2, other));
                part.push_back(n(s + 4, 4, c.high.front()));
                part.push_back(n(s + 8, 1, other));
                part.push_back(n(s + 9, 1, far));
                part.push_back(n(s + 10, 2, other));
                part.push_back(n(s + 12, 4, c.high.front()));
                s += 16;
            }
        }
        const int channel = c.bass ? 2 : 0;
        writePart(channel, part);
        choose({channel});
        editor.config.channelBass.fill(false);
        editor.config.channelBass[2] = true;
        counts(c.bass ? 0 : 1, c.bass ? 1 : 0, 0);
        editor.config.joinNotes = true;
        editor.config.joinSize = 4;
        build();
        ASSERT_FALSE(e.LastBuild.cutShort);
        const QStringList problems = check({{channel, part}}, QLatin1String(c.name));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    }
}

TEST_F(NotationCheck, ClustersThatReadAsOneMarkArePartedByHalfASpaceMore)
{
    // A beamed sixteenth's stem up beside the next eighth's stem down, a
    // sharp under the head before it: each stands half a staff space further
    // than its ink alone would need. (A bar number over a ledger line that
    // reaches under it alone is read in the generated songs.)
    auto n = [](int start, int length, int key) { return SongNote{start, length, 127 - key}; };
    struct Case {
        const char* name;
        Part part;
    };
    const Case cases[] = {
        {"stems", {n(0, 1, 67), n(1, 1, 65), n(2, 2, 74), n(4, 1, 64), n(5, 1, 65), n(6, 2, 77), n(8, 1, 62), n(9, 1, 64), n(10, 2, 72),
                   n(12, 4, 71)}},
        {"signs", {n(0, 1, 72), n(1, 1, 66), n(2, 2, 71), n(4, 1, 74), n(5, 1, 68), n(6, 2, 72), n(8, 2, 77), n(10, 2, 70), n(12, 4, 67)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSongState();
        ChannelActive.fill(vbTrue);
        meter({"4/4", 4, 4, 16});
        writePart(0, c.part);
        choose({0});
        counts(1, 0, 0);
        editor.config.numberBars = true;
        editor.config.joinNotes = true;
        editor.config.joinSize = 2;
        build();
        const QStringList problems = check({{0, c.part}}, QLatin1String(c.name));
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
    }
}
