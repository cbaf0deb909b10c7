// The key scheme file and the keyboard's Open, Save and edit commands.
#include "synth/keyscheme.h"

#include "platform/atomicsave.h"
#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "song/fileutil.h"
#include "song/songstate.h"
#include "synth/keyboardengine.h"
#include "synth/keymap.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace melvora {

namespace {

// Control characters go before the cut, so they do not count towards the length limit.
QString keepPrintable(const QString& line)
{
    QString out;
    out.reserve(line.size());
    for (QChar c : line)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && c.category() != QChar::Other_Control) out += c;
    return KeyMap::cut(out);
}

} // namespace

QByteArray KeySchemeFile::toBytes(const std::array<QString, KeyCount>& texts)
{
    QByteArray bytes;
    for (const QString& t : texts) {
        // An empty text still writes its line end, because a key is known only by its line number.
        bytes += t.trimmed().toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

QStringList KeySchemeFile::parse(const QByteArray& bytes)
{
    // Split into raw lines first, then decode: the whole text is UTF-8 when it
    // is valid UTF-8, else one byte per character.
    std::vector<QByteArray> raw;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // Scanning ends once all the lines are found, so whatever follows them cannot affect the
    // result.
    while (i < n && int(raw.size()) < Lines) {
        const char c = bytes.at(i);
        if (c == '\r' || c == '\n') {
            raw.push_back(bytes.mid(start, i - start));
            // CR LF counts as one end: "A", CR LF, CR LF, "B" gives "A", an empty line and "B".
            if (c == '\r' && i + 1 < n && bytes.at(i + 1) == '\n') ++i;
            start = i + 1;
        }
        ++i;
    }
    // A file that finishes with a line end has start equal to n here and gains no extra empty
    // line.
    if (int(raw.size()) < Lines && start < n) raw.push_back(bytes.mid(start));   // last line without its end

    // One encoding is chosen for all kept lines together: a single invalid byte makes every one of
    // them Latin-1.
    QByteArray used;
    for (const QByteArray& r : raw) used += r;
    // The decoder runs only when its result is converted to a QString, so that conversion has to
    // come before hasError().
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(used));
    const bool isUtf8 = !utf8.hasError();

    QStringList texts;
    for (const QByteArray& r : raw)
        texts << keepPrintable(isUtf8 ? QString::fromUtf8(r) : QString::fromLatin1(r));
    return texts;
}

bool KeySchemeFile::read(QIODevice& in, QStringList& texts, QString* error)
{
    const QByteArray bytes = in.read(MaxReadBytes);
    // No bytes at the end of the device means an empty file, which succeeds with no texts. On
    // failure texts is left as it was.
    if (bytes.isEmpty() && !in.atEnd()) {
        if (error) *error = in.errorString();
        return false;
    }
    texts = parse(bytes);
    return true;
}

// ------------------------------------------------------------------ commands

bool KeyboardEngine::OpenKeyScheme(const QString& FileName)
{
    // Only a regular file, opened without waiting: a pipe or a device named
    // here (or by the setting) must not stop the keyboard.
    QFile file;
    QString error;
    QStringList texts;
    bool ok = OpenRegularFile(file, FileName, NoSizeBound, &error);
    if (ok) ok = KeySchemeFile::read(file, texts, &error);
    // Returning before the loop keeps the present assignment and caption when the file cannot be
    // read.
    if (!ok) {
        MsgBox(QStringLiteral("The keyboard scheme \"%1\" could not be read: %2").arg(FileName, error),
               vbExclamation | vbOKOnly);
        return false;
    }
    // Keys beyond the file's last line are cleared, so nothing of the previous scheme remains. The
    // display gets the text back from the map, because setText may have cut it.
    for (int k = 0; k < KeyCount; ++k) {
        keyMap_.setText(k, k < texts.size() ? texts.at(k) : QString());
        display_->setKeyText(k, keyMap_.text(k));
    }
    display_->setSchemeCaption(SplitFilePath(FileName));
    // A short file is still applied and counts as success: with 40 lines, keys 40 to 43 end up
    // empty.
    if (texts.size() < KeyCount) {
        MsgBox(QStringLiteral("The keyboard scheme \"%1\" holds %2 of the %3 key lines; the other keys have no "
                              "PC key.")
                   .arg(SplitFilePath(FileName))
                   .arg(texts.size())
                   .arg(KeyCount),
               vbExclamation | vbOKOnly);
    }
    return true;
}

bool KeyboardEngine::SaveKeyScheme(const QString& FileName)
{
    std::array<QString, KeyCount> texts;
    for (int k = 0; k < KeyCount; ++k) texts[size_t(k)] = keyMap_.text(k);
    QString error;
    const bool ok = SaveFileAtomically(FileName, KeySchemeFile::toBytes(texts), &error);
    if (!ok) {
        MsgBox(QStringLiteral("The keyboard scheme could not be saved as \"%1\": %2").arg(FileName, error),
               vbExclamation | vbOKOnly);
    }
    return ok;
}

void KeyboardEngine::Command1_Click()
{
    const QString answer = clsDialog().OpenDialog(display_->dialogOwner(), KeySchemeFile::Filter,
                                                  QStringLiteral("Open keyboard scheme"), OpenFolder);
    if (answer.isEmpty()) return;
    // A file that does not open says why and changes nothing.
    const QString name = StripNull(answer);
    // Both names change only after a successful load, so they keep naming the earlier scheme if
    // this one fails.
    if (!OpenKeyScheme(name)) return;
    CurrentFileName = name;
    KeyFile = name;
}

void KeyboardEngine::Command6_Click()
{
    const QString answer = clsDialog().SaveDialog(display_->dialogOwner(), KeySchemeFile::Filter,
                                                  QStringLiteral("Save keyboard scheme"), SaveFolder);
    if (answer.isEmpty()) return;
    // CurrentFileName takes the chosen name even if the save then fails; KeyFile follows only when
    // the file was written.
    CurrentFileName = StripNull(answer);   // ends with ".key": the dialog adds it
    if (SaveKeyScheme(CurrentFileName)) KeyFile = CurrentFileName;
}

void KeyboardEngine::NoteX_Change(int Index, const QString& Text)
{
    // This also recompiles the key's pattern, so the next search uses the edited text; an Index
    // outside the keys changes nothing.
    keyMap_.setText(Index, Text);
}

} // namespace melvora
