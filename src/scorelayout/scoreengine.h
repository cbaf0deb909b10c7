// The score engine: lays the current song out into pages of staff notation on
// the score editor's pages (display lists), and draws blank staff paper.
//
// The engine keeps its working state in the public members below, named as the
// rest of the program names them; its procedures hand their context to each
// other through these members, and the values that carry from one call to the
// next (StaffRef4, LineIndentX, the layout index, the walk position) live as
// long as the engine. Settings are read from the editor at every call.
//
// Failures never reach the user: a statement that cannot be carried out (no
// active page, a number that leaves the 16-bit range, an index outside an
// array) is skipped and the next one runs. Every loop has a bound.
#pragma once

#include "platform/basic.h"
#include "scorelayout/scoreport.h"

#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace melvora {

// The stem of the note being placed (StemFlag, set by placement) and of a
// held group of eighths or sixteenths (BeamStemFlag, its first note's): Up
// for the note pictures with the stem going up, Down for those going down.
namespace Stem {
constexpr int16_t Down = vbFalse, Up = vbTrue;
}

// BeamState: the eighth of the held group the eighth painter placed last.
// First at a group's first eighth (and after a beam or a flush), Second at its
// second; each further eighth of the group adds one.
namespace EighthInGroup {
constexpr int16_t First = 0, Second = 1;
}

class ScoreEngine {
public:
    explicit ScoreEngine(ScoreEditorPort& port);

    ScoreEditorPort& port() { return port_; }

    // ------------------------------------------------------------ page layout
    int16_t StaffRef1 = 0;        // offset of the current system from the page's first
    int16_t StaffRef2 = 0;        // header height; the first staff's top line is at StaffRef2 + 40
    int16_t StaffRef3 = 0;        // gap below a staff (and between systems)
    int16_t StaffRef4 = 0;        // height of the last system drawn
    int16_t StaffTopY = 0;        // top line of the staff being drawn
    int16_t LineIndentX = 0;      // where a line's note columns begin, by key
    float MeasureWidth = 0;       // pixels per measure
    int16_t BarLineY1 = 0, BarLineY2 = 0;       // top and bottom of the system
    std::array<int16_t, 6> ScoreOptValues{};    // 1..5: y of percussion staff k
    std::array<int16_t, 6> ScoreOptChecked{};   // 1..5: percussion staff k chosen
    int16_t UseFlats = vbFalse;   // vbTrue: black keys spelled with flats
    std::array<int16_t, 12> KeySig{};           // 1..11: F# C# G# D# A# Bb Eb Ab Db Gb Cb

    // ------------------------------------------------------------ staff counts
    int16_t ScoreStaffCount = 0, BassStaffCount = 0, DrumStaffCount = 0;
    int16_t LayoutStaffCount = 0;
    // vbTrue: the melody channel just examined goes on a treble (bass) staff.
    int16_t TrebleClefFlag = vbFalse, BassClefFlag = vbFalse;

    // ------------------------------------------------------- the song as the score sees it
    // The engine never writes the song: it keeps its own channel choice, the
    // channel it is writing and the length of the notated range. These names
    // stand for the engine's copies inside its procedures.
    std::array<int16_t, 13> ChannelInUse{vbTrue};   // channels 0..12 chosen for the score
    int ActiveChannel = 0;                        // the channel being written
    int32_t SongLength = 0;                       // end of the notated range, whole measures
    // 1 + the last step holding a note in a chosen, shown channel (or in the
    // channel being written); 0 when there is none.
    int32_t measureSongEnd() const;

    // ------------------------------------------------------- position of the walk
    // Steps, times (twelfths of a step) and x positions are 32-bit: long songs
    // and wide pages never overflow them.
    int32_t BeatCount = 0;
    int32_t BarBase = 0;
    int32_t MeasureStartStep = 0, MeasureEndStep = 0;
    int32_t PlaceArg = 0;
    int32_t ColumnX = 0;
    int16_t NewLineFlag = vbFalse;          // vbTrue: the next measure starts a new line

    // ------------------------------------------------------- the note being placed
    int16_t NoteStepsLeft = 0;
    int16_t MeasureStep = 0;
    int16_t ChosenStaffOffset = 0;
    int16_t NoteStaffOffset = 0;
    int16_t StemFlag = Stem::Down;          // a Stem:: value
    int16_t SharpFlag = vbFalse, FlatFlag = vbFalse;   // vbTrue: the name ends in "#" / "b"
    QString NoteName;

    // ------------------------------------------------------- held notes and beams
    int16_t HeldNoteCount = 0;
    int16_t StemEnd1 = 0, StemEnd2 = 0, StemEnd3 = 0, StemEnd4 = 0;
    int16_t BeamEnd1 = 0, BeamEnd2 = 0, BeamEnd3 = 0, BeamEnd4 = 0;
    std::array<std::optional<GlyphId>, 3> HoldSlots{};   // the three hold slots
    int16_t HeldX1 = 0, HeldX2 = 0, HeldX3 = 0, HeldX4 = 0;
    int16_t HeldPos1 = 0, HeldPos2 = 0, HeldPos3 = 0;
    int16_t StemShift = 0;
    int16_t BeamStemFlag = Stem::Down;      // the group's stem: its first note's StemFlag
    int16_t BeamState = EighthInGroup::First;

    // ------------------------------------------------------- layout index of bars
    int16_t LayoutLine = 0, LayoutFrom = 0, LayoutFound = 0, LayoutIndex = 0, BarStaffCount = 0;
    int32_t BarLineX = 0;
    // LayoutCols(slot 1..10, line 0..LayoutLine); an erased index has no cells.
    void eraseLayoutCols() { layoutCols_.clear(); }
    void dimLayoutCols(int lastLine);
    // Enlarges the line dimension to 0..lastLine keeping every recorded position.
    void growLayoutCols(int lastLine);
    bool setLayoutCol(int slot, int line, int16_t v);
    std::optional<int16_t> layoutCol(int slot, int line) const;
    bool layoutColsErased() const { return layoutCols_.empty(); }

    // ------------------------------------------------------- carried between calls
    int16_t LastMeasureStep = 0, MeasureStartX = 0, CarriedStepsLeft = 0;

    // ------------------------------------------------------- staff positions
    // Vertical offset of a grid row (MIDI key 127 - row) from StaffRef2: 4
    // pixels per diatonic step, middle C at 75, a black key on the position of
    // the white key below it; held at 11 (E6) above and 135 (B1) below.
    static void PitchToStaffStep(int16_t Row, int16_t& Step);
    static int16_t staffStepOf(int Row);
    // Pitch-class name of a row (or a held-note value 1000 + row) into NoteName,
    // black keys with flats while UseFlats.
    void GetNoteName(int Row);

    // ------------------------------------------------------- key signature
    // Sets the KeySig entries of the checked key (never clears any).
    void ReadKeySignature();
    // Paints the key signature on the staff whose top line is at Y; a bass
    // staff carries it one staff space (8 px) lower than a treble staff.
    void DrawKeySignature(int16_t Y, bool bassStaff = false);

    // The offset of the staff notes are written on: min(staff count, chosen staff).
    void ReadChosenStaffOffset();

    // ------------------------------------------------------- notes
    // Places one note: its length from the two times (twelfths of a step)
    // unless a rest of a cut note is pending, the staff, stem and accidental,
    // three trace lines, then the painter for its length. `EndTime` may be
    // moved back at a measure boundary.
    void PlaceNote(int32_t& EndTime, int32_t StartTime, int16_t NoteY);
    // The same, every note to the composite painter (notes are not joined).
    void PlaceNoteTraced(int32_t& EndTime, int32_t StartTime, int16_t NoteY);
    // The composite painter: whole, half and quarter notes directly, any other
    // length as half, eighth and sixteenth sections up to the bar line.
    void DrawNoteSymbol(int32_t& EndTime, int32_t StartTime, int16_t NoteY);
    void DrawHalfNote(int16_t NoteY);
    void DrawQuarterNote(int16_t NoteY);
    // A note that does not fit the rest of its measure: the longest pieces
    // that fit, one after the other, up to the bar line.
    void DrawNoteByLength(int16_t NoteY);
    // The eighth and sixteenth painters of joined notes: each note joins the
    // held group, which is beamed when it reaches the join size (or, for
    // eighths, the end of its measure) and otherwise painted with flags.
    void DrawEighthNote(int32_t& StartTime, int16_t NoteY);
    void DrawSixteenthNote(int32_t& StartTime, int16_t NoteY);
    void DrawWholeNote(int16_t NoteY);
    // A note (or the part of it left after a bar line) whose length in its
    // measure is no single plain or dotted value, or that goes on over the
    // bar: plain and dotted pieces, largest first, side by side inside the
    // note's own span, joined by ties; the part that goes on after the bar is
    // tied to it there. Counts what it drew into MeasureStep/NoteStepsLeft.
    void DrawTiedNote(int16_t NoteY);
    // Steps in a whole note: from the setup's measure (beats of a note value
    // in NotesPerMeasure steps); 16 when a step is a sixteenth. Note and rest
    // values come from it, the measure's length from NotesPerMeasure.
    double wholeSteps() const;
    // A note's length split into plain or dotted values, largest first.
    struct NotePiece {
        double steps = 0;
        int value = 4;          // 1 whole, 2 half, 4 quarter, 8 eighth, 16 sixteenth
        bool dotted = false;
        bool operator==(const NotePiece&) const = default;
    };
    static std::vector<NotePiece> splitIntoValues(double steps, double wholeSteps);
    void DrawAugmentationDot(int32_t X, int16_t NoteY);
    // The sharp or flat before a note unless the key signature carries it; a
    // natural sign when the note's letter is altered by the key signature.
    void DrawAccidental(int16_t NoteY, int16_t Offset, int16_t Sharp, int16_t Flat);
    void DrawLedgerLines(int32_t X, int16_t NoteY, int16_t Offset);
    // Rests for a gap of Count steps from x X (Y: the line of a percussion staff).
    void DrawRests(int16_t Count, int32_t X, int16_t Y);
    // Keeps the flagged glyph of the note being placed (by NoteStepsLeft) in
    // the first free slot; a note longer than an eighth keeps none.
    void HoldBeamNote(int16_t StemUp);
    // Held flagged notes: painted singly and the group ended.
    void FlushHeldNotes();
    void ClearHeldNotes() { HoldSlots.fill(std::nullopt); }
    // Paints the held group as stemmed heads under (stems up) or over one
    // flat beam, doubled for sixteenths, and ends the group. NoteY is the
    // closing note's (the fourth note takes its y from it). A group of fewer
    // than two notes, or one whose stem ends give no beam height, is flushed.
    void DrawBeam(int16_t GroupStem, int16_t NoteY);
    // The join size chosen ("2", "3", "4"); 0 when none is.
    int joinSize() const;

    // ------------------------------------------------------- bar lines
    // Counts the staves that reached the bar; when all have, draws the bar
    // through the system (a double bar at the song's end), numbers it on
    // request, then records the bar in the layout index (the first staff) or
    // aligns the column to it (the other staves).
    void DrawBarLine();
    // A bar's number above the system whose top is at `systemTop`, at the
    // bar's x, clear of the notes, signs and ledger lines there.
    void printBarNumber(int x, int systemTop, double number);
    // The first recorded bar position of the line right of LayoutFrom.
    void FindLayoutColumn();

    // ------------------------------------------------------- further staves
    // Writes one measure (steps FromStep..ToStep) of a further channel of the
    // system on the staff being written (WriteStaff), from ColumnX: its rests
    // and notes, no bar line and no line break (a break it finds necessary
    // only raises NewLineFlag). Y is the top line of the staff below the
    // system's first; the call returns at once when it would pass the page's
    // bottom. The unpainted rest of a note tied over the bar is kept for the
    // channel's next measure.
    void RenderColumn(int Channel, int32_t FromStep, int32_t ToStep, int16_t Y);
    // The staff of the system being written (1..5); 0 = the editor's "Write
    // on Staff" choice.
    int WriteStaff = 0;
    // The chosen staff: WriteStaff, or the editor's choice when it is 0.
    int writtenStaff() const { return WriteStaff > 0 ? WriteStaff : port_.settings().staffPosition; }

    // ------------------------------------------------------- the staff plan
    // Which channel each staff of a system holds. A system has the treble
    // staves first, then the bass staves, then the single-line percussion
    // staves (at most five in all). Each chosen, playing channel takes the
    // first free staff of its kind in channel order (melody channels by their
    // clef box; a melody channel whose kind is full takes any free five-line
    // staff; percussion channels only percussion staves). A channel that finds
    // no staff is not written; a staff no channel takes stays empty. The lead
    // is the first staff with a channel: the walk writes it and records the
    // bar positions the other staves follow.
    enum class StaffKind { Treble, Bass, Percussion };
    struct PlannedStaff {
        StaffKind kind = StaffKind::Treble;
        int channel = -1;                       // -1: the staff stays empty
        bool operator==(const PlannedStaff&) const = default;
    };
    struct StaffPlan {
        std::vector<PlannedStaff> staves;       // staff k at index k - 1
        int leadStaff = 0;                      // 1-based; 0 when no staff has a channel
        const PlannedStaff* staff(int k) const
        {
            return k >= 1 && k <= static_cast<int>(staves.size()) ? &staves[static_cast<size_t>(k - 1)] : nullptr;
        }
        int channelOf(int k) const { return staff(k) ? staff(k)->channel : -1; }
        int leadChannel() const { return channelOf(leadStaff); }
        // The staff holding a channel, 0 when it has none.
        int staffOf(int channel) const;
        bool operator==(const StaffPlan&) const = default;
    };
    static StaffPlan planStaves(int treble, int bass, int drums, const std::array<bool, 12>& chosen,
                                const std::array<bool, 8>& bassBox, const std::array<int16_t, 16>& playing);
    // The plan of the current (or last) build.
    StaffPlan Plan;
    // Offset of staff k's top line (a percussion staff: its line) below the
    // first top line of its system: five-line staves are 32 high, percussion
    // staves a single line, each followed by the staff gap.
    int staffOffsetInSystem(int k) const;
    // The page y of percussion staff k's line in the system being written.
    int percussionLineY(int k) const;
    // The kind of the staff being written (treble when no plan is in force).
    StaffKind writtenKind() const;
    // The staff the walk writes (the plan's lead, or the first staff).
    int leadStaffIndex() const { return planInForce_ && Plan.leadStaff > 0 ? Plan.leadStaff : 1; }

    // ------------------------------------------------------- percussion
    // Paints one percussion note on the line at page y NoteY from ColumnX:
    // its length from the two times unless NoteStepsLeft already holds one,
    // whole, half, quarter, eighth and sixteenth heads with dots, no
    // accidentals or ledger lines; a note that reaches the bar gets a dot
    // there and its rest is painted in the next measure at the same x
    // (EndTime lowered by the measure). ColumnX is not moved.
    void DrawNoteColumn(int32_t& EndTime, int32_t StartTime, int16_t NoteY);

    // ------------------------------------------------------- channels
    // The next chosen, active channel after ActiveChannel (made active), or 0.
    int NextScoreTrack();
    // Picks the staves of a newly opened song (up to five: melody channels on
    // treble or bass staves by the pitch of their first notes, then drums),
    // hands the choice to the editor and builds the score.
    // Returns the staff plan of the build.
    StaffPlan LoadSongIntoScore();
    // Sets TrebleClefFlag or BassClefFlag for a melody channel by the mean
    // staff step of its first ten notes (neither when it has none).
    void ChooseChannelClef(int Channel);

    // ------------------------------------------------------- pages
    // Renders one page of the score on the active page: title, caption, page
    // number, staves with clefs, key and time signatures, and the layout values
    // the walk over the song's columns starts from.
    void RenderScore();
    // Draws blank staff paper on the active page.
    void RedrawScorePage();
    // Renders the current song page by page, adding pages up to page 11.
    void BuildScore();

    // How the last build ended, for the editor: the pages it rendered, whether
    // the page limit cut the song short (the editor then shows
    // pageLimitNotice()), and whether a walk ran out of its step budget.
    struct BuildReport {
        int pagesRendered = 0;
        bool cutShort = false;
        bool budgetSpent = false;
        int lastMeasure = 0;        // when cut short: the last measure the pages show
        int songMeasures = 0;       // the measures of the notated range
        std::vector<int> systemMeasures;   // measures of each system set, in order
    };
    BuildReport LastBuild;
    // What the editor tells the user when the page limit cut the score.
    static QString pageLimitNotice(int lastMeasure, int songMeasures);

    // How the walk over a page ended.
    enum class WalkEnd { Finished, PageFull, NothingWalked, BudgetSpent };
    WalkEnd LastWalk = WalkEnd::Finished;

    static constexpr int PageLimit = 11;
    static constexpr int MaxRenderSystems = 1001;
    static constexpr int MaxBlankSystems = 101;
    // Time signatures are printed in the page font up to this size (points).
    static constexpr double MaxTimeSignatureSize = 10;

    // The trace line that says why a page got no notes when there are fewer
    // than 1 step per measure.
    static QString blankPaperReason(int notesPerMeasure);

private:
    enum class Pass { Render, Blank };
    // The walk over the lead channel's steps: rests, notes, bar lines and line
    // breaks down the page, until the page is full or the song ends.
    WalkEnd walkColumns();
    // The systems of the active page from the measure at BeatCount on, every
    // staff of the plan on one column grid per system (scoresystems.cpp),
    // until the page is full or the notated range ends.
    WalkEnd engravePage(const StaffPlan& plan);
    // A cell of the song, read only: outside the song arrays a step is empty.
    int cell(int channel, long step) const;
    // Where the next page of a build goes on: the step the walk reads first
    // and the unpainted steps of a note tied over the page break.
    struct Resume {
        int32_t measureStart = 0;
        int32_t readStep = 0;
        int16_t stepsLeft = 0;
    };
    std::optional<Resume> resume_;
    // The unpainted steps of each channel's last note, kept from one measure
    // of a further staff to the next.
    std::array<int16_t, 16> carriedStepsLeft_{};
    Resume stoppedAt_;
    // Systems of treble, bass and percussion staves down the page. False when
    // the pass ended at its system limit.
    bool staffPass(Pass pass, const ScoreSettings& s);
    void keySetUp(const ScoreSettings& s);
    // The beats per measure over the note value, for a staff whose top line is at `top`.
    void printTimeSignature(int top);
    // Height of one system of the current counts.
    int systemHeight(int treble, int bass, int drums) const;

    NotationPage* sheet();
    void line(int x1, int y1, int x2, int y2);
    void glyph(GlyphId g, int x, int y);
    void printNumberAt(int x, int y, double v);
    void printTextAt(int x, int y, const QString& text);
    void trace(const QString& line) { port_.addTrace(line); }

    // Note painting helpers (notepainters.cpp and the note*.cpp painters).
    void paintNoteGlyph(GlyphId up, GlyphId down, int16_t NoteY, int offset, int downDy = -1);
    void addFraction(double f);      // MeasureStep and NoteStepsLeft by f of a measure
    // A rest of the note that falls in the measure but was not drawn is
    // counted in the measure all the same.
    void settleNoteInMeasure();
    void paintRest(GlyphId g, int x, int y);
    void barRest(int x, int y);
    void dispatchByLength(int32_t& EndTime, int32_t& StartTime, int16_t NoteY);
    // What both placements do before the painters: the note's length, the
    // staff, a new measure when the last one is full, the accidental flags
    // and the stem, with their trace lines. False when nothing is to be
    // painted. `joined`: an end time moved before the song's start is 0.
    bool openPlacement(int32_t& EndTime, int32_t& StartTime, int16_t& NoteY, bool joined);
    // Whether the note's part in this measure is one plain or dotted value
    // that the painters by length draw (otherwise DrawTiedNote draws it).
    bool paintedAsOneValue() const;
    void closePlacement();
    // For the walk: the painters above with a failing step absorbed (the
    // walk goes on with its next statement). closeHeldGroup beams a pending
    // group of two or more notes; a single held note stays for the flush.
    void drawRestsAbsorbed(int16_t Count, int32_t X, int16_t Y);
    void flushHeldNotesAbsorbed();
    void closeHeldGroup(int16_t NoteY);
    // A new held group starts without the stem ends, beam ends and positions
    // of the group before it.
    void openHeldGroup();
    // Adds the note being placed (head position P) to the held group: the
    // first at the column, the second `secondGap` measure widths right of it,
    // the third and fourth `laterGap` further; the column follows the note.
    // `countBeams` keeps BeamState (eighths). Returns the group's new size,
    // 0 when it was already full.
    int joinHeldGroup(int16_t P, double secondGap, double laterGap, bool countBeams);

    bool planInForce_ = false;
    // The last head of a note that goes on over a bar line, by channel: the
    // part after the bar is tied to it.
    struct TieStart {
        bool set = false;
        int x = 0, y = 0;           // the tie's start (right of the head) and height
        bool below = false;
        int systemTop = 0;          // the staff's offset: another system gets a tie of its own
        const NotationPage* page = nullptr;
    };
    std::array<TieStart, 16> tieStart_{};
    // The placement under way paints what is left of a note after a bar.
    bool placingRemainder_ = false;
    // Set while a further staff's column is written: at its bar that column
    // adds no spacing after a note, where the lead's walk does.
    bool writingColumn_ = false;
    // Where the painters put the last head (for the further staves' spacing).
    int32_t lastHeadX_ = 0;
    // Paints a held group before a note that does not join it, the note's
    // column kept but moved clear of the group's marks.
    void flushHeldNotesBefore();
    // A tie from the pending start of the channel's note to a head at (x, y).
    void tieFromBar(int headLeftX, int tieY, bool below);
    void keepTieStart(int headRightX, int tieY, bool below);
    // The head of a whole note centred on (cx, cy).
    void paintWholeHead(int cx, int cy);
    // A note too high or too low for its staff's room in the system is
    // written an octave (or two) nearer the staff under an "8va"/"8vb" sign:
    // the y it is written at.
    int16_t keepInStaffRoom(int16_t NoteY);
    // The right-most ink of the marks drawn on a page since op `from`
    // (`none` when there are none).
    static int inkRightSince(const NotationPage* page, size_t from, int none);
    // Whether the note named NoteName gets a sign in front of it.
    bool noteNeedsSign() const;
    // Moves the column on so that a note placed at ColumnX + 5 (its sign
    // included) stands clear of marks reaching to `markRight`.
    void keepClearOf(int markRight);
    // The x of a step on the lead staff of the measure being written: its
    // own column, or between the columns of the steps around it.
    std::optional<int32_t> leadStepX(int32_t step) const;
    // Where the lead staff put each note and rest of the measure being
    // written (step -> column); the further staves start their notes and
    // rests of the same step no further left, so that what sounds together
    // stands together.
    std::map<int32_t, int32_t> leadOnsetX_;
    // A measure the lead broke over two lines: the step where the new line
    // took it up (the further staves wrote the steps before it on the line
    // above), and the step of its measure a further staff's column starts at.
    int32_t partialFrom_ = -1;
    int16_t columnMeasureStep_ = 0;
    void alignToLead(int32_t step);
    // A generous estimate of how wide the measure from step `from` will be
    // on the widest staff of the system, bar room included: the walk starts
    // a new line before a measure that would run past the page's edge.
    int measureWidthEstimate(int32_t from, bool proportional) const;
    // The room the other staves of the system need between the lead's
    // columns for steps `from` and `to`: their notes and rests there.
    int busierStavesRoom(int32_t from, int32_t to) const;
    // The top and bottom of a bar through the system: a percussion staff
    // (a single line) at either end gets a bar one staff space above and
    // below its line.
    void barSpan(int& y1, int& y2, int top, int bottom) const;
    // A bar line's x, kept inside the page (a closing double bar keeps its
    // two lines 3 px apart).
    int barX(int x, int pageWidth, int inset = 2) const;
    // Rests on a percussion staff whose line is at page y `line`.
    int16_t percussionRestY(int line) const;
    // A percussion note on the line at `lineY` through DrawNoteColumn, the
    // step count kept as for any note: the measure is filled up to the bar
    // and what reaches past it stays in NoteStepsLeft.
    // `remainder`: NoteStepsLeft holds what is left of a note held over the bar.
    void placePercussionNote(int32_t& EndTime, int32_t StartTime, int lineY, bool remainder = false);

    ScoreEditorPort& port_;
    std::vector<std::array<int16_t, 11>> layoutCols_;
    int16_t timeSigX_ = 0;      // x of the time signature for this page
    double noteValue_ = 0, beatsPerMeasure_ = 0;
};

// Key-dependent positions: where the time signature stands and where a line's
// notes begin, whether names are spelled with flats, and the accidentals in
// painting order (the key's last accidental first), each at its x and its y
// offset from a treble staff's top line.
struct KeyAccidental {
    GlyphId glyph;
    int x;
    int dy;
};
struct KeyLayout {
    int timeSigX;
    int lineIndentX;
    bool flats;
    std::vector<KeyAccidental> accidentals;
};
KeyLayout keyLayout(ScoreKey k);

} // namespace melvora
