// The channel panel and the instrument and chord choice of the composer window.
#include "composer/channelpanel.h"

#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "framework/controls.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "platform/midiout.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/settingkeys.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

namespace melvora {

// ------------------------------------------------------------ tables

namespace channelpanel {

// Channel 9 has no label on the bar, so the numbers close the gap: channel 8 shows as 9 and
// channel 10 as 10. Channel 9 would give 10 as well, so the callers here rule it out with
// validLabel first.
int displayNumber(int channel) { return channel <= 9 ? channel + 1 : channel; }

// The table is indexed by channel number, with a black filler at 9 so that channels 10 to 12 keep
// their own index. A channel outside the table gives black instead of a read past its end.
QRgb labelColour(int channel)
{
    static constexpr QRgb colours[13] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFF00FF, 0x00FFFF, 0xFF8000, 0xFFFF80,
                                         0xC0C0FF, 0xA891B3, 0,        0xC04000, 0x5FA6BA, 0xC0C000};
    return channel >= 0 && channel <= 12 ? colours[channel] : 0;
}

// Slots count from 1 and skip channel 9, so channel 10 is slot 2. 0 means no percussion slot;
// TrackSel_Click relies on that to leave the current slot alone.
int percussionSlot(int channel)
{
    switch (channel) {
    case 8: return 1;
    case 10: return 2;
    case 11: return 3;
    case 12: return 4;
    default: return 0;
    }
}

// Looks up the three intervals of a chord by its position in the chord box, so the rows must stay
// in the order of that box's entries. An index outside 0 to 7, such as the -1 of a combo box with
// nothing selected, returns false and leaves a, b and c untouched.
bool chordIntervals(int i, int& a, int& b, int& c)
{
    struct Tones { int a, b, c; };
    // The intervals count in semitones from the played note: 4, 7, 12 is a major third, a fifth
    // and the octave, and -12 is the octave below. -1 fills the places a row does not use.
    static constexpr Tones table[8] = {{-1, -1, -1}, {4, 7, 12}, {3, 7, 12}, {4, 7, 11},
                                       {3, 7, 10},   {3, 6, 10}, {-12, -1, -1}, {-12, 12, -1}};
    if (i < 0 || i > 7) return false;
    a = table[i].a;
    b = table[i].b;
    c = table[i].c;
    return true;
}

} // namespace channelpanel

using channelpanel::displayNumber;

namespace {

// The handler lives in a function-local static, built at the first call, so it can be set from any
// place without depending on the order in which globals are initialised.
std::function<void(int)>& helpHandler()
{
    static std::function<void(int)> h;
    return h;
}

// The guard to pass before indexing the per-channel controls: channel 9 gets no switch in
// buildChannelPanel, and its label is never touched here.
bool validLabel(int c) { return c >= 0 && c <= 12 && c != 9; }

// QColor::fromRgb ignores the alpha byte, so the table's plain 0xRRGGBB values come out opaque, as
// "#rrggbb" for a style sheet.
QString colourName(QRgb rgb) { return QColor::fromRgb(rgb).name(); }

// One filter serves all the panel's controls and turns their Qt events into calls of the window's
// handlers. The window is its parent and so deletes it; the object name is what channelPanelEvents
// finds it by.
class PanelEvents : public QObject {
public:
    explicit PanelEvents(ComposerWindow& w) : QObject(&w), w_(w) { setObjectName(QStringLiteral("channelPanelEvents")); }

protected:
    // Returning true keeps the event from the control, false lets the control handle it too.
    // Presses on a channel label are consumed, while those on the switches pass through, since the
    // check box needs them to toggle.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const auto type = e->type();
        if (type == QEvent::Resize && o == w_.TB6) {
            w_.placeChannelBar();
            return false;
        }
        if (type == QEvent::FocusIn && o == w_.Combo3) {
            w_.Combo3_GotFocus();
            return false;
        }
        if (type == QEvent::MouseButtonDblClick && o == w_.Text5) {
            w_.Text5_DblClick();
            return true;
        }
        // Everything but presses and moves must leave here, because the cast below is valid for
        // mouse events alone.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        const bool press = type == QEvent::MouseButtonPress;
        // A press reports the button that caused it, a move the buttons held down during it. The
        // hover handlers depend on the latter: mayShowTip refuses a tip while a button is held.
        const int button = press ? vbButton(me->button()) : vbButton(me->buttons());
        const int shift = vbShift(me->modifiers());
        const double X = me->position().x(), Y = me->position().y();
        for (int c = 0; c <= 12; ++c) {
            if (!validLabel(c)) continue;
            const auto i = static_cast<size_t>(c);
            if (o == w_.Label8[i]) {
                if (press) w_.Label8_MouseDown(c, button, shift, X, Y);
                else w_.Label8_MouseMove(c, button, shift, X, Y);
                return press;
            }
            // The strip under a label asks for no tip; its handler clears the tip state, so that
            // moving from a label across its strip and back can show the same tip again.
            if (o == w_.LblActiveChannel[i] && !press) w_.LblActiveChannel_MouseMove(c, button, shift, X, Y);
            if (o == w_.chkChannel[i] && !press) w_.chkChannel_MouseMove(c, button, shift, X, Y);
        }
        if (!press) {
            if (o == w_.Chkmelody) w_.Chkmelody_MouseMove(button, shift, X, Y);
            else if (o == w_.Chkperc) w_.Chkperc_MouseMove(button, shift, X, Y);
            else if (o == w_.LblTrk) w_.LblTrk_MouseMove(button, shift, X, Y);
            else if (o == w_.Text5) w_.Text5_MouseMove(button, shift, X, Y);
            else if (o == w_.CmdInst) w_.CmdInst_MouseMove(button, shift, X, Y);
            else if (w_.Effects && o == w_.Effects->vol3) w_.Effects->vol3_MouseMove(button, shift, X, Y);
            else if (w_.Effects && o == w_.Effects->Label12_1 && button == MouseButton::None) w_.SetEffectsTips(10);
            return false;
        }
        if (o == w_.Text5) {
            w_.Text5_MouseDown(button, shift, X, Y);
            return false;
        }
        // Context help of the effects panel and its controls.
        if (w_.Effects && o == w_.Effects->PB10) {
            w_.PB10_MouseDown(button, shift, X, Y);
            // The press is kept from the panel just when it was a request for help; other presses
            // reach it as usual.
            return RightClickMode == RightClick::ContextHelp && button == MouseButton::Right;
        }
        if (w_.Effects && RightClickMode == RightClick::ContextHelp && button == MouseButton::Right) {
            const EffectSliders& fx = *w_.Effects;
            // Topic 0 stands for a control without help of its own, whose right click then goes on
            // to the control.
            int topic = 0;
            if (o == fx.CmdUndo) topic = 8;
            else if (o == fx.Check4) topic = 10;
            else if (o == fx.Check1) topic = 11;
            if (topic) {
                requestContextHelp(topic);
                return true;
            }
        }
        return false;
    }

private:
    ComposerWindow& w_;
};

} // namespace

QObject* channelPanelEvents(ComposerWindow& w)
{
    // Reuses the window's filter if there is one. With a second filter object on the same control,
    // a press that is passed on would run its handler twice.
    if (auto* f = w.findChild<QObject*>(QStringLiteral("channelPanelEvents"), Qt::FindDirectChildrenOnly)) return f;
    return new PanelEvents(w);
}

// Replaces the handler set before; an empty function turns context help off, as requestContextHelp
// tests for it.
void setContextHelpHandler(std::function<void(int)> handler) { helpHandler() = std::move(handler); }

void requestContextHelp(int Index)
{
    if (helpHandler()) helpHandler()(Index);
}

// ------------------------------------------------------------ bar layout

ChannelBarLayout layoutChannelBar(int width)
{
    // Computes rectangles alone and touches no control, so the result depends on nothing but the
    // width. Rectangles of channel 9 stay as ChannelBarLayout makes them, and placeChannelBar
    // skips them.
    ChannelBarLayout L;
    L.LblTrk = QRect(3, 2, 24, 16);
    const int melody[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const int percussion[4] = {8, 10, 11, 12};
    // Wide: labels, then the switches with their captions.
    constexpr int WideNeeds = 858;
    // The wide arrangement ends at x = 855 (see L.right), so 858 leaves a small margin. Changing
    // any width or gap in this branch means working this limit out again.
    if (width >= WideNeeds) {
        for (int c = 0; c <= 12; ++c) {
            if (!validLabel(c)) continue;
            // Channels above 9 move one place left to fill the gap: channel 8 is at 32 + 8 * 26 =
            // 240 and channel 10 at 32 + 9 * 26 = 266.
            const int x = 32 + (c <= 8 ? c : c - 1) * 26;
            L.Label8[static_cast<size_t>(c)] = QRect(x, 2, 24, 15);
            L.LblActiveChannel[static_cast<size_t>(c)] = QRect(x, 17, 24, 3);
        }
        const int boxesLeft = 32 + 12 * 26 + 8;
        L.Chkmelody = QRect(boxesLeft, 1, 60, 18);
        for (int c : melody) L.chkChannel[static_cast<size_t>(c)] = QRect(boxesLeft + 60 + c * 31, 1, 30, 18);
        L.Chkperc = QRect(boxesLeft + 60 + 8 * 31 + 4, 1, 50, 18);
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: the box starts at
        // 664 and is 50 wide, right() is 713 and the next box starts at 714.
        int x = L.Chkperc.right() + 1;
        for (int c : percussion) {
            // Two-digit captions need a wider box.
            const int w = c >= 10 ? 36 : 30;
            L.chkChannel[static_cast<size_t>(c)] = QRect(x, 1, w, 18);
            x += w + 1;
        }
        L.right = x - 1;
        return L;
    }
    // Narrow: [group switch] label+switch ... for the melody, then for the percussion.
    L.compact = true;
    constexpr int Group = 16, Switch = 15, Gap = 2;
    // The width left for the twelve columns, after the badge's 30 pixels, two group switches with
    // their gaps and one gap between the groups: 400 gives 400 - 30 - 36 - 2 = 332.
    const int room = std::max(0, width - 30 - 2 * (Group + Gap) - Gap);
    // A column is 27 to 35 pixels wide, so a label keeps 11 to 19. Width 400 gives 332 / 12 = 27;
    // from 488 on the columns stop growing. Below 392 they stop shrinking, and the bar runs past
    // the right edge.
    const int column = std::clamp(room / 12, Switch + 12, Switch + 20);
    const int labelW = column - Switch - 1;
    int x = 30;
    // Places one group switch and its channels, moving the shared x along; the melody group must
    // therefore be placed before the percussion group.
    auto group = [&](QRect& box, const int* channels, int n) {
        box = QRect(x, 1, Group, 18);
        x += Group + Gap;
        for (int k = 0; k < n; ++k) {
            const auto i = static_cast<size_t>(channels[k]);
            L.Label8[i] = QRect(x, 2, labelW, 15);
            L.LblActiveChannel[i] = QRect(x, 17, labelW, 3);
            L.chkChannel[i] = QRect(x + labelW, 1, Switch, 18);
            x += column;
        }
        x += Gap;
    };
    group(L.Chkmelody, melody, 8);
    group(L.Chkperc, percussion, 4);
    // Takes back the gap that the last group added after itself.
    L.right = x - Gap - 1;
    return L;
}

void ComposerWindow::placeChannelBar()
{
    // A resize may come before the panel is built. buildChannelPanel makes LblTrk before these two
    // boxes, so once they exist the badge does too.
    if (!TB6 || !Chkmelody || !Chkperc) return;
    const ChannelBarLayout L = layoutChannelBar(TB6->width());
    LblTrk->setGeometry(L.LblTrk);
    Chkmelody->setGeometry(L.Chkmelody);
    Chkperc->setGeometry(L.Chkperc);
    for (int c = 0; c <= 12; ++c) {
        if (!validLabel(c)) continue;
        const auto i = static_cast<size_t>(c);
        if (Label8[i]) Label8[i]->setGeometry(L.Label8[i]);
        if (LblActiveChannel[i]) LblActiveChannel[i]->setGeometry(L.LblActiveChannel[i]);
        // A compact switch is as wide as its box alone: the caption (the number
        // on the label beside it) falls outside.
        if (QCheckBox* box = chkChannel[i]) box->setGeometry(L.chkChannel[i]);
    }
}

// ------------------------------------------------------------ the controls

void ComposerWindow::buildChannelPanel()
{
    // Run this once, after TB6, TB2, Text5, Combo3 and the channel labels exist: it creates the
    // badge, switches and instrument button but only dresses the labels. A second run would narrow
    // Text5 by another 26 pixels.
    QObject* events = channelPanelEvents(*this);
    // Badge, labels and switches share the channel bar.
    LblTrk = new QLabel(QStringLiteral("1"), TB6);
    LblTrk->setObjectName(QStringLiteral("LblTrk"));
    LblTrk->setAlignment(Qt::AlignCenter);
    LblTrk->setGeometry(3, 2, 24, 16);
    LblTrk->setStyleSheet(QStringLiteral("background:%1;color:white;font-weight:bold;border:1px solid #202020;")
                              .arg(colourName(channelpanel::labelColour(0))));
    LblTrk->setMouseTracking(true);
    LblTrk->installEventFilter(events);
    QFont small = font();
    small.setPixelSize(10);
    for (int c = 0; c <= 12; ++c) {
        if (!validLabel(c)) continue;
        const auto i = static_cast<size_t>(c);
        const int slot = c <= 8 ? c : c - 1;
        const int x = 32 + slot * 26;
        Label8[i]->setGeometry(x, 2, 24, 15);
        Label8[i]->setFont(small);   // the number fits inside its framed box
        Label8[i]->setMouseTracking(true);
        Label8[i]->installEventFilter(events);
        LblActiveChannel[i]->setGeometry(x, 17, 24, 3);
        LblActiveChannel[i]->setStyleSheet(QStringLiteral("background:rgb(192,255,255);"));
        LblActiveChannel[i]->setToolTip(QStringLiteral("Channel in Use"));
        LblActiveChannel[i]->setMouseTracking(true);
        LblActiveChannel[i]->installEventFilter(events);
        setChannelLabelMark(c, LabelBorder::Single);
    }
    const int boxesLeft = 32 + 12 * 26 + 8;
    Chkmelody = new QCheckBox(QStringLiteral("Melody"), TB6);
    Chkmelody->setObjectName(QStringLiteral("Chkmelody"));
    Chkmelody->setFont(small);
    Chkmelody->setGeometry(boxesLeft, 1, 60, 18);
    Chkperc = new QCheckBox(QStringLiteral("Perc."), TB6);
    Chkperc->setObjectName(QStringLiteral("Chkperc"));
    Chkperc->setFont(small);
    Chkperc->setToolTip(QStringLiteral("Duplicate All Percussion channels"));
    Chkperc->setGeometry(boxesLeft + 60 + 8 * 31 + 4, 1, 50, 18);
    for (int c = 0; c <= 12; ++c) {
        if (!validLabel(c)) continue;
        auto* box = new QCheckBox(QString::number(displayNumber(c)), TB6);
        box->setObjectName(QStringLiteral("chkChannel_%1").arg(c));
        box->setFont(small);
        // Two-digit captions need a wider box.
        const int x = c <= 7 ? boxesLeft + 60 + c * 31 : Chkperc->x() + 50 + (c == 8 ? 0 : 31 + (c - 10) * 37);
        box->setGeometry(x, 1, c >= 10 ? 36 : 30, 18);
        box->setStyleSheet(c <= 7 ? QStringLiteral("QCheckBox{background:rgb(255,255,0);}")
                                  : QStringLiteral("QCheckBox{background:rgb(255,192,128);}"));
        // Ticked before the signal is connected, so building the panel does not run
        // chkChannel_Click and leaves the channel flags as they were.
        box->setChecked(true);
        box->setMouseTracking(true);
        box->installEventFilter(events);
        connect(box, &QCheckBox::toggled, this, [this, c] { chkChannel_Click(c); });
        chkChannel[static_cast<size_t>(c)] = box;
    }
    for (QCheckBox* g : {Chkmelody, Chkperc}) {
        // Also before the connections: a toggle here would otherwise pass through the group
        // handler to all the channel switches.
        g->setChecked(true);
        g->setMouseTracking(true);
        g->installEventFilter(events);
    }
    connect(Chkmelody, &QCheckBox::toggled, this, [this] { Chkmelody_Click(); });
    connect(Chkperc, &QCheckBox::toggled, this, [this] { Chkperc_Click(); });
    placeChannelBar();
    TB6->installEventFilter(events);

    // The instrument button beside the single-note instrument box.
    Text5->setGeometry(Text5->x(), Text5->y(), Text5->width() - 26, Text5->height());
    Text5->setToolTip(QString());
    Text5->setMouseTracking(true);
    Text5->installEventFilter(events);
    CmdInst = new QPushButton(QStringLiteral("..."), Text5->parentWidget());
    CmdInst->setObjectName(QStringLiteral("CmdInst"));
    CmdInst->setGeometry(Text5->geometry().right() + 3, Text5->y(), 22, Text5->height());
    CmdInst->setMouseTracking(true);
    CmdInst->installEventFilter(events);
    connect(CmdInst, &QPushButton::clicked, this, [this] { CmdInst_Click(); });
    Combo3->installEventFilter(events);
    // The step number of the indicated note (the note indicator writes it).
    LblNote = new QLabel(QStringLiteral("1"), TB2);
    LblNote->setObjectName(QStringLiteral("LblNote"));
    LblNote->hide();
}

void ComposerWindow::setChannelLabelMark(int c, int style)
{
    if (!validLabel(c)) return;
    QLabel* l = Label8[static_cast<size_t>(c)];
    if (!l) return;
    // Always in the channel's colour; framed while the channel is in use.
    const QString back = colourName(channelpanel::labelColour(c));
    // The channel colours run from dark blue to pale yellow, so the text colour is chosen for each
    // background.
    const QString ink = readableTextOn(QColor(back)).name();
    l->setStyleSheet(style != LabelBorder::None
                         ? QStringLiteral("background:%1;color:%2;border:1px solid #202030;font-weight:bold;").arg(back, ink)
                         : QStringLiteral("background:%1;color:%2;border:none;").arg(back, ink));
}

// ------------------------------------------------------ channel selection

void ComposerWindow::TrackSel_Click(int Index)
{
    // Makes a channel the current one for editing, playing and percussion entry. It accepts
    // channel 9 too, which then gets no percussion slot and leaves the badge as it was.
    Composer& f = form1();
    if (Index >= 0 && Index <= 12) ChannelInUse[static_cast<size_t>(Index)] = vbTrue;
    ActiveChannel = Index;
    // Melody channels alone raise the highest channel, and nothing here lowers it.
    if (Index < 8 && Index > f.HighestChannel) f.HighestChannel = static_cast<int16_t>(Index);
    if (const int slot = channelpanel::percussionSlot(Index); Index > 7 && slot > 0) {
        PercussionSlot = static_cast<int16_t>(slot);
        f.PercussionGroup = static_cast<int16_t>(slot);
    }
    f.PlayChannel = static_cast<int16_t>(Index);
    if (Index >= 0 && Index < ChannelCount) ActiveColor = ChannelColor[static_cast<size_t>(Index)];
    // BeatTrack counts from 1, unlike ActiveChannel and PlayChannel.
    BeatTrack = static_cast<int16_t>(Index + 1);
    // Must come after ActiveChannel is set, which decides the instrument and the channel it goes
    // to. With a selection standing, changing channel therefore also gives the selected notes of
    // the new channel its instrument.
    Command9_Click();
    Label8_Click(Index);
}

void ComposerWindow::Label8_Click(int Index)
{
    if (!validLabel(Index)) return;   // no label: the caller goes on
    // Only the badge and the remembered label change here; selecting the channel is
    // TrackSel_Click's work.
    LastChannelLabel = static_cast<int16_t>(Index);
    LblTrk->setStyleSheet(QStringLiteral("background:%1;color:white;font-weight:bold;border:1px solid #202020;")
                              .arg(colourName(channelpanel::labelColour(Index))));
    LblTrk->setText(QString::number(displayNumber(Index)));
}

void ComposerWindow::Label8_MouseDown(int Index, int Button, int, double, double)
{
    // Clicks are dropped while the window is busy. Otherwise a left click always shows and selects
    // the channel, and a right click toggles: a hidden channel is shown and selected, a shown one
    // hidden.
    if (IsBusy || !validLabel(Index)) return;
    const auto i = static_cast<size_t>(Index);
    // In context-help mode a right click only explains the channel labels.
    if (RightClickMode == RightClick::ContextHelp && Button == MouseButton::Right) {
        requestContextHelp(4);
        return;
    }
    bool show = false;
    if (Button == MouseButton::Left) show = true;
    else if (Button == MouseButton::Right) show = TrackHidden[i] != vbFalse;
    else return;

    if (!show) {
        // Channel 0 stays in use even when hidden.
        if (Index > 0) ChannelInUse[i] = vbFalse;
        TrackHidden[i] = vbTrue;
        LblActiveChannel[i]->setVisible(false);
        setChannelLabelMark(Index, LabelBorder::None);
        // Hiding does not move the selection; the channel that was active is selected afresh.
        TrackSel_Click(ActiveChannel);
    } else {
        if (Index > 7) setBeatboxVisible(true);
        TrackHidden[i] = vbFalse;
        ActiveChannel = Index;
        ChannelInUse[i] = vbTrue;
        LblActiveChannel[i]->setVisible(true);
        setChannelLabelMark(Index, LabelBorder::Single);
        Label8_Click(Index);
        // Lets the new label and badge be painted before the slower work. Other handlers can run
        // in here and change the selection, which is why the next call reads ActiveChannel again.
        QCoreApplication::processEvents();
        TrackSel_Click(ActiveChannel);
        if (isFrmsetupLoaded()) {
            FrmSetupWindow& setup = frmsetup();
            setup.TrackSel_MouseDown(Index, MouseButton::Left, ShiftKey::None, 0, 0);
            if (setup.Label15) setup.Label15->setText(QStringLiteral("Ch #%1 Volume").arg(Index + 1));
        }
    }
    DrawNoteIndicator();
    ClearIndicators();
    DrawPolySelector();
    if (ActiveChannel > 7) setBeatboxVisible(true);
    DrawNoteArray();
    if (form1().HighestChannel > 7) DrawBeatArray();
}

void ComposerWindow::chkChannel_Click(int Index)
{
    if (!validLabel(Index)) return;
    // One switch drives both flags, so here a channel is active and editable together or neither.
    const int16_t on = chkChannel[static_cast<size_t>(Index)]->isChecked() ? vbTrue : vbFalse;
    ChannelActive[static_cast<size_t>(Index)] = on;
    ChannelEditable[static_cast<size_t>(Index)] = on;
}

void ComposerWindow::Chkmelody_Click()
{
    const bool on = Chkmelody->isChecked();
    // setChecked emits toggled only on a change, so chkChannel_Click runs just for the switches
    // that were in the other state. The reverse does not hold: a single switch leaves the group
    // box as it is.
    for (int c = 0; c <= 7; ++c) chkChannel[static_cast<size_t>(c)]->setChecked(on);
}

void ComposerWindow::Chkperc_Click()
{
    const bool on = Chkperc->isChecked();
    for (int c : {8, 10, 11, 12}) chkChannel[static_cast<size_t>(c)]->setChecked(on);
}

// ------------------------------------------------------------ hover tips

namespace {
// Whether a hover handler may ask for its tip (and marks a tip as showing).
bool mayShowTip(int Button)
{
    // Asking has a side effect: a yes sets TipShowing, and further moves are refused while the
    // shared tip is alive. Call it once per move, and only when a tip is to follow.
    if (Button != MouseButton::None) return false;
    if (SharedToolTip && SharedToolTip->Alive() && TipShowing) return false;
    TipShowing = true;
    return true;
}
} // namespace

void ComposerWindow::SetChannelTips(int Number)
{
    // The number encodes control and channel: 9 + channel for a label, 22 + channel for a switch,
    // 35 to 37 for the group boxes and the badge. The same number twice running shows nothing new.
    if (Number == LastTip) return;
    QWidget* control = nullptr;
    QWidget* anchor = nullptr;
    if (Number >= 9 && Number <= 21) {
        const int c = Number - 9;
        if (!validLabel(c)) return;
        // The number displayNumber would give: 17 is channel 8 and yields 9, 19 is channel 10 and
        // yields 10.
        const int n = Number <= 17 ? Number - 8 : Number - 9;
        TipTitle = QStringLiteral("Select Channel");
        TipText = QStringLiteral("Left Click to activate Channel %1\r\nRight click to Activate/Deactivate Channel %1").arg(n);
        control = Label8[static_cast<size_t>(c)];
        anchor = TB6;
    } else if (Number >= 22 && Number <= 34) {
        const int c = Number - 22;
        if (!validLabel(c)) return;
        const int n = Number <= 30 ? Number - 21 : Number - 22;
        TipTitle = QStringLiteral("Select Channel");
        TipText = QStringLiteral("Click to Select Channel %1").arg(n);
        control = anchor = chkChannel[static_cast<size_t>(c)];
    } else if (Number == 35) {
        TipTitle = QStringLiteral("Melody Channels");
        TipText = QStringLiteral("Click to Select  All Melody Channels");
        control = anchor = Chkmelody;
    } else if (Number == 36) {
        TipTitle = QStringLiteral("Percussion Channels");
        TipText = QStringLiteral("Click to Select  All Percussion Channels");
        control = anchor = Chkperc;
    } else if (Number == 37) {
        TipTitle = QStringLiteral("Active Channel");
        TipText = QStringLiteral("Channel %1 is the current active channel").arg(LblTrk->text());
        control = LblTrk;
        anchor = TB6;
    } else {
        return;
    }
    TipHwnd = TipIcon::Information;
    // The channel switches show the shared tip in the plain style too.
    ShowHoverTip(control, anchor, Number >= 22 && Number <= 34);
    // Remembered only once a tip was asked for; the early returns leave the last one standing.
    LastTip = static_cast<int16_t>(Number);
}

void ComposerWindow::Label8_MouseMove(int Index, int Button, int, double, double)
{
    if (!mayShowTip(Button)) return;
    InitToolTip();
    SetChannelTips(Index + 9);
}

void ComposerWindow::chkChannel_MouseMove(int Index, int Button, int, double, double)
{
    if (mayShowTip(Button)) SetChannelTips(Index + 22);
}

void ComposerWindow::Chkmelody_MouseMove(int Button, int, double, double)
{
    if (mayShowTip(Button)) SetChannelTips(35);
}

void ComposerWindow::Chkperc_MouseMove(int Button, int, double, double)
{
    if (!mayShowTip(Button)) return;
    InitToolTip();
    SetChannelTips(36);
}

void ComposerWindow::LblTrk_MouseMove(int Button, int, double, double)
{
    if (!mayShowTip(Button)) return;
    InitToolTip();
    if (SharedToolTip) SharedToolTip->setIconSize(16);
    SetChannelTips(37);
}

void ComposerWindow::LblActiveChannel_MouseMove(int, int, int, double, double)
{
    // 0 matches none of the channel tips' numbers, so the next hover passes the repeat test in
    // SetChannelTips.
    LastTip = 0;
    TipText.clear();
    TipShowing = false;
}

// ------------------------------------------------- instrument choice

namespace {
// The apply step shared by the instrument operations: every note start or
// held step of the selection on the active channel takes the instrument.
// The selection ends before SelEnd.
void applyToSelection(int instrument)
{
    // A negative start means nothing is selected.
    if (SelStart < 0) return;
    const int c = ActiveChannel;
    for (long s = SelStart; s < SelEnd; ++s) {
        // Steps only rise, so the first one outside the array ends the work; an unfit channel ends
        // it at once.
        if (!NoteArray.contains(c, s)) break;
        if (NoteArray(c, s) >= 0) NoteInstArray(c, s) = instrument;
    }
}

// A stored instrument, or `current` when the setting holds no number or one
// outside lo..hi (a program or a percussion code the lists do not have).
int storedInstrument(const QString& key, int dflt, int current, int lo, int hi)
{
    // The text is rounded half to even before the range test, so "24.5" gives 24. With the range
    // 128 to 174, a stored "60" is refused and the current instrument stays.
    const ParsedNumber n = parseNumber(GetSetting(SettingsSection, key, QString::number(dflt)));
    if (!n.hasNumber || !std::isfinite(n.value)) return current;
    const auto v = toInt32(roundHalfEven(n.value));
    return v && *v >= lo && *v <= hi ? *v : current;
}

void channelTakes(int instrument)
{
    Composer& f = form1();
    // Remembers the instrument for the channel if there is a place for it, then has the composer
    // switch to it in either case.
    if (ActiveChannel >= 0 && ActiveChannel < ChannelCount)
        f.ChannelInstrument[static_cast<size_t>(ActiveChannel)] = static_cast<int16_t>(instrument);
    f.PlayChannel = static_cast<int16_t>(ActiveChannel);
    f.ChangeInstrument(instrument, ActiveChannel);
}
} // namespace

void ComposerWindow::Combo1_Click()
{
    // An empty name means that no instrument has been picked yet, so the stored one is used, with
    // program 24 as the default.
    if (InstrumentName.isEmpty()) Instrument1 = storedInstrument(keys::MelodyInstrument, 24, Instrument1, 0, 127);
    LastInstrument = static_cast<int16_t>(Instrument1);
    // On a percussion channel the choice is remembered, but neither the selected notes nor the
    // channel take it.
    if (ActiveChannel >= FirstPercussionChannel) return;
    applyToSelection(Instrument1);
    channelTakes(Instrument1);
}

void ComposerWindow::Combo5_Click()
{
    // Percussion codes start at 128, just above the 128 melodic programs, so one number tells both
    // kinds apart.
    if (Instrument2Name.isEmpty()) Instrument2 = storedInstrument(keys::PercussionInstrument, 128, Instrument2, 128, 174);
    LastInstrument = LastDrum = static_cast<int16_t>(Instrument2);
    if (ActiveChannel < FirstPercussionChannel) return;
    applyToSelection(Instrument2);
    channelTakes(Instrument2);
}

void ComposerWindow::Command9_Click()
{
    const int instrument = ActiveChannel < FirstPercussionChannel ? Instrument1 : Instrument2;
    applyToSelection(instrument);
    channelTakes(instrument);
}

void ComposerWindow::Text5_DblClick()
{
    FrmInstWindow& picker = FrmInst();
    // The picker may be deleted while its modal loop runs; the guarded pointer then turns null and
    // counts as no choice.
    QPointer<FrmInstWindow> alive(&picker);
    // Set around the modal call alone, so that the picker can tell a note's instrument from other
    // uses.
    PickNoteInstrument = true;
    picker.showModal();
    PickNoteInstrument = false;
    // Only a choice confirmed in the picker is applied; Cancel or closing it changes nothing.
    const int choice = alive ? alive->Choice : FrmInstWindow::NoChoice;
    const double shown = Val(LblNote->text());
    // The label counts from 1: "5" is step 4. A value that is not finite gives -1, and contains is
    // asked before each write.
    const long step = std::isfinite(shown) ? static_cast<long>(roundHalfEven(shown)) - 1 : -1;
    const int c = ActiveChannel;
    if (choice == FrmInstWindow::ProgramChosen && !NoteInstrumentName.isEmpty() && Instrument1 < 128) {
        // A program change carries its channel in the low bits of the status byte and has a single
        // data byte, hence the 0. The reset after it silences notes still sounding.
        if (c >= 0 && c < ChannelCount) midiOutShortMsg(hMidiOut, packShortMsg(0xC0 + c, NoteInstrument, 0));
        midiOutReset(hMidiOut);
        // The indicated step takes the instrument whether or not it lies in the selection or holds
        // a note, unlike the steps applyToSelection writes.
        if (NoteInstArray.contains(c, step)) NoteInstArray(c, step) = NoteInstrument;
        Text5->setText(NoteInstrumentName);
        applyToSelection(NoteInstrument);
    } else if (choice == FrmInstWindow::PercussionChosen && !Instrument2Name.isEmpty() && Instrument2 >= 128) {
        midiOutReset(hMidiOut);
        if (NoteInstArray.contains(c, step)) NoteInstArray(c, step) = Instrument2;
        Text5->setText(Instrument2Name);
        Combo5_Click();
        // Combo5_Click stops early on a melody channel, so this call is what gives the selection
        // the percussion code there; on a percussion channel it repeats the same values.
        applyToSelection(Instrument2);
    }
}

void ComposerWindow::CmdInst_Click() { Text5_DblClick(); }

void ComposerWindow::Text5_MouseDown(int Button, int, double, double)
{
    if (RightClickMode == RightClick::ContextHelp && Button == MouseButton::Right) requestContextHelp(5);
}

void ComposerWindow::Text5_MouseMove(int, int, double, double) { SetEffectsTips(1); }
void ComposerWindow::CmdInst_MouseMove(int, int, double, double) { SetEffectsTips(2); }
void ComposerWindow::Combo3_GotFocus() { SetEffectsTips(3); }

void ComposerWindow::Combo3_Click()
{
    int a = 0, b = 0, c = 0;
    // With no valid entry selected, the intervals of the last chord stay in force.
    if (!channelpanel::chordIntervals(Combo3->currentIndex(), a, b, c)) return;
    ChordInterval1 = a;
    ChordInterval2 = b;
    ChordInterval3 = c;
}

} // namespace melvora
