#include "tutorial/tutorialops.h"

#include "platform/clock.h"
#include "platform/midiout.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/setupwindow.h"
#include "tutorial/wizard.h"

#include <QGuiApplication>
#include <QScreen>

#include <QSignalBlocker>
#include <algorithm>

namespace melvora {

namespace {
bool validOption(int Index) { return Index >= 0 && Index <= 12; }

int selectedRow(const QListWidget* l)
{
    const QListWidgetItem* it = l ? l->currentItem() : nullptr;
    return it && it->isSelected() ? l->row(it) : -1;
}
} // namespace

void checkTrackSel(int Index)
{
    if (!validOption(Index)) return;
    FrmSetupWindow& s = frmsetup();
    if (s.TrackSel[Index]->isChecked()) return;
    const bool melody = Index < FirstPercussionChannel;
    for (int j = melody ? 0 : FirstPercussionChannel; j <= (melody ? FirstPercussionChannel - 1 : 12); ++j) {
        if (j == Index) continue;
        const QSignalBlocker block(s.TrackSel[j]);
        s.TrackSel[j]->setChecked(false);
    }
    s.TrackSel[Index]->setChecked(true);   // runs TrackSel_Click(Index)
}

void uncheckTrackSel(int Index)
{
    if (!validOption(Index)) return;
    FrmSetupWindow& s = frmsetup();
    const QSignalBlocker block(s.TrackSel[Index]);
    s.TrackSel[Index]->setChecked(false);
}

void showPickerModal()
{
    FrmInstWindow& picker = FrmInst();
    if (picker.isVisible() && !picker.isModal()) picker.hide();
    const PickerWait wait;
    picker.showModal();
}

const QString PickerWaitHint = QStringLiteral("*Waiting: choose an instrument, then OK");

QPoint placeBeside(const QRect& tutorial, const QSize& size, const QRect& screen)
{
    constexpr int gap = 8;
    const auto clampY = [&](int y) { return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())); };
    const auto clampX = [&](int x) { return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())); };
    const QPoint candidates[] = {
        {tutorial.right() + 1 + gap, clampY(tutorial.top())},
        {tutorial.left() - gap - size.width(), clampY(tutorial.top())},
        {clampX(tutorial.left()), tutorial.bottom() + 1 + gap},
        {clampX(tutorial.left()), tutorial.top() - gap - size.height()},
    };
    for (const QPoint& p : candidates)
        if (screen.contains(QRect(p, size))) return p;
    QPoint best;
    long least = -1;
    for (const QPoint& c : candidates) {
        const QPoint p(clampX(c.x()), clampY(c.y()));
        const QRect cover = QRect(p, size) & tutorial;
        const long area = cover.isEmpty() ? 0 : long(cover.width()) * cover.height();
        if (least < 0 || area < least) {
            least = area;
            best = p;
        }
    }
    return best;
}

PickerWait::PickerWait()
{
    WizardWindow* wiz = wizForm();
    if (!wiz || !wiz->isVisible()) return;
    FrmInstWindow& picker = FrmInst();
    const QScreen* screen = wiz->screen() ? wiz->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect frame = picker.frameGeometry();
        const QPoint at = placeBeside(wiz->frameGeometry(), frame.size(), screen->availableGeometry());
        picker.move(at + (picker.pos() - frame.topLeft()));
    }
    for (auto& [i, l] : wiz->Label4) {
        if (!l) continue;
        hints_.emplace_back(l, l->text());
        l->setText(PickerWaitHint);
    }
}

PickerWait::~PickerWait()
{
    for (auto& [l, text] : hints_)
        if (l) l->setText(text);
}

int pickerProgramIndex() { return selectedRow(FrmInst().LstInstruments); }
int pickerPercussionIndex() { return selectedRow(FrmInst().LstInstruments2); }

void sendProgramChange(int channel, int program)
{
    if (channel < 0 || channel > 15 || program < 0 || program > 127) return;
    midiOutShortMsg(hMidiOut, packShortMsg(0xC0 + channel, program, 0));
}

void applyPickerToSteps(int lastStep)
{
    const long last = std::min<long>(lastStep, NumNotes);
    for (long i = 0; i <= last; ++i) {
        // Read again on every pass: the user may change the choice meanwhile.
        const int c = ActiveChannel;
        if (c >= 0 && c < FirstPercussionChannel) {
            const int program = pickerProgramIndex();
            if (program >= 0 && program <= 127) NoteInstArray.set(c, i, program);
        } else if (c >= FirstPercussionChannel && c < ChannelCount) {
            const int sound = pickerPercussionIndex();
            if (sound >= 0) NoteInstArray.set(c, i, 128 + sound);
        }
        YieldIfInput();
    }
}

QString melodyInstrumentName()
{
    if (!InstrumentName.isEmpty()) return InstrumentName;
    return Instrument1 >= 0 && Instrument1 <= 127 ? LoadResString(100 + Instrument1) : QString();
}

} // namespace melvora
