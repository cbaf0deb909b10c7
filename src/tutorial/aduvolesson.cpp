// The Dudor Aduvo lesson.
#include "tutorial/lessonstep.h"

namespace melvora {

void WizardWindow::LQ1_Click(int Index)
{
    LessonStep step(*this, Lesson::DudorAduvo, Index);
    if (!step.runs()) return;
}

} // namespace melvora
