// Controls the windows share: a label whose caption has a change signal and
// whose clicks are reported as handlers see them, a label that reports its
// presses, moves and releases (slider tracks, spinners, menu labels), a
// status label that shortens a long text with "…", and the mapping of Qt's
// buttons and modifiers to the handlers' Button and Shift; a drop-down list
// that shortens its shown entry the same way.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QString>
#include <functional>

namespace melvora {

// The Button and Shift values the mouse and key handlers take: bit flags,
// added up when several are held (Button is None on a move without buttons).
namespace MouseButton {
constexpr int None = 0, Left = 1, Right = 2, Middle = 4;
}
namespace ShiftKey {
constexpr int None = 0, Shift = 1, Ctrl = 2, Alt = 4;
}

int vbButton(Qt::MouseButtons b);
int vbShift(Qt::KeyboardModifiers m);

// A plain child panel named `name`, filled with `colour`.
QWidget* colouredPanel(QWidget* parent, const char* name, const QColor& colour);

// Black or white, whichever reads better on `back` (the higher contrast of
// the two by relative luminance): white on pure blue, black on yellow.
QColor readableTextOn(const QColor& back);

// A label whose caption has a change signal and whose mouse actions are
// reported as the handlers see them.
class ChangeLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QString Caption() const { return text(); }
    // Runs Change only when the caption really changes.
    void setCaption(const QString& caption);
signals:
    void Change();
    void MouseDown();
    void MouseUp();
    void Click();
    void DblClick();
protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
private:
    bool pressed_ = false;
};

// A one-line status label whose text may be longer than the room it has:
// it is drawn shortened in the middle with "…", and the pointer resting on
// it shows the whole text. text() is always the whole text, and a long text
// never widens the layout it stands in.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The text as drawn in the label's present width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// A drop-down list whose closed box may be narrower than its entry (a file
// path): the entry is drawn shortened with "…", a path in its folders so
// that the file's name stays whole where it fits, and the pointer resting on
// the box shows it whole. The entries, the open list and currentText() stay whole.
class ElidingComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    // The current entry as drawn in the box's present width.
    QString shownText() const;
protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// Mouse handler arguments as the window's handlers take them: Button (see
// MouseButton above), Shift (ShiftKey); X, Y in pixels.
using MouseHandler = std::function<void(int Button, int Shift, double X, double Y)>;

// A label that reports presses, moves and releases to handlers (slider
// tracks, drag spinners, menu labels) and carries a Tag text (a slider's drag flag).
class MouseLabel : public QLabel {
    Q_OBJECT
public:
    explicit MouseLabel(QWidget* parent = nullptr);
    QString Tag = QStringLiteral("0");
    MouseHandler onDown, onMove, onUp;
    std::function<void()> onClick;
    // The pointer has left the label (whichever way: onto a neighbour, out
    // of the window in one jump, or after a press released elsewhere). A
    // hover face lit by onMove goes back to rest here.
    std::function<void()> onLeave;
    // How the label draws itself when it has no picture.
    enum class Look { Plain, HTrack, VTrack, HPointer, VPointer, VolumePointer, Spinner, HSpinner, MenuButton };
    void setLook(Look l) { look_ = l; update(); }
    enum class ButtonState { Normal, Up, Down };
    void setButtonState(ButtonState s) { state_ = s; update(); }
    ButtonState buttonState() const { return state_; }
protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
private:
    Look look_ = Look::Plain;
    ButtonState state_ = ButtonState::Normal;
    bool pressed_ = false;
};

} // namespace melvora
