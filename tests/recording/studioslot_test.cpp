// The composer opens the studio through its slot: created on first use, shown.
#include "recording/studio.h"
#include "song/neighbours.h"
#include "test_support.h"

#include <QCoreApplication>

namespace melvora {
namespace {

class StudioSlotTest : public test::MelvoraTest {};

TEST_F(StudioSlotTest, LoadingThroughTheSlotCreatesAndShowsTheStudio)
{
    registerStudioCreator();
    ASSERT_EQ(studioIfLoaded(), nullptr);
    Record().load().showOwnedByComposer();
    RecordStudio* s = studioIfLoaded();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(Record().loaded());
    unloadStudio();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace melvora
