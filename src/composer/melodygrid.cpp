#include "composer/melodygrid.h"

#include "composer/composerlayout.h"
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "platform/basic.h"
#include "platform/settings.h"
#include "song/composer.h"
#include "song/setupvalues.h"
#include "song/songstate.h"
#include "songui/setupwindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace melvora {

namespace {

const QColor GuideBand(248, 241, 231);
const QColor StepLine(237, 237, 237);
const QColor BarLine(68, 204, 255);
const QColor BeatLine(201, 204, 216);
const QColor ClefColour(237, 234, 233);

constexpr double Pi = 3.141593;

// A box from (x1, y1) to (x2, y2), both corners included.
QRect box(int x1, int y1, int x2, int y2)
{
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

// An arc around (cx, cy), counter-clockwise from start to end (radians);
// aspect above 1 makes r the vertical radius, otherwise the horizontal one.
void arc(QPainter& p, double cx, double cy, double r, double start, double end, double aspect, bool radiusLine = false)
{
    double rx = r, ry = r;
    if (aspect > 1) rx = r / aspect;
    else ry = r * aspect;
    const QRectF rect(cx - rx, cy - ry, 2 * rx, 2 * ry);
    double span = end - start;
    if (span <= 0) span += 2 * Pi;
    const int a16 = static_cast<int>(std::lround(start * 180.0 / Pi * 16));
    const int s16 = static_cast<int>(std::lround(span * 180.0 / Pi * 16));
    p.drawArc(rect, a16, s16);
    if (radiusLine)
        p.drawLine(QPointF(cx, cy), QPointF(cx + rx * std::cos(start), cy - ry * std::sin(start)));
}

int roundInt(double v) { return static_cast<int>(roundHalfEven(v)); }

} // namespace

int meterBeats()
{
    return static_cast<int>(roundHalfEven(Val(frmsetupValues().TxtMeter())));
}

bool trebleStaffShown()
{
    if (isFrmsetupLoaded() && frmsetup().ChTreble) return frmsetup().ChTreble->isChecked();
    return GetSetting(SettingsSection, keys::ShowTrebleStaff, QStringLiteral("1")) != QLatin1String("0");
}

bool bassStaffShown()
{
    if (isFrmsetupLoaded() && frmsetup().ChBass) return frmsetup().ChBass->isChecked();
    return GetSetting(SettingsSection, keys::ShowBassStaff, QStringLiteral("1")) != QLatin1String("0");
}

MelodyGrid::MelodyGrid(ComposerWindow& window, QWidget* parent) : PictureBox(parent), w_(window)
{
    setObjectName(QStringLiteral("MusicBox"));
    BackColor = QColor(255, 255, 255);
    const QString platform = QGuiApplication::platformName();
    setMarkerStripShown(platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"));
}

void MelodyGrid::setMarkerStripShown(bool strip)
{
    if (strip == strip_.has_value()) return;
    if (strip) strip_.emplace(*this);
    else strip_.reset();
}

void MelodyGrid::drawTrebleClef(QPainter& p, double X, double Y)
{
    // The row height comes back from the setting; a value that is no number
    // leaves it and draws no clef.
    const ParsedNumber n = parseNumber(GetSetting(SettingsSection, keys::LineHeight, QStringLiteral("8")));
    if (!n.hasNumber) return;
    const auto v = toInt16(roundHalfEven(n.value));
    if (!v || *v < composersize::MinRowHeight || *v > composersize::MaxRowHeight) return;
    LineHeight = *v;
    const double U = 3.0 * LineHeight;
    p.setPen(QPen(ClefColour, 3));
    p.setBrush(Qt::NoBrush);
    arc(p, X, Y - U, U, 3 * Pi / 2, Pi / 2, 1.5);
    arc(p, X, Y - U, U, 3 * Pi / 2, Pi / 2, 1.6);
    p.drawLine(QPointF(X, Y - 2 * U), QPointF(X, Y + 5.5 * U));
    arc(p, X, Y + 2 * U + 1, 1.75 * U, Pi / 2, 3 * Pi / 2, 1.4);
    arc(p, X, Y + 3 * U + 1, 1.25 * U, 3 * Pi / 2, Pi / 2, 1.25);
    arc(p, X, Y + 2.5 * U + 1, U / 1.5, Pi / 2, 3 * Pi / 2, 1);
    arc(p, X, Y + 2.5 * U + 2, U / 2, 3 * Pi / 2, Pi / 2, 1, true);
    arc(p, X, Y + 5 * U, U / 2, Pi / 2, 3 * Pi / 2, 1);
    p.setPen(QPen(ClefColour, 1));
}

void MelodyGrid::drawBassClef(QPainter& p, double X, double Y)
{
    const double V = roundHalfEven(LineHeight * 2.4);
    p.setPen(QPen(ClefColour, 3));
    p.setBrush(Qt::NoBrush);
    arc(p, X - 10, Y + V / 3, 2 * V, 3 * Pi / 2, Pi / 2, 1.25);
    arc(p, X - 10, Y + V / 3 - V, V, Pi / 2, 3 * Pi / 2, 1.25);
    p.setPen(QPen(ClefColour, 3));
    p.drawEllipse(QPointF(X - 10, Y + V / 3 - 0.4 * V), 0.4 * V, 0.4 * V);
    p.setPen(QPen(ClefColour, 1));
    p.setBrush(ClefColour);
    p.drawEllipse(QPointF(X + 20, Y + V / 3 - V), 0.2 * V, 0.2 * V);
    p.drawEllipse(QPointF(X + 20, Y + V / 3), 0.2 * V, 0.2 * V);
    p.setBrush(Qt::NoBrush);
}

namespace {

// The lines under the notes, row by row. Rows fall into a few kinds (in a
// guide band or not, across a staff or not, a staff line), and every row of
// a kind is the same, so each kind is worked out once and copied: a full
// picture of one-pixel columns filled as rectangles costs the painter a span
// for every row of every column, on every page the marker turns.
struct GridLines {
    enum : int { Band = 1, Beats = 2, Staff = 4 };
    int W = 0;
    QRgb back = 0;
    std::vector<int> kind;         // per row
    std::vector<uint8_t> column;   // per step column: 1 a bar starts, 2 a beat starts

    // Guide bands, step lines: what lies under the clefs.
    void under(QRgb* row, int k) const
    {
        std::fill(row, row + W, (k & Band) ? GuideBand.rgb() : back);
        for (int x = 0; x < W; x += 12) row[x] = StepLine.rgb();
    }
    // Bar and beat lines and the staff lines, from x = 0 to `right`: what
    // lies over the clefs.
    void over(QRgb* row, int k, int right) const
    {
        right = std::min(right, W - 1);
        if (k & Staff) {
            std::fill(row, row + right + 1, qRgb(0, 0, 0));
            return;
        }
        for (int x = 1, j = 0; x <= right; x += 12, ++j) {
            const uint8_t c = column[static_cast<size_t>(j)];
            if (c & 1) row[x] = BarLine.rgb();
            if ((c & 2) && (k & Beats)) row[x] = (c & 1) ? qRgb(0, 0, 0) : BeatLine.rgb();
        }
    }
};

} // namespace

void MelodyGrid::draw()
{
    if (IsBusy) return;
    if (strip_) strip_->hide();
    Composer& f = form1();
    sizeImage();
    QImage& img = image();
    const int W = img.width(), H = img.height();
    const int lh = LineHeight;
    const int firstStep = f.FirstStep, lastStep = f.LastStep;
    const int firstRow = w_.FirstRow;

    const int beats = meterBeats();
    const double perBeat = beats != 0 ? static_cast<double>(NotesPerMeasure) / beats : 0.0;
    const bool treble = trebleStaffShown(), bass = bassStaffShown();
    const bool staves = firstRow >= 0 && firstRow <= 127 && !RowNoteNames[static_cast<size_t>(firstRow)].isEmpty();
    const auto& S = w_.StaffLineY;
    const int measure = NotesPerMeasure;
    const int beatSteps = roundInt(perBeat);

    GridLines lines;
    lines.W = W;
    lines.back = BackColor.rgb();
    lines.kind.assign(static_cast<size_t>(H), 0);
    // Guide bands over the sharp and flat rows.
    if (ShowSharpGuides == 1) {
        for (int k = 0; k <= w_.RowSpan; ++k) {
            if (static_cast<size_t>(k) >= BlackKeyRows.size() || !BlackKeyRows[static_cast<size_t>(k)]) continue;
            for (int y = std::max(0, k * lh + 3); y <= std::min(H - 1, k * lh + 7); ++y)
                lines.kind[static_cast<size_t>(y)] |= GridLines::Band;
        }
    }
    // Beat lines across each staff shown; staff lines over everything.
    for (int staff = 0; staff < 2; ++staff) {
        if (staff == 0 ? !treble : !bass) continue;
        const int a = S[staff == 0 ? 0 : 5], b = S[staff == 0 ? 4 : 9];
        for (int y = std::max(0, std::min(a, b)); y <= std::min(H - 1, std::max(a, b)); ++y)
            lines.kind[static_cast<size_t>(y)] |= GridLines::Beats;
    }
    if (staves) {
        for (int i = 0; i < 10; ++i) {
            const int y = S[static_cast<size_t>(i)];
            if ((i < 5 ? treble : bass) && y >= 0 && y < H) lines.kind[static_cast<size_t>(y)] |= GridLines::Staff;
        }
    }
    // Bar lines over the full height, beat lines at each beat.
    lines.column.assign(static_cast<size_t>(W / 12 + 1), 0);
    for (int x = 1, j = 0; x <= W - 1; x += 12, ++j) {
        const int s = firstStep + x / 12;
        uint8_t c = 0;
        if (measure == 0 || s % measure == 0) c |= 1;
        if (beatSteps == 0 || s % beatSteps == 0) c |= 2;
        lines.column[static_cast<size_t>(j)] = c;
    }
    fillRowsByKind([&](int y) { return lines.kind[static_cast<size_t>(y)]; },
                   [&](QRgb* row, int k) {
                       lines.under(row, k);
                       lines.over(row, k, W - 1);
                   });
    // The clefs lie over the step lines and under the bar, beat and staff
    // lines, which are laid again where the clefs reach.
    if (staves && (treble || bass)) {
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, false);
            if (treble) drawTrebleClef(p, 25, S[0]);
            if (bass) drawBassClef(p, 25, S[6] + 2);
        }
        const int right = 25 + 8 * lh + 40;
        for (int y = 0; y < H; ++y)
            lines.over(reinterpret_cast<QRgb*>(img.scanLine(y)), lines.kind[static_cast<size_t>(y)], right);
    }

    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Notes, the active channel last so that it lies on top.
    const bool notation = w_.Check7 && w_.Check7->isChecked();
    auto drawChannel = [&](int c) {
        if (!ChannelInUse[static_cast<size_t>(c)] || TrackHidden[static_cast<size_t>(c)]) return;
        const QColor C = QColor::fromRgb(c == ActiveChannel ? w_.ChannelColor[static_cast<size_t>(c)]
                                                            : w_.PaleChannelColors[static_cast<size_t>(c)]);
        const int last = std::min(lastStep, NoteArray.lastStep());
        for (int s = std::max(0, firstStep); s <= last; ++s) {
            const int v = NoteArray.get(c, s);
            if (v < 0) continue;
            const int r = v % 1000;
            int e = s;
            while (e + 1 <= last && NoteArray.get(c, e + 1) >= 1000) ++e;
            const int X = (s - firstStep) * 12, Y = (r - firstRow) * lh;
            const int E = X + (e - s) * 12;
            if (ChannelActive[static_cast<size_t>(c)]) {
                if (PolyArray.get(c + 1, s) > 0 && v < 1000) stamps_.ring(p, X + 5, Y + 5, C);
                if (!notation) p.fillRect(box(X + 2, Y + 4, E + 11, Y + 7), C);
                else p.fillRect(box(X + 2, Y + 5, E + 11, Y + 6), C);
                if (v < 1000) {
                    if (!notation) {
                        stamps_.head(p, X + 5, Y + 5, C);
                    } else {
                        w_.NoteSpan = static_cast<int16_t>(e - s + 1);
                        w_.GetNoteNamePlain(v);
                        w_.DrawRealNote(p, X, Y, C);
                    }
                }
            }
            s = e;
        }
    };
    for (int c = 0; c < FirstPercussionChannel; ++c)
        if (c != ActiveChannel) drawChannel(c);
    if (ActiveChannel >= 0 && ActiveChannel < FirstPercussionChannel) drawChannel(ActiveChannel);

    // The selection band: blue at 100/255 over SelStart .. SelEnd - 1.
    const int alpha = static_cast<int>((w_.OverlayBlend >> 16) & 0xFF);
    if (f.DrawModeFlag == DrawToggle::Draw) SelStart = -1;
    if (SelStart >= 0 && SelStart <= lastStep && SelEnd >= firstStep) {
        w_.SelBandLeft = SelStart < firstStep ? 0 : (SelStart - firstStep) * 12;
        w_.SelBandRight = SelEnd > lastStep ? W - 1 : (SelEnd - firstStep) * 12;
        w_.SelBandWidth = w_.SelBandRight - w_.SelBandLeft;
        if (w_.SelBandWidth > 0) p.fillRect(QRect(w_.SelBandLeft, 0, w_.SelBandWidth, H), QColor(0, 0, 255, alpha));
    }
    // The play-position mark: red at 100/255, 3 pixels wide. It marks where
    // the next run starts; while a run plays, its moving marker shows the
    // position (the mark would stay behind at the step a run resumed from).
    const int pos = f.PlayPosition;
    if (!IsPlaying && firstStep <= pos && pos <= firstStep + f.StepSpan) {
        const int px = (pos - firstStep) * 12 - 2;
        if (px > 0) p.fillRect(QRect(px, 0, 3, H), QColor(255, 0, 0, alpha));
    }
    p.end();
    update();
    w_.Isnotes();
}

void MelodyGrid::saveColumn(int Col, QImage& into) const
{
    const QImage& img = image();
    if (into.isNull() || into.height() < img.height() || into.width() < 13)
        into = QImage(QSize(std::max(13, into.width()), std::max(1, img.height())), QImage::Format_RGB32);
    QPainter p(&into);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), img, QRect(Col * 12, 0, 13, img.height()));
}

void MelodyGrid::restoreColumn(int Col, const QImage& from)
{
    if (strip_) strip_->hide();
    if (from.isNull()) return;
    QImage& img = image();
    const QRect r = QRect(Col * 12, 0, 13, img.height()) & img.rect() & QRect(Col * 12, 0, from.width(), from.height());
    if (r.isEmpty()) return;
    if (from.format() == img.format() && img.depth() == 32) {
        // A column the marker was never painted into (it shows in a strip of
        // its own) and nothing drew over since comes back as it is.
        bool same = true;
        const size_t bytes = static_cast<size_t>(r.width()) * 4;
        for (int y = r.top(); same && y <= r.bottom(); ++y)
            same = std::memcmp(img.constScanLine(y) + r.left() * 4, from.constScanLine(y), bytes) == 0;
        if (same) return;
    }
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(r.topLeft(), from, QRect(QPoint(0, 0), r.size()));
    p.end();
    update(QRect(Col * 12, 0, 13, height()));
}

void MelodyGrid::drawPlayMarker(int Col)
{
    const QColor colour(255, 192, 192);
    const QRect r(Col * 12, 0, 4, image().height());
    if (strip_) {
        strip_->show(r, colour);
        return;
    }
    QPainter p(&image());
    p.fillRect(r, colour);
    p.end();
    // Only the marker's column is repainted.
    update(QRect(Col * 12, 0, 13, image().height()));
}

} // namespace melvora
