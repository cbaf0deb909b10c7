// The score editor's key choice as the menu holder's key entries make it.
#include "score/scorewindow.h"

namespace melvora {

void MDIScore::selectKey(int position)
{
    if (position < 0 || position > 11) return;
    if (Combo1 && Combo1->currentIndex() != position) Combo1->setCurrentIndex(position);
    doc.setKeyIndex(position);
}

} // namespace melvora
