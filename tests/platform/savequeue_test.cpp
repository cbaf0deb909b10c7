// The file writer's thread: a write that throws fails as a write, says why
// and is logged; the file on disk stays as it was, and the next write works.
#include "platform/faultpoint.h"
#include "platform/folders.h"
#include "platform/savequeue.h"
#include "platform/soundlog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace melvora {
namespace {

QByteArray bytesIn(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SaveQueue, AWriteThatThrowsFailsAndTheNextOneWorks)
{
    QTemporaryDir dir, program;
    ASSERT_TRUE(dir.isValid() && program.isValid());
    setProgramFolderForTests(program.path());
    clearSoundLog();
    const QString file = dir.filePath(QStringLiteral("temp.sng"));
    {
        SaveQueue queue;
        queue.save(file, "before");
        ASSERT_TRUE(queue.wait());

        armFaultPoint(QStringLiteral("file writer"));
        queue.save(file, "lost");
        QString error;
        EXPECT_FALSE(queue.wait(&error));
        EXPECT_EQ(error, QStringLiteral("The file could not be written (injected failure: file writer)."));
        EXPECT_EQ(bytesIn(file), QByteArray("before"));
        int lines = 0;
        for (const QString& l : soundLogLines())
            lines += l.contains(QStringLiteral("File writer: writing ")) && l.contains(QStringLiteral("injected failure"));
        EXPECT_EQ(lines, 1);

        queue.save(file, "after");
        EXPECT_TRUE(queue.wait(&error)) << qPrintable(error);
        EXPECT_EQ(bytesIn(file), QByteArray("after"));
    }
    disarmFaultPoints();
    setProgramFolderForTests(QString());
}

} // namespace
} // namespace melvora
