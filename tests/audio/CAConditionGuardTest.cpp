// The audio library's lock with a condition value, and its file utilities.
#include "deckcore/audio/CAConditionGuard.h"

#include "deckcore/audio/CAException.h"
#include "deckcore/audio/CAFileManager.h"
#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::TemporaryFolder;

namespace {

// In nanoseconds. The 64-bit type matters to the longest wait below: 30000 * 1000000 is
// 30,000,000,000, more than 32 bits hold.
constexpr uint64_t kMillisecond = 1000000;

// Turns a thrown CAException into its error code and a normal return into 0, so a call that
// wrongly succeeds fails a comparison with a nonzero status. Exceptions of other types pass
// through to the test.
int32_t statusOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CAException& exception) {
        return exception.GetError();
    }
    return 0;
}

} // namespace

TEST(CAConditionGuard, WaitersGetTheLockOnlyOnceTheirConditionComes)
{
    CAConditionGuard guard("test", 0);
    std::atomic<bool> got { false };
    std::thread waiter([&] {
        const bool took = guard.LockWhenCondition(2);
        // Set while the lock is held, after the wait has returned: the main thread can read false
        // until condition 2 has been set, whether or not this thread has begun waiting.
        got = true;
        EXPECT_TRUE(took);
        EXPECT_EQ(guard.GetCondition(), 2u);
        // Leaves 3 behind, a value the main thread never sets, so reading 3 after the join shows
        // that the waiter went through.
        guard.UnlockWithCondition(3);
    });
    guard.SetCondition(1); // not the one it waits for
    EXPECT_FALSE(got);
    guard.SetCondition(2);
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(guard.GetCondition(), 3u);

    // The holder does not wait for a condition it cannot see change, and unlocks only its own.
    ASSERT_TRUE(guard.Lock());
    // The condition is 3 here. The false result adds no second hold, so the single Unlock at the
    // end matches the Lock above.
    EXPECT_FALSE(guard.LockWhenCondition(7));
    guard.SetCondition(4); // held: set, lock kept
    EXPECT_TRUE(guard.IsOwnedByCurrentThread());
    EXPECT_EQ(guard.GetCondition(), 4u);
    guard.Unlock();
}

TEST(CAConditionGuard, TimedAndTriedLocksLetGoOfWhatTheyTookWhenTheConditionIsNotThere)
{
    CAConditionGuard guard("test", 0);
    // Starts as the opposite of the expected result, so the check shows that the call writes it
    // even when it times out.
    bool locked = true;
    EXPECT_FALSE(guard.LockWhenConditionFor(1, 20 * kMillisecond, locked));
    EXPECT_FALSE(locked);
    EXPECT_FALSE(guard.IsOwnedByCurrentThread());
    // The lock is free: another thread takes it at once.
    std::thread([&] {
        bool took = false;
        EXPECT_TRUE(guard.Try(took));
        EXPECT_TRUE(took);
        guard.Unlock();
    }).join();

    // The condition is still 0, so this succeeds without anyone setting it.
    EXPECT_TRUE(guard.LockWhenConditionFor(0, 20 * kMillisecond, locked));
    EXPECT_TRUE(locked);
    guard.Unlock();

    // The lock is free and the condition is 0, so it is the condition that makes this try fail.
    EXPECT_FALSE(guard.TryLockWhenCondition(5, locked));
    EXPECT_FALSE(locked);
    EXPECT_FALSE(guard.IsOwnedByCurrentThread());
    // Kept locked until the next thread has been joined, which gives that thread a lock held
    // elsewhere.
    EXPECT_TRUE(guard.TryLockWhenCondition(0, locked));
    EXPECT_TRUE(locked);
    // Held by another thread: the try fails without waiting.
    std::thread([&] {
        bool other = true;
        // Condition 0 does match, which leaves the other thread's hold as the reason for failing.
        EXPECT_FALSE(guard.TryLockWhenCondition(0, other));
        EXPECT_FALSE(other);
    }).join();
    guard.Unlock();

    // A condition set in time ends the timed wait with the lock.
    std::thread setter([&] { guard.SetCondition(9); });
    // The value stays set, so it does not matter whether the setter runs before or after this wait
    // begins. The 30 s are a ceiling for a failing run.
    EXPECT_TRUE(guard.LockWhenConditionFor(9, 30000 * kMillisecond, locked));
    EXPECT_TRUE(locked);
    guard.Unlock();
    setter.join();
}

TEST(CAFileManager, CreateFileLeavesAnEmptyPrivateFileAndKeepsAnEmptyOneAsItIs)
{
    TemporaryFolder temporary;
    const std::string dir = temporary.path.string();
    CAFileManager& files = CAFileManager::GetDefaultManager();
    const std::string path = dir + "/take 1.aiff";

    {
        std::ofstream out(path);
        out << std::string(10000, 'x');
    }
    ::chmod(path.c_str(), 0644);
    files.CreateFileAtPath(path);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(files.GetFileSize(path), 0u);

    // An empty file stays the very same file, whatever its mode.
    ::chmod(path.c_str(), 0640);
    // Copied before the next stat overwrites info.
    const ino_t inode = info.st_ino;
    // The %20 has to be decoded to a space for this to reach the same file.
    files.CreateFileAtURL("file://" + dir + "/take%201.aiff");
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A short file whose bytes take no block of their own still counts as data.
    {
        std::ofstream out(path);
        out << "abc";
    }
    files.CreateFileAtPath(path);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);

    // No folder to create it in: the C library's error.
    EXPECT_EQ(statusOf([&] { files.CreateFileAtPath(dir + "/missing/take.aiff"); }), ENOENT);
}

TEST(CAFileManager, UrlsPathsAndReferences)
{
    TemporaryFolder temporary;
    const std::string dir = temporary.path.string();
    CAFileManager& files = CAFileManager::GetDefaultManager();
    const std::string path = dir + "/a.aiff";
    {
        std::ofstream out(path);
        out << std::string(5000, 'x');
    }

    bool isDirectory = true;
    EXPECT_TRUE(files.FileExistsAtURL("file://" + path, isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(files.FileExistsAtURL("file://localhost" + dir, isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_FALSE(files.FileExistsAtURL(""));
    EXPECT_FALSE(files.FileExistsAtURL("http://example.com/a.aiff"));
    EXPECT_FALSE(files.FileExistsAtURL(dir + "/none"));
    // Allocated blocks, not the length.
    EXPECT_GE(files.GetFileSize(path), 5000u);
    // The length itself would fail here: 5000 % 512 is 392, while ten blocks make 5120.
    EXPECT_EQ(files.GetFileSize(path) % 512, 0u);

    FSSpec spec;
    files.PathToFSSpec(path, spec, false);
    std::string full;
    files.FSSpecToFullPath(spec, full);
    EXPECT_EQ(full, path);
    // The file named here does not exist; the conversion works on the text alone.
    EXPECT_EQ(files.CopyFileSystemPath("file://" + dir + "/b%20c.aiff").value_or(""), dir + "/b c.aiff");
    EXPECT_FALSE(files.CreateFileSystemRepresentation("mailto:someone").has_value());

    // The calls capture by reference and run in the loop below, while the file at path still
    // exists.
    const struct {
        const char* what;
        std::function<void()> call;
        int32_t status;
    } failures[] = {
        { "no path to remove", [&] { files.RemoveFileAtPath(""); }, kCAFileNoURLErr },
        { "no path to create", [&] { files.CreateFileAtPath(""); }, kCAFileNoURLErr },
        { "no URL", [&] { files.GetFileSize(""); }, kCAFileNoURLErr },
        { "not a file URL", [&] { files.GetFileSize("http://example.com/a"); }, kURLInvalidURLError },
        { "a broken escape", [&] { files.GetFileSize("file:///tmp/a%2"); }, kURLInvalidURLError },
        { "no such file", [&] { files.URLToFSSpec(dir + "/none", spec); }, kCAFileNotFoundErr },
        { "removing what is not there", [&] { files.RemoveFileAtPath(dir + "/none"); }, ENOENT },
        { "a path too long for a reference",
            [&] {
                // A name of 250 characters fits the usual limit of 255 bytes for one name, so the
                // file can be created although its whole path is longer.
                FSSpec longSpec { dir + "/" + std::string(250, 'n') };
                // The temporary stream closes at the end of the statement, so the file is there
                // before the conversion is tried.
                std::ofstream(longSpec.path) << "x";
                files.FSSpecToFullPath(longSpec, full);
            },
            kCAFilePathTooLongErr },
    };
    for (const auto& failure : failures) EXPECT_EQ(statusOf(failure.call), failure.status) << failure.what;

    files.RemoveFileAtURL("file://" + path);
    EXPECT_FALSE(files.FileExistsAtURL(path));
}
