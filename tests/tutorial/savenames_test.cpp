// A name typed in a save dialog names the file by one rule on every save
// road: the road's file type is added to a name typed without it, and a name
// that ends with it (in any case) is kept; another type's ending is no
// ending of this type, so the type is added after it. The file of a name so
// completed is asked about before it is replaced.
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/mci.h"
#include "platform/msgbox.h"
#include "platform/printer.h"
#include "recording/studio.h"
#include "score/printwindow.h"
#include "score/scoredocument.h"
#include "song/composer.h"
#include "song/neighbours.h"
#include "song/songstate.h"
#include "synth/synthwindow.h"
#include "synth/synth_test_support.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace melvora {
namespace {

class SaveNamesTest : public test::KeyboardTest {
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        closeSongDevice();
        keyboard = openKeyboard();
        midi().clear();
        auto rec = std::make_unique<RecordingPrinter>();
        rec->fileDestination = true;
        printer_ = rec.get();
        previousPrinter_ = setPrinter(std::move(rec));
    }
    void TearDown() override
    {
        setPrinter(std::move(previousPrinter_));
        unloadStudio();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    RecordingPrinter* printer_ = nullptr;

private:
    std::unique_ptr<Printer> previousPrinter_;
};

TEST_F(SaveNamesTest, ANameTypedIsCompletedByOneRuleOnEverySaveRoad)
{
    struct Road {
        const char* what;
        const char* type;   // the extension the road's file type gives
        // Saves through the road with Typed answered where it asks for a
        // name; returns the file it named ("" where it does not say).
        std::function<QString(const QString& typed)> save;
    };
    // The composer's Save As with the file type Filter chosen.
    const auto composerSaveAs = [this](int filter) {
        return [this, filter](const QString& typed) {
            makeSong();
            dialogs().queueAnswer(typed, filter);
            form1().mSaveAs_Click();
            return CurrentFileName;
        };
    };
    const Road roads[] = {
        {"song", ".sng", composerSaveAs(1)},
        {"MIDI export", ".mid", composerSaveAs(2)},
        {"key scheme", ".key",
         [this](const QString& typed) {
             engine.NoteX_Change(0, "Q");
             dialogs().queueAnswer(typed);
             engine.Command6_Click();
             return CurrentFileName;
         }},
        {"keyboard take", ".sng",
         [this](const QString& typed) {
             keyboard->recorder.take.rows = {91, 91, 91, 91, 91, 91, 91, 91};
             keyboard->recorder.take.counts = {1, 2, 3, 4, 5, 6, 7, 8};
             dialogs().queueAnswer(typed);
             keyboard->CmdRecord_Click();
             return QString();
         }},
        {"studio take's Save As", ".wav",
         [this](const QString& typed) {
             // A take of the keyboard (a stand-in, which shows nothing)
             // whose save failed: the studio keeps it.
             SynthWindow standIn;
             frmsynth().install(&standIn);
             RecordStudio& s = studio();
             s.showForKeyboard(keyboard);
             s.Check2->setChecked(false);
             media().feed().tone = 440;
             s.LBLBtn_Click(0);
             vclock().advance(1.0);
             media().script(QStringLiteral("save capture ") + s.recordingWav(), MCIERR_FILE_NOT_SAVED,
                            QStringLiteral("The disk is full (No space left on device)."));
             s.LBLBtn_Click(1);
             frmsynth().install(keyboard);
             EXPECT_TRUE(s.recordingKept());
             msgs().clear();
             dialogs().clear();
             dialogs().queueAnswer(typed);
             EXPECT_EQ(s.SaveKeptRecordingAs(), RecordStudio::SaveAsOutcome::Saved);
             return s.Text6->text();
         }},
        {"player's Save As", ".wav",
         [this](const QString& typed) {
             const QString source = joinPath(QFileInfo(typed).absolutePath(), QStringLiteral("source.wav"));
             EXPECT_TRUE(test::writeFile(source, "RIFF....WAVE"));
             RecordStudio& s = studio();
             s.Text6->setText(source);
             dialogs().queueAnswer(typed);
             s.Cmd2_Click(5);
             return QString();
         }},
        {"print dialog's file", ".pdf",
         [this](const QString& typed) {
             ScoreDocument doc;
             PrintWindow w(doc, nullptr);
             printer_->dialogAnswer.accepted = true;
             printer_->dialogAnswer.printToFile = true;
             printer_->dialogAnswer.outputFile = typed;
             w.SetupPrinter();
             return printer().outputFile();
         }},
    };
    struct Name {
        const char* typed;   // "#" stands for the road's type, "%" for it in capitals
        const char* named;
    };
    const Name names[] = {
        {"tune", "tune#"},          {"tune#", "tune#"},   {"tune%", "tune%"},
        {"tune.txt", "tune.txt#"}, {"my tune.v2", "my tune.v2#"},
    };
    int folderCount = 0;
    for (const Road& road : roads) {
        for (const Name& name : names) {
            const QString type = QLatin1String(road.type);
            const auto withType = [&](const char* pattern) {
                return QString::fromLatin1(pattern).replace(QLatin1Char('#'), type).replace(QLatin1Char('%'), type.toUpper());
            };
            SCOPED_TRACE(std::string(road.what) + ": " + withType(name.typed).toStdString());
            // A folder of its own for each name: no file is there before.
            const QString dir = joinPath(folder(), QString::number(++folderCount));
            ASSERT_TRUE(QDir().mkpath(dir));
            SaveFolder = OpenFolder = dir;
            msgs().clear();
            dialogs().clear();
            const QString typed = joinPath(dir, withType(name.typed));
            const QString expected = joinPath(dir, withType(name.named));

            printer_->calls.clear();
            const QString named = road.save(typed);
            // One dialog asked for the name: a save dialog, or the print dialog.
            EXPECT_EQ(dialogs().shown().size() + size_t(printer_->calls.count(QStringLiteral("dialog"))), 1u);
            if (!named.isEmpty()) {
                EXPECT_EQ(named, expected);
            }
            if (QLatin1String(road.what) != QLatin1String("print dialog's file")) {
                EXPECT_TRUE(QFileInfo(expected).isFile()) << "saved as " << qPrintable(named);
                QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
                files.removeAll(QStringLiteral("source.wav"));
                EXPECT_EQ(files, QStringList{QFileInfo(expected).fileName()});
            }
            for (const MessageRequest& m : msgs().shown())
                EXPECT_FALSE(m.text.contains(QLatin1String("already exists"))) << qPrintable(m.text);
        }
    }
}

// A name typed without its extension: the song, its MIDI export, the
// keyboard's key scheme and the keyboard's take each ask before they replace
// the file of the completed name, and No keeps that file.
TEST_F(SaveNamesTest, ANameTypedWithoutItsExtensionAsksBeforeItReplacesAFile)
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

// The print dialog asked about the name as typed; the file of the name
// completed with ".pdf" is asked about before it is replaced, and No asks
// for another name in the save dialog (cancelled: the file named before stays
// the one printed to).
TEST_F(SaveNamesTest, APrintDialogsNameCompletedAsksBeforeItReplacesAFile)
{
    const QString existing = joinPath(folder(), QStringLiteral("score.pdf"));
    ASSERT_TRUE(test::writeFile(existing, "an earlier print"));
    ASSERT_TRUE(printer().setOutputFile(joinPath(folder(), QStringLiteral("before.pdf"))));
    ScoreDocument doc;
    PrintWindow w(doc, nullptr);
    printer_->dialogAnswer.accepted = true;
    printer_->dialogAnswer.printToFile = true;
    printer_->dialogAnswer.outputFile = joinPath(folder(), QStringLiteral("score"));

    msgs().queueAnswer(vbNo);
    dialogs().queueCancel();
    w.SetupPrinter();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, existing + " already exists. Do you want to replace the file?");
    ASSERT_EQ(dialogs().shown().size(), 1u);
    EXPECT_EQ(dialogs().shown()[0].title, QStringLiteral("Print to File"));
    EXPECT_EQ(dialogs().shown()[0].fileName, QStringLiteral("score.pdf"));
    EXPECT_EQ(printer().outputFile(), joinPath(folder(), QStringLiteral("before.pdf")));

    msgs().clear();
    msgs().queueAnswer(vbYes);
    w.SetupPrinter();
    EXPECT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(printer().outputFile(), existing);
    EXPECT_EQ(test::readFile(existing), QByteArray("an earlier print")) << "nothing is written before the print";
}

} // namespace
} // namespace melvora
