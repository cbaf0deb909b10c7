// The note indicator `Pic2a`: a strip of 12-pixel columns along the melody
// grid, one per step in view. Pointing at a column shows what the active
// channel holds at that step (number, name, velocity, instrument, chord type)
// in the small labels and the status line `Label5`; a right click applies the
// current instrument, velocity, chord type and single-note effects to the step.
// Also here: the empty grids of both strips, the plain note names and the
// status refresh of TB5.
#include "composer/channelpanel.h"
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "composer/notestrips.h"
#include "platform/basic.h"
#include "song/chords.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

namespace melvora {

namespace {

// Entry i of a list box; false (and nothing set) when it does not exist.
bool programEntry(int program, QString& out)
{
    const QListWidget* l = FrmInst().LstInstruments;
    if (!l || program < 0 || program >= l->count()) return false;
    out = l->item(program)->text();
    return true;
}

bool percussionEntry(int code, QString& out)
{
    const QListWidget* l = FrmInst().LstInstruments2;
    if (!l || code - 128 < 0 || code - 128 >= l->count()) return false;
    out = l->item(code - 128)->text();
    return true;
}

void setInstrumentCaption(QLabel* label, bool found, const QString& name)
{
    if (label && found) label->setText(name);
}

// A caption printed through a numeric pattern "##" followed by literal text:
// the number's digits (none for 0), then the text; a caption that is no number
// stays as it is.
QString formatted(const QString& caption, const QString& rest)
{
    bool number = false;
    const double d = caption.trimmed().toDouble(&number);
    if (!number || !std::isfinite(d)) return caption;
    const long long v = static_cast<long long>(roundHalfEven(d));
    return (v == 0 ? QString() : QString::number(v)) + rest;
}

QString text(const QLabel* l) { return l ? l->text() : QString(); }

// A label's caption as a 16-bit whole number.
std::optional<int16_t> labelValue(const QLabel* l, int add = 0)
{
    if (!l) return std::nullopt;
    return toInt16(roundHalfEven(Val(l->text())) + add);
}

// What the mouse handlers share: the strip cleared with its grid, the column
// marked in the badge's colour, the step number shown. Returns the step.
long indicatorHead(ComposerWindow& w, double& X)
{
    w.Pic2a->Cls();
    w.DrawNoteIndicator();
    X = columnEdge(std::clamp(X, -1.0e6, 1.0e6));
    const long s = stepAt(X);
    if (w.LblNote) w.LblNote->setText(QString::number(s + 1));
    QPainter p(&w.Pic2a->image());
    const QColor badge = QColor::fromRgb(channelpanel::labelColour(w.LastChannelLabel));
    const int x = static_cast<int>(X);
    p.fillRect(QRect(QPoint(x + 1, 0), QPoint(x + 11, 26)), badge);
    p.end();
    w.Pic2a->update();
    return s;
}

// Shows the step under X; `hovering` (no button held) shows only and writes
// nothing into the song.
void showStep(ComposerWindow& w, int Button, double X, bool hovering)
{
    if (!std::isfinite(X)) return;
    const long s = indicatorHead(w, X);
    const int c = ActiveChannel;
    Composer& f = form1();
    if (Button == MouseButton::Left) {
        if (w.LblVol) w.LblVol->setText(QString::number(NoteVolArray.get(c, s + 1)));
        if (w.LblTrk) w.LblTrk->setText(QString::number(c + 1));
        const int v = NoteArray.get(c, s);
        if (v < 0) {
            if (w.LblNoteName) w.LblNoteName->setText(QStringLiteral(" -"));
            if (w.LblInst) w.LblInst->setText(QStringLiteral("Blank Note"));
            w.Label7->setText(QStringLiteral("-"));
            if (!hovering) {
                NoteModArray.set(c, s + 1, 0);
                NotePanArray.set(c, s + 1, 64);
                NoteReverbArray.set(c, s + 1, 0);
                NoteChorusArray.set(c, s + 1, 0);
            }
        } else {
            w.GetNoteNamePlain(v);
            QString name;
            if (c > 7) {
                if (w.LblNoteName) w.LblNoteName->setText(QStringLiteral("-"));
                w.Label7->setText(QString());
                setInstrumentCaption(w.LblInst, percussionEntry(Instrument2, name), name);
            } else {
                if (w.LblNoteName) w.LblNoteName->setText(NoteName);
                const int inst = NoteInstArray.get(c, s);
                if (inst < 128) setInstrumentCaption(w.LblInst, programEntry(inst, name), name);
                const int poly = PolyArray.get(c + 1, s);
                if (poly < 1) {
                    w.Label7->setText(w.Combo3->itemText(0));
                    w.Pic2a->setToolTip(w.Combo3->itemText(0));
                } else {
                    if (poly < w.Combo3->count()) w.Label7->setText(w.Combo3->itemText(poly));
                    const auto& entries = FrmSetupWindow::chordItems();
                    if (poly - 1 < static_cast<int>(entries.size()))
                        w.Pic2a->setToolTip(QString::fromLatin1(entries[static_cast<size_t>(poly - 1)].text));
                }
            }
        }
    } else if (Button == MouseButton::Right) {
        const EffectSliders* e = w.Effects;
        // Stored values are MIDI data bytes: a toolbar label past its range
        // (pan 64 + 64) is kept within 0..127.
        auto store = [&](SongArray& a, const QLabel* from, int add) {
            if (const auto v = labelValue(from, add))
                a.set(c, s + 1, static_cast<int16_t>(std::clamp<int>(*v, 0, 127)));
        };
        QString name;
        const bool drum = c > 7;
        NoteInstArray.set(c, s, drum ? Instrument2 : Instrument1);
        if (drum) setInstrumentCaption(w.LblInst, percussionEntry(Instrument2, name), name);
        else setInstrumentCaption(w.LblInst, programEntry(Instrument1, name), name);
        store(NoteVolArray, e ? e->vol3 : nullptr, 0);
        if (!drum) {
            const int chord = std::max(0, w.Combo3->currentIndex());
            PolyArray.set(c + 1, s, chord);
            // A chord stored on a melody channel must reach the MIDI export,
            // which writes chords only up to the highest chord channel.
            if (chord > 0 && c >= 0) {
                if (c >= f.HighestChordChannel) f.HighestChordChannel = static_cast<int16_t>(c + 1);
                if (c >= f.HighestChannel) f.HighestChannel = static_cast<int16_t>(c + 1);
            }
        }
        store(NoteModArray, e ? e->T1 : nullptr, 0);
        store(NotePanArray, e ? e->T2 : nullptr, 64);
        store(NoteReverbArray, e ? e->T3 : nullptr, 0);
        store(NoteChorusArray, e ? e->T4 : nullptr, 0);
        if (drum) w.Label7->setText(QString());
        else w.Label7->setText(w.Combo3->itemText(PolyArray.get(c + 1, s)));
        f.SongChanged = true;
    }
    w.doNotemod(static_cast<int>(std::clamp<long>(s + 1, -1, 32767)));
    w.TB5_MouseDown(MouseButton::Left, ShiftKey::None, 0, 0);
}

// Mouse presses on TB5 refresh the status line.
class TB5Events : public QObject {
public:
    explicit TB5Events(ComposerWindow& w) : QObject(&w), w_(w) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            const auto* m = static_cast<QMouseEvent*>(e);
            w_.TB5_MouseDown(vbButton(m->button()), vbShift(m->modifiers()), m->position().x(), m->position().y());
            return true;
        }
        return QObject::eventFilter(o, e);
    }

private:
    ComposerWindow& w_;
};

// The width the status line needs for its longest text: the longest step
// number, note name, instrument and chord caption, and the note count.
int statusLineWidth(const QFont& font)
{
    const QFontMetrics fm(font);
    int inst = 0;
    for (const char* name : {"Clean Electric Guitar", "Muted Electric Guitar", "Finger Electric Bass",
                             "Acoustic Grand Piano", "Lead 8 (bass+lead)", "Acoustic Bass Drum", "Blank Note"})
        inst = std::max(inst, fm.horizontalAdvance(QString::fromLatin1(name)));
    int chord = 0;
    for (const ChordType& t : ChordTable)
        for (const char* caption : {t.listCaption, t.chordCaption})
            chord = std::max(chord, fm.horizontalAdvance(QString::fromLatin1(caption)));
    const QString rest = QStringLiteral("Note: 88888      C#      Vol: 127  Inst:     88888 Notes");
    return fm.horizontalAdvance(rest) + inst + chord + 8;
}

// The note counter and the status line TB5 stand on the toolbar row, right
// of the chord caption, where the row has room for them whole; in a narrower
// window (the composer on a 1024 x 768 screen) they move up to the menu row,
// right of the menu buttons.
void placeStatusLine(ComposerWindow& w)
{
    if (!w.TB5 || !w.LblNumnotes || !w.Label5 || !w.Label7 || !w.PB1 || !w.PB2) return;
    static int needed = 0;
    static QFont measured;
    if (!needed || measured != w.Label5->font()) {
        measured = w.Label5->font();
        needed = statusLineWidth(measured);
    }
    constexpr int Gap = 16;
    const int count = w.LblNumnotes->width();
    const int toolbarX = w.Label7->geometry().right() + 7;
    const bool toolbarRow = toolbarX + count + Gap + needed + 4 <= w.PB2->width();
    QWidget* row = toolbarRow ? w.PB2 : w.PB1;
    int x = toolbarX, y = 5;
    if (!toolbarRow) {
        x = 0;
        for (int i = 1; i <= 4; ++i)
            if (w.mnuBtn[i]) x = std::max(x, w.mnuBtn[i]->geometry().right());
        x += 24;
        y = 1;
    }
    for (QWidget* part : {static_cast<QWidget*>(w.LblNumnotes), static_cast<QWidget*>(w.TB5)}) {
        if (part->parentWidget() == row) continue;
        part->setParent(row);
        part->show();
    }
    w.LblNumnotes->move(x, y);
    const int tx = x + count + Gap;
    const int width = std::max(0, row->width() - tx - 4);
    w.TB5->setGeometry(tx, w.LblNumnotes->geometry().center().y() - composersize::TB5Height / 2, width, composersize::TB5Height);
    w.Label5->setGeometry(0, 0, width, composersize::TB5Height);
}

} // namespace

// ------------------------------------------------------------- the strips

void ComposerWindow::DrawNoteIndicator()
{
    placeStatusLine(*this);
    Pic2a->Cls();
    drawStripGrid(Pic2a->image(), Pic2a->image().width());
    Pic2a->update();
}

void ComposerWindow::ClearIndicators()
{
    Pic3->Cls();
    drawStripGrid(Pic3->image(), Pic2a->width());
    Pic3->update();
}

void ComposerWindow::GetNoteNamePlain(int Value)
{
    const int row = Value >= 1000 ? Value - 1000 : Value;
    const int key = 127 - row;
    NoteName = noteNameList()[static_cast<size_t>(((key % 12) + 12) % 12)];
}

// ------------------------------------------------------------- mouse

void ComposerWindow::Pic2a_MouseDown(int Button, int, double X, double)
{
    showStep(*this, Button, X, false);
}

void ComposerWindow::Pic2a_MouseMove(int Button, int, double X, double)
{
    if (Button == MouseButton::None) showStep(*this, 1, X, true);
    else if (Button == MouseButton::Left || Button == MouseButton::Right) Pic2a_MouseDown(Button, ShiftKey::Shift, X, 0);
}

void ComposerWindow::Pic2a_MouseUp(int, int, double X, double)
{
    if (!std::isfinite(X)) return;
    const long s = indicatorHead(*this, X);
    const int c = ActiveChannel;
    if (LblVol) LblVol->setText(QString::number(NoteVolArray.get(c, s + 1)));
    if (LblTrk) LblTrk->setText(QString::number(c + 1));
    const int v = NoteArray.get(c, s);
    if (v >= 0) {
        GetNoteNamePlain(v);
        if (LblNoteName) LblNoteName->setText(NoteName);
        const int inst = NoteInstArray.get(c, s);
        QString name;
        if (inst < 128) setInstrumentCaption(LblInst, programEntry(inst, name), name);
        GetNoteLength();
        DrawPolynote();
        DrawNoteArray();
        DrawPolySelector();
    } else {
        if (LblNoteName) LblNoteName->setText(QStringLiteral("-"));
        if (LblInst) LblInst->setText(QStringLiteral("Blank Note"));
    }
    if (Label5)
        Label5->setText(QStringLiteral("Note ") + text(LblNote) + QStringLiteral(" ") + text(LblNoteName)
                        + QStringLiteral("  Vol ") + text(LblVol) + QStringLiteral("  Inst ") + text(LblInst)
                        + QStringLiteral("  ") + text(Label7) + QStringLiteral("  |  ") + text(LblNumnotes));
    if (isFrmsetupLoaded() && frmsetup().Label15)
        frmsetup().Label15->setText(QStringLiteral("Ch #") + QString::number(c + 1) + QStringLiteral(" Volume"));
}

void ComposerWindow::TB5_MouseDown(int, int, double, double)
{
    if (!Label5) return;
    Label5->setText(QStringLiteral("Note: ") + formatted(text(LblNote), QStringLiteral("     ")) + QStringLiteral(" ")
                    + formatted(text(LblNoteName), QStringLiteral("    ")) + QStringLiteral("  Vol: ") + text(LblVol)
                    + QStringLiteral("  Inst: ") + text(LblInst) + QStringLiteral("  ") + text(Label7)
                    + QStringLiteral("   ") + text(LblNumnotes));
}

// ------------------------------------------------------------- wiring

void ComposerWindow::connectNoteStrips()
{
    // The labels the indicator fills; the status line is the one shown.
    auto label = [this](const char* name, QWidget* parent) {
        auto* l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        l->hide();
        return l;
    };
    LblNoteName = label("LblNoteName", Picmain);
    LblVol = label("LblVol", Picmain);
    LblInst = label("LblInst", Picmain);
    TB5->setParent(LblNumnotes->parentWidget());
    Label5 = new QLabel(TB5);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setToolTip(QStringLiteral("Note Number & Name"));
    QFont small = Label5->font();
    small.setPixelSize(10);
    Label5->setFont(small);
    auto* events = new TB5Events(*this);
    TB5->installEventFilter(events);
    Label5->installEventFilter(events);
    TB5->show();
    placeStatusLine(*this);

    Pic2a->setMouseTracking(true);
    Pic2a->onDown = [this](int B, int S, double X, double Y) { Pic2a_MouseDown(B, S, X, Y); };
    Pic2a->onMove = [this](int B, int S, double X, double Y) { Pic2a_MouseMove(B, S, X, Y); };
    Pic2a->onUp = [this](int B, int S, double X, double Y) { Pic2a_MouseUp(B, S, X, Y); };
    Pic3->BackColor = Qt::black;
    Pic3->onDown = [this](int B, int S, double X, double Y) { Pic3_MouseDown(B, S, X, Y); };
    Pic3->onMove = [this](int B, int S, double X, double Y) { Pic3_MouseMove(B, S, X, Y); };
    Pic3->onUp = [this](int B, int S, double X, double Y) { Pic3_MouseUp(B, S, X, Y); };
}

} // namespace melvora
