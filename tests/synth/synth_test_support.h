// The keyboard engine on the test backends: a recording display, device 0
// open in hMidiOut, the keyboard's process-wide values at program start.
#pragma once

#include "test_support.h"

#include "song/neighbours.h"
#include "song/songstate.h"
#include "synth/keyboardengine.h"
#include "synth/synthstate.h"
#include "synth/synthwindow.h"

#include <QStringList>
#include <array>
#include <map>

namespace melvora::test {

class RecordingKeyboardDisplay : public KeyboardDisplay {
public:
    void showKeyHeld(int Key, bool Held) override { held[size_t(Key)] = Held; }
    void setKeyText(int Key, const QString& Text) override { keyTexts[Key] = Text; }
    void setKeyRowText(const QString& Text) override { Text7 = Text; }
    void setSpaceCaption(const QString& Text) override { Label5 = Text; }
    void setModeSwitches(bool a, bool b, bool c) override { modes = {a, b, c}; }
    void setOctaveCaption(const QString& Text) override { LblOctave = Text; }
    void setPanicBarTextColour(uint32_t Colour) override { panicColour = Colour; }
    void setSchemeCaption(const QString& Text) override { Label3 = Text; }
    void setChannelCaption(const QString& Text) override { LblChannel = Text; }
    void setVolumeCaption(const QString& Text) override { Label11 = Text; }
    void setInstrumentCaption(const QString& Text) override { LblInstrument = Text; }
    void setEffectCaptions(const QString& p, const QString& r, const QString& c, const QString& m) override
    {
        LPan = p;
        LReverb = r;
        LChorus = c;
        LMod = m;
    }
    void setDeviceList(const QStringList& Entries, int Current) override
    {
        devices = Entries;
        deviceIndex = Current;
    }
    void setDeviceIndex(int Current) override { deviceIndex = Current; }

    std::array<bool, KeyCount> held{};
    std::map<int, QString> keyTexts;
    QString Text7, Label5, LblOctave, Label3, LblChannel, Label11, LblInstrument, LPan, LReverb, LChorus, LMod;
    std::array<bool, 3> modes{true, false, false};
    uint32_t panicColour = 0;
    QStringList devices;
    int deviceIndex = -2;

    int heldCount() const
    {
        int n = 0;
        for (bool h : held) n += h;
        return n;
    }
};

class KeyboardTest : public MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        resetSynthState();
        ASSERT_EQ(midiOutOpen(&hMidiOut, 0), MMSYSERR_NOERROR);
        midi().clear();
    }

    // The song's device closed and no instrument chosen, as the keyboard
    // window finds them when it opens on its own.
    void closeSongDevice()
    {
        midiOutClose(hMidiOut);
        hMidiOut = 0;
        InstrumentName.clear();
    }
    // A keyboard window loaded and shown on a 1280×960 screen.
    static FrmSynth* openKeyboard()
    {
        auto* k = new FrmSynth();
        k->screenWidthTwips = [] { return 19200; };
        k->screenHeightTwips = [] { return 14400; };
        k->Form_Load();
        k->show();
        return k;
    }

    // The short messages sent so far as "90 24 64" texts, and forgets them.
    QStringList sent()
    {
        QStringList out;
        for (uint32_t m : midi().messages()) out << hex(m);
        midi().clear();
        return out;
    }
    // Note messages with their virtual time in milliseconds: "90 28 64 @10".
    QStringList timedNotes()
    {
        QStringList out;
        for (const MidiEvent& e : midi().events()) {
            if (e.kind != MidiEvent::Message) continue;
            const int status = e.msg & 0xF0;
            if (status != 0x80 && status != 0x90) continue;
            out << QStringLiteral("%1 @%2").arg(hex(e.msg)).arg(qRound(e.time * 1000));
        }
        midi().clear();
        return out;
    }
    int resets()
    {
        int n = 0;
        for (const MidiEvent& e : midi().events()) n += e.kind == MidiEvent::Reset;
        return n;
    }

    RecordingKeyboardDisplay shown;
    KeyboardEngine engine{&shown};
};

// The composer window as the keyboard reaches it: counts the times it was
// asked to show.
class ComposerStandIn : public Form1Window {
public:
    void Show() override { ++shows; }
    int shows = 0;
};

// A PC key event as Qt delivers it.
inline PcKeyEvent pcKey(int key, const QString& text, quint32 scan, bool repeat = false)
{
    PcKeyEvent e;
    e.key = key;
    e.text = text;
    e.scanCode = scan;
    e.autoRepeat = repeat;
    return e;
}

} // namespace melvora::test
