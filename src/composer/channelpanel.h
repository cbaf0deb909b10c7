// The composer's channel panel: the channel labels `Label8` with their in-use
// indicators, the active-channel badge `LblTrk`, the channel switches
// `chkChannel` and the two group switches; and the instrument and chord
// choice (Combo1_Click, Combo5_Click, Command9_Click, Text5_DblClick,
// Combo3_Click, ResetAll). The handlers are members of ComposerWindow
// (channelpanel.cpp); the effect sliders are in effectsliders.h.
//
// Channels: 0..7 melody, 8, 10, 11, 12 percussion; channel 9 has no control.
// The number shown is channel + 1 up to channel 8 and the channel itself from
// 10 on, so the panel reads "1".."12".
#pragma once

#include <QObject>
#include <QRect>
#include <QRgb>
#include <array>
#include <functional>

namespace melvora {

class ComposerWindow;

namespace channelpanel {
// The number a channel is shown with ("9" for channel 8, "10" for channel 10).
int displayNumber(int channel);
// The colour of a channel's label (0xRRGGBB), channels 0..8 and 10..12; 0 otherwise.
QRgb labelColour(int channel);
// 1..4 for percussion channels 8, 10, 11, 12; 0 for any other channel.
int percussionSlot(int channel);
// Chord tones of chord-list entry i (-1 = no tone); false outside 0..7.
bool chordIntervals(int i, int& a, int& b, int& c);
} // namespace channelpanel

// Where the channel bar's controls go in a bar `width` pixels wide (TB6
// coordinates). A bar wide enough holds, after the badge, the twelve labels
// and then the switches with their captions; a narrower one (the window at
// its smallest) puts each switch, as wide as its box alone, right beside its
// label,
// with the group switch in front of its group, so that every control stays
// on the bar.
struct ChannelBarLayout {
    bool compact = false;
    QRect LblTrk, Chkmelody, Chkperc;
    // By channel 0..12; channel 9 has no controls (empty rectangles).
    std::array<QRect, 13> Label8{}, LblActiveChannel{}, chkChannel{};
    int right = 0;                     // right edge of the rightmost control
};
ChannelBarLayout layoutChannelBar(int width);

// The event filter that hands the panel controls' mouse and focus events to
// the window's handlers (one per window).
QObject* channelPanelEvents(ComposerWindow& w);

// Context help for the panel's controls (the help window's topic Index):
// the menu code installs the handler that shows it; none shows nothing.
void setContextHelpHandler(std::function<void(int)> handler);
void requestContextHelp(int Index);

} // namespace melvora
