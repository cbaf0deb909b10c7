// The grids as drawn (pixels of their persistent pictures), the strips around
// them, the save area, scrolling, and editing with the mouse.
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/effectsliders.h"
#include "composer/melodygrid.h"
#include "composer/toolbars.h"
#include "framework/framework.h"
#include "framework/tooltip.h"
#include "platform/basic.h"
#include "platform/settings.h"
#include "song/clipbuffer.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/playback.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "composer_fixture.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QCheckBox>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

namespace melvora {
namespace {

class TableauxTest : public test::ComposerFixture {
protected:
    void SetUp() override
    {
        ComposerFixture::SetUp();
        loadAndShow(QSize(1200, 800));
        // The window opens the output on activation; make sure one is open.
        if (!hMidiOut) midiOutOpen(&hMidiOut, 0);
        midi().clear();
    }
    QRgb melody(int x, int y) const { return w->MusicBox->image().pixel(x, y) & 0xFFFFFF; }
    QRgb beat(int x, int y) const { return w->Beatbox->image().pixel(x, y) & 0xFFFFFF; }
    // Scrolls without redrawing through the bars, then redraws.
    void view(int firstStep, int firstRow)
    {
        Composer& f = form1();
        f.FirstStep = firstStep;
        f.LastStep = firstStep + f.StepSpan;
        w->FirstRow = firstRow;
        w->DrawPitchLegend();
        w->DrawNoteArray();
        w->DrawBeatArray();
    }
    // The view at step 0, row 42; left draws, right erases.
    void drawModeRightErases()
    {
        view(0, 42);
        EditMode = 0;
        RightClickMode = 0;
        UseNoteInstrument = 0;
    }
    std::vector<uint32_t> noteOns() const
    {
        std::vector<uint32_t> out;
        for (uint32_t m : const_cast<TableauxTest*>(this)->midi().messages())
            if ((m & 0xF0) == 0x90 && ((m >> 16) & 0xFF) > 0) out.push_back(m);
        return out;
    }
};

TEST_F(TableauxTest, NoteAtKnownStepAndRowIsDrawnInTheActiveColour)
{
    view(0, 42);
    NoteArray.set(0, 3, 50);           // row 50: screen row 8
    NoteArray.set(0, 4, 1050);
    w->DrawNoteArray();
    const int lh = LineHeight, Y = (50 - 42) * lh;
    const QRgb active = w->ChannelColor[0] & 0xFFFFFF;
    // Bar of the note from x(3) + 2 to x(4) + 11 at Y + 4 .. Y + 7.
    EXPECT_EQ(melody(4 * 12 + 8, Y + 5), active);
    EXPECT_EQ(melody(4 * 12 + 11, Y + 6), active);
    // Head outline black at the left of the circle; nothing past the run.
    EXPECT_EQ(melody(3 * 12 + 0, Y + 5), 0x000000u);
    EXPECT_NE(melody(5 * 12 + 6, Y + 5), active);
}

TEST_F(TableauxTest, InactiveAndHiddenChannels)
{
    view(0, 42);
    ChannelInUse[1] = vbTrue;
    NoteArray.set(1, 5, 60);
    NoteArray.set(2, 7, 60);            // channel 2 not in use: nothing
    w->DrawNoteArray();
    const int Y = (60 - 42) * LineHeight;
    EXPECT_EQ(melody(5 * 12 + 9, Y + 5), w->PaleChannelColors[1] & 0xFFFFFF);
    EXPECT_NE(melody(7 * 12 + 9, Y + 5), w->PaleChannelColors[2] & 0xFFFFFF);
    TrackHidden[1] = vbTrue;
    w->DrawNoteArray();
    EXPECT_NE(melody(5 * 12 + 9, Y + 5), w->PaleChannelColors[1] & 0xFFFFFF);
}

TEST_F(TableauxTest, BarLinesFollowTheMeasure)
{
    for (int measure : {16, 12}) {
        NotesPerMeasure = measure;
        view(0, 0);                     // high rows: no staves in view to cover lines
        const QRgb bar = qRgb(68, 204, 255) & 0xFFFFFF;
        const int y = 2;
        EXPECT_EQ(melody(1, y), bar) << measure;
        EXPECT_EQ(melody(measure * 12 + 1, y), bar) << measure;
        EXPECT_NE(melody((measure - 1) * 12 + 1, y), bar) << measure;
        EXPECT_EQ(beat(0, 5), 0x000000u) << measure;
        EXPECT_EQ(beat(measure * 12, 5), 0x000000u) << measure;
    }
}

// The lines under the notes as a painter lays them one over the other:
// guide bands, step lines, clefs, bar lines, beat lines across the staves,
// staff lines.
QImage paintedGridLines(MelodyGrid& grid, const ComposerWindow& w, int firstStep)
{
    QImage img(grid.image().size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const int W = img.width(), H = img.height(), lh = LineHeight;
    const auto col = [&](int x, int y1, int y2, const QColor& c) {
        p.fillRect(QRect(QPoint(x, std::min(y1, y2)), QPoint(x, std::max(y1, y2))), c);
    };
    if (ShowSharpGuides == 1)
        for (int k = 0; k <= w.RowSpan; ++k)
            if (static_cast<size_t>(k) < BlackKeyRows.size() && BlackKeyRows[static_cast<size_t>(k)])
                p.fillRect(QRect(QPoint(0, k * lh + 3), QPoint(W - 1, k * lh + 7)), QColor(248, 241, 231));
    for (int x = 0; x < W; x += 12) col(x, 0, H, QColor(237, 237, 237));
    const auto& S = w.StaffLineY;
    const bool treble = trebleStaffShown(), bass = bassStaffShown();
    const bool staves = !RowNoteNames[static_cast<size_t>(w.FirstRow)].isEmpty();
    if (staves && treble) grid.drawTrebleClef(p, 25, S[0]);
    if (staves && bass) grid.drawBassClef(p, 25, S[6] + 2);
    const int beats = meterBeats();
    const int beatSteps = beats ? static_cast<int>(roundHalfEven(static_cast<double>(NotesPerMeasure) / beats)) : 0;
    for (int x = 1; x < W; x += 12) {
        const int s = firstStep + x / 12;
        const bool bar = NotesPerMeasure == 0 || s % NotesPerMeasure == 0;
        if (bar) col(x, 0, H, QColor(68, 204, 255));
        if (beatSteps != 0 && s % beatSteps != 0) continue;
        if (treble) col(x, S[0], S[4], bar ? QColor(Qt::black) : QColor(201, 204, 216));
        if (bass) col(x, S[5], S[9], bar ? QColor(Qt::black) : QColor(201, 204, 216));
    }
    for (int i = 0; staves && i < 10; ++i)
        if (i < 5 ? treble : bass) p.fillRect(QRect(0, S[static_cast<size_t>(i)], W, 1), Qt::black);
    return img;
}

TEST_F(TableauxTest, GridLinesAreThoseAPainterLaysOneOverTheOther)
{
    struct Case {
        int firstStep, firstRow, measure;
        const char* meter;
        int guides;
        bool treble, bass;
    };
    const Case cases[] = {
        {0, 50, 16, "4", 1, true, true},      // both staves with their clefs
        {5, 42, 12, "3", 1, true, false},     // a page starting mid-measure
        {155, 60, 16, "4", 0, false, true},   // bass clef alone, no guide bands
        {7, 0, 16, "4", 1, true, true},       // high rows: staves out of view
        {3, 50, 0, "0", 1, true, true},       // no measure, no meter: lines on every step
        {31, 55, 16, "5", 1, true, true},     // beats of uneven length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first step " << c.firstStep << ", row " << c.firstRow);
        NotesPerMeasure = c.measure;
        frmsetupValues().setTxtMeter(QString::fromLatin1(c.meter));
        ShowSharpGuides = c.guides;
        SaveSetting(SettingsSection, keys::ShowTrebleStaff, c.treble ? QStringLiteral("1") : QStringLiteral("0"));
        SaveSetting(SettingsSection, keys::ShowBassStaff, c.bass ? QStringLiteral("1") : QStringLiteral("0"));
        if (isFrmsetupLoaded() && frmsetup().ChTreble) {
            frmsetup().ChTreble->setChecked(c.treble);
            frmsetup().ChBass->setChecked(c.bass);
        }
        for (auto& inUse : ChannelInUse) inUse = vbFalse;
        view(c.firstStep, c.firstRow);
        const QImage want = paintedGridLines(*w->MusicBox, *w, c.firstStep);
        const QImage& got = w->MusicBox->image();
        ASSERT_EQ(got.size(), want.size());
        int differing = 0;
        QPoint firstDiff;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF) && differing++ == 0)
                    firstDiff = QPoint(x, y);
        EXPECT_EQ(differing, 0) << "first at " << firstDiff.x() << "," << firstDiff.y();

        // The percussion grid: row lines, then each step's line over them.
        QImage lines(w->Beatbox->image().size(), QImage::Format_RGB32);
        lines.fill(Qt::white);
        QPainter p(&lines);
        p.setPen(QColor(237, 237, 237));
        for (int y = -1; y <= lines.height(); y += 12) p.drawLine(0, y, lines.width(), y);
        const int beats = meterBeats();
        for (int x = 0; x < lines.width(); x += 12) {
            const int s = c.firstStep + x / 12;
            p.setPen(NotesPerMeasure == 0 || s % NotesPerMeasure == 0 ? QColor(Qt::black)
                     : beats == 0 || s % beats == 0                  ? QColor(201, 204, 216)
                                                                      : QColor(237, 237, 237));
            p.drawLine(x, 0, x, lines.height());
        }
        p.end();
        EXPECT_EQ(w->Beatbox->image().convertToFormat(QImage::Format_RGB32), lines);
    }
}

TEST_F(TableauxTest, SelectionBandCoversSelStartToBeforeSelEnd)
{
    form1().DrawModeFlag = 0;
    view(0, 0);
    SelStart = 10;
    SelEnd = 14;
    w->DrawNoteArray();
    EXPECT_EQ(w->SelBandLeft, 120);
    EXPECT_EQ(w->SelBandWidth, 48);
    const QRgb inside = melody(12 * 12 + 6, 30), outside = melody(14 * 12 + 6, 30);
    EXPECT_GT(qBlue(inside), qRed(inside) + 50);
    EXPECT_EQ(qBlue(outside), qRed(outside));
    // Draw mode clears the selection on every redraw.
    form1().DrawModeFlag = 1;
    w->DrawNoteArray();
    EXPECT_EQ(SelStart, -1);
}

TEST_F(TableauxTest, PlayMarkAndSavedColumn)
{
    view(0, 0);
    form1().PlayPosition = 1;
    w->DrawNoteArray();
    const QRgb mark = melody(11, 30);
    EXPECT_GT(qRed(mark), qBlue(mark) + 50);       // red tint at x = 10..12
    form1().PlayPosition = 0;
    w->DrawNoteArray();
    const QImage before = w->MusicBox->image().copy(36, 0, 13, w->MusicBox->height());
    w->GetColumn(3);
    w->drawPlayMarker(3);
    EXPECT_EQ(melody(37, 5), qRgb(255, 192, 192) & 0xFFFFFF);
    w->PutColumn(3);
    EXPECT_EQ(w->MusicBox->image().copy(36, 0, 13, w->MusicBox->height()), before);
    // The row strip save uses 12 pixels a row whatever the row height.
    const QImage strip = w->MusicBox->image().copy(0, 24, w->MusicBox->width(), 15);
    w->GetRow(2);
    w->MusicBox->image().fill(Qt::black);
    w->PutRow(2);
    EXPECT_EQ(w->MusicBox->image().copy(0, 24, w->MusicBox->width(), 15), strip);
}

TEST_F(TableauxTest, PercussionHitRectangleAndClamps)
{
    view(0, 42);
    ChannelInUse[8] = vbTrue;
    NoteArray.set(8, 10, 42);
    for (int s = 11; s <= 13; ++s) NoteArray.set(8, s, 1042);
    w->DrawBeatArray();
    const QRgb pale = w->PaleChannelColors[8] & 0xFFFFFF;
    EXPECT_EQ(beat(122, 2), pale);
    EXPECT_EQ(beat(167, 9), pale);
    EXPECT_NE(beat(121, 5), pale);
    EXPECT_NE(beat(168, 5), pale);
    EXPECT_NE(beat(140, 10), pale);
    // A hit above the first row is kept in the top row, one below in the bottom row.
    NoteArray.set(8, 20, 10);
    NoteArray.set(8, 22, 120);
    w->DrawBeatArray();
    const int H = w->Beatbox->image().height();
    EXPECT_EQ(beat(20 * 12 + 5, 5), pale);
    EXPECT_EQ(beat(22 * 12 + 5, H - 12 + 5), pale);
}

TEST_F(TableauxTest, LegendRowsAndStaffLines)
{
    view(0, 50);
    EXPECT_EQ(w->StaffLineY[0], 5);
    EXPECT_EQ(w->StaffLineY[4], (63 - 50) * LineHeight + 5);
    // Every staff line has its place, in view or not.
    view(0, 90);
    EXPECT_EQ(w->StaffLineY[0], (50 - 90) * LineHeight + 5);
    // Row 91 is key 36 (C), row 90 key 37 (C#).
    EXPECT_TRUE(BlackKeyRows[0]);
    EXPECT_FALSE(BlackKeyRows[1]);
}

TEST_F(TableauxTest, LegendNamesNeverRunIntoEachOther)
{
    // The legend's fonts: 8 pixels below row height 9, else 9.
    struct Case { int lineHeight; bool everyRow; };
    const Case cases[] = {{5, false}, {8, false}, {9, false}, {12, false}, {16, true}, {20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineHeight);
        QFont font(QStringLiteral("Sans"));
        font.setPixelSize(c.lineHeight < 9 ? 8 : 9);
        const int span = 40;
        const std::vector<LegendLabel> names = layoutPitchLegend(40, span, c.lineHeight, 2000, font);
        ASSERT_FALSE(names.empty());
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t j = i + 1; j < names.size(); ++j)
                EXPECT_FALSE(names[i].ink.intersects(names[j].ink))
                    << names[i].text.toStdString() << " / " << names[j].text.toStdString();
        // Staff-line rows (5E is row 63) always keep their name.
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const LegendLabel& l) { return l.row == 63; }));
        if (c.lineHeight > 5) {
            int naturals = 0;
            for (int r = 40; r <= 40 + span; ++r)
                if (!RowNoteNames[size_t(r)].endsWith(QLatin1Char('#')) && !RowNoteNames[size_t(r)].endsWith(QLatin1Char('b')))
                    ++naturals;
            const auto shown = static_cast<int>(names.size());
            if (c.everyRow) EXPECT_EQ(shown, span + 1);   // tall rows: every name
            else EXPECT_GE(shown, naturals / 2);
        }
    }
}

TEST_F(TableauxTest, InformationBarCaption)
{
    w->PrintTopBar();
    EXPECT_EQ(w->TopBarOverlay->text(),
              QStringLiteral("   4 BPM  1/4 Note per Beat    (4 Divisions -   1/16 Note per Division)"));
    frmsetupValues().setTxtMeter(QStringLiteral("3"));
    NotesPerMeasure = 16;
    w->PrintTopBar();
    EXPECT_TRUE(w->TopBarOverlay->text().contains(QStringLiteral("(5.33333333333333 Divisions -   1/16 Note")))
        << w->TopBarOverlay->text().toStdString();
    // The bar sits right above the upper grid.
    EXPECT_EQ(w->Pictop->y() + w->Pictop->height(), w->Beatbox->y());
}

TEST_F(TableauxTest, ScrollValueGivesTheView)
{
    Composer& f = form1();
    w->HScroll1->setValue(f.HalfStepSpan);
    EXPECT_EQ(f.FirstStep, 0);
    w->HScroll1->setValue(f.HalfStepSpan + 40);
    EXPECT_EQ(f.FirstStep, 40);
    EXPECT_EQ(f.LastStep, std::min(40 + f.StepSpan, NumNotes - 10));
    EXPECT_TRUE(f.GridRedrawn);
    w->VScroll1->setValue(w->HalfRowSpan);
    EXPECT_EQ(w->FirstRow, 0);
    IsBusy = true;
    w->VScroll1->setValue(w->HalfRowSpan + 10);
    IsBusy = false;
    EXPECT_EQ(w->FirstRow, 0);
}

// ------------------------------------------------------------ mouse editing

TEST_F(TableauxTest, PressAndReleaseOnOneCellWritesOneStepNote)
{
    view(0, 42);
    EditMode = 0;
    form1().SongChanged = false;
    w->MusicBox_MouseDown(1, 1, 0, 0);
    EXPECT_EQ(noteOns().size(), 1u);     // heard on the press
    w->MusicBox_MouseUp(1, 1, 0, 0);
    EXPECT_EQ(NoteArray(0, 0), 42);
    EXPECT_EQ(NoteArray(0, 1), -1);
    EXPECT_EQ(NoteInstArray(0, 0), form1().ChannelInstrument[0]);
    EXPECT_TRUE(form1().SongChanged);
    EXPECT_EQ(SongLength, 1);
    // Undo takes the note away again.
    form1().OpenforUndo(form1().UndoFileName);
    EXPECT_EQ(NoteArray(0, 0), -1);
}

TEST_F(TableauxTest, DragRightHoldsAndReleaseLeftOrBeyondIsLimited)
{
    view(0, 42);
    EditMode = 0;
    const int y = 3 * LineHeight + 2;   // row 45
    w->MusicBox_MouseDown(1, 1, 24, y);
    w->MusicBox_MouseMove(1, 1, 60, y);
    w->MusicBox_MouseUp(1, 1, 60, y);
    EXPECT_EQ(NoteArray(0, 2), 45);
    EXPECT_EQ(NoteArray(0, 3), 1045);
    EXPECT_EQ(NoteArray(0, 5), 1045);
    EXPECT_EQ(NoteArray(0, 6), -1);
    // Released left of the press: one step.
    w->MusicBox_MouseDown(1, 1, 120, y);
    w->MusicBox_MouseUp(1, 1, 50, y);
    EXPECT_EQ(NoteArray(0, 10), 45);
    EXPECT_EQ(NoteArray(0, 11), -1);
    // Released beyond the view: ends at the last visible column.
    const int span = form1().StepSpan;
    w->MusicBox_MouseDown(1, 1, (span - 1) * 12, y);
    w->MusicBox_MouseUp(1, 1, (span + 30) * 12, y);
    EXPECT_EQ(NoteArray(0, span), 1045);
    EXPECT_EQ(NoteArray(0, span + 1), -1);
}

TEST_F(TableauxTest, DrawingOverAHeldNoteSplitsIt)
{
    view(0, 42);
    EditMode = 0;
    NoteArray.set(0, 0, 60);
    for (int s = 1; s <= 5; ++s) NoteArray.set(0, s, 1060);
    w->MusicBox_MouseDown(1, 1, 0, 0);
    w->MusicBox_MouseUp(1, 1, 24, 0);
    EXPECT_EQ(NoteArray(0, 0), 42);
    EXPECT_EQ(NoteArray(0, 2), 1042);
    EXPECT_EQ(NoteArray(0, 3), 60);
}

TEST_F(TableauxTest, PressesOutsideTheRowsOrTheSongAreIgnored)
{
    view(0, 120);                        // rows 120..: the lower ones are past 127
    EditMode = 0;
    form1().SongChanged = false;
    w->MusicBox_MouseDown(1, 1, 12, 20 * LineHeight);
    w->MusicBox_MouseUp(1, 1, 12, 20 * LineHeight);
    w->MusicBox_MouseDown(1, 1, -30, 4);
    w->MusicBox_MouseUp(1, 1, -30, 4);
    EXPECT_FALSE(form1().SongChanged);
    EXPECT_TRUE(noteOns().empty());
    for (int s = 0; s < 4; ++s) EXPECT_EQ(NoteArray(0, s), -1);
}

TEST_F(TableauxTest, PositionModeSetsThePlayPosition)
{
    view(40, 42);
    EditMode = 1;
    w->MusicBox_MouseDown(1, 1, 3 * 12 + 4, 10);
    EXPECT_EQ(form1().PlayPosition, 43);
}

TEST_F(TableauxTest, RightButtonErasesAndResetsEffects)
{
    view(0, 42);
    EditMode = 0;
    RightClickMode = 0;
    UseNoteInstrument = 0;
    NoteArray.set(0, 4, 50);
    for (int s = 5; s <= 7; ++s) NoteArray.set(0, s, 1050);
    NoteModArray.set(0, 5, 30);          // effect of step 4
    NoteModArray.set(0, 7, 30);          // of step 6 (the pressed cell)
    NoteModArray.set(0, 8, 30);          // of step 7, after it: stays
    PolyArray.set(1, 4, 2);
    SongLength = 8;
    form1().SongChanged = false;
    w->MusicBox_MouseDown(2, 1, 6 * 12 + 3, 3);
    w->MusicBox_MouseUp(2, 1, 6 * 12 + 3, 3);
    for (int s = 4; s <= 7; ++s) EXPECT_EQ(NoteArray(0, s), -1) << s;
    EXPECT_EQ(PolyArray(1, 4), 0);
    EXPECT_EQ(NoteModArray(0, 5), 0);
    EXPECT_EQ(NoteModArray(0, 7), 0);
    EXPECT_EQ(NoteModArray(0, 8), 30);
    EXPECT_TRUE(form1().SongChanged);
    EXPECT_EQ(SongLength, 0);
    form1().OpenforUndo(form1().UndoFileName);
    EXPECT_EQ(NoteArray(0, 4), 50);
}

TEST_F(TableauxTest, RightButtonPaintsInstrumentAndChord)
{
    view(0, 42);
    EditMode = 0;
    RightClickMode = 0;
    UseNoteInstrument = 1;
    NoteInstrument = 40;
    NoteArray.set(0, 2, 55);
    NoteArray.set(0, 3, 1055);
    w->Combo3->setCurrentIndex(-1);      // no chord chosen: single notes
    w->MusicBox_MouseDown(2, 1, 3 * 12 + 2, 2);
    EXPECT_EQ(NoteArray(0, 2), 55);
    EXPECT_EQ(NoteInstArray(0, 2), 40);
    EXPECT_EQ(NoteInstArray(0, 3), 40);
    EXPECT_EQ(PolyArray(1, 2), 0);
    EXPECT_EQ(noteOns().size(), 1u);
    UseNoteInstrument = 0;
}

// A right press in chord mode writes the setup window's chord at the note's
// start and at the pressed step before the note goes; the channel then counts
// as a chord channel.
TEST_F(TableauxTest, RightPressInChordModeLeavesTheSetupChordOnTheErasedNote)
{
    drawModeRightErases();
    RightClickMode = RightClick::PolyNote;
    ActiveChannel = 2;
    form1().HighestChordChannel = 0;
    frmsetup().Combo3->setCurrentIndex(2);   // the list's third chord: code 3
    NoteArray.set(2, 4, 50);
    for (int s = 5; s <= 7; ++s) NoteArray.set(2, s, 1050);
    test::WindowPointer pointer;
    pointer.click(w->MusicBox, QPoint(6 * 12 + 3, 3), Qt::RightButton);
    for (int s = 4; s <= 7; ++s) EXPECT_EQ(NoteArray(2, s), -1) << s;
    const int chords[] = {3, 0, 3, 0};
    for (int s = 4; s <= 7; ++s) EXPECT_EQ(PolyArray(3, s), chords[s - 4]) << s;
    EXPECT_EQ(form1().HighestChordChannel, 2);
    RightClickMode = RightClick::Erase;
}

// In select mode a left drag marks the steps from the pressed column to the
// released one and puts the play position at its start; a release left of
// the press ends at the pressed column.
TEST_F(TableauxTest, ASelectDragMarksTheStepsFromPressToRelease)
{
    view(10, 42);
    form1().DrawModeFlag = DrawToggle::Select;   // as the toolbar's select switch leaves it
    form1().FunctionBut_Click(EditTool::Select);
    test::WindowPointer pointer;
    pointer.drag(w->MusicBox, QPoint(3 * 12 + 2, 5), w->MusicBox, QPoint(7 * 12 + 2, 5));
    EXPECT_EQ(SelStart, 13);
    EXPECT_EQ(SelEnd, 17);
    EXPECT_EQ(form1().SelEndCopy, 17);
    EXPECT_EQ(form1().PlayPosition, 13);
    EXPECT_EQ(form1().SelStartView, 10);
    pointer.drag(w->MusicBox, QPoint(9 * 12 + 2, 5), w->MusicBox, QPoint(5 * 12 + 2, 5));
    EXPECT_EQ(SelStart, 19);
    EXPECT_EQ(SelEnd, 19);
    EXPECT_EQ(form1().PlayPosition, 19);
    form1().DrawModeFlag = DrawToggle::Draw;
    form1().FunctionBut_Click(EditTool::Draw);
}

TEST_F(TableauxTest, PercussionPressAtTwelveTwelve)
{
    view(0, 42);
    EditMode = 0;
    ActiveChannel = 8;
    Instrument2 = 130;
    form1().SongChanged = false;
    w->Beatbox_MouseDown(1, 1, 12, 12);
    ASSERT_EQ(noteOns().size(), 1u);
    EXPECT_EQ(noteOns()[0] & 0x0F, 9u); // percussion MIDI channel
    w->Beatbox_MouseUp(1, 1, 12, 12);
    EXPECT_EQ(NoteArray(8, 1), 43);
    EXPECT_EQ(NoteInstArray(8, 1), 130);
    EXPECT_EQ(w->ChannelInstSlots[1][1], 2);
    EXPECT_TRUE(form1().SongChanged);
    EXPECT_EQ(SongLength, 2);
    EXPECT_EQ(form1().HighestChannel, 8);
    // A right press on the hit erases it (and its slot entry); undo brings it back.
    w->Beatbox_MouseDown(2, 1, 14, 12);
    w->Beatbox_MouseUp(2, 1, 14, 12);
    EXPECT_EQ(NoteArray(8, 1), -1);
    EXPECT_EQ(w->ChannelInstSlots[1][1], 0);
    EXPECT_EQ(SongLength, 0);
    form1().OpenforUndo(form1().UndoFileName);
    EXPECT_EQ(NoteArray(8, 1), 43);
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

TEST_F(TableauxTest, ScrollThumbsSetTheBars)
{
    Composer& f = form1();
    SongLength = 200;
    // Dragged with the left button from inside the strip to left of its start.
    test::WindowPointer p;
    p.moveTo(w->Label10, QPoint(10, 5));
    p.press();
    p.glideTo(w->Label10, QPoint(-50, 5), 4);
    EXPECT_EQ(w->HScroll1->value(), f.HalfStepSpan);
    EXPECT_EQ(f.FirstStep, 0);
    const int x = w->P51->width() / 8;
    p.glideTo(w->Label10, QPoint(x, 5), 4);
    p.release();
    const long expected = static_cast<long>(static_cast<double>(x) / w->P51->width() * (SongLength + 4.0 * f.StepSpan))
                          + f.HalfStepSpan;
    ASSERT_LE(expected, w->HScroll1->maximum());
    EXPECT_EQ(w->HScroll1->value(), expected)
        << x << " " << w->P51->width() << " " << w->MusicBox->width() << " " << f.StepSpan << " " << w->HScroll1->maximum();
    // A right drag moves nothing.
    const int before = w->HScroll1->value();
    p.press(Qt::RightButton);
    p.glideTo(w->Label10, QPoint(0, 5), 4);
    p.release(Qt::RightButton);
    EXPECT_EQ(w->HScroll1->value(), before);
    // The vertical thumb: top and bottom of its track give the bar's ends.
    p.moveTo(w->Label13, QPoint(0, 0));
    p.press();
    EXPECT_EQ(w->P16->y(), w->Shape3->y());
    p.glideTo(w->Label13, QPoint(0, w->Label13->height() + 400), 4);
    p.release();
    EXPECT_LE(w->P16->y() + w->P16->height(), w->Shape3->y() + w->Shape3->height());
    EXPECT_GT(w->VScroll1->value(), (w->VScroll1->minimum() + w->VScroll1->maximum()) / 2);
}

} // namespace
} // namespace melvora

namespace melvora {
namespace {

// Steps past 32,767: the view, the drawing, a press and the play position all
// follow the song however long its arrays are.
TEST_F(TableauxTest, ViewPastStep32767ScrollsDrawsAndEdits)
{
    Composer& f = form1();
    sizeSongArrays(40000);
    NoteArray.set(0, 39000, 60);
    NoteArray.set(0, 39001, 1060);
    f.FindEndOfSong();
    ASSERT_EQ(SongLength, 39002);
    w->Form_Resize();
    ASSERT_GT(w->HScroll1->maximum(), 38990 + f.HalfStepSpan);
    w->HScroll1->setValue(38990 + f.HalfStepSpan);
    EXPECT_EQ(f.FirstStep, 38990);
    EXPECT_EQ(f.LastStep, std::min(38990 + f.StepSpan, NumNotes - 10));
    ASSERT_LE(60 - w->FirstRow, w->RowSpan);
    // The note at column 10: its bar from x = 122 to the end of column 11.
    const int Y = (60 - w->FirstRow) * LineHeight;
    const QRgb active = w->ChannelColor[0] & 0xFFFFFF;
    EXPECT_EQ(melody(11 * 12 + 8, Y + 5), active);
    EXPECT_NE(melody(12 * 12 + 8, Y + 5), active);
    // A press and release at column 20 writes step 39010.
    EditMode = 0;
    w->MusicBox_MouseDown(1, 1, 20 * 12 + 3, 3);
    w->MusicBox_MouseUp(1, 1, 20 * 12 + 3, 3);
    EXPECT_EQ(NoteArray(0, 39010), w->FirstRow);
    EXPECT_EQ(SongLength, 39011);
    // The position mode places the play position there, and the mark is drawn.
    EditMode = 1;
    w->MusicBox_MouseDown(1, 1, 3 * 12 + 3, 3);
    EXPECT_EQ(f.PlayPosition, 38993);
    const QRgb mark = melody(3 * 12 - 1, 2);
    EXPECT_GT(qRed(mark), qBlue(mark) + 50);
    // The view follows the bar back and forth.
    w->HScroll1->setValue(f.HalfStepSpan + 100);
    EXPECT_EQ(f.FirstStep, 100);
    w->HScroll1->setValue(38000 + f.HalfStepSpan);
    EXPECT_EQ(f.FirstStep, 38000);
    EditMode = 0;
}

// The moving play mark repaints the columns it touches, never the whole grid.
TEST_F(TableauxTest, PlayMarkRepaintsOnlyItsColumn)
{
    struct PaintLog : QObject {
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region().boundingRect());
            return false;
        }
        std::vector<QRect> regions;
    } log;
    view(0, 42);
    QApplication::processEvents();
    w->MusicBox->installEventFilter(&log);
    const int H = w->MusicBox->height();
    w->GetColumn(3);
    w->drawPlayMarker(3);
    QApplication::processEvents();
    w->PutColumn(3);
    w->GetColumn(4);
    w->drawPlayMarker(4);
    QApplication::processEvents();
    w->MusicBox->removeEventFilter(&log);
    ASSERT_EQ(log.regions.size(), 2u);
    EXPECT_EQ(log.regions[0], QRect(36, 0, 13, H));
    EXPECT_EQ(log.regions[1], QRect(36, 0, 25, H));
}

// On a screen the moving marker is a strip in a window of its own over the
// grid: played by a click on Play, each step moves the strip to the step's
// column and leaves the grid's picture and its paints alone; the strip takes
// no input, and it is gone once the song has ended.
TEST_F(TableauxTest, PlayMarkerStripMovesOverTheGridAndRepaintsNothingOfIt)
{
    struct PaintCount : QObject {
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
        int paints = 0;
    } count;
    w->MusicBox->setMarkerStripShown(true);
    view(0, 0);
    for (int s = 0; s <= 16; s += 4) NoteArray.set(0, s, 60);
    ASSERT_GT(form1().StepSpan, 14);
    w->DrawNoteArray();
    QApplication::processEvents();
    const QImage start = w->MusicBox->image().copy();
    const double step = stepSeconds(Tempo);
    struct Seen {
        int column;
        bool shown;
        QRect rect, geometry;
        QColor colour;
        bool pictureAsAtStart;
        int paints;
    };
    std::vector<Seen> seen;
    const MarkerStrip* strip = nullptr;
    // The run's waits handle the window system's events, as on the program's clock.
    vclock().setProcessQtEvents(true);
    const struct Restore {
        VirtualClock& clock;
        ~Restore() { clock.setProcessQtEvents(false); }
    } restore{vclock()};
    w->MusicBox->installEventFilter(&count);
    for (double k : {1.5, 2.5, 5.5, 9.5, 12.5}) {
        vclock().at(vclock().now() + k * step, [&] {
            strip = w->MusicBox->markerStrip();
            const QWindow* window = strip ? strip->window() : nullptr;
            seen.push_back({form1().MarkerColumn, strip && strip->isShown(), strip ? strip->rect() : QRect(),
                            window ? window->geometry() : QRect(), strip ? strip->colour() : QColor(),
                            w->MusicBox->image() == start, count.paints});
        });
    }
    test::WindowPointer p;
    p.click(w->toolbars->Lb1[7]);
    w->MusicBox->removeEventFilter(&count);
    ASSERT_EQ(seen.size(), 5u);
    const int H = w->MusicBox->image().height();
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.column);
        EXPECT_TRUE(s.shown);
        EXPECT_EQ(s.rect, QRect(s.column * 12, 0, 4, H));
        EXPECT_EQ(s.geometry, QRect(w->MusicBox->mapTo(w, s.rect.topLeft()), s.rect.size()));
        EXPECT_EQ(s.colour, QColor(255, 192, 192));
        EXPECT_TRUE(s.pictureAsAtStart);
        EXPECT_EQ(s.paints, seen.front().paints);
    }
    EXPECT_GT(seen.back().column, seen.front().column + 8);
    ASSERT_TRUE(strip && strip->window());
    EXPECT_TRUE(strip->window()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(IsPlaying);
    QApplication::processEvents();
    EXPECT_FALSE(strip->isShown());
    w->MusicBox->setMarkerStripShown(false);
}

// Pause, then Play from the paused step, with clicks on the toolbar: at rest
// the grid marks the step Play resumes from; once the run goes on, only the
// moving marker shows the position, and nothing stays behind at that step.
TEST_F(TableauxTest, PauseThenPlayLeavesNoMarkBehindAtThePausedStep)
{
    view(0, 0);
    for (int s = 0; s <= 40; s += 4) NoteArray.set(0, s, 60);
    const double step = stepSeconds(Tempo);
    // The red tint of the resting mark, in the last pixel column before the
    // step's column (the moving marker starts on the column itself).
    const auto markedAt = [&](int col) {
        const QRgb c = melody(col * 12 - 1, 30);
        return qRed(c) > qBlue(c) + 50;
    };
    test::WindowPointer p;
    QWidget* play = w->toolbars->Lb1[7];
    QWidget* pause = w->toolbars->Lb1[8];
    vclock().at(vclock().now() + 10.5 * step, [&] { p.click(pause); });
    p.click(play);
    ASSERT_TRUE(IsPaused);
    const int paused = form1().PlayPosition;
    ASSERT_GT(paused, 5);
    EXPECT_TRUE(markedAt(paused));
    struct Seen { int marker; bool pausedMarked; };
    std::vector<Seen> seen;
    for (double k : {1.5, 2.5, 6.5})
        vclock().at(vclock().now() + k * step, [&] { seen.push_back({form1().MarkerColumn, markedAt(paused)}); });
    p.click(play);
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.marker);
        EXPECT_GE(s.marker, paused);
        EXPECT_FALSE(s.pausedMarked);
    }
    EXPECT_GT(seen.back().marker, seen.front().marker);
    EXPECT_FALSE(IsPlaying);
}

// ------------------------------------------------ mends of the grid editing

// Drawing notes and hits, erasing them, and dragging across many columns
// never touch what the user copied.
TEST_F(TableauxTest, DrawingAndErasingLeaveTheClipBufferAlone)
{
    Composer& f = form1();
    drawModeRightErases();
    const StepArrays clip = StepArrays::clip();
    for (int v = 0; v < StepArrays::Values; ++v) {
        SongArray& a = clip.array(v);
        for (int c = 0; c < a.channels(); ++c)
            for (int s = 0; s <= std::min(a.lastStep(), 40); ++s) a.set(c, s, 7 + v + c + s);
    }
    f.ClipSpan = 6;
    f.ClipChannel = 3;
    std::vector<SongArray> before;
    for (int v = 0; v < StepArrays::Values; ++v) before.push_back(clip.array(v));

    const int y = 2 * LineHeight + 2;
    w->MusicBox_MouseDown(1, 1, 2 * 12 + 3, y);
    for (int x = 3; x <= 12; ++x) w->MusicBox_MouseMove(1, 1, x * 12 + 3, y);
    w->MusicBox_MouseUp(1, 1, 12 * 12 + 3, y);
    ASSERT_EQ(NoteArray(0, 2), 44);
    ASSERT_EQ(NoteArray(0, 12), 1044);
    w->MusicBox_MouseDown(2, 1, 5 * 12 + 3, y);
    w->MusicBox_MouseMove(2, 1, 6 * 12 + 3, y);
    w->MusicBox_MouseUp(2, 1, 6 * 12 + 3, y);
    ASSERT_EQ(NoteArray(0, 2), -1);
    ActiveChannel = 8;
    Instrument2 = 130;
    w->Beatbox_MouseDown(1, 1, 12, 12);
    for (int x = 2; x <= 6; ++x) w->Beatbox_MouseMove(1, 1, x * 12 + 3, 12);
    w->Beatbox_MouseUp(1, 1, 6 * 12 + 3, 12);
    ASSERT_EQ(NoteArray(8, 6), 1043);

    for (int v = 0; v < StepArrays::Values; ++v) EXPECT_TRUE(clip.array(v) == before[static_cast<size_t>(v)]) << v;
    EXPECT_EQ(f.ClipSpan, 6);
    EXPECT_EQ(f.ClipChannel, 3);
}

// Sounding the pressed note lets waiting input run: a quick click's release
// that arrives then writes the note at the pressed cell (not from where the
// previous gesture began), and Undo still takes it away.
TEST_F(TableauxTest, ReleaseArrivingWhileThePressSoundsWritesThePressedCell)
{
    struct Case { bool percussion; int column; int y; int row; };
    const Case cases[] = {{false, 5, 2 * 8 + 3, 44}, {true, 4, 12 + 3, 43}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percussion ? "percussion" : "melody");
        drawModeRightErases();
        LineHeight = 8;
        const int ch = c.percussion ? 8 : 0;
        if (c.percussion) Instrument2 = 130;
        // The previous gesture began further right.
        form1().DownColumn = 20;
        const double x = c.column * 12 + 3;
        vclock().at(vclock().now(), [&] {
            if (c.percussion) w->Beatbox_MouseUp(1, 1, x, c.y);
            else w->MusicBox_MouseUp(1, 1, x, c.y);
        });
        if (c.percussion) w->Beatbox_MouseDown(1, 1, x, c.y);
        else w->MusicBox_MouseDown(1, 1, x, c.y);
        EXPECT_EQ(NoteArray(ch, c.column), c.row);
        EXPECT_EQ(NoteArray(ch, c.column + 1), -1);
        EXPECT_EQ(NoteArray(ch, 20), -1);
        EXPECT_FALSE(w->TableauButtonDown);
        form1().OpenforUndo(form1().UndoFileName);
        EXPECT_EQ(NoteArray(ch, c.column), -1);
    }
}

// A right press walks back to the note's start and on to its end in one go:
// input that is waiting (the next move of a right drag) runs only after the
// press, so it cannot move the walk's column under it.
TEST_F(TableauxTest, RightButtonWalkLetsNoInputInAndEndsOnTheNote)
{
    Composer& f = form1();
    drawModeRightErases();
    NoteArray.set(0, 2, 50);
    for (int s = 3; s <= 9; ++s) NoteArray.set(0, s, 1050);
    for (int s = 2; s <= 10; ++s) NoteModArray.set(0, s + 1, 40);
    NoteArray.set(0, 12, 55);
    for (int s = 13; s <= 14; ++s) NoteArray.set(0, s, 1055);
    bool ran = false;
    vclock().at(vclock().now(), [&] {
        ran = true;
        w->MusicBox_MouseMove(2, 1, 13 * 12 + 3, 3);
    });
    w->MusicBox_MouseDown(2, 1, 9 * 12 + 3, 3);
    EXPECT_FALSE(ran);
    for (int s = 2; s <= 9; ++s) EXPECT_EQ(NoteArray(0, s), -1) << s;
    EXPECT_EQ(NoteArray(0, 12), 55);
    // Effects reset from the start to the pressed cell; the step after stays.
    for (int s = 2; s <= 9; ++s) EXPECT_EQ(NoteModArray(0, s + 1), 0) << s;
    EXPECT_EQ(NoteModArray(0, 11), 40);
    EXPECT_EQ(f.MouseColumn, 2);
    // The waiting move runs now and erases the second note as a drag would.
    DoEvents();
    EXPECT_TRUE(ran);
    for (int s = 12; s <= 14; ++s) EXPECT_EQ(NoteArray(0, s), -1) << s;
    EXPECT_EQ(f.MouseColumn, 12);
    w->MusicBox_MouseUp(2, 1, 13 * 12 + 3, 3);
    EXPECT_EQ(SongLength, 0);
}

// The hover tip names the note of the active channel under the mouse, held
// cells included, whatever was pressed before; percussion hits likewise.
TEST_F(TableauxTest, HoverTipNamesTheNoteUnderTheMouse)
{
    view(0, 42);
    EditMode = 0;
    NoteArray.set(0, 3, 67);
    NoteArray.set(0, 4, 1067);
    NoteInstArray.set(0, 3, 0);
    NoteInstArray.set(0, 4, 0);
    NoteArray.set(0, 6, 50);
    NoteInstArray.set(0, 6, 40);
    const QString title = QStringLiteral("Note-Instrument");
    struct Case { int column; int row; int instrument; };
    const Case cases[] = {{3, 67, 0}, {4, 67, 0}, {6, 50, 40}, {4, 67, 0}};
    for (int mouseRow : {0, 5}) {
        w->MouseRow = static_cast<int16_t>(mouseRow);    // before any press / after one below the top row
        for (const Case& c : cases) {
            w->MusicBox_MouseMove(0, 0, c.column * 12 + 5, 100);
            const QString want = RowNoteNames[static_cast<size_t>(c.row)] + QStringLiteral(" - ")
                                 + FrmInst().programName(c.instrument);
            EXPECT_EQ(TipText, want) << mouseRow << " " << c.column;
            EXPECT_EQ(TipTitle, title);
            EXPECT_EQ(w->MusicBox->toolTip(), want) << mouseRow << " " << c.column;
        }
    }
    // An empty cell names nothing and leaves the tooltip as it was.
    w->MusicBox_MouseMove(0, 0, 8 * 12 + 5, 100);
    EXPECT_TRUE(TipText.isEmpty());
    EXPECT_EQ(w->MusicBox->toolTip(), RowNoteNames[67] + QStringLiteral(" - ") + FrmInst().programName(0));

    ActiveChannel = 8;
    NoteArray.set(8, 2, 43);
    NoteArray.set(8, 3, 1043);
    NoteInstArray.set(8, 2, 130);
    NoteInstArray.set(8, 3, 130);
    w->Beatbox_MouseMove(0, 0, 3 * 12 + 5, 5);
    EXPECT_EQ(w->Beatbox->toolTip(), RowNoteNames[43] + QStringLiteral(" - ") + FrmInst().percussionName(130));
    w->Beatbox_MouseMove(0, 0, 5 * 12 + 5, 5);
    EXPECT_TRUE(w->Beatbox->toolTip().isEmpty());
}

// Listening sounds the note with the velocity and controllers of the pressed
// step, not those of the step that playback sounded last; nothing is written.
TEST_F(TableauxTest, ListenUsesThePressedStepsVelocityAndControllers)
{
    Composer& f = form1();
    view(0, 42);
    EditMode = 0;
    UseNoteInstrument = 0;
    ASSERT_NE(w->Effects, nullptr);
    w->Effects->Check4->setChecked(true);
    struct Case { int step; int16_t vol, mod, pan, reverb, chorus; };
    const Case cases[] = {{5, 55, 20, 30, 40, 50}, {9, 90, 1, 100, 0, 127}};
    NoteArray.set(0, 5, 60);                 // key 67
    NoteArray.set(0, 9, 58);
    NoteArray.set(0, 10, 1058);              // key 69, held
    for (const Case& c : cases) {
        NoteVolArray.set(0, c.step + 1, c.vol);
        NoteModArray.set(0, c.step + 1, c.mod);
        NotePanArray.set(0, c.step + 1, c.pan);
        NoteReverbArray.set(0, c.step + 1, c.reverb);
        NoteChorusArray.set(0, c.step + 1, c.chorus);
    }
    // The step playback sounded last has other values.
    f.PlayStep = 0;
    NoteVolArray.set(0, 1, 100);
    NoteModArray.set(0, 1, 99);
    f.SongChanged = false;
    for (const Case& c : cases) {
        midi().clear();
        const int key = 127 - NoteArray(0, c.step) % 1000;
        w->MusicBox_MouseDown(1, 1, c.step * 12 + 3, 200);
        const std::vector<uint32_t> want = {
            packShortMsg(0xB0, 1, c.mod),      packShortMsg(0xB0, 10, c.pan),
            packShortMsg(0xB0, 91, c.reverb),  packShortMsg(0xB0, 93, c.chorus),
            packShortMsg(0x90, key, c.vol),
        };
        EXPECT_EQ(midi().messages(), want) << c.step;
        EXPECT_EQ(f.PlayStep, 0);
        w->MusicBox_MouseUp(1, 1, c.step * 12 + 3, 200);
    }
    // A press on the held cell of the second note sounds its pitch with that
    // cell's values.
    midi().clear();
    w->MusicBox_MouseDown(1, 1, 10 * 12 + 3, 0);
    const std::vector<uint32_t> on = noteOns();
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ((on[0] >> 8) & 0xFF, 69u);
    w->MusicBox_MouseUp(1, 1, 10 * 12 + 3, 0);
    EXPECT_FALSE(f.SongChanged);
    EXPECT_EQ(NoteArray(0, 5), 60);
    EXPECT_EQ(NoteArray(0, 6), -1);
    w->Effects->Check4->setChecked(false);
}

} // namespace
} // namespace melvora
