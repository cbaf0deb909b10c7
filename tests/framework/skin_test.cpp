// Skin application, title-bar layout and toolbar buttons on test windows.
#include "framework/framework.h"
#include "framework/modbuttons.h"
#include "framework/modwindow.h"
#include "framework/controls.h"
#include "framework/skinstore.h"
#include "framework/skinnedwindow.h"
#include "song/songstate.h"
#include "test_support.h"

#include <QTimer>
#include <memory>

using namespace melvora;

namespace {

// Checks how the chosen skin and button style shape a window: its region, frame pieces, grips,
// title bar, caption buttons and toolbar. Most tests build a window whose pieces have known sizes,
// write a setting, call the framework function and compare geometry or pictures with the shared
// store behind frmskins(). A setting has no effect until the next call that reads it, so the write
// comes before ApplySkin, LoadSkinButtons or GetToolTextType. The store, SkinType, FormActiveFlag
// and ToolTextType live outside the windows, so what one call leaves there can show in the next.
// The last test needs no window and checks the ink chosen for a background colour.
const QStringList AllPieces{"Ibak1", "Ibak2", "Ibak5", "lblTitle", "fpic", "imgTitleClose",
                            "imgTitleMaxRestore", "imgTitleMinimize", "imgTitleHelp", "imgTitleRestore",
                            "Winedge", "Resizer", "I1", "I2", "I3"};

class SkinTest : public test::MelvoraTest {
protected:
    // The base fixture is set up first, then the framework's state and the picture store are
    // cleared. Some tests expect pictures to stay from an earlier skin and others expect none, so
    // each test has to start without the pictures of the one before.
    void SetUp() override
    {
        MelvoraTest::SetUp();
        resetFrameworkState();
        frmskins().clear();
    }
    // Pieces left out of the list stay null, hence the checks before each use. The fixed sizes
    // feed the expected numbers: the icon's left of 30 and width of 16 enter the first title plate
    // width, and the window size gives the W and H of the layout sums.
    std::unique_ptr<SkinnedWindow> window(const QStringList& pieces = AllPieces, QSize size = {400, 300})
    {
        auto w = std::make_unique<SkinnedWindow>();
        w->createContractPieces(pieces);
        if (w->lblTitle) { w->lblTitle->setText(QStringLiteral("Melvora")); w->lblTitle->adjustSize(); }
        if (w->fpic) w->fpic->setGeometry(30, 9, 16, 16);
        for (QLabel* b : {w->imgTitleClose, w->imgTitleMaxRestore, w->imgTitleMinimize, w->imgTitleHelp})
            if (b) b->resize(21, 21);
        w->resize(size);
        return w;
    }
    void setSkin(const QString& s) { store().setValue(SettingsSection, QStringLiteral("Skin type"), s); }
    // Compares cache keys, so a label matches only when it holds the store's own pixmap or a
    // shared copy, not one that merely looks alike. A null picture never matches; otherwise a name
    // missing from the store would pass against an empty label.
    static bool samePicture(const QLabel* l, const QPixmap& p)
    {
        return l && !p.isNull() && l->pixmap().cacheKey() == p.cacheKey();
    }
};

TEST_F(SkinTest, RegionOfA400By300WindowInEverySkin)
{
    // With none set, no region is expected and the other fields are not compared. The rectangle
    // may be taller than the window: skins 1 and 8 add 5 pixels to the height of 300, skins 2 to 5
    // add 2.
    struct Case { int skin; bool none; QRect rect; int ellipse; };
    const Case cases[] = {
        {1, false, {0, 0, 400, 305}, 10}, {2, false, {0, 0, 400, 302}, 11}, {3, false, {0, 0, 400, 302}, 11},
        {4, false, {0, 0, 400, 302}, 11}, {5, false, {0, 0, 400, 302}, 11}, {6, false, {0, 0, 400, 300}, 0},
        {7, false, {0, 0, 400, 300}, 0},  {8, false, {0, 0, 400, 305}, 10}, {9, true, {}, 0},
        {0, true, {}, 0}, {10, true, {}, 0}, {-3, true, {}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        const FormRegionShape s = formRegionShape(c.skin, 400, 300);
        EXPECT_EQ(s.none, c.none);
        if (c.none) continue;
        EXPECT_EQ(s.rect, c.rect);
        EXPECT_EQ(s.ellipseW, c.ellipse);
        EXPECT_EQ(s.ellipseH, c.ellipse);
    }
    // The region the window gets: rounded top corners, bottom beyond the window.
    auto w = window();
    setSkin(QStringLiteral("1"));
    ApplySkin(*w, true);
    const QRegion m = w->mask();
    // The mask keeps the full 305 rows although the window has only 300, which is what leaves the
    // visible bottom corners square.
    EXPECT_EQ(m.boundingRect(), QRect(0, 0, 400, 305));
    EXPECT_FALSE(m.contains(QPoint(0, 0)));
    EXPECT_FALSE(m.contains(QPoint(399, 0)));
    EXPECT_TRUE(m.contains(QPoint(200, 0)));
    EXPECT_TRUE(m.contains(QPoint(0, 299)));   // bottom corners lie beyond the window
    // Switching to skin 9 removes the region; skin 6 is a plain rectangle.
    setSkin(QStringLiteral("6"));
    ApplySkin(*w, true);
    EXPECT_EQ(w->mask(), QRegion(0, 0, 400, 300));
    setSkin(QStringLiteral("9"));
    ApplySkin(*w, true);
    EXPECT_TRUE(w->mask().isEmpty());
}

TEST_F(SkinTest, SkinSettingParsesAsTheRuntimeDid)
{
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Outer spaces are accepted,
    // trailing letters are not, and 70000, which does not fit 16 bits, gives 0 like any other
    // unusable text. Negative numbers pass through, so callers must cope with skins outside 1 to
    // 9.
    const std::pair<const char*, int> cases[] = {{"3", 3}, {" 4 ", 4}, {"2.5", 2}, {"3.5", 4},
                                                 {"abc", 0}, {"3x", 0}, {"70000", 0}, {"-2", -2}, {"", 0}};
    for (const auto& [text, want] : cases) {
        setSkin(QString::fromLatin1(text));
        EXPECT_EQ(readSkinTypeSetting(), want) << text;
    }
    // A missing setting differs from an empty one: missing gives skin 1, empty gives 0.
    store().remove(SettingsSection, QStringLiteral("Skin type"));
    EXPECT_EQ(readSkinTypeSetting(), 1);
}

TEST_F(SkinTest, FramePiecesAndGripsFollowTheWindowSize)
{
    auto w = window();
    // One window goes through all nine skins, so a piece that kept its place or size from the skin
    // before would fail here.
    for (int skin = 1; skin <= 9; ++skin) {
        SCOPED_TRACE(skin);
        setSkin(QString::number(skin));
        ApplySkin(*w, true);
        // The second call matters for the title plate: its width depends on where the icon stands,
        // and the first call still finds the icon at the fixture's 30.
        ApplySkin(*w, true);
        auto& E = w->Winedge;
        const int W = 400, H = 300;
        EXPECT_EQ(E[0]->pos(), QPoint(0, 0));
        EXPECT_EQ(E[2]->pos(), QPoint(W - E[2]->width(), 0));
        EXPECT_EQ(E[4]->pos(), QPoint(W - E[4]->width(), H - E[4]->height()));
        EXPECT_EQ(E[6]->pos(), QPoint(0, H - E[6]->height()));
        // The top edge starts one pixel under the left corner and ends where the right corner
        // begins. With corners 6 pixels wide it would run from x 5 for 389 pixels, up to 394,
        // which is 400 - 6.
        EXPECT_EQ(E[1]->geometry(), QRect(E[0]->width() - 1, 0, W - E[0]->width() - E[2]->width() + 1, E[1]->height()));
        // The right edge starts directly below its top corner and reaches two pixels into the
        // bottom one. The bottom and left edges overlap the corner at each end by one pixel, so no
        // gap opens between the frame pieces.
        EXPECT_EQ(E[3]->geometry(), QRect(W - E[3]->width(), E[2]->height(), E[3]->width(), H - E[2]->height() - E[4]->height() + 2));
        EXPECT_EQ(E[5]->geometry(), QRect(E[6]->width() - 1, H - E[5]->height(), W - E[6]->width() - E[4]->width() + 2, E[5]->height()));
        EXPECT_EQ(E[7]->geometry(), QRect(0, E[0]->height() - 1, E[7]->width(), H - E[0]->height() - E[6]->height() + 2));
        // frame pieces take the size of their store pieces (the top edge is stretched)
        const char* sets[] = {"Im4", "Image13", "Image12", "Image15", "Im2", "Im3", "Im5", "Im6", "Im7"};
        // The table is indexed by skin - 1, and the names do not follow the skin numbers: skin 1
        // uses Im4, skin 5 uses Im2.
        EXPECT_EQ(E[0]->size(), frmskins().picture(QString::fromLatin1(sets[skin - 1]), 0).size());
        auto& R = w->Resizer;
        // The side grips stop 10 pixels short of each end, which leaves the corners to the four
        // corner grips checked below.
        EXPECT_EQ(R[0]->geometry(), QRect(0, 10, R[0]->width(), H - 20));
        EXPECT_EQ(R[1]->geometry(), QRect(W - R[1]->width(), 10, R[1]->width(), H - 20));
        EXPECT_EQ(R[2]->geometry(), QRect(10, 0, W - 20, R[2]->height()));
        EXPECT_EQ(R[3]->geometry(), QRect(10, H - R[3]->height(), W - 20, R[3]->height()));
        EXPECT_EQ(R[4]->pos(), QPoint(W - 10, H - 10));
        EXPECT_EQ(R[5]->pos(), QPoint(0, H - R[5]->height()));
        EXPECT_EQ(R[6]->pos(), QPoint(W - R[6]->width(), 0));
        EXPECT_EQ(R[7]->pos(), QPoint(0, 0));
        // isHidden() is asked instead of isVisible() because the fixture never shows the window,
        // and a child of an unshown window is not visible whatever its own state.
        for (QLabel* g : R) EXPECT_FALSE(g->isHidden());
        // title plate from the second call on
        EXPECT_EQ(w->fpic->pos(), QPoint(E[0]->width() + 8, (skin == 1 || skin == 8) ? 10 : 7));
        EXPECT_EQ(w->Ibak1->geometry(), QRect(E[0]->width() + 3, 4, E[0]->width() + 16 + w->lblTitle->width() + 12, 19));
    }
}

TEST_F(SkinTest, GripsOfAFixedWindowKeepTheirVisibility)
{
    auto w = window();
    ApplySkin(*w, false);
    // With false as the second argument the grips stay hidden, yet they are still laid out, as the
    // position of the right grip shows.
    for (QLabel* g : w->Resizer) EXPECT_TRUE(g->isHidden());
    EXPECT_EQ(w->Resizer[1]->x(), 400 - w->Resizer[1]->width());
}

TEST_F(SkinTest, CaptionButtonsAndCaptionLookPerSkin)
{
    // A null help name means the help button must end up without a picture. An index of -1 goes to
    // the store unchanged, for pictures that are asked for by name alone. The flag plates tells
    // whether both title plates are shown.
    struct Case { int skin; const char* help; int helpIx; const char* max; int maxIx; QColor colour; int top; int points; bool plates; };
    const Case cases[] = {
        {1, nullptr, -1, "xpBtnMax", -1, Qt::white, 8, 10, false},
        {2, "Ixx", 0, "Ixx", 4, Qt::white, 6, 8, true},
        {4, "Ix", 0, "Ix", 4, Qt::black, 6, 8, true},
        {6, "Ixx", 0, "Ixx", 4, Qt::white, 6, 8, true},
        {7, nullptr, -1, "Ibtn98", 3, Qt::white, 6, 8, true},
        {8, nullptr, -1, "xpBtnMaxS", -1, Qt::black, 8, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        auto w = window();
        // a help picture from before, to see it cleared
        w->imgTitleHelp->setPixmap(frmskins().picture(QStringLiteral("Ixx"), 0));
        setSkin(QString::number(c.skin));
        ApplySkin(*w, true);
        if (c.help) EXPECT_TRUE(samePicture(w->imgTitleHelp, frmskins().picture(QString::fromLatin1(c.help), c.helpIx)));
        else EXPECT_TRUE(w->imgTitleHelp->pixmap().isNull());
        EXPECT_TRUE(samePicture(w->imgTitleMaxRestore, frmskins().picture(QString::fromLatin1(c.max), c.maxIx)));
        EXPECT_EQ(w->lblTitle->palette().color(QPalette::WindowText), c.colour);
        EXPECT_EQ(w->lblTitle->y(), c.top);
        EXPECT_EQ(w->lblTitle->font().pointSize(), c.points);
        EXPECT_EQ(!w->Ibak1->isHidden(), c.plates);
        EXPECT_EQ(!w->Ibak2->isHidden(), c.plates);
    }
}

TEST_F(SkinTest, SkinEightHasDistinctHoverAndRestPictures)
{
    auto w = window();
    setSkin(QStringLiteral("8"));
    ApplySkin(*w, true);
    SkinStore& st = frmskins();
    EXPECT_EQ(st.Iminup.cacheKey(), st.picture(QStringLiteral("xpBtnMinS1")).cacheKey());
    EXPECT_EQ(st.I1.cacheKey(), st.picture(QStringLiteral("xpBtnMinS2")).cacheKey());
    // If these two were the same picture, the button would not change under the pointer.
    EXPECT_NE(st.I1.cacheKey(), w->imgTitleMinimize->pixmap().cacheKey());
    // This I3 is the window's own label; the store has a pixmap of the same name, which other
    // tests read through frmskins().
    EXPECT_TRUE(samePicture(w->I3, st.picture(QStringLiteral("xpBtnClsS"))));
}

TEST_F(SkinTest, SkinNineAndOutOfRangeSkinsKeepButtonsAndColour)
{
    // The texts 0 and abc both read as skin 0, and 10 and -1 lie outside the range on either side.
    // Skin 9 is a real skin with its own frame pictures, but it shares the rule that the caption
    // buttons are kept.
    for (const char* s : {"9", "0", "10", "abc", "-1"}) {
        SCOPED_TRACE(s);
        auto w = window();
        setSkin(QStringLiteral("2"));
        ApplySkin(*w, true);
        // The keys are taken under skin 2, so equality after the switch shows that the pictures
        // were left alone and not replaced by others.
        const qint64 closeKey = w->imgTitleClose->pixmap().cacheKey();
        const qint64 edgeKey = w->Winedge[1]->pixmap().cacheKey();
        const qint64 restKey = frmskins().I3.cacheKey();
        setSkin(QString::fromLatin1(s));
        ApplySkin(*w, true);
        EXPECT_EQ(w->imgTitleClose->pixmap().cacheKey(), closeKey);
        EXPECT_EQ(frmskins().I3.cacheKey(), restKey);
        EXPECT_EQ(w->lblTitle->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_EQ(w->lblTitle->font().pointSize(), 8);
        EXPECT_TRUE(samePicture(w->Ibak1, frmskins().picture(QStringLiteral("Ibaccolor1"))));
        EXPECT_TRUE(w->mask().isEmpty());
        // The text is wrapped in a QByteArray because == on two char pointers would compare
        // addresses. Skin 9 brings its own top edge; the out-of-range skins keep the one from skin
        // 2.
        if (QByteArray(s) == "9") EXPECT_TRUE(samePicture(w->Winedge[1], frmskins().picture(QStringLiteral("Im7"), 1)));
        else EXPECT_EQ(w->Winedge[1]->pixmap().cacheKey(), edgeKey);
        // Even where the pictures stay, the edges are still laid out to the window's width.
        EXPECT_EQ(w->Winedge[1]->width(), 400 - w->Winedge[0]->width() - w->Winedge[2]->width() + 1);
    }
}

TEST_F(SkinTest, AWindowOpenedFreshInSkinNineCanBeClosed)
{
    // No pictures from an earlier skin: the caption buttons still show one.
    setSkin(QStringLiteral("9"));
    auto w = window();
    ApplySkin(*w, true);
    // Skin 9 normally keeps the buttons of the skin before it. Here the store was cleared and the
    // window is new, so there is nothing to keep, and a button without a picture would leave the
    // user nothing to click.
    for (QLabel* b : {w->imgTitleClose, w->imgTitleMinimize, w->imgTitleMaxRestore}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->pixmap().isNull());
        EXPECT_EQ(b->size(), b->pixmap().size());
    }
    EXPECT_FALSE(frmskins().I3.isNull());
}

TEST_F(SkinTest, Win98ShowsInactiveTitlePiecesWhileInactive)
{
    auto w = window();
    setSkin(QStringLiteral("7"));
    // The flag is global and read during ApplySkin, so it has to be set before the call. Inactive
    // windows take pieces 10 and 11 of the same set that gives 0 and 1 when active.
    FormActiveFlag = false;
    ApplySkin(*w, true);
    EXPECT_TRUE(samePicture(w->Winedge[0], frmskins().picture(QStringLiteral("Im5"), 10)));
    EXPECT_TRUE(samePicture(w->Winedge[1], frmskins().picture(QStringLiteral("Im5"), 11)));
    EXPECT_TRUE(w->Ibak1->pixmap().isNull());
    FormActiveFlag = true;
    ApplySkin(*w, true);
    EXPECT_TRUE(samePicture(w->Winedge[0], frmskins().picture(QStringLiteral("Im5"), 0)));
    EXPECT_TRUE(samePicture(w->Winedge[1], frmskins().picture(QStringLiteral("Im5"), 1)));
}

TEST_F(SkinTest, WindowsLackingPiecesAreSkinnedWithoutFailure)
{
    const QStringList sets[] = {
        {},                                           // no pieces at all
        {"imgTitleClose"},                            // the tutorial
        {"Ibak1", "Ibak2", "lblTitle", "fpic", "imgTitleClose", "Winedge"},   // instrument picker
        {"Winedge", "Resizer"},                        // no title pieces
        {"lblTitle", "Ibak5", "imgTitleHelp"}};
    // The range goes one beyond the valid skins at each end. The loop has no expectations of its
    // own: it passes when none of the four functions touches a piece that is null.
    for (int skin = 0; skin <= 10; ++skin) {
        setSkin(QString::number(skin));
        // ArrangeFixedTitleBar takes no skin argument, so the number is also put into the global
        // SkinType; the setting alone serves ApplySkin.
        SkinType = int16_t(skin);
        for (const QStringList& pieces : sets) {
            auto w = window(pieces);
            ApplySkin(*w, true);
            ArrangeTitleBar(*w, skin);
            ArrangeFixedTitleBar(*w);
            LoadSkinButtons(*w);
        }
    }
    // A fixed dialog under the composer's skin choice: only its close button moves.
    auto w = window({"Ibak1", "Ibak2", "lblTitle", "fpic", "imgTitleClose", "Winedge"});
    setSkin(QStringLiteral("3"));
    ApplySkin(*w, false);
    // Taken after ApplySkin, so that the comparison below covers only what ArrangeTitleBar does.
    const QRect plate = w->Ibak2->geometry();
    ArrangeTitleBar(*w, 3);
    EXPECT_EQ(w->imgTitleClose->width(), 16);   // the picture's width
    EXPECT_EQ(w->imgTitleClose->x(), 400 - 16 - w->Winedge[2]->width() - 9);
    EXPECT_EQ(w->Ibak2->geometry(), plate);
}

TEST_F(SkinTest, AWindowThatKeepsItsOwnLookIsNotSkinned)
{
    auto w = window();
    w->KeepsOwnLook = true;
    setSkin(QStringLiteral("1"));
    ApplySkin(*w, true);
    ArrangeTitleBar(*w, 1);
    EXPECT_TRUE(w->Winedge[0]->pixmap().isNull());
    EXPECT_TRUE(w->mask().isEmpty());
    EXPECT_EQ(w->imgTitleClose->pos(), QPoint(0, 0));
    // Clearing the flag on the same window and skinning it again shows that the flag, and not some
    // lacking piece, held the skin back before.
    w->KeepsOwnLook = false;
    ApplySkin(*w, true);
    EXPECT_FALSE(w->Winedge[0]->pixmap().isNull());
}

TEST_F(SkinTest, TitleBarLayoutOfResizableWindows)
{
    // Skin numbers with their right margin and button gap.
    const std::tuple<int, int, int> cases[] = {{1, 1, 2}, {8, 1, 2}, {2, 19, 3}, {3, 9, 3}, {7, 9, 3},
                                               {9, 9, 3}, {0, 9, 3}, {42, 9, 3}};
    for (const auto& [skin, R, G] : cases) {
        SCOPED_TRACE(skin);
        auto w = window();
        // ApplySkin is not called here, so the layout works on these hand-set sizes. The four
        // buttons have different widths so that a sum using the wrong button's width gives a wrong
        // position.
        w->Winedge[2]->resize(7, 30);
        w->imgTitleClose->resize(20, 18);
        w->imgTitleMaxRestore->resize(17, 18);
        w->imgTitleMinimize->resize(15, 18);
        w->imgTitleHelp->resize(13, 18);
        ArrangeTitleBar(*w, skin);
        // For skin 2, with margin 19 and gap 3, close stands at 400 - 20 - 7 - 19 = 354, maximize
        // at 331, minimize at 308 and help at 288. The plate then runs from 284 for 95 pixels and
        // ends at 379, five beyond the close button.
        const int close = 400 - 20 - 7 - R;
        EXPECT_EQ(w->imgTitleClose->pos(), QPoint(close, 6));
        EXPECT_EQ(w->imgTitleMaxRestore->pos(), QPoint(close - 20 - G, 6));
        const int min = close - 20 - G - 20 - G;   // the close button's width
        EXPECT_EQ(w->imgTitleMinimize->pos(), QPoint(min, 6));
        const int help = min - 17 - G;             // the maximize button's width
        EXPECT_EQ(w->imgTitleHelp->pos(), QPoint(help, 6));
        if (skin == 1 || skin == 8)
            EXPECT_EQ(w->Ibak2->geometry(), QRect(close - 9, 6, help + 13 + 9, 18));
        else
            EXPECT_EQ(w->Ibak2->geometry(), QRect(help - 4, 4, close + 20 + 9 - help, 18));
        // stacking: help in front, title plate at the back
        const QObjectList& kids = w->children();
        // Qt paints children in list order, and raise() and lower() move a widget to the end or
        // the start of that list, so a higher index means further in front.
        auto at = [&](QObject* o) { return kids.indexOf(o); };
        EXPECT_LT(at(w->Ibak1), at(w->lblTitle));
        EXPECT_LT(at(w->lblTitle), at(w->fpic));
        EXPECT_LT(at(w->Ibak2), at(w->imgTitleClose));
        EXPECT_LT(at(w->imgTitleMinimize), at(w->imgTitleHelp));
    }
}

TEST_F(SkinTest, TitleBarLayoutOfFixedDialogs)
{
    for (int skin : {1, 8, 9}) {
        SCOPED_TRACE(skin);
        SkinType = int16_t(skin);
        auto w = window({"Ibak1", "Ibak2", "lblTitle", "fpic", "imgTitleClose", "Winedge"}, {320, 200});
        w->Winedge[0]->resize(6, 26);
        w->Winedge[2]->setGeometry(314, 0, 6, 26);
        w->imgTitleClose->setGeometry(0, 5, 16, 14);
        w->Ibak2->setGeometry(0, 3, 10, 17);
        ArrangeFixedTitleBar(*w);
        // Skin 1 keeps the height and top that the button and its plate already had; the other
        // skins set the plate to top 4 and height 18 and the button to top 6. In both cases the
        // plate reaches 2 pixels beyond the button on each side: 288 to 308 around 290 to 306 for
        // skin 1.
        if (skin == 1) {
            EXPECT_EQ(w->imgTitleClose->geometry(), QRect(320 - 16 - 6 - 8, 5, 16, 14));
            EXPECT_EQ(w->Ibak2->geometry(), QRect(320 - 16 - 6 - 8 - 2, 3, 20, 17));
            EXPECT_EQ(w->lblTitle->font().pointSize(), 9);
        } else {
            EXPECT_EQ(w->Ibak2->geometry(), QRect(314 - 16 - 6, 4, 20, 18));
            EXPECT_EQ(w->imgTitleClose->geometry(), QRect(314 - 16 - 4, 6, 16, 14));
            EXPECT_EQ(w->lblTitle->font().pointSize(), 8);
        }
        // the plate's width takes the icon's left from before the icon moves
        EXPECT_EQ(w->Ibak1->geometry(), QRect(9, 4, 30 + 16 + w->lblTitle->width() + 4, 18));
        EXPECT_EQ(w->fpic->pos(), QPoint(14, 7));
        EXPECT_EQ(w->lblTitle->pos(), QPoint(34, 6));
        // Now the icon stands at 14 instead of 30, so the plate becomes 16 pixels narrower: 14 +
        // 16 + title + 4, which is the sum written below from the edge's width of 6.
        ArrangeFixedTitleBar(*w);
        EXPECT_EQ(w->Ibak1->width(), 6 + 16 + w->lblTitle->width() + 12);
    }
}

TEST_F(SkinTest, ToolTextTypeTakesOnlyExactTexts)
{
    // The order of the rows matters: a text that is not exactly 0, 1 or 2 leaves the value of the
    // row before, so x expects the 1 set just above it and the padded 2 expects the earlier 0.
    const std::pair<const char*, int> cases[] = {{"2", 2}, {"0", 0}, {" 2", 0}, {"02", 0}, {"5", 0}, {"1", 1}, {"x", 1}};
    ToolTextType = 0;
    for (const auto& [text, want] : cases) {
        store().setValue(SettingsSection, QStringLiteral("ToolText type"), QString::fromLatin1(text));
        GetToolTextType();
        EXPECT_EQ(ToolTextType, want) << text;
    }
    store().remove(SettingsSection, QStringLiteral("ToolText type"));
    // Set to 0 first, so that the 1 expected below can only come from the missing setting and not
    // from the rows above.
    ToolTextType = 0;
    GetToolTextType();
    EXPECT_EQ(ToolTextType, 1);
}

// ------------------------------------------------------------ toolbar buttons

class ButtonTest : public SkinTest {
protected:
    // Has none of the title or frame pieces, so the toolbar code has to work without them.
    std::unique_ptr<SkinnedWindow> toolbarWindow()
    {
        return window({"Btn", "Btnup", "Btndn", "Picture13", "Timer1"});
    }
    void setStyle(const QString& s) { store().setValue(SettingsSection, QStringLiteral("Skin buttons"), s); }
};

TEST_F(ButtonTest, SizesAndTemplatesPerStyle)
{
    // A normalIx of -1 means the template button 0 must be empty. The flag atOnce tells whether
    // the toolbar buttons show the template right after the call; in the other styles they still
    // show store picture 8 at that point.
    struct Case { const char* style; int normalIx; int upIx; int dnIx; QSize size; QSize upSize; QSize dnSize; bool atOnce; };
    const Case cases[] = {
        {"1", 6, 6, 6, {26, 22}, {2, 38}, {2, 39}, true},
        {"2", 2, 2, 2, {26, 22}, {25, 20}, {25, 20}, false},
        {"3", 3, 3, 3, {26, 22}, {25, 20}, {25, 20}, false},
        {"4", -1, 4, 4, {26, 22}, {2, 38}, {2, 39}, false},
        {"5", -1, 5, 5, {26, 22}, {25, 20}, {28, 22}, false},
        {"6", 21, 21, 21, {24, 24}, {26, 26}, {26, 26}, true}};
    // The window is shared by all styles, so style 4 also shows that the template picture of style
    // 3 is cleared, and style 2 that the black background of style 1 goes away.
    auto w = toolbarWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        setStyle(QString::fromLatin1(c.style));
        LoadSkinButtons(*w);
        // The button size belongs to the style and not to the picture: style 6 has 24 by 24
        // buttons under 26 by 26 pictures.
        for (int i = 1; i <= 17; ++i) EXPECT_EQ(w->btn(i)->size(), c.size);
        if (c.normalIx < 0) EXPECT_TRUE(w->btn(0)->pixmap().isNull());
        else EXPECT_TRUE(samePicture(w->btn(0), frmskins().picture(QStringLiteral("Btn"), c.normalIx)));
        EXPECT_TRUE(samePicture(w->Btnup, frmskins().picture(QStringLiteral("Btnup"), c.upIx)));
        EXPECT_TRUE(samePicture(w->Btndn, frmskins().picture(QStringLiteral("Btndnlit"), c.dnIx)));
        EXPECT_EQ(w->Btnup->pixmap().size(), c.upSize);
        EXPECT_EQ(w->Btndn->pixmap().size(), c.dnSize);
        const QPixmap shown = w->btn(5)->pixmap();
        if (c.atOnce) EXPECT_EQ(shown.cacheKey(), w->btn(0)->pixmap().cacheKey());
        else EXPECT_EQ(shown.cacheKey(), frmskins().picture(QStringLiteral("Btn"), 8).cacheKey());
        const QColor back = w->Picture13->palette().color(QPalette::Window);
        if (QByteArray(c.style) == "1") EXPECT_EQ(back, QColor(Qt::black));
        else EXPECT_NE(back, QColor(Qt::black));
        EXPECT_TRUE(w->Timer1->isActive());
        // Stopped so that the next style's check sees a timer started by its own call, not one
        // still running from this one.
        w->Timer1->stop();
    }
}

TEST_F(ButtonTest, MissingSettingIsStyleOneAndOtherTextsChangeNoTemplate)
{
    auto w = toolbarWindow();
    LoadSkinButtons(*w);
    EXPECT_TRUE(samePicture(w->btn(0), frmskins().picture(QStringLiteral("Btn"), 6)));
    // Style 6 is the starting point because its templates and button size both differ from what
    // follows: the templates with index 21 must survive a bad text, while the button size must go
    // from 24 by 24 to 26 by 22.
    setStyle(QStringLiteral("6"));
    LoadSkinButtons(*w);
    // Unlike the skin number, the style is not parsed leniently: a leading space or zero is enough
    // to be refused, and so is a number too large for 32 bits.
    for (const char* bad : {"0", "7", " 2", "02", "-1", "99999999999", "x"}) {
        SCOPED_TRACE(bad);
        setStyle(QString::fromLatin1(bad));
        LoadSkinButtons(*w);
        EXPECT_TRUE(samePicture(w->btn(0), frmskins().picture(QStringLiteral("Btn"), 21)));
        EXPECT_TRUE(samePicture(w->Btnup, frmskins().picture(QStringLiteral("Btnup"), 21)));
        EXPECT_EQ(w->btn(1)->size(), QSize(26, 22));
        EXPECT_TRUE(samePicture(w->btn(1), frmskins().picture(QStringLiteral("Btn"), 8)));
    }
}

TEST_F(ButtonTest, StorePicturesHaveTheSizesButtonsRelyOn)
{
    const std::tuple<const char*, int, QSize> cases[] = {
        {"Btn", 6, {4, 23}}, {"Btn", 2, {25, 20}}, {"Btn", 3, {30, 21}}, {"Btn", 21, {26, 26}}, {"Btn", 8, {3, 27}},
        {"Btnup", 3, {25, 20}}, {"Btnup", 21, {26, 26}}, {"Btndnlit", 3, {25, 20}}, {"Btndnlit", 21, {26, 26}}};
    // A changed picture is caught here by name and index, before it shows up as a less clear
    // failure in the style tests.
    for (const auto& [name, ix, size] : cases)
        EXPECT_EQ(frmskins().picture(QString::fromLatin1(name), ix).size(), size) << name << ix;
}

} // namespace

namespace melvora {
namespace {

TEST(ReadableText, ChannelColoursGetTheInkThatReads)
{
    // The channel colours of the composer's bar and the setup window.
    const struct { QRgb back; QColor ink; } cases[] = {
        {0x0000FF, Qt::white}, {0xFF0000, Qt::black}, {0x00FF00, Qt::black}, {0xFF00FF, Qt::black},
        {0xFFFF00, Qt::black}, {0xC04000, Qt::white}, {0x000000, Qt::white}, {0xFFFFFF, Qt::black},
    };
    // The table gives plain red, green and blue values without alpha. fromRgb() ignores the alpha
    // bits and makes the colour opaque, so the zero there does no harm.
    for (const auto& c : cases) EXPECT_EQ(readableTextOn(QColor::fromRgb(c.back)), c.ink) << std::hex << c.back;
}

} // namespace
} // namespace melvora
