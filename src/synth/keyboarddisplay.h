// What the keyboard engine shows: the captions, colours and texts of the
// keyboard window's controls. The window implements it; without a window the
// engine talks to this do-nothing base, and tests record the calls.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

namespace melvora {

class KeyboardDisplay {
public:
    virtual ~KeyboardDisplay() = default;

    // Key Key (and its letter box) red while Held, else its white or black rest colour.
    virtual void showKeyHeld(int /*Key*/, bool /*Held*/) {}
    // The letter box NoteX(Key) shows Text.
    virtual void setKeyText(int /*Key*/, const QString& /*Text*/) {}
    // Text7: the grid row of the last PC press.
    virtual void setKeyRowText(const QString& /*Text*/) {}
    // Label5: the space-bar state ("32", "0" or "1").
    virtual void setSpaceCaption(const QString& /*Text*/) {}
    // The three playing-mode switches Check10, Check2, Check8.
    virtual void setModeSwitches(bool /*SingleNotes*/, bool /*SpacebarPolynotes*/, bool /*AlwaysPolynotes*/) {}
    // LblOctave.
    virtual void setOctaveCaption(const QString& /*Text*/) {}
    // Label4's text colour, &H00BBGGRR (or a system colour &H800000nn).
    virtual void setPanicBarTextColour(uint32_t /*Colour*/) {}
    // Label3: file name of the scheme last read.
    virtual void setSchemeCaption(const QString& /*Text*/) {}
    // LblChannel, Label11, LblInstrument.
    virtual void setChannelCaption(const QString& /*Text*/) {}
    virtual void setVolumeCaption(const QString& /*Text*/) {}
    virtual void setInstrumentCaption(const QString& /*Text*/) {}
    // LPan, LReverb, LChorus, LMod.
    virtual void setEffectCaptions(const QString& /*Pan*/, const QString& /*Reverb*/, const QString& /*Chorus*/,
                                   const QString& /*Modulation*/) {}
    // Combo1: the device entries and the one shown (-1: none, no device is open).
    virtual void setDeviceList(const QStringList& /*Entries*/, int /*Current*/) {}
    virtual void setDeviceIndex(int /*Current*/) {}
    // Owner of the keyboard's dialogs and message boxes.
    virtual QWidget* dialogOwner() { return nullptr; }
};

} // namespace melvora
