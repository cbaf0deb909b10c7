// The Percussion lesson.
#include "tutorial/lessonstep.h"

namespace melvora {

void WizardWindow::Lp1_Click(int Index)
{
    LessonStep step(*this, Lesson::Percussion, Index);
    if (!step.runs()) return;
    // The lesson's steps are not written yet: a click does nothing more.
}

} // namespace melvora
