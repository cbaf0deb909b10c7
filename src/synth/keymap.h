// The PC key assigned to each of the 44 on-screen keys, and the translation of
// Qt key events into the keyboard's key handlers.
//
// A key text is matched two ways: exactly against one character (letters and
// digits found by their key, whatever Shift or Caps Lock do to the typed
// text), and as a pattern against a typed character: "?" any one character,
// "*" any characters, "#" one digit, "[list]" one character of the list
// ("[a-f]" ranges, "[!...]" all but the list); every other character matches
// itself, case-sensitively. A text that is no valid pattern (a "[" without
// its "]") never matches a typed character.
#pragma once

#include "synth/synthstate.h"

#include <QChar>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class QKeyEvent;

namespace melvora {

// One key text compiled for the typed-character search.
class KeyPattern {
public:
    KeyPattern() = default;
    explicit KeyPattern(const QString& text);
    bool valid() const { return valid_; }
    bool matches(QChar c) const;
private:
    struct Token {
        enum Kind { Literal, Any, Star, Digit, Set } kind = Literal;
        QChar ch;
        bool negated = false;
        std::vector<std::pair<QChar, QChar>> ranges;
    };
    bool valid_ = false;
    std::vector<Token> tokens_;
};

class KeyMap {
public:
    // A key text longer than this is cut (a scheme file or an edit).
    static constexpr int MaxTextLength = 255;

    // Text cut to MaxTextLength UTF-16 units at a character boundary: a
    // character of two units is never split.
    static QString cut(const QString& text);

    KeyMap();   // the default texts
    static const std::array<QString, KeyCount>& defaultTexts();

    const QString& text(int key) const;
    // Sets key's text (cut to MaxTextLength); keys outside 0..43 are ignored.
    void setText(int key, const QString& text);

    // First key whose text is exactly c; NoKey when none.
    int findExact(QChar c) const;
    // First key whose text, read as a pattern, matches c; NoKey when none.
    int findPattern(QChar c) const;

private:
    std::array<QString, KeyCount> texts_;
    std::array<KeyPattern, KeyCount> patterns_;
};

// What the keyboard needs of a PC key event.
struct PcKeyEvent {
    int key = 0;                 // Qt::Key
    QString text;                // the typed text
    quint32 scanCode = 0;        // the native scan code; 0 when the platform gives none
    bool autoRepeat = false;
    bool keypad = false;         // a key of the numeric keypad

    static PcKeyEvent from(const QKeyEvent& e);

    // 'A'..'Z' for a letter key, '0'..'9' for a digit-row key, else a null
    // character: the keys matched by their key rather than their text.
    QChar keyChar() const;
    // The one printable character the key typed; null for keys that type
    // nothing or a control code (function keys, Insert, Delete, Escape...).
    QChar typedChar() const;
    // Pairs a release with its press: the scan code, else the key.
    quint64 pairingId() const;
};

} // namespace melvora
