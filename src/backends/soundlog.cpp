#include "backends/soundlog.h"

#include <QLoggingCategory>
#include <alsa/asoundlib.h>
#include "backends/fluidlib.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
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

void alsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    QString msg = QStringLiteral("ALSA: %1:%2 (%3) %4")
                      .arg(QString::fromLocal8Bit(file ? file : "?"))
                      .arg(line)
                      .arg(QString::fromLocal8Bit(function ? function : "?"), QString::fromLocal8Bit(text));
    if (err != 0) msg += QStringLiteral(": ") + QString::fromLocal8Bit(snd_strerror(err));
    soundLog(msg);
}

void fluidMessage(int level, const char* message, void*)
{
    const QString text = QStringLiteral("FluidSynth: ") + QString::fromLocal8Bit(message ? message : "");
    if (level == FLUID_PANIC) qWarning("%s", qPrintable(text));
    soundLog(text);
}

} // namespace

void routeSoundLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&alsaMessage);
    });
}

void routeFluidSynthMessages(const fluid::Library& lib)
{
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        lib.fluid_set_log_function(level, &fluidMessage, nullptr);
}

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

void reportSoundDeviceFailure(const QString& what)
{
    constexpr qsizetype Shown = 20;
    const QStringList lines = soundLogLines();
    QString text = what;
    if (!lines.isEmpty()) {
        text += QStringLiteral("\nWhat the sound libraries said:");
        for (const QString& l : lines.mid(std::max<qsizetype>(0, lines.size() - Shown))) text += QStringLiteral("\n  ") + l;
    }
    qWarning("%s", qPrintable(text));
}

} // namespace melvora
