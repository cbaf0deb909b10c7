// Note placement and the composite painter.
//
// Placement reads a note's length, staff, stem and accidental and hands the
// note to the painter for its length: the elementary painters (by length in
// notelengths.cpp, signs and ledger lines in notesigns.cpp, rests in
// noterests.cpp, held notes and beams in notebeams.cpp) stop at their first
// failing step, a value that leaves the 16-bit range: they throw StepFailed.
// Placement and the composite painter catch it per statement and go on with
// the next one.
#include "scorelayout/paintersteps.h"
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <cmath>

namespace melvora {

using namespace painting;

namespace {

QString flagText(int16_t f) { return boolText(f != 0); }

} // namespace

// ------------------------------------------------------------ helpers

void ScoreEngine::paintNoteGlyph(GlyphId up, GlyphId down, int16_t NoteY, int offset, int downDy)
{
    if (StemFlag == Stem::Down) glyph(down, ColumnX - 14, NoteY + downDy + offset);
    else glyph(up, ColumnX - 14, NoteY - 19 + offset);
}

double ScoreEngine::wholeSteps() const
{
    const SetupValues& setup = frmsetupValues();
    const double beats = Val(setup.TxtMeter());
    const double value = Val(setup.NoteX());
    if (NotesPerMeasure >= 1 && beats > 0 && value > 0) {
        const double w = NotesPerMeasure * value / beats;
        if (w >= 1 && w <= 4096) return w;
    }
    return NotesPerMeasure >= 1 ? NotesPerMeasure : 16;
}

std::vector<ScoreEngine::NotePiece> ScoreEngine::splitIntoValues(double steps, double whole)
{
    std::vector<NotePiece> out;
    if (!(whole > 0) || !(steps > 0)) return out;
    static const struct { int value; bool dotted; } values[] = {
        {1, true}, {1, false}, {2, true}, {2, false}, {4, true}, {4, false}, {8, true}, {8, false}, {16, false},
    };
    const double eps = 1e-6;
    double left = steps;
    while (left > eps && out.size() < 64) {
        bool found = false;
        for (const auto& v : values) {
            const double len = whole / v.value * (v.dotted ? 1.5 : 1.0);
            if (len <= left + eps) {
                out.push_back(NotePiece{len, v.value, v.dotted});
                left -= len;
                found = true;
                break;
            }
        }
        if (!found) {
            // Shorter than a sixteenth: the last piece takes it (or a sixteenth
            // stands for the whole of a very short note).
            if (out.empty()) out.push_back(NotePiece{left, 16, false});
            else out.back().steps += left;
            break;
        }
    }
    // A long note in a long measure: whole notes as needed.
    return out;
}

void ScoreEngine::addFraction(double f)
{
    const double m = wholeSteps();
    MeasureStep = r16(m * f + MeasureStep);
    NoteStepsLeft = r16(NoteStepsLeft - m * f);
}

void ScoreEngine::settleNoteInMeasure()
{
    const int m = NotesPerMeasure;
    if (NoteStepsLeft > 0 && MeasureStep < m && MeasureStep + NoteStepsLeft <= m) {
        MeasureStep = static_cast<int16_t>(MeasureStep + NoteStepsLeft);
        NoteStepsLeft = 0;
    }
}
// ------------------------------------------------------------ placement

void ScoreEngine::dispatchByLength(int32_t& EndTime, int32_t& StartTime, int16_t NoteY)
{
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    const int L = NoteStepsLeft;
    const int P = MeasureStep;
    // A note of at least 1/share of a measure: its own painter when it is
    // exactly that long, the composite painter when it is longer, and the
    // painter by length when that share no longer fits the measure.
    auto byShare = [&](double share, auto&& exact, bool endGroupAfterSplit) {
        if (P + V / share <= M) {
            if (L == V / share) {
                absorb(exact);
            } else {
                absorb([&] { DrawNoteSymbol(EndTime, StartTime, NoteY); });
                HeldNoteCount = 0;
            }
        } else {
            absorb([&] { DrawNoteByLength(NoteY); });
            if (endGroupAfterSplit) HeldNoteCount = 0;
        }
    };
    if (L >= V) {
        if (P <= 0) {
            if (L == V && V == M) absorb([&] { DrawWholeNote(NoteY); });
            else absorb([&] { DrawNoteSymbol(EndTime, StartTime, NoteY); });
        } else {
            absorb([&] { DrawNoteByLength(NoteY); });
        }
    } else if (L >= V / 2) {
        // A note of exactly half a measure is drawn also where a new line begins.
        byShare(2, [&] { DrawHalfNote(NoteY); }, false);
    } else if (L >= V / 4) {
        byShare(4, [&] { DrawQuarterNote(NoteY); }, true);
    } else if (L >= V / 8) {
        byShare(8, [&] { DrawEighthNote(StartTime, NoteY); }, false);
    } else {
        byShare(16, [&] { DrawSixteenthNote(StartTime, NoteY); }, false);
    }
}

bool ScoreEngine::openPlacement(int32_t& EndTime, int32_t& StartTime, int16_t& NoteY, bool joined)
{
    placingRemainder_ = NoteStepsLeft > 0;
    if (NoteStepsLeft == 0) store16(NoteStepsLeft, (double(EndTime) - StartTime) / 12.0);
    trace(QStringLiteral("%1 cx2:%2 cx:%3 cy:%4").arg(SongLength).arg(EndTime).arg(StartTime).arg(NoteY));
    StemFlag = Stem::Down;
    absorb([&] { ReadChosenStaffOffset(); });
    trace(QStringLiteral("TU:%1 TT:%2 PN:%3 NB:%4 LO:%5")
              .arg(flagText(StemFlag)).arg(ChosenStaffOffset).arg(HeldNoteCount).arg(MeasureStep).arg(NoteStepsLeft));
    NoteStaffOffset = ChosenStaffOffset;
    // A full measure with no group held: the note starts the next one.
    if (HeldNoteCount == 0 && MeasureStep >= NotesPerMeasure) {
        StartTime = 0;
        store32(EndTime, double(EndTime) - double(MeasureStep) * 12);
        MeasureStep = 0;
        if (joined && EndTime < 0) EndTime = 0;
    }
    if (NoteStepsLeft < 0) return false;
    SharpFlag = vbFalse;
    FlatFlag = vbFalse;
    if (NoteName.endsWith(QLatin1Char('#'))) SharpFlag = vbTrue;
    else if (NoteName.endsWith(QLatin1Char('b'))) FlatFlag = vbTrue;
    trace(QStringLiteral("cx3: %1 NB:%2 LO:%3 #:%4 b:%5")
              .arg(ColumnX).arg(MeasureStep).arg(NoteStepsLeft).arg(flagText(SharpFlag), flagText(FlatFlag)));
    if (auto* s = sheet()) s->DrawWidth = 1;
    NoteY = keepInStaffRoom(NoteY);
    if (NoteY > StaffRef2 + 51) StemFlag = Stem::Up;
    StemShift = 0;
    return true;
}

void ScoreEngine::closePlacement()
{
    placingRemainder_ = false;
    settleNoteInMeasure();
    if (auto* s = sheet()) s->DrawWidth = 1;
}

bool ScoreEngine::paintedAsOneValue() const
{
    const int M = NotesPerMeasure;
    const int room = M - MeasureStep;
    if (M < 1 || room <= 0 || NoteStepsLeft <= 0) return true;
    if (placingRemainder_ || NoteStepsLeft > room) return false;
    const double V = wholeSteps();
    const auto pieces = splitIntoValues(NoteStepsLeft, V);
    if (pieces.size() != 1 || std::abs(pieces[0].steps - NoteStepsLeft) > 1e-6) return false;
    // The whole-note painter stands for a full measure of 4/4 only.
    if (pieces[0].value == 1) return !pieces[0].dotted && V == M && MeasureStep == 0;
    return true;
}

void ScoreEngine::PlaceNote(int32_t& EndTime, int32_t StartTime, int16_t NoteY)
{
    if (!openPlacement(EndTime, StartTime, NoteY, true)) return;
    if (NotesPerMeasure >= 1) {
        if (paintedAsOneValue()) {
            dispatchByLength(EndTime, StartTime, NoteY);
        } else {
            absorb([&] { DrawTiedNote(NoteY); });
            HeldNoteCount = 0;
        }
    }
    closePlacement();
}

void ScoreEngine::PlaceNoteTraced(int32_t& EndTime, int32_t StartTime, int16_t NoteY)
{
    if (!openPlacement(EndTime, StartTime, NoteY, false)) return;
    if (paintedAsOneValue()) DrawNoteSymbol(EndTime, StartTime, NoteY);
    else absorb([&] { DrawTiedNote(NoteY); });
    HeldNoteCount = 0;
    closePlacement();
}

// ------------------------------------------------------------ composite painter

void ScoreEngine::DrawNoteSymbol(int32_t& /*EndTime*/, int32_t /*StartTime*/, int16_t NoteY)
{
    if (NotesPerMeasure < 1) return;
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    NotationPage* page = sheet();
    if (page) page->DrawWidth = 1;
    const int off = ChosenStaffOffset;
    auto stepTo = [](int16_t& v, double x) { store16(v, x); };

    enum class St { Entry, Half, Eighth, Sixteenth, Check, Continue, Finish, Done };
    St st = St::Entry;
    // Every section either uses up length or leaves; the bound is a safety net.
    for (int guard = 0; st != St::Done && guard < 100000; ++guard) {
        switch (st) {
        case St::Entry:
            if (MeasureStep >= M) { st = St::Check; break; }
            if (NoteStepsLeft >= V) {
                if (MeasureStep > 0 || NoteStepsLeft > V || V != M) absorb([&] { DrawNoteByLength(NoteY); });
                else absorb([&] { DrawWholeNote(NoteY); });
                return;
            }
            if (NoteStepsLeft >= V * 0.5) {
                if (MeasureStep + NoteStepsLeft <= M) { absorb([&] { DrawHalfNote(NoteY); }); return; }
                st = St::Check;
                break;
            }
            if (NoteStepsLeft >= V * 0.25) {
                if (MeasureStep + NoteStepsLeft <= M) { absorb([&] { DrawQuarterNote(NoteY); }); return; }
                st = St::Eighth;
                break;
            }
            if (NoteStepsLeft >= V * 0.125) { st = St::Eighth; break; }
            st = NoteStepsLeft >= V / 32 ? St::Sixteenth : St::Finish;
            break;

        case St::Half:
            if (V * 0.5 + MeasureStep > M) { st = St::Eighth; break; }
            HeldNoteCount = 0;
            paintNoteGlyph(GlyphId::Note2Up, GlyphId::Note2Dn, NoteY, off);
            absorb([&] { DrawAccidental(NoteY, ChosenStaffOffset, SharpFlag, FlatFlag); });
            absorb([&] { DrawLedgerLines(ColumnX, NoteY, ChosenStaffOffset); });
            stepTo(MeasureStep, MeasureStep + V * 0.5);
            stepTo(NoteStepsLeft, NoteStepsLeft - V * 0.5);
            if (MeasureStep >= M) st = St::Check;
            else if (NoteStepsLeft < 1) st = St::Finish;
            else st = St::Continue;
            break;

        case St::Eighth:
            if (MeasureStep + NoteStepsLeft > M) { st = St::Sixteenth; break; }
            paintNoteGlyph(GlyphId::Note8Up, GlyphId::Note8Dn, NoteY, off);
            absorb([&] { DrawAccidental(NoteY, ChosenStaffOffset, SharpFlag, FlatFlag); });
            stepTo(MeasureStep, MeasureStep + V * 0.125);
            stepTo(NoteStepsLeft, NoteStepsLeft - V * 0.125);
            absorb([&] { DrawLedgerLines(ColumnX, NoteY, ChosenStaffOffset); });
            if (NoteStepsLeft < 1) { st = St::Finish; break; }
            // The dot stands for the rest of the note, which the measure counts in full.
            if (page) {
                page->FillColor = 0;
                page->Circle(ColumnX + 11, NoteY + off + 3, 1);
                page->Circle(ColumnX + 11, NoteY + off + 4, 1);
                page->FillStyle = Fill::Solid;
                page->FillColor = 0;
                page->DrawWidth = 1;
            }
            stepTo(MeasureStep, double(MeasureStep) + NoteStepsLeft);
            NoteStepsLeft = 0;
            HeldNoteCount = 0;
            absorb([&] { FlushHeldNotes(); });
            st = St::Finish;
            break;

        case St::Sixteenth:
            if (!((NoteStepsLeft >= V * 0.125 && MeasureStep < M) || MeasureStep + NoteStepsLeft <= M)) {
                // Nothing more fits before the bar line: the rest stays for the next measure.
                st = St::Finish;
                break;
            }
            paintNoteGlyph(GlyphId::Note16Up, GlyphId::Note16Dn, NoteY, off, -2);
            absorb([&] { DrawAccidental(NoteY, ChosenStaffOffset, SharpFlag, FlatFlag); });
            if (V * 0.0625 >= 1) {
                stepTo(MeasureStep, MeasureStep + V * 0.0625);
                stepTo(NoteStepsLeft, NoteStepsLeft - V / 16);
            } else {
                stepTo(MeasureStep, MeasureStep + 1.0);
                stepTo(NoteStepsLeft, NoteStepsLeft - 1.0);
            }
            absorb([&] { DrawLedgerLines(ColumnX, NoteY, ChosenStaffOffset); });
            if (MeasureStep >= M) { st = St::Check; break; }
            if (NoteStepsLeft < 1) {
                HeldNoteCount = 0;
                absorb([&] { FlushHeldNotes(); });
                st = St::Finish;
                break;
            }
            st = NoteStepsLeft > V * 0.125 ? St::Eighth : St::Sixteenth;
            break;

        case St::Check:
            if (MeasureStep >= M && BeatCount < SongLength - 1) { st = St::Finish; break; }
            if (NewLineFlag == vbTrue) { st = St::Finish; break; }
            st = St::Continue;
            break;

        case St::Continue:
            if (NoteStepsLeft >= V * 0.5 && MeasureStep < M) st = St::Half;
            else if (NoteStepsLeft >= V * 0.125 && MeasureStep < M) st = St::Eighth;
            else if (NoteStepsLeft < 1) {
                HeldNoteCount = 0;
                absorb([&] { FlushHeldNotes(); });
                st = St::Finish;
            } else {
                st = St::Sixteenth;
            }
            break;

        case St::Finish:
            if (page) page->DrawWidth = 1;
            // A column within 40 pixels of the page's right edge ends the line.
            if (page && ColumnX + 40 > page->width() && BeatCount < SongLength && MeasureStep == 0)
                NewLineFlag = vbTrue;
            store32(ColumnX, ColumnX + 7.0);
            st = St::Done;
            break;

        case St::Done:
            break;
        }
    }
}

} // namespace melvora
