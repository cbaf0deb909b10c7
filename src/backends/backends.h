// The real backends of the platform layers: the desktop's message boxes and
// file dialogs, the MIDI system with the built-in synthesizer and the ALSA
// ports, the help window and the browser. The program installs them at
// start-up; tests install the test backends of platform/ instead.
#pragma once

#include "platform/burner.h"
#include "platform/dialogs.h"
#include "platform/media.h"
#include "platform/midiout.h"
#include "platform/mp3encoder.h"
#include "platform/msgbox.h"
#include "platform/printer.h"
#include "platform/program.h"

#include <functional>
#include <memory>
#include <vector>

class QPrintDialog;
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

class BuiltinSynth;

// The built-in synthesizer behind MIDI device 0 (created on first use).
std::shared_ptr<BuiltinSynth> builtinSynth();
// Whether it plays into an audio output (false: it runs silent).
bool builtinSynthHasOutput();

// A digital tap on the built-in synthesizer: receives every block it renders
// (interleaved stereo float at its sample rate), on the rendering thread, so
// it must not block. One tap at a time. Attached while the SoundFont still
// loads, the caller does not wait: the tap is told the sample rate and hears
// the synthesizer's first block, with what was sent meanwhile, once it is
// there.
class SynthTap {
public:
    virtual ~SynthTap() = default;
    // Before the first block: the rate the blocks come at.
    virtual void started(double /*sampleRate*/) {}
    virtual void rendered(const float* interleaved, int frames) = 0;
    // Rendering for the tap stopped on an error: nothing more comes (called
    // once, on the thread that rendered).
    virtual void renderingFailed(const QString& /*what*/) {}
};
void attachSynthTap(SynthTap* tap);
void detachSynthTap(SynthTap* tap);
// Whether the built-in synthesizer failed to start (known once its load has
// ended; false while it loads). Never waits.
bool builtinSynthFailed();
// Creates the synthesizer's holder (not the synthesizer): whoever calls it
// before creating objects that may hold a tap at exit is destroyed first.
void reserveSynthHost();

// Without an audio output the synthesizer renders for a tap: paced in real
// time by its own thread (the program), or block by block by whoever calls
// pumpBuiltinSynth (tests, benchmarks). Without a tap either, it plays what it
// is sent out every few messages into blocks nobody hears, so that nothing
// piles up in it; a tap always starts on a synthesizer with every note off.
enum class SynthRender { Paced, Manual };
void setSynthRender(SynthRender mode);
// `rendered` (when given) receives a copy of what was rendered.
void pumpBuiltinSynth(int frames, std::vector<float>* rendered = nullptr);

// The real media devices: WAV and MP3 files through libsndfile, played into
// PortAudio, and MIDI files read by the program and sent into the built-in
// synthesizer on a song's road; capture from the default input device or from
// the built-in synthesizer's tap, written with libsndfile. With audioOutput
// false (or no output device) WAV and MP3 files play silent, timed on the
// program clock.
struct RealMediaOptions {
    bool audioOutput = true;
};
std::unique_ptr<MediaSystem> createRealMediaSystem(RealMediaOptions options = {});

// The MP3 library on LAME.
std::unique_ptr<Mp3Library> createLameMp3Library();

// The CD burner on libburn; `extraDrives` are further libburn addresses
// offered as drives after the scanned ones (e.g. "stdio:/path" in tests).
std::unique_ptr<Burner> createLibburnBurner(const QStringList& extraDrives = {});

// Starts loading the built-in synthesizer's SoundFont on a thread of its own;
// the device opens at once and what it is sent meanwhile sounds when ready.
void preloadBuiltinSynth();
// The end of the program (after every MIDI device was closed): the
// synthesizer's threads stop, its audio output closes and it is deleted.
// Nothing sent afterwards reaches it, and nothing loads it again. A SoundFont
// load still under way is waited for a short while only (the library cannot
// be interrupted): false when it was still under way then, and the process
// must end without its static destructors.
bool shutDownBuiltinSynth();
// Waits until every instrument a program change asked for has loaded and
// what waited for it has been played (tests, benchmarks).
void settleBuiltinSynth();
// Tests: runs on the thread that plays each message into the built-in
// synthesizer, before the message, with that side's locks held (a thread
// busy with the synthesizer); empty to remove.
void setBuiltinSynthDeliveryHook(std::function<void()> hook);

// The printer on Qt PrintSupport: the system's printers, the PDF file
// destination beside them and the print dialog.
std::unique_ptr<Printer> createQtPrinter();
// A printer whose only destination is the PDF file `path` (tests, benchmarks).
std::unique_ptr<Printer> createPdfPrinter(const QString& path);
// Runs the print dialog and returns its result; QDialog::exec unless a test
// answers the dialog itself.
using PrintDialogRunner = std::function<int(QPrintDialog&)>;
PrintDialogRunner& printDialogRunner();

// Installs every real backend (settings and the clock are real by default).
// The built-in synthesizer's SoundFont is not loaded yet: preloadBuiltinSynth()
// starts that, once the first window is on the screen.
void installRealBackends();
// The end of the program, once the event loop has returned: every MIDI
// device closed, the media and the CD writer let go, the built-in
// synthesizer stopped, in that order. Nothing of theirs is left for the
// static destructors. False as shutDownBuiltinSynth().
bool shutDownRealBackends();

} // namespace melvora
