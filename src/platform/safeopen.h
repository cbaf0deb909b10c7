// Opening a file the user or a setting named, without ever waiting on it.
//
// Only a regular file passes: a folder, a named pipe, a device or a socket is
// refused before a byte is read from it, and the file is opened with
// O_NONBLOCK, so a pipe put in its place meanwhile cannot block the program.
// Where the format has a size bound, a larger file is refused too. A refusal
// comes back as a sentence naming the reason, for the caller's message.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <limits>
#include <optional>

namespace melvora {

// No size bound (for formats that have none, such as recorded sound).
inline constexpr qint64 NoSizeBound = std::numeric_limits<qint64>::max();

// True when FileName is a regular file of at most MaxSize bytes that opens for
// reading; otherwise false with the reason in *error. Never blocks.
bool CheckRegularFile(const QString& FileName, qint64 MaxSize = NoSizeBound, QString* error = nullptr);

// Opens File (unopened) for reading on FileName after the same check, for
// readers that stream from a QIODevice. False, with the reason, on a refusal.
bool OpenRegularFile(QFile& File, const QString& FileName, qint64 MaxSize = NoSizeBound, QString* error = nullptr);

// The whole contents of a regular file of at most MaxSize bytes, read without
// blocking; a file that grew past the bound while read is refused after
// MaxSize + 1 bytes. nullopt, with the reason in *error, on a refusal.
std::optional<QByteArray> ReadRegularFile(const QString& FileName, qint64 MaxSize, QString* error = nullptr);

// "The file "<name>" could not be opened.\n<reason>" as the messages put it.
QString OpenRefusalText(const QString& FileName, const QString& reason);

} // namespace melvora
