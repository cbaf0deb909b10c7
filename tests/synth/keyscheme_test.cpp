// Key scheme files: the format, files of the wrong length or content, the
// Open and Save commands with their dialogs, and failed saves.
#include "synth_test_support.h"

#include "synth/keyscheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace melvora {
namespace {

using test::KeyboardTest;
using test::readFile;
using test::writeFile;

// Follows key texts between bytes, files and the keyboard engine. The first tests run the file
// format on memory buffers alone; the others drive an engine through its commands, with dialog
// answers queued before the command that asks, and then look at the key map, the file and the
// messages. Line n of a file belongs to key n - 1, so with the numbered lines made here key 9
// holds "k10". Saving, loading and typing share the same trimming and length limit, which is why
// texts survive a round trip.
QByteArray linesOf(int n, const char* end = "\r\n")
{
    QByteArray b;
    for (int i = 1; i <= n; ++i) b += "k" + QByteArray::number(i) + end;
    return b;
}

TEST(KeySchemeFileTest, WritesFortyFourTrimmedLinesEndingCrLf)
{
    std::array<QString, KeyCount> texts;
    texts[0] = "  A ";
    texts[1] = "";
    texts[43] = QString::fromUtf8("é");
    const QByteArray bytes = KeySchemeFile::toBytes(texts);
    // Keys without text still get their empty line; without it the texts of later keys would move
    // up to the wrong keys.
    EXPECT_EQ(bytes.count("\r\n"), 44);
    EXPECT_TRUE(bytes.startsWith("A\r\n\r\n"));
    EXPECT_TRUE(bytes.endsWith("\xC3\xA9\r\n"));

    QBuffer buf;
    // The data goes in before open, because QBuffer ignores setData while it is open.
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QStringList back;
    ASSERT_TRUE(KeySchemeFile::read(buf, back));
    ASSERT_EQ(back.size(), 44);
    EXPECT_EQ(back[0], "A");
    EXPECT_EQ(back[1], "");
    EXPECT_EQ(back[43], QString::fromUtf8("é"));
}

TEST(KeySchemeFileTest, ReadsWhatAFileHolds)
{
    struct Case { QByteArray bytes; int lines; QString first; QString last; };
    // Lines past the 44th are ignored, and CR LF, LF and CR each end a line. The lone byte E9 is
    // not valid UTF-8 and is read as one character of that code. The explicit length 5 keeps the
    // zero byte in the test data, which a plain C string would end at.
    const Case cases[] = {
        {linesOf(10), 10, "k1", "k10"},
        {linesOf(50), 44, "k1", "k44"},
        {linesOf(44, "\n"), 44, "k1", "k44"},
        {linesOf(44, "\r"), 44, "k1", "k44"},
        {"A\r\nB", 2, "A", "B"},                        // a last line without its end
        {"", 0, "", ""},
        {"\xE9\r\n", 1, QString(QChar(0xE9)), QString(QChar(0xE9))},   // single-byte text
        {QByteArray("a\0b\x01\x7f", 5) + "\r\n", 1, "ab", "ab"},     // control characters dropped
        {QByteArray(5000000, 'x'), 1, QString(KeyMap::MaxTextLength, 'x'), QString(KeyMap::MaxTextLength, 'x')},
    };
    for (const Case& c : cases) {
        QBuffer buf;
        buf.setData(c.bytes);
        buf.open(QIODevice::ReadOnly);
        QStringList texts;
        ASSERT_TRUE(KeySchemeFile::read(buf, texts));
        ASSERT_EQ(texts.size(), c.lines);
        // first() and last() must not be called on an empty list.
        if (c.lines == 0) continue;
        EXPECT_EQ(texts.first(), c.first);
        EXPECT_EQ(texts.last(), c.last);
    }
}

TEST_F(KeyboardTest, SchemeRoundTripThroughTheCommands)
{
    engine.NoteX_Change(0, " A ");
    engine.NoteX_Change(5, "#");
    const QString path = QDir(folder()).filePath("My Keys");
    OpenFolder = SaveFolder = folder();
    // The answer has no extension, so the save has to add ".key" itself.
    dialogs().queueAnswer(path);
    engine.Command6_Click();
    ASSERT_EQ(dialogs().shown().size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].title, "Save keyboard scheme");
    EXPECT_EQ(dialogs().shown()[0].filters[0].description, "Keys(*.key)");
    EXPECT_EQ(dialogs().shown()[0].filters[0].pattern, "*.key");
    EXPECT_EQ(dialogs().shown()[0].initDir, folder());
    EXPECT_EQ(engine.KeyFile, path + ".key");
    EXPECT_EQ(CurrentFileName, path + ".key");
    const QByteArray bytes = readFile(path + ".key");
    EXPECT_EQ(bytes.count("\r\n"), 44);
    // "A" was typed with blanks around it and is trimmed; "S" is the default text of key 1, saved
    // although nobody changed it.
    EXPECT_TRUE(bytes.startsWith("A\r\nS\r\n"));

    // A new engine starts from the default texts, so "#" on key 5 can only come from the file.
    KeyboardEngine fresh(&shown);
    dialogs().queueAnswer(path + ".key");
    fresh.Command1_Click();
    EXPECT_EQ(dialogs().shown()[1].title, "Open keyboard scheme");
    EXPECT_EQ(fresh.keyMap().text(0), "A");
    EXPECT_EQ(fresh.keyMap().text(5), "#");
    EXPECT_EQ(shown.keyTexts[5], "#");
    EXPECT_EQ(shown.Label3, "My Keys.key");
    EXPECT_EQ(fresh.KeyFile, path + ".key");
    EXPECT_TRUE(msgs().shown().empty());
}

TEST_F(KeyboardTest, SaveKeepsAKeyExtensionInAnyCase)
{
    const QString path = QDir(folder()).filePath("a.KeY");
    dialogs().queueAnswer(path);
    engine.Command6_Click();
    // The extension is compared without regard to case, so no second ".key" is added.
    EXPECT_EQ(engine.KeyFile, path);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(KeyboardTest, CancelChangesNothing)
{
    CurrentFileName = "song.sng";
    engine.Command1_Click();
    engine.Command6_Click();
    EXPECT_EQ(CurrentFileName, "song.sng");
    EXPECT_EQ(engine.KeyFile, "None");
}

TEST_F(KeyboardTest, FailedSaveIsReportedAndKeepsTheOldFile)
{
    const QString path = QDir(folder()).filePath("keys.key");
    ASSERT_TRUE(writeFile(path, linesOf(44)));
    engine.KeyFile = path;
    // The folder "missing" does not exist, so the file cannot be created.
    const QString bad = QDir(folder()).filePath("missing/other.key");
    dialogs().queueAnswer(bad);
    engine.Command6_Click();
    // KeyFile may change only after a successful write, since shutDown stores it as the scheme to
    // load at the next start.
    EXPECT_EQ(engine.KeyFile, path);
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_TRUE(msgs().shown()[0].text.contains("could not be saved"));
    EXPECT_EQ(readFile(path), linesOf(44));
}

TEST_F(KeyboardTest, ShortAndLongSchemes)
{
    struct Case { QByteArray bytes; int warnings; QString key9, key10, key43; };
    const Case cases[] = {
        {linesOf(10), 1, "k10", "", ""},   // the missing keys get no text, never a copy
        {linesOf(50), 0, "k10", "k11", "k44"},
        {QByteArray(3000000, '\x01') + "\r\nQ\r\n", 1, "", "", ""},
    };
    const QString path = QDir(folder()).filePath("s.key");
    for (const Case& c : cases) {
        msgs().clear();
        ASSERT_TRUE(writeFile(path, c.bytes));
        // A short file still loads and returns true; the warning is the only sign of it. The last
        // case follows one that filled all 44 keys, so its empty texts also show that old texts
        // are cleared.
        EXPECT_TRUE(engine.OpenKeyScheme(path));
        EXPECT_EQ(int(msgs().shown().size()), c.warnings);
        EXPECT_EQ(engine.keyMap().text(9), c.key9);
        EXPECT_EQ(engine.keyMap().text(10), c.key10);
        EXPECT_EQ(engine.keyMap().text(43), c.key43);
    }
}

TEST_F(KeyboardTest, ALongKeyTextIsCutBetweenCharacters)
{
    // A character of two UTF-16 units across the limit is dropped whole; one
    // that ends at the limit is kept.
    const QString clef = QString::fromUtf16(u"\U0001D11E");
    struct Case { QString text; QString kept; };
    // The limit is 255 UTF-16 units and the clef takes two. After 254 letters it would end at 256
    // and is dropped; after 253 it ends at 255 and stays, and only the "b" goes.
    const Case cases[] = {
        {QString(254, QLatin1Char('a')) + clef, QString(254, QLatin1Char('a'))},
        {QString(253, QLatin1Char('a')) + clef + QStringLiteral("b"), QString(253, QLatin1Char('a')) + clef},
        {QString(300, QLatin1Char('a')), QString(255, QLatin1Char('a'))},
    };
    const QString path = QDir(folder()).filePath("long.key");
    for (const Case& c : cases) {
        engine.NoteX_Change(0, c.text);
        EXPECT_EQ(engine.keyMap().text(0), c.kept);
        ASSERT_TRUE(engine.SaveKeyScheme(path));
        ASSERT_TRUE(engine.OpenKeyScheme(path));
        EXPECT_EQ(engine.keyMap().text(0), c.kept);
        // Half of a surrogate pair has no UTF-8 form and would be written as a question mark. The
        // search covers the whole file, so no default text may contain one either.
        EXPECT_FALSE(readFile(path).contains('?'));
        // The same cut when the file holds the long text.
        ASSERT_TRUE(writeFile(path, c.text.toUtf8() + "\r\n"));
        ASSERT_TRUE(engine.OpenKeyScheme(path));
        EXPECT_EQ(engine.keyMap().text(0), c.kept);
    }
}

TEST_F(KeyboardTest, StartUpLoadsTheStoredSchemeAndShutDownStoresIt)
{
    const QString path = QDir(folder()).filePath("start.key");
    QByteArray b = "Y\r\n";
    // One line plus 43 makes the full 44, so the file does not count as short.
    b += linesOf(43);
    ASSERT_TRUE(writeFile(path, b));
    // Stored in capitals and read back below in small letters: setting names ignore case.
    SaveSetting(SettingsSection, "KEYFILE", path);
    engine.startUp();
    EXPECT_EQ(engine.keyMap().text(0), "Y");
    EXPECT_EQ(engine.KeyFile, path);
    // shutDown stores the name KeyFile holds at that moment, even though no such file was ever
    // loaded.
    engine.KeyFile = "other";
    engine.shutDown();
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("keyfile"), QString()), "other");

    // "None" names no file: the default texts stay, and nothing is reported.
    SaveSetting(SettingsSection, "keyfile", "None");
    // The first engine already has "Y" on key 0, so the default "Z" needs an engine that has
    // loaded nothing.
    KeyboardEngine second;
    msgs().clear();
    second.startUp();
    EXPECT_EQ(second.keyMap().text(0), "Z");
    EXPECT_TRUE(msgs().shown().empty());
}

} // namespace
} // namespace melvora
