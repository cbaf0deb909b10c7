// Test entry point: a QApplication on the offscreen platform unless a display
// was asked for (the drag and resize tests run under Xvfb).
#include "test_alsa.h"
#include "test_support.h"
#include "tsan_defaults.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <optional>

#if defined(__SANITIZE_THREAD__)
#include <future>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

int main(int argc, char** argv)
{
    melvora::test::useTestsAlsaConfiguration();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef MELVORA_TEST_SCREENS
    // The screens a test executable's windows stand on, side by side (the
    // first one the offscreen platform's own): a test puts its windows on
    // the screen of the size it tries.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + MELVORA_TEST_SCREENS);
#endif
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
    // Qt splits a large image's conversion and scaling over the threads of
    // its global pool, handing each its segment and taking it back under
    // Qt's own locks, which ThreadSanitizer cannot see. Under it the pool
    // has one thread that lives as long as the run and whose own accesses
    // are not watched: it runs only Qt's segments here (the program's one
    // task on that pool, the start's sweep of stale temporaries, is not run
    // by the tests), so what is passed over is Qt's work, not the program's.
    // The UI thread that paints, and every other thread, stays checked.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    std::promise<void> unwatched;
    pool->start([&unwatched] {
        __tsan_ignore_thread_begin();
        // Watched again as it ends (a thread must not end unwatched).
        QObject::connect(QThread::currentThread(), &QThread::finished, [] { __tsan_ignore_thread_end(); });
        unwatched.set_value();
    });
    unwatched.get_future().wait();
#endif
    melvora::test::setPointerButtons({melvora::test::releaseHeldButtons, melvora::test::heldButtons});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
