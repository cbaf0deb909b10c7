#include "songui/instrumentpicker.h"

#include "test_support.h"
#include "song/composer.h"
#include "song/songstate.h"

namespace melvora {
namespace {

class PickerTest : public test::MelvoraTest {
protected:
    void TearDown() override
    {
        unloadFrmInst();
        MelvoraTest::TearDown();
    }
    void select(QListWidget* list, const QString& name)
    {
        const auto items = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        list->setCurrentItem(items.first());
    }
};

TEST_F(PickerTest, ListsHoldTheNamesAndLoadSelectsTheCurrentInstruments)
{
    FrmInstWindow& w = FrmInst();
    ASSERT_EQ(w.LstInstruments->count(), 128);
    ASSERT_EQ(w.LstInstruments2->count(), 47);
    struct Name { int program; const char* text; };
    const Name programs[] = {{0, "Acoustic Grand Piano"}, {3, "Honky-Tonk Piano"}, {7, "Clav"}, {21, "Accordian"},
                             {24, "Nylon Guitar"}, {40, "Violin"}, {46, "Orchestral Strings"},
                             {87, "Lead 8 (bass+lead)"}, {109, "Bagpipe"}, {127, "Gunshot"}};
    for (const Name& n : programs) EXPECT_EQ(w.programName(n.program), QLatin1String(n.text)) << n.program;
    const Name keys[] = {{35, "Acoustic Bass Drum"}, {39, "Hand Clap"}, {42, "Closed High-Hat"},
                         {48, "High-Mid Tom"}, {76, "High Wood Block"}, {81, "Open Triangle"}};
    for (const Name& n : keys) EXPECT_EQ(w.percussionName(n.program + 93), QLatin1String(n.text)) << n.program;
    EXPECT_EQ(w.programName(128), QString());
    EXPECT_EQ(w.LstInstruments->currentItem()->text(), QStringLiteral("Nylon Guitar"));
    EXPECT_EQ(w.LstInstruments2->currentItem()->text(), QStringLiteral("Acoustic Bass Drum"));
    EXPECT_EQ(w.size(), QSize(629, 328));
    EXPECT_EQ(w.lblTitle->text(), QStringLiteral("Melvora  INSTRUMENTS"));
}

TEST_F(PickerTest, OkTakesTheMelodyChoiceForTheSongOrForSingleNotes)
{
    for (const bool noteInstrument : {false, true}) {
        resetSongState();
        store().clear();
        PickNoteInstrument = noteInstrument;
        FrmInstWindow& w = FrmInst();
        w.show();
        select(w.LstInstruments, QStringLiteral("Violin"));
        w.CmdOk_Click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(isFrmInstLoaded());
        if (noteInstrument) {
            EXPECT_EQ(NoteInstrument, 40);
            EXPECT_EQ(NoteInstrumentName, QStringLiteral("Violin"));
            EXPECT_EQ(view().Text5, QStringLiteral("Violin"));
            EXPECT_EQ(Instrument1, 24);
            EXPECT_EQ(InstrumentName, QString());
            EXPECT_FALSE(store().contains(SettingsSection, QStringLiteral("Intrumentval")));
        } else {
            EXPECT_EQ(Instrument1, 40);
            EXPECT_EQ(InstrumentName, QStringLiteral("Violin"));
            EXPECT_EQ(store().value(SettingsSection, QStringLiteral("Intrumentval"), QString()), QStringLiteral("40"));
            EXPECT_EQ(NoteInstrument, 0);
        }
    }
}

TEST_F(PickerTest, DoubleClicksChooseAndHide)
{
    PickNoteInstrument = true;
    FrmInstWindow& w = FrmInst();
    select(w.LstInstruments2, QStringLiteral("Hand Clap"));
    w.LstInstruments2_DblClick();
    EXPECT_EQ(Instrument2, 132);
    EXPECT_EQ(Instrument2Name, QStringLiteral("Hand Clap"));
    EXPECT_EQ(store().value(SettingsSection, QStringLiteral("Intrumentval2"), QString()), QStringLiteral("132"));
    EXPECT_EQ(view().Text5, QStringLiteral("Hand Clap"));

    PickNoteInstrument = false;
    select(w.LstInstruments, QStringLiteral("Cello"));
    w.LstInstruments_DblClick();
    EXPECT_EQ(Instrument1, 42);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(PickerTest, OkWithoutSelectionAsksAndCancelAndCloseUnload)
{
    FrmInstWindow& w = FrmInst();
    w.LstInstruments->clearSelection();
    w.LstInstruments->setCurrentItem(nullptr);
    msgs().queueAnswer(vbOK);
    w.CmdOk_Click();
    ASSERT_EQ(msgs().shown().size(), 1u);
    EXPECT_EQ(msgs().shown()[0].text, QStringLiteral("Make a selection"));
    EXPECT_EQ(Instrument1, 24);

    InstrumentName = QStringLiteral("Violin");
    FrmInst().imgTitleClose_Click();
    EXPECT_FALSE(isFrmInstLoaded());
    EXPECT_EQ(InstrumentName, QStringLiteral("Violin"));

    // The next use loads afresh; Cancel empties the name.
    Instrument1 = 41;
    EXPECT_EQ(FrmInst().LstInstruments->currentRow(), 41);
    FrmInst().cmdCancel_Click();
    EXPECT_EQ(InstrumentName, QString());
    EXPECT_EQ(Instrument1, 41);
    EXPECT_FALSE(isFrmInstLoaded());
}

} // namespace
} // namespace melvora
