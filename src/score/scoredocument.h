// The score document: the pages of the score editor, each with its header
// lines, its text items and its text panel, the values of the editor's
// controls that the score engine and the score text file read, and the
// document commands (new score, open, rewrite from the notes, reset, add
// page, key, save and read the score text). No widgets: the editor window
// shows the pages and forwards its controls' values here; the window hooks
// below let the document reach back to it.
//
// Pages are numbered from 1; page n sits at index n of the page list, index 0
// never holds a page. A closed page leaves the list (its slot stays empty so
// the other pages keep their numbers).
#pragma once

#include "score/lyricsfile.h"
#include "scorelayout/scoreengine.h"
#include "scorelayout/scoreport.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace melvora {

// The key list (Combo1) holds the keys in ScoreKey's order; NoKeyIndex is no
// entry chosen.
constexpr int keyListIndex(ScoreKey k) { return static_cast<int>(k); }
constexpr int NoKeyIndex = -1;

// One page of the score.
struct ScoreDocPage : ScorePage {
    QStringList List1;                 // header lines of the score text
    std::vector<LyricsItem> items;     // the text items, in the order committed or read
    QString Text2;                     // the text panel: one item text per line, each ended by CR LF
    // The item lines as the score text file writes them.
    QStringList List2() const;
};

class ScoreDocument : public ScoreEditorPort {
public:
    // A page is 8.5 x 11 inches at 96 pixels per inch.
    static constexpr QSize PageSize{816, 1056};
    // The title of a blank score, "Untitled Score", and its pages' caption
    // " Untitled Score -           Page n".
    static QString untitledTitle();
    static QString untitledCaption(int n);
    static QString defaultLyricsPath();   // Songs/default.lyr

    ScoreDocument();
    ~ScoreDocument() override;

    ScoreEngine& engine() { return engine_; }

    // ------------------------------------------------------------ pages
    ScoreDocPage* page(int n);
    const ScoreDocPage* page(int n) const;
    std::vector<int> pageNumbers() const;     // the pages in the list, ascending
    int activeIndex() const { return active_; }
    void setActive(int n);
    int16_t ScorePageCount = 0;
    // Closes page n: it leaves the list; the count goes down, never below 0.
    void closePage(int n);
    // Closes every page, count 0, then page 1 alone, titled as an untitled score's first page.
    void pageReset();
    // Closes every page; no page is left (the editor closes).
    void closeAll();

    // ------------------------------------------------------------ control values
    ScoreSettings options;              // readouts, Label4 (songPath), Text4 (firstMeasure), ...
    int keyIndex = 0;                   // Combo1.ListIndex (keyListIndex), or NoKeyIndex
    double scoreWidthTwips = 10020;     // outer width of the editor window
    double pageWidthTwips = 9720;       // outer width of the active page window
    QString Text1;                      // the whole text of the score text file last read
    QStringList LstScore;               // the engine's trace lines
    int scrollMinimum = 0;

    // ------------------------------------------------------------ window hooks
    std::function<void()> pagesChanged;              // pages added, closed or redrawn
    std::function<void(int)> pageGrew;               // a turn of a score being written drew on page n
    std::function<void(int)> keyChanged;             // Combo1_Click: the key list changed to an index
    std::function<void(double)> setScoreWidth;       // header "MDIScore.Width"
    std::function<void(double)> setPageWidth;        // header "MDIScore.ActiveForm.Width", every page
    std::function<void(bool)> busy;                  // hourglass pointer on and off
    std::function<void(std::function<void()>)> later;   // runs a piece of work in a later turn of the event loop
    std::function<void(const ScoreStaffChoice&)> staffChoiceMade;   // the staves of an opened song
    QWidget* dialogOwner = nullptr;

    // ------------------------------------------------------------ text items
    // Records a text committed on page n at (x, y) pixels in `font`; the item
    // carries the page's own number and goes to that page's list. The text
    // panel gains its line. nullopt when there is no page n.
    std::optional<LyricsItem> commitText(int n, double x, double y, const NotationFont& font, const QString& text);
    // Writes the panel's lines back into page n's items (line i to item i,
    // the last line included; items without a line stay as they are).
    void applyTextPanel(int n);

    // ------------------------------------------------------------ score text
    LyricsHeader header() const;
    // Empties Label4 and rebuilds the header lines of the active page.
    void BuildLyricsHeader();
    // Saves the song (only to a song file) and, when any page holds items,
    // the score text to Songs/default.lyr. False when the score text could
    // not be written (the user has been told) or there was nothing to write.
    bool Cmdsave_Click();
    // "Open Lyrics": asks for a score text file and reads it.
    void Cmdopen_Click();
    // Reads a score text file onto the pages. False, with the reason in
    // *error, when it cannot be read; the pages and Text1 stay as they were.
    bool readLyricsFile(const QString& path, QString* error = nullptr);
    // Applies a score text read from a file.
    void applyLyrics(const LyricsReadResult& r);

    // ------------------------------------------------------------ document commands
    void NewBlankScore();
    // The new score of the toolbar: a blank score, then blank staff paper.
    void newScore();
    void OpenScoreSong();
    void CmdOpenFile();
    void mnuNotes_Click();
    void CmdReset();
    // A score written from the notes ("Write Score", "ReWrite Score", a song
    // opened into the score) is written a page at a time, each page in a turn
    // of its own when the window hands out turns (`later`), so the window
    // paints and answers meanwhile; without the window it is written at
    // once. The pages are the same.
    bool building() const { return engine_.building(); }
    // Ends a score being written where it stands: the pages written stay.
    void stopBuilding();
    void mnuAddPage_Click();
    // The key list: index 0 (C major) .. 11 (G flat major), -1 none; the
    // change handler runs when the index changes.
    void setKeyIndex(int index);
    static QString keyListEntry(int index);   // "C Major", ..., "G flat Major"

    // ------------------------------------------------------------ ScoreEditorPort
    ScorePage* activePage() override;
    int pageUpperBound() const override { return static_cast<int>(pages_.size()) - 1; }
    int pageCount() const override { return ScorePageCount; }
    void setPageCount(int n) override;
    ScorePage* addPage() override;
    void removeInactivePages() override;
    ScoreSettings settings() const override;
    void setTitleText(const QString& text) override { options.title = text; }
    void setScrollMinimum(int value) override { scrollMinimum = value; }
    void clearTrace() override { LstScore.clear(); }
    void addTrace(const QString& line) override;
    // The staves the engine chose for an opened song become the editor's options.
    void setStaffChoice(const ScoreStaffChoice& choice) override;

private:
    void notifyPages() { if (pagesChanged) pagesChanged(); }
    // A build the page limit cut short: a message box names the measure the
    // score stops at.
    void tellIfCutShort();
    void setBusy(bool on) { if (busy) busy(on); }
    // Writes the score from the notes onto the pages from the active one on,
    // then tells of a cut and runs `then`.
    void writeScore(std::function<void()> then);
    void writeNextPage(unsigned build, const std::function<void()>& then);
    void scoreWritten(const std::function<void()>& then);

    std::vector<std::unique_ptr<ScoreDocPage>> pages_;   // index 0 stays empty
    int active_ = 0;
    unsigned buildNumber_ = 0;      // counts the builds started and stopped: a turn of an older one does nothing
    int buildPage_ = 0;             // the page the build in turns writes next
    ScoreEngine engine_;
};

} // namespace melvora
