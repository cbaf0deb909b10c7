// The recording studio `Record`: records the song, a MIDI file or the
// keyboard into a WAV file in the Songs folder, plays WAV, MP3 and MIDI files,
// keeps a timed log of every device step and hands finished recordings to the
// MP3 encoder. A borderless skinned window of fixed size; it exists at most
// once, is created on first use and unloaded when the user closes it.
//
// Everything runs on the user-interface thread: a recording runs inside the
// loop of its source (the composer's song playback, or the player's play
// loop), and the stop command and the other handlers run inside the yields of
// those loops, acting on the shared flags (RecordingActive, StopPlayback,
// IsPlaying) that the loops test at their next turn.
#pragma once

#include "framework/controls.h"
#include "framework/skinnedwindow.h"
#include "recording/mp3encoding.h"
#include "recording/recordlog.h"
#include "song/neighbours.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIODevice>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

namespace melvora {

// The studio's settings (section "Settings").
namespace studiokeys {
inline const QString Left = QStringLiteral("record left");
inline const QString Top = QStringLiteral("record top");
inline const QString AutoEncode = QStringLiteral("autoencode");
inline const QString DeleteWav = QStringLiteral("Delete WAV");
inline const QString ShowNotePosition = QStringLiteral("Show note position");
inline const QString Mp3Bitrate = QStringLiteral("MP3 bitrate");
inline const QString Mp3Quality = QStringLiteral("MP3 quality");
inline const QString WavFormat = QStringLiteral("WAV format");
inline const QString PlayingPosition = QStringLiteral("Playing position");
// The desktop mixer the "Volume Control" command starts (a program name or
// path, started without a shell).
inline const QString VolumeControl = QStringLiteral("Volume control program");
// Recordings recovered into the data folder at an end where nobody could be
// asked, one path a line, until the next start has told the user.
inline const QString Recovered = QStringLiteral("Recovered recordings");
} // namespace studiokeys
inline const QString DefaultVolumeControl = QStringLiteral("pavucontrol");
// The list entries a load chooses: the capture format "44.100Hz, 16bit
// Stereo, 172k/sec" always, and the MP3 quality "Studio" and bitrate "224"
// when no index is stored.
constexpr int LoadWavFormat = 3, DefaultMp3Quality = 9, DefaultMp3Bitrate = 11;

// The player's device alias.
inline const QString PlayerAlias = QStringLiteral("audiomp3");

// Items of the MP3 quality and bitrate lists.
const QStringList& mp3QualityItems();
const QStringList& mp3BitrateItems();

// The three labels an MPEG audio frame header gives: sample rate in kHz,
// bitrate in kbit/s, "mono" or "stereo". `valid` is false when no frame sync
// was found (the labels are then blank).
struct MpegHeaderLabels {
    bool valid = false;
    QString khz, bitrate, mode;
};
// Reads the first frame header of an MPEG audio file from its start: an ID3v2
// tag there is skipped, and the four bytes after it must begin with a frame
// sync (11 set bits) and carry a usable layer, bitrate and sample-rate index.
MpegHeaderLabels readMpegHeaderLabels(QIODevice& file);

// What the player says when the media layer refused to open FileName with
// the error text `result`: why, where the user can act on it (a file too
// large, damaged, or of no kind the player plays).
QString openRefusal(const QString& FileName, const QString& result);

// The player's time display: "mm:ss" for a number of seconds.
QString playerTimeText(double seconds);
// A fraction (0..1) as the percentage label shows it: "##" followed by " %".
QString playerPercentText(double fraction);

// Where an action button's gradient face stands (its top, in twips): the band
// it shows at rest, under the mouse, and while held.
namespace ActionFace {
constexpr int Rest = -400, Hover = -200, Held = -360;
}

class RecordStudio : public SkinnedWindow, public RecordWindow, public EncodeStudio {
    Q_OBJECT
public:
    RecordStudio();
    ~RecordStudio() override;
    // A studio built a part at a time (the next one, made ahead while the
    // program idles): buildNextPart() until built(), then open() loads it.
    // readyNextPart() readies a built studio's first drawing a few controls
    // at a time (false when done).
    struct InParts {};
    explicit RecordStudio(InParts);
    void buildNextPart();
    bool built() const { return builtParts_ > 6; }
    bool readyNextPart();
    void open();

    // ---------------------------------------------------------- RecordWindow
    int P2Width() override;
    void setL2Width(int width) override;
    void setStatus(const QString& caption) override;
    void CmdStopRecording_Click() override;
    void Hide() override { hide(); }
    // Shown modeless, owned by the composer (the composer's studio button and menu).
    void showOwnedByComposer() override;
    // Shown owned by the keyboard: it records what the keyboard plays.
    void showForKeyboard(QWidget* keyboard) override;
    // Before the studio closes (with the program, or by itself): a recording
    // still running is stopped and saved; while one is kept after a failed
    // save, the user is asked to save it elsewhere (Save As) or to stay.
    // False when the user stays: the studio and the recording remain.
    bool keepRecordingBeforeEnd() override;
    // A quit signal ends the program: no message box from here on; a running
    // recording is stopped and saved, and a kept one is recovered (below).
    void keepRecordingAtQuitSignal() override;

    // ---------------------------------------------------------- EncodeStudio
    // The encoder's view of the controls: each StudioText is the control of
    // that name.
    QString text(StudioText control) const override;
    void setText(StudioText control, const QString& text) override;
    int Combo3Index() const override { return Combo3->currentIndex(); }
    bool Check2Value() const override { return Check2->isChecked(); }
    bool Check3Value() const override { return Check3->isChecked(); }
    void setCommand20Enabled(bool on) override;
    void setCmdStopRecordingEnabled(bool on) override { CmdStopRecording->setEnabled(on); }
    void bringToFront() override;
    QWidget* dialogOwner() override { return this; }

    // ---------------------------------------------------------- controls
    QRadioButton* Optsourcesng = nullptr;      // "Notes (SNG)"
    QRadioButton* Optsourcemid = nullptr;      // "MIDI File"
    QRadioButton* Optsourcekeyboard = nullptr; // "Keyboard"
    QComboBox* Combo1 = nullptr;               // "Notes (SNG)", "Midi File", "Keyboard": shown only
    QComboBox* cbxFormat = nullptr;
    QComboBox* Combo3 = nullptr;               // MP3 quality
    QComboBox* Combo4 = nullptr;               // MP3 bitrate
    QCheckBox* Check1 = nullptr;               // "Short File Names"
    QCheckBox* Check2 = nullptr;               // "Auto-Encode to MP3"
    QCheckBox* Check3 = nullptr;               // "Delete WAV file"
    QCheckBox* Check4 = nullptr;               // "Show Note position"
    QLineEdit* Text6 = nullptr;                // current file
    QLineEdit* InputPath = nullptr;            // WAV being recorded
    QLineEdit* OutPutPath = nullptr;           // MP3 to encode to
    QPlainTextEdit* Erbox = nullptr;           // latest message
    QPlainTextEdit* Text2 = nullptr;           // the log (shown; logText() holds it exactly)
    QLabel* Label8 = nullptr;                  // "Recording", "Encoding", ""
    QLabel* Status = nullptr;                  // progress text
    QWidget* P2 = nullptr;                     // progress frame
    QLabel* L2 = nullptr;                      // progress bar
    QPushButton* Command1 = nullptr;           // "Volume Control"
    QPushButton* Command2 = nullptr;           // "Open"
    QPushButton* CmdrecordSNG = nullptr;       // "Start Recording"
    QPushButton* CmdStopRecording = nullptr;   // "Stop Recording"
    QPushButton* Command20 = nullptr;          // "Encode File" / "Stop Encoding"
    QWidget* picMP3 = nullptr;                 // the player device's window
    QWidget* Picture5 = nullptr;               // info panel
    QLabel* lblKhz = nullptr;
    QLabel* lblbitrate = nullptr;
    QLabel* lblmode = nullptr;
    QLabel* lblTime = nullptr;
    QWidget* Picture3 = nullptr;               // inner panel
    QWidget* Picture4 = nullptr;               // recording options
    QWidget* Picture6 = nullptr;               // "Recording Messages"
    QWidget* Picture7 = nullptr;               // player panel
    QWidget* PB2 = nullptr;                    // toolbar back panel
    QWidget* Picture21 = nullptr;              // menu bar
    MouseLabel* Imgmnubak = nullptr;
    std::array<MouseLabel*, 4> mnuBtn{};       // 1..3
    std::array<MouseLabel*, 4> Lmnu{};         // 1..3: "File", "Record", "Close"
    std::array<QWidget*, 6> Btnbc{};           // 1..5 toolbar button containers
    std::array<QLabel*, 6> Ipic{};             // 1..5 toolbar icons
    std::array<MouseLabel*, 6> Lb1{};          // 1..5 toolbar click areas
    std::array<QWidget*, 6> PicBtn{};          // action button containers
    std::array<QLabel*, 6> BtnClr{};           // their gradient faces
    std::array<QLabel*, 6> Label1{};           // captions
    std::array<QLabel*, 6> PicImg{};           // icons
    std::array<MouseLabel*, 6> LBLBtn{};       // click areas

    // ---------------------------------------------------------- state
    int32_t MusicLength = 0;
    int32_t MusicFrameRate = 0;
    int32_t MusicPosition = 0;
    double MusicSeconds = 0;
    bool MusicStopped = false;
    // The player toolbar button whose tip was shown last: 1..5, or NoToolButton.
    static constexpr int NoToolButton = 0;
    int LastTipIndex = NoToolButton;
    double LastBackX = -1, LastBackY = -1;

    // The log exactly as written (CR LF line ends).
    const QString& logText() const { return log_; }
    QString erboxText() const { return Erbox->toPlainText(); }
    // Every message Erbox showed, oldest first.
    const QStringList& erboxHistory() const { return erboxHistory_; }
    // Face top of action button i, in twips (ActionFace).
    int BtnClrTop(int i) const { return faceTop_[static_cast<size_t>(i)]; }
    // The recording's own WAV and MP3 names ("" when none was drawn).
    QString recordingWav() const { return recWav_; }
    // A recording whose save failed: it stays in the capture device until a
    // save succeeds (Save As, or the next stop or start); a close of the
    // studio asks first, and one that nobody can answer puts it into the
    // data folder (recoverKeptRecording).
    bool recordingKept() const { return captureKept_; }
    // The open log window, or null.
    RecordLogWindow* logWindow() const { return logWindow_; }

    // ---------------------------------------------------------- window (load, settings, files)
    void Form_Load();
    void Form_Unload();
    void C4_Click();
    void Command2_Click();
    void Command1_Click();
    void CmdLog_Click();
    void cbxFormat_Click();
    void Combo3_Click();
    void Combo4_Click();
    void Check2_Click() {}
    void OpenMusicFile();
    void OpenMidiFile();

    // ---------------------------------------------------------- capture and recording
    void CmdrecordSNG_Click();
    void RecordWav();
    void RecordWavFromMid();
    // False when the capture could not be started (the caller cancels).
    bool StartTrackRecording();
    void Recordcontrol2();
    // Saves a kept recording to `file`; true when it is saved (and released).
    bool saveKeptRecording(const QString& file);
    // Save As for a kept recording: asks for a WAV name and saves there.
    enum class SaveAsOutcome { Saved, Cancelled, Failed };
    SaveAsOutcome SaveKeptRecordingAs();
    // A kept recording saved where nobody has to answer anything: a new name
    // ("Recovered recording.wav", then "... 2.wav", ...), never over a file,
    // in the first of the data folder, the settings' folder and the home
    // folder that takes it. A folder on the scratch file's own filesystem
    // takes the scratch file itself (a link, in no time); elsewhere the copy
    // is written in steps that hold the quit deadline off while they go on,
    // the scratch file meanwhile named where it lies. Where every folder
    // refuses, the recording stays under that name. What became of it is
    // logged and remembered before the copy starts and again at its end, so
    // the next start tells the user where it is, or that it was lost and
    // why (tellRecoveredRecordings). True when saved in one of the folders.
    bool recoverKeptRecording();
    // The question of keepRecordingBeforeEnd, also before the studio closes
    // by itself (`programEnds` false).
    bool keepRecordingBeforeClose(bool programEnds);
    // The MP3 encoder's two operations on this window.
    void Command20_Click();
    void AutoEncode();

    // ---------------------------------------------------------- player
    void Cmd2_Click(int Index);
    void PlayMidiThroughMci();
    void TogglePause();
    bool OpenMP3(const QString& FileName, const QString& Alias);
    void PlayMP3();
    void PauseMP3();
    void ResumeMP3();
    void StopMP3();
    void CloseMP3();
    void RenameFile2(const QString& FileName);
    void ReadMpegHeader(const QString& FileName);
    void EnableRecording() override;
    void DisableRecording() override;
    void CloseCap();

    // ---------------------------------------------------------- chrome
    void LBLBtn_Click(int Index);
    void LBLBtnCDw_Click();
    void Form_Activate();
    void Form_Deactivate();
    void Form_Resize();
    void imgTitleClose_Click();
    void Lb1_MouseMove(int Index, int Button);
    void Lb1_MouseDown(int Index);
    void Lb1_MouseUp(int Index);
    void LBLBtn_MouseMove(int Index, int Button);
    void LBLBtn_MouseDown(int Index);
    void LBLBtn_MouseUp(int Index);
    void Lmnu_Click(int Index);
    // Presses the label: "File" and "Record" open their menu on any button's
    // press; "Close", which acts at once, closes the studio for the left
    // button only.
    void Lmnu_MouseDown(int Index, int Button);
    void Lmnu_MouseMove(int Index, int Button);
    void Lmnu_MouseUp(int Index);
    void Lmnu_MouseLeave(int Index);
    void Lb1_MouseLeave(int Index);
    void LBLBtn_MouseLeave(int Index);
    void Ibak5_MouseMove(double X, double Y);
    void Imgmnubak_MouseMove();
    void Picture7_MouseMove();
    void PB2_MouseMove();
    void Timer1_Timer();
    // What the labels "File" and "Record" pop up, under the label: the player
    // commands Cmd2_Click and the action buttons LBLBtn_Click.
    void showFileMenu(const QPoint& at);
    void showRecordMenu(const QPoint& at);

    // A timed log entry (time, two blanks, text, CR LF; the player's end in
    // two CR LF) and the player's untimed line.
    void logTimed(const QString& text, bool player = false);
    void logLine(const QString& text);
    // Erbox := text.
    void say(const QString& text);
    // Erbox := text and a timed entry with it.
    void sayAndLog(const QString& text, bool player = false);

    // The volume control program that Command1_Click starts.
    static QString volumeControlProgram();
    // The program the last Command1_Click tried ("" before).
    const QString& lastVolumeProgram() const { return lastVolumeProgram_; }
    // Started programs go through here (tests replace it); true when started.
    static std::function<bool(const QString&)>& programStarter();
    // Draws the number of a new recording's name, 1 to 99999 (tests replace
    // it; an empty function restores the random draw).
    static std::function<int()>& recordingNumberDraw();

signals:
    void unloaded();

protected:
    void skinButtonsLoaded() override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    // Shows the studio owned by `owner`'s window.
    void showOwned(QWidget* owner);
    QMetaObject::Connection ownerGone_;
    void selectSource(QRadioButton* option);
    void offerComposerSources();
    void buildChrome();
    void buildOptions();
    void buildMessages();
    void buildPlayer();
    void buildActionButtons();
    void buildToolbar();
    void buildMenuBar();
    void setFaceTop(int i, int twips);
    void showToolbarTip(int Index);
    bool prepareRecording(bool fromMidi);
    void cancelRecording();
    void failRecording(bool fromMidi);
    bool endBrokenRecording();
    void failEmptyRecording(const QString& failure, const QString& why);
    void finishRecording();
    void SaveCaptureIfPossible();
    bool captureNamesFresh();
    void closeDevices();
    void releaseCapture();
    void setActionEnabled(int i, bool on);

    QString log_;
    QStringList erboxHistory_;
    bool playLoopRunning_ = false;
    bool playerPlayed_ = false;    // the player's last play command started its file
    std::array<int, 6> faceTop_{ActionFace::Rest, ActionFace::Rest, ActionFace::Rest,
                                ActionFace::Rest, ActionFace::Rest, ActionFace::Rest};
    QPointer<RecordLogWindow> logWindow_;
    QString lastVolumeProgram_;
    // The recording's own names, drawn when it started; the save writes only there.
    QString recWav_, recMp3_;
    // What the path boxes held before the recording named its files there
    // (put back when the recording keeps nothing).
    QString priorInputPath_, priorOutPutPath_;
    QString failureSaid_;   // what the box said as this recording failed for want of a take
    bool captureOpen_ = false;     // the capture device of this recording is open
    bool capturing_ = false;       // a recording runs (from start to its save)
    bool captureKept_ = false;     // the save failed: the recording waits in the open capture
    bool starting_ = false;        // a "Start Recording" has not returned yet (dialog, recording, encoding)
    enum class Source { Song, Midi, Keyboard } recSource_ = Source::Song;
    bool recordingFailed_ = false; // the recording ended on an error: nothing of it is kept or encoded
    QTimer* captureWatch_ = nullptr; // looks, while a recording runs, whether its capture broke
    bool unloading_ = false;
    bool quietEnd_ = false;        // the program ends by a quit signal: no message box is shown
    int builtParts_ = 0;
    qsizetype readyParts_ = 0;
    int bandsDrawn_ = 0;
};

// The studio: created and loaded on first use; null when not loaded.
RecordStudio& studio();
RecordStudio* studioIfLoaded();
// Unloads the studio (its Form_Unload runs); nothing when it is not loaded.
void unloadStudio();
// Lets the song core's Record().load() create the studio. The studio an
// opening takes is built ahead, a part per turn of the event loop, once the
// composer is shown and again after each close; a closed studio is deleted
// a few controls per turn.
void registerStudioCreator();
// Starts building the next studio now (when none is waiting), and whether
// it is ready.
void prepareNextStudio();
bool nextStudioReady();
// At the start: tells the user of the recordings an earlier run recovered
// into the data folder (one message box naming each), and forgets them.
void tellRecoveredRecordings();
// At the start, on a worker: what saves killed in an earlier run left goes
// (RemoveStaleTemporaries), except a take's audio whose save was cut off
// before its rename (a whole or cut WAV): it is named where it lies as a
// recovered recording ("Recovered recording.wav", or the first free number),
// remembered and told as a recording the program's end recovered, once the
// sweep is over (on the UI thread).
void keepCutTakesAndSweep();

} // namespace melvora
