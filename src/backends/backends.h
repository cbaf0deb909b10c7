// The real backends of the platform layers: the desktop's message boxes and
// file dialogs, the MIDI system with the built-in synthesizer and the ALSA
// ports, the help window and the browser. The program installs them at
// start-up; tests install the test backends of platform/ instead.
#pragma once

#include "platform/burner.h"
#include "platform/dialogs.h"
#include "platform/midiout.h"
#include "platform/mp3encoder.h"
#include "platform/msgbox.h"
#include "platform/program.h"

#include <memory>

class QTextBrowser;

namespace melvora {

class QtMessageService : public MessageService {
public:
    int show(const MessageRequest& request) override;
};

class QtFileDialogService : public FileDialogService {
public:
    FileDialogAnswer show(const FileDialogRequest& request) override;
};

// The instance lock and the program's end, plus the help window and the browser.
class DesktopProgramServices : public CoreProgramServices {
public:
    void showHelp(const QUrl& page) override;
    bool openWebAddress(const QUrl& address) override;
};
// The help window, when it has been opened.
QTextBrowser* helpWindow();

// The real MIDI system (built-in synthesizer + ALSA ports).
std::unique_ptr<MidiSystem> createDefaultMidiSystem();

// The MP3 library on LAME.
std::unique_ptr<Mp3Library> createLameMp3Library();

// The CD burner on libburn; `extraDrives` are further libburn addresses
// offered as drives after the scanned ones (e.g. "stdio:/path" in tests).
std::unique_ptr<Burner> createLibburnBurner(const QStringList& extraDrives = {});

// Installs every real backend (settings and the clock are real by default).
void installRealBackends();

} // namespace melvora
