// The desktop's program services: the help window shows the bundled help.
#include "backends/backends.h"
#include "song/fileutil.h"
#include "test_support.h"

#include <QTextBrowser>

namespace melvora {
namespace {

class DesktopTest : public test::MelvoraTest {};

TEST_F(DesktopTest, HelpWindowShowsTheBundledPage)
{
    setProgramServices(std::make_unique<DesktopProgramServices>());
    ShowHelpTopic(folder() + "/melvora.chm");
    QTextBrowser* help = helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->toPlainText().contains("Melvora"));
    EXPECT_TRUE(help->toPlainText().contains("Getting started"));
    help->close();
}

} // namespace
} // namespace melvora
