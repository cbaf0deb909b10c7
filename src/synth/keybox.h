// The key box of the keyboard window.
#pragma once

#include "synth/keyboardlayout.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <array>
#include <functional>

namespace melvora {

// The custom-painted key box `Picture1`: 44 keys and their key-letter boxes
// at the places of a KeyPlaces (twips), drawn from the lowest key up.
class KeyBox : public QWidget {
    Q_OBJECT
public:
    explicit KeyBox(QWidget* parent = nullptr);
    void setKeyPlaces(const KeyPlaces& L) { layout_ = L; update(); }
    const KeyPlaces& keyPlaces() const { return layout_; }
    void setHeld(int key, bool held);
    bool held(int key) const { return key >= 0 && key < KeyCount && held_[size_t(key)]; }
    void setLabel(int key, const QString& text);
    QString label(int key) const { return key >= 0 && key < KeyCount ? labels_[size_t(key)] : QString(); }
    // Topmost key under a pixel position, -1 for none.
    int keyAtPixel(QPointF p) const;
    // Key whose letter box lies under a pixel position, -1 for none.
    int labelAtPixel(QPointF p) const;
    // Key editing: the letter boxes take typed text; the box under the mouse
    // is the one being edited, its whole text selected.
    void setEditing(bool on);
    bool editing() const { return editing_; }
    int editKey() const { return editKey_; }
    bool editTextSelected() const { return selectAll_; }
    void selectForEditing(int key);
    void clearSelection() { selectAll_ = false; update(); }

    std::function<void(int key, int Button, int Shift, double X, double Y)> onKeyDown, onKeyUp;
    std::function<QString(int key)> toolTipOf;
    // The mouse moved over letter box `key` while editing.
    std::function<void(int key)> onLabelMove;
    // The mouse moved over the box where no key lies.
    std::function<void()> onBareMove;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    KeyPlaces layout_ = initialKeyLayout();
    std::array<bool, KeyCount> held_{};
    std::array<QString, KeyCount> labels_;
    int pressedKey_ = -1;
    // A press on a key is played as its window takes it, before anything
    // else of the program sees it (a tip, the window's activation, a
    // repaint); the widget's own press of it then only follows.
    QPointer<QWindow> pressWindow_;
    bool pressPlayed_ = false;
    bool editing_ = false;
    int editKey_ = -1;
    bool selectAll_ = false;
};

} // namespace melvora
