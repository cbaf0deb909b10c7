#include "test_support.h"

#include "platform/nestedwaits.h"
#include "platform/folders.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/neighbours.h"
#include "song/midiexport.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <QCoreApplication>
#include <QFile>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace melvora::test {

namespace {
PointerButtons& pointerButtons()
{
    static PointerButtons buttons;
    return buttons;
}
} // namespace

void setPointerButtons(PointerButtons buttons) { pointerButtons() = std::move(buttons); }

void MelvoraTest::SetUp()
{
    if (pointerButtons().release) pointerButtons().release();
    auto c = std::make_unique<VirtualClock>();
    clock_ = c.get();
    setClock(std::move(c));
    auto s = std::make_unique<MemorySettingsStore>();
    settings_ = s.get();
    setSettingsStore(std::move(s));
    auto m = std::make_unique<ScriptedMessageService>();
    messages_ = m.get();
    setMessageService(std::move(m));
    auto midi = std::make_unique<RecordingMidiSystem>(2);
    midi_ = midi.get();
    setMidiSystem(std::move(midi));
    auto d = std::make_unique<ScriptedFileDialogService>();
    dialogs_ = d.get();
    setFileDialogService(std::move(d));
    auto p = std::make_unique<RecordingProgramServices>();
    program_ = p.get();
    setProgramServices(std::move(p));
    auto media = std::make_unique<TestMediaSystem>();
    media_ = media.get();
    setMediaSystem(std::move(media));
    dir_ = std::make_unique<QTemporaryDir>();
    setProgramFolderForTests(dir_->path());
    resetStopWatches();
    resetNestedWaits();
    resetSongState();
    resetForm1();
    resetEditState();
    resetFrmsetupValues();
    resetNeighbours();
    view_ = &ownView_;
    form1().setView(view_);
}

void MelvoraTest::installView(FakeComposerView* v)
{
    view_ = v ? v : &ownView_;
    form1().setView(view_);
}

void MelvoraTest::TearDown()
{
    if (pointerButtons().held) {
        const std::string held = pointerButtons().held();
        if (!held.empty()) {
            ADD_FAILURE() << "the test left the " << held << " button held: release what it presses";
            pointerButtons().release();
        }
    }
    // What the test left for a later turn of the event loop in which nothing
    // waits (a closed studio taken apart, a close put off) is done now, as
    // the program's next turn would do it: the next test's reset must not
    // forget it and leave its windows behind. Work runs in the order it was
    // given: a mark given after it has run once that work has, and a few
    // rounds take what that work gave in turn.
    for (int round = 0; round < 4 && nestedWaitDepth() == 0; ++round) {
        auto reached = std::make_shared<bool>(false);
        whenNoNestedWait(nullptr, [reached] { *reached = true; });
        for (int turn = 0; turn < 100 && !*reached; ++turn) QCoreApplication::processEvents();
    }
    form1().setView(nullptr);
    resetNeighbours();
    setFrmsetupValues(nullptr);
    // The undo snapshot's writer ends before its folder goes.
    form1().endUndoWrites();
    setProgramFolderForTests(QString());
    dir_.reset();
}

bool readFromPipe(const QString& pipe, const std::function<void()>& f)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool reader = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        while (!cv.wait_for(lock, std::chrono::milliseconds(1500), [&] { return done; })) {
            const int w = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (w < 0) continue;   // no reader: nothing opened the pipe
            reader = true;
            ::close(w);
        }
    });
    f();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    return reader;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

QString hex(uint32_t m)
{
    return QStringLiteral("%1 %2 %3")
        .arg(m & 0xFF, 2, 16, QChar('0'))
        .arg((m >> 8) & 0xFF, 2, 16, QChar('0'))
        .arg((m >> 16) & 0xFF, 2, 16, QChar('0'))
        .toUpper();
}

namespace {
uint32_t noteKey(uint32_t status, uint32_t key)
{
    // A note on with velocity 0 would be a note off; neither side sends one.
    return status | (key << 8);
}
} // namespace

std::vector<TimedNote> exportedNotes(int channel, bool fileTempo)
{
    form1().FindEndOfSong();
    const int endStep = SongLength;
    if (MidiBytesCapacity <= 0) MidiBytesCapacity = DefaultMidiBytes;
    const long size = BuildMidiImage(endStep);
    const auto byte = [&](long at) { return at < size ? MidiBytes[static_cast<size_t>(at)] : uint8_t(0); };
    // Conductor track: tempo bytes at 26..28 (0-based).
    const double micros = (byte(26) << 16) | (byte(27) << 8) | byte(28);
    const double tickSeconds = fileTempo ? micros / 48.0 * 1e-6 : 60.0 / Tempo / 48.0;
    long at = 41;   // the first channel track
    for (int t = 0; t < channel && at + 8 <= size; ++t)
        at += 8 + ((long(byte(at + 4)) << 24) | (long(byte(at + 5)) << 16) | (long(byte(at + 6)) << 8) | byte(at + 7));
    const long end = at + 8 + ((long(byte(at + 4)) << 24) | (long(byte(at + 5)) << 16) | (long(byte(at + 6)) << 8) | byte(at + 7));
    at += 8;
    std::vector<TimedNote> out;
    long ticks = 0;
    while (at < end && at < size) {
        long delta = 0;
        uint8_t b;
        do {
            b = byte(at++);
            delta = (delta << 7) | (b & 0x7F);
        } while (b & 0x80);
        ticks += delta;
        const uint8_t status = byte(at++);
        if (status == 0xFF) break;   // end of track
        if ((status & 0xF0) == 0xC0) {
            ++at;
            continue;
        }
        const uint8_t key = byte(at);
        at += 2;
        out.push_back({ticks * tickSeconds, noteKey(status & 0xF0u, key)});
    }
    const double first = out.empty() ? 0.0 : out.front().seconds;
    for (TimedNote& n : out) n.seconds -= first;
    return out;
}

std::vector<TimedNote> playedNotes(const RecordingMidiSystem& midi, int channel)
{
    std::vector<TimedNote> out;
    for (const MidiEvent& e : midi.events()) {
        if (e.kind != MidiEvent::Message) continue;
        const uint32_t kind = e.msg & 0xF0;
        if ((kind != 0x80 && kind != 0x90) || static_cast<int>(e.msg & 0x0F) != channel) continue;
        out.push_back({e.time, noteKey(kind, (e.msg >> 8) & 0x7F)});
    }
    const double first = out.empty() ? 0.0 : out.front().seconds;
    for (TimedNote& n : out) n.seconds -= first;
    return out;
}

} // namespace melvora::test
