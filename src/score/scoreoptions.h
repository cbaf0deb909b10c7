// The score editor's option state: the channel and clef buttons, the three
// staff counts with their value bars, the staff position and the percussion
// marks, and the slider arithmetic shared by the six option sliders. No
// widgets: the editor window mirrors this state in its controls and calls
// the handlers below; every cascade that a control change sets off (a sixth
// channel button going up again, a staff count giving way, "Write all
// channels", "New Score" selecting staff position 1) is performed here
// explicitly, in the order the controls would raise their change events.
#pragma once

#include "scorelayout/scoreport.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace melvora {

class ScoreOptions {
public:
    static constexpr int ChannelButtons = 12;   // 0..7 melody, 8..11 percussion
    static constexpr int MelodyButtons = 8;
    static constexpr int MaxStaves = 5;
    enum StaffBar { Treble = 0, Bass = 1, Percussion = 2 };   // VScroll3, VScroll4, VScroll6

    // ---- channels panel
    std::array<bool, ChannelButtons> chkChannel{true};
    std::array<bool, MelodyButtons> ChkNotetype{};            // down = bass clef
    std::array<QString, MelodyButtons> clefCaption;           // "T" / "B"
    bool Check3 = false;                                      // "Write all channels"
    QString lblTreb = QStringLiteral("1"), LblBass = QStringLiteral("0"), Lbldrums = QStringLiteral("0");
    std::array<int, 3> staffBars{1, 0, 0};                    // VScroll3, VScroll4, VScroll6
    int staffPosition = 1;                                    // Opt(1..5)
    int16_t ScoreStaffCount = 0;
    // Index 0 stays unused; 1..n belong to the percussion staves. Empty
    // until the percussion count first changes.
    std::vector<bool> ScoreOptChecked;
    std::vector<int16_t> ScoreOptValues;

    // ---- score setup panel
    bool Check1 = true;    // "New Score"

    // The song setup window's staff check boxes (clef captions follow them).
    std::function<bool()> setupBassChecked;
    std::function<bool()> setupTrebleChecked;
    // Runs after every handler that changed something the window shows.
    std::function<void()> changed;

    ScoreOptions();

    // ---- setting a control (the handler runs when the value changes)
    void setChannel(int index, bool down);
    void setClef(int index, bool down);
    void setWriteAll(bool down);
    // False when the value lies outside 0..5 (the bar keeps its value).
    bool setStaffBar(int bar, int value);
    void setNewScore(bool on);
    void setStaffPosition(int n);

    // ---- handlers
    void chkChannel_Click(int Index);
    void ChkNotetype_Click(int Index);
    void Check3_Click();
    void Check1_Click();
    void Opt_Click(int Index);
    // VScroll3_Scroll / VScroll4_Scroll / VScroll6_Scroll.
    void staffBarScroll(int bar);

    int staffTotal() const { return staffBars[0] + staffBars[1] + staffBars[2]; }
    // The staves chosen for an opened song, set control by control as the
    // score's open command does: "New Score", every channel and clef box
    // cleared and then the chosen ones set, the three counts and their bars.
    void applyStaffChoice(const ScoreStaffChoice& choice);
    // Copies the options the score layout reads into its settings.
    void applyTo(ScoreSettings& s) const;

private:
    void recount(bool channelHandler, int index);
    void notify() { if (changed) changed(); }
};

// The slider handling shared by the staff sliders and the layout sliders.
enum class OptionSlider { Treble, Bass, Percussion, Horizontal };
struct SliderGeometry {
    int trackSize = 0;   // pixels along the slider's axis
    int knobSize = 0;
};
// A left-button press or drag at `pTwips` along the track: sets the bar
// through `setBar` (the bar refuses values outside its range), reads it back
// through `barValue` and returns the knob's new position in pixels.
int sliderLeftButton(OptionSlider kind, double pTwips, const SliderGeometry& g,
                     const std::function<void(int)>& setBar, const std::function<int()>& barValue);

} // namespace melvora
