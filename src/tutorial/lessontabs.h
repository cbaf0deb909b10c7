// The tutorial's tab control: eight tabs in two rows of four, one page per
// tab; only the current tab's page is shown.
#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

namespace melvora {

class LessonTabs : public QWidget {
    Q_OBJECT
public:
    static constexpr int TabsPerRow = 4;
    static constexpr int RowHeight = 23;       // pixels; the pages start below both rows

    LessonTabs(const QStringList& captions, QWidget* parent);

    int Tab() const { return tab_; }
    void setTab(int tab);
    int count() const { return static_cast<int>(pages_.size()); }
    // The page of tab `tab`: controls placed on it use the tab control's
    // coordinates, as on every tab of the control.
    QWidget* page(int tab) const;
    QString caption(int tab) const { return captions_.value(tab); }
    // The rectangle of tab `tab`'s button: a row's tabs share its width by
    // their captions' widths, each with the same room to spare.
    QRect tabRect(int tab) const;
    // The font the captions are drawn in, and the room kept free on either
    // side of a caption.
    QFont tabFont() const;
    static constexpr int CaptionMargin = 4;

signals:
    void tabChanged(int tab);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int rowOf(int tab) const;
    QStringList captions_;
    std::vector<QWidget*> pages_;
    int tab_ = 0;
};

} // namespace melvora
