/*
 * Finds processes by comparing the device and inode of their running image with those of a given
 * program file, and sends SIGTERM to a single process id. Both operations take the owner from
 * /proc through one helper, whose -1 for an unreadable status matches no user. The list is a
 * snapshot: a process may end before its id is used, so the terminating call checks the owner
 * again.
 */
#include "platform/foundation/UserProcesses.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

// The real uid of process `pid` (its status file's first "Uid:" field), or -1.
long realUidOf(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        // Skips the four characters of "Uid:"; strtol passes over the blank that follows and stops
        // at the next one, so "Uid: 1000 1001" gives 1000.
        const char* p = line.c_str() + 4;
        char* end = nullptr;
        long uid = std::strtol(p, &end, 10);
        return end == p ? -1 : uid;
    }
    return -1;
}

bool isPid(const char* name)
{
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    // At most nine digits: the largest, 999999999, fits an int, so the later atoi cannot overflow.
    return std::string_view(name).size() < 10;
}

#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
constexpr bool kHavePidfd = true;
#else
constexpr bool kHavePidfd = false;
#endif

} // namespace

std::vector<int> processesOfThisUserRunning(const std::string& executablePath)
{
    std::vector<int> found;
    if (executablePath.empty() || executablePath[0] != '/' || executablePath.find('\0') != std::string::npos)
        return found;
    struct stat program { };
    if (::stat(executablePath.c_str(), &program) != 0 || !S_ISREG(program.st_mode)) return found;
    const long me = long(::getuid());
    const int self = int(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        if (!isPid(entry->d_name)) continue;
        int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == self) continue;
        // The running image by file identity (the link's target, whatever path started it).
        struct stat image { };
        std::string exe = std::string("/proc/") + entry->d_name + "/exe";
        // stat follows the link to the image; it fails when the process has ended or its link may
        // not be read, and the entry is skipped.
        if (::stat(exe.c_str(), &image) != 0) continue;
        if (image.st_dev != program.st_dev || image.st_ino != program.st_ino) continue;
        if (realUidOf(pid) != me) continue;
        found.push_back(pid);
    }
    ::closedir(proc);
    std::sort(found.begin(), found.end());
    return found;
}

bool terminateProcess(int pid)
{
    if (pid <= 0) return false;
    if constexpr (kHavePidfd) {
        int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) {
            // The descriptor holds this very process: a check of its owner now cannot be
            // answered by another process that took the id since.
            bool sent
                = realUidOf(pid) == long(::getuid()) && ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
            ::close(fd);
            return sent;
        }
        // Only a kernel without the call goes on to plain kill; another failure, such as ESRCH for
        // a process already gone, ends here.
        if (errno != ENOSYS) return false;
    }
    if (realUidOf(pid) != long(::getuid())) return false;
    return ::kill(pid, SIGTERM) == 0;
}

} // namespace plat
