// Note placement and the painters of notes and rests.
//
// The elementary painters (half, quarter, by length, whole note, dot,
// accidental, ledger lines, rests, flush) stop at their first failing step, a
// value that leaves the 16-bit range: they throw StepFailed. Placement and the
// composite painter catch it per statement and go on with the next one.
#include "scorelayout/scoreengine.h"
#include "scorelayout/scorenumbers.h"
#include "song/setupvalues.h"
#include "song/songstate.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace melvora {

namespace {

struct StepFailed {};

// A value stored into a 16-bit variable by a painter that stops on failure.
int16_t r16(double v) { return to16OrStop<StepFailed>(v); }

// The same for a 32-bit x position.
int32_t r32(double v)
{
    int32_t out = 0;
    if (!store32(out, v)) throw StepFailed{};
    return out;
}

template <class F>
void absorb(F&& f)
{
    try {
        f();
    } catch (const StepFailed&) {
    }
}

QString flagText(int16_t f) { return boolText(f != 0); }

bool isEighth(const std::optional<GlyphId>& g) { return g && (*g == GlyphId::Note8Up || *g == GlyphId::Note8Dn); }
bool isSixteenth(const std::optional<GlyphId>& g) { return g && (*g == GlyphId::Note16Up || *g == GlyphId::Note16Dn); }

} // namespace

// ------------------------------------------------------------ helpers

void ScoreEngine::paintNoteGlyph(GlyphId up, GlyphId down, int16_t NoteY, int offset, int downDy)
{
    if (StemFlag == 0) glyph(down, ColumnX - 14, NoteY + downDy + offset);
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

void ScoreEngine::paintRest(GlyphId g, int x, int y) { glyph(g, x, y); }

void ScoreEngine::barRest(int x, int y)
{
    NotationPage* page = sheet();
    if (!page) return;
    page->DrawWidth = 4;
    page->Line(x - 10, y, x, y);
    page->DrawWidth = 1;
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
    StemFlag = 0;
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
    if (NoteY > StaffRef2 + 51) StemFlag = vbTrue;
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
                page->FillStyle = 0;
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

// ------------------------------------------------------------ painters by length

void ScoreEngine::DrawHalfNote(int16_t NoteY)
{
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    // The held notes are painted with their flags, once, and the group ends;
    // the half note stands clear of them.
    flushHeldNotesBefore();
    HeldNoteCount = 0;
    paintNoteGlyph(GlyphId::Note2Up, GlyphId::Note2Dn, NoteY, NoteStaffOffset);
    addFraction(0.5);
    DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
    if (auto* s = sheet()) s->DrawWidth = 1;
    DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
    if (NoteStepsLeft >= V * 0.25 && M - MeasureStep >= V * 0.25) {
        DrawAugmentationDot(ColumnX, NoteY);
        addFraction(0.25);
    }
    ColumnX = r32(double(MeasureWidth) * 0.125 + ColumnX);
}

void ScoreEngine::DrawQuarterNote(int16_t NoteY)
{
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    if (HeldNoteCount > 0 && !(HoldSlots[0] && (*HoldSlots[0] == GlyphId::Note4Up || *HoldSlots[0] == GlyphId::Note4Dn))) {
        FlushHeldNotes();
        HeldNoteCount = 0;
    }
    if (NotesPerMeasure - MeasureStep >= NoteStepsLeft) {
        paintNoteGlyph(GlyphId::Note4Up, GlyphId::Note4Dn, NoteY, NoteStaffOffset);
        DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
        addFraction(0.25);
        DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
        if (MeasureStep < M && NoteStepsLeft >= V * 0.125) {
            DrawAugmentationDot(ColumnX, NoteY);
            addFraction(0.125);
        }
    } else {
        paintNoteGlyph(GlyphId::Note8Up, GlyphId::Note8Dn, NoteY, ChosenStaffOffset);
        DrawAccidental(NoteY, ChosenStaffOffset, SharpFlag, FlatFlag);
        addFraction(0.125);
        DrawLedgerLines(ColumnX, NoteY, ChosenStaffOffset);
    }
}

void ScoreEngine::DrawNoteByLength(int16_t NoteY)
{
    if (NotesPerMeasure < 1) return;
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    for (int guard = 0; guard < 10000; ++guard) {
        if (auto* s = sheet()) s->DrawWidth = 1;
        if (HeldNoteCount < 0) break;
        const double R = M - MeasureStep;
        if (R >= M) {
            DrawWholeNote(NoteY);
            break;
        }
        if (R >= V * 0.5) {
            paintNoteGlyph(GlyphId::Note2Up, GlyphId::Note2Dn, NoteY, NoteStaffOffset);
            DrawAccidental(static_cast<int16_t>(NoteY - 2), NoteStaffOffset, SharpFlag, FlatFlag);
            DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
            addFraction(0.5);
        } else if (R >= V * 0.25) {
            paintNoteGlyph(GlyphId::Note4Up, GlyphId::Note4Dn, NoteY, NoteStaffOffset);
            DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
            DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
            addFraction(0.25);
        } else if (R >= V * 0.125) {
            if (StemFlag == 0) ColumnX = r32(double(ColumnX) + 10);
            paintNoteGlyph(GlyphId::Note8Up, GlyphId::Note8Dn, NoteY, NoteStaffOffset);
            DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
            DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
            addFraction(0.125);
        } else if (R >= V * 0.0625) {
            paintNoteGlyph(GlyphId::Note16Up, GlyphId::Note16Dn, NoteY, NoteStaffOffset);
            DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
            DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
            const float step = MeasureWidth / static_cast<float>(NotesPerMeasure);
            ColumnX = r32(static_cast<double>(step + step + static_cast<float>(ColumnX)));
            addFraction(0.0625);
        } else {
            break;
        }
        if (NoteStepsLeft <= 0) break;
    }
    if (HeldNoteCount == 1) ColumnX = r32(double(ColumnX) + 7);
}

// ------------------------------------------------------------ heads, dots, signs, ledger lines

void ScoreEngine::DrawWholeNote(int16_t NoteY)
{
    NotationPage* page = sheet();
    const int cx = static_cast<int>(roundHalfEven(ColumnX + double(MeasureWidth) * 0.5 + 5));
    if (page) {
        page->DrawWidth = 1;
        const int cy = NoteY + 5 + NoteStaffOffset;
        page->Circle(cx, cy, 5, 0.63, true);
        page->Circle(cx, cy, 4, 0.8, true);
        page->Circle(cx + 1, cy, 4, 0.8, true);
        page->Circle(cx - 1, cy, 4, 0.8, true);
    }
    NoteStepsLeft = r16(double(NoteStepsLeft) - NotesPerMeasure);
    MeasureStep = r16(double(MeasureStep) + NotesPerMeasure);
    // The head stands in the middle of the measure: its sign and ledger lines
    // go where they go for any head, relative to the head's own column.
    const int32_t column = ColumnX;
    ColumnX = cx - 2;
    try {
        DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
        DrawLedgerLines(ColumnX, NoteY, NoteStaffOffset);
    } catch (...) {
        ColumnX = column;
        throw;
    }
    ColumnX = column;
}

void ScoreEngine::DrawAugmentationDot(int32_t X, int16_t NoteY)
{
    NotationPage* page = sheet();
    if (!page) return;
    page->FillColor = 0;
    page->Circle(X + 11, NoteY + 3 + NoteStaffOffset, 1);
    page->Circle(X + 11, NoteY + 2 + NoteStaffOffset, 1);
    page->FillStyle = 0;
    page->FillColor = 0;
    page->DrawWidth = 1;
}

bool ScoreEngine::noteNeedsSign() const
{
    static const char* const signed_[12] = {"", "F#", "C#", "G#", "D#", "A#", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};
    for (int i = 1; i <= 11; ++i)
        if (NoteName == QLatin1String(signed_[i]) && KeySig[static_cast<size_t>(i)] == vbTrue) return false;
    if (NoteName.endsWith(QLatin1Char('#')) || NoteName.endsWith(QLatin1Char('b'))) return true;
    if (NoteName.size() == 1)
        for (int i = 1; i <= 11; ++i)
            if (KeySig[static_cast<size_t>(i)] == vbTrue && QLatin1Char(signed_[i][0]) == NoteName.at(0)) return true;
    return false;
}

void ScoreEngine::keepClearOf(int markRight)
{
    // The head (centred at ColumnX + 5, two further right with the stem
    // down) reaches 4 px left, a sign 12.
    const int need = markRight + (noteNeedsSign() ? 14 : 6) - 5;
    if (ColumnX < need) ColumnX = need;
}

void ScoreEngine::DrawAccidental(int16_t NoteY, int16_t Offset, int16_t Sharp, int16_t Flat)
{
    static const char* const signed_[12] = {"", "F#", "C#", "G#", "D#", "A#", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};
    for (int i = 1; i <= 11; ++i)
        if (NoteName == QLatin1String(signed_[i]) && KeySig[static_cast<size_t>(i)] == vbTrue) return;
    if (Sharp == vbTrue) {
        glyph(GlyphId::Sharp, ColumnX - 23, NoteY - 11 + Offset);
        return;
    }
    if (Flat == vbTrue) {
        glyph(GlyphId::Flat, ColumnX - 25, NoteY - 12 + Offset);
        return;
    }
    // A plain letter that the key signature sharpens or flattens gets a natural.
    if (NoteName.size() == 1) {
        const QChar letter = NoteName.at(0);
        for (int i = 1; i <= 11; ++i)
            if (KeySig[static_cast<size_t>(i)] == vbTrue && QLatin1Char(signed_[i][0]) == letter) {
                glyph(GlyphId::Natural, ColumnX - 23, NoteY - 11 + Offset);
                return;
            }
    }
}

void ScoreEngine::DrawLedgerLines(int32_t X, int16_t NoteY, int16_t Offset)
{
    NotationPage* page = sheet();
    if (page) page->DrawWidth = 1;
    // Every line between the staff and the head, the head's own line
    // included, 15 pixels long through the head at column X.
    const int top = StaffRef2 + 40 + Offset;
    const int bottom = top + 32;
    const int head = NoteY + 5 + Offset;
    constexpr int MaxLines = 16;
    for (int k = 1; k <= MaxLines && top - 8 * k >= head; ++k)
        if (page) page->Line(X - 5, top - 8 * k, X + 10, top - 8 * k);
    for (int k = 1; k <= MaxLines && bottom + 8 * k <= head; ++k)
        if (page) page->Line(X - 6, bottom + 8 * k, X + 9, bottom + 8 * k);
}

int16_t ScoreEngine::keepInStaffRoom(int16_t NoteY)
{
    // Only a build lays out systems whose staves must keep apart.
    if (!planInForce_ || writtenKind() == StaffKind::Percussion) return NoteY;
    // The staff's room reaches into the gap to the next staff, short of its
    // middle, so that a head is always nearer its own staff than the next;
    // an octave is seven staff steps (28 pixels).
    const int room = std::max(8, StaffRef3 / 2 - 2);
    const int top = StaffRef2 + 40, bottom = top + 32;
    const int head = NoteY + 5;
    int shift = 0;
    while (head + shift > bottom + room && shift > -28 * 4) shift -= 28;
    while (head + shift < top - room && shift < 28 * 4) shift += 28;
    if (shift == 0) return NoteY;
    int16_t y = NoteY;
    if (!store16(y, double(NoteY) + shift)) return NoteY;
    if (NotationPage* page = sheet()) {
        // The sign: below a note written higher than it sounds, above one
        // written lower; "15" for two octaves.
        const NotationFont font = page->Font;
        page->Font = NotationFont{false, 7, font.name};
        const int octaves = std::abs(shift) / 28;
        const QString sign = octaves >= 2 ? QStringLiteral("15") : QStringLiteral("8");
        const int headY = y + 5 + NoteStaffOffset;
        const int h = NotationPage::textLineHeight(page->Font);
        page->CurrentX = ColumnX - 8;
        page->CurrentY = shift < 0 ? headY + 6 : headY - 6 - h;
        page->Print(sign + (shift < 0 ? QStringLiteral("vb") : QStringLiteral("va")));
        page->Font = font;
    }
    return y;
}

void ScoreEngine::paintWholeHead(int cx, int cy)
{
    NotationPage* page = sheet();
    if (!page) return;
    page->DrawWidth = 1;
    page->Circle(cx, cy, 5, 0.63, true);
    page->Circle(cx, cy, 4, 0.8, true);
    page->Circle(cx + 1, cy, 4, 0.8, true);
    page->Circle(cx - 1, cy, 4, 0.8, true);
}

void ScoreEngine::keepTieStart(int x, int y, bool below)
{
    if (ActiveChannel < 0 || ActiveChannel >= static_cast<int>(tieStart_.size())) return;
    tieStart_[static_cast<size_t>(ActiveChannel)] = TieStart{true, x, y, below, 0, sheet()};
}

void ScoreEngine::tieFromBar(int x, int y, bool below)
{
    if (ActiveChannel < 0 || ActiveChannel >= static_cast<int>(tieStart_.size())) return;
    TieStart& t = tieStart_[static_cast<size_t>(ActiveChannel)];
    if (!t.set) return;
    t.set = false;
    NotationPage* page = sheet();
    if (!page) return;
    if (t.page == page && t.y == y && t.x < x) {
        page->Tie(t.x, x, y, below);
        return;
    }
    // The note goes on in the next system: a tie leaves its last head there
    // and one comes to its first head here.
    if (t.page == page) page->Tie(t.x, t.x + 14, t.y, t.below);
    page->Tie(std::max(0, x - 14), x, y, below);
}

void ScoreEngine::flushHeldNotesBefore()
{
    if (HeldNoteCount <= 0) return;
    NotationPage* page = sheet();
    const size_t mark = page ? page->ops().size() : 0;
    const int32_t column = ColumnX;
    FlushHeldNotes();
    ColumnX = column;
    constexpr int None = INT_MIN / 2;
    const int right = inkRightSince(page, mark, None);
    if (right > None) ColumnX = std::max<int32_t>(ColumnX, right + (noteNeedsSign() ? 14 : 6));
}

void ScoreEngine::DrawTiedNote(int16_t NoteY)
{
    const int M = NotesPerMeasure;
    if (M < 1) return;
    const int here = std::min<int>(NoteStepsLeft, M - MeasureStep);
    if (here <= 0) return;
    const double V = wholeSteps();
    const std::vector<NotePiece> pieces = splitIntoValues(here, V);
    if (pieces.empty()) return;
    // A held group ends before the note, which stands clear of it.
    flushHeldNotesBefore();
    NotationPage* page = sheet();
    if (page) page->DrawWidth = 1;
    // The pieces stand where their steps fall in the note's span, a head
    // and its dot or flag clear of the next one.
    const double MW = MeasureWidth;
    const double stepWidth = port_.settings().proportionalSpacing ? MW / M : MW / 8;
    const int16_t off = NoteStaffOffset;
    const bool up = StemFlag != 0;
    const int headY = NoteY + 5 + off;
    const int tieY = up ? headY + 5 : headY - 5;
    const int32_t x0 = ColumnX;
    double at = 0;
    int32_t x = x0, lastNatural = x0;
    int prevHeadX = 0, prevRoom = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const NotePiece& pc = pieces[i];
        lastNatural = r32(x0 + at * stepWidth);
        x = lastNatural;
        if (i > 0) x = std::max<int32_t>(x, ColumnX + prevRoom);
        ColumnX = x;
        const int headX = up ? x : x + 2;
        switch (pc.value) {
        case 1: paintWholeHead(headX, headY); break;
        case 2: paintNoteGlyph(GlyphId::Note2Up, GlyphId::Note2Dn, NoteY, off); break;
        case 4: paintNoteGlyph(GlyphId::Note4Up, GlyphId::Note4Dn, NoteY, off); break;
        case 8: paintNoteGlyph(GlyphId::Note8Up, GlyphId::Note8Dn, NoteY, off); break;
        default: paintNoteGlyph(GlyphId::Note16Up, GlyphId::Note16Dn, NoteY, off, -2); break;
        }
        // A whole note's wider head takes its sign and ledger lines a little
        // further left, as the whole-note painter does.
        const int32_t signColumn = pc.value == 1 ? headX - 2 : x;
        ColumnX = signColumn;
        if (i == 0) absorb([&] { DrawAccidental(NoteY, off, SharpFlag, FlatFlag); });
        absorb([&] { DrawLedgerLines(signColumn, NoteY, off); });
        ColumnX = x;
        if (pc.dotted) DrawAugmentationDot(x, NoteY);
        if (i == 0) {
            if (placingRemainder_) tieFromBar(headX - 6, tieY, up);
        } else if (page) {
            page->Tie(prevHeadX + 6, headX - 6, tieY, up);
        }
        prevHeadX = headX;
        prevRoom = 18 + (pc.dotted ? 6 : 0) + (up && pc.value >= 8 ? 6 : 0);
        at += pc.steps;
    }
    lastHeadX_ = x;
    MeasureStep = static_cast<int16_t>(MeasureStep + here);
    NoteStepsLeft = static_cast<int16_t>(NoteStepsLeft - here);
    // What follows the note keeps clear of its last piece: the renderers
    // move on by 4 px a step and, unless a proportional note goes on over
    // the bar, by the note's spacing.
    const bool proportional = port_.settings().proportionalSpacing;
    // (A note that fills a further staff's measure meets the bar with no
    // spacing; on the lead staff the walk adds at least the note's spacing,
    // counted from where the note begins.)
    const double spacingAfter = MeasureStep >= M && writingColumn_ ? 0.0
                                : proportional ? (NoteStepsLeft > 0 ? 0.0 : stepWidth * here)
                                               : 0.1 * MW + stepWidth * here;
    ColumnX = std::max<int32_t>(x0 + (x - lastNatural), static_cast<int32_t>(std::ceil(x + 16 - 4.0 * here - spacingAfter)));
    if (NoteStepsLeft > 0) keepTieStart(prevHeadX + 6, tieY, up);
    else if (ActiveChannel >= 0 && ActiveChannel < static_cast<int>(tieStart_.size()))
        tieStart_[static_cast<size_t>(ActiveChannel)].set = false;
}

// ------------------------------------------------------------ rests

void ScoreEngine::DrawRests(int16_t Count, int32_t X, int16_t Y)
{
    if (NotesPerMeasure == 0) return;      // no measure to take a share of
    // A full measure is a whole-measure rest in any meter; other rests are
    // shares of a whole note.
    const double whole = wholeSteps();
    float share = Count == NotesPerMeasure ? 100.0f : static_cast<float>(Count / whole * 100.0);
    if (share > 100.0f && Count > 0 && Count < NotesPerMeasure) {
        // Longer than a whole note and no full measure: whole rests first.
        const int16_t wholeCount = static_cast<int16_t>(std::max(1.0, std::floor(whole)));
        const int32_t keep = ColumnX;
        ColumnX = X;
        for (int16_t left = Count; left > 0; left = static_cast<int16_t>(left - wholeCount)) {
            const int32_t x = ColumnX;
            barRest(r32(x + 0.3 * MeasureWidth), StaffRef2 + ChosenStaffOffset + 51);
            ColumnX = r32(x + 0.4 * MeasureWidth);
            if (left - wholeCount < wholeCount && left - wholeCount > 0) {
                DrawRests(static_cast<int16_t>(left - wholeCount), ColumnX, Y);
                break;
            }
        }
        ColumnX = std::max(ColumnX, keep);
        HeldNoteCount = 0;
        return;
    }
    ReadChosenStaffOffset();
    int x = X < 50 ? 50 : X;
    int base;
    if (ActiveChannel < FirstPercussionChannel) {
        base = StaffRef2 + ChosenStaffOffset;
    } else {
        // A percussion rest starts at its own step's column, clear of the
        // hit before it.
        base = StaffRef2 + Y - 10;
    }
    const double mw = MeasureWidth;
    if (share >= 0 && share <= 6.25f) {
        paintRest(GlyphId::Pause16, x, base + 38);
    } else if (share > 6.25f && share <= 12.5f) {
        paintRest(GlyphId::Pause8, x, base + 39);
    } else if (share > 12.5f && share <= 24) {
        paintRest(GlyphId::Pause8, x, base + 39);
        paintRest(GlyphId::Pause16, x + 10, base + 38);
    } else if (share >= 25 && share <= 49) {
        paintRest(GlyphId::Pause4, x, base + 39);
        if (share >= 37.5f) {
            paintRest(GlyphId::Pause8, x + 10, base + 39);
            if (share >= 43.75f) paintRest(GlyphId::Pause16, x + 20, base + 38);
        } else if (share >= 31.25f) {
            paintRest(GlyphId::Pause16, x + 10, base + 38);
        }
    } else if (share >= 50 && share <= 99) {
        // Half a bar, and what is left over as a quarter, an eighth and a sixteenth.
        double rest = double(share) - 50;
        const bool quarter = rest >= 25;
        if (quarter) rest -= 25;
        const bool eighth = rest >= 12.5;
        if (eighth) rest -= 12.5;
        const bool sixteenth = rest >= 6.25;
        if (eighth) {
            x += 10;
            paintRest(GlyphId::Pause8, x, base + 39);
        }
        if (sixteenth) {
            x += 10;
            paintRest(GlyphId::Pause16, x, base + 38);
        }
        if (quarter) {
            x = r16(x + 0.2 * mw);
            paintRest(GlyphId::Pause4, x, base + 39);
        }
        ColumnX = r32(ColumnX + 0.25 * mw);
        x = r16(x + 0.45 * mw);
        barRest(x, base + 54);
    } else if (share == 100) {
        x = r16(ColumnX + 0.6 * mw);
        barRest(x, base + 51);
    }
    ColumnX = r32(double(ColumnX) + 10);
    HeldNoteCount = 0;
}

// ------------------------------------------------------------ held notes and beams
//
// The eighth and sixteenth painters do not paint their note at once: they keep
// it in the held group (up to four notes; the first three keep their flagged
// glyph in a slot), and when the group is complete DrawBeam paints every note
// as a stemmed head with one flat beam across the stem tips (two for
// sixteenths). A group that cannot be beamed (one note, or no stem end that
// gives the beam a height) is painted note by note with flags by
// FlushHeldNotes.

void ScoreEngine::drawRestsAbsorbed(int16_t Count, int32_t X, int16_t Y)
{
    absorb([&] { DrawRests(Count, X, Y); });
}

void ScoreEngine::flushHeldNotesAbsorbed()
{
    absorb([&] { FlushHeldNotes(); });
}

void ScoreEngine::closeHeldGroup(int16_t NoteY)
{
    if (HeldNoteCount >= 2) absorb([&] { DrawBeam(BeamStemFlag, NoteY); });
}

int ScoreEngine::joinSize() const
{
    const int j = port_.settings().joinSize;
    return (j >= 2 && j <= 4) ? j : 0;
}

void ScoreEngine::HoldBeamNote(int16_t StemUp)
{
    size_t slot = 0;
    while (slot < HoldSlots.size() && HoldSlots[slot]) ++slot;
    if (slot >= HoldSlots.size()) return;
    const double eighth = wholeSteps() * 0.125;
    if (NoteStepsLeft < eighth) HoldSlots[slot] = StemUp == vbTrue ? GlyphId::Note16Up : GlyphId::Note16Dn;
    else if (NoteStepsLeft == eighth) HoldSlots[slot] = StemUp == vbTrue ? GlyphId::Note8Up : GlyphId::Note8Dn;
}

void ScoreEngine::openHeldGroup()
{
    // A new group starts from nothing: no stem end, beam end or position of
    // an earlier group can reach its beam.
    StemEnd1 = StemEnd2 = StemEnd3 = StemEnd4 = 0;
    BeamEnd1 = BeamEnd2 = BeamEnd3 = BeamEnd4 = 0;
    HeldPos1 = HeldPos2 = HeldPos3 = 0;
    HeldX1 = HeldX2 = HeldX3 = HeldX4 = 0;
    BeamState = 0;
}

void ScoreEngine::FlushHeldNotes()
{
    const int join = joinSize();
    const int paintedSlots = join == 0 ? 0 : join - 1;
    const int16_t xs[3] = {HeldX1, HeldX2, HeldX3};
    const int16_t ys[3] = {HeldPos1, HeldPos2, HeldPos3};
    for (int i = 0; i < paintedSlots; ++i)
        if (HoldSlots[static_cast<size_t>(i)] && xs[i] > 0) glyph(*HoldSlots[static_cast<size_t>(i)], xs[i], ys[i]);
    HeldX1 = HeldX2 = HeldX3 = HeldX4 = 0;
    int32_t x = ColumnX;
    if (!store32(x, ColumnX + double(MeasureWidth) * 0.2)) throw StepFailed{};
    ColumnX = x;
    HeldNoteCount = 0;
    BeamState = 0;
    ClearHeldNotes();
}

// ------------------------------------------------------------ the beam

void ScoreEngine::DrawBeam(int16_t GroupStem, int16_t NoteY)
{
    // Fewer than two notes make no beam: the note keeps its flag.
    if (HeldNoteCount < 2 || (GroupStem != vbTrue && GroupStem != 0)) {
        FlushHeldNotes();
        return;
    }
    const int16_t off = NoteStaffOffset;
    const int16_t lastY = GroupStem == vbTrue ? r16(double(NoteY) - 19 + off) : r16(double(NoteY) - 2 + off);
    // The stem ends of the group's notes in order; the fourth (which has no
    // slot) from the closing note.
    int16_t ends[4] = {StemEnd1, StemEnd2, StemEnd3, 0};
    if (HeldNoteCount > 3) ends[3] = lastY;
    const int n = std::min<int>(HeldNoteCount, 4);
    int16_t lo = 0, hi = 0;
    bool any = false;
    for (int i = 0; i < n; ++i)
        if (ends[i] > 0) {
            lo = any ? std::min(lo, ends[i]) : ends[i];
            hi = any ? std::max(hi, ends[i]) : ends[i];
            any = true;
        }
    if (!any) {
        // No stem end gives the beam a height: flags, not a stray beam.
        FlushHeldNotes();
        return;
    }
    for (int i = 0; i < n; ++i)
        if (ends[i] <= 0) ends[i] = GroupStem == vbTrue ? lo : hi;

    // The notes as stemmed heads in the group's direction.
    const GlyphId head = GroupStem == vbTrue ? GlyphId::Note4Up : GlyphId::Note4Dn;
    const int16_t xs[4] = {HeldX1, HeldX2, HeldX3, HeldX4};
    for (int i = 0; i < n; ++i) {
        const int y = i < 3 ? ends[i] : (GroupStem == vbTrue ? lastY : r16(double(NoteY) - 1 + off));
        glyph(head, xs[i], y);
    }
    BeamEnd1 = ends[0];
    BeamEnd2 = ends[1];
    BeamEnd3 = n > 2 ? ends[2] : 0;
    BeamEnd4 = n > 3 ? ends[3] : 0;

    const bool up = GroupStem == vbTrue;
    const int y = up ? lo : hi + 32;
    const int x1 = xs[0] + (up ? 19 : 13);
    const int x2 = xs[n - 1] + (up ? 17 : 11);
    NotationPage* page = sheet();
    // Sixteenths get a second beam. The group's own kind decides, also when
    // the walk closes it after its last note has been placed.
    const bool sixteenths = HoldSlots[0] ? isSixteenth(HoldSlots[0]) : NoteStepsLeft < wholeSteps() * 0.125;
    if (page) {
        page->DrawWidth = sixteenths ? 2 : 3;
        page->Line(x1, y, x2, y);
        page->Line(x1, y - 1, x2, y - 1);
        if (sixteenths) {
            const int d = up ? 3 : -4;
            page->Line(x1, y + d, x2, y + d);
            page->Line(x1, y + d + (up ? 1 : -1), x2, y + d + (up ? 1 : -1));
        }
        page->DrawWidth = 1;
        // Every stem reaches the beam.
        const int stemDx = up ? 18 : 12;
        const int tip = up ? 0 : 30;
        for (int i = 0; i < n; ++i) {
            const int x = i == 0 ? x1 - 1 : i == n - 1 ? x2 + 1 : xs[i] + stemDx;
            page->Line(x, y, x, ends[i] + tip);
        }
    }
    HeldNoteCount = 0;
    BeamState = 0;
    HeldX1 = HeldX2 = HeldX3 = HeldX4 = 0;
    ClearHeldNotes();
}

// ------------------------------------------------------------ the painters

int ScoreEngine::joinHeldGroup(int16_t P, double secondGap, double laterGap, bool countBeams)
{
    int16_t* const xs[4] = {&HeldX1, &HeldX2, &HeldX3, &HeldX4};
    int16_t* const heads[3] = {&HeldPos1, &HeldPos2, &HeldPos3};
    int16_t* const stems[3] = {&StemEnd1, &StemEnd2, &StemEnd3};
    const int n = HeldNoteCount;
    if (n < 0 || n > 3) return 0;
    if (n == 0 && countBeams) {
        BeamState = 0;
        StemEnd2 = StemEnd3 = 0;
    }
    // Each later note a share of the bar right of the one before, and never
    // so close that its head or sign touches the head before it.
    const double minGap = noteNeedsSign() ? 20 : 12;
    // A note the walk has already moved further right stands at its column.
    *xs[n] = n == 0 ? r16(double(ColumnX) - 14)
                    : r16(std::max(*xs[n - 1] + std::max(minGap, double(MeasureWidth) * (n == 1 ? secondGap : laterGap)),
                                   double(ColumnX) - 14));
    HeldNoteCount = static_cast<int16_t>(n + 1);
    if (n > 0) {
        if (countBeams) BeamState = n == 1 ? int16_t(1) : static_cast<int16_t>(BeamState + 1);
        ColumnX = *xs[n] + 14;
    }
    if (n < 3) {
        *heads[n] = P;
        *stems[n] = r16(double(P) + StemShift);
    }
    return n + 1;
}

void ScoreEngine::DrawEighthNote(int32_t& /*StartTime*/, int16_t NoteY)
{
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    const int join = joinSize();
    if (HeldNoteCount > 0 && HoldSlots[0] && !isEighth(HoldSlots[0])) {
        FlushHeldNotes();
        HeldNoteCount = 0;
    }
    if (HeldNoteCount == 0) {
        openHeldGroup();
        BeamStemFlag = StemFlag;
    }
    HoldBeamNote(StemFlag);
    if (HeldNoteCount > 0) StemShift = StemFlag == BeamStemFlag ? 0 : (BeamStemFlag == vbTrue ? -17 : 18);
    const int16_t P = StemFlag == vbTrue ? r16(double(NoteY) - 19 + NoteStaffOffset) : r16(double(NoteY) - 2 + NoteStaffOffset);
    const bool endsMeasure = MeasureStep >= M - NoteStepsLeft;
    bool close = false;
    switch (joinHeldGroup(P, 0.25, 0.2, true)) {
    case 1: break;
    case 2: close = join == 2 || endsMeasure; break;
    case 3: close = join == 3 || endsMeasure; break;
    case 4: close = join != 0 || endsMeasure; break;
    default: close = true; break;
    }
    // The note's own column: its sign and ledger lines stand there, also
    // when the flush at the bar moves the column on.
    const int32_t headColumn = ColumnX;
    if (close && MeasureStep <= M - NoteStepsLeft && NoteStepsLeft == V * 0.125) DrawBeam(BeamStemFlag, NoteY);
    MeasureStep = r16(MeasureStep + V * 0.125);
    DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
    if (NoteStepsLeft >= V * 0.125) {
        NoteStepsLeft = r16(NoteStepsLeft - V * 0.125);
        if (MeasureStep >= M) FlushHeldNotes();
    }
    DrawLedgerLines(headColumn, NoteY, NoteStaffOffset);
}

void ScoreEngine::DrawSixteenthNote(int32_t& StartTime, int16_t NoteY)
{
    const double M = NotesPerMeasure;
    const double V = wholeSteps();
    const int join = joinSize();
    NotationPage* page = sheet();
    if (page) page->DrawWidth = 1;
    if (HeldNoteCount > 0 && HoldSlots[0] && !isSixteenth(HoldSlots[0])) FlushHeldNotes();
    if (HeldNoteCount == 0) {
        openHeldGroup();
        BeamStemFlag = StemFlag;
    }
    HoldBeamNote(StemFlag);
    if (page) page->DrawWidth = 1;
    if (join == 2 && HeldNoteCount > 1) HeldNoteCount = 1;
    else if (join == 3 && HeldNoteCount > 2) HeldNoteCount = 2;
    if (HeldNoteCount > 0) StemShift = StemFlag == BeamStemFlag ? 0 : (BeamStemFlag == vbTrue ? -17 : 18);
    const int16_t P = StemFlag == vbTrue ? r16(double(NoteY) - 19 + NoteStaffOffset) : r16(double(NoteY) - 2 + NoteStaffOffset);
    const int held = joinHeldGroup(P, 0.15, 0.15, false);
    const int32_t headColumn = ColumnX;
    const bool close = held == 1 ? false : held >= 2 && held <= 4 ? join == held : true;
    if (close && MeasureStep <= M - NoteStepsLeft && NoteStepsLeft == V * 0.0625 && HeldNoteCount > 0) {
        if (MeasureStep == 0 || MeasureStep == NotesPerMeasure) {
            int32_t end = PlaceArg;
            DrawNoteSymbol(end, StartTime, NoteY);
        } else {
            DrawBeam(BeamStemFlag, NoteY);
        }
    }
    if (HeldNoteCount > 0 && MeasureStep + V * 0.125 / 2 > M) {
        FlushHeldNotes();
        HeldNoteCount = 0;
        ClearHeldNotes();
    }
    {
        // Sign and ledger lines at the note's own column.
        const int32_t column = ColumnX;
        ColumnX = headColumn;
        try {
            DrawAccidental(NoteY, NoteStaffOffset, SharpFlag, FlatFlag);
        } catch (...) {
            ColumnX = column;
            throw;
        }
        ColumnX = column;
    }
    NoteStepsLeft = r16(NoteStepsLeft - V * 0.0625);
    MeasureStep = r16(MeasureStep + V * 0.0625);
    DrawLedgerLines(headColumn, NoteY, NoteStaffOffset);
    if (page) page->DrawWidth = 1;
    if (HeldNoteCount == 0) {
        ClearHeldNotes();
        HeldPos1 = HeldPos2 = HeldPos3 = 0;
        HeldX1 = HeldX2 = HeldX3 = 0;
        StemShift = 0;
    }
}

} // namespace melvora
