// The real backends of the platform layers: the desktop's message boxes and
// file dialogs, the MIDI system with the built-in synthesizer and the ALSA
// ports, the help window and the browser. The program installs them at
// start-up; tests install the test backends of platform/ instead.
#pragma once

#include "platform/dialogs.h"
#include "platform/midiout.h"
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

// Starts loading the built-in synthesizer's SoundFont on a thread of its own;
// the device opens at once and what it is sent meanwhile sounds when ready.
void preloadBuiltinSynth();

// Installs every real backend (settings and the clock are real by default).
void installRealBackends();

} // namespace melvora
