// The keyboard scheme file (".key"): 44 lines of text, one per on-screen key
// from the lowest, each ending with CR LF. No header, no count.
//
// Reading takes what a file holds: lines end at CR, CR LF or LF; lines after
// the 44th are not read; a file of fewer lines gives only those; control
// characters are dropped and a text is cut to KeyMap::MaxTextLength. UTF-8
// text is read as such, anything else as single-byte Latin-1. Writing
// trims the blanks around each text and writes UTF-8.
#pragma once

#include "synth/synthstate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

class QIODevice;

namespace melvora {

class KeySchemeFile {
public:
    static constexpr int Lines = KeyCount;
    // Only the start of a larger file is read.
    static constexpr qint64 MaxReadBytes = qint64(1) << 20;
    static inline const QString Filter = QStringLiteral("Keys(*.key)|*.key");

    static QByteArray toBytes(const std::array<QString, KeyCount>& texts);
    // The texts of the file's first lines (at most 44). False, with `error`,
    // when the device cannot be read.
    static bool read(QIODevice& in, QStringList& texts, QString* error = nullptr);
    static QStringList parse(const QByteArray& bytes);
};

} // namespace melvora
