// The score text file (".lyr"): what the user wrote on the score pages, one
// line per text item, after eight header lines with the editor's layout
// values. Plain text, CR LF line ends:
//
//   MDIScore.Width=10200
//   MDIScore.ActiveForm.Width=9900
//   Label3=30
//   Lbar= 100
//   Label2= 40
//   Combo1.ListIndex= 0
//   text4=0
//   text1=
//    Page : 1 Left: 12 Top: 40 : Pic1.CurrentY= 59 Pic1.FontSize= 12 Pic1.FontName= DejaVu Serif  Text= la la
//
// Numbers are written with "." and at most seven significant digits, a
// fraction only when the value is not whole. Header keys and item lines are
// recognised only at the start of a line, so a text that happens to hold
// "Page :" or "Label3=" is just text. Values from the file are clamped to
// what the editor can show; a file holding garbage loads what it can.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace melvora {

// The header values, as the editor holds them when the header is built.
struct LyricsHeader {
    double scoreWidth = 0;        // outer width of the editor window, twips
    double pageWidth = 0;         // outer width of the active page window, twips
    QString lineHeight;           // Label3 readout ("Line Height")
    QString barWidth;             // Lbar readout ("Bar Width")
    QString headerHeight;         // Label2 readout ("Page Header")
    int keyIndex = 0;             // Combo1.ListIndex: 0 C major .. 11 G flat major, -1 none
    QString startMeasure;         // text4
};

// One text item on a page.
struct LyricsItem {
    int page = 1;                 // the page's own index
    double x = 0, y = 0;          // print position on the page, pixels
    double endY = 0;              // print position after the text (one line lower)
    double fontSize = 10;         // points
    QString fontName;
    QString text;
    bool operator==(const LyricsItem&) const = default;
};

// What a read found. Header values are present only when their key was
// found; they are clamped already.
struct LyricsReadResult {
    std::optional<double> scoreWidth, pageWidth;
    std::optional<int> lineHeight, barWidth, headerHeight;   // readout values
    std::optional<int> keyIndex;
    std::optional<int> startMeasure;
    bool hasItemsKey = false;      // "text1=" present: items follow
    std::vector<LyricsItem> items; // in file order, page numbers not yet checked
};

namespace lyr {

// Limits a read keeps to.
constexpr qint64 MaxFileSize = qint64(16) * 1024 * 1024;
constexpr int MaxItems = 20000;
constexpr int MaxTextLength = 4000;
constexpr int MaxPage = 32767;
constexpr double MaxWidthTwips = 60000;   // 4000 pixels
constexpr double MinWidthTwips = 1500;    // 100 pixels
constexpr double MaxPosition = 20000;     // pixels either way
constexpr double MinFontSize = 1, MaxFontSize = 400;

// A number as the file writes it: "." decimals, at most seven significant
// digits, no fraction for whole values, no leading blank.
QString number(double v);

// The eight header lines, without line ends. "text1=" is written empty: the
// text of an earlier file never goes into a new one.
QStringList headerLines(const LyricsHeader& h);
// An item line without its line end. Line breaks inside the text become blanks.
QString itemLine(const LyricsItem& item);
// Parses one item line (leading blanks allowed); nullopt when it is none.
std::optional<LyricsItem> parseItemLine(const QString& line);

// The whole file: header lines (when given), then the item lines, each ended
// by CR LF, in UTF-8.
QByteArray fileBytes(const QStringList& header, const QStringList& items);
// Decodes a file's bytes: UTF-8 when they are valid UTF-8, Latin-1 otherwise
// (files written by earlier versions).
QString decode(const QByteArray& bytes);
// Reads a file's text.
LyricsReadResult read(const QString& text);

} // namespace lyr
} // namespace melvora
