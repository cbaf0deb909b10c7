/*
 * Compiles the text of every on-screen key into a list of tokens and finds the key that a
 * character belongs to, either by exact text or by pattern. KeyMap::setText writes a text and its
 * compiled pattern together, so the two searches work from the same assignment. Both searches run
 * upward from key 0, so the lowest matching key wins. PcKeyEvent copies what is needed out of a Qt
 * event, then derives from it the characters to look up and the number that pairs a release with
 * its press.
 */
#include "synth/keymap.h"

#include <QKeyEvent>

namespace melvora {

// ------------------------------------------------------------------ patterns

KeyPattern::KeyPattern(const QString& text)
{
    // An early return leaves valid_ false, and matches() then ignores the tokens gathered so far.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        Token t;
        if (c == u'?') {
            t.kind = Token::Any;
        } else if (c == u'*') {
            t.kind = Token::Star;
        } else if (c == u'#') {
            t.kind = Token::Digit;
        } else if (c == u'[') {
            // The first "]" closes the list, so "[]" is an empty set that matches nothing and
            // "[!]" matches every character.
            const qsizetype close = text.indexOf(u']', i + 1);
            if (close < 0) return;   // not a pattern: never matches
            t.kind = Token::Set;
            qsizetype j = i + 1;
            if (j < close && text.at(j) == u'!') {
                t.negated = true;
                ++j;
            }
            while (j < close) {
                const QChar lo = text.at(j);
                // A "-" makes a range only with a character after it inside the list: "[a-f]" is
                // one range, while "[a-]" lists "a" and "-".
                if (j + 2 < close && text.at(j + 1) == u'-') {
                    QChar hi = text.at(j + 2);
                    if (hi < lo) return;   // "[z-a]" is no valid range
                    t.ranges.emplace_back(lo, hi);
                    j += 3;
                } else {
                    t.ranges.emplace_back(lo, lo);
                    ++j;
                }
            }
            i = close;
        } else {
            t.kind = Token::Literal;
            t.ch = c;
        }
        tokens_.push_back(std::move(t));
    }
    // An empty text gets here too: it is valid but has no tokens, so it matches nothing.
    valid_ = true;
}

bool KeyPattern::matches(QChar c) const
{
    if (!valid_) return false;
    // The subject is one character: the pattern matches when exactly one of
    // its tokens other than "*" matches it, or it is made of "*" only.
    const Token* single = nullptr;
    bool star = false;
    for (const Token& t : tokens_) {
        if (t.kind == Token::Star) {
            star = true;
            continue;
        }
        // Stars may match nothing, so "*a*" still matches "a", but "a?" needs two characters and
        // fails.
        if (single) return false;   // two characters needed
        single = &t;
    }
    if (!single) return star;
    switch (single->kind) {
    case Token::Any: return true;
    case Token::Digit: return c >= u'0' && c <= u'9';
    case Token::Literal: return c == single->ch;
    case Token::Set: {
        bool in = false;
        for (const auto& [lo, hi] : single->ranges)
            if (c >= lo && c <= hi) in = true;
        return in != single->negated;
    }
    case Token::Star: break;
    }
    return false;
}

// ------------------------------------------------------------------ key map

const std::array<QString, KeyCount>& KeyMap::defaultTexts()
{
    static const std::array<QString, KeyCount> texts = [] {
        const char* t[KeyCount] = {
            "Z", "S", "X", "D", "C", "V", "G", "B", "H", "N", "J", "M",
            ",", "F", "G", "H", "J", "K", "L", ":", "\"", "Q", "W", "E",
            "R", "T", "Y", "U", "I", "O", "P", "{", "}", "1", "2", "3",
            "4", "5", "6", "7", "8", "9", "0", "]"};
        std::array<QString, KeyCount> a;
        for (int k = 0; k < KeyCount; ++k) a[size_t(k)] = QString::fromLatin1(t[k]);
        return a;
    }();
    return texts;
}

KeyMap::KeyMap()
{
    for (int k = 0; k < KeyCount; ++k) setText(k, defaultTexts()[size_t(k)]);
}

const QString& KeyMap::text(int key) const
{
    static const QString none;
    if (key < 0 || key >= KeyCount) return none;
    return texts_[size_t(key)];
}

QString KeyMap::cut(const QString& text)
{
    if (text.size() <= MaxTextLength) return text;
    qsizetype n = MaxTextLength;
    // With 256 units whose last two form one character, the cut falls at 254 instead of 255.
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate()) --n;
    return text.left(n);
}

void KeyMap::setText(int key, const QString& text)
{
    if (key < 0 || key >= KeyCount) return;
    texts_[size_t(key)] = cut(text);
    // Compiled from the cut text, so a pattern that loses its "]" to the cut becomes invalid.
    patterns_[size_t(key)] = KeyPattern(texts_[size_t(key)]);
}

int KeyMap::findExact(QChar c) const
{
    for (int k = 0; k < KeyCount; ++k) {
        const QString& t = texts_[size_t(k)];
        // Empty and longer texts never match here. With the default texts "G" gives key 6,
        // although key 14 holds it too.
        if (t.size() == 1 && t.at(0) == c) return k;
    }
    return NoKey;
}

int KeyMap::findPattern(QChar c) const
{
    for (int k = 0; k < KeyCount; ++k)
        if (patterns_[size_t(k)].matches(c)) return k;
    return NoKey;
}

// ------------------------------------------------------------------ key events

PcKeyEvent PcKeyEvent::from(const QKeyEvent& e)
{
    PcKeyEvent p;
    p.key = e.key();
    p.text = e.text();
    p.scanCode = e.nativeScanCode();
    p.autoRepeat = e.isAutoRepeat();
    p.keypad = e.modifiers().testFlag(Qt::KeypadModifier);
    return p;
}

QChar PcKeyEvent::keyChar() const
{
    // Qt gives keypad digits the same key codes as the digit row; only the modifier tells them
    // apart.
    if (keypad) return {};
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QChar(u'A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QChar(u'0' + (key - Qt::Key_0));
    return {};
}

QChar PcKeyEvent::typedChar() const
{
    if (text.size() != 1) return {};
    const QChar c = text.at(0);
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control) return {};
    return c;
}

quint64 PcKeyEvent::pairingId() const
{
    // Bit 32 lies above any 32-bit scan code, so an id made from the key cannot equal one made
    // from a scan code.
    if (scanCode != 0) return scanCode;
    return (quint64(1) << 32) | quint32(key);
}

} // namespace melvora
