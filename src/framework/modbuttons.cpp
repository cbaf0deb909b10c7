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

void setBackColour(QWidget* w, const QColor& c)
{
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void give(QLabel* target, const QString& name, int index)
{
    if (!target) return;
    const QPixmap pm = frmskins().picture(name, index);
    if (!pm.isNull()) target->setPixmap(pm);
}

void copyPicture(QLabel* target, const QLabel* source)
{
    if (target && source) target->setPixmap(source->pixmap());
}

} // namespace

void LoadSkinButtons(SkinnedWindow& Frm)
{
    // 1. Toolbar panel in the button-face colour.
    setBackColour(Frm.Picture13, QApplication::palette().color(QPalette::Button));
    // 2. Buttons 1..17: standard size, interim picture.
    for (int i = 1; i <= 17; ++i) {
        QLabel* b = Frm.btn(i);
        if (!b) continue;
        b->setScaledContents(true);
        b->resize(26, 22);
        give(b, QStringLiteral("Btn"), 8);
    }
    // 3. The style, compared as text.
    const QString style = GetSetting(SettingsSection, SkinButtonsKey, QStringLiteral("1"));
    QLabel* normal = Frm.btn(0);
    if (style == QLatin1String("1")) {
        give(normal, QStringLiteral("Btn"), 6);
        give(Frm.Btnup, QStringLiteral("Btnup"), 6);
        give(Frm.Btndn, QStringLiteral("Btndnlit"), 6);
        setBackColour(Frm.Picture13, Qt::black);
        for (int i = 1; i <= 17; ++i) copyPicture(Frm.btn(i), normal);
    } else if (style == QLatin1String("2") || style == QLatin1String("3")) {
        const int n = style.toInt();
        give(normal, QStringLiteral("Btn"), n);
        give(Frm.Btnup, QStringLiteral("Btnup"), n);
        give(Frm.Btndn, QStringLiteral("Btndnlit"), n);
    } else if (style == QLatin1String("4") || style == QLatin1String("5")) {
        const int n = style.toInt();
        if (normal) normal->clear();
        give(Frm.Btnup, QStringLiteral("Btnup"), n);
        give(Frm.Btndn, QStringLiteral("Btndnlit"), n);
    } else if (style == QLatin1String("6")) {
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
    // 8. The hover reset gives every resting button the normal picture.
    if (Frm.Timer1) Frm.Timer1->start();
    Frm.skinButtonsLoaded();
}

bool ButtonFacesDark(const SkinnedWindow& Frm)
{
    const QLabel* normal = Frm.btn(0);
    if (normal && !normal->pixmap().isNull()) {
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
    const QString t = GetSetting(SettingsSection, ToolTextTypeKey, QStringLiteral("1"));
    if (t == QLatin1String("0")) ToolTextType = 0;
    else if (t == QLatin1String("1")) ToolTextType = 1;
    else if (t == QLatin1String("2")) ToolTextType = 2;
}

} // namespace melvora
