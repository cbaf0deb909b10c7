/*
 * Dresses a window's toolbar buttons from the skin store by a stored style, judges how dark the
 * result is, and reads the tooltip look. Button 0 is the template: two styles copy its picture to
 * buttons 1..17 at once, the others leave that to Timer1, started at the end. ButtonFacesDark
 * reads back what loading left on button 0 and the panel, so its answer and ButtonInk's hold only
 * after LoadSkinButtons has run.
 */
#include "framework/modbuttons.h"

#include "framework/framework.h"
#include "framework/skinstore.h"
#include "platform/settings.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>

namespace melvora {
namespace {

// Changes one role in a copy of the palette, so the others stay. A plain child widget does not
// paint its Window colour unless auto-fill is on.
void setBackColour(QWidget* w, const QColor& c)
{
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// A picture the store lacks leaves the old one in place instead of blanking the button.
void give(QLabel* target, const QString& name, int index)
{
    if (!target) return;
    const QPixmap pm = frmskins().picture(name, index);
    if (!pm.isNull()) target->setPixmap(pm);
}

// Unlike give, this does not test for a null picture: an empty source empties the target.
void copyPicture(QLabel* target, const QLabel* source)
{
    if (target && source) target->setPixmap(source->pixmap());
}

// A setting's text names a look when it is exactly that look's number.
bool namesLook(const QString& text, int16_t look) { return text == QString::number(look); }

} // namespace

void LoadSkinButtons(SkinnedWindow& Frm)
{
    // Toolbar panel in the button-face colour.
    setBackColour(Frm.Picture13, QApplication::palette().color(QPalette::Button));
    // Buttons 1..17: standard size, interim picture.
    for (int i = 1; i <= 17; ++i) {
        QLabel* b = Frm.btn(i);
        if (!b) continue;
        b->setScaledContents(true);
        b->resize(26, 22);
        give(b, QStringLiteral("Btn"), 8);
    }
    // The style, compared as text.
    const QString style = GetSetting(SettingsSection, SkinButtonsKey, QString::number(ButtonLook::Standard));
    QLabel* normal = Frm.btn(0);
    // The match is exact, so a text like "01" enters no branch: the interim pictures and the
    // button-face panel colour stay.
    if (namesLook(style, ButtonLook::Standard)) {
        give(normal, QStringLiteral("Btn"), 6);
        give(Frm.Btnup, QStringLiteral("Btnup"), 6);
        give(Frm.Btndn, QStringLiteral("Btndnlit"), 6);
        setBackColour(Frm.Picture13, Qt::black);
        for (int i = 1; i <= 17; ++i) copyPicture(Frm.btn(i), normal);
    } else if (namesLook(style, ButtonLook::Rectangular) || namesLook(style, ButtonLook::Rounded)) {
        const int n = style.toInt();
        give(normal, QStringLiteral("Btn"), n);
        give(Frm.Btnup, QStringLiteral("Btnup"), n);
        give(Frm.Btndn, QStringLiteral("Btndnlit"), n);
    } else if (namesLook(style, ButtonLook::Hidden) || namesLook(style, ButtonLook::Flat)) {
        const int n = style.toInt();
        // With button 0 empty, ButtonFacesDark goes by the panel's colour instead.
        if (normal) normal->clear();
        give(Frm.Btnup, QStringLiteral("Btnup"), n);
        give(Frm.Btndn, QStringLiteral("Btndnlit"), n);
    } else if (namesLook(style, ButtonLook::Round)) {
        give(normal, QStringLiteral("Btn"), 21);
        give(Frm.Btnup, QStringLiteral("Btnup"), 21);
        give(Frm.Btndn, QStringLiteral("Btndnlit"), 21);
        for (int i = 1; i <= 17; ++i) {
            QLabel* b = Frm.btn(i);
            if (!b) continue;
            copyPicture(b, normal);
            b->resize(24, 24);
        }
    }
    // The hover reset gives every resting button the normal picture.
    if (Frm.Timer1) Frm.Timer1->start();
    Frm.skinButtonsLoaded();
}

bool ButtonFacesDark(const SkinnedWindow& Frm)
{
    const QLabel* normal = Frm.btn(0);
    if (normal && !normal->pixmap().isNull()) {
        // Smooth scaling to one pixel averages the face. Lightness is the mean of the largest and
        // smallest channel: (200, 10, 10) gives 105, which counts as dark.
        const QImage one = normal->pixmap().toImage().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return QColor(one.pixel(0, 0)).lightness() < 110;
    }
    // No face picture: the buttons show the toolbar panel behind them.
    const QWidget* back = Frm.Picture13;
    const QColor c = back ? back->palette().color(QPalette::Window) : QApplication::palette().color(QPalette::Button);
    return c.lightness() < 110;
}

QColor ButtonInk(const SkinnedWindow& Frm)
{
    return ButtonFacesDark(Frm) ? QColor(0xE8, 0xEC, 0xF4) : QColor(0x20, 0x30, 0x60);
}

void GetToolTextType()
{
    const QString t = GetSetting(SettingsSection, ToolTextTypeKey, QString::number(TipLook::Balloon));
    // Assigns the matched constant, not the parsed text, so no other number can get into
    // ToolTextType here.
    for (const int16_t look : {TipLook::Rectangle, TipLook::Balloon, TipLook::Standard})
        if (namesLook(t, look)) ToolTextType = look;
}

} // namespace melvora
