// The Recording lesson.
#include "tutorial/lessonstep.h"

namespace melvora {

void WizardWindow::L1R_Click(int Index)
{
    LessonStep step(*this, Lesson::Recording, Index);
    if (!step.runs()) return;
    // The lesson's steps are not written yet: a click does nothing more.
}

} // namespace melvora
