// The score editor's handlers that the menu holder's score menus call.
#include "score/scorewindow.h"

namespace melvora {

void MDIScore::Lb1_Click(int Index)
{
    switch (Index) {
    case 1: NewScore(); break;
    case 2: OpenScore(); break;
    case 3: SaveScoreAs(); break;
    case 4: Cmdopen_Click(); break;
    case 6: mnuText_Click(); break;
    case 7: CmdReset(); break;
    case 9: mnuClose_Click(); break;
    case 10: Cmdsave_Click(); break;
    default: break;
    }
}

void MDIScore::Lmnu_Click(int Index)
{
    // The band is collapsed (4) or expanded (8); the option panels 5..7 are
    // not separate pages of this editor, so those only expand the band.
    switch (Index) {
    case 4: Picture18->setFixedHeight(BandCollapsedTwips / 15); MDIForm_Resize(); break;
    case 5: case 6: case 7:
    case 8: Picture18->setFixedHeight(BandExpandedTwips / 15); MDIForm_Resize(); break;
    default: break;
    }
}

void MDIScore::selectKey(int position)
{
    if (position < 0 || position > 11) return;
    if (Combo1 && Combo1->currentIndex() != position) Combo1->setCurrentIndex(position);
    doc.setKeyIndex(position);
}

} // namespace melvora
