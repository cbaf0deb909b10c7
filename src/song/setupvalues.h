// The song setup window's tempo and measure values, which the song files read
// and write and whose change handlers keep Tempo and NotesPerMeasure in step.
// The setup window derives from SetupValues and shows them in its controls;
// before it exists frmsetup() is a window-less SetupValues.
#pragma once

#include <QString>
#include <array>

namespace melvora {

// The tempo sliders (the setup window's and the keyboard's) run from 0 to 500
// in steps of 4; their left end gives the first step, 4, since a tempo of 0
// has no step time and nothing plays at it. A typed tempo may lie between.
constexpr int SliderTempoStep = 4;
constexpr int LowestSliderTempo = SliderTempoStep;
constexpr int HighestSliderTempo = 500;

class SetupValues {
public:
    SetupValues();
    virtual ~SetupValues();

    // Captions and texts of the controls. A setter that changes the value runs
    // the control's change handler at once, as an assignment from code did.
    QString TempoLabel() const { return tempoLabel_; }
    QString TxBeats() const { return txBeats_; }
    QString TxtMeter() const { return txtMeter_; }
    QString NoteX() const { return noteX_; }
    void setTempoLabel(const QString& v);
    void setTxBeats(const QString& v);
    void setTxtMeter(const QString& v);
    void setNoteX(const QString& v);

    // A song file's key lines have been read: the notes per measure the file
    // was saved with stands, whatever the beats and note value handlers
    // derived while the lines were read (6/8 at 12 steps reopens at 12). A
    // value below 1 (the key missing, or no number) leaves the derived one.
    void keepSavedNotesPerMeasure(int saved);

    // Change handlers.
    virtual void TempoLabel_Change();
    virtual void TxBeats_Change();
    virtual void TxtMeter_Change();
    virtual void NoteX_Change();

    // Polyphonics page: the chord box Ch(c) and the strum box Chkstrum(c) of the
    // melody channels 0..7, read by note sounding; a box counts as checked when
    // its value is 1. The window keeps these in step with its check boxes.
    virtual int ChValue(int c) const { return (c >= 0 && c < 8) ? chValue_[static_cast<size_t>(c)] : 0; }
    virtual int ChkstrumValue(int c) const { return (c >= 0 && c < 8) ? chkstrumValue_[static_cast<size_t>(c)] : 0; }
    virtual void setChValue(int c, int v) { if (c >= 0 && c < 8) chValue_[static_cast<size_t>(c)] = v; }
    virtual void setChkstrumValue(int c, int v) { if (c >= 0 && c < 8) chkstrumValue_[static_cast<size_t>(c)] = v; }
    // The "Show Bass staff" box ChBass (1 ticked, as a new setup starts): the
    // score writes melody channels on bass staves only while it is ticked.
    virtual int ChBassValue() const { return chBassValue_; }
    virtual void setChBassValue(int v) { chBassValue_ = v; }

protected:
    // The window shows a changed value in its control.
    virtual void showTempoLabel(const QString&) {}
    virtual void showTxBeats(const QString&) {}
    virtual void showTxtMeter(const QString&) {}
    virtual void showNoteX(const QString&) {}

    // The common part of the two measure handlers: TxBeats from beats x note
    // value; a product above 16 that is no multiple of 16 becomes 2 x beats
    // when the beats changed, and stays when the note value changed.
    void measureChanged(bool twoBeatsPerStepOtherwise);

    void assign(QString& field, const QString& v, void (SetupValues::*show)(const QString&),
                void (SetupValues::*change)());

    QString tempoLabel_ = QStringLiteral("100");
    QString txBeats_ = QStringLiteral("16");
    QString txtMeter_ = QStringLiteral("4");
    QString noteX_ = QStringLiteral("4");
    std::array<int, 8> chValue_{};
    std::array<int, 8> chkstrumValue_{};
    int chBassValue_ = 1;
};

SetupValues& frmsetupValues();
void setFrmsetupValues(SetupValues* v);
void resetFrmsetupValues();

} // namespace melvora
