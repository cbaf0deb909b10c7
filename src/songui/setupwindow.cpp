// The song setup window: life cycle, layout, chrome, menu bar and pages.
#include "song/settingkeys.h"
#include "songui/setupwindow.h"

#include "platform/basic.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "songui/instrumentpicker.h"
#include "song/mididevice.h"
#include "song/neighbours.h"
#include "song/playback.h"
#include "framework/controls.h"
#include "framework/framework.h"
#include "framework/modwindow.h"
#include "framework/placement.h"
#include "song/songstate.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <algorithm>

namespace melvora {

namespace {
// Holds the setup window, or null while there is none. The constructor fills it, and frmsetup,
// isFrmsetupLoaded and unloadFrmsetup work through it, so they agree on whether a window exists.
QPointer<FrmSetupWindow>& setupSlot()
{
    static QPointer<FrmSetupWindow> p;
    return p;
}

// A stored number, or nullopt when the setting is absent or holds no number.
std::optional<int> settingNumber(const QString& key)
{
    if (!settings().contains(SettingsSection, key)) return std::nullopt;
    // A key can be present and still hold no number, and toInt32 can fail as well; both give
    // nullopt, just as an absent key does. Callers that treat absence differently therefore ask
    // contains() again.
    const ParsedNumber n = parseNumber(GetSetting(key));
    if (!n.hasNumber) return std::nullopt;
    return toInt32(n.value);
}

// A scroll position from a setting (dflt when absent). A stored value that is
// no number or lies outside the bar's range is not applied: the bar keeps its
// position instead of being pulled to an end.
void scrollFromSetting(QScrollBar* bar, const QString& key, int dflt)
{
    // VScroll1, for example, runs from 1 to 10: a stored 7 is set, while a stored 12 leaves the
    // bar where it stands. Without the key, dflt goes through the same range check.
    int v = dflt;
    if (settings().contains(SettingsSection, key)) {
        const auto n = settingNumber(key);
        if (!n) return;
        v = *n;
    }
    if (v >= bar->minimum() && v <= bar->maximum()) bar->setValue(v);
}

// Takes 0xRRGGBB: 0xFF8000 gives red 255, green 128 and blue 0.
QColor rgb(unsigned v) { return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

// Indexed by channel, 0 to 12. The channel selectors use all 13 entries, the polyphonic and
// strumming boxes the first eight, and TrackSelBackColor hands the same values out, so a change
// here recolours them together.
const unsigned channelColours[13] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFF00FF, 0x00FFFF, 0xFF8000, 0xFFFF00,
                                     0xC0C0FF, 0xC000C0, 0xFF80FF, 0xC00000, 0x0000C0, 0xC0C000};

QString colourSheet(const char* type, unsigned colour)
{
    // type is a Qt class name that serves as the style sheet's selector, so the colours stay with
    // widgets of that class and do not spread to their tooltips. The text colour is worked out
    // from the background, so a new channel colour needs no text colour of its own.
    const QColor c = rgb(colour);
    const QString text = readableTextOn(c).name();
    return QStringLiteral("%1{background-color:%2;color:%3;border:1px solid #404040;padding-left:3px;}")
        .arg(QLatin1String(type), c.name(), text);
}
} // namespace


// Row 0 of the list is the mapper, and device id n sits in row n + 1, which is how Form_Activate
// and Form_Unload count too. An empty list is left alone. A change of row runs Combo2_Click
// through the combo box's signal.
void FrmSetupWindow::selectMidiMapper()
{
    if (Combo2->count() > 0) Combo2->setCurrentIndex(0);
}

// ------------------------------------------------------------- construction

FrmSetupWindow::FrmSetupWindow() : SkinnedWindow(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    // The order of the steps below matters. The slot is filled early, since a call to frmsetup()
    // during the build would otherwise construct a second window. The song's values are copied
    // before setFrmsetupValues makes this window their holder. The pages follow because they show
    // those copies, and Form_Load comes last because it writes into the controls the pages create.
    setObjectName(QStringLiteral("frmsetup"));
    setupSlot() = this;   // controls that load chains reach find this window
    // The pages place their controls at fixed coordinates meant for this size, so another size
    // means going through the build functions as well.
    setFixedSize(440, 330);
    // A click on blank page space (or on a slider, a label) takes the focus
    // from a box being typed into, so its value takes effect then.
    setFocusPolicy(Qt::ClickFocus);
    // Take over the measure values the song already holds.
    const SetupValues& current = frmsetupValues();
    tempoLabel_ = current.TempoLabel();
    txBeats_ = current.TxBeats();
    txtMeter_ = current.TxtMeter();
    noteX_ = current.NoteX();
    setFrmsetupValues(this);
    // The device opening falls back to "MIDI Mapper" through this window's list.
    frmsetupWindow().install(this);

    buildChrome();
    buildMidiPage();
    buildTimingPage();
    buildSoundPage();
    buildChannelsPage();
    buildPolyPage();
    Form_Resize();
    Form_Load();
}

// findChildren searches the whole tree, so controls deep inside the pages are cut off too. The
// widgets themselves are destroyed after this body, by the base class, when the members that hold
// the measure values are already gone; that is why the values are handed on here.
FrmSetupWindow::~FrmSetupWindow()
{
    // A box that has the focus loses it as the widgets go and reports an edit
    // then: its handler must not run on a window already half gone.
    for (QObject* c : findChildren<QObject*>()) c->disconnect(this);
    frmsetupWindow().forget(this);
    if (setupSlot() == this) setupSlot() = nullptr;
    // Hand the measure values back to the window-less holder.
    resetFrmsetupValues();
    // frmsetupValues() is asked after the reset, so v is the holder that stays behind and not this
    // window.
    SetupValues& v = frmsetupValues();
    v.setTempoLabel(tempoLabel_);
    v.setTxtMeter(txtMeter_);
    v.setNoteX(noteX_);
    v.setTxBeats(txBeats_);
}

void FrmSetupWindow::buildChrome()
{
    createContractPieces({QStringLiteral("Ibak1"), QStringLiteral("Ibak2"), QStringLiteral("Ibak5"), QStringLiteral("lblTitle"),
                          QStringLiteral("fpic"), QStringLiteral("imgTitleClose"), QStringLiteral("imgTitleRestore"),
                          QStringLiteral("Winedge"), QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3")});
    const int w = width(), h = height();
    Ibak1->setGeometry(0, 0, w, 22);
    Ibak2->setGeometry(w - 50, 0, 50, 22);
    fpic->setGeometry(5, 3, 16, 16);
    lblTitle->setGeometry(26, 3, 240, 16);
    lblTitle->setText(QStringLiteral("Melvora SETUP"));
    setWindowTitle(lblTitle->text());   // the name task lists show
    imgTitleClose->setGeometry(w - 22, 3, 16, 16);
    imgTitleClose->setToolTip(QStringLiteral("Exit"));
    imgTitleRestore->setGeometry(w - 40, 3, 16, 16);
    imgTitleRestore->hide();
    for (QLabel* l : {I1, I2, I3}) l->hide();
    // The pieces run clockwise from the top left corner: even numbers are corners, 1 is the top, 3
    // the right, 5 the bottom and 7 the left. At 440 x 330 the right edge is 330 - 26 = 304 high,
    // which fills the space between the 22-pixel title and the 4-pixel corner. Form_Resize reads
    // pieces 1, 3, 5 and 7 as its margins, so this numbering must hold.
    const QRect edges[8] = {{0, 0, 4, 22},        {4, 0, w - 8, 22},    {w - 4, 0, 4, 22}, {w - 4, 22, 4, h - 26},
                            {w - 4, h - 4, 4, 4}, {4, h - 4, w - 8, 4}, {0, h - 4, 4, 4},  {0, 22, 4, h - 26}};
    for (int i = 0; i < 8; ++i) {
        Winedge[i]->setGeometry(edges[i]);
        Winedge[i]->installEventFilter(this);
        Winedge[i]->lower();
    }
    // eventFilter hands the mouse events of these pieces on to HandleDialogChrome.
    for (QLabel* l : {Ibak1, Ibak2, lblTitle, fpic, imgTitleClose}) l->installEventFilter(this);
    // The panel tiles hold the skin's panel picture; the window paints the
    // body with it (see paintEvent) rather than showing the tiles themselves.
    for (QLabel* t : Ibak5) {
        t->setGeometry(0, 0, 1, 1);
        t->setAttribute(Qt::WA_DontShowOnScreen);
        t->lower();
    }

    Picture10 = new QWidget(this);
    Picture10->setObjectName(QStringLiteral("Picture10"));
    PB1 = new QWidget(Picture10);
    PB1->setObjectName(QStringLiteral("PB1"));
    // The strip behind the menu. A press on it drags the window, and a pointer moving over it,
    // between or beside the buttons, clears the highlights. Without mouse tracking, moves would
    // arrive only while a button is held.
    Image1 = new MouseLabel(PB1);
    Image1->onDown = [this](int, int, double, double) { DragForm(*this); };
    Image1->onMove = [this](int b, int s, double x, double y) { Image1_MouseMove(b, s, x, y); };
    Image1->setMouseTracking(true);
    // Index 0 stays null so that pages, buttons and captions share the numbers 1 to 5.
    const char* captions[6] = {nullptr, "Midi", "Timing", "Sound ", "Channels", "Polyphonics"};
    for (int i = 1; i <= 5; ++i) {
        mnuBtn[i] = new MouseLabel(PB1);
        mnuBtn[i]->setLook(MouseLabel::Look::MenuButton);
        // Buttons 80 wide on a step of 84 start at x 4, 88, 172, 256 and 340, with gaps of 4 where
        // Image1 shows through. The caption is created after its button and so lies in front of
        // it: the caption takes the mouse and carries the handlers, the button shows the state.
        mnuBtn[i]->setGeometry(4 + (i - 1) * 84, 1, 80, 18);
        auto* l = new MouseLabel(PB1);
        l->setText(QString::fromLatin1(captions[i]));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setGeometry(mnuBtn[i]->x(), mnuBtn[i]->y() + 2, 80, 16);
        l->setMouseTracking(true);
        l->onDown = [this, i](int b, int s, double x, double y) { Lmnu_MouseDown(i, b, s, x, y); };
        l->onMove = [this, i](int b, int s, double x, double y) { Lmnu_MouseMove(i, b, s, x, y); };
        l->onUp = [this, i](int b, int s, double x, double y) { Lmnu_MouseUp(i, b, s, x, y); };
        l->onClick = [this, i] { Lmnu_Click(i); };
        Lmnu[i] = l;
    }
    for (int i = 1; i <= 5; ++i) {
        Fr[i] = new QFrame(Picture10);
        Fr[i]->setObjectName(QStringLiteral("Fr%1").arg(i));
    }
    Fr[1]->setAccessibleName(QStringLiteral("Frame8"));
    Fr[2]->setAccessibleName(QStringLiteral("Timing"));
    Fr[3]->setAccessibleName(QStringLiteral("Sound Control"));
    Fr[4]->setAccessibleName(QStringLiteral("Frame8"));
    Fr[5]->setAccessibleName(QStringLiteral("Polyphonics"));
}

// A page heading: it shares the menu labels' handlers, but names no page.
static MouseLabel* heading(FrmSetupWindow* w, QWidget* parent, int index, const QString& text, int x, int y)
{
    auto* l = new MouseLabel(parent);
    l->setText(text);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->adjustSize();
    l->move(x, y);
    l->onClick = [w, index] { w->Lmnu_Click(index); };
    l->onDown = [w, index](int b, int s, double xx, double yy) { w->Lmnu_MouseDown(index, b, s, xx, yy); };
    l->onUp = [w, index](int b, int s, double xx, double yy) { w->Lmnu_MouseUp(index, b, s, xx, yy); };
    // The headings use the indices 0, 7, 8 and 9. Lmnu_MouseDown, Lmnu_MouseUp and Lmnu_Click
    // return at once for these, so an index from 1 to 5 here would overwrite a menu caption and
    // make the heading switch pages.
    w->Lmnu[index] = l;
    return l;
}

// A wd of 0 sizes the label to its text, and ht is then ignored.
static QLabel* label(QWidget* parent, const QString& text, int x, int y, int wd = 0, int ht = 18)
{
    auto* l = new QLabel(text, parent);
    if (wd > 0) l->setGeometry(x, y, wd, ht);
    else { l->adjustSize(); l->move(x, y); }
    return l;
}

// VScroll3 gets its starting value before its signal is connected, so building the page does not
// run the handler; the contents come later, from Form_Load. Afterwards the handlers run for
// changes made by code as well, since textChanged, valueChanged and toggled do not tell a user's
// change from a set value.
void FrmSetupWindow::buildMidiPage()
{
    QFrame* page = Fr[1];
    Frame3 = new QGroupBox(page);
    Frame3->setAccessibleName(QStringLiteral("Midi Device"));
    Frame3->setGeometry(8, 4, 416, 58);
    heading(this, Frame3, 8, QStringLiteral("Midi Device"), 8, 4);
    Combo2 = new QComboBox(Frame3);
    Combo2->setGeometry(8, 24, 400, 26);
    connect(Combo2, &QComboBox::currentIndexChanged, this, [this] { Combo2_Click(); });

    Frame1 = new QGroupBox(QStringLiteral("Score Length"), page);
    Frame1->setGeometry(8, 68, 206, 150);
    Label3 = label(Frame1, QStringLiteral("Total Notes "), 8, 26, 86);
    Text1 = new QLineEdit(Frame1);
    Text1->setGeometry(100, 24, 96, 22);
    Text1->setToolTip(QStringLiteral("Total notes currently available"));
    Label7[2] = label(Frame1, QStringLiteral("Add/Remove Notes"), 8, 54, 150);
    Label5[4] = label(Frame1, QStringLiteral("-"), 8, 78, 10);
    Image2 = new MouseLabel(Frame1);
    Image2->setLook(MouseLabel::Look::HSpinner);
    Image2->setGeometry(20, 76, 56, 22);
    Image2->onDown = [this](int b, int s, double x, double y) { Image2_MouseDown(b, s, x, y); };
    Image2->onMove = [this](int b, int s, double x, double y) { Image2_MouseMove(b, s, x, y); };
    Image2->onUp = [this](int b, int s, double x, double y) { Image2_MouseUp(b, s, x, y); };
    Label5[5] = label(Frame1, QStringLiteral("+"), 80, 78, 10);
    Text2 = new QLineEdit(Frame1);
    Text2->setGeometry(100, 76, 96, 22);
    Command4 = new QPushButton(QStringLiteral("-"), Frame1);
    Command4->setGeometry(100, 110, 45, 26);
    Command4->setToolTip(QStringLiteral("Subtract notes"));
    Command1 = new QPushButton(QStringLiteral("+"), Frame1);
    Command1->setGeometry(151, 110, 45, 26);
    Command1->setToolTip(QStringLiteral("Add new notes"));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });

    Frame5 = new QGroupBox(page);
    Frame5->setAccessibleName(QStringLiteral("Staff Configuration"));
    Frame5->setGeometry(220, 68, 204, 150);
    heading(this, Frame5, 9, QStringLiteral("Staff Configuration"), 8, 4);
    Label5[0] = label(Frame5, QStringLiteral("Staff Height"), 8, 32, 86);
    Text3 = new QLineEdit(Frame5);
    Text3->setGeometry(98, 30, 40, 22);
    Text3->setToolTip(QStringLiteral("Line spacing"));
    VScroll3 = new QScrollBar(Qt::Vertical, Frame5);
    VScroll3->setGeometry(140, 26, 16, 30);
    VScroll3->setRange(2, 16);
    VScroll3->setValue(8);
    VScroll3->installEventFilter(this);
    Image3 = new MouseLabel(Frame5);
    Image3->setLook(MouseLabel::Look::Spinner);
    Image3->setGeometry(160, 26, 22, 30);
    Image3->onMove = [this](int b, int s, double x, double y) { Image3_MouseMove(b, s, x, y); };
    ChTreble = new QCheckBox(Frame5);
    ChTreble->setGeometry(8, 64, 20, 20);
    ChTreble->setToolTip(QStringLiteral("Show Treble Staff"));
    Label5[1] = label(Frame5, QStringLiteral("Treble"), 30, 65, 120);
    ChBass = new QCheckBox(Frame5);
    ChBass->setGeometry(8, 88, 20, 20);
    ChBass->setToolTip(QStringLiteral("Show Bass Staff"));
    Label5[2] = label(Frame5, QStringLiteral("Bass"), 30, 89, 120);
    Check1 = new QCheckBox(Frame5);
    Check1->setGeometry(8, 112, 20, 20);
    Check1->setToolTip(QStringLiteral("Show Sharp # Notes Guide"));
    Label5[3] = label(Frame5, QStringLiteral("Show # Guides"), 30, 113, 120);
    connect(Text3, &QLineEdit::textChanged, this, [this] { Text3_Change(); });
    connect(VScroll3, &QScrollBar::valueChanged, this, [this] { VScroll3_Change(); });
    connect(ChTreble, &QCheckBox::toggled, this, [this] { ChTreble_Click(); });
    connect(ChBass, &QCheckBox::toggled, this, [this] { ChBass_Click(); });
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
}

namespace {

// The tempo box's range, 1..500. What lies outside is never applied: when
// the box is left, a number beyond the range becomes its bound (shown in the
// box) and an empty box goes back to the tempo in use.
class TempoValidator : public QIntValidator {
public:
    TempoValidator(std::function<QString()> current, QObject* parent)
        : QIntValidator(SlowestPlayableTempo, HighestSliderTempo, parent), current_(std::move(current))
    {
    }
    void fixup(QString& input) const override
    {
        // QLineEdit calls fixup when Enter is pressed or the focus goes while the text is not
        // acceptable, and then checks the result again. current_ is asked at that moment, so text
        // that gives no int is replaced by the tempo in use then, not by the one known when the
        // validator was made.
        bool ok = false;
        const int v = input.trimmed().toInt(&ok);
        input = ok ? QString::number(std::clamp(v, bottom(), top())) : current_();
    }

private:
    std::function<QString()> current_;
};

} // namespace

void FrmSetupWindow::buildTimingPage()
{
    QFrame* page = Fr[2];
    heading(this, page, 0, QStringLiteral("Timing"), 10, 6);
    Label1[5] = label(page, QStringLiteral("Tempo"), 16, 34, 50);
    // A text box like the time signature's: a click gives it the focus and
    // a typed tempo (2..500, the slowest that plays and the slider's
    // fastest) takes effect on Enter or when the box is left
    // (a click elsewhere in the window or on another window, or Play), never
    // digit by digit ("600" must not play at 60 on the way).
    TempoLabelCtl = new QLineEdit(tempoLabel_, page);
    TempoLabelCtl->setObjectName(QStringLiteral("TempoLabel"));
    TempoLabelCtl->setGeometry(70, 30, 54, 24);
    TempoLabelCtl->setAlignment(Qt::AlignCenter);
    TempoLabelCtl->setToolTip(QStringLiteral("Tempo (playing speed)"));
    TempoLabelCtl->setValidator(new TempoValidator([this] { return TempoLabel(); }, TempoLabelCtl));
    // Enter and the loss of focus both lead here. The comparison keeps a box that is left
    // unchanged from setting the tempo a second time.
    connect(TempoLabelCtl, &QLineEdit::editingFinished, this, [this] {
        if (TempoLabelCtl->text() != TempoLabel()) setTempoLabel(TempoLabelCtl->text());
    });
    LblTempo = new MouseLabel(page);
    LblTempo->setLook(MouseLabel::Look::HTrack);
    LblTempo->setGeometry(16, 64, 270, 24);
    LblTempoPtr = new MouseLabel(page);
    LblTempoPtr->setLook(MouseLabel::Look::HPointer);
    // The pointer lies on top of the track. Letting the mouse through means that a press on the
    // pointer reaches the track, which carries the handlers.
    LblTempoPtr->setAttribute(Qt::WA_TransparentForMouseEvents);
    LblTempoPtr->setGeometry(16, 64, 12, 24);
    LblTempo->onDown = [this](int b, int s, double x, double y) { LblTempo_MouseDown(b, s, x, y); };
    LblTempo->onMove = [this](int b, int s, double x, double y) { LblTempo_MouseMove(b, s, x, y); };
    LblTempo->onUp = [this](int b, int s, double x, double y) { LblTempo_MouseUp(b, s, x, y); };
    placeTempoPointer();
    Label1[6] = label(page, QStringLiteral("< Slow  |  Fast >"), 16, 90, 270);
    Label1[6]->setAlignment(Qt::AlignHCenter);

    Label4[3] = label(page, QStringLiteral("Time Sig"), 16, 124, 80);
    QFont b = Label4[3]->font();
    b.setBold(true);
    Label4[3]->setFont(b);
    TxtMeterCtl = new QLineEdit(txtMeter_, page);
    TxtMeterCtl->setGeometry(16, 150, 36, 24);
    TxtMeterCtl->setValidator(new QIntValidator(1, 99, TxtMeterCtl));
    VScroll1 = new QScrollBar(Qt::Vertical, page);
    VScroll1->setGeometry(54, 146, 16, 32);
    VScroll1->setRange(1, 10);
    VScroll1->setValue(4);
    Image4 = new MouseLabel(page);
    Image4->setLook(MouseLabel::Look::Spinner);
    Image4->setGeometry(72, 146, 20, 32);
    Image4->onMove = [this](int bt, int s, double x, double y) { Image4_MouseMove(bt, s, x, y); };
    Label4[0] = label(page, QStringLiteral("Beats"), 98, 146, 60, 16);
    Label4[1] = label(page, QStringLiteral("per Bar"), 98, 162, 60, 16);
    NoteXCtl = new QLineEdit(noteX_, page);
    NoteXCtl->setGeometry(16, 196, 36, 24);
    NoteXCtl->setValidator(new QIntValidator(1, 99, NoteXCtl));
    VScroll2 = new QScrollBar(Qt::Vertical, page);
    VScroll2->setGeometry(54, 192, 16, 32);
    VScroll2->setRange(1, 7);
    VScroll2->setValue(4);
    Image5 = new MouseLabel(page);
    Image5->setLook(MouseLabel::Look::Spinner);
    Image5->setGeometry(72, 192, 20, 32);
    Image5->onMove = [this](int bt, int s, double x, double y) { Image5_MouseMove(bt, s, x, y); };
    Label4[2] = label(page, QStringLiteral("Note"), 98, 200, 60, 16);
    // textEdited is emitted for the user's typing and not for setText, so a text written by code
    // does not come back through here. hasAcceptableInput holds back what the validator does not
    // accept, such as the empty box while a number is being replaced.
    connect(TxtMeterCtl, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (TxtMeterCtl->hasAcceptableInput()) setTxtMeter(t);
    });
    connect(NoteXCtl, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (NoteXCtl->hasAcceptableInput()) setNoteX(t);
    });
    // Connected after setValue(4) above, so that call does not disturb the time signature taken
    // over from the song. The bars start to act on it when Form_Load moves them.
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Change(); });
    connect(VScroll2, &QScrollBar::valueChanged, this, [this] { VScroll2_Change(); });

    LblBeats = new MouseLabel(page);
    LblBeats->setLook(MouseLabel::Look::VTrack);
    LblBeats->setGeometry(330, 20, 24, 230);
    LblBeatsPtr = new MouseLabel(page);
    LblBeatsPtr->setLook(MouseLabel::Look::VPointer);
    LblBeatsPtr->setAttribute(Qt::WA_TransparentForMouseEvents);
    LblBeatsPtr->setGeometry(330, 20, 24, 12);
    LblBeats->onDown = [this](int bt, int s, double x, double y) { LblBeats_MouseDown(bt, s, x, y); };
    LblBeats->onMove = [this](int bt, int s, double x, double y) { LblBeats_MouseMove(bt, s, x, y); };
    LblBeats->onUp = [this](int bt, int s, double x, double y) { LblBeats_MouseUp(bt, s, x, y); };
    TxBeatsCtl = new QLabel(txBeats_, page);
    TxBeatsCtl->setGeometry(364, 118, 44, 24);
    TxBeatsCtl->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    TxBeatsCtl->setAlignment(Qt::AlignCenter);
    TxBeatsCtl->setStyleSheet(QStringLiteral("QLabel{background:white;color:black;}"));
    Label4[4] = label(page, QStringLiteral("Notes"), 364, 144, 50);
}

void FrmSetupWindow::buildSoundPage()
{
    QFrame* page = Fr[3];
    heading(this, page, 7, QStringLiteral("Sound "), 10, 6);
    // A row ties an effect to the addresses of the members it fills, so one loop can build four
    // like columns. caption is the index in Label6 and differs from the column: Reverb stands
    // third with 3, Chorus fourth with 2.
    struct E { MouseLabel** track; MouseLabel** ptr; QLabel** value; int caption; const char* text; Effect e; };
    const E effects[4] = {{&LblMod, &lblModPtr, &LMod, 0, " Modulation", Mod},
                          {&LblPan, &LblPanPtr, &LPan, 1, "Pan", Pan},
                          {&LblReverb, &LblReverbPtr, &LReverb, 3, "Reverb", Reverb},
                          {&LblChorus, &LblChorusPtr, &LChorus, 2, "Chorus", Chorus}};
    for (int i = 0; i < 4; ++i) {
        // The columns start at x 40, 132, 224 and 316. The value (52 wide from x - 14) and the
        // caption (72 wide from x - 24) both centre on x + 12, the middle of the 24-pixel track.
        const int x = 40 + i * 92;
        auto* v = new QLabel(QStringLiteral("0"), page);
        v->setGeometry(x - 14, 28, 52, 18);
        v->setAlignment(Qt::AlignCenter);
        *effects[i].value = v;
        auto* t = new MouseLabel(page);
        t->setLook(MouseLabel::Look::VTrack);
        t->setGeometry(x, 48, 24, 140);
        *effects[i].track = t;
        auto* p = new MouseLabel(page);
        p->setLook(MouseLabel::Look::VPointer);
        p->setAttribute(Qt::WA_TransparentForMouseEvents);
        p->setGeometry(x, 48, 24, 12);
        *effects[i].ptr = p;
        Label6[effects[i].caption] = label(page, QString::fromLatin1(effects[i].text), x - 24, 192, 72);
        Label6[effects[i].caption]->setAlignment(Qt::AlignHCenter);
        // Copied so that the lambdas hold a value: effects is a local array and is gone by the
        // time a mouse event arrives.
        const Effect e = effects[i].e;
        t->onDown = [this, e](int b, int s, double xx, double yy) { Effect_MouseDown(e, b, s, xx, yy); };
        t->onMove = [this, e](int b, int s, double xx, double yy) { Effect_MouseMove(e, b, s, xx, yy); };
        t->onUp = [this, e](int b, int s, double xx, double yy) { Effect_MouseUp(e, b, s, xx, yy); };
    }
    // Pan starts in the middle, at 48 + 140 / 2 - 12 / 2 = 112, while the other three pointers
    // start at the top of their tracks, at 48.
    LblPanPtr->move(LblPan->x(), LblPan->y() + LblPan->height() / 2 - LblPanPtr->height() / 2);
    Label15 = label(page, QStringLiteral("Volume"), 40, 220, 200);
    lblVolume = new MouseLabel(page);
    lblVolume->setLook(MouseLabel::Look::HTrack);
    lblVolume->setGeometry(40, 238, 300, 22);
    lblVolumePtr = new MouseLabel(page);
    lblVolumePtr->setLook(MouseLabel::Look::VolumePointer);
    lblVolumePtr->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The right end of the track, 40 + 300 - 12 = 328, to go with the 127 shown beside it.
    lblVolumePtr->setGeometry(40 + 300 - 12, 238, 12, 22);
    lblVolume->onDown = [this](int b, int s, double x, double y) { lblVolume_MouseDown(b, s, x, y); };
    lblVolume->onMove = [this](int b, int s, double x, double y) { lblVolume_MouseMove(b, s, x, y); };
    lblVolume->onUp = [this](int b, int s, double x, double y) { lblVolume_MouseUp(b, s, x, y); };
    Label2 = label(page, QStringLiteral("127"), 350, 240, 40);
}

void FrmSetupWindow::buildChannelsPage()
{
    QFrame* page = Fr[4];
    Frame9 = new QGroupBox(QStringLiteral("Instruments"), page);
    Frame9->setGeometry(8, 4, 416, 78);
    Label7[0] = label(Frame9, QStringLiteral("Melody"), 8, 24, 70);
    LblInst1 = new MouseLabel(Frame9);
    LblInst1->setGeometry(84, 22, 276, 22);
    Command2 = new QPushButton(QStringLiteral("..."), Frame9);
    Command2->setGeometry(366, 21, 40, 24);
    Label7[1] = label(Frame9, QStringLiteral("Percussion"), 8, 50, 70);
    LblInst2 = new MouseLabel(Frame9);
    LblInst2->setGeometry(84, 48, 276, 22);
    Command3 = new QPushButton(QStringLiteral("..."), Frame9);
    Command3->setGeometry(366, 47, 40, 24);
    for (MouseLabel* l : {LblInst1, LblInst2}) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setStyleSheet(QStringLiteral("QLabel{background:white;color:black;padding-left:3px;}"));
    }
    LblInst1->installEventFilter(this);
    LblInst2->installEventFilter(this);
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });

    Frame2[0] = new QGroupBox(QStringLiteral("Channels: Melody Group"), page);
    Frame2[0]->setGeometry(8, 84, 416, 90);
    Lblu[6] = label(Frame2[0], QStringLiteral("Melody Channels"), 8, 20, 200);
    Frame2[1] = new QGroupBox(QStringLiteral("Channels: Percussion Group"), page);
    Frame2[1]->setGeometry(8, 178, 416, 90);
    Lblu[0] = label(Frame2[1], QStringLiteral("Percussion Channels"), 8, 20, 200);
    for (int i = 0; i <= 12; ++i) {
        const bool melody = i < FirstPercussionChannel;
        QGroupBox* group = melody ? Frame2[0] : Frame2[1];
        // Melody channels take slot i. In the percussion group 8 goes to slot 0, and 10, 11 and 12
        // go to slots 1, 2 and 3, with the captions 1 to 4. The slot gives the position: slot 3
        // sits at x 8 + 3 * 50 = 158.
        const int slot = melody ? i : (i == 8 ? 0 : i - 9);
        const int caption = melody ? i + 1 : slot + 1;
        auto* s = new QRadioButton(QString::number(caption), group);
        // Qt lets radio buttons of one parent exclude each other. With that switched off, checking
        // one does not clear the rest; the code that selects a channel has to do it.
        s->setAutoExclusive(false);
        s->setStyleSheet(colourSheet("QRadioButton", channelColours[i]));
        s->setGeometry(8 + slot * 50, 38, 46, 22);
        s->setMouseTracking(true);
        // The filter takes mouse presses away from the button, so a click goes to
        // TrackSel_MouseDown and does not toggle the button by itself.
        s->installEventFilter(this);
        TrackSel[i] = s;
        auto* h = new QCheckBox(group);
        h->setGeometry(8 + slot * 50 + 12, 63, 20, 20);
        h->setToolTip(QStringLiteral("Hide this channel"));
        TrackHide[i] = h;
        // Index 9 works out to slot 0, as 8 does, and would cover that channel's controls. It is
        // still created, so TrackSel and TrackHide hold a widget at each index from 0 to 12.
        if (i == 9) {
            // Kept outside the group's visible area.
            s->move(-200, 40);
            h->move(-200, 66);
        }
        // Acts on switching on alone, so clearing a selector while another is chosen does not
        // select anything.
        connect(s, &QRadioButton::toggled, this, [this, i](bool on) { if (on) TrackSel_Click(i); });
        connect(h, &QCheckBox::toggled, this, [this, i] { TrackHide_Click(i); });
    }
}

void FrmSetupWindow::buildPolyPage()
{
    QFrame* page = Fr[5];
    Label1[8] = label(page, QStringLiteral("Select Polyphonics Channels"), 10, 8, 300);
    Label1[2] = label(page, QStringLiteral("Select Strumming  Channels"), 10, 68, 300);
    Label1[3] = label(page, QStringLiteral("Chord Selector"), 10, 128, 300);
    for (int idx : {8, 2, 3}) {
        QFont f = Label1[idx]->font();
        f.setBold(true);
        Label1[idx]->setFont(f);
    }
    for (int i = 0; i < 8; ++i) {
        // On a step of 52 the eighth box starts at 10 + 7 * 52 = 374 and ends at 420, level with
        // the right end of the chord list below.
        Ch[i] = new QCheckBox(QString::number(i + 1), page);
        Ch[i]->setGeometry(10 + i * 52, 30, 46, 24);
        Ch[i]->setStyleSheet(colourSheet("QCheckBox", channelColours[i]));
        Chkstrum[i] = new QCheckBox(QString::number(i + 1), page);
        Chkstrum[i]->setGeometry(10 + i * 52, 90, 46, 24);
        Chkstrum[i]->setStyleSheet(colourSheet("QCheckBox", channelColours[i]));
        connect(Ch[i], &QCheckBox::toggled, this, [this, i] { Ch_Click(i); });
    }
    Combo3 = new QComboBox(page);
    Combo3->setGeometry(10, 150, 410, 26);
    // The list is still empty here; Form_Load fills it through fillChordList.
    connect(Combo3, &QComboBox::currentIndexChanged, this, [this] { Combo3_Click(); });
}

// ------------------------------------------------------------- life cycle

void FrmSetupWindow::Form_Load()
{
    // loading_ is up while the stored settings go into the controls, whose change handlers run as
    // a result, and comes down before the device list is filled. Moving a step across that border
    // changes the state its handlers see.
    loading_ = true;
    SetupOpen = true;
    Text1->setText(QString::number(NumNotes));
    // Three cases: a stored number is taken, an absent key gives 8, and a key whose text is no
    // number leaves LineHeight as it was. settingNumber gives nullopt for the last two, hence the
    // second look with contains(). ShowSharpGuides below follows the same pattern.
    if (const auto v = settingNumber(keys::LineHeight)) LineHeight = static_cast<int16_t>(*v);
    else if (!settings().contains(SettingsSection, keys::LineHeight)) LineHeight = 8;
    Text3->setText(QString::number(LineHeight));
    // The bar would clamp a height outside 2 to 16 and report the clamped number through its
    // signal; the test leaves the bar where it is instead.
    if (LineHeight >= VScroll3->minimum() && LineHeight <= VScroll3->maximum()) VScroll3->setValue(LineHeight);
    scrollFromSetting(VScroll2, keys::TypeOfNote, 4);
    scrollFromSetting(VScroll1, keys::BeatsPerMeasure, 4);
    // The stored notes per measure comes after the time signature, whose
    // handlers derive one of their own: a 12 the user chose for 6/8 stays 12.
    // A stored value below 1 leaves the one the time signature gives.
    if (const auto v = settingNumber(keys::NotesPerMeasure); v && *v >= 1) NotesPerMeasure = *v;
    else if (!settings().contains(SettingsSection, keys::NotesPerMeasure)) NotesPerMeasure = 16;
    else NotesPerMeasure = std::max(1, toInt32(Val(TxBeats())).value_or(16));
    // The three branches above give 1 or more. A stored 0 takes the last one: with 12 in the
    // TxBeats box the result is 12.
    setTxBeats(QString::number(NotesPerMeasure));
    auto boolSetting = [](const QString& key, QCheckBox* box) {
        const auto v = settingNumber(key);
        // A stored number decides (0 clears the box), an absent key ticks it, and text that is no
        // number leaves it alone. toggled is emitted on a change only, so the handler does not run
        // when the box already matches.
        if (v) box->setChecked(*v != 0);
        else if (!settings().contains(SettingsSection, key)) box->setChecked(true);
    };
    boolSetting(keys::ShowTrebleStaff, ChTreble);
    boolSetting(keys::ShowBassStaff, ChBass);
    if (const auto v = settingNumber(keys::ShowSharpGuides)) ShowSharpGuides = static_cast<int16_t>(*v != 0 ? 1 : 0);
    else if (!settings().contains(SettingsSection, keys::ShowSharpGuides)) ShowSharpGuides = 1;
    Check1->setChecked(ShowSharpGuides != 0);
    // The default place is centred across the primary screen, 400 twips above its bottom. Without
    // a screen 1280 x 1024 is assumed, which gives x = 640 - 220 = 420.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1280, 1024);
    RestorePlacement(*this, SetupLeftKey, SetupTopKey,
                     QPoint(screen.width() / 2 - width() / 2, screen.height() - height() - twipsToPixels(400)));
    loading_ = false;
    fillDeviceList();
    ChordInterval1 = 3;
    ChordInterval2 = 7;
    ChordInterval3 = 12;
    fillChordList();
    // Calls the handler of a left click, so channel 0 is selected by the same path as with the
    // mouse.
    TrackSel_MouseDown(0, MouseButton::Left, ShiftKey::None, 0, 0);
    // The tempo and its box start at 100 on each load, whatever text the constructor took over.
    Tempo = 100;
    setTempoLabel(QStringLiteral("100"));
    setLblInst1(FrmInst().programName(Instrument1));
    setLblInst2(FrmInst().percussionName(Instrument2));
    ChannelActive[0] = vbTrue;
    ChannelEditable[0] = vbTrue;
    CopyOnlyOneTrack = false;
    ResetChannels();
    FormActiveFlag = true;
    ApplySkin(*this, false);
}

// Runs on each activation of the window. A stored id goes before deviceId_, which counts only when
// the stored text is no number; an absent key means device 0. Row 0 is the mapper, so ids are
// checked against count() - 1 and the row is id + 1: with three rows, id 1 selects row 2.
void FrmSetupWindow::Form_Activate()
{
    // Only an id of a listed device is taken; any other stored value selects nothing.
    std::optional<int> id = deviceId_;
    if (const auto v = settingNumber(keys::Devices)) id = DeviceIdInRange(*v, Combo2->count() - 1);
    else if (!settings().contains(SettingsSection, keys::Devices)) id = 0;
    // deviceId_ and the default 0 have not been checked up to here. With just the mapper in the
    // list, even 0 names no listed device.
    if (id) id = DeviceIdInRange(*id, Combo2->count() - 1);
    if (id) {
        deviceId_ = *id;
        Combo2->setCurrentIndex(*id + 1);
    }
    UpdateEffectSliders();
    FormActiveFlag = true;
    ApplySkin(*this, false);
    // Form_Resize takes its margins from the edge pieces, so it follows ApplySkin and works with
    // the sizes they have by then.
    Form_Resize();
    // Called for its effect of putting the captions back and clearing the highlights; it does not
    // look at its arguments.
    Image1_MouseMove(MouseButton::None, ShiftKey::None, 1, 1);
}

void FrmSetupWindow::Form_Deactivate()
{
    UpdateEffectSliders();
    FormActiveFlag = false;
    // A fixed-size dialog: Sizable only shows resize grips, which it has none of.
    ApplySkin(*this, false);
}

void FrmSetupWindow::Form_Resize()
{
    // With the sizes from buildChrome the margins are 4, 22, 4 and 4. That makes Picture10 432 x
    // 304 and a page 432 x 284, below the 20-pixel menu strip. A missing edge piece counts as 0.
    const int left = Winedge[7] ? Winedge[7]->width() : 0;
    const int top = Winedge[1] ? Winedge[1]->height() : 0;
    const int right = Winedge[3] ? Winedge[3]->width() : 0;
    const int bottom = Winedge[5] ? Winedge[5]->height() : 0;
    Picture10->setGeometry(left, top, width() - left - right, height() - top - bottom);
    ArrangeFixedTitleBar(*this);
    PB1->setGeometry(0, 0, Picture10->width(), 20);
    Image1->setGeometry(0, 0, PB1->width(), 20);
    // Lowered so that the buttons and captions on the same strip stay in front of it and get the
    // mouse.
    Image1->lower();
    for (int i = 1; i <= 5; ++i) Fr[i]->setGeometry(0, 20, Picture10->width(), Picture10->height() - 20);
    for (int i = 1; i <= 5; ++i) Fr[i]->setVisible(i == frontPage_);
    // frontPage_ is used as an index without a check and must stay within 1 to 5; Lmnu_Click
    // refuses other numbers before it stores one.
    Fr[frontPage_]->raise();
    for (QLabel* t : Ibak5) t->move(0, t->y());
}

// Reads its values from the controls, so it has to run while they exist; unloadFrmsetup calls it
// before the delete. Closing the window by its title bar does not come through here.
void FrmSetupWindow::Form_Unload()
{
    SetupOpen = false;
    SavePlacement(*this, SetupLeftKey, SetupTopKey);
    // The reverse of Form_Activate: row 2 is stored as id 1, and the mapper in row 0 as -1.
    SaveSetting(keys::Devices, QString::number(Combo2->currentIndex() - 1));
    SaveSetting(SetupShownKey, boolText(isVisible()));
    SaveSetting(keys::BeatsPerMeasure, QString::number(VScroll1->value()));
    SaveSetting(keys::TypeOfNote, QString::number(VScroll2->value()));
    // The text in the box decides. If toInt32 cannot convert it, the value already in use is
    // stored instead.
    NotesPerMeasure = toInt32(Val(TxBeats())).value_or(NotesPerMeasure);
    SaveSetting(keys::NotesPerMeasure, QString::number(NotesPerMeasure));
    SaveSetting(keys::ShowTrebleStaff, QString::number(ChTreble->isChecked() ? 1 : 0));
    SaveSetting(keys::ShowBassStaff, QString::number(ChBass->isChecked() ? 1 : 0));
}

// Hides the window without destroying it, so the controls keep their contents and frmsetup() still
// returns the same window. Nothing is saved at this point.
void FrmSetupWindow::imgTitleClose_Click()
{
    SetupOpen = false;
    hide();
}

void FrmSetupWindow::Lmnu_Click(int Index)
{
    // The page headings (0, 7, 8, 9) share these handlers but name no page.
    if (Index < SetupPage::Midi || Index > SetupPage::Polyphonics) return;
    // Remembered because Form_Resize, which runs again on activation, shows the page by this
    // number.
    frontPage_ = Index;
    for (int i = 1; i <= 5; ++i) Fr[i]->setVisible(i == Index);
    Fr[Index]->raise();
}

void FrmSetupWindow::Lmnu_MouseDown(int Index, int, int, double, double)
{
    if (Index < 1 || Index > 5) return;
    MouseLabel* l = Lmnu[Index];
    // x is shifted by 1 here and taken back by 1 in Lmnu_MouseUp, so the two calls have to come in
    // pairs; y is set outright.
    l->move(l->x() + 1, 4);
    mnuBtn[Index]->setButtonState(MouseLabel::ButtonState::Down);
}

// Raises the button under the pointer while no mouse button is held, and resets its direct
// neighbours, from which a pointer moving along the row has come. The two bounds tests keep the
// indices 0 and 6 out of mnuBtn.
void FrmSetupWindow::Lmnu_MouseMove(int Index, int Button, int, double, double)
{
    if (Index < 1 || Index > 5 || Button != MouseButton::None) return;
    mnuBtn[Index]->setButtonState(MouseLabel::ButtonState::Up);
    if (Index - 1 >= 1) mnuBtn[Index - 1]->setButtonState(MouseLabel::ButtonState::Normal);
    if (Index + 1 <= 5) mnuBtn[Index + 1]->setButtonState(MouseLabel::ButtonState::Normal);
}

void FrmSetupWindow::Lmnu_MouseUp(int Index, int, int, double, double)
{
    if (Index < 1 || Index > 5) return;
    MouseLabel* l = Lmnu[Index];
    l->move(l->x() - 1, 3);
}

void FrmSetupWindow::Image1_MouseMove(int, int, double, double)
{
    for (int i = 1; i <= 5; ++i) {
        // The place is worked out from the button and not from where the caption stands, so a
        // shift left over from a press cannot add up.
        Lmnu[i]->move(mnuBtn[i]->x(), mnuBtn[i]->y() + 1);
        mnuBtn[i]->setButtonState(MouseLabel::ButtonState::Normal);
    }
}

bool FrmSetupWindow::event(QEvent* e)
{
    // Activation and deactivation come as events of the window. These branches run first, and the
    // event then goes on to SkinnedWindow in each case. Qt passes a press that a child ignores up
    // to its parent, so childAt is needed to tell such a press from one on the bare background.
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    else if (e->type() == QEvent::WindowDeactivate) Form_Deactivate();
    else if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
             !childAt(static_cast<QMouseEvent*>(e)->position().toPoint()))
        DragForm(*this);   // the window's own background; presses that a control let pass do not move it
    return SkinnedWindow::event(e);
}

void FrmSetupWindow::closeEvent(QCloseEvent* e)
{
    // Closing only hides the window.
    e->ignore();
    // Takes the same way as the close picture in the title bar, so SetupOpen is cleared here too.
    imgTitleClose_Click();
}

bool FrmSetupWindow::eventFilter(QObject* o, QEvent* e)
{
    const auto type = e->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ||
        type == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(e);
        for (int i = 0; i <= 12; ++i) {
            if (o != TrackSel[i]) continue;
            // A press is described by button(), the one that changed. In a move that is NoButton,
            // so the held buttons are taken from buttons().
            if (type == QEvent::MouseButtonPress)
                TrackSel_MouseDown(i, vbButton(me->button()), vbShift(me->modifiers()), me->position().x(), me->position().y());
            else if (type == QEvent::MouseMove)
                TrackSel_MouseMove(i, vbButton(me->buttons()), vbShift(me->modifiers()), me->position().x(), me->position().y());
            // Presses, releases and double-clicks end here, which leaves the selection to
            // TrackSel_MouseDown; moves still reach the button.
            return type != QEvent::MouseMove;
        }
        if (type == QEvent::MouseButtonDblClick && o == LblInst1) { LblInst1_DblClick(); return true; }
        if (type == QEvent::MouseButtonDblClick && o == LblInst2) { LblInst2_DblClick(); return true; }
        if (HandleDialogChrome(*this, o, e, [this] { imgTitleClose_Click(); }, {Ibak1, lblTitle, fpic})) return true;
    }
    // Notes the loss of focus without consuming it: the event goes on to the base class, so the
    // bar still handles it.
    if (type == QEvent::FocusOut && o == VScroll3) VScroll3_LostFocus();
    return SkinnedWindow::eventFilter(o, e);
}

void FrmSetupWindow::paintEvent(QPaintEvent*)
{
    // Our own panel; a skin's tiles and frame pieces lie over it.
    QPainter p(this);
    PaintDialogPanel(p, rect());
    if (!Ibak5.empty() && !Ibak5[0]->pixmap().isNull() && Picture10) {
        // The skin's panel tile, its inside stretched over the body (its
        // bevelled rim, repeated, would rule the body into a grid) and
        // lightened so the controls stay readable.
        const QPixmap tile = Ibak5[0]->pixmap();
        // Takes 2 pixels off each side. A tile of 4 x 4 or less has nothing left inside, and the
        // whole tile is used then.
        const QRect inside = tile.rect().adjusted(2, 2, -2, -2);
        p.drawPixmap(Picture10->geometry(), tile, inside.isValid() ? inside : tile.rect());
        // White at alpha 150 of 255 lifts a black pixel to 150 and leaves a white one at 255.
        p.fillRect(Picture10->geometry(), QColor(255, 255, 255, 150));
    }
    p.fillRect(QRect(0, 0, width(), 22), QColor(0x3A, 0x5A, 0x8C));
    p.setPen(QColor(0x50, 0x58, 0x68));
    // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
    // height, hence the -1: 439 x 329 ends on the last pixel of a 440 x 330 window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The table holds no alpha, so 0xFF is put in the top byte to make the colour opaque. Outside 0 to
// 12 the answer is opaque black and the table is not read.
QRgb TrackSelBackColor(int c)
{
    return (c >= 0 && c <= 12) ? QRgb(0xFF000000u | channelColours[c]) : QRgb(0xFF000000u);
}

FrmSetupWindow& frmsetup()
{
    // p refers to the slot itself, so it is filled once the constructor has stored the new window
    // there. Since a call builds the window if need be, code that just wants to know whether one
    // exists should ask isFrmsetupLoaded.
    auto& p = setupSlot();
    if (!p) new FrmSetupWindow();   // the constructor registers itself
    return *p;
}

bool isFrmsetupLoaded()
{
    return !setupSlot().isNull();
}

// The settings are saved first, while the controls are alive. The slot is cleared before the
// delete, so isFrmsetupLoaded already answers false to code that runs during destruction; the raw
// pointer p keeps the window reachable for the delete. The window goes at once and not through the
// event loop, so its own handlers must not call this.
void unloadFrmsetup()
{
    FrmSetupWindow* p = setupSlot();
    if (!p) return;
    p->Form_Unload();
    setupSlot() = nullptr;
    delete p;
}

} // namespace melvora
