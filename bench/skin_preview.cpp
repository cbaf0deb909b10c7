// Skin preview: a small skinned window with every contract piece and a row of
// toolbar buttons, dressed in each of the nine skins and saved as pictures.
//
//   skin_preview [out-folder]          one PNG per skin and a contact sheet
//   skin_preview --show SKIN [STYLE]   shows the window on screen until closed
//
// Settings live in memory only; the user's settings file is not touched.
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "framework/skinstore.h"
#include "platform/settings.h"
#include "framework/skinnedwindow.h"
#include "song/songstate.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cstdio>

using namespace melvora;

namespace {

// Captions of skins 1..9 (skin 9 has no menu entry); empty outside 1..9.
QString skinCaption(int skin)
{
    // Skin numbers start at Skin::XpBlue while the table starts at 0, so the lookup subtracts it:
    // skin 7 reads names[6], "Win 98". The order of the captions must therefore follow the skin
    // numbers.
    static const char* const names[SkinCount] = {"XP (Blue)", "3D stylized", "Blue Steel", "Riveted",
                                                 "Gray Steel", "Gunmetal", "Win 98", "XP (Silver)", "Midnight"};
    // Tested before the table is indexed, because --show passes on whatever number was typed; text
    // that is no number arrives as 0 and gets an empty caption.
    if (skin < Skin::XpBlue || skin > Skin::Midnight) return {};
    return QString::fromLatin1(names[skin - Skin::XpBlue]);
}

// Draws the title bar icon in code, so no picture file is needed: two filled ellipses without
// outline, then two stems and a thicker bar joining their tops. A QPixmap needs the QApplication
// to exist first.
QPixmap appIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc8, 0x30));
    p.drawEllipse(QRectF(1.5, 9.5, 6, 5));
    p.drawEllipse(QRectF(8.5, 8, 6, 5));
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.3));
    p.drawLine(QPointF(7.2, 11.5), QPointF(7.2, 2.5));
    p.drawLine(QPointF(14.2, 10), QPointF(14.2, 1.5));
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
    p.drawLine(QPointF(7.2, 2.5), QPointF(14.2, 1.5));
    return pm;
}

// One class plays both the main window and the fixed dialog. The dialog asks for fewer pieces, so
// the shared code tests the optional ones for null before touching them. The skin number is not
// kept here: it lives in the global SkinType, which resizeEvent() reads back.
class PreviewWindow : public SkinnedWindow {
public:
    PreviewWindow(bool fixedDialog, const QString& caption)
        : fixed_(fixedDialog)
    {
        QStringList pieces{QStringLiteral("Ibak5"), QStringLiteral("Picture13"), QStringLiteral("Btn"),
                           QStringLiteral("Btnup"), QStringLiteral("Btndn"), QStringLiteral("Timer1"),
                           QStringLiteral("Winedge"), QStringLiteral("Ibak1"), QStringLiteral("Ibak2"),
                           QStringLiteral("lblTitle"), QStringLiteral("fpic"), QStringLiteral("imgTitleClose"),
                           QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3")};
        if (!fixed_)
            pieces << QStringLiteral("imgTitleMaxRestore") << QStringLiteral("imgTitleMinimize")
                   << QStringLiteral("imgTitleHelp") << QStringLiteral("imgTitleRestore") << QStringLiteral("Resizer");
        // Has to come before the lines below, which use the pieces through their member pointers.
        createContractPieces(pieces);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0xe4, 0xe6, 0xea));
        setPalette(pal);
        lblTitle->setText(caption);
        lblTitle->adjustSize();
        fpic->setPixmap(appIcon());
        fpic->move(40, 7);
        for (auto* c : {imgTitleClose, imgTitleMaxRestore, imgTitleMinimize, imgTitleHelp, imgTitleRestore})
            if (c) c->setGeometry(0, 6, 16, 14);
        if (imgTitleRestore) imgTitleRestore->hide();
        // Btn[0] is never shown: it holds the normal button face, which hoverReset() copies to the
        // others.
        Btn[0]->hide();
        static const char* const glyphs[] = {"\u266A", "\u25B6", "\u25A0", "\u2702", "\u21B6", "?"};
        for (int i = 1; i <= 17; ++i) {
            if (i <= 6) {
                // The label is a child of its button, which deletes it; lbs_ merely points to it.
                // The label of Btn[i] is lbs_[i - 1], an offset layoutBody() relies on.
                auto* lb = new QLabel(QString::fromUtf8(glyphs[i - 1]), Btn[i]);
                lb->setAlignment(Qt::AlignCenter);
                lb->setObjectName(QStringLiteral("Lb1"));
                lbs_.push_back(lb);
            } else {
                Btn[i]->hide();
            }
        }
        connect(Timer1, &QTimer::timeout, this, [this] { hoverReset(); });
        resize(400, 300);
    }

    // Order matters. ApplySkin and LoadSkinButtons get neither skin nor style as an argument, so
    // settings and globals are written first. The button pictures must be loaded before
    // hoverReset() copies them, and layoutBody() then reads the button sizes. The hovered and
    // pressed faces go on last, since hoverReset() would overwrite them.
    void dress(int skin, int style, bool active)
    {
        SaveSetting(SettingsSection, QStringLiteral("Skin type"), QString::number(skin));
        SaveSetting(SettingsSection, QStringLiteral("Skin buttons"), QString::number(style));
        SkinType = int16_t(skin);
        FormActiveFlag = active;
        ApplySkin(*this, !fixed_);
        if (fixed_) ArrangeFixedTitleBar(*this);
        else ArrangeTitleBar(*this, skin);
        LoadSkinButtons(*this);
        hoverReset();
        layoutBody();
        // toolbar glyphs readable on the dark bar of style 1
        for (QLabel* lb : lbs_) {
            QPalette pal = lb->palette();
            pal.setColor(QPalette::WindowText, style == 1 ? QColor(0xe8, 0xec, 0xf2) : QColor(0x20, 0x24, 0x2a));
            lb->setPalette(pal);
        }
        // one button hovered, one pressed
        if (Btnup) Btn[2]->setPixmap(Btnup->pixmap());
        if (Btndn) Btn[3]->setPixmap(Btndn->pixmap());
    }

protected:
    // Fits the frame and body to the new size with the skin dressed last in the program, by this
    // window or another. Button faces are left as they are.
    void resizeEvent(QResizeEvent* e) override
    {
        SkinnedWindow::resizeEvent(e);
        ApplySkin(*this, !fixed_);
        if (fixed_) ArrangeFixedTitleBar(*this);
        else ArrangeTitleBar(*this, SkinType);
        layoutBody();
    }

private:
    void hoverReset()
    {
        for (int i = 1; i <= 17; ++i) Btn[i]->setPixmap(Btn[0]->pixmap());
        // A caption picture the skin store lacks is skipped, so that button keeps the picture it
        // already had.
        SkinStore& st = frmskins();
        if (imgTitleMinimize && !st.I1.isNull()) imgTitleMinimize->setPixmap(st.I1);
        if (imgTitleMaxRestore && !st.I2.isNull()) imgTitleMaxRestore->setPixmap(st.I2);
        if (!st.I3.isNull()) imgTitleClose->setPixmap(st.I3);
        // Makes the timer a one-shot: each timeout resets the faces once and then waits for a new
        // start.
        Timer1->stop();
    }

    // Places the body inside the frame, whose edges are Winedge 1 (top), 3 (right), 5 (bottom) and
    // 7 (left). Their sizes come from the current skin, so this runs after ApplySkin.
    void layoutBody()
    {
        const int side = Winedge[7]->width(), top = Winedge[1]->height();
        const int bottom = Winedge[5]->height(), right = Winedge[3]->width();
        const int w = width() - side - right;
        Picture13->setGeometry(side, top, w, 32);
        int x = 6;
        for (int i = 1; i <= 6; ++i) {
            // Buttons are placed in the same coordinates as the 32-pixel bar and centred on its
            // height: one 24 high starts 4 below the bar's top. They are raised so the bar does
            // not cover them.
            Btn[i]->move(Picture13->x() + x, Picture13->y() + (32 - Btn[i]->height()) / 2);
            Btn[i]->raise();
            lbs_[i - 1]->setGeometry(0, 0, Btn[i]->width(), Btn[i]->height());
            x += Btn[i]->width() + 4;
        }
        const int bodyTop = top + 32;
        const int bodyH = height() - bodyTop - bottom;
        Ibak5[0]->setGeometry(side, bodyTop, w / 3, bodyH);
        // Takes the remainder instead of a second rounded share, so no column is left bare: a
        // width of 392 splits into 130 and 262.
        Ibak5[1]->setGeometry(side + w / 3, bodyTop, w - w / 3, bodyH);
        for (int i = 2; i < 8; ++i) Ibak5[i]->hide();
        // The last widget raised ends on top: edges cover the body, resize grips cover the edges,
        // and the title pieces cover both.
        for (auto* e : Winedge) e->raise();
        for (auto* g : Resizer) if (g) g->raise();
        for (QWidget* t : {static_cast<QWidget*>(Ibak1), static_cast<QWidget*>(lblTitle), static_cast<QWidget*>(fpic),
                           static_cast<QWidget*>(Ibak2), static_cast<QWidget*>(imgTitleClose),
                           static_cast<QWidget*>(imgTitleMaxRestore), static_cast<QWidget*>(imgTitleMinimize),
                           static_cast<QWidget*>(imgTitleHelp)})
            if (t) t->raise();
    }

    // A left press above the lower border of the top edge drags the window, as a title bar would.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && e->position().y() < Winedge[1]->height()) DragForm(*this);
    }

    bool fixed_;
    std::vector<QLabel*> lbs_;
};

// The window as the screen shows it: its picture clipped to its region.
QImage shot(PreviewWindow& w, const QColor& desk)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    // The desk colour stays visible wherever the window's region cuts away its corners.
    img.fill(desk);
    QPainter p(&img);
    // An empty mask means the window has no shape of its own; clipping to it would draw nothing at
    // all.
    if (!w.mask().isEmpty()) p.setClipRegion(w.mask());
    p.drawPixmap(0, 0, w.grab());
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Installed before any window is dressed, because dress() saves settings.
    setSettingsStore(std::make_unique<MemorySettingsStore>());
    const QStringList args = app.arguments();

    if (args.size() >= 3 && args[1] == QLatin1String("--show")) {
        const int skin = args[2].toInt();
        const int style = args.size() >= 4 ? args[3].toInt() : 1;
        // Both windows stay allocated until the process ends; the event loop returns once both are
        // closed.
        auto* w = new PreviewWindow(false, QStringLiteral("Melvora - ") + skinCaption(skin));
        w->move(40, 40);
        w->show();
        w->dress(skin, style, true);
        auto* d = new PreviewWindow(true, QStringLiteral("Song setup"));
        d->resize(320, 200);
        d->move(480, 40);
        d->show();
        d->dress(skin, style, true);
        return app.exec();
    }

    const QString out = args.size() >= 2 ? args[1] : QStringLiteral("skin-shots");
    QDir().mkpath(out);
    const QColor desk(0x3a, 0x6e, 0xa5);
    // A cell is 420 by 564: the 300-high window and the 200-high dialog below it, with room for
    // the caption line and gaps. Three by three cells hold the nine skins.
    const int cellW = 400 + 20, cellH = 300 + 20 + 200 + 20 + 24;
    QImage sheet(cellW * 3 + 10, cellH * 3 + 10, QImage::Format_ARGB32);
    sheet.fill(desk);
    QPainter sp(&sheet);
    for (int skin = 1; skin <= SkinCount; ++skin) {
        // Steps through the button styles along with the skins and starts again at 1 after the
        // last; with four styles, skin 5 would get style 1.
        const int style = (skin - 1) % ButtonStyleCount + 1;
        PreviewWindow w(false, QStringLiteral("Melvora - ") + skinCaption(skin));
        // skin 9 sets no caption buttons: a fresh window keeps the default skin's
        if (skin == 9) w.dress(1, style, true);
        w.dress(skin, style, true);
        // Taken before the dialog is dressed, since both windows share SkinType and
        // FormActiveFlag, and for skin 7 the dialog sets the flag to false.
        const QImage a = shot(w, desk);
        PreviewWindow d(true, QStringLiteral("Song setup"));
        d.resize(320, 200);
        d.dress(skin, style, skin != 7);
        const QImage b = shot(d, desk);
        a.save(QStringLiteral("%1/skin%2.png").arg(out).arg(skin));
        b.save(QStringLiteral("%1/skin%2-dialog.png").arg(out).arg(skin));
        // Column from the remainder, row from the quotient: skin 5 gives column 1, row 1, so its
        // cell starts at 430, 574.
        const int cx = 10 + ((skin - 1) % 3) * cellW, cy = 10 + ((skin - 1) / 3) * cellH;
        sp.setPen(Qt::white);
        sp.drawText(cx, cy + 14, QStringLiteral("%1  %2  (buttons: style %3%4)").arg(skin).arg(skinCaption(skin))
                                      .arg(style).arg(skin == 7 ? ", dialog inactive" : ""));
        sp.drawImage(cx, cy + 22, a);
        // The dialog starts 12 pixels under the window's picture, at cy + 334, and ends at cy +
        // 534, inside the 564-pixel cell.
        sp.drawImage(cx, cy + 22 + 300 + 12, b);
    }
    // Painting is finished before the sheet is written out.
    sp.end();
    sheet.save(out + QStringLiteral("/sheet.png"));
    std::printf("wrote %s\n", qPrintable(QDir(out).absolutePath()));
    return 0;
}
