// The media-control command layer: thin operations that drive the player's
// and the capture's devices by commands, report "Success" or an error text,
// and answer queries with a number or -1.
//
// A command is a typed value (verb, alias, file, numbers) with the command
// text that names it; the devices act on the typed fields, the text is what a
// log or a test sees. A file name is never parsed out of a text, so a name with
// blanks or with words such as "type" or "alias" cannot change a command.
//
// Time is counted in "frames" of one millisecond each: the time formats
// "frames" and "ms" give the same numbers, and a device's frame rate is 1000.
#pragma once

#include "platform/media.h"

#include <QString>
#include <cstdint>

namespace melvora {

class MciCommand {
public:
    enum class Verb {
        Open,            // a file on a device type, under an alias
        OpenNew,         // a new device without a file (capture)
        Play, Pause, Resume, Stop, Close, CloseAll,
        SetTimeFormat,   // "frames" or "ms"
        SetWaveFormat,   // capture format
        StatusLength, StatusPosition,
        Record, Save, Delete, CanSave,
    };

    Verb verb = Verb::CloseAll;
    QString alias;
    QString deviceType;
    QString file;          // Open, Save: the path as it is
    QString timeFormat;    // SetTimeFormat
    QString from, to;      // Play: decimal texts
    WaveFormat format;     // SetWaveFormat
    qint64 parent = 0;     // Open: the window the device may draw into
    bool keepExisting = false;   // Save: never over a file already there

    // The command as text.
    const QString& text() const { return text_; }

    static MciCommand open(qint64 parent, const QString& alias, const QString& file, const QString& deviceType);
    static MciCommand openNew(const QString& deviceType, const QString& alias);
    static MciCommand play(const QString& alias, const QString& from, const QString& to);
    static MciCommand pause(const QString& alias);
    static MciCommand resume(const QString& alias);
    static MciCommand stop(const QString& alias);
    static MciCommand close(const QString& alias);
    static MciCommand closeAll();
    static MciCommand setTimeFormat(const QString& alias, const QString& format);
    static MciCommand setWaveFormat(const QString& alias, const WaveFormat& format);
    static MciCommand statusLength(const QString& alias);
    static MciCommand statusPosition(const QString& alias);
    static MciCommand record(const QString& alias);
    static MciCommand save(const QString& alias, const QString& file);
    // "save": the same text, never over a file already there.
    static MciCommand saveNew(const QString& alias, const QString& file);
    static MciCommand deleteData(const QString& alias);
    static MciCommand canSave(const QString& alias);
    // The same command under another text (the capture's own spellings).
    MciCommand withText(const QString& text) const;

private:
    MciCommand(Verb v, QString text) : verb(v), text_(std::move(text)) {}
    QString text_;
};

// The capture device's commands, in the spellings the recording sends.
namespace capture {
inline const QString Alias = QStringLiteral("capture");
MciCommand open();                                // "open new type waveaudio alias capture"
MciCommand setFormat(const WaveFormat& format);   // "set capture samplespersec ... bytespersec ..."
MciCommand record();                              // "record capture"
MciCommand stop();                                // "stop capture"
MciCommand canSave();                             // "capability capture can save"
MciCommand save(const QString& file);             // "save capture " + file
MciCommand saveNew(const QString& file);          // the same, never over a file already there
MciCommand deleteData();                          // "delete capture"
MciCommand close();                               // "close capture"

// The recording formats as the studio lists them, in order; the fourth is the
// one chosen after every load.
const QStringList& formatItems();
// The format an item stands for; any other text gives rate, bits and channels
// 0 (and so a format command that fails).
WaveFormat formatForItem(const QString& item);
} // namespace capture

// Sends a command to the installed MediaSystem's devices and returns its
// result code; `reply` (when given) receives the answer of a status or
// capability command, "" otherwise.
MCIERROR mciSendCommand(const MciCommand& command, QString* reply = nullptr);

// The time format an open alias counts in ("frames" after open), "" when the
// alias is not open. For tests and logs.
QString mciTimeFormat(const QString& alias);

// What broke the recording of the capture open as `alias` while it ran, as
// the user should read it; "" while it is whole (or no capture is open).
QString mciCaptureFailure(const QString& alias);

// Milliseconds the capture open as `alias` has recorded (the sound that came
// to it, not the time it ran); -1 when no capture is open there.
int64_t mciCaptureLengthMs(const QString& alias);

// The recording of the capture open as `alias` as a complete WAV file: a new
// descriptor at its start (CaptureDevice::recordingFile), -1 when none.
int mciCaptureRecordingFile(const QString& alias);

// The device style sent with every open: a picture the device shows becomes a
// child of the given window.
constexpr qint64 MciChildStyle = 1073741824;

// ---- The operations the recording studio uses.

// "open <file> type <deviceType> Alias <alias> parent <window> Style 1073741824".
// A file that does not exist is not opened: the error text of a missing file
// comes back and no command is sent.
QString MciOpen(qint64 hWnd, const QString& Alias, const QString& FileName, const QString& DeviceType);
// "play <alias> from <from> to <to>"; a "to" of 0 means the end of the media
// (the length in frames is asked for first).
QString MciPlay(const QString& Alias, const QString& From, const QString& To);
QString MciPause(const QString& Alias);
QString MciResume(const QString& Alias);
QString MciStop(const QString& Alias);
QString MciClose(const QString& Alias);
// "close capture " (with its trailing blank).
QString MciCloseCapture();
QString MciCloseAll();
// Closes every open device but the one opened as `Alias` (a capture that still
// holds an unsaved recording).
void MciCloseAllExcept(const QString& Alias);

// Lengths, positions and the frame rate: a number, or -1 when the device
// reports an error.
int32_t MciLengthFrames(const QString& Alias);
// Switches to "ms", asks, and switches back to "frames" whatever the answer was.
int32_t MciLengthMs(const QString& Alias);
int32_t MciPosition(const QString& Alias);
// Frames per second, rounded half to even; -1 when a length is -1 or the
// length in milliseconds is 0 (no division by zero).
int32_t MciFrameRate(const QString& Alias);
// True when the position has reached Length; a Length of 0 is first replaced
// by the length in frames (the caller's variable receives it).
bool MciAtEnd(const QString& Alias, int32_t& Length);

// The settings of the device types. Nothing is written (there is no system
// file to change here); "MPEGVideo" reads as the driver that serves it,
// "mciqtz.drv", and any other key as "None".
QString ReadMciIni(const QString& Key);
void WriteMciIni(const QString& Key, const QString& Value);

// The "short" form of a path: the path itself when the file exists, "" when
// it does not (callers test for the empty result).
QString GetShortPathName(const QString& Path);

// The result text of a code: "Success" for 0, the error text otherwise.
QString mciResultText(MCIERROR code);

} // namespace melvora
