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

// What a lesson window keeps clear of, in screen coordinates, the most
// needed first: `next`, the step label clicked next (its text; after a
// lesson's last step, the tutorial's tabs); `inSight`, the hint line's text
// and "Show Tips" (its box and text); then
// (after the window's own title, menu and buttons, which stay on the screen)
// `needed`, most needed first: what the steps draw on and point at, the
// later steps, the tutorial's close box and tabs; last `tutorial`, the
// tutorial's frame. The first `stepNeeds` of `needed` are what the step
// running now (or that has just run) and the step clicked next teach and
// draw on.
struct LessonNeeds {
    QRect next;
    std::vector<QRect> inSight;
    std::vector<QRect> needed;
    QRect tutorial;
    size_t stepNeeds = 0;
    size_t composerNeeds = 0;   // the first of `needed` that lie in the composer
};

// The places (top left of each frame) for one window, or for two (a window
// and the one it owns), of `sizes` now at `now`, all on `screen`, clear of
// each other and of `others` (further windows that stay where they are)
// where the screen has room. A place is weighed by what it hides of
// `needs.next`, then of `needs.inSight` in order, of `needs.needed` in
// order, then of the other windows and of the tutorial. Among equally good
// places a window keeps its own, else the nearest to it.
// Windows that stand where the user sees them (wholly on the screen, or
// partly below it with their whole width and their own controls on it:
// `own`, frame coordinates, one per window; empty: all of it) hiding
// nothing of these but the tutorial stay (a touch along an edge hides
// nothing). Else they move only to a place that is clearly better: one that
// wholly uncovers something needed and hides nothing they leave clear now;
// where they hide what the step that has run and the step clicked next need
// (that step's label, the hint, "Show Tips", the other window, what the two
// steps teach and draw on), one that wholly uncovers some of it and hides no
// more of that step's label nor of anything of `needs.needed` (what the
// steps teach and draw on, the later labels, the tabs) nor of the other
// windows (where the two windows of a pair lie over each other and no such
// place parts them: nor of the composer's parts in `needed`), "Show Tips"
// weighed after the rest (a control partly hidden counts as hidden; among
// such places, the one hiding fewest pixels); where they hide the step
// clicked next or the hint, the one that hides least of these. More of the
// tutorial's frame alone moves nothing. Where no place on the screen keeps
// `needs.next` and `needs.inSight` clear, or where a window stands partly
// below the screen now, places partly below it are weighed too.
std::vector<QPoint> placeLessonWindows(const std::vector<QSize>& sizes, const std::vector<QPoint>& now,
                                       const QRect& screen, const LessonNeeds& needs,
                                       const std::vector<QRect>& others = {}, const std::vector<QRect>& own = {});

// The part of lesson window `w` (its frame) that holds its title, menu,
// close box and buttons: what of it must stay in sight.
QRect ownControlsOf(const QWidget& w);

// What `lesson` needs while its step `current` runs (-1: before any step):
// its step label after that one (after its last step, the tutorial's tabs,
// where the user turns to another lesson), the hint line and "Show Tips",
// then the most needed first: the composer's parts that step and the later
// ones draw on or point at (as the lesson's own table of its steps says,
// stepuses.h), the later step labels, the tutorial's close button and tabs.
// A label counts by its text; a part of the composer by what of it the
// composer shows on the screen (a control in a closed panel: nothing).
LessonNeeds lessonNeeds(Lesson lesson, int current);
// The same for the lesson on the tutorial's front tab and its step running now.
LessonNeeds currentLessonNeeds();
// The parts of the composer that step `index` of `lesson` draws on or points
// at, in screen coordinates, as far as the composer shows them on the
// tutorial's screen (none while the composer is not shown): the toolbar
// buttons the tips name, the chord list, the Quick compose bar, the note
// indicator under the lesson's demo notes, the channel buttons, the melody
// grid's notes, the percussion grid's columns where the beat goes.
std::vector<QRect> composerAreasOfStep(Lesson lesson, int index);

// The screen area the lesson windows are kept in: the available area of the
// tutorial's screen (before the tutorial shows, of the composer's, where the
// tutorial opens).
QRect tutorialScreenArea();

// The tutorial `tutorial` opens (shown anew): the places the user gave the
// lesson windows before it are forgotten, those given from now on are kept
// (also through the first tab turn). Once for each tutorial window.
void tutorialOpened(WizardWindow* tutorial);

// Moves `w` (shown or about to be shown) where the placement says, together
// with the lesson window that owns it or that it owns when that one is shown;
// other shown lesson windows stay where they are and are kept clear of, and
// so does a window the user moved since the program last placed it (partly
// off the screen too). A window whose place hides nothing needed stays where
// it is. Nothing while the tutorial is not shown.
void placeForLesson(QWidget* w);
// After step `index` of `lesson` has run: the lesson windows it left shown go
// out of the way of the step clicked next, its hint and what the steps to
// come draw on, where they stand in the way (as placeForLesson places them).
void placeAfterStep(Lesson lesson, int index);
// The same when the user turns to another lesson's tab: the windows shown
// go out of the way of that lesson's next step.
void placeForFrontLesson();

} // namespace melvora
