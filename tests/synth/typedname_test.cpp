// A name typed without its extension in a save dialog: the song, its MIDI
// export, the keyboard's key scheme and the keyboard's take each ask before
// they replace the file of the completed name, and No keeps that file.
#include "synth_test_support.h"

#include "platform/dialogs.h"
#include "platform/msgbox.h"
#include "song/composer.h"
#include "song/songstate.h"
#include "synth/synthwindow.h"

#include <QDir>
#include <QFile>
#include <functional>

namespace melvora {
namespace {

class TypedNameTest : public test::KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        closeSongDevice();
        keyboard = openKeyboard();
        midi().clear();
    }
    void TearDown() override
    {
        delete keyboard;
        KeyboardTest::TearDown();
    }
    // A song of a few notes, changed since it was saved.
    static void makeSong()
    {
        for (int s = 3; s <= 5; ++s) {
            NoteArray(0, s) = 60;
            NoteInstArray(0, s) = 24;
        }
        ChannelInUse[0] = vbTrue;
        form1().SongChanged = true;
    }
    FrmSynth* keyboard = nullptr;
};

TEST_F(TypedNameTest, ANameTypedWithoutItsExtensionAsksBeforeItReplacesAFile)
{
    struct Road {
        const char* what;
        const char* typed;    // in the dialog
        int filter;           // the file type chosen
        const char* written;  // the file of the completed name
        std::function<void()> save;
    };
    const Road roads[] = {
        {"song", "lamb", 1, "lamb.sng",
         [] {
             makeSong();
             form1().mSaveAs_Click();
         }},
        {"MIDI export", "lamb", 2, "lamb.mid",
         [] {
             makeSong();
             form1().mSaveAs_Click();
         }},
        {"key scheme", "MyKeys", 1, "MyKeys.key",
         [this] {
             engine.NoteX_Change(0, "Q");
             engine.Command6_Click();
         }},
        {"keyboard take", "take1", 1, "take1.sng",
         [this] {
             keyboard->recorder.take.rows = {91, 91, 91, 91, 91, 91, 91, 91};
             keyboard->recorder.take.counts = {1, 2, 3, 4, 5, 6, 7, 8};
             keyboard->CmdRecord_Click();
         }},
    };
    const QByteArray earlier("an earlier file\r\nfour notes\r\n");
    for (const Road& road : roads) {
        for (const int answer : {vbNo, vbYes}) {
            SCOPED_TRACE(std::string(road.what) + (answer == vbYes ? ", Yes" : ", No"));
            const QString written = QDir(folder()).filePath(QLatin1String(road.written));
            ASSERT_TRUE(test::writeFile(written, earlier));
            SaveFolder = OpenFolder = folder();
            msgs().clear();
            dialogs().clear();
            dialogs().queueAnswer(QDir(folder()).filePath(QLatin1String(road.typed)), road.filter);
            msgs().queueAnswer(answer);
            road.save();

            ASSERT_FALSE(msgs().shown().empty());
            EXPECT_EQ(msgs().shown()[0].text, written + " already exists. Do you want to replace the file?");
            EXPECT_EQ(msgs().shown()[0].style, vbYesNo | vbQuestion);
            EXPECT_EQ(dialogs().shown().size(), 1u);
            if (answer == vbNo) {
                EXPECT_EQ(test::readFile(written), earlier) << "No keeps the file byte for byte";
                EXPECT_EQ(msgs().shown().size(), 1u) << "nothing else is told";
            } else {
                EXPECT_NE(test::readFile(written), earlier) << "Yes replaces it";
            }
            // Only the file of the completed name: none of the typed name.
            EXPECT_FALSE(QFile::exists(QDir(folder()).filePath(QLatin1String(road.typed))));
            QFile::remove(written);
        }
    }
}

} // namespace
} // namespace melvora
