#include "score/scoredocument.h"

#include "platform/atomicsave.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/msgbox.h"
#include "scorelayout/scorenumbers.h"
#include "song/composer.h"
#include "song/fileutil.h"
#include "song/songstate.h"

#include <QFileInfo>
#include <algorithm>

namespace melvora {

namespace {

bool hasExtension(const QString& path, const char* ext)
{
    return path.toLower().endsWith(QLatin1String(ext));
}

QString chosenName(const QString& answer) { return StripNull(answer.trimmed()); }

} // namespace

QStringList ScoreDocPage::List2() const
{
    QStringList lines;
    for (const LyricsItem& i : items) lines << lyr::itemLine(i);
    return lines;
}

QString ScoreDocument::untitledTitle() { return QStringLiteral("Untitled Score"); }

QString ScoreDocument::untitledCaption(int n)
{
    return QLatin1Char(' ') + untitledTitle() + QStringLiteral(" -           Page ") + QString::number(n);
}

QString ScoreDocument::defaultLyricsPath() { return joinPath(SongsFolder(), QStringLiteral("default.lyr")); }

ScoreDocument::ScoreDocument() : engine_(*this)
{
    options.headerHeight = 40;
    options.staffGap = 30;
    options.measureWidth = 100;
    options.channelChecked.fill(false);
    options.channelChecked[0] = true;
    pages_.resize(1);
}

ScoreDocument::~ScoreDocument() = default;

// ------------------------------------------------------------ pages

ScoreDocPage* ScoreDocument::page(int n)
{
    if (n < 1 || n >= static_cast<int>(pages_.size())) return nullptr;
    return pages_[static_cast<size_t>(n)].get();
}

const ScoreDocPage* ScoreDocument::page(int n) const
{
    return const_cast<ScoreDocument*>(this)->page(n);
}

std::vector<int> ScoreDocument::pageNumbers() const
{
    std::vector<int> out;
    for (size_t i = 1; i < pages_.size(); ++i)
        if (pages_[i]) out.push_back(static_cast<int>(i));
    return out;
}

void ScoreDocument::setActive(int n)
{
    if (page(n)) active_ = n;
}

void ScoreDocument::closePage(int n)
{
    if (!page(n)) return;
    pages_[static_cast<size_t>(n)].reset();
    // Trailing empty slots go, so the next page added takes the next free number.
    while (pages_.size() > 1 && !pages_.back()) pages_.pop_back();
    if (ScorePageCount > 0) --ScorePageCount;
    if (active_ == n) {
        const auto numbers = pageNumbers();
        active_ = numbers.empty() ? 0 : numbers.back();
    }
    notifyPages();
}

void ScoreDocument::closeAll()
{
    stopBuilding();
    pages_.clear();
    pages_.resize(1);
    active_ = 0;
    ScorePageCount = 0;
    notifyPages();
}

void ScoreDocument::pageReset()
{
    stopBuilding();
    pages_.clear();
    ScorePageCount = 0;
    pages_.resize(2);
    auto p = std::make_unique<ScoreDocPage>();
    p->number = 1;
    p->caption = untitledCaption(1);
    p->sheet = NotationPage(PageSize);
    pages_[1] = std::move(p);
    active_ = 1;
    notifyPages();
}

ScorePage* ScoreDocument::activePage() { return page(active_); }

void ScoreDocument::setPageCount(int n) { ScorePageCount = static_cast<int16_t>(std::clamp(n, 0, 32767)); }

ScorePage* ScoreDocument::addPage()
{
    const int n = static_cast<int>(pages_.size());
    if (n > 32767) return nullptr;
    auto p = std::make_unique<ScoreDocPage>();
    p->number = n;
    p->caption = untitledCaption(n);
    p->sheet = NotationPage(PageSize);
    pages_.push_back(std::move(p));
    active_ = n;
    notifyPages();
    return pages_.back().get();
}

void ScoreDocument::removeInactivePages()
{
    bool changed = false;
    for (size_t i = 1; i < pages_.size(); ++i)
        if (static_cast<int>(i) != active_ && pages_[i]) {
            pages_[i].reset();
            if (ScorePageCount > 0) --ScorePageCount;
            changed = true;
        }
    while (pages_.size() > 1 && !pages_.back()) pages_.pop_back();
    if (changed) notifyPages();
}

ScoreSettings ScoreDocument::settings() const
{
    ScoreSettings s = options;
    if (keyIndex >= 0 && keyIndex < ScoreKeyCount) s.key = static_cast<ScoreKey>(keyIndex);
    return s;
}

void ScoreDocument::setStaffChoice(const ScoreStaffChoice& choice)
{
    if (staffChoiceMade) {
        // The window sets its controls, whose handlers pass the values on.
        staffChoiceMade(choice);
        return;
    }
    options.newScore = true;
    options.staffPosition = 1;
    options.channelChecked = choice.channels;
    options.channelBass = choice.bass;
    options.trebleCount = choice.trebleCount;
    options.bassCount = choice.bassCount;
    options.drumCount = choice.drumCount;
}

void ScoreDocument::addTrace(const QString& line)
{
    // The trace is for looking at, not for keeping: a long build keeps its last lines.
    if (LstScore.size() >= 5000) LstScore.removeFirst();
    LstScore << line;
}

// ------------------------------------------------------------ text items

std::optional<LyricsItem> ScoreDocument::commitText(int n, double x, double y, const NotationFont& font,
                                                    const QString& text)
{
    ScoreDocPage* p = page(n);
    if (!p) return std::nullopt;
    LyricsItem item;
    item.page = n;
    item.x = x;
    item.y = y;
    item.endY = y + NotationPage::textLineHeight(font);
    item.fontSize = font.size;
    item.fontName = font.name;
    item.text = text;
    item.text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    p->items.push_back(item);
    p->Text2 += item.text + QStringLiteral("\r\n");
    notifyPages();
    return item;
}

void ScoreDocument::applyTextPanel(int n)
{
    ScoreDocPage* p = page(n);
    if (!p) return;
    QString t = p->Text2;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = t.split(QLatin1Char('\n'));
    // A panel ended by a line break has no further line after it.
    if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
    const size_t n2 = std::min(p->items.size(), static_cast<size_t>(lines.size()));
    for (size_t i = 0; i < n2; ++i) p->items[i].text = lines[static_cast<qsizetype>(i)];
    notifyPages();
}

// ------------------------------------------------------------ score text

LyricsHeader ScoreDocument::header() const
{
    LyricsHeader h;
    h.scoreWidth = scoreWidthTwips;
    h.pageWidth = pageWidthTwips;
    h.lineHeight = QString::number(options.staffGap);
    h.barWidth = joinedNumber(options.measureWidth);
    h.headerHeight = QString::number(options.headerHeight);
    h.keyIndex = keyIndex;
    h.startMeasure = joinedNumber(options.firstMeasure);
    return h;
}

void ScoreDocument::BuildLyricsHeader()
{
    options.songPath.clear();
    if (ScoreDocPage* p = page(active_)) p->List1 = lyr::headerLines(header());
}

bool ScoreDocument::Cmdsave_Click()
{
    // The song goes only to a song file: never over the score text or a key file.
    if (!CurrentFileName.isEmpty() && hasExtension(CurrentFileName, ".sng")) form1().SavePoliFile();

    QStringList itemLines;
    for (int n : pageNumbers())
        for (const QString& l : page(n)->List2()) itemLines << l;
    if (itemLines.isEmpty()) return false;

    // The header always goes with the items, with the values of now.
    const QStringList headerLines = lyr::headerLines(header());
    if (ScoreDocPage* p = page(active_)) p->List1 = headerLines;
    const QString path = defaultLyricsPath();
    QString error;
    const bool ok = SaveFileAtomically(path, lyr::fileBytes(headerLines, itemLines), &error);
    setBusy(false);
    if (!ok) {
        MsgBox(QStringLiteral("The score text could not be saved to \"%1\".\n%2\nThe file on disk was not changed.")
                   .arg(path, error),
               vbExclamation);
    }
    return ok;
}

void ScoreDocument::Cmdopen_Click()
{
    const QString answer = clsDialog().OpenDialog(dialogOwner, QStringLiteral("Lyrics (*.lyr) |*.lyr|"),
                                                  QStringLiteral("Open Lyrics"), OpenFolder);
    if (answer.isEmpty()) return;
    const QString name = chosenName(answer);
    if (name.isEmpty()) return;
    // A file that cannot be read says why and is no current file.
    QString error;
    if (!readLyricsFile(name, &error)) {
        MsgBox(OpenRefusalText(name, error), vbExclamation);
        return;
    }
    CurrentFileName = name;
}

bool ScoreDocument::readLyricsFile(const QString& path, QString* error)
{
    const auto bytes = ReadRegularFile(path, lyr::MaxFileSize, error);
    if (!bytes) return false;
    Text1 = lyr::decode(*bytes);
    applyLyrics(lyr::read(Text1));
    return true;
}

void ScoreDocument::applyLyrics(const LyricsReadResult& r)
{
    for (int n : pageNumbers()) {
        page(n)->items.clear();
        page(n)->Text2.clear();
    }
    if (r.scoreWidth) {
        scoreWidthTwips = *r.scoreWidth;
        if (setScoreWidth) setScoreWidth(*r.scoreWidth);
    }
    if (r.pageWidth) {
        pageWidthTwips = *r.pageWidth;
        if (setPageWidth) setPageWidth(*r.pageWidth);
    }
    if (r.lineHeight) options.staffGap = *r.lineHeight;
    if (r.barWidth) options.measureWidth = *r.barWidth;
    if (r.headerHeight) options.headerHeight = *r.headerHeight;
    if (r.keyIndex) setKeyIndex(*r.keyIndex);
    if (r.startMeasure) options.firstMeasure = *r.startMeasure;
    for (const LyricsItem& item : r.items) {
        ScoreDocPage* p = page(item.page);
        if (!p) continue;          // no such page: nothing changes
        p->items.push_back(item);
        p->Text2 += item.text + QStringLiteral("\r\n");
        ScorePageCount = static_cast<int16_t>(item.page);
    }
    notifyPages();
}

// ------------------------------------------------------------ document commands

void ScoreDocument::NewBlankScore()
{
    options.songPath.clear();
    // A blank score is untitled, as its pages say, whatever song is open:
    // printing names its file by it.
    options.title = untitledTitle();
    pageReset();
    BuildLyricsHeader();
}

void ScoreDocument::newScore()
{
    NewBlankScore();
    engine_.RedrawScorePage();
    notifyPages();
}

void ScoreDocument::CmdOpenFile()
{
    OpenFolder = CurrentFileName;
    CurrentFileName.clear();
    const QString answer = clsDialog().OpenDialog(
        dialogOwner, QStringLiteral("Score Files, Lyrics(*.sng;*.lyr) |*.sng;*.lyr|"), QStringLiteral("Open File"),
        OpenFolder);
    if (answer.isEmpty()) return;
    const QString name = chosenName(answer);
    if (name.isEmpty()) return;
    // A file that cannot be opened (gone since the dialog, a folder, a pipe)
    // says why; it is no current file.
    QString error;
    if (!CheckRegularFile(name, NoSizeBound, &error)) {
        MsgBox(OpenRefusalText(name, error), vbExclamation);
        return;
    }
    // A song read here takes the composer's place: a changed one is offered
    // for saving first, and Cancel (or a save that did not happen) opens nothing.
    if (hasExtension(name, ".sng") && !form1().AskToSaveChanges()) return;
    setBusy(true);
    if (hasExtension(name, ".sng")) {
        CurrentFileName = name;
        // A song that could not be read is not the current song.
        if (!form1().OpenPoliFile(name)) CurrentFileName.clear();
        else form1().SongChanged = false;
    } else if (readLyricsFile(name, &error)) {
        CurrentFileName = name;
    } else {
        MsgBox(OpenRefusalText(name, error), vbExclamation);
    }
    setBusy(false);
}

void ScoreDocument::OpenScoreSong()
{
    setBusy(true);
    options.songPath.clear();
    CmdOpenFile();
    if (hasExtension(CurrentFileName, "sng")) {
        const QString song = CurrentFileName;
        NewBlankScore();
        options.songPath = song;
        options.newScore = true;
        // The staves come from the song: its channels on treble, bass and
        // percussion staves, shown in the editor's controls, then the build.
        engine_.chooseSongStaves();
        writeScore({});
    } else {
        CurrentFileName.clear();
    }
    if (!building()) setBusy(false);
}

void ScoreDocument::mnuNotes_Click()
{
    pageReset();
    BuildLyricsHeader();
    writeScore({});
}

void ScoreDocument::CmdReset()
{
    pageReset();
    BuildLyricsHeader();
    writeScore([this] { Cmdopen_Click(); });
}

void ScoreDocument::writeScore(std::function<void()> then)
{
    stopBuilding();
    engine_.startBuild();
    if (!later || !engine_.building()) {
        while (engine_.buildNextPage()) {
        }
        scoreWritten(then);
        return;
    }
    setBusy(true);
    buildPage_ = active_;
    const unsigned build = buildNumber_;
    later([this, build, then] { writeNextPage(build, then); });
}

void ScoreDocument::writeNextPage(unsigned build, const std::function<void()>& then)
{
    if (build != buildNumber_ || !engine_.building()) return;   // stopped, or a newer build took over
    // The page being written stays the engine's page whichever page the
    // user looks at meanwhile; a page closed under it ends the build.
    if (!page(buildPage_)) {
        stopBuilding();
        return;
    }
    active_ = buildPage_;
    const int drawnOn = buildPage_;
    const bool more = engine_.buildNextPage();
    buildPage_ = active_;
    if (pageGrew) {
        pageGrew(drawnOn);
        if (buildPage_ != drawnOn) pageGrew(buildPage_);
    }
    if (more) {
        // A turn that ended a page added the next one, and the windows heard
        // of it then; a turn inside a page shows nothing new yet.
        later([this, build, then] { writeNextPage(build, then); });
        return;
    }
    setBusy(false);
    scoreWritten(then);
}

void ScoreDocument::scoreWritten(const std::function<void()>& then)
{
    notifyPages();
    tellIfCutShort();
    if (then) then();
}

void ScoreDocument::stopBuilding()
{
    ++buildNumber_;
    if (!engine_.building()) return;
    engine_.stopBuild();
    setBusy(false);
}

void ScoreDocument::tellIfCutShort()
{
    // The pages show the score up to the limit; the user learns where it
    // stops, but only when measures are missing: pages that were filled up to
    // the limit with the song's last measure on them hold the whole score.
    const ScoreEngine::BuildReport& b = engine_.LastBuild;
    if (!b.cutShort) return;
    if (b.songMeasures > 0 && b.lastMeasure >= b.songMeasures) return;
    MsgBox(ScoreEngine::pageLimitNotice(b.lastMeasure, b.songMeasures), vbOKOnly | vbInformation);
}

void ScoreDocument::mnuAddPage_Click()
{
    if (!addPage()) return;
    engine_.RedrawScorePage();
    notifyPages();
}

void ScoreDocument::setKeyIndex(int index)
{
    if (index < NoKeyIndex || index >= ScoreKeyCount || index == keyIndex) return;
    keyIndex = index;
    if (index >= 0) options.key = static_cast<ScoreKey>(index);
    if (keyChanged) keyChanged(index);
}

QString ScoreDocument::keyListEntry(int index)
{
    static const char* const entries[ScoreKeyCount] = {
        "C Major", "G Major", "D Major", "A Major", "E Major", "B Major",
        "F Major", "B flat Major", "E flat Major", "A flat Major", "D flat Major", "G flat Major",
    };
    return index >= 0 && index < ScoreKeyCount ? QString::fromLatin1(entries[index]) : QString();
}

} // namespace melvora
