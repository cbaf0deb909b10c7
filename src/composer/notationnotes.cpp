// Melody notes in notation style: the note picture, the open whole-note head
// and the augmentation dot painted on the melody grid (placed by
// chooseNoteGlyph, noteglyphs.h); and the lock of the setup window's measure
// controls while the song holds notes.
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/melodygrid.h"
#include "composer/noteglyphs.h"
#include "platform/basic.h"
#include "platform/settings.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"

#include <QPainter>

#include <algorithm>
#include <utility>

namespace melvora {

void ComposerWindow::DrawRealNote(QPainter& p, int X, int Y, const QColor&)
{
    ShowAccidentals = textToBool(GetSetting(SettingsSection, keys::Accidentals, QStringLiteral("True")), true);
    NoteGlyphInput in;
    in.X = X;
    in.Y = Y;
    in.notesPerMeasure = NotesPerMeasure;
    in.span = NoteSpan;
    in.noteName = NoteName;
    in.showAccidentals = ShowAccidentals;
    in.trebleMiddleY = StaffLineY[2];
    in.bassTopY = StaffLineY[5];
    in.bassMiddleY = StaffLineY[7];
    in.bassShown = bassStaffShown();
    const NoteGlyphPlan g = chooseNoteGlyph(in);
    const auto offset = toInt16(g.offset);
    if (!offset) return;   // a note too long to place: skipped
    NoteGlyphOffset = *offset;
    p.save();
    if (g.icon != NoteIcon::None) p.drawImage(g.iconAt, noteIconImage(g.icon));
    if (g.dot) DrawRealNoteDots(p, g.dotAt.x(), g.dotAt.y());
    if (g.head) DrawRealNoteHead(p, g.headAt.x(), g.headAt.y());
    if (g.sign != NoteIcon::None) p.drawImage(g.signAt, noteIconImage(g.sign));
    p.restore();
}

void ComposerWindow::DrawRealNoteHead(QPainter& p, int X, int Y)
{
    // Four outlines on one centre make a thick open oval.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(X, Y + 5), 7, 7 * 0.63);
    p.drawEllipse(QPointF(X, Y + 5), 6, 6 * 0.8);
    p.drawEllipse(QPointF(X + 1, Y + 5), 6, 6 * 0.8);
    p.drawEllipse(QPointF(X - 1, Y + 5), 6, 6 * 0.8);
    p.restore();
}

void ComposerWindow::DrawRealNoteDots(QPainter& p, int X, double Y)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(X + 15, Y + 3), 1, 1);
    p.drawEllipse(QPointF(X + 15, Y + 2), 1, 1);
    p.restore();
}

void ComposerWindow::Isnotes()
{
    if (!SetupOpen || !isFrmsetupLoaded()) return;
    // The measure can change only while the song is empty: every step of the
    // song counts, not only the steps in view.
    bool notes = false;
    for (int c = 0; c < SongChannels && !notes; ++c) {
        const int16_t* row = std::as_const(NoteArray).row(c);
        if (!row) continue;
        const long last = std::min<long>(NumNotes, NoteArray.lastStep());
        for (long s = 0; s <= last; ++s)
            if (row[s] >= 0) {
                notes = true;
                break;
            }
    }
    FrmSetupWindow& setup = frmsetup();
    for (QWidget* control : {static_cast<QWidget*>(setup.VScroll1), static_cast<QWidget*>(setup.VScroll2),
                             static_cast<QWidget*>(setup.LblBeats)})
        if (control) control->setEnabled(!notes);
}

} // namespace melvora
