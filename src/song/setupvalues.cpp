/*
 * Turns the setup texts for tempo, beats and note value into the song's Tempo and NotesPerMeasure.
 * Each setter goes through assign, which runs a change handler that may call further setters: a
 * new beats or note value passes through measureChanged to the notes-per-measure text, whose
 * handler sets NotesPerMeasure and redraws. Assigning an equal text does nothing, so such a chain
 * ends. Other code reaches the current instance through one shared slot.
 */
#include "song/setupvalues.h"

#include "platform/basic.h"
#include "platform/slot.h"
#include "song/composer.h"
#include "song/songstate.h"

#include <cmath>
#include <memory>

namespace melvora {

namespace {
WindowSlot<SetupValues>& slot()
{
    static WindowSlot<SetupValues> s;
    return s;
}

int wholeValue(const QString& text)
{
    const auto v = toInt32(Val(text));
    // A number that toInt32 gives no value for counts as 0.
    return v ? *v : 0;
}
} // namespace

SetupValues::SetupValues() = default;
SetupValues::~SetupValues()
{
    slot().forget(this);
}

// An assignment from code: only a real change shows the value and runs the
// control's change handler.
void SetupValues::assign(QString& field, const QString& v, void (SetupValues::*show)(const QString&),
                         void (SetupValues::*change)())
{
    if (v == field) return;
    // Stored before the handler runs, because the handlers read the field and not the new text.
    field = v;
    (this->*show)(v);
    (this->*change)();
}

void SetupValues::setTempoLabel(const QString& v) { assign(tempoLabel_, v, &SetupValues::showTempoLabel, &SetupValues::TempoLabel_Change); }
void SetupValues::setTxBeats(const QString& v) { assign(txBeats_, v, &SetupValues::showTxBeats, &SetupValues::TxBeats_Change); }
void SetupValues::setTxtMeter(const QString& v) { assign(txtMeter_, v, &SetupValues::showTxtMeter, &SetupValues::TxtMeter_Change); }
void SetupValues::setNoteX(const QString& v) { assign(noteX_, v, &SetupValues::showNoteX, &SetupValues::NoteX_Change); }

void SetupValues::keepSavedNotesPerMeasure(int saved)
{
    if (saved >= 1) setTxBeats(QString::number(saved));
}

void SetupValues::TempoLabel_Change()
{
    Tempo = wholeValue(tempoLabel_);
}

void SetupValues::TxBeats_Change()
{
    // Tempo can be set without the label, so the label is first brought back to it.
    setTempoLabel(QString::number(Tempo));
    NotesPerMeasure = wholeValue(txBeats_);
    form1().view().DrawNoteArray();
    form1().view().DrawBeatArray();
}

void SetupValues::TxtMeter_Change()
{
    measureChanged(true);
}

void SetupValues::NoteX_Change()
{
    measureChanged(false);
}

void SetupValues::measureChanged(bool twoBeatsPerStepOtherwise)
{
    // Steps per measure from beats x note value, at most 16 steps shown per measure.
    const double b = Val(txtMeter_);
    const double n = Val(noteX_);
    const double p = b * n;
    if (p <= 16) {
        setTxBeats(QString::number(p));
    } else if (std::fmod(roundHalfEven(p), 16.0) == 0.0) {
        // For example 8 x 4 = 32 gives 16.
        setTxBeats(QStringLiteral("16"));
    } else if (twoBeatsPerStepOtherwise) {
        // For example 6 x 4 = 24 is no multiple of 16, so changed beats give 2 x 6 = 12.
        setTxBeats(QString::number(2 * b));
    }
    form1().view().PrintTopBar();
    form1().view().DrawNoteArray();
}

SetupValues& frmsetupValues()
{
    return slot().get();
}

void setFrmsetupValues(SetupValues* v)
{
    slot().install(v);
}

void resetFrmsetupValues()
{
    slot().reset();
}

} // namespace melvora
