#include "recording/studio.h"

#include "song/songstate.h"
#include "test_support.h"

namespace melvora {
namespace {

class StudioTest : public test::MelvoraTest {};

TEST_F(StudioTest, LoadsWithItsDefaults)
{
    RecordStudio& s = studio();
    EXPECT_TRUE(RecordOpen);
    EXPECT_EQ(s.cbxFormat->currentText(), QStringLiteral("44.100Hz, 16bit Stereo, 172k/sec"));
    unloadStudio();
}

} // namespace
} // namespace melvora
