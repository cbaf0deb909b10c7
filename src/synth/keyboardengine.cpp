// Playing keys, playing modes and stopping sound, and the PC-key handlers.
#include "synth/keyboardengine.h"

#include "framework/controls.h"
#include "platform/basic.h"
#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/songstate.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>

namespace melvora {

namespace {

// Intervals above the root of each chord type, in the order the chord's
// slots take them; types 8 and 9 strike the root a second time.
struct Chord {
    std::vector<int> intervals;
    bool rootAgain = false;
};

std::optional<Chord> chordOf(const QString& Text4)
{
    static const std::map<QString, Chord> table = {
        {QStringLiteral("1"), {{4, 7, 12}}},
        {QStringLiteral("2"), {{3, 7, 12}}},
        {QStringLiteral("3"), {{4, 7, 11}}},
        {QStringLiteral("4"), {{3, 7, 10}}},
        {QStringLiteral("5"), {{3, 6, 10}}},
        {QStringLiteral("6"), {{3, 6, 9}}},
        {QStringLiteral("7"), {{4, 7, 10}}},
        {QStringLiteral("8"), {{4, 7, 11, 14}, true}},
        {QStringLiteral("9"), {{3, 7, 10, 14}, true}},
        {QStringLiteral("10"), {{12}}},
    };
    const auto it = table.find(Text4);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Runs `action` when the program clock reaches `due`, unless `context` is gone
// by then. On the tests' virtual clock it runs when virtual time passes `due`;
// on the real clock a precise single-shot timer counts from now, so a strum's
// tones keep their distances from the press.
void runAt(double due, QObject* context, std::function<void()> action)
{
    if (auto* vc = dynamic_cast<VirtualClock*>(&programClock())) {
        QPointer<QObject> guard(context);
        vc->at(due, [guard, action = std::move(action)] {
            if (guard) action();
        });
        return;
    }
    const double ms = (due - programClock().now()) * 1000.0;
    QTimer::singleShot(std::max(0, int(std::lround(ms))), Qt::PreciseTimer, context, std::move(action));
}

} // namespace

KeyboardEngine::KeyboardEngine(KeyboardDisplay* display) : display_(display ? display : &nullDisplay_) {}

KeyboardEngine::~KeyboardEngine()
{
    releaseAllKeys();
}

int KeyboardEngine::noteOfKey(int key, int interval)
{
    // 32-bit arithmetic: a shifted ninth of the top key is 129, not an overflow.
    return key + LowestKeyNote + interval + int(SynthOctaveShift);
}

int KeyboardEngine::strumDelayMs() const
{
    const double units = Val(strumDelay_);
    if (!(units > 0)) return 0;
    return int(std::min(units * 10.0, double(MaxStrumDelayMs)));
}

bool KeyboardEngine::chordMode() const
{
    return (check2_ && label5_ == QLatin1String("32")) || check8_;
}

void KeyboardEngine::light(Press& p, int key)
{
    if (key < 0 || key >= KeyCount) return;
    p.lit.push_back(key);
    if (lit_[size_t(key)]++ == 0) display_->showKeyHeld(key, true);
}

void KeyboardEngine::unlightAll(Press& p)
{
    for (int key : p.lit) {
        int& n = lit_[size_t(key)];
        if (n > 0 && --n == 0) display_->showKeyHeld(key, false);
    }
    p.lit.clear();
}

void KeyboardEngine::sound(Press& p, int note)
{
    if (note < 0 || note > 127) return;   // no such MIDI note
    midiOutShortMsgLive(hMidiOut, packShortMsg(0x90 + p.channel, note, Velocity));
    p.sounded.push_back(note);
}

void KeyboardEngine::stop(Press& p)
{
    p.pending.clear();
    for (int note : p.sounded) midiOutShortMsgLive(hMidiOut, packShortMsg(0x80 + p.channel, note, 0));
    p.sounded.clear();
    unlightAll(p);
}

int KeyboardEngine::pendingStrumTones() const
{
    int n = 0;
    for (const auto& [key, p] : pcPresses_) n += int(p.pending.size());
    return n;
}

// ------------------------------------------------------------------ mouse

void KeyboardEngine::CmdKey_MouseDown(int Index, int Button, int, double, double)
{
    if (Button != MouseButton::Left || Index < 0 || Index >= KeyCount) return;
    if (mousePress_) stop(*mousePress_);
    mousePress_ = Press{};
    Press& p = *mousePress_;
    p.channel = (SynthChannel >= 0 && SynthChannel < ChannelCount) ? SynthChannel : 0;
    p.id = nextPressId_++;
    // The note first: the lit key is drawn afterwards.
    sound(p, noteOfKey(Index, 0));
    light(p, Index);
}

void KeyboardEngine::CmdKey_MouseUp(int, int, int, double, double)
{
    if (!mousePress_) return;
    stop(*mousePress_);
    mousePress_.reset();
}

// ------------------------------------------------------------------ PC presses

void KeyboardEngine::NoteDown3(int Key)
{
    if (Key < 0 || Key >= KeyCount) return;
    // A key still held from an earlier press is not struck again.
    if (pcPresses_.count(Key)) return;

    Press& p = pcPresses_[Key];
    p.channel = (SynthChannel >= 0 && SynthChannel < ChannelCount) ? SynthChannel : 0;
    p.id = nextPressId_++;
    p.start = programClock().now();
    // The note first: what is shown of it comes afterwards.
    const int root = noteOfKey(Key, 0);
    sound(p, root);
    KeyRow = 127 - (Key + LowestKeyNote);
    display_->setKeyRowText(QString::number(KeyRow));
    light(p, Key);

    if (!check2_ && !check8_) return;
    if (!chordMode()) return;
    const auto chord = chordOf(chordType_);
    if (!chord) return;
    for (int interval : chord->intervals) light(p, Key + interval);

    const bool strummed = SpaceDown == 32 || strum_;
    if (!strummed) {
        if (chord->rootAgain) sound(p, root);
        for (int interval : chord->intervals) sound(p, noteOfKey(Key, interval));
        return;
    }
    // A strum runs from the highest tone down to the root, which it strikes
    // again; the highest tone sounds with the press.
    std::vector<int> tones;
    for (auto it = chord->intervals.rbegin(); it != chord->intervals.rend(); ++it)
        tones.push_back(noteOfKey(Key, *it));
    tones.push_back(root);
    p.delayMs = strumDelayMs();
    sound(p, tones.front());
    if (p.delayMs == 0) {
        for (size_t i = 1; i < tones.size(); ++i) sound(p, tones[i]);
        return;
    }
    p.pending.assign(tones.begin() + 1, tones.end());
    const quint64 id = p.id;
    for (size_t i = 1; i < tones.size(); ++i)
        runAt(p.start + double(i) * p.delayMs / 1000.0, &timerContext_, [this, Key, id] { strumTone(Key, id); });
}

void KeyboardEngine::strumTone(int key, quint64 id)
{
    const auto it = pcPresses_.find(key);
    if (it == pcPresses_.end() || it->second.id != id) return;   // released meanwhile
    Press& p = it->second;
    if (p.pending.empty()) return;
    const int note = p.pending.front();
    p.pending.erase(p.pending.begin());
    sound(p, note);
}

void KeyboardEngine::ReleaseNote(int& Key)
{
    if (Key > KeyCount - 1) Key = CharKeyIndex;
    const auto it = pcPresses_.find(Key);
    if (it == pcPresses_.end()) return;
    stop(it->second);
    pcPresses_.erase(it);
}

void KeyboardEngine::releaseAllKeys()
{
    for (auto& [key, p] : pcPresses_) stop(p);
    pcPresses_.clear();
    pairedKeys_.clear();
    if (mousePress_) stop(*mousePress_);
    mousePress_.reset();
}

// ------------------------------------------------------------------ modes and shift

void KeyboardEngine::showModes()
{
    display_->setModeSwitches(check10_, check2_, check8_);
}

void KeyboardEngine::Check10_Click(bool Checked)
{
    check10_ = Checked;
    if (Checked) check2_ = check8_ = false;
    showModes();
}

void KeyboardEngine::Check2_Click(bool Checked)
{
    check2_ = Checked;
    if (Checked) check10_ = check8_ = false;
    showModes();
}

void KeyboardEngine::Check8_Click(bool Checked)
{
    check8_ = Checked;
    if (Checked) check10_ = check2_ = false;
    showModes();
}

QString KeyboardEngine::octaveCaption(int Shift)
{
    return QStringLiteral(" Octave Shift ") + QString::number(Shift / 12);
}

void KeyboardEngine::Option5_Click(int Index)
{
    if (Index < 0 || Index > 5) return;
    setOctaveShift((Index - 2) * 12);   // captions "-2" .. "3"
}

void KeyboardEngine::setOctaveShift(int Semitones)
{
    SynthOctaveShift = int16_t(std::clamp(Semitones, -127, 127));
    display_->setOctaveCaption(octaveCaption(SynthOctaveShift));
}

QString KeyboardEngine::OptOctToolTip(int Index)
{
    if (Index == 0) return QStringLiteral("Single Note");
    if (Index >= 1 && Index <= 7) return QStringLiteral("Octave");
    return QString();
}

void KeyboardEngine::ResetKeyColors()
{
    lit_.fill(0);
    for (auto& [key, p] : pcPresses_) p.lit.clear();
    if (mousePress_) mousePress_->lit.clear();
    for (int k = 0; k < KeyCount; ++k) display_->showKeyHeld(k, false);
}

void KeyboardEngine::panic(uint32_t barColour)
{
    display_->setPanicBarTextColour(barColour);
    midiOutResetLive(hMidiOut);
    // The device has stopped every note: nothing is left to stop at the
    // releases, and strum tones still due would start notes again.
    for (auto& [key, p] : pcPresses_) {
        p.sounded.clear();
        p.pending.clear();
    }
    if (mousePress_) mousePress_->sounded.clear();
    ResetKeyColors();
}

void KeyboardEngine::Label4_MouseMove() { panic(PanicBarHover); }
void KeyboardEngine::Image1_MouseMove() { panic(PanicBarRest); }
void KeyboardEngine::Picture1_MouseMove() { panic(PanicBarRest); }

// ------------------------------------------------------------------ PC keyboard

void KeyboardEngine::setEditing(bool Editing)
{
    // Key releases are not followed while editing: let go of held keys first.
    if (Editing && !editing_) releaseAllKeys();
    editing_ = Editing;
}

int KeyboardEngine::typed(QChar c)
{
    PcKeyDown = vbTrue;
    HeldKeyChar = QString(c);
    const int k = keyMap_.findPattern(c);
    if (k == NoKey && c != u' ') return NoKey;
    if (pcPresses_.count(k)) return NoKey;   // still sounding from this press
    CharKeyIndex = k;
    NoteDown3(k);
    return pcPresses_.count(k) ? k : NoKey;
}

void KeyboardEngine::Form_KeyPress(QChar KeyAscii)
{
    if (editing_) return;
    typed(KeyAscii);
}

void KeyboardEngine::Form_KeyDown(const PcKeyEvent& e)
{
    if (editing_ || e.autoRepeat) return;
    PcKeyDown = vbTrue;
    if (e.key == Qt::Key_Space) {
        SpaceDown = 32;
        label5_ = check2_ ? QStringLiteral("32") : QStringLiteral("1");
        display_->setSpaceCaption(label5_);
    }
    const quint64 id = e.pairingId();
    // Letters and digits play by their key, so Shift and Caps Lock change nothing.
    const QChar c = e.keyChar();
    if (!c.isNull()) {
        const int k = keyMap_.findExact(c);
        if (k != NoKey) {
            HeldKeyChar = QString(c);
            if (pcPresses_.count(k)) return;
            NoteDown3(k);
            pairedKeys_[id] = k;
            return;
        }
    }
    // Every other key by the character it types; keys that type none play nothing.
    const QChar t = e.typedChar();
    if (t.isNull()) return;
    const int k = typed(t);
    if (k != NoKey) pairedKeys_[id] = k;
}

void KeyboardEngine::Form_KeyUp(const PcKeyEvent& e)
{
    if (editing_ || e.autoRepeat) return;
    PcKeyDown = vbFalse;
    if (e.key == Qt::Key_Space) {
        SpaceDown = 0;
        label5_ = check2_ ? QStringLiteral("0") : QStringLiteral("1");
        display_->setSpaceCaption(label5_);
    }
    HeldKeyChar = QStringLiteral("-1");
    const auto it = pairedKeys_.find(e.pairingId());
    if (it == pairedKeys_.end()) return;   // this key played nothing
    int k = it->second;
    pairedKeys_.erase(it);
    ReleaseNote(k);
}

} // namespace melvora
