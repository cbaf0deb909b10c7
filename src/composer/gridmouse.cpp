// Mouse editing on the two grids: drawing, holding, erasing and painting
// notes on the melody grid, percussion hits on the percussion grid, the play
// position and selection modes, listening, and the hover tips. Qt's mouse
// events, the tutorial and the commands all come through the same public
// handlers, so every caller gets the same behaviour.
//
// Every change to the song arrays marks the song changed and keeps an undo
// snapshot of the channel first (taken after the note has started sounding,
// so the press is heard at once).
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/menuholder.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "framework/tooltip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <algorithm>
#include <bitset>
#include <optional>

namespace melvora {

namespace {

int colOf(double X) { return static_cast<int>(roundHalfEven(X)) / 12; }

// The percussion slot of a channel (8, 10, 11, 12 -> 1..4); 0 for others.
int percussionSlotOf(int ch)
{
    switch (ch) {
    case 8: return 1;
    case 10: return 2;
    case 11: return 3;
    case 12: return 4;
    default: return 0;
    }
}

bool inSong(long step) { return step >= 0 && step <= NumNotes && step <= NoteArray.lastStep(); }

void snapshotChannel(int ch)
{
    if (ch < 0 || ch >= SongChannels) return;
    std::bitset<SongChannels> channels;
    channels.set(static_cast<size_t>(ch));
    form1().saveEditSnapshot(channels);
}

// A draw press sounds its note first and takes the undo snapshot after it.
// Sounding lets waiting input run, so a quick release can arrive in between:
// the channel whose snapshot is still owed (-1 none), taken by whichever
// comes first, the rest of the press or the release, before anything is
// written.
int owedSnapshot = -1;

void takeOwedSnapshot()
{
    if (owedSnapshot < 0) return;
    snapshotChannel(owedSnapshot);
    owedSnapshot = -1;
}

// What a release on either grid writes: a note (or hit) of `row` struck at
// view column c0 and held to column e, in the channel's instrument. The
// sound stops; an older held note that the new one cut short is struck
// again after it; the song is marked changed.
void writeReleasedNote(int ch, int c0, int e, int row)
{
    Composer& f = form1();
    const int inst = f.ChannelInstrument[static_cast<size_t>(ch)];
    const long first = f.FirstStep;
    NoteArray.set(ch, first + c0, row);
    NoteInstArray.set(ch, first + c0, inst);
    for (int k = c0 + 1; k <= e; ++k) {
        NoteArray.set(ch, first + k, 1000 + row);
        NoteInstArray.set(ch, first + k, inst);
    }
    f.StopNoteAt();
    midiOutReset(hMidiOut);
    const long after = first + e + 1;
    if (NoteArray.get(ch, after) >= 1000) NoteArray.set(ch, after, NoteArray.get(ch, after) - 1000);
    f.SongChanged = true;
}

// The pencil the melody grid shows while a note is drawn.
const QCursor& pencilCursor()
{
    static const QCursor cursor = [] {
        QPixmap pm(24, 24);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPolygonF body;
        body << QPointF(3, 21) << QPointF(5, 15) << QPointF(17, 3) << QPointF(21, 7) << QPointF(9, 19);
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(QColor(255, 200, 60));
        p.drawPolygon(body);
        p.setBrush(QColor(240, 120, 120));
        p.drawPolygon(QPolygonF() << QPointF(17, 3) << QPointF(21, 7) << QPointF(19, 9) << QPointF(15, 5));
        p.setBrush(QColor(40, 40, 40));
        p.drawPolygon(QPolygonF() << QPointF(3, 21) << QPointF(4, 18) << QPointF(6, 20));
        return QCursor(pm, 3, 21);
    }();
    return cursor;
}

} // namespace

// The listen switch ("Static note Test"): the toolbar's and the effect
// panel's boxes both carry it; either one checked means listen.
static bool listenSwitchOn(const ComposerWindow& w)
{
    const auto boxes = w.findChildren<QCheckBox*>(QStringLiteral("Check4"));
    return std::any_of(boxes.begin(), boxes.end(), [](const QCheckBox* box) { return box->isChecked(); });
}

static void setPointer(ComposerWindow& w, QWidget* grid, int code)
{
    Q_UNUSED(w);
    if (code == GridPointer::Custom) grid->setCursor(pencilCursor());
    else grid->setCursor(Qt::UpArrowCursor);
}

// The view reaches column k: a press, drag or release may widen it.
static void visibleRangePress(ComposerWindow& w, int k)
{
    Composer& f = form1();
    if (k > w.DragReach) w.DragReach = k;
    if (f.StepSpan < w.DragReach) {
        f.StepSpan = w.DragReach;
        f.LastStep = std::max(0, std::min(f.FirstStep + f.StepSpan, NumNotes - 10));
    }
}

static void visibleRangeDrag(ComposerWindow& w, int k)
{
    Composer& f = form1();
    if (k > w.DragReach) {
        w.DragReach = k + 1;
        f.LastStep = std::max(0, std::min(f.FirstStep + f.StepSpan, NumNotes - 10));
    }
}

// A drag reaching column c: the column the drag now ends in, from the
// pressed column up to the view's span; nothing while it stays in the
// column it reached last.
static std::optional<int> followDrag(ComposerWindow& w, int c)
{
    const Composer& f = form1();
    if (c == w.LastDragColumn) return std::nullopt;
    w.LastDragColumn = static_cast<int16_t>(c);
    w.DragColumn = static_cast<int16_t>(std::max<int>(std::min<int>(c, f.StepSpan), f.MouseColumn));
    return w.DragColumn;
}

static void visibleRangeRelease(ComposerWindow& w, int k)
{
    Composer& f = form1();
    if (k > w.DragReach) w.DragReach = k;
    const int last = std::min(std::max(f.FirstStep + f.StepSpan, f.StepSpan), NumNotes - 10);
    f.LastStep = std::max(0, last);
}

namespace {

// What the release of a press on a grid ends: nothing (no press of its own,
// another tool or button), a selection or a drawn note.
enum class GridRelease { None, Selection, Drawing };

// The press on the grid is over. A select drag released with the left button
// ends the selection at the released column, within the view and not before
// the column it started from.
GridRelease gridRelease(ComposerWindow& w, Composer& f, int button, double x)
{
    if (!w.TableauButtonDown) return GridRelease::None;
    w.TableauButtonDown = false;
    if (EditMode == EditTool::Select) {
        if (button != MouseButton::Left) return GridRelease::None;
        SelEnd = f.FirstStep + std::max<int>(std::min<int>(colOf(x), f.StepSpan), f.DownColumn);
        return GridRelease::Selection;
    }
    return EditMode == EditTool::Draw ? GridRelease::Drawing : GridRelease::None;
}

// The view column a draw tool's release falls on, kept as the mouse column.
int releaseColumn(Composer& f, double x)
{
    const int e = colOf(x);
    f.MouseColumn = static_cast<int16_t>(std::clamp(e, -32768, 32767));
    return e;
}

// A drawn note released at view column e: the pressed note of channel ch
// (pitch row `row`) stops. Its last column is e, within the view and not
// before the column pressed.
int stopDrawnNote(Composer& f, int ch, int row, int e)
{
    f.PlayChannel = static_cast<int16_t>(ch);
    f.StopNoteBtnUp(row);
    return std::max<int>(std::min<int>(e, f.StepSpan), f.DownColumn);
}

} // namespace

void ComposerWindow::connectGridMouse()
{
    MusicBox->setMouseTracking(true);
    Beatbox->setMouseTracking(true);
    MusicBox->onDown = [this](int b, int s, double x, double y) { MusicBox_MouseDown(b, s, x, y); };
    MusicBox->onMove = [this](int b, int s, double x, double y) { MusicBox_MouseMove(b, s, x, y); };
    MusicBox->onUp = [this](int b, int s, double x, double y) { MusicBox_MouseUp(b, s, x, y); };
    Beatbox->onDown = [this](int b, int s, double x, double y) { Beatbox_MouseDown(b, s, x, y); };
    Beatbox->onMove = [this](int b, int s, double x, double y) { Beatbox_MouseMove(b, s, x, y); };
    Beatbox->onUp = [this](int b, int s, double x, double y) { Beatbox_MouseUp(b, s, x, y); };
    MusicBox->setCursor(Qt::UpArrowCursor);
    // A click gives a grid the focus (before its press runs): the melody grid
    // then returns to the melody channel used last, and each grid remembers
    // the channel of its kind when the focus leaves it.
    for (PictureBox* grid : {static_cast<PictureBox*>(MusicBox), static_cast<PictureBox*>(Beatbox)})
        grid->setFocusPolicy(Qt::ClickFocus);
    MusicBox->onGotFocus = [this] { MusicBox_GotFocus(); };
    MusicBox->onLostFocus = [this] { MusicBox_LostFocus(); };
    Beatbox->onGotFocus = [this] { Beatbox_GotFocus(); };
    Beatbox->onLostFocus = [this] { Beatbox_LostFocus(); };
}

// =============================================================== melody grid

namespace {

// Where a press on a grid fell: its button, the active channel, the view
// column and row under the mouse, the pitch row and the song step there.
struct GridPress {
    ComposerWindow& w;
    Composer& f;
    int button;
    int ch;
    int c, r;
    int row;
    long step;
};

// The start of the note that holds step s (its held steps carry 1000 + pitch).
long noteStart(int ch, long s)
{
    while (s > 0 && NoteArray.get(ch, s) >= 1000) --s;
    return s;
}

// Sounds `pitch` on channel ch with the velocity and controllers of step s.
void soundStep(Composer& f, int ch, long s, int pitch)
{
    const int saved = f.PlayStep;
    f.PlayStep = static_cast<int>(s);
    f.Startnote(pitch, ch);
    f.PlayStep = saved;
}

// The controllers step s sets (kept one step on, at s + 1) back to rest.
void resetStepEffects(int ch, long s)
{
    NoteModArray.set(ch, s + 1, 0);
    NotePanArray.set(ch, s + 1, 64);
    NoteReverbArray.set(ch, s + 1, 0);
    NoteChorusArray.set(ch, s + 1, 0);
}

// Listen switch on: the press sounds what the channel holds at the pressed
// step, in the note instrument while that is in use, and writes nothing.
void listenPress(const GridPress& p)
{
    int pitch = NoteArray.get(p.ch, p.step);
    if (pitch >= 1000) pitch -= 1000;
    p.w.MouseRow = static_cast<int16_t>(pitch);
    if (UseNoteInstrument == 1) p.f.ChangeInstrument(NoteInstrument, p.ch);
    if (pitch >= 0) soundStep(p.f, p.ch, p.step, pitch);
    if (UseNoteInstrument == 1) p.f.ChangeInstrument(Instrument1, p.ch);
}

// Position tool: the press moves the play position there; the right button
// opens the Edit menu instead.
void positionPress(const GridPress& p)
{
    if (p.button == MouseButton::Right) return popupComposerMenu(2);
    p.f.PlayPosition = static_cast<int>(p.step);
    p.w.DrawNoteArray();
}

// Select tool: the left button starts a selection at the pressed step (the
// release ends it) and moves the play position there; the right button opens
// the Edit menu, whose command uses the selection, then drops it.
void selectPress(const GridPress& p)
{
    ComposerWindow& w = p.w;
    if (p.button == MouseButton::Right) {
        popupComposerMenu(2);
        SelStart = SelEnd = -1;
        p.f.PlayPosition = 0;
        w.DrawNoteArray();
        return;
    }
    if (p.button != MouseButton::Left) return;
    p.f.SelStartView = p.f.FirstStep;
    if (p.step < SelStart || SelStart == -1) {
        // The band's left edge shows at once on the grid the drag restores.
        w.GetBox();
        QPainter painter(&w.MusicBox->image());
        painter.fillRect(QRect(p.c * 12, 0, 5, w.MusicBox->image().height()), QColor(0, 0, 255, 100));
        painter.end();
        w.MusicBox->update();
        p.f.DownColumn = static_cast<int16_t>(p.c);
        SelStart = static_cast<int>(p.step);
        w.DrawNoteArray();
    } else {
        SelStart = static_cast<int>(p.step);
        w.DrawNoteArray();
        w.GetBox();
        p.f.DownColumn = static_cast<int16_t>(p.c);
    }
    p.f.PlayPosition = static_cast<int>(p.step);
}

// Draw tool, left button: the note of the pressed row starts sounding and
// its head is drawn; the moves stretch it and the release writes it.
void drawPress(const GridPress& p)
{
    ComposerWindow& w = p.w;
    Composer& f = p.f;
    const int ch = p.ch;
    setPointer(w, w.MusicBox, GridPointer::Custom);
    f.PlayChannel = static_cast<int16_t>(ch);
    const int vol = NoteVolArray.get(ch, p.step + 1);
    ChannelVolume[static_cast<size_t>(ch)] = static_cast<int16_t>(vol >= 1 ? vol : 127);
    // Everything the moves and the release read is in place before the
    // note sounds (sounding lets them run).
    f.SoundColumn = static_cast<int16_t>(p.c);
    w.GetRow(p.r);
    f.DownColumn = static_cast<int16_t>(p.c);
    visibleRangePress(w, p.c);
    if (ch >= f.HighestChannel) f.HighestChannel = static_cast<int16_t>(ch + 1);
    f.SongChanged = true;
    owedSnapshot = ch;
    if (!TrackHidden[static_cast<size_t>(ch)]) f.StartNoteBtnDn(p.row);
    // The snapshot comes after the note-on: the press is heard at once.
    takeOwedSnapshot();
    if (!w.Check7->isChecked() && w.TableauButtonDown) {
        const int lh = LineHeight;
        QPainter painter(&w.MusicBox->image());
        painter.setPen(Qt::black);
        painter.setBrush(QColor::fromRgb(w.ActiveColor));
        painter.drawEllipse(QPoint(p.c * 12 + 5, p.r * lh + 5), 5, 5);
        painter.setPen(Qt::white);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPoint(p.c * 12 + 3, p.r * lh + 3), 1, 1);
        painter.end();
        w.MusicBox->update(QRect(p.c * 12 - 1, p.r * lh - 1, 14, 14));
    }
}

// Chord mode: the setup window's chord (none while it is closed) goes on the
// start of the note under the mouse, which makes its channel a chord
// channel, and on the pressed step.
void enterSetupChord(const GridPress& p, bool onNote)
{
    const int chord = [] {
        if (!isFrmsetupLoaded() || !frmsetup().Combo3) return 0;
        return std::max(0, frmsetup().Combo3->currentIndex() + 1);
    }();
    if (onNote) {
        PolyArray.set(p.ch + 1, noteStart(p.ch, p.step), chord);
        if (p.ch > p.f.HighestChordChannel) p.f.HighestChordChannel = static_cast<int16_t>(p.ch);
    }
    PolyArray.set(p.ch + 1, p.step, chord);
}

// Walks back from the pressed step to the start of its note, putting the
// controllers of every held step passed back to rest and, outside chord
// mode, taking its chord away. Returns the start.
long walkToNoteStart(const GridPress& p)
{
    long t = p.step;
    while (t >= 0 && NoteArray.get(p.ch, t) >= 1000) {
        if (RightClickMode != RightClick::PolyNote) PolyArray.set(p.ch + 1, t, 0);
        resetStepEffects(p.ch, t);
        --t;
    }
    return std::max(0L, t);
}

// Erase: the note starting at t goes, with its instrument, its controllers
// and, outside chord mode, its chord.
void eraseNote(const GridPress& p, long t)
{
    const bool keepChords = RightClickMode == RightClick::PolyNote;
    NoteArray.set(p.ch, t, -1);
    NoteInstArray.set(p.ch, t, 0);
    if (!keepChords) PolyArray.set(p.ch + 1, t, 0);
    resetStepEffects(p.ch, t);
    for (long s = t + 1; s <= NumNotes && NoteArray.get(p.ch, s) >= 1000; ++s) {
        NoteArray.set(p.ch, s, -1);
        NoteInstArray.set(p.ch, s, 0);
        if (!keepChords) PolyArray.set(p.ch + 1, s, 0);
    }
    p.f.FindEndOfSong();
    p.w.DrawNoteArray();
}

// Paint: the note starting at t takes the note instrument and the toolbar's
// chord (a list without a choice paints single notes), and sounds so.
void paintNote(const GridPress& p, long t)
{
    const int chord = std::max(0, p.w.Combo3 ? p.w.Combo3->currentIndex() : 0);
    NoteInstArray.set(p.ch, t, NoteInstrument);
    PolyArray.set(p.ch + 1, t, chord);
    for (long s = t + 1; s <= NumNotes && NoteArray.get(p.ch, s) >= 1000; ++s) {
        NoteInstArray.set(p.ch, s, NoteInstrument);
        PolyArray.set(p.ch + 1, s, chord);
    }
    p.f.ChangeInstrument(NoteInstrument, p.ch);
    const int pitch = NoteArray.get(p.ch, t);
    if (pitch >= 0) soundStep(p.f, p.ch, t, pitch % 1000);
}

// Draw tool, right button: the Edit menu when the right button opens menus;
// otherwise chord entry in chord mode, then the note under the mouse is
// erased, or painted while the note instrument is in use. The walks use their
// own column, never yield, and a right drag (which presses again at every
// column, `wasDown` set) keeps one snapshot for the whole stroke.
void rightDrawPress(const GridPress& p, bool wasDown)
{
    if (RightClickMode == RightClick::Menu) return popupComposerMenu(2);
    const int v = NoteArray.get(p.ch, p.step);
    if (v == -1 && PolyArray.get(p.ch + 1, p.step) == 0) return;
    if (UseNoteInstrument != 0 && UseNoteInstrument != 1) return;
    if (!wasDown) snapshotChannel(p.ch);
    if (RightClickMode == RightClick::PolyNote) enterSetupChord(p, v >= 0);
    const long t = walkToNoteStart(p);
    p.f.SongChanged = true;
    if (UseNoteInstrument == 0) eraseNote(p, t);
    else paintNote(p, t);
    p.f.MouseColumn = static_cast<int16_t>(std::clamp<long>(t - p.f.FirstStep, -32768, 32767));
}

} // namespace

// A press on the melody grid: back from a percussion channel to the melody
// channel used last, then, unless a song plays or the press falls outside
// the rows or the song, one step by what the press does: listen, move the
// play position, select, draw, or erase and paint.
void ComposerWindow::MusicBox_MouseDown(int Button, int, double X, double Y)
{
    Composer& f = form1();
    if (RightClickMode == RightClick::ContextHelp && Button == MouseButton::Right) return dotips(1);
    if (ActiveChannel > 7) backToMelodyChannel();
    if (IsPlaying) return;
    const int c = colOf(X);
    const int r = static_cast<int>(roundHalfEven(Y)) / std::max<int>(1, LineHeight);
    const GridPress press{*this, f, Button, ActiveChannel, c, r, FirstRow + r, static_cast<long>(f.FirstStep) + c};
    // Presses outside the rows or the song change nothing.
    if (X < 0 || Y < 0 || press.row < 0 || press.row > 127 || !inSong(press.step)) return;
    setPointer(*this, MusicBox, GridPointer::UpArrow);
    const bool wasDown = TableauButtonDown;
    TableauButtonDown = true;
    f.MouseColumn = static_cast<int16_t>(c);
    MouseRow = static_cast<int16_t>(r);

    if (listenSwitchOn(*this)) return listenPress(press);
    if (EditMode == EditTool::Position) return positionPress(press);
    if (EditMode == EditTool::Select) return selectPress(press);
    if (EditMode != EditTool::Draw) return;
    SelStart = SelEnd = -1;
    f.PlayPosition = 0;
    if (Button == MouseButton::Left) drawPress(press);
    else if (Button == MouseButton::Right) rightDrawPress(press, wasDown);
}

void ComposerWindow::MusicBox_MouseMove(int Button, int, double X, double Y)
{
    Composer& f = form1();
    if (IsPlaying) return;
    LastTip = 0;
    if (X > MusicBox->width() - 24 && EditMode == EditTool::Draw &&
        (Button == MouseButton::Left || Button == MouseButton::Right)) {
        if (Button == MouseButton::Left) {
            MusicBox->setToolTip(QStringLiteral("Scroll ahead "));
            MusicBox_MouseUp(MouseButton::Left, ShiftKey::Shift, X, Y);
            HScroll1->setValue(HScroll1->value() + 1);
        } else {
            MusicBox->setToolTip(QStringLiteral("Scroll to next page"));
            HScroll1->setValue(HScroll1->value() + 5);
        }
        return;
    }
    const int c = colOf(X);
    if (Button == MouseButton::None) {
        // Hover: name the note of the active channel under the mouse.
        const long step = static_cast<long>(f.FirstStep) + c;
        const int v = NoteArray.get(ActiveChannel, step);
        if (v < 0 || X < 0) {
            TipText.clear();
            TipTitle.clear();
        } else {
            const int inst = NoteInstArray.get(ActiveChannel, step);
            TipText = RowNoteNames[static_cast<size_t>(v % 1000)] + QStringLiteral(" - ") + FrmInst().programName(inst);
            TipTitle = QStringLiteral("Note-Instrument");
        }
        if (TipText != LastTableauTip && !TipText.isEmpty()) {
            LastTableauTip = TipText;
            MusicBox->setToolTip(TipText);
        }
        if (EditMode == EditTool::Draw) setPointer(*this, MusicBox, GridPointer::UpArrow);
        return;
    }
    if (!TableauButtonDown) return;
    if (EditMode == EditTool::Draw && Button == MouseButton::Left) {
        if (listenSwitchOn(*this)) return;
        setPointer(*this, MusicBox, GridPointer::Custom);
        visibleRangeDrag(*this, c);
        const std::optional<int> reached = followDrag(*this, c);
        if (!reached) return;
        const int d = *reached;
        PutRow(MouseRow);
        const int c0 = f.MouseColumn, r0 = MouseRow, lh = LineHeight;
        const QColor colour = QColor::fromRgb(ActiveColor);
        QPainter p(&MusicBox->image());
        if (!Check7->isChecked()) {
            p.fillRect(QRect(QPoint(c0 * 12 + 1, r0 * lh + 4), QPoint(d * 12 + 10, r0 * lh + 7)), colour);
            p.setPen(Qt::black);
            p.setBrush(colour);
            p.drawEllipse(QPoint(c0 * 12 + 5, r0 * lh + 5), 5, 5);
            p.setPen(Qt::white);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPoint(c0 * 12 + 3, r0 * lh + 3), 1, 1);
        } else {
            p.fillRect(QRect(QPoint(c0 * 12 + 1, r0 * lh + 5), QPoint(d * 12 + 10, r0 * lh + 6)), colour);
        }
        p.end();
        MusicBox->update(QRect(0, r0 * lh - 2, MusicBox->width(), lh + 16));
        return;
    }
    if (EditMode == EditTool::Draw && Button == MouseButton::Right) {
        MusicBox_MouseDown(MouseButton::Right, ShiftKey::Shift, X, Y);
        return;
    }
    if (EditMode == EditTool::Select && Button == MouseButton::Left) {
        if (X > MusicBox->width() - 24) HScroll1->setValue(HScroll1->value() + 1);
        const int d = c;
        DragColumn = LastDragColumn = static_cast<int16_t>(d);
        const int from = f.MouseColumn * 12, to = d * 12 + 3;
        PutBox();
        QPainter p(&MusicBox->image());
        p.fillRect(QRect(QPoint(std::min(from, to), 0), QPoint(std::max(from, to), MusicBox->image().height() - 1)),
                   QColor(0, 0, 255, 100));
        p.end();
        MusicBox->update();
    }
}

void ComposerWindow::MusicBox_MouseUp(int Button, int, double X, double)
{
    Composer& f = form1();
    if (ActiveChannel > 7) return;
    if (listenSwitchOn(*this)) {
        midiOutReset(hMidiOut);
        return;
    }
    if (UseNoteInstrument == 1) midiOutReset(hMidiOut);
    if (IsPlaying) return;
    setPointer(*this, MusicBox, GridPointer::UpArrow);
    const GridRelease release = gridRelease(*this, f, Button, X);
    if (release == GridRelease::Selection) {
        f.SelEndCopy = SelEnd;
        DrawNoteArray();
    }
    if (release != GridRelease::Drawing) return;
    SelStart = SelEnd = -1;
    f.PlayPosition = 0;
    int e = releaseColumn(f, X);
    visibleRangeRelease(*this, e);
    if (Button == MouseButton::Right) {
        DrawPolySelector();
        DrawNoteArray();
        return;
    }
    if (Button != MouseButton::Left) return;
    const int ch = ActiveChannel;
    const int c = f.DownColumn;
    e = stopDrawnNote(f, ch, FirstRow + MouseRow, e);
    setScrollMax(SongLength + 2 * f.StepSpan);
    takeOwedSnapshot();
    writeReleasedNote(ch, c, e, FirstRow + MouseRow);
    Isnotes();
    Pic2a_MouseDown(MouseButton::Left, ShiftKey::Shift, X, 0);
    f.FindEndOfSong();
    DrawNoteArray();
    SelEnd = e;
}

// The melody channel used last becomes the active channel again, as the
// setup window and the instrument list have it.
void ComposerWindow::backToMelodyChannel()
{
    ActiveChannel = form1().LastMelodyChannel;
    Combo1_Click();
    if (isFrmsetupLoaded()) frmsetup().TrackSel_MouseDown(ActiveChannel, MouseButton::Left, ShiftKey::None, 0, 0);
    TrackSel_Click(ActiveChannel);
}

void ComposerWindow::MusicBox_GotFocus()
{
    MusicBox->setToolTip(QString());
    if (ActiveChannel > 7) backToMelodyChannel();
    Label8_Click(ActiveChannel);
}

void ComposerWindow::MusicBox_LostFocus()
{
    if (ActiveChannel < 8) form1().LastMelodyChannel = static_cast<int16_t>(ActiveChannel);
}

// =========================================================== percussion grid

namespace {

// A press on the percussion grid while a melody channel is active makes the
// percussion channel used last the active one, as choosing it would.
void toPercussionChannel(ComposerWindow& w)
{
    ActiveChannel = form1().LastPercussionChannel;
    if (ActiveChannel <= 12) ChannelInUse[static_cast<size_t>(ActiveChannel)] = vbTrue;
    w.Combo5_Click();
    if (isFrmsetupLoaded()) frmsetup().TrackSel_MouseDown(ActiveChannel, MouseButton::Left, ShiftKey::None, 0, 0);
    w.TrackSel_Click(ActiveChannel);
}

// Select tool on the percussion grid: the left button starts a selection at
// the pressed step unless one starts before it; the right button drops it.
void hitSelectPress(const GridPress& p)
{
    ComposerWindow& w = p.w;
    if (p.button == MouseButton::Left) {
        w.DrawBeatArray();
        w.GetBox();
        p.f.DownColumn = static_cast<int16_t>(p.c);
        if (p.step < SelStart || SelStart == -1) SelStart = static_cast<int>(p.step);
    } else if (p.button == MouseButton::Right) {
        SelStart = SelEnd = -1;
        w.DrawBeatArray();
    }
}

// Draw tool, left button: the hit of the pressed row sounds; the release
// writes it (with the listen switch on, it only sounds).
void hitPress(const GridPress& p)
{
    ComposerWindow& w = p.w;
    Composer& f = p.f;
    const int ch = p.ch;
    w.Beatbox->setCursor(pencilCursor());
    f.PlayChannel = static_cast<int16_t>(ch);
    const int vol = NoteVolArray.get(ch, p.step + 1);
    ChannelVolume[static_cast<size_t>(ch)] = static_cast<int16_t>(vol >= 1 ? vol : 127);
    f.SoundColumn = static_cast<int16_t>(p.c);
    // As on the melody grid: the release may run while the hit sounds.
    if (!listenSwitchOn(w)) {
        visibleRangePress(w, p.c);
        f.DownColumn = static_cast<int16_t>(p.c);
        if (ch > f.HighestChannel) f.HighestChannel = static_cast<int16_t>(ch);
        if (const int slot = percussionSlotOf(ch)) w.PercussionSlot = static_cast<int16_t>(slot);
        f.SongChanged = true;
        owedSnapshot = ch;
    }
    if (!TrackHidden[static_cast<size_t>(ch)]) f.StartNoteBtnDn(p.row);
    takeOwedSnapshot();
}

// Draw tool, right button: the File menu when the right button opens menus;
// otherwise the whole hit under the mouse goes, with its slot's sound. Every
// press, and every column a right drag passes, keeps its own snapshot.
void eraseHitPress(const GridPress& p)
{
    if (RightClickMode == RightClick::Menu) return popupComposerMenu(1);
    const int ch = p.ch;
    if (NoteArray.get(ch, p.step) < 0) return;
    snapshotChannel(ch);
    const long t = noteStart(ch, p.step);
    const int slot = percussionSlotOf(ch);
    auto clear = [&](long s) {
        NoteArray.set(ch, s, -1);
        NoteInstArray.set(ch, s, 0);
        if (s >= 0 && s < 16) p.w.ChannelInstSlots[static_cast<size_t>(slot)][static_cast<size_t>(s)] = 0;
    };
    clear(t);
    for (long s = t + 1; s <= NumNotes && NoteArray.get(ch, s) >= 1000; ++s) clear(s);
    p.f.SongChanged = true;
    p.f.FindEndOfSong();
    p.w.DrawBeatArray();
}

} // namespace

// A press on the percussion grid: to the percussion channel used last, which
// takes the chosen percussion sound; then, once a sound is chosen and unless
// a song plays or the press falls outside the rows or the song, one step by
// what the press does: move the play position, select, sound and draw a hit,
// or erase one.
void ComposerWindow::Beatbox_MouseDown(int Button, int, double X, double Y)
{
    Composer& f = form1();
    if (RightClickMode == RightClick::ContextHelp && Button == MouseButton::Right) return dotips(2);
    if (ActiveChannel < 8) toPercussionChannel(*this);
    const int ch = ActiveChannel;
    f.PercFlag[static_cast<size_t>(ch)] = vbTrue;
    f.ChannelInstrument[static_cast<size_t>(ch)] = static_cast<int16_t>(Instrument2);
    if (Instrument2 < 128) return;                        // no percussion sound chosen yet
    if (IsPlaying) return;
    const int c = colOf(X);
    const int j = static_cast<int>(roundHalfEven(Y)) / 12;
    const GridPress press{*this, f, Button, ch, c, j, FirstRow + j, static_cast<long>(f.FirstStep) + c};
    if (X < 0 || Y < 0 || press.row < 0 || press.row > 127 || !inSong(press.step)) return;
    Beatbox->setCursor(Qt::UpArrowCursor);
    TableauButtonDown = true;
    f.MouseColumn = static_cast<int16_t>(c);
    MouseRow = static_cast<int16_t>(j);

    if (EditMode == EditTool::Position) {
        f.PlayPosition = static_cast<int>(press.step);
        DrawBeatArray();
        DrawNoteArray();
        return;
    }
    if (EditMode == EditTool::Select) return hitSelectPress(press);
    if (EditMode != EditTool::Draw) return;
    if (Button == MouseButton::Left) hitPress(press);
    else if (Button == MouseButton::Right && !listenSwitchOn(*this)) eraseHitPress(press);
}

void ComposerWindow::Beatbox_MouseMove(int Button, int Shift, double X, double Y)
{
    Composer& f = form1();
    if (IsPlaying || ActiveChannel < 8) return;
    const int c = colOf(X);
    const long step = static_cast<long>(f.FirstStep) + c;
    {
        const int v = NoteArray.get(ActiveChannel, step);
        if (v < 0 || X < 0) {
            Beatbox->setToolTip(QString());
        } else {
            Beatbox->setToolTip(RowNoteNames[static_cast<size_t>(v % 1000)] + QStringLiteral(" - ")
                                + FrmInst().percussionName(NoteInstArray.get(ActiveChannel, step)));
        }
    }
    if (Button != MouseButton::None && !TableauButtonDown) return;
    const int j = static_cast<int>(roundHalfEven(Y)) / 12;
    if (EditMode == EditTool::Draw && Button == MouseButton::None) {
        Beatbox->setCursor(Qt::UpArrowCursor);
    } else if (EditMode == EditTool::Draw && Button == MouseButton::Left) {
        if (listenSwitchOn(*this)) return;
        visibleRangeDrag(*this, c);
        const std::optional<int> reached = followDrag(*this, c);
        if (!reached) return;
        const int d = *reached;
        const int c0 = f.MouseColumn, j0 = MouseRow;
        QPainter p(&Beatbox->image());
        const int y = std::clamp(j0 * 12, 0, std::max(0, Beatbox->image().height() - 12));
        p.fillRect(QRect(QPoint(c0 * 12 + 1, y + 2), QPoint(d * 12 + 10, y + 9)), QColor::fromRgb(ActiveColor));
        p.end();
        Beatbox->update(QRect(c0 * 12, y, (d - c0 + 1) * 12 + 1, 12));
    } else if (EditMode == EditTool::Draw && Button == MouseButton::Right) {
        Beatbox_MouseDown(MouseButton::Right, Shift, X, Y);
    } else if (EditMode == EditTool::Select && Button == MouseButton::Left) {
        if (!followDrag(*this, c)) return;
        PutBox();
    }
    LastBeatRow = static_cast<int16_t>(j);
}

void ComposerWindow::Beatbox_MouseUp(int Button, int, double X, double)
{
    Composer& f = form1();
    if (ActiveChannel < 8 || IsPlaying) return;
    Beatbox->setCursor(Qt::UpArrowCursor);
    const GridRelease release = gridRelease(*this, f, Button, X);
    if (release == GridRelease::Selection) {
        DrawBeatArray();
        DrawNoteArray();
    }
    if (release != GridRelease::Drawing) return;
    const int e0 = releaseColumn(f, X);
    if (Button != MouseButton::Left) return;
    const int ch = ActiveChannel;
    const int c0 = f.DownColumn;
    const int e = stopDrawnNote(f, ch, FirstRow + MouseRow, e0);
    if (listenSwitchOn(*this)) {
        f.StopNoteAt();
        midiOutReset(hMidiOut);
        return;
    }
    const long t0 = static_cast<long>(f.FirstStep) + c0;
    const int slot = percussionSlotOf(ch);
    const int inst = f.ChannelInstrument[static_cast<size_t>(ch)];
    takeOwedSnapshot();
    if (t0 >= 0 && t0 < 16) ChannelInstSlots[static_cast<size_t>(slot)][static_cast<size_t>(t0)] = static_cast<int16_t>(inst - 128);
    writeReleasedNote(ch, c0, e, FirstRow + MouseRow);
    f.FindEndOfSong();
    DrawBeatArray();
}

void ComposerWindow::Beatbox_GotFocus()
{
    MusicBox->setToolTip(QString());
    // A melody channel stays active until the press switches it.
    if (ActiveChannel >= 8 && ActiveChannel <= 12) Label8_Click(ActiveChannel);
}

void ComposerWindow::Beatbox_LostFocus()
{
    Beatbox->setToolTip(QString());
    if (ActiveChannel > 7) form1().LastPercussionChannel = static_cast<int16_t>(ActiveChannel);
}

} // namespace melvora
