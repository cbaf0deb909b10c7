// The setup window's device list with stored device ids that name no listed
// device, up to the largest 32-bit numbers.
#include "songui/setupwindow.h"

#include "test_support.h"
#include "platform/settings.h"
#include "songui/instrumentpicker.h"
#include "song/songstate.h"

namespace melvora {
namespace {

class DeviceSettingTest : public test::MelvoraTest {
protected:
    void TearDown() override
    {
        if (isFrmsetupLoaded()) unloadFrmsetup();
        unloadFrmInst();
        MelvoraTest::TearDown();
    }
    QString setting() { return store().value(SettingsSection, QStringLiteral("Devices"), QStringLiteral("<none>")); }
};

TEST_F(DeviceSettingTest, IdsOutsideTheListSelectNothingAtLoadAndActivation)
{
    midi().setDeviceCount(2);
    for (const char* stored : {"2147483647", "-2147483648", "2", "-2"}) {
        SCOPED_TRACE(stored);
        SaveSetting(QStringLiteral("Devices"), QString::fromLatin1(stored));
        FrmSetupWindow& w = frmsetup();
        EXPECT_EQ(w.Combo2->currentIndex(), 0);
        EXPECT_EQ(setting(), QStringLiteral("-1"));   // written back from the list

        w.Combo2->setCurrentIndex(2);
        SaveSetting(QStringLiteral("Devices"), QString::fromLatin1(stored));
        w.Form_Activate();
        EXPECT_EQ(w.Combo2->currentIndex(), 2);
        unloadFrmsetup();
    }

    // A listed id is still taken at activation.
    FrmSetupWindow& w = frmsetup();
    SaveSetting(QStringLiteral("Devices"), QStringLiteral("1"));
    w.Form_Activate();
    EXPECT_EQ(w.Combo2->currentIndex(), 2);
}

} // namespace
} // namespace melvora
