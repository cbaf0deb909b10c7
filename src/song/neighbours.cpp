/*
 * Defines the accessors through which the song core and the windows share one slot per window
 * interface, and resets those slots together.
 */
#include "song/neighbours.h"

namespace melvora {

// The static local is constructed on first call, so use during another file's static
// initialization is fine.
#define MELVORA_SLOT(Type, name) \
    WindowSlot<Type>& name()     \
    {                            \
        static WindowSlot<Type> s; \
        return s;                \
    }

MELVORA_SLOT(RecordWindow, Record)
MELVORA_SLOT(SynthWindow, frmsynth)
MELVORA_SLOT(WizWindow, Wiz)
MELVORA_SLOT(SetupWindow, frmsetupWindow)
MELVORA_SLOT(Form1Window, composerWindow)
MELVORA_SLOT(ScoreEditorWindow, scoreWindow)

#undef MELVORA_SLOT

void resetNeighbours()
{
    Record().reset();
    frmsynth().reset();
    Wiz().reset();
    frmsetupWindow().reset();
    composerWindow().reset();
    scoreWindow().reset();
}

} // namespace melvora
