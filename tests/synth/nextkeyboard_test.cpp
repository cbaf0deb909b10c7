// The keyboard the composer opens is built ahead, while the program idles,
// and a closed one is taken apart a panel at a time: what the user meets is
// as before. Each opening reads the settings of that moment, a close
// silences the keys still held and saves the window's place, and a reopened
// keyboard shows the instrument and volume chosen before.
#include "synth_test_support.h"
#include "window_pointer.h"

#include "platform/settings.h"
#include "song/neighbours.h"
#include "song/settingkeys.h"
#include "song/songstate.h"
#include "synth/synthkeys.h"
#include "synth/synthwindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace melvora {
namespace {

class NextKeyboardTest : public test::KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        closeSongDevice();
        composerWindow().install(&composer);
        registerKeyboardWindow();
    }
    void TearDown() override
    {
        if (frmsynth().loaded()) frmsynth().get().Unload();
        settle();
        composerWindow().forget(&composer);
        KeyboardTest::TearDown();
    }
    // Turns of the event loop until the next keyboard is built and readied
    // (a bounded number: each turn does one part).
    static bool prepared()
    {
        prepareNextKeyboard();
        for (int i = 0; i < 200 && !nextKeyboardReady(); ++i) QCoreApplication::processEvents();
        return nextKeyboardReady();
    }
    static void settle()
    {
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    FrmSynth* open()
    {
        frmsynth().load().showOwnedByComposer();
        return frmsynth().loaded() ? dynamic_cast<FrmSynth*>(&frmsynth().get()) : nullptr;
    }
    test::ComposerStandIn composer;
};

TEST_F(NextKeyboardTest, AKeyboardBuiltAheadOpensWithTheSettingsOfTheMoment)
{
    ASSERT_TRUE(prepared());
    // Changed after the window was built: the opening reads them.
    SaveSetting(SettingsSection, keys::KeyboardVolume, QStringLiteral("90"));
    SaveSetting(SettingsSection, keys::MelodyInstrument, QStringLiteral("40"));
    SaveSetting(SettingsSection, keys::InstrumentNameKey, QStringLiteral("Violin"));
    SaveSetting(SettingsSection, QStringLiteral("Synthup"), QStringLiteral("True"));
    FrmSynth* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(SynthOpen);
    EXPECT_EQ(w->Label11->text(), "90");
    EXPECT_EQ(w->LblInstrument->text(), "Violin");
    EXPECT_TRUE(KeyboardDocked);
    const QStringList s = sent();
    EXPECT_TRUE(s.contains("B0 07 5A")) << qPrintable(s.join(' '));
    EXPECT_TRUE(s.contains("C0 28 00")) << qPrintable(s.join(' '));
    // As a window made on the spot: the first page in front, the page area
    // closed, every key lettered, the switches at their start values.
    EXPECT_EQ(w->frontPage(), w->Picture16);
    EXPECT_FALSE(w->Picture2->isVisible());
    EXPECT_TRUE(w->Check10->isChecked());
    EXPECT_EQ(w->Text2->text(), "10");
    for (int k = 0; k < KeyCount; ++k) EXPECT_FALSE(w->Picture1->label(k).isEmpty()) << k;
}

TEST_F(NextKeyboardTest, ClosingSilencesHeldKeysSavesThePlaceAndTakesTheWindowApart)
{
    ASSERT_TRUE(prepared());
    QPointer<FrmSynth> w = open();
    ASSERT_FALSE(w.isNull());
    w->move(120, 90);
    midi().clear();
    QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QCoreApplication::sendEvent(w, &z);
    ASSERT_TRUE(w->Picture1->held(0));
    ASSERT_FALSE(sent().isEmpty());
    // The title bar's close button, clicked as the user does.
    {
        test::WindowPointer p;
        p.click(w->imgTitleClose);
    }
    EXPECT_FALSE(SynthOpen);
    EXPECT_FALSE(frmsynth().loaded());
    EXPECT_GE(resets(), 1);
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("formS left"), QString()), QString::number(120 * 15));
    EXPECT_EQ(GetSetting(SettingsSection, QStringLiteral("formS top"), QString()), QString::number(90 * 15));
    // Taken apart over the next turns, and the next one built.
    settle();
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(prepared());
}

// What an opened keyboard shows: its captions and the messages its load sent.
QStringList captions(const FrmSynth& w)
{
    return {w.Label11->text(), w.LblInstrument->text(), w.LblChannel->text(), w.LblOctave->text(), w.Label3->text(),
            w.LPan->text(), w.Check10->isChecked() ? "1" : "0", w.Check2->isChecked() ? "1" : "0",
            QString::number(w.Combo1->count()), QString::number(w.Combo1->currentIndex())};
}

TEST_F(NextKeyboardTest, AReopenedKeyboardShowsWhatAKeyboardMadeOnTheSpotShows)
{
    ASSERT_TRUE(prepared());
    FrmSynth* w = open();
    ASSERT_NE(w, nullptr);
    // The user changes the instrument, the octave and the playing mode.
    Instrument1 = 73;
    InstrumentName = QStringLiteral("Flute");
    w->engine.instrumentChosen();
    {
        test::WindowPointer p;
        p.click(w->Option5[4]);
        p.click(w->Check2);
    }
    w->Unload();
    settle();
    ASSERT_TRUE(prepared());
    midi().clear();
    FrmSynth* again = open();
    ASSERT_NE(again, nullptr);
    const QStringList fromAhead = captions(*again);
    const QStringList sentAhead = sent();
    again->Unload();
    settle();
    // The same opening with a window made on the spot.
    auto* made = new FrmSynth();
    made->Form_Load();
    made->show();
    EXPECT_EQ(fromAhead.join('|'), captions(*made).join('|'));
    EXPECT_EQ(sentAhead.join(' '), sent().join(' '));
    EXPECT_TRUE(made->Option5[4]->isChecked());
    delete made;
}

// The keyboard built ahead that the user never saw has no unload: when the
// program ends (its windows closed and deleted) the stored key scheme and
// place stay as they were, also after a keyboard was opened and closed.
TEST_F(NextKeyboardTest, AKeyboardNeverShownSavesNoSchemeAndNoPlaceWhenItGoes)
{
    const auto hiddenKeyboard = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* k = qobject_cast<FrmSynth*>(w); k && !k->isVisible()) return k;
        return static_cast<FrmSynth*>(nullptr);
    };
    const auto stored = [] {
        return QStringList{GetSetting(SettingsSection, keys::KeyFile, QStringLiteral("none")),
                           GetSetting(SettingsSection, QStringLiteral("formS left"), QStringLiteral("none")),
                           GetSetting(SettingsSection, QStringLiteral("formS top"), QStringLiteral("none"))};
    };
    for (const bool openedBefore : {false, true}) {
        SCOPED_TRACE(openedBefore ? "a keyboard was opened and closed before" : "no keyboard was opened");
        if (openedBefore) {
            FrmSynth* w = open();
            ASSERT_NE(w, nullptr);
            w->Unload();
            settle();
        }
        SaveSetting(SettingsSection, keys::KeyFile, QStringLiteral("/home/user/My keys.kbs"));
        SaveSetting(SettingsSection, QStringLiteral("formS left"), QStringLiteral("3000"));
        SaveSetting(SettingsSection, QStringLiteral("formS top"), QStringLiteral("2000"));
        ASSERT_TRUE(prepared());
        QPointer<FrmSynth> ahead = hiddenKeyboard();
        ASSERT_FALSE(ahead.isNull());
        ahead->close();
        delete ahead.data();
        EXPECT_EQ(stored(), (QStringList{"/home/user/My keys.kbs", "3000", "2000"}));
        EXPECT_FALSE(SynthOpen);
    }
}

} // namespace
} // namespace melvora
