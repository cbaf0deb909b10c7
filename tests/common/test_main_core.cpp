// Entry point of the model tests: a QCoreApplication (an event loop for the
// waits), no widgets.
#include "tsan_defaults.h"
#include "test_alsa.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

int main(int argc, char** argv)
{
    melvora::test::useTestsAlsaConfiguration();
    // Where the environment names no runtime folder (the single-instance
    // lock's place), the run gets one of its own, removed at its end: Qt
    // would otherwise make one in the temp folder and leave it there.
    // (A child the tests start again from this program inherits it.)
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.emplace().isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Melvora"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
