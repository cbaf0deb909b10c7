/*
 * Turns media operations into typed commands and runs them on a table of open devices. Operations
 * such as MciPlay build an MciCommand and pass it to mciSendCommand, which offers it to the
 * installed MediaSystem's intercept() and, without an answer from there, hands it to run().
 * Opening and closing change the table; playing, recording and status commands look the alias up
 * and go on to the device's MediaPlayer or CaptureDevice. The table and the system share one
 * static MediaState without a lock, so calls must not overlap between threads. A device has to be
 * open before other commands find it.
 */
#include "platform/mci.h"

#include "platform/basic.h"
#include "platform/safeopen.h"

#include <QFileInfo>
#include <QHash>
#include <cmath>
#include <limits>

namespace melvora {

// ---- Commands

namespace {
// A file name in a command text: as it is, in quotation marks when it holds a
// blank (the text is only read by people and tests; the file travels typed).
QString fileText(const QString& file)
{
    if (file.contains(QLatin1Char(' ')) || file.contains(QLatin1Char('\t')))
        return QLatin1Char('"') + file + QLatin1Char('"');
    return file;
}
} // namespace

MciCommand MciCommand::open(qint64 parent, const QString& alias, const QString& file, const QString& deviceType)
{
    MciCommand c(Verb::Open, QStringLiteral("open ") + fileText(file) + QStringLiteral(" type ") + deviceType
                                 + QStringLiteral(" Alias ") + alias + QStringLiteral(" parent ")
                                 + QString::number(parent) + QStringLiteral(" Style ")
                                 + QString::number(MciChildStyle));
    c.alias = alias;
    c.file = file;
    c.deviceType = deviceType;
    c.parent = parent;
    return c;
}

MciCommand MciCommand::openNew(const QString& deviceType, const QString& alias)
{
    MciCommand c(Verb::OpenNew, QStringLiteral("open new type ") + deviceType + QStringLiteral(" alias ") + alias);
    c.alias = alias;
    c.deviceType = deviceType;
    return c;
}

MciCommand MciCommand::play(const QString& alias, const QString& from, const QString& to)
{
    MciCommand c(Verb::Play, QStringLiteral("play ") + alias + QStringLiteral(" from ") + from + QStringLiteral(" to ") + to);
    c.alias = alias;
    c.from = from;
    c.to = to;
    return c;
}

// Defines a factory whose command carries nothing but an alias. The word must be a string literal,
// for QStringLiteral, and must end with a blank, since the alias is appended directly: "Pause "
// and "song" give "Pause song".
#define MELVORA_SIMPLE_COMMAND(name, verb, word)                                                               \
    MciCommand MciCommand::name(const QString& alias)                                                          \
    {                                                                                                          \
        MciCommand c(Verb::verb, QStringLiteral(word) + alias);                                                \
        c.alias = alias;                                                                                       \
        return c;                                                                                              \
    }
MELVORA_SIMPLE_COMMAND(pause, Pause, "Pause ")
MELVORA_SIMPLE_COMMAND(resume, Resume, "Resume ")
MELVORA_SIMPLE_COMMAND(stop, Stop, "Stop ")
MELVORA_SIMPLE_COMMAND(close, Close, "Close ")
MELVORA_SIMPLE_COMMAND(record, Record, "record ")
MELVORA_SIMPLE_COMMAND(deleteData, Delete, "delete ")
#undef MELVORA_SIMPLE_COMMAND

MciCommand MciCommand::closeAll()
{
    MciCommand c(Verb::CloseAll, QStringLiteral("Close All"));
    // This alias serves the reader of the command; run() empties the whole table for CloseAll
    // without looking at it.
    c.alias = QStringLiteral("All");
    return c;
}

MciCommand MciCommand::setTimeFormat(const QString& alias, const QString& format)
{
    MciCommand c(Verb::SetTimeFormat, QStringLiteral("set ") + alias + QStringLiteral(" time format ") + format);
    c.alias = alias;
    c.timeFormat = format;
    return c;
}

MciCommand MciCommand::setWaveFormat(const QString& alias, const WaveFormat& f)
{
    // Each arg() fills the lowest-numbered marker still left, so the calls have to stay in the
    // order of %1 to %6.
    MciCommand c(Verb::SetWaveFormat, QStringLiteral("set %1 samplespersec %2 channels %3 bitspersample %4 alignment %5 "
                                                     "bytespersec %6")
                                          .arg(alias)
                                          .arg(f.rate)
                                          .arg(f.channels)
                                          .arg(f.bits)
                                          .arg(f.alignment)
                                          .arg(f.bytesPerSecond));
    c.alias = alias;
    c.format = f;
    return c;
}

MciCommand MciCommand::statusLength(const QString& alias)
{
    MciCommand c(Verb::StatusLength, QStringLiteral("status ") + alias + QStringLiteral(" length"));
    c.alias = alias;
    return c;
}

MciCommand MciCommand::statusPosition(const QString& alias)
{
    MciCommand c(Verb::StatusPosition, QStringLiteral("status ") + alias + QStringLiteral(" position"));
    c.alias = alias;
    return c;
}

MciCommand MciCommand::save(const QString& alias, const QString& file)
{
    MciCommand c(Verb::Save, QStringLiteral("save ") + alias + QLatin1Char(' ') + fileText(file));
    c.alias = alias;
    c.file = file;
    return c;
}

MciCommand MciCommand::saveNew(const QString& alias, const QString& file)
{
    MciCommand c = save(alias, file);
    // The text stays that of a plain save; this flag alone makes runOnCapture call saveNew()
    // instead of save() on the device.
    c.keepExisting = true;
    return c;
}

MciCommand MciCommand::canSave(const QString& alias)
{
    MciCommand c(Verb::CanSave, QStringLiteral("capability ") + alias + QStringLiteral(" can save"));
    c.alias = alias;
    return c;
}

MciCommand MciCommand::withText(const QString& text) const
{
    // Works on a copy, so the verb and the typed fields stay as they were and the command does the
    // same thing under its new text.
    MciCommand c = *this;
    c.text_ = text;
    return c;
}

// ---- The capture's commands

namespace capture {
MciCommand open() { return MciCommand::openNew(QStringLiteral("waveaudio"), Alias); }
MciCommand setFormat(const WaveFormat& format) { return MciCommand::setWaveFormat(Alias, format); }
MciCommand record() { return MciCommand::record(Alias); }
// The general factory would spell this "Stop capture"; withText gives the lower-case form, and
// close() below does likewise.
MciCommand stop() { return MciCommand::stop(Alias).withText(QStringLiteral("stop capture")); }
MciCommand canSave() { return MciCommand::canSave(Alias); }
MciCommand save(const QString& file) { return MciCommand::save(Alias, file); }
MciCommand saveNew(const QString& file) { return MciCommand::saveNew(Alias, file); }
MciCommand deleteData() { return MciCommand::deleteData(Alias); }
MciCommand close() { return MciCommand::close(Alias).withText(QStringLiteral("close capture")); }

const QStringList& formatItems()
{
    static const QStringList items = {
        QStringLiteral("44.100Hz, 8bit Mono, 43k/sec"),   QStringLiteral("44.100Hz, 8bit Stereo, 86k/sec"),
        QStringLiteral("44.100Hz, 16bit Mono, 86k/sec"),  QStringLiteral("44.100Hz, 16bit Stereo, 172k/sec"),
        QStringLiteral("48.000Hz, 16bit Stereo, 192k/sec"),
    };
    return items;
}

WaveFormat formatForItem(const QString& item)
{
    // Rate, bits and channels, row for row in the order of formatItems(): the fourth item,
    // "44.100Hz, 16bit Stereo, 172k/sec", has index 3 and gives 44100, 16, 2. A new item needs its
    // row at the same place, or the items after it get the wrong format.
    static const int table[][3] = {{44100, 8, 1}, {44100, 8, 2}, {44100, 16, 1}, {44100, 16, 2}, {48000, 16, 2}};
    const qsizetype i = formatItems().indexOf(item);
    // The text must match an item exactly, since indexOf compares whole strings with regard to
    // case.
    if (i < 0) return WaveFormat::pcm(0, 0, 0);
    return WaveFormat::pcm(table[i][0], table[i][1], table[i][2]);
}
} // namespace capture

// ---- Devices

namespace {

// One entry of the device table. The two open verbs in run() set either player or capture, not
// both, and run() picks the handler by whether player is set.
struct OpenDevice {
    QString alias;                       // as it was opened
    std::unique_ptr<MediaPlayer> player;
    std::unique_ptr<CaptureDevice> capture;
    QString timeFormat = QStringLiteral("frames");
};

// The system and its open devices in one object, so that at exit the devices
// (which may refer to their system) go before the system does.
struct MediaState {
    // Has to stay above devices: members are destroyed in reverse order of declaration, so the
    // table empties while the system still exists.
    std::unique_ptr<MediaSystem> system;
    QHash<QString, std::shared_ptr<OpenDevice>> devices;   // by alias, lower case
};
MediaState& state()
{
    static MediaState s;
    return s;
}

// The system used before the program installs one: every open fails.
class NoMediaSystem : public MediaSystem {
public:
    std::unique_ptr<MediaPlayer> openFile(const QString&, const QString&, MCIERROR& err) override
    {
        err = MCIERR_HARDWARE;
        return nullptr;
    }
    std::unique_ptr<CaptureDevice> openCapture(MCIERROR& err) override
    {
        err = MCIERR_HARDWARE;
        return nullptr;
    }
};

// The form in which aliases enter the table and are looked up, so " Song " and "song" name the
// same device. A lookup with the raw alias would miss entries opened with capitals or outer
// blanks.
QString key(const QString& alias) { return alias.trimmed().toLower(); }

// A whole non-negative decimal number, nothing else.
std::optional<int64_t> parseCount(const QString& text)
{
    // toLongLong takes the whole text or fails, so "", "12x" and "1.5" give no value, while " 250
    // " gives 250 after trimming. A number too large for 64 bits fails as well.
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < 0) return std::nullopt;
    return v;
}

// Handles the commands of a device opened from a file. Verbs that belong to a capture, such as
// Record or Save, end in the default branch as unsupported.
MCIERROR runOnPlayer(OpenDevice& d, const MciCommand& c, QString* reply)
{
    MediaPlayer& p = *d.player;
    switch (c.verb) {
    case MciCommand::Verb::Play: {
        const auto from = parseCount(c.from), to = parseCount(c.to);
        if (!from || !to) return MCIERR_BAD_INTEGER;
        // Both ends may touch the limits: with a length of 5000, "0" to "5000" is played and "0"
        // to "5001" is out of range. An empty stretch with from equal to to also passes to the
        // player.
        if (*from > *to || *to > p.lengthMs()) return MCIERR_OUTOFRANGE;
        return p.play(*from, *to);
    }
    case MciCommand::Verb::Pause: return p.pause();
    case MciCommand::Verb::Resume: return p.resume();
    case MciCommand::Verb::Stop: return p.stop();
    case MciCommand::Verb::StatusLength:
        if (reply) *reply = QString::number(p.lengthMs());
        return MCIERR_NOERROR;
    case MciCommand::Verb::StatusPosition:
        if (reply) *reply = QString::number(p.positionMs());
        return MCIERR_NOERROR;
    default: return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

MCIERROR runOnCapture(OpenDevice& d, const MciCommand& c, QString* reply)
{
    CaptureDevice& cap = *d.capture;
    switch (c.verb) {
    case MciCommand::Verb::SetWaveFormat:
        // Stops an unusable format before it reaches the device, such as the all-zero one that
        // formatForItem returns for an unknown item.
        if (!c.format.valid()) return MCIERR_WAVE_SETINPUTUNSUITABLE;
        return cap.setFormat(c.format);
    case MciCommand::Verb::Record: return cap.record();
    case MciCommand::Verb::Stop: return cap.stop();
    case MciCommand::Verb::Save:
    {
        if (c.file.trimmed().isEmpty()) return MCIERR_FILE_NOT_SAVED;
        // A failed save answers with its cause.
        const MCIERROR err = c.keepExisting ? cap.saveNew(c.file) : cap.save(c.file);
        if (err != MCIERR_NOERROR && reply) *reply = cap.saveError();
        return err;
    }
    case MciCommand::Verb::Delete: return cap.remove();
    case MciCommand::Verb::CanSave:
        // The answer travels as text in reply; the result code is success for both answers, so a
        // caller has to read the text to learn whether saving is possible.
        if (reply) *reply = cap.canSave() ? QStringLiteral("true") : QStringLiteral("false");
        return MCIERR_NOERROR;
    case MciCommand::Verb::StatusLength:
    case MciCommand::Verb::StatusPosition:
        // Length and position share one answer, the length recorded so far.
        if (reply) *reply = QString::number(cap.lengthMs());
        return MCIERR_NOERROR;
    default: return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

// Works in two stages. CloseAll and the two open verbs come first, because they need no existing
// entry; the other verbs then need an open device under their alias and fail with
// MCIERR_INVALID_DEVICE_NAME without one, before their arguments are looked at.
MCIERROR run(const MciCommand& c, QString* reply)
{
    auto& devices = state().devices;
    switch (c.verb) {
    case MciCommand::Verb::CloseAll:
        devices.clear();
        return MCIERR_NOERROR;
    case MciCommand::Verb::Open: {
        if (c.alias.trimmed().isEmpty()) return MCIERR_INVALID_DEVICE_NAME;
        if (devices.contains(key(c.alias))) return MCIERR_DEVICE_OPEN;
        // A regular file only: a pipe or a device would hold the player.
        if (!CheckRegularFile(c.file)) return MCIERR_FILE_NOT_FOUND;
        MCIERROR err = MCIERR_NOERROR;
        auto player = mediaSystem().openFile(c.file, c.deviceType, err);
        // A system that returns no player but sets no error must not count as success, so the code
        // falls back to MCIERR_INVALID_FILE.
        if (!player) return err == MCIERR_NOERROR ? MCIERR_INVALID_FILE : err;
        // An open may turn the event loop while it reads: another open of
        // the same alias that came meanwhile keeps it.
        if (devices.contains(key(c.alias))) return MCIERR_DEVICE_OPEN;
        auto d = std::make_shared<OpenDevice>();
        d->alias = c.alias;
        d->player = std::move(player);
        // The table takes the device last, after every check has passed, so a failed open leaves
        // no entry behind. d->alias keeps the spelling given, the table key the normalised one.
        devices.insert(key(c.alias), d);
        return MCIERR_NOERROR;
    }
    case MciCommand::Verb::OpenNew: {
        if (c.alias.trimmed().isEmpty()) return MCIERR_INVALID_DEVICE_NAME;
        if (c.deviceType.compare(QLatin1String("waveaudio"), Qt::CaseInsensitive) != 0)
            return MCIERR_INVALID_DEVICE_TYPE;
        if (devices.contains(key(c.alias))) return MCIERR_DEVICE_OPEN;
        MCIERROR err = MCIERR_NOERROR;
        auto cap = mediaSystem().openCapture(err);
        // As for files, a missing device without an error code still has to be reported as a
        // failure.
        if (!cap) return err == MCIERR_NOERROR ? MCIERR_HARDWARE : err;
        auto d = std::make_shared<OpenDevice>();
        d->alias = c.alias;
        d->capture = std::move(cap);
        devices.insert(key(c.alias), d);
        return MCIERR_NOERROR;
    }
    default: break;
    }

    const auto it = devices.find(key(c.alias));
    if (it == devices.end()) return MCIERR_INVALID_DEVICE_NAME;
    // Keep the device alive while it runs (a command never closes another).
    const std::shared_ptr<OpenDevice> d = it.value();
    if (c.verb == MciCommand::Verb::Close) {
        // Drops the table's reference; d still holds the device, so it is destroyed when d goes
        // out of scope, with the entry already gone from the table.
        devices.erase(it);
        return MCIERR_NOERROR;
    }
    if (c.verb == MciCommand::Verb::SetTimeFormat) {
        // The format is merely noted in the entry and not passed to the device, so it does not
        // alter the numbers of later status replies. "milliseconds" is stored as "ms", the
        // spelling mciTimeFormat hands back; an unknown format leaves the old one in place.
        const QString f = c.timeFormat.trimmed().toLower();
        if (f == QLatin1String("frames")) d->timeFormat = QStringLiteral("frames");
        else if (f == QLatin1String("ms") || f == QLatin1String("milliseconds")) d->timeFormat = QStringLiteral("ms");
        else return MCIERR_UNSUPPORTED_FUNCTION;
        return MCIERR_NOERROR;
    }
    return d->player ? runOnPlayer(*d, c, reply) : runOnCapture(*d, c, reply);
}

} // namespace

MediaSystem& mediaSystem()
{
    auto& s = state().system;
    // Created on first use, and again after setMediaSystem was given a null pointer, so the
    // returned reference is valid in both cases. It stops being valid once the system is replaced
    // and the old one destroyed.
    if (!s) s = std::make_unique<NoMediaSystem>();
    return *s;
}

std::unique_ptr<MediaSystem> setMediaSystem(std::unique_ptr<MediaSystem> s)
{
    // Closes the devices before their system is moved out, because they may refer to it. The
    // caller receives the old system and with it decides when it is destroyed; the result is null
    // when none had been installed or used yet.
    state().devices.clear();
    auto old = std::move(state().system);
    state().system = std::move(s);
    return old;
}

MCIERROR mciSendCommand(const MciCommand& command, QString* reply)
{
    // Clearing first keeps a caller's earlier text from passing for the answer when the command
    // fails or has none.
    if (reply) reply->clear();
    // An intercepted command ends here: run() is not reached, so a scripted open adds nothing to
    // the device table and a scripted close removes nothing from it.
    if (auto scripted = mediaSystem().intercept(command)) {
        if (reply) *reply = scripted->reply;
        return scripted->code;
    }
    return run(command, reply);
}

QString mciTimeFormat(const QString& alias)
{
    // value() yields a null pointer for an alias that is not in the table, which the next line
    // turns into "". The capture queries below rely on the same and also return their empty answer
    // for a device that is a player.
    const auto d = state().devices.value(key(alias));
    return d ? d->timeFormat : QString();
}

QString mciCaptureFailure(const QString& alias)
{
    const auto d = state().devices.value(key(alias));
    return d && d->capture ? d->capture->failure() : QString();
}

int64_t mciCaptureLengthMs(const QString& alias)
{
    const auto d = state().devices.value(key(alias));
    // Comes straight from the device as 64 bits, past intercept() and without the 32-bit limit of
    // status(), which gives -1 beyond 2147483647 ms, about 24.8 days.
    return d && d->capture ? d->capture->lengthMs() : -1;
}

int mciCaptureRecordingFile(const QString& alias)
{
    const auto d = state().devices.value(key(alias));
    return d && d->capture ? d->capture->recordingFile() : -1;
}

QString mciGetErrorString(MCIERROR code)
{
    switch (code) {
    case MCIERR_NOERROR: return {};
    case MCIERR_INVALID_DEVICE_NAME: return QStringLiteral("The device is not open or its name is not known.");
    case MCIERR_UNRECOGNIZED_COMMAND: return QStringLiteral("The command is not known.");
    case MCIERR_BAD_INTEGER: return QStringLiteral("A whole number was expected in the command.");
    case MCIERR_FILE_NOT_FOUND: return QStringLiteral("The file cannot be found. Check the folder and file name.");
    case MCIERR_DEVICE_OPEN: return QStringLiteral("A device is already open under this name. Use another name.");
    case MCIERR_INVALID_DEVICE_TYPE: return QStringLiteral("The device type is not known.");
    case MCIERR_UNSUPPORTED_FUNCTION: return QStringLiteral("The device cannot do this.");
    case MCIERR_OUTOFRANGE: return QStringLiteral("The position is outside the media.");
    case MCIERR_INVALID_FILE: return QStringLiteral("The file cannot be played: it is damaged or not in a known format.");
    case MCIERR_FILE_TOO_LARGE: return QStringLiteral("The file is larger than this device reads.");
    case MCIERR_FILE_DAMAGED: return QStringLiteral("The file is damaged.");
    case MCIERR_OPEN_CANCELLED: return QStringLiteral("The file was not opened: the program is ending.");
    case MCIERR_FILE_NOT_SAVED: return QStringLiteral("The file was not saved. Check the folder and the free space.");
    case MCIERR_FILE_EXISTS: return QStringLiteral("The file was not saved: a file of that name is already there.");
    case MCIERR_HARDWARE: return QStringLiteral("The audio device is not available.");
    case MCIERR_WAVE_SETINPUTUNSUITABLE:
        return QStringLiteral("The capture device cannot record in this format.");
    case MCIERR_NONAPPLICABLE_FUNCTION: return QStringLiteral("The device is not in a state for this command.");
    default: return QStringLiteral("Unknown media error %1.").arg(code);
    }
}

QString mciResultText(MCIERROR code)
{
    return code == MCIERR_NOERROR ? QStringLiteral("Success") : mciGetErrorString(code);
}

// ---- Operations

namespace {
QString send(const MciCommand& c)
{
    return mciResultText(mciSendCommand(c));
}

// A status reply read as a number: leading blanks skipped, read up to the
// first character that cannot continue it, "" reads 0; rounded half to even
// into 32 bits (out of range: -1, as a failed status).
int32_t status(const MciCommand& c)
{
    QString reply;
    if (mciSendCommand(c, &reply) != MCIERR_NOERROR) return -1;
    const auto v = toInt32(Val(reply));
    return v ? *v : -1;
}
} // namespace

QString MciOpen(qint64 hWnd, const QString& Alias, const QString& FileName, const QString& DeviceType)
{
    // Tested before a command is built, so a missing file is reported without intercept() seeing
    // an open.
    const QString shortName = GetShortPathName(FileName);
    if (shortName.isEmpty()) return mciGetErrorString(MCIERR_FILE_NOT_FOUND);
    return send(MciCommand::open(hWnd, Alias, shortName, DeviceType));
}

QString MciPlay(const QString& Alias, const QString& From, const QString& To)
{
    QString from = From, to = To;
    // Val reads "" as 0, but parseCount would refuse it as a number, so a start that counts as
    // zero is written out as "0".
    if (Val(from) == 0) from = QStringLiteral("0");
    // With from "", to "0" and a length of 5000 the command becomes "play <alias> from 0 to 5000".
    // If the length query fails, "-1" goes into the command; run() then refuses it, for an
    // unopened alias already at the lookup. The query also leaves the time format at "frames".
    if (Val(to) == 0) to = QString::number(MciLengthFrames(Alias));
    return send(MciCommand::play(Alias, from, to));
}

QString MciPause(const QString& Alias) { return send(MciCommand::pause(Alias)); }
QString MciResume(const QString& Alias) { return send(MciCommand::resume(Alias)); }
QString MciStop(const QString& Alias) { return send(MciCommand::stop(Alias)); }
QString MciClose(const QString& Alias) { return send(MciCommand::close(Alias)); }

QString MciCloseCapture()
{
    // The trailing blank is in the text alone. The alias field is "capture", so the same device is
    // closed as by capture::close().
    return send(MciCommand::close(QStringLiteral("capture")).withText(QStringLiteral("close capture ")));
}

QString MciCloseAll() { return send(MciCommand::closeAll()); }

void MciCloseAllExcept(const QString& Alias)
{
    // Works on the table directly, so no command is sent and intercept() does not see these
    // closings. Without an entry for Alias the table ends up empty.
    auto& devices = state().devices;
    for (auto it = devices.begin(); it != devices.end();) {
        // Table keys are already normalised, so Alias has to go through key() to match. erase()
        // returns the next entry, which is why the loop header does not advance the iterator
        // itself.
        if (it.key() == key(Alias)) ++it;
        else it = devices.erase(it);
    }
}

int32_t MciLengthFrames(const QString& Alias)
{
    // The result is ignored on purpose of the query that follows: for an alias that is not open,
    // that query fails too and gives -1.
    mciSendCommand(MciCommand::setTimeFormat(Alias, QStringLiteral("frames")));
    return status(MciCommand::statusLength(Alias));
}

int32_t MciLengthMs(const QString& Alias)
{
    mciSendCommand(MciCommand::setTimeFormat(Alias, QStringLiteral("ms")));
    const int32_t length = status(MciCommand::statusLength(Alias));
    // Switched back after a failed query as well, which is why the length is kept in a variable
    // and not returned at once.
    mciSendCommand(MciCommand::setTimeFormat(Alias, QStringLiteral("frames")));
    return length;
}

int32_t MciPosition(const QString& Alias)
{
    return status(MciCommand::statusPosition(Alias));
}

int32_t MciFrameRate(const QString& Alias)
{
    // Asked in this order, both queries leave the time format at "frames". A device of 5000 ms
    // also counts 5000 frames, and 5000 / (5000 / 1000.0) gives 1000.
    const int32_t ms = MciLengthMs(Alias);
    const int32_t frames = MciLengthFrames(Alias);
    if (ms == -1 || frames == -1 || ms == 0) return -1;
    const auto rate = toInt32(static_cast<double>(frames) / (static_cast<double>(ms) / 1000.0));
    return rate ? *rate : -1;
}

bool MciAtEnd(const QString& Alias, int32_t& Length)
{
    // Length is the caller's cache: 0 means not asked yet, so repeated calls do not query the
    // length again once it is known. A failed query stores -1, and the result then stays false
    // until the caller sets Length back to 0.
    if (Length == 0) Length = MciLengthFrames(Alias);
    const int32_t position = MciPosition(Alias);
    // With a Length of 5000, position 4999 gives false and 5000 true. The tests for -1 come first
    // because a position of 0 would otherwise count as past a failed length.
    return Length != -1 && position != -1 && position >= Length;
}

QString ReadMciIni(const QString& Key)
{
    if (Key.compare(QLatin1String("MPEGVideo"), Qt::CaseInsensitive) == 0) return QStringLiteral("mciqtz.drv");
    return QStringLiteral("None");
}

void WriteMciIni(const QString&, const QString&) {}

QString GetShortPathName(const QString& Path)
{
    if (Path.isEmpty()) return {};
    const QFileInfo fi(Path);
    // exists() is also true for a folder, so a path that passes here still has to pass
    // CheckRegularFile in run() before it is opened.
    return fi.exists() ? Path : QString();
}

} // namespace melvora
