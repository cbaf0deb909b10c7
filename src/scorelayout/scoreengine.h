// The score engine: lays the current song out into pages of staff notation on
// the score editor's pages (display lists), and draws blank staff paper.
//
// Each build (and each blank page) reads the editor's settings once into a
// LayoutSettings value, and a build takes the song once as a ScoreSong; the
// page's stages take their numbers and notes from those two and never parse a
// caption, read a window or read the song's globals. The values a build carries from
// one page to the next are the engine's State (a PageState).
//
// Failures never reach the user: a statement that cannot be carried out (no
// active page, a number that leaves the 16-bit range, an index outside an
// array) is skipped and the next one runs. Every loop has a bound.
#pragma once

#include "platform/basic.h"
#include "scorelayout/keylayout.h"
#include "scorelayout/layoutsettings.h"
#include "scorelayout/scoreport.h"
#include "scorelayout/scoresong.h"
#include "scorelayout/staffplan.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace melvora {

namespace engraving {
class RegisterChoice;
struct PageEngraving;
}

class ScoreEngine {
public:
    explicit ScoreEngine(ScoreEditorPort& port);
    ~ScoreEngine();
    // The title a build heads its pages with: the open song file's, the
    // song the score was opened from, or the title box's; "Untitled Score"
    // without any.
    static QString buildTitle(const LayoutSettings& s);

    // ------------------------------------------------------------ page state
    // Where the next page of a build goes on: the measure it starts with and
    // the step it reads first (a measure set in parts goes on inside it).
    struct Resume {
        int32_t measureStart = 0;
        int32_t readStep = 0;
    };
    // What one page of a build hands on to the next, and what a page drawn
    // leaves for the editor and the tests to read.
    struct PageState {
        int16_t headerHeight = 0;   // the first staff's top line is 40 below it
        int16_t staffGap = 0;       // gap below a staff (and between systems)
        int16_t lineIndentX = 0;    // where a line's note columns begin, by key
        int16_t timeSigX = 0;       // left edge of the time signature's ink
        float measureWidth = 0;     // pixels per measure
        int32_t notatedLength = 0;  // steps notated, whole measures
        int32_t firstStep = 0;      // the first step of the page being built
        double lastSpread = 0;      // how far the score's last full line was spread (0: none yet)
        std::optional<Resume> resume;   // set while a page goes on from the page before
        Resume stoppedAt;               // where the page just built stopped
    };
    PageState State;

    // vbTrue: the melody channel just examined goes on a treble (bass) staff.
    int16_t TrebleClefFlag = vbFalse, BassClefFlag = vbFalse;

    // ------------------------------------------------------- the song as the score sees it
    // The engine never writes the song (its ChannelInUse, ActiveChannel and
    // SongLength): it keeps its own channel choice, lead channel and length.
    std::array<int16_t, 13> ScoreChannels{vbTrue};  // vbTrue: channel 0..12 is chosen for the score
    int LeadChannel = 0;                            // the channel of the plan's lead staff
    // 1 + the last step of `song` holding a note in a chosen, shown channel
    // (or in the lead channel); 0 when there is none.
    int32_t measureSongEnd(const ScoreSong& song) const;

    // ------------------------------------------------------- staff positions
    // Vertical offset of a grid row (MIDI key 127 - row) from the header: 4
    // pixels per diatonic step, middle C at 75, a black key on the position of
    // the white key below it; held at 11 (E6) above and 135 (B1) below.
    static int16_t staffStepOf(int Row);

    // ------------------------------------------------------- note values
    // Steps in a whole note: from the setup's measure (beats of a note value
    // in NotesPerMeasure steps); 16 when a step is a sixteenth. Note and rest
    // values come from it, the measure's length from NotesPerMeasure.
    static double wholeSteps();

    // ------------------------------------------------------- the staff plan
    // Which channel each staff of a system holds. A system has the treble
    // staves first, then the bass staves, then the single-line percussion
    // staves (at most five in all). Each chosen, playing channel takes the
    // first free staff of its kind in channel order (melody channels by their
    // clef box; a melody channel whose kind is full takes any free five-line
    // staff; percussion channels only percussion staves). A channel that finds
    // no staff is not written; a staff no channel takes stays empty. The lead
    // is the first staff with a channel; the trace lists its notes and rests.
    using StaffKind = melvora::StaffKind;
    using PlannedStaff = melvora::PlannedStaff;
    struct StaffPlan {
        std::vector<PlannedStaff> staves;       // staff k at index k - 1
        int leadStaff = 0;                      // 1-based; 0 when no staff has a channel
        const PlannedStaff* staff(int k) const
        {
            return k >= 1 && k <= static_cast<int>(staves.size()) ? &staves[static_cast<size_t>(k - 1)] : nullptr;
        }
        int channelOf(int k) const { return staff(k) ? staff(k)->channel : -1; }
        int leadChannel() const { return channelOf(leadStaff); }
        bool operator==(const StaffPlan&) const = default;
    };
    static StaffPlan planStaves(int treble, int bass, int drums, const std::array<bool, 12>& chosen,
                                const std::array<bool, 8>& bassBox, const std::array<int16_t, 16>& playing);
    // The plan of the current (or last) build.
    StaffPlan Plan;

    // ------------------------------------------------------- channels
    // Picks the staves of a newly opened song (up to five: melody channels on
    // treble or bass staves by the pitch of their first notes, then drums),
    // hands the choice to the editor and builds the score.
    // Returns the staff plan of the build.
    StaffPlan LoadSongIntoScore();
    // Its first half: the staves picked and handed to the editor, nothing
    // built (an editor that builds in steps builds next).
    void chooseSongStaves();
    // Sets TrebleClefFlag or BassClefFlag for a melody channel by the mean
    // staff step of its first ten notes in the first `songLength` steps of
    // `song` (neither when it has none).
    void ChooseChannelClef(int Channel, const ScoreSong& song, int32_t songLength);

    // ------------------------------------------------------- pages
    // Draws blank staff paper on the active page.
    void RedrawScorePage();
    // Renders the current song page by page from the active page on, adding
    // pages up to page 11: each page its title, caption and page number, then
    // the systems of the song's measures from where the page before stopped
    // (or blank staves when there is nothing to write).
    void BuildScore();
    // The same build in short steps, for an editor that writes a long score
    // while its window goes on painting: startBuild() reads the settings and
    // takes a copy of the song (edits made meanwhile do not reach the pages),
    // rendering nothing; each buildNextPage() takes the next step (a part of
    // the registers, a few systems of the page on the active page, or adding
    // the next page and making it active) and says whether another follows.
    // The pages are those BuildScore draws.
    void startBuild();
    bool buildNextPage();
    bool building() const { return run_ != nullptr; }
    // Ends a build in steps where it stands.
    void stopBuild();

    // How the last build ended, for the editor: the pages it rendered and
    // whether the page limit cut the song short (the editor then shows
    // pageLimitNotice()).
    struct BuildReport {
        int pagesRendered = 0;
        bool cutShort = false;
        int lastMeasure = 0;        // when cut short: the last measure the pages show
        int songMeasures = 0;       // the measures of the notated range
        std::vector<int> systemMeasures;   // measures of each system set, in order
    };
    BuildReport LastBuild;
    // What the editor tells the user when the page limit cut the score.
    static QString pageLimitNotice(int lastMeasure, int songMeasures);

    // How the engraving of a page ended.
    enum class PageEnd { Finished, PageFull, NothingEngraved };
    PageEnd LastPageEnd = PageEnd::Finished;

    static constexpr int PageLimit = 11;
    static constexpr int MaxRenderSystems = 1001;
    static constexpr int MaxBlankSystems = 101;

    // The trace line that says why a page got no notes when there are fewer
    // than 1 step per measure.
    static QString blankPaperReason(int notesPerMeasure);

private:
    enum class Pass { Render, Blank };
    // The systems of the active page from the measure at State.firstStep on, every
    // staff of the plan on one column grid per system (scoresystems.cpp),
    // until the page is full or the notated range ends.
    PageEnd engravePage(const LayoutSettings& s, const ScoreSong& song, const StaffPlan& plan);
    // The same in turns: beginPage() sets the active page's engraving up
    // (none without a page or measures), then each engraveSystems() engraves
    // one system after another while `goOn` says so, at least one, and says
    // how the page ended, or nothing while systems remain.
    std::unique_ptr<engraving::PageEngraving> beginPage(const LayoutSettings& s, const ScoreSong& song, const StaffPlan& plan);
    std::optional<PageEnd> engraveSystems(engraving::PageEngraving& pe, const std::function<bool()>& goOn);
    // A build's page is engraved in turns of about PageTurnSeconds (a turn
    // engraves one system at least).
    static constexpr double PageTurnSeconds = 0.004;
    // A build's turn that adds the page the last page's notes go on to.
    bool addNextPage();
    // One page of the build on the active page: title, caption, number, then
    // the systems of the song's measures from State.firstStep on, on the
    // build's plan.
    void renderPage(const LayoutSettings& s, const ScoreSong& song);
    // What a page of a build and a page of blank staff paper both start
    // with: the active page cleared for a new score, the layout values, an
    // empty trace list, a solid black fill, the title font and the meter.
    // The active page's sheet (none without one).
    NotationPage* setUpPage(const LayoutSettings& s);
    // The steps the score notates: the song's end (or the last measure
    // asked for) rounded up to a whole measure of `npm` steps.
    int32_t notatedLengthOf(const LayoutSettings& s, const ScoreSong& song) const;
    // The measures the registers are weighed over from the first page on:
    // the most the build's pages can hold at the narrowest.
    int64_t mostBuildMeasures();
    // Before a build's first page, the octave registers of the staves, a
    // part of one staff at a turn (a long song's staves take a while): a
    // turn goes on for RegisterTurnSeconds at most and ends with its staff.
    // False once every staff has them (or the page chooses them itself).
    bool chooseNextRegisters();
    static constexpr double RegisterTurnSeconds = 0.004;
    // The song as a build reads it, its title included.
    static ScoreSong takeSong(const LayoutSettings& s);
    // Systems of treble, bass and percussion staves down the page. False when
    // the pass ended at its system limit.
    bool staffPass(Pass pass, const LayoutSettings& s);
    void keySetUp(const LayoutSettings& s);
    // The beats per measure over the note value, meeting at `mid` (a staff's
    // middle line, a percussion staff's line).
    void printTimeSignature(int mid);
    // The key signature on the staff whose top line is at Y; a bass staff
    // carries it one staff space (8 px) lower than a treble staff.
    void drawKeySignature(ScoreKey key, int16_t Y, bool bassStaff);
    // Height of one system of the current counts.
    int systemHeight(int treble, int bass, int drums) const;

    NotationPage* sheet();
    void line(int x1, int y1, int x2, int y2);
    void glyph(GlyphId g, int x, int y);
    void printNumberAt(int x, int y, double v);
    void printTextAt(int x, int y, const QString& text);
    void trace(const QString& line) { port_.addTrace(line); }

    // A build in steps: what it read at its start and the page it is at.
    struct BuildRun {
        LayoutSettings settings;
        SongArray notes;            // the song's notes as they were at the start
        ScoreSong song;
        int pass = 0;
        // The octaves each staff's notes are written away from their sound,
        // by channel and the step where each note begins: chosen over the
        // whole song once a build, at its first page.
        std::optional<std::map<int, std::map<int32_t, int>>> registers;
        std::map<int, std::map<int32_t, int>> registersSoFar;   // by staff, before the first page
        size_t registerStaff = 0;   // the next staff of the plan to choose them for
        std::unique_ptr<engraving::RegisterChoice> choosing;    // its choice, under way
        std::unique_ptr<engraving::PageEngraving> page;         // the page under way
        int nextPage = 0;           // the page to add at the next turn (0: none)
    };
    std::unique_ptr<BuildRun> run_;

    ScoreEditorPort& port_;
    int16_t staffTopY_ = 0;                     // top line of the staff the staff pass draws
    int16_t barLineY1_ = 0, barLineY2_ = 0;     // top and bottom of the system it draws
    double noteValue_ = 0, beatsPerMeasure_ = 0;
};

} // namespace melvora
