#include "tutorial/wizard.h"

#include "composer/composerwindow.h"
#include "framework/framework.h"
#include "framework/modwindow.h"
#include "framework/placement.h"
#include "platform/basic.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "song/demomedia.h"
#include "song/fileutil.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/tutorialops.h"
#include "tutorial/lessonplacement.h"
#include "tutorial/lessonstep.h"
#include "tutorial/lessontabs.h"

#include <QCloseEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <span>
#include <tuple>

namespace melvora {

namespace {

QPointer<WizardWindow>& wizSlot()
{
    static QPointer<WizardWindow> w;
    return w;
}

QRect tw(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

// The window's colours (0xRRGGBB).
const QColor BoxColour(0xDA, 0xEB, 0xCB);         // &H00CBEBDA
const QColor StepHighlight(0xFF, 0xC0, 0xC0);     // &H00C0C0FF
const QColor TitleColour(0x00, 0x00, 0xC0);       // &H00C00000
const QColor CheckBack(0x00, 0x80, 0xC0);         // &H00C08000

// Our own art: a soft blue-green backdrop with a faint staff and notes.
QPixmap backgroundArt(QSize size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(28, 84, 120));
    g.setColorAt(1, QColor(18, 120, 112));
    p.fillRect(pm.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    for (int i = 0; i < 5; ++i) p.drawLine(40, 14 + 5 * i, size.width() - 40, 14 + 5 * i);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    for (int i = 0; i < 6; ++i) {
        const double x = 60 + i * 38.0;
        const double y = 24 - (i % 3) * 5.0;
        p.drawEllipse(QRectF(x, y, 7, 5));
        p.fillRect(QRectF(x + 6, y - 14, 1.2, 16), QColor(255, 255, 255, 60));
    }
    return pm;
}

// A lesson icon: a rounded plate with a note, tinted per lesson.
QPixmap iconArt(int size, const QColor& tint)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint.darker(160), 1));
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), size / 5.0, size / 5.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    const double s = size / 32.0;
    p.drawEllipse(QRectF(9 * s, 19 * s, 8 * s, 6 * s));
    p.fillRect(QRectF(15.5 * s, 7 * s, 1.8 * s, 15 * s), QColor(255, 255, 255, 230));
    QPainterPath flag;
    flag.moveTo(17.3 * s, 7 * s);
    flag.cubicTo(22 * s, 10 * s, 25 * s, 13 * s, 22 * s, 18 * s);
    flag.cubicTo(23 * s, 14 * s, 20 * s, 12 * s, 17.3 * s, 11.5 * s);
    p.drawPath(flag);
    return pm;
}

QPixmap closeArt(QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 20, 20), 1));
    p.setBrush(QColor(214, 64, 52));
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
    p.setPen(QPen(Qt::white, 1.6));
    const double m = size.width() * 0.3;
    p.drawLine(QPointF(m, m), QPointF(size.width() - m, size.height() - m));
    p.drawLine(QPointF(size.width() - m, m), QPointF(m, size.height() - m));
    return pm;
}

QPixmap plateArt(QSize size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 4, 4);
    return pm;
}

const QStringList& tabCaptions()
{
    static const QStringList c = {QStringLiteral("Composition"),    QStringLiteral("Polyphonics"),
                                  QStringLiteral("Percussion  "),   QStringLiteral("Editing     "),
                                  QStringLiteral("Recording     "), QStringLiteral("Midi       "),
                                  QStringLiteral("Setup    "),      QStringLiteral("Dudor Aduvo")};
    return c;
}

const QString StepTip = QStringLiteral("Click to perform this step");

// Arial 9 pt; where Arial falls back to a wider face, a narrower cut of it,
// so that the longest captions stay within their labels.
QFont stepFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(9);
    if (!QFontInfo(f).family().contains(QLatin1String("Arial"), Qt::CaseInsensitive) &&
        !QFontInfo(f).family().contains(QLatin1String("Liberation"), Qt::CaseInsensitive))
        f.setStretch(QFont::SemiCondensed);
    return f;
}
const QString HintText = QStringLiteral("*Click on each step to perform the function");

QFont hintFont(QFont f)
{
    f.setPointSizeF(7.5);
    f.setItalic(true);
    return f;
}

// A step of a lesson's box: its index among the lesson's steps, its caption
// and its place in the box (twips).
struct StepSpec {
    int index;
    const char* caption;
    int left, top, width, height;
};

constexpr StepSpec CompositionSteps[] = {
    {0, "1. Open a blank music tablet....", 135, 345, 3810, 270},
    {1, "2. Add  notes to the staff on Channel 1.......", 135, 630, 3810, 270},
    {2, "3. Open Channel 2........", 135, 915, 3810, 270},
    {3, "4. Add  notes to the staff on Channel 2....", 135, 1185, 3810, 270},
    {4, "5. Open Percussion Channel 1........", 135, 1470, 3810, 270},
    {5, "6. Add percussion beat to the composition.....", 135, 1740, 3810, 270},
    {6, "7. Test the finished composition.......", 135, 2040, 3810, 270},
    {7, "8. Save the composition.......", 135, 2340, 3810, 270},
};
constexpr StepSpec PolyphonicsSteps[] = {
    {0, "1. Open a blank music tablet....", 105, 360, 3810, 270},
    {1, "2. select the instrument.......", 105, 630, 3810, 270},
    {2, "3. Add  notes to the staff on Channel 1.......", 105, 900, 3810, 270},
    {3, "4. Select the Chords Tab in the Setup toolbar........", 105, 1185, 3810, 270},
    {4, "5. Enable Chord on Channel 1 (red button #1)....", 105, 1455, 4095, 270},
    {5, "6. Select chord name - \"Major\"........", 105, 1740, 3810, 270},
    {6, "7. Test the composition.......", 105, 2025, 3810, 270},
    {7, "8. Compare the chord sound to single notes.......", 105, 2295, 4200, 270},
};
constexpr StepSpec PercussionSteps[] = {
    {1, "1. Open Percussion Channel 1........", 60, 345, 3810, 270},
    {2, "a. Select a Percussion Instrument........", 300, 585, 3810, 270},
    {3, "b. Add  Percussion notes........", 330, 840, 3810, 255},
    {4, "2. Open Percussion Channel 2........", 60, 1110, 3810, 270},
    {5, "a. Select a Percussion Instrument........", 375, 1365, 3810, 270},
    {6, "b. Add  Percussion notes........", 375, 1620, 3810, 255},
    {7, "3. Open Percussion Channel 3........", 105, 1905, 3810, 270},
    {8, "a. Select a Percussion Instrument........", 315, 2190, 3810, 270},
    {9, "b. Add  Percussion notes........", 315, 2460, 3810, 255},
    {10, "4. Duplicate the notes........", 120, 2745, 3810, 270},
    {11, "5. Test the finished composition.......", 120, 3030, 3810, 270},
};
constexpr StepSpec EditingSteps[] = {
    {1, "1. Draw a few notes....", 135, 225, 3810, 270},
    {2, "2. Editing one note at a time....", 135, 495, 3810, 270},
    {3, "a. Delete single notes....", 345, 735, 3810, 270},
    {4, "b. Edit single notes....", 360, 990, 3810, 270},
    {5, "c. Change the instrument for single notes....", 375, 1230, 3810, 270},
    {6, "3. Edit groups of notes at a time.......", 135, 1485, 3810, 270},
    {7, "a. Activate Editing mode.......", 315, 1725, 3810, 270},
    {8, "b. Select a group of notes.......", 345, 1965, 3810, 270},
    {9, "c. Copy/paste a group of notes.......", 345, 2220, 3810, 270},
    {10, "d. Cut/paste a group of notes.......", 330, 2490, 3810, 270},
    {11, "e. Replicate a group of notes.......", 345, 2745, 3810, 270},
    {12, "f. Insert space(s).......", 360, 3015, 3810, 270},
};
constexpr StepSpec RecordingSteps[] = {
    {1, "1. Open the Recording Module.......", 135, 300, 3810, 270},
    {2, "2. Select Recording preferences....", 135, 570, 3810, 270},
    {3, "3. To record from a score file (*.scr)....", 135, 840, 3810, 270},
    {4, "a. Open a score file (*.scr)....", 300, 1080, 3810, 270},
    {5, "b. Click \"Record\".......", 300, 1350, 3810, 270},
    {7, "4. To record from a Midi file (*.mid)....", 135, 1845, 3810, 270},
    {8, "a. Open a Midi file (*.mid)....", 300, 2085, 3810, 270},
    {9, "b. Click \"Record\".......", 300, 2355, 3810, 270},
};
constexpr StepSpec MidiSteps[] = {
    {1, "1. Open a score file (*.scr)....", 60, 495, 3810, 270},
    {2, "2. Save score as MID.......", 60, 765, 3810, 270},
    {3, "3. Open the Recording Toolbar.......", 60, 1320, 3810, 270},
    {4, "4. Open the MID file.......", 60, 1590, 3810, 270},
    {5, "5. Play the MID file.......", 60, 1875, 3810, 270},
};
constexpr StepSpec SetupSteps[] = {
    {1, "1. Open Setup....", 150, 375, 3810, 270},
    {2, "2. Select the Tempo.......", 150, 660, 3810, 270},
    {3, "3. Select the Channel......", 150, 960, 3810, 270},
    {4, "4. Select the Instrument....", 150, 1245, 4095, 270},
    {5, "5. Select the Percussion Instrument....", 150, 1530, 3810, 270},
    {6, "6. Add notes.....", 150, 1815, 3810, 270},
    {7, "7. Test the output quality.....", 150, 2100, 3810, 270},
};
constexpr StepSpec DudorAduvoSteps[] = {
    {0, "1. Open a blank music tablet....", 180, 375, 3810, 270},
    {1, "2. Add  notes to the staff on Channel 1.......", 180, 645, 3810, 270},
    {2, "3. Add  notes to the staff on Channel 2.......", 180, 915, 3810, 270},
    {3, "4. Select an Instrument", 195, 1185, 3810, 270},
    {4, "5. Adjust the note volume control", 195, 1470, 3810, 270},
    {5, "6. Select a Chord type.", 195, 1770, 3810, 270},
    {6, "7. Adjust the Tone controls", 195, 2070, 3810, 270},
    {7, "8. Change the values of a group of notes", 195, 2355, 3810, 270},
    {8, "9. Play the composition", 210, 2655, 3810, 270},
};

constexpr int NoFrame = -1;   // the box stands on the tab itself
constexpr int NoHint = -1;    // the lesson places its own hints

// A lesson's tab: a frame in the box colour holding the lesson's box, which
// carries the lesson's title, icon and steps; the hint under the box. Places
// in twips, the box's in its frame (in the tab without a frame).
struct LessonTabSpec {
    Lesson lesson;
    int frame;                  // FrameStep index, or NoFrame
    int frameTop;
    const char* box;            // the box's name
    int boxLeft, boxTop, boxWidth, boxHeight;
    const char* titleName;
    const char* title;
    bool mutedTitle;            // the title keeps the mouse to itself (a move over it ends no highlight)
    int icon;                   // Image3 index of the lesson's icon
    QRgb tint;                  // the icon's colour
    std::span<const StepSpec> steps;
    int hint;                   // Label4 index of the hint under the box, or NoHint
};

// The tabs in their order on the strip.
const LessonTabSpec LessonTabSpecs[LessonCount] = {
    {Lesson::Composition, 0, 690, "Picbac1", 180, 120, 4110, 3000,
     "Ltit1", "Composing a score", false, 2, qRgb(64, 128, 200), CompositionSteps, 8},
    {Lesson::Polyphonics, 1, 690, "Picbac2", 120, 60, 4185, 3435,
     "Ltit2", "Creating Chords", false, 9, qRgb(160, 96, 200), PolyphonicsSteps, 2},
    {Lesson::Percussion, 3, 690, "Picture3", 225, 60, 3915, 3480,
     "Ltit3", "Create a Percussion section", false, 3, qRgb(200, 120, 48), PercussionSteps, 3},
    {Lesson::Editing, 8, 690, "Picture4", 120, 165, 4020, 3390,
     "Ltit4", "Editing a score", false, 4, qRgb(48, 160, 120), EditingSteps, 4},
    {Lesson::Recording, NoFrame, 0, "Picture5", 195, 795, 4035, 3450,
     "Ltit5", "Recording a score", false, 1, qRgb(200, 64, 64), RecordingSteps, NoHint},
    {Lesson::Midi, 2, 690, "Picture1_1", 285, 75, 4110, 3270,
     "Ltit6", "Create a MIDI file", false, 7, qRgb(64, 96, 200), MidiSteps, 6},
    {Lesson::Setup, 4, 690, "Picture2_1", 60, 45, 4185, 3405,
     "Ltit7", "Before you begin...Setup", false, 8, qRgb(96, 160, 64), SetupSteps, 5},
    {Lesson::DudorAduvo, 5, 705, "Picture1_0", 45, 75, 4110, 3585,
     "Label7", "Using the \"Dudor Aduvo\" Toolbarbar", true, 10, qRgb(200, 160, 32), DudorAduvoSteps, 1},
};

// A lesson's box: light green with a darker border, kept inside its frame
// with a small margin so that its right edge shows.
QFrame* makeLessonBox(QWidget* parent, const QString& name, QRect r)
{
    auto* b = new QFrame(parent);
    b->setObjectName(name);
    QRect place = r;
    if (qobject_cast<QFrame*>(parent))
        place.setWidth(std::min(r.width(), parent->width() - r.x() - twipsToPixels(60)));
    b->setGeometry(place);
    b->setFrameShape(QFrame::Box);
    b->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgb(218,235,203); border: 1px solid rgb(150,176,140); }")
                         .arg(name));
    return b;
}

// A lesson's title at the top left of its box, bold in the title colour.
QLabel* makeLessonTitle(QWidget* box, const QString& name, const QString& caption)
{
    auto* l = new QLabel(caption, box);
    l->setObjectName(name);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSizeF(8.25);
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, TitleColour);
    l->setPalette(p);
    l->setGeometry(tw(120, 60, 3600, 240));
    return l;
}

} // namespace

// ------------------------------------------------------------ StepLabel

StepLabel::StepLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    setFont(stepFont());
    setToolTip(StepTip);
    setMouseTracking(true);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Window, StepHighlight);
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
}

void StepLabel::setBackStyle(int style)
{
    backStyle_ = style == LabelBack::Opaque ? LabelBack::Opaque : LabelBack::Transparent;
    setAutoFillBackground(backStyle_ == LabelBack::Opaque);
    update();
}

void StepLabel::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton;
    emit MouseDown(vbButton(e->buttons()));
    e->accept();
}

void StepLabel::mouseMoveEvent(QMouseEvent* e)
{
    emit MouseMove(vbButton(e->buttons()));
    e->accept();
}

void StepLabel::mouseReleaseEvent(QMouseEvent* e)
{
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    e->accept();
    if (click) emit Click();
}

// ------------------------------------------------------------ WizardWindow

WizardWindow::WizardWindow() : SkinnedWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Wiz"));
    setWindowTitle(QStringLiteral("Melvora Wizard"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(twipsToPixels(WidthTwips), twipsToPixels(HeightTwips));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    buildControls();
}

WizardWindow::~WizardWindow()
{
    // Gone without its close button (the program ending): unloaded all the same.
    if (!unloaded_) Form_Unload();
    hideOwnedWindows();
    if (wizSlot() == this) wizSlot() = nullptr;
    Wiz().forget(this);
}

std::map<int, StepLabel*>& WizardWindow::steps(Lesson l)
{
    switch (l) {
    case Lesson::Composition: return L1;
    case Lesson::Polyphonics: return L2;
    case Lesson::Percussion: return LP1;
    case Lesson::Editing: return L1E;
    case Lesson::Recording: return L1R;
    case Lesson::Midi: return L1M;
    case Lesson::Setup: return L1S;
    case Lesson::DudorAduvo: break;
    }
    return LQ1;
}

int WizardWindow::tabOf(Lesson l)
{
    return static_cast<int>(l);
}

StepLabel* WizardWindow::addStep(Lesson l, int index, QWidget* box, const QString& caption, int left, int top,
                                 int width, int height)
{
    auto* s = new StepLabel(caption, box);
    s->setObjectName(QStringLiteral("step_%1_%2").arg(static_cast<int>(l)).arg(index));
    s->setGeometry(tw(left, top, width, height));
    s->TopTwips = top;
    steps(l)[index] = s;
    connect(s, &StepLabel::MouseDown, this, [this, l, index](int) { Step_MouseDown(l, index); });
    connect(s, &StepLabel::MouseMove, this, [this, l, index](int) { Step_MouseMove(l, index); });
    connect(s, &StepLabel::Click, this, [this, l, index] { stepClick(l, index); });
    return s;
}

void WizardWindow::watchBackground(QWidget* w, Lesson l)
{
    w->setMouseTracking(true);
    w->installEventFilter(this);
    backgrounds_[w] = l;
}

void WizardWindow::muteLabel(QLabel* l)
{
    // Labels without hover handling keep the mouse to themselves: a move over
    // them does not reach the box behind them.
    l->setAttribute(Qt::WA_NoMousePropagation);
    l->setMouseTracking(true);
}

void WizardWindow::buildControls()
{
    Image1 = new SkinImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(tw(0, 0, 5100, 5865));
    Image1->setPixmap(backgroundArt(Image1->size()));
    Image1->setScaledContents(true);
    Image1->setCursor(Qt::SizeAllCursor);
    Image1->setToolTip(QStringLiteral("Move"));
    Image1->installEventFilter(this);

    const std::map<int, QRect> iconPlaces = {{6, tw(120, 105, 360, 330)}, {0, tw(5250, 30, 480, 480)},
                                             {5, tw(5355, 4725, 435, 540)}};
    for (const auto& [i, r] : iconPlaces) {
        auto* img = new QLabel(this);
        img->setObjectName(QStringLiteral("Image3_%1").arg(i));
        img->setGeometry(r);
        img->setPixmap(iconArt(std::min(r.width(), r.height()), QColor(236, 180, 64)));
        img->setCursor(Qt::SizeAllCursor);
        img->setToolTip(QStringLiteral("Move"));
        img->installEventFilter(this);
        Image3[i] = img;
    }

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(tw(4665, 135, 240, 240));
    Image2->setPixmap(plateArt(Image2->size()));

    createContractPieces({QStringLiteral("imgTitleClose")});
    imgTitleClose->setGeometry(tw(4680, 150, 195, 195));
    imgTitleClose->setScaledContents(true);
    imgTitleClose->setCursor(Qt::PointingHandCursor);
    imgTitleClose->setToolTip(QStringLiteral("Close"));
    imgTitleClose->installEventFilter(this);

    // The title: its place in the form lies under the tab strip, where the tab
    // control would cover it; it stands in the header beside the icon.
    Label2 = new QLabel(QStringLiteral(" Tutorial Wizard"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont tf(QStringLiteral("Tahoma"));
    tf.setPointSize(9);
    tf.setBold(true);
    Label2->setFont(tf);
    Label2->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    Label2->setGeometry(tw(600, 120, 2400, 270));
    Label2->setCursor(Qt::SizeAllCursor);
    Label2->setToolTip(QStringLiteral("Move"));
    Label2->installEventFilter(this);

    Check1 = new QCheckBox(QStringLiteral("Show Tips"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setStyleSheet(QStringLiteral("QCheckBox { background: rgb(0,128,192); color: white; padding-left: 2px; }"));
    Check1->setGeometry(tw(2025, 5505, 1050, 225));
    // As large as its caption needs in the font and style at hand (the style
    // sheet's padding counts), kept centred on its place.
    const QSize need = Check1->sizeHint();
    const QRect place = Check1->geometry();
    Check1->resize(std::max(place.width(), need.width() + 4), std::max(place.height(), need.height()));
    Check1->move(place.center().x() - Check1->width() / 2, place.center().y() - Check1->height() / 2);
    Check1->setChecked(true);
    // A click on the box (not a value set from code) saves the choice.
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });

    SSTab1 = new LessonTabs(tabCaptions(), this);
    SSTab1->setGeometry(tw(225, 525, 4620, 4860));
    for (int t = 0; t < LessonCount; ++t) buildTab(t);
    // The lesson tab a new window opens on.
    SSTab1->setTab(6);
    // Windows a lesson left shown go out of the way of the lesson turned to.
    connect(SSTab1, &LessonTabs::tabChanged, this, [] { placeForFrontLesson(); });
}

QFrame*& WizardWindow::lessonBox(Lesson l)
{
    switch (l) {
    case Lesson::Composition: return Picbac1;
    case Lesson::Polyphonics: return Picbac2;
    case Lesson::Percussion: return Picture3;
    case Lesson::Editing: return Picture4;
    case Lesson::Recording: return Picture5;
    case Lesson::Midi: return Picture1[1];
    case Lesson::Setup: return Picture2[1];
    case Lesson::DudorAduvo: break;
    }
    return Picture1[0];
}

QLabel*& WizardWindow::lessonTitle(Lesson l)
{
    return l == Lesson::DudorAduvo ? Label7 : Ltit[static_cast<size_t>(tabOf(l) + 1)];
}

// Lesson tab `tab`: its frame, its box with title, icon and steps, the
// lesson's own pieces and the hint under the box; a move over the frame, the
// box or the title ends the highlight of the lesson's step.
void WizardWindow::buildTab(int tab)
{
    const LessonTabSpec& t = LessonTabSpecs[tab];
    QWidget* page = SSTab1->page(tab);
    QFrame* frame = nullptr;
    if (t.frame == NoFrame) buildRecordingBackdrop(page);
    else frame = buildStepFrame(page, t.frame, t.frameTop);
    QWidget* holder = frame ? static_cast<QWidget*>(frame) : page;
    QFrame* box = lessonBox(t.lesson) =
        makeLessonBox(holder, QLatin1String(t.box), tw(t.boxLeft, t.boxTop, t.boxWidth, t.boxHeight));
    QLabel* title = lessonTitle(t.lesson) =
        makeLessonTitle(box, QLatin1String(t.titleName), QString::fromUtf8(t.title));
    if (t.mutedTitle) muteLabel(title);
    else watchBackground(title, t.lesson);
    buildLessonIcon(box, t.icon, QColor(t.tint));
    for (const StepSpec& s : t.steps)
        addStep(t.lesson, s.index, box, QString::fromUtf8(s.caption), s.left, s.top, s.width, s.height);
    buildLessonPieces(t.lesson, page, box);
    if (t.hint != NoHint) buildHint(holder, t.hint);
    if (frame) watchBackground(frame, t.lesson);
    watchBackground(box, t.lesson);
    // The lesson's icon stays above the steps whose highlight would cover it.
    for (const auto& [i, img] : Image3)
        if (img && page->isAncestorOf(img)) img->raise();
    fitTitles(page);
}

QFrame* WizardWindow::buildStepFrame(QWidget* page, int index, int top)
{
    auto* f = new QFrame(page);
    f->setObjectName(QStringLiteral("FrameStep_%1").arg(index));
    f->setGeometry(tw(120, top, 4215, 4005));
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, BoxColour);
    f->setPalette(p);
    FrameStep[index] = f;
    return f;
}

// The hint under a lesson's box (Label4(index)), at (left, top) in twips.
QLabel* WizardWindow::buildHint(QWidget* parent, int index, int left, int top)
{
    auto* l = new QLabel(HintText, parent);
    l->setObjectName(QStringLiteral("Label4_%1").arg(index));
    l->setGeometry(tw(left, top, 3315, 255));
    l->setFont(hintFont(l->font()));
    muteLabel(l);
    Label4[index] = l;
    return l;
}

// The lesson's icon (Image3(index)), near the top right corner of what the
// frame lets be seen of the box; it moves the window as the header does.
void WizardWindow::buildLessonIcon(QWidget* box, int index, const QColor& tint)
{
    auto* img = new QLabel(box);
    img->setObjectName(QStringLiteral("Image3_%1").arg(index));
    const QRect r = tw(0, 0, 480, 480);
    int seen = box->width();
    if (auto* frame = qobject_cast<QFrame*>(box->parentWidget())) seen = std::min(seen, frame->width() - box->x());
    img->setGeometry(seen - r.width() - 6, 4, r.width(), r.height());
    img->setPixmap(iconArt(r.width(), tint));
    img->setCursor(Qt::SizeAllCursor);
    img->setToolTip(QStringLiteral("Move"));
    img->installEventFilter(this);
    Image3[index] = img;
}

// A hint inside lesson l's box that is never shown (`name` at its place in
// twips): the hint under the box says the same.
QLabel* WizardWindow::buildHiddenBoxHint(Lesson l, QWidget* box, const QString& name, int top, int height)
{
    auto* hint = new QLabel(HintText, box);
    hint->setObjectName(name);
    hint->setGeometry(tw(420, top, 3315, height));
    hint->setFont(hintFont(hint->font()));
    hint->setVisible(false);
    watchBackground(hint, l);
    return hint;
}

// What a lesson's tab has beyond its steps: hints of its own and headings
// that look like steps.
void WizardWindow::buildLessonPieces(Lesson l, QWidget* page, QFrame* box)
{
    switch (l) {
    case Lesson::Polyphonics:
        box->setFocusPolicy(Qt::ClickFocus);
        // The hint in the box repeats the one under it.
        buildHint(box, 0, 525, 3105)->setVisible(false);
        break;
    case Lesson::Percussion:
        // It would cover the last step and repeat the hint under the box.
        Label5 = buildHiddenBoxHint(l, box, QStringLiteral("Label5"), 3300, 180);
        break;
    case Lesson::Editing:
        Ltit[4]->move(Ltit[4]->x(), twipsToPixels(0));
        // The steps fill the box to its bottom: the hint below the box says it.
        Label6 = buildHiddenBoxHint(l, box, QStringLiteral("Label6"), 3285, 105);
        break;
    case Lesson::Recording: buildRecordingPieces(page, box); break;
    case Lesson::Midi:
        L1M2 = new QLabel(QStringLiteral("To play the MID file:"), box);
        L1M2->setObjectName(QStringLiteral("L1M2"));
        L1M2->setFont(L1M.at(1)->font());
        L1M2->setToolTip(StepTip);
        // In line with the steps, clear of the box's border.
        L1M2->setGeometry(tw(60, 1050, 3810, 270));
        muteLabel(L1M2);
        break;
    case Lesson::Composition:
    case Lesson::Setup:
    case Lesson::DudorAduvo: break;
    }
}

// The Recording tab has no frame: a label in the box colour lies behind its
// box.
void WizardWindow::buildRecordingBackdrop(QWidget* page)
{
    Label1 = new QLabel(page);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(tw(120, 690, 4215, 3990));
    Label1->setAutoFillBackground(true);
    QPalette p = Label1->palette();
    p.setColor(QPalette::Window, BoxColour);
    Label1->setPalette(p);
    muteLabel(Label1);
}

// The Recording box's optional stop lines and the tab's two hints, which lie
// on one another (one shows).
void WizardWindow::buildRecordingPieces(QWidget* page, QFrame* box)
{
    for (const auto& [i, top, width] : {std::tuple{6, 1590, 3765}, std::tuple{10, 2595, 3870}}) {
        auto* l = new QLabel(QStringLiteral("(Optional) Click \"Stop\" to end  recording..."), box);
        l->setObjectName(QStringLiteral("L1Rx_%1").arg(i));
        l->setFont(L1R.at(1)->font());
        l->setToolTip(StepTip);
        l->setGeometry(tw(300, top, width, 270));
        muteLabel(l);
        L1Rx[i] = l;
    }
    buildHint(page, 9, 765, 4365);
    buildHint(page, 7, 765, 4605);
    Label4[7]->setGeometry(tw(765, 4365, 3315, 255));
    Label4[9]->setVisible(false);
}

// A title ends before its lesson's icon; one too long for that room is drawn
// a little smaller.
void WizardWindow::fitTitles(QWidget* page)
{
    std::vector<QLabel*> titles(Ltit.begin(), Ltit.end());
    titles.push_back(Label7);
    for (QLabel* t : titles) {
        if (!t || !page->isAncestorOf(t)) continue;
        for (const auto& [i, img] : Image3) {
            if (!img || img->parentWidget() != t->parentWidget()) continue;
            const int room = img->x() - 4 - t->x();
            if (room <= 0) continue;
            t->resize(std::min(t->width(), room), t->height());
            QFont f = t->font();
            while (QFontMetrics(f).horizontalAdvance(t->text()) > t->width() && f.pointSizeF() > 6.0)
                f.setPointSizeF(f.pointSizeF() - 0.25);
            t->setFont(f);
        }
    }
}

// ------------------------------------------------------------ life cycle

void WizardWindow::Form_Load()
{
    // The place the user left it at, centred on the screen the first time; a
    // place that would leave the window off every screen is brought back onto it.
    const QRect g = tutorialScreenArea();
    const QPoint centre(g.left() + g.width() / 2 - width() / 2, g.top() + g.height() / 2 - height() / 2);
    move(StoredPlacement(WizLeftKey, WizTopKey, centre, size()));
    placedAt_ = pos();
    userDragged_ = false;
    // The tutorial counts as open from here on.
    WizOpen = true;
    // The demo songs 101..105 afresh, every other missing demo file. Only a
    // demo this run wrote and nobody changed is renewed: a user's file of the
    // same name stays as it is.
    for (int n = 101; n <= 105; ++n) RemoveDemoFile(joinPath(MediaFolder(), QStringLiteral("%1.sng").arg(n)));
    ExtractMediaFiles();
    // "Show tips": a stored text that is no number leaves the box checked.
    const QString tips = GetSetting(SettingsSection, ShowTipsKey, QStringLiteral("1"));
    const ParsedNumber n = parseNumber(tips);
    if (n.hasNumber) Check1->setChecked(static_cast<long>(roundHalfEven(n.value)) == 1);
    // The window counts as active and takes the chosen skin.
    FormActiveFlag = true;
    ApplySkin(*this, false);
    // The skin's close picture where it has one, at the button's own place.
    imgTitleClose->setGeometry(tw(4680, 150, 195, 195));
    if (imgTitleClose->pixmap().isNull()) imgTitleClose->setPixmap(closeArt(imgTitleClose->size()));
    imgTitleClose->raise();
}

void WizardWindow::Form_Unload()
{
    if (unloaded_) return;
    unloaded_ = true;
    WizOpen = false;
    if (placeChosenByUser()) SavePlacement(*this, WizLeftKey, WizTopKey);
    Wiz().forget(this);
    if (wizSlot() == this) wizSlot() = nullptr;
}

void WizardWindow::imgTitleClose_Click()
{
    Form_Unload();
    hideOwnedWindows();
    hide();
    // A step still running keeps the window until it has ended.
    if (running_.empty()) finishUnload();
    else unloadPending_ = true;
}

void WizardWindow::finishUnload()
{
    unloadPending_ = false;
    hideOwnedWindows();
    deleteLater();
}

void WizardWindow::hideOwnedWindows()
{
    // Windows the lessons showed as owned by the tutorial go back to their own
    // owners: they must outlive it.
    QWidget* composer = composerForm();
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        if (!w->isWindow()) continue;
        const bool shown = w->isVisible();
        w->setParent(composer, w->windowFlags() | Qt::Window);
        if (shown) w->show();
    }
}

void WizardWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    imgTitleClose_Click();
}

void WizardWindow::Check1_Click()
{
    SaveSetting(ShowTipsKey, Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

bool WizardWindow::tipsOn() const { return Check1 && Check1->isChecked(); }

int WizardWindow::LeftTwips() const { return pixelsToTwips(frameGeometry().x()); }
int WizardWindow::TopTwips() const { return pixelsToTwips(frameGeometry().y()); }

void WizardWindow::imgTitleClose_MouseDown() { imgTitleClose->move(imgTitleClose->pos() + QPoint(1, 1)); }
void WizardWindow::imgTitleClose_MouseUp() { imgTitleClose->move(imgTitleClose->pos() - QPoint(1, 1)); }
void WizardWindow::Image1_MouseDown() { userDrag(); }
void WizardWindow::Image3_MouseDown(int) { userDrag(); }
void WizardWindow::Label2_MouseDown() { userDrag(); }

void WizardWindow::userDrag()
{
    // Only a held button drags (a step's simulated press moves nothing).
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) userDragged_ = true;
    DragForm(*this);
}

bool WizardWindow::placeChosenByUser() const { return userDragged_ && pos() != placedAt_; }

void WizardWindow::Hide() { hide(); }

void WizardWindow::showOwnedByComposer()
{
    // Kept above the composer by the window system, but not its child: the
    // tutorial must never be destroyed with the composer under a running step.
    if (ComposerWindow* f = composerForm()) {
        winId();
        f->winId();
        if (QWindow* own = windowHandle()) own->setTransientParent(f->windowHandle());
    }
    show();
    raise();
    activateWindow();
    tutorialOpened(this);
    // The setup window at its own default place may reach over the
    // tutorial's steps or "Show Tips": it goes out of their way.
    if (isFrmsetupLoaded() && frmsetup().isVisible()) placeForLesson(&frmsetup());
}

// ----------------------------------------------------------------- hover

void WizardWindow::Step_MouseDown(Lesson l, int Index)
{
    const auto& a = steps(l);
    if (auto it = a.find(Index); it != a.end()) it->second->setBackStyle(LabelBack::Opaque);
}

void WizardWindow::Step_MouseMove(Lesson l, int Index)
{
    for (auto& [i, s] : steps(l))
        if (i != Index) s->setBackStyle(LabelBack::Transparent);
    Step_MouseDown(l, Index);
}

void WizardWindow::clearSteps(Lesson l)
{
    for (auto& [i, s] : steps(l)) s->setBackStyle(LabelBack::Transparent);
}

void WizardWindow::stepClick(Lesson l, int Index)
{
    switch (l) {
    case Lesson::Composition: L1_Click(Index); break;
    case Lesson::Polyphonics: L2_Click(Index); break;
    case Lesson::Percussion: Lp1_Click(Index); break;
    case Lesson::Editing: L1E_Click(Index); break;
    case Lesson::Recording: L1R_Click(Index); break;
    case Lesson::Midi: L1M_Click(Index); break;
    case Lesson::Setup: L1S_Click(Index); break;
    case Lesson::DudorAduvo: LQ1_Click(Index); break;
    }
}

bool WizardWindow::eventFilter(QObject* o, QEvent* e)
{
    const auto type = e->type();
    if (type == QEvent::MouseMove || type == QEvent::FocusOut) {
        if (auto it = backgrounds_.find(o); it != backgrounds_.end()) {
            // Picbac2 also clears when it loses the focus.
            if (type == QEvent::MouseMove || o == Picbac2) clearSteps(it->second);
        }
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        if (o == imgTitleClose) {
            imgTitleClose_MouseDown();
            return true;
        }
        if (o == Image1) { Image1_MouseDown(); return true; }
        if (o == Label2) { Label2_MouseDown(); return true; }
        for (const auto& [i, img] : Image3)
            if (o == img) { Image3_MouseDown(i); return true; }
    }
    if (type == QEvent::MouseButtonRelease && o == imgTitleClose) {
        imgTitleClose_MouseUp();
        const auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton && imgTitleClose->rect().contains(me->position().toPoint())) imgTitleClose_Click();
        return true;
    }
    return SkinnedWindow::eventFilter(o, e);
}

// ------------------------------------------------------------ accessors

WizardWindow* wizForm() { return wizSlot().data(); }

WizardWindow& loadWizardWindow()
{
    if (WizardWindow* w = wizSlot().data()) return *w;
    auto* w = new WizardWindow;
    wizSlot() = w;
    Wiz().install(w);
    w->Form_Load();
    return *w;
}

void registerTutorialWindow()
{
    Wiz().setCreator([] { loadWizardWindow(); });
}

} // namespace melvora
