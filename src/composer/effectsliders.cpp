// The single-note effects panel: sliders, graphs, the effects reset and the
// panel's hover tips.
#include "composer/effectsliders.h"

#include "composer/channelpanel.h"
#include "composer/composerwindow.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <cmath>

namespace melvora {

namespace {
// Builds one black value box. The Qt parent owns the label, so callers keep a plain pointer and
// must not delete it. The object name lets findChild reach it.
QLabel* valueLabel(QWidget* parent, const char* name, const QString& text, QRect r)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background:black;color:white;"));
    QFont f = l->font();
    f.setPixelSize(10);   // the digits fit the 13-pixel box
    l->setFont(f);
    l->setGeometry(r);
    return l;
}

// Owned by its parent like a value box, but given no object name, so it can be reached only
// through the returned pointer.
QLabel* caption(QWidget* parent, const QString& text, QRect r)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPixelSize(10);
    l->setFont(f);
    l->setGeometry(r);
    return l;
}

// One row of the Sliders table. Row order must match the Kind values 0 to 4, because the
// constructor uses the same k as table index and as Kind; the graphs read rows 1 to 4 as i + 1.
// The first three strings become object names, and tip is a number for SetEffectsTips.
struct SliderParts {
    const char* track;
    const char* pointer;
    const char* value;
    const char* caption;
    int tip;
    int trackW, trackH, pointerW;
};
// Each slider's controls, tip and track and pointer sizes in pixels.
constexpr SliderParts Sliders[5] = {
    {"lblVolume", "lblVolumePtr", "vol3", "Volume", 4, 26, 40, 18},
    {"LblMod", "lblModPtr", "T1", "Modulation", 6, 22, 40, 18},
    {"LblPan", "LblPanPtr", "T2", "Pan", 7, 23, 39, 18},
    {"LblReverb", "LblReverbPtr", "T3", "Reverb", 8, 23, 40, 18},
    {"LblChorus", "LblChorusPtr", "T4", "Chorus", 9, 20, 39, 17},
};
constexpr int PointerHeight = 6;
constexpr int ColumnWidth = 58;
// Four sliders of 58 pixels take 232, and 8 more leave a gap, so the graphs start at x = 240
// inside PB10.
constexpr int GraphLeft = 4 * ColumnWidth + 8;
constexpr int GraphPitch = 44;
} // namespace

// Builds the whole panel inside the given toolbar, which becomes the Qt parent of this object and,
// directly or through PB9 and PB10, of the controls. The window is kept by reference and must
// outlive the panel, since the callbacks use it.
EffectSliders::EffectSliders(ComposerWindow& w, QWidget* panel) : QObject(panel), w_(w)
{
    setObjectName(QStringLiteral("EffectSliders"));
    // The panel's own heading takes the place of the generic toolbar title,
    // which would print the same words a second time under it.
    for (QLabel* title : panel->findChildren<QLabel*>(QStringLiteral("Label12_1"), Qt::FindDirectChildrenOnly))
        title->hide();
    // Created after the search above: a label already carrying this name would be found and hidden
    // with the old one.
    Label12_1 = new QLabel(QStringLiteral("Single Note Effects"), panel);
    Label12_1->setObjectName(QStringLiteral("Label12_1"));
    Label12_1->setGeometry(4, 0, 140, 14);
    QFont hf = Label12_1->font();
    hf.setBold(true);
    hf.setPixelSize(11);
    Label12_1->setFont(hf);
    Label12_1->setMouseTracking(true);

    PB9 = new QWidget(panel);
    PB9->setObjectName(QStringLiteral("PB9"));
    PB9->setGeometry(4, 14, ColumnWidth, 68);
    PB10 = new QWidget(panel);
    PB10->setObjectName(QStringLiteral("PB10"));
    // Starts at x = 4 + 58 + 4 = 66 and is 240 + 4 * 44 = 416 pixels wide.
    PB10->setGeometry(4 + ColumnWidth + 4, 14, GraphLeft + 4 * GraphPitch, 68);

    // Caption group Label3: 0 Modulation, 1 Pan, 2 Reverb, 3 Chorus, 4 Volume.
    for (int k = 0; k < 5; ++k) {
        const SliderParts& d = Sliders[k];
        QWidget* box = k == Volume ? PB9 : PB10;
        // Volume stands alone in PB9; in PB10 the others start at 0, 58, 116 and 174.
        const int x = k == Volume ? 0 : (k - 1) * ColumnWidth;
        Slider& s = sliders[static_cast<size_t>(k)];
        s.tip = d.tip;
        s.caption = caption(box, QString::fromLatin1(d.caption), QRect(x, 0, ColumnWidth, 12));
        // Label3 has its own order: Volume goes from 0 to 4, and the others move down by one.
        Label3[static_cast<size_t>(k == Volume ? 4 : k - 1)] = s.caption;
        s.track = new MouseLabel(box);
        s.track->setObjectName(QString::fromLatin1(d.track));
        s.track->setLook(MouseLabel::Look::VTrack);
        s.track->setGeometry(x + (ColumnWidth - d.trackW) / 2, 13, d.trackW, d.trackH);
        // Without tracking, Qt reports moves only while a button is down, and the hover tip branch
        // of sliderMove would not run.
        s.track->setMouseTracking(true);
        s.track->setCursor(Qt::PointingHandCursor);
        s.pointer = new MouseLabel(box);
        s.pointer->setObjectName(QString::fromLatin1(d.pointer));
        s.pointer->setLook(k == Volume ? MouseLabel::Look::VolumePointer : MouseLabel::Look::VPointer);
        s.pointer->setGeometry(x + (ColumnWidth - d.pointerW) / 2, 13, d.pointerW, PointerHeight);
        // The pointer lies on top of its track; letting the mouse through means a press on it
        // still reaches the track, which has the handlers.
        s.pointer->setAttribute(Qt::WA_TransparentForMouseEvents);
        s.value = valueLabel(box, d.value, k == Volume ? QStringLiteral("127") : QStringLiteral("0"),
                             QRect(x + (ColumnWidth - 36) / 2, 55, 36, 13));
        // Captured by value, as the callbacks run long after the loop variable is gone.
        const Kind kind = static_cast<Kind>(k);
        s.track->onDown = [this, kind](int b, int sh, double X, double Y) { sliderDown(kind, b, sh, X, Y); };
        s.track->onMove = [this, kind](int b, int sh, double X, double Y) { sliderMove(kind, b, sh, X, Y); };
        s.track->onUp = [this, kind](int b, int sh, double X, double Y) { sliderUp(kind, b, sh, X, Y); };
    }
    // Second names for the widgets in `sliders`, not further controls; both must keep pointing to
    // the same objects.
    lblVolume = sliders[Volume].track;
    lblVolumePtr = sliders[Volume].pointer;
    vol3 = sliders[Volume].value;
    LblMod = sliders[Modulation].track;
    lblModPtr = sliders[Modulation].pointer;
    T1 = sliders[Modulation].value;
    LblPan = sliders[Pan].track;
    LblPanPtr = sliders[Pan].pointer;
    T2 = sliders[Pan].value;
    LblReverb = sliders[Reverb].track;
    LblReverbPtr = sliders[Reverb].pointer;
    T3 = sliders[Reverb].value;
    LblChorus = sliders[Chorus].track;
    LblChorusPtr = sliders[Chorus].pointer;
    T4 = sliders[Chorus].value;
    // A plain QLabel has no callbacks like the tracks have, so its mouse events go through the
    // event filter.
    vol3->setMouseTracking(true);
    vol3->installEventFilter(channelPanelEvents(w_));

    // Graphs: modulation, pan, reverb, chorus.
    const char* graphTips[4] = {"Modulation Value", "Pan Value", "Reverb Value", "Chorus Value"};
    const char* graphNames[4] = {"L1a", "L2a", "L3a", "L4a"};
    const QColor bars[4] = {QColor(0x3A, 0x6E, 0xC8), QColor(0xD0, 0x40, 0x30), QColor(0x2E, 0x8B, 0x3E),
                            QColor(0x9B, 0x4D, 0xCA)};
    std::array<QLabel*, 4> barLabels{};
    std::array<QLabel*, 4> valueLabels{};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QWidget(PB10);
        box->setObjectName(QStringLiteral("Picture6_%1").arg(i));
        box->setGeometry(GraphLeft + i * GraphPitch + 12, 13, 16, 40);
        box->setAutoFillBackground(true);
        QPalette pal = box->palette();
        pal.setColor(QPalette::Window, QColor(0x20, 0x24, 0x30));
        box->setPalette(pal);
        Picture6[static_cast<size_t>(i)] = box;
        // As a child of the box the bar is clipped to it. showEffects moves it up and down and
        // leaves its size alone.
        auto* bar = new QLabel(box);
        bar->setObjectName(QStringLiteral("S%1").arg(i + 1));
        bar->setAutoFillBackground(true);
        QPalette bp = bar->palette();
        bp.setColor(QPalette::Window, bars[i]);
        bar->setPalette(bp);
        // S2 is a thin marker; the others are taller than their box and rise from the bottom.
        bar->setGeometry(0, box->height(), box->width(), i == 1 ? 2 : box->height() + 4);
        barLabels[static_cast<size_t>(i)] = bar;
        auto* v = valueLabel(PB10, graphNames[i], QStringLiteral("0"), QRect(GraphLeft + i * GraphPitch + 2, 55, 36, 13));
        v->setToolTip(QString::fromLatin1(graphTips[i]));
        valueLabels[static_cast<size_t>(i)] = v;
        caption(PB10, QString::fromLatin1(Sliders[i + 1].caption).left(3), QRect(GraphLeft + i * GraphPitch, 0, 40, 12));
    }
    S1 = barLabels[0];
    S2 = barLabels[1];
    S3 = barLabels[2];
    S4 = barLabels[3];
    L1a = valueLabels[0];
    L2a = valueLabels[1];
    L3a = valueLabels[2];
    L4a = valueLabels[3];
    // The middle, 40 / 2 = 20, is also where showEffects puts a stored pan of 64: 40 - 64 * 40 /
    // 127 is about 19.8, rounded to 20.
    S2->move(0, Picture6[1]->height() / 2);

    // right() is 66 + 416 - 1 = 481, so the button column starts at x = 491.
    const int right = PB10->geometry().right() + 10;
    CmdUndo = new QPushButton(QStringLiteral("Undo Effects"), panel);
    CmdUndo->setObjectName(QStringLiteral("CmdUndo"));
    CmdUndo->setToolTip(QStringLiteral("Undo all Single Note Effects"));
    CmdUndo->setGeometry(right, 16, 100, 22);
    Check1 = new QCheckBox(QStringLiteral("Single Note"), panel);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setToolTip(QStringLiteral("Single Note Effects"));
    Check1->setGeometry(right, 42, 110, 18);
    Check4 = new QCheckBox(QStringLiteral("Static note"), panel);
    Check4->setObjectName(QStringLiteral("Check4"));
    Check4->setToolTip(QStringLiteral("Static note Test"));
    Check4->setGeometry(right, 62, 110, 18);
    // The toolbar's picture buttons (undo effects, static note test) stand
    // beside "Undo Effects", clear of the slider captions.
    for (int i : {21, 22})
        if (QWidget* b = panel->findChild<QWidget*>(QStringLiteral("Btnbc%1").arg(i), Qt::FindDirectChildrenOnly))
            b->move(CmdUndo->geometry().right() + 6 + (i - 21) * (b->width() + 1), CmdUndo->y());
    connect(CmdUndo, &QPushButton::clicked, this, [this] { w_.CmdUndo_Click(); });
    // toggled also fires when code changes the box, whereas clicked above needs a click.
    connect(Check4, &QCheckBox::toggled, this, [this] { w_.Check4_Click(); });
    // The casts give the braced list one element type, which the loop needs.
    for (QWidget* c : {static_cast<QWidget*>(CmdUndo), static_cast<QWidget*>(Check1), static_cast<QWidget*>(Check4),
                       static_cast<QWidget*>(PB10), static_cast<QWidget*>(Label12_1)})
        c->installEventFilter(channelPanelEvents(w_));
}

// Volume falls from 127 at the top to 0 at the bottom, modulation, reverb and chorus rise from 0
// to 127, and pan runs from -64 to 63. The caller keeps y within 0..travel. With a 40-pixel track
// and 6-pixel pointer, travel is 34, so y = 17 gives 127 - 63 = 64 for volume.
int EffectSliders::valueAt(Kind k, int y, int travel)
{
    // A track no taller than its pointer has no travel; the offset then counts as the top instead
    // of dividing by zero.
    const double r = travel > 0 ? static_cast<double>(y) / travel : 0.0;
    switch (k) {
    case Volume: return 127 - static_cast<int>(std::floor(127.0 * r));
    case Pan: return static_cast<int>(roundHalfEven(127.0 * r - 64.0));
    default: return static_cast<int>(std::floor(127.0 * r));
    }
}

void EffectSliders::sliderDown(Kind k, int Button, int Shift, double X, double Y)
{
    // The mark must be set before the call, or sliderMove would ignore the press. Going through
    // sliderMove makes a plain click set the value at once.
    sliders[static_cast<size_t>(k)].track->Tag = QStringLiteral("1");
    sliderMove(k, Button, Shift, X, Y);
}

void EffectSliders::sliderUp(Kind k, int, int, double, double)
{
    sliders[static_cast<size_t>(k)].track->Tag = QStringLiteral("0");
}

void EffectSliders::sliderMove(Kind k, int Button, int, double, double Y)
{
    Slider& s = sliders[static_cast<size_t>(k)];
    // With no button down this is a hover: it shows the tip and leaves the value alone.
    if (Button == MouseButton::None) {
        w_.SetEffectsTips(s.tip);
        return;
    }
    // Tag is "1" only between press and release on this track, so other moves with a button down
    // are ignored.
    if (s.track->Tag != QLatin1String("1")) return;
    const int H = s.track->height(), P = s.pointer->height();
    const int travel = H - P;
    if (Button == MouseButton::Left) {
        // Centres the pointer on the mouse, then keeps it on the track. Y = 20 gives 20 - 3 = 17;
        // Y = 1 gives -2, raised to 0.
        int y = static_cast<int>(std::floor(Y)) - P / 2;
        if (y < 0) y = 0;
        if (y > travel) y = travel;
        // The track and pointer share a parent, so the track's own top is added to the offset.
        s.pointer->move(s.pointer->x(), s.track->y() + y);
        s.value->setText(QString::number(valueAt(k, y, travel)));
    } else if (Button == MouseButton::Right) {
        resetSlider(k);
    }
}

void EffectSliders::resetSlider(Kind k)
{
    Slider& s = sliders[static_cast<size_t>(k)];
    const int travel = s.track->height() - s.pointer->height();
    // The pan track's travel is 39 - 6 = 33, so the pointer rests at 16. valueAt would give -2
    // there, which is why "0" is written directly.
    if (k == Pan) {
        s.pointer->move(s.pointer->x(), s.track->y() + travel / 2);
        s.value->setText(QStringLiteral("0"));
        return;
    }
    s.pointer->move(s.pointer->x(), s.track->y());
    if (k == Volume) {
        // Dragging changes only the pointer and label; resetting the volume also sets the active
        // channel's ChannelVolume to 127, provided the channel number is in range.
        if (ActiveChannel >= 0 && ActiveChannel < ChannelCount) ChannelVolume[static_cast<size_t>(ActiveChannel)] = 127;
        s.value->setText(QStringLiteral("127"));
    } else {
        s.value->setText(QStringLiteral("0"));
    }
}

void EffectSliders::vol3_MouseMove(int, int, double, double)
{
    w_.SetEffectsTips(5);
}

int EffectSliders::value(Kind k) const
{
    // The label text is the only store of the current value, so whatever is written there must
    // stay a plain number. Pan can be negative.
    return static_cast<int>(Val(sliders[static_cast<size_t>(k)].value->text()));
}

void EffectSliders::reset()
{
    // Includes Volume, so a full reset also touches the active channel's ChannelVolume.
    for (Kind k : {Modulation, Reverb, Chorus, Pan, Volume}) resetSlider(k);
}

bool EffectSliders::showEffects(int Index)
{
    const int c = ActiveChannel;
    // Only the modulation array is tested, so the four effect arrays must keep the same bounds.
    if (!NoteModArray.contains(c, Index)) return false;
    const int values[4] = {NoteModArray(c, Index), NotePanArray(c, Index), NoteReverbArray(c, Index),
                           NoteChorusArray(c, Index)};
    L1a->setText(QString::number(values[0]));
    // Pan is stored as 0..127 but shown around zero, so a stored 64 reads 0. The bar below uses
    // the stored number.
    L2a->setText(QString::number(values[1] - 64));
    L3a->setText(QString::number(values[2]));
    L4a->setText(QString::number(values[3]));
    QLabel* bars[4] = {S1, S2, S3, S4};
    for (int i = 0; i < 4; ++i) {
        const int h = Picture6[static_cast<size_t>(i)]->height();
        // Maps 0..127 onto the box height from the bottom: in a 40-pixel box, 127 puts the bar's
        // top at 0, and 0 puts it at 40, out of sight.
        bars[i]->move(0, qRound(h - values[i] * h / 127.0));
    }
    return true;
}

// ------------------------------------------------ the window's handlers

void ComposerWindow::doNotemod(int Index)
{
    // Effects stays null until buildEffectSliders has run, so earlier calls do nothing.
    if (Effects) Effects->showEffects(Index);
}

void ComposerWindow::domodgraph()
{
    if (Effects) Effects->showEffects(form1().PlayStep);
}

void ComposerWindow::CmdUndo_Click()
{
    form1().ClearEffects();
}

void ComposerWindow::Check4_Click()
{
    Label7->setText(QStringLiteral("-"));
}

void ComposerWindow::SetEffectsTips(int Number)
{
    // A hover sends many moves; the same tip is raised once. The melody grid's mouse move sets
    // LastTip to 0, so the tip can appear again after the mouse has been there.
    if (Number == LastTip) return;
    struct Tip { QWidget* control; QWidget* anchor; const char* title; const char* text; };
    EffectSliders& e = *Effects;
    // Indexed directly by tip number, with row 0 as a filler. The rows must stay in step with the
    // numbers in Sliders and the 5 passed by vol3_MouseMove. Effects must be built by now, as the
    // table reads its controls.
    const Tip tips[11] = {
        {nullptr, nullptr, "", ""},
        {Text5, Text5, "Instrument", "Select Single note Instrument"},
        {CmdInst, CmdInst, "Instrument", "Select Single note Instrument"},
        {Combo3, Combo3, "Chord", "Select Single note Chord Type"},
        {e.lblVolume, e.PB9, "Volume", "Select Single note Volume"},
        {e.vol3, e.PB9, "Volume", "Single note Volume"},
        {e.LblMod, e.PB10, "Modulation", "Select Single note Modulation"},
        {e.LblPan, e.PB10, "Pan", "Select Single note Pan"},
        {e.LblReverb, e.PB10, "Reverb", "Select Single note Reverb"},
        {e.LblChorus, e.PB10, "Chorus", "Select Single note Chorus"},
        {e.Label12_1, TB2, "To create Effects", "Hold down Right Mouse button over Note to add Effects"},
    };
    if (Number >= 1 && Number <= 10) {
        const Tip& t = tips[Number];
        TipHwnd = TipIcon::Information;
        TipTitle = QString::fromLatin1(t.title);
        TipText = QString::fromLatin1(t.text);
        ShowHoverTip(t.control, t.anchor);
    }
    // Stored even for a number without a tip, so such a call lets the previous tip show again.
    LastTip = static_cast<int16_t>(Number);
}

void ComposerWindow::buildEffectSliders()
{
    // TB2 must exist first, as it becomes the parent that deletes this object. A second call would
    // add another set of controls to the same toolbar.
    Effects = new EffectSliders(*this, TB2);
}

void ComposerWindow::ResetAll()
{
    if (Effects) Effects->reset();
    // The chord list back on "Single Note"; when it is already there its
    // handler still runs, so the chord tones are cleared in every case.
    if (Combo3->currentIndex() == 0) Combo3_Click();
    else Combo3->setCurrentIndex(0);
    Combo1_Click();
}

} // namespace melvora
