// Score page preview: lays out a blank page of staff paper and a titled score
// page with the score engine and saves what the page window and the printer
// would show.
//
//   score_preview out-folder --songs        the pages of ten songs made as a
//                                new user would (scale, accidentals, band,
//                                waltz in 3/4, jig in 6/8, 7/8, a dense
//                                60-measure song on five staves, a song in
//                                G flat major with dotted and tied notes, leaps
//                                of an octave and more under beams, the
//                                benchmarks' busy 13-channel song) and the
//                                systems and measures per line of each
//
// SCORE_PREVIEW_SCALE=n draws the pages n times their size; SCORE_PREVIEW_MIDI=1
// also exports each song of --songs as a MIDI file.
//   score_preview [out-folder [song.sng]]   PNG pages, a PDF through the
//                                printer, a widget grab, a sheet of every
//                                glyph, and the pages of the song's score
//
// Runs offscreen as well as on a display; nothing is read from or written to
// the user's settings.
#include "busysong.h"
#include "platform/safeopen.h"
#include "scorelayout/glyphs.h"
#include "scorelayout/pagerenderer.h"
#include "scorelayout/scoreengine.h"
#include "song/midiexport.h"
#include "song/setupvalues.h"
#include "song/songfile.h"
#include "song/songstate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QWidget>
#include <algorithm>
#include <cstdio>

using namespace melvora;

namespace {

// What the page window will do: paint the page's display list.
class PageView : public QWidget {
public:
    explicit PageView(const NotationPage& page) : page_(page) { resize(page.size()); }
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        renderNotationPage(page_, p);
    }
private:
    const NotationPage& page_;
};

bool printPdf(const std::vector<const NotationPage*>& pages, const QString& file)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    QPainter p;
    if (!p.begin(&printer)) return false;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) printer.newPage();
        const QRect target = p.viewport();
        const double scale = std::min(double(target.width()) / pages[i]->width(),
                                      double(target.height()) / pages[i]->height());
        p.save();
        p.scale(scale, scale);
        renderNotationPage(*pages[i], p, RenderOptions{true, true});
        p.restore();
    }
    return p.end();
}

QImage glyphSheet()
{
    const int cell = 56, cols = 8;
    QImage img(cols * cell, 2 * cell, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int i = 0; i < GlyphCount; ++i) {
        const GlyphId g = static_cast<GlyphId>(i);
        const QPoint at((i % cols) * cell + 4, (i / cols) * cell + 4);
        p.setPen(QColor(200, 220, 255));
        p.drawRect(QRect(at, glyphSize(g)).adjusted(0, 0, -1, -1));
        p.drawImage(at, glyphImage(g));
    }
    p.end();
    return img.scaled(img.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation);
}

// A page as an image `scale` times its size: at 1 as the page window paints
// it, larger with the glyph pictures made for that size.
QImage paintPage(const NotationPage& page, int scale)
{
    QImage img(page.size().expandedTo(QSize(1, 1)) * scale,
               scale == 1 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(scale, scale);
    RenderOptions o;
    if (scale > 1) o.glyphDpi = 96 * scale;
    renderNotationPage(page, p, o);
    p.end();
    return img;
}

// A page as an image, SCORE_PREVIEW_SCALE times its size (1 unless set).
QImage pageImage(const NotationPage& page)
{
    return paintPage(page, std::clamp(qEnvironmentVariableIntValue("SCORE_PREVIEW_SCALE"), 1, 6));
}

} // namespace

// Songs as a new user makes them, built into scores: song_<name>_page<n>.png.
// With SCORE_PREVIEW_MIDI=1 each song is also exported as the composer
// exports it (song_NAME.mid), to set beside another notation program's pages.
void exportMidi(const QString& out, const char* name)
{
    if (!qEnvironmentVariableIsSet("SCORE_PREVIEW_MIDI")) return;
    int end = 0;
    for (int c = 0; c <= 12; ++c)
        for (int st = NoteArray.lastStep(); st >= end; --st)
            if (NoteArray.get(c, st) >= 0) {
                end = st + 1;
                break;
            }
    const long size = BuildMidiImage(end);
    QFile f(out + QStringLiteral("/song_%1.mid").arg(QLatin1String(name)));
    if (f.open(QIODevice::WriteOnly)) f.write(reinterpret_cast<const char*>(MidiBytes.data()), size);
}

bool previewSongs(const QString& out)
{
    struct N { int start, len, key; };
    struct Channel { int channel; std::vector<N> notes; };
    struct Song {
        const char* name;
        int beats, value, steps;
        std::vector<Channel> channels;
        int treble, bass, drums;
        bool join;
        ScoreKey key = ScoreKey::C;
        int joinSize = 0;           // notes a beam joins; 0: the editor's own choice
    };
    auto scale = [] {
        std::vector<N> v;
        const int keys[] = {60, 62, 64, 65, 67, 69, 71, 72};
        for (int i = 0; i < 8; ++i) v.push_back({4 * i, 4, keys[i]});
        return v;
    };
    // A melody with accidentals, rests and a note held over the bar.
    const std::vector<N> accidentals = {{0, 4, 60}, {4, 2, 63}, {6, 2, 66}, {10, 6, 68}, {16, 14, 70}, {30, 2, 61},
                                        {36, 12, 67}, {48, 4, 72}, {52, 2, 75}, {56, 8, 65}};
    std::vector<N> melody, bassLine, drums, waltz, waltzDrums, seven, jig;
    for (int m = 0; m < 8; ++m) {
        const int k[] = {60, 64, 67, 65};
        melody.push_back({16 * m, 4, k[m % 4]});
        melody.push_back({16 * m + 4, 2, k[m % 4] + 2});
        melody.push_back({16 * m + 6, 2, k[m % 4] + 4});
        melody.push_back({16 * m + 8, 8, k[(m + 1) % 4]});
        bassLine.push_back({16 * m, 8, 48 - (m % 2) * 5});
        bassLine.push_back({16 * m + 8, 8, 43});
        for (int b = 0; b < 4; ++b) {
            drums.push_back({16 * m + 4 * b, 1, 38});
            drums.push_back({16 * m + 4 * b + 2, 2, 38});
        }
        waltz.push_back({12 * m, 6, 67 + m % 3});
        waltz.push_back({12 * m + 6, 3, 69});
        waltz.push_back({12 * m + 9, 3, 71});
        for (int b = 0; b < 4; ++b) waltzDrums.push_back({12 * m + 3 * b, 1, 38});
        // 6/8 in 12 steps: dotted quarter, quarter and eighth, three eighths.
        jig.push_back({12 * m, 3, 67 + m % 2});
        jig.push_back({12 * m + 3, 2, 71});
        jig.push_back({12 * m + 5, 1, 72});
        jig.push_back({12 * m + 6, 2, 74});
        jig.push_back({12 * m + 8, 2, 72});
        jig.push_back({12 * m + 10, 2, 70 - m % 3});
        seven.push_back({14 * m, 4, 62});
        seven.push_back({14 * m + 4, 4, 65});
        seven.push_back({14 * m + 8, 6, 69 - m % 2});
    }
    // G flat major: dotted quarters and eighths, notes tied over the bar, low
    // notes on ledger lines; nine measures.
    std::vector<N> flatKey;
    for (int m = 0; m < 9; ++m) {
        const int k[] = {66, 70, 73, 71, 68, 75, 78, 61, 54};
        if (m % 2 == 0) flatKey.push_back({16 * m, 6, k[m]});
        else flatKey.push_back({16 * m + 4, 2, k[m]});
        flatKey.push_back({16 * m + 6, 2, k[m] + 1});
        flatKey.push_back({16 * m + 8, 3, k[(m + 1) % 9]});
        flatKey.push_back({16 * m + 11, 1, 56 + m % 3});
        // Held over the bar from every other measure.
        flatKey.push_back({16 * m + 12, m % 2 == 0 && m < 8 ? 8 : 4, m % 3 ? 72 : 49});
    }
    // Join Notes over leaps: a dotted eighth and its sixteenth an octave and
    // more apart, eighths and sixteenths two octaves apart and over ledger
    // lines on both sides, a tied note far below the staff.
    const std::vector<N> leaps = {
        {0, 3, 70}, {3, 1, 56}, {4, 3, 84}, {7, 1, 57}, {8, 2, 48}, {10, 2, 72}, {12, 2, 84}, {14, 2, 60},
        {16, 1, 45}, {17, 1, 81}, {18, 1, 88}, {19, 1, 50}, {20, 2, 91}, {22, 2, 55}, {24, 3, 93}, {27, 1, 52}, {28, 2, 79}, {30, 2, 48},
        {32, 2, 60}, {34, 2, 84}, {36, 2, 86}, {38, 2, 62}, {40, 4, 67}, {44, 2, 52}, {46, 2, 88},
        {48, 2, 89}, {50, 6, 53}, {56, 2, 50}, {58, 2, 86}, {60, 1, 84}, {61, 1, 49}, {62, 2, 91},
    };
    std::vector<Channel> dense;
    for (int c = 0; c < 5; ++c) {
        std::vector<N> v;
        const int lens[] = {2, 1, 1, 4, 2, 3, 1, 6, 2, 2};
        int s = c, i = c;
        while (s < 60 * 16) {
            const int len = lens[i++ % 10];
            if (i % 5 != 0) v.push_back({s, len, c == 3 ? 40 + (s * 3) % 12 : c == 4 ? 38 : 60 + (s * 5 + c) % 17});
            s += len;
        }
        dense.push_back({c == 4 ? 9 : c, v});
    }
    const Song songs[] = {
        {"scale", 4, 4, 16, {{0, scale()}}, 1, 0, 0, false},
        {"accidentals", 4, 4, 16, {{0, accidentals}}, 1, 0, 0, true},
        {"band", 4, 4, 16, {{0, melody}, {1, bassLine}, {9, drums}}, 1, 1, 1, true},
        {"waltz", 3, 4, 12, {{0, waltz}, {9, waltzDrums}}, 1, 0, 1, false},
        {"jig", 6, 8, 12, {{0, jig}}, 1, 0, 0, true},
        {"seven", 7, 8, 14, {{0, seven}}, 1, 0, 0, false},
        {"dense", 4, 4, 16, dense, 3, 1, 1, true},
        {"flatkey", 4, 4, 16, {{0, flatKey}}, 1, 0, 0, true, ScoreKey::GFlat},
        {"leaps", 4, 4, 16, {{0, leaps}}, 1, 0, 0, true, ScoreKey::C, 4},
    };
    bool ok = true;
    for (const Song& song : songs) {
        resetSongState();
        frmsetupValues().setTxtMeter(QString::number(song.beats));
        frmsetupValues().setNoteX(QString::number(song.value));
        frmsetupValues().setTxBeats(QString::number(song.steps));
        NotesPerMeasure = song.steps;
        ChannelActive.fill(-1);
        MemoryScorePort editor(QSize(816, 1056));
        editor.config.title = QString::fromLatin1(song.name);
        editor.config.numberBars = true;
        editor.config.joinNotes = song.join;
        editor.config.key = song.key;
        if (song.joinSize > 0) editor.config.joinSize = song.joinSize;
        editor.config.channelChecked.fill(false);
        for (const Channel& ch : song.channels) {
            for (const N& n : ch.notes) {
                NoteArray(ch.channel, n.start) = static_cast<int16_t>(127 - n.key);
                for (int i = 1; i < n.len; ++i) NoteArray(ch.channel, n.start + i) = static_cast<int16_t>(1000 + 127 - n.key);
            }
            editor.config.channelChecked[static_cast<size_t>(ch.channel)] = true;
        }
        editor.config.channelBass[song.bass > 0 && song.treble > 1 ? 3 : 1] = true;
        editor.config.trebleCount = song.treble;
        editor.config.bassCount = song.bass;
        editor.config.drumCount = song.drums;
        exportMidi(out, song.name);
        ScoreEngine engine(editor);
        editor.resetToFirstPage();
        engine.BuildScore();
        for (int p = 1; p <= editor.pageUpperBound(); ++p)
            if (ScorePage* pg = editor.page(p))
                ok = pageImage(pg->sheet).save(out + QStringLiteral("/song_%1_page%2.png").arg(QLatin1String(song.name)).arg(p)) && ok;
        std::vector<int> per = engine.LastBuild.systemMeasures;
        int shown = 0;
        for (int n : per) shown += n;
        std::sort(per.begin(), per.end());
        const double median = per.empty() ? 0 : per.size() % 2 ? per[per.size() / 2] : (per[per.size() / 2 - 1] + per[per.size() / 2]) / 2.0;
        std::printf("%s: %zu systems, median %.1f measures per line, %d measures shown; ", song.name, per.size(), median, shown);
        std::printf("%s: %d pages%s\n", song.name, engine.LastBuild.pagesRendered,
                    engine.LastBuild.cutShort
                        ? qPrintable(QStringLiteral(" - ") + ScoreEngine::pageLimitNotice(engine.LastBuild.lastMeasure, engine.LastBuild.songMeasures))
                        : "");
    }
    // The benchmarks' busy song: 13 channels, the staves chosen as a newly
    // opened song's, Join Notes on.
    {
        bench::fillBusySong(60);
        frmsetupValues().setTxtMeter(QStringLiteral("4"));
        frmsetupValues().setNoteX(QStringLiteral("4"));
        frmsetupValues().setTxBeats(QStringLiteral("16"));
        ChannelActive.fill(-1);
        MemoryScorePort editor(QSize(816, 1056));
        editor.config.title = QStringLiteral("busy");
        editor.config.numberBars = true;
        editor.config.joinNotes = true;
        exportMidi(out, "busy");
        ScoreEngine engine(editor);
        editor.resetToFirstPage();
        engine.LoadSongIntoScore();
        for (int p = 1; p <= editor.pageUpperBound(); ++p)
            if (ScorePage* pg = editor.page(p))
                ok = pageImage(pg->sheet).save(out + QStringLiteral("/song_busy_page%1.png").arg(p)) && ok;
        std::printf("busy: %zu systems, %d pages\n", engine.LastBuild.systemMeasures.size(), engine.LastBuild.pagesRendered);
    }
    return ok;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("score_preview");
    QDir().mkpath(out);
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--songs")) return previewSongs(out) ? 0 : 1;
    resetSongState();
    frmsetupValues().setTxtMeter(QStringLiteral("3"));
    frmsetupValues().setNoteX(QStringLiteral("4"));

    MemoryScorePort editor;
    editor.config.trebleCount = 1;
    editor.config.bassCount = 1;
    editor.config.drumCount = 1;
    editor.config.key = ScoreKey::D;
    editor.config.title = QStringLiteral("evening song");
    editor.config.numberBars = true;
    editor.config.repeatSigns = true;
    ScoreEngine engine(editor);

    editor.resetToFirstPage();
    engine.RedrawScorePage();                       // a new blank score
    // A titled page added after it, in another key: a build on the added page.
    MemoryScorePort titledEditor;
    titledEditor.config = editor.config;
    titledEditor.config.key = ScoreKey::EFlat;
    ScoreEngine titledEngine(titledEditor);
    titledEditor.resetToFirstPage();
    titledEditor.addPage();
    titledEngine.BuildScore();

    const NotationPage& blank = editor.page(1)->sheet;
    const NotationPage& titled = titledEditor.page(2)->sheet;
    bool ok = paintPage(blank, 1).save(out + QStringLiteral("/blank_page.png"));
    ok = paintPage(titled, 1).save(out + QStringLiteral("/titled_page.png")) && ok;
    ok = paintPage(titled, 1).copy(0, 0, 260, 260).scaled(780, 780).save(out + QStringLiteral("/titled_corner.png")) && ok;
    ok = glyphSheet().save(out + QStringLiteral("/glyphs.png")) && ok;
    ok = printPdf({&blank, &titled}, out + QStringLiteral("/pages.pdf")) && ok;
    PageView view(titled);
    ok = view.grab().save(out + QStringLiteral("/page_window.png")) && ok;
    for (const QString& l : titledEditor.trace) std::printf("%s\n", qPrintable(l));

    // A song's score, built page by page as the editor's reset builds it. A
    // song file without a measure of its own keeps 16 steps per measure.
    if (argc > 2) {
        NotesPerMeasure = 16;
        const QString song = QString::fromLocal8Bit(argv[2]);
        QString error;
        const auto bytes = ReadRegularFile(song, SongFile::MaxFileSize, &error);
        if (bytes) {
            SongFile::load(*bytes);
            MemoryScorePort songEditor;
            songEditor.config.title = QFileInfo(song).completeBaseName();
            songEditor.config.joinNotes = qEnvironmentVariableIsSet("SCORE_PREVIEW_JOIN");
            songEditor.config.numberBars = true;
            ScoreEngine songEngine(songEditor);
            songEditor.resetToFirstPage();
            ChannelActive.fill(-1);        // every channel plays, as when the program starts
            // As the editor's open command does: the staves chosen from the song.
            songEngine.LoadSongIntoScore();
            for (int p = 1; p <= songEditor.pageUpperBound(); ++p)
                if (ScorePage* pg = songEditor.page(p))
                    ok = pageImage(pg->sheet).save(out + QStringLiteral("/song_page%1.png").arg(p)) && ok;
            if (qEnvironmentVariableIsSet("SCORE_PREVIEW_TRACE"))
                for (const QString& l : songEditor.trace) std::printf("  %s\n", qPrintable(l));
            std::printf("song: %d pages%s\n", songEngine.LastBuild.pagesRendered,
                        songEngine.LastBuild.cutShort ? " (cut short)" : "");
        } else {
            std::printf("song not read: %s\n", qPrintable(error));
            ok = false;
        }
    }
    std::printf("%s\n", ok ? "saved" : "some files could not be saved");
    return ok ? 0 : 1;
}
