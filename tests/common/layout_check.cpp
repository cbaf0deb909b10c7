/*
 * Finds text in a window that does not fit, that something else draws into, or that a parent's
 * edge cuts off. checkLayout() starts walk() at the window, and walk() goes down the widget tree
 * depth first. For a widget with text, shownText() gives what is read, placeOf() the room and the
 * size needed, and textRect() the spot it takes, which is compared with siblings and parents.
 * Nothing is painted: the answers come from fonts, styles and the geometry at the time of the
 * call, so the window must be laid out before.
 */
#include "layout_check.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>

namespace melvora::test {

namespace {

// Text of a widget as the user reads it; empty when it shows none.
QString shownText(const QWidget* w)
{
    QString t;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        t = l->text();
        // Rich text is measured without its tags, which would otherwise count as width.
        if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(t))) {
            QTextDocument doc;
            doc.setHtml(t);
            t = doc.toPlainText();
        }
    } else if (auto* tb = qobject_cast<const QToolButton*>(w)) {
        if (tb->toolButtonStyle() != Qt::ToolButtonIconOnly || tb->icon().isNull()) t = tb->text();
    } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        t = b->text();
    } else if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        t = g->title();
    } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        t = e->echoMode() == QLineEdit::Normal ? e->text() : QString();
    }
    if (!qobject_cast<const QLabel*>(w)) {
        // A doubled ampersand stands for a real one, a single one marks the shortcut letter. The
        // doubled one is parked as \x01 meanwhile: "A && &B" becomes "A \x01 &B", then "A \x01 B",
        // then "A & B".
        t.replace(QLatin1String("&&"), QLatin1String("\x01"));
        t.remove(QLatin1Char('&'));
        t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    // Blank text counts as none; other text keeps its outer spaces, which take up width too.
    return t.trimmed().isEmpty() ? QString() : t;
}

// The room the widget leaves for its text and the size the text needs, in
// the widget's coordinates.
struct TextPlace {
    QRect room;
    QSize need;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

QSize plainSize(const QFontMetrics& fm, const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    int w = 0;
    for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
    // The first line takes the font's height, each further one a line spacing: with 16 and 18 px,
    // three lines need 16 + 2 * 18 = 52.
    return {w, fm.height() + int(lines.size() - 1) * fm.lineSpacing()};
}

TextPlace placeOf(const QWidget* w, const QString& text)
{
    const QFontMetrics fm(w->font());
    TextPlace p;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        QRect cr = l->contentsRect();
        // With no positive indent set, a label with a frame moves its text in by half the width of
        // an x; one without a frame does not.
        const int indent = l->indent() > 0 ? l->indent() : (l->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0);
        p.align = l->alignment();
        if (indent > 0) {
            if (p.align & Qt::AlignLeft) cr.setLeft(cr.left() + indent);
            if (p.align & Qt::AlignRight) cr.setRight(cr.right() - indent);
        }
        p.room = cr;
        if (l->wordWrap()) {
            // The height of 1 << 20 sets no practical limit, so the result is as high as the
            // wrapped lines are. A single word broader than the label still comes out wider than
            // the room, and so as a fault.
            const QRect b = fm.boundingRect(QRect(0, 0, std::max(1, cr.width()), 1 << 20),
                                            int(Qt::TextWordWrap | (p.align & Qt::AlignHorizontal_Mask)), text);
            p.need = b.size();
        } else {
            p.need = plainSize(fm, text);
        }
        if (!(p.align & Qt::AlignVertical_Mask)) p.align |= Qt::AlignVCenter;
        return p;
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const bool radio = qobject_cast<const QRadioButton*>(w) != nullptr;
        QStyle* s = w->style();
        // The caption begins after the indicator and its gap: 16 + 6 px in a box 100 wide leave
        // 78. A widget no wider than the two leaves 0 or less, which walk() takes as no caption.
        const int ind = s->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w) +
                        s->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        const bool rtl = w->layoutDirection() == Qt::RightToLeft;
        p.room = rtl ? QRect(0, 0, w->width() - ind, w->height()) : QRect(ind, 0, w->width() - ind, w->height());
        p.need = plainSize(fm, text);
        p.align = Qt::AlignLeft | Qt::AlignVCenter;
        return p;
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        // The title sits in the frame's top edge, a little in from the left.
        p.room = QRect(6, 0, std::max(0, g->width() - 12), fm.height());
        p.need = plainSize(fm, text);
        p.align = Qt::AlignLeft | Qt::AlignTop;
        return p;
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        // The text box's own margins and frame.
        QRect cr = e->contentsRect().marginsRemoved(e->textMargins());
        if (e->hasFrame()) cr.adjust(2, 1, -2, -1);
        p.room = QRect(cr.x(), 0, cr.width(), w->height());
        // The height is capped at the widget's own, which is also the room's, so a text box can be
        // reported as too wide but not as too tall.
        p.need = QSize(fm.horizontalAdvance(text), std::min(fm.height(), w->height()));
        p.align = e->alignment();
        return p;
    }
    // Push and tool buttons: centred, with a pixel of bevel on each side.
    p.room = w->rect().adjusted(2, 1, -2, -1);
    p.need = plainSize(fm, text);
    // The icon stands beside the text with a gap of 4 px: a text of 40 with an icon of 16 needs
    // 60.
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->icon().isNull())
        p.need.rwidth() += b->iconSize().width() + 4;
    p.align = Qt::AlignCenter;
    return p;
}

// Where the text stands in the widget: its needed size, aligned in its room
// and cut to the room.
QRect textRect(const TextPlace& p)
{
    // Left to right is fixed here, so the alignment is not mirrored. Cutting to the room keeps
    // text that is too long from being reported again as overlapping what lies beyond that room.
    return QStyle::alignedRect(Qt::LeftToRight, p.align, p.need, p.room).intersected(p.room);
}

bool isControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractScrollArea*>(w);
}

bool hasShownChild(const QWidget* w)
{
    for (QObject* o : w->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow() && !c->isHidden()) return true;
    return false;
}

// Draws something of its own above what lies under it.
bool paints(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        return !l->pixmap().isNull() || !shownText(w).isEmpty() || l->autoFillBackground() || l->frameShape() != QFrame::NoFrame;
    }
    if (isControl(w)) return true;
    if (w->autoFillBackground()) return true;
    // A plain QWidget or QFrame is taken as a mere holder; a class with another name is taken to
    // paint.
    const char* cls = w->metaObject()->className();
    return qstrcmp(cls, "QWidget") != 0 && qstrcmp(cls, "QFrame") != 0;
}

bool shown(const QWidget* w, const QWidget* window)
{
    return w->isVisibleTo(window) && w->width() > 0 && w->height() > 0;
}

// Hidden behind a sibling panel (of itself or of a parent) stacked above it
// that covers it whole.
bool covered(const QWidget* w, const QWidget* window)
{
    for (const QWidget* a = w; a && a != window; a = a->parentWidget()) {
        const QWidget* parent = a->parentWidget();
        if (!parent) break;
        const QObjectList& kids = parent->children();
        const qsizetype at = kids.indexOf(const_cast<QWidget*>(a));
        // Qt stacks later children above earlier ones, so only those after `a` can hide it. A
        // sibling with no shown child, no filled background and no group frame is passed over, as
        // it may let the view through.
        for (qsizetype i = at + 1; i < kids.size(); ++i) {
            auto* s = qobject_cast<QWidget*>(kids[i]);
            if (!s || s->isWindow() || s->isHidden()) continue;
            if (!(hasShownChild(s) || s->autoFillBackground() || qobject_cast<const QGroupBox*>(s))) continue;
            if (s->geometry().contains(a->geometry())) return true;
        }
    }
    return false;
}

// Cut away whole by the parents' edges.
bool outOfSight(const QWidget* w, const QWidget* window)
{
    QRect r = w->geometry();
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
        // `r` is in a's coordinates here; moving it by a's position afterwards brings it into the
        // next parent's. In a parent 100 wide, a child at x = 120 is gone at the first step.
        r = r.intersected(a->rect());
        if (r.isEmpty()) return true;
        if (a == window) break;
        r.translate(a->pos());
    }
    return false;
}

QString describe(const QWidget* w, const QString& text)
{
    return QStringLiteral("\"%1\" %2x%3 font %4px").arg(text.left(40)).arg(w->width()).arg(w->height())
        .arg(QFontMetrics(w->font()).height());
}

void walk(QWidget* w, QWidget* window, std::vector<LayoutFault>& out)
{
    QString text = shownText(w);
    TextPlace p;
    if (!text.isEmpty()) {
        p = placeOf(w, text);
        // A switch sized to its indicator alone shows no caption.
        if ((qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) && p.room.width() <= 0) text.clear();
    }
    if (!text.isEmpty() && w != window) {
        const QString path = widgetPath(w, window);
        if (p.need.width() > p.room.width())
            out.push_back({QStringLiteral("wide"), path, {},
                           describe(w, text) + QStringLiteral(" needs %1 px, room %2").arg(p.need.width()).arg(p.room.width())});
        if (p.need.height() > p.room.height())
            out.push_back({QStringLiteral("tall"), path, {},
                           describe(w, text) + QStringLiteral(" needs %1 px, room %2").arg(p.need.height()).arg(p.room.height())});
        const QRect mine = textRect(p).translated(w->pos());
        // Siblings that draw into the text.
        if (QWidget* parent = w->parentWidget()) {
            const QObjectList& kids = parent->children();
            const qsizetype at = kids.indexOf(w);
            for (qsizetype i = 0; i < kids.size(); ++i) {
                auto* s = qobject_cast<QWidget*>(kids[i]);
                if (!s || s == w || s->isWindow() || !shown(s, window) || covered(s, window)) continue;
                const QString st = shownText(s);
                QRect theirs;
                if (!st.isEmpty()) {
                    if (i < at) continue;   // each pair of texts once
                    theirs = textRect(placeOf(s, st)).translated(s->pos());
                } else if (isControl(s) || (i > at && !hasShownChild(s) && paints(s))) {
                    theirs = s->geometry();
                } else {
                    continue;
                }
                const QRect both = mine.intersected(theirs);
                // Two pixels each way are needed, so edges that touch or share one row or column
                // of pixels pass.
                if (both.width() >= 2 && both.height() >= 2)
                    out.push_back({QStringLiteral("overlap"), path, widgetPath(s, window),
                                   describe(w, text) + (st.isEmpty() ? QString() : QStringLiteral(" and \"%1\"").arg(st.left(40)))});
            }
        }
        // Controls stacked above a parent that run into the text.
        QRect r = mine;
        // The siblings of w are done; this climbs on, one parent at a time, and moves the text's
        // rectangle along to compare it with that parent's siblings.
        for (QWidget* a = w->parentWidget(); a && a != window && a->parentWidget(); a = a->parentWidget()) {
            r.translate(a->pos());
            const QObjectList& kids = a->parentWidget()->children();
            const qsizetype at = kids.indexOf(a);
            for (qsizetype i = 0; i < kids.size(); ++i) {
                auto* s = qobject_cast<QWidget*>(kids[i]);
                if (!s || i == at || s->isWindow() || !shown(s, window) || covered(s, window)) continue;
                // Above the parent: anything that draws. Below it: controls and
                // groups of them (a picture below is a backdrop).
                if (i > at ? !(hasShownChild(s) || paints(s)) : !(hasShownChild(s) || isControl(s))) continue;
                const QRect both = r.intersected(s->geometry());
                if (both.width() >= 2 && both.height() >= 2)
                    out.push_back({QStringLiteral("overlap"), path, widgetPath(s, window), describe(w, text)});
            }
        }
        // Parents that cut the text off (text wholly out of sight is not shown).
        r = mine;
        for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
            const QRect inside = r.intersected(a->rect());
            if (inside.isEmpty()) break;
            // One lost pixel is let pass: of a text 80 wide, 79 in sight is no fault, 78 is. The
            // nearest parent that cuts is the one reported.
            if (inside.width() < r.width() - 1 || inside.height() < r.height() - 1) {
                out.push_back({QStringLiteral("clipped"), path, widgetPath(a, window), describe(w, text)});
                break;
            }
            if (a == window) break;
            r.translate(a->pos());
        }
    }
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        // A child skipped here takes its whole subtree with it, and one that is a window of its
        // own is not entered.
        if (!c || c->isWindow() || !shown(c, window) || covered(c, window) || outOfSight(c, window)) continue;
        walk(c, window, out);
    }
}

} // namespace

QString LayoutFault::text() const
{
    // `other` is empty for wide and tall, and also when the window itself cuts the text off, as
    // its path is empty.
    return kind + QLatin1Char(' ') + widget + (other.isEmpty() ? QString() : QStringLiteral(" / ") + other) +
           QStringLiteral(": ") + detail;
}

QString widgetPath(const QWidget* w, const QWidget* window)
{
    QStringList parts;
    // The window is left out, so names are relative to it: a label "title" in an unnamed QFrame
    // gives "QFrame/title".
    for (const QWidget* a = w; a && a != window; a = a->parentWidget())
        parts.prepend(a->objectName().isEmpty() ? QString::fromLatin1(a->metaObject()->className()) : a->objectName());
    return parts.join(QLatin1Char('/'));
}

std::vector<LayoutFault> checkLayout(QWidget* window)
{
    std::vector<LayoutFault> out;
    if (window) walk(window, window, out);
    return out;
}

QString widestText(const QFont& font, const QStringList& texts)
{
    const QFontMetrics fm(font);
    QString best;
    // Only a strictly wider text replaces the best, so of equal ones the first stays; a list with
    // nothing wider than 0 gives an empty string.
    for (const QString& t : texts)
        if (fm.horizontalAdvance(t) > fm.horizontalAdvance(best)) best = t;
    return best;
}

} // namespace melvora::test
