// The studio the composer opens is built ahead, while the program idles, and
// a closed one is deleted a few controls at a time: what the user meets is as
// before. An opening reads the settings of that moment, and a studio closed
// with its title bar's button reopens with the options the user left.
#include "recording/studio.h"
#include "platform/settings.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "test_support.h"
#include "window_pointer.h"

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>

namespace melvora {
namespace {

class NextStudioTest : public test::MelvoraTest {
protected:
    void SetUp() override
    {
        test::MelvoraTest::SetUp();
        registerStudioCreator();
    }
    void TearDown() override
    {
        unloadStudio();
        settle();
        resetNeighbours();
        test::MelvoraTest::TearDown();
    }
    // Turns of the event loop until the next studio is built and readied
    // (a bounded number: each turn does a part).
    static bool prepared()
    {
        prepareNextStudio();
        for (int i = 0; i < 400 && !nextStudioReady(); ++i) QCoreApplication::processEvents();
        return nextStudioReady();
    }
    static void settle()
    {
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    static RecordStudio* open()
    {
        Record().load().showOwnedByComposer();
        return studioIfLoaded();
    }
};

TEST_F(NextStudioTest, AStudioBuiltAheadOpensWithTheSettingsOfTheMoment)
{
    ASSERT_TRUE(prepared());
    SaveSetting(studiokeys::AutoEncode, QStringLiteral("0"));
    SaveSetting(studiokeys::DeleteWav, QStringLiteral("0"));
    SaveSetting(studiokeys::Mp3Quality, QStringLiteral("3"));
    SaveSetting(studiokeys::Mp3Bitrate, QStringLiteral("5"));
    RecordStudio* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(RecordOpen);
    EXPECT_FALSE(s->Check2->isChecked());
    EXPECT_FALSE(s->Check3->isChecked());
    EXPECT_EQ(s->Combo3->currentIndex(), 3);
    EXPECT_EQ(s->Combo4->currentIndex(), 5);
    // As a studio made on the spot: every source offered, the song chosen.
    EXPECT_TRUE(s->Optsourcesng->isEnabled());
    EXPECT_TRUE(s->Optsourcekeyboard->isEnabled());
    EXPECT_TRUE(s->Optsourcesng->isChecked());
    EXPECT_EQ(s->cbxFormat->currentIndex(), 3);
}

TEST_F(NextStudioTest, ClosedWithItsButtonTheStudioReopensWithTheOptionsLeft)
{
    ASSERT_TRUE(prepared());
    QPointer<RecordStudio> s = open();
    ASSERT_FALSE(s.isNull());
    s->move(40, 30);
    const bool shown = s->Check4->isChecked();
    {
        test::WindowPointer p;
        p.click(s->Check4);
        ASSERT_NE(s->Check4->isChecked(), shown);
        s->Combo3->setCurrentIndex(6);
        p.click(s->imgTitleClose);
    }
    EXPECT_FALSE(RecordOpen);
    EXPECT_FALSE(Record().loaded());
    EXPECT_FALSE(s->isVisible());
    // Deleted over the next turns, and the next studio built.
    settle();
    EXPECT_TRUE(s.isNull());
    ASSERT_TRUE(prepared());
    RecordStudio* again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->Check4->isChecked(), shown);
    EXPECT_EQ(again->Combo3->currentIndex(), 6);
    EXPECT_EQ(again->pos(), QPoint(40, 30));
}

TEST_F(NextStudioTest, AStudioBeingTakenApartIgnoresTheWindowSystemsEvents)
{
    // The window system may still activate or resize a closed studio while
    // its controls are being deleted; nothing may reach the deleted ones.
    ASSERT_TRUE(prepared());
    QPointer<RecordStudio> s = open();
    ASSERT_FALSE(s.isNull());
    unloadStudio();
    for (int turn = 0; turn < 400 && s; ++turn) {
        for (QEvent::Type t : {QEvent::WindowActivate, QEvent::WindowDeactivate, QEvent::Show}) {
            QEvent e(t);
            QApplication::sendEvent(s, &e);
        }
        QResizeEvent r(QSize(500, 400), s->size());
        QApplication::sendEvent(s, &r);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(s.isNull());
}

} // namespace
} // namespace melvora
