// The recording studio: construction, layout, load and unload with the
// settings, the open-file commands, the volume control and the log.
#include "recording/studio.h"

#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "framework/placement.h"
#include "framework/tooltip.h"
#include "framework/windowahead.h"
#include "platform/nestedwaits.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "platform/mp3encoder.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "recording/recordlog.h"
#include "song/composer.h"
#include "song/composerview.h"
#include "song/fileutil.h"
#include "song/mididevice.h"
#include "song/songstate.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTime>

namespace melvora {

namespace {
QPointer<RecordStudio>& studioSlot()
{
    static QPointer<RecordStudio> p;
    return p;
}

// A stored whole number, or nullopt when absent or no number.
std::optional<int> storedNumber(const QString& key, const QString& dflt)
{
    const QString text = GetSetting(SettingsSection, key, dflt);
    const ParsedNumber n = parseNumber(text);
    if (!n.hasNumber) return std::nullopt;
    return toInt32(n.value);
}

QLabel* plainLabel(QWidget* parent, const QString& text, const QRect& r)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(r);
    return l;
}

QString timeOfDay()
{
    // The system's time format, without a time-zone part.
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    return QLocale::system().toString(QTime::currentTime(), f.trimmed());
}
} // namespace

const QStringList& mp3QualityItems()
{
    // The names of the encoder's presets, in the order their indexes choose them.
    return mp3QualityNames();
}

const QStringList& mp3BitrateItems()
{
    static const QStringList items = {QStringLiteral("32"),  QStringLiteral("40"),  QStringLiteral("48"),
                                      QStringLiteral("56"),  QStringLiteral("64"),  QStringLiteral("80"),
                                      QStringLiteral("96"),  QStringLiteral("112"), QStringLiteral("128"),
                                      QStringLiteral("160"), QStringLiteral("192"), QStringLiteral("224"),
                                      QStringLiteral("256"), QStringLiteral("320")};
    return items;
}

std::function<bool(const QString&)>& RecordStudio::programStarter()
{
    static std::function<bool(const QString&)> start = [](const QString& program) {
        return QProcess::startDetached(program, QStringList());
    };
    return start;
}

// ------------------------------------------------------------- construction

RecordStudio::RecordStudio() : RecordStudio(InParts{})
{
    open();
}

RecordStudio::RecordStudio(InParts) : SkinnedWindow(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Record"));
    setWindowTitle(QStringLiteral("Melvora Recording Studio"));
    setFixedSize(660, 500);
    setMouseTracking(true);
}

void RecordStudio::buildNextPart()
{
    switch (builtParts_++) {
    case 0: buildChrome(); break;
    case 1: buildMenuBar(); break;
    case 2: buildActionButtons(); break;
    case 3: buildOptions(); break;
    case 4: buildMessages(); break;
    case 5: buildPlayer(); break;
    case 6: buildToolbar(); break;
    default: break;
    }
}

bool RecordStudio::readyNextPart()
{
    // Style polish, then each control drawn once off screen, so that the
    // fonts' glyphs and the style's pictures are cached before the first
    // show draws them all at once.
    if (readyParts_ == 0) ensurePolished();
    const QList<QWidget*> parts = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QElapsedTimer spent;
    spent.start();
    while (readyParts_ < parts.size() && spent.nsecsElapsed() < 250000) {
        QWidget* w = parts[readyParts_++];
        if (w->isHidden() || w->size().isEmpty()) continue;
        QImage picture(w->size(), QImage::Format_ARGB32_Premultiplied);
        w->render(&picture);
    }
    // Then the whole window, a band at a time, as a first show draws it.
    constexpr int Bands = 8;
    if (readyParts_ >= parts.size() && bandsDrawn_ < Bands) {
        const int h = height();
        const QRect band(0, h * bandsDrawn_ / Bands, width(), h / Bands + 1);
        QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
        render(&picture, band.topLeft(), QRegion(band));
        ++bandsDrawn_;
        return true;
    }
    // Last, its native window, which the first show would make.
    if (readyParts_ >= parts.size() && !testAttribute(Qt::WA_WState_Created)) {
        CreateNativeWindow(*this);
        return true;
    }
    return readyParts_ < parts.size();
}

void RecordStudio::open()
{
    while (!built()) buildNextPart();
    studioSlot() = this;
    Record().install(this);
    Form_Resize();
    Form_Load();
}

RecordStudio::~RecordStudio()
{
    Record().forget(this);
    if (studioSlot() == this) studioSlot() = nullptr;
}

void RecordStudio::buildChrome()
{
    createContractPieces({QStringLiteral("Ibak1"), QStringLiteral("Ibak2"), QStringLiteral("Ibak5"),
                          QStringLiteral("lblTitle"), QStringLiteral("fpic"), QStringLiteral("imgTitleClose"),
                          QStringLiteral("Winedge"), QStringLiteral("Resizer"), QStringLiteral("I3")});
    const int w = width(), h = height();
    Ibak1->setGeometry(0, 0, w, 22);
    Ibak1->setToolTip(QStringLiteral("Move"));
    Ibak2->setGeometry(w - 50, 0, 50, 22);
    Ibak2->setToolTip(QStringLiteral("Move"));
    fpic->setGeometry(5, 3, 16, 16);
    lblTitle->setGeometry(26, 3, 300, 16);
    lblTitle->setText(QStringLiteral("Melvora Recording Studio"));
    imgTitleClose->setGeometry(w - 22, 3, 16, 16);
    imgTitleClose->setToolTip(QStringLiteral("Close"));
    I3->hide();
    const QRect edges[8] = {{0, 0, 4, 22},        {4, 0, w - 8, 22},    {w - 4, 0, 4, 22}, {w - 4, 22, 4, h - 26},
                            {w - 4, h - 4, 4, 4}, {4, h - 4, w - 8, 4}, {0, h - 4, 4, 4},  {0, 22, 4, h - 26}};
    for (int i = 0; i < 8; ++i) {
        Winedge[i]->setGeometry(edges[i]);
        Winedge[i]->setToolTip(QStringLiteral("Move"));
        Winedge[i]->installEventFilter(this);
        Winedge[i]->lower();
        if (Resizer[i]) Resizer[i]->hide();   // a fixed-size window
    }
    for (QLabel* l : {Ibak1, Ibak2, lblTitle, fpic, imgTitleClose}) l->installEventFilter(this);
    for (QLabel* t : Ibak5) {
        t->setGeometry(0, 0, 1, 1);
        t->setAttribute(Qt::WA_DontShowOnScreen);
    }
    Picture3 = new QWidget(this);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture3->setMouseTracking(true);
    Picture3->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    Timer1->start();   // the first tick puts everything at rest

    // A capture that broke while its source plays (the sound stopped coming,
    // the writer failed) ends the recording then, as a stop does, and the
    // stop finds it broken.
    captureWatch_ = new QTimer(this);
    captureWatch_->setInterval(250);
    connect(captureWatch_, &QTimer::timeout, this, [this] {
        if (capturing_ && captureOpen_ && !mciCaptureFailure(capture::Alias).isEmpty()) CmdStopRecording_Click();
    });
}

void RecordStudio::buildMenuBar()
{
    Picture21 = new QWidget(Picture3);
    Picture21->setObjectName(QStringLiteral("Picture21"));
    Imgmnubak = new MouseLabel(Picture21);
    Imgmnubak->setMouseTracking(true);
    Imgmnubak->onMove = [this](int, int, double, double) { Imgmnubak_MouseMove(); };
    Imgmnubak->onDown = [this](int, int, double, double) { DragForm(*this); };
    const char* captions[4] = {nullptr, "File", "Record", "Close"};
    for (int i = 1; i <= 3; ++i) {
        mnuBtn[i] = new MouseLabel(Picture21);
        mnuBtn[i]->setLook(MouseLabel::Look::MenuButton);
        mnuBtn[i]->setGeometry(4 + (i - 1) * 74, 1, 70, 18);
        auto* l = new MouseLabel(Picture21);
        l->setText(QString::fromLatin1(captions[i]));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setGeometry(mnuBtn[i]->x(), mnuBtn[i]->y() + 1, 70, 16);
        l->setMouseTracking(true);
        l->onDown = [this, i](int b, int, double, double) { Lmnu_MouseDown(i, b); };
        l->onMove = [this, i](int b, int, double, double) { Lmnu_MouseMove(i, b); };
        l->onUp = [this, i](int, int, double, double) { Lmnu_MouseUp(i); };
        l->onLeave = [this, i] { Lmnu_MouseLeave(i); };
        Lmnu[i] = l;
    }
}

void RecordStudio::buildActionButtons()
{
    static const char* captions[6] = {"Start Recording", "Stop Recording", "Encode MP3",
                                      "Burn CD",         "Volume Control", "Show Log"};
    static const char* icons[6] = {"\u25CF", "\u25A0", "\u266B", "\u25CE", "\u266A", "\u2630"};
    for (int i = 0; i < 6; ++i) {
        // Buttons 0 and 1 lie on top of each other; the others stand below.
        const int row = i <= 1 ? 0 : i - 1;
        auto* box = new QWidget(Picture3);
        box->setObjectName(QStringLiteral("PicBtn%1").arg(i));
        box->setGeometry(10, 32 + row * 34, 115, 27);   // 1725 x 405 twips
        PicBtn[static_cast<size_t>(i)] = box;
        auto* face = new QLabel(box);
        face->setScaledContents(true);
        face->setGeometry(0, 0, 124, i <= 1 ? 54 : 68);  // 1860 x 810 or 1020 twips
        BtnClr[static_cast<size_t>(i)] = face;
        auto* icon = new QLabel(QString::fromUtf8(icons[i]), box);
        icon->setGeometry(6, 5, 18, 18);
        icon->setAlignment(Qt::AlignCenter);
        PicImg[static_cast<size_t>(i)] = icon;
        auto* cap = new QLabel(QString::fromLatin1(captions[i]), box);
        QFont small = cap->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        cap->setFont(small);
        cap->setGeometry(24, 5, 91, 18);
        Label1[static_cast<size_t>(i)] = cap;
        auto* click = new MouseLabel(box);
        click->setGeometry(0, 0, 115, 27);
        click->setMouseTracking(true);
        click->setCursor(Qt::PointingHandCursor);
        click->onDown = [this, i](int, int, double, double) { LBLBtn_MouseDown(i); };
        click->onMove = [this, i](int b, int, double, double) { LBLBtn_MouseMove(i, b); };
        click->onUp = [this, i](int, int, double, double) { LBLBtn_MouseUp(i); };
        click->onLeave = [this, i] { LBLBtn_MouseLeave(i); };
        click->onClick = [this, i] { LBLBtn_Click(i); };
        LBLBtn[static_cast<size_t>(i)] = click;
        setFaceTop(i, ActionFace::Rest);
    }
    PicBtn[0]->raise();
}

void RecordStudio::buildOptions()
{
    Picture4 = new QWidget(Picture3);
    Picture4->setObjectName(QStringLiteral("Picture4"));
    Picture4->setGeometry(136, 28, 250, 226);
    Picture4->setMouseTracking(true);
    Picture4->installEventFilter(this);
    auto* src = plainLabel(Picture4, QStringLiteral("Recording Source"), QRect(6, 2, 200, 16));
    QFont bold = src->font();
    bold.setBold(true);
    src->setFont(bold);
    Optsourcesng = new QRadioButton(QStringLiteral("Notes (SNG)"), Picture4);
    Optsourcesng->setGeometry(6, 20, 110, 20);
    Optsourcemid = new QRadioButton(QStringLiteral("MIDI File"), Picture4);
    Optsourcemid->setGeometry(120, 20, 100, 20);
    Optsourcekeyboard = new QRadioButton(QStringLiteral("Keyboard"), Picture4);
    Optsourcekeyboard->setGeometry(6, 40, 110, 20);
    Optsourcesng->setChecked(true);
    // A source list that only shows a choice (the tutorial sets it beside the
    // options); nothing reads it, so it stays out of sight.
    Combo1 = new QComboBox(Picture4);
    Combo1->addItems({QStringLiteral("Notes (SNG)"), QStringLiteral("Midi File"), QStringLiteral("Keyboard")});
    Combo1->setGeometry(120, 40, 122, 22);
    Combo1->hide();

    plainLabel(Picture4, QStringLiteral("Recording Format"), QRect(6, 64, 200, 16))->setFont(bold);
    cbxFormat = new QComboBox(Picture4);
    cbxFormat->setGeometry(6, 82, 236, 24);
    plainLabel(Picture4, QStringLiteral("MP3 Quality"), QRect(6, 110, 110, 16));
    Combo3 = new QComboBox(Picture4);
    Combo3->setGeometry(6, 126, 110, 24);
    plainLabel(Picture4, QStringLiteral("Bitrate (kbit/s)"), QRect(126, 110, 116, 16));
    Combo4 = new QComboBox(Picture4);
    Combo4->setGeometry(126, 126, 116, 24);
    connect(cbxFormat, &QComboBox::currentIndexChanged, this, [this] { cbxFormat_Click(); });
    connect(Combo3, &QComboBox::currentIndexChanged, this, [this] { Combo3_Click(); });
    connect(Combo4, &QComboBox::currentIndexChanged, this, [this] { Combo4_Click(); });

    Check1 = new QCheckBox(QStringLiteral("Short File Names"), Picture4);
    Check1->setGeometry(6, 156, 126, 20);
    Check2 = new QCheckBox(QStringLiteral("Auto-Encode to MP3"), Picture4);
    Check2->setGeometry(6, 178, 170, 20);
    Check2->setToolTip(QStringLiteral("Encode to MP3 automatically"));
    Check3 = new QCheckBox(QStringLiteral("Delete WAV file"), Picture4);
    Check3->setGeometry(136, 156, 112, 20);
    Check3->setToolTip(QStringLiteral("Delete WAV file on completion of encoding"));
    Check4 = new QCheckBox(QStringLiteral("Show Note position"), Picture4);
    Check4->setGeometry(6, 200, 150, 20);
    connect(Check2, &QCheckBox::toggled, this, [this] { Check2_Click(); });

    // The command buttons behind the skinned action buttons: the encoder and
    // the recording read and set their states.
    Command1 = new QPushButton(QStringLiteral("Volume Control"), this);
    Command2 = new QPushButton(QStringLiteral("Open"), this);
    CmdrecordSNG = new QPushButton(QStringLiteral("Start Recording"), this);
    CmdStopRecording = new QPushButton(QStringLiteral("Stop Recording"), this);
    Command20 = new QPushButton(QStringLiteral("Encode File"), this);
    for (QPushButton* b : {Command1, Command2, CmdrecordSNG, CmdStopRecording, Command20}) b->hide();
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(CmdrecordSNG, &QPushButton::clicked, this, [this] { CmdrecordSNG_Click(); });
    connect(CmdStopRecording, &QPushButton::clicked, this, [this] { CmdStopRecording_Click(); });
    connect(Command20, &QPushButton::clicked, this, [this] { Command20_Click(); });
}

void RecordStudio::buildMessages()
{
    Picture6 = new QWidget(Picture3);
    Picture6->setObjectName(QStringLiteral("Picture6"));
    Picture6->setGeometry(394, 28, 250, 170);
    Picture6->setMouseTracking(true);
    Picture6->installEventFilter(this);
    QLabel* head = plainLabel(Picture6, QStringLiteral("Recording Messages"), QRect(6, 2, 200, 16));
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    Erbox = new QPlainTextEdit(Picture6);
    Erbox->setReadOnly(true);
    Erbox->setGeometry(6, 20, 238, 64);
    Label8 = plainLabel(Picture6, QString(), QRect(6, 90, 120, 18));
    Label8->setFont(bold);
    Status = plainLabel(Picture6, QString(), QRect(130, 90, 114, 18));
    Status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    P2 = new QFrame(Picture6);
    static_cast<QFrame*>(P2)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    P2->setObjectName(QStringLiteral("P2"));
    P2->setGeometry(6, 112, 238, 16);
    L2 = new QLabel(P2);
    L2->setObjectName(QStringLiteral("L2"));
    L2->setStyleSheet(QStringLiteral("QLabel{background-color:#3A6EA5;}"));
    L2->setGeometry(1, 1, 1, 14);
    plainLabel(Picture6, QStringLiteral("Recording to"), QRect(6, 134, 80, 16));
    InputPath = new QLineEdit(QStringLiteral("TEMP.WAV"), Picture6);
    InputPath->setGeometry(88, 132, 156, 20);
    OutPutPath = new QLineEdit(QStringLiteral("TEMP.MP3"), Picture6);
    OutPutPath->setGeometry(88, 152, 156, 18);
    plainLabel(Picture6, QStringLiteral("MP3"), QRect(6, 153, 80, 16));
}

void RecordStudio::buildPlayer()
{
    Picture7 = new QWidget(Picture3);
    Picture7->setObjectName(QStringLiteral("Picture7"));
    Picture7->setGeometry(136, 260, 508, 196);
    Picture7->setMouseTracking(true);
    Picture7->installEventFilter(this);
    QLabel* head = plainLabel(Picture7, QStringLiteral("Player"), QRect(6, 2, 100, 16));
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    Text6 = new QLineEdit(Picture7);
    Text6->setGeometry(170, 28, 332, 22);
    Text6->setToolTip(QStringLiteral("Current file"));
    picMP3 = new QWidget(Picture7);
    picMP3->setGeometry(0, 0, 1, 1);
    picMP3->hide();
    Picture5 = new QFrame(Picture7);
    static_cast<QFrame*>(Picture5)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Picture5->setGeometry(6, 56, 496, 24);
    plainLabel(Picture5, QStringLiteral("kHz"), QRect(50, 4, 30, 16));
    lblKhz = plainLabel(Picture5, QString(), QRect(8, 4, 40, 16));
    lblKhz->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    plainLabel(Picture5, QStringLiteral("kbit/s"), QRect(140, 4, 40, 16));
    lblbitrate = plainLabel(Picture5, QString(), QRect(90, 4, 46, 16));
    lblbitrate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblmode = plainLabel(Picture5, QString(), QRect(200, 4, 80, 16));
    lblTime = plainLabel(Picture5, QStringLiteral(":"), QRect(420, 4, 70, 16));
    lblTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QLabel* logHead = plainLabel(Picture7, QStringLiteral("Recording Log"), QRect(6, 84, 200, 16));
    logHead->setFont(bold);
    Text2 = new QPlainTextEdit(Picture7);
    Text2->setReadOnly(true);
    Text2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text2->setGeometry(6, 102, 496, 88);   // clear of the thickest bottom frame
}

void RecordStudio::skinButtonsLoaded()
{
    // The player's glyphs in an ink that stands out on the loaded faces.
    const QColor ink = ButtonInk(*this);
    for (int i = 1; i <= 5; ++i) {
        QLabel* icon = Ipic[static_cast<size_t>(i)];
        if (!icon) continue;
        QPalette pal = icon->palette();
        pal.setColor(QPalette::WindowText, ink);
        icon->setPalette(pal);
    }
}

void RecordStudio::buildToolbar()
{
    PB2 = new QWidget(Picture7);
    PB2->setObjectName(QStringLiteral("PB2"));
    PB2->setGeometry(6, 24, 156, 30);
    PB2->setMouseTracking(true);
    PB2->installEventFilter(this);
    Picture13 = PB2;
    Btn[0] = new QLabel(PB2);
    Btn[0]->setGeometry(-100, -100, 26, 22);   // the normal face, out of view
    Btnup = new QLabel(PB2);
    Btnup->setGeometry(-100, -100, 26, 22);
    Btndn = new QLabel(PB2);
    Btndn->setGeometry(-100, -100, 26, 22);
    static const char* glyphs[6] = {nullptr, "\u23CF", "\u25B6", "\u2759\u2759", "\u25A0", "\u21AA"};
    for (int i = 1; i <= 5; ++i) {
        auto* box = new QWidget(PB2);
        box->setGeometry(4 + (i - 1) * 30, 4, 26, 22);
        Btnbc[static_cast<size_t>(i)] = box;
        auto* face = new QLabel(box);
        face->setScaledContents(true);
        face->setGeometry(0, 0, 26, 22);
        Btn[i] = face;
        auto* icon = new QLabel(QString::fromUtf8(glyphs[i]), box);
        icon->setAlignment(Qt::AlignCenter);
        icon->setGeometry(0, 0, 26, 22);
        Ipic[static_cast<size_t>(i)] = icon;
        auto* click = new MouseLabel(box);
        click->setGeometry(0, 0, 26, 22);
        click->setMouseTracking(true);
        click->onDown = [this, i](int, int, double, double) { Lb1_MouseDown(i); };
        click->onMove = [this, i](int b, int, double, double) { Lb1_MouseMove(i, b); };
        click->onUp = [this, i](int, int, double, double) { Lb1_MouseUp(i); };
        click->onLeave = [this, i] { Lb1_MouseLeave(i); };
        click->onClick = [this, i] { Cmd2_Click(i); };
        Lb1[static_cast<size_t>(i)] = click;
    }
}

// ------------------------------------------------------------- load and unload

void RecordStudio::Form_Load()
{
    MciCloseAll();
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1280, 1024);
    RestorePlacement(*this, studiokeys::Left, studiokeys::Top,
                     QPoint(screen.width() / 2 - width() / 2, screen.height() - height() - twipsToPixels(400)));
    RecordOpen = true;

    const QStringList& formats = capture::formatItems();
    {
        const QSignalBlocker block(cbxFormat);
        cbxFormat->clear();
        for (int i = 0; i < 4 && i < formats.size(); ++i) cbxFormat->addItem(formats[i]);
        cbxFormat->setCurrentIndex(-1);
    }
    cbxFormat->setCurrentIndex(LoadWavFormat);   // writes it under "WAV format"
    {
        const QSignalBlocker block(cbxFormat);
        for (int i = 4; i < formats.size(); ++i) cbxFormat->addItem(formats[i]);
    }
    if (ReadMciIni(QStringLiteral("MPEGVideo")) != QLatin1String("mciqtz.drv"))
        WriteMciIni(QStringLiteral("MPEGVideo"), QStringLiteral("mciqtz.drv"));
    FormActiveFlag = true;
    ApplySkin(*this, false);

    for (auto [box, items] : {std::pair{Combo3, &mp3QualityItems()}, std::pair{Combo4, &mp3BitrateItems()}}) {
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(*items);
        box->setCurrentIndex(-1);
    }
    const std::pair<QCheckBox*, QString> boxes[3] = {
        {Check2, studiokeys::AutoEncode}, {Check3, studiokeys::DeleteWav}, {Check4, studiokeys::ShowNotePosition}};
    for (const auto& [box, key] : boxes)
        if (const auto v = storedNumber(key, QStringLiteral("1"))) box->setChecked(*v != 0);
    for (auto [box, key, dflt] : {std::tuple{Combo4, studiokeys::Mp3Bitrate, QString::number(DefaultMp3Bitrate)},
                                  std::tuple{Combo3, studiokeys::Mp3Quality, QString::number(DefaultMp3Quality)}}) {
        const auto v = storedNumber(key, dflt);
        if (v && *v >= 0 && *v < box->count()) box->setCurrentIndex(*v);
    }
    QDir::setCurrent(ProgramFolder());
    const QString songs = SongsFolder();
    if (QDir(songs).exists()) {
        OpenFolder = songs;
        SaveFolder = songs;
    }
    LoadSkinButtons(*this);
    for (int i = 0; i < 6; ++i) setFaceTop(i, ActionFace::Rest);
    Imgmnubak_MouseMove();
}

void RecordStudio::Form_Unload()
{
    if (unloading_) return;
    // Nothing can keep the studio from here on: no question is asked, and a
    // recording that cannot be saved where it was meant to go is recovered.
    quietEnd_ = true;
    unloading_ = true;
    // The studio is taken apart after this: an owner that goes meanwhile
    // (the keyboard, closing with the program) no longer hands it on.
    disconnect(ownerGone_);
    // A recording still running is stopped and saved, not lost.
    if (capturing_) CmdStopRecording_Click();
    // A recording kept after a failed save is never let go unsaved: it goes
    // into the data folder (the next start tells where).
    if (captureKept_) recoverKeptRecording();
    // The settings before the devices close (a close may wait on a device).
    SavePlacement(*this, studiokeys::Left, studiokeys::Top);
    SaveSetting(studiokeys::AutoEncode, QString::number(Check2->isChecked() ? 1 : 0));
    SaveSetting(studiokeys::DeleteWav, QString::number(Check3->isChecked() ? 1 : 0));
    SaveSetting(studiokeys::ShowNotePosition, QString::number(Check4->isChecked() ? 1 : 0));
    SaveSetting(studiokeys::Mp3Quality, QString::number(Combo3->currentIndex()));
    SaveSetting(studiokeys::Mp3Bitrate, QString::number(Combo4->currentIndex()));
    RecordOpen = false;
    CloseMidiOut();
    StopMP3();
    CloseMP3();
    MciCloseAll();
    const QString pos = GetSetting(SettingsSection, studiokeys::PlayingPosition, QStringLiteral("True"));
    ShowPlayPosition = !(pos.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || pos == QLatin1String("0"));
    if (logWindow_) logWindow_->close();
    Record().forget(this);
    emit unloaded();
}

void RecordStudio::cbxFormat_Click()
{
    SaveSetting(studiokeys::WavFormat, QString::number(cbxFormat->currentIndex()));
}

void RecordStudio::Combo3_Click()
{
    SaveSetting(studiokeys::Mp3Quality, QString::number(Combo3->currentIndex()));
}

void RecordStudio::Combo4_Click()
{
    SaveSetting(studiokeys::Mp3Bitrate, QString::number(Combo4->currentIndex()));
}

// ------------------------------------------------------------- open commands

void RecordStudio::Command2_Click()
{
    closeDevices();
    OpenMusicFile();
}

void RecordStudio::OpenMusicFile()
{
    MciClose(PlayerAlias);
    closeDevices();
    OpenFolder = SongsFolder();
    const QString chosen = StripNull(clsDialog().OpenDialog(
        this, QStringLiteral("Midi, score, wav, mp3(*.sng;*.mid;*.wav;*mp3)|*.sng;*.mid;*.wav;*mp3"),
        QStringLiteral("Open File"), OpenFolder).trimmed());
    if (chosen.isEmpty()) return;
    QString why;
    if (!CheckRegularFile(chosen, NoSizeBound, &why)) {
        say(QStringLiteral("Check the filename for errors: ") + chosen + QStringLiteral(" Try using a short filename instead. ")
            + why);
        return;
    }
    const QString name = Check1->isChecked() ? GetShortPathName(chosen) : chosen;
    // A song chosen here is loaded into the composer. The file is read and
    // checked first: one that is refused (no song file, not readable) is
    // said so without a question, and leaves the song, the studio's current
    // file and its source as they were. Only a song that would replace a
    // changed one brings the offer to save it, and Cancel there leaves
    // everything as it was.
    if (name.toLower().endsWith(QLatin1String("sng"))) {
        const auto text = form1().ReadPoliFile(name);
        if (!text) return;
        if (!form1().AskToSaveChanges()) return;
        raise();
        DoEvents();
        form1().LoadPoliText(*text);
        CloseMidiOut();
        form1().SongChanged = false;
        Text6->setText(name);
        selectSource(Optsourcesng);
    } else {
        Text6->setText(name);
        selectSource(Optsourcemid);
    }
}

// A source the user chose by opening its file is offered again (the studio
// of the keyboard offers the keyboard alone): no choice is ever selected
// while it cannot be clicked.
void RecordStudio::selectSource(QRadioButton* option)
{
    option->setEnabled(true);
    option->setChecked(true);
}

// The choices the studio has when the composer opens it: every source.
void RecordStudio::offerComposerSources()
{
    for (QRadioButton* o : {Optsourcesng, Optsourcemid, Optsourcekeyboard}) o->setEnabled(true);
}

void RecordStudio::showOwned(QWidget* owner)
{
    // The owner keeps the studio above it; the studio lives on its own
    // (it is unloaded by its own close). A keyboard that closes hands the
    // studio on to the composer.
    disconnect(ownerGone_);
    SetWindowOwner(*this, owner);
    QWidget* composer = form1().view().dialogOwner();
    if (owner && owner != composer) {
        ownerGone_ = connect(owner, &QObject::destroyed, this, [this] {
            SetWindowOwner(*this, form1().view().dialogOwner());
            offerComposerSources();
        });
    }
    show();
    raise();
    activateWindow();
}

void RecordStudio::showOwnedByComposer()
{
    showOwned(form1().view().dialogOwner());
    offerComposerSources();
}

void RecordStudio::showForKeyboard(QWidget* keyboard)
{
    showOwned(keyboard ? keyboard : form1().view().dialogOwner());
    Optsourcekeyboard->setEnabled(true);
    Optsourcekeyboard->setChecked(true);
    Optsourcesng->setEnabled(false);
    Optsourcemid->setEnabled(false);
}

void RecordStudio::C4_Click()
{
    // The open command reads the song it takes, once, through the composer's
    // reader of every layout (after its question about a changed song), and
    // selects the source. Nothing is read again here: a refused file, a
    // Cancel or a cancelled dialog leaves the song as it was.
    OpenMusicFile();
    DoEvents();
}

void RecordStudio::OpenMidiFile()
{
    MciClose(PlayerAlias);
    closeDevices();
    OpenFolder = SongsFolder();
    const QString chosen = StripNull(
        clsDialog().OpenDialog(this, QStringLiteral("Midi(*.mid)|*.mid"), QStringLiteral("Open MIDI File"), OpenFolder)
            .trimmed());
    if (chosen.isEmpty()) return;
    const QString shortName = GetShortPathName(chosen);
    Text6->setText(shortName.isEmpty() ? chosen : shortName);
    selectSource(Optsourcemid);
}

// ------------------------------------------------------------- volume control

QString RecordStudio::volumeControlProgram()
{
    const QString p = GetSetting(SettingsSection, studiokeys::VolumeControl, DefaultVolumeControl).trimmed();
    return p.isEmpty() ? DefaultVolumeControl : p;
}

void RecordStudio::Command1_Click()
{
    // A desktop mixer, started directly (no shell): the setting names one
    // program, never a command line.
    lastVolumeProgram_ = volumeControlProgram();
    if (!programStarter()(lastVolumeProgram_))
        MsgBox(QStringLiteral("Unable to load ") + lastVolumeProgram_, vbExclamation, QStringLiteral("Melvora - Error"));
}

// ------------------------------------------------------------- log

void RecordStudio::logTimed(const QString& text, bool player)
{
    const QString entry = timeOfDay() + QStringLiteral("  ") + text +
                          (player ? QStringLiteral("\r\n\r\n") : QStringLiteral("\r\n"));
    log_ += entry;
    QString shown = entry;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text2->moveCursor(QTextCursor::End);
    Text2->insertPlainText(shown);
}

void RecordStudio::logLine(const QString& text)
{
    log_ += text + QStringLiteral("\r\n");
    Text2->moveCursor(QTextCursor::End);
    Text2->insertPlainText(text + QLatin1Char('\n'));
}

void RecordStudio::say(const QString& text)
{
    Erbox->setPlainText(text);
    erboxHistory_ << text;
}

void RecordStudio::sayAndLog(const QString& text, bool player)
{
    say(text);
    logTimed(text, player);
}

// ------------------------------------------------------------- the encoder's view

QString RecordStudio::text(StudioText control) const
{
    switch (control) {
    case StudioText::Text6: return Text6->text();
    case StudioText::InputPath: return InputPath->text();
    case StudioText::OutPutPath: return OutPutPath->text();
    case StudioText::Erbox: return Erbox->toPlainText();
    case StudioText::Label8: return Label8->text();
    case StudioText::Status: return Status->text();
    case StudioText::Command20: return Command20->text();
    case StudioText::cbxFormat: return cbxFormat->currentText();
    case StudioText::Combo4: return Combo4->currentText();
    }
    return QString();
}

void RecordStudio::setText(StudioText control, const QString& text)
{
    switch (control) {
    case StudioText::Text6: Text6->setText(text); break;
    case StudioText::InputPath: InputPath->setText(text); break;
    case StudioText::OutPutPath: OutPutPath->setText(text); break;
    case StudioText::Erbox: say(text); break;
    case StudioText::Label8: Label8->setText(text); break;
    case StudioText::Status: Status->setText(text); break;
    case StudioText::Command20:
        Command20->setText(text);
        // The skinned "Encode MP3" button is the command button's face: it
        // reads "Stop Encoding" while an encoding runs.
        Label1[2]->setText(text == StopEncodingCaption ? StopEncodingCaption : QStringLiteral("Encode MP3"));
        break;
    case StudioText::cbxFormat: cbxFormat->setCurrentText(text); break;
    case StudioText::Combo4: Combo4->setCurrentText(text); break;
    }
}

void RecordStudio::setCommand20Enabled(bool on)
{
    Command20->setEnabled(on);
    // While the window is busy encoding, its action button is the only way to
    // reach "Stop Encoding".
    setActionEnabled(2, on);
}

void RecordStudio::bringToFront()
{
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void RecordStudio::CmdLog_Click()
{
    if (!logWindow_) {
        logWindow_ = new RecordLogWindow(this);
        logWindow_->Form_Load(log_);
    }
    logWindow_->show();
    logWindow_->raise();
}

// ------------------------------------------------------------- the one studio

// Opening and closing the studio hold the UI thread (which also sends the
// song the composer plays) only briefly: the studio an opening loads is one
// built ahead while the program idles, a part per turn of the event loop,
// and a closed studio is deleted a few controls per turn.
namespace {

WindowAhead& nextStudio()
{
    static WindowAhead ahead({
        [] { return new RecordStudio(RecordStudio::InParts{}); },
        [](QWidget* w) {
            auto* s = static_cast<RecordStudio*>(w);
            if (!s->built()) {
                s->buildNextPart();
                return true;
            }
            return s->readyNextPart();
        },
        [] { return form1().view().dialogOwner(); },
    });
    return ahead;
}

// A studio being taken apart answers no window or input event: its handlers
// (a resize, an activation the window system still sends) reach controls
// that may already be gone. Queued calls and timers, which take it apart,
// still reach it.
class DeafWhileTakenApart : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MetaCall:
        case QEvent::Timer:
        case QEvent::DeferredDelete:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            return false;
        default:
            return true;
        }
    }
};

// Deletes the closed studio's controls for at most a quarter millisecond a
// turn, then the window, then builds the next spare.
void takeApartStep(QPointer<RecordStudio> s)
{
    if (!s) return;
    QElapsedTimer spent;
    spent.start();
    while (QWidget* child = s->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete child;
        if (spent.nsecsElapsed() > 250000) {
            RunWhenRoom(s.data(), [s] { takeApartStep(s); });
            return;
        }
    }
    delete s.data();
    nextStudio().prepareOnceSettled();
}

} // namespace

void prepareNextStudio()
{
    nextStudio().prepare();
}

bool nextStudioReady()
{
    return nextStudio().ready();
}

RecordStudio& studio()
{
    auto& p = studioSlot();
    if (!p) {
        if (auto* s = static_cast<RecordStudio*>(nextStudio().take())) s->open();
        else p = new RecordStudio();
    }
    return *p;
}

RecordStudio* studioIfLoaded()
{
    return studioSlot().data();
}

void unloadStudio()
{
    RecordStudio* s = studioSlot();
    if (!s) return;
    studioSlot() = nullptr;
    s->Form_Unload();
    s->hide();
    for (QTimer* t : s->findChildren<QTimer*>()) t->stop();
    s->installEventFilter(new DeafWhileTakenApart(s));
    // Taken apart once control is back in the event loop and no handler
    // waits under itself (the studio's own waits: a take's encoding, its
    // player): an unload must not pull the window from under them.
    whenNoNestedWait(s, [p = QPointer<RecordStudio>(s)] { takeApartStep(p); });
}

void registerStudioCreator()
{
    Record().setCreator([] { studio(); });
    nextStudio().startWhenSettled();
}

// ------------------------------------------------------------- events

bool RecordStudio::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    else if (e->type() == QEvent::WindowDeactivate) Form_Deactivate();
    return SkinnedWindow::event(e);
}

void RecordStudio::closeEvent(QCloseEvent* e)
{
    e->ignore();
    imgTitleClose_Click();
}

void RecordStudio::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintDialogPanel(p, rect());
    p.setPen(QColor(0x50, 0x58, 0x68));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace melvora
