// The recording studio's MP3 encoding: the encode command with its stop
// branch, automatic encoding after a recording, the choice of the MP3 name and
// the conversion with its messages. The studio window implements EncodeStudio
// (its controls as the encoding sees them); tests use a plain one.
#pragma once

#include "platform/mp3encoder.h"
#include "song/songstate.h"   // EncodeCancel: set by "Stop Encoding"; the chunk loop stops on it

#include <QString>
#include <optional>

class QWidget;

namespace melvora {

// The studio's controls that the encoding reads and writes.
enum class StudioText {
    Text6,        // the current file
    InputPath,
    OutPutPath,
    Erbox,        // the message box (latest message only)
    Label8,       // "Encoding" while it runs
    Status,       // the percentage
    Command20,    // "Encode File" / "Stop Encoding"
    cbxFormat,    // recording format text
    Combo4,       // bitrate text
};

class EncodeStudio {
public:
    virtual ~EncodeStudio() = default;
    virtual QString text(StudioText control) const = 0;
    virtual void setText(StudioText control, const QString& text) = 0;
    virtual int Combo3Index() const = 0;   // quality, -1 when none is chosen
    virtual bool Check2Value() const = 0;  // "Auto-Encode to MP3" ticked
    virtual bool Check3Value() const = 0;  // "Delete WAV file" ticked
    virtual void setCommand20Enabled(bool on) = 0;
    virtual void setCmdStopRecordingEnabled(bool on) = 0;
    virtual void DisableRecording() = 0;
    virtual void EnableRecording() = 0;
    virtual void bringToFront() = 0;
    virtual QWidget* dialogOwner() = 0;
};

// Captions and messages.
inline const QString EncodeFileCaption = QStringLiteral("Encode File");
inline const QString StopEncodingCaption = QStringLiteral("Stop Encoding");
inline const QString NotAWaveMessage = QStringLiteral("The Source file is not a Wave file, or does not exist.");

// WAV files the studio recorded itself: only these may be deleted after
// encoding ("Delete WAV file"); a file the user merely opened never is.
void noteStudioRecording(const QString& wavFile);
bool isStudioRecording(const QString& wavFile);
void resetStudioRecordings();

void Command20_Click(EncodeStudio& studio);
void AutoEncode(EncodeStudio& studio);
// The outcome of the encoding; nothing when no encoding ran (the name choice
// was cancelled or refused).
std::optional<Mp3Outcome> ChooseMP3AndEncode(EncodeStudio& studio, const QString& WavFile);
// `replace`: an existing MP3 of that name may be replaced (the user agreed);
// the old file stays until the new one is complete.
Mp3Outcome EncodeWavToMP3(EncodeStudio& studio, const QString& Mp3File, const QString& WavFile,
                          bool replace = false);

} // namespace melvora
