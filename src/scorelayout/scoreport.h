// What the score engine needs of the score editor: its pages, the settings its
// controls hold, and the few values the engine writes back (title, caption,
// trace list, scroll range). The editor window implements ScoreEditorPort; the
// engine reads every setting afresh at each call. MemoryScorePort is the test
// backend: the program never makes one.
#pragma once

#include "scorelayout/notationpage.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

namespace melvora {

// The key of the score, as the key menu offers it (in the menu's order).
enum class ScoreKey { C, G, D, A, E, B, F, BFlat, EFlat, AFlat, DFlat, GFlat };
constexpr int ScoreKeyCount = 12;

// The score editor's settings, as its controls hold them: the staff counts as
// numbers, sizes and the measure range as the numbers the captions and texts
// the user sets stand for (read by the engine once per build).
struct ScoreSettings {
    int trebleCount = 1;                         // lblTreb: treble staves per system
    int bassCount = 0;                           // LblBass: bass staves per system
    int drumCount = 0;                           // Lbldrums: percussion staves per system
    int headerHeight = 40;                       // Label2: page header height (px)
    int staffGap = 30;                           // Label3: gap between staves and systems (px)
    double measureWidth = 100;                   // Lbar: width of one measure (px)
    QString songPath;                            // Label4: song file opened into the score
    QString title;                               // Title: the title box's text
    NotationFont titleFont{true, 14, QStringLiteral("DejaVu Serif")};
    double lastMeasure = 0;                      // Text1: last measure to notate, 0 = all
    double firstMeasure = 0;                     // Text4: first measure, counted from 0
    bool proportionalSpacing = false;            // Optspc2 "Proportional" (else Optspc1 "Symmetrical")
    bool newScore = true;                        // Check1 "New Score"
    bool joinNotes = false;                      // Check2 "Join Notes"
    int joinSize = 2;                            // Option1..3: notes a beam joins (2, 3, 4; 0 none)
    bool repeatSigns = false;                    // Check4: insert repeat signs
    bool numberBars = false;                     // Check5 "Number Bars and Lines"
    int staffPosition = 1;                       // Opt(1..5) "Write on Staff #n"
    std::array<bool, 12> channelChecked{true};   // chkChannel(0..11)
    std::array<bool, 8> channelBass{};           // ChkNotetype(0..7): bass staff
    ScoreKey key = ScoreKey::C;                  // the checked key entry
};

// The staves chosen for a newly opened song: the channel boxes, the clef
// boxes and the three staff counts.
struct ScoreStaffChoice {
    std::array<bool, 12> channels{};             // chkChannel(0..11)
    std::array<bool, 8> bass{};                  // ChkNotetype(0..7)
    int trebleCount = 0, bassCount = 0, drumCount = 0;   // lblTreb, LblBass, Lbldrums
};

// One page window of the score: its number (1 for the first page), its
// caption and what is drawn on it.
struct ScorePage {
    int number = 1;
    QString caption;
    NotationPage sheet;
};

class ScoreEditorPort {
public:
    virtual ~ScoreEditorPort() = default;

    // ---- Pages. Pages are numbered 1..upper bound; the active page is the one drawn on.
    virtual ScorePage* activePage() = 0;         // nullptr when no page is active
    virtual int pageUpperBound() const = 0;      // highest page number (0 when none)
    virtual int pageCount() const = 0;           // ScorePageCount
    virtual void setPageCount(int n) = 0;
    // Appends page upper bound + 1 and makes it the active page; nullptr when
    // the editor cannot add a page.
    virtual ScorePage* addPage() = 0;
    // Removes every page but the active one (the score is being rebuilt).
    virtual void removeInactivePages() = 0;

    // ---- Settings, read at every call.
    virtual ScoreSettings settings() const = 0;

    // ---- Values the engine writes.
    virtual void setTitleText(const QString& text) = 0;
    virtual void setScrollMinimum(int value) = 0;   // VScroll1.Min
    virtual void clearTrace() = 0;                  // LstScore
    virtual void addTrace(const QString& line) = 0;
    // The staves chosen for an opened song: the editor ticks "New Score", sets
    // its channel and clef boxes and the three counts (and their spin bars).
    virtual void setStaffChoice(const ScoreStaffChoice& choice) = 0;
};

// Test backend (for the tests and the previews under bench/): a score editor
// without a window, its pages held in memory, its settings in a plain struct
// that tests change directly.
class MemoryScorePort : public ScoreEditorPort {
public:
    explicit MemoryScorePort(QSize pageSize = QSize(794, 1123));

    ScoreSettings config;                        // what the controls hold
    QStringList trace;                           // LstScore
    int scrollMinimum = 0;

    // Empties the score and loads page 1, captioned as a new score's first page.
    ScorePage& resetToFirstPage();
    ScorePage* page(int number);
    void setActive(int number) { active_ = number; }
    void setPageSize(QSize s) { pageSize_ = s; }
    void setAddLimit(int highest) { addLimit_ = highest; }

    ScorePage* activePage() override;
    int pageUpperBound() const override { return static_cast<int>(pages_.size()); }
    int pageCount() const override { return pageCount_; }
    void setPageCount(int n) override { pageCount_ = n; }
    ScorePage* addPage() override;
    void removeInactivePages() override;
    ScoreSettings settings() const override { return config; }
    void setTitleText(const QString& text) override { config.title = text; }
    void setScrollMinimum(int value) override { scrollMinimum = value; }
    void clearTrace() override { trace.clear(); }
    void addTrace(const QString& line) override { trace << line; }
    void setStaffChoice(const ScoreStaffChoice& choice) override;

private:
    QSize pageSize_;
    std::vector<std::unique_ptr<ScorePage>> pages_;  // page n at index n - 1; removed pages are null
    int active_ = 0;
    int pageCount_ = 0;
    int addLimit_ = 1000;
};

} // namespace melvora
