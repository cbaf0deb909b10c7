/*
 * The window sets up and starts the printing of a score, while its PrintPlanner member holds the
 * state and does the run. Handlers write a control's value to the printer settings or the plan;
 * ShowPrinterInfo then copies the printer's settings into the plan, and showPlan writes the plan
 * back to the controls and repaints the preview. Typed page numbers must reach the plan through
 * readBoxes before that, or they are lost. After construction Form_Load has to be called to fill
 * the list, set the first range and show the window. Closing during a run is put off until
 * plan.print has returned.
 */
#include "score/printwindow.h"

#include "framework/framework.h"
#include "framework/modwindow.h"
#include "platform/basic.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/msgbox.h"
#include "score/scoredocument.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace melvora {

namespace {
// Multiplying turns twips into pixels and dividing turns them back: the 1440 twips of an inch are
// 96 pixels here. Painting and dragging must share this one factor, or the lines would not be
// where the mouse finds them.
constexpr double PreviewScale = 1.0 / 15.0;   // twips to pixels
const QString NoPrinterText = QStringLiteral("No printer installed");

// The title strip's icon: a small printer.
QPixmap printerIcon()
{
    QPixmap pm(16, 16);
    // A new pixmap's pixels are undefined until filled, so without this the corners around the
    // printer could show garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(40, 48, 64));
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 8, 5);
    p.setBrush(QColor(200, 206, 216));
    p.drawRect(1, 6, 14, 6);
    p.setBrush(Qt::white);
    p.drawRect(4, 10, 8, 5);
    p.drawLine(6, 12, 10, 12);
    return pm;
}

// The PDF file the last print wrote. A print finds it still the current
// printer and asks for its file again, so that no earlier print is replaced
// unasked; a file named for the coming print (in the print dialog) is taken.
QString& fileLastPrinted()
{
    // One string for the whole program run, built empty at the first call and shared by every
    // print window. Command2_Click writes it through the returned reference and chooseOutputFile
    // compares against it.
    static QString file;
    return file;
}

// The file type every road to a PDF file names.
const QString PdfFilter = QStringLiteral("PDF file (*.pdf)|*.pdf|");
}

// Keeps references only, so the plan and the document must live as long as the preview is painted
// or dragged.
PrintPreview::PrintPreview(PrintPlanner& plan, ScoreDocument& doc, QWidget* parent)
    : QWidget(parent), plan_(plan), doc_(doc)
{
    // Without tracking, moves arrive only while a button is held, and the cursor would not be put
    // back to the arrow on a plain hover.
    setMouseTracking(true);
    setObjectName(QStringLiteral("Pic1"));
}

QSize PrintPreview::sizeHint() const { return {240, 300}; }

// Keeps nothing between calls: paper, page image and lines are worked out from the plan each time,
// so any change to the plan needs just an update() to show.
void PrintPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF paper(0, 0, plan_.previewWidth * PreviewScale, plan_.previewHeight * PreviewScale);
    p.fillRect(paper.translated(3, 3), QColor(0, 0, 0, 60));
    p.fillRect(paper, Qt::white);
    p.setPen(QColor(110, 118, 130));
    p.drawRect(paper.adjusted(0, 0, -0.5, -0.5));
    // The rectangle between the four margin lines. A lineLeft of 240 twips puts its left edge at
    // pixel 16.
    const QRectF target(plan_.lineLeft * PreviewScale, plan_.lineTop * PreviewScale,
                        (plan_.lineRight - plan_.lineLeft) * PreviewScale,
                        (plan_.lineBottom - plan_.lineTop) * PreviewScale);
    const std::vector<int> pages = doc_.pageNumbers();
    // The first page of the score is previewed, whatever range is typed. The paper stays blank
    // when the copies text is no whole number of at least 1 (toInt gives 0 for "abc"), when there
    // are no pages, or when the margin lines meet or cross.
    if (!pages.empty() && plan_.txtCopies.toInt() >= 1 && target.width() > 0 && target.height() > 0)
        if (const ScoreDocPage* page = doc_.page(pages.front())) paintPageInto(*page, p, plan_.pagePlace(target));
    // The lines are drawn after the page so that the notes cannot hide them. Each runs across the
    // full paper, not just along the target.
    p.setPen(QPen(QColor(40, 90, 200), 1, Qt::DashLine));
    p.drawLine(QPointF(target.left(), 0), QPointF(target.left(), paper.height()));
    p.drawLine(QPointF(target.right(), 0), QPointF(target.right(), paper.height()));
    p.drawLine(QPointF(0, target.top()), QPointF(paper.width(), target.top()));
    p.drawLine(QPointF(0, target.bottom()), QPointF(paper.width(), target.bottom()));
}

// A press is treated as a move, so a line under the pointer is taken up at once and not at the
// first movement.
void PrintPreview::mousePressEvent(QMouseEvent* e) { mouseMoveEvent(e); }

void PrintPreview::mouseMoveEvent(QMouseEvent* e)
{
    setCursor(Qt::ArrowCursor);
    if (!(e->buttons() & Qt::LeftButton)) return;
    // Twips in one unit of the margins: 1440 for inches with Letter paper, about 566.9 for
    // centimetres otherwise.
    const double perUnit = plan_.letter ? 1440.0 : 1440.0 / 2.54;
    // Pixels to twips to units: x = 96 gives 1440 twips, which is 1 inch on Letter or 2.54 cm on
    // A4.
    const QPointF pos = e->position() / PreviewScale / perUnit;
    // The plan decides whether the position moves a line. Only then is linesMoved sent, which runs
    // showPlan and so brings the margin boxes into step with the lines.
    if (plan_.dragLines(pos.x(), pos.y())) {
        setCursor(Qt::SizeAllCursor);
        emit linesMoved();
        update();
    }
}

void PrintPreview::mouseReleaseEvent(QMouseEvent*)
{
    setCursor(Qt::ArrowCursor);
    update();
}

PrintWindow::PrintWindow(ScoreDocument& doc, QWidget* owner)
    : SkinnedWindow(owner, Qt::Dialog | Qt::FramelessWindowHint), doc_(doc)
{
    setObjectName(QStringLiteral("fPrint"));
    setWindowTitle(QStringLiteral("Print"));
    // Qt deletes the window once a close is accepted, so it must be created with new and not be
    // used by its owner after that.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setFixedSize(WindowWidth, WindowHeight);
    // Has to come before the lines below, which place and fill the labels made here.
    createContractPieces({QStringLiteral("Ibak1"), QStringLiteral("Ibak2"), QStringLiteral("lblTitle"),
                          QStringLiteral("fpic"), QStringLiteral("imgTitleClose"), QStringLiteral("Winedge")});
    // The title strip as it stands before a skin dresses it.
    Ibak1->setGeometry(0, 0, width(), 22);
    Ibak2->setGeometry(width() - 26, 2, 22, 18);
    fpic->setGeometry(4, 3, 16, 16);
    fpic->setPixmap(printerIcon());
    lblTitle->setText(QStringLiteral("Melvora  PRINT SCORE"));
    lblTitle->adjustSize();
    lblTitle->move(24, 4);
    imgTitleClose->setGeometry(width() - 22, 3, 16, 16);
    imgTitleClose->setToolTip(QStringLiteral("Exit"));
    for (QLabel* l : {Ibak1, Ibak2, lblTitle}) l->setToolTip(QStringLiteral("Move"));
    for (QLabel* e : Winedge) e->setToolTip(QStringLiteral("Move"));
    // The labels' mouse events go to the window's eventFilter, which is where dragging by the
    // strip and the close image are handled.
    for (QLabel* l : {Ibak1, Ibak2, lblTitle, fpic, imgTitleClose}) l->installEventFilter(this);
    for (QLabel* e : Winedge) e->installEventFilter(this);

    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    buildPrinterSetupTab();
    buildPageSetupTab();
    buildButtonRow();
    // Comes last because it connects controls from all three build steps; before them the pointers
    // are still null.
    connectControls();
}

// The first page: the printer, its settings (copies, pages, quality, paper,
// orientation) and the status line.
void PrintWindow::buildPrinterSetupTab()
{
    auto* setup = new QWidget(SSTab1);
    auto* g = new QGridLayout(setup);
    g->addWidget(new QLabel(QStringLiteral("Printer"), setup), 0, 0);
    cbPrinters = new ElidingComboBox(setup);
    g->addWidget(cbPrinters, 0, 1, 1, 3);
    Command3 = new QPushButton(QStringLiteral("Printer Settings"), setup);
    g->addWidget(Command3, 0, 4);
    auto* frame = new QGroupBox(QStringLiteral("Printer Settings"), setup);
    auto* fg = new QGridLayout(frame);
    fg->addWidget(new QLabel(QStringLiteral("Copies"), frame), 0, 0);
    txtCopies = new QLineEdit(QStringLiteral("1"), frame);
    txtCopies->setFixedWidth(40);
    sbCopies = new QSpinBox(frame);
    sbCopies->setRange(1, PrintPlanner::MaxCopies);
    Command5 = new QPushButton(QStringLiteral("Set"), frame);
    fg->addWidget(txtCopies, 0, 1);
    fg->addWidget(sbCopies, 0, 2);
    fg->addWidget(Command5, 0, 3);
    fg->addWidget(new QLabel(QStringLiteral("Print Pages"), frame), 1, 0);
    fg->addWidget(new QLabel(QStringLiteral("From"), frame), 1, 1);
    Text2 = new QLineEdit(QStringLiteral("1"), frame);
    Text2->setMaxLength(2);
    Text2->setFixedWidth(30);
    fg->addWidget(Text2, 1, 2);
    fg->addWidget(new QLabel(QStringLiteral("To"), frame), 1, 3);
    Text3 = new QLineEdit(QStringLiteral("1"), frame);
    Text3->setMaxLength(2);
    Text3->setFixedWidth(30);
    fg->addWidget(Text3, 1, 4);
    fg->addWidget(new QLabel(QStringLiteral("Quality (DPI)"), frame), 2, 0);
    quality = new QLineEdit(QStringLiteral("300"), frame);
    quality->setReadOnly(true);
    fg->addWidget(quality, 2, 1, 1, 2);
    cbQuality = new QComboBox(frame);
    cbQuality->addItems({QStringLiteral("75"), QStringLiteral("150"), QStringLiteral("300"), QStringLiteral("600")});
    // Index 2 is "300", matching the read-only box beside it. ShowPrinterInfo later puts the
    // printer's own value in both.
    cbQuality->setCurrentIndex(2);
    fg->addWidget(cbQuality, 2, 3, 1, 2);
    fg->addWidget(new QLabel(QStringLiteral("Paper size"), frame), 3, 0);
    Option6 = new QRadioButton(QStringLiteral("A4 (210 x 297 mm.)"), frame);
    Option5 = new QRadioButton(QStringLiteral("Letter (8.5\" x 11\")"), frame);
    Option5->setChecked(true);
    // Radio buttons with the same parent exclude each other by default. All four sit in this
    // frame, so without a group for each pair, choosing a paper would clear the orientation.
    auto* paperGroup = new QButtonGroup(frame);
    paperGroup->addButton(Option5);
    paperGroup->addButton(Option6);
    fg->addWidget(Option6, 3, 1, 1, 2);
    fg->addWidget(Option5, 3, 3, 1, 2);
    paperName = new QLineEdit(frame);
    paperName->setReadOnly(true);
    fg->addWidget(paperName, 4, 1, 1, 4);
    fg->addWidget(new QLabel(QStringLiteral("Orientation"), frame), 5, 0);
    Option1 = new QRadioButton(QStringLiteral("Portrait"), frame);
    Option2 = new QRadioButton(QStringLiteral("Landscape"), frame);
    Option1->setChecked(true);
    auto* orientGroup = new QButtonGroup(frame);
    orientGroup->addButton(Option1);
    orientGroup->addButton(Option2);
    fg->addWidget(Option1, 5, 1, 1, 2);
    fg->addWidget(Option2, 5, 3, 1, 2);
    orientationName = new QLineEdit(frame);
    orientationName->setReadOnly(true);
    fg->addWidget(orientationName, 6, 1, 1, 4);
    g->addWidget(frame, 1, 0, 1, 5);
    Label2 = new ElidingLabel(setup);
    Label2->setObjectName(QStringLiteral("Label2"));
    // The status can hold a file name made from a score title; plain text keeps characters such as
    // "<" from being read as markup.
    Label2->setTextFormat(Qt::PlainText);
    g->addWidget(Label2, 2, 0, 1, 5);
    SSTab1->addTab(setup, QStringLiteral("Printer Setup"));
}

// The second page: the preview with its margin lines, the margin boxes and
// their spinners, the printable area and the image's placing.
void PrintWindow::buildPageSetupTab()
{
    auto* page = new QWidget(SSTab1);
    auto* pg = new QGridLayout(page);
    pg->setHorizontalSpacing(8);
    pg->setColumnMinimumWidth(0, 250);
    Pic1 = new PrintPreview(plan, doc_, page);
    Pic1->setFixedSize(240, 300);
    pg->addWidget(Pic1, 0, 0, 12, 1, Qt::AlignTop);
    const char* labels[] = {"Top Margin", "Left Margin", "Right Margin", "Bottom  Margin"};
    // The three arrays run in step: row 0 is the top margin with L2 and VScroll1, row 1 the left
    // with L1 and VScroll2. marginSpinner_Change repeats this pairing, so a change of order must
    // be made in both places.
    QLineEdit** boxes[] = {&L2, &L1, &L3, &L4};
    QSpinBox** spinners[] = {&VScroll1, &VScroll2, &VScroll3, &VScroll4};
    for (int i = 0; i < 4; ++i) {
        pg->addWidget(new QLabel(QLatin1String(labels[i]), page), i, 1);
        *boxes[i] = new QLineEdit(QStringLiteral(".75"), page);
        (*boxes[i])->setMaxLength(4);
        (*boxes[i])->setFixedWidth(56);
        pg->addWidget(*boxes[i], i, 2);
        // A typed margin takes effect on Enter or when the box loses focus, so a half-typed value
        // such as "." is not judged.
        connect(*boxes[i], &QLineEdit::editingFinished, this, &PrintWindow::marginBox_Change);
        QSpinBox* sp = new QSpinBox(page);
        sp->setRange(0, 22);
        // Set before the signal is connected. Otherwise the first spinner would run
        // marginBox_Change while the boxes of the later rows are still null.
        sp->setValue(1);
        // The arrows step the margin in whole inches or centimetres.
        sp->setFixedWidth(44);
        pg->addWidget(sp, i, 3);
        *spinners[i] = sp;
        connect(sp, &QSpinBox::valueChanged, this, [this, sp] { marginSpinner_Change(sp); });
    }
    const char* scaleLabels[] = {"Scale", "Width", "Height", "Left Margin", "Top Margin"};
    QLineEdit** scaleBoxes[] = {&scaleUnit, &scaleWidth, &scaleHeight, &scaleLeft, &scaleTop};
    auto* scaleFrame = new QGroupBox(QStringLiteral("Printable area"), page);
    auto* sgl = new QGridLayout(scaleFrame);
    for (int i = 0; i < 5; ++i) {
        sgl->addWidget(new QLabel(QLatin1String(scaleLabels[i]), scaleFrame), i, 0);
        *scaleBoxes[i] = new QLineEdit(scaleFrame);
        (*scaleBoxes[i])->setReadOnly(true);
        (*scaleBoxes[i])->setFixedWidth(90);
        sgl->addWidget(*scaleBoxes[i], i, 1);
    }
    pg->addWidget(scaleFrame, 4, 1, 5, 3);
    chkCenter = new QCheckBox(QStringLiteral("&Center image"), page);
    chkCenter->setChecked(true);
    chkFit = new QCheckBox(QStringLiteral("&Fit to page"), page);
    pg->addWidget(chkCenter, 9, 1, 1, 3);
    pg->addWidget(chkFit, 10, 1, 1, 3);
    // The preview spans twelve rows, and this last one takes the spare height, so the rows beside
    // it stay close together.
    pg->setRowStretch(11, 1);
    // These two switches belong to the plan alone. They are not part of the printer settings, so a
    // repaint is all that has to follow.
    connect(chkCenter, &QCheckBox::toggled, this, [this](bool on) { plan.centerImage = on; Pic1->update(); });
    connect(chkFit, &QCheckBox::toggled, this, [this](bool on) { plan.fitToPage = on; Pic1->update(); });
    SSTab1->addTab(page, QStringLiteral("Page Setup"));
}

// Print and Cancel, at the window's foot.
void PrintWindow::buildButtonRow()
{
    // A child of the window and not of a tab, so Print and Cancel can be reached from both pages.
    // Form_Resize gives it its place.
    buttonRow_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(6, 4, 6, 4);
    buttons->addStretch(1);
    Command2 = new QPushButton(QStringLiteral("Print"), buttonRow_);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), buttonRow_);
    for (QPushButton* b : {Command2, cmdCancel}) {
        b->setFixedWidth(84);
        buttons->addWidget(b);
    }
}

// The controls of both pages to their handlers.
void PrintWindow::connectControls()
{
    // Lets the plan refresh the status line by itself, without a full showPlan.
    plan.statusChanged = [this] { Label2->setText(plan.Label2); };
    connect(Command2, &QPushButton::clicked, this, &PrintWindow::Command2_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &PrintWindow::cmdCancel_Click);
    connect(Command3, &QPushButton::clicked, this, &PrintWindow::SetupPrinter);
    connect(Command5, &QPushButton::clicked, this, &PrintWindow::Command5_Click);
    sbCopies->installEventFilter(this);
    // Setting the text from code does not emit textEdited, so the copies handler is called
    // directly. It finds the spinner already at v and leaves it alone.
    connect(sbCopies, &QSpinBox::valueChanged, this, [this](int v) {
        txtCopies->setText(QString::number(v));
        txtCopies_Change();
    });
    // textEdited, and the activated and clicked signals below, come from the user's own actions
    // only. showPlan, fillPrinters and ShowPrinterInfo can therefore set these controls without
    // starting the handlers again.
    connect(txtCopies, &QLineEdit::textEdited, this, &PrintWindow::txtCopies_Change);
    connect(cbPrinters, &QComboBox::activated, this, &PrintWindow::cbPrinters_Click);
    connect(cbQuality, &QComboBox::activated, this, &PrintWindow::cbQuality_Click);
    for (QRadioButton* r : {Option1, Option2, Option5, Option6})
        connect(r, &QRadioButton::clicked, this, &PrintWindow::paperOrOrientation_Click);
    connect(Pic1, &PrintPreview::linesMoved, this, &PrintWindow::showPlan);
}

// Rebuilds the list from nothing, and is called again after the output file changes because that
// file is listed among the printers.
void PrintWindow::fillPrinters()
{
    Printer& p = printer();
    const QStringList names = p.printerNames();
    cbPrinters->clear();
    cbPrinters->addItems(names);
    cbPrinters->setCurrentText(p.settings().deviceName);
}

void PrintWindow::showDestination()
{
    // During a run the status line belongs to the run, so it is not overwritten.
    if (plan.running()) return;
    Printer& p = printer();
    if (p.printerNames().isEmpty()) plan.Label2 = NoPrinterText;
    else if (p.printsToFile() && !p.outputFile().isEmpty()) plan.Label2 = QStringLiteral("Print to file: %1").arg(p.outputFile());
    else plan.Label2.clear();
    // The text is kept in the plan as well as shown, since the next showPlan copies plan.Label2
    // over the label.
    Label2->setText(plan.Label2);
}

bool PrintWindow::Form_Load()
{
    Printer& p = printer();
    fillPrinters();
    PrinterSettings s = p.settings();
    // A first opening starts from one copy and the orientation of the option buttons, whatever the
    // printer settings held before. A call while the window is visible keeps the current settings.
    if (!isVisible()) {
        s.orientation = Option1->isChecked() ? PrinterPortrait : PrinterLandscape;
        s.copies = 1;
        p.setSettings(s);
        plan.GetMesur();
    }
    // With no printer and no file destination the window still opens;
    // printing tells why it cannot.
    showDestination();
    // Centred in the area free of task bars: with 1920 pixels available the left edge is (1920 -
    // 468) / 2 = 726 from that area's left. A window already on screen is not moved.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && !isVisible()) {
        const QRect g = screen->availableGeometry();
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
    FormActiveFlag = true;
    ApplySkin(*this, false);
    // Comes after ApplySkin because it measures the frame pieces, whose sizes may differ once a
    // skin is on.
    Form_Resize();
    // Called directly because event() passes over activations until rangeSet_ is true, and this
    // call is what sets it.
    Form_Activate();
    show();
    raise();
    return true;
}

void PrintWindow::Form_Resize()
{
    // Pieces 1, 3, 5 and 7 of the frame are the top, right, bottom and left edges. A piece that
    // does not exist counts as 0 pixels.
    const int left = Winedge[7] ? Winedge[7]->width() : 0;
    const int top = Winedge[1] ? Winedge[1]->height() : 0;
    const int right = Winedge[3] ? Winedge[3]->width() : 0;
    const int bottom = Winedge[5] ? Winedge[5]->height() : 0;
    // The tabs fill the frame above the row of the Print and Cancel buttons.
    const int innerW = std::max(0, width() - left - right), innerH = std::max(0, height() - top - bottom);
    const int row = 36;
    // With a 22 pixel top and 4 pixel edges elsewhere, innerH is 452 - 26 = 426, the tabs run from
    // y = 26 for 386 pixels, and the button row starts at 412, just where they end.
    SSTab1->setGeometry(left + 4, top + 4, std::max(0, innerW - 8), std::max(0, innerH - row - 4));
    buttonRow_->setGeometry(left, top + innerH - row, innerW, row);
    ArrangeFixedTitleBar(*this);
    // Raised in this order, the title and icon lie over the strip's background, and the close
    // image comes on top of them all so that it can still be clicked.
    for (QWidget* w : {static_cast<QWidget*>(Ibak1), static_cast<QWidget*>(lblTitle), static_cast<QWidget*>(fpic)})
        if (w) w->raise();
    if (imgTitleClose) imgTitleClose->raise();
}

void PrintWindow::Form_Deactivate()
{
    // The flag is false just for the ApplySkin call and is put back at once, so later code still
    // finds the form marked active.
    FormActiveFlag = false;
    ApplySkin(*this, false);
    FormActiveFlag = true;
}

void PrintWindow::Form_Activate()
{
    FormActiveFlag = true;
    ApplySkin(*this, false);
    // The range covers all pages: set at the first activation and whenever
    // the score's pages changed since, so a range typed or chosen in the
    // print dialog survives a visit to another window.
    const std::vector<int> pages = doc_.pageNumbers();
    // The whole list of page numbers is compared, not its length, so renumbered pages also renew
    // the range.
    if (!plan.running() && (!rangeSet_ || pages != rangePages_)) {
        readBoxes();
        // A score with pages 1 to 5 gives From 1 and To 5; a score without pages gives 1 and 1.
        plan.Text2 = QString::number(pages.empty() ? 1 : pages.front());
        plan.Text3 = QString::number(pages.empty() ? 1 : pages.back());
        rangePages_ = pages;
        rangeSet_ = true;
    } else {
        // ShowPrinterInfo ends by writing the plan into the boxes, so a range typed since the last
        // read has to be saved first.
        readBoxes();
    }
    ShowPrinterInfo();
}

// Brings the window into line with the printer. The copies box is overwritten from the settings,
// so text there that was not accepted as a number disappears.
void PrintWindow::ShowPrinterInfo()
{
    const PrinterSettings s = printer().settings();
    plan.txtCopies = QString::number(s.copies);
    quality->setText(QString::number(s.printQuality));
    if (s.paperSize == PaperLetter) paperName->setText(QStringLiteral("Letter (8.5 x 11 in.)"));
    else if (s.paperSize == PaperA4) paperName->setText(QStringLiteral("A4 (210 x 297 mm.)"));
    orientationName->setText(s.orientation == PrinterPortrait ? QStringLiteral("Portrait") : QStringLiteral("Landscape"));
    // The sheets are painted in millimetres on the printable area.
    const QSizeF area = printer().printableMm();
    const QSizeF origin = printer().printableOriginMm();
    scaleUnit->setText(QStringLiteral("Millimeters"));
    scaleWidth->setText(QString::number(area.width(), 'f', 1));
    scaleHeight->setText(QString::number(area.height(), 'f', 1));
    scaleLeft->setText(QString::number(origin.width(), 'f', 1));
    scaleTop->setText(QString::number(origin.height(), 'f', 1));
    // A resolution that is not in the list leaves the list's choice as it was; the read-only box
    // still shows the true value.
    if (const int q = cbQuality->findText(QString::number(s.printQuality)); q >= 0) cbQuality->setCurrentIndex(q);
    // The preview follows the paper; the user's margins stay unless the paper changed.
    const QSizeF size = printPreviewSize(s.paperSize == PaperLetter ? PaperLetter : PaperA4, s.orientation);
    // lastPreview_ starts as an invalid size, so the first call sets up the plan. After that,
    // doing so on every call would discard the user's margins at each activation.
    if (size != lastPreview_) {
        plan.CmdSize_Click(s);
        plan.GetMesur();
        lastPreview_ = size;
    }
    showPlan();
}

// Signals are not a concern here: none of the user-action signals connected above is sent when
// code sets a text or a check mark.
void PrintWindow::showPlan()
{
    txtCopies->setText(plan.txtCopies);
    Text2->setText(plan.Text2);
    Text3->setText(plan.Text3);
    Option5->setChecked(plan.letter);
    Option6->setChecked(!plan.letter);
    Option1->setChecked(plan.portrait);
    Option2->setChecked(!plan.portrait);
    // The margin boxes hold four characters, so "0.7512" shows as "0.75". The plan keeps its
    // longer text until marginBox_Change reads the boxes back.
    L1->setText(plan.L1.left(4));
    L2->setText(plan.L2.left(4));
    L3->setText(plan.L3.left(4));
    L4->setText(plan.L4.left(4));
    Label2->setText(plan.Label2);
    Pic1->update();
}

// The margins are left out on purpose of this step: they go into the plan through
// marginBox_Change, which also checks them.
void PrintWindow::readBoxes()
{
    plan.txtCopies = txtCopies->text();
    plan.Text2 = Text2->text();
    plan.Text3 = Text3->text();
}

void PrintWindow::SetupPrinter()
{
    readBoxes();
    PrintDialogRequest r;
    r.fromPage = 1;
    r.toPage = PrintToLastPage;
    const std::vector<int> pages = doc_.pageNumbers();
    r.maxPage = pages.empty() ? 1 : pages.back();
    r.owner = this;
    r.proposedFile = proposedFileName();
    const PrintDialogAnswer a = printer().printDialog(r);
    plan.Text2 = QString::number(a.fromPage);
    // The dialog's mark for "to the last page" is no page number, so the box gets the real one: 7
    // for a score that ends on page 7.
    plan.Text3 = QString::number(a.toPage == PrintToLastPage ? r.maxPage : a.toPage);
    if (a.accepted) {
        // The printer chosen in the dialog, or its output file, is the one printed on from now on.
        if (a.printToFile) {
            // An empty name means the user cancelled, and the output file set before stays in
            // force.
            if (const QString named = pdfFileOf(a.outputFile); !named.isEmpty()) printer().setOutputFile(named);
        } else {
            printer().selectPrinter(a.settings.deviceName);
        }
        PrinterSettings s = a.settings;
        // Which printer is current was settled just above. Keeping its name stops the dialog's
        // settings from switching to another one.
        s.deviceName = printer().settings().deviceName;
        // The window offers A4 and Letter only, so for any other paper the current size is kept.
        if (s.paperSize != PaperA4 && s.paperSize != PaperLetter) s.paperSize = printer().settings().paperSize;
        printer().setSettings(s);
        fillPrinters();
        showDestination();
    }
    ShowPrinterInfo();
}

void PrintWindow::cbPrinters_Click()
{
    // The printer chosen in the list is the one printed on.
    if (!printer().selectPrinter(cbPrinters->currentText()))
        cbPrinters->setCurrentText(printer().settings().deviceName);
    showDestination();
    ShowPrinterInfo();
}

QString PrintWindow::proposedFileName() const
{
    // The score's title as it heads the pages now names the file, in the
    // folder printed to last (the songs folder before any).
    QString title = doc_.options.title.trimmed();
    // A score not built yet: the title its build will give.
    if (title.isEmpty()) title = ScoreEngine::buildTitle(LayoutSettings::read(doc_.settings())).trimmed();
    // A slash would be read as a folder: "Study in 3/4" becomes "Study in 3 4".
    title.replace(QLatin1Char('/'), QLatin1Char(' '));
    if (title.isEmpty()) title = QStringLiteral("Score");
    QString folder = SongsFolder();
    if (const QString last = printer().outputFile(); !last.isEmpty()) {
        const QFileInfo lastFile(last);
        // The last folder may have been removed since; then the songs folder is proposed.
        if (lastFile.absoluteDir().exists()) folder = lastFile.absolutePath();
    }
    return joinPath(folder, title + QStringLiteral(".pdf"));
}

QString PrintWindow::pdfFileOf(const QString& typed)
{
    // The print dialog asked about the name as typed; a name the file type
    // is added to is asked about here, and No asks for another name as the
    // save dialog does.
    FileDialogRequest r;
    r.kind = FileDialogRequest::Save;
    r.filters = parseFilter(PdfFilter);
    const QString path = savedFileName(r, typed, FirstFilter);
    // The tests run left to right, so the replace question is put only for a name that was
    // completed. "waltz" becomes "waltz.pdf" and is asked about here; "waltz.pdf" comes back
    // unchanged with no second question.
    if (path.isEmpty() || path == typed.trimmed() || replaceAccepted(r, path)) return path;
    const QFileInfo at(path);
    // After a No the save dialog opens on the same folder and name, and its answer is the result,
    // empty if cancelled.
    return clsDialog().SaveDialog1(this, PdfFilter, QStringLiteral("Print to File"), at.absolutePath(), at.fileName());
}

bool PrintWindow::chooseOutputFile()
{
    Printer& p = printer();
    if (!p.printsToFile()) return true;
    // After printing to a.pdf the name equals the last printed one, so the next Print asks again.
    // A different name chosen in the print dialog since then is used without asking.
    if (const QString named = p.outputFile(); !named.isEmpty() && named != fileLastPrinted()) return true;
    const QFileInfo at(proposedFileName());
    // The save dialog's one rule, as on every save road: ".pdf" added to a
    // name typed without it, and the question asked before the name of a
    // file that exists is handed back (No keeps the dialog open).
    const QString path =
        clsDialog().SaveDialog1(this, PdfFilter, QStringLiteral("Print to File"), at.absolutePath(), at.fileName());
    if (path.isEmpty()) return false;
    p.setOutputFile(path);
    fillPrinters();
    showDestination();
    return true;
}

void PrintWindow::paperOrOrientation_Click()
{
    // The settings stay as they are while a run is using them.
    if (plan.running()) return;
    PrinterSettings s = printer().settings();
    s.orientation = Option1->isChecked() ? PrinterPortrait : PrinterLandscape;
    s.paperSize = Option5->isChecked() ? PaperLetter : PaperA4;
    printer().setSettings(s);
    readBoxes();
    ShowPrinterInfo();
}

void PrintWindow::Command5_Click()
{
    bool ok = false;
    // Set is more lenient than typing: it reads decimals, so 2.5 becomes 2 and 3.5 becomes 4 by
    // half-even rounding, and text that is no number, zero or negative becomes 1.
    const double n = txtCopies->text().trimmed().toDouble(&ok);
    PrinterSettings s = printer().settings();
    s.copies = !ok || n <= 0 ? 1 : std::min(PrintPlanner::MaxCopies, static_cast<int>(roundHalfEven(n)));
    printer().setSettings(s);
    readBoxes();
    ShowPrinterInfo();
}

void PrintWindow::txtCopies_Change()
{
    // A number of copies typed or spun counts at once, as "Set" makes it
    // count: the printer keeps it, so the box shows it again whenever the
    // window is activated (after the file dialog, say). Anything else stays
    // in the box for Print to point out.
    plan.txtCopies = txtCopies->text();
    if (plan.running()) return;
    bool ok = false;
    const int n = txtCopies->text().trimmed().toInt(&ok);
    if (!ok || n < 1 || n > PrintPlanner::MaxCopies) return;
    PrinterSettings s = printer().settings();
    s.copies = n;
    printer().setSettings(s);
    if (sbCopies->value() != n) {
        // Without the block the spinner would write its own number back into the box: typing "05"
        // would turn into "5" under the user's hands.
        const QSignalBlocker block(sbCopies);
        sbCopies->setValue(n);
    }
}

void PrintWindow::marginSpinner_Change(QSpinBox* spinner)
{
    QLineEdit* box = spinner == VScroll1 ? L2 : spinner == VScroll2 ? L1 : spinner == VScroll3 ? L3 : L4;
    // The spinner's value replaces the margin and is not added to it: .75 becomes 2 when the
    // spinner goes to 2. Setting the text does not emit editingFinished, hence the direct call
    // below.
    box->setText(QString::number(spinner->value()));
    marginBox_Change();
}

void PrintWindow::cbQuality_Click()
{
    if (plan.running()) return;
    PrinterSettings s = printer().settings();
    s.printQuality = cbQuality->currentText().toInt();
    printer().setSettings(s);
    readBoxes();
    ShowPrinterInfo();
}

void PrintWindow::marginBox_Change()
{
    // All four boxes are read whichever one changed, so the plan is checked against what the user
    // sees.
    plan.L1 = L1->text();
    plan.L2 = L2->text();
    plan.L3 = L3->text();
    plan.L4 = L4->text();
    if (!plan.scrollit()) {
        MsgBox(QStringLiteral("Margins must be numbers that leave room for the page."), vbOKOnly | vbExclamation);
        // The refused text is not kept: the plan measures again, and showPlan writes the resulting
        // margins over it.
        plan.GetMesur();
    }
    showPlan();
}

void PrintWindow::Command2_Click()
{
    // The window still handles events during a run, as Cancel needs, so a second Print could
    // otherwise start inside the first.
    if (plan.running()) return;
    if (printer().printerNames().isEmpty()) {
        MsgBox(NoPrinterText, vbOKOnly | vbExclamation);
        return;
    }
    readBoxes();
    // Printing to a file asks for its name first, unless it was named for this print.
    if (!chooseOutputFile()) {
        plan.Label2 = QLatin1String(CancelledText);
        showPlan();
        return;
    }
    Command2->setEnabled(false);
    const PrintPlanner::RunResult result = plan.print(doc_, printer());
    // Noted before the question of closing, so the name is remembered even when this window is
    // about to go. A cancelled or failed run does not count.
    if (result == PrintPlanner::RunResult::Printed && printer().printsToFile()) fileLastPrinted() = printer().outputFile();
    if (!closeAfterRun_) {
        Command2->setEnabled(true);
        // The line tells this print's outcome, never an earlier one's.
        switch (result) {
        case PrintPlanner::RunResult::Printed:
            // For a real printer the plan's own last status is left standing.
            if (printer().printsToFile()) plan.Label2 = QStringLiteral("Printed to %1").arg(printer().outputFile());
            break;
        case PrintPlanner::RunResult::Cancelled: plan.Label2 = QLatin1String(CancelledText); break;
        // The status line goes back to naming the destination, as no print took place.
        case PrintPlanner::RunResult::Invalid: showDestination(); break;
        case PrintPlanner::RunResult::Failed: break;   // the run's last step stays shown
        }
        showPlan();
        return;
    }
    // A close was asked for during the run. It is safe to carry out only here, because closing
    // deletes the window and with it the plan whose print() was on the stack.
    close();
}

void PrintWindow::cmdCancel_Click()
{
    // The close image comes through here too. The window cannot close yet, so the wish is recorded
    // and Command2_Click acts on it when the run returns.
    if (plan.running()) {
        // The run ends at its next wait, aborts the job once and the window closes after it.
        closeAfterRun_ = true;
        plan.requestCancel();
        return;
    }
    close();
}

void PrintWindow::sbCopies_GotFocus()
{
    QPalette p = txtCopies->palette();
    // The colour comes from the window's palette, not the box's own, whose Base was changed when
    // the focus last left.
    p.setColor(QPalette::Base, palette().color(QPalette::Base));
    txtCopies->setPalette(p);
}

void PrintWindow::sbCopies_LostFocus()
{
    QPalette p = txtCopies->palette();
    // Only the look changes; the box still accepts typing while it has the button colour.
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    txtCopies->setPalette(p);
}

bool PrintWindow::event(QEvent* e)
{
    // The base class gets the event in either case, so Qt's own handling of activation still takes
    // place.
    if (e->type() == QEvent::WindowActivate && rangeSet_) Form_Activate();
    else if (e->type() == QEvent::WindowDeactivate) Form_Deactivate();
    return SkinnedWindow::event(e);
}

bool PrintWindow::eventFilter(QObject* o, QEvent* e)
{
    // Dragging and the close image come first; true means the event was used up. The spinner's
    // focus events below are only watched and travel on to the spinner.
    if (HandleDialogChrome(*this, o, e, [this] { imgTitleClose_Click(); }, {Ibak1, Ibak2, lblTitle, fpic})) return true;
    if (o == sbCopies) {
        if (e->type() == QEvent::FocusIn) sbCopies_GotFocus();
        else if (e->type() == QEvent::FocusOut) sbCopies_LostFocus();
    }
    return SkinnedWindow::eventFilter(o, e);
}

void PrintWindow::paintEvent(QPaintEvent*)
{
    // Our own panel behind the tabs; a skin paints its pieces over it.
    QPainter p(this);
    PaintDialogPanel(p, rect());
    // Without a top frame piece the strip is 22 pixels high, the height the constructor gives
    // Ibak1.
    p.fillRect(QRect(0, 0, width(), Winedge[1] ? Winedge[1]->height() : 22), QColor(0x3A, 0x5A, 0x8C));
    p.setPen(QColor(0x50, 0x58, 0x68));
    // drawRect draws its right and bottom lines one pixel beyond the size, so for a width of 468
    // the rectangle is narrowed to put the line on the last column, 467.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PrintWindow::resizeEvent(QResizeEvent* e)
{
    SkinnedWindow::resizeEvent(e);
    Form_Resize();
}

void PrintWindow::closeEvent(QCloseEvent* e)
{
    if (plan.running()) {
        closeAfterRun_ = true;
        plan.requestCancel();
        // Accepting now would delete the window in the middle of its own print. The close is
        // refused and Command2_Click repeats it after the run.
        e->ignore();
        return;
    }
    e->accept();
}

} // namespace melvora
