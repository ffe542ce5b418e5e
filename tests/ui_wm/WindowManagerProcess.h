// An xfwm4 (compositor off) of one test's own, in the test's X server: started by the fixture's
// SetUp, ended by its TearDown. Both ends wait for the X server's word, not for the process: the
// window manager counts as up once it owns the screen's manager selection, and as gone once the
// server has released it, so that no test starts with the previous test's manager still around
// (or with its leftover root properties taken for the new one).
#pragma once

#include "../ui/UITestSupport.h"

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quortest {

class WindowManagerProcess {
public:
    WindowManagerProcess() = default;
    WindowManagerProcess(const WindowManagerProcess&) = delete;
    WindowManagerProcess& operator=(const WindowManagerProcess&) = delete;
    ~WindowManagerProcess() { stop(); }

    // Empty when the manager runs; else why it does not.
    std::string start()
    {
        char program[] = "xfwm4";
        char option[] = "--compositor=off";
        char* argv[] = { program, option, nullptr };
        if (posix_spawnp(&pid_, "xfwm4", nullptr, nullptr, argv, environ) != 0) {
            pid_ = 0;
            return "xfwm4 cannot be started";
        }
        // The manager takes the selection first and announces itself on the root last.
        if (!runUntil([&] { return selectionOwner() != 0 && announced(); }, 30)) return "xfwm4 did not come up";
        return {};
    }

    // Asks the manager to end, and makes sure it does: xfwm4 ends its main loop from its signal
    // handler, which can deadlock when the signal lands while the loop holds its own lock, so a
    // manager that has not ended after a while is killed. Ends with the selection released.
    void stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!exitsWithin(pid_, 10)) kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
        runUntil([&] { return selectionOwner() == 0; }, 10);
        // A manager that was killed leaves its announcement behind, which the next one's start
        // must not take for its own.
        Display* d = xDisplay();
        XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
        XSync(d, False);
    }

private:
    static unsigned long selectionOwner()
    {
        Display* d = xDisplay();
        std::string name = "WM_S" + std::to_string(DefaultScreen(d));
        return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False));
    }

    static bool announced()
    {
        Display* d = xDisplay();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
            AnyPropertyType, &type, &format, &count, &after, &data);
        if (data) XFree(data);
        return count > 0;
    }

    // Waits (on the process's descriptor, not in slices) until the child has ended or `seconds`
    // have passed; answers whether it ended.
    static bool exitsWithin(pid_t pid, int seconds)
    {
        int fd = int(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) return false;
        pollfd p { fd, POLLIN, 0 };
        int ready = 0;
        do ready = poll(&p, 1, seconds * 1000);
        while (ready < 0 && errno == EINTR);
        close(fd);
        return ready > 0;
    }

    pid_t pid_ = 0;
};

} // namespace quortest
