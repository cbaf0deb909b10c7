// Composer preview: loads the composer window with settings in memory, a few
// notes on the grids, at a given size and skin, and saves a picture of it.
//
//   composer_preview OUT.png [WIDTH HEIGHT [SKIN [PANEL]]]
//
// PANEL 1 opens the bottom panel. The user's settings file is not touched.
#include "composerpreview.h"

#include "framework/framework.h"
#include "platform/basic.h"
#include "song/composer.h"

using namespace melvora;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: composer_preview OUT.png [WIDTH HEIGHT [SKIN [PANEL]]]\n");
        return 2;
    }
    const int W = argc > 3 ? std::atoi(argv[2]) : 1200;
    const int H = argc > 3 ? std::atoi(argv[3]) : 800;
    const int skin = argc > 4 ? std::atoi(argv[4]) : 1;
    const bool panel = argc > 5 && std::atoi(argv[5]) == 1;
    ComposerWindow& w = preview::loadComposer(app, W, H, [skin] { SaveSetting(SkinTypeKey, QString::number(skin)); });
    // A little melody on channels 0 and 1 and a beat on channel 8.
    const int melody[] = {60, 62, 64, 65, 67, 67, 69, 67, 65, 64, 62, 60};
    for (int i = 0; i < 12; ++i) {
        NoteArray(0, i * 4) = 127 - melody[i];
        NoteArray(0, i * 4 + 1) = 1000 + 127 - melody[i];
        NoteArray(1, i * 4 + 2) = 127 - melody[i] + 12;
        NoteArray(8, i * 2) = 0;
    }
    form1().FindEndOfSong();
    ChannelActive[0] = ChannelActive[1] = vbTrue;
    if (panel) w.LayoutChannelPanel();
    w.Form_Resize();
    return preview::saveAndUnload(app, w, argv[1], QStringLiteral(" skin %1").arg(skin));
}
