/*
 * Tests the lock that lets a single instance run: a lock file in a folder, held by one
 * SingleInstanceLock object at a time. The process-wide queries HeldInThisProcess and
 * FailedInThisProcess report the held folder and a failed attempt, and both follow the object that
 * caused them. Also tests RuntimeDir, the default folder for the lock: XDG_RUNTIME_DIR when set,
 * otherwise a per-user folder under /tmp that must be private.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "platform/runtime_dir.h"
#include "platform/single_instance_lock.h"
#include "scoped_env.h"

namespace {

using Result = SingleInstanceLock::Result;

TEST(SingleInstanceLock, OnlyOneHolderAtATimeAndFreedWithItsHolder)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    EXPECT_EQ(SingleInstanceLock::HeldInThisProcess(), std::nullopt);
    auto first = std::make_unique<SingleInstanceLock>();
    EXPECT_EQ(first->Acquire(folder), Result::Acquired);
    EXPECT_TRUE(std::filesystem::exists(folder / "Quorvale Vantorel.lock"));
    EXPECT_EQ(SingleInstanceLock::HeldInThisProcess(), folder);

    {
        SingleInstanceLock second;
        // Even inside one process a second object is refused with HeldElsewhere, and destroying it
        // leaves the first object's hold in place.
        EXPECT_EQ(second.Acquire(folder), Result::HeldElsewhere);
    }
    EXPECT_EQ(SingleInstanceLock::HeldInThisProcess(), folder); // the holder still holds it

    // Destroying the holder releases the lock, so any later object can take it.
    first.reset(); // as the kernel does when the first instance ends
    EXPECT_EQ(SingleInstanceLock::HeldInThisProcess(), std::nullopt);
    SingleInstanceLock third;
    EXPECT_EQ(third.Acquire(folder), Result::Acquired);
    EXPECT_EQ(SingleInstanceLock::HeldInThisProcess(), folder);
}

TEST(SingleInstanceLock, UsesTheRuntimeFolderAndFailsWithoutOne)
{
    QTemporaryDir dir;
    {
        ScopedEnv env("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData());
        SingleInstanceLock lock;
        EXPECT_EQ(lock.Acquire(), Result::Acquired);
        EXPECT_TRUE(std::filesystem::exists(dir.path().toStdString() + "/Quorvale Vantorel.lock"));
    }
    // A successful acquisition leaves no failure recorded.
    EXPECT_FALSE(SingleInstanceLock::FailedInThisProcess());
    {
        SingleInstanceLock lock;
        // A folder that does not exist cannot hold the lock file, so Acquire fails, the failure is
        // recorded process-wide and nothing is held.
        EXPECT_EQ(lock.Acquire(dir.path().toStdString() + "/missing"), Result::Failed);
        EXPECT_TRUE(SingleInstanceLock::FailedInThisProcess());
        EXPECT_EQ(SingleInstanceLock::HeldInThisProcess(), std::nullopt);
        // Tried again where it can be made: no failure is left.
        EXPECT_EQ(lock.Acquire(dir.path().toStdString()), Result::Acquired);
        // A later success on the same object clears the failure it recorded.
        EXPECT_FALSE(SingleInstanceLock::FailedInThisProcess());
    }
    {
        SingleInstanceLock lock;
        EXPECT_EQ(lock.Acquire(dir.path().toStdString() + "/missing"), Result::Failed);
    }
    // The recorded failure belongs to its object: destroying that object clears it.
    EXPECT_FALSE(SingleInstanceLock::FailedInThisProcess()); // gone with its lock
}

TEST(RuntimeDir, IsXdgRuntimeDirWhenSet)
{
    ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/somewhere");
    EXPECT_EQ(RuntimeDir(), std::filesystem::path("/run/user/somewhere"));
}

TEST(RuntimeDir, FallbackIsAPrivateFolderAndAnOpenOneIsRefused)
{
    ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    const auto dir = RuntimeDir();
    ASSERT_TRUE(dir.has_value());
    // Without XDG_RUNTIME_DIR the fallback is named by the user id, e.g. uid 1000 gives
    // /tmp/kadrel-1000.
    EXPECT_EQ(*dir, std::filesystem::path("/tmp/kadrel-" + std::to_string(::getuid())));
    struct stat st {};
    // lstat checks the path itself, not what a symbolic link there would point to.
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    // Exactly 0700: only the owner may enter, read or write, with no set-id or sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    ASSERT_EQ(::chmod(dir->c_str(), 0755), 0);
    // Once others can enter the folder it is refused, and restoring 0700 makes it usable again.
    EXPECT_FALSE(RuntimeDir().has_value());
    ASSERT_EQ(::chmod(dir->c_str(), 0700), 0);
    EXPECT_TRUE(RuntimeDir().has_value());
}

} // namespace
