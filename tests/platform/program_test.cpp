// The single-instance lock of the program services.
#include "platform/program.h"

#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace melvora {
namespace {

TEST(ProgramServicesTest, TheFirstInstanceKeepsTheLockAndASecondIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("melvora.lock");
    CoreProgramServices first;
    first.setLockPath(path);
    EXPECT_TRUE(first.takeInstanceLock());
    EXPECT_TRUE(first.takeInstanceLock());   // asked again by the same process (keyboard window)
    QLockFile other(path);
    EXPECT_FALSE(other.tryLock(0));

    CoreProgramServices second;
    second.setLockPath(path);
    EXPECT_FALSE(second.takeInstanceLock());
}

TEST(ProgramServicesTest, ALockHeldElsewhereRefusesAndNoLockFolderDoesNot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("melvora.lock");
    QLockFile held(path);
    ASSERT_TRUE(held.tryLock(0));
    CoreProgramServices s;
    s.setLockPath(path);
    EXPECT_FALSE(s.takeInstanceLock());
    // A folder that cannot hold a lock file: nothing to refuse the start with.
    s.setLockPath(dir.filePath("missing/folder/melvora.lock"));
    EXPECT_TRUE(s.takeInstanceLock());
}

} // namespace
} // namespace melvora
