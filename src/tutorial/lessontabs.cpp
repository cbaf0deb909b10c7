/*
 * Lays out, paints and hit-tests a strip of tabs whose pages are stacked in one widget. Painting
 * and mouse presses both take their geometry from tabRect, so what is drawn and what can be
 * clicked agree. That geometry depends on the current tab, because rowOf moves its row to the
 * bottom. A press on a tab leads to setTab, which shows one page, hides the others, repaints and
 * emits tabChanged if the number differs.
 */
#include "tutorial/lessontabs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace melvora {

LessonTabs::LessonTabs(const QStringList& captions, QWidget* parent) : QWidget(parent), captions_(captions)
{
    setObjectName(QStringLiteral("SSTab1"));
    for (int i = 0; i < captions_.size(); ++i) {
        auto* p = new QWidget(this);
        p->setObjectName(QStringLiteral("SSTab1_page%1").arg(i));
        p->setVisible(false);
        pages_.push_back(p);
    }
    // Shows the first page without emitting tabChanged, since tab_ is already 0. With no captions
    // setTab returns at once.
    setTab(0);
}

QWidget* LessonTabs::page(int tab) const
{
    return tab >= 0 && tab < count() ? pages_[static_cast<size_t>(tab)] : nullptr;
}

void LessonTabs::setTab(int tab)
{
    if (tab < 0 || tab >= count()) return;
    const bool changed = tab != tab_;
    tab_ = tab;
    for (int i = 0; i < count(); ++i) pages_[static_cast<size_t>(i)]->setVisible(i == tab_);
    update();
    if (changed) emit tabChanged(tab_);
}

int LessonTabs::rowOf(int tab) const
{
    // The row that holds the current tab stands next to the page, as a
    // multi-row tab control shows it.
    const int rows = (count() + TabsPerRow - 1) / TabsPerRow;
    const int own = tab / TabsPerRow;
    const int current = tab_ / TabsPerRow;
    const int last = rows - 1;
    // The current row and the last row trade places. With eight tabs and tab 1 current, tabs 0 to
    // 3 go to row 1 and tabs 4 to 7 to row 0.
    if (own == current) return last;
    if (own == last) return current;
    return own;
}

QFont LessonTabs::tabFont() const
{
    QFont f = font();
    f.setPointSizeF(8.5);
    return f;
}

QRect LessonTabs::tabRect(int tab) const
{
    if (tab < 0 || tab >= count()) return {};
    // The tabs of this row, each as wide as its caption needs (drawn inside a
    // one-pixel border on either side), the rest shared out equally.
    const int first = tab / TabsPerRow * TabsPerRow;
    const int last = std::min(count(), first + TabsPerRow) - 1;
    const QFontMetrics m(tabFont());
    std::vector<int> need;
    int sum = 0;
    for (int i = first; i <= last; ++i) {
        need.push_back(m.horizontalAdvance(captions_.value(i).trimmed()) + 2 * CaptionMargin + 2);
        sum += need.back();
    }
    const int n = static_cast<int>(need.size());
    const int spare = width() - sum;
    int x = 0;
    for (int i = first; i < tab; ++i) {
        const int k = i - first;
        // Differences of rounded running totals lose no pixel: 10 spare pixels over 4 tabs give 2,
        // 3, 2 and 3. If the captions don't fit, spare is negative and the row is split evenly
        // instead.
        x += spare >= 0 ? need[static_cast<size_t>(k)] + spare * (k + 1) / n - spare * k / n
                        : width() * (k + 1) / n - width() * k / n;
    }
    const int k = tab - first;
    // The last tab takes what is left, so the row ends at the right edge.
    const int w = tab == last ? width() - x
                  : spare >= 0 ? need[static_cast<size_t>(k)] + spare * (k + 1) / n - spare * k / n
                               : width() * (k + 1) / n - width() * k / n;
    return QRect(x, rowOf(tab) * RowHeight, w, RowHeight);
}

void LessonTabs::resizeEvent(QResizeEvent*)
{
    // The pages cover the tab rows too. A plain QWidget ignores mouse presses, so one on a bare
    // page reaches mousePressEvent here at the same coordinates.
    for (QWidget* p : pages_) p->setGeometry(rect());
}

void LessonTabs::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    for (int i = 0; i < count(); ++i) {
        if (tabRect(i).contains(at)) {
            setTab(i);
            return;
        }
    }
    QWidget::mousePressEvent(e);
}

void LessonTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int rows = (count() + TabsPerRow - 1) / TabsPerRow;
    const QRect body(0, rows * RowHeight - 1, width() - 1, height() - rows * RowHeight);
    p.setPen(QColor(128, 128, 128));
    p.setBrush(QColor(236, 240, 232));
    p.drawRect(body);
    p.setFont(tabFont());
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i).adjusted(1, 2, -1, 0);
        const bool current = i == tab_;
        QPainterPath path;
        // The path stays open at the bottom, so the outline has no lower edge and the current tab,
        // filled in the body's colour, runs into the page.
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + 3);
        path.quadTo(r.left(), r.top(), r.left() + 3, r.top());
        path.lineTo(r.right() - 3, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + 3);
        path.lineTo(r.right(), r.bottom() + 1);
        p.setPen(QColor(128, 128, 128));
        p.setBrush(current ? QColor(236, 240, 232) : QColor(204, 212, 222));
        p.drawPath(path);
        if (current) {
            p.setPen(QColor(236, 240, 232));
            p.drawLine(r.left() + 1, r.bottom() + 1, r.right() - 1, r.bottom() + 1);
        }
        p.setPen(current ? QColor(0, 0, 128) : QColor(32, 32, 32));
        p.drawText(r, Qt::AlignCenter, captions_.value(i).trimmed());
    }
}

} // namespace melvora
