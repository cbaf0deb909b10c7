#include "backends/soundlog.h"

#include <alsa/asoundlib.h>
#include "backends/fluidlib.h"

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace melvora {

namespace {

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

void jackMessage(const char* message)
{
    soundLog(QStringLiteral("JACK: ") + QString::fromLocal8Bit(message ? message : ""));
}

// JACK's library comes with PortAudio (which asks for a JACK server at every
// initialisation and, with none running, JACK says so on stderr). It is
// reached where it is already loaded, never loaded or linked for this.
void routeJackMessages()
{
    using Handler = void (*)(const char*);
    using Setter = void (*)(Handler);
    void* jack = nullptr;
    const auto setter = [&jack](const char* name) {
        void* f = dlsym(RTLD_DEFAULT, name);
        if (!f) {
            if (!jack) jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
            if (jack) f = dlsym(jack, name);
        }
        return reinterpret_cast<Setter>(f);
    };
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (const Setter set = setter(name)) set(&jackMessage);
    // The handle taken above keeps a library that was loaded anyway; it is
    // never closed, as the handlers stay installed.
}

} // namespace

void routeSoundLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&alsaMessage);
        routeJackMessages();
    });
}

void routeFluidSynthMessages(const fluid::Library& lib)
{
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        lib.fluid_set_log_function(level, &fluidMessage, nullptr);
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
