// Where the windows a lesson shows stand: the setup window, the instrument
// picker, the recording studio. One placement for all of them. A window goes
// where it hides nothing the user needs for the lesson's next steps: the
// tutorial's next step labels, its hint line and "Show Tips", then the part
// of the composer those steps draw on or point at (the grid's columns and
// rows the demo notes use, the buttons the hints name). Where every place on
// the screen hides something, it hides what the user needs last. The
// tutorial itself is never moved by the program.
#pragma once

#include "tutorial/wizard.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace melvora {

// What a lesson window keeps clear of, the most needed first, in screen
// coordinates; `tutorial` is the tutorial's frame, kept clear after all of
// `needed`.
struct LessonNeeds {
    std::vector<QRect> needed;
    QRect tutorial;
};

// The places (top left of each frame) for one window, or for two (a window
// and the one it owns), of `sizes` now at `now`, all on `screen`, clear of
// each other and of `others` (further windows that stay where they are)
// where the screen has room. A place is weighed by what
// it hides of `needs.needed` in order, then of the tutorial; among equally
// good places a window keeps its own, else stands nearest the tutorial.
std::vector<QPoint> placeLessonWindows(const std::vector<QSize>& sizes, const std::vector<QPoint>& now,
                                       const QRect& screen, const LessonNeeds& needs,
                                       const std::vector<QRect>& others = {});

// What `lesson` needs while its step `current` runs (-1: before any step),
// the most needed first: its step label after that one, the hint line, the
// later step labels, "Show Tips", the composer's parts that step and the
// later ones draw on or point at, then the tutorial's close button and tabs.
LessonNeeds lessonNeeds(Lesson lesson, int current);
// The same for the lesson on the tutorial's front tab and its step running now.
LessonNeeds currentLessonNeeds();
// The parts of the composer that step `index` of `lesson` draws on or points
// at, in screen coordinates (none while the composer is not loaded).
std::vector<QRect> composerAreasOfStep(Lesson lesson, int index);

// The screen area the lesson windows are kept in: the available area of the
// tutorial's screen. A test may set another (an empty rectangle: the screen).
QRect tutorialScreenArea();
void setTutorialScreenArea(const QRect& area);

// Moves `w` (shown or about to be shown) where the placement says, together
// with the lesson window that owns it or that it owns when that one is shown;
// other shown lesson windows stay where they are and are kept clear of. A
// window whose place already hides nothing that a better place would keep
// clear stays where it is. Nothing while the tutorial is not shown.
void placeForLesson(QWidget* w);

} // namespace melvora
