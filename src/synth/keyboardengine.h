// The keyboard synthesizer without its window: playing the 44 keys (single
// notes, chords struck at once or strummed), the playing modes, the octave
// shift and the panic surfaces, the PC-keyboard handlers, the key scheme
// commands and the channel sound controls. The keyboard window owns one
// engine, hands it what its controls hold and shows what it reports through
// a KeyboardDisplay.
//
// Every press remembers the notes it sounded (with their channel); its
// release stops exactly those, whatever the octave shift, chord type, mode or
// channel is by then. Strum tones are due at fixed times after the press, on
// the program clock; a release before a tone is due cancels it.
#pragma once

#include "platform/basic.h"
#include "synth/keyboarddisplay.h"
#include "synth/keymap.h"
#include "synth/synthstate.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace melvora {

class KeyboardEngine {
public:
    // Colours of the panic bar's text.
    static constexpr uint32_t PanicBarHover = 0xFFFF80;      // light cyan
    static constexpr uint32_t PanicBarRest = 0x8000000F;     // the system button face
    static constexpr uint32_t PanicBarStart = 0xC0C0C0;      // silver
    static constexpr int Velocity = 100;
    static constexpr int MaxStrumDelayMs = 1000;

    explicit KeyboardEngine(KeyboardDisplay* display = nullptr);
    ~KeyboardEngine();
    KeyboardEngine(const KeyboardEngine&) = delete;
    KeyboardEngine& operator=(const KeyboardEngine&) = delete;

    KeyboardDisplay& display() { return *display_; }

    // ---- Start and end of the window
    // What the window's load does to the sound, in its order: opens the
    // device of "Devices", sends the channel defaults, loads the scheme of
    // "keyfile", fills the device list, sends the keyboard volume and, while
    // no instrument was chosen in this run, the instrument of the settings.
    void startUp();
    // The unload's part: silences the device, forgets what is held, stores
    // "keyfile".
    void shutDown();

    // ---- Playing keys
    void CmdKey_MouseDown(int Index, int Button, int Shift, double X, double Y);
    void CmdKey_MouseUp(int Index, int Button, int Shift, double X, double Y);
    // The tooltip a key shows: its PC key.
    QString keyToolTip(int Index) const { return keyMap_.text(Index); }
    void NoteDown3(int Key);
    void ReleaseNote(int& Key);
    // Stops every key held by the mouse or the PC keyboard (the window lost
    // the keyboard focus, so their releases will not come).
    void releaseAllKeys();

    // What the chord and strum controls hold (the sliders and "Strum" box).
    void setChordType(const QString& Text4) { chordType_ = Text4; }
    void setStrum(bool Checked) { strum_ = Checked; }
    void setStrumDelay(const QString& Text1) { strumDelay_ = Text1; }
    const QString& chordType() const { return chordType_; }
    // The strum delay in milliseconds that Text1 gives (10 per unit).
    int strumDelayMs() const;

    // ---- Playing modes, octave shift, stopping sound
    void Check10_Click(bool Checked);
    void Check2_Click(bool Checked);
    void Check8_Click(bool Checked);
    bool singleNotes() const { return check10_; }
    bool spacebarPolynotes() const { return check2_; }
    bool alwaysPolynotes() const { return check8_; }
    void Option5_Click(int Index);
    // The octave slider's way in: any shift, the caption follows.
    void setOctaveShift(int Semitones);
    static QString octaveCaption(int Shift);
    static QString OptOctToolTip(int Index);
    void Label4_MouseMove();
    void Image1_MouseMove();
    void Picture1_MouseMove();
    void ResetKeyColors();

    // ---- PC keyboard
    void Form_KeyDown(const PcKeyEvent& e);
    void Form_KeyPress(QChar KeyAscii);
    void Form_KeyUp(const PcKeyEvent& e);
    // Check1: while editing the key handlers do nothing.
    void setEditing(bool Editing);
    bool editing() const { return editing_; }
    int PcKeyDown = vbFalse;   // vbTrue from a PC key press to its release
    QString HeldKeyChar;
    int SpaceDown = 0;
    int CharKeyIndex = 0;
    int KeyRow = 0;
    const QString& spaceCaption() const { return label5_; }

    // ---- Key texts and scheme files
    const KeyMap& keyMap() const { return keyMap_; }
    // NoteX_Change: the window's letter box Index now holds Text.
    void NoteX_Change(int Index, const QString& Text);
    // Reads a scheme into the key texts; false (with a message shown) when the
    // file cannot be read. A file of fewer than 44 lines gives the other keys
    // no text and says so.
    bool OpenKeyScheme(const QString& FileName);
    // Writes the key texts; false (with a message shown) when it failed, and
    // the old file stays as it was.
    bool SaveKeyScheme(const QString& FileName);
    void Command1_Click();
    void Command6_Click();
    QString KeyFile = QStringLiteral("None");

    // ---- Channel sound
    void InitChannels();
    void UpdateControls();
    void ListMidiDevices();
    // Opens device MidiDeviceId into hMidiOut; a failure is reported once and
    // no other device is tried.
    bool openOutputDevice();
    void Combo1_Click(int ListIndex);
    // After the instrument picker closed: the chosen instrument (when one was
    // chosen) goes to the keyboard's channel. Nothing on channel 9.
    void instrumentChosen();
    bool canChooseInstrument() const { return SynthChannel != 9; }
    void ChkSustain_Click(bool Checked);
    void ChkMute_Click(bool Checked);
    // The sliders, with the fraction p (0..1) of the thumb along the track.
    void channelSliderMoved(double p);
    void channelSliderReset();
    void volumeSliderMoved(double p);
    void volumeSliderReset();
    enum Effect { Pan, Reverb, Chorus, Modulation };
    void effectSliderMoved(Effect e, double p);
    void effectSliderReset(Effect e);
    void effectSliderReleased(Effect e);
    static int channelFromFraction(double p);
    static int volumeFromFraction(double p);
    static int effectFromFraction(Effect e, double p);
    static int panDataByte(int Pan);
    int16_t KeyboardVolume = 127;
    int MidiDeviceId = -1;
    int MidiOpenResult = 0;

    // ---- Held keys (for the window and tests)
    bool keyHeld(int key) const { return key >= 0 && key < KeyCount && lit_[size_t(key)] > 0; }
    int pendingStrumTones() const;

private:
    struct Press {
        int channel = 0;
        std::vector<int> sounded;     // MIDI notes sent note-on, in order
        std::vector<int> lit;         // keys shown held by this press
        std::vector<int> pending;     // strum notes still to come, in order
        double start = 0;             // program clock at the press
        int delayMs = 0;              // strum delay
        quint64 id = 0;
    };

    static int noteOfKey(int key, int interval);
    bool chordMode() const;
    void light(Press& p, int key);
    void unlightAll(Press& p);
    void sound(Press& p, int note);
    void stop(Press& p);
    void strumTone(int key, quint64 id);
    void showModes();
    void reportDeviceFailure(int id);
    void panic(uint32_t barColour);
    int typed(QChar c);
    void applyInstrument();
    void sendToChannel(int status, int data1, int data2);

    KeyboardDisplay nullDisplay_;
    KeyboardDisplay* display_;
    KeyMap keyMap_;
    std::map<int, Press> pcPresses_;          // by key
    std::optional<Press> mousePress_;
    std::map<quint64, int> pairedKeys_;       // PC key (scan code) -> on-screen key it plays
    std::array<int, KeyCount> lit_{};
    quint64 nextPressId_ = 1;
    QObject timerContext_;                    // strum timers die with the engine

    QString chordType_ = QStringLiteral("0");
    bool strum_ = false;
    QString strumDelay_ = QStringLiteral("1");
    bool check10_ = true, check2_ = false, check8_ = false;
    bool editing_ = false;
    QString label5_;
    QStringList deviceEntries_;
    std::optional<int> openDevice_;           // the device this engine opened into hMidiOut
};

} // namespace melvora
