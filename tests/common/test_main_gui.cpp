// Test entry point: a QApplication on the offscreen platform unless a display
// was asked for (the drag and resize tests run under Xvfb).
#include "test_support.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <optional>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Where the environment names no runtime folder (the single-instance
    // lock's place), the run gets one of its own, removed at its end: Qt
    // would otherwise make one in the temp folder and leave it there.
    // (A child the tests start again from this program inherits it.)
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.emplace().isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Melvora"));
#if defined(__SANITIZE_THREAD__)
    // Qt splits a large image's conversion and scaling over its pooled
    // threads, which share the pool's queue under Qt's own (invisible)
    // locks: under ThreadSanitizer one pooled thread does that work, so
    // what remains to be told about the pool is its hand-over to the UI
    // thread (tests/tsan.supp).
    QThreadPool::globalInstance()->setMaxThreadCount(1);
#endif
    melvora::test::setPointerButtons({melvora::test::releaseHeldButtons, melvora::test::heldButtons});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
