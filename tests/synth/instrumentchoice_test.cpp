// The keyboard window's instrument choice: a double-click on the instrument
// name or a click on the small button beside it opens the instrument picker;
// a melody instrument chosen there goes to the keyboard's channel (program
// change, channel record, name, settings). Everything through the pointer.
#include "synth_test_support.h"
#include "window_pointer.h"

#include "platform/settings.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "synth/synthwindow.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace melvora {
namespace {

using test::KeyboardTest;

// What the user does in the picker once it shows.
struct PickerAnswer {
    enum Kind { Melody, Percussion, Cancel, CloseImage } kind;
    const char* name = "";
};

// Answers every modal picker that shows, with its own pointer, and counts them.
class PickerAnswerer : public QObject {
public:
    explicit PickerAnswerer(PickerAnswer a) : answer_(a) { qApp->installEventFilter(this); }
    ~PickerAnswerer() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* picker = qobject_cast<FrmInstWindow*>(o);
        if (e->type() != QEvent::Show || !picker || !picker->isModal()) return false;
        ++shown;
        QPointer<FrmInstWindow> p(picker);
        const PickerAnswer a = answer_;
        QTimer::singleShot(0, picker, [p, a] {
            if (p) answer(*p, a);
        });
        return false;
    }

private:
    static void clickItem(test::WindowPointer& pointer, QListWidget* list, const char* name, bool twice)
    {
        const auto items = list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        list->scrollToItem(items.first());
        const QPoint at = list->visualItemRect(items.first()).center();
        if (twice) pointer.doubleClick(list->viewport(), at);
        else pointer.click(list->viewport(), at);
    }
    static void answer(FrmInstWindow& picker, const PickerAnswer& a)
    {
        test::WindowPointer pointer;
        switch (a.kind) {
        case PickerAnswer::Melody:
            clickItem(pointer, picker.LstInstruments, a.name, false);
            pointer.click(picker.CmdOk);
            break;
        case PickerAnswer::Percussion: clickItem(pointer, picker.LstInstruments2, a.name, true); break;
        case PickerAnswer::Cancel: pointer.click(picker.cmdCancel); break;
        case PickerAnswer::CloseImage: pointer.click(picker.imgTitleClose); break;
        }
        // Whatever went wrong, the picker does not stay open over the test.
        if (picker.isVisible()) picker.cmdCancel_Click();
    }
    PickerAnswer answer_;
};

class KeyboardInstrumentTest : public KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        closeSongDevice();
        w = openKeyboard();
        w->Form_Resize();
        w->showToolPage(3);   // "Sound 1": channel, volume, instrument
        QApplication::processEvents();
        midi().clear();
    }
    void TearDown() override
    {
        delete w;
        if (isFrmInstLoaded()) unloadFrmInst();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KeyboardTest::TearDown();
    }
    // A setting's text, "none" when it was not saved.
    static QString setting(const char* key)
    {
        return GetSetting(SettingsSection, QString::fromLatin1(key), QStringLiteral("none"));
    }
    FrmSynth* w = nullptr;
};

TEST_F(KeyboardInstrumentTest, TheNameAndItsButtonChooseTheChannelsInstrument)
{
    EXPECT_EQ(w->Command5->toolTip(), QStringLiteral("Instrument:  Click to select"));
    struct Case {
        const char* what;
        bool button;            // a click on Command5, else a double-click on the name
        PickerAnswer answer;
        int program;            // the program the channel gets, -1 none
    };
    const Case cases[] = {
        {"name, Violin", false, {PickerAnswer::Melody, "Violin"}, 40},
        {"button, Cello", true, {PickerAnswer::Melody, "Cello"}, 42},
        {"name, Cancel", false, {PickerAnswer::Cancel}, -1},
        {"button, close image", true, {PickerAnswer::CloseImage}, -1},
        {"name, a percussion sound", false, {PickerAnswer::Percussion, "Hand Clap"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetSynthState();
        w->engine.InitChannels();
        w->engine.channelSliderMoved(2.5 / 8);   // channel 2, "Nylon Guitar"
        ASSERT_EQ(SynthChannel, 2);
        // The song's instrument, chosen before in the composer: no choice
        // made now, and not the channel's.
        InstrumentName = QStringLiteral("Trumpet");
        Instrument1 = 56;
        store().clear();
        w->engine.effectSliderMoved(KeyboardEngine::Reverb, 0.5);
        midi().clear();
        ASSERT_EQ(w->LblInstrument->text(), QStringLiteral("Nylon Guitar"));
        w->LPan->setText(QString());   // Command5 shows the channel's values again

        PickerAnswerer answerer(c.answer);
        test::WindowPointer p;
        if (c.button) p.click(w->Command5);
        else p.doubleClick(w->LblInstrument, QPoint(10, w->LblInstrument->height() / 2));
        QApplication::processEvents();
        EXPECT_EQ(answerer.shown, 1);
        EXPECT_FALSE(isFrmInstLoaded() && FrmInst().isVisible());

        const ChannelSetting& r = ChannelSettings[2];
        if (c.program >= 0) {
            const QString name = QString::fromLatin1(c.answer.name);
            const QString programChange = QStringLiteral("C2 %1 00").arg(c.program, 2, 16, QLatin1Char('0')).toUpper();
            EXPECT_EQ(sent(), QStringList{programChange});
            EXPECT_EQ(r.Program, c.program);
            EXPECT_EQ(r.Name, name);
            EXPECT_EQ(w->LblInstrument->text(), name);
            EXPECT_EQ(setting("Intrumentval"), QString::number(c.program));
            EXPECT_EQ(setting("Inst Name"), name);
        } else {
            EXPECT_EQ(sent(), QStringList());
            EXPECT_EQ(r.Program, 24);
            EXPECT_EQ(r.Name, QStringLiteral("Nylon Guitar"));
            EXPECT_EQ(w->LblInstrument->text(), QStringLiteral("Nylon Guitar"));
            EXPECT_EQ(setting("Inst Name"), QStringLiteral("none"));
        }
        if (c.button) {
            EXPECT_EQ(w->LPan->text(), QStringLiteral("64"));
            EXPECT_EQ(w->LReverb->text(), QString::number(r.Reverb));
        }
        // The other channels' records are untouched.
        EXPECT_EQ(ChannelSettings[0].Program, 0);
    }
}

TEST_F(KeyboardInstrumentTest, OnThePercussionChannelNothingOpens)
{
    SynthChannel = 9;
    PickerAnswerer answerer({PickerAnswer::Melody, "Violin"});
    test::WindowPointer p;
    p.doubleClick(w->LblInstrument, QPoint(10, w->LblInstrument->height() / 2));
    p.click(w->Command5);
    QApplication::processEvents();
    EXPECT_EQ(answerer.shown, 0);
    EXPECT_EQ(sent(), QStringList());
    EXPECT_EQ(ChannelSettings[9].Name, QStringLiteral("Percussion"));
    EXPECT_EQ(w->LblInstrument->text(), QStringLiteral("Nylon Guitar"));
}

} // namespace
} // namespace melvora
