// Context help: dotips and its texts and placements.
#include "composer/contexthelp.h"

#include "composer/composerwindow.h"
#include "platform/basic.h"
#include "songui/tipwindow.h"

#include <cmath>

namespace melvora {

// Index 6 and indexes outside 1 to 11 give an empty string, which dotips() takes as the sign to
// show no tip.
QString contextHelpText(int index)
{
    switch (index) {
    case 1:
        return QStringLiteral("The Melody Tableau is the main interface for creating notes. To draw a note, place your "
                              "curser on the tableau, depress your left mousebutton and drag the mouse over the tableau "
                              "from Left to Right ");
    case 2:
        return QStringLiteral("The Percussion Tableau is the interface for creating percussion sounds. To draw a note, "
                              "place your curser on the tableau, depress your left mousebutton and drag the mouse over "
                              "the tableau from Left to Right ")
               + QStringLiteral("If you need to enlarge the tableau height, place your cursor on the bar along its "
                                "lower edge, hold down the left mousebutton and drag the bar downwards to expose as much "
                                "space as you need.");
    case 3:
        return QStringLiteral("This guide lets you see notation names and the octave number  for all notes ");
    case 4:
        return QStringLiteral("You can switch channels by clicking the corresponding color-coded square. When a channel "
                              "is in use, the square is outlined and highlighted.");
    case 5:
        return QStringLiteral("You can select a new instrument for each note. First, use this selector to select an "
                              "instrument. Then hold down the right mousebutton and drag it over the note you want to "
                              "change. ");
    case 7:
        return QStringLiteral("The slider controls regulate Individual Note Effects. Use the selectors to create the "
                              "sound you want. Then hold down the right mousebutton and drag it over the note you want "
                              "to change. ");
    case 8:
        return QStringLiteral("Click this button to undo all Individual Note Effects. Caution: this action is permanent "
                              "and can't be undone. Save your score before you undo effects.");
    case 9:
        return QStringLiteral("This guide shows the current channel in use, note name and the total number of notes in "
                              "the score");
    case 10:
        return QStringLiteral("To test notes without danger of accidentally changing or erasing them, depress this "
                              "button, then move your mouse over notes while holding down the left mousebutton");
    case 11:
        return QStringLiteral("Click this button to activate/deactivate Individual Note Effects. Use the select "
                              "selectors to create the sound you want. Then hold down the right mousebutton and drag it "
                              "over the note you want to change. ");
    default:
        return QString();
    }
}

// Pixel positions are multiplied by 15 to get twips, and a fixed distance in twips is added. An
// index without a place of its own gives 0, 0, the composer's top-left corner.
QPoint contextHelpOffset(int index, const ContextHelpGeometry& g)
{
    double left = 0, top = 0;
    switch (index) {
    // With the melody grid at y 200 the top is 200 * 15 + 3500 = 6500. Index 2 starts from the
    // same grid but lands 1600 twips higher.
    case 1: left = 1500; top = g.musicBoxTop * 15.0 + 3500; break;
    case 2: left = 1500; top = g.musicBoxTop * 15.0 + 1900; break;
    case 3: left = 1000; top = g.picmainTop * 15.0 + 1400; break;
    case 4: left = 1900; top = g.picmainTop * 15.0 + 1800; break;
    case 5: case 11: left = g.text5Left * 15.0 + 100; top = g.pic2Top * 15.0 + 500; break;
    case 7: left = g.pb10Left * 15.0 + 100; top = g.pic2Top * 15.0 + 500; break;
    // The left offset can be negative: a button at x 20 gives 300 - 600 = -300, so the tip starts
    // to the left of the composer's edge.
    case 8: case 10: left = g.cmdUndoLeft * 15.0 - 600; top = g.pic2Top * 15.0 + 500; break;
    // This one is measured up from the bottom of the window: a height of 9000 twips gives a top of
    // 6000.
    case 9: left = 500; top = g.windowHeightTwips - 3000.0; break;
    default: break;
    }
    // The inputs are whole numbers and so are the factors, so rounding changes no value here; it
    // only makes the step from double to int explicit.
    return {static_cast<int>(std::nearbyint(left)), static_cast<int>(std::nearbyint(top))};
}

void ComposerWindow::dotips(int Index)
{
    const QString text = contextHelpText(Index);
    // Leaving before frminfo() is called means an index without a text does not touch a tip that
    // may be on screen.
    if (text.isEmpty()) return;
    // Looks a control up by its object name at any depth below the window. One that is not found
    // counts as x 0, so the tip still gets a place.
    auto leftOf = [this](const char* name) {
        const QWidget* c = findChild<QWidget*>(QString::fromLatin1(name));
        return c ? c->x() : 0;
    };
    ContextHelpGeometry g;
    // These positions are relative to each control's own parent, so musicBoxTop counts from the
    // top of Picmain, not of the window.
    g.musicBoxTop = MusicBox ? MusicBox->y() : 0;
    g.picmainTop = Picmain ? Picmain->y() : 0;
    g.pic2Top = Pic2 ? Pic2->y() : 0;
    g.text5Left = Text5 ? Text5->x() : 0;
    g.pb10Left = leftOf("PB10");
    g.cmdUndoLeft = leftOf("CmdUndo");
    g.windowHeightTwips = pixelsToTwips(height());
    const QPoint off = contextHelpOffset(Index, g);

    TipWindow& tip = frminfo();
    tip.Label1->setCaption(text);
    // The offset counts from the composer, so the window's own position is added, also in twips. A
    // composer at x 100 gives 1500, and with the left offset of 1500 for index 1 the tip goes to
    // 3000.
    tip.Move(pixelsToTwips(x()) + off.x(), pixelsToTwips(y()) + off.y());
    tip.showModeless(this);
    // Activation asks the system to make the tip the active window; setFocus() then directs the
    // keyboard to it.
    tip.activateWindow();
    tip.setFocus();
}

void ComposerWindow::Check3_Click()
{
    // An empty string removes a widget's tool tip. Each grid is tested first, so the call also
    // works before the grids exist.
    if (MusicBox) MusicBox->setToolTip(QString());
    if (Beatbox) Beatbox->setToolTip(QString());
}

} // namespace melvora
