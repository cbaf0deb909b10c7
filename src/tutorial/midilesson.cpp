// The Midi lesson.
#include "tutorial/lessonstep.h"

namespace melvora {

void WizardWindow::L1M_Click(int Index)
{
    LessonStep step(*this, Lesson::Midi, Index);
    if (!step.runs()) return;
    // The lesson's steps are not written yet: a click does nothing more.
}

} // namespace melvora
