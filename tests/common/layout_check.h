// Layout check for a window's widget tree: finds text that does not fit its
// box and controls with text that overlap a sibling.
//
//     for (const LayoutFault& f : checkLayout(&window)) ADD_FAILURE() << f.text();
//
// A widget counts when it is visible in the window and not stacked under a
// sibling panel that covers it. Checked are labels and buttons with text
// (plain or rich), group-box titles and the texts of text boxes:
// - "wide" / "tall": the text, measured with the widget's own font, is wider
//   or taller than the room its box leaves for it;
// - "overlap": its text runs into a visible sibling that draws something
//   (a control, a picture, another text), or into such a control stacked
//   above one of its parents;
// - "clipped": its text runs past the edge of a parent, so the parent cuts it.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

class QFont;
class QWidget;

namespace melvora::test {

struct LayoutFault {
    QString kind;      // "wide", "tall", "overlap", "clipped"
    QString widget;    // path of object names from the window, "Picture10/Fr3/Label1"
    QString other;     // the sibling or parent involved, when there is one
    QString detail;    // sizes and texts, for the message
    QString text() const;
};

std::vector<LayoutFault> checkLayout(QWidget* window);

// The text of `texts` that is widest in `font` (the longest name a box shows).
QString widestText(const QFont& font, const QStringList& texts);

// Path of object names (class name where a widget has none) from `window`.
QString widgetPath(const QWidget* w, const QWidget* window);

} // namespace melvora::test
