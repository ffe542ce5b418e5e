// Waiting for and cleaning up after the child processes a test starts (tests/support/
// SpawnProgram.h starts them).
#pragma once

#include "tests/support/MainLoopWaiting.h"
#include "tests/support/SpawnProgram.h"

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

namespace testsupport {

// Waits for a child without blocking the test forever; answers its exit status, or -1 when it was
// killed or did not end in time (it is killed then).
inline int waitForChild(pid_t pid)
{
    int status = 0;
    if (!quortest::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a child that a failed test left running.
struct ChildGuard {
    pid_t pid = 0;
    ~ChildGuard()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace testsupport
