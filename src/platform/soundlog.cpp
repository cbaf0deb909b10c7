#include "platform/soundlog.h"

#include <QLoggingCategory>

#include <deque>
#include <exception>
#include <mutex>

namespace melvora {

namespace {

// The category and the log live to the very end of the program (they are
// never destroyed): the libraries still report while static objects that
// own a synthesizer are torn down.
const QLoggingCategory& lcSound()
{
    static const auto* category = new QLoggingCategory("melvora.sound", QtInfoMsg);
    return *category;
}

struct Entry {
    QString text;
    long repeats = 1;
};

struct QuietLog {
    std::mutex m;
    std::deque<Entry> lines;
};

QuietLog& quietLog()
{
    static auto* log = new QuietLog;
    return *log;
}

QString shown(const Entry& e)
{
    return e.repeats > 1 ? QStringLiteral("%1 (repeated %2 times)").arg(e.text).arg(e.repeats) : e.text;
}

} // namespace

void soundLog(const QString& line)
{
    qCDebug(lcSound, "%s", qPrintable(line));
    QuietLog& log = quietLog();
    std::lock_guard<std::mutex> lock(log.m);
    if (!log.lines.empty() && log.lines.back().text == line) {
        ++log.lines.back().repeats;
        return;
    }
    if (log.lines.size() >= static_cast<size_t>(SoundLogLines)) log.lines.pop_front();
    log.lines.push_back({line, 1});
}

QStringList soundLogLines()
{
    QuietLog& log = quietLog();
    std::lock_guard<std::mutex> lock(log.m);
    QStringList out;
    for (const Entry& e : log.lines) out << shown(e);
    return out;
}

void clearSoundLog()
{
    QuietLog& log = quietLog();
    std::lock_guard<std::mutex> lock(log.m);
    log.lines.clear();
}

QString currentFailure()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

} // namespace melvora
