// A label that keeps its drawing: text, frame and style-sheet background are
// drawn into a picture when something they depend on changes, and each
// paint copies the picture. A caption over a strip that is repainted on
// every page a playing song turns then costs a copy, not laying its text
// out again.
#pragma once

#include <QImage>
#include <QLabel>

namespace melvora {

class KeptLabel : public QLabel {
public:
    using QLabel::QLabel;
    // How often the drawing was kept (for tests: paints in between copy it).
    int drawings() const { return drawings_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Key {
        QString text;
        QSize size;
        qreal ratio = 0;
        Qt::Alignment alignment;
        int indent = 0, margin = 0;
        bool wordWrap = false;
        Qt::TextFormat format = Qt::AutoText;
        bool operator==(const Key&) const = default;
    };
    Key key() const;
    void keepDrawing();
    QImage kept_;
    Key keptKey_;
    bool drawing_ = false;
    bool keepPending_ = false;
    int drawings_ = 0;
};

} // namespace melvora
