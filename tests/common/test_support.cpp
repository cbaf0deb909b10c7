#include "test_support.h"

#include "platform/folders.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/neighbours.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <QFile>

namespace melvora::test {

void MelvoraTest::SetUp()
{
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
    form1().setView(nullptr);
    resetNeighbours();
    setFrmsetupValues(nullptr);
    setProgramFolderForTests(QString());
    dir_.reset();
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

} // namespace melvora::test
