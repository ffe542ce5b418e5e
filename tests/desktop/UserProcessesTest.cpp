// This user's processes of a program, and ending them with SIGTERM.
#include "platform/foundation/UserProcesses.h"

#include "../support/MainLoopWaiting.h"
#include "../support/SpawnProgram.h"
#include "DesktopEnvironment.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// The signal that ended `pid` (0 when it exited), after waiting for it.
int userProcessesEndingSignal(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(UserProcesses, FindsAProgramsProcessesByTheirImage)
{
    const fs::path probe = desktoptest::probeProgram();
    pid_t first = testsupport::spawnProgram({ probe.string(), "60" }, {});
    // Started through a link: the same program.
    const fs::path link = desktoptest::root() / "bin" / "probe-link";
    fs::create_symlink(probe, link);
    pid_t second = testsupport::spawnProgram({ link.string(), "60" }, {});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    // The child turns into the program at its exec, a moment after the spawn returns.
    std::vector<int> expected { std::min(first, second), std::max(first, second) };
    ASSERT_TRUE(quortest::waitUntil([&] { return plat::processesOfThisUserRunning(probe.string()) == expected; }));
    EXPECT_EQ(plat::processesOfThisUserRunning(link.string()), expected);
    // Another copy of the same program is another program; a name or a relative path is no program.
    for (int pid : plat::processesOfThisUserRunning("/bin/sleep")) EXPECT_TRUE(pid != first && pid != second);
    EXPECT_TRUE(plat::processesOfThisUserRunning("quor-quit-probe").empty());
    EXPECT_TRUE(plat::processesOfThisUserRunning("").empty());
    EXPECT_TRUE(plat::processesOfThisUserRunning((desktoptest::root() / "bin" / "not-there").string()).empty());

    EXPECT_TRUE(plat::terminateProcess(first));
    EXPECT_TRUE(plat::terminateProcess(second));
    EXPECT_EQ(userProcessesEndingSignal(first), SIGTERM);
    EXPECT_EQ(userProcessesEndingSignal(second), SIGTERM);
    EXPECT_TRUE(plat::processesOfThisUserRunning(probe.string()).empty());
    fs::remove(link);

    // Gone (and reaped), or no process at all.
    EXPECT_FALSE(plat::terminateProcess(first));
    EXPECT_FALSE(plat::terminateProcess(0));
    EXPECT_FALSE(plat::terminateProcess(-1));
}

} // namespace
