// The studio's log as the tests read it.
#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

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

// A recording that ended on the failure road: the studio's box said "An
// error occurred." and then "Recording Cancelled", and neither the box nor
// the log ever said that a file was saved or "Success". `said` is the box's
// history, `log` the recording log.
inline void expectFailedRecording(const QStringList& said, const QString& log)
{
    ASSERT_GE(said.size(), 2);
    EXPECT_EQ(said.mid(said.size() - 2), (QStringList{QStringLiteral("An error occurred."), QStringLiteral("Recording Cancelled")}))
        << qPrintable(said.join(QStringLiteral(" | ")));
    for (const QString& text : said) {
        EXPECT_FALSE(text.startsWith(QLatin1String("File was saved as"))) << qPrintable(text);
        EXPECT_FALSE(text.contains(QLatin1String("Success"))) << qPrintable(text);
    }
    EXPECT_FALSE(log.contains(QLatin1String("File was saved as"))) << qPrintable(log);
    EXPECT_FALSE(log.contains(QLatin1String("Success"))) << qPrintable(log);
}

} // namespace melvora::test
