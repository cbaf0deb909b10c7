// The composing road through the real composer window and its dispatchers:
// notes in the grids, play, edit, save, export, clear, reopen.
#include "composer/composerstate.h"
#include "composer/composerwindow.h"
#include "composer/dispatch.h"
#include "framework/framework.h"
#include "platform/midiout.h"
#include "song/composer.h"
#include "song/edits.h"
#include "song/songstate.h"
#include "songui/instrumentpicker.h"
#include "songui/opener.h"
#include "songui/setupwindow.h"
#include "songui/tipwindow.h"
#include "composer_fixture.h"
#include "test_support.h"

#include <QApplication>
#include <QFileInfo>

namespace melvora {
namespace {

class ComposingRoadTest : public test::ComposerFixture {
protected:
    // What a click on the grids leaves: a note struck at `step` in `row`.
    static void draw(int c, int step, int row)
    {
        NoteArray(c, step) = static_cast<int16_t>(row);
        NoteInstArray(c, step) = 0;
        ChannelInUse[static_cast<size_t>(c)] = -1;
        form1().SongChanged = true;
    }
    bool sentNoteOn(uint32_t status, int key)
    {
        for (uint32_t m : midi().messages()) {
            if ((m & 0xFF) == status && ((m >> 8) & 0xFF) == static_cast<uint32_t>(key) && (m >> 16) != 0)
                return true;
        }
        return false;
    }
};

TEST_F(ComposingRoadTest, ComposePlayEditSaveExportClearAndReopen)
{
    ComposerWindow& w = loadComposerWindow();
    w.Show();
    QApplication::processEvents();
    ASSERT_FALSE(IsBusy);

    // A short melody on channel 1 and a percussion hit.
    draw(0, 0, 67);
    draw(0, 2, 65);
    draw(0, 4, 63);
    draw(8, 0, 92);

    // Play from the function toolbar.
    midi().clear();
    w.Lb1_Click(7);
    EXPECT_FALSE(IsPlaying);
    EXPECT_TRUE(sentNoteOn(0x90, 127 - 67));
    EXPECT_TRUE(w.MusicBox->isEnabled());   // the common ending enabled the grids again

    // Select steps 0..4 and copy them; paste them over at step 10.
    w.Lb1_Click(25);                         // select mode
    EXPECT_EQ(EditMode, 2);
    SelStart = 0;
    SelEnd = 5;
    MelodyNotes = 5;
    w.Lb1_Click(26);
    form1().PlayPosition = 10;
    w.Lb1_Click(29);
    EXPECT_EQ(NoteArray(0, 10), 67);
    EXPECT_EQ(NoteArray(0, 14), 63);
    EXPECT_EQ(SelStart, -1);
    EXPECT_EQ(form1().PlayPosition, 0);

    // Save as a song file, export as a MIDI file.
    const QString song = folder() + QStringLiteral("/road.sng");
    dialogs().queueAnswer(song, 1);
    w.Cmd2_Click(3);
    ASSERT_TRUE(QFileInfo::exists(song));
    EXPECT_FALSE(form1().SongChanged);
    dialogs().queueAnswer(folder() + QStringLiteral("/road"), 2);
    w.Lb1_Click(34);
    const QByteArray mid = test::readFile(folder() + QStringLiteral("/road.mid"));
    ASSERT_GE(mid.size(), 14);
    EXPECT_TRUE(mid.startsWith("MThd"));

    // Clear all, then reopen the song.
    w.Lb1_Click(1);
    EXPECT_EQ(NoteArray(0, 0), -1);
    EXPECT_EQ(NoteArray(0, 10), -1);
    EXPECT_EQ(form1().DrawModeFlag, 1);
    dialogs().queueAnswer(song, 1);
    w.Lb1_Click(2);
    EXPECT_EQ(NoteArray(0, 0), 67);
    EXPECT_EQ(NoteArray(0, 4), 63);
    EXPECT_EQ(NoteArray(0, 14), 63);
    EXPECT_EQ(NoteArray(8, 0), 92);
    EXPECT_TRUE(msgs().shown().empty());
}

} // namespace
} // namespace melvora
