// The print window `fPrint`: printer choice and settings, paper and
// orientation, copies and page range, a preview of the paper with four
// draggable margin lines, and Print / Cancel. Its state and the print run
// are the PrintPlanner's; the window shows them. A fixed-size skinned dialog:
// the title strip and the frame drag it, the close image cancels.
#pragma once

#include "framework/controls.h"
#include "framework/skinnedwindow.h"
#include "score/printplanner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

namespace melvora {

class ScoreDocument;

class PrintPreview : public QWidget {
    Q_OBJECT
public:
    PrintPreview(PrintPlanner& plan, ScoreDocument& doc, QWidget* parent);
    QSize sizeHint() const override;
signals:
    void linesMoved();
protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
private:
    PrintPlanner& plan_;
    ScoreDocument& doc_;
};

class PrintWindow : public SkinnedWindow {
    Q_OBJECT
public:
    static constexpr int WindowWidth = 468;
    static constexpr int WindowHeight = 452;

    PrintWindow(ScoreDocument& doc, QWidget* owner);

    PrintPlanner plan;

    QTabWidget* SSTab1 = nullptr;
    ElidingComboBox* cbPrinters = nullptr;   // printers, and the file printed to
    QPushButton* Command3 = nullptr;     // "Printer Settings"
    QLineEdit* txtCopies = nullptr;
    QSpinBox* sbCopies = nullptr;
    QPushButton* Command5 = nullptr;     // "Set"
    QLineEdit* Text2 = nullptr;          // From
    QLineEdit* Text3 = nullptr;          // To
    QLineEdit* quality = nullptr;        // Text1(1)
    QLineEdit* paperName = nullptr;      // Text1(7)
    QLineEdit* orientationName = nullptr;// Text1(8)
    QRadioButton* Option5 = nullptr;     // Letter
    QRadioButton* Option6 = nullptr;     // A4
    QRadioButton* Option1 = nullptr;     // Portrait
    QRadioButton* Option2 = nullptr;     // Landscape
    ElidingLabel* Label2 = nullptr;      // status
    PrintPreview* Pic1 = nullptr;
    QLineEdit* L1 = nullptr;             // left
    QLineEdit* L2 = nullptr;             // top
    QLineEdit* L3 = nullptr;             // right
    QLineEdit* L4 = nullptr;             // bottom
    // Margin spinners (0..22, up raises): top, left, right, bottom.
    QSpinBox* VScroll1 = nullptr;
    QSpinBox* VScroll2 = nullptr;
    QSpinBox* VScroll3 = nullptr;
    QSpinBox* VScroll4 = nullptr;
    // The printer's unit, printable width and height, and its origin.
    QLineEdit* scaleUnit = nullptr;      // Text1(2)
    QLineEdit* scaleWidth = nullptr;     // Text1(4)
    QLineEdit* scaleHeight = nullptr;    // Text1(3)
    QLineEdit* scaleLeft = nullptr;      // Text1(5)
    QLineEdit* scaleTop = nullptr;       // Text1(6)
    QCheckBox* chkCenter = nullptr;      // "&Center image"
    QCheckBox* chkFit = nullptr;         // "&Fit to page"
    QComboBox* cbQuality = nullptr;      // 75, 150, 300, 600
    QPushButton* Command2 = nullptr;     // "Print"
    QPushButton* cmdCancel = nullptr;

    // ---- handlers
    // Loads and shows the window; false (window closed) when the printer failed.
    bool Form_Load();
    void Form_Activate();
    void Form_Deactivate();
    // Places the tabs inside the frame and lays out the title strip.
    void Form_Resize();
    void imgTitleClose_Click() { cmdCancel_Click(); }
    void ShowPrinterInfo();
    void SetupPrinter();
    void cbPrinters_Click();
    void paperOrOrientation_Click();
    void Command5_Click();
    // The copies box was typed in, or its spinner turned.
    void txtCopies_Change();
    // The copies box looks editable only while its spinner has the focus.
    void sbCopies_GotFocus();
    void sbCopies_LostFocus();
    void Command2_Click();
    void cmdCancel_Click();
    void marginBox_Change();
    // A margin spinner's value into its box, then the lines follow the boxes.
    void marginSpinner_Change(QSpinBox* spinner);
    void cbQuality_Click();
    // The boxes into the plan and back.
    void readBoxes();
    void showPlan();
    // The printer list with the current printer shown, and the status line
    // naming the output file when the current printer is a file.
    void fillPrinters();
    void showDestination();
    // When the current printer is a file, asks for it (proposing
    // proposedFileName()) unless it was named since the last print, and
    // asks before an existing file is replaced; false when the user
    // cancelled.
    bool chooseOutputFile();
    // The PDF file a name typed in the print dialog names, by the save
    // dialog's one rule: ".pdf" added to a name typed without it, and the
    // question asked before the file of the name so completed is replaced.
    // "" when the user cancelled.
    QString pdfFileOf(const QString& typed);
    // The status line after a print the user called off.
    static constexpr const char* CancelledText = "Print cancelled";
    // The PDF file offered for the score: its current title, in the folder
    // printed to last (the songs folder before any).
    QString proposedFileName() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildPrinterSetupTab();
    void buildPageSetupTab();
    void buildButtonRow();
    void connectControls();

    ScoreDocument& doc_;
    QWidget* buttonRow_ = nullptr;
    // The pages the range boxes were last set for.
    std::vector<int> rangePages_;
    bool rangeSet_ = false;
    bool closeAfterRun_ = false;
    QSizeF lastPreview_;
};

} // namespace melvora
