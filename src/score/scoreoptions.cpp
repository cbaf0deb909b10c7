/*
 * Keeps the score options consistent as controls change. A setter ignores an unchanged or
 * out-of-range value, stores a new one and calls its handler, which may call setters again; the
 * unchanged test ends such cascades. Channel recounts and staff bars both write the three count
 * labels, and applyTo reads its counts from those texts, so the last writer decides them. The
 * slider function at the end keeps no state and reaches its bar through callbacks.
 */
#include "score/scoreoptions.h"

#include "platform/basic.h"
#include "platform/settings.h"
#include "song/songstate.h"

#include <algorithm>
#include <cmath>

namespace melvora {

ScoreOptions::ScoreOptions()
{
    // Matches ChkNotetype, which starts with every clef button up.
    clefCaption.fill(QStringLiteral("T"));
}

void ScoreOptions::setChannel(int index, bool down)
{
    if (index < 0 || index >= ChannelButtons || chkChannel[index] == down) return;
    chkChannel[index] = down;
    chkChannel_Click(index);
}

void ScoreOptions::setClef(int index, bool down)
{
    if (index < 0 || index >= MelodyButtons || ChkNotetype[index] == down) return;
    ChkNotetype[index] = down;
    ChkNotetype_Click(index);
}

void ScoreOptions::setWriteAll(bool down)
{
    if (Check3 == down) return;
    Check3 = down;
    Check3_Click();
}

// True means the value was in range, not that the bar still holds it: staffBarScroll may lower it
// again before this returns.
bool ScoreOptions::setStaffBar(int bar, int value)
{
    if (bar < 0 || bar > 2 || value < 0 || value > MaxStaves) return false;
    if (staffBars[bar] == value) return true;
    staffBars[bar] = value;
    staffBarScroll(bar);
    return true;
}

void ScoreOptions::setNewScore(bool on)
{
    if (Check1 == on) return;
    Check1 = on;
    Check1_Click();
}

void ScoreOptions::setStaffPosition(int n)
{
    if (n < 1 || n > MaxStaves || staffPosition == n) return;
    staffPosition = n;
    Opt_Click(n);
}

void ScoreOptions::recount(bool channelHandler, int index)
{
    int count = 0, treble = 0, bass = 0, drums = 0;
    for (int i = 0; i < ChannelButtons; ++i) {
        if (!chkChannel[i]) continue;
        ++count;
        if (channelHandler && count > MaxStaves) {
            // The sixth button goes up again; its own handler recounts.
            setChannel(index, false);
            // The nested recount has already written the labels and ChannelActive; going on would
            // overwrite them with partial counts.
            return;
        }
        if (i >= MelodyButtons) ++drums;
        else if (ChkNotetype[i]) ++bass;
        else ++treble;
    }
    if (channelHandler) ScoreStaffCount = static_cast<int16_t>(treble);
    lblTreb = QString::number(treble);
    LblBass = QString::number(bass);
    Lbldrums = QString::number(drums);
    if (channelHandler) ChannelActive[index] = chkChannel[index] ? vbTrue : vbFalse;
    notify();
}

void ScoreOptions::chkChannel_Click(int Index)
{
    if (Index < 0 || Index >= ChannelButtons) return;
    recount(true, Index);
}

void ScoreOptions::ChkNotetype_Click(int Index)
{
    if (Index < 0 || Index >= MelodyButtons) return;
    // recount notifies before the caption changes, hence the second notify at the end.
    recount(false, Index);
    if (ChkNotetype[Index]) {
        if (setupBassChecked && setupBassChecked()) clefCaption[Index] = QStringLiteral("B");
    } else {
        if (setupTrebleChecked && setupTrebleChecked()) clefCaption[Index] = QStringLiteral("T");
    }
    notify();
}

void ScoreOptions::Check3_Click()
{
    // Buttons already down count towards the limit: with only channel 9 down, 0 to 3 go down and
    // stay, while the others go up again.
    for (int i = 0; i < ChannelButtons; ++i) setChannel(i, Check3);
}

void ScoreOptions::Check1_Click()
{
    if (Check1) setStaffPosition(1);
}

// Percussion staves follow the melody staves. With 2 treble, 1 bass and 2 percussion staves,
// position 4 marks entry 1. Marks already set stay set.
void ScoreOptions::Opt_Click(int)
{
    const int drums = staffBars[Percussion];
    if (drums < 1) return;
    const int melody = staffBars[Treble] + staffBars[Bass];
    ScoreOptChecked.resize(drums + 1, false);
    ScoreOptValues.resize(drums + 1, 0);
    for (int i = 1; i <= drums; ++i)
        if (staffPosition == melody + i) ScoreOptChecked[i] = true;
    notify();
}

// Above the limit, each step down re-enters this handler, and the call that reaches the limit
// updates the label. With bars 3, 1, 0, asking for 3 percussion staves totals 7, so that bar falls
// to 2, then 1.
void ScoreOptions::staffBarScroll(int bar)
{
    if (staffTotal() <= MaxStaves) {
        const QString text = QString::number(staffBars[bar]);
        if (bar == Treble) lblTreb = text;
        else if (bar == Bass) LblBass = text;
        else {
            Lbldrums = text;
            const int n = staffBars[Percussion];
            // A new percussion count discards earlier marks and marks the last staff: a count of 3
            // gives four entries with entry 3 set.
            ScoreOptChecked.clear();
            ScoreOptValues.clear();
            if (n >= 1) {
                ScoreOptChecked.assign(n + 1, false);
                ScoreOptValues.assign(n + 1, 0);
                ScoreOptChecked[n] = true;
            }
            SaveSetting(ScoreSettingsSection, QStringLiteral("NumDrums"), QString::number(n));
        }
        notify();
        return;
    }
    // The count changed last gives way.
    while (staffTotal() > MaxStaves && staffBars[bar] > 0) setStaffBar(bar, staffBars[bar] - 1);
}

void ScoreOptions::applyStaffChoice(const ScoreStaffChoice& choice)
{
    setNewScore(true);
    for (int c = 0; c < ChannelButtons; ++c) {
        setChannel(c, false);
        if (c < MelodyButtons) setClef(c, false);
    }
    // Setting starts only after all channels are up, so old buttons cannot use up the limit of
    // five.
    for (int c = 0; c < ChannelButtons; ++c) {
        if (!choice.channels[static_cast<size_t>(c)]) continue;
        setChannel(c, true);
        if (c < MelodyButtons) setClef(c, choice.bass[static_cast<size_t>(c)]);
    }
    // The bars go down first, so that raising one never makes another give way.
    const int counts[3] = {choice.trebleCount, choice.bassCount, choice.drumCount};
    // Going from 1, 3, 1 to 3, 1, 1 by raising treble first would total 7 and push treble back to
    // 1.
    for (int bar = 0; bar < 3; ++bar)
        if (staffBars[bar] > counts[bar]) setStaffBar(bar, counts[bar]);
    for (int bar = 0; bar < 3; ++bar) setStaffBar(bar, counts[bar]);
    // Written directly because setStaffBar runs no handler for an unchanged bar, which would leave
    // the channel recount's number in its label. Clef changes do not update ScoreStaffCount
    // either.
    ScoreStaffCount = static_cast<int16_t>(choice.trebleCount);
    lblTreb = QString::number(choice.trebleCount);
    LblBass = QString::number(choice.bassCount);
    Lbldrums = QString::number(choice.drumCount);
    notify();
}

void ScoreOptions::applyTo(ScoreSettings& s) const
{
    // The readouts show the staff bars' numbers.
    s.trebleCount = lblTreb.toInt();
    s.bassCount = LblBass.toInt();
    s.drumCount = Lbldrums.toInt();
    s.channelChecked = chkChannel;
    s.channelBass = ChkNotetype;
    s.staffPosition = staffPosition;
    s.newScore = Check1;
}

int sliderLeftButton(OptionSlider kind, double pTwips, const SliderGeometry& g,
                     const std::function<void(int)>& setBar, const std::function<int()>& barValue)
{
    // Centres the knob on the pointer, at 15 twips per pixel, then keeps it within the track.
    double knob = pTwips / 15.0 - g.knobSize / 2.0;
    if (knob < 0) knob = 0;
    else if (knob > g.trackSize - g.knobSize) knob = g.trackSize - g.knobSize;

    const bool vertical = kind != OptionSlider::Horizontal;
    // Zero-based step under the pointer: at 200 twips a vertical slider gives floor(2.78) = 2, so
    // value 3. Only a negative step gives bass or percussion 0.
    const int s = static_cast<int>(std::floor(vertical ? pTwips / 360.0 * 5.0 : pTwips / 720.0 * 12.0));
    int value = 0;
    switch (kind) {
    case OptionSlider::Bass:
    case OptionSlider::Percussion: value = s < 0 ? 0 : std::min(s + 1, 5); break;
    case OptionSlider::Treble: value = s < 1 ? 1 : std::min(s + 1, 5); break;
    case OptionSlider::Horizontal: value = s < 1 ? 1 : std::min(s + 1, 12); break;
    }
    setBar(value);
    const int v = barValue();
    // The bar may settle on another value, so the knob is scaled to match. With step 4, knob at 14
    // and the bar at 3, it moves to floor(3 / 5 * 14) = 8. The second test avoids dividing by zero
    // at step -1.
    if (v != s + 1 && s + 1 != 0) knob = std::floor(static_cast<double>(v) / (s + 1) * knob);
    return static_cast<int>(knob);
}

} // namespace melvora
