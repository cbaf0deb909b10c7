// The PC keyboard: key texts as exact characters and as patterns, the Qt key
// events, auto-repeat, pairing of releases with presses, and editing.
#include "synth_test_support.h"

#include <QKeyEvent>

namespace melvora {
namespace {

using test::KeyboardTest;
using test::pcKey;

TEST(KeyPatternTest, MatchesOneCharacter)
{
    struct Case { const char* pattern; const char* yes; const char* no; bool valid; };
    const Case cases[] = {
        {"G", "G", "gH?", true},
        {"?", "a?Z1 ", "", true},
        {"*", "a1", "", true},
        {"*x*", "x", "yX", true},
        {"#", "0579", "a#", true},
        {"[abc]", "abc", "dA[]", true},
        {"[a-c]", "abc", "d-", true},
        {"[!a-c]", "dZ1", "abc", true},
        {"[", "", "[", false},
        {"[ab", "", "ab[", false},
        {"[z-a]", "", "az", false},
        {"ab", "", "ab", true},   // two characters never match one
        {"", "", "a ", true},
    };
    for (const Case& c : cases) {
        const KeyPattern p(QString::fromLatin1(c.pattern));
        EXPECT_EQ(p.valid(), c.valid) << c.pattern;
        for (QChar ch : QString::fromLatin1(c.yes)) EXPECT_TRUE(p.matches(ch)) << c.pattern << " " << ch.toLatin1();
        for (QChar ch : QString::fromLatin1(c.no)) EXPECT_FALSE(p.matches(ch)) << c.pattern << " " << ch.toLatin1();
    }
}

TEST(KeyMapTest, LowestKeyWinsAndInvalidPatternsAreSkipped)
{
    KeyMap map;
    EXPECT_EQ(map.findExact('G'), 6);
    EXPECT_EQ(map.findExact('H'), 8);
    EXPECT_EQ(map.findExact('J'), 10);
    EXPECT_EQ(map.findExact('"'), 20);
    EXPECT_EQ(map.findExact('a'), NoKey);
    map.setText(2, "[x");     // no pattern: never matches, the search goes on
    map.setText(9, "[x]");
    EXPECT_EQ(map.findPattern('x'), 9);
    map.setText(3, QString(1000, 'Q'));
    EXPECT_EQ(map.text(3).size(), KeyMap::MaxTextLength);
    map.setText(-1, "A");
    map.setText(44, "A");
    EXPECT_EQ(map.text(44), "");
}

TEST_F(KeyboardTest, LettersAndDigitsPlayByTheirKey)
{
    struct Case { int key; const char* text; const char* note; };
    const Case cases[] = {
        {Qt::Key_Z, "z", "24"},   // key 0
        {Qt::Key_Z, "Z", "24"},   // Shift or Caps Lock: the same key
        {Qt::Key_G, "g", "2A"},   // key 6, never 14
        {Qt::Key_H, "h", "2C"},   // key 8, never 15
        {Qt::Key_1, "!", "45"},   // Shift+1 still plays key 33
        {Qt::Key_0, "0", "4E"},   // key 42
    };
    for (const Case& c : cases) {
        engine.Form_KeyDown(pcKey(c.key, c.text, 30));
        EXPECT_EQ(engine.PcKeyDown, -1);
        engine.Form_KeyUp(pcKey(c.key, c.text, 30));
        EXPECT_EQ(engine.PcKeyDown, 0);
        EXPECT_EQ(engine.HeldKeyChar, "-1");
        EXPECT_EQ(sent(), (QStringList{QStringLiteral("90 %1 64").arg(c.note), QStringLiteral("80 %1 00").arg(c.note)}))
            << c.text;
    }
}

TEST_F(KeyboardTest, OtherKeysPlayByTheirTypedTextOnly)
{
    struct Case { int key; const char* text; bool keypad; const char* note; };
    const Case cases[] = {
        {Qt::Key_Comma, ",", false, "30"},          // key 12
        {Qt::Key_Colon, ":", false, "37"},          // key 19
        {Qt::Key_QuoteDbl, "\"", false, "38"},      // key 20
        {Qt::Key_BraceRight, "}", false, "44"},     // key 32
        {Qt::Key_BracketRight, "]", false, "4F"},   // key 43
        {Qt::Key_1, "1", true, "45"},               // the keypad's 1 types "1"
        {Qt::Key_F1, "", false, nullptr},           // function keys, Insert, Delete, arrows: nothing
        {Qt::Key_Insert, "", false, nullptr},
        {Qt::Key_Delete, "\x7f", false, nullptr},
        {Qt::Key_Escape, "\x1b", false, nullptr},
        {Qt::Key_End, "", true, nullptr},
        {Qt::Key_A, "a", false, nullptr},           // a letter on no key
    };
    engine.NoteX_Change(0, "[a-p]");   // would catch a function key taken for a letter
    for (const Case& c : cases) {
        PcKeyEvent e = pcKey(c.key, QString::fromLatin1(c.text), 40);
        e.keypad = c.keypad;
        engine.Form_KeyDown(e);
        engine.Form_KeyUp(e);
        const QStringList expected = c.note ? QStringList{QStringLiteral("90 %1 64").arg(c.note),
                                                          QStringLiteral("80 %1 00").arg(c.note)}
                                            : QStringList{};
        if (c.key == Qt::Key_A) {
            // "a" finds the pattern [a-p] on key 0.
            EXPECT_EQ(sent(), (QStringList{"90 24 64", "80 24 00"}));
            continue;
        }
        EXPECT_EQ(sent(), expected) << c.key;
    }
}

TEST_F(KeyboardTest, AutoRepeatIsIgnoredAndReleasesPairByScanCode)
{
    engine.Form_KeyDown(pcKey(Qt::Key_Z, "z", 44));
    engine.Form_KeyUp(pcKey(Qt::Key_Z, "z", 44, true));
    engine.Form_KeyDown(pcKey(Qt::Key_Z, "z", 44, true));
    EXPECT_EQ(sent(), (QStringList{"90 24 64"}));
    // A key that played nothing releases nothing, even after a typed character.
    engine.Form_KeyDown(pcKey(Qt::Key_Comma, ",", 51));   // key 12
    engine.Form_KeyDown(pcKey(Qt::Key_A, "a", 30));
    engine.Form_KeyUp(pcKey(Qt::Key_A, "a", 30));
    EXPECT_EQ(sent(), (QStringList{"90 30 64"}));
    // The comma's release finds its key by scan code, whatever it types now.
    engine.Form_KeyUp(pcKey(Qt::Key_Less, "<", 51));
    engine.Form_KeyUp(pcKey(Qt::Key_Z, "z", 44));
    EXPECT_EQ(sent(), (QStringList{"80 30 00", "80 24 00"}));
}

TEST_F(KeyboardTest, SpaceBarSetsItsStateAndPlaysNothingByItself)
{
    engine.Form_KeyDown(pcKey(Qt::Key_Space, " ", 57));
    EXPECT_EQ(engine.SpaceDown, 32);
    EXPECT_EQ(shown.Label5, "1");
    EXPECT_EQ(engine.CharKeyIndex, NoKey);
    engine.Form_KeyUp(pcKey(Qt::Key_Space, " ", 57));
    EXPECT_EQ(engine.SpaceDown, 0);
    EXPECT_EQ(shown.Label5, "1");
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(KeyboardTest, EditingSilencesTheKeyHandlersAndReleasesHeldKeys)
{
    engine.Form_KeyDown(pcKey(Qt::Key_Z, "z", 44));
    engine.setEditing(true);
    EXPECT_EQ(sent(), (QStringList{"90 24 64", "80 24 00"}));
    engine.Form_KeyDown(pcKey(Qt::Key_X, "x", 45));
    engine.Form_KeyPress('X');
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(engine.HeldKeyChar, "Z");
    engine.NoteX_Change(2, "q");
    engine.setEditing(false);
    engine.Form_KeyDown(pcKey(Qt::Key_Q, "q", 16));   // "Q" now only on key 21: exact match first
    engine.Form_KeyUp(pcKey(Qt::Key_Q, "q", 16));
    engine.NoteX_Change(21, "W");
    engine.Form_KeyDown(pcKey(Qt::Key_Q, "q", 16));   // no key "Q": the typed "q" finds key 2
    EXPECT_EQ(sent(), (QStringList{"90 39 64", "80 39 00", "90 26 64"}));
}

TEST(PcKeyEventTest, FromQtKeyEvent)
{
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, 76, 0, 0, "5", true);
    const PcKeyEvent e = PcKeyEvent::from(press);
    EXPECT_EQ(e.key, Qt::Key_5);
    EXPECT_EQ(e.text, "5");
    EXPECT_EQ(e.scanCode, 76u);
    EXPECT_TRUE(e.autoRepeat);
    EXPECT_TRUE(e.keypad);
    EXPECT_TRUE(e.keyChar().isNull());
    EXPECT_EQ(e.typedChar(), QChar('5'));
    const QKeyEvent noScan(QEvent::KeyPress, Qt::Key_Comma, Qt::NoModifier, ",");
    EXPECT_NE(PcKeyEvent::from(noScan).pairingId(), PcKeyEvent::from(press).pairingId());
}

} // namespace
} // namespace melvora
