// What the player plays on the keyboard window reaches the device as played
// by hand (to sound at the device's next block, not at a song's latency):
// a key pressed and released under the pointer, a typed key and the
// "No Sound" button.
#include "synth_test_support.h"
#include "window_pointer.h"

#include "song/neighbours.h"
#include "synth/synthwindow.h"

#include <QApplication>
#include <QKeyEvent>

namespace melvora {
namespace livekeys {
namespace {

class LiveKeysTest : public test::KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        closeSongDevice();
        composerWindow().install(&composer);
        w = openKeyboard();
        w->move(0, 0);
        w->Form_Resize();
        QApplication::processEvents();
        midi().clear();
    }
    void TearDown() override
    {
        delete w;
        composerWindow().forget(&composer);
        KeyboardTest::TearDown();
    }
    // A pixel of the key box over key `key`.
    QPoint pixelOfKey(int key) const
    {
        const KeyBox* box = w->Picture1;
        for (int y = box->height() - 1; y >= 0; y -= 2)
            for (int x = 0; x < box->width(); x += 2)
                if (box->keyAtPixel(QPointF(x, y)) == key) return {x, y};
        return {-1, -1};
    }
    // The note messages and resets since the last look: "90 30 64 live".
    QStringList played()
    {
        QStringList out;
        for (const MidiEvent& e : midi().events()) {
            if (e.kind == MidiEvent::Reset) out << QStringLiteral("reset%1").arg(e.live ? " live" : "");
            if (e.kind != MidiEvent::Message) continue;
            const int status = e.msg & 0xF0;
            if (status != 0x80 && status != 0x90) continue;
            out << test::hex(e.msg) + (e.live ? " live" : "");
        }
        midi().clear();
        return out;
    }
    FrmSynth* w = nullptr;
    test::ComposerStandIn composer;
};

TEST_F(LiveKeysTest, AKeyPressedUnderThePointerIsSentAsPlayedByHand)
{
    constexpr int Key = 12;   // MIDI key 48
    const QPoint at = pixelOfKey(Key);
    ASSERT_GE(at.x(), 0) << "no pixel of the key box lies over the key";
    test::WindowPointer p;
    p.moveTo(w->Picture1, at);
    p.press();
    EXPECT_TRUE(w->Picture1->held(Key));
    EXPECT_EQ(played(), QStringList{"90 30 64 live"});
    p.release();
    EXPECT_EQ(played(), QStringList{"80 30 00 live"});
}

// The note of a key pressed under the pointer is sent as the window takes
// the press: before the widget under the pointer (or anything the program
// does on a press there, a tip's hiding, the lit key's repaint) sees it, and
// once.
TEST_F(LiveKeysTest, APressSendsItsNoteBeforeAnyWidgetOfTheWindowSeesThePress)
{
    constexpr int Key = 20;
    const QPoint at = pixelOfKey(Key);
    ASSERT_GE(at.x(), 0) << "no pixel of the key box lies over the key";
    struct FirstWidgetPress : QObject {
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonPress && o->isWidgetType() && notesThen < 0)
                notesThen = static_cast<int>(log->messages().size());
            return false;
        }
        RecordingMidiSystem* log = nullptr;
        int notesThen = -1;
    } first;
    first.log = &midi();
    qApp->installEventFilter(&first);
    test::WindowPointer p;
    p.moveTo(w->Picture1, at);
    p.press();
    qApp->removeEventFilter(&first);
    EXPECT_EQ(first.notesThen, 1) << "the note was not sent before the window's widgets saw the press";
    EXPECT_TRUE(w->Picture1->held(Key));
    p.release();
    EXPECT_EQ(played(), (QStringList{"90 38 64 live", "80 38 00 live"}));
}

TEST_F(LiveKeysTest, ATypedKeyAndTheNoSoundButtonAreSentAsPlayedByHand)
{
    QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QCoreApplication::sendEvent(w, &z);
    const QStringList pressed = played();
    ASSERT_FALSE(pressed.isEmpty());
    for (const QString& m : pressed) EXPECT_TRUE(m.endsWith(" live")) << m.toStdString();
    test::WindowPointer p;
    p.click(w->Lb1[13]);   // "No Sound"
    EXPECT_TRUE(played().contains("reset live"));
}

} // namespace
} // namespace livekeys
} // namespace melvora
