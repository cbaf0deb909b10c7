// Test entry point: a QApplication on the offscreen platform unless a display
// was asked for (the drag and resize tests run under Xvfb).
#include "test_support.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Melvora"));
    melvora::test::setPointerButtons({melvora::test::releaseHeldButtons, melvora::test::heldButtons});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
