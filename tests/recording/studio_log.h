// The studio's log as the tests read it.
#pragma once

#include <QString>
#include <QStringList>

namespace melvora::test {

// The texts of a log's entries, without their times ("" for the blank lines
// that end the player's timed entries are dropped).
inline QStringList logEntries(const QString& log)
{
    QStringList out;
    for (const QString& line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype cut = line.indexOf(QStringLiteral("  "));
        out << (cut >= 0 && cut <= 12 ? line.mid(cut + 2) : line);
    }
    return out;
}

} // namespace melvora::test
